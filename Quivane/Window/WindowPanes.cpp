// The window's panes and the buffers shown in them: moving between buffers,
// splitting, closing and cycling panes. A pane closed here gives its editor
// back to the store first.

#include <algorithm>

#include <QPointer>
#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

bool MainController::paneHandOff(const std::u16string& id) {
    const std::shared_ptr<WindowModel> panes = paneWindow();
    if (id == u"app.buffer.switch") {
        switchBuffer();
    } else if (id == u"app.buffer.next") {
        document().cycle(1);
    } else if (id == u"app.buffer.previous") {
        document().cycle(-1);
    } else if (id == u"app.buffer.last") {
        document().showPrevious();
    } else if (id == u"app.split-below" || id == u"app.split-right") {
        if (panes) {
            panes->split(id == u"app.split-right" ? PaneLayout::Axis::horizontal : PaneLayout::Axis::vertical);
        }
    } else if (id == u"app.pane-close") {
        closeFocusedPane();
    } else if (id == u"app.pane-only") {
        closeOtherPanes();
    } else if (id == u"app.pane-next") {
        if (panes) {
            panes->focusNext();
            panes->activate(commands_);
        }
    } else {
        return false;
    }
    return true;
}

std::shared_ptr<WindowModel> MainController::paneWindow() const {
    const ShellSession::Pane focused = session_.focused();
    if (focused) {
        for (const std::shared_ptr<WindowModel>& model : commands_.store().windows) {
            if (model->panes().contains(focused->id())) {
                return model;
            }
        }
    }
    return window_;
}

void MainController::closeFocusedPane() {
    const std::shared_ptr<WindowModel> panes = paneWindow();
    if (!panes || panes->layout().panes().size() < 2) {
        commands_.show(u"Attempt to delete the only pane");
        return;
    }
    const PaneID focused = panes->focused();
    commands_.store().releasePane(focused);
    panes->close(focused);
    panes->activate(commands_);
}

void MainController::switchBuffer() {
    // The buffer visited before this one first, this one last.
    std::vector<std::u16string> paths = document().recentPaths();
    if (paths.empty()) {
        commands_.show(u"No buffers are open");
        return;
    }
    std::rotate(paths.begin(), paths.begin() + 1, paths.end());
    std::vector<std::u16string> names;
    for (const std::u16string& path : paths) {
        names.push_back(session_.bufferName(path));
    }
    Prompt prompt;
    prompt.key = u"buffer";
    prompt.message = u"Switch to buffer:";
    prompt.choices = names;
    prompt.requireMatch = true;
    // The answer is a unique name: its place in the list taken now gives the
    // path, as buffers may open or close before it comes, and two files may
    // share a file name.
    commands_.setPrompt(PromptRequest{
        QUuid::createUuid(), std::move(prompt),
        [self = QPointer<MainController>(this), paths, names](const std::optional<std::u16string>& answer) {
            if (!self || !answer) {
                return;
            }
            const auto chosen = std::find(names.begin(), names.end(), *answer);
            if (chosen != names.end()) {
                self->session_.open(paths[static_cast<std::size_t>(chosen - names.begin())]);
            }
        }});
}

void MainController::closeOtherPanes() {
    const std::shared_ptr<WindowModel> panes = paneWindow();
    if (!panes) {
        return;
    }
    const PaneID keep = panes->focused();
    for (const PaneID& id : panes->layout().panes()) {
        if (!(id == keep)) {
            commands_.store().releasePane(id);
        }
    }
    for (const PaneID& id : panes->layout().panes()) {
        if (!(id == keep)) {
            panes->close(id);
        }
    }
    panes->activate(commands_);
}

} // namespace quivane
