// Timekeeping on the main thread: typing in a 10 MB clocked file while the
// clock report window is open, and the report it computes once typing
// pauses; writing an unchanged habits.json of 500 habits; reading the
// reminders of 1,000 VTODO items in 3 collections.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "OrgApp/Calendar/ReminderLists.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Widgets/HabitSnapshot.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCorpus.h"
#include "Quivane/Clock/ClockReportWindow.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Makes the process's one QApplication on the first call and returns the same one afterwards.
// QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
// static. The object is never deleted, so no fixture can outlive it.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench-timekeeping";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform while the application is constructed, so the variable has to be set
    // before that. A value already in the environment wins; without one the benchmark needs no
    // display.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The new UUID in the name gives each call a folder of its own, so fixtures of one run never meet
// in the same files. The caller removes the folder.
fs::path freshFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + newUUID());
    fs::create_directories(folder);
    return folder;
}

// Stands for one typed character: the empty range {at, at} replaces nothing, so committing it puts
// an "x" at the caret. The result carries the revision it was computed from, taken from the
// context.
struct Insert final : OrgCommand {
    std::u16string id() const override { return u"bench.insert"; }
    std::u16string title() const override { return u"Insert"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        const std::int64_t at = context.caret();
        return CommandStep::commit(
            EditResult{context.revision(), {TextEdit{{at, at}, u"x"}}, std::nullopt, {}});
    }
};

// A 10 MB clocked file open in a pane, in a workspace, with the report window open on it.
struct ReportOpen {
    // Set before the constructor's body runs, which writes the corpus below it.
    fs::path folder = freshFolder("quivane-bench-report");
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<DocumentSession> session;
    std::shared_ptr<EditorPane> pane;
    std::unique_ptr<ClockReportWindow> window;
    std::u16string path;
    // Where the keystrokes go: the start of a top-level heading near the middle of the text.
    std::int64_t at = 0;

    ReportOpen() {
        // Must come first: Qt allows no widget before the application exists, and the report
        // window is one.
        app();
        const std::string text = bench::OrgCorpus().generate(10'000'000);
        fs::create_directories(folder / "notes");
        std::ofstream(folder / "notes" / "big.org", std::ios::binary) << text;
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        // The callback holds this flag by reference, so the constructor must stay in the loop
        // below until it has been set.
        bool added = false;
        workspace->addRoot((folder / "notes").string(), [&] { added = true; });
        // Waits for both the callback and a non-empty file list, turning the event loop meanwhile.
        // There is no time limit: a root that never lists a file keeps it here.
        while (!added || workspace->files().empty())
            QApplication::processEvents();
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(folder / "Recovery", 20),
                                              std::make_shared<VirtualScheduler>());
        path = utf8ToUtf16((folder / "notes" / "big.org").string());
        pane = session->makePane();
        session->open(path, pane);
        // The search starts at half the length and finds the newline before the star; adding 1
        // steps onto the star. With no such heading, npos + 1 wraps to 0, the start of the file.
        at = static_cast<std::int64_t>(text.find("\n* ", text.size() / 2) + 1);
        window = std::make_unique<ClockReportWindow>(*workspace, *session);
        window->show();
        // Handles the events of showing the window here, so that the first measured keystroke does
        // not pay for them.
        QApplication::processEvents();
    }
    // The window was built on the workspace and the session, so it goes first. The folder goes
    // last, once the objects that work on its files are gone.
    ~ReportOpen() {
        window.reset();
        session.reset();
        workspace.reset();
        fs::remove_all(folder);
    }
};

// One keystroke: the edit, the pane's new edit version (what the outline
// refresh announces), and the event loop's turn. Reports the 95th percentile.
void BM_TypingWithReportOpen10MB(benchmark::State& state) {
    ReportOpen r;
    Insert insert;
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // Each iteration passes the same offset, so the place of the edit does not drift through
        // the file while the samples are taken.
        r.session->perform(insert, r.path, r.at, std::nullopt, {}, Instant{});
        r.pane->setEditVersion(r.pane->editVersion() + 1);
        QApplication::processEvents();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    // The percentile is read by position, which needs the times in ascending order. With 200
    // samples the index is 200 * 95 / 100 = 190, which leaves nine slower ones above it. The
    // emptiness check keeps size() - 1 from wrapping.
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}
// The fixed count gives the percentile the same number of samples in every run.
BENCHMARK(BM_TypingWithReportOpen10MB)->Unit(benchmark::kMillisecond)->Iterations(200);

// The report of the 10 MB file, as it runs once typing pauses.
void BM_ReportOf10MB(benchmark::State& state) {
    ReportOpen r;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ClockReportWindow::compute({r.path}, std::nullopt, std::nullopt, *r.session, *r.workspace));
}
BENCHMARK(BM_ReportOf10MB)->Unit(benchmark::kMillisecond);

void BM_UnchangedHabits500(benchmark::State& state) {
    const fs::path folder = freshFolder("quivane-bench-habits");
    std::vector<HabitSnapshot::Entry> entries;
    // The remainders vary the habits while keeping them the same from run to run. Habit 8 gets
    // scheduled 738950, a repeat of 3 and 30 done dates two apart, from 738900 to 738958; an odd
    // habit's done dates lie one later.
    for (int i = 0; i < 500; ++i) {
        Habit h;
        h.scheduled = 738949 + i % 7;
        h.scheduledRepeat = 1 + i % 3;
        h.repeatType = u".+";
        for (int d = 0; d < 30; ++d)
            h.doneDates.push_back(738900 + d * 2 + i % 2);
        entries.push_back({u"Habit " + utf8ToUtf16(std::to_string(i)), u"/notes/habits.org", 120 * i, h});
    }
    ThemeSpec theme;
    theme.light[u"habit-clear"] = *RGBA::fromHex(u"#0000ff");
    theme.dark[u"habit-clear"] = *RGBA::fromHex(u"#00008b");
    const HabitSnapshot snapshot = HabitSnapshot::make(std::move(entries), theme);
    const fs::path file = folder / "habits.json";
    // Puts the file in place before timing, so each write in the loop meets its own content. There
    // write() has to return false; true means the file was written again, and the benchmark fails.
    snapshot.write(file);
    for (auto _ : state)
        if (snapshot.write(file)) state.SkipWithError("an unchanged snapshot was written");
    fs::remove_all(folder);
}
BENCHMARK(BM_UnchangedHabits500)->Unit(benchmark::kMillisecond);

void BM_Reminders1000(benchmark::State& state) {
    const fs::path root = freshFolder("quivane-bench-reminders");
    for (int c = 0; c < 3; ++c) {
        const fs::path folder = root / ("list" + std::to_string(c));
        fs::create_directories(folder);
        std::ofstream(folder / "displayname") << "List " << c << "\n";
    }
    // Item i goes to list i % 3, so the lists hold 334, 333 and 333 items. Adding 10 keeps day and
    // seconds at two digits: item 7 is due at 20240317T090017Z. Every fifth item, 200 in all, is
    // completed.
    for (int i = 0; i < 1000; ++i) {
        const std::string uid = "item-" + std::to_string(i);
        std::ofstream(root / ("list" + std::to_string(i % 3)) / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:" << uid
            << "\r\nSUMMARY:Reminder " << i << "\r\nDUE:202403" << (10 + i % 18) << "T0900" << (10 + i % 50)
            << "Z\r\n"
            << (i % 5 == 0 ? "STATUS:COMPLETED\r\n" : "") << "END:VTODO\r\nEND:VCALENDAR\r\n";
    }
    const ReminderLists lists(root);
    // This limit lies years after the March 2024 due times written above.
    const Instant before{std::chrono::seconds(1893456000)};
    for (auto _ : state)
        benchmark::DoNotOptimize(lists.collect(before, {}, CalendarContext::utc()));
    fs::remove_all(root);
}
BENCHMARK(BM_Reminders1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quivane
