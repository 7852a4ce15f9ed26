#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// UTF-16 to UTF-8 as `utf16ToUtf8` does, appended to bytes already there, so
// that a large text is encoded straight into the buffer that keeps it.
void appendUtf8(std::string& out, std::u16string_view text);
void appendUtf8(std::vector<std::uint8_t>& out, std::u16string_view text);

} // namespace quivane
