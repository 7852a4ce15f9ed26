#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/TextSearch.h"

namespace quivane {

// Rules about lines, keywords and words count user-perceived characters
// (extended grapheme clusters). These helpers answer the common questions in
// UTF-16 offsets, with a fast path for ASCII so that the parser does not pay
// for cluster segmentation on ordinary text.

// A set of ASCII units, for the scans that ask whether a stretch of text
// holds any of them (the openers and closers of objects, the markers).
using AsciiSet = std::array<bool, 128>;
constexpr AsciiSet asciiSet(std::u16string_view units) {
    AsciiSet set{};
    for (const char16_t c : units) set[c] = true;
    return set;
}
inline bool holdsAnyOf(std::u16string_view text, const AsciiSet& set) {
    for (const char16_t c : text)
        if (c < 128 && set[c]) return true;
    return false;
}

namespace characters_detail {
// Grapheme extenders, ZWJ, spacing marks and prepended marks all lie at or
// above U+0300, and no character below it other than CR joins with what
// follows, so such a character followed by a code unit below U+0300 is whole.
constexpr char16_t firstJoiner = 0x300;

// clusterEnd by the full rules of segmentation.
std::size_t clusterEndByRules(std::u16string_view text, std::size_t pos);
} // namespace characters_detail

// The end of the grapheme cluster that starts at `pos` (pos < text.size()).
// The common case is answered here, without a call: the parser asks this
// about nearly every character it looks at.
inline std::size_t clusterEnd(std::u16string_view text, std::size_t pos) {
    using characters_detail::firstJoiner;
    if (pos < text.size()) {
        const char16_t c = text[pos];
        if (c < firstJoiner && c != u'\r' && (pos + 1 == text.size() || text[pos + 1] < firstJoiner))
            return pos + 1;
    }
    return characters_detail::clusterEndByRules(text, pos);
}

// The start of the grapheme cluster that ends at `pos` (0 < pos <= text.size()).
std::size_t clusterStart(std::u16string_view text, std::size_t pos);

// True when the character at `pos` is exactly the one code unit `c` (a space
// followed by a combining mark is a different character than a space).
inline bool isCharAt(std::u16string_view text, std::size_t pos, char16_t c) {
    return pos < text.size() && text[pos] == c && clusterEnd(text, pos) == pos + 1;
}

// True when the last character of the text is exactly `c`.
inline bool endsWithChar(std::u16string_view text, char16_t c) {
    return !text.empty() && text.back() == c && clusterStart(text, text.size()) == text.size() - 1;
}

// The first position at or after `from` where the character is exactly `c`;
// npos when there is none.
std::size_t findChar(std::u16string_view text, char16_t c, std::size_t from = 0);

// The first scalar of the character at `pos` has the White_Space property.
bool isWhitespaceCharAt(std::u16string_view text, std::size_t pos);

// True when the text begins with `prefix` as whole characters (the prefix's
// last character is not extended by what follows it).
bool hasCharPrefix(std::u16string_view text, std::u16string_view prefix);

// Character properties of the first scalar of the character at `pos`.
bool isLetterCharAt(std::u16string_view text, std::size_t pos);   // Alphabetic
bool isNumberCharAt(std::u16string_view text, std::size_t pos);   // any numeric type
bool isUppercaseCharAt(std::u16string_view text, std::size_t pos); // Uppercase

// Number of characters in a text.
std::size_t characterCount(std::u16string_view text);

// Splits a text at whitespace characters; runs of whitespace produce no empty words.
std::vector<std::u16string_view> splitWords(std::u16string_view text);

// Drops trailing spaces and tabs (whole characters; other white space stays).
std::u16string_view trimmingTrailingBlanks(std::u16string_view text);

// Drops blanks (space separators and tabs) from both ends.
std::u16string_view trimmingBlanks(std::u16string_view text);

} // namespace quivane
