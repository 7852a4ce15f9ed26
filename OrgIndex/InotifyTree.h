#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgIndex/FSEventsWatcher.h"

namespace quivane {

// The inotify side of FSEventsWatcher: one inotify descriptor, a watch on
// every folder below the roots and on the folders above them, and the
// translation of raw events into WatchEvents. Not thread-safe: one thread
// owns it.
class InotifyTree {
  public:
    InotifyTree(std::vector<std::string> roots, std::function<bool(std::string_view)> skipsFolder);
    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    // Makes the descriptor (non-blocking); false when inotify is unavailable.
    bool open();
    int fd() const { return fd_; }

    // Watches every root: its folders, and the folders above it for moves.
    void watchAll();
    // Reads every event waiting on the descriptor and translates it.
    std::vector<WatchEvent> readEvents();
    // Translates a buffer of raw events as read from the descriptor.
    std::vector<WatchEvent> translate(const char* buffer, std::size_t length);

    // Roots that could not be watched whole (the system's limit of watches).
    const std::set<std::string>& degradedRoots() const { return degraded_; }
    std::size_t watchCount() const { return watches_.size(); }
    // The folder a watch stands for, or nothing (for tests of renames).
    std::vector<std::string> watchedFolders() const;

  private:
    struct Watch {
        std::string path;
        bool inRoot = false; // below a root; false for folders above roots
    };

    // Watches the folder and every folder below it; with `found`, adds a
    // change for each item in them.
    void watchTree(const std::string& folder, std::vector<WatchEvent>* found = nullptr);
    bool addWatch(const std::string& folder, std::uint32_t mask, bool inRoot);
    void dropWatchesWithin(const std::string& folder);
    void renameWatches(const std::string& from, const std::string& to);
    std::string rootOf(std::string_view path) const;

    std::vector<std::string> roots_;
    std::function<bool(std::string_view)> skipsFolder_;
    int fd_ = -1;
    std::unordered_map<int, Watch> watches_;
    std::set<std::string> degraded_;
};

} // namespace quivane
