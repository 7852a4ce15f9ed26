#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// The lines of a text, each with its line feed when it has one. Only the line
// feed ends a line: a carriage return stays in its line's text. An empty text
// has no lines, and a final line feed makes no empty last line.
std::vector<std::u16string> textLines(std::u16string_view text);

// Small integer ids for line texts, so that a diff compares integers. Lines
// are equal exactly when their code units are, so that the edits of a diff
// turn the old text into exactly the new one.
struct LineIDs {
    std::unordered_map<std::u16string, std::int64_t> ids;

    // The id of each line; an unseen text gets the next id (0, 1, 2, ...).
    std::vector<std::int64_t> encode(const std::vector<std::u16string>& lines);
};

// The pairs (old index, new index) of lines that correspond, ascending in both:
// the common prefix, then the shortest edit script of the middle, then the
// common suffix (which never reuses a prefix line).
std::vector<std::pair<std::int64_t, std::int64_t>> matchingLines(const std::vector<std::int64_t>& a,
                                                                 const std::vector<std::int64_t>& b);

// Whole-line edits against `from`, ascending and separated by unchanged lines,
// that turn `from` into `to`.
std::vector<TextEdit> lineEdits(std::u16string_view from, std::u16string_view to);

// One edit of `text` split into the line edits that really change something;
// the edit itself when it stays within one line or changes nothing.
std::vector<TextEdit> splitByLines(const TextEdit& edit, std::u16string_view text);

} // namespace quivane
