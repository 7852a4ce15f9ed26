#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // Replaces every row: the roots in order, each with its tree.
    void setRoots(std::vector<FileTreeNode> roots);
    // Shows the tree of each root over the workspace's lists, row for row
    // as FileTreeNode::build makes it. When only the file list changed since
    // the last call, and by a few files, the rows of the files that came and
    // went (with the folders that now hold them or nothing) are inserted and
    // removed in place, so the view keeps what is open and selected and no
    // other row is made again; anything else replaces every row.
    void setLists(const std::vector<std::string>& roots, const std::vector<FileEntry>& files,
                  const std::set<std::string>& downloading);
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
        std::string name;
        std::string path;
        Kind kind = Kind::file;
        FileKind fileKind = FileKind::org;
        QString symbol;
        Row* parent = nullptr; // none for a root
        int position = 0;      // among its parent's children
        std::vector<Row*> children;
        std::size_t order = 0;  // a file's place in the file list
        std::uint64_t seen = 0; // the last update that found the file
        std::size_t root = 0;   // into index_
    };
    struct Root {
        Row* row;
        std::unordered_map<std::string_view, Row*> folders; // by path, keys in the rows
    };

    Row* make(std::string_view name, std::string_view path, Kind kind, Row* parent);
    void release(Row* row);
    void clearRows();
    Row* addTree(const FileTreeNode& node, Row* parent, Kind kind, Root& root);
    void build(const std::vector<std::string>& roots, const std::vector<FileEntry>& files,
               const std::set<std::string>& downloading);
    bool update(const std::vector<FileEntry>& files);
    Root* rootOf(const std::string& path);
    Row* folderFor(Root& root, const std::vector<std::string_view>& parts, bool announce);
    void insert(Row* parent, Row* row);
    void remove(Row* row);
    void sortChildren(Row& row);
    static bool before(const Row& a, const Row& b);
    QModelIndex indexOfRow(const Row* row) const;
    const Row& rowAt(const QModelIndex& index) const;

    std::deque<Row> pool_;    // rows never move; spare ones are reused
    std::size_t unused_ = 0;  // rows of pool_ from here on are free
    std::vector<Row*> spare_; // rows freed below unused_
    std::vector<Row*> roots_;
    std::vector<Root> index_;                                 // in the order of roots_
    std::unordered_map<std::string_view, Row*> files_;        // by path
    std::vector<Row*> listed_;                                // the file rows in the order of the file list
    std::unordered_map<std::string_view, Row*> placeholders_; // by path, the first root's
    // What the rows were made from, when setLists made them.
    bool fromLists_ = false;
    bool duplicates_ = false; // a path twice in the file list
    std::vector<std::string> rootPaths_;
    std::set<std::string> downloading_;
    std::uint64_t generation_ = 0;
    Colors colors_;
};

// The icon for a symbol name: the desktop theme's, else the style's.
QIcon sidebarIcon(const QString& symbol);

} // namespace quivane
