#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// The narrowest reparse: letters typed or deleted inside a run of plain text
// of a paragraph. A paragraph of megabytes on one line is parsed again at
// every key otherwise; here only the few words around the edit are read, and
// the paragraph keeps every other child node it had.
//
// The inline scanner reads forward from each position (and the one unit
// before it), so a position after the edit decides what it decided before.
// Before the edit, a position that started no object starts none after an
// edit of ASCII letters and digits unless the scanner reads those letters to
// decide: the closing delimiters it searches for, and the conditions on the
// units next to them, are no letters. What does read letters is a name or
// word right after an opener (a link's scheme, a footnote label, a macro's
// name, a plain link's path, a script), which ends at the first space, and
// the few objects of bounded length (timestamps, entities, cookies). So the
// edit is taken here only when:
// - the edit and the units it removes are ASCII letters and digits, or
//   the punctuation that closes and opens nothing (. , ; : ! ? ' " - and
//   the space), and two units before it and five after it are such units
//   too (no emphasis marker, bracket or "_" of "src_" and "call_" next to
//   it); or the line's ending (or the text's end) follows it, and its word
//   is such units. Punctuation is taken away from a line's first
//   two units only, and looks twice as far back for openers;
// - the line is a plain one by its first two units (letters, or an object's
//   opener that begins no other element), keeps them, and does
//   not end in "}" (which may close a LaTeX environment), and the document
//   has no radio targets and does not read letters as list bullets; an edit
//   in those two units is taken when the line goes on a line of the
//   paragraph (or starts it) with a text token and is plain by its first
//   two units after the edit too;
// - no "[", "<", "\" or "@" stands in the 32 units before the edit (the
//   openers of timestamps, citations, footnotes, angle links, entities and
//   export snippets, whose letters after them, or the colon that ends an
//   export snippet's back-end, decide whether they open anything), and one of those
//   units is not blank (a line break's backslash reads blanks to the end);
// - it lies inside one run of text of the paragraph (or of the emphases
//   around it, whose markers then lie farther off), from the space before
//   its word to a few units after it, and no position from that space to
//   the end of the edit starts an object in the new text, which a scanner
//   over the words around asks position by position.
// Then the full parse gives the old paragraph with that run's text edited
// (and the emphases holding it made again around it). A run is one text
// token, or the pieces a long one is held in (TextPieces.h): only the
// pieces whose cuts the edit can move are cut again, so a key costs what
// it costs in a short line.
//
// A line ending typed inside such a token (a Return in a line's words), or
// removed between two of them (a BackSpace at a line's start), is taken on
// like checks when the paragraph lies in sections only: the token is cut in
// two around a new line feed token, or the two are joined. A line feed only
// takes from what the recognisers find far from it, but one removed lets
// them read farther: a join is taken only when the stretch it lets them
// read holds no closing unit (InlineSplice.cpp says which). A line ending
// typed beside an object (after a bold word, before a link or a timestamp)
// keeps every child when no object crosses the cut and the units beside it
// leave every position of the scan deciding as before; one removed beside
// an object keeps them when the objects beside the join are found again
// over the joined text and nothing before it can read on past it.
namespace InlineSplice {

// The text before the edit, as the reparse reads it: a unit, the first line
// feed at or after a position (or the size), the start of the line that
// holds the edit's start, which the reparse has found already, and the start
// of the line that holds a position.
struct OldUnits {
    std::size_t size = 0;
    std::function<char16_t(std::size_t)> at;
    std::function<std::size_t(std::size_t)> nextLineFeed;
    std::int64_t lineStart = 0;
    std::function<std::int64_t(std::int64_t)> lineStartOf;
    // Appends the units [from, to) to the string, a span at a time.
    std::function<void(std::size_t, std::size_t, std::u16string&)> append;
    // Whether each of the units [from, to) is the unit `shift` before it;
    // when left empty, no run is taken to repeat itself.
    std::function<bool(std::size_t, std::size_t, std::size_t)> repeatsOver;
};

// The paragraph node (which starts at `offset` in the old text) after the
// edit, when the edit is one this strategy takes; nothing otherwise.
// `inSection` tells that the nodes holding the paragraph are sections only,
// where a line ending may be typed or removed (see above).
std::optional<GreenNodePtr> paragraphAfter(const GreenNode& paragraph, std::int64_t offset, const OldUnits& old,
                                           const TextEdit& edit, const OrgSettings& settings, bool alphabetical,
                                           bool inSection);

} // namespace InlineSplice

} // namespace quivane
