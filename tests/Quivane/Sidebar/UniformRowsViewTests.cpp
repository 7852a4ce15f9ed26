#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include "Quivane/Window/UniformRowsView.h"

namespace quivane {
namespace {

// A QListView of uniform rows and the view that places them by arithmetic,
// side by side over one model: whatever one shows, scrolls to or picks, the
// other must too.
struct Pair {
    QStringListModel model;
    // One window, so that the focus can go to either.
    QWidget window;
    QListView reference{&window};
    UniformRowsView view{&window};

    // With `wide`, the first title, which sets every row's size, is wider
    // than the view.
    Pair(int rows, QAbstractItemView::ScrollMode mode, bool wide = false) {
        QStringList titles;
        for (int i = 0; i < rows; ++i) titles << QStringLiteral("Heading %1").arg(i);
        if (wide && rows > 0) titles[0] = QString(60, u'w');
        model.setStringList(titles);
        reference.setUniformItemSizes(true);
        for (QListView* v : {static_cast<QListView*>(&reference), static_cast<QListView*>(&view)}) {
            v->setModel(&model);
            v->setVerticalScrollMode(mode);
            v->resize(160, 203);
        }
        view.move(170, 0);
        window.resize(340, 203);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }

    // Both views, each with the value its vertical bar takes for `value`.
    void scrollBoth(int value) {
        reference.verticalScrollBar()->setValue(value);
        view.verticalScrollBar()->setValue(value);
        QApplication::processEvents();
    }
};

struct Bars {
    int maximum, page, step, horizontalMaximum;
    bool operator==(const Bars&) const = default;
};

Bars bars(const QListView& v) {
    return {v.verticalScrollBar()->maximum(), v.verticalScrollBar()->pageStep(), v.verticalScrollBar()->singleStep(),
            v.horizontalScrollBar()->maximum()};
}

void PrintTo(const Bars& b, std::ostream* out) {
    *out << "max " << b.maximum << " page " << b.page << " step " << b.step << " hmax " << b.horizontalMaximum;
}

class UniformRows : public ::testing::TestWithParam<QAbstractItemView::ScrollMode> {};

// Scroll range, row places and the row under the pointer, for lists that fit
// and lists that scroll, at the top, in the middle and at the end.
TEST_P(UniformRows, PlaceRowsAsAListViewDoes) {
    for (const auto& [rows, wide] : {std::pair(0, false), {1, false}, {3, false}, {500, false}, {500, true}}) {
        Pair p(rows, GetParam(), wide);
        ASSERT_EQ(bars(p.view), bars(p.reference)) << rows << " rows";
        const int height = p.reference.sizeHintForRow(0);
        for (const int value : {0, 7, p.reference.verticalScrollBar()->maximum()}) {
            p.scrollBoth(value);
            ASSERT_EQ(p.view.verticalScrollBar()->value(), p.reference.verticalScrollBar()->value());
            for (const int row : {0, 1, 8, 12, rows - 1}) {
                if (row < 0 || row >= rows) continue;
                const QModelIndex index = p.model.index(row);
                EXPECT_EQ(p.view.visualRect(index), p.reference.visualRect(index))
                    << rows << " rows, value " << value << ", row " << row;
            }
            const int bottom = p.reference.viewport()->height() - 1;
            for (const QPoint point : {QPoint(5, 0), QPoint(5, 2 * height + 3), QPoint(150, height - 1),
                                       QPoint(5, bottom), QPoint(-1, 5), QPoint(5, 5000)}) {
                EXPECT_EQ(p.view.indexAt(point), p.reference.indexAt(point))
                    << rows << " rows, value " << value << ", point " << point.x() << "," << point.y();
            }
        }
    }
}

// The keys move the current row, and the list scrolls to it, as in a list view.
TEST_P(UniformRows, KeysMoveAndScrollAsAListViewDoes) {
    Pair p(500, GetParam());
    for (const int from : {0, 1, 10, 250, 495, 499}) {
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home,
                                  Qt::Key_End, Qt::Key_Left, Qt::Key_Right}) {
            for (QListView* v : {static_cast<QListView*>(&p.reference), static_cast<QListView*>(&p.view)}) {
                v->setCurrentIndex(p.model.index(from));
                v->scrollTo(p.model.index(from), QAbstractItemView::PositionAtCenter);
                QTest::keyClick(v, key);
            }
            QApplication::processEvents();
            EXPECT_EQ(p.view.currentIndex().row(), p.reference.currentIndex().row()) << "from " << from << " key " << key;
            EXPECT_EQ(p.view.verticalScrollBar()->value(), p.reference.verticalScrollBar()->value())
                << "from " << from << " key " << key;
        }
    }
}

// Each scroll hint from a place in the middle, for rows above, in sight and below.
TEST_P(UniformRows, ScrollToARowAsAListViewDoes) {
    Pair p(500, GetParam());
    const int start = GetParam() == QAbstractItemView::ScrollPerItem ? 100 : 100 * p.reference.sizeHintForRow(0);
    for (const auto hint : {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                            QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
        for (const int row : {0, 3, 99, 100, 103, 250, 499}) {
            p.scrollBoth(start);
            p.reference.scrollTo(p.model.index(row), hint);
            p.view.scrollTo(p.model.index(row), hint);
            EXPECT_EQ(p.view.verticalScrollBar()->value(), p.reference.verticalScrollBar()->value())
                << "hint " << hint << " row " << row;
        }
    }
}

// A click picks the row under the pointer, and rows added to the model
// lengthen the scroll range as they do a list view's.
TEST_P(UniformRows, ClicksAndNewRowsAsInAListView) {
    Pair p(40, GetParam());
    p.scrollBoth(3);
    const int height = p.reference.sizeHintForRow(0);
    for (QListView* v : {static_cast<QListView*>(&p.reference), static_cast<QListView*>(&p.view)})
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(20, 4 * height + 2));
    EXPECT_EQ(p.view.currentIndex().row(), p.reference.currentIndex().row());
    EXPECT_EQ(p.view.selectionModel()->selectedIndexes(), p.reference.selectionModel()->selectedIndexes());
    p.model.insertRows(10, 200);
    QApplication::processEvents();
    EXPECT_EQ(bars(p.view), bars(p.reference));
    EXPECT_EQ(p.view.visualRect(p.model.index(230)), p.reference.visualRect(p.model.index(230)));
}

// What the rows look like: the current row with the focus, a selected row,
// alternating colours, scrolled into the middle.
TEST_P(UniformRows, PaintsAsAListViewDoes) {
    Pair p(300, GetParam());
    const int height = p.reference.sizeHintForRow(0);
    const int value = GetParam() == QAbstractItemView::ScrollPerItem ? 20 : 20 * height + 5;
    for (QListView* v : {static_cast<QListView*>(&p.reference), static_cast<QListView*>(&p.view)}) {
        v->setAlternatingRowColors(true);
        v->setCurrentIndex(p.model.index(24));
        v->selectionModel()->select(p.model.index(22), QItemSelectionModel::Select);
        v->verticalScrollBar()->setValue(value);
    }
    // One window has the focus at a time.
    const auto painted = [](QListView& v) {
        v.setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(v.hasFocus() || !v.window()->isActiveWindow());
        return v.viewport()->grab().toImage();
    };
    EXPECT_EQ(painted(p.view), painted(p.reference));
}

INSTANTIATE_TEST_SUITE_P(ScrollModes, UniformRows,
                         ::testing::Values(QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel));

} // namespace
} // namespace quivane
