/*
 * Lays out, scrolls, selects and paints a list by arithmetic, giving each row the height of the
 * first one that isn't hidden. `doItemsLayout` measures that row into `rowSize_`, and the rest
 * derives a row's place as row times height instead of looking it up. Points and rectangles go
 * from the viewport to the contents by adding the two offsets, and back by subtracting them. The
 * vertical bar counts rows or pixels depending on the scroll mode, so code that reads or sets its
 * value has to respect `perRow`.
 */
#include "Quivane/Window/UniformRowsView.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <QAbstractItemDelegate>
#include <QHoverEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

namespace quivane {

UniformRowsView::UniformRowsView(QWidget* parent) : QListView(parent) { setUniformItemSizes(true); }

// Zero without a model, so a caller that has found a row below this count may use `model()`.
int UniformRowsView::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

QSize UniformRowsView::rowSize() const {
    // Whatever changed the rows lays them out again first, as QListView
    // does before it answers where a row is.
    const_cast<UniformRowsView*>(this)->executeDelayedItemsLayout();
    return rowSize_;
}

// At least 1, since the size is invalid while there is no row to measure and callers divide by
// this height.
int UniformRowsView::rowHeight() const { return std::max(1, rowSize().height()); }

int UniformRowsView::contentWidth() const { return viewport()->width(); }

// Counts rows that fit whole: 110 pixels hold 5 rows of 20. A viewport lower than one row still
// counts 1.
int UniformRowsView::rowsInSight() const { return std::max(1, viewport()->height() / rowHeight()); }

// Takes a point of the contents, not of the viewport. The end edge belongs to the last row: with 3
// rows of 20, y = 59 and y = 60 both give row 2, and 61 gives -1. The product is taken in 64 bits
// so that a long list can't overflow the comparison.
int UniformRowsView::rowAtContents(QPoint point) const {
    const int count = rows();
    const int height = rowHeight();
    if (count <= 0 || point.x() < 0 || point.y() < 0 || point.y() > std::int64_t{count} * height) return -1;
    return std::min(point.y() / height, count - 1);
}

void UniformRowsView::doItemsLayout() {
    // QListView's layout is what would fill its lists of every row's place:
    // here only the row size is measured again, and the scroll bars and the
    // paint follow.
    rowSize_ = QSize();
    // The first row not hidden stands for all; if there is none, the size stays invalid.
    const int count = rows();
    int row = 0;
    while (row < count && isRowHidden(row)) ++row;
    if (row < count) rowSize_ = sizeHintForIndex(model()->index(row, modelColumn(), rootIndex()));
    // Has to come after the measuring, as the base class goes on to `updateGeometries`, which
    // reads the new size.
    QAbstractItemView::doItemsLayout();
}

// The row's rectangle in the viewport, empty for a hidden row or an index from another model,
// parent or column. With rows of 20 and an offset of 60, row 5 starts at 100 - 60 = 40.
QRect UniformRowsView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != modelColumn() || isRowHidden(index.row()))
        return {};
    const QSize size = rowSize();
    const int height = std::max(1, size.height());
    return QRect(0, index.row() * height, contentWidth(), size.height())
        .translated(-horizontalOffset(), -verticalOffset());
}

QModelIndex UniformRowsView::indexAt(const QPoint& point) const {
    const int row = rowAtContents(point + QPoint(horizontalOffset(), verticalOffset()));
    if (row < 0) return {};
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    // The rectangle is checked again because `rowAtContents` also answers for hidden rows and for
    // the edge just past the last row.
    return visualRect(index).contains(point) ? index : QModelIndex();
}

int UniformRowsView::horizontalOffset() const {
    return isRightToLeft() ? -horizontalScrollBar()->value() : horizontalScrollBar()->value();
}

bool UniformRowsView::perRow() const { return verticalScrollMode() == ScrollPerItem; }

// In pixels in both modes: a bar at 3 with rows of 20 gives 60 when it counts rows.
int UniformRowsView::verticalOffset() const {
    return perRow() ? verticalScrollBar()->value() * rowHeight() : verticalScrollBar()->value();
}

void UniformRowsView::updateGeometries() {
    const int count = rows();
    // With nothing to lay out the bars go back to zero, so no old offset outlives the rows.
    if (geometry().isEmpty() || count <= 0 || model()->columnCount(rootIndex()) <= 0) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
    } else {
        // The rows are as wide as the viewport: nothing to scroll across.
        horizontalScrollBar()->setSingleStep(rowSize().width());
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, 0);
        if (perRow()) {
            // One step a row; a page is the rows that fit whole, or, when
            // all fit, one more than there are (the end of the last row
            // counts as QListView counts it).
            const int steps = count;
            // Ten rows of 20 in 110 pixels give a page of 5 and a range of 0 to 5. Three rows
            // there give a page of 4 and an end of -1, which the bar raises to 0.
            const int page =
                std::int64_t{count} * rowHeight() <= viewport()->height() ? count + 1 : viewport()->height() / rowHeight();
            verticalScrollBar()->setSingleStep(1);
            verticalScrollBar()->setPageStep(page);
            verticalScrollBar()->setRange(0, steps - page);
        } else {
            verticalScrollBar()->setSingleStep(rowSize().height());
            verticalScrollBar()->setPageStep(viewport()->height());
            // Ten rows of 20 in 110 pixels leave 90 to scroll; a negative end, when the rows fit,
            // becomes 0.
            verticalScrollBar()->setRange(0, count * rowHeight() - viewport()->height());
        }
    }
    QAbstractItemView::updateGeometries();
}

// Must move the pixels by as much as `verticalOffset` changes, or the kept part of the picture
// would no longer match the rows painted beside it. A bar going from 3 to 5 gives a `dy` of -2,
// which is 40 pixels up for rows of 20.
void UniformRowsView::scrollContentsBy(int dx, int dy) {
    // The vertical bar counts rows, unless it scrolls by pixel.
    viewport()->scroll(isRightToLeft() ? -dx : dx, perRow() ? dy * rowHeight() : dy);
}

void UniformRowsView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.parent() != rootIndex() || index.column() != modelColumn()) return;
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    // A row out of sight is brought in at the nearer edge; from here on the hint names a position.
    if (hint == EnsureVisible) {
        if (rect.top() < area.top()) hint = PositionAtTop;
        else if (rect.bottom() > area.bottom()) hint = PositionAtBottom;
        else return;
    }
    // The rectangle is relative to the viewport, so its distances are added to the bar's present
    // value. For the bottom, a row at 110 to 129 in a viewport of 100 moves the bar by 30 and ends
    // at 99; the minimum keeps the top of a row taller than the viewport in view.
    if (!perRow()) {
        const int value = verticalScrollBar()->value();
        if (hint == PositionAtTop) verticalScrollBar()->setValue(value + rect.top());
        else if (hint == PositionAtBottom)
            verticalScrollBar()->setValue(value + std::min(rect.top(), rect.bottom() - area.height() + 1));
        else if (hint == PositionAtCenter)
            verticalScrollBar()->setValue(value + rect.top() - (area.height() - rect.height()) / 2);
        return;
    }
    const int row = index.row();
    // Limited to the rows down to this one, so the values below can't go under 0. With 5 rows in
    // sight, row 12 at the bottom sets the bar to 8 and centred to 10; row 2 at the bottom sets it
    // to 0.
    const int fit = std::min(row + 1, rowsInSight());
    switch (hint) {
    case PositionAtTop:
        verticalScrollBar()->setValue(row);
        break;
    case PositionAtBottom:
        verticalScrollBar()->setValue(row - fit + 1);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(row - fit / 2);
        break;
    default:
        break;
    }
}

QModelIndex UniformRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    const auto at = [&](int row) { return model()->index(row, modelColumn(), rootIndex()); };
    const auto available = [&](int row) { return !isRowHidden(row) && (model()->flags(at(row)) & Qt::ItemIsEnabled); };
    const QModelIndex current = currentIndex();
    // Without a current row, whatever the key, the cursor goes to the first row that is shown and
    // enabled, or nowhere if there is none.
    if (!current.isValid()) {
        int row = 0;
        while (row < count && !available(row)) ++row;
        return row < count ? at(row) : QModelIndex();
    }
    // Single steps pass over hidden and disabled rows, and stay put when no other row is left in
    // that direction.
    if (action == MoveUp || action == MovePrevious) {
        int row = current.row() - 1;
        while (row >= 0 && !available(row)) --row;
        return row >= 0 ? at(row) : current;
    }
    if (action == MoveDown || action == MoveNext) {
        int row = current.row() + 1;
        while (row < count && !available(row)) ++row;
        return row < count ? at(row) : current;
    }
    const int height = rowHeight();
    const QRect initial = isRowHidden(current.row()) ? QRect()
                                                      : QRect(0, current.row() * height, contentWidth(),
                                                              rowSize().height());
    // A hidden current row has no place to page from, so the cursor starts over at the first row.
    if (initial.isEmpty()) return at(0);
    const int contentsHeight = count * height;
    const int sight = viewport()->height();
    // The row of those a band of the contents meets whose middle is nearest
    // the current row's, the first of equals: how QListView pages.
    const auto nearest = [&](const QRect& band) {
        const int first = rowAtContents(QPoint(std::max(0, band.left()), std::max(0, band.top())));
        // A band before the contents or past their end meets no row, which the paging loops take
        // as a reason to keep moving.
        if (band.right() < 0 || band.bottom() < 0 || first < 0) return -1;
        const int last = std::min(count - 1, band.bottom() / height);
        int best = -1;
        int bestDistance = 0;
        for (int row = first; row <= last; ++row) {
            const QRect rect(0, row * height, initial.width(), initial.height());
            const int distance = std::abs(rect.center().y() - initial.center().y());
            if (best < 0 || distance < bestDistance) {
                best = row;
                bestDistance = distance;
            }
        }
        return best;
    };
    const auto top = [&](int row) { return row * height; };
    const auto bottom = [&](int row) { return row * height + initial.height() - 1; };
    QRect band = initial;
    switch (action) {
    case MovePageUp: {
        // Starts almost a viewport higher; close to the top the band shrinks to the first pixels,
        // so paging ends at row 0.
        band.moveTop(band.top() - sight + 1);
        if (band.top() < band.height()) {
            band.setTop(0);
            band.setBottom(1);
        }
        int found = -1;
        int row = current.row();
        // The band comes back down pixel by pixel until the row found and the current one fit in
        // the viewport together. With rows of 20 and 100 pixels in sight, row 10 starts the band
        // at 101; one step on it meets rows 5 and 6, and 6 is nearer. Rows 6 to 10 fill 120 to
        // 219, exactly 100 pixels.
        while (found < 0 || top(row) <= bottom(current.row()) - sight || band.top() <= 0) {
            band.translate(0, 1);
            if (band.bottom() <= 0) return current;
            found = nearest(band);
            if (found >= 0) row = found;
        }
        return at(row);
    }
    case MovePageDown: {
        band.moveTop(band.top() + sight - 1);
        if (band.bottom() > contentsHeight - band.height()) {
            band.setTop(contentsHeight - 1);
            band.setBottom(contentsHeight);
        }
        int found = -1;
        int row = current.row();
        // The mirror of paging up: from row 10 with the same sizes the band starts at 299, moves
        // to 298 and finds row 14, whose last pixel is 299.
        while (found < 0 || bottom(row) >= top(current.row()) + sight || band.bottom() > contentsHeight) {
            band.translate(0, -1);
            if (band.top() >= contentsHeight) return current;
            found = nearest(band);
            if (found >= 0) row = found;
        }
        return at(row);
    }
    case MoveHome:
        return at(0);
    case MoveEnd:
        return at(count - 1);
    default:
        // Left and right: the rows fill the width, so there is no row beside.
        return current;
    }
}

void UniformRowsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) return;
    const QPoint offset(horizontalOffset(), verticalOffset());
    const auto enabled = [&](int row) {
        return row >= 0 && (model()->flags(model()->index(row, modelColumn(), rootIndex())) & Qt::ItemIsEnabled);
    };
    // A press picks the row under it; a band picks the rows from the one
    // under its first corner to the one under its last.
    const int first = rowAtContents(rect.topLeft() + offset);
    const int last = rect.width() == 1 && rect.height() == 1 ? first : rowAtContents(rect.bottomRight() + offset);
    QItemSelection selection;
    // Both ends must be enabled rows. Ordering them lets a band drawn upwards select the same
    // range as one drawn downwards.
    if (enabled(first) && enabled(last)) {
        selection.select(model()->index(std::min(first, last), modelColumn(), rootIndex()),
                         model()->index(std::max(first, last), modelColumn(), rootIndex()));
    }
    // Sent even when empty, so that a command that clears first drops the old selection after a
    // press beside the rows.
    selectionModel()->select(selection, command);
}

bool UniformRowsView::viewportEvent(QEvent* event) {
    // The row under the pointer, as the item view tracks it for itself.
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        // Forgotten on leaving, or the next paint would still show a row as under the pointer.
        hover_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void UniformRowsView::paintEvent(QPaintEvent* event) {
    if (!itemDelegate() || !model()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    // From here the area is in contents coordinates: pixels 0 to 99 of the viewport at an offset
    // of 60 become 60 to 159, which rows 3 to 7 of 20 pixels cover.
    const QRect area = event->rect().translated(horizontalOffset(), verticalOffset());
    const int count = rows();
    const int height = rowHeight();
    if (count <= 0 || area.right() < 0 || area.bottom() < 0 || area.top() > std::int64_t{count} * height) return;
    const int first = area.top() < 0 ? 0 : std::min(area.top() / height, count - 1);
    const int last = std::min(count - 1, area.bottom() / height);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    for (int row = first; row <= last; ++row) {
        // Nothing is drawn for a hidden row, yet its band remains, as the rows after it are placed
        // by their number.
        if (isRowHidden(row)) continue;
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        // One option serves all the rows, so the state starts afresh here, or flags of the row
        // before would carry over.
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
            if (!itemEnabled) option.state &= ~QStyle::State_Enabled;
            // Set for enabled rows too, to undo the disabled colours an earlier row may have left.
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState) option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        if (alternatingRowColors()) {
            // The alternate row's background is the view's to paint; the
            // delegate paints the rest.
            option.features.setFlag(QStyleOptionViewItem::Alternate, row % 2 == 1);
            // The selected flag is off just for the background and put back for the delegate,
            // which draws the highlight itself.
            const QStyle::State own = option.state;
            option.state &= ~QStyle::State_Selected;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            option.state = own;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

} // namespace quivane
