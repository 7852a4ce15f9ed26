/*
 * Drives a whole program through keys, clicks, menu actions and command ids, then reads back the
 * editor text, the echo message and the clock state. Each test here that needs the program builds
 * its own and opens a file in it before acting. Steps within a test build on one another, so their
 * order matters: a clock has to be running before it can be stopped. Where an effect may arrive
 * later, the test waits with until() before it reads the state.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QMenu>
#include <sstream>

#include <QPointer>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/EditorWindow.h"
#include "Quivane/Window/ToolbarClock.h"
#include "tests/Quivane/WindowTesting.h"

// Clocking in and out with the keys of the whole window.

namespace quivane {
namespace {

using namespace window_testing;

TEST(WindowClock, TheClockKeysClockInAtTheCaretAndOutAgain) {
    Program p;
    p.open("notes/garden.org");
    const std::u16string text = p.text();
    // find gives the place of the S, so adding 2 puts the caret inside "Sow", on the heading's own
    // line.
    p.clickAt(static_cast<std::int64_t>(text.find(u"Sow the beans")) + 2);
    p.keys("C-c C-x C-i");
    ASSERT_TRUE(p.app->commands().message());
    const std::u16string started = *p.app->commands().message();
    EXPECT_TRUE(started.starts_with(u"Clock starts at [")) << utf16ToUtf8(started);
    const std::u16string in = p.text();
    // Matching across the line breaks proves that the drawer sits directly under its heading and
    // that the clock line comes first in it.
    const std::size_t line = in.find(u"* TODO Sow the beans\n:LOGBOOK:\nCLOCK: [");
    EXPECT_NE(line, std::u16string::npos) << utf16ToUtf8(in);
    ASSERT_TRUE(p.app->clock().running());
    EXPECT_EQ(p.app->clock().running()->heading, u"Sow the beans");
    EXPECT_TRUE(fs::exists(p.root / "data" / "clock.json"));

    p.keys("C-c C-x C-i"); // the same heading again
    EXPECT_EQ(p.app->commands().message(), u"Clock continues in \"Sow the beans\"");
    p.keys("C-c C-x C-o");
    ASSERT_TRUE(p.app->commands().message());
    EXPECT_TRUE(p.app->commands().message()->starts_with(u"Clock stopped after "))
        << utf16ToUtf8(*p.app->commands().message());
    // An open clock line holds only its start stamp. The "]--[" between two stamps appears once
    // the end has been written.
    EXPECT_NE(p.text().find(u"]--["), std::u16string::npos);
    EXPECT_FALSE(p.app->clock().running());
    p.keys("C-c C-x C-o");
    EXPECT_EQ(p.app->commands().message(), u"No active clock");
}

TEST(WindowClock, HistoryIdsTakeASignedPlaceAndTheToolbarShowsTheRunningClock) {
    // The label: whole minutes since the start, never below zero.
    const Instant now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // 65 minutes and 20 seconds give 1:05, as the seconds are dropped.
    ClockModel::Running running{u"", u"", u"Write report",
                                now - std::chrono::minutes(65) - std::chrono::seconds(20)};
    EXPECT_EQ(ToolbarClock::label(running, now), u"\u23F1 Write report 1:05");
    // A start three minutes ahead would give a negative time, and the label stops at 0:00.
    running.startedAt = now + std::chrono::minutes(3);
    EXPECT_EQ(ToolbarClock::label(running, now), u"\u23F1 Write report 0:00");

    Program p;
    const std::u16string tasks = p.write("notes/tasks.org", "* Write report\n* Call Ann\n");
    // Two tasks clocked before, the latest first.
    nlohmann::json history = nlohmann::json::array();
    history.push_back(ClockTask{tasks, u"Call Ann", 1, std::nullopt}.toJson());
    history.push_back(ClockTask{tasks, u"Write report", 0, std::nullopt}.toJson());
    // The temporary stream is destroyed at the end of this statement, so the history is flushed
    // and closed before the file is opened in the window.
    std::ofstream(p.root / "data/clock.json") << nlohmann::json{{"history", history}}.dump();
    p.open("notes/tasks.org");
    auto* clock = p.window->findChild<ToolbarClock*>("toolbarClock");
    ASSERT_NE(clock, nullptr);
    ASSERT_EQ(p.app->clock().history().size(), 2u);
    EXPECT_FALSE(clock->isVisible());

    // Out of range, negative, not a number or nothing: nothing happens.
    for (const char16_t* id : {u"app.clock.history.2", u"app.clock.history.-1", u"app.clock.history.x",
                               u"app.clock.history.", u"app.clock.history.99999999999999999999"}) {
        // Emptying the message first means that text found after the command must have come from
        // the command.
        p.app->commands().show(u"");
        p.window->perform(id);
        // Handling pending events gives a clock-in that was merely queued the chance to show up
        // before the checks.
        QApplication::processEvents();
        EXPECT_FALSE(p.app->clock().running()) << utf16ToUtf8(id);
        EXPECT_EQ(p.app->commands().message().value_or(u""), u"") << utf16ToUtf8(id);
    }
    // Places count from zero and a plus sign is accepted, so +1 is the second entry, Write report.
    p.window->perform(u"app.clock.history.+1");
    ASSERT_TRUE(until(
        [&] { return p.app->clock().running() && p.app->clock().running()->heading == u"Write report"; }));
    EXPECT_TRUE(until([&] { return clock->isVisible(); }));
    EXPECT_EQ(clock->text(), QStringLiteral("\u23F1 Write report 0:00"));
    EXPECT_TRUE(clock->toolTip().startsWith(QStringLiteral("Clocked in since ")));

    // The toolbar's menu: the clock commands, then the recent entries by their place.
    QStringList titles;
    QAction* last = nullptr;
    for (QAction* action : clock->menu()->actions()) {
        // A separator without text is listed as "-", while one with text keeps it, so that a
        // titled section can be told from a plain line.
        titles << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
        last = action;
    }
    EXPECT_EQ(titles, (QStringList{"Clock Out", "Cancel Clock", "Go to Clocked Entry", "-",
                                   "Clock In to Recent Entry\u2026", "Go to Recent Clocked Entry\u2026",
                                   "Recent Entries", "Write report", "Call Ann"}));
    EXPECT_EQ(last->toolTip(), QStringLiteral("<qt>Clock in to Call Ann in tasks.org</qt>"));
    // Clocking in to Write report moved it to the front of the history, so place 1 now belongs to
    // Call Ann.
    last->trigger(); // "app.clock.history.1"
    ASSERT_TRUE(until([&] { return p.app->clock().running()->heading == u"Call Ann"; }));
    clock->menu()->actions().at(0)->trigger(); // Clock Out
    ASSERT_TRUE(until([&] { return !p.app->clock().running(); }));
    EXPECT_TRUE(until([&] { return !clock->isVisible(); }));

    // Only clocking in at the caret needs an Org file.
    p.open("notes/readme.md");
    p.window->perform(u"app.clock.in");
    EXPECT_EQ(p.app->commands().message(), u"Not an org file");
    p.window->perform(u"app.clock.in-last");
    EXPECT_NE(p.app->commands().message(), u"Not an org file");
}

// Keys sent to a secondary editor window, as the platform delivers them.
void keysTo(QWidget& window, const std::string& sequence) {
    // Blanks separate the strokes. "C-x" is sent as x with Control held. Just the first character
    // of what remains is sent, so named keys such as RET can't be written here.
    std::istringstream words(sequence);
    std::string word;
    while (words >> word) {
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        // The length test makes sure a character is left once the prefix is cut off.
        if (word.size() > 2 && word[0] == 'C' && word[1] == '-') {
            mods = Qt::ControlModifier;
            word = word.substr(2);
        }
        // The key goes to the native window rather than to a chosen widget, so it passes through
        // the window's shortcuts and focus as a real one does.
        QTest::keyClick(window.windowHandle(), word[0], mods);
        QApplication::processEvents();
    }
}

TEST(WindowClock, TheClockKeysWorkInASecondEditorWindow) {
    Program p;
    p.open("notes/shed.org");
    // The window may open some time after the key, so the count from before tells when it has
    // arrived.
    const std::size_t before = p.app->editorWindows().size();
    QTest::keyClick(p.window->windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(until([&] { return p.app->editorWindows().size() > before; }));
    QPointer<EditorWindow> second = p.app->editorWindows().back();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    // The helpers that click and read text must now act on the second window, so wait until its
    // text view is the current one and has the focus.
    ASSERT_TRUE(until(
        [&] { return p.textView() && p.textView()->window() == second.data() && p.textView()->hasFocus(); }));
    p.clickAt(3); // in "* Shed"

    keysTo(*second, "C-c C-x C-i");
    ASSERT_TRUE(p.app->commands().message());
    EXPECT_TRUE(p.app->commands().message()->starts_with(u"Clock starts at ["))
        << utf16ToUtf8(*p.app->commands().message());
    ASSERT_TRUE(p.app->clock().running());
    EXPECT_EQ(p.app->clock().running()->heading, u"Shed");
    EXPECT_NE(p.text().find(u"* Shed\n:LOGBOOK:\nCLOCK: ["), std::u16string::npos) << utf16ToUtf8(p.text());
    shoot(*second, "editor-window-clock-in");

    keysTo(*second, "C-c C-x C-o");
    ASSERT_TRUE(p.app->commands().message());
    EXPECT_TRUE(p.app->commands().message()->starts_with(u"Clock stopped after "))
        << utf16ToUtf8(*p.app->commands().message());
    EXPECT_FALSE(p.app->clock().running());

    // With the main window showing another file and then closed, the keys
    // bring it back and still clock in at this window's caret.
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    // The main window now shows garden.org while the caret stays in shed.org. The path checked at
    // the end therefore tells which of the two the clock-in used.
    p.window->selectFile(p.path("notes/garden.org"));
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/garden.org"); }));
    p.window->close();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    ASSERT_TRUE(until([&] { return p.textView() && p.textView()->window() == second.data(); }));
    p.clickAt(3);
    keysTo(*second, "C-c C-x C-i");
    ASSERT_TRUE(until([&] { return p.app->clock().running().has_value(); }));
    EXPECT_EQ(p.app->clock().running()->heading, u"Shed");
    EXPECT_EQ(p.app->clock().running()->path, p.path("notes/shed.org"));
    second->close();
}

// The echo area drives the buffer and refile prompts as a person types them.
TEST(WindowPrompts, SwitchingBuffersAndRefilingUnderANewParentByTyping) {
    Program p;
    // Opening garden.org second leaves shed.org as a buffer to switch back to.
    p.open("notes/shed.org");
    p.open("notes/garden.org");
    p.keys("C-x b");
    ASSERT_TRUE(p.app->commands().prompt());
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Switch to buffer:");
    p.type("shed.org");
    p.keys("RET");
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/shed.org"); }));

    // A missing parent is created after a yes when the settings ask for one.
    p.app->settings().set("refileAllowCreatingParentNodes", std::u16string(u"confirm"));
    p.open("notes/garden.org");
    p.clickAt(static_cast<std::int64_t>(p.text().find(u"Compost")) + 2);
    p.keys("C-c C-w");
    ASSERT_TRUE(p.app->commands().prompt());
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Refile to:");
    // The typed target is a file followed by headings. Shelf becomes a second-level heading, and
    // Compost goes below it at the third level.
    p.type("garden.org/Tools/Shelf");
    p.keys("RET");
    // The refile prompt may still be up at first, so waiting for any prompt would not be enough.
    // The key tells the question from it.
    ASSERT_TRUE(until(
        [&] { return p.app->commands().prompt() && p.app->commands().prompt()->prompt.key == u"confirm"; }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Create new node \"Shelf\"?");
    p.type("yes");
    p.keys("RET");
    ASSERT_TRUE(until([&] { return p.text().find(u"** Shelf\n*** Compost") != std::u16string::npos; }))
        << utf16ToUtf8(p.text());
}

TEST(WindowPrompts, AnOutsideAppendToASavedFileShowsInItsPaneWithinASecond) {
    Program p;
    p.open("notes/shed.org");
    // The append must come after watching has begun, or the change could go unnoticed.
    ASSERT_TRUE(until([&] { return p.app->workspace()->isWatching(); }));
    std::ofstream(p.root / "notes/shed.org", std::ios::app) << "* Bench\n";
    // Timing starts once the stream has closed the file, so it covers noticing and showing the
    // change but not the writing. A steady clock is unaffected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return p.text().find(u"* Bench\n") != std::u16string::npos; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace
} // namespace quivane
