/*
 * Drives a window's panes, focus and tab closing against a fake session, and reads each outcome
 * from the model, from the session and from what the fakes recorded. Each test builds a `Window`,
 * changes the session or the model, and then checks both where they overlap, since the model's
 * focus and the session's focused pane have to agree. Closing a tab also goes through the hub,
 * whose scripted alerts stand in for the user who answers the save question.
 */
#include <gtest/gtest.h>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/WindowModel.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

using Axis = PaneLayout::Axis;

// Members are built in the order they are declared: `model` takes `session` and its focused pane,
// so `session` has to stay above it. They are destroyed in reverse, so the model goes before the
// session it was given.
struct Window {
    testing::FakeSession session;
    std::shared_ptr<testing::ScriptedAlerts> alerts = std::make_shared<testing::ScriptedAlerts>();
    AppCommands hub{std::make_shared<testing::ManualClock>()};
    WindowModel model{session, session.focused()};
    // The hub shares this object with the test, so answers scripted after construction still reach
    // it and its questions can be read back.
    Window() { hub.alerts = alerts; }
};

TEST(WindowModel, SplittingShowsTheSameFileAndKeepsTheFocus) {
    Window w;
    const auto first = w.session.focused();
    w.session.open(u"/w/a.org");
    const auto second = w.model.split(Axis::horizontal);
    EXPECT_EQ(second->path(), u"/w/a.org");
    EXPECT_EQ(w.model.focused(), first->id());
    EXPECT_EQ(w.session.focused(), first);
    // The new pane comes after the one it was split from.
    EXPECT_EQ(w.model.layout().panes(), (std::vector<PaneID>{first->id(), second->id()}));

    // An empty pane splits into a second empty pane.
    Window empty;
    EXPECT_FALSE(empty.model.split(Axis::vertical)->path());
}

TEST(WindowModel, ClosingTheFocusedPaneFocusesTheFirstRemainingOne) {
    Window w;
    const auto a = w.session.focused();
    const auto b = w.model.split(Axis::horizontal);
    w.model.focus(b->id());
    const auto c = w.model.split(Axis::vertical); // a | (b / c)
    w.model.focus(c->id());
    w.model.close(c->id());
    // Focus goes to `a`, the first pane of the layout, not to `b`, which shared the inner split
    // with the closed pane.
    EXPECT_EQ(w.model.focused(), a->id());
    EXPECT_EQ(w.session.focused(), a);
    EXPECT_EQ(w.session.panes().size(), 2u);
    w.model.close(b->id());
    w.model.close(a->id()); // the last pane stays
    EXPECT_EQ(w.model.layout(), PaneLayout(a->id()));
    EXPECT_EQ(w.model.panes().size(), 1u);
}

TEST(WindowModel, FocusNextWrapsAndEqualValuesNotifyNobody) {
    Window w;
    const auto a = w.session.focused();
    int focusChanges = 0, layoutChanges = 0;
    QObject::connect(&w.model, &WindowModel::focusedChanged, [&] { ++focusChanges; });
    QObject::connect(&w.model, &WindowModel::layoutChanged, [&] { ++layoutChanges; });
    w.model.focusNext(); // one pane: the focus stays
    EXPECT_EQ(focusChanges, 0);
    const auto b = w.model.split(Axis::horizontal);
    // With two panes the first step goes from `a` to `b` and the second wraps back to `a`. That
    // makes the two focus changes expected below; the split adds none, because the new pane does
    // not take the focus.
    w.model.focusNext();
    w.model.focusNext();
    EXPECT_EQ(w.model.focused(), a->id());
    EXPECT_EQ(focusChanges, 2);
    // Setting an equal layout is silent, so the one change counted is the split's.
    w.model.setLayout(w.model.layout());
    EXPECT_EQ(layoutChanges, 1);
    w.model.focus(PaneID()); // not a pane of this window
    EXPECT_EQ(w.model.focused(), a->id());
    (void)b;
}

TEST(WindowModel, ClosingATabHasThreeOutcomes) {
    // The file also listed by another pane: only the pane goes, without a question.
    {
        Window w;
        w.session.open(u"/w/a.org");
        // The file has unsaved changes, yet nothing is asked: the first pane still lists it, so
        // its buffer stays open.
        w.session.dirty = {u"/w/a.org"};
        const auto second = w.model.split(Axis::horizontal);
        EXPECT_TRUE(w.model.closeTab(u"/w/a.org", second, w.hub));
        EXPECT_TRUE(w.alerts->asked.empty());
        EXPECT_EQ(w.model.panes().size(), 1u);
        EXPECT_TRUE(w.session.killed.empty());
    }
    // The file only this pane lists: the question, then the pane, then the buffer.
    {
        Window w;
        // Split from an empty pane, so the file opened next is listed in `second` alone.
        const auto second = w.model.split(Axis::horizontal);
        w.session.open(u"/w/b.org", second);
        w.session.dirty = {u"/w/b.org"};
        w.alerts->answers = {1}; // Don't Save
        EXPECT_TRUE(w.model.closeTab(u"/w/b.org", second, w.hub));
        ASSERT_EQ(w.alerts->asked.size(), 1u);
        EXPECT_EQ(w.model.panes().size(), 1u);
        // The buffer is killed while `saved` stays empty: the changes are dropped, not written.
        EXPECT_EQ(w.session.killed, std::vector<std::u16string>{u"/w/b.org"});
        EXPECT_TRUE(w.session.saved.empty());
    }
    // Cancel: pane, tab and buffer stay.
    {
        Window w;
        const auto second = w.model.split(Axis::horizontal);
        w.session.open(u"/w/b.org", second);
        w.session.dirty = {u"/w/b.org"};
        w.alerts->answers = {2};
        // False tells the caller that the close was called off.
        EXPECT_FALSE(w.model.closeTab(u"/w/b.org", second, w.hub));
        EXPECT_EQ(w.model.panes().size(), 2u);
        EXPECT_TRUE(w.session.killed.empty());
        EXPECT_EQ(second->shown(), std::vector<std::u16string>{u"/w/b.org"});
    }
}

TEST(WindowModel, TheLastTabOfTheOnlyPaneClosesTheBufferButNotThePane) {
    Window w;
    w.session.open(u"/w/a.org");
    w.session.open(u"/w/b.org");
    EXPECT_TRUE(w.model.closeTab(u"/w/b.org", w.session.focused(), w.hub));
    EXPECT_EQ(w.model.panes().size(), 1u);
    // With the shown tab gone, the pane falls back to the file opened before it.
    EXPECT_EQ(w.session.focused()->path(), u"/w/a.org");
    // No path: a no-op in a one-pane window, closes an empty pane of a split.
    EXPECT_TRUE(w.model.closeTab(std::nullopt, w.session.focused(), w.hub));
    EXPECT_EQ(w.model.panes().size(), 1u);
    const auto empty = w.session.makePane();
    Window split;
    const auto blank = split.model.split(Axis::vertical);
    EXPECT_TRUE(split.model.closeTab(std::nullopt, blank, split.hub));
    EXPECT_EQ(split.model.panes().size(), 1u);
    (void)empty;
}

TEST(WindowModel, TheRegistryFindsTheFirstWindowHoldingAPane) {
    Window w;
    auto main = std::make_shared<WindowModel>(w.session, w.session.focused());
    auto other = std::make_shared<WindowModel>(w.session, w.session.focused());
    // Both windows hold the same pane, so only their order in the list decides which one is found.
    w.hub.store().windows = {main, other};
    EXPECT_EQ(w.hub.store().window(w.session.focused()->id()), main);
    EXPECT_EQ(w.hub.store().window(PaneID()), nullptr);
    w.hub.store().windows.clear();
}

} // namespace
} // namespace quivane
