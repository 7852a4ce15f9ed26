#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "OrgApp/Notes/RoamGraph.h"
#include "OrgApp/Notes/RoamGraphGeometry.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Section = IndexStore::Section;

HeadingLocation file(const std::string& path) {
    return HeadingLocation(path, HeadingLocation::fileOrdinal, {}, 0, {});
}
HeadingLocation heading(const std::string& path, std::int64_t start, std::int64_t ordinal = 0) {
    return HeadingLocation(path, ordinal, {}, start, {});
}
IndexStore::Node node(const std::u16string& id, HeadingLocation at) {
    return {id, u"T" + id, std::move(at)};
}

std::vector<std::u16string> ids(const RoamGraph& graph) {
    std::vector<std::u16string> out;
    for (const RoamGraph::Node& n : graph.nodes)
        out.push_back(n.id);
    return out;
}
std::vector<std::pair<std::int64_t, std::int64_t>> pairs(const RoamGraph& graph) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const RoamGraph::Edge& e : graph.edges)
        out.emplace_back(e.a, e.b);
    return out;
}

// Three notes in two files; a duplicate "a" elsewhere, a link from inside
// b's section, a file-level link with the prefix in capitals, a link to an
// id differing only in case and a self-link.
RoamGraph threeNotes() {
    const std::vector<IndexStore::Node> nodes = {node(u"a", file("A.org")), node(u"b", heading("A.org", 50)),
                                                 node(u"c", file("C.org")), node(u"a", file("D.org"))};
    const std::map<std::string, std::vector<Section>> sections = {
        {"A.org", {Section{u"b", TextRange{50, 200}}}}};
    const std::vector<IndexStore::Link> links = {{heading("A.org", 120, 1), u"id:c::*Tasks"},
                                                 {file("A.org"), u"ID:b"},
                                                 {file("C.org"), u"id:a"},
                                                 {file("C.org"), u"id:C"},
                                                 {file("C.org"), u"id:c"}};
    return RoamGraph::build(nodes, links, sections, false);
}

TEST(RoamGraph, BuildsNodesOnceAndEdgesOncePerPair) {
    const RoamGraph graph = threeNotes();
    EXPECT_EQ(ids(graph), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(graph.nodes[0].location.path, "A.org"); // the first "a" wins
    EXPECT_EQ(pairs(graph), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {0, 1}, {0, 2}}));
    EXPECT_EQ(graph.degrees(), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_TRUE(graph.neighbourhood(u"zzz").nodes.empty());
}

TEST(RoamGraph, MatchesThePrefixInAnyCaseAndTheIDExactly) {
    const std::vector<IndexStore::Node> nodes = {node(u"x", file("X.org")), node(u"b", file("B.org"))};
    struct Case {
        std::u16string link;
        bool counts;
    };
    for (const Case& c : std::vector<Case>{{u"iD:b", true},
                                           {u"id:b::#custom", true},
                                           {u"id:B", false},
                                           {u"id:", false},
                                           {u"i", false},
                                           {u"file:b", false},
                                           {u"\u0130D:b", false},    // İ lower-cases to i and a dot
                                           {u"id:\u0301b", true}}) { // the mark joins ":" as one character
        const RoamGraph graph = RoamGraph::build(nodes, {{file("X.org"), c.link}}, {}, false);
        EXPECT_EQ(graph.edges.size(), c.counts ? 1u : 0u) << utf16ToUtf8(c.link);
    }
}

TEST(RoamGraph, AttributesLinksToTheInnermostSectionOrTheFile) {
    const std::vector<IndexStore::Node> nodes = {
        node(u"f", file("A.org")), node(u"outer", heading("A.org", 10)), node(u"inner", heading("A.org", 40)),
        node(u"t", file("T.org"))};
    const std::map<std::string, std::vector<Section>> sections = {
        {"A.org", {Section{u"outer", {10, 100}}, Section{u"inner", {40, 80}}, Section{u"ghost", {60, 70}}}}};
    struct Case {
        std::int64_t start;
        std::u16string expected;
    };
    for (const Case& c :
         std::vector<Case>{{50, u"inner"}, {85, u"outer"}, {65, u"f"}, {5, u"f"}, {100, u"f"}}) {
        // A link under an ID-less heading at `start`. Inside "ghost", a
        // section whose id names no node, the link falls back to the file.
        const RoamGraph graph =
            RoamGraph::build(nodes, {{heading("A.org", c.start, 3), u"id:t"}}, sections, false);
        ASSERT_EQ(graph.edges.size(), 1u) << c.start;
        const std::int64_t source = graph.edges[0].a == 3 ? graph.edges[0].b : graph.edges[0].a;
        EXPECT_EQ(graph.nodes[static_cast<std::size_t>(source)].id, c.expected) << c.start;
    }
    // Without a file node the link has no source.
    EXPECT_TRUE(
        RoamGraph::build({node(u"t", file("T.org"))}, {{heading("A.org", 5, 1), u"id:t"}}, sections, false)
            .edges.empty());
}

TEST(RoamGraph, ChoosesTheFirstListedOfSectionsWithTheSameStart) {
    const std::vector<IndexStore::Node> nodes = {node(u"x", heading("A.org", 10)),
                                                 node(u"y", heading("A.org", 10)), node(u"t", file("T.org"))};
    const RoamGraph graph =
        RoamGraph::build(nodes, {{heading("A.org", 20, 0), u"id:t"}},
                         {{"A.org", {Section{u"x", {10, 50}}, Section{u"y", {10, 50}}}}}, false);
    EXPECT_EQ(pairs(graph), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}}));
}

TEST(RoamGraph, DenoteCountsOnlyDenoteLinksFromFiles) {
    const std::vector<IndexStore::Node> nodes = {node(u"20240101T000000", file("n/a.org")),
                                                 node(u"20240202T000000", file("n/b.org"))};
    const std::map<std::string, std::vector<Section>> sections = {
        {"n/a.org", {Section{u"20240202T000000", {0, 99}}}}};
    const std::vector<IndexStore::Link> links = {{heading("n/a.org", 30, 0), u"Denote:20240202T000000"},
                                                 {file("n/b.org"), u"id:20240101T000000"}};
    const RoamGraph graph = RoamGraph::build(nodes, links, sections, true);
    // The heading link belongs to its file, whatever the sections say.
    EXPECT_EQ(pairs(graph), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
}

TEST(RoamGraph, NeighbourhoodKeepsEdgesAmongNeighbours) {
    // 0 - 1, 1 - 2, 0 - 2 and 3 - 4: the triangle around 1, renumbered.
    const RoamGraph graph{{{u"p", {}, {}}, {u"q", {}, {}}, {u"r", {}, {}}, {u"s", {}, {}}, {u"t", {}, {}}},
                          {{3, 4}, {1, 2}, {0, 1}, {0, 2}}};
    const RoamGraph around = graph.neighbourhood(u"q");
    EXPECT_EQ(ids(around), (std::vector<std::u16string>{u"p", u"q", u"r"}));
    EXPECT_EQ(pairs(around), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {0, 1}, {0, 2}}));
    const RoamGraph alone = graph.neighbourhood(u"t");
    EXPECT_EQ(ids(alone), (std::vector<std::u16string>{u"s", u"t"}));
    EXPECT_EQ(pairs(alone), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
    const RoamGraph single = RoamGraph{{{u"p", {}, {}}}, {}}.neighbourhood(u"p");
    EXPECT_EQ(single.nodes.size(), 1u);
    EXPECT_TRUE(single.edges.empty());
}

TEST(RoamGraph, CurrentIsTheInnermostIDdHeadingElseTheFileID) {
    const std::u16string text = u":PROPERTIES:\n:ID: file\n:END:\n"           // 0..30
                                u"* Outer\n:PROPERTIES:\n:ID: outer\n:END:\n" // 30..
                                u"** Inner\n:PROPERTIES:\n:ID: inner\n:END:\nBody\n"
                                u"** Plain\nText\n";
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const auto at = [&](std::u16string_view marker) { return static_cast<std::int64_t>(text.find(marker)); };
    EXPECT_EQ(RoamGraph::current(tree, at(u"** Inner"), u"n.org", false), u"inner");
    EXPECT_EQ(RoamGraph::current(tree, at(u"Body"), u"n.org", false), u"inner");
    EXPECT_EQ(RoamGraph::current(tree, at(u"Text"), u"n.org", false), u"outer");
    EXPECT_EQ(RoamGraph::current(tree, 3, u"n.org", false), u"file");
    const OrgTree bare = OrgParser::parse(u"Intro\n* H\n", OrgSettings::defaults());
    EXPECT_EQ(RoamGraph::current(bare, 0, u"n.org", false), std::nullopt);
    // Denote reads the file's name, wherever the caret is.
    EXPECT_EQ(RoamGraph::current(tree, at(u"Body"), u"/n/20240305T101500--idea.org", true),
              u"20240305T101500");
    EXPECT_EQ(RoamGraph::current(tree, at(u"Body"), u"/n/idea.org", true), std::nullopt);
}

TEST(RoamGraph, LayoutStartsOnTheSpiral) {
    const std::vector<GraphPoint> spiral = threeNotes().layout(0);
    ASSERT_EQ(spiral.size(), 3u);
    EXPECT_EQ(spiral[0], (GraphPoint{0.7071067811865476, 0}));
    EXPECT_EQ(spiral[1], (GraphPoint{-0.903088751750192, 0.8273032735715966}));
    EXPECT_EQ(spiral[2], (GraphPoint{0.13823220809823636, -1.5750847141167634}));
    EXPECT_TRUE(RoamGraph{}.layout().empty());
    const RoamGraph single{{{u"x", {}, {}}}, {}};
    EXPECT_EQ(single.layout(), (std::vector<GraphPoint>{{0, 0}}));
}

TEST(RoamGraph, IterationsFollowTheSize) {
    for (const auto& [n, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {2, 300}, {365, 300}, {366, 298}, {1000, 40}, {1154, 30}, {1155, 30}, {5000, 30}})
        EXPECT_EQ(RoamGraph::iterationCount(n), count) << n;
}

TEST(RoamGraph, LayoutSettlesLinkedNodesCloserThanUnlinkedOnes) {
    // Two of three nodes linked: after the automatic iterations the linked
    // pair sits closer together than either sits to the third, and the
    // cooling keeps every point finite.
    const RoamGraph graph{{{u"a", {}, {}}, {u"b", {}, {}}, {u"c", {}, {}}}, {{0, 2}}};
    const std::vector<GraphPoint> points = graph.layout();
    ASSERT_EQ(points.size(), 3u);
    const auto distance = [&](int i, int j) {
        return std::hypot(points[i].x - points[j].x, points[i].y - points[j].y);
    };
    for (const GraphPoint& p : points) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_LT(distance(0, 2), distance(0, 1));
    EXPECT_LT(distance(0, 2), distance(1, 2));
    // One iteration by hand: pulls, one repulsion (s = 1.5 + 0.5 − …), one spring.
    const std::vector<GraphPoint> once = graph.layout(1);
    const std::vector<GraphPoint> start = graph.layout(0);
    std::vector<GraphPoint> force(3);
    for (int i = 0; i < 3; ++i)
        force[i] = {-0.05 * start[i].x, -0.05 * start[i].y};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double dx = start[i].x - start[j].x, dy = start[i].y - start[j].y;
            const double s = std::max(dx * dx + dy * dy, 0.0001);
            if (dx * dx + dy * dy > 16) continue;
            force[i] = {force[i].x + dx / s, force[i].y + dy / s};
            force[j] = {force[j].x - dx / s, force[j].y - dy / s};
        }
    const double dx = start[0].x - start[2].x, dy = start[0].y - start[2].y, l = std::hypot(dx, dy);
    force[0] = {force[0].x - dx * l, force[0].y - dy * l};
    force[2] = {force[2].x + dx * l, force[2].y + dy * l};
    for (int i = 0; i < 3; ++i) {
        const double m = std::max(std::hypot(force[i].x, force[i].y), 1e-9);
        const double step = std::min(m, std::sqrt(3.0));
        EXPECT_NEAR(once[i].x, start[i].x + force[i].x / m * step, 1e-12) << i;
        EXPECT_NEAR(once[i].y, start[i].y + force[i].y / m * step, 1e-12) << i;
    }
}

TEST(RoamGraph, ReadsTheIndexWithUnsavedRecordsOverIt) {
    IndexStore index;
    const auto record = [](const std::string& path, const std::string& text) {
        return FileRecord(path, "/w", FileKind::org, std::vector<std::uint8_t>(text.begin(), text.end()), 0,
                          IndexSettings{});
    };
    Overlay overlay;
    overlay["/w/a.org"] = record("/w/a.org", ":PROPERTIES:\n:ID: a\n:END:\n#+title: A\n"
                                             "* Task\n:PROPERTIES:\n:ID: t\n:END:\nSee [[id:b][B]].\n");
    overlay["/w/b.org"] = record("/w/b.org", ":PROPERTIES:\n:ID: b\n:END:\nBack to [[id:a]].\n");
    const RoamGraph graph = RoamGraph::ofIndex(index, overlay, false);
    std::vector<std::u16string> found = ids(graph);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, (std::vector<std::u16string>{u"a", u"b", u"t"}));
    const std::vector<std::u16string> order = ids(graph);
    const auto at = [&](std::u16string_view id) {
        return static_cast<std::int64_t>(std::find(order.begin(), order.end(), id) - order.begin());
    };
    std::set<std::pair<std::int64_t, std::int64_t>> edges;
    for (const RoamGraph::Edge& e : graph.edges)
        edges.emplace(e.a, e.b);
    const auto edge = [&](std::u16string_view x, std::u16string_view y) {
        return std::pair(std::min(at(x), at(y)), std::max(at(x), at(y)));
    };
    // The task links b from its own section; b links the file a.
    EXPECT_EQ(edges, (std::set{edge(u"t", u"b"), edge(u"a", u"b")}));
}

// The sample workspace the repository ships shows a graph of its notes.
TEST(RoamGraph, TheSampleWorkspaceLinksItsNotes) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(QUIVANE_FIXTURES) / ".." / ".." / "examples" / "workspace";
    Overlay overlay;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
        if (item.path().extension() != ".org") continue;
        std::ifstream in(item.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string path = item.path().lexically_normal().string();
        overlay[path] = FileRecord(path, root.lexically_normal().string(), FileKind::org,
                                   std::vector<std::uint8_t>(text.begin(), text.end()), 0, IndexSettings{});
    }
    IndexStore index;
    const RoamGraph graph = RoamGraph::ofIndex(index, overlay, false);
    std::vector<std::u16string> found = ids(graph);
    std::sort(found.begin(), found.end());
    // The house notes' file ID and the meeting's heading ID, the one linking the other.
    EXPECT_EQ(found, (std::vector<std::u16string>{u"7c1f2e34-5a6b-4c8d-9e0f-1a2b3c4d5e6f",
                                                  u"a3d9c2b1-0e4f-4a7b-8c6d-5e4f3a2b1c0d"}));
    EXPECT_EQ(graph.edges.size(), 1u);
}

// --- Geometry ---

RoamGraphGeometry twoPoints(GraphPoint a, GraphPoint b) {
    RoamGraphGeometry g;
    g.graph = RoamGraph{{{u"a", u"A", {}}, {u"b", u"B", {}}}, {}};
    g.points = {a, b};
    g.degrees = {0, 0};
    return g;
}

// Placed points to a billionth of a point: the scale is not a binary fraction.
void expectPoints(const std::vector<GraphPoint>& got, const std::vector<GraphPoint>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    }
}

TEST(RoamGraphGeometry, PlacesTheLayoutToFitTheCanvas) {
    RoamGraphGeometry g = twoPoints({0, 0}, {10, 4});
    // fit = min(304 / 10, 204 / 4) = 30.4
    expectPoints(g.place({400, 300}), {{48, 89.2}, {352, 210.8}});
    g.zoom = 2;
    g.pinch = 0.5;
    g.offset = {5, -5};
    g.drag = {1, 2};
    expectPoints(g.place({400, 300}), {{54, 86.2}, {358, 207.8}});
    // A tiny canvas: one point per unit, nothing flips.
    g = twoPoints({0, 0}, {10, 4});
    expectPoints(g.place({50, 50}), {{20, 23}, {30, 27}});
    // A vertical line counts spanX as 1.
    g = twoPoints({3, 0}, {3, 10});
    expectPoints(g.place({400, 300}), {{200, 48}, {200, 252}});
}

TEST(RoamGraphGeometry, PlacesNothingWithoutAMatchingLayout) {
    RoamGraphGeometry g = twoPoints({0, 0}, {1, 1});
    g.points.pop_back();
    EXPECT_TRUE(g.place({400, 300}).empty());
    EXPECT_EQ(g.nearest({0, 0}, g.place({400, 300})), std::nullopt);
    g.points.clear();
    EXPECT_TRUE(g.place({400, 300}).empty());
    // One node lands in the middle, moved by the pan.
    RoamGraphGeometry one;
    one.graph = RoamGraph{{{u"a", {}, {}}}, {}};
    one.points = {{7, -3}};
    one.offset = {10, 0};
    one.drag = {0, 5};
    expectPoints(one.place({400, 300}), {{210, 155}});
}

TEST(RoamGraphGeometry, RadiusGrowsWithTheRootOfTheDegree) {
    RoamGraphGeometry g;
    g.degrees = {0, 1, 4, 9, 16, 25};
    std::vector<double> radii;
    for (std::int64_t i = 0; i < 7; ++i)
        radii.push_back(g.radius(i));
    EXPECT_EQ(radii, (std::vector<double>{4, 6, 8, 10, 12, 12, 4}));
}

TEST(RoamGraphGeometry, LabelsSkipTitlesThatWouldCollide) {
    const RoamGraphGeometry g = twoPoints({0, 0}, {0, 0});
    EXPECT_EQ(g.labels({{100, 100}, {190, 122}}), (std::set<std::int64_t>{0}));
    EXPECT_EQ(g.labels({{100, 100}, {190.5, 122}}), (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(g.labels({{100, 100}, {190, 122.5}}), (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(g.labels({{100, 100}, {10, 78}}), (std::set<std::int64_t>{0}));
}

TEST(RoamGraphGeometry, LabelsPreferTheCurrentNodeThenTheBusiest) {
    RoamGraphGeometry g;
    g.graph = RoamGraph{{{u"a", {}, {}}, {u"b", {}, {}}, {u"c", {}, {}}}, {}};
    g.degrees = {1, 3, 0};
    const std::vector<GraphPoint> crowded = {{0, 0}, {10, 0}, {20, 0}};
    EXPECT_EQ(g.labels(crowded), (std::set<std::int64_t>{1}));
    g.current = u"c";
    EXPECT_EQ(g.labels(crowded), (std::set<std::int64_t>{2}));
    g.current = u"zzz";
    EXPECT_EQ(g.labels(crowded), (std::set<std::int64_t>{1}));
    // Equal degrees: the lower index first; far apart, everyone.
    g.degrees = {2, 2, 2};
    g.current.reset();
    EXPECT_EQ(g.labels(crowded), (std::set<std::int64_t>{0}));
    EXPECT_EQ(g.labels({{0, 0}, {0, 100}, {500, 0}}), (std::set<std::int64_t>{0, 1, 2}));
}

TEST(RoamGraphGeometry, NearestHitsWithin22Points) {
    const RoamGraphGeometry g = twoPoints({0, 0}, {0, 0});
    const std::vector<GraphPoint> placed = {{100, 100}, {300, 100}};
    EXPECT_EQ(g.nearest({122, 100}, placed), 0);
    EXPECT_EQ(g.nearest({122.5, 100}, placed), std::nullopt);
    EXPECT_EQ(g.nearest({300, 122}, placed), 1);
    EXPECT_EQ(g.nearest({200, 100}, placed), std::nullopt);
    // At the same distance the lower index wins.
    EXPECT_EQ(g.nearest({200, 100}, {{190, 100}, {210, 100}}), 0);
    EXPECT_EQ(g.nearest({0, 0}, {}), std::nullopt);
}

} // namespace
} // namespace quivane
