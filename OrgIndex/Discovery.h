#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrgCore/Support/UserError.h"
#include "OrgIndex/FileRecord.h"

struct stat;

// Finding the workspace's files: the root folders, the rules that say which
// names count, and the scan of a root into the files the index should hold,
// with the path helpers every pass compares paths by. The Reconciler turns a
// scan into index changes.
namespace quivane {

// A root folder that cannot be listed or found. The sentence names the folder.
class WorkspaceError : public UserError {
  public:
    using UserError::UserError;
};

// A folder of the workspace as remembered between launches. On Linux the
// bookmark is the folder's path in UTF-8 (there is no sandbox to reopen).
struct WorkspaceRoot {
    std::vector<std::uint8_t> bookmark;
    std::string path; // standardised, no trailing "/"

    static WorkspaceRoot make(std::string_view folder, bool sandboxed = false);

    struct Resolved {
        std::string path;
        bool isStale = false;
    };
    // The folder's current path; fails with WorkspaceError when the folder
    // is not there.
    Resolved resolve(bool sandboxed = false) const;

    // {"bookmark": Base64 text, "path": text}; both keys are required.
    nlohmann::json toJSON() const;
    static WorkspaceRoot fromJSON(const nlohmann::json& json);

    bool operator==(const WorkspaceRoot&) const = default;
};

// Which names take part in a workspace.
struct ScanRules {
    bool hiddenFiles = true;
    std::set<std::string> ignoredFolders;

    static const std::set<std::string>& defaultIgnoredFolders();
    // Whether a folder of this name is never entered.
    bool skipsFolder(std::string_view name) const;

    bool operator==(const ScanRules&) const = default;
};

// The verdict on one entry name.
struct FileClassification {
    enum class Kind { file, placeholder, ignored };

    Kind kind = Kind::ignored;
    FileKind fileKind = FileKind::other; // of `file`
    std::string realName;                // of `placeholder`: the file it stands for

    static FileClassification file(FileKind kind) { return {Kind::file, kind, {}}; }
    static FileClassification placeholder(std::string name) {
        return {Kind::placeholder, FileKind::other, std::move(name)};
    }
    static FileClassification ignored() { return {}; }

    bool operator==(const FileClassification& o) const {
        return kind == o.kind && (kind != Kind::file || fileKind == o.fileKind) &&
               (kind != Kind::placeholder || realName == o.realName);
    }
};

// One file found by a scan.
struct DiscoveredFile {
    std::string path; // standardised
    FileKind kind = FileKind::org;
    std::int64_t size = 0;
    double mtime = 0;

    bool operator==(const DiscoveredFile&) const = default;
};

struct Discovery {
    std::vector<DiscoveredFile> files;     // by path (code points of the composed form)
    std::vector<std::string> placeholders; // cloud files not yet downloaded, in walk order

    bool operator==(const Discovery&) const = default;
};

namespace WorkspaceScanner {

// The verdict on an entry name (the last component of a path). A name that is
// not valid UTF-8 is ignored: nothing downstream could show or search it.
FileClassification classify(std::string_view name, const ScanRules& rules);

// Whether a cloud item still has to be downloaded. Linux has no cloud items,
// so callers pass nothing and the answer is false.
bool isPending(std::optional<bool> isUbiquitous, std::optional<bool> notDownloaded);

// Every file of a root folder, pruning ignored and (with hidden files off)
// hidden folders. Only regular files are listed (following symbolic links to
// files; links to folders are not entered). A folder below the root that
// cannot be read, and an entry that vanishes while the walk examines it, are
// passed over. Fails with WorkspaceError ("Indexing R failed: ...") when the
// root itself cannot be listed, so that its stored rows are kept.
Discovery scan(const std::string& root, const ScanRules& rules);

} // namespace WorkspaceScanner

// Agenda files chosen by shell patterns over paths relative to their root.
struct AgendaScope {
    std::vector<std::string> globs;

    bool contains(std::string_view relativePath, FileKind kind) const;

    bool operator==(const AgendaScope&) const = default;
};

// Paths as the workspace compares them: "." and ".." removed, symbolic
// links kept, no trailing "/".
std::string standardizedPath(std::string_view path);
// Whether `path` is `folder` or lies below it, by whole components.
bool isWithinFolder(std::string_view path, std::string_view folder);
// The order of paths that the workspace lists: code points of the composed
// (NFC) form, then bytes. The key is the composed form's UTF-8.
std::string pathOrderKey(std::string_view path);
bool pathPrecedes(std::string_view a, std::string_view b);
// Seconds since 1970 of a file's modification, with the nanoseconds.
double modificationTime(const struct stat& info);

} // namespace quivane
