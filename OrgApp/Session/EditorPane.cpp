#include "OrgApp/Session/EditorPane.h"

namespace quivane {

namespace {

template <typename T, typename Signal>
void assign(EditorPane* pane, T& field, T value, Signal signal) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    Q_EMIT(pane->*signal)();
}

} // namespace

void EditorPane::setPath(std::optional<std::u16string> path) {
    assign(this, path_, std::move(path), &EditorPane::pathChanged);
}

void EditorPane::setShown(std::vector<std::u16string> shown) {
    assign(this, shown_, std::move(shown), &EditorPane::shownChanged);
}

void EditorPane::setHistory(std::vector<std::u16string> history) {
    assign(this, history_, std::move(history), &EditorPane::historyChanged);
}

void EditorPane::setOutline(std::vector<OutlineEntry> outline) {
    assign(this, outline_, std::move(outline), &EditorPane::outlineChanged);
}

void EditorPane::setEditVersion(std::int64_t version) {
    assign(this, editVersion_, version, &EditorPane::editVersionChanged);
}

void EditorPane::setDirty(bool dirty) { assign(this, isDirty_, dirty, &EditorPane::dirtyChanged); }

void EditorPane::setOpening(bool opening) { assign(this, isOpening_, opening, &EditorPane::openingChanged); }

void EditorPane::setReadOnly(bool readOnly) {
    assign(this, isReadOnly_, readOnly, &EditorPane::readOnlyChanged);
}

void EditorPane::setConflict(std::optional<std::u16string> conflict) {
    assign(this, conflict_, std::move(conflict), &EditorPane::conflictChanged);
}

void EditorPane::setRevealRequest(std::optional<RevealRequest> request) {
    revealRequest_ = request;
    Q_EMIT revealRequestChanged();
}

} // namespace quivane
