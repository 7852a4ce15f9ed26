#include "OrgApp/Workspace/SecurityBookmark.h"

#include <sys/stat.h>

#include "OrgCore/Support/Sandbox.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

class PathBookmarks final : public BookmarkService {
  public:
    std::optional<Data> make(const std::string& path, bool sandboxed) override {
        if (!isValidUtf8(path)) return std::nullopt;
        try {
            const std::string bytes = Sandbox::bookmark(utf8ToUtf16(path), sandboxed);
            return Data(bytes.begin(), bytes.end());
        } catch (const Sandbox::BookmarkError&) {
            return std::nullopt;
        }
    }

    std::optional<Resolved> resolve(const Data& bookmark, bool) override {
        const std::string path(bookmark.begin(), bookmark.end());
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
        return Resolved{path, false};
    }
};

} // namespace

std::shared_ptr<BookmarkService> pathBookmarks() {
    static const std::shared_ptr<BookmarkService> service = std::make_shared<PathBookmarks>();
    return service;
}

namespace SecurityBookmark {

std::optional<Data> make(const std::string& path, bool sandboxed, BookmarkService& service) {
    return service.make(path, sandboxed);
}

std::optional<Resolution> resolve(const Data& bookmark, bool sandboxed, BookmarkService& service) {
    const std::optional<BookmarkService::Resolved> resolved = service.resolve(bookmark, sandboxed);
    if (!resolved) return std::nullopt;
    Resolution out{resolved->path, std::nullopt};
    if (resolved->stale) out.renewed = service.make(resolved->path, sandboxed);
    return out;
}

} // namespace SecurityBookmark
} // namespace quivane
