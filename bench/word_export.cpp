#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OrgApp/Export/RichTextExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Support/Utf.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"

// Word, RTF and rich-text copy of a 10 MB file as the window makes them:
// the exported page, then the format. "MB/s" counts the Org file's bytes.
// The figures are of the wall clock, what a person waits for: a long page
// is read on several threads, the Word document's body is written on
// several, and the archive's pages are touched ahead on another, which the
// time of the calling thread alone would leave out.
// With pandoc installed, its docx writer runs as a process on the same
// document and "ours_x_faster" says how many times faster our docx export
// is. pandoc reads the document as Markdown, our own Markdown export of the
// file written here beforehand: we never run another program's Org reader,
// so the peer's time is its Markdown reader and its docx writer.

using namespace quivane;

namespace {

char programName[] = "bench_word_export";

constexpr std::size_t corpusBytes = 10'000'000;

const std::string& orgUtf8() {
    static const std::string text = bench::OrgCorpus().generate(corpusBytes);
    return text;
}

const std::u16string& org() {
    static const std::u16string text = utf8ToUtf16(orgUtf8());
    return text;
}

std::u16string page() {
    return HTMLExport::page(org(), u"Bench", OrgSettings::defaults(), std::nullopt,
                            std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
}

const std::u16string& cachedPage() {
    static const std::u16string html = page();
    return html;
}

void rate(benchmark::State& state) {
    state.counters["MB/s"] =
        benchmark::Counter(double(orgUtf8().size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Seconds of one docx export of ours, kept for the comparison with pandoc.
double oursDocx = 0;

std::vector<std::uint8_t> docx() {
    return RichTextExport::docx(page(), std::nullopt);
}

void BM_WordExport_10MB(benchmark::State& state) {
    bench::application(programName);
    org();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(docx());
        total += seconds(std::chrono::steady_clock::now() - start);
    }
    oursDocx = total / double(state.iterations());
    rate(state);
}

void BM_RtfExport_10MB(benchmark::State& state) {
    bench::application(programName);
    org();
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::rtf(page(), std::nullopt));
    rate(state);
}

// The forms on the worker, then the clipboard on the main thread.
void BM_RichTextCopy_10MB(benchmark::State& state) {
    bench::application(programName);
    org();
    for (auto _ : state)
        RichTextExport::putOnClipboard(RichTextExport::clipboardForms(page(), std::nullopt));
    rate(state);
}

// The writers' share alone, from a page made before.
void BM_WordFromPage_10MB(benchmark::State& state) {
    bench::application(programName);
    cachedPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::docx(cachedPage(), std::nullopt));
    rate(state);
}

void BM_RtfFromPage_10MB(benchmark::State& state) {
    bench::application(programName);
    cachedPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::rtf(cachedPage(), std::nullopt));
    rate(state);
}

void BM_PandocDocx_10MB(benchmark::State& state) {
    if (std::system("command -v pandoc > /dev/null 2>&1") != 0) {
        state.SkipWithError("pandoc is not installed: no comparison");
        for (auto _ : state) {
        }
        return;
    }
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("quivane-bench-pandoc-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path input = folder / "notes.md", output = folder / "notes.docx";
    std::ofstream(input, std::ios::binary) << utf16ToUtf8(MarkdownExport::document(
        org(), OrgSettings::defaults(), std::nullopt, std::chrono::system_clock::time_point{}, false));
    const std::string command =
        "pandoc -f markdown -t docx -o '" + output.string() + "' '" + input.string() + "' > /dev/null 2>&1";
    double total = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        failed = failed || std::system(command.c_str()) != 0;
        total += seconds(std::chrono::steady_clock::now() - start);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (failed) {
        state.SkipWithError("pandoc failed on the corpus");
        return;
    }
    rate(state);
    if (oursDocx == 0) {
        bench::application(programName);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(docx());
        oursDocx = seconds(std::chrono::steady_clock::now() - start);
    }
    state.counters["ours_x_faster"] = total / double(state.iterations()) / oursDocx;
}

} // namespace

BENCHMARK(BM_WordExport_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RtfExport_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RichTextCopy_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WordFromPage_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RtfFromPage_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
// The child process runs outside this one's CPU time: the rate is of the wall clock.
BENCHMARK(BM_PandocDocx_10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
