// LaTeX and plain-text export of the same generated notes as the HTML
// benchmark, so the three back-ends can be compared figure for figure; the
// HTML page of this very text is measured here as well, as the yardstick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Corpus {
    std::string utf8;
    std::u16string text;
};

// The generated notes with the constructs both back-ends accept; the extras
// of the HTML benchmark that LaTeX refuses are left out.
const Corpus& corpus(std::size_t bytes) {
    static Corpus tenth, one, ten;
    Corpus& c = bytes <= 100'000 ? tenth : bytes <= 1'000'000 ? one : ten;
    if (c.utf8.empty()) {
        c.utf8 = "#+AUTHOR: Bench\n#+OPTIONS: toc:2 num:3\n#+MACRO: greet hello $1\n";
        c.utf8 += bench::withClosedFootnotes(bench::OrgCorpus().generate(bytes));
        c.utf8 += "\n* Extras\nH_2O, x^{2}, \\alpha, $x+1$, {{{greet(you)}}} and a note[fn:x].\n\n"
                  "#+begin_src c -n\nint main() { return 0; } (ref:main)\n#+end_src\n\n[fn:x] The note.\n";
        // QUIVANE_BENCH_CRLF=1 writes the same notes with CR LF line ends,
        // which the exports must read exactly as the LF ones.
        if (std::getenv("QUIVANE_BENCH_CRLF")) {
            std::string crlf;
            crlf.reserve(c.utf8.size() + c.utf8.size() / 16);
            for (const char ch : c.utf8) {
                if (ch == '\n') crlf += '\r';
                crlf += ch;
            }
            c.utf8 = std::move(crlf);
        }
        c.text = utf8ToUtf16(c.utf8);
    }
    return c;
}

void report(benchmark::State& state, const Corpus& c, const std::u16string& output, const char* name) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
    state.counters["output_units"] = static_cast<double>(output.size());
    // QUIVANE_BENCH_OUTPUT=prefix keeps each output, so that two builds can
    // be compared byte for byte.
    if (const char* prefix = std::getenv("QUIVANE_BENCH_OUTPUT"))
        std::ofstream(std::string(prefix) + "-" + name + ".txt", std::ios::binary) << utf16ToUtf8(output);
}

std::u16string latex(const Corpus& c) {
    return LaTeXExport::document(c.text, OrgSettings::defaults(), std::nullopt,
                                 std::chrono::system_clock::time_point{}, false, u"Bench", u"en", u"UTC", true);
}

std::u16string ascii(const Corpus& c) {
    return ASCIIExport::document(c.text, OrgSettings::defaults(), std::nullopt,
                                 std::chrono::system_clock::time_point{}, ASCIIExport::Charset::utf8, false,
                                 u"Bench", u"en", true);
}

std::u16string html(const Corpus& c) {
    return HTMLExport::page(c.text, u"Bench", OrgSettings::defaults(), std::nullopt,
                            std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
}

template <std::u16string (*Export)(const Corpus&)>
void run(benchmark::State& state, std::size_t bytes, const char* name) {
    const auto& c = corpus(bytes);
    std::u16string output;
    try {
        for (auto _ : state) {
            output = Export(c);
            benchmark::DoNotOptimize(output);
        }
    } catch (const LaTeXExport::Unsupported& refusal) {
        state.SkipWithError(refusal.what());
        return;
    }
    report(state, c, output, name);
}

void BM_HTML_10MB(benchmark::State& state) { run<html>(state, 10'000'000, "html-10MB"); }
void BM_LaTeX_10MB(benchmark::State& state) { run<latex>(state, 10'000'000, "latex-10MB"); }
void BM_LaTeX_1MB(benchmark::State& state) { run<latex>(state, 1'000'000, "latex-1MB"); }
void BM_LaTeX_100KB(benchmark::State& state) { run<latex>(state, 100'000, "latex-100KB"); }
void BM_ASCII_10MB(benchmark::State& state) { run<ascii>(state, 10'000'000, "ascii-10MB"); }
void BM_ASCII_1MB(benchmark::State& state) { run<ascii>(state, 1'000'000, "ascii-1MB"); }
void BM_ASCII_100KB(benchmark::State& state) { run<ascii>(state, 100'000, "ascii-100KB"); }

} // namespace

BENCHMARK(BM_HTML_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LaTeX_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LaTeX_1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LaTeX_100KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ASCII_10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ASCII_1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ASCII_100KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
