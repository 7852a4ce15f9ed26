#include "Quivane/EditorWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/AppMenus.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/Shared/AfterFrame.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/WindowSettings.h"
#include "Quivane/KeyLayer/ModeLine.h"

namespace quivane {

EditorWindow::EditorWindow(AppServices& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setObjectName(QStringLiteral("editor"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 700);
    setWindowTitle(QStringLiteral("quivane[*]"));
    setMenuBar(app_.menus().build());
    setCentralWidget(new QWidget(this));
}

EditorWindow::~EditorWindow() {
    retire();
}

std::function<void(const std::u16string&)> EditorWindow::commandAction(AppServices& app) {
    QPointer<AppServices> alive(&app);
    return [alive](const std::u16string& id) {
        if (!alive) {
            return;
        }
        QWidget* focus = QApplication::focusWidget();
        QPointer<QWidget> origin(focus ? focus->window() : QApplication::activeWindow());
        if (id == u"app.window-close") {
            // The window the key was typed in, once the key is over: its
            // views go with it, the one that took the key among them.
            if (origin) {
                QTimer::singleShot(0, origin, [origin] {
                    if (origin) origin->close();
                });
            }
            return;
        }
        if (!alive->commands().mainWindowOpen()) {
            alive->openWindow(u"main");
            // The main window only runs the command: the keys stay where
            // they were typed, and so do the palette and the prompts.
            if (origin && origin->objectName() == QStringLiteral("editor")) {
                origin->raise();
                origin->activateWindow();
            }
        }
        alive->commands().run(id);
    };
}

void EditorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (window_) {
        return;
    }
    ShellSession& session = app_.session();
    AppCommands& hub = app_.commands();
    const ShellSession::Pane pane = session.makePane();
    if (const std::optional<std::u16string> path = session.path()) {
        session.open(*path, pane);
    }
    window_ = std::make_shared<WindowModel>(session, pane);
    hub.store().windows.push_back(window_);
    window_->focus(pane->id());

    auto* column = centralWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panes_ = new PaneLayoutView(*window_, session, hub, commandAction(app_), column);
    panes_->setShowTabBar(WindowSettings::boolean(app_.settings(), "showTabBar"));
    layout->addWidget(panes_, 1);
    modeLine_ = makeModeLine(app_, commandAction(app_), column);
    layout->addWidget(modeLine_);
    echo_ = new EchoArea(hub, ShellClock::eventLoop(), column);
    layout->addWidget(echo_);

    connect(&session, &ShellSession::focusedChanged, this, &EditorWindow::refreshTitle);
    connect(&session, &ShellSession::openPathsChanged, this, &EditorWindow::refreshTitle);
    connect(&session, &ShellSession::dirtyPathsChanged, this, &EditorWindow::refreshTitle);
    connect(window_.get(), &WindowModel::focusedChanged, this, &EditorWindow::refreshTitle);
    const auto followPanes = [this] {
        if (!window_) {
            return;
        }
        for (const auto& [id, held] : window_->panes()) {
            connect(held.get(), &EditorPane::pathChanged, this, &EditorWindow::refreshTitle,
                    Qt::UniqueConnection);
        }
    };
    followPanes();
    connect(window_.get(), &WindowModel::panesChanged, this, followPanes);
    refreshTitle();
}

void EditorWindow::refreshTitle() {
    if (!window_) {
        return;
    }
    ShellSession& session = app_.session();
    const ShellSession::Pane pane = window_->focusedPane();
    const std::optional<std::u16string> path = pane ? pane->path() : std::nullopt;
    const QString name =
        path ? QString::fromStdU16String(session.bufferName(*path)) : QStringLiteral("quivane");
    setWindowTitle(name + QStringLiteral("[*]"));
    // As the main window's: the mark follows the frame of the key that set it.
    markModifiedAfterFrame(*this, titleMark_, [this] { return !app_.session().dirtyPaths().empty(); });
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // Nothing to ask: the buffers stay open in the session.
    retire();
    event->accept();
}

void EditorWindow::retire() {
    if (!window_) {
        return;
    }
    const std::shared_ptr<WindowModel> model = std::exchange(window_, nullptr);
    AppCommands& hub = app_.commands();
    // The cached views leave the pane cells before the cells go.
    for (const PaneID& id : model->layout().panes()) {
        hub.store().releasePane(id);
    }
    delete panes_;
    panes_ = nullptr;
    model->closeAll();
    std::erase(hub.store().windows, model);
    hub.setEditor(nullptr);
    if (!hub.store().windows.empty()) {
        // The window left in front gives the keys back to the text of its
        // focused pane once it is active again. Its own focus may have moved
        // meanwhile: a prompt answered in this window shows in every echo
        // area, and when the main window's answer field hid, Qt handed that
        // window's focus to the next widget in its chain, the sidebar's search.
        const std::shared_ptr<WindowModel> first = hub.store().windows.front();
        if (!hub.prompt()) {
            first->activate(hub);
        } else if (const std::optional<std::u16string> path = first->focusedPane()->path()) {
            // A prompt left open keeps the keys in that window's echo area;
            // its answer gives them back to this editor's text.
            first->focus(first->focused());
            hub.setEditor(hub.store().editor(*path));
        }
    }
}

} // namespace quivane
