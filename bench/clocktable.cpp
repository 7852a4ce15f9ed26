#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// The generated workspace of the agenda benchmark, written to a temporary
// folder: 2,000 files of 50 KB, 100 MB in all. The clocktable reads them from
// disk on every update, as it does in the program.
constexpr std::size_t fileCount = 2000;
constexpr std::size_t fileBytes = 50'000;

struct Folder {
    std::filesystem::path root;
    std::vector<std::u16string> paths;
    std::size_t bytes = 0;
    Folder() {
        root = std::filesystem::temp_directory_path() /
               ("quivane-bench-clocktable-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        for (std::size_t i = 0; i < fileCount; ++i) {
            const auto text = bench::OrgCorpus(0x5eed + i).generate(fileBytes);
            const auto path = root / ("notes-" + std::to_string(i) + ".org");
            std::ofstream(path, std::ios::binary) << text;
            bytes += text.size();
            paths.push_back(utf8ToUtf16(path.string()));
        }
    }
    ~Folder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

Instant may31() {
    using namespace std::chrono;
    return Instant(sys_days(year(2024) / 5 / 31).time_since_epoch() + hours(12));
}

// One update of a clocktable block in a small file whose scope is every file
// of the workspace (the agenda files), end to end: reading, parsing, summing,
// writing and aligning.
void runUpdate(benchmark::State& state, std::u16string_view parameters) {
    auto& f = folder();
    EditingOptions options = EditingOptions::org();
    options.agendaFiles = f.paths;
    options.filePath = u"/bench/report.org";
    const std::u16string text = u"#+BEGIN: clocktable " + std::u16string(parameters) + u"\n#+END:\n";
    const auto shared = std::make_shared<const std::u16string>(text);
    const EditContext context(1, shared, OrgParser::parse(text, OrgSettings::defaults()), {{3, 3}}, may31(),
                              CalendarContext::utc(), {}, {}, options);
    std::size_t written = 0;
    for (auto _ : state) {
        const auto step = UpdateDynamicBlock().run(context);
        if (!step.isCommit()) state.SkipWithError("the update failed");
        written = step.editResult() ? step.editResult()->edits.front().replacement.size() : 0;
    }
    state.counters["files"] = static_cast<double>(fileCount);
    state.counters["input_MB"] = static_cast<double>(f.bytes) / 1e6;
    state.counters["table_chars"] = static_cast<double>(written);
}

void BM_ClockTableAgenda2000Files(benchmark::State& state) {
    runUpdate(state, u":scope agenda :maxlevel 2");
}
BENCHMARK(BM_ClockTableAgenda2000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ClockTableAgenda2000FilesThisMonthByWeek(benchmark::State& state) {
    runUpdate(state, u":scope agenda :maxlevel 1 :block thismonth :step week :fileskip0 t :stepskip0 t");
}
BENCHMARK(BM_ClockTableAgenda2000FilesThisMonthByWeek)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Summing alone: 50,000 CLOCK lines under 10,000 headings.
void BM_ClockTableSum50000Lines(benchmark::State& state) {
    std::u16string text;
    for (int h = 0; h < 10000; ++h) {
        text += (h % 3 ? u"** Task " : u"* Project ") + utf8ToUtf16(std::to_string(h)) + u"\n:LOGBOOK:\n";
        for (int c = 0; c < 5; ++c)
            text += u"CLOCK: [2024-05-0" + utf8ToUtf16(std::to_string(1 + c)) + u" Wed 09:00]--[2024-05-0" +
                    utf8ToUtf16(std::to_string(1 + c)) + u" Wed 10:15] =>  1:15\n";
        text += u":END:\n";
    }
    const auto utc = CalendarContext::utc();
    std::int64_t total = 0;
    for (auto _ : state) {
        const auto sums = ClockTable::sum(text, {0, static_cast<std::int64_t>(text.size())}, std::nullopt,
                                          std::nullopt, utc);
        total = sums.total;
        benchmark::DoNotOptimize(sums.rows.data());
    }
    state.counters["total_minutes"] = static_cast<double>(total);
}
BENCHMARK(BM_ClockTableSum50000Lines)->Unit(benchmark::kMillisecond);

} // namespace
