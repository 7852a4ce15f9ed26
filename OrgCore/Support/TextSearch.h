#pragma once

#include <string_view>

namespace quivane {

// True when `text` contains `needle` with ASCII letters compared without case;
// every other code unit must match exactly. An empty needle is always found.
// Comparing UTF-16 code units gives the same answer as comparing the UTF-8
// forms, since only ASCII letters fold.
bool containsIgnoringASCIICase(std::u16string_view text, std::u16string_view needle);

constexpr char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
constexpr char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool equalsIgnoringASCIICase(std::u16string_view a, std::u16string_view b);

} // namespace quivane
