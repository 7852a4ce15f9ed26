#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/BufferRestore.h"
#include "OrgApp/Shell/ShellSession.h"
#include "Quivane/Shared/AppServices.h"

namespace quivane {

class ClockModel;
class ReminderScheduler;
class ConfigSync;
class WorkspaceModel;
class SettingsStore;
class HiddenFolders;
class TrustStore;
struct AgendaSourceCache;
class MainWindow;
class EditorWindow;
class AppMenus;
class Updates;
class AgendaWindow;
class BoardWindow;
class ClockReportWindow;
class RoamGraphWindow;
class CaptureWindow;
class SettingsWindow;
class WindowPlaces;

// The program's long-lived models, each built on its first read and kept for
// the run, and what the system hands the program: files and URLs to open
// (queued until the main window is ready) and the request to quit. It makes
// every window, handing each its services (AppServices) rather than itself.
class QuivaneApp : public AppServices {
    Q_OBJECT
public:
    QuivaneApp();
    ~QuivaneApp() override;

    WorkspaceModel* workspace() override;
    const std::optional<std::u16string>& workspaceError() override;
    AppCommands& commands() override;
    ShellSession& session() override;
    SettingsStore& settings() override;
    HiddenFolders& hiddenFolders() override;
    ConfigSync& config() override;
    const std::shared_ptr<TrustStore>& trust() override;
    // One cache for the agendas of every window (the sidebar's, the
    // reminders' and the widgets'), so that a big open file's source is held
    // once.
    const std::shared_ptr<AgendaSourceCache>& agendaSources() override;
    // Set by main before the first window.
    void setWebServices(WebServices services) { webServices_ = std::move(services); }
    const WebServices& webServices() const override { return webServices_; }
    TextStore& store() override;
    // On clock.json in the data folder; its effort alert goes to the
    // desktop's notifications when the session bus offers them.
    ClockModel& clock() override;
    // One for the program, so that a main window opened again keeps its
    // schedule.
    const std::shared_ptr<ReminderScheduler>& reminderScheduler() override;

    // Files and URLs from the command line or a second invocation: files
    // first, then links; folders become workspace folders. Queued while the
    // main window is not ready.
    void open(const std::vector<std::string>& arguments);
    void becomeReady(MainWindow* window) override;
    bool isReady() const override { return ready_; }
    std::vector<std::u16string> takePendingOpens() override;
    std::vector<std::u16string> takePendingLinks() override;

    // Saves the buffer list and settles unsaved changes; false when the user
    // cancelled. Without a main window the program may always quit.
    bool shouldTerminate();
    // Quits the program from any window (Ctrl+Q, C-x C-c, the window
    // manager closing the main window): the quit steps run once, with at
    // most one question, and every window closes without asking again.
    // False when the user stayed; a quit asked for while its question is up
    // is that same quit.
    bool quit() override;
    // A quit was settled: windows close without asking.
    bool quitting() const { return quitting_; }

protected:
    // Closing or hiding the last window quits, with the quit steps; every
    // window takes the keys of Quit and Close Window.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:

    // The program is told to end (SIGTERM, SIGHUP): nobody can be asked, so
    // the buffer list is saved and every changed buffer is saved as the
    // automatic mode does, a typed capture draft is kept in the recovery
    // folder, and every window closes without asking; then the program quits.
    void terminateNow();

    // Shows the main window, or raises it.
    MainWindow* showMainWindow();
    // A new secondary editor window, shown; it starts on the focused file.
    EditorWindow* openEditorWindow();
    // The secondary editor windows still open.
    std::vector<EditorWindow*> editorWindows() const;

    AppMenus& menus() override;
    // Started once the main window shows.
    Updates& updates() override;
    void openWindow(const std::u16string& scene) override;
    // Shows the agenda window (the "agenda" scene), or raises it; none without a workspace.
    AgendaWindow* showAgendaWindow();
    // Shows the board window (the "board" scene), or raises it; none without a workspace.
    BoardWindow* showBoardWindow();
    // Shows the clock report window (the "clock-report" scene), or raises it; none without a workspace.
    ClockReportWindow* showClockReport();
    // Shows the note graph window (the "graph" scene), or raises it; empty without a workspace.
    RoamGraphWindow* showGraphWindow();
    // Shows the floating capture window (the "capture" scene): a closed one
    // opens on the template list or a waiting request, an open one comes to
    // the front unchanged. None without a workspace.
    CaptureWindow* showCaptureWindow();
    // Shows the settings window (the "settings" scene), or raises it.
    SettingsWindow* showSettingsWindow();
    // The Emacs import sheet over a window, none when it is already up there.
    void importEmacs(QWidget* over);

private:
    // Whether a program window other than `besides` shows.
    static bool anyProgramWindowShows(const QWidget* besides = nullptr);
    // The last window went without a close: the program quits, asking first.
    void lastWindowHidden();
    // Notes for the next start which buffers' unsaved text this run leaves
    // in the recovery folder, so that the next start can say so once.
    void noteKeptCopies();
    // Closes every window without asking again and ends the event loop,
    // unsaved text and a typed capture draft kept in the recovery folder.
    void endRun();
    // Keeps a typed capture draft in the recovery folder, then lets it go.
    void keepCaptureDraft();
    // The document a capture draft is kept for in the recovery folder.
    static std::filesystem::path captureDraftDocument();
    WebServices webServices_;
    bool workspaceBuilt_ = false;
    std::unique_ptr<WorkspaceModel> workspace_;
    std::optional<std::u16string> workspaceError_;
    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<ShellSession> session_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<HiddenFolders> hiddenFolders_;
    std::unique_ptr<ConfigSync> config_;
    std::shared_ptr<TrustStore> trust_;
    std::shared_ptr<AgendaSourceCache> agendaSources_;
    std::unique_ptr<TextStore> store_;
    std::unique_ptr<ClockModel> clock_;
    std::shared_ptr<ReminderScheduler> reminderScheduler_;
    bool reminderSchedulerMade_ = false;
    bool ready_ = false;
    bool asking_ = false;
    // The capture window asks whether its typed draft may go, for a quit.
    bool askingDraft_ = false;
    bool quitting_ = false;
    // The copy of the capture draft this run ended with.
    std::optional<std::filesystem::path> draftKept_;
    QPointer<MainWindow> window_;
    std::unique_ptr<WindowPlaces> places_;
    WindowPlaces& places();
    std::vector<QPointer<EditorWindow>> editorWindows_;
    std::unique_ptr<Updates> updates_;
    std::unique_ptr<AppMenus> menus_;
    QPointer<AgendaWindow> agenda_;
    QPointer<BoardWindow> board_;
    QPointer<ClockReportWindow> clockReport_;
    QPointer<RoamGraphWindow> graph_;
    QPointer<CaptureWindow> capture_;
    QPointer<SettingsWindow> settingsWindow_;
    std::vector<std::u16string> pendingOpens_;
    std::vector<std::u16string> pendingLinks_;
};

} // namespace quivane
