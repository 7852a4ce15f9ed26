#pragma once

#include <functional>

#include <QWidget>

#include "OrgCore/Commands/Columns/ColumnView.h"

class QGridLayout;

namespace quivane {

// A column view laid out as a grid: the column titles, a rule under them,
// then one grid row per entry whose cells the caller builds. The grid knows
// nothing of values, editing or selection; it only lines the columns up
// (each as wide as its widest cell, 14 px apart, cells at the leading edge).
// The number of columns always comes from the view's specifications, so the
// cell builder is asked for every row and column, whatever a row holds.
class ColumnViewGrid : public QWidget {
  public:
    using Cell = std::function<QWidget*(int row, int column)>;

    ColumnViewGrid(const ColumnView::View& view, int verticalSpacing, const Cell& cell,
                   QWidget* parent = nullptr);

    QGridLayout* grid() const { return grid_; }

  private:
    QGridLayout* grid_;
};

} // namespace quivane
