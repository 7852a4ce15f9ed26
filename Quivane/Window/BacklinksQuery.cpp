#include "Quivane/Window/BacklinksQuery.h"

#include <algorithm>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::BacklinksQuery {

std::optional<std::size_t> currentHeading(const std::vector<OutlineEntry>& outline, std::int64_t caret) {
    // The entries are in the order of the text: a search, not a walk, since
    // the panes ask at every key and a large file has thousands of headings.
    const auto after = std::partition_point(
        outline.begin(), outline.end(), [caret](const OutlineEntry& entry) { return entry.start <= caret; });
    if (after == outline.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - outline.begin()) - 1;
}

std::vector<WorkspaceModel::OverlaySource> overlaySources(const DocumentSession& session) {
    std::vector<WorkspaceModel::OverlaySource> sources;
    session.readOpenDocuments([&](const std::u16string& path, const DocumentState& state) {
        if (auto source = WorkspaceModel::overlaySource(path, state)) sources.push_back(std::move(*source));
    });
    return sources;
}

Lists refresh(WorkspaceModel& workspace, const DocumentSession& session, const std::vector<OutlineEntry>& outline,
              std::int64_t caret) {
    Lists lists;
    const std::optional<std::u16string> path = session.path();
    if (!path) {
        return lists;
    }
    const Overlay& overlay = workspace.overlay(overlaySources(session));
    const std::optional<std::size_t> entry = currentHeading(outline, caret);
    const std::optional<std::int64_t> start =
        entry ? std::optional<std::int64_t>(outline[*entry].start) : std::nullopt;
    // Both targets come from the document's own model, brought up to date,
    // never from a parse of their own.
    Backlinks::Target file{*path, std::nullopt, std::nullopt, std::nullopt};
    std::optional<Backlinks::Target> heading;
    session.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
        if (open != *path) {
            return;
        }
        const DocumentModel& model = state.model();
        if (const auto id = model.property(u"ID", std::nullopt)) {
            file.id = id->value;
        }
        if (!start) {
            return;
        }
        for (const HeadingInfo& info : model.headings) {
            if (info.headingRange.start != *start) {
                continue;
            }
            Backlinks::Target target{*path, info.title, info.id(), std::nullopt};
            for (auto property = info.properties.rbegin(); property != info.properties.rend(); ++property) {
                if (toUpperFull(property->key) == u"CUSTOM_ID") {
                    target.customID = property->value;
                    break;
                }
            }
            heading = std::move(target);
            break;
        }
    });
    lists.toFile = workspace.backlinks(file, std::nullopt, overlay);
    if (heading) {
        lists.toHeading = workspace.backlinks(*heading, *start, overlay);
    }
    return lists;
}

} // namespace quivane::BacklinksQuery
