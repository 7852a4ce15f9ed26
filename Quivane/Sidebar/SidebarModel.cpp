#include "Quivane/Sidebar/SidebarModel.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStyle>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Window/FileTypes.h"

namespace quivane {

SidebarModel::SidebarModel(QObject* parent) : QAbstractItemModel(parent) {}

QString SidebarModel::symbol(const FileTreeNode& node) {
    if (node.isDownloading) return QStringLiteral("icloud.and.arrow.down");
    if (!node.file) return QStringLiteral("folder");
    switch (node.file->kind) {
    case FileKind::org:
        return QStringLiteral("doc.text");
    case FileKind::archive:
        return QStringLiteral("archivebox");
    case FileKind::conflict:
        return QStringLiteral("exclamationmark.triangle");
    case FileKind::other:
        break;
    }
    switch (FileTypes::kind(utf8ToUtf16(node.path))) {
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
    return icons[symbol] = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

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

std::u16string SidebarModel::formatCollapsed(const std::set<std::string>& collapsed) {
    // A std::set of UTF-8 strings is already in byte order, which is code-point order.
    std::string out;
    for (const std::string& path : collapsed) {
        if (!out.empty()) out += '\n';
        out += path;
    }
    return utf8ToUtf16(out);
}

void SidebarModel::add(const FileTreeNode& node, int parent, Kind kind) {
    const int at = static_cast<int>(rows_.size());
    Row row;
    row.node = &node;
    row.kind = kind;
    if (node.file) row.fileKind = node.file->kind;
    row.symbol = kind == Kind::root ? QStringLiteral("folder") : symbol(node);
    row.parent = parent;
    if (parent < 0) {
        row.position = static_cast<int>(roots_.size());
        roots_.push_back(at);
    } else {
        row.position = static_cast<int>(rows_[static_cast<std::size_t>(parent)].children.size());
        rows_[static_cast<std::size_t>(parent)].children.push_back(at);
    }
    rows_.push_back(std::move(row));
    if (node.children) {
        for (const FileTreeNode& child : *node.children) {
            add(child, at, child.isDownloading ? Kind::placeholder : child.file ? Kind::file : Kind::folder);
        }
    }
}

void SidebarModel::setRoots(std::vector<FileTreeNode> roots) {
    beginResetModel();
    rows_.clear();
    roots_.clear();
    trees_ = std::move(roots);
    std::size_t count = 0;
    std::vector<const FileTreeNode*> stack;
    for (const FileTreeNode& root : trees_)
        stack.push_back(&root);
    while (!stack.empty()) {
        const FileTreeNode* n = stack.back();
        stack.pop_back();
        ++count;
        if (n->children)
            for (const FileTreeNode& child : *n->children)
                stack.push_back(&child);
    }
    rows_.reserve(count);
    for (const FileTreeNode& root : trees_) {
        add(root, -1, Kind::root);
    }
    endResetModel();
}

void SidebarModel::setColors(Colors colors) {
    colors_ = std::move(colors);
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
        Q_EMIT layoutChanged(); // every level repaints
    }
}

QModelIndex SidebarModel::indexOf(const std::string& path) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].node->path == path) return createIndex(rows_[i].position, 0, static_cast<quintptr>(i));
    }
    return {};
}

SidebarModel::Kind SidebarModel::kind(const QModelIndex& index) const {
    return index.isValid() ? rows_[index.internalId()].kind : Kind::root;
}

std::string SidebarModel::path(const QModelIndex& index) const {
    return index.isValid() ? rows_[index.internalId()].node->path : std::string();
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const std::vector<int>& list = parent.isValid() ? rows_[parent.internalId()].children : roots_;
    if (row >= static_cast<int>(list.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(list[static_cast<std::size_t>(row)]));
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const int parent = rows_[child.internalId()].parent;
    if (parent < 0) return {};
    return createIndex(rows_[static_cast<std::size_t>(parent)].position, 0, static_cast<quintptr>(parent));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(parent.isValid() ? rows_[parent.internalId()].children.size() : roots_.size());
}

int SidebarModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& row = rows_[index.internalId()];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(row.node->name);
    case Qt::ToolTipRole:
        if (row.kind == Kind::root) return QString::fromStdString(row.node->path).toHtmlEscaped();
        if (row.kind == Kind::placeholder) return QStringLiteral("Downloading from iCloud");
        return {};
    case Qt::DecorationRole:
        return row.kind == Kind::root ? QVariant() : QVariant(sidebarIcon(row.symbol));
    case Qt::ForegroundRole:
        if (row.kind == Kind::root) return colors_.header ? *colors_.header : colors_.secondary;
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
        return QString::fromStdString(row.node->path);
    case filePathRole:
        return row.kind == Kind::file ? QString::fromStdString(row.node->path) : QString();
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
    const Kind k = rows_[index.internalId()].kind;
    return k == Kind::file ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace quivane
