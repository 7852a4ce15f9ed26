#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quivane {

// Root folders hidden from the agenda.
namespace HiddenFolders {

// True when the path is one of the folders or lies below one ("/a/b" hides
// "/a/b" and "/a/b/c.org", not "/a/bc.org"); a folder ending in "/" hides
// only what lies below it.
inline bool hides(const std::set<std::u16string>& folders, std::u16string_view path) {
    for (const std::u16string& folder : folders) {
        if (path == folder) return true;
        const bool slash = !folder.empty() && folder.back() == u'/';
        if (path.size() > folder.size() + (slash ? 0 : 1) && path.starts_with(folder) &&
            (slash || path[folder.size()] == u'/'))
            return true;
    }
    return false;
}

} // namespace HiddenFolders
} // namespace quivane
