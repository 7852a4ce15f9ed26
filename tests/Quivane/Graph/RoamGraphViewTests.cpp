/*
 * Drives a real RoamGraphView with mouse, gesture and accessibility events and reads back its
 * state, labels and pixels. Bench owns the graph and hands it to the view through a callback, so a
 * test changes bench.graph first and then calls setVersion to have it loaded. Layouts finish
 * later, through the event loop, which is why settle comes before a check on what a reload shows.
 * Notes the view opens are collected in Bench::opened, and node numbers index the graph's nodes,
 * the placed points and the accessible children alike.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"
#include "Quivane/Graph/RoamGraphView.h"
#include "tests/Quivane/WindowTesting.h"

// GoogleTest finds PrintTo by the argument's namespace, so both overloads must stay in the global
// one, where Qt declares its strings. They make a failed comparison print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

namespace quivane {
namespace {

using window_testing::until;

RoamGraph::Node note(const std::u16string& id, const std::u16string& title, std::int64_t start = 0) {
    // The id is narrowed one unit at a time to build the path, so ids here must be ASCII: "a"
    // gives /w/a.org.
    return {id, title,
            HeadingLocation("/w/" + std::string(id.begin(), id.end()) + ".org", 0, title, start, {})};
}

// a - b - c - a: the three-node graph of every test here.
RoamGraph triangle() {
    // Edges are pairs of indexes into the nodes, so {1, 2} links Beta to the third note. That one
    // has an empty title on purpose, for the test of the "(untitled)" name.
    return RoamGraph{{note(u"a", u"Alpha"), note(u"b", u"Beta", 50), note(u"c", u"")},
                     {{1, 2}, {0, 1}, {0, 2}}};
}

struct Bench {
    SettingsStore settings;
    RoamGraph graph = triangle();
    std::vector<HeadingLocation> opened;
    // Declared last and so destroyed first, while the graph, the settings and the list its
    // callbacks reach still exist.
    std::unique_ptr<RoamGraphView> view;

    explicit Bench(std::optional<std::u16string> current = std::nullopt, bool local = false) {
        testing::app();
        // Must be set before the view is built, so that its first load is already in the right
        // mode.
        settings.set("roamGraphLocal", local);
        // The first callback returns a copy of the graph as it is at the time of the call, so
        // later changes to bench.graph reach the view only when it loads again.
        view = std::make_unique<RoamGraphView>(
            [this] { return graph; }, std::move(current), RoamGraphView::Version{0, 0, 0},
            [this](const HeadingLocation& at) { opened.push_back(at); }, settings);
        view->resize(600, 400);
        view->show();
        settle();
    }
    // Waits for the layout of the last reload to be stored.
    void settle() {
        EXPECT_TRUE(until([this] { return view->loaded() && !view->layingOut(); }));
        QApplication::processEvents();
    }
    QString status() const { return view->findChild<QLabel*>(QStringLiteral("graphStatus"))->text(); }
    // The texts of the placeholder on show, none while the canvas shows.
    QStringList placeholder() const {
        QWidget* shown = view->findChild<QStackedWidget*>()->currentWidget();
        QStringList out;
        if (shown == view->canvas()) return out;
        for (const QLabel* label : shown->findChildren<QLabel*>())
            if (!label->text().isEmpty()) out << label->text();
        return out;
    }
    void press(const char* name) {
        auto* button = view->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        // An unknown name fails the assertion above, which leaves only this method: the calling
        // test runs on without the click.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QPoint at(std::size_t node) const {
        // Positions are in the canvas's own coordinates, rounded to whole pixels, ready for a
        // mouse event or a pixel lookup. They hold for the current layout only, so ask again after
        // a reload.
        const std::vector<GraphPoint> placed = view->placed();
        return QPointF(placed.at(node).x, placed.at(node).y).toPoint();
    }
};

TEST(RoamGraphView, EmptyGraphsSayWhyTheyAreEmpty) {
    {
        Bench bench;
        bench.graph = {};
        // Emptying the graph alone shows nothing new; the changed version is what makes the view
        // fetch it.
        bench.view->setVersion({1, 0, 0});
        bench.settle();
        EXPECT_EQ(
            bench.placeholder(),
            (QStringList{"No Nodes",
                         "Headings and files with an ID, or notes named as Denote names them, show here."}));
        EXPECT_EQ(bench.status(), QStringLiteral("Nodes: 0 · Links: 0"));
    }
    {
        // The local mode with no open note never narrows: nothing to show.
        Bench bench(std::nullopt, true);
        EXPECT_EQ(bench.placeholder(),
                  (QStringList{"No Nodes", "The open note isn't a node, or nothing is open."}));
        bench.view->setCurrent(u"zzz");
        bench.settle();
        EXPECT_EQ(bench.placeholder(),
                  (QStringList{"No Nodes", "The open note isn't a node, or nothing is open."}));
    }
}

TEST(RoamGraphView, CountsTheGraphShownAndNarrowsToTheOpenNote) {
    Bench bench(u"a");
    EXPECT_TRUE(bench.placeholder().isEmpty());
    EXPECT_EQ(bench.status(), QStringLiteral("Nodes: 3 · Links: 3"));
    EXPECT_EQ(bench.view->state().degrees, (std::vector<std::int64_t>{2, 2, 2}));
    // The fourth note hangs on the third alone. The view isn't told of it by a version, so it
    // first comes in with the reload that the box causes.
    bench.graph.nodes.push_back(note(u"d", u"Delta"));
    bench.graph.edges.push_back({2, 3});
    // Ticking the box reloads once, with a's neighbourhood only.
    const std::int64_t before = bench.view->loads();
    QCheckBox* box = bench.view->findChild<QCheckBox*>();
    // The click aims at the box at the left edge. The default, the widget's centre, can miss when
    // the widget is wider than its label.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    bench.settle();
    EXPECT_EQ(bench.view->loads(), before + 1);
    EXPECT_EQ(bench.settings.boolean("roamGraphLocal"), true);
    // The whole graph would now read 4 and 4. Delta is two links away from a and drops out, with
    // its link.
    EXPECT_EQ(bench.status(), QStringLiteral("Nodes: 3 · Links: 3"));
    // Now moving to another note reloads around it.
    bench.view->setCurrent(u"d");
    bench.settle();
    // Delta and its one neighbour, the third note, joined by one link.
    EXPECT_EQ(bench.status(), QStringLiteral("Nodes: 2 · Links: 1"));
    EXPECT_EQ(bench.view->loads(), before + 2);
}

TEST(RoamGraphView, ACaretMoveInTheWholeGraphOnlyMovesTheHighlight) {
    Bench bench(u"a");
    const std::int64_t loads = bench.view->loads();
    bench.view->setCurrent(u"b");
    bench.view->setCurrent(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(bench.view->loads(), loads);
    EXPECT_EQ(bench.view->state().current, std::nullopt);
    bench.view->setVersion({0, 1, 0});
    bench.settle();
    EXPECT_EQ(bench.view->loads(), loads + 1);
    // A file gone and an edit made: the counters' sum stays, the graph reloads.
    bench.view->setVersion({-1, 2, 0});
    bench.settle();
    EXPECT_EQ(bench.view->loads(), loads + 2);
    bench.view->setVersion({-1, 2, 0});
    EXPECT_EQ(bench.view->loads(), loads + 2);
}

TEST(RoamGraphView, ZoomButtonsStepAndFit) {
    Bench bench;
    for (int i = 0; i < 3; ++i)
        bench.press("Zoom In");
    // Each press multiplies by 1.5: 1.5 × 1.5 × 1.5 = 3.375, which a double holds exactly.
    EXPECT_EQ(bench.view->state().zoom, 3.375);
    for (int i = 0; i < 12; ++i)
        bench.press("Zoom In");
    // The fifth of these twelve presses would pass 25, so zoom stops at the upper limit of 20 and
    // stays there.
    EXPECT_EQ(bench.view->state().zoom, 20);
    // A drag pans; "Zoom to Fit" puts zoom and pan back.
    QWidget* canvas = bench.view->canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(canvas, QPoint(22, 21));
    QTest::mouseMove(canvas, QPoint(60, 50));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(60, 50));
    // The pan is measured from the press, (60, 50) - (20, 20), so the small first move isn't lost.
    // Zoom is 20 here and doesn't scale it. On release the drag is added to the offset and goes
    // back to zero.
    EXPECT_EQ(bench.view->state().offset, (GraphSize{40, 30}));
    EXPECT_EQ(bench.view->state().drag, (GraphSize{}));
    bench.press("Zoom to Fit");
    EXPECT_EQ(bench.view->state().zoom, 1);
    EXPECT_EQ(bench.view->state().offset, (GraphSize{}));
    for (int i = 0; i < 8; ++i)
        bench.press("Zoom Out");
    // The lower limit, met exactly although eight steps would go further.
    EXPECT_EQ(bench.view->state().zoom, 0.2);
}

TEST(RoamGraphView, APinchSettlesWithinTheLimits) {
    Bench bench;
    QWidget* canvas = bench.view->canvas();
    const auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 1, QPointF(50, 50),
                                  QPointF(50, 50), QPointF(50, 50), value, QPointF());
        QApplication::sendEvent(canvas, &event);
    };
    // Each zoom event multiplies the pinch by 1 + value. The pinch may run past the limits while
    // the fingers are down; only the end of the gesture folds it into zoom, held to 20, and sets
    // it back to 1.
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 4); // × 5
    gesture(Qt::ZoomNativeGesture, 5); // × 6: 30 in all
    EXPECT_EQ(bench.view->state().pinch, 30);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(bench.view->state().zoom, 20);
    EXPECT_EQ(bench.view->state().pinch, 1);
}

TEST(RoamGraphView, AClickOpensTheNoteUnderIt) {
    Bench bench;
    QWidget* canvas = bench.view->canvas();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, bench.at(1));
    ASSERT_EQ(bench.opened.size(), 1u);
    EXPECT_EQ(bench.opened[0], bench.graph.nodes[1].location);
    // 30 points from every node: nothing.
    const std::vector<GraphPoint> placed = bench.view->placed();
    // A null point means "not found yet". The corner (0, 0) is itself null, so the search passes
    // over it even when it is free.
    QPoint empty;
    for (int x = 0; x < canvas->width() && empty.isNull(); x += 5)
        for (int y = 0; y < canvas->height() - 60 && empty.isNull(); y += 5) {
            bool far = true;
            for (const GraphPoint& p : placed)
                far = far && std::hypot(p.x - x, p.y - y) >= 30;
            if (far) empty = QPoint(x, y);
        }
    ASSERT_FALSE(empty.isNull());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, empty);
    // A press that wanders less than 4 points is still a click, and pans nothing.
    QTest::mousePress(canvas, Qt::LeftButton, {}, bench.at(0));
    // The move is about 2.8 points long, under the 4 that start a drag.
    QTest::mouseMove(canvas, bench.at(0) + QPoint(2, 2));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, bench.at(0) + QPoint(2, 2));
    // One from the first click and one from this, so the click on the empty spot opened nothing.
    ASSERT_EQ(bench.opened.size(), 2u);
    EXPECT_EQ(bench.opened[1], bench.graph.nodes[0].location);
    EXPECT_EQ(bench.view->state().offset, (GraphSize{}));
}

TEST(RoamGraphView, DrawsTheCurrentNoteInOrangeAndListsNotesForAssistiveTechnologies) {
    Bench bench(u"b");
    bench.graph.nodes[0].title = u"A title of twenty-five ch";
    bench.view->setVersion({1, 0, 0});
    bench.settle();
    // The image has the canvas's size and a pixel ratio of 1, so a node's position on the canvas
    // is also its pixel here.
    QImage image(bench.view->canvas()->size(), QImage::Format_ARGB32);
    bench.view->canvas()->render(&image);
    EXPECT_EQ(image.pixelColor(bench.at(1)), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(image.pixelColor(bench.at(0)), bench.view->palette().color(QPalette::Highlight));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bench.view->canvas());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("A title of twenty-five ch"));
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), QStringLiteral("(untitled)"));
    EXPECT_EQ(list->child(2)->role(), QAccessible::Button);
    // Pressing through the accessible action must open the note as a click does, with no mouse
    // event at all.
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(bench.opened.size(), 1u);
    EXPECT_EQ(bench.opened[0], bench.graph.nodes[2].location);
}

TEST(RoamGraphView, ASupersededLayoutIsNeverShown) {
    Bench bench;
    bench.graph = RoamGraph{{note(u"x", u"X")}, {}};
    // No events run between the two versions, so the one-note layout is out of date before its
    // result can be taken in.
    bench.view->setVersion({1, 0, 0});
    bench.graph = RoamGraph{{note(u"y", u"Y"), note(u"z", u"Z")}, {{0, 1}}};
    bench.view->setVersion({2, 0, 0});
    int stored = 0;
    QObject::connect(bench.view.get(), &RoamGraphView::reloaded, [&] { ++stored; });
    bench.settle();
    until([&] { return bench.view->state().graph.nodes.size() == 2; });
    // Leaves time for a late result of the first load to arrive; were it stored, the count would
    // be 2.
    QTest::qWait(50);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(bench.status(), QStringLiteral("Nodes: 2 · Links: 1"));
}

} // namespace
} // namespace quivane
