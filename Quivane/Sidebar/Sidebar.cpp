#include "Quivane/Sidebar/Sidebar.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sidebar/SidebarBar.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane {

namespace {

QString lastComponent(const std::string& path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    return QString::fromStdString(std::string(slash == std::string_view::npos ? p : p.substr(slash + 1)));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::optional<QColor> qcolor(const std::optional<RGBA>& c) {
    if (!c) return std::nullopt;
    return QColor::fromRgbF(static_cast<float>(c->red), static_cast<float>(c->green),
                            static_cast<float>(c->blue), static_cast<float>(c->alpha));
}

// The tree of the sidebar: a right click asks for a row's menu without
// choosing the row, so it opens nothing.
class SidebarTree : public QTreeView {
  public:
    using QTreeView::QTreeView;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QTreeView::mousePressEvent(event);
    }
};

} // namespace

void setPlainInformativeText(QMessageBox& box, const QString& text) {
    box.setInformativeText(text);
    // Names in messages come from the disk: never read as markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

std::u16string FileOperation::title() const {
    if (const auto* c = std::get_if<Create>(&value)) {
        return u"New file in \u201C" + lastComponent(c->folder).toStdU16String() + u"\u201D";
    }
    if (const auto* r = std::get_if<Rename>(&value)) {
        return u"Rename \u201C" + lastComponent(r->path).toStdU16String() + u"\u201D";
    }
    return u"Move \u201C" + lastComponent(std::get<Trash>(value).path).toStdU16String() +
           u"\u201D to the Trash?";
}

Sidebar::Sidebar(WorkspaceModel& workspace, DocumentSession& document, ShellSession& session, Alerts& alerts,
                 SettingsStore& settings, Actions actions, QWidget* parent)
    : QWidget(parent), workspace_(workspace), document_(document), session_(session), alerts_(alerts),
      settings_(settings), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new SidebarTree(this);
    view_->setObjectName(QStringLiteral("sidebarTree"));
    view_->setHeaderHidden(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setUniformRowHeights(true);
    view_->setExpandsOnDoubleClick(true);
    model_ = new SidebarModel(this);
    view_->setModel(model_);
    layout->addWidget(view_, 1);
    // Stays while the index cannot be written, unlike the echo area's messages.
    auto* indexNotice = new QLabel(this);
    indexNotice->setObjectName(QStringLiteral("indexNotice"));
    indexNotice->setWordWrap(true);
    indexNotice->setTextFormat(Qt::PlainText);
    indexNotice->setContentsMargins(8, 4, 8, 4);
    indexNotice->setForegroundRole(QPalette::PlaceholderText);
    const auto showIndexProblem = [this, indexNotice] {
        const std::optional<std::u16string>& problem = workspace_.indexProblem();
        indexNotice->setText(problem ? QString::fromStdU16String(*problem) : QString());
        indexNotice->setVisible(problem.has_value());
    };
    showIndexProblem();
    connect(&workspace_, &WorkspaceModel::indexProblemChanged, this, showIndexProblem);
    layout->addWidget(indexNotice);

    bar_ = new SidebarBar([this] { return WindowSettings::boolean(settings_, "sidebarAgenda"); },
                          [this](bool on) {
                              try {
                                  settings_.set("sidebarAgenda", on);
                              } catch (const std::exception&) {
                                  // Kept in memory; the store writes it with its next change.
                              }
                          },
                          this);
    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("addFolder"));
    add->setText(QStringLiteral("Add Folder…"));
    add->setAccessibleName(add->text());
    add->setIcon(sidebarIcon(QStringLiteral("plus")));
    add->setToolTip(QStringLiteral("Add a folder (Ctrl+Shift+O)"));
    connect(add, &QToolButton::clicked, this, [this] {
        if (actions_.addFolder) actions_.addFolder();
    });
    bar_->addControl(add);
    remove_ = new QToolButton;
    remove_->setObjectName(QStringLiteral("removeFolder"));
    remove_->setText(QStringLiteral("Remove Folder"));
    remove_->setAccessibleName(remove_->text());
    remove_->setIcon(sidebarIcon(QStringLiteral("minus")));
    remove_->setToolTip(QStringLiteral("Remove a folder from the sidebar"));
    remove_->setPopupMode(QToolButton::InstantPopup);
    remove_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    removeMenu_ = new QMenu(remove_);
    remove_->setMenu(removeMenu_);
    bar_->addControl(remove_);
    layout->addWidget(bar_);

    connect(view_, &QTreeView::customContextMenuRequested, this, &Sidebar::showMenu);
    const auto disclosed = [this](const QModelIndex& index, bool open) {
        const std::string path = model_->path(index);
        if (model_->kind(index) == SidebarModel::Kind::root) {
            if (!applying_) setExpanded(path, open);
        } else if (open) {
            // Folders opened to show the selection count too: a change of
            // the files keeps open exactly what was open.
            openFolders_.insert(path);
        } else {
            openFolders_.erase(path);
        }
    };
    connect(view_, &QTreeView::expanded, this, [disclosed](const QModelIndex& i) { disclosed(i, true); });
    connect(view_, &QTreeView::collapsed, this, [disclosed](const QModelIndex& i) { disclosed(i, false); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (applying_) return;
        const QModelIndexList chosen = view_->selectionModel()->selectedIndexes();
        if (chosen.size() != 1) return;
        const QString file = chosen.front().data(SidebarModel::filePathRole).toString();
        if (file.isEmpty()) return;
        selection_ = file.toStdU16String();
        if (actions_.select) actions_.select(selection_);
    });
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &Sidebar::rebuild);
    connect(&workspace_, &WorkspaceModel::rootsChanged, this, &Sidebar::rebuild);
    connect(&workspace_, &WorkspaceModel::downloadingChanged, this, &Sidebar::rebuild);
    settingsToken_ = settings_.observe([this, alive = std::weak_ptr<bool>(alive_)](const std::string& key) {
        if (alive.expired()) return;
        if (key == "sidebarAgenda") {
            bar_->refresh();
        } else if (key == "collapsedFolders") {
            applyExpansion();
        } else if (key == "theme" || key == "themeName") {
            refreshColors();
        }
    });
    refreshColors();
    rebuild();
}

Sidebar::~Sidebar() {
    settings_.unobserve(settingsToken_);
}

void Sidebar::refreshColors() {
    const ThemeSpec theme = WindowSettings::theme(settings_);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    SidebarModel::Colors colors;
    colors.foreground = qcolor(theme.color(u"sidebar-foreground", dark));
    colors.header = qcolor(theme.color(u"sidebar-header", dark));
    colors.secondary = palette().color(QPalette::PlaceholderText);
    model_->setColors(colors);
    const std::optional<QColor> background = qcolor(theme.color(u"sidebar-background", dark));
    QPalette shown = view_->palette();
    shown.setColor(QPalette::Base, background ? *background : palette().color(QPalette::Base));
    view_->setPalette(shown);
    bar_->setColors(colors.foreground, background);
}

void Sidebar::rebuild() {
    // The rows follow the workspace's lists; most changes touch a few files,
    // whose rows alone are inserted or removed.
    applying_ = true;
    model_->setLists(workspace_.rootPaths(), workspace_.files(), workspace_.downloading());
    applying_ = false;
    applyExpansion();
    setSelection(selection_);
    // Without its row the selection leaves no current row behind, as when
    // every row is made again.
    if (!selection_ || !model_->indexOf(utf16ToUtf8(*selection_)).isValid()) {
        view_->selectionModel()->clearCurrentIndex();
    }
    refreshRemoveMenu();
}

void Sidebar::refreshRemoveMenu() {
    removeMenu_->clear();
    const std::vector<std::string> roots = workspace_.rootPaths();
    for (const std::string& root : roots) {
        QAction* action = removeMenu_->addAction(lastComponent(root));
        connect(action, &QAction::triggered, this, [this, root] { confirmRemoval(root); });
    }
    remove_->setEnabled(!roots.empty());
}

void Sidebar::applyExpansion() {
    const std::set<std::string> collapsed =
        SidebarModel::parseCollapsed(WindowSettings::text(settings_, "collapsedFolders"));
    applying_ = true;
    for (int i = 0; i < model_->rowCount(); ++i) {
        const QModelIndex root = model_->index(i, 0);
        view_->setExpanded(root, !collapsed.contains(model_->path(root)));
    }
    for (const std::string& folder : openFolders_) {
        const QModelIndex index = model_->indexOf(folder);
        if (index.isValid()) view_->setExpanded(index, true);
    }
    applying_ = false;
}

void Sidebar::setExpanded(const std::string& root, bool expanded) {
    std::set<std::string> collapsed =
        SidebarModel::parseCollapsed(WindowSettings::text(settings_, "collapsedFolders"));
    if (expanded) {
        collapsed.erase(root);
    } else {
        collapsed.insert(root);
    }
    try {
        settings_.set("collapsedFolders", SidebarModel::formatCollapsed(collapsed));
    } catch (const std::exception&) {
        // Kept in memory; the store writes it with its next change.
    }
    applyExpansion();
}

void Sidebar::setSelection(const std::optional<std::u16string>& path) {
    selection_ = path;
    const QModelIndex index = path ? model_->indexOf(utf16ToUtf8(*path)) : QModelIndex();
    applying_ = true;
    if (index.isValid()) {
        if (view_->currentIndex() != index || !view_->selectionModel()->isSelected(index)) {
            view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        view_->scrollTo(index);
    } else {
        view_->selectionModel()->clearSelection();
    }
    applying_ = false;
}

void Sidebar::showMenu(const QPoint& at) {
    const QModelIndex index = view_->indexAt(at);
    if (!index.isValid()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sidebarMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (model_->kind(index) == SidebarModel::Kind::root) {
        fillFolderMenu(*menu, model_->path(index));
    } else {
        fillFileMenu(*menu, index);
    }
    menu->popup(view_->viewport()->mapToGlobal(at));
}

void Sidebar::fillFolderMenu(QMenu& menu, const std::string& root) {
    connect(menu.addAction(QStringLiteral("New File…")), &QAction::triggered, this,
            [this, root] { ask(FileOperation{FileOperation::Create{root}}, u""); });
    menu.addSeparator();
    const bool collapsed =
        SidebarModel::parseCollapsed(WindowSettings::text(settings_, "collapsedFolders")).contains(root);
    connect(menu.addAction(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse")),
            &QAction::triggered, this, [this, root, collapsed] { setExpanded(root, collapsed); });
    connect(menu.addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this, [this, root] {
        if (actions_.reveal) actions_.reveal(utf8ToUtf16(root));
    });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Remove from Sidebar…")), &QAction::triggered, this,
            [this, root] { confirmRemoval(root); });
}

void Sidebar::fillFileMenu(QMenu& menu, const QModelIndex& index) {
    const std::string path = model_->path(index);
    const std::string folder = model_->kind(index) == SidebarModel::Kind::folder ? path : folderOf(path);
    connect(menu.addAction(QStringLiteral("New File…")), &QAction::triggered, this,
            [this, folder] { ask(FileOperation{FileOperation::Create{folder}}, u""); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Rename…")), &QAction::triggered, this, [this, path] {
        ask(FileOperation{FileOperation::Rename{path}}, lastComponent(path).toStdU16String());
    });
    connect(menu.addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this, [this, path] {
        if (actions_.reveal) actions_.reveal(utf8ToUtf16(path));
    });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Move to Trash…")), &QAction::triggered, this,
            [this, path] { ask(FileOperation{FileOperation::Trash{path}}, u""); });
}

void Sidebar::confirmRemoval(const std::string& root) {
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("removeRoot"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Remove Folder"));
    box->setText(QStringLiteral("Remove “") + lastComponent(root) + QStringLiteral("” from the sidebar?"));
    box->setTextFormat(Qt::PlainText);
    setPlainInformativeText(*box, QStringLiteral("The folder and its files stay on disk."));
    QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, root](QAbstractButton* button) {
        if (button != remove) return;
        try {
            workspace_.removeRoot(root);
        } catch (const std::exception&) {
            // The sections show whatever roots the model still holds.
        }
    });
    box->open();
}

} // namespace quivane
