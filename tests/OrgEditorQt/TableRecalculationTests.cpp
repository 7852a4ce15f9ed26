// A long recalculation runs while the window keeps its event loop: C-g
// stops it with the table as it was, and keys typed meanwhile wait for it.

#include <gtest/gtest.h>

#include <algorithm>

#include <QThread>
#include <QTimer>

#include "EditorTesting.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {
namespace {

using namespace testing;

// Rows whose formula runs a Lisp loop to its step limit: every row takes a
// million evaluations, so the table can't be done within the moment the
// window waits before it goes back to its events.
std::u16string loopingTable(int rows) {
    std::u16string table;
    for (int i = 0; i < rows; ++i) table += u"| 1 |   |\n";
    return table + u"#+TBLFM: $2='(while t)\n";
}

std::size_t count(std::u16string_view text, std::u16string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TableRecalculation, CtrlGStopsItWithTheTableAsItWas) {
    const std::u16string table = loopingTable(2000);
    auto editor = editorOf(table);
    std::vector<std::u16string> messages;
    editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
    QWidget* view = editor->textView();
    // Runs once the window is back in its event loop, with the work going on.
    QTimer::singleShot(0, view, [view] {
        type(view, "x");
        press(view, Qt::Key_G, Qt::ControlModifier);
    });
    editor->run(u"org.table.recalc-all");
    EXPECT_TRUE(editor->text() == table);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(utf16ToUtf8(messages.front()).rfind("Recalculating the table… 0 s (C-g stops it)", 0), 0u);
    EXPECT_EQ(utf16ToUtf8(messages.back()), "Recalculation stopped: the table is as it was");
    // The key typed before C-g went with it.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(editor->text() == table);
}

TEST(TableRecalculation, KeysTypedWhileItRunsComeAfterIt) {
    auto editor = editorOf(loopingTable(20));
    QWidget* view = editor->textView();
    bool typed = false;
    QTimer::singleShot(0, view, [view, &typed] {
        type(view, "x");
        typed = true;
    });
    editor->run(u"org.table.recalc-all");
    ASSERT_TRUE(typed);
    EXPECT_EQ(count(editor->text(), u"#ERROR"), 20u);
    EXPECT_EQ(count(editor->text(), u"x"), 0u);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count(editor->text(), u"x"), 1u);
}

TEST(TableRecalculation, AChangeMadeMeanwhileIsNotOverwritten) {
    // Something other than the keys (a reload from disk, another command)
    // changes the text while the table is recalculated: the results, made
    // from the text before, are dropped.
    auto editor = editorOf(loopingTable(20));
    std::vector<std::u16string> messages;
    editor->onMessage = [&](const std::u16string& m) { messages.push_back(m); };
    OrgEditor* target = editor.get();
    QTimer::singleShot(0, editor->textView(), [target] {
        const LambdaCommand prepend([](const EditContext& c) {
            EditResult result;
            result.baseRevision = c.revision();
            result.edits = {TextEdit{{0, 0}, u"Note\n"}};
            return CommandStep::commit(std::move(result));
        });
        target->perform(prepend, Instant{});
    });
    editor->run(u"org.table.recalc-all");
    EXPECT_TRUE(editor->text() == u"Note\n" + loopingTable(20));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(utf16ToUtf8(messages.back()), "The file changed while the table was recalculated; nothing was changed");
}

TEST(TableRecalculation, AFormulaMayReadWhatOnlyTheMainThreadHolds) {
    // The program reads an open file's unsaved text for a remote table on
    // the main thread; the worker's question is answered while the window
    // waits, and the table is recalculated.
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
    Tables::RemoteTables::reset();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(utf16ToUtf8(editor->text()), "| 1 | 43 |\n#+TBLFM: $2=remote(far,@1$1)+1\n");
}

} // namespace
} // namespace quivane
