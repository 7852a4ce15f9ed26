#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OrgApp/Workspace/SecurityBookmark.h"

namespace quivane {

class SettingsStore;

// Folders the user granted one by one, beyond the workspace roots (which keep
// their own bookmarks), kept across runs as bookmarks under "folderGrants": a
// list of Base64 texts in the settings store, in the order granted. Grants are
// only ever added. Without a sandbox nothing asks for a grant, so the list
// stays as it is. Main thread only.
class FolderGrants {
  public:
    // Resolves every stored bookmark: one that leads nowhere stays stored
    // for the next run, a stale one is replaced in place by fresh data, and
    // the list is written back only when something was replaced.
    FolderGrants(SettingsStore& defaults, bool sandboxed,
                 std::shared_ptr<BookmarkService> service = pathBookmarks());

    // The granted folders: those resolved at start in stored order, then
    // those added since.
    const std::vector<std::string>& folders() const { return folders_; }

    // Records a folder the user just granted; true when it is granted (also
    // when it already was, which stores nothing), false when no bookmark can
    // be made for it. Throws the store's FileError when the settings file
    // can't be written.
    bool add(const std::string& folder);

    // Whether `other` is the folder or lies inside it, links resolved in both
    // and whole path components compared ("/a/b" does not cover "/a/bc").
    static bool covers(const std::string& folder, const std::string& other);

  private:
    std::vector<BookmarkService::Data> stored() const;
    void store(const std::vector<BookmarkService::Data>& bookmarks);

    SettingsStore& defaults_;
    bool sandboxed_;
    std::shared_ptr<BookmarkService> service_;
    std::vector<std::string> folders_;
};

} // namespace quivane
