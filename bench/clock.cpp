// The clock model on the main thread: following an edit of a 10 MB clocked
// file (after every keystroke), clocking in on it, and following the agenda
// files of a 2,000-file, 100 MB workspace (at start and after saves).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Reminders/ReminderCenter.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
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

// Accepts every alert, as a desktop that allows notifications does.
struct QuietCenter final : ReminderCenter {
    void authorize(std::function<void(bool)> done) override { done(true); }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder&, std::function<void(bool)> done) override { done(true); }
    void remove(const std::vector<std::u16string>&) override {}
};

// A 10 MB file open in a session, with a clock model beside it wired as the
// window wires it: the session's change hook calls the model, and the effort
// alert goes to a notification centre.
struct Clocked {
    fs::path folder = fs::temp_directory_path() / ("quivane-bench-clock-" + newUUID());
    SettingsStore settings;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<ClockModel> model;
    std::shared_ptr<StateBuffer> buffer;
    std::u16string path;
    std::int64_t middle = 0; // a heading near the middle
    Instant now;
    // How long each call of the hook took, in milliseconds.
    std::vector<double> hookTimes;

    Clocked() {
        app();
        fs::create_directories(folder);
        const std::string text = bench::OrgCorpus().generate(10'000'000);
        std::ofstream(folder / "big.org", std::ios::binary) << text;
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                                              std::make_shared<VirtualScheduler>());
        // The program's settings, as the window reads them.
        session->setDefaults(OrgPreferences::orgSettings(settings));
        path = utf8ToUtf16((folder / "big.org").string());
        session->open(path);
        // The caret near the middle, as the editor would hold it.
        const std::u16string before = utf8ToUtf16(text.substr(0, text.find("\n* ", text.size() / 2) + 1));
        middle = static_cast<std::int64_t>(before.size());
        buffer = std::make_shared<StateBuffer>(*session->copy(path));
        buffer->setSelection({TextRange{middle + 2, middle + 2}});
        session->attach(buffer, path);
        model = std::make_unique<ClockModel>(folder / "clock.json", settings);
        model->setCalendar(CalendarContext::utc());
        model->setNotifications(std::make_shared<QuietCenter>());
        session->textChanged = [this](const std::u16string& changed) {
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(model->textChanged(changed, *session, now));
            hookTimes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        };
    }
    ~Clocked() {
        session->textChanged = nullptr;
        model.reset();
        session.reset();
        fs::remove_all(folder);
    }
};

// C-c C-x C-i at the caret, as the window asks for it: the request scans the
// workspace's files for open clocks, clocks in through the session (whose
// change hook runs), and sets the effort alert.
void BM_ClockIn10MB(benchmark::State& state) {
    Clocked c;
    int round = 0;
    const std::vector<std::u16string> paths{c.path};
    for (auto _ : state) {
        c.now = at(8, 0) + std::chrono::minutes(2 * round++);
        std::optional<ClockModel::Outcome> outcome;
        c.model->clockIn(
            *c.session, ClockModel::Target::of(ClockModel::Target::Kind::caret), paths,
            [](Prompt, ClockModel::Reply reply) { reply(std::nullopt); }, [&c] { return c.now; },
            [&outcome](ClockModel::Outcome o) { outcome = std::move(o); });
        state.PauseTiming();
        if (!outcome || outcome->messages.empty() || !outcome->messages.back().starts_with(u"Clock starts")) {
            state.SkipWithError("the clock-in failed");
            break;
        }
        c.now += std::chrono::minutes(1);
        c.model->clockOut(*c.session, true, c.now);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClockIn10MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// A keystroke below the clocked heading, delivered as the editor delivers
// it (its buffer changed, then the session told), timed in the change hook:
// the common case, where the heading line did not change. Reports the 95th
// percentile.
void BM_TextChanged10MB(benchmark::State& state) {
    Clocked c;
    c.now = at(8, 0);
    c.model->clockIn(*c.session, c.path, c.middle, c.now);
    Insert insert;
    insert.text = u"x";
    c.buffer->setSelection({TextRange{c.middle + 200, c.middle + 200}});
    c.now = at(9, 0);
    c.hookTimes.clear();
    for (auto _ : state) {
        c.buffer->perform(insert, c.now, {});
        c.session->bufferChanged(c.path);
    }
    std::vector<double> times = c.hookTimes;
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    state.counters["calls"] = static_cast<double>(times.size());
}
BENCHMARK(BM_TextChanged10MB)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A save of the 10 MB file after a keystroke, as the window follows it: the
// open-clock scan runs for the save and again for the workspace's notice of
// the written file. The keystroke itself is not timed.
void BM_SyncAfterAnEdit10MB(benchmark::State& state) {
    Clocked c;
    Insert insert;
    insert.text = u"x";
    c.buffer->setSelection({TextRange{c.middle + 200, c.middle + 200}});
    const std::vector<std::u16string> paths{c.path};
    benchmark::DoNotOptimize(c.model->sync(*c.session, paths)); // the scan at start-up
    for (auto _ : state) {
        state.PauseTiming();
        c.buffer->perform(insert, c.now, {});
        c.session->bufferChanged(c.path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(c.model->sync(*c.session, paths));
        benchmark::DoNotOptimize(c.model->sync(*c.session, paths));
    }
}
BENCHMARK(BM_SyncAfterAnEdit10MB)->Unit(benchmark::kMillisecond)->Iterations(50);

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
    session.setDefaults(OrgPreferences::orgSettings(settings));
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
