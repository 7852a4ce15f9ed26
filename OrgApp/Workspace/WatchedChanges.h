#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgIndex/Discovery.h"

namespace quivane {

// What the workspace's file watcher has reported, numbered by the batch it
// came in (its turn), for a reader that looks at many files again and again
// (the agenda) and may skip looking at one it knows unchanged. A reader notes
// the turn before it looks at a file; the file is known unchanged since then
// while no change was reported for it or a folder holding it after that
// turn, no rescan came after it, and the watch covers the file: below a root,
// in no folder the watch passes over, and on the root's own local file system
// (checked by the reader from the file's own facts). Only given when every
// change made so far has been taken in (FSEventsWatcher::settled).
struct WatchedChanges {
    struct Root {
        std::string folder; // as the workspace's paths spell it
        std::uint64_t device = 0;
    };
    std::uint64_t turn = 0;
    // Files looked at before this turn are not known unchanged: the watching
    // began, or a rescan said changes were lost, at it.
    std::uint64_t since = 0;
    std::vector<Root> roots;
    ScanRules rules;
    // The last turn each path was reported changed in.
    std::unordered_map<std::string, std::uint64_t> changed;

    // Whether the file, looked at in `lookedAt` and found on `device`, has
    // not changed since.
    bool unchangedSince(std::string_view path, std::uint64_t lookedAt, std::uint64_t device) const;
};

} // namespace quivane
