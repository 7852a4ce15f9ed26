#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Time/Repeat.h"
#include "OrgCore/Parser/Settings.h"

using namespace quivane;

namespace {

// The worst catch-up a repeat may take: an hourly "++" stamp eleven years in
// the past, moved one hour at a time until it reaches the future (about
// 96,000 shifts, under the limit of 100,000).
void BM_CatchUpHourlyElevenYears(benchmark::State& state) {
    using namespace std::chrono;
    const Instant now(sys_days(year(2024) / 5 / 20).time_since_epoch() + hours(13) + minutes(30));
    const auto text = std::make_shared<const std::u16string>(u"* TODO Task\nSCHEDULED: <2013-05-20 Mon 10:00 ++1h>\n");
    LogSettings log;
    for (auto _ : state) {
        EmacsBuffer buffer(text, 2, OrgSettings::defaults(), EditingOptions::org(), now, CalendarContext::utc());
        benchmark::DoNotOptimize(autoRepeat(buffer, u"DONE", u"TODO", log));
        if (buffer.text().find(u"<2024-05-20 Mon 14:00 ++1h>") == std::u16string_view::npos)
            state.SkipWithError("the stamp did not reach the next hour");
    }
}
BENCHMARK(BM_CatchUpHourlyElevenYears)->Unit(benchmark::kMillisecond);

} // namespace
