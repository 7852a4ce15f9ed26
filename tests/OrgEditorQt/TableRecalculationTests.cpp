// A long recalculation runs on while the person types: its result lands
// when the table is as it was, wherever edits elsewhere moved it, the table
// is recalculated again when it was edited meanwhile, and C-g or closing
// the window stops it with nothing written.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "EditorTesting.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using namespace testing;

// Rows whose formula runs a Lisp loop to its step limit: every row takes a
// million evaluations, so the table can't be done within the moment the
// command waits before it leaves the work to run on. `more` adds formulas
// for further columns.
std::u16string loopingTable(int rows, std::u16string_view cells = u"| 1 |   |\n", std::u16string_view more = u"") {
    std::u16string table;
    for (int i = 0; i < rows; ++i) table += cells;
    return table + u"#+TBLFM: $2='(while t)" + std::u16string(more) + u"\n";
}

std::size_t count(std::u16string_view text, std::u16string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Lets the window's events run until `done` holds.
template <typename Done>
bool eventually(Done done, int ms = 180000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void waitFor(int ms) {
    eventually([] { return false; }, ms);
}

TEST(TableRecalculation, CtrlGStopsItWithTheTableAsItWasAndTheTypingKept) {
    const std::u16string table = loopingTable(2000);
    auto editor = editorOf(table);
    std::vector<std::u16string> messages;
    editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
    QWidget* view = editor->textView();
    editor->run(u"org.table.recalc-all");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(utf16ToUtf8(messages.front()).rfind("Recalculating the table… 0 s (C-g stops it)", 0), 0u);
    // The key goes into the table while the work reads the table as it was.
    type(view, "x");
    EXPECT_TRUE(editor->text() == u"x" + table);
    press(view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(utf16ToUtf8(messages.back()), "Recalculation stopped: the table is as it was");
    waitFor(300);
    EXPECT_TRUE(editor->text() == u"x" + table);
    EXPECT_EQ(utf16ToUtf8(messages.back()), "Recalculation stopped: the table is as it was");
    // Nothing is left running: another recalculation starts at once.
    press(view, Qt::Key_Backspace, {}, QStringLiteral("\b"));
    ASSERT_TRUE(editor->text() == table);
    editor->run(u"org.table.recalc-all");
    EXPECT_EQ(utf16ToUtf8(messages.back()).rfind("Recalculating the table… 0 s", 0), 0u);
    press(view, Qt::Key_G, Qt::ControlModifier);
}

TEST(TableRecalculation, TypingGoesOnAndTheResultLandsWhereTheTableMoved) {
    const std::u16string table = loopingTable(20);
    auto editor = editorOf(u"Intro\n" + table + u"Notes\n");
    QWidget* view = editor->textView();
    editor->textView()->setCaret(6);
    editor->run(u"org.table.recalc-all");
    ASSERT_EQ(count(editor->text(), u"#ERROR"), 0u);
    // Edits before and after the table, while the work runs.
    press(view, Qt::Key_Home, Qt::ControlModifier);
    type(view, "A");
    press(view, Qt::Key_End, Qt::ControlModifier);
    type(view, "Z");
    const std::u16string typed = u"AIntro\n" + table + u"Notes\nZ";
    ASSERT_TRUE(editor->text() == typed);
    ASSERT_TRUE(eventually([&] { return count(editor->text(), u"#ERROR") == 20; }));
    const std::u16string done = editor->text();
    EXPECT_EQ(done.rfind(u"AIntro\n| 1 | #ERROR |\n", 0), 0u) << utf16ToUtf8(done);
    EXPECT_TRUE(done.ends_with(u"#+TBLFM: $2='(while t)\nNotes\nZ")) << utf16ToUtf8(done);
    // The caret stays where the typing left it, and the result is one step.
    EXPECT_EQ(editor->selection(), (TextRange{static_cast<std::int64_t>(done.size()), static_cast<std::int64_t>(done.size())}));
    press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
    EXPECT_TRUE(editor->text() == typed);
}

TEST(TableRecalculation, AnEditInTheTableRecalculatesItAgain) {
    // The third column doubles the first: a result made from the table as
    // it was would write 2 where the edited row now needs 42.
    const std::u16string table = loopingTable(20, u"| 1 |   |   |\n", u"::$3=$1*2");
    auto editor = editorOf(table);
    std::vector<std::u16string> messages;
    editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
    QWidget* view = editor->textView();
    editor->run(u"org.table.recalc-all");
    ASSERT_EQ(count(editor->text(), u"#ERROR"), 0u);
    press(view, Qt::Key_Right);
    press(view, Qt::Key_Right);
    type(view, "2");
    ASSERT_EQ(editor->text().rfind(u"| 21 |", 0), 0u);
    ASSERT_TRUE(eventually([&] { return count(editor->text(), u"#ERROR") == 20; }));
    const std::u16string done = editor->text();
    EXPECT_EQ(count(done, u" 42 "), 1u) << utf16ToUtf8(done);
    EXPECT_EQ(count(done, u" 2 "), 19u) << utf16ToUtf8(done);
    EXPECT_EQ(done.rfind(u"| 21 |", 0), 0u) << utf16ToUtf8(done);
    // It said all along that it was at work.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::u16string& m) { return m.starts_with(u"The table kept changing"); }),
              0);
}

TEST(TableRecalculation, AnEditOfItsFormulaLineRecalculatesItAgain) {
    // While the work runs the third column's formula is changed on the
    // formula line below the table: the result has the new formula's
    // values, in both kinds of line end.
    for (const std::u16string_view end : {u"\n", u"\r\n"}) {
        std::u16string text = u"Intro\n" + loopingTable(20, u"| 1 |   |   |\n", u"::$3=$1*2") + u"Notes\n";
        if (end != u"\n") text = toCRLF(text);
        auto editor = editorOf(text);
        QWidget* view = editor->textView();
        editor->textView()->setCaret(static_cast<std::int64_t>(text.find(u"| 1")));
        editor->run(u"org.table.recalc-all");
        ASSERT_EQ(count(editor->text(), u"#ERROR"), 0u);
        editor->textView()->setCaret(static_cast<std::int64_t>(text.find(u"*2") + 1));
        press(view, Qt::Key_Delete);
        type(view, "3");
        ASSERT_TRUE(eventually([&] { return count(editor->text(), u"#ERROR") == 20; }));
        EXPECT_EQ(count(editor->text(), u"| 1 | #ERROR | 3 |" + std::u16string(end)), 20u)
            << utf16ToUtf8(editor->text());
    }
}

TEST(TableRecalculation, ClosingTheWindowOrTheEditorStopsIt) {
    const std::u16string table = loopingTable(2000);
    {
        auto editor = editorOf(table);
        std::vector<std::u16string> messages;
        editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
        editor->textView()->show();
        editor->run(u"org.table.recalc-all");
        editor->textView()->close();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(utf16ToUtf8(messages.back()), "Recalculation stopped: the table is as it was");
        waitFor(300);
        EXPECT_TRUE(editor->text() == table);
    }
    {
        auto editor = editorOf(table);
        editor->run(u"org.table.recalc-all");
        // The editor goes while its worker runs; what the worker posts
        // afterwards finds nothing to touch.
        editor.reset();
        waitFor(100);
    }
}

TEST(TableRecalculation, AFormulaMayReadWhatOnlyTheMainThreadHolds) {
    // The program reads an open file's unsaved text for a remote table on
    // the main thread; the worker's question is answered once the window
    // has its events again, and the table is recalculated.
    QThread* main = QThread::currentThread();
    bool onMain = false;
    Tables::RemoteTables::install([&](const std::u16string&) -> std::optional<std::u16string> {
        std::optional<std::u16string> text;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                onMain = QThread::currentThread() == main;
                text = u"* Elsewhere\n:PROPERTIES:\n:ID: far\n:END:\n| 42 |\n";
            },
            Qt::BlockingQueuedConnection);
        return text;
    });
    auto editor = editorOf(u"| 1 |   |\n#+TBLFM: $2=remote(far,@1$1)+1\n");
    editor->run(u"org.table.recalc-all");
    EXPECT_TRUE(eventually([&] { return editor->text() != u"| 1 |   |\n#+TBLFM: $2=remote(far,@1$1)+1\n"; }));
    Tables::RemoteTables::reset();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(utf16ToUtf8(editor->text()), "| 1 | 43 |\n#+TBLFM: $2=remote(far,@1$1)+1\n");
}

} // namespace
} // namespace quivane
