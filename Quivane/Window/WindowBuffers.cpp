// The window's buffer commands that close buffers or take the file on disk
// again: every one goes through the unsaved-changes question first, so a
// "Cancel" closes nothing.

#include <algorithm>
#include <filesystem>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

bool MainController::bufferHandOff(const std::u16string& id) {
    if (id == u"app.buffer.kill") {
        killBuffer();
    } else if (id == u"app.buffer.kill-others" || id == u"app.buffer.kill-all") {
        std::vector<std::u16string> paths = session_.openPaths();
        if (id == u"app.buffer.kill-others") {
            if (const std::optional<std::u16string> path = session_.path()) {
                std::erase(paths, *path);
            }
        }
        // Without a way to ask, nothing unsaved is thrown away.
        if (paths.empty() || !commands_.alerts ||
            !UnsavedChanges::resolve(session_, paths, *commands_.alerts)) {
            return true;
        }
        for (const std::u16string& path : paths) {
            document().kill(path);
        }
    } else if (id == u"app.revert") {
        const std::optional<std::u16string> path = session_.path();
        if (!path) {
            commands_.show(u"No file is open");
            return true;
        }
        // The text goes to the recovery folder, but a person who ran the
        // command by a slip of the palette should not have to go and find it.
        if (session_.dirtyPaths().contains(*path)) {
            if (!commands_.alerts) return true;
            const QString name = QString::fromStdU16String(std::filesystem::path(*path).filename().u16string());
            if (commands_.alerts->choose(QStringLiteral("Revert %1?").arg(name),
                                         QStringLiteral("Its unsaved changes will be kept in the recovery folder."),
                                         {QStringLiteral("Revert"), QStringLiteral("Cancel")}) != 0) {
                return true;
            }
            // The question may have let the buffer go or change.
            if (session_.path() != path) return true;
        }
        document().useDiskVersion();
        commands_.show(u"Reverted to the file on disk");
    } else {
        return false;
    }
    return true;
}

void MainController::killBuffer() {
    const std::shared_ptr<WindowModel> panes = paneWindow();
    if (panes && panes->layout().panes().size() >= 2) {
        // Asks about unsaved changes itself, and keeps a buffer another pane shows.
        panes->closeTab(session_.path(), panes->focusedPane(), commands_);
        return;
    }
    if (const std::optional<std::u16string> path = session_.path()) {
        if (commands_.alerts && UnsavedChanges::resolve(session_, *commands_.alerts)) {
            document().kill(*path);
        }
        return;
    }
    // An empty pane: the command closes the window itself.
    if (platform_.closeWindow) {
        platform_.closeWindow();
    }
}

} // namespace quivane
