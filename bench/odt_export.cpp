/*
 * Times the conversion of Org text to an ODT package, both as a whole and for the renderer alone.
 * Inputs come from a cache kept for the life of the process, so the first benchmark to ask for a
 * size and shape builds it, before its timed loop starts. The whole export reports throughput and
 * package size and can keep its last package on disk, while the renderer runs report throughput
 * alone. The registrations at the end fix the iteration count of the slower cases.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ODTExport.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Corpus {
    std::string utf8;
    std::u16string text;
};

// The generated notes with the constructs the ODT renderer has most work
// with: markup, entities, scripts, footnotes, tables and numbered listings.
const Corpus& corpus(std::size_t bytes, bool structured) {
    static std::map<std::pair<std::size_t, bool>, Corpus> cache;
    // A std::map does not move its elements, so a reference returned earlier stays valid when
    // another size or shape is added.
    Corpus& c = cache[{bytes, structured}];
    // Empty text marks an entry just made by the lookup; the header lines below end that state, so
    // each key is filled once.
    if (c.utf8.empty()) {
        c.utf8 = "#+TITLE: Bench\n#+AUTHOR: Bench\n#+OPTIONS: toc:2 num:3\n";
        if (structured) {
            std::size_t n = 0;
            // The size is checked before a whole section is added, so the text ends at or just
            // past the requested bytes. The running number gives each section its own footnote
            // label and definition.
            while (c.utf8.size() < bytes) {
                const auto k = std::to_string(n++);
                c.utf8 += "* Heading " + k + " :tag:\nText with *bold* and a note[fn:" + k +
                          "], H_2O and \\alpha.\n\n"
                          "** Sub " +
                          k +
                          "\n| a | b |\n|---+---|\n| 1 | 2 |\n| 3 | 4 |\n\n"
                          "#+begin_src c -n\nint x" +
                          k + " = 1;\n#+end_src\n\n[fn:" + k + "] Note " + k + ".\n\n";
            }
        } else {
            c.utf8 += bench::OrgCorpus().generate(bytes);
            c.utf8 += "\n* Extras\nH_2O, x^{2}, \\alpha, $x+1$ and a note[fn:x].\n\n[fn:x] The note.\n";
        }
        c.text = utf8ToUtf16(c.utf8);
    }
    return c;
}

void exportODT(benchmark::State& state, std::size_t bytes, bool structured, const char* name) {
    const auto& c = corpus(bytes, structured);
    std::vector<std::uint8_t> odt;
    for (auto _ : state) {
        try {
            // The time is the clock's epoch, not the present, so the arguments are the same in
            // every run.
            odt = ODTExport::document(c.text, OrgSettings::defaults(), std::nullopt,
                                      std::chrono::system_clock::time_point{}, u"Bench", u"en");
            benchmark::DoNotOptimize(odt);
        } catch (const ODTExport::Failure& f) {
            // Returning here also passes over the counters and the file below.
            state.SkipWithError(f.what());
            return;
        }
    }
    // Throughput counts the UTF-8 size although the exporter reads UTF-16: 3 iterations over about
    // 1 MB count as about 3 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
    state.counters["input_MB"] = static_cast<double>(c.utf8.size()) / 1e6;
    state.counters["package_bytes"] = static_cast<double>(odt.size());
    // QUIVANE_BENCH_OUTPUT=prefix keeps each package, so that two builds can
    // be compared byte for byte.
    if (const char* prefix = std::getenv("QUIVANE_BENCH_OUTPUT"))
        std::ofstream(std::string(prefix) + "-" + name + ".odt", std::ios::binary)
            .write(reinterpret_cast<const char*>(odt.data()), static_cast<std::streamsize>(odt.size()));
}

// The renderer alone, and one run of the hidden footnote-numbering render
// that every export makes before the real one (a renderer in its first
// numbering pass writes the same elements and no notes).
void renderOnly(benchmark::State& state, bool hiddenPassOnly) {
    const auto& c = corpus(1'000'000, true);
    const auto options = ExportOptions::parse(c.text, ExportOptions::org());
    for (auto _ : state) {
        // A new renderer each time keeps state from carrying over between iterations; its
        // construction is timed too.
        ODTRenderer renderer(OrgSettings::defaults(), options, u"/");
        if (hiddenPassOnly) renderer.footnotePass = ODTRenderer::FootnotePass::body;
        auto body = renderer.document(c.text);
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
}

void BM_ODTRenderStructured1MB(benchmark::State& state) {
    renderOnly(state, false);
}
void BM_ODTHiddenNumberingRun1MB(benchmark::State& state) {
    renderOnly(state, true);
}
void BM_ODTExport10MB(benchmark::State& state) {
    exportODT(state, 10'000'000, false, "10MB");
}
void BM_ODTExportStructured100KB(benchmark::State& state) {
    exportODT(state, 100'000, true, "structured-100KB");
}
void BM_ODTExportStructured1MB(benchmark::State& state) {
    exportODT(state, 1'000'000, true, "structured-1MB");
}

} // namespace

BENCHMARK(BM_ODTExport10MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ODTExportStructured100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ODTExportStructured1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ODTRenderStructured1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ODTHiddenNumberingRun1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
