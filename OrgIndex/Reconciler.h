#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OrgIndex/Discovery.h"
#include "OrgIndex/FileRecord.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

// What one pass did.
struct ReconcileReport {
    std::vector<std::string> indexed; // records written, in the order of the found files
    std::vector<std::string> touched; // modification time only
    std::vector<std::string> moved;   // new paths of moved files
    std::vector<std::string> removed; // in path order
    std::int64_t unchanged = 0;
    std::vector<std::string> placeholders; // cloud files not yet downloaded (none on Linux)

    bool operator==(const ReconcileReport&) const = default;
};

// Brings the index in step with one root folder, by a full pass or by the
// paths that changed, in one transaction per pass. Only new and changed
// files are parsed; a file that only changed its name keeps its rows.
// A plain value: passes may run on any thread, the store serialises them.
struct Reconciler {
    std::shared_ptr<IndexStore> index;
    IndexSettings settings;
    ScanRules rules;

    // Scans the root. Fails with the scan's error (a root that cannot be
    // listed keeps its rows) or the store's.
    ReconcileReport reconcile(const std::string& root) const;
    // Examines the given paths below the root. A path that is a folder (a
    // folder created, renamed or moved) is walked, and stored files below a
    // given path are compared too, so that a moved folder's files move in the
    // index instead of staying behind.
    ReconcileReport reconcile(const std::string& root, const std::vector<std::string>& paths) const;
    // The comparison both passes share: found files against known states.
    ReconcileReport reconcile(const std::string& root, const std::vector<DiscoveredFile>& found,
                              const std::unordered_map<std::string, FileState>& known) const;
};

// The bytes of a regular file (a link to one is followed); nothing for a
// missing or unreadable file and for anything else, such as a FIFO or a
// device, which could block or never end.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path);

} // namespace quivane
