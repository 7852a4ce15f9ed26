/*
 * Opens the note graph window over a small workspace and checks what it shows, how it follows the
 * editor, and where a click on a node leads. GraphProgram writes and opens the files; openGraph
 * then has to run before node, click or any other use of graph, which is null until it has found
 * the window. Waiting goes through until, because loading, layout and jumps finish on later turns
 * of the event loop. One test builds the window by itself, without a program behind it.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "Quivane/Graph/RoamGraphWindow.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// Two notes that link each other, one of them with a heading note of its own.
struct GraphProgram : Program {
    RoamGraphWindow* graph = nullptr;

    GraphProgram() {
        // Three ids make three nodes, and three links make three edges: alpha to beta, plans to
        // alpha, beta to plans. The counts expected below depend on this text.
        write("notes/alpha.org", ":PROPERTIES:\n:ID: alpha\n:END:\n#+title: Alpha\nSee [[id:beta][Beta]].\n"
                                 "* Plans\n:PROPERTIES:\n:ID: plans\n:END:\nBack to [[id:alpha]].\n");
        write("notes/beta.org", ":PROPERTIES:\n:ID: beta\n:END:\n#+title: Beta\nFrom [[id:plans]].\n");
        open("notes/alpha.org");
        until([this] { return app->workspace()->files().size() >= 5; });
    }
    // C-c n g from the editor, as a person types it.
    void openGraph() {
        keys("C-c n g");
        until([this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* g = qobject_cast<RoamGraphWindow*>(w); g && g->isVisible()) graph = g;
            return graph != nullptr;
        });
        ASSERT_TRUE(graph);
        // Positions are read only once layout has stopped; a click aimed earlier could miss a node
        // that is still moving.
        ASSERT_TRUE(until([this] {
            return graph->view()->loaded() && !graph->view()->layingOut() &&
                   graph->view()->state().graph.nodes.size() == 3;
        }));
    }
    std::size_t node(std::u16string_view id) const {
        const auto& nodes = graph->view()->state().graph.nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == id) return i;
        // An unknown id gives the node count, an index past the end, which the ASSERT_LT in click
        // turns into a failure.
        return nodes.size();
    }
    void click(std::u16string_view id) {
        const std::vector<GraphPoint> placed = graph->view()->placed();
        ASSERT_LT(node(id), placed.size());
        // Positions run parallel to the state's nodes, so one index serves both.
        const GraphPoint p = placed[node(id)];
        QTest::mouseClick(graph->view()->canvas(), Qt::LeftButton, {}, QPointF(p.x, p.y).toPoint());
    }
};

TEST(RoamGraphWindow, CcNgOpensTheGraphOfTheWorkspace) {
    GraphProgram p;
    p.openGraph();
    EXPECT_EQ(p.graph->windowTitle(), QStringLiteral("Graph"));
    EXPECT_EQ(p.graph->minimumSize(), QSize(420, 320));
    EXPECT_EQ(p.graph->view()->state().graph.edges.size(), 3u);
    shoot(*p.graph, "graph-window");
    // The same command again raises the one window.
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    p.app->commands().run(u"app.node.graph");
    QApplication::processEvents();
    int graphs = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        graphs += qobject_cast<RoamGraphWindow*>(w) && w->isVisible();
    EXPECT_EQ(graphs, 1);
}

TEST(RoamGraphWindow, StaysEmptyWithoutAWorkspace) {
    testing::app();
    SettingsStore settings;
    RoamGraphWindow window(RoamGraphWindow::Context{nullptr, nullptr, nullptr, &settings, {}});
    EXPECT_EQ(window.view(), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Graph"));
    EXPECT_EQ(window.current(), std::nullopt);
}

TEST(RoamGraphWindow, CurrentFollowsTheCaretAndEditsMoveTheVersion) {
    GraphProgram p;
    p.openGraph();
    EXPECT_EQ(p.graph->current(), u"alpha");
    EXPECT_EQ(p.graph->view()->state().current, u"alpha");
    const RoamGraphView::Version before = p.graph->version();
    p.window->activateWindow();
    (void)QTest::qWaitForWindowActive(p.window);
    // "Back to" stands in the body of the Plans heading, so the current note goes from alpha to
    // plans without a change of file.
    p.clickAt(static_cast<std::int64_t>(p.text().find(u"Back to")));
    ASSERT_TRUE(until([&] { return p.graph->current() == u"plans"; }));
    EXPECT_EQ(p.graph->view()->state().current, u"plans");
    p.type("x");
    ASSERT_TRUE(until([&] { return p.graph->version() != before; }));
    EXPECT_EQ(std::get<0>(p.graph->version()), std::get<0>(before)); // the same files
    EXPECT_GT(std::get<1>(p.graph->version()), std::get<1>(before));
}

TEST(RoamGraphWindow, ChoosingANoteJumpsThereOpeningTheMainWindowFirst) {
    GraphProgram p;
    p.openGraph();
    p.click(u"beta");
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/beta.org"); }));

    p.window->close();
    // The main window has to be gone first, or the visibility check below could pass on the window
    // that was open before.
    ASSERT_TRUE(until([&] { return !p.app->commands().mainWindowOpen(); }));
    p.graph->activateWindow();
    // The session is still at beta.org and plans lies in alpha.org, so this click must both reopen
    // the window and change the file.
    p.click(u"plans");
    ASSERT_TRUE(
        until([&] { return p.window->isVisible() && p.app->session().path() == p.path("notes/alpha.org"); }));
    EXPECT_TRUE(p.app->commands().mainWindowOpen());
    ASSERT_TRUE(until([&] { return p.caret() == static_cast<std::int64_t>(p.text().find(u"* Plans")); }));
}

} // namespace
} // namespace quivane
