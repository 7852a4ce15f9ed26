#pragma once

// Filling: rewrapping the text of one Org element to the fill column while
// keeping its line prefix (indentation under a bullet, a comment's "#", a
// quotation mark) on every line, and breaking the line while the user types.
// Columns are display columns of the visible line. Unless an operation says
// it moves point, it leaves point on the same character of text.

#include <cstdint>
#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// Lines that begin a new paragraph: a heading, a footnote label, a diary sexp,
// a blank line, a table line, a keyword or block line, a drawer or property
// line, a horizontal rule, a LaTeX environment or a list bullet.
std::u16string paragraphStartPattern(const EmacsBuffer& buffer);

// Fills the element at point: a paragraph (piece by piece between Org line
// breaks), a comment (between its empty comment lines) or the run of lines
// around point in a comment block. Anything else is left alone.
void fillParagraph(EmacsBuffer& buffer);
// Fills every fillable element of [a, b), from the last to the first.
void fillParagraphs(EmacsBuffer& buffer, std::int64_t a, std::int64_t b);
// Fills the parts of the paragraphs that lie inside [a, b); point ends where
// the last fill left it.
void fillRegion(EmacsBuffer& buffer, std::int64_t a, std::int64_t b, bool nosqueeze);
// Fills [from, to) as one paragraph; every line but the first begins with the
// prefix (judged from the text when absent or empty). Moves point past the
// paragraph.
void fillRegionAsParagraph(EmacsBuffer& buffer, std::int64_t from, std::int64_t to,
                           std::optional<std::u16string> prefix, bool nosqueeze);
// Tabs become spaces and every gap between words, sentence ends included,
// becomes one space.
void canonicallySpace(EmacsBuffer& buffer, std::int64_t from, std::int64_t to);
// Whether breaking the line at point would be wrong: the rest would start a
// new paragraph or a list, split "\\", start with a number macro, or cut a
// timestamp.
bool fillNoBreak(EmacsBuffer& buffer);

// The prefix continuation lines of the line at point take; nothing on a
// heading and in elements that are never filled.
std::optional<std::u16string> orgAdaptiveFillPrefix(EmacsBuffer& buffer);
// The prefix of a paragraph judged from its first two lines.
std::optional<std::u16string> contextPrefix(EmacsBuffer& buffer, std::int64_t from, std::int64_t to,
                                            bool paragraphOnly);
// The prefix candidate at point; nothing when it is as long as the fill column.
std::optional<std::u16string> matchAdaptivePrefix(EmacsBuffer& buffer, bool paragraphOnly);
// The display column where the text of the item whose line starts at
// `position` begins: one past its bullet.
std::int64_t itemBodyColumn(EmacsBuffer& buffer, std::int64_t position);
// Moves point back over units of the set, never below `bound`.
void skipBackward(EmacsBuffer& buffer, const UnitSet& set, std::int64_t bound);

// Breaks point's line, as often as it helps, while point lies past the fill
// column; point stays where the typed text continues.
void autoFill(EmacsBuffer& buffer);
// Breaks the line at point; the new line begins with the prefix of the line
// it was broken from.
void commentLineBreak(EmacsBuffer& buffer);

} // namespace quivane
