// What the workspace may reach: containment in the roots and granted
// folders, the folders still to ask for, presence without reading, and
// putting a lost root back where the user found it.

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/FolderGrants.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Sandbox.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// The standardised absolute form of a path, links kept.
std::string location(const std::string& path) {
    std::error_code code;
    const fs::path absolute = fs::absolute(path, code);
    return standardizedPath(code ? path : absolute.string());
}

// The same with links resolved as far as the path exists; never throws.
std::string real(const std::string& standard) {
    std::error_code code;
    const fs::path resolved = fs::weakly_canonical(standard, code);
    return code ? standard : standardizedPath(resolved.string());
}

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool WorkspaceModel::isInside(const std::string& path, const std::vector<std::string>& folders) {
    // An empty path would stand for the current folder; it names nothing here.
    if (path.empty()) return false;
    const std::string written = location(path);
    const std::string resolved = real(written);
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string folderWritten = location(folder);
        const std::string folderResolved = real(folderWritten);
        for (const std::string& f : {folderWritten, folderResolved}) {
            if (isWithinFolder(written, f) || isWithinFolder(resolved, f)) return true;
        }
    }
    return false;
}

std::vector<std::string> WorkspaceModel::reachableFolders(bool withHome) const {
    std::vector<std::string> out;
    for (const auto& [path, folder] : resolvedRoots_)
        out.push_back(folder);
    if (grants_) out.insert(out.end(), grants_->folders().begin(), grants_->folders().end());
    if (withHome) {
        out.push_back(utf16ToUtf8(OrgPaths::home()));
        out.push_back(UserConfig::directory().string());
    }
    return out;
}

bool WorkspaceModel::contains(const std::string& path) const {
    return isInside(path, reachableFolders(false));
}

std::vector<std::string> WorkspaceModel::foldersToGrant(const std::vector<std::string>& paths,
                                                        bool directories) const {
    if (!Sandbox::isActive()) return {};
    return foldersToGrant(paths, directories, true, reachableFolders(true));
}

std::vector<std::string> WorkspaceModel::foldersToGrant(const std::vector<std::string>& paths,
                                                        bool directories, bool sandboxed,
                                                        const std::vector<std::string>& reachable) {
    std::vector<std::string> out;
    if (!sandboxed) return out;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const std::string standard = location(path);
        if (isInside(standard, reachable)) continue;
        std::string candidate = directories ? standard : parentFolder(standard);
        // Ask for the nearest folder that exists; never for the file-system root.
        while (candidate != "/" && !isThere(candidate))
            candidate = parentFolder(candidate);
        if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
    }
    return out;
}

bool WorkspaceModel::isThere(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

void WorkspaceModel::regrant(const WorkspaceRoot& root, const std::string& folder,
                             std::function<void()> done) {
    const WorkspaceRoot old = root; // may be one of the lists changed below
    WorkspaceRoot fresh = WorkspaceRoot::make(folder, Sandbox::isActive());
    std::erase(roots_, old);
    const bool known = std::any_of(roots_.begin(), roots_.end(),
                                   [&](const WorkspaceRoot& r) { return r.path == fresh.path; }) ||
                       resolvedRoots_.contains(fresh.path);
    if (!known) roots_.push_back(std::move(fresh));
    try {
        writeRoots();
    } catch (...) {
        Q_EMIT rootsChanged();
        throw;
    }
    resolveRoots();
    // Told once the lists of resolved and unresolved roots show the change.
    Q_EMIT rootsChanged();
    if (watching_) startWatching();
    refresh(std::move(done));
}

} // namespace quivane
