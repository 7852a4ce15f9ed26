#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractItemModel>
#include <QColor>

#include "OrgApp/Workspace/FileTree.h"

namespace quivane {

// The rows of the file sidebar: one top-level row per root folder (drawn as
// its section header), below it the root's tree as the workspace model
// builds it. Only file rows can be selected, so the selection always names
// a file; folders, roots and files being downloaded never do.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum class Kind { root, folder, file, placeholder };
    enum Role {
        pathRole = Qt::UserRole + 1, // the row's absolute path (QString)
        filePathRole,                // a file row's path, else empty
        symbolRole,                  // the icon's symbol name
        kindRole,                    // Kind as an int
    };

    // The colours rows use: the theme's faces where it sets them.
    struct Colors {
        std::optional<QColor> foreground; // "sidebar-foreground"
        std::optional<QColor> header;     // "sidebar-header"
        QColor secondary;
    };

    explicit SidebarModel(QObject* parent = nullptr);

    // Replaces every row: the roots in order, each with its tree, which the
    // model keeps (rows read their names and paths from it).
    void setRoots(std::vector<FileTreeNode> roots);
    void setColors(Colors colors);

    // The symbol name of a tree row's icon.
    static QString symbol(const FileTreeNode& node);
    // The collapsed roots stored under "collapsedFolders": paths separated by
    // line feeds, empty pieces dropped.
    static std::set<std::string> parseCollapsed(std::u16string_view text);
    // The set sorted by plain byte order, joined by line feeds.
    static std::u16string formatCollapsed(const std::set<std::string>& collapsed);

    QModelIndex indexOf(const std::string& path) const;
    Kind kind(const QModelIndex& index) const;
    std::string path(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Row {
        const FileTreeNode* node = nullptr; // in trees_
        Kind kind = Kind::file;
        FileKind fileKind = FileKind::org;
        QString symbol;
        int parent = -1; // index into rows_, -1 for a root
        int position = 0;
        std::vector<int> children;
    };
    void add(const FileTreeNode& node, int parent, Kind kind);

    std::vector<FileTreeNode> trees_;
    std::vector<Row> rows_;
    std::vector<int> roots_;
    Colors colors_;
};

// The icon for a symbol name: the desktop theme's, else the style's.
QIcon sidebarIcon(const QString& symbol);

} // namespace quivane
