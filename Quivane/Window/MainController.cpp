#include "Quivane/Window/MainController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "OrgApp/Workspace/AgendaFiles.h"
#include "OrgApp/Clock/TimerModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Settings/KeymapLoader.h"
#include "OrgApp/Settings/WhatsNew.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/HiddenCommands.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgIndex/Discovery.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "OrgCore/Commands/Links/InsertLink.h"
#include "OrgCore/Commands/Links/LinkStore.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Commands/Outline/SubtreeClipboard.h"
#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/Search/LinkSearch.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "OrgEditorQt/EditorCommands.h"
#include "Quivane/Shared/DevelopmentHooks.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/AttachCommands.h"
#include "Quivane/Shared/FileTypes.h"
#include "Quivane/Window/LinkOpener.h"
#include "Quivane/Window/NoteCommands.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane {

namespace {

namespace fs = std::filesystem;

std::u16string fromLocal(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

std::u16string absolute(const std::string& path) {
    std::error_code error;
    return fs::absolute(path, error).lexically_normal().u16string();
}

bool startsWith(const std::u16string& id, std::u16string_view prefix) { return id.starts_with(prefix); }

// Ids that act on an Org file only.
bool needsOrgFile(const std::u16string& id) {
    static const std::vector<std::u16string> exact = {u"app.refile",    u"app.refile.copy",   u"app.archive",
                                                      u"app.clock.in",  u"app.clock.default", u"app.copy-rich-text"};
    if (std::find(exact.begin(), exact.end(), id) != exact.end()) {
        return true;
    }
    if (startsWith(id, u"app.export.") && !startsWith(id, u"app.export.icalendar-")) {
        return true;
    }
    return startsWith(id, u"org.");
}

// What a command that is not part of the program yet answers: its title
// (without the ellipsis of a command that asks something) and that it isn't
// available yet; an id no table knows is named as it stands.
std::u16string notAvailable(const std::u16string& id) {
    const EditorCommand* entry = EditorCommands::command(id);
    if (!entry) {
        return u"Unknown command " + id;
    }
    std::u16string title = entry->localizedTitle();
    while (!title.empty() && (title.back() == u'\u2026' || title.back() == u'.')) {
        title.pop_back();
    }
    return title + u" isn't available yet.";
}

// Window ids whose work is not part of the program yet: they pass the gate
// and then say so.
bool notBuiltYet(const std::u16string& id) {
    static const std::vector<std::u16string> exact = {};
    if (std::find(exact.begin(), exact.end(), id) != exact.end()) {
        return true;
    }
    return false;
}

} // namespace

MainController::MainController(WorkspaceModel* workspace, SessionAdapter& session, AppCommands& commands,
                               SettingsStore& settings, TextStore& buffers, Platform platform, QObject* parent)
    : QObject(parent), workspace_(workspace), session_(session), commands_(commands), settings_(settings),
      buffers_(buffers), platform_(std::move(platform)), keymap_(KeymapPreset(KeymapPreset::emacs).keymap()),
      ownConfig_(std::make_unique<ConfigSync>(UserConfig::configFile(), settings)), config_(ownConfig_.get()) {
    connect(&session_, &ShellSession::focusedChanged, this, &MainController::focusedFileChanged);
    connect(&session_, &ShellSession::openPathsChanged, this, &MainController::openPathsChanged);
    const auto followPanes = [this] {
        for (const ShellSession::Pane& pane : session_.panes()) {
            connect(pane.get(), &EditorPane::pathChanged, this, &MainController::focusedFileChanged,
                    Qt::UniqueConnection);
        }
    };
    followPanes();
    connect(&session_, &ShellSession::panesChanged, this, followPanes);
    watchSheets();
    // The timer commands read the program's one timer from their options; a
    // countdown that ends says so in the echo area.
    connect(&TimerModel::shared(), &TimerModel::timerChanged, this,
            [this] { commands_.setEditorSettings(editorSettings()); });
    TimerModel::shared().onDone = [this](const std::u16string& message) { commands_.show(message); };
    connect(&commands_, &AppCommands::runRequested, this, [this] {
        if (window_) {
            if (const std::optional<AppCommands::RunRequest> request = commands_.takeRunRequest()) {
                perform(request->id);
            }
        }
    });
    connect(&commands_, &AppCommands::jumpRequested, this, [this] {
        const std::optional<AppCommands::JumpRequest> request = commands_.jumpRequest();
        if (!request) {
            return;
        }
        // An entry link may come from any program: only a regular file of a
        // sane size opens, and one outside the workspace and the agenda
        // files only after a yes, and never again at the next start.
        if (const std::optional<FileReadError> refused =
                boundedFileRefusal(utf16ToUtf8(request->path), Bounds::linkedFile)) {
            commands_.show(u"Can't open " + request->path + u": " + utf8ToUtf16(refused->what()) + u".");
            return;
        }
        bool known = false;
        if (workspace_) {
            for (const std::string& root : workspace_->rootPaths())
                known = known || isWithinFolder(utf16ToUtf8(request->path), root);
            if (!known) {
                const std::vector<std::u16string> agenda = AgendaFiles::agendaFilePaths(
                    *workspace_, OrgPreferences::agendaFiles(settings_), OrgPreferences::agendaSubfolders(settings_));
                known = std::find(agenda.begin(), agenda.end(), request->path) != agenda.end();
            }
        }
        const std::vector<std::u16string> open = session_.openPaths();
        known = known || std::find(open.begin(), open.end(), request->path) != open.end();
        if (!known) {
            const AppCommands::JumpRequest asked = *request;
            confirmThen(u"Open " + asked.path + u"?", [this, asked] {
                jumpTo(asked);
                session_.markTransient(asked.path);
            });
            return;
        }
        jumpTo(*request);
    });
    connect(&commands_, &AppCommands::focusSearchChanged, this, [this] {
        if (commands_.focusSearch()) {
            Q_EMIT searchFocusRequested();
            commands_.setFocusSearch(false);
        }
    });
    if (workspace_) {
        // Until the window's own connection exists, an open file hears of
        // outside changes here.
        connect(workspace_, &WorkspaceModel::changedFileChanged, this, [this] {
            if (const auto& changed = workspace_->changedFile()) document().fileChanged(utf8ToUtf16(changed->path));
        });
    }
    // Every change of the store, ours or another program's, reaches the
    // derived values; a burst of changes is pushed once, on the next turn.
    std::weak_ptr<bool> alive = alive_;
    settingsToken_ = settings_.observe([this, alive](const std::string&) {
        ++defaultsChanges_;
        QMetaObject::invokeMethod(this, [this, alive] {
            if (alive.lock() && window_) {
                pushSettings();
                Q_EMIT layoutChanged();
            }
        }, Qt::QueuedConnection);
    });
}

MainController::~MainController() {
    *alive_ = false;
    if (settingsToken_) {
        settings_.unobserve(*settingsToken_);
    }
}

DocumentSession& MainController::document() const { return session_.session(); }

bool MainController::isOrg() const { return document().isOrg(); }

void MainController::appear() {
    commands_.knownTags = [workspace = QPointer<WorkspaceModel>(workspace_)] {
        if (!workspace) {
            return std::vector<std::u16string>{};
        }
        try {
            return workspace->index().tags();
        } catch (const std::exception&) {
            return std::vector<std::u16string>{};
        }
    };
    commands_.setMainWindowOpen(true);
    commands_.externalHandler = [this](const ExternalRequest& request) { runExternal(request); };
    // Pasted pictures and dropped files become attachments or links of the
    // entry at the caret.
    commands_.filesHandler = [this](const std::vector<std::u16string>& files) {
        AttachCommands::actions(*this).drop(files, OrgPreferences::yankDndMethod(settings_), Attachments::Method::cp);
        return true;
    };
    commands_.imageHandler = [this](const std::string& bytes, const std::u16string& extension) {
        AttachCommands::actions(*this).yankImage(
            bytes, extension, u"clipboard",
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
        return true;
    };

    // The window's panes: the session's first pane, unless another window
    // holds it already or this window was shown before.
    std::vector<std::shared_ptr<WindowModel>>& windows = commands_.store().windows;
    if (window_) {
        std::erase(windows, window_);
    }
    const ShellSession::Pane first = session_.panes().front();
    const bool taken = std::any_of(windows.begin(), windows.end(), [&](const std::shared_ptr<WindowModel>& model) {
        return model->panes().contains(first->id());
    });
    ShellSession::Pane pane = first;
    if (taken || shownBefore_) {
        pane = session_.makePane();
        if (const std::optional<std::u16string> path = session_.path()) {
            session_.open(*path, pane);
        }
    }
    window_ = std::make_shared<WindowModel>(session_, pane);
    windows.insert(windows.begin(), window_);
    window_->focus(pane->id());
    shownBefore_ = true;
    lastPath_ = session_.path();

    // The observers that start from the stored values.
    lastPreset_.clear();
    pushSettings();
    followConfiguration();
    // A request made before the window existed runs now, once.
    if (const std::optional<AppCommands::RunRequest> request = commands_.takeRunRequest()) {
        perform(request->id);
    }
}

void MainController::disappear() {
    commands_.setMainWindowOpen(false);
    commands_.externalHandler = nullptr;
    commands_.filesHandler = nullptr;
    commands_.imageHandler = nullptr;
    if (!window_) {
        return;
    }
    for (const PaneID& id : window_->layout().panes()) {
        commands_.store().releasePane(id);
    }
    window_->closeAll();
    std::erase(commands_.store().windows, window_);
    if (commands_.editor()) {
        commands_.setEditor(nullptr);
    }
}

void MainController::pushSettings() {
    const std::u16string preset = WindowSettings::preset(settings_).rawValue();
    if (preset != lastPreset_) {
        lastPreset_ = preset;
        loadKeymap(); // pushes the editor settings itself
    } else {
        commands_.setEditorSettings(editorSettings());
    }
    const SaveMode mode = saveModeFromRawValue(WindowSettings::text(settings_, "saveMode")).value_or(SaveMode::automatic);
    if (document().saveMode() != mode) {
        document().setSaveMode(mode);
    }
    document().setOptions(WindowSettings::options(settings_));
    // The TODO keywords and the other defaults of files without settings of
    // their own follow the store, for open files too.
    document().changeDefaults(OrgPreferences::orgSettings(settings_));
    if (workspace_) {
        workspace_->setScanRules(WindowSettings::scanRules(settings_));
    }
}

EditorSettings MainController::editorSettings() const {
    EditorSettings settings = WindowSettings::editorSettings(settings_, keymap_);
    // The colours of config.toml's theme tables and the theme file, with the window's typography.
    settings.theme = WindowSettings::theme(settings_, config().theme());
    settings.options.timer = TimerModel::shared().timer();
    return settings;
}

void MainController::loadKeymap() {
    const KeymapPreset preset = WindowSettings::preset(settings_);
    Keymap::CommandSet ids;
    for (const EditorCommand& command : EditorCommands::all()) {
        ids.insert(command.id);
    }
    KeymapLoader::Loaded load = KeymapLoader::load(preset, UserConfig::file("keymap.toml"), ids);
    keymap_ = std::move(load.keymap);
    commands_.setKeymap(keymap_);
    if (commands_.modal() != preset.isModal()) {
        commands_.setModal(preset.isModal());
    }
    commands_.setEditorSettings(editorSettings());
    if (load.refused) {
        commands_.show(*load.refused);
    } else if (const std::optional<std::u16string> message = WindowSettings::problemMessage(load.problems)) {
        commands_.show(u"keymap.toml: " + *message);
    }
}

void MainController::followConfiguration() {
    if (followingConfig_) {
        return;
    }
    followingConfig_ = true;
    ConfigSync& sync = config();
    connect(&sync, &ConfigSync::problemsChanged, this, [this] {
        if (const std::optional<std::u16string> message = WindowSettings::problemMessage(config().problems())) {
            commands_.show(*message);
        }
    });
    // Every failed write is said, not only the first: each click on a
    // setting that can't be kept past this session needs saying.
    connect(&sync, &ConfigSync::settingsNotWritten, this,
            [this](const QString& sentence) { commands_.show(sentence.toStdU16String()); });
    connect(&sync, &ConfigSync::themeChanged, this, [this] {
        if (window_) {
            commands_.setEditorSettings(editorSettings());
        }
    });
    connect(&sync, &ConfigSync::changedFileChanged, this, [this] {
        if (config().changedFile() && config().changedFile()->name == u"keymap.toml") {
            loadKeymap();
        }
    });
}

void MainController::askWhatsNew() {
    // A first launch is a workspace without folders whose welcome was never shown.
    const bool noFolders = !workspace_ || workspace_->rootPaths().empty();
    const bool firstLaunch = noFolders && !WindowSettings::boolean(settings_, "welcomeShown");
    commands_.setWhatsNew(WhatsNew::pending(WhatsNew::appVersion(), firstLaunch, settings_, WhatsNew::releases()));
}

void MainController::offerWelcome() {
    // Offered by itself once: the first time the window shows without a folder.
    const bool noFolders = !workspace_ || workspace_->rootPaths().empty();
    if (noFolders && !WindowSettings::boolean(settings_, "welcomeShown")) {
        try {
            settings_.set("welcomeShown", true);
        } catch (const std::exception&) {
            // Kept in memory; the store writes it with its next change.
        }
        commands_.setShowingWelcome(true);
    }
}

void MainController::watchWorkspace() {
    if (workspace_) {
        workspace_->startWatching();
    }
}

void MainController::startUp(std::vector<std::u16string> pendingOpens, std::vector<std::u16string> pendingLinks) {
    DevelopmentHooks::scheduleSnapshot();
    config().start(true);
    if (const std::optional<std::u16string> message = WindowSettings::problemMessage(config().problems())) {
        commands_.show(*message);
    }
    // Said once: the copies stay in the recovery folder, the notice does not.
    if (const std::optional<std::u16string> kept = WindowSettings::keptAtQuitMessage(
            settings_.stringArray(WindowSettings::keptAtQuitKey).value_or(std::vector<std::u16string>{}),
            settings_.stringArray(WindowSettings::draftKeptAtQuitKey).value_or(std::vector<std::u16string>{}))) {
        commands_.show(*kept);
        try {
            settings_.remove(WindowSettings::keptAtQuitKey);
            settings_.remove(WindowSettings::draftKeptAtQuitKey);
        } catch (const std::exception&) {
            // Kept in memory; the store writes it with its next change.
        }
    }
    // Asked as the window opens, before folders from the environment join.
    askWhatsNew();
    offerWelcome();
    pendingCarets_ = BufferRestore::restore(session_, buffers_);
    if (const std::optional<std::u16string> path = session_.path()) {
        if (const auto caret = pendingCarets_.find(*path); caret != pendingCarets_.end()) {
            const std::int64_t offset = caret->second;
            pendingCarets_.erase(caret);
            session_.reveal(offset);
        }
    }
    for (const std::u16string& path : pendingOpens) {
        session_.open(path);
    }
    if (const std::optional<std::string> url = DevelopmentHooks::urlToOpen()) {
        pendingLinks.push_back(fromLocal(*url));
    }
    for (const std::u16string& link : pendingLinks) {
        commands_.handle(link);
    }
    if (const std::optional<std::string> file = DevelopmentHooks::fileToOpen()) {
        setSelectedFile(absolute(*file));
    }
    if (const std::optional<std::string> root = DevelopmentHooks::rootToAdd(); root && workspace_) {
        try {
            workspace_->addRoot(fs::absolute(*root).lexically_normal().string());
        } catch (const std::exception&) {
            // A folder from the environment that can't be added is skipped.
        }
    }
    focusedFileChanged();
    const auto last = [this] {
        if (const std::optional<std::string> window = DevelopmentHooks::windowToOpen(); window && *window != "main") {
            if ((*window == "agenda" || *window == "board" || *window == "clock-report" ||
                 *window == "capture" || *window == "graph" || *window == "editor" ||
                 *window == "settings") &&
                platform_.openWindow) {
                platform_.openWindow(fromLocal(*window));
            } else {
                commands_.show(u"The " + fromLocal(*window) + u" window is not available yet");
            }
        }
        if (workspace_) {
            QPointer<MainController> self(this);
            // The first pass waits for the files the window opens to be read:
            // it then takes their records from their parse instead of reading
            // and parsing the same files beside the loads.
            session_.session().whenLoaded([self] {
                if (!self || !self->workspace_) return;
                self->workspace_->refresh([self] {
                    if (self) {
                        self->watchWorkspace();
                        self->clockStartUp();
                    }
                });
            });
        } else {
            clockStartUp();
        }
    };
    if (DevelopmentHooks::commandToRun()) {
        waitFor([this] { return !DevelopmentHooks::fileToOpen() || commands_.editor() != nullptr; }, 20,
                [this, last] {
                    runHookCommands();
                    last();
                });
        return;
    }
    last();
}

void MainController::waitFor(std::function<bool()> ready, int passes, std::function<void()> then) {
    if (passes <= 0 || ready() || !platform_.after) {
        then();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    platform_.after(100, [this, alive, ready = std::move(ready), passes, then = std::move(then)]() mutable {
        if (alive.lock()) {
            waitFor(std::move(ready), passes - 1, std::move(then));
        }
    });
}

void MainController::runHookCommands() {
    if (!DevelopmentHooks::commands().empty()) {
        // The script that runs commands reads what they said on the standard error.
        connect(&commands_, &AppCommands::messageChanged, this, [this] {
            if (const std::optional<std::u16string>& message = commands_.message()) {
                std::fprintf(stderr, "quivane: %s\n", utf16ToUtf8(*message).c_str());
            }
        });
    }
    for (const std::string& id : DevelopmentHooks::commands()) {
        perform(fromLocal(id));
    }
    answerHooks(DevelopmentHooks::answers());
}

void MainController::answerHooks(std::vector<std::string> answers) {
    if (answers.empty()) {
        return;
    }
    const std::string next = answers.front();
    answers.erase(answers.begin());
    waitFor([this] { return commands_.prompt().has_value() || folderReply_; }, 20,
            [this, next, answers = std::move(answers)] {
                if (folderReply_) {
                    // The folder dialog takes the answer as the folder chosen.
                    std::exchange(folderReply_, nullptr)(fromLocal(next));
                    if (fileDialogs_.dismissFolder) {
                        fileDialogs_.dismissFolder();
                    }
                } else {
                    commands_.answer(fromLocal(next));
                }
                answerHooks(answers);
            });
}

void MainController::setSelectedFile(std::optional<std::u16string> path) {
    if (selectedFile_ == path) {
        return;
    }
    selectedFile_ = std::move(path);
    if (selectedFile_) {
        const std::u16string& file = *selectedFile_;
        if (DocumentSession::isOrgPath(file) || FileTypes::isText(file)) {
            previewPath_.reset();
            if (session_.path() != file) {
                session_.open(file);
            }
        } else {
            previewPath_ = file;
        }
    }
    Q_EMIT layoutChanged();
}

void MainController::setQuery(std::u16string query) {
    if (query_ != query) {
        query_ = std::move(query);
        Q_EMIT layoutChanged();
    }
}

void MainController::focusedFileChanged() {
    const std::optional<std::u16string> path = session_.path();
    if (path == lastPath_) {
        return;
    }
    lastPath_ = path;
    plainOutlineShown_ = false;
    if (path) {
        if (selectedFile_ != path) {
            selectedFile_ = path;
            previewPath_.reset();
        }
        if (const auto caret = pendingCarets_.find(*path); caret != pendingCarets_.end()) {
            const std::int64_t offset = caret->second;
            pendingCarets_.erase(caret);
            // The session finishes showing the file after this notice (and
            // clears the pane's reveal request then): reveal on the next turn.
            QMetaObject::invokeMethod(this, [this, path = *path, offset] {
                if (session_.path() == path) {
                    session_.reveal(offset);
                }
            }, Qt::QueuedConnection);
        }
    } else if (!previewPath_) {
        // The last buffer went: its row chosen still would take a click on
        // it for no change, and the file could not be opened from there.
        selectedFile_.reset();
    }
    if (window_) {
        BufferRestore::save(session_, buffers_);
    }
    if (const std::size_t copies = document().syncConflictCopies().size(); copies > 0) {
        commands_.show(utf8ToUtf16(std::to_string(copies)) + u" sync conflict " + (copies == 1 ? u"copy" : u"copies") +
                       u" of this file; Resolve Sync Conflicts compares them.");
    }
    Q_EMIT layoutChanged();
}

void MainController::openPathsChanged() {
    if (window_) {
        BufferRestore::save(session_, buffers_);
    }
    // Editors of closed buffers go, with every pane's views of them.
    const std::vector<std::u16string> open = session_.openPaths();
    for (const std::u16string& path : commands_.store().paths()) {
        if (std::find(open.begin(), open.end(), path) == open.end()) {
            commands_.store().releasePath(path);
        }
    }
    Q_EMIT layoutChanged();
}

bool MainController::outlineShown() const {
    if (!query_.empty()) {
        return true;
    }
    if (previewPath_) {
        return false;
    }
    return isOrg() ? WindowSettings::boolean(settings_, "outlineShown") : plainOutlineShown_;
}

void MainController::toggleOutline() {
    if (isOrg()) {
        WindowSettings::toggle(settings_, "outlineShown");
    } else {
        plainOutlineShown_ = !plainOutlineShown_;
    }
    Q_EMIT layoutChanged();
}

void MainController::openLocation(const HeadingLocation& location) {
    const std::u16string path = utf8ToUtf16(location.path);
    selectedFile_ = path;
    previewPath_.reset();
    document().show(location);
    Q_EMIT layoutChanged();
}

void MainController::perform(const std::u16string& id) {
    if (hiddenCommandIDs().contains(id)) {
        return;
    }
    if (needsOrgFile(id) && !isOrg()) {
        commands_.show(u"Not an org file");
        return;
    }
    // A pattern from a file or a setting that fails (too slow, too deep, or
    // not compiling) ends the command with its reason, as any refusal does.
    const QPointer<MainController> alive(this);
    try {
        if (handled(id)) {
            return;
        }
    } catch (const RegexError& failure) {
        if (alive) {
            commands_.show(utf8ToUtf16(failure.what()));
        }
        return;
    }
    if (startsWith(id, u"app.") || notBuiltYet(id)) {
        // An "app." id comes back from the editor's table when nothing here
        // owns it; handing it to the editor again would bounce it forever.
        commands_.show(notAvailable(id));
        return;
    }
    if (const std::shared_ptr<ShellEditor> editor = commands_.editor()) {
        // An id the editor hands straight back while it is being dispatched
        // has no owner: it stops here instead of going round again.
        if (std::find(dispatching_.begin(), dispatching_.end(), id) != dispatching_.end()) {
            commands_.show(notAvailable(id));
            return;
        }
        dispatching_.push_back(id);
        editor->run(id);
        dispatching_.pop_back();
    } else {
        commands_.show(u"No file is open");
    }
}

bool MainController::handled(const std::u16string& id) {
    if (exportHandOff(id) || sheetHandOff(id) || tableFileHandOff(id) || plotHandOff(id) || folderHandOff(id) ||
        clockHandOff(id) || bufferHandOff(id) || refileHandOff(id) || paneHandOff(id) || viewHandOff(id) ||
        windowHandOff(id)) {
        return true;
    }
    if (id == u"app.palette") {
        commands_.setShowingPalette(true);
        return true;
    }
    // A large file is written off the main thread and the window goes on
    // taking keys: the conflict sheet comes once the write is taken in.
    const auto showConflict = [this, alive = std::weak_ptr<bool>(alive_)](bool saved) {
        if (alive.expired() || saved) return;
        if (session_.focused() && session_.focused()->conflict()) commands_.setShowingConflict(true);
    };
    if (id == u"app.save") {
        document().saveInBackground(showConflict);
    } else if (id == u"app.save-all") {
        document().saveAllInBackground(showConflict);
    } else if (id == u"app.quit") {
        if (platform_.quit) {
            platform_.quit();
        }
    } else if (id == u"app.quick-open") {
        commands_.setShowingQuickOpen(true);
    } else if (id == u"app.search") {
        if (!commands_.focusSearch()) {
            commands_.setFocusSearch(true);
        }
    } else if (id == u"app.edit-config") {
        commands_.jump(UserConfig::configFile().u16string(), 0);
    } else if (id == u"app.trust.forget") {
        forgetTrust();
    } else if (startsWith(id, u"app.publish")) {
        publish(id);
    } else if (id == u"app.reload-keymap") {
        loadKeymap();
        commands_.show(u"Keymap reloaded");
    } else if (id == u"app.babel.cancel") {
        if (document().isRunningBabel()) {
            document().cancelBabel();
        } else if (const std::shared_ptr<AppCommands::EmacsTask> task = commands_.emacsTask()) {
            task->cancel();
        } else {
            commands_.show(u"Nothing is running");
        }
    } else if (id == u"org.subtree.paste") {
        const std::optional<std::u16string> text = platform_.clipboardText ? platform_.clipboardText() : std::nullopt;
        if (!text) {
            commands_.show(u"The clipboard is empty");
        } else if (auto* buffer = dynamic_cast<DocumentBuffer*>(commands_.editor().get())) {
            // The editor applies the step itself: the edit, or its failure message.
            buffer->perform(PasteSubtree(*text),
                            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()),
                            {});
        }
    } else if (id == u"org.link.store") {
        if (!commands_.editor() || !session_.path()) {
            commands_.show(u"No method for storing a link from this buffer");
        } else {
            storeLink(false);
        }
    } else if (id == u"org.id.store-link") {
        if (commands_.editor() && session_.path()) {
            storeLink(true);
        }
    } else if (id == u"org.link.insert") {
        // The editor's table hands this id back to the window: it ends here.
        insertLink({});
    } else if (NoteCommands::routes(id)) {
        NoteCommands::actions(*this).run(id);
    } else if (AttachCommands::routes(id)) {
        AttachCommands::actions(*this).run(id);
    } else {
        return false;
    }
    return true;
}

bool MainController::viewHandOff(const std::u16string& id) {
    const auto toggle = [this](const char* key) {
        WindowSettings::toggle(settings_, key);
        Q_EMIT layoutChanged();
    };
    if (id == u"app.toggle-tab-bar") {
        toggle("showTabBar");
    } else if (id == u"app.toggle-backlinks") {
        toggle("backlinksShown");
    } else if (id == u"app.toggle-inspector") {
        toggle("inspectorShown");
    } else if (id == u"app.toggle-markup") {
        toggle("showMarkup");
    } else if (id == u"app.toggle-line-numbers") {
        toggle("showLineNumbers");
    } else if (id == u"app.sidebar-agenda") {
        toggle("sidebarAgenda");
    } else if (id == u"app.toggle-outline") {
        toggleOutline();
    } else {
        return false;
    }
    return true;
}

bool MainController::windowHandOff(const std::u16string& id) {
    if (id == u"app.window-new") {
        if (platform_.openWindow) {
            platform_.openWindow(u"editor");
        } else {
            commands_.show(notAvailable(id));
        }
    } else if (id == u"app.window-close") {
        // The window the key was typed in; the last one quits, asking first.
        if (platform_.closeWindow) {
            platform_.closeWindow();
        }
    } else if (id == u"app.capture") {
        if (platform_.openWindow) {
            platform_.openWindow(u"capture");
        }
    } else if (id == u"app.agenda") {
        if (platform_.openWindow) {
            platform_.openWindow(u"agenda");
        } else {
            commands_.show(notAvailable(id));
        }
    } else if (id == u"app.node.graph") {
        if (platform_.openWindow) {
            platform_.openWindow(u"graph");
        } else {
            commands_.show(notAvailable(id));
        }
    } else if (id == u"app.board") {
        if (platform_.openWindow) {
            platform_.openWindow(u"board");
        } else {
            commands_.show(notAvailable(id));
        }
    } else if (id == u"app.clock.report") {
        if (platform_.openWindow) {
            platform_.openWindow(u"clock-report");
        } else {
            commands_.show(notAvailable(id));
        }
    } else if (id == u"app.settings" || id == u"app.import-emacs") {
        // The settings window, or the import sheet over this window.
        if (platform_.openWindow) {
            platform_.openWindow(id == u"app.settings" ? u"settings" : u"import-emacs");
        } else {
            commands_.show(notAvailable(id));
        }
    } else {
        return false;
    }
    return true;
}

} // namespace quivane
