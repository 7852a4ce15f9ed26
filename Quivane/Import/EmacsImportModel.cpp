/*
 * Flattens an import result into rows for a Qt list view and paints a row's detail on a second
 * line. The model builds its rows from the result, its groups and a selection set held by shared
 * pointer. Ticking a box goes through setData, which changes that set and the row's own flag
 * together. Each row holds a copy of its check state, so a change made to the set elsewhere shows
 * only after reloadSelection. The delegate learns a row's detail and kind through the model's two
 * custom roles.
 */
#include "Quivane/Import/EmacsImportModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A font carries its size in points or in pixels, and the unused one reads -1, so both are tried.
// 10 points become 8.5; 13 pixels become 13 * 85 / 100 = 11, and the floor of 1 keeps the size
// valid for Qt.
QFont smaller(QFont font) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, font.pixelSize() * 85 / 100));
    return font;
}

} // namespace

// The groups are taken from the result_ member, as the parameter has been moved from by then;
// result_ must therefore stay declared before groups_. The selection pointer is dereferenced here
// and must not be null.
EmacsImportModel::EmacsImportModel(EmacsImport result, std::shared_ptr<std::set<std::int64_t>> selected,
                                   QObject* parent)
    : QAbstractListModel(parent), result_(std::move(result)), groups_(result_.groups(true)),
      selected_(std::move(selected)) {
    rows_ = emacsImportRows(result_, groups_, *selected_);
}

// Announces changed data and not a model reset, so the number and order of the rows must not
// depend on the selection.
void EmacsImportModel::reloadSelection() {
    rows_ = emacsImportRows(result_, groups_, *selected_);
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
}

int EmacsImportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant EmacsImportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    using Kind = EmacsImportRow::Kind;
    switch (role) {
    // The kind is tested as well as the text, so that an item which happens to carry the same
    // words is shown as it is.
    case Qt::DisplayRole:
        // The section's fixed title is the one text of ours that is translated.
        if (row.kind == Kind::section && row.text == u"Not imported") return tr("Not imported");
        return qt(row.text);
    case detailRole:
        return qt(row.detail);
    case kindRole:
        return static_cast<int>(row.kind);
    case Qt::CheckStateRole:
        // An invalid value, unlike Unchecked, tells the view to draw no check box at all.
        if (row.kind != Kind::item) return {};
        return row.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::FontRole:
        if (row.kind == Kind::section) {
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case Qt::ForegroundRole:
        if (row.kind == Kind::problem) return QColor(Qt::red);
        return {};
    default:
        return {};
    }
}

// Accepts only a check state for an item row. Anything but Qt::Checked, a partial check included,
// counts as off. Setting the state a row already has leaves the set as it was but still emits both
// signals.
bool EmacsImportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return false;
    auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (row.kind != EmacsImportRow::Kind::item) return false;
    const bool on = value.toInt() == Qt::Checked;
    if (on)
        selected_->insert(row.id);
    else
        selected_->erase(row.id);
    // The set and the row are both up to date before the signals go out, so a slot that reads
    // either one sees the new state.
    row.checked = on;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
    return true;
}

Qt::ItemFlags EmacsImportModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return Qt::NoItemFlags;
    switch (rows_[static_cast<std::size_t>(index.row())].kind) {
    case EmacsImportRow::Kind::section:
        return Qt::ItemIsEnabled;
    case EmacsImportRow::Kind::item:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
}

void EmacsImportDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QString detail = index.data(EmacsImportModel::detailRole).toString();
    if (detail.isEmpty() &&
        index.data(EmacsImportModel::kindRole).toInt() == static_cast<int>(EmacsImportRow::Kind::section)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A copy, since the option is const and its rectangle is cut down below. It has to be
    // initialised before its font is measured and before the style is asked where the text goes.
    QStyleOptionViewItem first = option;
    initStyleOption(&first, index);
    const QFontMetrics main(first.font);
    const QFont detailFont = smaller(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics small(detailFont);
    // The first line takes the item's usual look (check box, colour); the
    // second is painted below it as plain text, never interpreted.
    const bool chosen = option.state & QStyle::State_Selected;
    // The base class paints only inside the shortened first line, so the highlight is laid over
    // the whole row beforehand.
    if (chosen) painter->fillRect(option.rect, option.palette.highlight());
    first.rect.setHeight(main.height() + 4);
    QStyledItemDelegate::paint(painter, first, index);
    const QStyle* style = first.widget ? first.widget->style() : QApplication::style();
    // The style's text rectangle starts after the check box, which lines the detail up with the
    // text above it.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &first, first.widget);
    QRect detailRect(textRect.left(), first.rect.bottom() + 1, textRect.width(), small.height());
    painter->save();
    painter->setFont(detailFont);
    painter->setPen(option.palette.color(chosen ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      small.elidedText(detail, Qt::ElideRight, detailRect.width()));
    painter->restore();
}

// A row with a second line gets that line's height and 2 pixels more: a base of 20 and a detail
// line of 12 give 34.
QSize EmacsImportDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(EmacsImportModel::kindRole).toInt() == static_cast<int>(EmacsImportRow::Kind::section) ||
        index.data(EmacsImportModel::kindRole).toInt() == static_cast<int>(EmacsImportRow::Kind::problem))
        return size;
    const QFontMetrics small(smaller(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    size.setHeight(size.height() + small.height() + 2);
    return size;
}

} // namespace quivane
