#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>

#include "OrgApp/Clock/ClockMenuModel.h"
#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Support/BackgroundJobs.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgDocument/Buffer.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Window/WindowDuties.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

// The window's timed pass on virtual time: reminders to a recording
// notification centre, the widget files in a folder of the test's own.

namespace quivane {
namespace {

namespace fs = std::filesystem;

struct RecordingCenter : ReminderCenter {
    std::vector<std::u16string> pending;
    std::vector<std::u16string> added;
    void authorize(std::function<void(bool)> done) override { done(true); }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done(pending); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder& reminder, std::function<void(bool)> done) override {
        added.push_back(reminder.title);
        pending.push_back(reminder.id);
        done(true);
    }
    void remove(const std::vector<std::u16string>& ids) override {
        std::erase_if(pending,
                      [&](const auto& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    }
};

struct RecordingReloader : WidgetReloader {
    std::vector<std::u16string> kinds;
    int all = 0;
    void reloadTimelines(std::u16string_view kind) override { kinds.emplace_back(kind); }
    void reloadAllTimelines() override { ++all; }
};

constexpr const char* agendaText = "* TODO Write report\n  SCHEDULED: <2024-03-13 Wed 11:00>\n"
                                   "* TODO Water plants\n  SCHEDULED: <2024-03-13 Wed .+1d>\n"
                                   "  :PROPERTIES:\n  :STYLE:    habit\n  :END:\n";

struct Duties {
    fs::path root;
    std::shared_ptr<testing::ManualClock> timers = std::make_shared<testing::ManualClock>();
    // 10:15 UTC: "Write report" is due at 11:00, its reminder at 10:48.
    Instant now = Instant(std::chrono::sys_days(std::chrono::year(2024) / 3 / 13).time_since_epoch() +
                          std::chrono::hours(10) + std::chrono::minutes(15));
    SettingsStore settings;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<DocumentSession> session;
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    std::shared_ptr<RecordingReloader> reloader = std::make_shared<RecordingReloader>();
    std::unique_ptr<WindowDuties> duties;

    explicit Duties(bool withFiles = true, bool withScheduler = true,
                    std::shared_ptr<BackgroundExecutor> executor = std::make_shared<InlineExecutor>(),
                    std::shared_ptr<AgendaSourceCache> agendaSources = nullptr, bool widgetFolder = true,
                    std::optional<std::size_t> readsAheadFrom = std::nullopt,
                    std::optional<std::size_t> savesWaitedFrom = std::nullopt) {
        testing::app();
        char name[] = "/tmp/quivane-duties-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        if (withFiles) std::ofstream(root / "notes/a.org", std::ios::binary) << agendaText;
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "recovery", 20), std::make_shared<VirtualScheduler>());
        session->setSaveMode(SaveMode::explicit_);
        WindowDuties::Sources sources;
        sources.workspace = workspace.get();
        sources.session = session.get();
        sources.settings = &settings;
        if (withScheduler) sources.scheduler = std::make_shared<ReminderScheduler>(center);
        sources.reloader = reloader;
        sources.executor = std::move(executor);
        sources.agendaSources = std::move(agendaSources);
        sources.timers = timers;
        sources.now = [this] { return now; };
        if (widgetFolder) sources.folder = root / "Widgets";
        if (readsAheadFrom) sources.readsAheadFrom = *readsAheadFrom;
        if (savesWaitedFrom) sources.savesWaitedFrom = *savesWaitedFrom;
        duties = std::make_unique<WindowDuties>(sources);
    }
    ~Duties() {
        duties.reset();
        session.reset();
        workspace.reset();
        fs::remove_all(root);
    }
    // Virtual time passes on both clocks.
    void advance(std::int64_t milliseconds) {
        now += std::chrono::milliseconds(milliseconds);
        timers->advance(milliseconds);
    }
    fs::file_time_type mtime(const char* name) const { return fs::last_write_time(root / "Widgets" / name); }
    std::string written(const char* name) const {
        std::ifstream in(root / "Widgets" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The open file edited in its buffer, the edit announced as a key does.
    void edit(const std::u16string& inserted) {
        const std::u16string path = (root / "notes/a.org").u16string();
        if (!session->isOpen(path)) session->open(path);
        const std::u16string old = *session->text(path);
        session->perform(ReplaceText(old, inserted + old), path, 0, std::nullopt, {}, now);
        const std::shared_ptr<EditorPane> pane = session->panes().front();
        pane->setEditVersion(pane->editVersion() + 1);
    }
    const WindowDuties::Counts& counts() const { return duties->counts(); }
};

TEST(WindowDuties, ABurstOfEditsCostsOnePassTwoSecondsAfterTheLast) {
    Duties d;
    d.duties->start();
    d.advance(1999);
    EXPECT_EQ(d.counts().reconciles, 0);
    d.advance(1);
    EXPECT_EQ(d.counts().reconciles, 1);
    EXPECT_EQ(d.center->added, std::vector<std::u16string>{u"Write report"});
    ASSERT_EQ(d.duties->menuToday().size(), 2u);
    EXPECT_EQ(d.duties->menuToday().front().title, u"Write report");
    EXPECT_TRUE(fs::exists(d.root / "Widgets/agenda.json"));
    EXPECT_TRUE(fs::exists(d.root / "Widgets/habits.json"));

    // Five edits in one second.
    d.session->open((d.root / "notes/a.org").u16string());
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    for (int i = 1; i <= 5; ++i) {
        pane->setEditVersion(pane->editVersion() + 1);
        d.advance(200);
    }
    d.advance(1799);
    EXPECT_EQ(d.counts().reconciles, 1);
    d.advance(1);
    EXPECT_EQ(d.counts().reconciles, 2);
    d.advance(10000);
    EXPECT_EQ(d.counts().reconciles, 2);
}

// The watcher announces the autosave that follows an edit: its temporary
// items and the open document's own file do not start the wait again, a
// change of another file does, and so does the open file's once the pass
// has begun reading.
TEST(WindowDuties, TheSaveAfterAnEditDoesNotHoldThePassBack) {
    Duties d;
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.counts().reconciles, 1);
    d.session->open((d.root / "notes/a.org").u16string());
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    const auto announce = [&](const fs::path& path) { d.workspace->reconcileChanges({path.string()}, {}); };

    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(1000);
    announce(d.root / "notes/.a.org.quivane-partial-77787D1D-3A41-4B81-9649-0FD4DE8ED230");
    announce(d.root / "notes/.a.org.quivane-77787D1D-3A41-4B81-9649-0FD4DE8ED230");
    announce(d.root / "notes/a.org");
    d.advance(1000);
    EXPECT_EQ(d.counts().reconciles, 2);

    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(1000);
    std::ofstream(d.root / "notes/b.org", std::ios::binary) << "* TODO Other\n";
    announce(d.root / "notes/b.org");
    d.advance(1000);
    EXPECT_EQ(d.counts().reconciles, 2);
    d.advance(1000);
    EXPECT_EQ(d.counts().reconciles, 3);

    // Once the pass has begun reading, the news of a file it read as it now
    // is comes late and changes nothing; a change since it began is read again.
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(2000);
    ASSERT_EQ(d.counts().reconciles, 4);
    announce(d.root / "notes/a.org");
    d.advance(2000);
    EXPECT_EQ(d.counts().reconciles, 4);
    std::ofstream(d.root / "notes/a.org", std::ios::app | std::ios::binary) << "* TODO From elsewhere\n";
    announce(d.root / "notes/a.org");
    d.advance(1999);
    EXPECT_EQ(d.counts().reconciles, 4);
    d.advance(1);
    EXPECT_EQ(d.counts().reconciles, 5);
}

// The wait counts from the edit itself: the panes' news of it, which comes
// with the outline a moment later, does not begin it again, while a pane's
// news of no edit heard does.
TEST(WindowDuties, TheWaitCountsFromTheEditNotFromThePanesNewsOfIt) {
    Duties d;
    d.duties->start();
    d.advance(2000);
    const std::u16string path = (d.root / "notes/a.org").u16string();
    d.session->open(path);
    d.advance(2000);
    const std::int64_t before = d.counts().reconciles;
    const std::u16string old = *d.session->text(path);
    d.session->perform(ReplaceText(old, u"x" + old), path, 0, std::nullopt, {}, d.now);
    d.advance(300);
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(1699);
    EXPECT_EQ(d.counts().reconciles, before);
    d.advance(1);
    EXPECT_EQ(d.counts().reconciles, before + 1);
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(1999);
    EXPECT_EQ(d.counts().reconciles, before + 1);
    d.advance(1);
    EXPECT_EQ(d.counts().reconciles, before + 2);
}

TEST(WindowDuties, WithoutANotificationServiceTheWidgetPassStillWaitsForTheEdits) {
    Duties d(true, false);
    d.duties->start();
    d.session->open((d.root / "notes/a.org").u16string());
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    for (int i = 1; i <= 5; ++i) {
        pane->setEditVersion(pane->editVersion() + 1);
        d.advance(200);
    }
    EXPECT_EQ(d.counts().widgetPasses, 0);
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, 1);
    EXPECT_TRUE(fs::exists(d.root / "Widgets/agenda.json"));
}

TEST(WindowDuties, UnchangedInputsWriteNothingAndAHabitChangeReloadsOnlyTheHabits) {
    Duties d;
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.counts().agendaWrites, 1);
    ASSERT_EQ(d.counts().habitWrites, 1);
    EXPECT_EQ(d.reloader->all, 1);
    EXPECT_EQ(d.reloader->kinds, std::vector<std::u16string>{u"dulvo.quivane.habits"});
    const auto agenda = d.mtime("agenda.json"), habits = d.mtime("habits.json");
    d.reloader->kinds.clear();
    d.reloader->all = 0;

    // A pass with the same agenda: it runs, and touches no file.
    d.session->open((d.root / "notes/a.org").u16string());
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, 2);
    EXPECT_EQ(d.counts().agendaWrites, 1);
    EXPECT_EQ(d.counts().habitWrites, 1);
    EXPECT_EQ(d.mtime("agenda.json"), agenda);
    EXPECT_EQ(d.mtime("habits.json"), habits);
    EXPECT_TRUE(d.reloader->kinds.empty());
    EXPECT_EQ(d.reloader->all, 0);

    // The habit done once more, in the unsaved buffer: only habits.json changes.
    const std::u16string path = (d.root / "notes/a.org").u16string();
    const std::u16string old = *d.session->text(path);
    d.session->perform(
        ReplaceText(old, old + u"  - State \"DONE\"       from \"TODO\"       [2024-03-12 Tue 08:00]\n"),
        path, 0, std::nullopt, {}, d.now);
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(2000);
    EXPECT_EQ(d.counts().habitWrites, 2);
    EXPECT_EQ(d.counts().agendaWrites, 1);
    EXPECT_EQ(d.reloader->kinds, std::vector<std::u16string>{u"dulvo.quivane.habits"});
    EXPECT_EQ(d.reloader->all, 0);
}

TEST(WindowDuties, RemindersOffClearAtOnceAndTheWidgetsStillFollow) {
    Duties d;
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.center->pending.size(), 1u);
    const std::int64_t passes = d.counts().widgetPasses;
    d.settings.set("reminders", false);
    QCoreApplication::processEvents(); // the settings are read on the next turn
    EXPECT_EQ(d.counts().clears, 1);
    EXPECT_TRUE(d.center->pending.empty());
    EXPECT_EQ(d.counts().widgetPasses, passes); // the widgets wait for the edits to pause, as always
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, passes + 1);
    d.advance(5000);
    EXPECT_EQ(d.counts().reconciles, 1);
}

// A day of many entries hands the tray only the open rows its menu lists and
// how many open rows follow them.
TEST(WindowDuties, TheTrayGetsTheRowsItListsAndACountOfTheRest) {
    Duties d;
    std::string text = "* DONE Filed\n  SCHEDULED: <2024-03-13 Wed>\n";
    for (int i = 0; i < 15; ++i)
        text += "* TODO Task " + std::to_string(10 + i) + "\n  SCHEDULED: <2024-03-13 Wed>\n";
    std::ofstream(d.root / "notes/a.org", std::ios::binary) << text;
    d.workspace->refresh();
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.duties->menuToday().size(), ClockMenuModel::rowLimit);
    EXPECT_EQ(d.duties->menuTodayMore(), 15 - ClockMenuModel::rowLimit);
    for (const AgendaSnapshot::Row& row : d.duties->menuToday())
        EXPECT_FALSE(row.isDone) << utf16ToUtf8(row.title);
}

TEST(WindowDuties, TheTrayListsTodaysOpenRowsOfTheWidgetAgendaWithOrWithoutItsFile) {
    // Overdue and timed rows, done ones, and rows of the days after, in CR LF.
    std::string text = "* DONE Filed\r\n  SCHEDULED: <2024-03-13 Wed>\r\n"
                       "* TODO Later\r\n  SCHEDULED: <2024-03-15 Fri 09:00>\r\n"
                       "* TODO Meeting\r\n  <2024-03-13 Wed 16:00-17:00>\r\n"
                       "* WAIT Due soon\r\n  DEADLINE: <2024-03-16 Sat>\r\n";
    for (int i = 0; i < 9; ++i)
        text += "* TODO Old " + std::to_string(i) + "\r\n  SCHEDULED: <2024-03-0" + std::to_string(1 + i) +
                " Fri>\r\n* TODO Today " + std::to_string(i) + "\r\n  SCHEDULED: <2024-03-13 Wed 1" +
                std::to_string(i) + ":00>\r\n* DONE Done " + std::to_string(i) +
                "\r\n  DEADLINE: <2024-03-13 Wed>\r\n";
    std::vector<AgendaSnapshot::Row> shown;
    std::size_t more = 0;
    for (const bool folder : {true, false}) {
        Duties d(true, true, std::make_shared<InlineExecutor>(), nullptr, folder);
        std::ofstream(d.root / "notes/a.org", std::ios::binary) << text;
        d.workspace->refresh();
        d.duties->start();
        d.advance(2000);
        ASSERT_EQ(d.counts().widgetPasses, 1) << folder;
        EXPECT_EQ(fs::exists(d.root / "Widgets/agenda.json"), folder);
        if (folder) {
            // The rows of today's day in the file, open ones only.
            const std::optional<AgendaSnapshot> written = AgendaSnapshot::read(d.root / "Widgets/agenda.json");
            ASSERT_TRUE(written);
            ASSERT_FALSE(written->days.empty());
            std::vector<std::u16string> open;
            for (const auto* rows : {&written->days.front().overdue, &written->days.front().rows})
                for (const AgendaSnapshot::Row& row : *rows)
                    if (!row.isDone) open.push_back(row.id);
            ASSERT_GT(open.size(), ClockMenuModel::rowLimit);
            ASSERT_EQ(d.duties->menuToday().size(), ClockMenuModel::rowLimit);
            for (std::size_t i = 0; i < ClockMenuModel::rowLimit; ++i)
                EXPECT_EQ(d.duties->menuToday()[i].id, open[i]) << i;
            EXPECT_EQ(d.duties->menuTodayMore(), open.size() - ClockMenuModel::rowLimit);
        }
        // The two runs' files are in folders of their own.
        std::vector<AgendaSnapshot::Row> rows = d.duties->menuToday();
        const std::u16string root = d.root.u16string();
        for (AgendaSnapshot::Row& row : rows) {
            ASSERT_TRUE(row.path && row.path->starts_with(root));
            row.path = SharedText(row.path->view().substr(root.size()));
            if (row.id.starts_with(root)) row.id.erase(0, root.size());
        }
        if (folder) {
            shown = rows;
            more = d.duties->menuTodayMore();
        } else {
            EXPECT_EQ(rows, shown);
            EXPECT_EQ(d.duties->menuTodayMore(), more);
        }
    }
}

TEST(WindowDuties, ABigWeekLetGoAfterItsRowsIsWholeAgainInTheNextPass) {
    // More lines than a pass keeps once its rows are made.
    Duties d;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "* TODO Task " + std::to_string(i) + "\n  SCHEDULED: <2024-03-0" + std::to_string(1 + i % 9) + " Fri>\n";
    std::ofstream(d.root / "notes/a.org", std::ios::binary) << text;
    d.workspace->refresh();
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.counts().agendaWrites, 1);
    const std::vector<AgendaSnapshot::Row> shown = d.duties->menuToday();
    ASSERT_EQ(shown.size(), ClockMenuModel::rowLimit);
    EXPECT_EQ(d.duties->menuTodayMore(), 5000 - ClockMenuModel::rowLimit);

    // A pass over the same text makes the same rows and files: nothing is written.
    const std::u16string path = (d.root / "notes/a.org").u16string();
    d.session->open(path);
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, 2);
    EXPECT_EQ(d.counts().agendaWrites, 1);
    EXPECT_EQ(d.duties->menuToday(), shown);
    EXPECT_EQ(d.duties->menuTodayMore(), 5000 - ClockMenuModel::rowLimit);

    // One more entry is one more row.
    const std::u16string old = *d.session->text(path);
    d.session->perform(ReplaceText(old, old + u"* TODO One more\n  SCHEDULED: <2024-03-12 Tue>\n"), path, 0,
                       std::nullopt, {}, d.now);
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, 3);
    EXPECT_EQ(d.counts().agendaWrites, 2);
    EXPECT_EQ(d.duties->menuTodayMore(), 5001 - ClockMenuModel::rowLimit);
}

TEST(WindowDuties, AnEmptyWorkspaceWritesNothing) {
    Duties d(false);
    d.duties->start();
    d.advance(5000);
    EXPECT_EQ(d.counts().reconciles, 0);
    EXPECT_EQ(d.counts().widgetPasses, 0);
    EXPECT_FALSE(fs::exists(d.root / "Widgets"));
    EXPECT_TRUE(d.duties->menuToday().empty());
}

// A widget pass never gathers while an earlier pass's agenda still computes
// with the sources it gathered: once that has ended, the open document's
// source is brought up from the earlier one instead of read whole beside it.
TEST(WindowDuties, ALaterPassWaitsForTheEarlierAgendaAndBringsItsSourceUp) {
    auto executor = std::make_shared<ManualExecutor>();
    auto cache = std::make_shared<AgendaSourceCache>();
    Duties d(true, false, executor, cache);
    const std::u16string path = (d.root / "notes/a.org").u16string();
    d.session->open(path);
    const std::shared_ptr<EditorPane> pane = d.session->panes().front();
    auto buffer = std::make_shared<StateBuffer>(*d.session->document(path));
    d.session->attach(buffer, path);
    d.duties->start();
    d.advance(2000);
    EXPECT_EQ(d.counts().widgetPasses, 1);
    // The gathering, read from the document's tree; the agenda's
    // computation stays queued.
    ASSERT_EQ(executor->pending(), 1u);
    ASSERT_TRUE(executor->runNext());
    ASSERT_EQ(executor->pending(), 1u);
    EXPECT_EQ(cache->fromTrees, 1);

    buffer->update([](DocumentState& s) { s.apply({TextEdit{{0, 0}, u"* TODO Call Bob\n  SCHEDULED: <2024-03-13 Wed 15:00>\n"}}, s.revision()); });
    d.session->bufferChanged(path);
    pane->setEditVersion(pane->editVersion() + 1);
    d.advance(5000);
    EXPECT_EQ(d.counts().widgetPasses, 1);
    EXPECT_EQ(executor->pending(), 1u);

    // The earlier pass ends, outdated, and lets go of what it gathered.
    ASSERT_TRUE(executor->runNext());
    // What it let go is freed on a thread of its own.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (BackgroundJobs::program()->running() > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), patience);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d.advance(250);
    EXPECT_EQ(d.counts().widgetPasses, 2);
    for (int jobs = 0; executor->runNext(); ++jobs)
        ASSERT_LT(jobs, 100);
    EXPECT_EQ(cache->fromTrees, 2);
    EXPECT_EQ(cache->followed, 1);
    std::ifstream written(d.root / "Widgets/agenda.json");
    const std::string agenda((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(agenda.find("Call Bob"), std::string::npos);
}

TEST(WindowDuties, EachHourAPassRunsAndAfterASuspendWithinAMinute) {
    Duties d;
    d.duties->start();
    d.advance(2000);
    ASSERT_EQ(d.counts().reconciles, 1);
    d.advance(3600 * 1000 - 2000);
    EXPECT_EQ(d.duties->hour(), 1);
    d.advance(2000);
    EXPECT_EQ(d.counts().reconciles, 2);
    EXPECT_EQ(d.counts().widgetPasses, 2);

    // Suspended for two hours: the continuous clock stood still meanwhile.
    d.now += std::chrono::hours(2);
    d.advance(58 * 1000);
    EXPECT_EQ(d.duties->hour(), 2);
    EXPECT_EQ(d.counts().reconciles, 3);
    // Stopped with the window: no more passes.
    d.duties->stop();
    d.advance(4 * 3600 * 1000);
    EXPECT_EQ(d.counts().reconciles, 3);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// With a large document open the pass reads and makes its rows ahead of the
// end of its wait, but hands them over only then, equal to what a pass
// begun at that moment makes; an edit before then outdates them unseen.
TEST(WindowDuties, ALargeDocumentsPassBeginsAheadAndHandsOverWhenItsWaitEnds) {
    for (const bool scheduler : {true, false}) {
        SCOPED_TRACE(scheduler ? "reminders" : "no notification service");
        Duties ahead(true, scheduler, std::make_shared<InlineExecutor>(), nullptr, true, 1);
        Duties after(true, scheduler);
        for (Duties* d : {&ahead, &after}) {
            d->duties->start();
            d->advance(2000);
            d->edit(u"* TODO Call Bob\n  SCHEDULED: <2024-03-13 Wed 10:50>\n");
        }
        const WindowDuties::Counts before = ahead.counts();
        const std::vector<AgendaSnapshot::Row> menu = ahead.duties->menuToday();
        const std::string shown = ahead.written("agenda.json");
        ahead.advance(1700);
        // Begun: the widgets' agenda refreshed when nothing else waits for the end.
        EXPECT_EQ(ahead.counts().widgetPasses, before.widgetPasses + (scheduler ? 0 : 1));
        ahead.advance(299);
        EXPECT_EQ(ahead.counts().reconciles, before.reconciles);
        EXPECT_EQ(ahead.counts().agendaWrites, before.agendaWrites);
        EXPECT_EQ(ahead.center->added.size(), scheduler ? 1u : 0u);
        EXPECT_EQ(ahead.duties->menuToday(), menu);
        // Made ready beside it, the new file is not in place before the end.
        EXPECT_EQ(ahead.written("agenda.json"), shown);
        ahead.advance(1);
        after.advance(2000);
        EXPECT_EQ(ahead.counts().reconciles, before.reconciles + (scheduler ? 1 : 0));
        EXPECT_EQ(ahead.counts().agendaWrites, before.agendaWrites + 1);
        EXPECT_EQ(ahead.counts().agendaWrites, after.counts().agendaWrites);
        EXPECT_EQ(ahead.center->added, after.center->added);
        ASSERT_FALSE(ahead.duties->menuToday().empty());
        EXPECT_EQ(ahead.duties->menuToday().front().title, u"Call Bob");
        EXPECT_EQ(ahead.duties->menuToday().size(), after.duties->menuToday().size());
        // The same files, their times and rows, but for the folders they name.
        auto relative = [](std::string text, const fs::path& root) {
            for (std::size_t at; (at = text.find(root.string())) != std::string::npos;)
                text.erase(at, root.string().size());
            return text;
        };
        for (const char* file : {"agenda.json", "habits.json"})
            EXPECT_EQ(relative(ahead.written(file), ahead.root), relative(after.written(file), after.root)) << file;
    }
}

// A pass begun ahead reads a large document from its buffer beside the
// save of it, and the save's news when it ends is of the text the pass read.
// Only when the document is another file's setup file, which that file's
// scan reads from disk, does the pass wait for the save to be taken in, and
// then reads at once. Either way it hands over only when its wait ends.
TEST(WindowDuties, APassBesideALargeSaveWaitsOnlyForASetupFileOnDisk) {
    for (const bool setupFile : {false, true}) {
        SCOPED_TRACE(setupFile ? "a setup file" : "no setup file");
        auto work = std::make_shared<ManualExecutor>();
        Duties d(true, true, work, nullptr, true, 1, 1);
        const std::u16string path = (d.root / "notes/a.org").u16string();
        if (setupFile) {
            std::ofstream(d.root / "notes/b.org", std::ios::binary) << "#+SETUPFILE: a.org\n* Notes\n";
            d.workspace->reconcileChanges({(d.root / "notes/b.org").string()}, {});
        }
        d.session->open(path);
        d.duties->start();
        d.advance(2000);
        for (int jobs = 0; work->runNext(); ++jobs)
            ASSERT_LT(jobs, 100);
        const WindowDuties::Counts before = d.counts();

        auto writes = std::make_shared<ManualExecutor>();
        d.session->setExecutor(writes);
        d.session->setBackgroundSaveSize(1);
        d.edit(u"* TODO Call Bob\n  SCHEDULED: <2024-03-13 Wed 15:00>\n");
        d.session->saveInBackground(path, [](bool) {});
        ASSERT_TRUE(d.session->isWriting());
        d.advance(1450);
        EXPECT_EQ(work->pending() > 0, !setupFile);
        for (int jobs = 0; work->runNext(); ++jobs)
            ASSERT_LT(jobs, 100);
        ASSERT_TRUE(writes->runNext());
        EXPECT_FALSE(d.session->isWriting());
        EXPECT_EQ(work->pending() > 0, setupFile);
        for (int jobs = 0; work->runNext(); ++jobs)
            ASSERT_LT(jobs, 100);
        // The watcher's news of the save comes after it: the pass read that text.
        d.workspace->reconcileChanges({(d.root / "notes/a.org").string()}, {});
        d.advance(549);
        EXPECT_EQ(d.counts().reconciles, before.reconciles);
        d.advance(1);
        for (int jobs = 0; work->runNext(); ++jobs)
            ASSERT_LT(jobs, 100);
        EXPECT_EQ(d.counts().reconciles, before.reconciles + 1);
        EXPECT_NE(std::find(d.center->added.begin(), d.center->added.end(), u"Call Bob"), d.center->added.end());
        EXPECT_EQ(d.counts().agendaWrites, before.agendaWrites + 1);
        EXPECT_NE(d.written("agenda.json").find("Call Bob"), std::string::npos);
        d.advance(10000);
        for (int jobs = 0; work->runNext(); ++jobs)
            ASSERT_LT(jobs, 100);
        EXPECT_EQ(d.counts().reconciles, before.reconciles + 1);
    }
}

TEST(WindowDuties, AnEditWhileAPassWaitsAheadOutdatesWhatItMade) {
    Duties d(true, false, std::make_shared<InlineExecutor>(), nullptr, true, 1);
    d.duties->start();
    d.advance(2000);
    const std::int64_t writes = d.counts().agendaWrites;
    d.edit(u"* TODO First\n  SCHEDULED: <2024-03-13 Wed>\n");
    d.advance(1800); // made, waiting for the end of the wait
    d.edit(u"* TODO Second\n  SCHEDULED: <2024-03-13 Wed>\n");
    d.advance(1999);
    EXPECT_EQ(d.counts().agendaWrites, writes);
    d.advance(1);
    EXPECT_EQ(d.counts().agendaWrites, writes + 1);
    const std::string agenda = d.written("agenda.json");
    EXPECT_NE(agenda.find("First"), std::string::npos);
    EXPECT_NE(agenda.find("Second"), std::string::npos);
    d.advance(10000);
    EXPECT_EQ(d.counts().agendaWrites, writes + 1);
    // The outdated pass's file made ready is gone with it.
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(d.root / "Widgets"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"agenda.json", "habits.json"}));
}

// The tray turned on while the reminders wait for the end of the wait: both
// are handed over when it ends.
TEST(WindowDuties, StepsWaitingForTheEndOfTheWaitAllRunWhenItEnds) {
    Duties d(true, true, std::make_shared<InlineExecutor>(), nullptr, true, 1);
    d.duties->start();
    d.advance(2000);
    const WindowDuties::Counts before = d.counts();
    d.edit(u"* TODO Call Bob\n  SCHEDULED: <2024-03-13 Wed 10:50>\n");
    d.advance(1800);
    d.settings.set("menuBarItem", true);
    QCoreApplication::processEvents(); // the settings are read on the next turn
    EXPECT_EQ(d.counts().widgetPasses, before.widgetPasses + 1);
    EXPECT_EQ(d.counts().reconciles, before.reconciles);
    EXPECT_EQ(d.counts().agendaWrites, before.agendaWrites);
    d.advance(200);
    EXPECT_EQ(d.counts().reconciles, before.reconciles + 1);
    EXPECT_EQ(d.center->added, (std::vector<std::u16string>{u"Write report", u"Call Bob"}));
    ASSERT_FALSE(d.duties->menuToday().empty());
    EXPECT_EQ(d.duties->menuToday().front().title, u"Call Bob");
}

} // namespace
} // namespace quivane
