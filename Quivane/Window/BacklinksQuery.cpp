#include "Quivane/Window/BacklinksQuery.h"

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::BacklinksQuery {

std::optional<std::size_t> currentHeading(const std::vector<OutlineEntry>& outline, std::int64_t caret) {
    for (std::size_t index = outline.size(); index > 0; --index) {
        if (outline[index - 1].start <= caret) {
            return index - 1;
        }
    }
    return std::nullopt;
}

Lists refresh(WorkspaceModel& workspace, const DocumentSession& session, const std::vector<OutlineEntry>& outline,
              std::int64_t caret) {
    Lists lists;
    const std::optional<std::u16string> path = session.path();
    if (!path) {
        return lists;
    }
    const Overlay overlay = workspace.overlay(session.openDocuments());
    const std::optional<DocumentState> document = session.document();
    // The model is built once and serves both targets.
    std::optional<DocumentModel> model;
    if (document) {
        model.emplace(document->tree());
    }
    Backlinks::Target file{*path, std::nullopt, std::nullopt, std::nullopt};
    if (model) {
        if (const auto id = model->property(u"ID", std::nullopt)) {
            file.id = id->value;
        }
    }
    lists.toFile = workspace.backlinks(file, std::nullopt, overlay);

    const std::optional<std::size_t> entry = currentHeading(outline, caret);
    if (!entry || !model) {
        return lists;
    }
    const std::int64_t start = outline[*entry].start;
    for (const HeadingInfo& heading : model->headings) {
        if (heading.headingRange.start != start) {
            continue;
        }
        Backlinks::Target target{*path, heading.title, heading.id(), std::nullopt};
        for (auto property = heading.properties.rbegin(); property != heading.properties.rend(); ++property) {
            if (toUpperFull(property->key) == u"CUSTOM_ID") {
                target.customID = property->value;
                break;
            }
        }
        lists.toHeading = workspace.backlinks(target, start, overlay);
        break;
    }
    return lists;
}

} // namespace quivane::BacklinksQuery
