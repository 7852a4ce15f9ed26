/*
 * Tests the column view sheet mostly through key events, over a real program with plan.org open.
 * The Sheet fixture writes the file, opens it and brings the sheet up by its key sequence; tests
 * then move the selection, edit cells and compare the sheet's view with the document's text. A
 * cell is a pair of row and column, both from 0. The last test builds the sheet over a scripted
 * command callback, to reach prompts and requests the real commands do not produce here.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Columns/ColumnEdit.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sheets/ColumnViewSheet.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
using Cell = ColumnViewSheet::Cell;

// Gives rows 0 to 2 and columns 0 to 3. Only Plan has an effort, so cell {2, 2} reads 0:30, and
// {2, 3} lies in CLOSED, which cannot be edited. Tests rely on these positions.
const std::string plan = "#+COLUMNS: %25ITEM %TODO %EFFORT %CLOSED\n"
                         "* Top\n"
                         "** Middle\n"
                         "*** Plan\n"
                         ":PROPERTIES:\n"
                         ":EFFORT: 0:30\n"
                         ":END:\n";

// Reads the file on disk, whereas p.text() gives the text held by the program.
std::string fileText(const Program& p, const std::string& name) {
    std::ifstream in(p.root / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of a property line, however the drawer aligns it; none when absent.
std::optional<std::u16string> property(const std::u16string& text, const std::u16string& key) {
    // The leading newline ties the match to the start of a line, so a longer key that merely ends
    // in this one is not taken for it.
    const std::u16string name = u"\n:" + key + u":";
    const std::size_t at = text.find(name);
    if (at == std::u16string::npos) {
        return std::nullopt;
    }
    // For a blank value the first character that is not a space is the newline itself, so from
    // equals end and the result is an empty string. The search for end starts at at + 1 to step
    // over the newline that begins the match.
    const std::size_t from = text.find_first_not_of(u' ', at + name.size());
    const std::size_t end = text.find(u'\n', at + 1);
    return from >= end ? std::u16string() : text.substr(from, end - from);
}

// The program with plan.org open and its column view up.
struct Sheet {
    Program p;
    // A QPointer turns null when the sheet is deleted, which lets tests ask after closing whether
    // it is gone.
    QPointer<ColumnViewSheet> sheet;

    // A constructor cannot use ASSERT, so a sheet that never appears leaves the pointer null and
    // each test checks that first. Waiting for the content to have focus matters because the keys
    // that follow are meant for the grid.
    explicit Sheet(const std::string& text = plan) {
        p.write("notes/plan.org", text);
        p.open("notes/plan.org");
        p.keys("C-c C-x C-c");
        until([this] { return qobject_cast<ColumnViewSheet*>(p.window->sheets().sheet()) != nullptr; });
        sheet = qobject_cast<ColumnViewSheet*>(p.window->sheets().sheet());
        if (sheet) {
            until([this] { return sheet->isVisible() && sheet->content()->hasFocus(); });
        }
    }
    // Sends the key to the window that holds the focus, and to the sheet's window when no widget
    // has it.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()->window()->windowHandle()
                                                    : sheet->windowHandle(),
                        k, mods);
        QApplication::processEvents();
    }
    // Events are processed after each character, so a key that opens or closes an editor has taken
    // effect before the next one.
    void type(const std::string& text) {
        for (const char c : text) {
            QTest::keyClick(sheet->windowHandle(), c);
            QApplication::processEvents();
        }
    }
    // No message, or no sheet any more, reads as an empty string.
    std::u16string message() const { return sheet && sheet->message() ? *sheet->message() : u""; }
};

TEST(ColumnViewSheet, ArrowsMoveTheSelectionAndStopAtTheEdges) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    EXPECT_GE(s.sheet->width(), 640);
    EXPECT_GE(s.sheet->height(), 360);
    ASSERT_EQ(s.sheet->view().rows.size(), 3u);
    // cellText puts the stars of the level before the title; the row's own values hold the title
    // without them.
    EXPECT_EQ(ColumnViewSheet::cellText(s.sheet->view().rows[2], s.sheet->view().specs, 0), u"*** Plan");
    EXPECT_FALSE(s.sheet->findChild<QPushButton*>("goToEntry")->isEnabled());

    // With nothing selected any arrow selects the first cell.
    s.key(Qt::Key_Right);
    EXPECT_EQ(s.sheet->selected(), (Cell{0, 0}));
    s.key(Qt::Key_Up);
    s.key(Qt::Key_Left);
    EXPECT_EQ(s.sheet->selected(), (Cell{0, 0}));
    // Five steps each way are more than the grid has, so the selection must stop at the last cell,
    // {2, 3}.
    for (int i = 0; i < 5; ++i) {
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Right);
    }
    EXPECT_EQ(s.sheet->selected(), (Cell{2, 3}));
    EXPECT_TRUE(s.sheet->isVisible());
    EXPECT_TRUE(s.sheet->findChild<QPushButton*>("goToEntry")->isEnabled());

    // Capitals are other keys.
    QTest::keyClick(s.sheet->windowHandle(), 'E', Qt::ShiftModifier);
    EXPECT_FALSE(s.sheet->editing());
    EXPECT_TRUE(s.message().empty());
}

TEST(ColumnViewSheet, ReadOnlyColumnsAndTheItemRefuseWithTheirSentences) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    // The first Down only selects {0, 0}; the other two lead to row 2. Other tests here reach Plan
    // in the same way.
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Right);
    ASSERT_EQ(s.sheet->selected(), (Cell{2, 3}));
    s.type("e");
    EXPECT_EQ(s.message(), u"This special column cannot be edited");
    EXPECT_FALSE(s.sheet->editing());
    // The message stays while the selection moves.
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Left);
    EXPECT_EQ(s.message(), u"This special column cannot be edited");
    // Three steps left have led to {2, 0}, the headline column, where stepping to another value is
    // refused with a different sentence.
    s.type("n");
    EXPECT_EQ(s.message(), u"Cannot edit item headline from here");
    EXPECT_EQ(fileText(s.p, "notes/plan.org"), plan);
}

TEST(ColumnViewSheet, ReturnEditsACellAndEscapeCancelsOnlyTheEdit) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Right);
    s.key(Qt::Key_Right);
    ASSERT_EQ(s.sheet->selected(), (Cell{2, 2}));

    // Escape in the field ends the edit and leaves the sheet up.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.sheet->editing());
    ASSERT_TRUE(s.sheet->editorField());
    EXPECT_EQ(s.sheet->editorField()->text(), "0:30");
    EXPECT_EQ(s.sheet->editorField()->placeholderText(), "EFFORT");
    s.type("9");
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(s.sheet);
    EXPECT_TRUE(s.sheet->isVisible());
    EXPECT_FALSE(s.sheet->editing());
    EXPECT_TRUE(s.sheet->content()->hasFocus());
    // The plan holds no 9, so finding one would mean that the cancelled edit had reached the
    // document.
    EXPECT_EQ(s.p.text().find(u"9"), std::u16string::npos);

    // The next editor starts from the cell again; Return writes the value.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.sheet->editorField());
    EXPECT_EQ(s.sheet->editorField()->text(), "0:30");
    // The typed text replaces the 0:30 the field opened with, rather than being added to it.
    s.type("1:00");
    s.key(Qt::Key_Return);
    EXPECT_FALSE(s.sheet->editing());
    EXPECT_EQ(property(s.p.text(), u"EFFORT"), u"1:00");
    ASSERT_EQ(s.sheet->view().rows.size(), 3u);
    // The write refreshes the view, yet selection and focus stay, so the user can go on from the
    // same cell.
    EXPECT_EQ(s.sheet->view().rows[2].values[2], u"1:00");
    EXPECT_EQ(s.sheet->selected(), (Cell{2, 2}));
    EXPECT_TRUE(s.sheet->content()->hasFocus());

    // Escape on the grid is "Done".
    s.key(Qt::Key_Escape);
    // The sheet may be hidden or already deleted, and the null check has to come first.
    EXPECT_TRUE(until([&] { return !s.sheet || !s.sheet->isVisible(); }));
    EXPECT_FALSE(s.p.window->controller()->panel());
}

TEST(ColumnViewSheet, GoToEntryShowsTheHeadingAndCloses) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    // Taken before the click, because the sheet and its view may be gone afterwards.
    const std::int64_t start = s.sheet->view().rows[2].start;
    QTest::mouseClick(s.sheet->findChild<QPushButton*>("goToEntry"), Qt::LeftButton);
    EXPECT_TRUE(until([&] { return !s.sheet || !s.sheet->isVisible(); }));
    EXPECT_TRUE(until([&] { return s.p.caret() == start; }));
}

TEST(ColumnViewSheet, ACellOffersEditAndGoToEntryAsAccessibleActions) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    QList<QLabel*> cells;
    // One cell in the plan shows 0:30, so the text is enough to pick out {2, 2} without relying on
    // the order of the labels.
    for (QLabel* label : s.sheet->findChildren<QLabel*>("cell")) {
        if (label->text() == "0:30") cells << label;
    }
    ASSERT_EQ(cells.size(), 1);
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(cells.front());
    ASSERT_TRUE(cell && cell->actionInterface());
    EXPECT_EQ(cell->role(), QAccessible::Button);
    EXPECT_EQ(cell->actionInterface()->actionNames(), QStringList({"Edit", "Go to Entry"}));
    // No cell was selected beforehand; the action itself has to know which cell it belongs to.
    cell->actionInterface()->doAction("Edit");
    EXPECT_EQ(s.sheet->editing(), (Cell{2, 2}));
    ASSERT_TRUE(s.sheet->editorField());
    EXPECT_EQ(s.sheet->editorField()->text(), "0:30");
}

TEST(ColumnViewSheet, AHeadingChangedOnDiskUnderTheSheetRefusesTheEdit) {
    Sheet s;
    ASSERT_TRUE(s.sheet);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Right);
    s.key(Qt::Key_Right);
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.sheet->editorField());

    // Another program puts a heading above Plan while the editor is open.
    std::string changed = plan;
    // Replacing zero characters inserts, so Plan moves from row 2 to row 3 while the open editor
    // still belongs to the old row 2.
    changed.replace(changed.find("*** Plan"), 0, "*** Draft\n");
    const std::u16string path = s.p.write("notes/plan.org", changed);
    s.p.window->controller()->document().fileChanged(path);
    // The new text must have arrived before Return is pressed; otherwise the edit would meet the
    // unchanged entry and there would be nothing to refuse.
    ASSERT_TRUE(until([&] { return s.p.text() == utf8ToUtf16(changed); }));

    s.type("2:00");
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.message(), u"The entry changed; the agenda has been refreshed.");
    EXPECT_EQ(s.p.text(), utf8ToUtf16(changed));
    // The grid shows the file as it is now.
    ASSERT_EQ(s.sheet->view().rows.size(), 4u);
    EXPECT_EQ(s.sheet->view().rows[2].values[0], u"Draft");
    EXPECT_EQ(s.sheet->view().rows[3].values[2], u"0:30");
}

TEST(ColumnViewSheet, TheValueMenuAndStepsGoThroughTheAllowedValues) {
    // OWNER_ALL lists the values the column allows, and n and p step through them in that order:
    // ann to bob, then back.
    Sheet s("#+COLUMNS: %ITEM %OWNER\n* Task\n:PROPERTIES:\n:OWNER_ALL: ann bob \"\"\n:OWNER: ann\n:END:\n");
    ASSERT_TRUE(s.sheet);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Right);
    s.type("n");
    EXPECT_EQ(property(s.p.text(), u"OWNER"), u"bob");
    EXPECT_FALSE(s.sheet->message());
    s.type("p");
    EXPECT_EQ(property(s.p.text(), u"OWNER"), u"ann");

    s.type("e");
    auto* values = s.sheet->findChild<QToolButton*>("allowedValues");
    ASSERT_TRUE(values && values->menu());
    QStringList items;
    for (QAction* action : values->menu()->actions())
        items << action->text();
    EXPECT_EQ(items, QStringList({"ann", "bob", "(none)"}));
    // Choosing from the menu writes the value and ends the edit at once, with no Return.
    values->menu()->actions().last()->trigger();
    EXPECT_FALSE(s.sheet->editing());
    EXPECT_EQ(property(s.p.text(), u"OWNER"), u"");
}

// A sheet over a fake document: the prompt row and the steps the window's
// commands never give the sheet.
TEST(ColumnViewSheet, PromptsAreAnsweredInTheSheetAndRequestsAreRefused) {
    testing::app();
    ColumnView::View view;
    view.specs = {ColumnView::Spec{u"ITEM", u"ITEM", {}, {}, {}}, ColumnView::Spec{u"X", u"X", {}, {}, {}}};
    // The second list is one value short, so column 1 has a displayed value but no raw one.
    view.rows = {ColumnView::Row{1, 0, {u"A", u""}, {u"A"}}};
    // Records the answers passed in on each run of the command. The first two runs ask a question
    // and the third returns an external request, which the sheet has to refuse.
    std::vector<ColumnViewSheet::Answers> asked;
    int step = 0;
    ColumnViewSheet sheet(
        view,
        [&](const OrgCommand&, std::int64_t start, const std::optional<std::u16string>&,
            const ColumnViewSheet::Answers& answers) {
            EXPECT_EQ(start, 0);
            asked.push_back(answers);
            ++step;
            if (step == 1 || step == 2) {
                Prompt prompt;
                prompt.key = u"k";
                prompt.message = u"Which?";
                prompt.initial = step == 1 ? u"one" : u"two";
                return CommandStep::prompt(prompt);
            }
            return CommandStep::external(ExternalRequest{ExternalRequest::Agenda{}});
        },
        [] { return std::nullopt; }, {});
    sheet.show();
    // The keys go to the window itself, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Down);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Right);
    // A row whose raw values stop short opens with the displayed value.
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(sheet.editorField());
    EXPECT_EQ(sheet.editorField()->text(), "");
    EXPECT_TRUE(sheet.findChild<QToolButton*>("allowedValues") == nullptr);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(sheet.pending());
    EXPECT_EQ(sheet.replyField()->text(), "one");
    // While the prompt waits the grid's keys do nothing.
    QTest::mouseClick(sheet.content(), Qt::LeftButton, {},
                      sheet.content()->rect().bottomRight() - QPoint(2, 2));
    // The click on the grid's corner tries to move the focus there. If the grid still took keys,
    // Left would move the selection to {0, 0}.
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(sheet.selected(), (Cell{0, 1}));
    // Submits the reply as it stands, "one", and the second run asks again under the same key.
    sheet.answerPending();
    ASSERT_TRUE(sheet.pending());
    sheet.replyField()->setFocus();
    // Here the typing is added to the initial "two", giving "two!".
    QTest::keyClicks(sheet.replyField(), "!");
    QTest::keyClick(sheet.replyField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.pending());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1], (ColumnViewSheet::Answers{{u"k", u"one"}}));
    // The second reply replaces the first under the key k, so the last run sees one answer and not
    // two.
    EXPECT_EQ(asked[2], (ColumnViewSheet::Answers{{u"k", u"two!"}}));
    ASSERT_TRUE(sheet.message());
    EXPECT_EQ(*sheet.message(), u"Edit Column Value can't run here");
}

} // namespace
} // namespace quivane
