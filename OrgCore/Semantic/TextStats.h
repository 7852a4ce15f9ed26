#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Semantic/WordSyntax.h"

namespace quivane {

// Figures for the editor's status line: where an offset is, and how many
// lines, words and characters a document or a selection has.
namespace TextStats {

struct Position {
    std::int64_t line = 1;   // from 1
    std::int64_t column = 0; // display column from 0
    bool operator==(const Position&) const = default;
};

struct Region {
    std::int64_t lines = 0;
    std::int64_t words = 0;
    std::int64_t characters = 0; // Unicode scalars
    bool operator==(const Region&) const = default;
};

// The line and display column of a UTF-16 offset (clamped to the text): tab
// stops every 8 columns, control characters 2 cells (C1 controls 4), all
// else its display width.
Position position(std::u16string_view text, std::int64_t offset);

// The display column after the units of a line with no line feed, begun at
// `column` (which places its tab stops); the units start on a character
// boundary, as a line's start does.
std::int64_t columnAfter(std::u16string_view units, std::int64_t column);

// Whether the column at `at` of a line may be measured from there on as if
// the line began there: the units on both sides are ASCII, the one before
// no CR, so a character boundary lies between them whatever comes before.
inline bool restartsAt(std::u16string_view line, std::size_t at) {
    return at > 0 && at < line.size() && line[at - 1] < 0x80 && line[at - 1] != u'\r' && line[at] < 0x80;
}

// Maximal runs of word scalars, split where the writing system changes.
std::int64_t words(std::u16string_view text);

// Whole minutes at 230 words a minute, rounded up.
std::int64_t readingMinutes(std::int64_t words);

// "1,234 words, 6,000 characters, about 6 minutes to read", the counts
// grouped as the given ICU locale writes numbers ("en_US", "de_DE", ...).
std::u16string summary(std::int64_t words, std::int64_t characters, const char* locale);

Region region(std::u16string_view text);

} // namespace TextStats
} // namespace quivane
