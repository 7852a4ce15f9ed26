/*
 * Checks how ColumnViewGrid lays out a column view: titles in grid row 0, a horizontal rule in row
 * 1 and the entries from row 2 on. The grid makes the titles and the rule itself but asks a
 * callback for each body cell, so the tests count or record those calls and then look the widgets
 * up by position.
 */
#include <set>
#include <utility>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include "Quivane/Sheets/ColumnViewGrid.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

// Builds a view with one column per title. Each row's list fills both of the row's value lists and
// may be shorter than the titles.
ColumnView::View view(std::vector<std::u16string> titles, std::vector<std::vector<std::u16string>> rows) {
    ColumnView::View out;
    for (std::u16string& title : titles)
        out.specs.push_back(ColumnView::Spec{u"P", std::move(title), {}, {}, {}});
    for (auto& values : rows)
        out.rows.push_back(ColumnView::Row{1, 0, values, values});
    return out;
}

// Gives null for an empty position. qobject_cast passes null through, so callers can cast the
// result first and assert afterwards.
QWidget* at(const ColumnViewGrid& grid, int row, int column) {
    QLayoutItem* item = grid.grid()->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

TEST(ColumnViewGrid, AViewWithoutRowsShowsItsTitlesAndTheRule) {
    testing::app();
    int asked = 0;
    ColumnViewGrid grid(view({u"Item", u"<b>Todo</b>"}, {}), 6, [&](int, int) {
        ++asked;
        return new QLabel;
    });
    EXPECT_EQ(asked, 0);
    const auto* first = qobject_cast<QLabel*>(at(grid, 0, 0));
    const auto* second = qobject_cast<QLabel*>(at(grid, 0, 1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), QStringLiteral("Item"));
    // With plain text the tags in the title are shown as typed instead of turning it into markup.
    EXPECT_EQ(second->textFormat(), Qt::PlainText); // titles come from the file
    EXPECT_TRUE(second->font().bold());
    EXPECT_EQ(second->palette().color(QPalette::WindowText),
              second->palette().color(QPalette::PlaceholderText));
    const auto* rule = qobject_cast<QFrame*>(at(grid, 1, 0));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->frameShape(), QFrame::HLine);
    // itemAtPosition alone does not tell how far an item reaches, so the span is read from the
    // layout: two titles, two columns.
    int row = 0, column = 0, rows = 0, columns = 0;
    grid.grid()->getItemPosition(grid.grid()->indexOf(rule), &row, &column, &rows, &columns);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(grid.findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(grid.grid()->horizontalSpacing(), 14);
    // This is the 6 given to the constructor.
    EXPECT_EQ(grid.grid()->verticalSpacing(), 6);
}

TEST(ColumnViewGrid, WithoutColumnsNoCellIsAskedFor) {
    testing::app();
    int asked = 0;
    // Two rows times no columns makes no cells, so the callback must stay unused although there
    // are rows.
    ColumnViewGrid grid(view({}, {{u"a"}, {u"b"}}), 4, [&](int, int) {
        ++asked;
        return new QLabel;
    });
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(grid.findChildren<QLabel*>().isEmpty());
    ASSERT_TRUE(qobject_cast<QFrame*>(at(grid, 1, 0))); // the rule still spans one column
}

TEST(ColumnViewGrid, EveryRowGetsACellPerColumnInItsPlace) {
    testing::app();
    // A set keeps distinct pairs, so a size of 6 means that each of the 2 x 3 positions was asked
    // for.
    std::set<std::pair<int, int>> asked;
    // The second row holds fewer values than there are columns.
    const ColumnView::View shown = view({u"Item", u"Todo", u"Tags"}, {{u"One", u"TODO", u":a:"}, {u"Two"}});
    ColumnViewGrid grid(shown, 2, [&](int r, int c) {
        // The indices count entries, not grid rows: r = 1, c = 1 ends up at grid position (3, 1).
        asked.insert({r, c});
        // The grid asks for the full width of a short row, so the bounds check belongs here. The
        // row "Two" has one value and gets "-" in columns 1 and 2.
        const auto& values = shown.rows[static_cast<std::size_t>(r)].values;
        return new QLabel(static_cast<std::size_t>(c) < values.size()
                              ? QString::fromStdU16String(values[static_cast<std::size_t>(c)])
                              : QStringLiteral("-"));
    });
    EXPECT_EQ(asked.size(), 6u);
    // A missing label becomes "(none)", which fails the comparison instead of dereferencing null.
    const auto text = [&](int row, int column) {
        const auto* label = qobject_cast<QLabel*>(at(grid, row, column));
        return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(text(2, 0), QStringLiteral("One"));
    EXPECT_EQ(text(2, 2), QStringLiteral(":a:"));
    EXPECT_EQ(text(3, 0), QStringLiteral("Two"));
    EXPECT_EQ(text(3, 1), QStringLiteral("-"));
    // Alignment belongs to the layout item rather than to the widget, so at() is not enough here.
    const QLayoutItem* cell = grid.grid()->itemAtPosition(3, 2);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->alignment() & Qt::AlignLeft);
}

} // namespace
} // namespace quivane
