// The main window's timed pass over 1,000 agenda files with a warm source
// cache: the main thread's part of one reminder and widget pass whose
// snapshots changed (target under 50 ms), and of a pass whose inputs did
// not change, which writes nothing (under 5 ms). The agenda computation on
// the worker is timed apart and left out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <QCoreApplication>

#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Window/WindowDuties.h"
#include "bench/BenchApp.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Kept for the whole process and never deleted; argc and argv are static because the application
// goes on referring to them.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_window_duties";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

using bench::TimedExecutor;

// A clock that moves only when advance() is called. Work handed to after() is stored with its due
// time and runs inside advance(), on the calling thread, so a wait of seconds costs no real time
// and the work can be measured.
class Timers : public ShellClock {
  public:
    void after(std::int64_t milliseconds, std::function<void()> work) override {
        due.push_back({now + milliseconds, std::move(work)});
    }
    // Runs everything due up to the new time, earliest first, with now set to each item's own
    // time, so work that arms another timer counts from there. From 0, work at 500 that rearms
    // itself for 1000 runs at 500 and 1500 in advance(2000); the next, at 2500, stays stored.
    void advance(std::int64_t milliseconds) {
        const std::int64_t until = now + milliseconds;
        for (;;) {
            // The list is unsorted, so the earliest is looked up each turn. Among equal times
            // min_element gives the first, which keeps the order they were added in.
            auto next = std::min_element(due.begin(), due.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == due.end() || next->first > until) break;
            now = next->first;
            // Moved out and erased before it is called: the work may call after(), whose push_back
            // can invalidate the iterator.
            auto work = std::move(next->second);
            due.erase(next);
            work();
        }
        // The clock reaches the full target even when nothing was due.
        now = until;
    }
    std::int64_t now = 0;
    std::vector<std::pair<std::int64_t, std::function<void()>>> due;
};

// Keeps reminders as a list of ids in memory and answers each request before the call returns, so
// a pass never waits on a system service. Permission is always granted and nothing ever counts as
// delivered.
class Center : public ReminderCenter {
  public:
    void authorize(std::function<void(bool)> done) override { done(true); }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done(pending); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder& r, std::function<void(bool)> done) override {
        pending.push_back(r.id);
        done(true);
    }
    void remove(const std::vector<std::u16string>& ids) override {
        std::erase_if(pending,
                      [&](const auto& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    }
    std::vector<std::u16string> pending;
};

// The duties get plain pointers to the workspace, session and settings, and callbacks that capture
// this, so a Setup must stay at one address for as long as they run.
struct Setup {
    fs::path root;
    std::shared_ptr<Timers> timers = std::make_shared<Timers>();
    std::shared_ptr<TimedExecutor> executor = std::make_shared<TimedExecutor>();
    // Taken once: the duties are given this same instant on every call, while the timers count
    // their own milliseconds from 0.
    Instant now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    SettingsStore settings;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<WindowDuties> duties;
    // Read by the theme callback at each call, so flipping it is enough to give the next pass
    // other colours.
    bool dark = false;

    Setup() {
        application();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // literal.
        char name[] = "/tmp/quivane-bench-duties-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        // Today in the form of an Org timestamp, such as "2024-03-05 Tue", so that the entries
        // fall on the day the benchmark runs.
        const std::string today = [&] {
            const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%d %a", std::localtime(&t));
            return std::string(text);
        }();
        // Each file gives a timed item, a deadline and a habit, so both reminders and both widget
        // files have something to hold. The minutes are i % 50 + 10, always two digits: file 7 is
        // scheduled at 23:17.
        for (int i = 0; i < 1000; ++i) {
            std::ofstream(root / "notes" / ("f" + std::to_string(i) + ".org"))
                << "* TODO Call " << i << "\n  SCHEDULED: <" << today << " 23:" << (i % 50 + 10) << ">\n"
                << "* TODO Report " << i << "\n  DEADLINE: <" << today << ">\n"
                << "* Notes\nSome text of file " << i << ".\n"
                << "* TODO Water " << i << "\n  SCHEDULED: <" << today << " .+1d>\n"
                << "  :PROPERTIES:\n  :STYLE:    habit\n  :END:\n";
        }
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        workspace->refresh();
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "recovery", 20), std::make_shared<VirtualScheduler>());
        WindowDuties::Sources sources;
        sources.workspace = workspace.get();
        sources.session = session.get();
        sources.settings = &settings;
        sources.theme = [this] {
            // The appearances swapped: every colour of both files changes.
            const ThemeSpec& theme = ThemeSpec::defaults();
            return dark ? ThemeSpec(theme.dark, theme.light) : theme;
        };
        sources.scheduler = std::make_shared<ReminderScheduler>(std::make_shared<Center>());
        sources.executor = executor;
        sources.timers = timers;
        sources.now = [this] { return now; };
        sources.folder = root / "Widgets";
        duties = std::make_unique<WindowDuties>(sources);
        duties->start();
        pass(); // the source caches fill
    }
    // The duties hold plain pointers to the session and the workspace, so they go before both; the
    // folder goes last.
    ~Setup() {
        duties.reset();
        session.reset();
        workspace.reset();
        fs::remove_all(root);
    }
    // One pass after the 2 s wait; the time the main thread spent in it.
    double pass() {
        // Cleared so that only this pass's worker time is subtracted below.
        executor->worker = {};
        const auto start = Clock::now();
        // The due work runs inside this call, so the elapsed time covers the whole pass. With 120
        // ms in total and 80 ms on the worker, the result is 0.04, in seconds as SetIterationTime
        // expects.
        timers->advance(2000);
        const auto total = Clock::now() - start;
        return std::chrono::duration<double>(total - executor->worker).count();
    }
};

// Both benchmarks share this one instance, so the 1,000 files are written and indexed once, and
// the second benchmark starts from the state the first one left.
Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

void BM_PassWithChangedSnapshots(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Another theme: both files are written again.
        s.dark = !s.dark;
        s.duties->check();
        state.SetIterationTime(s.pass());
    }
    // The total since the duties started, so it includes the writes of the first pass in Setup.
    state.counters["agendaWrites"] = static_cast<double>(s.duties->counts().agendaWrites);
}
BENCHMARK(BM_PassWithChangedSnapshots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UnchangedPass(benchmark::State& state) {
    Setup& s = setup();
    // The baseline taken off at the end, since the counts run on from earlier passes. The reported
    // figure is then the writes made during this benchmark alone.
    const std::int64_t writes = s.duties->counts().agendaWrites + s.duties->counts().habitWrites;
    for (auto _ : state) {
        // The hour moves on; nothing the pass reads changed.
        const std::int64_t hour = s.duties->hour();
        // Moves in steps of one second until the duties report another hour. Work that falls due
        // on the way runs here, outside the measured time.
        while (s.duties->hour() == hour)
            s.timers->advance(1000);
        state.SetIterationTime(s.pass());
    }
    state.counters["writes"] =
        static_cast<double>(s.duties->counts().agendaWrites + s.duties->counts().habitWrites - writes);
}
// With manual time only what pass() returns is counted, so stepping to the next hour is left out.
BENCHMARK(BM_UnchangedPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
