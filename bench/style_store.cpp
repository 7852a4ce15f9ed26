// What the editor's style store keeps for a whole styled file: its bytes,
// those of the line records and those of the runs, and per line. The file
// is QUIVANE_BENCH_STYLE_FILE, or else 20 MB of short TODO headings with
// planning lines, drawers and body lines, the shape where the records and
// runs of millions of short lines weigh most.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/AttributeStore.h"
#include "OrgEditorQt/LineIndex.h"
#include "OrgEditorQt/OrgEditor.h"
#include "bench/BenchApp.h"

using namespace quivane;

namespace {

std::vector<std::uint8_t> headings(std::size_t bytes) {
    static const char* const words[] = {"alpha", "beta",   "gamma", "delta",  "notes", "project",
                                        "review", "plan",  "market", "budget", "draft", "meeting"};
    static const char* const keywords[] = {"TODO", "DONE", "NEXT", "WAIT"};
    static const char* const tags[] = {":work:", ":home:", ":work:urgent:", "", ":read:"};
    std::string text;
    unsigned seed = 142;
    const auto word = [&] {
        seed = seed * 1103515245u + 12345u;
        return words[(seed >> 16) % std::size(words)];
    };
    for (std::size_t i = 1; text.size() < bytes; ++i) {
        text += std::string("* ") + keywords[i % 4] + " " + word() + " " + word() + " " + std::to_string(i) + " " +
                tags[i % 5] + "\n";
        if (i % 3 == 0) text += "DEADLINE: <2027-01-04 Mon> SCHEDULED: <2026-12-04 Sun>\n";
        if (i % 5 == 0) text += ":PROPERTIES:\n:ID: id-" + std::to_string(i) + "\n:END:\n";
        if (i % 4 == 0) text += std::string(word()) + " " + word() + " " + word() + "\n";
    }
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> file() {
    if (const char* path = std::getenv("QUIVANE_BENCH_STYLE_FILE")) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    return headings(20'000'000);
}

void BM_StyleStoreOfFile(benchmark::State& state) {
    static char name[] = "bench_style_store";
    bench::application(name);
    OrgEditor editor(DocumentState(file(), OrgSettings{}));
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        editor.restyleEverything();
        editor.finishStyling();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    const AttributeStore& store = editor.editorText().attributes();
    const auto lines = static_cast<double>(store.lineCount());
    const AttributeStore::Footprint footprint = store.footprint();
    state.counters["store_MB"] = static_cast<double>(store.bytesUsed()) / 1e6;
    state.counters["records_MB"] = static_cast<double>(footprint.records) / 1e6;
    state.counters["runs_MB"] = static_cast<double>(footprint.runs) / 1e6;
    state.counters["unused_runs_MB"] = static_cast<double>(footprint.unusedRuns) / 1e6;
    state.counters["bytes_per_line"] = static_cast<double>(store.bytesUsed()) / lines;
    state.counters["lines"] = lines;
}
BENCHMARK(BM_StyleStoreOfFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The store alone following a Return in the middle of a line of 50 MB
// styled every few units (some millions of runs) and the BackSpace that
// joins the two lines again, in turns: the median of each.
void BM_BreakInALineOfManyRuns(benchmark::State& state) {
    std::u16string text(50'000'000, u'w');
    text += u"\nlast\n";
    LineIndex lines(text);
    AttributeStore store;
    store.reset(lines.count());
    TextAttributes bold;
    bold.bold = true;
    const AttributeStore::AttrId id = store.intern(bold);
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t p = 0; p + 8 < 50'000'000; p += 16) store.set(lines, length, p, p + 8, id);
    const std::int64_t at = 25'000'004;
    const auto edit = [&](std::int64_t a, std::int64_t b, std::u16string_view piece) {
        const std::int64_t first = lines.line(a);
        std::vector<std::int64_t> oldStarts;
        for (std::int64_t l = first; l <= lines.line(b); ++l) oldStarts.push_back(lines.start(l));
        lines.replace(a, b, piece);
        const auto began = std::chrono::steady_clock::now();
        store.replace(first, oldStarts, lines, a, b, static_cast<std::int64_t>(piece.size()));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    };
    std::vector<double> returns, joins;
    for (auto _ : state) {
        returns.push_back(edit(at, at, u"\n"));
        joins.push_back(edit(at, at + 1, u""));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["return_ms"] = median(returns);
    state.counters["join_ms"] = median(joins);
}
BENCHMARK(BM_BreakInALineOfManyRuns)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
