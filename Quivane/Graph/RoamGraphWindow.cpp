/*
 * Feeds a graph view from the session, the workspace and the commands, and sends clicked notes
 * back to the commands. Signals about selection, files, focus, panes and edits all lead to one
 * method that recomputes the caret's note and a version triple and passes both to the view. The
 * view calls back here when it needs the graph, which is built from the workspace index with the
 * open documents laid over it.
 */
#include "Quivane/Graph/RoamGraphWindow.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Theme/ThemeColor.h"

namespace quivane {

RoamGraphWindow::RoamGraphWindow(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), workspace_(context_.workspace),
      session_(context_.session), commands_(context_.commands) {
    setObjectName(QStringLiteral("graph"));
    setWindowTitle(QStringLiteral("Graph"));
    setMinimumSize(420, 320);
    resize(900, 700);
    theme_ = new ThemeHost(this);
    // Without a workspace or settings the window stays empty. Returning before any signal is
    // connected matters, because follow() uses view_ unchecked.
    if (!workspace_ || !context_.settings) return;
    // Kept equal to the version the view is built with, so the first signal that changes nothing
    // causes no reload.
    shown_ = version();
    view_ = new RoamGraphView([this] { return load(); }, current(), shown_,
                              [this](const HeadingLocation& location) { open(location); }, *context_.settings,
                              this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // Every input that moves the caret's note or the graph's version.
    const auto followAll = [this] { follow(); };
    if (commands_) connect(commands_, &AppCommands::selectionChanged, this, followAll);
    if (workspace_) {
        connect(workspace_, &WorkspaceModel::filesChanged, this, followAll);
        connect(workspace_, &WorkspaceModel::changedFileChanged, this, followAll);
    }
    if (session_) {
        connect(session_, &DocumentSession::focusedChanged, this, [this] {
            followPanes();
            follow();
        });
        connect(session_, &DocumentSession::panesChanged, this, [this] {
            followPanes();
            follow();
        });
        followPanes();
    }
}

// Runs again whenever the focus or the set of panes changes. The unique connection keeps a pane
// already followed from being connected twice; it needs a member function, as Qt can't compare
// lambdas.
void RoamGraphWindow::followPanes() {
    if (!session_) return;
    for (const std::shared_ptr<EditorPane>& pane : session_->panes()) {
        connect(pane.get(), &EditorPane::editVersionChanged, this, &RoamGraphWindow::follow,
                Qt::UniqueConnection);
        connect(pane.get(), &EditorPane::pathChanged, this, &RoamGraphWindow::follow, Qt::UniqueConnection);
    }
}

// Safe to call for any signal, since unchanged inputs lead to no reload. If note and version both
// change in local mode, the view may start two reloads and keeps the later one.
void RoamGraphWindow::follow() {
    view_->setCurrent(current());
    const RoamGraphView::Version now = version();
    if (now != shown_) {
        shown_ = now;
        view_->setVersion(now);
        Q_EMIT versionChanged(now);
    }
}

// Gives the node at the caret of the focused document, or none when there is no session, no
// commands, no path, or the path isn't among the open documents.
std::optional<std::u16string> RoamGraphWindow::current() const {
    if (!session_ || !commands_) return std::nullopt;
    const std::optional<std::u16string> path = session_->path();
    if (!path) return std::nullopt;
    const bool denote = context_.settings && OrgPreferences::usesDenote(*context_.settings);
    const std::int64_t caret = commands_->selection().start;
    // The live document, not a copy of it and its history: its model stays
    // cached there from one caret move to the next.
    std::optional<std::u16string> found;
    session_->readOpenDocuments([&](const std::u16string& open, const DocumentState& document) {
        if (open == *path) found = RoamGraph::current(document.model(), caret, *path, denote);
    });
    return found;
}

// Three counters that are compared for difference, not order; a missing source counts as 0. Moving
// the focus from a pane with 5 edits to one with 2 therefore also makes a new version.
RoamGraphView::Version RoamGraphWindow::version() const {
    const std::int64_t files = workspace_ ? static_cast<std::int64_t>(workspace_->files().size()) : 0;
    std::int64_t edits = 0;
    if (session_ && session_->focused()) edits = session_->focused()->editVersion();
    std::int64_t changed = 0;
    if (workspace_ && workspace_->changedFile()) changed = workspace_->changedFile()->version;
    return {files, edits, changed};
}

RoamGraph RoamGraphWindow::load() const {
    if (!workspace_) return {};
    const bool denote = context_.settings && OrgPreferences::usesDenote(*context_.settings);
    try {
        std::vector<WorkspaceModel::OverlaySource> sources;
        if (session_) {
            session_->readOpenDocuments([&](const std::u16string& path, const DocumentState& document) {
                // A document that yields no overlay source is left out, and the index alone speaks
                // for it.
                if (auto source = WorkspaceModel::overlaySource(path, document))
                    sources.push_back(std::move(*source));
            });
        }
        return RoamGraph::ofIndex(workspace_->index(), workspace_->overlay(sources), denote);
    } catch (const std::exception&) {
        // The graph never fails: what cannot be read shows as nothing.
        return {};
    }
}

void RoamGraphWindow::open(const HeadingLocation& location) const {
    if (!commands_) return;
    // The jump needs a main window to land in, so a closed one is opened first. That call runs
    // other code, and commands_ is tested again after it.
    if (!commands_->mainWindowOpen() && context_.openWindow) context_.openWindow(u"main");
    if (commands_) commands_->jump(utf8ToUtf16(location.path), location.start);
}

void RoamGraphWindow::keyPressEvent(QKeyEvent* event) {
    // A key no control took comes here; the window closes after it.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // Queued so that this handler returns before the window closes. The keypad flag is ignored
        // above, while Escape with Shift or another modifier goes to the base class.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quivane
