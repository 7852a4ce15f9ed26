// The clock model on the main thread: following an edit of a 10 MB clocked
// file (after every keystroke), clocking in on it, and following the agenda
// files of a 2,000-file, 100 MB workspace (at start and after saves).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCorpus.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench-clock";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

Instant at(int hour, int minute) {
    return *CalendarContext::utc().instant(2024, 5, 2, hour, minute);
}

// Inserts a text at the caret.
struct Insert final : OrgCommand {
    std::u16string text;
    std::u16string id() const override { return u"bench.insert"; }
    std::u16string title() const override { return u"Insert"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        const std::int64_t at = context.caret();
        return CommandStep::commit(
            EditResult{context.revision(), {TextEdit{{at, at}, text}}, std::nullopt, {}});
    }
};

// A 10 MB file open in a session, with a clock model beside it.
struct Clocked {
    fs::path folder = fs::temp_directory_path() / ("quivane-bench-clock-" + newUUID());
    SettingsStore settings;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<ClockModel> model;
    std::u16string path;
    std::int64_t middle = 0; // a heading near the middle

    Clocked() {
        app();
        fs::create_directories(folder);
        const std::string text = bench::OrgCorpus().generate(10'000'000);
        std::ofstream(folder / "big.org", std::ios::binary) << text;
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                                              std::make_shared<VirtualScheduler>());
        path = utf8ToUtf16((folder / "big.org").string());
        session->open(path);
        model = std::make_unique<ClockModel>(folder / "clock.json", settings);
        model->setCalendar(CalendarContext::utc());
        middle = static_cast<std::int64_t>(text.find("\n* ", text.size() / 2) + 1);
    }
    ~Clocked() {
        model.reset();
        session.reset();
        fs::remove_all(folder);
    }
};

void BM_ClockIn10MB(benchmark::State& state) {
    Clocked c;
    int round = 0;
    for (auto _ : state) {
        const Instant start = at(8, 0) + std::chrono::minutes(2 * round++);
        benchmark::DoNotOptimize(c.model->clockIn(*c.session, c.path, c.middle, start));
        state.PauseTiming();
        c.model->clockOut(*c.session, true, start + std::chrono::minutes(1));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClockIn10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// An edit below the clocked heading, then the hook: the common case, where
// the heading line did not change. Reports the 95th percentile.
void BM_TextChanged10MB(benchmark::State& state) {
    Clocked c;
    c.model->clockIn(*c.session, c.path, c.middle, at(8, 0));
    Insert insert;
    insert.text = u"x";
    const std::int64_t below = c.middle + 200;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        c.session->perform(insert, c.path, below, std::nullopt, {}, at(9, 0));
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c.model->textChanged(c.path, *c.session, at(9, 0)));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}
BENCHMARK(BM_TextChanged10MB)->Unit(benchmark::kMicrosecond)->Iterations(200);

// 2,000 files of 50 KB, one in a hundred holding an open clock.
void BM_Sync2000Files(benchmark::State& state) {
    app();
    const fs::path folder = fs::temp_directory_path() / ("quivane-bench-sync-" + newUUID());
    fs::create_directories(folder);
    bench::OrgCorpus corpus;
    std::vector<std::u16string> paths;
    for (int i = 0; i < 2000; ++i) {
        std::string text = corpus.generate(50'000);
        if (i % 100 == 0)
            text += "* Running " + std::to_string(i) +
                    "\nCLOCK: [2024-05-02 Thu 09:" + std::to_string(10 + i / 100) + "]\n";
        const fs::path file = folder / ("f" + std::to_string(i) + ".org");
        std::ofstream(file, std::ios::binary) << text;
        paths.push_back(utf8ToUtf16(file.string()));
    }
    SettingsStore settings;
    DocumentSession session(std::make_shared<CoordinatedFileSystem>(false),
                            std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                            std::make_shared<VirtualScheduler>());
    ClockModel model(folder / "clock.json", settings);
    model.setCalendar(CalendarContext::utc());
    const std::int64_t parsesBefore = ClockModel::parseCount();
    std::int64_t rounds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.sync(session, paths));
        ++rounds;
    }
    state.counters["parses_per_sync"] = static_cast<double>(ClockModel::parseCount() - parsesBefore) /
                                        static_cast<double>(std::max<std::int64_t>(rounds, 1));
    fs::remove_all(folder);
}
BENCHMARK(BM_Sync2000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace quivane
