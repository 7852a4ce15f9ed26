#include "Quivane/App/QuivaneApp.h"

#include <filesystem>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Clock/TimerModel.h"
#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Reminders/SystemReminderCenter.h"
#include "OrgDocument/FileStorage.h"
#include "OrgPrograms/BabelSessions.h"
#include "OrgPrograms/Programs.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgDocument/Saving.h"
#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/TrustStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/FolderGrants.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Sandbox.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "Quivane/AppMenus.h"
#include "Quivane/Shared/WindowSettings.h"
#include "Quivane/Shared/DockIcon.h"
#include "Quivane/EditorWindow.h"
#include "Quivane/Agenda/AgendaScene.h"
#include "Quivane/Board/BoardScene.h"
#include "Quivane/Board/BoardWindow.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Clock/ClockReportWindow.h"
#include "Quivane/Graph/RoamGraphWindow.h"
#include "Quivane/Capture/CaptureScene.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "Quivane/MainWindow.h"
#include "Quivane/Settings/SettingsWindow.h"
#include "Quivane/Sheets/EmacsImportSheet.h"
#include "Quivane/Updates.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/WindowPlaces.h"

namespace quivane {

namespace {

// The settings store seen as text values: the buffer record lives there as a string.
class SettingsText : public TextStore {
public:
    explicit SettingsText(SettingsStore& store) : store_(store) {}
    std::optional<std::string> text(std::string_view key) const override {
        const std::optional<std::u16string> value = store_.string(key);
        return value ? std::optional(QString::fromStdU16String(*value).toStdString()) : std::nullopt;
    }
    void setText(std::string_view key, std::string value) override {
        try {
            store_.set(std::string(key), QString::fromStdString(value).toStdU16String());
        } catch (const std::exception&) {
            // The store keeps the value and writes it with its next change; the
            // record on disk stays the last one written.
        }
    }

private:
    SettingsStore& store_;
};

std::u16string absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return full.lexically_normal().u16string();
}

} // namespace

QuivaneApp::QuivaneApp() {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // The program ends only by its own quit steps, which the filter below
    // takes when the last window goes. Qt's own end at its last window
    // counts no tool window, so closing the main window in front of the
    // capture window ended the program (asking the capture window about its
    // draft on the way) instead of leaving the capture window open.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Without that rule Qt would end the run when the last event-loop locker
    // goes, whatever windows are open.
    QCoreApplication::setQuitLockEnabled(false);
}

namespace {

// The program's own windows: a window without a parent that is not a menu,
// tool tip or question.
bool isProgramWindow(const QWidget* widget) {
    return widget->isWindow() && !widget->parentWidget() && widget->windowModality() == Qt::NonModal &&
           widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
           widget->windowType() != Qt::SplashScreen;
}

} // namespace

bool QuivaneApp::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Close && type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!isProgramWindow(widget)) {
        return false;
    }
    if (type == QEvent::Hide) {
        // A window that goes without a close (the capture window once its
        // entry is filed or left) may be the last one: then the program
        // ends as if it had been closed. Looked at once the hide is over, so
        // that a window shown in its place meanwhile keeps the program.
        // A window the desktop hides (minimised, on another desktop) still
        // counts as open.
        if (!event->spontaneous() && !quitting_ && !anyProgramWindowShows()) {
            QTimer::singleShot(0, this, &QuivaneApp::lastWindowHidden);
        }
        return false;
    }
    if (type == QEvent::Show) {
        // Ctrl+Q and Ctrl+Shift+W work in front of a window without the
        // menu bar too (the agenda, the board, the graph …), also when
        // the main window is closed.
        if (menus_ || ready_) {
            const std::vector<QAction*> actions = menus().windowActions();
            if (!widget->actions().contains(actions.front())) {
                widget->addActions(QList<QAction*>(actions.begin(), actions.end()));
            }
        }
        return false;
    }
    if (quitting_ || !widget->isVisible() || (widget == window_ && window_->isClosing())) {
        return false;
    }
    if (anyProgramWindowShows(widget)) {
        return false; // not the last window: it closes alone
    }
    // The last window: closing it quits, asking first.
    if (!quit()) {
        event->ignore();
        return true;
    }
    return false;
}

bool QuivaneApp::anyProgramWindowShows(const QWidget* besides) {
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != besides && other->isVisible() && isProgramWindow(other)) {
            return true;
        }
    }
    return false;
}

void QuivaneApp::lastWindowHidden() {
    if (quitting_ || asking_ || askingDraft_ || anyProgramWindowShows()) {
        return;
    }
    // Turned down (a changed buffer's "Cancel"): the person goes on in the
    // main window, which holds the buffers, rather than in no window at all.
    if (!quit()) {
        showMainWindow();
    }
}

QuivaneApp::~QuivaneApp() {
    // The agenda, board, clock report, capture and settings windows read the models below; they go first.
    delete agenda_.data();
    delete board_.data();
    delete clockReport_.data();
    delete graph_.data();
    delete capture_.data();
    delete settingsWindow_.data();
    DockIcon::stop();
    for (const QPointer<EditorWindow>& window : editorWindows_) {
        delete window.data();
    }
    delete window_.data();
    menus_.reset();
    commands_.reset();
    session_.reset();
    store_.reset();
    // Interpreters kept running for session blocks end with the program.
    BabelSessions::shared().stopAll();
}

WorkspaceModel* QuivaneApp::workspace() {
    if (!workspaceBuilt_) {
        workspaceBuilt_ = true;
        // config.toml reaches the store before the settings below are read.
        config();
        try {
            workspace_ = std::make_unique<WorkspaceModel>(WorkspaceModel::defaultDirectory(),
                                                          IndexSettings::with(OrgPreferences::orgSettings(settings())),
                                                          std::make_shared<ThreadExecutor>());
            workspace_->setGrants(std::make_shared<FolderGrants>(settings(), Sandbox::isActive()));
            // The sidebar shows it too; the log keeps it for a run without a window.
            if (const std::optional<std::u16string>& problem = workspace_->indexProblem())
                qWarning("%s", qPrintable(QString::fromStdU16String(*problem)));
            // Remote table references read an open file's unsaved text. A
            // recalculation runs on a worker (the editor serves the main
            // thread's events meanwhile), and the session is read on the
            // main thread.
            workspace_->openText = [this](const std::u16string& path) -> std::optional<std::u16string> {
                auto read = [this, &path]() -> std::optional<std::u16string> {
                    if (!session_) return std::nullopt;
                    const DocumentSession& document = static_cast<SessionAdapter&>(*session_).session();
                    return document.isOpen(path) ? document.text(path) : std::nullopt;
                };
                if (QThread::currentThread() == thread()) return read();
                std::optional<std::u16string> text;
                QMetaObject::invokeMethod(this, [&] { text = read(); }, Qt::BlockingQueuedConnection);
                return text;
            };
        } catch (const std::exception& failure) {
            workspaceError_ = QString::fromUtf8(failure.what()).toStdU16String();
        }
    }
    return workspace_.get();
}

const std::optional<std::u16string>& QuivaneApp::workspaceError() {
    workspace();
    return workspaceError_;
}

AppCommands& QuivaneApp::commands() {
    if (!commands_) {
        commands_ = std::make_unique<AppCommands>();
        // A capture request opens the capture window, which takes it; an open
        // window starts over on the new request.
        connect(commands_.get(), &AppCommands::captureRequestChanged, this, [this] {
            if (!commands_->captureRequest()) return;
            if (capture_ && capture_->isVisible()) {
                capture_->view().opened();
                capture_->present();
            } else {
                showCaptureWindow();
            }
        });
    }
    return *commands_;
}

ShellSession& QuivaneApp::session() {
    if (!session_) {
        const std::filesystem::path data = WorkspaceModel::defaultDirectory();
        auto files = std::make_shared<CoordinatedFileSystem>(false);
        auto recovery = std::make_shared<FileRecoveryStore>(data / "Recovery", 20);
        session_ = std::make_unique<SessionAdapter>(
            std::make_unique<DocumentSession>(files, recovery, std::make_shared<EventLoopScheduler>()));
        DocumentSession& document = static_cast<SessionAdapter&>(*session_).session();
        config();
        document.setDefaults(OrgPreferences::orgSettings(settings()));
        // Code blocks run as the user's own programs, found on their PATH.
        document.setPrograms(webServices_.diagram ? std::make_shared<Programs>(webServices_.diagram)
                                                  : std::make_shared<Programs>());
        // Archive files inside the workspace folders are written without asking.
        document.workspaceRoots = [this] {
            std::vector<std::u16string> roots;
            if (WorkspaceModel* model = workspace()) {
                for (const std::string& root : model->rootPaths()) roots.push_back(utf8ToUtf16(root));
            }
            return roots;
        };
        // The index takes a file the session wrote from the document instead of reading it back.
        document.onWritten = [this](DocumentSession::WrittenVersion version) {
            if (!workspace_) return;
            std::optional<std::pair<std::int64_t, double>> found;
            if (version.read) found.emplace(version.read->size, version.read->mtime);
            workspace_->written(version.path, std::move(version.tree), std::move(version.model),
                                version.hasBOM, std::move(version.parsedWith), found);
        };
        document.onWriting = [this](DocumentSession::WrittenVersion version) -> std::shared_ptr<const void> {
            if (!workspace_) return nullptr;
            return workspace_->writing(version.path, std::move(version.tree), version.hasBOM,
                                       std::move(version.parsedWith));
        };
        // The index waits for a file's load instead of parsing it beside it.
        document.onLoading =
            [this](const std::u16string& path) -> std::function<void(DocumentSession::WrittenVersion)> {
            if (!workspace_) return nullptr;
            auto loaded = workspace_->loading(path);
            if (!loaded) return nullptr;
            return [loaded = std::move(loaded)](DocumentSession::WrittenVersion version) {
                if (version.read)
                    loaded(std::move(version.tree), version.hasBOM, std::move(version.parsedWith),
                           version.read->size, version.read->mtime);
            };
        };
        document.setSaveMode(saveModeFromRawValue(OrgPreferences::text("saveMode", settings())).value_or(SaveMode::automatic));
    }
    return *session_;
}

SettingsStore& QuivaneApp::settings() {
    if (!settings_) {
        // The configuration folder holds the settings, which name the open
        // files, and the user's own configuration: this user's alone, also
        // what an earlier version left readable by all.
        PrivateFiles::tightenTree(SettingsStore::defaultFile().parent_path().string());
        settings_ = std::make_unique<SettingsStore>(SettingsStore::defaultFile());
    }
    return *settings_;
}

HiddenFolders& QuivaneApp::hiddenFolders() {
    if (!hiddenFolders_) {
        hiddenFolders_ = std::make_unique<HiddenFolders>(settings());
    }
    return *hiddenFolders_;
}

ConfigSync& QuivaneApp::config() {
    if (!config_) {
        config_ = std::make_unique<ConfigSync>(UserConfig::configFile(), settings());
        config_->start(true);
    }
    return *config_;
}

const std::shared_ptr<AgendaSourceCache>& QuivaneApp::agendaSources() {
    if (!agendaSources_) agendaSources_ = std::make_shared<AgendaSourceCache>();
    return agendaSources_;
}

const std::shared_ptr<TrustStore>& QuivaneApp::trust() {
    if (!trust_) {
        trust_ = std::make_shared<TrustStore>(TrustStore::defaultFile());
    }
    return trust_;
}

ClockModel& QuivaneApp::clock() {
    if (!clock_) {
        clock_ = std::make_unique<ClockModel>(WorkspaceModel::defaultDirectory() / "clock.json", settings());
        if (SystemReminderCenter::isAvailable()) {
            auto center = std::make_shared<SystemReminderCenter>();
            // A click on the notification opens the clocked entry.
            center->activated = [this](const std::u16string& path, std::int64_t offset) {
                showMainWindow();
                // The countdown's notification has no place to open.
                if (!path.empty()) commands().jump(path, offset);
            };
            TimerModel::shared().setCenter(center);
            clock_->setNotifications(std::move(center));
        }
    }
    return *clock_;
}

TextStore& QuivaneApp::store() {
    if (!store_) {
        store_ = std::make_unique<SettingsText>(settings());
    }
    return *store_;
}

void QuivaneApp::open(const std::vector<std::string>& arguments) {
    std::vector<std::u16string> files;
    std::vector<std::u16string> links;
    // Paths are UTF-16 from here on: a name in another encoding could only
    // be opened under a different name, and saved there too.
    const auto foreignName = [this](const std::string& path) {
        commands().show(u"Can't open " + utf8ToUtf16(std::filesystem::path(path).filename().native()) +
                        u": its name isn't UTF-8.");
    };
    for (const std::string& argument : arguments) {
        const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && scheme.size() > 1) {
            if (scheme == QStringLiteral("file") && url.isLocalFile()) {
                const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
                    foreignName(bytes.toStdString());
                    continue;
                }
                files.push_back(absolute(url.toLocalFile().toStdString()));
            } else if (scheme == QStringLiteral("org-protocol") || scheme == QStringLiteral("quivane")) {
                links.push_back(QString::fromStdString(argument).toStdU16String());
            }
            continue; // other schemes are dropped
        }
        if (!isValidUtf8(argument)) {
            foreignName(argument);
            continue;
        }
        const std::u16string path = absolute(argument);
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::path(path), error)) {
            if (WorkspaceModel* model = workspace()) {
                try {
                    // As the program starts, the window's first pass runs once
                    // the files named with the folder are read; a pass now
                    // would read and parse a large one a second time beside
                    // its load.
                    if (ready_)
                        model->addRoot(utf16ToUtf8(path));
                    else
                        model->addRootWithoutPass(utf16ToUtf8(path));
                } catch (const std::exception& failure) {
                    commands().show(utf8ToUtf16(failure.what()));
                }
            }
            continue;
        }
        files.push_back(path);
    }
    if (!ready_) {
        pendingOpens_.insert(pendingOpens_.end(), files.begin(), files.end());
        pendingLinks_.insert(pendingLinks_.end(), links.begin(), links.end());
        return;
    }
    showMainWindow();
    for (const std::u16string& file : files) {
        session().open(file);
    }
    for (const std::u16string& link : links) {
        commands().handle(link);
    }
}

void QuivaneApp::becomeReady(MainWindow* window) {
    window_ = window;
    ready_ = true;
}

std::vector<std::u16string> QuivaneApp::takePendingOpens() { return std::exchange(pendingOpens_, {}); }
std::vector<std::u16string> QuivaneApp::takePendingLinks() { return std::exchange(pendingLinks_, {}); }

bool QuivaneApp::shouldTerminate() {
    if (!ready_) {
        return true;
    }
    BufferRestore::save(session(), store());
    // A save the person just asked for may still be writing a large file.
    static_cast<SessionAdapter&>(*session_).session().settleWrites();
    AppCommands& hub = commands();
    return hub.alerts && UnsavedChanges::resolveQuit(session(), session().openPaths(), *hub.alerts);
}

bool QuivaneApp::quit() {
    if (quitting_) {
        return true;
    }
    if (asking_) {
        return false;
    }
    if (askingDraft_) {
        // The capture window asks; the quit waits for its answer.
        if (capture_) capture_->present();
        return false;
    }
    asking_ = true;
    const bool settled = shouldTerminate();
    asking_ = false;
    if (!settled) {
        return false;
    }
    // The capture window's question comes last and decides: turned down,
    // every window stays as it was.
    if (capture_ && capture_->holdsTypedText()) {
        askingDraft_ = true;
        capture_->present();
        capture_->askToDiscard([this](bool discard) {
            askingDraft_ = false;
            if (discard) {
                // Once the question's own handling is done.
                QTimer::singleShot(0, this, [this] {
                    if (!quitting_) endRun();
                });
            }
        });
        return false;
    }
    endRun();
    return true;
}

void QuivaneApp::endRun() {
    quitting_ = true;
    // Typed into while the capture window asked: that text is not lost either.
    for (const std::u16string& path : session().dirtyPaths()) {
        session().keepUnsavedText(path);
    }
    keepCaptureDraft();
    noteKeptCopies();
    // Closed here, not by the event loop's quit, which would close the main
    // window through its close event and ask again.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void QuivaneApp::terminateNow() {
    quitting_ = true;
    askingDraft_ = false;
    if (ready_) {
        BufferRestore::save(session(), store());
        for (const std::u16string& path : session().dirtyPaths()) {
            // A failed save keeps the text in the recovery store; one that
            // meets a conflict writes nothing, so its text is kept there too.
            if (!session().save(path)) {
                session().keepUnsavedText(path);
            }
        }
    }
    // Before any window closes: a capture window with a typed draft would
    // ask, and a window that refuses its close stops the quit.
    keepCaptureDraft();
    if (ready_ || draftKept_) {
        noteKeptCopies();
    }
    if (window_) {
        window_->closeWithoutAsking();
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

std::filesystem::path QuivaneApp::captureDraftDocument() { return CaptureWindow::draftDocument(); }

void QuivaneApp::keepCaptureDraft() {
    if (!capture_) {
        return;
    }
    try {
        if (const std::optional<std::filesystem::path> kept = capture_->keepDraft()) {
            draftKept_ = *kept;
        }
    } catch (const std::exception&) {
        // Nothing more can be done for it: the program ends either way.
    }
    capture_->dropDraft();
}

void QuivaneApp::noteKeptCopies() {
    std::vector<std::u16string> kept;
    for (const std::u16string& path : session().dirtyPaths()) {
        if (session().unsavedTextKept(path)) {
            kept.push_back(std::filesystem::path(path).filename().u16string());
        }
    }
    try {
        if (kept.empty()) {
            settings().remove(WindowSettings::keptAtQuitKey);
        } else {
            settings().set(WindowSettings::keptAtQuitKey, kept);
        }
        if (draftKept_) {
            settings().set(WindowSettings::draftKeptAtQuitKey,
                           std::vector<std::u16string>{draftKept_->u16string()});
        } else {
            settings().remove(WindowSettings::draftKeptAtQuitKey);
        }
    } catch (const std::exception&) {
        // The notice is a courtesy: the copies are in the folder either way.
    }
}

WindowPlaces& QuivaneApp::places() {
    if (!places_) {
        places_ = std::make_unique<WindowPlaces>([this]() -> QWidget* { return window_.data(); });
    }
    return *places_;
}

MainWindow* QuivaneApp::showMainWindow() {
    if (!window_) {
        window_ = new MainWindow(*this);
        WindowPlaces::fitOnScreen(window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

EditorWindow* QuivaneApp::openEditorWindow() {
    auto* window = new EditorWindow(*this);
    std::erase_if(editorWindows_, [](const QPointer<EditorWindow>& held) { return held.isNull(); });
    editorWindows_.emplace_back(window);
    places().present(window, "editor");
    return window;
}

std::vector<EditorWindow*> QuivaneApp::editorWindows() const {
    std::vector<EditorWindow*> open;
    for (const QPointer<EditorWindow>& window : editorWindows_) {
        if (window) {
            open.push_back(window);
        }
    }
    return open;
}

AppMenus& QuivaneApp::menus() {
    if (!menus_) {
        menus_ = std::make_unique<AppMenus>(*this);
    }
    return *menus_;
}

Updates& QuivaneApp::updates() {
    if (!updates_) {
        updates_ = std::make_unique<Updates>();
    }
    return *updates_;
}

CaptureWindow* QuivaneApp::showCaptureWindow() {
    if (!capture_) {
        capture_ = CaptureScene::make(*this);
    }
    if (capture_) {
        capture_->present();
    }
    return capture_;
}

const std::shared_ptr<ReminderScheduler>& QuivaneApp::reminderScheduler() {
    if (!reminderSchedulerMade_) {
        reminderSchedulerMade_ = true;
        if (const std::shared_ptr<ReminderCenter>& center = clock().notifications()) {
            reminderScheduler_ = std::make_shared<ReminderScheduler>(center);
            // The focus filter's predicate: reminders from focus-hidden folders are held back.
            reminderScheduler_->shows = [this](const Reminder& r) {
                return !r.folder || HiddenFolders::passes(*r.folder, hiddenFolders().focus());
            };
        }
    }
    return reminderScheduler_;
}

AgendaWindow* QuivaneApp::showAgendaWindow() {
    if (!agenda_) {
        agenda_ = AgendaScene::make(*this);
    }
    places().present(agenda_, "agenda");
    return agenda_;
}

BoardWindow* QuivaneApp::showBoardWindow() {
    if (!board_) {
        board_ = BoardScene::make(*this);
    }
    places().present(board_, "board");
    return board_;
}

ClockReportWindow* QuivaneApp::showClockReport() {
    if (!clockReport_) {
        WorkspaceModel* model = workspace();
        if (!model) return nullptr;
        // A window of its own; its state starts afresh each time it is opened.
        clockReport_ = new ClockReportWindow(*model, static_cast<SessionAdapter&>(session()).session());
        clockReport_->setAttribute(Qt::WA_DeleteOnClose);
    }
    places().present(clockReport_, "clock-report");
    return clockReport_;
}

RoamGraphWindow* QuivaneApp::showGraphWindow() {
    if (!graph_) {
        // Without a workspace the window opens empty.
        WorkspaceModel* model = workspace();
        RoamGraphWindow::Context context;
        if (model) {
            context.workspace = model;
            context.session = &static_cast<SessionAdapter&>(session()).session();
            context.commands = &commands();
            context.settings = &settings();
        }
        context.openWindow = [this](const std::u16string& scene) {
            if (scene == u"main") showMainWindow();
        };
        // Zoom and pan start afresh each time the window is opened.
        graph_ = new RoamGraphWindow(std::move(context));
        graph_->setAttribute(Qt::WA_DeleteOnClose);
        // Tinted with the theme's accent, pushed again when it changes.
        const auto theme = [this, window = graph_.data()] {
            window->themeHost().setTheme(commands().editorSettings().theme);
        };
        theme();
        connect(&commands(), &AppCommands::editorSettingsChanged, graph_, theme);
    }
    places().present(graph_, "graph");
    return graph_;
}

SettingsWindow* QuivaneApp::showSettingsWindow() {
    if (!settingsWindow_) {
        SettingsWindow::Context context;
        context.store = &settings();
        context.commands = &commands();
        context.workspace = workspace();
        context.sync = &config();
        context.openWindow = [this](const std::u16string& scene) {
            if (scene == u"main") {
                showMainWindow();
            } else if (scene == u"agenda") {
                showAgendaWindow();
            }
        };
        context.importEmacs = [this](QWidget* over) { importEmacs(over); };
        settingsWindow_ = new SettingsWindow(std::move(context));
    }
    places().present(settingsWindow_, "settings");
    return settingsWindow_;
}

void QuivaneApp::openWindow(const std::u16string& scene) {
    if (scene == u"main") {
        showMainWindow();
    } else if (scene == u"editor") {
        openEditorWindow();
    } else if (scene == u"agenda") {
        showAgendaWindow();
    } else if (scene == u"board") {
        showBoardWindow();
    } else if (scene == u"clock-report") {
        showClockReport();
    } else if (scene == u"graph") {
        showGraphWindow();
    } else if (scene == u"capture") {
        showCaptureWindow();
    } else if (scene == u"settings") {
        showSettingsWindow();
    } else if (scene == u"import-emacs") {
        importEmacs(showMainWindow());
    }
}

void QuivaneApp::importEmacs(QWidget* over) {
    if (!over || over->findChild<EmacsImportSheet*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    EmacsImportSheet::Options options;
    options.store = &settings();
    options.workspace = workspace();
    auto* sheet = new EmacsImportSheet(std::move(options), over);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace quivane
