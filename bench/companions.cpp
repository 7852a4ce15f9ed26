#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"
#include "QuivaneQuickLook/PreviewProvider.h"
#include "QuivaneWidgets/AgendaTimeline.h"
#include "QuivaneWidgets/TodayWidget.h"
#include "bench/OrgCorpus.h"

extern char** environ;

using namespace quivane;
namespace fs = std::filesystem;

namespace {

const Instant noon = *ISODate::parse("2026-03-02T12:00:00Z");

// agenda.json of seven days with 200 rows each, most of them timed.
const fs::path& snapshotFolder() {
    static const fs::path folder = [] {
        const fs::path f =
            fs::temp_directory_path() / ("bench-widgets-" + std::to_string(::getpid())) / "Widgets";
        fs::create_directories(f);
        const CalendarContext utc = CalendarContext::utc();
        AgendaSnapshot s = sampleAgenda(noon, utc);
        s.days.resize(7);
        for (int d = 0; d < 7; ++d) {
            AgendaSnapshot::Day& day = s.days[static_cast<std::size_t>(d)];
            day.day = d;
            day.date = *utc.instant(2026, 3, 2 + d);
            day.header = u"Day";
            day.rows.clear();
            day.overdue.clear();
            for (int i = 0; i < 200; ++i) {
                AgendaSnapshot::Row r = sampleAgenda(noon, utc).days[0].rows[1];
                r.id = r.title = u"Row " + utf8ToUtf16(std::to_string(i));
                r.path = u"/home/me/notes/projects.org";
                r.offset = i * 100;
                if (i % 4 != 3) {
                    r.start = day.date + std::chrono::minutes(6 * 60 + i * 3);
                    r.end = *r.start + std::chrono::minutes(30);
                } else {
                    r.start.reset();
                    r.end.reset();
                }
                (i % 10 == 0 ? day.overdue : day.rows).push_back(r);
            }
        }
        std::ofstream(f / "agenda.json", std::ios::binary) << s.encode();
        return f;
    }();
    return folder;
}

void BM_AgendaTimeline_7Days200Rows(benchmark::State& state) {
    const CalendarContext utc = CalendarContext::utc();
    const fs::path& folder = snapshotFolder();
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto timeline = AgendaProvider::timeline(AgendaProvider::read(folder), noon, utc);
        entries = timeline.size();
        benchmark::DoNotOptimize(timeline);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["file_KB"] = static_cast<double>(fs::file_size(folder / "agenda.json")) / 1e3;
}
BENCHMARK(BM_AgendaTimeline_7Days200Rows)->Unit(benchmark::kMillisecond);

void BM_TodayLarge_7Days200Rows(benchmark::State& state) {
    const CalendarContext utc = CalendarContext::utc();
    const AgendaEntry entry{noon, AgendaProvider::read(snapshotFolder())};
    for (auto _ : state)
        benchmark::DoNotOptimize(TodayView::make(entry, WidgetFamily::large, ColorScheme::dark, utc));
}
BENCHMARK(BM_TodayLarge_7Days200Rows)->Unit(benchmark::kMicrosecond);

const fs::path& corpusFile() {
    static const fs::path file = [] {
        const fs::path f =
            fs::temp_directory_path() / ("bench-preview-" + std::to_string(::getpid()) + ".org");
        std::ofstream(f, std::ios::binary) << bench::OrgCorpus().generate(10'000'000);
        return f;
    }();
    return file;
}

// Reading, the confined settings and the page, in the process.
void BM_PreviewPage_10MB(benchmark::State& state) {
    const fs::path& file = corpusFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewProvider::page(file.string(), std::chrono::system_clock::now()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_PreviewPage_10MB)->Unit(benchmark::kMillisecond);

// quivane-preview of the same build, or nothing (the benchmark is skipped).
std::optional<fs::path> previewProgram(benchmark::State& state) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                             "QuivaneQuickLook" / "quivane-preview";
    if (fs::exists(program)) return program;
    state.SkipWithError("quivane-preview is not built beside the benchmarks");
    return std::nullopt;
}

// The command as a file manager runs it, its page written to /dev/null.
void BM_PreviewCommand_10MB(benchmark::State& state) {
    const auto program = previewProgram(state);
    if (!program) return;
    std::string path = program->string(), file = corpusFile().string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {path.data(), file.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0)
            ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("quivane-preview failed");
    }
}
BENCHMARK(BM_PreviewCommand_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The thumbnailer as a file manager runs it on the 10 MB file: one 256-pixel
// picture of the first screen (the target is under a second).
void BM_PreviewThumbnail_10MB(benchmark::State& state) {
    const auto program = previewProgram(state);
    if (!program) return;
    const fs::path out = fs::temp_directory_path() / ("bench-thumb-" + std::to_string(::getpid()) + ".png");
    std::string path = program->string(), file = corpusFile().string(), target = out.string();
    std::string option = "--thumbnail", size = "256";
    for (auto _ : state) {
        char* argv[] = {path.data(), option.data(), size.data(), target.data(), file.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("quivane-preview --thumbnail failed");
    }
    fs::remove(out);
}
BENCHMARK(BM_PreviewThumbnail_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
