#include "OrgIndex/InotifyTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgIndex/Discovery.h"

namespace quivane {

namespace {

constexpr std::uint32_t treeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                   IN_EXCL_UNLINK;
// Folders above a root only report being moved or deleted.
constexpr std::uint32_t aboveMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folders in `folder`; with `others`, the paths of everything else in it too.
std::vector<std::string> subfolders(const std::string& folder, std::vector<std::string>* others = nullptr) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
        struct stat info {};
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) ||
            (entry->d_type == DT_UNKNOWN && (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))) {
            if (others) others->push_back(path);
            continue;
        }
        out.push_back(path);
    }
    return out;
}

std::string joinPath(const std::string& folder, std::string_view name) {
    if (name.empty()) return folder;
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

InotifyTree::InotifyTree(std::vector<std::string> roots, std::function<bool(std::string_view)> skipsFolder)
    : skipsFolder_(std::move(skipsFolder)) {
    for (auto& root : roots)
        roots_.push_back(standardizedPath(root));
}

InotifyTree::~InotifyTree() {
    if (fd_ >= 0) ::close(fd_);
}

bool InotifyTree::open() {
    if (fd_ >= 0) return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0;
}

std::vector<std::string> InotifyTree::watchedFolders() const {
    std::vector<std::string> out;
    for (const auto& [wd, watch] : watches_)
        if (watch.inRoot) out.push_back(watch.path);
    std::sort(out.begin(), out.end());
    return out;
}

std::string InotifyTree::rootOf(std::string_view path) const {
    for (const auto& root : roots_)
        if (isWithinFolder(path, root)) return root;
    return std::string(path);
}

bool InotifyTree::addWatch(const std::string& folder, std::uint32_t mask, bool inRoot) {
    // Adding to the mask keeps a folder that is both below one root and
    // above another watched for both.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
        if (errno == ENOSPC && inRoot) degraded_.insert(rootOf(folder));
        return false;
    }
    auto& watch = watches_[wd];
    watch.path = folder;
    watch.inRoot = watch.inRoot || inRoot;
    return true;
}

void InotifyTree::watchTree(const std::string& top, std::vector<WatchEvent>* found) {
    // An explicit stack: folder depth is outside input.
    std::vector<std::string> stack{top};
    std::vector<std::string> files;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        if (!addWatch(folder, treeMask | (folder == top ? 0u : IN_DONT_FOLLOW), true)) continue;
        files.clear();
        for (auto& child : subfolders(folder, found ? &files : nullptr)) {
            if (skipsFolder_ && skipsFolder_(lastComponent(child))) continue;
            if (found) found->push_back(WatchEvent::changed(standardizedPath(child)));
            stack.push_back(std::move(child));
        }
        for (const auto& file : files)
            found->push_back(WatchEvent::changed(standardizedPath(file)));
    }
}

void InotifyTree::watchAll() {
    for (const auto& root : roots_) {
        watchTree(root);
        for (auto above = std::string(root); above != "/";) {
            const auto slash = above.rfind('/');
            if (slash == std::string::npos) break;
            above = slash == 0 ? "/" : above.substr(0, slash);
            addWatch(above, aboveMask, false);
        }
    }
}

void InotifyTree::dropWatchesWithin(const std::string& folder) {
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->second.inRoot && isWithinFolder(it->second.path, folder)) {
            ::inotify_rm_watch(fd_, it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyTree::renameWatches(const std::string& from, const std::string& to) {
    for (auto& [wd, watch] : watches_)
        if (watch.inRoot && isWithinFolder(watch.path, from))
            watch.path = to + watch.path.substr(from.size());
}

std::vector<WatchEvent> InotifyTree::readEvents() {
    std::vector<WatchEvent> out;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        auto events = translate(buffer, static_cast<std::size_t>(n));
        out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    }
    return out;
}

std::vector<WatchEvent> InotifyTree::translate(const char* buffer, std::size_t length) {
    std::vector<WatchEvent> out;
    struct MovedAway {
        std::uint32_t cookie;
        std::string path;
    };
    std::vector<MovedAway> movedAway;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        const std::size_t nameOffset = offset + sizeof(inotify_event);
        offset = nameOffset + event.len;
        if (offset > length) break;
        // The name is padded with NULs.
        const std::string_view name(buffer + nameOffset, ::strnlen(buffer + nameOffset, event.len));

        if (event.mask & IN_Q_OVERFLOW) {
            // Folders made while events were lost have no watch yet: walking
            // the roots again adds theirs (known folders keep their watch).
            for (const auto& root : roots_) {
                out.push_back(WatchEvent::rescan(root));
                watchTree(root);
            }
            continue;
        }
        const auto found = watches_.find(event.wd);
        if (found == watches_.end()) continue;
        const Watch watch = found->second;
        if (event.mask & IN_IGNORED) {
            watches_.erase(found);
            continue;
        }
        if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT)) {
            // A root, or a folder above one, moved or went away: its paths are
            // stale and only a rescan can tell what is there now.
            for (const auto& root : roots_)
                if (isWithinFolder(root, watch.path)) {
                    out.push_back(WatchEvent::rescan(root));
                    dropWatchesWithin(root);
                }
            continue;
        }
        if (!watch.inRoot) continue;
        const std::string path = joinPath(watch.path, name);
        // What a new folder already holds when its watch lands (made before
        // it, or moved in with it) sends no events of its own.
        std::vector<WatchEvent> held;
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM) movedAway.push_back({event.cookie, path});
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                const auto partner =
                    std::find_if(movedAway.begin(), movedAway.end(), [&](const MovedAway& m) {
                        return (event.mask & IN_MOVED_TO) && m.cookie == event.cookie;
                    });
                if (partner != movedAway.end()) {
                    renameWatches(partner->path, path);
                    movedAway.erase(partner);
                } else if (!skipsFolder_ || !skipsFolder_(name)) {
                    watchTree(path, &held);
                }
            }
        }
        out.push_back(WatchEvent::changed(standardizedPath(path)));
        out.insert(out.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    }
    // Folders moved out of the watched trees take their watches with them.
    for (const auto& moved : movedAway)
        dropWatchesWithin(moved.path);
    return out;
}

} // namespace quivane
