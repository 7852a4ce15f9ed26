#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Days.h"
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

// The week of Monday 10 June 2024, in the middle of the corpus's dates.
const std::int64_t weekStart = Days::absolute(2024, 6, 10);
const std::int64_t today = Days::absolute(2024, 6, 12);

std::size_t lineCount(const std::vector<AgendaDay>& days) {
    std::size_t n = 0;
    for (const auto& d : days) n += d.items.size();
    return n;
}

// A week agenda from cold: the sources scanned on every core, then the week.
void BM_AgendaWeekCold2000Files(benchmark::State& state) {
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto sources = buildSources();
        lines = lineCount(Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions()));
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaWeekCold2000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The week agenda over sources already scanned, without remembered lines.
void BM_AgendaWeekSourcesCached(benchmark::State& state) {
    static const auto sources = buildSources();
    std::size_t lines = 0;
    for (auto _ : state) lines = lineCount(Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions()));
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaWeekSourcesCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// The week agenda again over scanned sources whose lines are remembered.
void BM_AgendaWeekRemembered(benchmark::State& state) {
    static const auto sources = buildSources();
    Agenda::Memo memo;
    Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions(), &memo);
    std::size_t lines = 0;
    for (auto _ : state) lines = lineCount(Agenda::list(sources, weekStart, 7, today, {10, 0}, AgendaOptions(), &memo));
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AgendaWeekRemembered)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Text search over the scanned 100 MB: a boolean query, a plain phrase, a
// regexp and a heading-only word.
void BM_TextSearch100MB(benchmark::State& state, std::u16string query) {
    static const auto sources = buildSources();
    std::size_t found = 0;
    for (auto _ : state) found = Agenda::textSearch(sources, query, false, AgendaOptions()).size();
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_TextSearch100MB, boolean, u"+meeting -budget")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, phrase, u"project plan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, regexp, u"{pla[nt]s?}")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, headings, u"*release")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextSearch100MB, everything, u"")->Unit(benchmark::kMillisecond)->UseRealTime();
