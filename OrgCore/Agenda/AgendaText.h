#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::AgendaText {

// Small text helpers shared by the agenda's files.

// The text with every ICU metacharacter escaped, for literal matching.
std::u16string escaped(std::u16string_view text);
// Spaces and tabs removed at both ends.
std::u16string_view trimBlanks(std::u16string_view text);
// Spaces, tabs, carriage returns and line feeds removed at both ends.
std::u16string_view trimWhite(std::u16string_view text);
// A decimal integer: optional sign, then ASCII digits only, in range.
std::optional<std::int64_t> integer(std::u16string_view text);
// Keywords by length in characters, longest first, stable among equals.
std::vector<std::u16string> longestFirst(std::vector<std::u16string> keywords);
// The number of characters (grapheme clusters).
std::int64_t characters(std::u16string_view text);
// The first n characters (grapheme clusters) of a text.
std::u16string_view prefixCharacters(std::u16string_view text, std::int64_t n);
std::u16string number(std::int64_t value);
// toUpperFull(text) == upper, for an upper-case ASCII `upper`, without
// writing the upper-case text when `text` is ASCII: the scan asks it of
// every property key of every heading and its ancestors.
bool upperIs(std::u16string_view text, std::u16string_view upper);
// ICU's line terminators: what ends a line for a pattern's "^", "$" and ".".
constexpr bool lineTerminator(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace quivane::AgendaText
