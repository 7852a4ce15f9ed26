#pragma once

#include <QListView>
#include <QPersistentModelIndex>

namespace quivane {

// A list view of rows that all have the first row's size, placed and
// scrolled by arithmetic. QListView keeps two integers for every row (where
// it starts, and the row each scroll step shows) even with uniform item
// sizes, and copies them again when it pages or scrolls to a row: for a file
// of millions of headings that is tens of megabytes, rebuilt at each change
// to the rows. Here a row's place is its number times the row height, so
// the view keeps nothing per row.
//
// It lays out as a QListView in list mode does, flowing top to bottom
// without wrapping, spacing or grid: the same rows
// in the same places, the same scroll range, the same rows chosen by the
// keys and by the pointer. It stays a QListView so that styles and
// assistive technology treat it as one. Other modes are not supported.
class UniformRowsView : public QListView {
    Q_OBJECT
  public:
    explicit UniformRowsView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    int rows() const;
    // Whether the vertical bar counts rows rather than pixels.
    bool perRow() const;
    // The size every row has.
    QSize rowSize() const;
    int rowHeight() const;
    // The width the rows take: with uniform sizes a list view makes its
    // rows as wide as the viewport, however wide the first row's text.
    int contentWidth() const;
    // How many whole rows fit in the viewport, at least one.
    int rowsInSight() const;
    // The row under a point in contents coordinates, as a QListView finds
    // it: the last row for a point at or just past the end, -1 outside.
    int rowAtContents(QPoint point) const;

    // The first shown row's size hint, measured at each layout.
    QSize rowSize_;
    QPersistentModelIndex hover_;
};

} // namespace quivane
