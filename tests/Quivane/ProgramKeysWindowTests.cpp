// The preset's program-wide keys outside the editor: with the last buffer
// closed the keys go to the sidebar, and C-x C-c, SPC q q and the other keys
// that need no document still answer there, once, and follow a preset change.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Keymap/Keys.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "Quivane/Shared/ProgramKeys.h"
#include "Quivane/Sidebar/Sidebar.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

std::string preset(const std::string& name) {
    return "[quivane]\nkeymap = \"" + name + "\"\nsave = \"explicit\"\n";
}

template <typename Window> bool shows() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<Window*>(top) && top->isVisible()) return true;
    }
    return false;
}

bool inSidebar(Program& p) {
    QWidget* focus = QApplication::focusWidget();
    return focus && p.window->sidebar()->isAncestorOf(focus);
}

// The last buffer closed by the preset's own key: the empty state shows and
// the keyboard focus is in the sidebar's file list.
void closeLastBuffer(Program& p, const std::string& killKeys) {
    p.open("notes/shed.org");
    p.keys(killKeys);
    ASSERT_TRUE(until([&] { return !p.app->session().path().has_value(); }));
    ASSERT_TRUE(until([&] { return inSidebar(p); }));
}

TEST(ProgramKeys, KeymapKeysBecomeQtSequences) {
    struct Case {
        std::u16string keys;
        const char* wanted; // "" when Qt can't take them
    };
    const Case cases[] = {
        {u"C-x C-c", "Ctrl+X, Ctrl+C"},
        {u"SPC q q", "Space, Q, Q"},
        // A capital is the shifted key; a sign is its own key.
        {u"SPC X", "Space, Shift+X"},
        {u"SPC :", "Space, :"},
        {u"M-x", "Alt+X"},
        {u"s-q", "Meta+Q"},
        {u"C-c <f5>", "Ctrl+C, F5"},
        {u"S-TAB", "Shift+Tab"},
        {u"C-c n d d", "Ctrl+C, N, D, D"},
        // Qt takes at most four keys.
        {u"C-c C-x C-j C-k C-l", ""},
    };
    for (const Case& c : cases) {
        const std::optional<std::vector<KeyChord>> chords = KeySequence::parse(c.keys);
        ASSERT_TRUE(chords);
        const std::optional<QKeySequence> keys = ProgramKeys::sequence(*chords);
        EXPECT_EQ(keys ? keys->toString().toStdString() : "", c.wanted);
    }
}

// In each preset, with no buffer left and the focus in the sidebar, the
// preset's keys of the commands that need no document run them.
TEST(ProgramKeys, ThePresetsKeysWorkInTheSidebarWithNoBufferOpen) {
    const auto quits = [](Program& p) { return p.app->quitting(); };
    const auto quickOpen = [](Program& p) {
        return p.window->quickOpen() && p.window->quickOpen()->isVisible();
    };
    const auto asks = [](const char16_t* label) {
        return [label](Program& p) {
            return p.app->commands().prompt() &&
                   p.app->commands().prompt()->prompt.message.starts_with(label);
        };
    };
    const auto says = [](const char16_t* text) {
        return [text](Program& p) { return p.app->commands().message() == text; };
    };
    const auto palette = [](Program& p) { return p.app->commands().showingPalette(); };
    const auto agenda = [](Program&) { return shows<AgendaWindow>(); };
    const auto capture = [](Program&) { return shows<CaptureWindow>(); };
    struct Case {
        const char* preset;
        const char* kill;
        const char* keys;
        std::function<bool(Program&)> done;
    };
    const Case cases[] = {
        {"emacs", "C-x k", "C-x C-c", quits},
        {"emacs", "C-x k", "C-x C-f", quickOpen},
        // With no buffer left, switching has nothing to offer and says so.
        {"emacs", "C-x k", "C-x b", says(u"No buffers are open")},
        {"emacs", "C-x k", "C-c n f", asks(u"Node:")},
        {"emacs", "C-x k", "M-x", palette},
        {"emacs", "C-x k", "C-c a", agenda},
        {"emacs", "C-x k", "C-c c", capture},
        {"doom", "SPC b k", "SPC q q", quits},
        {"doom", "SPC b k", "SPC SPC", quickOpen},
        {"doom", "SPC b k", "SPC :", palette},
        {"doom", "SPC b k", "SPC X", capture},
        // The Mac keys are the menus' own, as before.
        {"mac", "C-w", "C-q", quits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + ": " + c.keys);
        Program p(preset(c.preset));
        closeLastBuffer(p, c.kill);
        if (::testing::Test::HasFatalFailure()) return;
        p.keys(c.keys);
        EXPECT_TRUE(until([&] { return c.done(p); }));
        if (p.app->commands().prompt()) p.app->commands().answer(std::nullopt);
    }
}

// The editor takes its own chords first: a key of the keymap typed in the
// text runs once, the editor's way, and never reaches the window's shortcut.
TEST(ProgramKeys, InTheTextTheEditorRunsTheKeysAndTheWindowDoesNot) {
    for (const auto& [name, keys] : {std::pair{"emacs", "C-x C-f"}, std::pair{"doom", "SPC SPC"}}) {
        SCOPED_TRACE(name);
        Program p(preset(name));
        p.open("notes/shed.org");
        QShortcut* shortcut = p.window->programKeys()->shortcut(u"app.quick-open");
        ASSERT_TRUE(shortcut);
        QSignalSpy window(shortcut, &QShortcut::activated);
        p.keys(keys);
        EXPECT_TRUE(until([&] { return p.window->quickOpen() && p.window->quickOpen()->isVisible(); }));
        EXPECT_EQ(window.count(), 0);
    }
}

// A preset chosen while the program runs brings its keys with it and takes
// the old ones away.
TEST(ProgramKeys, AfterAPresetChangeTheNewKeysWork) {
    Program p(preset("emacs"));
    closeLastBuffer(p, "C-x k");
    if (::testing::Test::HasFatalFailure()) return;
    AppCommands& hub = p.app->commands();
    p.app->settings().set("keymap", std::u16string(u"mac"));
    ASSERT_TRUE(until([&] { return !p.window->programKeys()->shortcut(u"app.quit"); }));
    p.keys("C-x C-f");
    QApplication::processEvents();
    EXPECT_FALSE(hub.showingQuickOpen());
    p.app->settings().set("keymap", std::u16string(u"doom"));
    ASSERT_TRUE(until([&] { return hub.modal(); }));
    ASSERT_TRUE(inSidebar(p));
    p.keys("SPC q q");
    EXPECT_TRUE(until([&] { return p.app->quitting(); }));
}

// Where the Vim keys lead with SPC, a focused button still takes Space.
TEST(ProgramKeys, AFocusedButtonKeepsSpace) {
    Program p(preset("doom"));
    p.show();
    auto* start = p.window->findChild<QPushButton*>(QStringLiteral("getStarted"));
    ASSERT_TRUE(start);
    start->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(start->hasFocus());
    p.keys("SPC");
    EXPECT_TRUE(until([&] { return p.app->commands().showingWelcome(); }));
}

} // namespace
} // namespace quivane
