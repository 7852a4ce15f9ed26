/*
 * Keeps one pane's state and tells listeners when it changes. Most setters share one helper that
 * compares, stores and then emits, so a slot called directly by the signal already reads the new
 * value. The outline takes its own path, because its list is shared by pointer and can be long to
 * compare.
 */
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

// The reference is good only while its list is held: a later setOutline may free it. A reader that
// needs it longer copies sharedOutline() instead.
const std::vector<OutlineEntry>& EditorPane::outline() const {
    static const std::vector<OutlineEntry> none;
    return outline_ ? *outline_ : none;
}

void EditorPane::setOutline(std::vector<OutlineEntry> outline) {
    setOutline(std::make_shared<const std::vector<OutlineEntry>>(std::move(outline)));
}

void EditorPane::setOutline(Outline outline) {
    if (outline == outline_) return;
    static const std::vector<OutlineEntry> none;
    // No list and an empty list count as equal here, so going from null to an empty list emits
    // nothing.
    const bool same = (outline ? *outline : none) == this->outline();
    // An equal list is taken silently: readers keep the one they hold.
    outline_ = std::move(outline);
    if (!same) Q_EMIT outlineChanged();
}

void EditorPane::setOutline(Outline outline, const Outline& differsFrom) {
    // Pointers are compared, not titles. A null `differsFrom`, or a pane holding another list,
    // proves nothing about this pane's headings, so the full comparison runs.
    if (!differsFrom || outline_ != differsFrom) {
        setOutline(std::move(outline));
        return;
    }
    outline_ = std::move(outline);
    Q_EMIT outlineChanged();
}

void EditorPane::setEditVersion(std::int64_t version) {
    assign(this, editVersion_, version, &EditorPane::editVersionChanged);
}

void EditorPane::setDirty(bool dirty) { assign(this, isDirty_, dirty, &EditorPane::dirtyChanged); }

void EditorPane::setOpening(bool opening) { assign(this, isOpening_, opening, &EditorPane::openingChanged); }

void EditorPane::setReadOnly(bool readOnly) {
    assign(this, isReadOnly_, readOnly, &EditorPane::readOnlyChanged);
}

void EditorPane::setMissing(bool missing) { assign(this, isMissing_, missing, &EditorPane::missingChanged); }

void EditorPane::setConflict(std::optional<std::u16string> conflict) {
    assign(this, conflict_, std::move(conflict), &EditorPane::conflictChanged);
}

void EditorPane::setRevealRequest(std::optional<RevealRequest> request) {
    revealRequest_ = request;
    Q_EMIT revealRequestChanged();
}

} // namespace quivane
