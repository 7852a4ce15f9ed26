/*
 * Each test starts its own Program, opens a note in it, sends clicks and keys, and then reads the
 * result back from the live widgets. Results of input are mostly awaited through until, because
 * the window may catch up only after the key call has returned. Position checks compare the label
 * with ModeLineModel::positionIn, which works the place out from the full text and the caret, so
 * the label is held to a second count as well as to fixed numbers.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "OrgCore/Support/Utf.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "Quivane/KeyLayer/PaletteView.h"
#include "Quivane/KeyLayer/StateTag.h"
#include "tests/Quivane/WindowTesting.h"

// The palette and the mode line in the whole main window, driven by keys.

namespace quivane {
namespace {

using namespace window_testing;

TEST(PaletteInMainWindow, MetaXTypedQueryAndReturnCycleTheFocusedHeading) {
    Program p;
    p.write("notes/plain.org", "* TODO Sow the beans\nThe north beds first.\n");
    p.open("notes/plain.org");
    // The caret goes into the body, not onto the heading, so the command has to find the heading
    // that the caret's line belongs to.
    p.clickAt(static_cast<std::int64_t>(p.text().find(u"first")));
    p.keys("M-x");
    PaletteView* palette = nullptr;
    // The lookup is repeated on each poll and leaves its last result in palette. The assertion is
    // fatal because the pointer is dereferenced straight afterwards.
    ASSERT_TRUE(until([&] { return (palette = p.window->findChild<PaletteView*>()) && palette->isVisible(); }));
    EXPECT_TRUE(p.app->commands().showingPalette());
    QTest::keyClicks(palette->field(), "ct");
    ASSERT_FALSE(palette->shownIDs().empty());
    EXPECT_EQ(palette->shownIDs().front(), u"org.todo.cycle");
    QTest::keyClick(palette->field(), Qt::Key_Return);
    EXPECT_TRUE(until([&] { return p.text().find(u"* DONE Sow the beans") != std::u16string::npos; }))
        << utf16ToUtf8(p.text());
    EXPECT_FALSE(p.app->commands().showingPalette());
    // The view is awaited separately from showingPalette, since it may leave the window later.
    // From here on palette must not be used.
    EXPECT_TRUE(until([&] { return p.window->findChild<PaletteView*>() == nullptr; }));
    // The editor has the keys again, and typing moves the mode line's place.
    ASSERT_TRUE(until([&] { return p.textView() && p.textView()->hasFocus(); }));
    ModeLine* line = p.window->modeLine();
    const QString before = line->positionLabel()->text();
    // Spaces separate keys, so this types "xy" and no blank.
    p.keys("x y");
    EXPECT_NE(line->positionLabel()->text(), before);
    const TextStats::Position at = ModeLineModel::positionIn(p.text(), p.caret());
    EXPECT_EQ(line->positionLabel()->text(), QString::number(at.line) + ":" + QString::number(at.column));
    EXPECT_EQ(at.line, 2);
    EXPECT_TRUE(line->unsavedMark()->isVisibleTo(line));
    EXPECT_TRUE(until([&] { return line->wordsButton()->isVisibleTo(line); }));
    shoot(*p.window, "palette-mode-line");
}

TEST(PaletteInMainWindow, EscapeClosesThePaletteAndRunsNothing) {
    Program p;
    p.open("notes/garden.org");
    const std::u16string text = p.text();
    p.keys("M-x");
    PaletteView* palette = nullptr;
    ASSERT_TRUE(until([&] { return (palette = p.window->findChild<PaletteView*>()) && palette->isVisible(); }));
    QTest::keyClicks(palette->field(), "zzz");
    QTest::keyClick(palette->field(), Qt::Key_Return);
    // The palette has to survive Return on this query, as Escape is sent to the same field.
    QTest::keyClick(palette->field(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !p.app->commands().showingPalette(); }));
    EXPECT_EQ(p.text(), text);
}

// The place follows the caret through clicks, moves and edits that add and
// join lines, in a CR LF file as in an LF one: the line is read from the
// editor's line index, which must keep up with every edit.
TEST(ModeLineWindow, ThePlaceFollowsTheCaretThroughEditsThatAddAndJoinLines) {
    // Declaring end as std::string makes the additions below concatenate and the comparison in the
    // trace look at contents, not pointers.
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
        Program p;
        p.write("notes/lines.org",
                "* One" + end + "first line" + end + end + "* Two" + end + "last\tline" + end);
        p.open("notes/lines.org");
        ModeLine* line = p.window->modeLine();
        // Waits for the expected label, then checks whatever is shown against the count from the
        // text, so a mismatch between the two is reported even when the fixed number was reached.
        const auto shows = [&](const char* expected) {
            const bool shown =
                until([&] { return line->positionLabel()->text() == QLatin1String(expected); });
            const TextStats::Position at = ModeLineModel::positionIn(p.text(), p.caret());
            EXPECT_EQ(line->positionLabel()->text(),
                      QString::number(at.line) + ":" + QString::number(at.column));
            return shown;
        };
        // Searches the current text on each call, because every edit shifts the offsets behind it.
        const auto offsetOf = [&](std::u16string_view what) {
            const std::size_t found = p.text().find(what);
            EXPECT_NE(found, std::u16string::npos);
            return static_cast<std::int64_t>(found);
        };
        p.clickAt(offsetOf(u"last") + 4);
        EXPECT_TRUE(shows("5:4")) << line->positionLabel()->text().toStdString();
        // Columns are display columns: "last" ends at 4, the tab moves on to 8, and "line" brings
        // the caret to 12.
        p.keys("<end>");
        EXPECT_TRUE(shows("5:12")) << line->positionLabel()->text().toStdString();
        p.keys("RET a b");
        EXPECT_TRUE(shows("6:2")) << line->positionLabel()->text().toStdString();
        p.clickAt(offsetOf(u"first") + 3);
        EXPECT_TRUE(shows("2:3")) << line->positionLabel()->text().toStdString();
        p.keys("RET");
        EXPECT_TRUE(shows("3:0")) << line->positionLabel()->text().toStdString();
        p.clickAt(offsetOf(u"ab") + 1);
        EXPECT_TRUE(shows("7:1")) << line->positionLabel()->text().toStdString();
        p.clickAt(offsetOf(u"st line"));
        p.keys("DEL");
        EXPECT_TRUE(shows("2:3")) << line->positionLabel()->text().toStdString();
        p.clickAt(offsetOf(u"ab") + 1);
        EXPECT_TRUE(shows("6:1")) << line->positionLabel()->text().toStdString();
        EXPECT_EQ(p.text().find(u"first line"), p.text().find(u"first"));
    }
}

// Keys typed at the end of a line far longer than the stretches the mode
// line measures at a time: the place shown is what a count of the whole
// line gives, through typing, deleting and a move to the line's start.
TEST(ModeLineWindow, ThePlaceAtTheEndOfALongLineFollowsTyping) {
    std::string body;
    // The size is in bytes. Each piece has 28 bytes but 24 UTF-16 units, so 4286 pieces give
    // 120,008 bytes and 102,864 units. The tab and the multi-byte characters keep bytes, units and
    // columns from agreeing by accident.
    while (body.size() < 120'000)
        body += "plain words\tand \xE6\xBC\xA2\xE5\xAD\x97 more ";
    Program p;
    p.write("notes/long.org", "* One\n" + body + "\n* Two\nend\n");
    p.open("notes/long.org");
    ModeLine* line = p.window->modeLine();
    const auto showsWholeCount = [&] {
        return until([&] {
            const TextStats::Position at = ModeLineModel::positionIn(p.text(), p.caret());
            return line->positionLabel()->text() ==
                   QString::number(at.line) + ":" + QString::number(at.column);
        });
    };
    const auto lineEnd = [&] { return static_cast<std::int64_t>(p.text().find(u"\n* Two")); };
    p.clickAt(lineEnd());
    p.keys("x y z");
    EXPECT_TRUE(showsWholeCount()) << line->positionLabel()->text().toStdString();
    // The typed characters went in before the line break, so the recomputed line end has moved
    // along with the caret.
    EXPECT_EQ(p.caret(), lineEnd());
    // Turns "xyz" into "xq", so the line gets shorter and then longer again before the place is
    // compared.
    p.keys("DEL DEL q");
    EXPECT_TRUE(showsWholeCount()) << line->positionLabel()->text().toStdString();
    p.clickAt(static_cast<std::int64_t>(p.text().find(u"plain")));
    p.keys("w");
    EXPECT_TRUE(until([&] { return line->positionLabel()->text() == QLatin1String("2:1"); }))
        << line->positionLabel()->text().toStdString();
    // Jumps back to the far end after an edit at the start, so a measurement kept from before the
    // "w" would now be one column short.
    p.clickAt(lineEnd());
    p.keys("v");
    EXPECT_TRUE(showsWholeCount()) << line->positionLabel()->text().toStdString();
}

TEST(ModeLineWindow, TheModalPresetShowsItsBadge) {
    Program p("[quivane]\nkeymap = \"doom\"\n");
    p.open("notes/garden.org");
    ModeLine* line = p.window->modeLine();
    // isVisibleTo asks about the badge relative to the mode line, whether or not the window itself
    // is on screen.
    ASSERT_TRUE(until([&] { return line->badge()->isVisibleTo(line); }));
    EXPECT_EQ(line->badge()->style().label, u"NORMAL");
    EXPECT_EQ(line->badge()->accessibleName(), QStringLiteral("Normal state"));
    // In the normal state this key switches state, and the badge must follow.
    p.keys("i");
    EXPECT_TRUE(until([&] { return line->badge()->style().label == u"INSERT"; }));
}

} // namespace
} // namespace quivane
