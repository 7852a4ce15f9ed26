#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Unicode rules every part of the program shares, through ICU and always
// in its root locale: nothing here reads the process locale, so a text cases,
// splits and compares the same way on every machine.
namespace quivane {

// Canonical composition (NFC); texts compared "under canonical equivalence"
// are compared in this form.
std::u16string toNFC(std::u16string_view text);
bool canonicallyEqual(std::u16string_view a, std::u16string_view b);

// Full case mappings of the root locale, never the process locale.
std::u16string toLowerFull(std::u16string_view text);
std::u16string toUpperFull(std::u16string_view text);

// UTF-16 offsets of the extended grapheme cluster boundaries of a text,
// starting with 0 and ending with its length (just {0} for an empty text).
std::vector<std::int64_t> graphemeBoundaries(std::u16string_view text);

// Number of extended grapheme clusters.
std::int64_t graphemeCount(std::u16string_view text);

// Calls f(start, end) for each grapheme cluster; stops early when f returns false.
template <typename F>
void forEachGrapheme(std::u16string_view text, F&& f) {
    const auto bounds = graphemeBoundaries(text);
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        if (!f(bounds[i], bounds[i + 1])) return;
}

// Character classes used across the core.
// Blank: a Unicode space separator (Zs) or a tab.
bool isBlankScalar(char32_t c);
// Line break characters: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isLineBreakScalar(char32_t c);
// Unicode White_Space property.
bool isWhiteSpaceScalar(char32_t c);
bool isAlphabeticScalar(char32_t c);
bool isLetterScalar(char32_t c);
bool isNumberScalar(char32_t c);   // general category N*
bool isUppercaseScalar(char32_t c);

// The first scalar at a UTF-16 offset and its length in code units.
char32_t scalarAt(std::u16string_view text, size_t offset, size_t* units = nullptr);

} // namespace quivane
