/*
 * Drives a shown BoardWindow with mouse, key, context-menu, drag and accessibility events, then
 * checks the table or kanban it draws, the settings it stores and the text it leaves in the org
 * files. The fixture builds the window on the first call of window(), so a test that needs other
 * files or settings writes them before that call. Changes reach the screen through queued work, so
 * tests call settle() before they look at rebuilt columns and fetch cards afresh afterwards.
 * Opening an entry shows up as a jump request in commands plus a window id recorded in opened.
 */
#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "Quivane/Board/BoardWindow.h"
#include "tests/Quivane/Board/BoardTesting.h"

namespace quivane::board_testing {
namespace {

// Holds one board window per test, with helpers that find its parts by keyword, title or object
// name. The lookups go to the live widgets each time; a pointer they return should not be used
// across a settle(), which can replace columns and cards.
class BoardWindowTest : public BoardFixture {
  protected:
    // Builds and shows the window on the first call and hands back the same one later. It returns
    // a value, so a failed wait can only be an EXPECT here: gtest's ASSERT macros need a void
    // function.
    BoardWindow& window() {
        if (!board) {
            board = std::make_unique<BoardWindow>(std::make_unique<BoardView>(
                *workspace, *document, commands, store, std::make_shared<InlineExecutor>()));
            // Records the id instead of opening anything, so a test can check both which window
            // was asked for and how often.
            board->view().openWindow = [this](const std::string& id) { opened.push_back(id); };
            board->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(board.get()));
            settle();
        }
        return *board;
    }
    // The window goes first: its view was built on the workspace, document, commands and store
    // that belong to the base fixture.
    void TearDown() override {
        board.reset();
        BoardFixture::TearDown();
    }
    // Lets queued rebuilds and deferred deletions run.
    static void settle() {
        // Handling one event can post others, such as a rebuild that drops old cards, so one pass
        // may not be enough. Deferred deletions are sent by name because processEvents() alone
        // does not run them outside a running event loop.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    BoardColumn* column(const std::u16string& keyword) {
        for (BoardColumn* c : window().columns())
            if (c->keyword() == keyword) return c;
        ADD_FAILURE() << "no column " << utf16ToUtf8(keyword);
        return nullptr;
    }
    // Cards are matched by the text of their title label. A missing column or card fails the test
    // and gives null, so callers assert on the result before they send events to it.
    BoardCard* card(const std::u16string& keyword, const QString& title) {
        BoardColumn* c = column(keyword);
        if (!c) return nullptr;
        for (BoardCard* k : c->cards())
            if (k->findChild<QLabel*>(QStringLiteral("cardTitle"))->text() == title) return k;
        ADD_FAILURE() << "no card " << title.toStdString();
        return nullptr;
    }
    QToolButton* button(const char* name) {
        return window().findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // Reads through the table's own model, so row 0 is the top row as currently sorted, not the
    // first entry in the files.
    QString cell(int row, int column) {
        QAbstractItemModel* m = window().table()->model();
        return m->data(m->index(row, column)).toString();
    }
    QStringList headers() {
        QAbstractItemModel* m = window().table()->model();
        QStringList out;
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    std::unique_ptr<BoardWindow> board;
};

TEST_F(BoardWindowTest, TheTableSortsByKeywordPositionAndAHeaderClickResorts) {
    BoardWindow& w = window();
    EXPECT_EQ(w.size(), QSize(1100, 700));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Entries"));
    // Three rows are asserted first, since the checks below index rows 0 to 2.
    ASSERT_EQ(w.table()->model()->rowCount(), 3);
    // TODO before DONE before WAIT: the keyword order, not the alphabet.
    EXPECT_EQ(cell(0, 2), QStringLiteral("Write report"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("Ship"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("Call Bob"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("work"));
    EXPECT_EQ(headers(),
              (QStringList{"TODO", "P", "Title", "Tags", "Scheduled", "Deadline", "Effort", "File"}));

    QHeaderView* header = w.table()->horizontalHeader();
    // Ten pixels into the section keeps the click off its edge, where a header starts a resize
    // instead of a sort.
    const QPoint title(header->sectionViewportPosition(2) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    // Descending by title gives Write report, Ship, Call Bob, the same order the keywords gave.
    // The rows alone would not show that the click did anything, so the sort indicator is checked
    // as well; the second click turns the order round and puts Call Bob on top.
    EXPECT_EQ(cell(0, 2), QStringLiteral("Write report"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("Call Bob"));
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(cell(0, 2), QStringLiteral("Call Bob"));

    // Typing property columns adds and titles them.
    auto* columns = w.findChild<QLineEdit*>(QStringLiteral("boardColumns"));
    // Selecting all makes the typing replace the old list. Of ", effort ,,Owner " the blank parts
    // are dropped, the spaces trimmed, and "effort" keeps its title "Effort"; the property columns
    // stand between Deadline and File.
    columns->selectAll();
    QTest::keyClicks(columns, QStringLiteral(", effort ,,Owner "));
    EXPECT_EQ(headers(), (QStringList{"TODO", "P", "Title", "Tags", "Scheduled", "Deadline", "Effort",
                                      "Owner", "File"}));

    // Every keystroke in the match field reloads.
    auto* match = w.findChild<QLineEdit*>(QStringLiteral("boardMatch"));
    QTest::keyClicks(match, QStringLiteral("+work"));
    EXPECT_EQ(w.table()->model()->rowCount(), 1);
    // The stored filter is the whole text after the last keystroke, not one of the shorter ones
    // that were tried on the way.
    EXPECT_EQ(store.string("boardMatch"), u"+work");
}

// At the window's first size the keyword column shows every keyword whole,
// as its bold cells draw it: "WAITING", not "WAITI…".
TEST_F(BoardWindowTest, TheKeywordColumnShowsEveryKeywordWhole) {
    // Has to come before window(), which loads the board.
    write("b.org", "#+TODO: TODO WAITING | DONE\n* WAITING Call Bob\n");
    BoardWindow& w = window();
    int row = -1;
    for (int r = 0; r < w.table()->model()->rowCount(); ++r)
        if (cell(r, 0) == QStringLiteral("WAITING")) row = r;
    // Without this a missing row would leave -1, an invalid index whose empty rectangle would fail
    // below with a misleading width.
    ASSERT_GE(row, 0);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int text = QFontMetrics(bold).horizontalAdvance(QStringLiteral("WAITING"));
    const QRect shown = w.table()->visualRect(w.table()->model()->index(row, 0));
    EXPECT_GE(shown.width(), text + 6) << shown.width() << " for " << text;
    // An upper bound too, so the column cannot pass by being far too wide: a 60 pixel text allows
    // max(90, 84) = 90, an 80 pixel one max(90, 104) = 104.
    EXPECT_LE(w.table()->horizontalHeader()->sectionSize(0), std::max(90, text + 24));
}

// At the window's first size the kanban shows every keyword's column
// whole, with no scroll bar to reach the last one; a wide window gives each
// column its full width.
TEST_F(BoardWindowTest, AtItsFirstSizeTheKanbanShowsEveryColumn) {
    write("b.org", "#+TODO: TODO NEXT WAITING | DONE CANCELLED\n* WAITING Call Bob\n* CANCELLED Ship\n");
    // Set before the window exists, so it opens as a kanban without a click on the button.
    store.set("boardKanban", true);
    BoardWindow& w = window();
    // NEXT has no entry in b.org and still gets its column: the five come from the keyword line,
    // not from the entries.
    ASSERT_EQ(w.columns().size(), 5u);
    auto* kanban = w.findChild<QScrollArea*>(QStringLiteral("boardKanban"));
    ASSERT_TRUE(kanban);
    EXPECT_FALSE(kanban->horizontalScrollBar()->isVisible());
    const QWidget* last = w.columns().back();
    // The last column's right edge is mapped into the viewport's coordinates, so a column cut off
    // on the right fails even if the scroll bar is merely hidden.
    EXPECT_LE(last->mapTo(kanban->viewport(), QPoint(last->width(), 0)).x(), kanban->viewport()->width());
    w.resize(1500, 700);
    settle();
    EXPECT_EQ(w.columns().front()->width(), 240 + 16);
}

TEST_F(BoardWindowTest, TheRowMenuSetsAKeywordAndItsFailureShowsInTheBar) {
    BoardWindow& w = window();
    QTableView* table = w.table();
    const QRect row = table->visualRect(table->model()->index(0, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.view().selection().size(), 1u);
    // Qt's context menu comes from the context-menu event the right button makes.
    QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(),
                            table->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(table->viewport(), &event);
    // sendEvent() has returned with the menu still open, which lets the test read and trigger its
    // actions directly.
    auto* menu = w.findChild<QMenu*>(QStringLiteral("boardMenu"));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Set TODO", "Set Property…", "Open"}));
    QMenu* todo = menu->actions().front()->menu();
    QStringList keywords;
    for (QAction* a : todo->actions())
        keywords << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The list joins the keywords of the board's files, so it can offer one that the clicked
    // entry's own file does not know.
    EXPECT_EQ(keywords, (QStringList{"TODO", "DONE", "WAIT", "CANCELLED", "-", "None"}));
    // Index 2 is WAIT, a keyword of b.org. The row is Write report from a.org, where it is not
    // valid, so the change is refused, the bar says why and a.org stays byte for byte as it was.
    todo->actions()[2]->trigger();
    EXPECT_TRUE(w.messageBar()->isVisible());
    EXPECT_EQ(w.messageBar()->text(), QStringLiteral("\"WAIT\" is not a valid TODO state"));
    EXPECT_EQ(read("a.org"), aOrg);

    // DONE is valid in a.org; the change that succeeds also takes the earlier message away.
    todo->actions()[1]->trigger();
    EXPECT_FALSE(w.messageBar()->isVisible());
    EXPECT_NE(read("a.org").find("* DONE Write report"), std::string::npos);
    menu->close();
}

TEST_F(BoardWindowTest, DoubleClickingARowOpensItsEntryInTheMainWindow) {
    QTableView* table = window().table();
    const QRect bob = table->visualRect(table->model()->index(2, 2));
    ASSERT_EQ(cell(2, 2), QStringLiteral("Call Bob"));
    // A person's double click: a press and release, then the second press.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, bob.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, bob.center());
    ASSERT_TRUE(commands.jumpRequest());
    EXPECT_EQ(commands.jumpRequest()->path, path("b.org"));
    EXPECT_EQ(commands.jumpRequest()->offset, 35);
    // Exactly one element: the single click that comes first must not open the entry as well.
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
}

TEST_F(BoardWindowTest, DraggingACardToAnotherColumnWritesTheFile) {
    BoardWindow& w = window();
    QTest::mouseClick(button("boardKanbanButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kanban"));
    EXPECT_EQ(store.boolean("boardKanban"), true);
    ASSERT_EQ(w.columns().size(), 4u);
    // A keyword without entries keeps its column, or there would be nothing to drop a card on.
    EXPECT_EQ(column(u"CANCELLED")->findChild<QLabel*>(QStringLiteral("columnCount"))->text(),
              QStringLiteral("0"));

    BoardCard* bob = card(u"WAIT", QStringLiteral("Call Bob"));
    ASSERT_TRUE(bob);
    // The pointer moves 40 across and 20 down, 60 in all, well past the 10 pixels Qt by default
    // asks for before a move counts as a drag.
    QTest::mousePress(bob, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(bob, QPoint(60, 30));
    // The offscreen platform ends the drag at once; its payload is the id.
    auto* drag = bob->findChild<QDrag*>();
    ASSERT_TRUE(drag);
    // The data belongs to the drag and the drag to the card, so it is used up before the next
    // settle() can delete them.
    QMimeData* mime = drag->mimeData();
    EXPECT_EQ(mime->text().toStdU16String(), path("b.org") + u"#35");

    // What the platform delivers over the column the card is dropped on.
    const auto dropOn = [&](BoardColumn* target) {
        const QPointF at(target->width() / 2.0, 40);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    // A drop on the card's own column is accepted but is no change: tick() still reads 0. The
    // target is looked up anew for each drop.
    dropOn(column(u"WAIT"));
    EXPECT_EQ(w.view().tick(), 0);
    dropOn(column(u"CANCELLED"));
    // Just the keyword in the heading changes; the file's first line and the title stay as they
    // were.
    EXPECT_EQ(read("b.org"), "#+TODO: TODO WAIT | DONE CANCELLED\n* CANCELLED Call Bob\n");
    settle();
    EXPECT_TRUE(card(u"CANCELLED", QStringLiteral("Call Bob")));
    EXPECT_EQ(column(u"WAIT")->findChild<QLabel*>(QStringLiteral("columnCount"))->text(),
              QStringLiteral("0"));
}

TEST_F(BoardWindowTest, ACardOffersMoveToEveryOtherKeywordAsAnAccessibleAction) {
    window();
    QTest::mouseClick(button("boardKanbanButton"), Qt::LeftButton);
    settle();
    BoardCard* report = card(u"TODO", QStringLiteral("Write report"));
    ASSERT_TRUE(report);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(report);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::Button);
    // The card presents itself as one button: its title and other labels are not separate
    // children, and its name starts with the title instead.
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_TRUE(a->text(QAccessible::Name).startsWith(QStringLiteral("Write report")));
    EXPECT_EQ(a->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Move to DONE", "Move to WAIT",
                           "Move to CANCELLED"}));
    a->actionInterface()->doAction(QStringLiteral("Move to WAIT"));
    EXPECT_EQ(window().messageBar()->text(), QStringLiteral("\"WAIT\" is not a valid TODO state"));
    settle();
    // Fetched again because the settle() above may have replaced the card.
    report = card(u"TODO", QStringLiteral("Write report"));
    ASSERT_TRUE(report);
    // Pressing does what a double click does on a table row: it leaves a jump request and asks for
    // the main window.
    QAccessible::queryAccessibleInterface(report)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
    ASSERT_TRUE(commands.jumpRequest());
    EXPECT_EQ(commands.jumpRequest()->path, path("a.org"));
    EXPECT_EQ(commands.jumpRequest()->offset, 20);
}

} // namespace
} // namespace quivane::board_testing
