/*
 * Turns the caret's place into questions for the workspace index and collects the answers.
 * questions() finds the caret's heading in the outline, looks up the same heading in the
 * document's model by its start, and builds one target for the file and one for the heading.
 * refresh() then asks the workspace for both, with one overlay of the unsaved texts. The outline
 * has to be in text order, because the search halves it.
 */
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
    // No entry starts at or before the caret, which therefore stands before the first heading.
    if (after == outline.begin()) return std::nullopt;
    // The search stops one past the wanted entry. With starts 0, 40 and 90 and the caret at 40 it
    // stops at index 2, so the answer is 1.
    return static_cast<std::size_t>(after - outline.begin()) - 1;
}

std::vector<WorkspaceModel::OverlaySource> overlaySources(const DocumentSession& session) {
    std::vector<WorkspaceModel::OverlaySource> sources;
    session.readOpenDocuments([&](const std::u16string& path, const DocumentState& state) {
        // A document that yields no source is left out, so the result may be shorter than the list
        // of open documents.
        if (auto source = WorkspaceModel::overlaySource(path, state)) sources.push_back(std::move(*source));
    });
    return sources;
}

std::optional<Questions> questions(const DocumentSession& session, const std::vector<OutlineEntry>& outline,
                                   std::int64_t caret) {
    const std::optional<std::u16string> path = session.path();
    if (!path) {
        return std::nullopt;
    }
    const std::optional<std::size_t> entry = currentHeading(outline, caret);
    const std::optional<std::int64_t> start =
        entry ? std::optional<std::int64_t>(outline[*entry].start) : std::nullopt;
    // Both targets come from the document's own model, brought up to date,
    // never from a parse of their own.
    Questions out{std::nullopt,
                  {Backlinks::Target{*path, std::nullopt, std::nullopt, std::nullopt}, std::nullopt}};
    session.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
        if (open != *path) {
            return;
        }
        const DocumentModel& model = state.model();
        // Asked without a heading, so this is the file's own ID; without one the target keeps only
        // its path.
        if (const auto id = model.property(u"ID", std::nullopt)) {
            out.file.target.id = id->value;
        }
        if (!start) {
            return;
        }
        // The headings are in the order of the text.
        const auto info =
            std::partition_point(model.headings.begin(), model.headings.end(),
                                 [&](const HeadingInfo& h) { return h.headingRange.start < *start; });
        // The search gives the first heading at or after the start, which may be a later one when
        // outline and model differ. Only an exact match counts; otherwise the file question stands
        // alone.
        if (info == model.headings.end() || info->headingRange.start != *start) {
            return;
        }
        Backlinks::Target target{*path, info->title, info->id(), std::nullopt};
        // Walked from the end so that the last CUSTOM_ID wins, with its key compared in any letter
        // case.
        for (auto property = info->properties().rbegin(); property != info->properties().rend(); ++property) {
            if (toUpperFull(property->key) == u"CUSTOM_ID") {
                target.customID = property->value;
                break;
            }
        }
        // The heading's start goes along as the place to exclude when refresh() asks.
        out.heading = WorkspaceModel::BacklinksQuestion{std::move(target), start};
    });
    return out;
}

bool modelIsCurrent(const DocumentSession& session) {
    const std::optional<std::u16string> path = session.path();
    // Stays true when the focused path is not among the open documents.
    bool current = true;
    if (path) {
        session.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
            if (open == *path) current = state.currentModel() != nullptr;
        });
    }
    return current;
}

Lists refresh(WorkspaceModel& workspace, const DocumentSession& session,
              const std::vector<OutlineEntry>& outline, std::int64_t caret) {
    Lists lists;
    const std::optional<Questions> asked = questions(session, outline, caret);
    if (!asked) {
        return lists;
    }
    // Both queries use this one overlay, so the two lists reflect the same unsaved text.
    const Overlay& overlay = workspace.overlay(overlaySources(session));
    lists.toFile = workspace.backlinks(asked->file.target, std::nullopt, overlay);
    if (asked->heading) {
        lists.toHeading = workspace.backlinks(asked->heading->target, asked->heading->excluding, overlay);
    }
    return lists;
}

} // namespace quivane::BacklinksQuery
