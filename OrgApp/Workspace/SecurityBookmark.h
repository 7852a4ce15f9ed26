#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quivane {

// Makes and resolves the records from which a folder the user chose is found
// again in a later run. The program's own service makes path bookmarks (see
// `pathBookmarks`); tests put in services whose bookmarks go stale or move.
class BookmarkService {
  public:
    using Data = std::vector<std::uint8_t>;
    struct Resolved {
        std::string path;
        bool stale = false; // found, but the data should be made afresh
    };

    virtual ~BookmarkService() = default;
    // Nothing when no bookmark can be made for the path.
    virtual std::optional<Data> make(const std::string& path, bool sandboxed) = 0;
    // Nothing when the bookmark leads nowhere.
    virtual std::optional<Resolved> resolve(const Data& bookmark, bool sandboxed) = 0;
};

// The bookmarks of a system without a sandbox: the absolute path's UTF-8
// bytes, never stale. One resolves only while its path names a folder, so a
// folder that was moved or whose disk is away counts as not found.
std::shared_ptr<BookmarkService> pathBookmarks();

namespace SecurityBookmark {

using Data = BookmarkService::Data;

struct Resolution {
    std::string path;
    std::optional<Data> renewed; // fresh data when the old was stale and new data could be made
};

std::optional<Data> make(const std::string& path, bool sandboxed, BookmarkService& service);
std::optional<Resolution> resolve(const Data& bookmark, bool sandboxed, BookmarkService& service);

} // namespace SecurityBookmark
} // namespace quivane
