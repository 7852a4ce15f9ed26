// The keys a person reaches for where a window, a sheet or a field ends, in
// each preset: the palette's first row is the command typed, reverting asks,
// the Mac keys find, the Doom keys leave the menus' chords to the menus, the
// agenda quits and closes by the preset's keys and names keys by their
// names, and the smaller windows and fields take Escape, Return and Down.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Graph/RoamGraphWindow.h"
#include "Quivane/KeyLayer/PaletteView.h"
#include "Quivane/Settings/SettingsWindow.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/Sheets/BlockEditorView.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

std::string u8(const std::u16string& text) {
    return utf16ToUtf8(text);
}

std::string said(Program& p) {
    return u8(p.app->commands().message().value_or(u""));
}

template <typename T>
T* shown() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(top); found && found->isVisible()) return found;
    }
    return nullptr;
}

std::shared_ptr<testing::ScriptedAlerts> scriptedAlerts(Program& p) {
    auto alerts = std::make_shared<testing::ScriptedAlerts>();
    p.app->commands().alerts = alerts;
    return alerts;
}

bool kept(const Program& p, const std::string& text) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(p.root / "data/Recovery", error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str() == text) return true;
    }
    return false;
}

// The palette by its key, a query typed into it and Return.
void runFromPalette(Program& p, const char* open, const std::string& query) {
    p.keys(open);
    ASSERT_TRUE(until([] { return shown<PaletteView>() != nullptr; }));
    PaletteView* palette = shown<PaletteView>();
    ASSERT_TRUE(until([&] { return palette->field()->hasFocus(); }));
    for (const char c : query)
        QTest::keyClick(palette->windowHandle(), c);
    QTest::keyClick(palette->windowHandle(), Qt::Key_Return);
    QApplication::processEvents();
}

// "Refile" is the refile command's title begun, not scattered letters of
// "Revert to File on Disk"; reverting a buffer with unsaved text asks, and
// Cancel keeps the text.
TEST(EdgeKeys, ThePaletteRunsTheCommandTypedAndRevertingAsksFirst) {
    struct Case {
        const char* preset;
        const char* palette;
    };
    for (const Case c : {Case{"emacs", "M-x"}, Case{"mac", "C-S-p"}}) {
        SCOPED_TRACE(c.preset);
        Program p("[quivane]\nkeymap = \"" + std::string(c.preset) + "\"\nsave = \"explicit\"\n");
        p.open("notes/shed.org");
        const auto alerts = scriptedAlerts(p);
        p.type("zz");
        const std::u16string typed = p.text();
        runFromPalette(p, c.palette, "Refile");
        if (::testing::Test::HasFatalFailure()) return;
        // Refiling asks where to; nothing was reverted.
        EXPECT_TRUE(until([&] { return p.app->commands().prompt().has_value(); })) << said(p);
        EXPECT_NE(said(p), "Reverted to the file on disk");
        EXPECT_EQ(p.text(), typed);
        p.keys("ESC");
        ASSERT_TRUE(until([&] { return !p.app->commands().prompt().has_value(); }));

        alerts->answers = {1}; // Cancel
        runFromPalette(p, c.palette, "Revert to File");
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(until([&] { return !alerts->asked.empty(); }));
        EXPECT_EQ(alerts->asked.back().message, "Revert shed.org?");
        EXPECT_EQ(alerts->asked.back().informative, "Its unsaved changes will be kept in the recovery folder.");
        EXPECT_EQ(p.text(), typed);
        alerts->answers = {0}; // Revert
        runFromPalette(p, c.palette, "Revert to File");
        ASSERT_TRUE(until([&] { return alerts->asked.size() == 2; }));
        ASSERT_TRUE(until([&] { return p.text() == u"* Shed\nWhere the garden tools live.\n"; }));
        EXPECT_TRUE(kept(p, u8(typed)));
        // A clean buffer reverts without a question.
        runFromPalette(p, c.palette, "Revert to File");
        ASSERT_TRUE(until([&] { return said(p) == "Reverted to the file on disk"; }));
        EXPECT_EQ(alerts->asked.size(), 2u);
    }
}

// The Mac keys find as the Edit menu's Find items say, and keep Super's
// chords on a second key.
TEST(EdgeKeys, TheMacKeysFindFindAgainReplaceAndHaveSecondKeys) {
    Program p("[quivane]\nkeymap = \"mac\"\nsave = \"explicit\"\n");
    p.write("notes/beds.org", "* Beds\nThe north beds first, the south beds after.\n* Tools\n");
    p.open("notes/beds.org");
    const std::u16string before = p.text();
    const auto selected = [&] {
        const TextRange sel = p.textView()->selectedRange();
        return std::make_pair(sel.start, sel.end);
    };
    // Lower case finds either case: "Beds" comes first.
    p.keys("C-f");
    p.type("beds");
    EXPECT_EQ(selected(), std::make_pair(std::int64_t(2), std::int64_t(6))) << said(p);
    p.keys("C-g");
    EXPECT_EQ(selected(), std::make_pair(std::int64_t(17), std::int64_t(21))) << said(p);
    p.keys("RET");
    EXPECT_EQ(p.text(), before);
    // After the search: the next and the previous, wrapping round the end.
    p.keys("C-g");
    EXPECT_EQ(selected(), std::make_pair(std::int64_t(39), std::int64_t(43))) << said(p);
    p.keys("C-g");
    EXPECT_EQ(selected(), std::make_pair(std::int64_t(2), std::int64_t(6))) << said(p);
    p.keys("C-S-g");
    EXPECT_EQ(selected(), std::make_pair(std::int64_t(39), std::int64_t(43))) << said(p);
    EXPECT_EQ(p.text(), before);

    p.keys("C-M-f");
    ASSERT_TRUE(p.app->commands().prompt());
    p.type("beds");
    p.keys("RET");
    ASSERT_TRUE(p.app->commands().prompt());
    p.type("rows");
    p.keys("RET");
    EXPECT_EQ(u8(p.text()), "* Beds\nThe north rows first, the south rows after.\n* Tools\n");
    EXPECT_EQ(said(p), "Replaced 2 occurrences");

    // Alt+Right for Ctrl+Super+Right on a heading: it is demoted.
    p.clickAt(3);
    p.keys("M-<right>");
    EXPECT_EQ(u8(p.text()).substr(0, 8), "** Beds\n");
}

// The chords the menus show reach the menus from the text in the Doom keys,
// in normal and insert state.
TEST(EdgeKeys, TheDoomKeysLeaveTheMenusChordsToTheMenus) {
    Program p("[quivane]\nkeymap = \"doom\"\nsave = \"explicit\"\n");
    p.open("notes/garden.org");
    for (const char* state : {"normal", "insert"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "insert") p.keys("i");
        p.keys("C-S-p");
        ASSERT_TRUE(until([] { return shown<PaletteView>() != nullptr; }));
        QTest::keyClick(shown<PaletteView>()->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(until([] { return shown<PaletteView>() == nullptr; }));
        p.window->activateWindow();
        until([&] { return p.textView() && p.textView()->hasFocus(); });

        const std::size_t panes = p.app->session().panes().size();
        p.keys("C-M-3");
        EXPECT_TRUE(until([&] { return p.app->session().panes().size() == panes + 1; }));

        p.keys("C-,");
        ASSERT_TRUE(until([] { return shown<SettingsWindow>() != nullptr; }));
        shown<SettingsWindow>()->close();
        p.window->activateWindow();
        (void)QTest::qWaitForWindowActive(p.window);
        until([&] { return p.textView() && p.textView()->hasFocus(); });
    }
    // Vim's own control keys stay Vim's.
    p.keys("ESC");
    EXPECT_TRUE(p.editor()->wantsChord(KeyChord(u"r", KeyModifiers::control)));
    EXPECT_TRUE(p.editor()->wantsChord(KeyChord(u"v", KeyModifiers::control)));
    EXPECT_FALSE(p.editor()->wantsChord(KeyChord(u"q", KeyModifiers::control)));
}

struct AgendaKeys : ::testing::Test {
    Program p{"[quivane]\nsave = \"explicit\"\n"};
    AgendaWindow* agenda = nullptr;

    void SetUp() override {
        p.open("notes/garden.org");
        agenda = p.app->showAgendaWindow();
        ASSERT_TRUE(agenda);
        agenda->activateWindow();
        (void)QTest::qWaitForWindowActive(agenda);
        ASSERT_TRUE(until([&] { return agenda->list()->hasFocus(); }));
    }
    // A Control key as X delivers it: the letter's control character as its text.
    void control(Qt::Key key) {
        const QChar text(ushort(key - Qt::Key_A + 1));
        QTest::sendKeyEvent(QTest::Press, agenda->windowHandle(), key, QString(text), Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Release, agenda->windowHandle(), key, QString(text), Qt::ControlModifier);
        QApplication::processEvents();
    }
    std::string message() const { return u8(agenda->view().message().value_or(u"")); }
};

TEST_F(AgendaKeys, MessagesNameKeysByTheirNames) {
    control(Qt::Key_C);
    EXPECT_EQ(message(), "C-c-");
    control(Qt::Key_G);
    EXPECT_EQ(message(), "C-c C-g is undefined");
    control(Qt::Key_C);
    control(Qt::Key_X);
    control(Qt::Key_E);
    EXPECT_EQ(message(), "C-c C-x C-e is undefined");
    control(Qt::Key_X);
    EXPECT_EQ(message(), "C-x-");
    QTest::keyClick(agenda->windowHandle(), Qt::Key_K);
    EXPECT_EQ(message(), "C-x k is undefined");
    EXPECT_TRUE(agenda->isVisible());
}

TEST_F(AgendaKeys, QAndEscapeCloseTheWindow) {
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_Escape}) {
        QTest::keyClick(agenda->windowHandle(), key);
        EXPECT_TRUE(until([&] { return !agenda->isVisible(); }));
        EXPECT_FALSE(p.app->quitting());
        agenda = p.app->showAgendaWindow();
        agenda->activateWindow();
        (void)QTest::qWaitForWindowActive(agenda);
    }
}

TEST_F(AgendaKeys, ControlXControlCQuitsAndKeepsUnsavedText) {
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    until([&] { return p.textView() && p.textView()->hasFocus(); });
    p.type("zz");
    const std::string typed = u8(p.text());
    const auto alerts = scriptedAlerts(p);
    alerts->answers = {1}; // Don't Save
    agenda->activateWindow();
    (void)QTest::qWaitForWindowActive(agenda);
    control(Qt::Key_X);
    control(Qt::Key_C);
    EXPECT_TRUE(until([&] { return p.app->quitting(); }));
    EXPECT_EQ(alerts->asked.size(), 1u);
    EXPECT_TRUE(kept(p, typed));
}

// Control-G leaves the palette and Quick Open as Escape does.
TEST(EdgeKeys, ControlGClosesThePaletteAndQuickOpen) {
    Program p;
    p.open("notes/garden.org");
    p.keys("M-x");
    ASSERT_TRUE(until([] { return shown<PaletteView>() != nullptr; }));
    QTest::keyClick(shown<PaletteView>()->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(until([] { return shown<PaletteView>() == nullptr; }));
    EXPECT_FALSE(p.app->commands().showingPalette());
    p.window->activateWindow();
    until([&] { return p.textView() && p.textView()->hasFocus(); });

    p.keys("C-x C-f");
    QPointer<QDialog> quick;
    ASSERT_TRUE(until([&] {
        quick = p.window->findChild<QDialog*>(QStringLiteral("quickOpen"));
        return quick && quick->isVisible();
    }));
    QTest::keyClick(quick->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return !quick || !quick->isVisible(); }));
}

// Escape closes the settings and the graph windows.
TEST(EdgeKeys, EscapeClosesSettingsAndTheGraph) {
    Program p;
    p.open("notes/garden.org");
    p.keys("C-c n g");
    ASSERT_TRUE(until([] { return shown<RoamGraphWindow>() != nullptr; }));
    QPointer<RoamGraphWindow> graph = shown<RoamGraphWindow>();
    graph->activateWindow();
    (void)QTest::qWaitForWindowActive(graph);
    QTest::keyClick(graph->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !graph || !graph->isVisible(); }));

    p.window->perform(u"app.settings");
    ASSERT_TRUE(until([] { return shown<SettingsWindow>() != nullptr; }));
    QPointer<SettingsWindow> settings = shown<SettingsWindow>();
    settings->activateWindow();
    (void)QTest::qWaitForWindowActive(settings);
    QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !settings || !settings->isVisible(); }));
}

// Down goes from the search field to the hits, Return opens one, Escape
// empties the field and goes back to the text.
TEST(EdgeKeys, TheSearchFieldTakesDownReturnAndEscape) {
    Program p;
    p.open("notes/shed.org");
    until([&] { return p.app->workspace()->isWatching(); });
    QLineEdit* field = p.window->searchField();
    QListWidget* hits = p.window->findChild<QListWidget*>(QStringLiteral("searchResults"));
    ASSERT_TRUE(hits);
    p.keys("C-S-f");
    ASSERT_TRUE(until([&] { return field->hasFocus(); }));
    p.type("weekly");
    ASSERT_TRUE(until([&] { return hits->isVisible() && hits->count() > 0 && hits->item(0)->data(Qt::UserRole).toInt() == 0; }));
    p.key(Qt::Key_Down);
    EXPECT_TRUE(hits->hasFocus());
    EXPECT_EQ(hits->currentRow(), 0);
    p.key(Qt::Key_Up);
    EXPECT_TRUE(field->hasFocus());
    p.key(Qt::Key_Return);
    EXPECT_TRUE(until([&] { return p.app->session().path() == p.path("notes/garden.org"); }));
    p.keys("C-S-f");
    ASSERT_TRUE(until([&] { return field->hasFocus(); }));
    p.key(Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(until([&] { return p.textView() && p.textView()->hasFocus(); }));
}

// M-> and M-< move in the block editor, as in the text.
TEST(EdgeKeys, TheBlockEditorTakesThePresetsMovingKeys) {
    Program p;
    p.write("notes/quote.org", "* Q\n#+begin_example\nold\nlines\n#+end_example\n");
    p.open("notes/quote.org");
    p.clickAt(21);
    p.keys("C-c '");
    BlockEditorView* sheet = nullptr;
    ASSERT_TRUE(until([&] {
        sheet = p.window->sheets().blockEditor();
        return sheet && sheet->isVisible() && sheet->editor().textView()->hasFocus();
    }));
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Greater, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet->editor().textView()->caret(), 10);
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Less, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet->editor().textView()->caret(), 0);
    EXPECT_EQ(u8(sheet->editor().text()), "old\nlines\n");
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !p.window->sheets().blockEditor(); }));
}

} // namespace
} // namespace quivane
