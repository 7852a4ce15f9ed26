// The menu bar of every window, secondary editor windows, the window icon
// and the updater, driven through keys and clicks on the top-level windows.

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgEditorQt/EditorCommands.h"
#include "Quivane/AppMenus.h"
#include "Quivane/Shared/DockIcon.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/EditorWindow.h"
#include "Quivane/Shared/IconArt.h"
#include "Quivane/Shared/MenuKeys.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/Updates.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

QMenu* menu(QMenuBar* bar, const QString& title) {
    for (QAction* top : bar->actions()) {
        if (top->menu() && top->text().remove(QLatin1Char('&')) == title) {
            return top->menu();
        }
    }
    return nullptr;
}

// An item by its title (the text before any key label), in a menu or its submenus.
QAction* item(QMenu* in, const QString& title) {
    for (QAction* action : in->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == title) {
            return action;
        }
        if (action->menu()) {
            if (QAction* found = item(action->menu(), title)) {
                return found;
            }
        }
    }
    return nullptr;
}

QStringList titles(QMenu* in) {
    QStringList out;
    for (QAction* action : in->actions()) {
        if (!action->isSeparator()) {
            out << action->text();
        }
    }
    return out;
}

// Ctrl+Alt+N to the main window: the new editor window, once it is active.
EditorWindow* newWindow(Program& p) {
    const std::size_t before = p.app->editorWindows().size();
    QTest::keyClick(p.window->windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    until([&] { return p.app->editorWindows().size() > before; });
    if (p.app->editorWindows().size() <= before) {
        return nullptr;
    }
    EditorWindow* window = p.app->editorWindows().back();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    return window;
}

TEST(Menus, EnabledStatesFollowTheFocusedFileAndTheDirtyBuffers) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    p.keys("x");
    ASSERT_FALSE(p.app->session().dirtyPaths().empty());
    QMenu* file = menu(p.window->menuBar(), "File");
    ASSERT_TRUE(file);
    EXPECT_TRUE(item(file, "Save")->isEnabled());
    EXPECT_TRUE(item(file, "Export")->isEnabled());

    // The focused pane shows no file; another buffer has unsaved changes.
    p.app->session().focused()->setPath(std::nullopt);
    for (const char* off :
         {"Export", "Revert to File on Disk", "Resolve Sync Conflicts…", "Recovery Versions…", "Save"}) {
        EXPECT_FALSE(item(file, QString::fromUtf8(off))->isEnabled()) << off;
    }
    EXPECT_TRUE(item(file, "Publish")->isEnabled());
    EXPECT_TRUE(item(file, "Save All")->isEnabled());

    QStringList exports = titles(item(file, "Export")->menu());
    EXPECT_EQ(exports.size(), 14);
    EXPECT_EQ(exports.front(), "Export to HTML");
    EXPECT_EQ(exports.back(), "Combine Agenda Files into iCalendar");
    EXPECT_FALSE(
        exports.contains(QString::fromStdU16String(EditorCommands::command(u"app.export-dialog")->title)));
    EXPECT_EQ(titles(item(file, "Publish")->menu()),
              (QStringList{"Publish Project…", "Publish All Projects", "Publish Current File",
                           "Publish Current Project"}));
    shoot(*p.window, "menus-file");
}

TEST(Menus, OrgAndFindNeedAnEditorAndKeyLabelsFollowThePreset) {
    Program p;
    p.show();
    AppCommands& hub = p.app->commands();
    ASSERT_FALSE(hub.editor());
    QMenuBar* bar = p.window->menuBar();
    QStringList top;
    for (QAction* action : bar->actions()) {
        top << action->text().remove(QLatin1Char('&'));
    }
    EXPECT_EQ(top, (QStringList{"File", "Edit", "View", "Org", "Window", "Help"}));

    QMenu* org = menu(bar, "Org");
    int items = 0;
    for (QAction* action : org->actions()) {
        if (!action->isSeparator() && !action->menu()) {
            ++items;
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    EXPECT_GT(items, 100);
    EXPECT_TRUE(item(org, "Clock"));
    QMenu* find = item(menu(bar, "Edit"), "Find")->menu();
    EXPECT_EQ(titles(find).size(), 5);
    for (QAction* action : find->actions()) {
        EXPECT_FALSE(action->isEnabled());
    }
    QMenu* view = menu(bar, "View");
    EXPECT_TRUE(item(view, "Absolute")->isChecked());
    EXPECT_FALSE(item(view, "Show Line Numbers")->isChecked());
    EXPECT_TRUE(item(view, "Show Markup")->isEnabled());

    // Labels are text after a tab, never shortcuts; they change with the preset.
    hub.setKeymap(KeymapPreset(KeymapPreset::emacs).keymap());
    hub.setModal(false);
    const QStringList emacs = titles(org);
    bool labelled = false;
    for (QAction* action : org->actions()) {
        labelled = labelled || action->text().contains(QLatin1Char('\t'));
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_TRUE(labelled);
    hub.setKeymap(KeymapPreset(KeymapPreset::doom).keymap());
    hub.setModal(true);
    EXPECT_NE(titles(org), emacs);

    // An editor turns them on.
    p.open("notes/garden.org");
    EXPECT_TRUE(org->actions().back()->isEnabled());
    EXPECT_TRUE(find->actions().front()->isEnabled());
}

TEST(Menus, TheOrgMenuIsOneScrollingColumnOnTheScreenInTheTablesOrder) {
    Program p;
    p.open("notes/garden.org");
    QMenu* org = menu(p.window->menuBar(), "Org");
    ASSERT_TRUE(org);
    const QRect screen = p.window->screen()->availableGeometry();
    org->popup(screen.topLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(org));
    // No taller than the screen, and one column, not several side by side.
    EXPECT_LE(org->height(), screen.height());
    EXPECT_LT(org->width(), screen.width());
    QStringList shown;
    for (QAction* action : org->actions()) {
        EXPECT_EQ(org->actionGeometry(action).left(), org->actionGeometry(org->actions().front()).left())
            << action->text().toStdString();
        if (!action->isSeparator() && !action->menu())
            shown << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    QStringList table;
    for (const EditorCommand& entry : EditorCommands::all()) {
        if (entry.id.starts_with(u"org."))
            table << QString::fromStdU16String(entry.localizedTitle())
                         .replace(QLatin1Char('&'), QStringLiteral("&&"));
    }
    EXPECT_EQ(shown, table);
    org->close();
}

TEST(Menus, EditItemsShowTheKeysThatRunThemInThePresetInTheMenusOwnStyle) {
    // The keymap's key texts as the menus write keys.
    const std::pair<const char16_t*, const char*> texts[] = {
        {u"C-x C-s", "Ctrl+X Ctrl+S"}, {u"M-S-<left>", "Alt+Shift+Left"},
        {u"s-v", "Super+V"},           {u"C-S-z", "Ctrl+Shift+Z"},
        {u"C-c ,", "Ctrl+C ,"},        {u"g g V G", "G G Shift+V Shift+G"},
        {u"M-RET", "Alt+Return"},      {u"C-c C-x C-i", "Ctrl+C Ctrl+X Ctrl+I"},
        // The named keys as Qt names their keys.
        {u"SPC TAB DEL ESC <delete> <prior> <next> <home> <f12> <insert>",
         "Space Tab Backspace Esc Del PgUp PgDown Home F12 Ins"}};
    for (const auto& [keys, wanted] : texts) {
        EXPECT_EQ(MenuKeys::text(keys), QString::fromLatin1(wanted));
    }

    Program p;
    p.open("notes/shed.org");
    AppCommands& hub = p.app->commands();
    QMenu* edit = menu(p.window->menuBar(), "Edit");
    const auto keys = [&](const char* title) {
        QAction* action = item(edit, QString::fromLatin1(title));
        return action->text().contains(QLatin1Char('\t'))
                   ? action->text().section(QLatin1Char('\t'), 1)
                   : action->shortcut().toString(QKeySequence::NativeText);
    };
    hub.setKeymap(KeymapPreset(KeymapPreset::emacs).keymap());
    hub.setModal(false);
    EXPECT_EQ(keys("Paste"), "Ctrl+Y");
    EXPECT_EQ(keys("Cut"), "Ctrl+W");
    EXPECT_EQ(keys("Copy"), "Alt+W");
    EXPECT_TRUE(keys("Undo").startsWith("Ctrl+")) << keys("Undo").toStdString();
    // The Emacs keys bind no redo: the desktop's own key, which they leave free.
    EXPECT_EQ(keys("Redo"), "Ctrl+Shift+Z");
    // Paste runs what C-y runs there: the last kill.
    p.keys("M-< C-SPC C-f C-f C-f C-f M-w M-<");
    item(edit, "Paste")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(p.text().substr(0, 10), u"* Sh* Shed");

    hub.setKeymap(KeymapPreset(KeymapPreset::mac).keymap());
    EXPECT_TRUE(keys("Paste").contains("Ctrl+V")) << keys("Paste").toStdString();
    EXPECT_TRUE(keys("Redo").contains("Ctrl+Shift+Z")) << keys("Redo").toStdString();
    // One style in the Edit and Org menus: no key written the Emacs way.
    for (QMenu* in : {edit, menu(p.window->menuBar(), "Org")}) {
        for (QAction* action : in->actions()) {
            const QString label = action->text().section(QLatin1Char('\t'), 1);
            EXPECT_FALSE(label.contains(QStringLiteral("C-")) || label.contains(QStringLiteral("M-")))
                << action->text().toStdString();
        }
    }
}

TEST(Menus, EmacsKeysInTheEditorWinOverTheMenuShortcuts) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    p.keys("x");
    const std::u16string edited = p.text();
    p.keys("C-s");
    ASSERT_TRUE(p.editor()->isearch().has_value());
    p.type("tools");
    EXPECT_EQ(p.text(), edited);                         // searched, not typed
    EXPECT_FALSE(p.app->session().dirtyPaths().empty()); // and not saved
    p.keys("C-g");
}

// A menu closed with Escape gives the keys back to the text at once: Qt
// leaves the bar holding them, with the menu's title lit, where letters and
// chords were lost until a second Escape. Opened with the mouse, or with its
// letter (Alt+F in the Mac keys), and after Right has gone on to the menu
// beside it.
TEST(Menus, EscapeFromAMenuGivesTheKeysBackToTheText) {
    for (const bool clicked : {true, false}) {
        SCOPED_TRACE(clicked ? "opened with the mouse" : "opened with Alt+F");
        Program p("[quivane]\nkeymap = \"mac\"\nsave = \"explicit\"\n");
        p.open("notes/shed.org");
        QMenuBar* bar = p.window->menuBar();
        QMenu* file = menu(bar, "File");
        ASSERT_TRUE(file);
        if (clicked)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        else
            p.key(Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(until([&] { return file->isVisible(); }));
        QTest::keyClick(file, Qt::Key_Right);
        QMenu* edit = menu(bar, "Edit");
        ASSERT_TRUE(until([&] { return edit->isVisible(); }));
        QTest::keyClick(edit, Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return !edit->isVisible(); }));
        EXPECT_TRUE(until([&] { return QApplication::focusWidget() != bar; }));
        p.type("x");
        EXPECT_EQ(p.text().substr(0, 1), u"x");
    }
}

// A menu chord the preset's text keeps for itself is replaced in the menu by
// the preset's key of the item, which does reach it from the text; a chord the
// text leaves alone stays the item's shortcut.
TEST(Menus, AChordTheTextTakesShowsThePresetsKeyInstead) {
    const auto shownKeys = [](QAction* action) {
        return action->text().contains(QLatin1Char('\t')) ? action->text().section(QLatin1Char('\t'), 1)
                                                           : action->shortcut().toString(QKeySequence::NativeText);
    };
    {
        Program p("[quivane]\nkeymap = \"doom\"\nsave = \"explicit\"\n");
        p.open("notes/shed.org");
        QMenu* file = menu(p.window->menuBar(), "File");
        QAction* close = item(file, "Close Buffer");
        EXPECT_EQ(shownKeys(close).toStdString(), "Ctrl+X K, Space B D");
        EXPECT_EQ(shownKeys(item(file, "Command Palette…")), "Ctrl+Shift+P");
        EXPECT_EQ(shownKeys(item(file, "Quit")), "Ctrl+Q");
        // What the menu shows closes the buffer from the text.
        p.keys("SPC b k");
        EXPECT_TRUE(until([&] { return !p.app->session().path().has_value(); }));
    }
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    QMenu* file = menu(p.window->menuBar(), "File");
    EXPECT_EQ(shownKeys(item(file, "Save")), "Ctrl+X Ctrl+S");
    EXPECT_EQ(shownKeys(item(file, "Close Buffer")), "Ctrl+X K");
    EXPECT_EQ(shownKeys(item(file, "Settings…")), "Ctrl+,");
    p.app->commands().setKeymap(KeymapPreset(KeymapPreset::mac).keymap());
    EXPECT_EQ(shownKeys(item(file, "Save")), "Ctrl+S");
}

TEST(EditorWindows, ASecondWindowStartsOnTheFocusedFileAndCloseBufferClosesIt) {
    Program p;
    p.open("notes/garden.org");
    const std::vector<std::u16string> open = p.app->session().openPaths();
    const std::shared_ptr<EditorPane> mainPane = p.window->windowModel()->focusedPane();
    QPointer<EditorWindow> second = newWindow(p);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->windowTitle(), "garden.org[*]");
    ASSERT_TRUE(second->windowModel());
    EXPECT_EQ(second->windowModel()->focusedPane()->path(), p.path("notes/garden.org"));
    EXPECT_EQ(p.app->session().focused(), second->windowModel()->focusedPane());
    // The same menus, on this window too.
    ASSERT_TRUE(menu(second->menuBar(), "Org"));
    EXPECT_EQ(menu(second->menuBar(), "Org"), menu(p.window->menuBar(), "Org"));
    shoot(*second, "editor-window");

    // Ctrl+W in front of it closes the window and keeps every buffer. (In
    // the Emacs preset the editor keeps C-w for itself, so the keyboard
    // focus is elsewhere in the window.)
    QApplication::focusWidget()->clearFocus();
    QTest::keyClick(second->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return !second; }));
    EXPECT_EQ(p.app->session().openPaths(), open);
    EXPECT_EQ(p.app->session().focused(), mainPane);
    EXPECT_EQ(p.app->commands().store().windows.size(), 1u);

    // In front of the main window it kills the buffer instead.
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QTest::keyClick(p.window->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(until([&] {
        const std::vector<std::u16string> now = p.app->session().openPaths();
        return std::find(now.begin(), now.end(), p.path("notes/garden.org")) == now.end();
    }));
    EXPECT_TRUE(p.window->isVisible());
}

TEST(EditorWindows, ACommandWithTheMainWindowClosedOpensItFirst) {
    Program p;
    p.open("notes/shed.org");
    QPointer<EditorWindow> second = newWindow(p);
    ASSERT_TRUE(second);
    QAction* whatsNew = item(menu(second->menuBar(), "Help"), "What's New in quivane");
    ASSERT_TRUE(whatsNew && whatsNew->isEnabled());
    p.window->close();
    ASSERT_FALSE(p.window->isVisible());
    EXPECT_FALSE(p.app->commands().mainWindowOpen());
    EXPECT_FALSE(whatsNew->isEnabled());

    second->activateWindow();
    (void)QTest::qWaitForWindowActive(second);
    // Split Pane Below, from the editor window: the main window comes back
    // and the split lands in the editor window's own layout.
    QTest::keyClick(second->windowHandle(), Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(until([&] { return p.window->isVisible(); }));
    EXPECT_TRUE(p.app->commands().mainWindowOpen());
    EXPECT_TRUE(whatsNew->isEnabled());
    ASSERT_TRUE(until([&] { return second->windowModel()->layout().panes().size() == 2; }));
    EXPECT_EQ(p.window->windowModel()->layout().panes().size(), 1u);

    // Closing asks nothing and leaves the buffers open.
    const std::vector<std::u16string> open = p.app->session().openPaths();
    second->close();
    ASSERT_TRUE(until([&] { return !second; }));
    EXPECT_EQ(p.app->session().openPaths(), open);
}

// Closing a second window hands the keys back to the text the person was
// in, not to the first widget of the main window (the sidebar's search).
TEST(EditorWindows, ClosingASecondWindowGivesTheKeysBackToTheMainWindowsText) {
    struct Case {
        const char* name;
        const char* before;   // in the main window
        const char* inSecond; // in the second window, before Ctrl+Shift+W closes it
    };
    const Case cases[] = {
        {"nothing done in the second", "", ""},
        // The buffer prompt shows in the main window's echo area too.
        {"a buffer chosen in the second", "", "C-x b g a r d e n . o r g RET"},
        {"the lower of two panes, a buffer chosen in the second", "C-x 2 C-x o",
         "C-x b g a r d e n . o r g RET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.open("notes/garden.org");
        p.open("notes/shed.org");
        p.keys(c.before);
        OrgTextView* mainText = p.textView();
        ASSERT_TRUE(mainText && mainText->hasFocus());
        p.keys("C-x 5 2");
        ASSERT_TRUE(until([&] { return p.app->editorWindows().size() == 1; }));
        QPointer<EditorWindow> second = p.app->editorWindows().back();
        second->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(second));
        ASSERT_TRUE(until(
            [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == second; }));
        p.keysTo = second;
        p.keys(c.inSecond);
        if (*c.inSecond) {
            EXPECT_EQ(second->windowModel()->focusedPane()->path(), p.path("notes/garden.org"));
        }
        p.keys("C-S-w");
        p.keysTo = nullptr;
        ASSERT_TRUE(until([&] { return !second; }));
        p.window->activateWindow();
        (void)QTest::qWaitForWindowActive(p.window);
        EXPECT_TRUE(until([&] { return QApplication::focusWidget() == mainText; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "no focus");
        const std::u16string before = p.text();
        p.keys("X");
        EXPECT_EQ(p.text().size(), before.size() + 1);
    }
}

// A prompt still open when the second window closes keeps the keys in the
// main window's echo area; cancelled, it gives them to the text.
TEST(EditorWindows, APromptLeftOpenInAClosedWindowAnswersFromTheMainWindow) {
    Program p;
    p.open("notes/shed.org");
    OrgTextView* mainText = p.textView();
    p.keys("C-x 5 2");
    ASSERT_TRUE(until([&] { return p.app->editorWindows().size() == 1; }));
    QPointer<EditorWindow> second = p.app->editorWindows().back();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    p.keysTo = second;
    p.keys("C-x b n o");
    p.keys("C-S-w");
    p.keysTo = nullptr;
    ASSERT_TRUE(until([&] { return !second; }));
    ASSERT_TRUE(p.app->commands().prompt());
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    EXPECT_TRUE(until([&] { return QApplication::focusWidget() == p.window->echo()->answerField(); }));
    p.keys("C-g");
    EXPECT_FALSE(p.app->commands().prompt());
    EXPECT_TRUE(until([&] { return QApplication::focusWidget() == mainText; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "no focus");
}

TEST(WindowIcon, FollowsTheChoiceAndThePalette) {
    Program p;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const bool dark : {false, true}) {
        const QString name = QStringLiteral("midnight-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(IconArt::alternate(u"midnight", dark, 64).save(folder.filePath(name)));
    }
    const auto shows = [&](const QString& name) {
        const QImage wanted = QImage(folder.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        return QApplication::windowIcon().pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32) ==
               wanted;
    };
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    SettingsStore& settings = p.app->settings();

    for (const char16_t* id : {u"default", u"bogus"}) {
        settings.set("appIcon", std::u16string(id));
        DockIcon::apply(settings, folder.path());
        EXPECT_EQ(QApplication::windowIcon().cacheKey(), DockIcon::ownIcon().cacheKey());
    }
    settings.set("appIcon", std::u16string(u"unicorn")); // known, but its picture is missing
    DockIcon::apply(settings, folder.path());
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), DockIcon::ownIcon().cacheKey());

    settings.set("appIcon", std::u16string(u"midnight"));
    QApplication::setPalette(dark);
    DockIcon::start(settings, folder.path());
    EXPECT_TRUE(shows("midnight-dark.png"));
    QApplication::setPalette(light);
    EXPECT_TRUE(until([&] { return shows("midnight-light.png"); }));
    QApplication::setPalette(original);
    settings.set("appIcon", std::u16string(u"default"));
    EXPECT_TRUE(
        until([&] { return QApplication::windowIcon().cacheKey() == DockIcon::ownIcon().cacheKey(); }));
}

TEST(Updates, WithoutAFeedTheItemStaysDisabled) {
    Program p;
    p.show();
    Updates& updates = p.app->updates();
    updates.start();
    updates.start();
    EXPECT_FALSE(updates.canCheck());
    QAction* check = item(menu(p.window->menuBar(), "Help"), "Check for Updates…");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(check->shortcut().isEmpty());
    check->trigger(); // reached anyway: nothing happens
    EXPECT_FALSE(updates.canCheck());
}

} // namespace
} // namespace quivane
