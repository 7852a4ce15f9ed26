#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Export/PDFExportOptions.h"
#include "OrgCore/Compute/BabelJob.h"

namespace quivane {

struct AgendaSourceCache;
class AppCommands;
class AppMenus;
class ClockModel;
class ConfigSync;
class HiddenFolders;
class MainWindow;
class ReminderScheduler;
class SettingsStore;
class ShellSession;
class TextStore;
class TrustStore;
class Updates;
class WorkspaceModel;

// What the windows, their scenes and the shared menus take from the program:
// its long-lived models, its windows by scene name, and its quit. The
// application (Quivane/App/QuivaneApp.h) is the one implementation; it makes
// every window and hands each this interface, so that nothing the windows
// include reaches back up to the application.
//
// A QObject, so that a guard or a timer can be bound to the program's life:
// work queued on it ends with the models it reads.
class AppServices : public QObject {
public:
    ~AppServices() override = default;

    // The workspace, or the sentence saying why it could not be opened; a
    // failure is kept for the run.
    virtual WorkspaceModel* workspace() = 0;
    virtual const std::optional<std::u16string>& workspaceError() = 0;
    virtual AppCommands& commands() = 0;
    virtual ShellSession& session() = 0;
    virtual SettingsStore& settings() = 0;
    // The settings store seen as text values (the buffer record).
    virtual TextStore& store() = 0;
    // The root folders hidden from the agenda, one set for every window.
    virtual HiddenFolders& hiddenFolders() = 0;
    // config.toml and the store kept in step, started on first use.
    virtual ConfigSync& config() = 0;
    // The "always" answers to running code, one store for every window.
    virtual const std::shared_ptr<TrustStore>& trust() = 0;
    // The scanned agenda sources, one cache for the agendas of every window.
    virtual const std::shared_ptr<AgendaSourceCache>& agendaSources() = 0;
    // The one clock.
    virtual ClockModel& clock() = 0;
    // The agenda's reminders; none without a notification service.
    virtual const std::shared_ptr<ReminderScheduler>& reminderScheduler() = 0;
    // What only the program itself links, the web engine's headless pages:
    // dot and mermaid blocks drawn when their programs are missing, and PDF
    // printing. Empty in tests.
    struct WebServices {
        std::function<std::optional<BabelOutput>(const BabelJob&, const std::string& directory)> diagram;
        PDFWriter pdf;
    };
    virtual const WebServices& webServices() const = 0;
    // The menus every window's menu bar shows, built on first use.
    virtual AppMenus& menus() = 0;
    // The updater, made with the program.
    virtual Updates& updates() = 0;

    // Shows the window of a scene, or raises it: "main", "editor" (a new
    // one), "agenda", "board", "clock-report", "graph", "capture",
    // "settings", or "import-emacs" (the import sheet over the main window).
    // A scene that needs the workspace opens nothing without one.
    virtual void openWindow(const std::u16string& scene) = 0;
    // Quits the program from any window, with the quit steps and at most one
    // question; false when the user stayed.
    virtual bool quit() = 0;

    // The main window appeared: from now on opened files and links go to it.
    virtual void becomeReady(MainWindow* window) = 0;
    virtual bool isReady() const = 0;
    // What arrived before the main window was ready; emptied by taking.
    virtual std::vector<std::u16string> takePendingOpens() = 0;
    virtual std::vector<std::u16string> takePendingLinks() = 0;
};

} // namespace quivane
