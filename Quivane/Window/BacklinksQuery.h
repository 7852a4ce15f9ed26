#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgIndex/Snippet.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

class DocumentSession;

// What the backlinks pane lists: the places whose links point at the heading
// holding the caret and at the focused file, read from the index with the
// unsaved text of open buffers laid over it.
namespace BacklinksQuery {

// One refresh: the focused path, the start of the caret's heading and the
// session's edit counter. Caret moves inside one heading keep the key.
struct Key {
    std::optional<std::u16string> path;
    std::optional<std::int64_t> heading;
    std::int64_t version = 0;
    bool operator==(const Key&) const = default;
};

// The last outline entry starting at or before the caret; the entries are in the order of the text.
std::optional<std::size_t> currentHeading(const std::vector<OutlineEntry>& outline, std::int64_t caret);

struct Lists {
    std::vector<HeadingLocation> toHeading;
    std::vector<HeadingLocation> toFile;
};

// What the overlay of the session's unsaved texts is made from.
std::vector<WorkspaceModel::OverlaySource> overlaySources(const DocumentSession& session);

// What the lists answer, both from the focused document's own model: the
// caret's heading (when the caret is in one), then the file. Nothing
// without a focused file.
struct Questions {
    std::optional<WorkspaceModel::BacklinksQuestion> heading;
    WorkspaceModel::BacklinksQuestion file;
};
std::optional<Questions> questions(const DocumentSession& session, const std::vector<OutlineEntry>& outline,
                                   std::int64_t caret);

// Whether the focused file's model follows its text, so that asking costs
// no walk of its headings; true without a focused file.
bool modelIsCurrent(const DocumentSession& session);

// Both lists for the session's focused file; empty lists without one.
Lists refresh(WorkspaceModel& workspace, const DocumentSession& session, const std::vector<OutlineEntry>& outline,
              std::int64_t caret);

} // namespace BacklinksQuery

} // namespace quivane
