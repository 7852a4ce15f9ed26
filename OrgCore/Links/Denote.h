#pragma once

// Notes kept in the Denote manner: the identity a note carries in its file
// name (identifier, signature, title slug, keywords, extension) and in its
// front matter (the "#+title:", "#+date:", "#+filetags:", "#+identifier:" and
// "#+signature:" lines). Everything here is pure text work except listing the
// note files of folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {
namespace Denote {

// The parts of a note's file name. `title` is the slug as written, not a
// restored title; `keywords` is empty when the name has no "__" part.
struct Name {
    std::optional<std::u16string> identifier;
    std::optional<std::u16string> signature;
    std::optional<std::u16string> title;
    std::vector<std::u16string> keywords;
    std::u16string ext;
    bool operator==(const Name&) const = default;
};

// --- File names ---

// The Denote identifier in the last component of a path: a leading
// "20240305T101500" followed by "--", "__", "==", "@@", "." or the end of the
// name; otherwise the text after an "@@" up to the next of those separators
// or the end. Nothing when the name carries neither.
std::optional<std::u16string> identifier(std::u16string_view path);
// The identifier of a moment, "%04d%02d%02dT%02d%02d%02d" in the calendar's zone.
std::u16string identifier(Instant instant, const CalendarContext& calendar);

// The last path component read into its parts; components are found by their
// markers ("==" signature, "--" title, "__" keywords) in any order, a later
// one of a kind replacing an earlier one.
Name name(std::u16string_view path);

// The file name (no folder): identifier, "==" signature, "--" slug of the
// title, "__" keywords joined with "_", then "." and the extension, each part
// left out when empty except the dot. The signature and keywords are written
// as given: pass them through `signature` and `keywords` first.
std::u16string fileName(std::u16string_view identifier, const std::optional<std::u16string>& signature,
                        std::u16string_view title, const std::vector<std::u16string>& keywords,
                        std::u16string_view extension);

// The 31 characters the title, keyword and signature forms drop, in order.
const std::u16string& punctuation();

// Free text as a title slug: lower case, punctuation dropped, runs of blanks,
// "_" and "-" made one "-", no "-" at either end.
std::u16string slug(std::u16string_view title);
// One keyword: lower case, punctuation, blanks, "_" and "-" dropped.
std::u16string keyword(std::u16string_view text);
// The signature form: like the slug with "=" as the separator and "-" dropped.
std::u16string signature(std::u16string_view text);
// Keyword forms with empty ones dropped, each kept once, in code-point order.
std::vector<std::u16string> keywords(const std::vector<std::u16string>& texts);

// The note files below the folders (see DenoteBlocks::files), paths only.
std::vector<std::u16string> files(const std::vector<std::u16string>& folders);
// The path carrying exactly this identifier; an ".org" one before any other.
std::optional<std::u16string> file(std::u16string_view identifier, const std::vector<std::u16string>& paths);

// The target of a "denote:" link: the identifier before the first "::" and
// the search option after it (absent without "::").
struct Target {
    std::u16string identifier;
    std::optional<std::u16string> search;
    bool operator==(const Target&) const = default;
};
Target split(std::u16string_view target);

// "query-contents:REGEXP" and "query-filenames:REGEXP" targets.
struct Query {
    bool contents = false;
    std::u16string regexp;
    bool operator==(const Query&) const = default;
};
std::optional<Query> query(std::u16string_view target);

// --- Front matter ---

struct FrontMatter {
    std::optional<std::u16string> title;
    std::optional<std::vector<std::u16string>> keywords; // absent without a filetags line
    std::optional<std::u16string> identifier;            // an empty value counts as absent
    std::optional<std::u16string> signature;
    bool operator==(const FrontMatter&) const = default;
};

// The values of the front-matter lines among the first 40 lines of a note.
FrontMatter frontMatter(std::u16string_view text);
// The moment of the first "#+date:" line holding a bracketed date, anywhere
// in the text, in the calendar's zone.
std::optional<Instant> date(std::u16string_view text, const CalendarContext& calendar);

// One front-matter line of a note, by key: "title", "date", "filetags",
// "identifier", "signature"; `line` is absent when the note has none of it.
struct Line {
    std::u16string key;
    std::optional<std::u16string> line;
    bool operator==(const Line&) const = default;
};
// The five lines in their fixed order, each value starting in column 15.
std::vector<Line> lines(std::u16string_view title, std::optional<Instant> date,
                        const std::vector<std::u16string>& keywords, std::u16string_view identifier,
                        std::u16string_view signature, const CalendarContext& calendar);
// The front matter of a new note: its lines, each ended by a line feed, then
// an empty line.
std::u16string frontMatter(std::u16string_view title, Instant date, const std::vector<std::u16string>& keywords,
                           std::u16string_view identifier, std::u16string_view signature,
                           const CalendarContext& calendar);
// The note's text with its front-matter lines replaced, a missing line put
// next to its neighbours in entry order, an empty signature's line removed;
// a text without any front matter gets a new one in front (dated `date`, or
// `now`). Every other line stays as it is.
std::u16string rewritingFrontMatter(std::u16string_view text, std::u16string_view title,
                                    const std::vector<std::u16string>& keywords, std::u16string_view signature,
                                    std::optional<Instant> date, std::u16string_view identifier, Instant now,
                                    const CalendarContext& calendar);
// The path the note at `path` should have after its front matter: the same
// folder, the front matter's identifier (else the name's), signature, title
// and keywords, the name's extension (else "org"). Nothing when the text has
// no front matter or there is no identifier. May equal `path`. Throws
// RenameError for an identifier holding "/", ".." or a NUL.
std::optional<std::u16string> renamed(std::u16string_view path, std::u16string_view text);

// --- Renaming a note on disk ---

// A note could not be renamed; nothing was changed.
class RenameError : public UserError {
public:
    using UserError::UserError;
};

// Writes a note's new text; throws on failure. The caller's safe saving.
using NoteWriter = std::function<void(const std::u16string& path, const std::u16string& text)>;

// Gives the note at `from` the name `to` and, when `text` is given, that text,
// as one step for the user: the new name must not exist (the rename never
// replaces another file), and when writing the text fails the note gets its
// old name back, so a failure leaves name and front matter as they were.
// `to` must name an item of the folder `from` is in. Throws RenameError.
void renameNote(const std::u16string& from, const std::u16string& to, const std::optional<std::u16string>& text,
                const NoteWriter& write);

} // namespace Denote
} // namespace quivane
