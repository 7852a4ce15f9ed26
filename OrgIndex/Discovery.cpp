#include "OrgIndex/Discovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The names in a folder, sorted so that a walk is the same on every run;
// nothing when the folder cannot be opened (errno tells why).
std::optional<std::vector<std::string>> listFolder(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Paths.

std::string standardizedPath(std::string_view path) {
    return OrgPaths::lexicallyStandard(path);
}

bool isWithinFolder(std::string_view path, std::string_view folder) {
    if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (!path.starts_with(folder)) return false;
    if (path.size() == folder.size()) return true;
    return folder == "/" || path[folder.size()] == '/';
}

std::string pathOrderKey(std::string_view path) {
    if (isASCII(path)) return std::string(path);
    return utf16ToUtf8(toNFC(utf8ToUtf16(path)));
}

bool pathPrecedes(std::string_view a, std::string_view b) {
    const auto ka = pathOrderKey(a), kb = pathOrderKey(b);
    return ka != kb ? ka < kb : a < b;
}

double modificationTime(const struct stat& info) {
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

// Roots.

WorkspaceRoot WorkspaceRoot::make(std::string_view folder, bool) {
    WorkspaceRoot root;
    root.path = standardizedPath(folder);
    root.bookmark.assign(root.path.begin(), root.path.end());
    return root;
}

WorkspaceRoot::Resolved WorkspaceRoot::resolve(bool) const {
    const std::string folder = standardizedPath(std::string(bookmark.begin(), bookmark.end()));
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw WorkspaceError("Can't find the folder " + (folder.empty() ? path : folder) + ".");
    return {folder, false};
}

nlohmann::json WorkspaceRoot::toJSON() const {
    return nlohmann::json{{"bookmark", base64Encode(bookmark)}, {"path", path}};
}

WorkspaceRoot WorkspaceRoot::fromJSON(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("bookmark") || !json.contains("path") ||
        !json["bookmark"].is_string() || !json["path"].is_string())
        throw WorkspaceError("A workspace folder entry needs a bookmark and a path.");
    auto bytes = base64DecodeStrict(utf8ToUtf16(json["bookmark"].get<std::string>()));
    if (!bytes) throw WorkspaceError("A workspace folder entry has a bookmark that is not Base64.");
    return {std::move(*bytes), json["path"].get<std::string>()};
}

// Rules.

const std::set<std::string>& ScanRules::defaultIgnoredFolders() {
    static const std::set<std::string> names = {".git",          ".hg",         ".svn",
                                                ".jj",           ".bzr",        ".stfolder",
                                                ".stversions",   ".Trash",      ".Spotlight-V100",
                                                ".fseventsd",    ".build",      ".venv",
                                                ".cache",        ".tox",        ".mypy_cache",
                                                ".pytest_cache", ".gradle",     ".next",
                                                ".terraform",    "node_modules"};
    return names;
}

bool ScanRules::skipsFolder(std::string_view name) const {
    if (ignoredFolders.contains(std::string(name))) return true;
    return !hiddenFiles && name.starts_with('.');
}

FileClassification WorkspaceScanner::classify(std::string_view name, const ScanRules& rules) {
    if (!isValidUtf8(name)) return FileClassification::ignored();
    if (name.starts_with('.')) {
        if (name.ends_with(".icloud") && name.size() >= 8) {
            const auto inner = name.substr(1, name.size() - 8);
            const auto verdict = classify(inner, rules);
            if (verdict.kind == FileClassification::Kind::file)
                return FileClassification::placeholder(std::string(inner));
            return FileClassification::ignored();
        }
        if (!rules.hiddenFiles) return FileClassification::ignored();
        if (name.starts_with(".#") || name.starts_with(".syncthing.") ||
            name.find(".quivane-") != std::string_view::npos || name == ".DS_Store" || name == ".localized")
            return FileClassification::ignored();
    }
    if (name.ends_with('~') || name.starts_with('#')) return FileClassification::ignored();
    const bool conflict = name.find(".sync-conflict-") != std::string_view::npos;
    if (name.ends_with(".org"))
        return FileClassification::file(conflict ? FileKind::conflict : FileKind::org);
    if (name.ends_with(".org_archive"))
        return FileClassification::file(conflict ? FileKind::conflict : FileKind::archive);
    return FileClassification::file(FileKind::other);
}

bool WorkspaceScanner::isPending(std::optional<bool> isUbiquitous, std::optional<bool> notDownloaded) {
    return isUbiquitous.value_or(false) && notDownloaded.value_or(false);
}

// Scanning.

Discovery WorkspaceScanner::scan(const std::string& rootPath, const ScanRules& rules) {
    const std::string root = standardizedPath(rootPath);
    Discovery discovery;
    struct Folder {
        std::string path;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    auto names = listFolder(root);
    if (!names) {
        const int error = errno;
        throw WorkspaceError("Indexing " + root + " failed: " + std::strerror(error) + ".");
    }
    // An explicit stack: the depth of folders is outside input.
    std::vector<Folder> stack;
    stack.push_back({root, std::move(*names)});
    while (!stack.empty()) {
        auto& folder = stack.back();
        if (folder.next >= folder.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string name = folder.names[folder.next++];
        const std::string path = folder.path == "/" ? "/" + name : folder.path + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            // Gone between the listing and now (a save's temporary file).
            if (errno == ENOENT) continue;
            throw WorkspaceError("Indexing " + root + " failed: " + path + ": " + std::strerror(errno) + ".");
        }
        if (S_ISDIR(info.st_mode)) {
            if (rules.skipsFolder(name)) continue;
            auto children = listFolder(path);
            if (children)
                stack.push_back({path, std::move(*children)}); // an unreadable folder is passed over
            continue;
        }
        const auto verdict = classify(name, rules);
        if (verdict.kind == FileClassification::Kind::ignored) continue;
        if (verdict.kind == FileClassification::Kind::placeholder) {
            discovery.placeholders.push_back(standardizedPath(folder.path + "/" + verdict.realName));
            continue;
        }
        // Size and time are the target's for a link to a file; anything but a
        // regular file (a FIFO or a device named like a note) is left out.
        if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        discovery.files.push_back(
            {path, verdict.fileKind, static_cast<std::int64_t>(info.st_size), modificationTime(info)});
    }

    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(discovery.files.size());
    for (std::size_t i = 0; i < discovery.files.size(); ++i)
        keys.emplace_back(pathOrderKey(discovery.files[i].path), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DiscoveredFile> sorted;
    sorted.reserve(keys.size());
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(discovery.files[index]));
    discovery.files = std::move(sorted);
    return discovery;
}

// Agenda files.

bool AgendaScope::contains(std::string_view relativePath, FileKind kind) const {
    if (kind != FileKind::org) return false;
    const auto slash = relativePath.rfind('/');
    const auto name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    if (name.starts_with('.')) return false;
    if (globs.empty()) return true;
    const std::string path(relativePath);
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        return ::fnmatch(glob.c_str(), path.c_str(), 0) == 0;
    });
}

} // namespace quivane
