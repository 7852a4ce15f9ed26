#include <benchmark/benchmark.h>

#include <string>

#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"

// Decoding a large file is on the path of every open.
static void BM_Utf8ToUtf16(benchmark::State& state) {
    std::string bytes;
    while (bytes.size() < 10'000'000) bytes += "* TODO Heading with caf\xC3\xA9 text :tag:\nSome body text.\n";
    for (auto _ : state) {
        auto text = quivane::utf8ToUtf16(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond);

// One key's edit of a text held as chunks, by the size of the text from 1 to
// 200 MB: a letter typed near the middle and taken back in turn, each making
// a new version while the one before stays readable. The time should not
// grow with the text.
static void BM_ChunkedTextEditBySize(benchmark::State& state) {
    const std::u16string line = u"Some body text of a paragraph, with a few words.\n";
    std::u16string flat;
    const auto units = static_cast<std::size_t>(state.range(0)) << 20;
    flat.reserve(units + line.size());
    while (flat.size() < units) flat += line;
    quivane::ChunkedText text(flat);
    flat.clear();
    flat.shrink_to_fit();
    const std::size_t at = text.size() / 2;
    bool typed = false;
    for (auto _ : state) {
        quivane::ChunkedText before = text;
        text = typed ? text.replaced(at, at + 1, u"") : text.replaced(at, at, u"x");
        typed = !typed;
        benchmark::DoNotOptimize(before.size());
    }
    state.counters["MB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ChunkedTextEditBySize)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
