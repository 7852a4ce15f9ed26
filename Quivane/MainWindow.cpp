/*
 * Builds the main window and ties its parts together: files or agenda on the left, outline or
 * search results beside the editor area, the inspector on the right, and the toolbar, menus and
 * sheets around them. The constructor makes the controller first and then the views that lean on
 * it; the first show event adds the panes and starts the session. From then on, signals of the
 * hub, the session, the workspace and the settings lead to a few refresh methods, which read the
 * current state anew. When the index can't be opened there is no controller, and methods such as
 * perform and refreshLayout test for that.
 */
#include "Quivane/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/TrustStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/SearchText.h"
#include "OrgPrograms/ChildProcess.h"
#include "Quivane/AppMenus.h"
#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Shared/ProgramKeys.h"
#include "Quivane/DesktopIdle.h"
#include "Quivane/Shared/DevelopmentHooks.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/Shared/AfterFrame.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Sheets/WelcomeSheet.h"
#include "Quivane/Sheets/WhatsNewView.h"
#include "OrgEditorQt/EditorCommands.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Window/ToolbarClock.h"
#include "Quivane/Window/WindowDuties.h"
#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "Quivane/Window/BacklinksQuery.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/RichTextWriters.h"
#include "OrgApp/Crypt/CryptPassphrases.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "Quivane/Sheets/ColumnViewSheet.h"
#include "Quivane/Sheets/CryptSheet.h"
#include "Quivane/Sheets/PlotSheet.h"
#include "Quivane/Sheets/ExportSheet.h"
#include "Quivane/Sidebar/Sidebar.h"
#include "Quivane/Sidebar/SidebarBar.h"
#include "Quivane/Shared/FilePreview.h"
#include "Quivane/InspectorPane.h"
#include "Quivane/Window/QuickOpen.h"
#include "Quivane/Window/SearchFieldKeys.h"
#include "Quivane/Window/SidePanes.h"
#include "Quivane/Shared/WindowSettings.h"
#include "Quivane/Agenda/AgendaSidebarView.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "Quivane/KeyLayer/PaletteView.h"
#include "Quivane/Shared/DesktopOpen.h"
#include "Quivane/Shared/KeyWindow.h"
#include "Quivane/Clock/ClockStatusItem.h"
#include "Quivane/Capture/GlobalHotKey.h"

namespace quivane {

namespace {

// The open panel of attachments: several files or folders at once. Qt's own
// panel (not the desktop's) is the one that can take a folder as a choice.
class AttachmentPicker : public QFileDialog {
  public:
    explicit AttachmentPicker(QWidget* parent) : QFileDialog(parent, QStringLiteral("File to keep as an attachment")) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    }

  protected:
    // Qt's own accept enters a folder in this file mode, so a choice whose paths all exist goes
    // straight to QDialog::accept, which just closes the panel. A mistyped name goes to
    // QFileDialog::accept for its usual handling. Emptiness is tested apart because all_of is true
    // for an empty list.
    void accept() override {
        const QStringList chosen = selectedFiles();
        // A chosen folder is kept as it is instead of being opened.
        if (!chosen.isEmpty() &&
            std::all_of(chosen.begin(), chosen.end(), [](const QString& file) { return QFileInfo::exists(file); })) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

// Runs a confirmed shell link's command line with /bin/sh on a thread of its
// own and reports on the main thread: its output (the end of it), or how it ended.
void runShellCommand(const std::u16string& command, std::function<void(std::u16string)> done) {
    // The thread is detached, so nothing waits for it, and it owns copies of the command and the
    // callback. An exception that leaves a thread's function ends the whole program, which is why
    // the handlers below turn failures into messages.
    std::thread([command, done = std::move(done)] {
        std::u16string message;
        try {
            SpawnOptions options;
            // The whole command line is one argument after -c, so the shell splits and expands it,
            // not this code.
            options.argv = {"/bin/sh", "-c", utf16ToUtf8(command)};
            options.environment = startupEnvironment();
            options.output = Stream::pipe();
            options.error = Stream::pipe();
            ChildProcess child(options);
            Drained drained;
            // The deadline is on the steady clock, so setting the computer's time neither shortens
            // nor stretches it. An empty status is taken as the deadline having passed.
            const std::optional<int> status =
                drainUntilExit(child, drained, std::chrono::steady_clock::now() + std::chrono::minutes(10), {}, 4096);
            if (!status) {
                child.stopGroup();
                message = u"The shell command ran for ten minutes and was stopped";
            } else {
                // Standard error is used only when standard output is empty: output "a" with error
                // "b" reports "a". The exit status is told only if the chosen text is empty once
                // its trailing line ends are gone, so a command that fails with text shows that
                // text, and a silent one that ends with 3 shows "failed with status 3".
                std::string output = drained.output.empty() ? drained.error : drained.output;
                while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
                    output.pop_back();
                }
                message = !output.empty() ? utf8ToUtf16(output)
                          : *status == 0 ? u"The shell command finished"
                                         : u"The shell command failed with status " + utf8ToUtf16(std::to_string(*status));
            }
        } catch (const SpawnError& failure) {
            message = u"The shell command could not start: " + utf8ToUtf16(failure.description());
        } catch (const std::exception& failure) {
            message = utf8ToUtf16(failure.what());
        }
        // The callback touches the program's objects, so it is queued to qApp and runs in the main
        // thread's event loop, with its own copy of the message.
        QMetaObject::invokeMethod(qApp, [done, message] { done(message); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace


namespace {

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

constexpr int minimumOutlineWidth = 160;
constexpr int maximumOutlineWidth = 400;
constexpr int grabWidth = 7;

} // namespace

// The detail row: the outline column at its stored width, a 1-pixel line
// with the divider's grab area over it, and the editor area taking the rest.
class OutlineRow : public QWidget {
public:
    // Takes both widgets over as children, whatever parent they had. No layout manages them:
    // place() sets each geometry by hand, so whatever changes the width, the size or the
    // visibility has to call it.
    OutlineRow(SettingsStore& settings, QWidget* side, QWidget* editor, QWidget* parent)
        : QWidget(parent), settings_(settings), side_(side), editor_(editor) {
        side_->setParent(this);
        editor_->setParent(this);
        divider_ = new SplitDivider(
            PaneLayout::Axis::horizontal, [this] { return sideWidth(); },
            [this](int width) {
                // Clamped while dragging; a stored width outside the range is used as is until then.
                const std::int64_t clamped = std::clamp(width, minimumOutlineWidth, maximumOutlineWidth);
                // A drag to 90 stores 160 and one to 520 stores 400. place() stands after the
                // handler, so the column follows the mouse even when the store throws.
                try {
                    settings_.set("outlineWidth", clamped);
                } catch (const std::exception&) {
                    // Kept in memory; the store writes it with its next change.
                }
                place();
            },
            this);
        divider_->setObjectName(QStringLiteral("outlineDivider"));
    }
    void setSideShown(bool shown) {
        sideShown_ = shown;
        place();
    }
    bool sideShown() const { return sideShown_; }
    // The width has no field here. The divider, place() and paintEvent all read it from the
    // settings, so they can't drift apart.
    int sideWidth() const { return static_cast<int>(WindowSettings::integer(settings_, "outlineWidth")); }
    void place() {
        side_->setVisible(sideShown_);
        divider_->setVisible(sideShown_);
        if (!sideShown_) {
            // Without the side column the editor gets the full rectangle, including the pixel of
            // the line, which paintEvent then leaves out.
            editor_->setGeometry(rect());
            update();
            return;
        }
        // With a stored width of 300 in a row 1000 wide, the side covers 0 to 299, the line is at
        // 300 and the editor starts at 301 with 699 pixels. In a row only 200 wide, the side is
        // cut to 200 and the editor's width of -1 becomes 0.
        const int at = std::max(0, std::min(sideWidth(), width()));
        side_->setGeometry(0, 0, at, height());
        editor_->setGeometry(at + 1, 0, std::max(0, width() - at - 1), height());
        // The grab area is centred on the line: with the line at 300 it starts at 300 - 3 = 297
        // and ends at 303. It overlaps both neighbours, so it must be raised above them to receive
        // the mouse there.
        divider_->setGeometry(at - grabWidth / 2, 0, grabWidth, height());
        divider_->raise();
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        if (sideShown_) {
            QPainter painter(this);
            // The line is painted by the row itself, in the one-pixel gap that neither child
            // covers.
            painter.fillRect(QRect(sideWidth(), 0, 1, height()), palette().color(QPalette::Mid));
        }
    }

private:
    SettingsStore& settings_;
    QWidget* side_;
    QWidget* editor_;
    SplitDivider* divider_;
    bool sideShown_ = false;
};

namespace {

// What the controller asks of the desktop and of the program's other
// windows, for the main window `window`.
MainController::Platform windowPlatform(QWidget& window, AppServices& app) {
    // The functions built here are called long after this one returns, so they capture pointers to
    // the window and the services. Both must exist for as long as the functions may be called.
    MainController::Platform platform;
    // The program quits, whichever window is in front.
    platform.quit = [app = &app] { app->quit(); };
    platform.clipboardText = []() -> std::optional<std::u16string> {
        // A clipboard without text, such as one holding an image, and one with an empty text both
        // give nullopt, so the caller has a single case to handle.
        const QString text = QApplication::clipboard()->text();
        return text.isEmpty() ? std::nullopt : std::optional(text.toStdU16String());
    };
    platform.after = [window = &window](int milliseconds, std::function<void()> work) {
        // The window is the timer's context: work still waiting when the window is destroyed is
        // dropped, not run.
        QTimer::singleShot(milliseconds, window, std::move(work));
    };
    // A file or address nothing on the desktop opens says why in the echo area.
    platform.openURL = [app = &app](const QUrl& url) {
        // The message names a local file by its last part, so /tmp/a.pdf reads "a.pdf could not be
        // opened: ...", while any other address is given whole.
        const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString();
        // The reason may arrive later, when the services might be gone, hence the guarded pointer;
        // the name is captured by value for the same reason.
        return openOnDesktop(url, [alive = QPointer<AppServices>(app), name](const std::u16string& reason) {
            if (alive) alive->commands().show(name.toStdU16String() + u" could not be opened: " + reason + u".");
        });
    };
    platform.openWindow = [app = &app](const std::u16string& scene) { app->openWindow(scene); };
    platform.runShell = [](const std::u16string& command, std::function<void(std::u16string)> done) {
        runShellCommand(command, std::move(done));
    };
    platform.idleSeconds = desktopIdleSeconds;
    platform.alert = [window = &window] { QApplication::alert(window); };
    platform.closeWindow = [window = &window] {
        // The window the key was typed in, once the key is over: closing a
        // window frees its views, the one whose key handler runs among them.
        const QWidget* focus = QApplication::focusWidget();
        // The choice falls on the window of the focused widget, then on the active window, then on
        // the main window, so the command closes an editor window when the key was typed there.
        QWidget* active = focus ? focus->window() : QApplication::activeWindow();
        QPointer<QWidget> target(active ? active : window);
        QTimer::singleShot(0, target, [target] {
            if (target) target->close();
        });
    };
    return platform;
}

// The file and folder panels the controller opens over `window`.
MainController::FileDialogs fileDialogs(QWidget& window) {
    MainController::FileDialogs dialogs;
    // The two table panels block until they are answered. Qt gives an empty string for a cancelled
    // panel, which becomes nullopt here so that it can't be taken for a path.
    dialogs.openTable = [window = &window]() -> std::optional<std::u16string> {
        const QString file = QFileDialog::getOpenFileName(
            window, QStringLiteral("Import Table"), QString(),
            QStringLiteral("CSV (*.csv);;TSV (*.tsv);;Text (*.txt);;All files (*)"));
        return file.isEmpty() ? std::nullopt : std::optional(file.toStdU16String());
    };
    dialogs.saveTable = [window = &window](const std::u16string& proposed) -> std::optional<std::u16string> {
        const QString file = QFileDialog::getSaveFileName(window, QStringLiteral("Export Table"), qt(proposed),
                                                          QStringLiteral("CSV (*.csv);;TSV (*.tsv);;Text (*.txt)"));
        return file.isEmpty() ? std::nullopt : std::optional(file.toStdU16String());
    };
    // The folder dialog of a root to find again: window-modal and opened
    // without blocking, so a script's answer can stand in for it.
    auto folderDialog = std::make_shared<QPointer<QFileDialog>>();
    // chooseFolder and dismissFolder share one guarded pointer through the shared_ptr. The first
    // puts its dialog there and the second rejects whatever it finds. The dialog deletes itself on
    // closing, which empties the pointer, so a dismissal after that does nothing.
    dialogs.chooseFolder = [window = &window, folderDialog](const std::u16string& title, const std::u16string& start,
                                                            std::function<void(std::optional<std::u16string>)> done) {
        auto* dialog = new QFileDialog(window, qt(title), qt(start));
        dialog->setObjectName(QStringLiteral("folderDialog"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // The finished signal comes for acceptance and for rejection, so done also hears of a
        // cancelled dialog. The result is tested besides the list because a cancelled dialog can
        // still have a folder selected.
        QObject::connect(dialog, &QFileDialog::finished, window, [dialog, done = std::move(done)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.front().toStdU16String())
                                                                  : std::nullopt);
        });
        *folderDialog = dialog;
        dialog->open();
    };
    dialogs.dismissFolder = [folderDialog] {
        if (*folderDialog) {
            (*folderDialog)->reject();
        }
    };
    // Blocks in exec. An empty vector stands for a cancelled panel, because accepting with nothing
    // chosen doesn't pass through the picker's shortcut.
    dialogs.attachFiles = [window = &window]() {
        AttachmentPicker picker(window);
        std::vector<std::u16string> out;
        if (picker.exec() == QDialog::Accepted) {
            for (const QString& file : picker.selectedFiles()) out.push_back(file.toStdU16String());
        }
        return out;
    };
    return dialogs;
}

} // namespace

MainWindow::MainWindow(AppServices& app) : app_(app) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("quivane"));
    resize(1280, 860);
    // Closing only hides this window. The object, its controller and its views live on, and
    // showEvent brings them back into use when the window is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const std::optional<std::u16string>& error = app_.workspaceError()) {
        // Nothing else is built: the delegate never becomes ready, so opened
        // files stay queued and quitting asks nothing.
        qWarning("Can't open the index: %s", qPrintable(qt(*error)));
        setCentralWidget(new ContentUnavailable(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                                QStringLiteral("Can't open the index"), qt(*error), this));
        return;
    }
    // Made before the duties, the content and the sheets, since each of them takes the controller
    // or its document. The window is passed as the last argument, and the platform functions point
    // back to it.
    controller_ = new MainController(app_.workspace(), static_cast<SessionAdapter&>(app_.session()), app_.commands(),
                                     app_.settings(), app_.store(), windowPlatform(*this, app_), this);
    controller_->setClock(&app_.clock());
    controller_->setRichWriters(richTextWriters());
    controller_->setPDFWriter(app_.webServices().pdf);
    buildDuties();
    controller_->setConfigSync(&app_.config());
    controller_->setTrustStore(app_.trust());
    // Ctrl+Alt+Space from any program runs the window's capture command.
    new GlobalHotKeyOwner(app_.settings(), [controller = QPointer<MainController>(controller_)] {
        // The guarded pointer turns a press that arrives after the controller is gone into
        // nothing.
        if (controller) controller->perform(u"app.capture");
    }, this);
    controller_->setFileDialogs(fileDialogs(*this));
    followHubSheets();
    // The content has to precede the toolbar: buildToolbar hands results_ to the search field's
    // keys, and buildOutlineColumn makes it. buildContent already connects refreshToolbar, which
    // therefore returns while outlineAction_ is not there yet.
    buildContent();
    buildToolbar();
    buildMenus();
    // After the menus, so that their items' own shortcuts are known.
    keys_ = new ProgramKeys(*this, app_.commands(), [this](const std::u16string& id) { perform(id); });
    connect(controller_, &MainController::layoutChanged, this, &MainWindow::refreshLayout);
    // Selecting the old query along with the focus lets the next typed letter replace it.
    connect(controller_, &MainController::searchFocusRequested, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connectSheets(*this, *controller_, app_.commands());
    buildSheets();
    // Gives the views their first state. The panes are made only in the first show event, so until
    // then this pass leaves the editor area on the empty page or a preview.
    refreshLayout();
}

// Runs after the controller exists, because the duties follow its document. They are only put
// together here; showEvent calls start() on them once the session has its panes.
void MainWindow::buildDuties() {
    clockTray_ = new ClockTray(
        app_.clock(), app_.settings(),
        new ClockStatusItem([app = &app_](const std::u16string& id) { app->commands().run(id); },
                            [app = &app_](const std::u16string& path, std::int64_t offset) {
                                app->commands().jump(path, offset);
                            },
                            [app = &app_] { app->openWindow(u"main"); }),
        this);
    // Reminders and the widget files; reminders only with a notification service.
    WindowDuties::Sources duties;
    duties.workspace = app_.workspace();
    duties.session = &controller_->document();
    duties.settings = &app_.settings();
    // Folders and theme are handed over as functions, so each call reads the current setting; a
    // value taken here would go stale with the next change.
    duties.hidden = [app = &app_] { return app->hiddenFolders().all(); };
    duties.theme = [app = &app_] { return WindowSettings::theme(app->settings()); };
    duties.scheduler = app_.reminderScheduler();
    duties.executor = std::make_shared<ThreadExecutor>();
    duties.agendaSources = app_.agendaSources();
    duties_ = new WindowDuties(std::move(duties), this);
    // The tray keeps no link to the duties itself: this connection carries both of today's values
    // over at each change.
    connect(duties_, &WindowDuties::menuTodayChanged, this, [this] { clockTray_->setToday(duties_->menuToday(), duties_->menuTodayMore()); });
}

void MainWindow::followHubSheets() {
    // The release notes show as a sheet while the hub holds them; closing
    // it clears them.
    connect(&app_.commands(), &AppCommands::whatsNewChanged, this, [this] {
        // Empty notes mean that the hub was cleared, and an existing child means that the sheet is
        // already up, so both end here. Closing the sheet clears the hub, and a signal raised by
        // that stops at the first test.
        const std::optional<ReleaseNotes>& notes = app_.commands().whatsNew();
        if (!notes || findChild<WhatsNewView*>()) {
            return;
        }
        auto* sheet = new WhatsNewView(*notes, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { app_.commands().setWhatsNew(std::nullopt); });
        sheet->open();
    });
    // The welcome sheet shows while the hub asks for it; closing it clears that.
    connect(&app_.commands(), &AppCommands::showingWelcomeChanged, this, [this] {
        // The same two tests as for the release notes: a cleared flag and a sheet already showing
        // open nothing.
        if (!app_.commands().showingWelcome() || findChild<WelcomeSheet*>()) {
            return;
        }
        WelcomeSheet::Options options;
        options.store = &app_.settings();
        options.workspace = app_.workspace();
        // The sheet doesn't open the folder panel itself. It raises the hub's flag, and the
        // handler in buildMenus answers with addFolder, the same way for every caller that sets
        // the flag.
        options.chooseFolder = [hub = &app_.commands()] { hub->setShowingFolderPicker(true); };
        options.open = [this](const std::u16string& path) { controller_->setSelectedFile(path); };
        auto* sheet = new WelcomeSheet(std::move(options), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { app_.commands().setShowingWelcome(false); });
        sheet->open();
    });
}

void MainWindow::buildSheets() {
    sheets_ = new SheetHost(*this, *controller_, app_.commands());
    // The passphrase sheet works on the file it was asked for, never on
    // whichever file has the focus meanwhile.
    std::shared_ptr<SecretStore> keyring = secretService();
    // The forgetter and the factory below each hold the shared pointer, so both work on one store,
    // which lives as long as either of them.
    controller_->setPassphraseForgetter([keyring](const std::u16string& path) { CryptPassphrases::forget(*keyring, path); });
    sheets_->setFactory<Panel::Crypt>([this, keyring](const Panel& panel, QWidget* window) -> QDialog* {
        const CryptRequest request = panel.as<Panel::Crypt>()->request;
        // The sheet calls the binding's functions later, on its own time, so the session and the
        // hub are held by guarded pointers and the path by value.
        QPointer<DocumentSession> session(&controller_->document());
        QPointer<AppCommands> hub(&app_.commands());
        const std::u16string path = request.path;
        CryptSheet::Binding binding;
        binding.text = [session, path]() -> std::optional<std::u16string> {
            if (!session) return std::nullopt;
            // The file may have been closed while the sheet was up. The path is looked up among
            // the open ones before its text is asked for, and nullopt tells the sheet that there
            // is nothing to work on.
            const std::vector<std::u16string> open = session->openPaths();
            if (std::find(open.begin(), open.end(), path) == open.end()) return std::nullopt;
            return session->text(path);
        };
        binding.apply = [session, path, hub](const std::u16string& text) {
            // The text is read again at the moment of applying, so the replacement is made against
            // what the buffer holds now, not what it held when the sheet opened. Without a session
            // or a text, nothing is changed.
            const std::optional<std::u16string> old = session ? session->text(path) : std::nullopt;
            if (!old) return;
            // The new text goes through the session as a command on the named path, with the time
            // cut to whole milliseconds. A refusal comes back in the step and is shown by the hub.
            const CommandStep step = session->perform(
                ReplaceText(*old, text), path, 0, std::nullopt, {},
                std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
            if (const std::u16string* failure = step.failureMessage(); failure && hub) hub->show(*failure);
        };
        binding.done = [hub](const std::optional<std::u16string>& message) {
            if (message && hub) hub->show(*message);
        };
        return new CryptSheet(request, std::move(binding), keyring, window);
    });
    sheets_->setFactory<Panel::Columns>([this](const Panel& panel, QWidget* window) -> QDialog* {
        const std::shared_ptr<const ColumnView::View>& view = panel.as<Panel::Columns>()->view;
        // A panel without a view gives a null pointer, meaning no dialog.
        return view ? ColumnViewSheet::forSession(*view, controller_->document(), app_.commands(), window) : nullptr;
    });
    installPlots(*sheets_, *controller_);
    sheets_->setFactory<Panel::Export>([this](const Panel& panel, QWidget* window) -> QDialog* {
        QPointer<MainController> controller(controller_);
        // The file and whether a subtree can be exported are fixed when the sheet is made. The
        // target and the export itself go through the guarded controller: once it is gone, the
        // target is an empty string and an export does nothing.
        return new ExportSheet(
            panel.as<Panel::Export>()->file, controller_->exportSubtreeAvailable(),
            [controller](const std::u16string& extension, bool subtree) {
                return controller ? controller->exportTarget(extension, subtree) : std::u16string();
            },
            [controller](const std::u16string& format, const std::u16string& destination, bool open, bool subtree,
                         bool bodyOnly) {
                if (controller) {
                    controller->exportDocument(format, destination, open, subtree, bodyOnly);
                }
            },
            app_.settings(), window);
    });
}

// The observer's function holds this window, and the settings belong to the services, so it has to
// be removed here or a later change would call into a destroyed window. After a failed start there
// is neither token nor controller, hence the tests. The controller hears disappear() while the
// window's members still exist.
MainWindow::~MainWindow() {
    if (settingsToken_) {
        app_.settings().unobserve(settingsToken_);
    }
    if (controller_) {
        controller_->disappear();
    }
}

// The pointer is borrowed from the controller and is null when the window was built without one.
WindowModel* MainWindow::windowModel() const { return controller_ ? controller_->window().get() : nullptr; }

QWidget* MainWindow::outlineArea() const { return side_; }

// The column builders come first because OutlineRow needs side_ and the editor column finished:
// both are created without a parent, and the row adopts them.
void MainWindow::buildContent() {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    buildLeftColumn(splitter);
    buildOutlineColumn();
    QWidget* editorColumn = buildEditorColumn();

    row_ = new OutlineRow(app_.settings(), side_, editorColumn, splitter);
    splitter->addWidget(left_);
    splitter->addWidget(row_);
    // The inspector: the trailing column, shown while "inspectorShown" is on.
    inspector_ = new InspectorPane(controller_->document(), app_.commands(), app_.settings(), splitter);
    inspector_->setMinimumWidth(240);
    inspector_->setMaximumWidth(600);
    inspector_->setVisible(WindowSettings::boolean(app_.settings(), "inspectorShown"));
    splitter->addWidget(inspector_);
    // The outline and editor row takes the extra width when the window grows, while the sidebar
    // and the inspector keep theirs.
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    // The first two add up to 260 + 1020 = 1280, the window's starting width, which fits while the
    // inspector is hidden. With it the sum is 1620, and the splitter shares the shortage out in
    // proportion.
    splitter->setSizes({260, 1020, 340});
    setCentralWidget(splitter);
    followSession();
}

void MainWindow::buildLeftColumn(QSplitter* splitter) {
    WorkspaceModel& workspace = *app_.workspace();
    Sidebar::Actions actions;
    actions.select = [this](const std::optional<std::u16string>& path) { controller_->setSelectedFile(path); };
    actions.addFolder = [this] { addFolder(); };
    actions.reveal = [this](const std::u16string& path) {
        showInFileManager(path, [this](const std::u16string& folder) {
            controller_->openWithDesktop(QUrl::fromLocalFile(qt(folder)), folder);
        });
    };
    left_ = new QStackedWidget(splitter);
    left_->setObjectName(QStringLiteral("leftColumn"));
    left_->setMinimumWidth(200);
    sidebar_ = new Sidebar(workspace, controller_->document(), app_.session(), *app_.commands().alerts,
                           app_.settings(), std::move(actions), left_);
    left_->addWidget(sidebar_);
    // The agenda sidebar in the same place, with the same bar to come back to the files.
    agendaSidebar_ = makeAgendaSidebar(app_, [this] { perform(u"app.agenda"); }, left_);
    SettingsStore& store = app_.settings();
    left_->addWidget(agendaSidebar_);
    // The observer hears of every key and picks out two. The token it returns is kept for the
    // destructor, which needs it to end the observation.
    settingsToken_ = store.observe([this](const std::string& key) {
        if (key == "sidebarAgenda") {
            // Queued, so the refresh runs from the event loop after the store's notification is
            // over and not in the middle of it. A call still waiting when the window is destroyed
            // is dropped.
            QMetaObject::invokeMethod(this, &MainWindow::refreshLeftColumn, Qt::QueuedConnection);
        } else if (key == "inspectorShown") {
            QMetaObject::invokeMethod(this, &MainWindow::refreshLayout, Qt::QueuedConnection);
        }
    });
    refreshLeftColumn();
    connect(&workspace, &WorkspaceModel::isIndexingChanged, this, &MainWindow::refreshToolbar);
    connect(&workspace, &WorkspaceModel::rootsChanged, this, &MainWindow::refreshLayout);
    connect(&workspace, &WorkspaceModel::filesChanged, this, &MainWindow::refreshSearch);
    const auto showWorkspaceError = [this] {
        WorkspaceModel& model = *app_.workspace();
        // The error is copied before the model is cleared, as the text is needed afterwards.
        // Clearing comes before showing, so each error is told once, and a signal raised by the
        // clearing finds nothing and stops.
        if (const std::optional<std::u16string> error = model.lastError()) {
            model.setLastError(std::nullopt);
            app_.commands().show(*error);
        }
    };
    connect(&workspace, &WorkspaceModel::lastErrorChanged, this, showWorkspaceError);
    // A root that could not be found when the workspace was read says so once the window is there.
    QTimer::singleShot(0, this, showWorkspaceError);
}

void MainWindow::buildOutlineColumn() {
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    // The outline column: the outline with the backlinks under it, or the search results.
    side_ = new QStackedWidget;
    side_->setObjectName(QStringLiteral("outlineColumn"));
    auto* outlineBox = new QWidget;
    auto* outlineLayout = new QVBoxLayout(outlineBox);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    outlineLayout->setSpacing(0);
    outline_ = new OutlineColumn(session, hub, outlineBox);
    outlineLayout->addWidget(outline_, 1);
    // The box holds the line and the backlinks together, so hiding it in refreshLayout removes
    // both and the outline, with its stretch of 1, takes the room.
    backlinksBox_ = new QWidget(outlineBox);
    auto* backlinksLayout = new QVBoxLayout(backlinksBox_);
    backlinksLayout->setContentsMargins(0, 0, 0, 0);
    backlinksLayout->setSpacing(0);
    auto* line = new QFrame(backlinksBox_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    backlinksLayout->addWidget(line);
    // Backlinks and search results share this function, so a click in either goes through the
    // controller's openLocation.
    const auto open = [this](const HeadingLocation& location) { controller_->openLocation(location); };
    backlinks_ = new BacklinksPane(*app_.workspace(), controller_->document(), session, hub, open, backlinksBox_);
    backlinks_->setFixedHeight(200);
    backlinksLayout->addWidget(backlinks_);
    outlineLayout->addWidget(backlinksBox_);
    // Has to be the first page: refreshLayout returns to the outline with side_->widget(0).
    side_->addWidget(outlineBox);
    results_ = new SearchResults(open);
    results_->setObjectName(QStringLiteral("searchResults"));
    side_->addWidget(results_);
}

QWidget* MainWindow::buildEditorColumn() {
    // The editor area: the empty state, a preview, or the panes with the mode line and echo area.
    editorArea_ = new QStackedWidget;
    // A blank first page. refreshLayout deletes it and inserts a page with text at the same index,
    // once it knows whether there are any roots.
    emptyState_ = new QWidget;
    editorArea_->addWidget(emptyState_);
    preview_ = new FilePreview(
        [this](const std::u16string& path) { controller_->openWithDesktop(QUrl::fromLocalFile(qt(path)), path); },
        [this](const std::u16string& path) {
            showInFileManager(path, [this](const std::u16string& folder) {
                controller_->openWithDesktop(QUrl::fromLocalFile(qt(folder)), folder);
            });
        });
    editorArea_->addWidget(preview_);
    panesColumn_ = new QWidget;
    auto* layout = new QVBoxLayout(panesColumn_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    modeLine_ = makeModeLine(app_, [this](const std::u16string& id) { perform(id); }, panesColumn_);
    // The mode line is alone in this layout at first. showEvent inserts the panes at index 0,
    // above it.
    layout->addWidget(modeLine_);
    editorArea_->addWidget(panesColumn_);
    // The echo area sits below every state of the editor area, so that what
    // it says (a file that could not be opened, say) shows on the start-up
    // page too.
    auto* editorColumn = new QWidget;
    auto* columnLayout = new QVBoxLayout(editorColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Only the stacked area stretches, so the echo area below it keeps the height it asks for.
    columnLayout->addWidget(editorArea_, 1);
    echo_ = new EchoArea(app_.commands(), ShellClock::eventLoop(), editorColumn);
    columnLayout->addWidget(echo_);
    return editorColumn;
}

void MainWindow::followSession() {
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    connect(&hub, &AppCommands::selectionChanged, this, &MainWindow::refreshModeLine);
    connect(&hub, &AppCommands::editorStateChanged, this, &MainWindow::refreshModeLine);
    connect(&session, &ShellSession::dirtyPathsChanged, this, &MainWindow::refreshModeLine);
    connect(&session, &ShellSession::openPathsChanged, this, &MainWindow::refreshLayout);
    connect(&session, &ShellSession::focusedChanged, this, &MainWindow::refreshLayout);
    connect(&session, &ShellSession::lastErrorChanged, this, [this] {
        if (const std::optional<std::u16string> error = app_.session().takeLastError()) {
            app_.commands().show(*error);
        }
    });
    // Runs now and at each change of the panes, so it meets the same pane again and again.
    // Qt::UniqueConnection refuses a second connection, without which one signal would refresh
    // several times. It works only with member functions as slots, so a lambda can't be used here.
    const auto followPanes = [this] {
        for (const ShellSession::Pane& pane : app_.session().panes()) {
            connect(pane.get(), &EditorPane::conflictChanged, this, &MainWindow::refreshToolbar, Qt::UniqueConnection);
            connect(pane.get(), &EditorPane::readOnlyChanged, this, &MainWindow::refreshLayout, Qt::UniqueConnection);
            connect(pane.get(), &EditorPane::openingChanged, this, &MainWindow::refreshLayout, Qt::UniqueConnection);
        }
    };
    followPanes();
    connect(&session, &ShellSession::panesChanged, this, followPanes);
    connect(&hub, &AppCommands::showingQuickOpenChanged, this, &MainWindow::showQuickOpen);
    PaletteView::follow(hub, this, [this](const std::u16string& id) {
        // Comes before the command, so that the command finds the target that was there before the
        // palette.
        controller_->restoreSheetTarget();
        perform(id);
    });
    connect(&hub, &AppCommands::keymapChanged, this, &MainWindow::refreshEmptyState);
    refreshEmptyState();
}

void MainWindow::refreshLeftColumn() {
    const bool agenda = WindowSettings::boolean(app_.settings(), "sidebarAgenda");
    // The cast gives both branches of the choice one type, as the two sidebars are different
    // classes.
    left_->setCurrentWidget(agenda ? agendaSidebar_ : static_cast<QWidget*>(sidebar_));
    // The search goes through both pages, so the bar of the hidden page is up to date before it is
    // shown.
    for (SidebarBar* bar : left_->findChildren<SidebarBar*>()) {
        bar->refresh();
    }
}

void MainWindow::showQuickOpen() {
    AppCommands& hub = app_.commands();
    // The method follows the flag both ways. A cleared flag closes the sheet if there is one; a
    // set flag opens a sheet unless one is already up.
    if (!hub.showingQuickOpen()) {
        if (quickOpen_) {
            quickOpen_->close();
        }
        return;
    }
    if (quickOpen_) {
        return;
    }
    // Each presentation starts afresh: an empty field, the first row highlighted.
    // It comes up over the window it was asked for in, which gets the keys back.
    const QPointer<QWidget> host(keyWindow(this));
    quickOpen_ = new QuickOpenView(*app_.workspace(), [this](const FileEntry& entry) {
        app_.commands().setShowingQuickOpen(false);
        // The path is copied out of the entry now, because the work below runs from a later turn
        // of the event loop and the entry is only a reference.
        const std::u16string path = utf8ToUtf16(entry.path);
        // Once the sheet is gone: the pane that had the focus takes it back and shows the file.
        QTimer::singleShot(0, this, [this, path] {
            controller_->restoreSheetTarget();
            controller_->setSelectedFile(path);
            // Selecting comes first; the file is opened outright only if the session still has
            // another path, or none, in focus.
            if (app_.session().path() != path) {
                app_.session().open(path);
            }
        });
    }, host);
    quickOpen_->setAttribute(Qt::WA_DeleteOnClose);
    // The signal also comes when the sheet is dismissed without a choice. The flag has to be
    // cleared then too, or it would stay set with no sheet behind it.
    connect(quickOpen_, &QDialog::finished, this, [this, host] {
        app_.commands().setShowingQuickOpen(false);
        if (host) host->activateWindow();
    });
    quickOpen_->open();
    quickOpen_->field()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::refreshEmptyState() {
    // There is no hint to fill while the page for an empty workspace shows, nor before the first
    // page is built.
    if (!emptyHint_) {
        return;
    }
    // A key label of "Ctrl+P", say, gives "Or press Ctrl+P to open one by name."; without a key
    // for the command the hint points to the sidebar instead.
    const std::optional<std::u16string> keys = app_.commands().keyLabel(u"app.quick-open");
    emptyHint_->setText(keys ? QStringLiteral("Or press ") + qt(*keys) + QStringLiteral(" to open one by name.")
                             : QStringLiteral("Or choose one in the sidebar to open it."));
}

void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    outlineAction_ = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Hide Outline"));
    connect(outlineAction_, &QAction::triggered, this, [this] { controller_->toggleOutline(); });
    auto* indexing = new QProgressBar(bar);
    // A range from 0 to 0 makes Qt's bar a busy indicator without a percentage.
    indexing->setRange(0, 0);
    indexing->setMaximumSize(60, 12);
    indexing->setTextVisible(false);
    // The action is kept and not the bar, because a widget in a QToolBar is shown and hidden
    // through the action that addWidget returns.
    indexingAction_ = bar->addWidget(indexing);
    auto* clock = new ToolbarClock(app_.clock(), [this](const std::u16string& id) { perform(id); }, bar);
    clock->setAction(bar->addWidget(clock));
    conflictAction_ = bar->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QStringLiteral("Conflict"));
    conflictAction_->setToolTip(QStringLiteral("The file changed on disk, and the changes conflict with yours"));
    connect(conflictAction_, &QAction::triggered, this, [this] { app_.commands().setShowingConflict(true); });
    auto* spacer = new QWidget(bar);
    // Takes up all the free width, which pushes the search field to the far end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search notes"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(260);
    bar->addWidget(search_);
    // Each edit goes to the controller at once, the clear button's included, which sends an empty
    // query. refreshSearch keeps fast typing from piling up searches.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { controller_->setQuery(text.toStdU16String()); });
    new SearchFieldKeys(search_, results_, [this] {
        // Gives the keys back to the current editor. The shared pointer keeps it alive meanwhile,
        // and neither an editor nor its text view is taken for granted.
        if (const std::shared_ptr<ShellEditor> editor = app_.commands().editor()) {
            if (QWidget* view = editor->textView()) view->setFocus(Qt::OtherFocusReason);
        }
    });
    refreshToolbar();
}

void MainWindow::buildMenus() {
    // The program's one set of menus, shared with every editor window.
    setMenuBar(app_.menus().build());
    connect(&app_.commands(), &AppCommands::showingFolderPickerChanged, this, [this] {
        if (app_.commands().showingFolderPicker()) {
            // The flag is a request for one panel. It is cleared first because addFolder blocks in
            // an event loop of its own, and the flag would otherwise stay set all that time. A
            // signal raised by the clearing finds it false and does nothing.
            app_.commands().setShowingFolderPicker(false);
            addFolder();
        }
    });
}

void MainWindow::addFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Add Folder"));
    if (folder.isEmpty()) {
        return;
    }
    try {
        // A folder the workspace refuses comes back as an exception, whose text is shown in the
        // echo area; a cancelled panel has already returned above.
        app_.workspace()->addRoot(folder.toStdString());
    } catch (const std::exception& failure) {
        app_.commands().show(utf8ToUtf16(failure.what()));
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The work further down is done once in the window's life. Show events also come when a
    // minimised window returns, so closing_ is what tells a real reopening from those.
    if (started_) {
        // Shown again after it was closed: the menus and the editor windows
        // may count on it again.
        if (closing_ && controller_) {
            closing_ = false;
            app_.commands().setMainWindowOpen(true);
        }
        return;
    }
    started_ = true;
    if (!controller_) {
        // Only the placeholder shows; a script still gets its snapshot and its quit.
        DevelopmentHooks::scheduleSnapshot();
        return;
    }
    AppCommands& hub = app_.commands();
    hub.copyText = [](const std::u16string& text) { QApplication::clipboard()->setText(qt(text)); };
    controller_->appear();
    delete panes_;
    // The panes take the controller's window model by reference, so they are made after appear()
    // and not in the constructor, and the layout is refreshed once more now that they exist.
    panes_ = new PaneLayoutView(*controller_->window(), app_.session(), hub,
                                [this](const std::u16string& id) { perform(id); }, panesColumn_);
    // Index 0 puts the panes above the mode line, and the stretch of 1 gives them the spare
    // height. The cast relies on buildEditorColumn having given this widget a QVBoxLayout.
    static_cast<QVBoxLayout*>(panesColumn_->layout())->insertWidget(0, panes_, 1);
    app_.becomeReady(this);
    duties_->start();
    refreshLayout();
    // The waiting files and links are taken when the timer fires, not now, so those that arrive
    // before the event loop comes round are included.
    QTimer::singleShot(0, this, [this] { controller_->startUp(app_.takePendingOpens(), app_.takePendingLinks()); });
}

void MainWindow::perform(const std::u16string& id) {
    // Before a workspace exists, and for good if the index could not be opened, commands from the
    // keys and menus end here.
    if (controller_) {
        controller_->perform(id);
    }
}

void MainWindow::selectFile(const std::u16string& path) {
    if (controller_) {
        controller_->setSelectedFile(path);
    }
}

// Brings the whole window in line with the controller, the session and the settings. Many signals
// lead here, so it reads everything afresh and can be called any number of times; a new piece of
// visible state belongs here and not in a single signal's handler.
void MainWindow::refreshLayout() {
    if (!controller_) {
        return;
    }
    ShellSession& session = app_.session();
    const SettingsStore& settings = app_.settings();
    const std::optional<std::u16string>& preview = controller_->previewPath();
    const std::optional<std::u16string> path = session.path();

    // Title: the preview's name, else the focused buffer's, else the program's.
    QString title = QStringLiteral("quivane");
    if (preview) {
        title = qt(std::filesystem::path(*preview).filename().u16string());
    } else if (path) {
        title = qt(session.bufferName(*path));
    }
    const ShellSession::Pane focused = session.focused();
    // A preview leaves the mark out, since the title then names another file than the focused
    // pane. A read-only pane with a locked reason reads "a.org — Read-only on disk"; without one,
    // the text is put down to not being UTF-8.
    if (!preview && focused && focused->isReadOnly()) {
        title += path && session.lockedReason(*path) ? QStringLiteral(" — Read-only on disk")
                                                     : QStringLiteral(" — Read-only: not UTF-8");
    }
    // The placeholder shows as "*" while any buffer has unsaved changes.
    setWindowTitle(title + QStringLiteral("[*]"));

    // The outline column and what it holds.
    row_->setSideShown(controller_->outlineShown());
    inspector_->setVisible(WindowSettings::boolean(settings, "inspectorShown"));
    const bool searching = !controller_->query().empty();
    side_->setCurrentWidget(searching ? static_cast<QWidget*>(results_) : side_->widget(0));
    // Three conditions have to hold: no search, the setting on, and an org file. During a search
    // the results page covers the outline anyway.
    backlinksBox_->setVisible(!searching && WindowSettings::boolean(settings, "backlinksShown") && controller_->isOrg());
    if (searching) {
        refreshSearch();
    }

    // The editor area.
    const bool noRoots = app_.workspace()->roots().empty();
    // The page is rebuilt only when the workspace goes from having no roots to having some, or
    // back, as emptyForRoots_ remembers which of the two was built.
    if (emptyForRoots_ != noRoots) {
        emptyForRoots_ = noRoots;
        // Deleting the widget also takes it out of the stack, so the new page can go in at index 0
        // below. The current page is chosen afterwards, further down.
        delete emptyState_;
        const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
        emptyState_ = noRoots ? new ContentUnavailable(icon, QStringLiteral("Add a folder of org files"),
                                                       QStringLiteral("File ▸ Add Folder… (Ctrl+Shift+O)"))
                              : new ContentUnavailable(icon, QStringLiteral("Choose a file"),
                                                       QStringLiteral("Or choose one in the sidebar to open it."));
        emptyState_->setObjectName(QStringLiteral("emptyState"));
        // The hint was a label inside the page just deleted, so the pointer is cleared before
        // anything, refreshEmptyState included, can use it.
        emptyHint_ = nullptr;
        if (noRoots) {
            auto* start = new QPushButton(QStringLiteral("Get Started…"), emptyState_);
            start->setObjectName(QStringLiteral("getStarted"));
            connect(start, &QPushButton::clicked, this, [this] { app_.commands().setShowingWelcome(true); });
            auto* column = static_cast<QBoxLayout*>(emptyState_->layout());
            // Goes in before the layout's last item: with four items the button gets index 3 and
            // the old last one moves to 4.
            column->insertWidget(column->count() - 1, start, 0, Qt::AlignHCenter);
        }
        if (!noRoots) {
            // The description line names the quick-open key of the current keymap.
            const QList<QLabel*> labels = emptyState_->findChildren<QLabel*>();
            for (QLabel* label : labels) {
                // The label is recognised by its exact text, so this string and the one given to
                // ContentUnavailable above have to stay the same. If they differed, emptyHint_
                // would stay null and the page would never name the key.
                if (label->text() == QStringLiteral("Or choose one in the sidebar to open it.")) {
                    emptyHint_ = label;
                }
            }
            refreshEmptyState();
        }
        editorArea_->insertWidget(0, emptyState_);
    }
    // A pane still reading its file shows that it is opening it.
    const bool opening =
        std::ranges::any_of(session.panes(), [](const ShellSession::Pane& pane) { return pane->isOpening(); });
    // A preview wins over open buffers. The empty page shows while there are no panes, or when no
    // buffer is open and none is being read; a first file still loading therefore already shows
    // the panes.
    if (preview) {
        preview_->setPath(*preview);
        editorArea_->setCurrentWidget(preview_);
    } else if (!panes_ || (session.openPaths().empty() && !opening)) {
        editorArea_->setCurrentWidget(emptyState_);
    } else {
        editorArea_->setCurrentWidget(panesColumn_);
    }
    if (panes_) {
        panes_->setShowTabBar(WindowSettings::boolean(settings, "showTabBar"));
    }

    // The sidebar follows the selection.
    sidebar_->setSelection(controller_->selectedFile());
    refreshToolbar();
    refreshModeLine();
}

void MainWindow::refreshToolbar() {
    if (!controller_ || !outlineAction_) {
        return;
    }
    const bool shown = controller_->outlineShown();
    outlineAction_->setText(shown ? QStringLiteral("Hide Outline") : QStringLiteral("Show Outline"));
    outlineAction_->setToolTip(shown ? QStringLiteral("Hide the outline (Ctrl+Alt+O)")
                                     : QStringLiteral("Show the outline (Ctrl+Alt+O)"));
    // The button works only when the outline could be seen: not during a search, not over a
    // preview, and not without a focused file.
    outlineAction_->setEnabled(controller_->query().empty() && !controller_->previewPath() &&
                               app_.session().path().has_value());
    indexingAction_->setVisible(app_.workspace()->isIndexing());
    const ShellSession::Pane focused = app_.session().focused();
    conflictAction_->setVisible(focused && focused->conflict().has_value());
}

void MainWindow::refreshSearch() {
    if (!controller_ || controller_->query().empty()) {
        return;
    }
    // One search runs at a time. A first letter starts generation 1; two more typed meanwhile
    // raise it to 3 and set searchAgain_, and when the first search ends its hits are dropped and
    // a single new one runs with the newest query.
    ++searchGeneration_;
    if (searching_) {
        searchAgain_ = true;
        return;
    }
    startSearch();
}

void MainWindow::startSearch() {
    searchAgain_ = false;
    // Words left out leave nothing to look for without one to find.
    if (SearchQuery::parse(controller_->query()).onlyExcluded()) {
        // A query of "-draft" alone gets this message, while "plan -draft" is searched for. The
        // return comes before searching_ is set, so the next edit can start a search at once.
        results_->setResults({}, QStringLiteral("Each word with a leading - is one to leave out: "
                                                "add a word to look for."));
        return;
    }
    searching_ = true;
    const std::uint64_t generation = searchGeneration_;
    // The answer may come after the window is gone, so the callback holds a guarded pointer and
    // tests it before touching a member.
    const QPointer<MainWindow> self(this);
    // The full-text query and the records of unsaved documents are made off
    // the main thread, so that typing, in the field or a buffer, never waits.
    app_.workspace()->searchAside(controller_->query(),
                                  BacklinksQuery::overlaySources(controller_->document()),
                                  [self, generation](std::vector<HeadingLocation> hits) {
                                      if (!self) return;
                                      // Cleared before anything else, because whichever way the
                                      // callback goes on, this search is over.
                                      self->searching_ = false;
                                      if (self->searchAgain_ || generation != self->searchGeneration_) {
                                          // The query may have been emptied while the search ran.
                                          // The old hits are dropped then too, but no new search
                                          // starts.
                                          if (self->controller_ && !self->controller_->query().empty())
                                              self->startSearch();
                                          return;
                                      }
                                      self->results_->setResults(hits);
                                  });
}

void MainWindow::refreshModeLine() {
    // The mode line follows the session itself; the title's mark is the window's.
    // Set only when it changes: each setting retitles the window on the
    // display, and this runs at every caret move.
    const bool modified = !app_.session().dirtyPaths().empty();
    // Equal marks alone are not enough to stop. After a save the title may still carry its mark
    // with the change pending; a key typed then makes the two equal again, and the pending change
    // has to be dealt with all the same. The function passed below reads the session when it is
    // called, so it gives the state of that moment.
    if (modified == isWindowModified() && !(titleMark_ && titleMark_->isPending())) return;
    // A shown window's title changes after the frame: the first key after a
    // save would otherwise wait for the retitling, which the window manager
    // redraws its frame for, before its letter shows.
    markModifiedAfterFrame(*this, titleMark_, [this] { return !app_.session().dirtyPaths().empty(); });
}

void MainWindow::closeWithoutAsking() {
    // Set before close() sends its event, so code that sees the event ahead of closeEvent already
    // finds the window closing.
    closing_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the last window quits: the application's filter of close
    // events asked before this runs. In front of other windows the main
    // window closes alone, its buffers staying open in them.
    closing_ = true;
    if (controller_) {
        // The counterpart of showEvent, which sets this back to true when the window returns.
        // closing_ stays set until then.
        app_.commands().setMainWindowOpen(false);
    }
    event->accept();
}

} // namespace quivane
