// A secondary editor window as the window the person works in: what it
// opens (the palette, quick open, prompts) comes up over it and gives the
// keys back to it, C-x 5 0 closes the window it is typed in, and the main
// window closed beside it can be brought back.

#include <QMenu>
#include <QMenuBar>

#include "Quivane/EditorWindow.h"
#include "Quivane/KeyLayer/PaletteView.h"
#include "Quivane/Window/QuickOpen.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

QAction* item(QMenuBar* bar, const QString& menu, const QString& title) {
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text().remove(QLatin1Char('&')) != menu) continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == title) return action;
        }
    }
    return nullptr;
}

// C-x 5 2 from the main window's text: the new window, active, its text focused.
QPointer<EditorWindow> secondWindow(Program& p) {
    p.keys("C-x 5 2");
    if (!until([&] { return p.app->editorWindows().size() == 1; })) return nullptr;
    QPointer<EditorWindow> second = p.app->editorWindows().back();
    second->activateWindow();
    (void)QTest::qWaitForWindowActive(second);
    (void)until([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == second; });
    p.keysTo = second;
    return second;
}

std::string where() {
    QWidget* f = QApplication::focusWidget();
    QWidget* a = QApplication::activeWindow();
    return std::string("active ") + (a ? a->objectName().toStdString() + "/" + a->metaObject()->className() : "none") +
           ", focus " + (f ? f->objectName().toStdString() + "/" + f->metaObject()->className() + " in " +
                                 f->window()->objectName().toStdString()
                           : "none");
}

bool keysIn(QWidget* window) {
    return QApplication::activeWindow() == window && QApplication::focusWidget() &&
           QApplication::focusWidget()->window() == window &&
           qobject_cast<OrgTextView*>(QApplication::focusWidget()) != nullptr;
}

TEST(SecondWindow, ThePaletteQuickOpenAndPromptsGiveTheKeysBackToIt) {
    Program p;
    p.open("notes/shed.org");
    p.open("notes/garden.org");
    QPointer<EditorWindow> second = secondWindow(p);
    ASSERT_TRUE(second);
    ASSERT_TRUE(keysIn(second));

    // M-x: the palette sits over this window, and the command it runs
    // acts here with the keys staying here.
    p.keys("M-x");
    ASSERT_TRUE(until([&] { return second->findChild<PaletteView*>() != nullptr; }));
    PaletteView* palette = second->findChild<PaletteView*>();
    EXPECT_EQ(p.window->findChild<PaletteView*>(), nullptr);
    typeInto(palette->windowHandle(), "split pane below");
    QTest::keyClick(palette->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return second->windowModel()->layout().panes().size() == 2; }));
    EXPECT_EQ(p.window->windowModel()->layout().panes().size(), 1u);
    EXPECT_TRUE(until([&] { return keysIn(second); })) << where();

    // C-x C-f: quick open over this window, the file opened in its pane.
    p.keys("C-x C-f");
    ASSERT_TRUE(until([&] { return second->findChild<QuickOpenView*>() != nullptr; }));
    QuickOpenView* quick = second->findChild<QuickOpenView*>();
    typeInto(quick->windowHandle(), "shed");
    QTest::keyClick(quick->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return second->windowModel()->focusedPane()->path() == p.path("notes/shed.org"); }));
    EXPECT_TRUE(until([&] { return keysIn(second); })) << where();

    // A prompt of the echo area, answered here: the keys stay here.
    p.keys("C-x b g a r d e n . o r g RET");
    ASSERT_TRUE(until([&] { return second->windowModel()->focusedPane()->path() == p.path("notes/garden.org"); }));
    EXPECT_TRUE(until([&] { return keysIn(second); })) << where();
    const std::u16string before = p.text();
    p.keys("X");
    EXPECT_EQ(p.text().size(), before.size() + 1);
    EXPECT_TRUE(keysIn(second));
    p.keysTo = nullptr;
}

// The one prompt shows in every window's strip. Answered in the second
// window, it leaves the main window's keys where they were: brought back, the
// main window types into its text and its title follows its own file again,
// not the search field and the file the second window went on to open.
TEST(SecondWindow, APromptAnsweredThereLeavesTheMainWindowsKeysInItsText) {
    Program p;
    p.open("notes/shed.org");
    p.open("notes/garden.org");
    QPointer<EditorWindow> second = secondWindow(p);
    ASSERT_TRUE(second);
    p.keys("C-x b s h e d . o r g RET");
    ASSERT_TRUE(until([&] { return second->windowModel()->focusedPane()->path() == p.path("notes/shed.org"); }));
    ASSERT_TRUE(until([&] { return keysIn(second); })) << where();
    p.keysTo = nullptr;
    p.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.window));
    EXPECT_TRUE(until([&] { return keysIn(p.window); })) << where();
    EXPECT_TRUE(until([&] { return p.window->windowTitle().startsWith(QStringLiteral("garden.org")); }))
        << p.window->windowTitle().toStdString();
}

// With the main window closed, a palette asked for in the second window
// opens the main window (which runs the command) but stays over the second.
TEST(SecondWindow, ThePaletteStaysOverItWhileTheMainWindowComesBack) {
    Program p;
    p.open("notes/garden.org");
    QPointer<EditorWindow> second = secondWindow(p);
    ASSERT_TRUE(second);
    p.window->close();
    ASSERT_FALSE(p.window->isVisible());
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    p.keys("M-x");
    ASSERT_TRUE(until([&] { return second->findChild<PaletteView*>() != nullptr; }));
    PaletteView* palette = second->findChild<PaletteView*>();
    QTest::keyClick(palette->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return keysIn(second); })) << where();
    p.keysTo = nullptr;
}

TEST(SecondWindow, CtrlX50ClosesTheWindowItIsTypedIn) {
    Program p;
    p.open("notes/garden.org");
    QPointer<EditorWindow> second = secondWindow(p);
    ASSERT_TRUE(second);
    const std::vector<std::u16string> open = p.app->session().openPaths();
    p.keys("C-x 5 0");
    p.keysTo = nullptr;
    ASSERT_TRUE(until([&] { return !second; }));
    EXPECT_TRUE(p.window->isVisible());
    EXPECT_EQ(p.app->session().openPaths(), open);

    // From the main window's text, with another window open: the main
    // window closes, and Window ▸ Main Window of the other brings it back.
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    second = secondWindow(p);
    ASSERT_TRUE(second);
    p.keysTo = nullptr;
    p.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.window));
    ASSERT_TRUE(until([&] { return keysIn(p.window); }));
    p.keys("C-x 5 0");
    ASSERT_TRUE(until([&] { return !p.window->isVisible(); }));
    EXPECT_TRUE(second && second->isVisible());
    EXPECT_FALSE(p.app->quitting());
    QAction* back = item(second->menuBar(), "Window", "Main Window");
    ASSERT_TRUE(back);
    back->trigger();
    ASSERT_TRUE(until([&] { return p.window->isVisible(); }));
    EXPECT_TRUE(p.app->commands().mainWindowOpen());
    EXPECT_EQ(p.window->windowModel()->focusedPane()->path(), p.path("notes/garden.org"));
}

} // namespace
} // namespace quivane
