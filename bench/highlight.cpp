#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgHighlight/TreeSitterHighlighter.h"
#include "OrgPresentation/Styles/Presentation.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Document {
    std::u16string text;
    OrgTree tree;
};

const Document& corpus() {
    static const Document doc = [] {
        std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(10'000'000));
        OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        return Document{std::move(text), std::move(tree)};
    }();
    return doc;
}

// The editor's styling schedule cuts the text into chunks of a fixed size
// (30,000 units styled at once, then 200,000 per turn of the event loop),
// each extended to the end of its line.
std::vector<TextRange> chunks(const std::u16string& text, std::int64_t size) {
    std::vector<TextRange> out;
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t at = 0; at < length;) {
        std::int64_t end = std::min(length, at + size);
        while (end < length && text[static_cast<std::size_t>(end - 1)] != u'\n') ++end;
        out.push_back({at, end});
        at = end;
    }
    return out;
}

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Styles the whole corpus chunk by chunk, source blocks highlighted by a
// highlighter that starts each pass empty, and reports the chunk times.
// Argument 0: chunk size; argument 1: 0 to leave source blocks
// unhighlighted, 1 for the program's start-up (the highlighter made and its
// grammars preloading, then the file parsed, then the chunks), 2 for grammars
// that load inside the first chunk that needs them.
void BM_StyleCorpusInChunks(benchmark::State& state) {
    const Document& doc = corpus();
    const auto ranges = chunks(doc.text, state.range(0));
    const bool highlight = state.range(1) != 0;
    const bool preload = state.range(1) == 1;
    std::vector<double> times;
    std::size_t runs = 0;
    for (auto _ : state) {
        TreeSitterHighlighter highlighter;
        if (preload) highlighter.preload();
        const OrgTree tree = preload ? OrgParser::parse(doc.text, OrgSettings::defaults()) : doc.tree;
        double total = 0;
        for (const TextRange& r : ranges) {
            const auto start = std::chrono::steady_clock::now();
            const auto styled = Presentation::styles(tree, r, highlight ? &highlighter : nullptr);
            const double ms = millis(std::chrono::steady_clock::now() - start);
            runs += styled.size();
            benchmark::DoNotOptimize(styled.data());
            times.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["chunks"] = static_cast<double>(ranges.size());
    state.counters["max_chunk_ms"] = times.back();
    state.counters["p95_chunk_ms"] = times[times.size() * 95 / 100];
    state.counters["median_chunk_ms"] = times[times.size() / 2];
    state.counters["runs_per_pass"] = static_cast<double>(runs) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size() * 2));
}

// Styling a 200,000-unit chunk again, its blocks answered from the cache:
// what a restyle of an unchanged stretch costs.
void BM_RestyleChunkWarm(benchmark::State& state) {
    const Document& doc = corpus();
    const TextRange chunk = chunks(doc.text, 200'000).at(10);
    TreeSitterHighlighter highlighter;
    Presentation::styles(doc.tree, chunk, &highlighter);
    for (auto _ : state) benchmark::DoNotOptimize(Presentation::styles(doc.tree, chunk, &highlighter).size());
}

// One small block answered from the highlighter's memory.
void BM_HighlighterCacheHit(benchmark::State& state) {
    TreeSitterHighlighter h;
    const std::u16string code = u"    notes = draft(0)\n    garden = review(1)\n    plan = letter(2)\n";
    h.highlights(u"python", code);
    for (auto _ : state) benchmark::DoNotOptimize(h.highlights(u"python", code).size());
}

// Python code parsed and queried afresh (a text not seen before each time), by size.
void BM_HighlightPythonFresh(benchmark::State& state) {
    std::u16string code;
    for (std::int64_t i = 0; static_cast<std::int64_t>(code.size()) < state.range(0); ++i)
        code += u"    caf\u00e9 = review(" + utf8ToUtf16(std::to_string(i)) + u")\n";
    TreeSitterHighlighter h;
    h.highlights(u"python", u"x\n"); // the grammar is loaded outside the timing
    std::int64_t variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::u16string fresh = u"# " + utf8ToUtf16(std::to_string(variant++)) + u"\n" + code;
        state.ResumeTiming();
        benchmark::DoNotOptimize(h.highlights(u"python", fresh).size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}

// Loading the Python grammar: compiling its highlight query.
void BM_LoadPythonGrammar(benchmark::State& state) {
    for (auto _ : state) {
        TreeSitterHighlighter h;
        benchmark::DoNotOptimize(h.highlights(u"python", u"x\n").size());
    }
}

} // namespace

BENCHMARK(BM_StyleCorpusInChunks)
    ->Args({200'000, 1})
    ->Args({30'000, 1})
    ->Args({200'000, 2})
    ->Args({30'000, 2})
    ->Args({200'000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RestyleChunkWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlighterCacheHit);
BENCHMARK(BM_HighlightPythonFresh)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPythonGrammar)->Unit(benchmark::kMillisecond);
