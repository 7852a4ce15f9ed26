#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "OrgApp/Export/RichTextExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Support/Utf.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

char programName[] = "bench_rich_text";

// An exported page of about 1 MB from the generated notes. The reading of
// the page and the Word document are timed by the wall clock: a page this
// long is read in pieces on several threads and a body is written on
// several, whose time the calling thread's clock would leave out.
const std::u16string& page() {
    static const std::u16string html = [] {
        const std::u16string text = utf8ToUtf16(bench::OrgCorpus().generate(560'000));
        return HTMLExport::page(text, u"Bench", OrgSettings::defaults(), std::nullopt,
                                std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
    }();
    return html;
}

void count(benchmark::State& state) {
    state.counters["page_MB"] = double(utf16ToUtf8(page()).size()) / 1e6;
}

// What "Copy as Rich Text" does on the main thread: read, RTF, plain text, clipboard.
void BM_RichTextCopy_1MB(benchmark::State& state) {
    bench::application(programName);
    for (auto _ : state)
        RichTextExport::copy(page(), std::nullopt);
    count(state);
}

// The main thread's share once the forms are made on a worker, as the window does.
void BM_RichTextClipboardOnly_1MB(benchmark::State& state) {
    bench::application(programName);
    const RichTextExport::ClipboardForms forms = RichTextExport::clipboardForms(page(), std::nullopt);
    for (auto _ : state)
        RichTextExport::putOnClipboard(forms);
    count(state);
}

void BM_RichTextRead_1MB(benchmark::State& state) {
    bench::application(programName);
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::attributed(page(), std::nullopt));
    count(state);
}

void BM_RichTextRtf_1MB(benchmark::State& state) {
    bench::application(programName);
    const AttributedText text = RichTextExport::attributed(page(), std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::rtf(text));
    count(state);
}

void BM_RichTextDocx_1MB(benchmark::State& state) {
    bench::application(programName);
    for (auto _ : state)
        benchmark::DoNotOptimize(RichTextExport::docx(page(), std::nullopt));
    count(state);
}

} // namespace

BENCHMARK(BM_RichTextCopy_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RichTextClipboardOnly_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichTextRead_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RichTextRtf_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichTextDocx_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
