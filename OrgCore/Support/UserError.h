#pragma once

#include <stdexcept>
#include <string>

namespace quivane {

// A failure the user sees: what() is a plain English sentence, shown as it is.
// Every subsystem's typed errors derive from it.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quivane
