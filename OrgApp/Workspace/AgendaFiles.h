#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quivane {

class WorkspaceModel;

// Which files the agenda reads: the configured agenda-files list expanded into
// paths. Every agenda (through AgendaModel), the refile targets and the main
// window ask here, so they all see the same files.
namespace AgendaFiles {

// The agenda-files entries (Org files, folders whose visible ".org" files
// count, and list files naming further entries one a line) expanded against
// the base folder into standardised paths, each once, in the order found.
// List files do not nest, and are read only as regular UTF-8 files of at
// most 8 MiB. Entries that name nothing are skipped without a message.
std::vector<std::u16string> resolve(const std::vector<std::u16string>& entries,
                                    const std::optional<std::u16string>& base);

// The agenda files of the workspace: a non-empty list resolved against the
// first root folder; an empty one stands for the workspace's own Org files
// (directly in a root unless subfolders are included; hidden names left out).
// A root that the first pass of its index has not listed yet gives the Org
// files directly in its folder meanwhile, unless subfolders are included.
std::vector<std::u16string> agendaFilePaths(const WorkspaceModel& workspace,
                                            const std::vector<std::u16string>& list, bool includeSubfolders);

} // namespace AgendaFiles
} // namespace quivane
