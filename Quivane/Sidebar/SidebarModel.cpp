/*
 * Keeps the tree of roots, folders, files and downloads that a Qt view shows, and answers the
 * view's questions about text, icon and colour. New lists come in through setLists, which changes
 * rows in place when only the files differ and otherwise builds the tree again inside a model
 * reset; setRoots takes a finished tree instead. Rows live in a pool and are recycled, while
 * parents, path maps and model indexes refer to them by pointer. Each row also stores its position
 * among its siblings, which must be right whenever an index is made from it.
 */
#include "Quivane/Sidebar/SidebarModel.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStyle>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/FileTypes.h"

namespace quivane {

SidebarModel::SidebarModel(QObject* parent) : QAbstractItemModel(parent) {}

namespace {

// The entry's own kind decides first, and only FileKind::other goes on to the file type of the
// path. An image in conflict therefore shows the warning triangle, not the photo.
QString fileSymbol(FileKind kind, const std::string& path) {
    switch (kind) {
    case FileKind::org:
        return QStringLiteral("doc.text");
    case FileKind::archive:
        return QStringLiteral("archivebox");
    case FileKind::conflict:
        return QStringLiteral("exclamationmark.triangle");
    case FileKind::other:
        break;
    }
    switch (FileTypes::kind(utf8ToUtf16(path))) {
    case FileTypes::Kind::none:
        return QStringLiteral("doc");
    case FileTypes::Kind::image:
        return QStringLiteral("photo");
    case FileTypes::Kind::pdf:
        return QStringLiteral("doc.richtext");
    case FileTypes::Kind::audioVideo:
        return QStringLiteral("play.rectangle");
    case FileTypes::Kind::sourceCode:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case FileTypes::Kind::text:
        return QStringLiteral("doc.plaintext");
    case FileTypes::Kind::other:
        break;
    }
    return QStringLiteral("doc");
}

} // namespace

// Downloading is tested first, because a node still on its way may have no file entry and would
// otherwise be drawn as a folder.
QString SidebarModel::symbol(const FileTreeNode& node) {
    if (node.isDownloading) return QStringLiteral("icloud.and.arrow.down");
    if (!node.file) return QStringLiteral("folder");
    return fileSymbol(node.file->kind, node.path);
}

// Takes the icon from the desktop theme, with a pixmap of the application style where the theme
// has none. The cache is a plain static without a lock, so calls belong on the GUI thread.
QIcon sidebarIcon(const QString& symbol) {
    // Looked up once per symbol: rows ask for their icon on every paint.
    static QHash<QString, QIcon> icons;
    if (const auto found = icons.constFind(symbol); found != icons.constEnd()) {
        return *found;
    }
    struct Mapping {
        const char* symbol;
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    static const Mapping mappings[] = {
        {"folder", "folder", QStyle::SP_DirIcon},
        {"doc.text", "text-x-generic", QStyle::SP_FileIcon},
        {"archivebox", "package-x-generic", QStyle::SP_DriveHDIcon},
        {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"icloud.and.arrow.down", "folder-download", QStyle::SP_ArrowDown},
        {"photo", "image-x-generic", QStyle::SP_FileIcon},
        {"doc.richtext", "application-pdf", QStyle::SP_FileIcon},
        {"play.rectangle", "video-x-generic", QStyle::SP_MediaPlay},
        {"chevron.left.forwardslash.chevron.right", "text-x-script", QStyle::SP_FileIcon},
        {"doc.plaintext", "text-x-generic", QStyle::SP_FileIcon},
        {"doc", "text-x-generic", QStyle::SP_FileIcon},
        {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
        {"minus", "list-remove", QStyle::SP_TrashIcon},
        {"calendar", "x-office-calendar", QStyle::SP_FileDialogDetailedView},
    };
    for (const Mapping& m : mappings) {
        if (symbol == QLatin1String(m.symbol)) {
            return icons[symbol] = QIcon::fromTheme(QLatin1String(m.theme),
                                                    QApplication::style()->standardIcon(m.fallback));
        }
    }
    // A symbol missing from the table gets the generic file icon, and that answer is cached too.
    return icons[symbol] = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// Reads one path per line and skips empty lines. For "a\n\nb" the ends are 1, 2 and 4: "a" goes
// in, the empty piece at 2 is dropped, "b" goes in, and start becomes 5, past the size of 4, which
// ends the loop.
std::set<std::string> SidebarModel::parseCollapsed(std::u16string_view text) {
    std::set<std::string> out;
    const std::string bytes = utf16ToUtf8(text);
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) out.insert(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The counterpart of parseCollapsed: newlines stand between the paths with none at the end, and an
// empty set gives empty text, which reads back as an empty set.
std::u16string SidebarModel::formatCollapsed(const std::set<std::string>& collapsed) {
    // A std::set of UTF-8 strings is already in byte order, which is code-point order.
    std::string out;
    for (const std::string& path : collapsed) {
        if (!out.empty()) out += '\n';
        out += path;
    }
    return utf8ToUtf16(out);
}

namespace {

using TreePaths::components;
using TreePaths::lastComponent;
using TreePaths::relativeOf;

// More files changed at once than this (a checkout, a sync) cost less as
// one new set of rows than as rows inserted and removed one by one.
constexpr std::size_t mostChangesInPlace = 512;

} // namespace

// Takes a released row first, then a pool row left over from before the last clearRows, and only
// then grows the pool. Row pointers are kept all over the model, so pool_ must be a container that
// doesn't move its elements when it grows. The root field isn't set here; the callers whose rows
// need it set it.
SidebarModel::Row* SidebarModel::make(std::string_view name, std::string_view path, Kind kind, Row* parent) {
    Row* row;
    if (!spare_.empty()) {
        row = spare_.back();
        spare_.pop_back();
    } else if (unused_ < pool_.size()) {
        row = &pool_[unused_++]; // in the order they were made, which the next walk follows
    } else {
        row = &pool_.emplace_back();
        // Counts the new row as used, or the next call would hand it out again.
        unused_ = pool_.size();
    }
    // Assigned, so a reused row keeps the memory its strings had.
    row->name.assign(name);
    row->path.assign(path);
    row->kind = kind;
    row->fileKind = FileKind::org;
    row->symbol = kind == Kind::file          ? QString()
                  : kind == Kind::placeholder ? QStringLiteral("icloud.and.arrow.down")
                                              : QStringLiteral("folder");
    row->parent = parent;
    row->position = 0;
    row->children.clear();
    row->order = 0;
    row->seen = 0;
    return row;
}

// Gives back the row with everything below it. The path maps aren't touched, so the caller has to
// erase their entries first.
void SidebarModel::release(Row* row) {
    for (Row* child : row->children)
        release(child);
    row->children.clear();
    spare_.push_back(row);
}

// The rows stay in the pool and setting unused_ to 0 offers them all again. spare_ has to be
// emptied with it, or a row could be handed out twice. Call this only within a model reset, since
// existing indexes point at these rows.
void SidebarModel::clearRows() {
    spare_.clear();
    unused_ = 0;
    roots_.clear();
    index_.clear();
    files_.clear();
    listed_.clear();
    placeholders_.clear();
    fromLists_ = false;
    duplicates_ = false;
}

// Folders first, each group in browser order of the names; equal names
// keep folders in byte order of their names, then files in the order of the
// file list, then downloads in byte order of their paths, as the
// workspace's tree has them.
bool SidebarModel::before(const Row& a, const Row& b) {
    const bool aFolder = a.kind == Kind::folder, bFolder = b.kind == Kind::folder;
    if (aFolder != bFolder) return aFolder;
    if (a.name != b.name) {
        // Both references are held at once, so looking up the second key must not invalidate the
        // first. Different names can share a key; folders are then told apart by name, the rest by
        // the tests below.
        const std::string& ka = browserSortKey(a.name);
        const std::string& kb = browserSortKey(b.name);
        if (ka != kb) return ka < kb;
        if (aFolder) return a.name < b.name;
    }
    // Here both are folders or neither is, so differing kinds mean a file and a download, and the
    // file goes first.
    if (a.kind != b.kind) return a.kind == Kind::file;
    if (a.kind == Kind::file) return a.order < b.order;
    return a.path < b.path;
}

// Sorts a whole subtree and numbers its rows. The order must agree with before, because insert
// later searches these lists with it.
void SidebarModel::sortChildren(Row& row) {
    if (row.children.size() > 1) {
        // The keys looked up once per child, not once per comparison.
        struct Keyed {
            const std::string* key;
            Row* row;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(row.children.size());
        for (Row* child : row.children)
            keyed.push_back({&browserSortKey(child->name), child});
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            const bool aFolder = a.row->kind == Kind::folder, bFolder = b.row->kind == Kind::folder;
            if (aFolder != bFolder) return aFolder;
            if (*a.key != *b.key) return *a.key < *b.key;
            return before(*a.row, *b.row);
        });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            row.children[i] = keyed[i].row;
    }
    // Outside the size test, because a single child needs its position too and may itself be a
    // folder to sort.
    for (std::size_t i = 0; i < row.children.size(); ++i) {
        row.children[i]->position = static_cast<int>(i);
        if (row.children[i]->kind == Kind::folder) sortChildren(*row.children[i]);
    }
}

// Adds a node and its subtree in the order given, without sorting. The maps keep the first row of
// a path that occurs twice.
SidebarModel::Row* SidebarModel::addTree(const FileTreeNode& node, Row* parent, Kind kind, Root& root) {
    Row* row = make(node.name, node.path, kind, parent);
    if (node.file) {
        row->fileKind = node.file->kind;
        row->symbol = symbol(node);
        files_.try_emplace(row->path, row);
    } else if (kind == Kind::folder) {
        root.folders.try_emplace(row->path, row);
    } else if (kind == Kind::placeholder) {
        placeholders_.try_emplace(row->path, row);
    }
    // A root has no parent row; setRoots gives it its position.
    if (parent) {
        row->position = static_cast<int>(parent->children.size());
        parent->children.push_back(row);
    }
    if (node.children) {
        for (const FileTreeNode& child : *node.children) {
            addTree(child, row,
                    child.isDownloading ? Kind::placeholder
                    : child.file        ? Kind::file
                                        : Kind::folder,
                    root);
        }
    }
    return row;
}

// clearRows leaves fromLists_ false, so the next setLists builds from the lists instead of trying
// to update this tree.
void SidebarModel::setRoots(std::vector<FileTreeNode> roots) {
    beginResetModel();
    clearRows();
    index_.reserve(roots.size());
    for (const FileTreeNode& tree : roots) {
        Root& root = index_.emplace_back(Root{nullptr, {}});
        root.row = addTree(tree, nullptr, Kind::root, root);
        root.row->position = static_cast<int>(roots_.size());
        roots_.push_back(root.row);
    }
    endResetModel();
}

// Finds the row that should hold the last part, making missing folders on the way. For root "/n"
// and the parts a, b, c.org it looks up "/n/a", then "/n/a/b", and returns the latter; a single
// part returns the root. With announce each new folder is inserted in sorted place and the views
// are told; without it, folders are just appended, for build to sort at the end.
SidebarModel::Row* SidebarModel::folderFor(Root& root, const std::vector<std::string_view>& parts,
                                           bool announce) {
    Row* at = root.row;
    std::string path;
    // Written as i + 1 so that empty parts end the loop at once; size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        path.assign(at->path).append("/").append(parts[i]);
        const auto found = root.folders.find(path);
        if (found != root.folders.end()) {
            at = found->second;
            continue;
        }
        Row* folder = make(parts[i], path, Kind::folder, at);
        // Kept as an index into index_, which the given root must therefore be an element of.
        folder->root = static_cast<std::size_t>(&root - index_.data());
        root.folders.emplace(folder->path, folder);
        if (announce) {
            insert(at, folder);
        } else {
            at->children.push_back(folder);
        }
        at = folder;
    }
    return at;
}

// Makes all rows again inside a model reset: roots with their downloads first, then the files,
// then one sort of everything.
void SidebarModel::build(const std::vector<std::string>& roots, const std::vector<FileEntry>& files,
                         const std::set<std::string>& downloading) {
    beginResetModel();
    clearRows();
    // Done before any sorting, since sortChildren holds pointers to the keys while it works.
    trimBrowserSortKeys();
    std::vector<std::string_view> parts;
    index_.reserve(roots.size());
    for (const std::string& path : roots) {
        Root& root = index_.emplace_back(Root{make(lastComponent(path), path, Kind::root, nullptr), {}});
        root.row->position = static_cast<int>(roots_.size());
        roots_.push_back(root.row);
        // With the slash, root "/n/a" doesn't claim "/n/ab/x.org". A download comes as a bare path
        // without its root, so each root picks its own by this prefix.
        const std::string prefix = path + "/";
        for (const std::string& p : downloading) {
            if (!p.starts_with(prefix)) continue;
            components(std::string_view(p).substr(prefix.size()), parts);
            if (parts.empty()) continue;
            Row* folder = folderFor(root, parts, false);
            Row* leaf = make(lastComponent(p), p, Kind::placeholder, folder);
            folder->children.push_back(leaf);
            placeholders_.try_emplace(leaf->path, leaf);
        }
    }
    // The views point into the root rows' paths, which don't change during the build. If a root is
    // listed twice, the first one gets the files, as with rootOf.
    std::unordered_map<std::string_view, Root*> byPath;
    for (Root& root : index_)
        byPath.try_emplace(root.row->path, &root);
    files_.reserve(files.size());
    listed_.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& f = files[i];
        const auto root = byPath.find(f.root);
        if (root == byPath.end()) continue;
        components(relativeOf(f), parts);
        Row* folder = folderFor(*root->second, parts, false);
        Row* leaf = make(lastComponent(f.path), f.path, Kind::file, folder);
        leaf->fileKind = f.kind;
        // The place in the file list, which breaks ties between files in before and lets update
        // see whether the list was reordered.
        leaf->order = i;
        leaf->root = static_cast<std::size_t>(root->second - index_.data());
        listed_.push_back(leaf);
        leaf->symbol = fileSymbol(f.kind, leaf->path);
        folder->children.push_back(leaf);
        // files_ can hold only one row per path, so with a path listed twice update couldn't tell
        // the rows apart; the flag makes it decline.
        if (!files_.try_emplace(leaf->path, leaf).second) duplicates_ = true;
    }
    for (Row* root : roots_)
        sortChildren(*root);
    // Remembered for setLists, which compares the next roots and downloads with these.
    fromLists_ = true;
    rootPaths_ = roots;
    downloading_ = downloading;
    endResetModel();
}

SidebarModel::Root* SidebarModel::rootOf(const std::string& path) {
    for (Root& root : index_) {
        if (root.row->path == path) return &root;
    }
    return nullptr;
}

// The siblings must already be in the order of before, and the row's name, kind and order must be
// set, as they decide its place. Inserting at 1 among three rows renumbers positions 1 to 3; the
// change falls between the begin and end calls, as Qt requires.
void SidebarModel::insert(Row* parent, Row* row) {
    std::vector<Row*>& list = parent->children;
    const auto at = std::upper_bound(list.begin(), list.end(), row,
                                     [](const Row* a, const Row* b) { return before(*a, *b); });
    const int position = static_cast<int>(at - list.begin());
    beginInsertRows(indexOfRow(parent), position, position);
    row->parent = parent;
    list.insert(at, row);
    for (std::size_t i = static_cast<std::size_t>(position); i < list.size(); ++i)
        list[i]->position = static_cast<int>(i);
    endInsertRows();
}

// For rows with a parent, so not for roots. The row is given back for reuse only after the views
// have been told it is gone.
void SidebarModel::remove(Row* row) {
    Row* parent = row->parent;
    std::vector<Row*>& list = parent->children;
    const int position = row->position;
    beginRemoveRows(indexOfRow(parent), position, position);
    list.erase(list.begin() + position);
    for (std::size_t i = static_cast<std::size_t>(position); i < list.size(); ++i)
        list[i]->position = static_cast<int>(i);
    endRemoveRows();
    release(row);
}

// Applies the changes of the file list to the rows in place; false when
// they should rather all be made again.
bool SidebarModel::update(const std::vector<FileEntry>& files) {
    // Each return of false comes before the first row is inserted or removed. Only order and seen
    // may have changed by then, and the build that follows sets them anew.
    if (duplicates_) return false;
    // A new number makes the seen marks of earlier calls void without walking the rows to clear
    // them.
    ++generation_;
    std::vector<std::size_t> added;
    std::vector<Row*> changedKind;
    std::vector<Row*> listed(files.size(), nullptr);
    // The new list is walked beside the old one: a file in the same place
    // as before is found without a look-up.
    std::size_t next = 0; // into listed_
    std::size_t previous = 0;
    bool first = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& f = files[i];
        Row* row = nullptr;
        // next is only a guess: listed_ has no entry for files whose root isn't shown, so places
        // can be shifted. The path is compared, and a miss falls back to the map.
        if (next < listed_.size() && listed_[next]->path == f.path) {
            row = listed_[next];
        } else if (const auto found = files_.find(f.path); found != files_.end()) {
            row = found->second;
        }
        if (row) {
            if (row->seen == generation_) return false;               // a path twice
            if (index_[row->root].row->path != f.root) row = nullptr; // another root: out and in again
        }
        if (!row) {
            added.push_back(i);
            if (added.size() > mostChangesInPlace) return false;
            continue;
        }
        // Files that compare equal keep the order of the list; when the
        // files that stay change their order, every row is made again.
        if (!first && row->order < previous) return false;
        first = false;
        // The old place has to be read before it is overwritten below. If a, b, c had 0, 1, 2 and
        // the new list is a, c, b, then c sets previous to 2 and b, with 1, fails the test above.
        // Leaving b out gives 0 then 2, which passes.
        previous = row->order;
        next = row->order + 1;
        row->order = i;
        row->seen = generation_;
        listed[i] = row;
        if (row->fileKind != f.kind) changedKind.push_back(row);
    }
    std::vector<Row*> removed;
    // The left side is the number of rows kept. With 10 rows listed and 10 new files of which 1 is
    // added, 9 are kept, so one has gone; if the numbers match, the search is skipped.
    if (files.size() - added.size() < listed_.size()) {
        for (Row* row : listed_) {
            if (row->seen != generation_) removed.push_back(row);
        }
        // Both kinds of change count together: 300 removed and 300 added make 600 and lead to a
        // rebuild, while exactly 512 are still done in place.
        if (removed.size() + added.size() > mostChangesInPlace) return false;
    }
    std::vector<std::string_view> parts;
    // Removals go first: a file that changed its root is in both lists under one path, and its old
    // entry must leave files_ before the new row is entered.
    for (Row* row : removed) {
        files_.erase(row->path);
        // Parent and root are read now, because remove gives the row back for reuse.
        Row* parent = row->parent;
        const std::size_t root = row->root;
        remove(row);
        // A folder with nothing left below it has no row.
        while (parent->kind == Kind::folder && parent->children.empty()) {
            // If c.org is the only file in "/n/a/b", row b goes and then row a. The loop stops at
            // the root, which stays even when it is empty.
            Row* up = parent->parent;
            index_[root].folders.erase(parent->path);
            remove(parent);
            parent = up;
        }
    }
    for (std::size_t i : added) {
        const FileEntry& f = files[i];
        Root* root = rootOf(f.root);
        // listed[i] stays null here, and the erase below drops it.
        if (!root) continue;
        components(relativeOf(f), parts);
        // No reset is running, so new folders have to be announced to the views one by one.
        Row* folder = folderFor(*root, parts, true);
        Row* leaf = make(lastComponent(f.path), f.path, Kind::file, folder);
        leaf->fileKind = f.kind;
        leaf->order = i;
        leaf->seen = generation_;
        leaf->root = static_cast<std::size_t>(root - index_.data());
        leaf->symbol = fileSymbol(f.kind, leaf->path);
        insert(folder, leaf);
        files_.emplace(leaf->path, leaf);
        listed[i] = leaf;
    }
    // Files of roots not shown have no row.
    std::erase(listed, nullptr);
    listed_ = std::move(listed);
    // Left until all rows are in place, so the indexes carry final positions. The kind of a file
    // plays no part in sorting, so the row needn't move, and its order already is the place in the
    // new list.
    for (Row* row : changedKind) {
        row->fileKind = files[row->order].kind;
        row->symbol = fileSymbol(row->fileKind, row->path);
        const QModelIndex at = indexOfRow(row);
        Q_EMIT dataChanged(at, at);
    }
    return true;
}

// Only a change in the files can be applied in place; different roots or downloads lead to a full
// build, as does an update that declines.
void SidebarModel::setLists(const std::vector<std::string>& roots, const std::vector<FileEntry>& files,
                            const std::set<std::string>& downloading) {
    if (fromLists_ && roots == rootPaths_ && downloading == downloading_) {
        trimBrowserSortKeys();
        if (update(files)) return;
    }
    build(roots, files, downloading);
}

void SidebarModel::setColors(Colors colors) {
    colors_ = std::move(colors);
    // Without roots the last row would be -1. The dataChanged signal covers the top level only.
    if (!roots_.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
        Q_EMIT layoutChanged(); // every level repaints
    }
}

// A null row gives the invalid index, which in Qt stands for the invisible parent of the top
// level.
QModelIndex SidebarModel::indexOfRow(const Row* row) const {
    return row ? createIndex(row->position, 0, row) : QModelIndex();
}

// The index must be valid and come from this model; callers check the first.
const SidebarModel::Row& SidebarModel::rowAt(const QModelIndex& index) const {
    return *static_cast<const Row*>(index.internalPointer());
}

// Looks among roots, folders, files and then downloads; an unknown path gives an invalid index.
QModelIndex SidebarModel::indexOf(const std::string& path) const {
    // The first row of that path from the top, as the rows are drawn.
    for (const Row* root : roots_) {
        if (root->path == path) return indexOfRow(root);
    }
    for (const Root& root : index_) {
        if (const auto found = root.folders.find(path); found != root.folders.end())
            return indexOfRow(found->second);
    }
    if (const auto found = files_.find(path); found != files_.end()) return indexOfRow(found->second);
    if (const auto found = placeholders_.find(path); found != placeholders_.end())
        return indexOfRow(found->second);
    return {};
}

// An invalid index counts as a root, so callers have to tell the two apart themselves if it
// matters.
SidebarModel::Kind SidebarModel::kind(const QModelIndex& index) const {
    return index.isValid() ? rowAt(index).kind : Kind::root;
}

std::string SidebarModel::path(const QModelIndex& index) const {
    return index.isValid() ? rowAt(index).path : std::string();
}

// Out-of-range requests get an invalid index. A valid one carries the row's pointer, from which
// rowAt, and so parent and data, find the row again.
QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const std::vector<Row*>& list = parent.isValid() ? rowAt(parent).children : roots_;
    if (row >= static_cast<int>(list.size())) return {};
    return createIndex(row, 0, list[static_cast<std::size_t>(row)]);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOfRow(rowAt(child).parent);
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // Only the first column has children. The invalid index has column -1, so it passes and gets
    // the number of roots.
    if (parent.column() > 0) return 0;
    return static_cast<int>(parent.isValid() ? rowAt(parent).children.size() : roots_.size());
}

int SidebarModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& row = rowAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(row.name);
    case Qt::ToolTipRole:
        if (row.kind == Kind::root) return QString::fromStdString(row.path).toHtmlEscaped();
        if (row.kind == Kind::placeholder) return QStringLiteral("Downloading from iCloud");
        return {};
    case Qt::DecorationRole:
        // Roots are drawn as headings without an icon, in the bold font set below.
        return row.kind == Kind::root ? QVariant() : QVariant(sidebarIcon(row.symbol));
    case Qt::ForegroundRole:
        if (row.kind == Kind::root) return colors_.header ? *colors_.header : colors_.secondary;
        // Tested before the general foreground, so a conflict keeps its orange whatever colours
        // are set.
        if (row.kind == Kind::file && row.fileKind == FileKind::conflict) return QColor(255, 149, 0);
        if (row.kind == Kind::placeholder) return colors_.secondary;
        return colors_.foreground ? QVariant(*colors_.foreground) : QVariant();
    case Qt::FontRole:
        if (row.kind == Kind::root) {
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        return {};
    case pathRole:
        return QString::fromStdString(row.path);
    case filePathRole:
        // Empty for anything but a file, so a caller can use it to tell whether a row can be
        // opened as one.
        return row.kind == Kind::file ? QString::fromStdString(row.path) : QString();
    case symbolRole:
        return row.symbol;
    case kindRole:
        return static_cast<int>(row.kind);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Kind k = rowAt(index).kind;
    // Folders, roots and downloads stay enabled but can't be selected, so a selection holds files
    // only.
    return k == Kind::file ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace quivane
