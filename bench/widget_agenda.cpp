// The widget pass's rows of one big file's week, long after its dates, so
// that today holds every open entry as overdue: how much the rows and the
// snapshot add at most above the week while they are made (rows_peak_MB),
// and what the snapshot then holds for the files' encoding (snapshot_MB).
// Every allocation of this program is counted.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <malloc.h>

#include "OrgApp/Widgets/WidgetAgenda.h"
#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

namespace {

std::atomic<std::int64_t> inUse{0}, highest{0};

void count(std::int64_t change) {
    const std::int64_t now = inUse.fetch_add(change, std::memory_order_relaxed) + change;
    std::int64_t seen = highest.load(std::memory_order_relaxed);
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    count(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    count(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

using namespace quivane;

namespace {

void BM_WidgetAgendaWeekOneFile10MB(benchmark::State& state) {
    static const std::vector<AgendaSource> sources{
        AgendaSource(u"/workspace/corpus.org", utf8ToUtf16(bench::OrgCorpus().generate(10u << 20)),
                     OrgSettings::defaults())};
    const std::int64_t later = Days::absolute(2026, 12, 28);
    const CalendarContext utc = CalendarContext::utc();
    const ThemeSpec theme = ThemeSpec::defaults();
    AgendaOptions options;
    options.logMode = false; // as the widget pass asks
    double week = 0, peak = 0, snapshot = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = inUse.load();
        auto results = std::make_shared<AgendaModel::Results>();
        results->days = Agenda::list(sources, later, 7, later, {10, 0}, options);
        const std::int64_t withWeek = inUse.load();
        highest.store(withWeek);
        state.ResumeTiming();
        WidgetAgenda made = WidgetAgenda::make(std::move(results), later, theme, utc, Instant{}, 12);
        state.PauseTiming();
        week = static_cast<double>(withWeek - before);
        peak = static_cast<double>(highest.load() - withWeek);
        snapshot = static_cast<double>(inUse.load() - before);
        rows = 0;
        for (const AgendaSnapshot::Day& d : made.snapshot->days)
            rows += d.overdue.size() + d.rows.size();
        made = {};
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["week_MB"] = week / 1e6;
    state.counters["rows_peak_MB"] = peak / 1e6;
    state.counters["snapshot_MB"] = snapshot / 1e6;
}
BENCHMARK(BM_WidgetAgendaWeekOneFile10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
