#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// "line N: message": how readers of configuration text point at a problem.
std::u16string lineMessage(std::int64_t line, std::u16string_view message);

// A problem at a line of a text; what() is its lineMessage. The typed errors
// of the text readers derive from it.
class LineError : public UserError {
public:
    LineError(std::int64_t line, std::u16string message);

    std::int64_t line;
    std::u16string message;
    std::u16string description() const { return lineMessage(line, message); }
};

} // namespace quivane
