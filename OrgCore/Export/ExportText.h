#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Syntax/SyntaxKind.h"
#include <vector>

namespace quivane {

// Whether an element of this kind can hold code blocks or other blocks, so a
// walk looking for them must enter it: one-line elements, paragraphs, tables
// and inline objects never do.
constexpr bool mayHoldBlocks(SyntaxKind k) {
    switch (k) {
    case SyntaxKind::paragraph:
    case SyntaxKind::table:
    case SyntaxKind::heading:
    case SyntaxKind::keyword:
    case SyntaxKind::planning:
    case SyntaxKind::clock:
    case SyntaxKind::propertyDrawer:
    case SyntaxKind::nodeProperty:
    case SyntaxKind::comment:
    case SyntaxKind::fixedWidth:
    case SyntaxKind::horizontalRule:
    case SyntaxKind::affiliatedKeyword: return false;
    default: return !isInlineObjectKind(k);
    }
}

// Small text helpers shared by the export core and its back-ends.
namespace ExportText {

// Spaces and tabs (and the other Unicode space separators): white space other
// than line ends.
bool isBlank(char16_t c);
// Unicode white space, line ends included.
bool isSpace(char16_t c);

std::u16string_view trimBlanks(std::u16string_view s);      // white space other than line ends
std::u16string_view trimSpace(std::u16string_view s);       // white space and line ends
std::u16string_view trimLineEnds(std::u16string_view s);    // "\n" and "\r" only
std::u16string_view trimSpacesTabs(std::u16string_view s);  // " " and "\t" only

// Whether the text holds the ASCII needle, ASCII letters compared without
// case. Whole-document checks run this before any pattern: a vector scan
// looks further only at the places where the needle's first and last units
// already fit.
bool containsCaseless(std::u16string_view text, std::u16string_view needle);
// Where the first such needle starts at or after `from`.
std::size_t findCaseless(std::u16string_view text, std::u16string_view needle, std::size_t from = 0);

// The first unit at or after `from` whose value is `bound` or more, found
// with a vector scan: the checks of a whole document for characters beyond
// ASCII or Latin-1 pass over most of its units.
std::size_t findUnitAtLeast(std::u16string_view text, char16_t bound, std::size_t from = 0);
// The first "ab" at or after `from`, found with a vector scan.
std::size_t findPair(std::u16string_view text, char16_t a, char16_t b, std::size_t from);
// What a keyword-line pattern ("#+NAME: value") needs before it can match the
// line: blanks, "#+" and an ASCII name ended by a colon. Begin and end lines
// of blocks, most of the "#+" lines of a document, fail here. Names with
// other characters pass, for the pattern's case folding to judge.
bool mayBeKeywordLine(std::u16string_view line);
// The name of a line that passes mayBeKeywordLine when the name is made of
// ASCII letters and underscores only: such a name is compared without case
// as it is, so a reader can pass over lines of names it has no use for
// before any pattern runs. None for names with other units.
std::optional<std::u16string_view> asciiKeywordName(std::u16string_view line);

// Split at every line feed, empty pieces kept.
std::vector<std::u16string_view> splitLines(std::u16string_view s);
// The lines of a text as copies, without the empty piece after a final line
// feed: an element's lines.
std::vector<std::u16string> linesOf(std::u16string_view text);
// Whether the text holds anything other than white space and line ends.
bool hasNonSpace(std::u16string_view s);
// The piece `count` times (nothing for a count below one).
std::u16string repeated(std::u16string_view piece, std::int64_t count);
// A run of ASCII digits (a leading minus allowed) as a number; none for anything
// else or a number past the 64-bit range.
std::optional<std::int64_t> readInteger(std::u16string_view digits);
// Split at runs of white space, empty pieces dropped.
std::vector<std::u16string_view> words(std::u16string_view s);
std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator);
std::u16string join(const std::vector<std::u16string_view>& parts, std::u16string_view separator);

// ASCII-only case mappings for keyword and option names.
std::u16string asciiUpper(std::u16string_view s);
std::u16string asciiLower(std::u16string_view s);

void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to);
// The pieces appended to `out` in order: markup made of fixed strings and
// values is written without a temporary string for each join.
template <typename... Pieces> void appendAll(std::u16string& out, const Pieces&... pieces) {
    (out.append(std::u16string_view(pieces)), ...);
}
// Room for `units` code units. A block of megabytes (a whole document's
// page or expanded text) asks for huge pages and a block of a quarter
// megabyte or more is mapped whole before anything is written to it: in
// pages of the usual size, first writing it takes a fault every few
// kilobytes; only the first `written` units (all when not given), those
// sure to be written, are mapped ahead, so that a generous reserve costs no
// memory it does not use. Only advice: refused, the block is mapped as before.
void reserveLarge(std::u16string& s, std::size_t units, std::optional<std::size_t> written = std::nullopt);
std::u16string decimal(std::int64_t n);

// A text named in a refusal, cut to its first 80 units and "…" when longer
// (never inside a surrogate pair), so that a link target of a megabyte
// still makes a sentence that fits the echo area.
std::u16string shownInMessage(std::u16string_view text);

// A path's last component and its folder (lexical).
std::u16string lastComponent(std::u16string_view path);
std::u16string folderOf(std::u16string_view path);
// The folder of a document's path made absolute against the working folder
// (lexical where that fails), where relative includes and links start;
// none without a path.
std::optional<std::u16string> absoluteFolderOf(const std::optional<std::u16string>& path);
// "." and ".." resolved, repeated and trailing separators removed.
std::u16string standardized(std::u16string_view path);

} // namespace ExportText
} // namespace quivane
