#include "OrgApp/Workspace/WatchedChanges.h"

namespace quivane {

bool WatchedChanges::unchangedSince(std::string_view path, std::uint64_t lookedAt, std::uint64_t device) const {
    if (lookedAt < since) return false;
    const Root* root = nullptr;
    for (const Root& r : roots)
        if (path.size() > r.folder.size() && path.starts_with(r.folder) &&
            (r.folder == "/" || path[r.folder.size()] == '/') && (!root || r.folder.size() > root->folder.size()))
            root = &r;
    if (!root || root->device != device) return false;
    const auto changedAfter = [&](std::string_view p) {
        const auto it = changed.find(std::string(p));
        return it != changed.end() && it->second > lookedAt;
    };
    if (changedAfter(path)) return false;
    // A folder moved, removed or renamed is reported by its own path alone;
    // the folders between the root and the file are its own to check too.
    std::size_t end = path.rfind('/');
    while (end != std::string_view::npos && end >= root->folder.size()) {
        const std::string_view folder = path.substr(0, end == 0 ? 1 : end);
        if (changedAfter(folder)) return false;
        if (folder.size() > root->folder.size()) {
            const std::string_view name = folder.substr(folder.rfind('/') + 1);
            if (rules.skipsFolder(name)) return false;
        }
        if (end == 0 || folder.size() <= root->folder.size()) break;
        end = path.rfind('/', end - 1);
    }
    return true;
}

} // namespace quivane
