#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Corpus {
    std::string utf8;
    std::u16string text;
};

// The generated notes plus the constructs the exporter has most work with:
// math, scripts, entities, footnotes and numbered code with labels.
const Corpus& corpus(std::size_t bytes) {
    static Corpus one, ten;
    Corpus& c = bytes <= 1'000'000 ? one : ten;
    if (c.utf8.empty()) {
        c.utf8 = "#+AUTHOR: Bench\n#+OPTIONS: toc:2 num:3\n#+MACRO: greet hello $1\n";
        c.utf8 += bench::OrgCorpus().generate(bytes);
        c.utf8 += "\n* Extras\nH_2O, x^{2}, \\alpha, $x+1$, {{{greet(you)}}} and a note[fn:x].\n\n"
                  "#+begin_src c -n\nint main() { return 0; } (ref:main)\n#+end_src\n\n[fn:x] The note.\n";
        c.text = utf8ToUtf16(c.utf8);
    }
    return c;
}

void report(benchmark::State& state, const Corpus& c, std::size_t outputUnits) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
    state.counters["output_units"] = static_cast<double>(outputUnits);
}

void page(benchmark::State& state, std::size_t bytes) {
    const auto& c = corpus(bytes);
    std::size_t units = 0;
    for (auto _ : state) {
        auto html = HTMLExport::page(c.text, u"Bench", OrgSettings::defaults(), std::nullopt,
                                     std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
        units = html.size();
        benchmark::DoNotOptimize(html);
    }
    report(state, c, units);
}

void BM_HtmlPage_10MB(benchmark::State& state) { page(state, 10'000'000); }
void BM_HtmlPage_1MB(benchmark::State& state) { page(state, 1'000'000); }

void BM_HtmlBody_10MB(benchmark::State& state) {
    const auto& c = corpus(10'000'000);
    std::size_t units = 0;
    for (auto _ : state) {
        auto html = HTMLExport::body(c.text, OrgSettings::defaults());
        units = html.size();
        benchmark::DoNotOptimize(html);
    }
    report(state, c, units);
}

// The parse alone, the floor an export cannot go below.
void BM_Parse_10MB(benchmark::State& state) {
    const auto& c = corpus(10'000'000);
    for (auto _ : state) {
        auto tree = OrgParser::parse(c.text, OrgSettings::defaults());
        benchmark::DoNotOptimize(tree);
    }
    report(state, c, 0);
}

} // namespace

BENCHMARK(BM_HtmlPage_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HtmlPage_1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HtmlBody_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Parse_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
