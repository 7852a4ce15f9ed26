#include <benchmark/benchmark.h>

#include <string>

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
