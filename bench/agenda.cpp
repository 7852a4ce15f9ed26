#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// A generated workspace: 2,000 files of 50 KB, 100 MB in all.
constexpr std::size_t fileCount = 2000;
constexpr std::size_t fileBytes = 50'000;

struct Workspace {
    std::vector<std::u16string> paths;
    std::vector<std::u16string> texts;
    std::size_t bytes = 0;
};

const Workspace& workspace() {
    static const Workspace w = [] {
        Workspace out;
        for (std::size_t i = 0; i < fileCount; ++i) {
            const auto utf8 = bench::OrgCorpus(0x5eed + i).generate(fileBytes);
            out.bytes += utf8.size();
            out.paths.push_back(u"/workspace/notes-" + u16(std::to_string(i)) + u".org");
            out.texts.push_back(utf8ToUtf16(utf8));
        }
        return out;
    }();
    return w;
}

// Runs `work(i)` for every file on every core.
template <typename F>
void onAllCores(std::size_t count, F&& work) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        });
    for (auto& th : pool) th.join();
}

std::vector<AgendaSource> buildSources() {
    const auto& w = workspace();
    std::vector<AgendaSource> sources(w.texts.size());
    onAllCores(w.texts.size(), [&](std::size_t i) { sources[i] = AgendaSource(w.paths[i], w.texts[i], OrgSettings::defaults()); });
    return sources;
}

// Scanning every file of the workspace into its agenda source.
void BM_AgendaSources2000Files100MB(benchmark::State& state) {
    const auto& w = workspace();
    std::size_t headings = 0;
    for (auto _ : state) {
        const auto sources = buildSources();
        headings = 0;
        for (const auto& s : sources) headings += s.headings.size();
    }
    state.counters["input_MB"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["threads"] = std::max(1u, std::thread::hardware_concurrency());
}
BENCHMARK(BM_AgendaSources2000Files100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
