// The agenda window offscreen on generated agenda files: the first paint of
// 5,000 rows (target under 100 ms), one selection step over 2,800 lines
// (under 2 ms), the window's main-thread work after an edit in an open
// file: the refresh it starts, the publication and the repaint, without the
// agenda computation on the worker (under 16 ms), also with a line selected,
// and its first opening over 2,000 files beside grep finding their
// timestamps (at most twice grep's time), and its opening again (under
// 50 ms). first_open_cpu_ms is the
// processor time of the first openings over all iterations divided by their
// count, so that one opening slowed by a neighbour does not decide it;
// first_over_grep is the wall time of an opening over grep's, both taken in
// the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "bench/BenchApp.h"
#include "bench/OrgCorpus.h"
#include "bench/BenchSession.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    static char name[] = "bench_agenda_window";
    return bench::application(name);
}

using bench::TimedExecutor;

// One open file whose text alternates between two versions.
class Session : public bench::EmptySession {
  public:
    std::vector<std::u16string> openPaths() const override {
        return file ? std::vector<std::u16string>{*file} : std::vector<std::u16string>{};
    }
    std::optional<std::u16string> path() const override { return file; }
    std::optional<DocumentState> document(const std::u16string& p) const override {
        if (!file || p != *file || versions.empty()) return std::nullopt;
        return versions[shown % versions.size()];
    }

    std::optional<std::u16string> file;
    std::vector<DocumentState> versions;
    std::size_t shown = 0;
};

std::string stamp(std::int64_t day, int hour, int minute) {
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const Days::Date d = Days::date(day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "<%04lld-%02lld-%02lld %s %02d:%02d>",
                  static_cast<long long>(d.year), static_cast<long long>(d.month),
                  static_cast<long long>(d.day), names[Days::weekday(day)], hour, minute);
    return buffer;
}

// `perDay` timed entries on each of `days` days from today, in files of 100.
std::string entries(std::int64_t today, std::size_t first, std::size_t count, std::size_t perDay) {
    std::string text;
    for (std::size_t i = first; i < first + count; ++i) {
        const std::int64_t day = today + std::int64_t(i / perDay);
        text += "* TODO Entry " + std::to_string(i) +
                " :work:\n  SCHEDULED: " + stamp(day, int(6 + i % 14), int(i * 7 % 60)) + "\n";
    }
    return text;
}

struct Agenda {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-agenda-window-" + std::to_string(::getpid()));
    std::shared_ptr<TimedExecutor> executor = std::make_shared<TimedExecutor>();
    Session session;
    AppCommands hub;
    SettingsStore store;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<AgendaWindow> window;
    AgendaView* view = nullptr;

    Agenda(std::size_t total, std::int64_t days) {
        application();
        const CalendarContext calendar = CalendarContext::systemZone();
        const Instant now =
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        const std::int64_t today = Days::absolute(now, calendar);
        fs::create_directories(root / "notes");
        const std::size_t perDay = total / std::size_t(days);
        for (std::size_t first = 0; first < total; first += 100)
            std::ofstream(root / "notes" / ("f" + std::to_string(first) + ".org"), std::ios::binary)
                << entries(today, first, std::min<std::size_t>(100, total - first), perDay);
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        store.set("agendaSpan", days);
        // The shown days start today, so that every generated entry is in range.
        store.set("agendaStartOnWeekday", std::u16string());
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        AgendaView::Clock clock = AgendaView::Clock::system();
        clock.calendar = calendar;
        auto v = std::make_unique<AgendaView>(*workspace, session, hub, store, executor, clock);
        view = v.get();
        window = std::make_unique<AgendaWindow>(std::move(v));
        window->show();
        view->refresh();
        QApplication::processEvents();
    }
    ~Agenda() {
        window.reset();
        workspace.reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
    // Lays the list out, as showing it does, then paints its viewport.
    void paint() {
        window->list()->doItemsLayout();
        window->list()->viewport()->grab();
    }
};

void BM_FirstPaintOf5000Rows(benchmark::State& state) {
    Agenda agenda(5000, 10);
    std::size_t lines = agenda.view->lines().size();
    int painted = 0;
    for (auto _ : state) {
        agenda.window->lines().rebuild();
        const int before = agenda.window->list()->delegate().painted();
        agenda.paint();
        painted = agenda.window->list()->delegate().painted() - before;
    }
    if (painted == 0) state.SkipWithError("no row was painted");
    state.counters["lines"] = double(lines);
    state.counters["painted"] = painted;
}
BENCHMARK(BM_FirstPaintOf5000Rows)->Unit(benchmark::kMillisecond);

void BM_StepOver2800Lines(benchmark::State& state) {
    Agenda agenda(2800, 14);
    const std::size_t lines = agenda.view->lines().size();
    agenda.view->setSelection(std::nullopt);
    std::int64_t delta = 1;
    for (auto _ : state) {
        agenda.view->step(delta);
        if (agenda.view->selection() == agenda.view->lines().back().id) delta = -1;
        if (agenda.view->selection() == agenda.view->lines().front().id) delta = 1;
    }
    if (lines < 2800) state.SkipWithError("fewer lines than asked for");
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_StepOver2800Lines)->Unit(benchmark::kMillisecond);

// With a line selected, as after a click or a step: the window finds that
// line again after every refresh.
void mainThreadAfterAnEdit(benchmark::State& state, bool selected) {
    Agenda agenda(2800, 14);
    if (selected) agenda.view->setSelection(agenda.view->lines()[agenda.view->lines().size() / 2].id);
    const fs::path file = agenda.root / "notes" / "f0.org";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& version : {text, text + "* TODO One more\n  SCHEDULED: <2000-01-01 Sat>\n"})
        agenda.session.versions.emplace_back(std::vector<std::uint8_t>(version.begin(), version.end()),
                                             OrgSettings::defaults());
    agenda.session.file = file.u16string();
    for (auto _ : state) {
        ++agenda.session.shown;
        agenda.executor->worker = {};
        const auto start = Clock::now();
        agenda.view->refresh();
        agenda.paint();
        const auto main = Clock::now() - start - agenda.executor->worker;
        state.SetIterationTime(std::chrono::duration<double>(main).count());
    }
}

void BM_MainThreadAfterAnEdit(benchmark::State& state) {
    mainThreadAfterAnEdit(state, false);
}
BENCHMARK(BM_MainThreadAfterAnEdit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MainThreadAfterAnEditWithALineSelected(benchmark::State& state) {
    mainThreadAfterAnEdit(state, true);
}
BENCHMARK(BM_MainThreadAfterAnEditWithALineSelected)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- The first opening over 2,000 files, beside grep ---

// 2,000 generated files of 50 KB, 100 MB in all (those the core's agenda
// benchmark scans), directly in the one root, written once per process.
struct ManyFiles {
    fs::path root = fs::temp_directory_path() / ("quivane-bench-agenda-open-" + std::to_string(::getpid()));
    std::size_t bytes = 0;
    ManyFiles() {
        fs::create_directories(root / "notes");
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::string text = bench::OrgCorpus(0x5eed + i).generate(50'000);
            bytes += text.size();
            std::ofstream(root / "notes" / ("notes-" + std::to_string(i) + ".org"), std::ios::binary) << text;
        }
    }
    ~ManyFiles() {
        std::error_code error;
        fs::remove_all(root, error);
    }
};

ManyFiles& manyFiles() {
    static ManyFiles files;
    return files;
}

// The processor time `who` (RUSAGE_SELF or RUSAGE_CHILDREN) has used so
// far, user and system, in milliseconds: on a loaded machine the work done
// on all threads, more than the wall time, decides how an opening compares
// with grep's one process.
double cpuMilliseconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// grep -rE finding the timestamps of the same files, as a process whose
// output is read and dropped (with its output to /dev/null grep would stop
// at the first match).
double grepMilliseconds(const fs::path& folder) {
    const std::string command = "grep -rE '[<[][0-9]{4}-[0-9]{2}-[0-9]{2}' '" + folder.string() + "'";
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    ::pclose(pipe);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The window as the program opens it: a view with a cache of its own over
// the workspace, its jobs on the program's threads, on a day in the middle
// of the files' dates.
struct OpenedWindow {
    std::shared_ptr<ThreadExecutor> executor = std::make_shared<ThreadExecutor>();
    bench::EmptySession session;
    AppCommands hub;
    SettingsStore store;
    std::unique_ptr<AgendaWindow> window;
    AgendaView* view = nullptr;

    OpenedWindow(WorkspaceModel& workspace, Instant now) {
        AgendaView::Clock clock = AgendaView::Clock::system();
        clock.now = [now] { return now; };
        clock.calendar = CalendarContext::utc();
        auto v = std::make_unique<AgendaView>(workspace, session, hub, store, executor, clock);
        view = v.get();
        window = std::make_unique<AgendaWindow>(std::move(v));
    }
    // Shows the window and waits until its rows are painted; the time it took.
    double open() {
        const auto start = Clock::now();
        const std::int64_t refreshes = view->refreshes();
        window->show();
        while (view->refreshes() == refreshes || view->agenda().isComputing()) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        QApplication::processEvents();
        window->list()->doItemsLayout();
        window->list()->viewport()->grab();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

// The agenda window's first opening over the 2,000 files: every file read
// and scanned for the first day range, the rows made and painted (target:
// at most twice grep's time for the same timestamps, under 200 ms), and its
// opening again once it was closed (target: at most 50 ms).
void BM_FirstOpenOver2000Files(benchmark::State& state) {
    application();
    ManyFiles& files = manyFiles();
    const fs::path config = files.root / "config";
    ::setenv("QUIVANE_CONFIG_DIR", config.c_str(), 1);
    WorkspaceModel workspace(std::nullopt, IndexSettings::with(OrgSettings::defaults()),
                             std::make_shared<InlineExecutor>());
    workspace.addRoot((files.root / "notes").string());
    const Instant now = *CalendarContext::utc().instant(2024, 6, 12, 10, 0);
    double grep = grepMilliseconds(files.root / "notes");
    double first = 0, again = 0, firstCpu = 0, grepCpu = 0;
    std::size_t lines = 0, openings = 0;
    for (auto _ : state) {
        OpenedWindow opened(workspace, now);
        const double cpuBefore = cpuMilliseconds(RUSAGE_SELF);
        first = opened.open();
        firstCpu += cpuMilliseconds(RUSAGE_SELF) - cpuBefore;
        ++openings;
        state.SetIterationTime(first / 1000);
        opened.window->hide();
        QApplication::processEvents();
        again = opened.open();
        lines = opened.view->lines().size();
        const double childrenBefore = cpuMilliseconds(RUSAGE_CHILDREN);
        grep = std::min(grep, grepMilliseconds(files.root / "notes"));
        grepCpu = cpuMilliseconds(RUSAGE_CHILDREN) - childrenBefore;
    }
    if (lines == 0) state.SkipWithError("no line was shown");
    state.counters["first_open_ms"] = first;
    state.counters["reopen_ms"] = again;
    state.counters["grep_ms"] = grep;
    state.counters["first_open_cpu_ms"] = openings ? firstCpu / double(openings) : 0;
    state.counters["grep_cpu_ms"] = grepCpu;
    state.counters["first_over_grep"] = first / grep;
    state.counters["lines"] = double(lines);
    state.counters["input_MB"] = double(files.bytes) / 1e6;
}
BENCHMARK(BM_FirstOpenOver2000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
