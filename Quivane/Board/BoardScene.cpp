/*
 * Builds a board window from the program's long-lived models and returns it, or null when no
 * workspace is set. The view is wired first, because the window takes ownership of it.
 */
#include "Quivane/Board/BoardScene.h"

#include "OrgApp/Shell/AppCommands.h"
#include "Quivane/Board/BoardWindow.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Theme/ThemeColor.h"

namespace quivane::BoardScene {

BoardWindow* make(AppServices& app) {
    WorkspaceModel* workspace = app.workspace();
    if (!workspace) return nullptr;
    auto view =
        std::make_unique<BoardView>(*workspace, static_cast<SessionAdapter&>(app.session()).session(),
                                    app.commands(), app.settings(), std::make_shared<ThreadExecutor>());
    view->openWindow = [&app](const std::string& id) {
        if (id == "main") app.openWindow(u"main");
    };
    auto* window = new BoardWindow(std::move(view));
    // Every window draws with the configured theme, pushed again when it changes.
    const auto theme = [&app, window] {
        window->themeHost().setTheme(app.commands().editorSettings().theme);
    };
    theme();
    // The window is the connection's context object, so Qt drops the connection with it and the
    // lambda cannot reach a deleted window.
    QObject::connect(&app.commands(), &AppCommands::editorSettingsChanged, window, theme);
    return window;
}

} // namespace quivane::BoardScene
