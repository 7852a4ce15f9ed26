#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Links/OrgLink.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Links as text: reading a link node into an `OrgLink` (types, #+LINK
// abbreviations, escaping), writing link text and paths back, and resolving a
// link's search option in a tree. Pure and lexical: nothing here looks at the
// disk or opens anything; following a link is the application's business.
namespace Links {

// Abbreviation name to replacement, as declared on "#+LINK:" lines.
using Abbreviations = std::map<std::u16string, std::u16string>;

struct Found {
    OrgLink link;
    TextRange range;
};

// The known link types in their listed order.
const std::vector<std::u16string>& types();
// "^(type|...):" with the longest names first, compiled once.
const Regex& typesPattern();
// The bracket link, with the description as group 2 when there is one.
const Regex& bracketLink();

// The link around `offset` (a caret just after a link still finds it), with
// the range of the whole link node; the #+LINK abbreviations are read from
// the lines of `text` that hold "#+".
std::optional<Found> linkAt(std::int64_t offset, std::u16string_view text, const OrgTree& tree);
// The same with those lines (in order, each ended by a line feed, as
// keywordLines gives them) made by `keywordLines` when a bracket link, the one
// kind that reads them, is found: for a caller that reads them without making
// the text.
std::optional<Found> linkAt(std::int64_t offset, const OrgTree& tree,
                            const std::function<std::u16string()>& keywordLines);
// The lines of `text` that hold "#+", in order, each ended by a line feed:
// every keyword line is one of them, and a keyword read from them is the one
// read from the whole text, which in a large file is hundreds of megabytes
// to copy and match.
std::u16string keywordLines(std::u16string_view text);
OrgLink parseBracket(std::u16string_view linkPart, const Abbreviations& abbreviations);
OrgLink parsePlain(std::u16string_view text);
OrgLink fileParts(std::u16string_view type, std::u16string_view path, std::u16string_view raw);
Abbreviations abbreviations(std::u16string_view text);
std::u16string expandAbbreviation(std::u16string_view link, const Abbreviations& abbreviations);
// The brackets-and-backslashes escaping of a bracket link undone.
std::u16string unescape(std::u16string_view text);

// Text helpers.
std::u16string makeString(std::u16string_view link, const std::optional<std::u16string>& description = std::nullopt);
std::u16string escape(std::u16string_view link);
// The text with every bracket link replaced by its description, or its link
// text when it has none.
std::u16string displayFormat(std::u16string_view text);
// Cookies and blank runs made single spaces, trimmed; with `context`, the
// surrounding parentheses and leading "*" or "#" of a search text dropped.
std::u16string normalize(std::u16string_view text, bool context);

// Path helpers: lexical only, nothing on disk is consulted.
std::u16string expand(std::u16string_view path, const std::optional<std::u16string>& directory,
                      std::u16string_view home);
std::u16string abbreviate(std::u16string_view path, std::u16string_view home);

struct ForBuffer {
    std::u16string link;
    std::optional<std::u16string> description;
    bool operator==(const ForBuffer&) const = default;
};
// The link as it should be written into `file`: paths relative to the file's
// folder or under "~", a link into the file itself reduced to its search option.
ForBuffer forBuffer(std::u16string_view link, const std::optional<std::u16string>& description,
                    const std::optional<std::u16string>& file, std::u16string_view home);

// Where a search option points.
struct SearchResult {
    enum class Kind { found, failed, occur };
    Kind kind = Kind::failed;
    std::int64_t offset = 0;  // found
    std::u16string text;      // failed: the message; occur: the regular expression
    static SearchResult found(std::int64_t at) { return {Kind::found, at, {}}; }
    static SearchResult failed(std::u16string message) { return {Kind::failed, 0, std::move(message)}; }
    static SearchResult occur(std::u16string regex) { return {Kind::occur, 0, std::move(regex)}; }
    bool operator==(const SearchResult&) const = default;
};

SearchResult searchRadio(std::u16string_view target, const OrgTree& tree);
// The regular expression a link searches for, when it carries one.
std::optional<std::u16string> regexpSearch(const OrgLink& link);
// The words of a text, split at blanks.
std::vector<std::u16string> splitWords(std::u16string_view text);
// The lower-cased words of a text.
std::vector<std::u16string> words(std::u16string_view text);

// The one display and matching form of a heading title: a leading
// "COMMENT" keyword dropped, statistics cookies ("[33%]", "[1/3]") and runs
// of spaces and tabs made single spaces, blanks trimmed at both ends.
std::u16string normalizedTitle(std::u16string_view title);

} // namespace Links
} // namespace quivane
