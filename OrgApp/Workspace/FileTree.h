#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgIndex/FileRecord.h"

namespace quivane {

// One file of the workspace as the file list holds it.
struct FileEntry {
    std::string path; // absolute
    std::string root; // the root folder it was found in
    FileKind kind = FileKind::org;

    const std::string& id() const { return path; }
    // The last path component (a trailing "/" ignored).
    std::string name() const;
    // The path below the root, or the whole path when it is not below it.
    std::string relativePath() const;

    bool operator==(const FileEntry&) const = default;
};

// The folder tree of one root, as the sidebar shows it.
struct FileTreeNode {
    std::string name;
    std::string path;
    std::optional<FileEntry> file;                     // file leaves only
    std::optional<std::vector<FileTreeNode>> children; // folders only, the root included
    bool isDownloading = false;

    const std::string& id() const { return path; }

    // Folders first, then files and downloading leaves, each group in the
    // order a file browser uses (case-insensitive, numbers by value). Entries
    // of other roots and downloading paths outside the root are left out.
    static FileTreeNode build(const std::string& root, const std::vector<FileEntry>& files,
                              const std::vector<std::string>& downloading);

    bool operator==(const FileTreeNode&) const = default;
};

// The order of names in a file browser: case-insensitive, accents counted,
// runs of digits by their value, in the user's locale. Negative, zero or
// positive.
int browserCompare(std::string_view a, std::string_view b);

// Pieces of the paths a file tree is built from, without copies: the last
// component (trailing slashes ignored), the non-empty components of a
// relative path (into a list kept between calls), and a file's path below
// its root.
namespace TreePaths {
std::string_view lastComponent(std::string_view path);
void components(std::string_view relative, std::vector<std::string_view>& out);
std::string_view relativeOf(const FileEntry& file);
} // namespace TreePaths

// The collation key of a name: comparing keys as bytes orders names as
// browserCompare does. Made once per name on this thread; a reference stays
// valid until trimBrowserSortKeys or FileTreeNode::build runs on the same
// thread, which both drop the keys once there are too many.
const std::string& browserSortKey(const std::string& name);
void trimBrowserSortKeys();

// The fuzzy scorer of quick open, completion in the echo area and the
// command palette.
namespace FuzzyMatch {

// Nothing when the candidate does not hold the query's characters in
// order; else higher is better. Characters are grapheme clusters compared
// after lower-casing; white space in the query is ignored.
std::optional<std::int64_t> score(std::u16string_view query, std::u16string_view candidate);

// The files whose relative path matches, best first (equal scores by
// relative path, then by their order in `files`), at most `limit`. With
// `keep`, only the files it accepts take part.
std::vector<FileEntry> rank(std::u16string_view query, const std::vector<FileEntry>& files,
                            std::int64_t limit, bool (*keep)(const FileEntry&) = nullptr);

} // namespace FuzzyMatch
} // namespace quivane
