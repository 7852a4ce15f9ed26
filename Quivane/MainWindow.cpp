#include "Quivane/MainWindow.h"

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "OrgApp/Settings/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Keymap/Presets.h"
#include "Quivane/ContentUnavailable.h"
#include "Quivane/DevelopmentHooks.h"
#include "Quivane/EchoArea.h"
#include "Quivane/Interim/InterimWorkspace.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/QuivaneApp.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

std::u16string absolute(const std::string& path) {
    std::error_code error;
    return std::filesystem::absolute(path, error).lexically_normal().u16string();
}

bool isOrgPath(const std::u16string& path) { return path.ends_with(u".org") || path.ends_with(u".org_archive"); }

// Calls `then` once `ready` holds, checking every 0.1 second at most `passes` times.
void waitFor(QObject* context, std::function<bool()> ready, int passes, std::function<void()> then) {
    if (passes <= 0 || ready()) {
        then();
        return;
    }
    QTimer::singleShot(100, context, [context, ready = std::move(ready), passes, then = std::move(then)]() mutable {
        waitFor(context, std::move(ready), passes - 1, std::move(then));
    });
}

} // namespace

MainWindow::MainWindow(QuivaneApp& app) : app_(app) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("quivane[*]"));
    resize(1280, 860);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const std::optional<std::u16string>& error = app_.workspaceError()) {
        // Nothing else is built: the delegate never becomes ready, so opened
        // files stay queued and quitting asks nothing.
        qWarning("Can't open the index: %s", qPrintable(qt(*error)));
        setCentralWidget(new ContentUnavailable(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                                QStringLiteral("Can't open the index"), qt(*error), this));
        return;
    }
    buildContent();
    buildMenus();
}

MainWindow::~MainWindow() {
    if (settingsToken_) {
        app_.settings().unobserve(*settingsToken_);
    }
    if (model_) {
        AppCommands& hub = app_.commands();
        for (const auto& [id, pane] : model_->panes()) {
            hub.store().releasePane(id);
        }
        std::erase(hub.store().windows, model_);
    }
}

void MainWindow::buildContent() {
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    model_ = std::make_shared<WindowModel>(session, session.panes().front());

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    sidebar_ = new QTreeView(splitter);
    files_ = new QFileSystemModel(sidebar_);
    files_->setNameFilters({QStringLiteral("*.org"), QStringLiteral("*.org_archive"), QStringLiteral("*.txt"),
                            QStringLiteral("*.md")});
    files_->setNameFilterDisables(false);
    sidebar_->setModel(files_);
    sidebar_->setHeaderHidden(true);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    connect(sidebar_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (!files_->isDir(index)) {
            selectFile(files_->filePath(index).toStdU16String());
        }
    });
    connect(sidebar_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (!files_->isDir(index)) {
            selectFile(files_->filePath(index).toStdU16String());
        }
    });

    auto* column = new QWidget(splitter);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panes_ = new PaneLayoutView(*model_, session, hub, [this](const std::u16string& id) { perform(id); }, column);
    layout->addWidget(panes_, 1);
    modeLine_ = new QLabel(column);
    modeLine_->setObjectName(QStringLiteral("modeLine"));
    modeLine_->setTextFormat(Qt::PlainText);
    modeLine_->setContentsMargins(8, 3, 8, 3);
    modeLine_->setAutoFillBackground(true);
    modeLine_->setBackgroundRole(QPalette::AlternateBase);
    layout->addWidget(modeLine_);
    echo_ = new EchoArea(hub, ShellClock::eventLoop(), column);
    layout->addWidget(echo_);

    splitter->addWidget(sidebar_);
    splitter->addWidget(column);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 1020});
    setCentralWidget(splitter);

    connect(&hub, &AppCommands::selectionChanged, this, &MainWindow::refreshModeLine);
    connect(&hub, &AppCommands::runRequested, this, [this] {
        if (const std::optional<AppCommands::RunRequest> request = app_.commands().takeRunRequest()) {
            perform(request->id);
        }
    });
    connect(&hub, &AppCommands::jumpRequested, this, [this] {
        if (const auto& request = app_.commands().jumpRequest()) {
            app_.session().open(request->path);
            if (app_.session().path()) {
                app_.session().reveal(request->offset);
            }
        }
    });
    connect(&session, &ShellSession::openPathsChanged, this, &MainWindow::openPathsChanged);
    connect(&session, &ShellSession::dirtyPathsChanged, this, &MainWindow::refreshModeLine);
    connect(&session, &ShellSession::focusedChanged, this, &MainWindow::focusedBufferChanged);
    connect(&session, &ShellSession::lastErrorChanged, this, [this] {
        if (const std::optional<std::u16string> error = app_.session().takeLastError()) {
            app_.commands().show(*error);
        }
    });
    for (const ShellSession::Pane& pane : session.panes()) {
        connect(pane.get(), &EditorPane::pathChanged, this, &MainWindow::focusedBufferChanged);
    }
    connect(&session, &ShellSession::panesChanged, this, [this] {
        for (const ShellSession::Pane& pane : app_.session().panes()) {
            connect(pane.get(), &EditorPane::pathChanged, this, &MainWindow::focusedBufferChanged,
                    Qt::UniqueConnection);
        }
    });
    connect(app_.workspace(), &InterimWorkspace::rootsChanged, this, &MainWindow::refreshSidebar);
    refreshSidebar();
    refreshModeLine();
    applySettings();
    // The store tells of changes made here and by other running programs.
    QPointer<MainWindow> self(this);
    settingsToken_ = app_.settings().observe([self](const std::string&) {
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) {
                self->applySettings();
            }
        }, Qt::QueuedConnection);
    });
}

void MainWindow::applySettings() {
    const SettingsStore& store = app_.settings();
    EditorSettings settings = EditorSettings::starting();
    const KeymapPreset preset =
        KeymapPreset::fromRawValue(OrgPreferences::text("keymap", store)).value_or(KeymapPreset(KeymapPreset::emacs));
    settings.keymap = preset.keymap();
    settings.modal = preset.isModal();
    settings.optionAsMeta = store.integer("optionAsMeta").value_or(1);
    settings.options = OrgPreferences::options(store);
    settings.showMarkup = store.boolean("showMarkup").value_or(false);
    settings.showLineNumbers = store.boolean("showLineNumbers").value_or(false);
    settings.lineNumbersType = EditorSettings::lineNumbersTypeFor(store.string("lineNumbersType").value_or(u"t"));
    AppCommands& hub = app_.commands();
    hub.setKeymap(settings.keymap);
    hub.setModal(settings.modal);
    hub.setEditorSettings(std::move(settings));
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* save = file->addAction(QStringLiteral("Save"));
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(save, &QAction::triggered, this, [this] {
        if (!app_.session().save()) {
            if (const std::optional<std::u16string> error = app_.session().takeLastError()) {
                app_.commands().show(*error);
            }
        }
    });
    QAction* closeBuffer = file->addAction(QStringLiteral("Close Buffer"));
    connect(closeBuffer, &QAction::triggered, this, [this] { perform(u"app.buffer.kill"); });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    const std::vector<std::tuple<QString, QString, std::u16string>> paneItems = {
        {QStringLiteral("Split Below"), QStringLiteral("Ctrl+Alt+2"), u"app.split-below"},
        {QStringLiteral("Split Right"), QStringLiteral("Ctrl+Alt+3"), u"app.split-right"},
        {QStringLiteral("Close Pane"), QStringLiteral("Ctrl+Alt+0"), u"app.pane-close"},
        {QStringLiteral("Close Other Panes"), QStringLiteral("Ctrl+Alt+1"), u"app.pane-only"},
        {QStringLiteral("Next Pane"), QStringLiteral("Ctrl+Alt+`"), u"app.pane-next"},
    };
    for (const auto& [title, keys, id] : paneItems) {
        QAction* action = view->addAction(title);
        action->setShortcut(QKeySequence(keys));
        connect(action, &QAction::triggered, this, [this, id = id] { app_.commands().run(id); });
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (started_) {
        return;
    }
    started_ = true;
    if (!model_) {
        // Only the placeholder shows; a script still gets its snapshot and its quit.
        DevelopmentHooks::scheduleSnapshot();
        return;
    }
    AppCommands& hub = app_.commands();
    std::erase(hub.store().windows, model_);
    hub.store().windows.insert(hub.store().windows.begin(), model_);
    hub.setMainWindowOpen(true);
    hub.copyText = [](const std::u16string& text) { QApplication::clipboard()->setText(qt(text)); };
    app_.becomeReady(this);
    QTimer::singleShot(0, this, &MainWindow::startUp);
}

void MainWindow::startUp() {
    AppCommands& hub = app_.commands();
    ShellSession& session = app_.session();
    DevelopmentHooks::scheduleSnapshot();
    pendingCarets_ = BufferRestore::restore(session, app_.store());
    for (const std::u16string& path : app_.takePendingOpens()) {
        session.open(path);
    }
    std::vector<std::u16string> links = app_.takePendingLinks();
    if (const std::optional<std::string> url = DevelopmentHooks::urlToOpen()) {
        links.push_back(QString::fromStdString(*url).toStdU16String());
    }
    for (const std::u16string& link : links) {
        hub.handle(link);
    }
    if (const std::optional<std::string> file = DevelopmentHooks::fileToOpen()) {
        selectFile(absolute(*file));
    }
    if (const std::optional<std::string> root = DevelopmentHooks::rootToAdd()) {
        if (InterimWorkspace* workspace = app_.workspace()) {
            std::error_code error;
            if (std::filesystem::is_directory(*root, error)) {
                workspace->addRoot(*root);
            }
        }
    }
    focusedBufferChanged();
    if (DevelopmentHooks::commandToRun()) {
        waitFor(
            this, [this] { return !DevelopmentHooks::fileToOpen() || app_.commands().editor() != nullptr; }, 20,
            [this] { runHookCommands(); });
        return;
    }
    if (const std::optional<std::string> window = DevelopmentHooks::windowToOpen(); window && *window != "main") {
        hub.show(u"The " + QString::fromStdString(*window).toStdU16String() + u" window is not available yet");
    }
}

void MainWindow::runHookCommands() {
    for (const std::string& id : DevelopmentHooks::commands()) {
        perform(QString::fromStdString(id).toStdU16String());
    }
    answerHooks(DevelopmentHooks::answers());
}

void MainWindow::answerHooks(std::vector<std::string> answers) {
    if (answers.empty()) {
        return;
    }
    const std::string next = answers.front();
    answers.erase(answers.begin());
    waitFor(
        this, [this] { return app_.commands().prompt().has_value(); }, 20,
        [this, next, answers = std::move(answers)] {
            app_.commands().answer(QString::fromStdString(next).toStdU16String());
            answerHooks(answers);
        });
}

void MainWindow::selectFile(const std::u16string& path) {
    if (app_.session().path() == path) {
        return;
    }
    app_.session().open(path);
}

void MainWindow::perform(const std::u16string& id) {
    AppCommands& hub = app_.commands();
    if (!id.starts_with(u"app.")) {
        if (const std::shared_ptr<ShellEditor> editor = hub.editor()) {
            editor->run(id);
        } else {
            hub.show(u"No file is open for " + id);
        }
        return;
    }
    if (!model_) {
        return;
    }
    if (id == u"app.split-right") {
        model_->split(PaneLayout::Axis::horizontal);
    } else if (id == u"app.split-below") {
        model_->split(PaneLayout::Axis::vertical);
    } else if (id == u"app.pane-next") {
        model_->focusNext();
        model_->activate(hub);
    } else if (id == u"app.pane-close") {
        closeFocusedPane();
    } else if (id == u"app.pane-only") {
        closeOtherPanes();
    } else if (id == u"app.buffer.kill") {
        model_->closeTab(app_.session().path(), model_->focusedPane(), hub);
    } else {
        hub.show(u"Unknown command " + id);
    }
}

void MainWindow::closeFocusedPane() {
    if (model_->layout().panes().size() < 2) {
        return;
    }
    AppCommands& hub = app_.commands();
    const PaneID focused = model_->focused();
    hub.store().releasePane(focused);
    model_->close(focused);
    model_->activate(hub);
}

void MainWindow::closeOtherPanes() {
    AppCommands& hub = app_.commands();
    const PaneID keep = model_->focused();
    for (const PaneID& id : model_->layout().panes()) {
        if (!(id == keep)) {
            hub.store().releasePane(id);
            model_->close(id);
        }
    }
    model_->activate(hub);
}

void MainWindow::openPathsChanged() {
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    if (app_.isReady()) {
        BufferRestore::save(session, app_.store());
    }
    // Editors of closed buffers go, with every pane's views of them.
    const std::vector<std::u16string> open = session.openPaths();
    for (const std::u16string& path : hub.store().paths()) {
        if (std::find(open.begin(), open.end(), path) == open.end()) {
            hub.store().releasePath(path);
        }
    }
    refreshModeLine();
}

void MainWindow::focusedBufferChanged() {
    ShellSession& session = app_.session();
    if (const std::optional<std::u16string> path = session.path()) {
        if (const auto caret = pendingCarets_.find(*path); caret != pendingCarets_.end()) {
            const std::int64_t offset = caret->second;
            pendingCarets_.erase(caret);
            session.reveal(offset);
        }
    }
    refreshModeLine();
}

void MainWindow::refreshModeLine() {
    if (!modeLine_) {
        return;
    }
    ShellSession& session = app_.session();
    const std::optional<std::u16string> path = session.path();
    QString text;
    if (path) {
        text = QString::fromStdU16String(std::filesystem::path(*path).filename().u16string());
        text += session.isDirty() ? QStringLiteral("  ●") : QString();
        text += isOrgPath(*path) ? QStringLiteral("   Org") : QStringLiteral("   Text");
        const TextRange selection = app_.commands().selection();
        text += QStringLiteral("   %1").arg(selection.start);
    } else {
        text = QStringLiteral("No buffer");
    }
    modeLine_->setText(text);
}

void MainWindow::refreshSidebar() {
    InterimWorkspace* workspace = app_.workspace();
    if (!workspace || !files_) {
        return;
    }
    if (workspace->roots().empty()) {
        sidebar_->setRootIndex(QModelIndex());
        return;
    }
    const QString root = QString::fromStdString(workspace->roots().front().string());
    files_->setRootPath(root);
    sidebar_->setRootIndex(files_->index(root));
    for (int column = 1; column < files_->columnCount(); ++column) {
        sidebar_->hideColumn(column);
    }
}

void MainWindow::closeWithoutAsking() {
    closing_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_ && !app_.shouldTerminate()) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (model_) {
        app_.commands().setMainWindowOpen(false);
    }
    event->accept();
}

} // namespace quivane
