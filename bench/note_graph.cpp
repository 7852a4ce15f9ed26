// The note graph: its force layout on the worker (the whole wait before the
// window shows a new graph), the per-frame geometry that runs on the GUI
// thread at every step of a drag or a pinch (place, labels, nearest), and
// building the graph from the index's rows.

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "OrgApp/Notes/RoamGraph.h"
#include "OrgApp/Notes/RoamGraphGeometry.h"

namespace {

using namespace quivane;

std::u16string name(std::int64_t i) {
    const std::string digits = std::to_string(i);
    return u"n" + std::u16string(digits.begin(), digits.end());
}

// n notes and 2n random links among them, the same every run.
RoamGraph randomGraph(std::int64_t n) {
    std::mt19937_64 random(n);
    std::uniform_int_distribution<std::int64_t> pick(0, n - 1);
    std::vector<IndexStore::Node> nodes;
    std::vector<IndexStore::Link> links;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string path = "/w/" + std::to_string(i) + ".org";
        nodes.push_back(
            {name(i), u"Note " + name(i), HeadingLocation(path, HeadingLocation::fileOrdinal, {}, 0, {})});
    }
    for (std::int64_t i = 0; i < 2 * n; ++i) {
        const std::string path = "/w/" + std::to_string(pick(random)) + ".org";
        links.push_back(
            {HeadingLocation(path, HeadingLocation::fileOrdinal, {}, 0, {}), u"id:" + name(pick(random))});
    }
    return RoamGraph::build(nodes, links, {}, false);
}

void Layout(benchmark::State& state) {
    const RoamGraph graph = randomGraph(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(graph.layout());
    }
    state.counters["iterations"] = static_cast<double>(RoamGraph::iterationCount(state.range(0)));
}
BENCHMARK(Layout)->Arg(100)->Arg(365)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// One frame in a 900 × 700 window, zoomed in so that most titles compete.
void Frame(benchmark::State& state) {
    RoamGraphGeometry geometry;
    geometry.graph = randomGraph(state.range(0));
    geometry.points = geometry.graph.layout();
    geometry.degrees = geometry.graph.degrees();
    geometry.current = name(1);
    geometry.zoom = 1.5;
    double dx = 0;
    for (auto _ : state) {
        geometry.drag = GraphSize{dx, dx / 2};
        dx += 0.5;
        const std::vector<GraphPoint> placed = geometry.place(GraphSize{900, 700});
        benchmark::DoNotOptimize(geometry.labels(placed));
        benchmark::DoNotOptimize(geometry.nearest(GraphPoint{450, 350}, placed));
    }
}
BENCHMARK(Frame)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// 10,000 notes (half of them headings with sections) and 50,000 links.
void Build(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> pick(0, n - 1);
    std::vector<IndexStore::Node> nodes;
    std::map<std::string, std::vector<IndexStore::Section>> sections;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string path = "/w/" + std::to_string(i / 2) + ".org";
        if (i % 2 == 0) {
            nodes.push_back({name(i), {}, HeadingLocation(path, HeadingLocation::fileOrdinal, {}, 0, {})});
        } else {
            nodes.push_back({name(i), {}, HeadingLocation(path, 0, {}, 100, {})});
            sections[path].push_back({name(i), TextRange{100, 400}});
        }
    }
    std::vector<IndexStore::Link> links;
    for (std::int64_t i = 0; i < 5 * n; ++i) {
        const std::string path = "/w/" + std::to_string(pick(random) / 2) + ".org";
        links.push_back({HeadingLocation(path, i % 2, {}, i % 2 ? 200 : 0, {}), u"id:" + name(pick(random))});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoamGraph::build(nodes, links, sections, false));
    }
}
BENCHMARK(Build)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
