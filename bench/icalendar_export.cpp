#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// A file of `headings` entries: projects with ORDERED TODO children, plain
// events with timed stamps and alarms, repeating deadlines and schedules, and
// a paragraph of body text each.
const std::u16string& corpus(int headings) {
    static std::u16string small, large;
    // There is one slot per size class, not per count: the first call fills it, and a later call
    // in the same class gets that text whatever count it passes. Another size needs its own slot.
    std::u16string& text = headings <= 1000 ? small : large;
    if (!text.empty()) return text;
    std::string out = "#+TITLE: Bench calendar\n#+CATEGORY: bench\n";
    for (int i = 0; i < headings; ++i) {
        // Days run from 1 to 28 and wrap, so each date exists in March: i = 27 gives 28, i = 28
        // gives 1, padded to "01" below.
        const std::string day = std::to_string(1 + i % 28);
        const std::string date = "2024-03-" + std::string(day.size() == 1 ? "0" : "") + day;
        switch (i % 4) {
        case 0:
            out += "* TODO Project " + std::to_string(i) + " :work:\n:PROPERTIES:\n:ORDERED: t\n:END:\n";
            break;
        case 1:
            out += "** TODO Step " + std::to_string(i) + "\nDEADLINE: <" + date + " +1w>\n";
            break;
        case 2:
            out += "** DONE Step " + std::to_string(i) + "\nSCHEDULED: <" + date + " 09:00 +1d>\n";
            break;
        default:
            out += "* Meeting " + std::to_string(i) + "\n:PROPERTIES:\n:APPT_WARNTIME: 10\n:END:\n<" + date +
                   " 10:00-11:00>\n";
        }
        out +=
            "Notes about the entry, with a [[https://example.org][link]] and *some* emphasis, long enough to "
            "be filled over more than one line of the description.\n";
    }
    text = utf8ToUtf16(out);
    return text;
}

void run(benchmark::State& state, int headings, ICalendarOptions::IncludeTodo::Kind todo) {
    // Fetched before the loop, so generating the text isn't timed.
    const auto& text = corpus(headings);
    ICalendarOptions options;
    options.includeTodo = ICalendarOptions::IncludeTodo::of(todo);
    options.timezone = u"Europe/Berlin";
    const auto calendar = *CalendarContext::inZone(u"Europe/Berlin");
    // Counts on across iterations, so identifiers don't repeat within a run and need no random
    // source.
    int n = 0;
    const ICalendarExport::UUIDSource uuids = [&n] { return utf8ToUtf16(std::to_string(++n)); };
    std::size_t units = 0;
    for (auto _ : state) {
        auto out =
            ICalendarExport::calendar(text, u"bench.org", OrgSettings::defaults(), options, std::nullopt,
                                      std::chrono::system_clock::time_point{}, calendar, uuids);
        // Overwritten on each pass: the counter reports the last calendar's size, not a sum.
        units = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["headings"] = headings;
    state.counters["output_units"] = static_cast<double>(units);
}

using Kind = ICalendarOptions::IncludeTodo::Kind;
void BM_ICalendar_All_1k(benchmark::State& state) {
    run(state, 1000, Kind::all);
}
void BM_ICalendar_All_10k(benchmark::State& state) {
    run(state, 10000, Kind::all);
}
void BM_ICalendar_Unblocked_1k(benchmark::State& state) {
    run(state, 1000, Kind::unblocked);
}
void BM_ICalendar_Unblocked_10k(benchmark::State& state) {
    run(state, 10000, Kind::unblocked);
}

} // namespace

// Linear scaling: the time per heading at 10k stays near the time at 1k.
BENCHMARK(BM_ICalendar_All_1k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ICalendar_All_10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ICalendar_Unblocked_1k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ICalendar_Unblocked_10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
