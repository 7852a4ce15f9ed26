/*
 * Drives the agenda window with real key and mouse events and checks what it says, shows and
 * writes. open() builds the view through the base fixture, hands it to the window and keeps a
 * plain pointer to it for the assertions. Keys go to the native window, the view changes its
 * message, mode, span or prompt, and the tests read those back. Results that may arrive later,
 * such as titles and file contents, are read after settle() or processEvents().
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Shared/EchoArea.h"
#include "tests/Quivane/Agenda/AgendaActionsTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

// The agenda window on tasks.org, driven by keys sent to the window.
class Keys : public ActionsFixture {
  protected:
    // Has to run before key(), type() or said(), which use the window and the pointer set here.
    // The jump callback is installed while the fixture still owns the view.
    AgendaWindow& open() {
        make();
        view->jump = [this](const std::u16string& id, bool focus) {
            // The suffix records the focus flag, so one list shows both the order of the jumps and
            // the way each was asked for.
            jumped.push_back(utf16ToUtf8(id) + (focus ? " focus" : ""));
        };
        // Taken before the move: afterwards the fixture's own pointer is null, while the window
        // keeps the object alive.
        AgendaView* v = view.get();
        window = std::make_unique<AgendaWindow>(std::move(view));
        view.reset();
        shown = v;
        window->show();
        // The native window that receives the keys exists only once the window is shown, and the
        // list can take key input only in an active window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        window->list()->setFocus();
        settle();
        QApplication::processEvents();
        return *window;
    }
    // The window owns the view, so it is destroyed while everything the base fixture provided to
    // that view still exists.
    void TearDown() override {
        window.reset();
        ActionsFixture::TearDown();
    }
    // Sends to the native window rather than to a widget, so Qt chooses the receiver by focus, as
    // it does for a key pressed by hand.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
        QTest::keyClick(window->windowHandle(), k, mods);
        (void)text;
        QApplication::processEvents();
    }
    // A key typing `c` (capitals and signs as typed).
    void type(char c, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(window->windowHandle(), c, mods);
        QApplication::processEvents();
    }
    // "(none)" stands for no message at all, which keeps that case apart from an empty message.
    std::string said() const { return shown->message() ? utf16ToUtf8(*shown->message()) : "(none)"; }

    std::unique_ptr<AgendaWindow> window;
    AgendaView* shown = nullptr;
    std::vector<std::string> jumped;
};

// Each step builds on the state the one before it left. An undefined key ends the pending prefix,
// so the next key starts afresh: after "C-c C-x a" fails, v is read as a prefix of its own and the
// message is "v-", not "C-c C-x v".
TEST_F(Keys, PrefixesAndPlainKeysSayWhatTheyDid) {
    open();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(said(), "C-c-");
    type('s');
    EXPECT_EQ(said(), "C-c s is undefined");
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(said(), "C-c C-x-");
    type('a');
    EXPECT_EQ(said(), "C-c C-x a is undefined");
    type('v');
    EXPECT_EQ(said(), "v-");
    type('q');
    EXPECT_EQ(said(), "v q is undefined");
    type('|');
    EXPECT_EQ(said(), "Filters removed");
    type('l');
    EXPECT_EQ(said(), "Log mode on");
    type('l');
    EXPECT_EQ(said(), "Log mode off");
    type('U');
    EXPECT_EQ(said(), "No entries marked");

    // With v pending, m completes the chord and sets the month span; with no prefix pending the
    // same key is the mark command.
    type('v');
    type('m');
    EXPECT_EQ(said(), "(none)") << "\"v-\" goes";
    EXPECT_EQ(shown->spanKind(), AgendaSpan::month);
    settle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("March 2026"));
    // f moves on by the span in view, here from March to April 2026, and the dot brings March
    // back.
    type('f');
    settle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("April 2026"));
    type('.');
    settle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("March 2026"));
}

TEST_F(Keys, ModifiedKeysPassAndModifierPressesAreIgnored) {
    open();
    // Selects an entry first: if a modified n were taken for the plain one, the selection would
    // move on, so an unchanged selection shows the key was left alone.
    type('n');
    const std::optional<std::u16string> first = shown->selection();
    ASSERT_TRUE(first);
    key(Qt::Key_N, Qt::AltModifier);
    key(Qt::Key_N, Qt::MetaModifier);
    type('N', Qt::ShiftModifier);
    EXPECT_EQ(shown->selection(), first);
    EXPECT_EQ(said(), "(none)");

    // Control pressed alone between the keys of a chord leaves the prefix.
    key(Qt::Key_C, Qt::ControlModifier);
    QTest::keyPress(window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier);
    // C-c C-s asks for a date. An open prompt therefore proves that C-c was still pending when C-s
    // arrived.
    ASSERT_TRUE(shown->prompt()) << said();
    EXPECT_EQ(utf16ToUtf8(shown->prompt()->prompt.key), "date");
    shown->setPrompt(std::nullopt);
    QApplication::processEvents();
    // The list needs the focus again before Tab is sent, or the keys could go to whatever had it
    // while the prompt was open.
    window->activateWindow();
    window->list()->setFocus();

    // Tab opens the entry rather than moving the focus; Backtab is Tab.
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Space);
    // Tab and Backtab ask for the focus to move to the entry, Space shows the same entry without
    // it.
    EXPECT_EQ(jumped, (std::vector<std::string>{utf16ToUtf8(*first) + " focus",
                                                utf16ToUtf8(*first) + " focus", utf16ToUtf8(*first)}));
    EXPECT_TRUE(window->list()->hasFocus());
}

TEST_F(Keys, DatedKeysDoNothingInTheTodoList) {
    open();
    shown->chooseView(u"TODO List");
    settle();
    const AgendaMode mode = shown->agenda().mode();
    // Neither key may leave a prefix behind in a list mode, or the m below would be read as "v m"
    // and ask for a month span.
    type('d');
    type('v');
    EXPECT_FALSE(shown->prefix());
    EXPECT_FALSE(shown->spanKind());
    EXPECT_EQ(shown->agenda().mode(), mode);
    type('m');
    EXPECT_EQ(said(), "No entry selected") << "m marks: no prefix is pending";
}

TEST_F(Keys, SetPriorityFromTheMenuAsksWithTheFastSelectionOnly) {
    AgendaWindow& w = open();
    type('n');
    const std::optional<int> row = w.lines().find(*shown->selection());
    ASSERT_TRUE(row);
    const QRect rect = w.list()->visualRect(w.lines().index(*row));
    // The click is sent to the native window, so the row's centre is mapped from the list's
    // viewport to window coordinates.
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, w.list()->viewport()->mapTo(&w, rect.center()));
    QApplication::processEvents();
    QMenu* menu = w.list()->menu;
    ASSERT_TRUE(menu);
    // The action is reached by its position. If the menu's order changes, the text check below
    // stops the test before another command is triggered.
    QAction* priority = menu->actions()[3];
    ASSERT_EQ(priority->text(), QStringLiteral("Set Priority\u2026"));
    ASSERT_TRUE(priority->isEnabled());
    priority->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w.question());
    EXPECT_EQ(w.question()->objectName(), QStringLiteral("fastSelection"));
    auto* fast = w.question()->findChild<FastSelectionView*>();
    ASSERT_TRUE(fast);
    EXPECT_TRUE(
        fast->lines().join(QStringLiteral("\n")).contains(QStringLiteral("[a] A  [b] B  [c] C  [ ] remove")))
        << fast->lines().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.question()));
    QTest::keyClick(fast, 'b');
    QApplication::processEvents();
    settle();
    EXPECT_NE(read("tasks.org").find("* TODO [#B] Write report"), std::string::npos);
    // The file and the rows are checked separately, since the file could be right while the list
    // still showed the old priority.
    bool badge = false;
    for (const AgendaView::Line& l : shown->lines())
        badge = badge ||
                (l.row.title == u"Write report" && l.row.priority == std::optional<std::u16string>(u"B"));
    EXPECT_TRUE(badge);
}

TEST_F(Keys, TheToolbarDrivesSpansQueriesAndTheDatePicker) {
    AgendaWindow& w = open();
    auto* month = w.toolbar()->findChild<QToolButton*>(QStringLiteral("agendaSpanMonth"));
    ASSERT_TRUE(month);
    month->click();
    EXPECT_EQ(shown->spanKind(), AgendaSpan::month);
    EXPECT_TRUE(month->isChecked());

    type('j');
    ASSERT_TRUE(w.calendar());
    EXPECT_TRUE(shown->showingDatePicker()) << "showing the day is not a pick";
    EXPECT_EQ(w.calendar()->selectedDate(), QDate(2026, 3, 16));
    // Setting the date counts as a pick, unlike opening the calendar on 16 March: it closes the
    // picker and moves the month span, so the title becomes June 2026.
    w.calendar()->setSelectedDate(QDate(2026, 6, 10));
    QApplication::processEvents();
    EXPECT_FALSE(shown->showingDatePicker());
    settle();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("June 2026"));

    shown->chooseView(u"Match\u2026");
    QApplication::processEvents();
    // Until a query is applied the dated agenda stays, from its first day again.
    EXPECT_EQ(shown->agenda().mode().kind, AgendaMode::Kind::agenda);
    EXPECT_FALSE(shown->agenda().start());
    EXPECT_FALSE(month->isChecked());
    auto* query = w.toolbar()->findChild<QLineEdit*>(QStringLiteral("agendaQuery"));
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->isVisible());
    EXPECT_EQ(query->placeholderText(), QStringLiteral("+work-boss|LEVEL>2/!TODO"));
    query->setFocus();
    QTest::keyClicks(query, QStringLiteral("TODO=\"TODO\""));
    QTest::keyClick(query, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(shown->agenda().mode(), AgendaMode::match(u"TODO=\"TODO\"", false));
    EXPECT_FALSE(month->isVisible()) << "no span in a list mode";
    EXPECT_TRUE(shown->canSaveView());
}

// Match… chosen from the views menu by the pointer, then the query typed:
// the keys land in the query field, not on the list, whose own keys would
// run (n, t: the next entry marked done) and change the file.
TEST_F(Keys, AQueryChosenFromTheViewsMenuTakesTheTypedQuery) {
    AgendaWindow& w = open();
    const AgendaMode before = shown->agenda().mode();
    auto* views = w.toolbar()->findChild<QToolButton*>(QStringLiteral("agendaViews"));
    ASSERT_TRUE(views);
    // The callback may hold this by reference because it runs while the click below is still
    // waiting inside the menu.
    bool chosen = false;
    // The button's menu runs an event loop of its own while it shows.
    QTimer::singleShot(0, &w, [&chosen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // One Down per action at most, so the search ends even without a match. The highlighted
        // action is read after each key, not worked out from i, because Qt skips separators.
        for (int i = 0; i < menu->actions().size() && !chosen; ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
            chosen = menu->activeAction() && menu->activeAction()->text() == QStringLiteral("Match\u2026");
        }
        // Both branches close the menu. Left open, its event loop would not hand control back to
        // the click that started it.
        if (chosen)
            QTest::keyClick(menu, Qt::Key_Return);
        else
            menu->close();
    });
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, views->mapTo(&w, views->rect().center()));
    QApplication::processEvents();
    ASSERT_TRUE(chosen) << "no Match\u2026 in the views menu";
    ASSERT_EQ(shown->viewName(), u"Match\u2026");
    EXPECT_EQ(shown->agenda().mode(), before) << "no query typed yet";

    // type() sends to the window, so the focus alone decides who gets the letters. Sending them
    // straight to the field would not show that the field had taken the focus.
    for (const char c : std::string("urgent"))
        type(c);
    auto* query = w.toolbar()->findChild<QLineEdit*>(QStringLiteral("agendaQuery"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->text(), QStringLiteral("urgent"));
    EXPECT_EQ(read("tasks.org"), tasks) << "the typed letters ran the list's commands";
    key(Qt::Key_Return);
    EXPECT_EQ(shown->agenda().mode(), AgendaMode::match(u"urgent", false));
}

} // namespace
} // namespace quivane
