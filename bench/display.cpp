#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Display/Folding.h"
#include "OrgPresentation/Display/LineDecoration.h"
#include "OrgPresentation/Display/StartupDisplay.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

constexpr std::size_t corpusBytes = 10'000'000;

struct Corpus {
    std::string utf8;
    std::u16string text;
    std::optional<OrgTree> tree;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        out.utf8 = bench::OrgCorpus().generate(corpusBytes);
        out.text = utf8ToUtf16(out.utf8);
        out.tree = OrgParser::parse(out.text, OrgSettings::defaults());
        return out;
    }();
    return c;
}

TextRange whole() { return {0, static_cast<std::int64_t>(corpus().text.size())}; }

// What opening the document costs the display: its start-up folds (the
// corpus asks for an overview, so VISIBILITY properties are read too) and the
// indents of every line.
void BM_StartupFoldsAndIndents10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    for (auto _ : state) {
        auto display = Presentation::startupDisplay(tree, EditingOptions::org());
        auto indents = Presentation::lineIndents(tree, whole());
        benchmark::DoNotOptimize(display.folds.folds.size());
        benchmark::DoNotOptimize(indents.data());
    }
    state.counters["headings"] = static_cast<double>(Presentation::outline(tree).size());
    state.counters["lines"] = static_cast<double>(Presentation::lineIndents(tree, whole()).size());
}
BENCHMARK(BM_StartupFoldsAndIndents10MB)->Unit(benchmark::kMillisecond);

void BM_StartupDisplay10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    for (auto _ : state) {
        auto display = Presentation::startupDisplay(tree, EditingOptions::org());
        benchmark::DoNotOptimize(display.folds.folds.size());
    }
}
BENCHMARK(BM_StartupDisplay10MB)->Unit(benchmark::kMillisecond);

void BM_StartupFoldState10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    for (auto _ : state) {
        auto folds = Presentation::applyVisibilityProperties(*Presentation::startupFoldState(tree), tree);
        benchmark::DoNotOptimize(folds.folds.size());
    }
}
BENCHMARK(BM_StartupFoldState10MB)->Unit(benchmark::kMillisecond);

void BM_StartupWrappers10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    for (auto _ : state) {
        auto wrappers = Presentation::startupWrappers(tree, true, true);
        benchmark::DoNotOptimize(wrappers.data());
    }
}
BENCHMARK(BM_StartupWrappers10MB)->Unit(benchmark::kMillisecond);

void BM_LineIndents10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    for (auto _ : state) {
        auto indents = Presentation::lineIndents(tree, whole());
        benchmark::DoNotOptimize(indents.data());
    }
}
BENCHMARK(BM_LineIndents10MB)->Unit(benchmark::kMillisecond);

// One Tab and one Shift-Tab: each builds the outline afresh.
void BM_CycleHeadingAndGlobal10MB(benchmark::State& state) {
    const auto& tree = *corpus().tree;
    const auto first = Presentation::outline(tree).front().start;
    for (auto _ : state) {
        auto local = Presentation::cycle(first, tree, FoldState{});
        auto global = Presentation::cycleGlobal(std::nullopt, tree, {});
        benchmark::DoNotOptimize(local.folds.size());
        benchmark::DoNotOptimize(global.second.folds.size());
    }
}
BENCHMARK(BM_CycleHeadingAndGlobal10MB)->Unit(benchmark::kMillisecond);

} // namespace
