// The window's side of a workspace root that can't be found: the user
// says which one (when several are missing) and picks the folder where it
// is now, and the workspace takes it back from there.

#include <algorithm>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Snippet.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

bool MainController::folderHandOff(const std::u16string& id) {
    if (id != u"app.folder.locate") {
        return false;
    }
    if (!workspace_) {
        return true;
    }
    const std::vector<WorkspaceRoot>& missing = workspace_->unresolvedRoots();
    if (missing.empty()) {
        commands_.show(u"No folder is missing");
        return true;
    }
    if (missing.size() == 1) {
        locateRoot(missing.front());
        return true;
    }
    Prompt prompt;
    prompt.message = u"Locate which folder? ";
    for (const WorkspaceRoot& root : missing) {
        prompt.choices.push_back(utf8ToUtf16(root.path));
    }
    prompt.requireMatch = true;
    const std::weak_ptr<bool> alive = alive_;
    commands_.ask(std::move(prompt), [this, alive](std::optional<std::u16string> answer) {
        if (!alive.lock() || !answer || !workspace_) {
            return;
        }
        const std::vector<WorkspaceRoot>& roots = workspace_->unresolvedRoots();
        const std::string path = utf16ToUtf8(*answer);
        const auto root =
            std::find_if(roots.begin(), roots.end(), [&](const WorkspaceRoot& r) { return r.path == path; });
        if (root != roots.end()) {
            locateRoot(*root);
        }
    });
    return true;
}

void MainController::locateRoot(const WorkspaceRoot& root) {
    // The dialog opens where the folder was, as far as that still exists.
    std::string start = root.path;
    while (start.size() > 1 && !WorkspaceModel::isThere(start)) {
        const std::size_t slash = start.rfind('/');
        start = slash == 0 || slash == std::string::npos ? std::string("/") : start.substr(0, slash);
    }
    const std::u16string title = u"Locate " + utf8ToUtf16(std::string(lastPathComponent(root.path)));
    const std::weak_ptr<bool> alive = alive_;
    chooseFolder(title, utf8ToUtf16(start), [this, alive, root](std::optional<std::u16string> folder) {
        if (!alive.lock() || !folder || !workspace_) {
            return;
        }
        try {
            workspace_->regrant(root, utf16ToUtf8(*folder));
        } catch (const std::exception& failure) {
            commands_.show(utf8ToUtf16(failure.what()));
        }
    });
}

void MainController::chooseFolder(const std::u16string& title, const std::u16string& start,
                                  std::function<void(std::optional<std::u16string>)> done) {
    if (!fileDialogs_.chooseFolder) {
        done(std::nullopt);
        return;
    }
    // Whichever answers first (the dialog, or a script through the answer
    // hook) decides; the other finds the reply gone.
    auto reply = std::make_shared<std::function<void(std::optional<std::u16string>)>>(std::move(done));
    folderReply_ = [reply](std::optional<std::u16string> folder) {
        if (auto once = std::exchange(*reply, nullptr)) {
            once(std::move(folder));
        }
    };
    const std::weak_ptr<bool> alive = alive_;
    fileDialogs_.chooseFolder(title, start, [this, alive, reply](std::optional<std::u16string> folder) {
        if (alive.lock()) {
            folderReply_ = nullptr;
        }
        if (auto once = std::exchange(*reply, nullptr)) {
            once(std::move(folder));
        }
    });
}

} // namespace quivane
