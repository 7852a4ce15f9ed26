/*
 * Lays out titles in grid row 0, a rule in row 1 and the entries from row 2 on, asking the
 * caller's builder for each entry's cells during construction. Whatever the builder writes to must
 * therefore be ready before the grid is created.
 */
#include "Quivane/Sheets/ColumnViewGrid.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>

namespace quivane {

ColumnViewGrid::ColumnViewGrid(const ColumnView::View& view, int verticalSpacing, const Cell& cell,
                               QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(14);
    grid_->setVerticalSpacing(verticalSpacing);
    const int columns = static_cast<int>(view.specs.size());
    for (int c = 0; c < columns; ++c) {
        auto* title =
            new QLabel(QString::fromStdU16String(view.specs[static_cast<std::size_t>(c)].title), this);
        title->setObjectName(QStringLiteral("columnTitle"));
        // Markup in a title is shown as typed.
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        title->setPalette(palette);
        grid_->addWidget(title, 0, c, Qt::AlignLeft | Qt::AlignVCenter);
    }
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("columnRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    // The span is at least one column, even for a view without columns.
    grid_->addWidget(rule, 1, 0, 1, std::max(columns, 1));
    const int rows = static_cast<int>(view.rows.size());
    // An empty builder leaves just the titles and the rule.
    for (int r = 0; cell && r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A null result leaves that place in the grid empty.
            if (QWidget* widget = cell(r, c))
                grid_->addWidget(widget, r + 2, c, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    // The grid keeps to its columns' widths instead of spreading them out.
    grid_->setColumnStretch(std::max(columns, 1), 1);
    // With 5 entries in grid rows 2 to 6, the empty row 7 takes the spare height.
    grid_->setRowStretch(rows + 2, 1);
}

} // namespace quivane
