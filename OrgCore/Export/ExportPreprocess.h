#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Parser/Settings.h"

namespace quivane {

// What an export may read besides the document. A user's own export reads
// what the document names; a preview or thumbnail of a file the user merely
// selected runs confined: included files only from the document's folder or
// the given roots, and no raw HTML head lines or scripts.
struct ExportPolicy {
    bool confined = false;
    std::vector<std::u16string> roots; // folders readable when confined, besides the document's own
    // The heading an id: link names when the exported text holds none with
    // that ID: the file it stands in and its title; none when no heading
    // has it. Without it such links point at the ID on the page itself.
    struct LinkedHeading {
        std::u16string path;
        std::u16string title;
    };
    std::function<std::optional<LinkedHeading>(std::u16string_view id)> headingWithID;
};

// Bounds of one export's include expansion, shared by every level of it.
struct IncludeBudget {
    static constexpr int maxReads = 1000;
    static constexpr std::int64_t maxBytes = std::int64_t(256) << 20; // UTF-16 units of expanded text
    int reads = 0;
    std::int64_t bytes = 0;
    // Folders confined reading accepts (canonical paths); empty: no confinement.
    std::vector<std::string> allowed;
    bool confined = false;
};

// The text rewrites that run before a document is parsed for export:
// includes, macros, attachment links, link rebasing and line ends. None of
// them fails: what cannot be read or resolved contributes nothing or stays.
namespace ExportPreprocess {

// Files named by a document are read only when they are regular files of at
// most this size, opened without blocking (a FIFO or a device reads nothing).
inline constexpr std::int64_t maxFileBytes = std::int64_t(64) << 20;
std::optional<std::string> readRegularFile(const std::u16string& path, std::int64_t cap = maxFileBytes);

// Include expansion. `directory` is the folder of the file being expanded
// (none: relative names include nothing); `includer` the folder links of
// included text are rebased to.
std::u16string includes(std::u16string text, const std::optional<std::u16string>& directory, int depth,
                        const std::optional<std::u16string>& includer, IncludeBudget* budget = nullptr);
// The file a directive names; none for a relative name without a folder.
std::optional<std::u16string> includeURL(std::u16string_view name, const std::optional<std::u16string>& directory);
// The subtree a "#custom-id", "*title" or bare title search selects.
std::optional<std::u16string> subtree(std::u16string_view text, std::u16string_view search);
// Every heading line re-levelled so that the highest ones get `level` stars.
std::u16string shift(std::u16string_view text, std::int64_t level);
// An include the expansion leaves out, and why ("it is not a regular file",
// "it is larger than 64 MiB, the most an included file may hold").
struct RefusedInclude {
    std::u16string path;
    std::string reason;
    bool operator==(const RefusedInclude&) const = default;
};
// The includes an export of `text` leaves out, without duplicates, depth
// first, with the confinement of `policy` (its folders; its counts are not
// used).
std::vector<RefusedInclude> refusedIncludes(std::u16string_view text,
                                            const std::optional<std::u16string>& directory,
                                            const IncludeBudget& policy);
// The included files that cannot be read, without duplicates, depth first.
std::vector<std::u16string> unreadableIncludes(std::u16string_view text, const std::optional<std::u16string>& directory,
                                               int depth);

// Macro expansion with the setup files' keyword lines (each ended by a line
// feed) read before the document's.
std::u16string macros(std::u16string text, const std::optional<std::u16string>& path,
                      std::chrono::system_clock::time_point now, std::u16string_view setup);
// The same expansion of a text held as a view; none when the text calls no
// macro, so that a caller copies nothing for the usual text without calls.
std::optional<std::u16string> expandedMacros(std::u16string_view text, const std::optional<std::u16string>& path,
                                             std::chrono::system_clock::time_point now, std::u16string_view setup);
std::vector<std::u16string> arguments(std::u16string_view text);
// POSIX strftime in the C locale and the process's time zone; "" when the
// result passes 255 bytes.
std::u16string strftime(std::u16string_view format, std::chrono::system_clock::time_point date);
// A macro whose expansion would pass this many UTF-16 units expands to nothing.
inline constexpr std::size_t maxMacroResult = std::size_t(1) << 20;

// "attachment:" links as bracket "file:" links with resolved absolute paths.
using FolderTest = std::function<bool(const std::u16string&)>;
bool isExistingFolder(const std::u16string& path);
std::u16string attachments(std::u16string text, const std::optional<std::u16string>& path, const OrgSettings& settings,
                           const FolderTest& isDirectory = isExistingFolder);
// Relative file links of text from folder `from` rewritten to point from `to`.
std::u16string rebasingLinks(std::u16string text, std::u16string_view from, std::u16string_view to, bool plain);
std::optional<std::u16string> rebasedPath(std::u16string_view path, std::u16string_view from, std::u16string_view to,
                                          bool bracket);
// CRLF or CR line ends as LF when the text uses them consistently.
std::u16string decodedLineEnds(std::u16string text);

// The attachment-folder rules the attachment rewrite needs.
std::u16string expandPath(std::u16string_view path, std::u16string_view folder);
std::optional<std::u16string> idFolder(std::u16string_view id, std::u16string_view idDir, std::u16string_view folder,
                                       bool existing, const FolderTest& isDirectory);

} // namespace ExportPreprocess
} // namespace quivane
