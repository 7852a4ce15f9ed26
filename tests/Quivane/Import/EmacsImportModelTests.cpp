/*
 * Checks how an import result becomes list rows, and how ticking a row changes a set of ids shared
 * with the caller. The fixture's two items, one problem and one unsupported entry go into the
 * model together with that set. A list view with its delegate then receives mouse and key events
 * from the two helpers, and the test reads the set directly to see the effect.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "Quivane/Import/EmacsImportModel.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

using Change = EmacsImport::Change;

// The ids 1 and 7 differ from the row numbers 1 and 2, so a toggle that stored the row instead of
// the id would show.
EmacsImport fixture() {
    EmacsImport r;
    r.items = {
        {1, u"Doom Emacs", u"keymap = \"doom\"", u"", Change::Setting{u"keymap", TOML::Value(u"doom")}},
        {7, u"fill-column", u"fill-column = 72", u"init.el:5",
         Change::Setting{u"fill-column", TOML::Value(std::int64_t{72})}}};
    r.problems = {u"Can't read /x/custom.el"};
    r.unsupported = {{3, u"org-foo", u"no counterpart", u"init.el:3"}};
    return r;
}

void click(QWidget* target, QPoint at) {
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    // On release the held buttons no longer include the one let go, hence NoButton here and
    // LeftButton in the press.
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

void press(QWidget* target, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

TEST(EmacsImportModel, RowsAndTheSharedSelection) {
    testing::app();
    auto selected = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{1, 7});
    EmacsImportModel model(fixture(), selected);
    // Two section rows, two items, one problem and one unsupported entry make six; the row numbers
    // below rely on this order.
    ASSERT_EQ(model.rowCount(), 6);
    auto text = [&](int row, int role = Qt::DisplayRole) {
        return model.data(model.index(row), role).toString();
    };
    EXPECT_EQ(text(0), "Settings");
    EXPECT_TRUE(model.data(model.index(0), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(text(2), "fill-column = 72");
    EXPECT_EQ(text(2, EmacsImportModel::detailRole), QString::fromUtf8("fill-column \u00B7 init.el:5"));
    EXPECT_TRUE(model.flags(model.index(2)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(text(3), "Not imported");
    EXPECT_EQ(text(4), "Can't read /x/custom.el");
    EXPECT_EQ(model.data(model.index(4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(text(5), "org-foo");
    EXPECT_EQ(text(5, EmacsImportModel::detailRole), QString::fromUtf8("no counterpart \u00B7 init.el:3"));
    EXPECT_FALSE(model.flags(model.index(5)) & Qt::ItemIsUserCheckable);

    // Through the list as a person uses it: the row is clicked, then Space.
    QListView view;
    view.setModel(&model);
    // A view does not own its delegate, so the view is passed as parent to have it deleted.
    view.setItemDelegate(new EmacsImportDelegate(&view));
    view.resize(500, 400);
    view.show();
    // The row's rectangle is asked for only after the shown view has handled its events and laid
    // itself out.
    QApplication::processEvents();
    const QRect row = view.visualRect(model.index(2));
    // The click may only make the row current. If it toggled as well, Space would put 7 back and
    // the set would still be {1, 7}.
    click(view.viewport(), QPoint(row.right() - 10, row.center().y()));
    press(&view, Qt::Key_Space);
    EXPECT_EQ(*selected, std::set<std::int64_t>{1});
    press(&view, Qt::Key_Space);
    EXPECT_EQ(*selected, (std::set<std::int64_t>{1, 7}));
    // Section rows cannot be toggled.
    EXPECT_FALSE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(view.grab().isNull());
}

} // namespace
} // namespace quivane
