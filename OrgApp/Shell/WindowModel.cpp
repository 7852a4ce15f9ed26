/*
 * Keeps a window's split layout, its map of panes and its focused id in step while panes are
 * focused, split and closed. Layout and map are separate state: a pane joins the map before the
 * layout names it, and leaves the layout before the map, so a listener that looks up a laid-out
 * pane finds it. Closing a tab settles unsaved changes before it kills the buffer.
 */
#include "OrgApp/Shell/WindowModel.h"

#include <algorithm>

#include <QWidget>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/UnsavedChanges.h"

namespace quivane {

WindowModel::WindowModel(ShellSession& session, const Pane& pane)
    : id_(QUuid::createUuid()), session_(session), layout_(pane->id()), panes_{{pane->id(), pane}},
      focused_(pane->id()) {}

void WindowModel::setLayout(PaneLayout layout) {
    if (layout_ == layout) {
        return;
    }
    layout_ = std::move(layout);
    Q_EMIT layoutChanged();
}

void WindowModel::setFocused(const PaneID& id) {
    if (focused_ == id) {
        return;
    }
    focused_ = id;
    Q_EMIT focusedChanged();
}

WindowModel::Pane WindowModel::pane(const PaneID& id) const {
    const auto found = panes_.find(id);
    return found == panes_.end() ? nullptr : found->second;
}

// While close sends its signals, the focused id may still name the pane just removed; the
// fallbacks give callers a pane to work with all the same.
WindowModel::Pane WindowModel::focusedPane() const {
    if (Pane focusedOne = pane(focused_)) {
        return focusedOne;
    }
    if (Pane first = pane(layout_.panes().front())) {
        return first;
    }
    if (!panes_.empty()) {
        return panes_.begin()->second;
    }
    return session_.focused();
}

// An id this window doesn't hold is ignored, which setFocused alone doesn't check. The session is
// told even when the id was focused here already, as its own focus may be on another pane.
void WindowModel::focus(const PaneID& id) {
    const Pane target = pane(id);
    if (!target) {
        return;
    }
    setFocused(id);
    session_.setFocused(target);
}

void WindowModel::focusNext() { focus(layout_.next(focused_)); }

void WindowModel::activate(AppCommands& commands) {
    const Pane current = focusedPane();
    session_.setFocused(current);
    if (current->path()) {
        if (QWidget* view = commands.store().textView(current->id(), *current->path())) {
            view->setFocus(Qt::OtherFocusReason);
            commands.setEditor(commands.store().editor(*current->path()));
            return;
        }
    }
    // Reached without a file, or without a view for it: the editor of another pane must not stay
    // current.
    commands.setEditor(nullptr);
}

WindowModel::Pane WindowModel::split(PaneLayout::Axis axis) {
    const Pane current = focusedPane();
    const Pane added = session_.makePane();
    panes_.emplace(added->id(), added);
    Q_EMIT panesChanged();
    setLayout(layout_.splitting(current->id(), axis, added->id()));
    if (current->path()) {
        session_.open(*current->path(), added);
    }
    return added;
}

void WindowModel::close(const PaneID& id) {
    const Pane closing = pane(id);
    if (!closing) {
        return;
    }
    std::optional<PaneLayout> remaining = layout_.removing(id);
    if (!remaining) {
        return; // a window's last pane stays
    }
    setLayout(std::move(*remaining));
    panes_.erase(id);
    Q_EMIT panesChanged();
    session_.closePane(closing);
    if (focused_ == id) {
        focus(layout_.panes().front());
    }
}

// Called only while the layout has two panes or more, so close doesn't refuse. Activating comes
// last, to act on the focus that close may have moved.
void WindowModel::closePane(const Pane& closing, AppCommands& commands) {
    commands.store().releasePane(closing->id());
    close(closing->id());
    activate(commands);
}

bool WindowModel::closeTab(const std::optional<std::u16string>& path, const Pane& target, AppCommands& commands) {
    const std::vector<std::u16string>& shown = target->shown();
    // With two panes, one that shows only "a" goes along with its tab "a", while one that shows
    // "a" and "b" stays. Without a path, only a pane that shows nothing goes, since no file equals
    // an empty optional.
    const bool paneGoes = layout_.panes().size() >= 2 &&
                          std::all_of(shown.begin(), shown.end(), [&](const std::u16string& p) { return p == path; });
    if (!path) {
        if (paneGoes) {
            closePane(target, commands);
        }
        return true;
    }
    const std::vector<Pane> all = session_.panes();
    const bool shownElsewhere = std::any_of(all.begin(), all.end(), [&](const Pane& other) {
        return other != target && std::find(other->shown().begin(), other->shown().end(), *path) != other->shown().end();
    });
    if (paneGoes && shownElsewhere) {
        // The file stays open in the other pane: nothing to ask, nothing to close.
        closePane(target, commands);
        return true;
    }
    // Without a way to ask, nothing unsaved is thrown away.
    if (!commands.alerts || !UnsavedChanges::resolve(session_, {*path}, *commands.alerts)) {
        return false;
    }
    if (paneGoes) {
        closePane(target, commands);
    }
    session_.kill(*path);
    return true;
}

void WindowModel::closeAll() {
    for (const auto& [id, pane] : panes_) {
        session_.closePane(pane);
    }
}

} // namespace quivane
