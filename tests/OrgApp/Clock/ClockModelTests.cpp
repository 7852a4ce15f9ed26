/*
 * Runs the clock on real Org files in a temporary folder and checks the messages returned, the
 * text written and the state kept in clock.json. The fixture joins a DocumentSession, which
 * carries the edits, to a ClockModel; changes made in the session reach the model only where a
 * test sets the textChanged or entryMoved hook. Questions go to a scripted asker that answers at
 * once, and alerts go to a recording centre once the Qt event loop has run. Times are passed in as
 * UTC instants, and a second model on the same clock file stands for a restart.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Clock/ClockText.h"
#include "OrgApp/Reminders/ReminderCenter.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// QCoreApplication keeps referring to argc and argv for as long as it lives, so both are static
// like the instance. The instance is created on the first call, shared by the tests after it and
// left undestroyed, since Qt allows one application object at a time and processEvents needs it.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "clock-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Gives an instant in May 2024, in UTC, so at(2, 9, 47, 30) is 2 May at 09:47:30. The calendar
// call takes no seconds, hence the addition. Its result is dereferenced unchecked, so the day and
// time passed in must exist.
Instant at(int day, int hour, int minute, int second = 0) {
    return *CalendarContext::utc().instant(2024, 5, day, hour, minute) + std::chrono::seconds(second);
}

// Records what the model hands the centre.
struct FakeCenter : ReminderCenter {
    std::vector<Reminder> added;
    std::vector<std::vector<std::u16string>> removed;
    void authorize(std::function<void(bool)> done) override { done(true); }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder& reminder, std::function<void(bool)> done) override {
        added.push_back(reminder);
        done(true);
    }
    void remove(const std::vector<std::u16string>& ids) override { removed.push_back(ids); }
};

// Answers each question with the next scripted answer (none when they run
// out) and keeps the questions.
struct Script {
    std::vector<std::optional<std::u16string>> answers;
    std::vector<Prompt> asked;
    std::size_t next = 0;
    ClockModel::Ask ask() {
        // The returned function holds a pointer to this Script, so the Script has to outlive the
        // operation it is given to. The prompt is stored before the reply is made, because a reply
        // can lead straight to the next question and asked must stay in order.
        return [this](Prompt prompt, ClockModel::Reply reply) {
            asked.push_back(std::move(prompt));
            reply(next < answers.size() ? answers[next++] : std::nullopt);
        };
    }
    std::vector<std::u16string> messages() const {
        std::vector<std::u16string> out;
        for (const Prompt& p : asked)
            out.push_back(p.message);
        return out;
    }
};

// Replaces a span of the text, as an editor's change would.
struct Replace final : OrgCommand {
    std::int64_t from = 0, to = 0;
    std::u16string text;
    std::u16string id() const override { return u"test.replace"; }
    std::u16string title() const override { return u"Replace"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        return CommandStep::commit(
            EditResult{context.revision(), {TextEdit{{from, to}, text}}, std::nullopt, {}});
    }
};

// The headline takes 20 characters, and with the property drawer and the :LOGBOOK: line the first
// clock line begins at 65. A new clock is written there, above the older one, which is why 65
// turns up as the offset of a running line. The effort of 1:00 less the 0:20 already clocked
// leaves 40 minutes.
const std::string report = "* TODO Write report\n:PROPERTIES:\n:EFFORT:   1:00\n:END:\n:LOGBOOK:\n"
                           "CLOCK: [2024-05-01 Wed 09:00]--[2024-05-01 Wed 09:20] =>  0:20\n:END:\n* Other\n";

class Clocking : public ::testing::Test {
  protected:
    // The application comes first because the model's queued work needs it. Each test gets a
    // folder with a fresh UUID in its name, so runs do not meet, and the inline executor keeps the
    // session's work within the calling statement.
    void SetUp() override {
        app();
        root = fs::temp_directory_path() / ("quivane-clock-" + newUUID());
        fs::create_directories(root / "W");
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        session->setExecutor(std::make_shared<InlineExecutor>());
        model = makeModel();
    }
    void TearDown() override {
        // Model and session go before their folder does, so that neither is still alive over files
        // that have been removed.
        model.reset();
        session.reset();
        fs::remove_all(root);
    }
    // Makes a model on the fixture's one clock file, so a second call reads what an earlier model
    // saved. The UTC calendar makes the stamps in the text agree with at() in whatever zone the
    // tests run. The centre is shared, so alerts from models made in one test end up in the same
    // lists.
    std::unique_ptr<ClockModel> makeModel() {
        auto m = std::make_unique<ClockModel>(root / "data" / "clock.json", settings);
        m->setCalendar(CalendarContext::utc());
        m->setNotifications(center);
        return m;
    }
    std::u16string write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps line ends as given, so offsets counted in the literals hold on disk.
        // The stream is a temporary and closes at the end of the statement, which puts the bytes
        // in the file before the path is returned. The write goes round the session, and the sync
        // tests use that to play a change made by another program.
        std::ofstream(root / "W" / name, std::ios::binary) << bytes;
        return utf8ToUtf16((root / "W" / name).string());
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string read(const std::u16string& path) { return read(fs::path(utf16ToUtf8(path))); }
    fs::path clockFile() const { return root / "data" / "clock.json"; }
    void writeClockFile(const std::string& bytes) {
        fs::create_directories(root / "data");
        std::ofstream(clockFile(), std::ios::binary) << bytes;
    }
    // Expects Done to be called before the operation returns. The callback writes to a local
    // variable, so an operation that could answer later must not be run through here. The check is
    // an EXPECT because gtest's ASSERT macros need a function that returns void; the fallback
    // value lets the test go on to report its own mismatch.
    ClockModel::Outcome run(const std::function<void(ClockModel::Done)>& operation) {
        std::optional<ClockModel::Outcome> outcome;
        operation([&](ClockModel::Outcome o) { outcome = std::move(o); });
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(ClockModel::Outcome{});
    }
    static ClockModel::Now fixed(Instant instant) {
        return [instant] { return instant; };
    }

    fs::path root;
    SettingsStore settings;
    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<ClockModel> model;
};

TEST_F(Clocking, TheClockFileLoadsItsTwoFormsAndLeavesAnythingElseAlone) {
    // The two forms are a bare running clock at the top level and an object with a history. The
    // third case has a nested running clock but no history, and is treated like text that is not
    // JSON: nothing is loaded. The value 736334100 must load as 2 May 2024 09:15 UTC, so startedAt
    // counts seconds from the start of 2001, not from 1970.
    const struct {
        std::string bytes;
        bool running;
        std::size_t history;
    } cases[] = {
        {R"({"path":"/w/a.org","start":"2024-05-02 Thu 09:15","heading":"Plan","startedAt":736334100})", true,
         0},
        {R"({"history":[{"path":"/w/a.org","title":"Plan","ordinal":0}]})", false, 1},
        {R"({"running":{"path":"/w/a.org","start":"2024-05-02 Thu 09:15","heading":"Plan","startedAt":736334100}})",
         false, 0},
        {"not json", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        writeClockFile(c.bytes);
        const auto loaded = makeModel();
        ASSERT_EQ(loaded->running().has_value(), c.running);
        if (c.running) {
            EXPECT_EQ(*loaded->running(),
                      (ClockModel::Running{u"/w/a.org", u"2024-05-02 Thu 09:15", u"Plan", at(2, 9, 15)}));
        }
        ASSERT_EQ(loaded->history().size(), c.history);
        if (c.history) {
            EXPECT_EQ(loaded->history()[0], (ClockTask{u"/w/a.org", u"Plan", 0, std::nullopt}));
        }
        EXPECT_EQ(read(clockFile()), c.bytes); // read, never rewritten
    }
}

TEST_F(Clocking, TheClockAndTheHistorySurviveARestartAndAnEmptyStateDeletesTheFile) {
    // A bare running clock whose line is the only one: clocking out leaves
    // no task behind, so the file goes.
    const std::u16string plan = write("b.org", "* Plan\nCLOCK: [2024-05-02 Thu 09:15]\n");
    // The start text has to match the stamp in b.org, since clocking out looks for that line in
    // order to close it. From 09:15 to 09:45 gives the 0:30 in the message.
    writeClockFile(R"({"path":")" + utf16ToUtf8(plan) +
                   R"(","start":"2024-05-02 Thu 09:15","heading":"Plan","startedAt":736334100})");
    model = makeModel();
    EXPECT_EQ(model->clockOut(*session, false, at(2, 9, 45)), u"Clock stopped after 0:30");
    EXPECT_FALSE(fs::exists(clockFile()));

    const std::u16string a = write("a.org", report);
    EXPECT_EQ(model->clockIn(*session, a, 0, at(2, 10, 0)), u"Clock starts at [2024-05-02 Thu 10:00]");
    // The first model is still alive here, so the comparison shows that clocking in has already
    // saved the state and does not leave it for the destructor.
    const auto restarted = makeModel();
    EXPECT_EQ(restarted->running(), model->running());
    EXPECT_EQ(restarted->history(), model->history());
    ASSERT_EQ(restarted->history().size(), 1u);
    EXPECT_EQ(restarted->history()[0].title, u"Write report");
    EXPECT_EQ(restarted->running()->startedAt, at(2, 10, 0));
}

TEST_F(Clocking, ClockingInAndOutWritesTheLinesSaysSoAndSetsTheEffortAlert) {
    const std::u16string a = write("a.org", report);
    int runningChanges = 0;
    // Counts the signal so that the repeated clock-in below can be shown to change nothing. The
    // count must still be 1 after it.
    QObject::connect(model.get(), &ClockModel::runningChanged, [&] { ++runningChanges; });

    EXPECT_EQ(model->clockIn(*session, a, 0, at(2, 10, 0)), u"Clock starts at [2024-05-02 Thu 10:00]");
    EXPECT_NE(read(a).find(":LOGBOOK:\nCLOCK: [2024-05-02 Thu 10:00]\nCLOCK: [2024-05-01"),
              std::string::npos);
    // The alert is added from the event loop and not inside clockIn, so the centre has received
    // nothing until events are processed.
    QCoreApplication::processEvents();
    ASSERT_EQ(center->added.size(), 1u);
    const Reminder& alert = center->added[0];
    EXPECT_EQ(alert.id, u"quivane-effort");
    EXPECT_EQ(alert.fireDate, at(2, 10, 40)); // 1:00 less the 0:20 already clocked
    EXPECT_EQ(alert.title, u"Effort used up");
    EXPECT_EQ(alert.body, u"Task `Write report' should be finished by now. (1:00)");
    EXPECT_EQ(alert.path, a);
    EXPECT_EQ(alert.offset, 65);

    const std::string before = read(a);
    // Offset 3 lies inside the same headline, so this asks for the task that is already clocked.
    // The clock goes on from 10:00 and the file is left as it was, which is why the later
    // clock-out at 12:05 gives 2:05 and not 2:00.
    EXPECT_EQ(model->clockIn(*session, a, 3, at(2, 10, 5)), u"Clock continues in \"Write report\"");
    EXPECT_EQ(read(a), before);
    EXPECT_EQ(runningChanges, 1);

    EXPECT_EQ(model->clockOut(*session, false, at(2, 12, 5)), u"Clock stopped after 2:05");
    EXPECT_NE(read(a).find("CLOCK: [2024-05-02 Thu 10:00]--[2024-05-02 Thu 12:05] =>  2:05"),
              std::string::npos);
    EXPECT_EQ(center->removed.back(), std::vector<std::u16string>{u"quivane-effort"});
    EXPECT_EQ(model->clockOut(*session, false, at(2, 12, 6)), u"No active clock");

    // Offset 2 is in the text above the first headline, where no entry exists to hold a clock.
    const std::u16string intro = write("intro.org", "Notes first\n* A\n");
    EXPECT_EQ(model->clockIn(*session, intro, 2, at(2, 13, 0)), u"Before first headline");
}

TEST_F(Clocking, AClockOutBeforeTheQueuedAlertIsAddedLeavesNoAlert) {
    const std::u16string a = write("a.org", report);
    model->clockIn(*session, a, 0, at(2, 10, 0));
    // The clock stops while the alert is still queued. When the event runs there is no clock for
    // it, and an alert added then would have no later clock-out to remove it.
    model->clockOut(*session, false, at(2, 10, 1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(center->added.empty());
}

TEST_F(Clocking, ClockingInElsewhereStopsTheRunningClockAndRemembersItsTask) {
    const std::u16string a = write("a.org", report);
    model->clockIn(*session, a, 0, at(2, 10, 0));
    // The offset is looked up after the first clock-in, since the new line has pushed "* Other"
    // down. The files here are plain ASCII, so a byte position in the file equals the UTF-16
    // offset the session expects. The same lookup is made again below, after the second clock-in
    // has closed the first line and lengthened the text again.
    const std::int64_t other = static_cast<std::int64_t>(read(a).find("* Other"));
    EXPECT_EQ(model->clockIn(*session, a, other, at(2, 10, 30)), u"Clock starts at [2024-05-02 Thu 10:30]");
    const std::string text = read(a);
    EXPECT_NE(text.find("[2024-05-02 Thu 10:00]--[2024-05-02 Thu 10:30] =>  0:30"), std::string::npos);
    EXPECT_NE(text.find("* Other\n:LOGBOOK:\nCLOCK: [2024-05-02 Thu 10:30]\n:END:\n"), std::string::npos);
    ASSERT_TRUE(model->interruptedTask());
    EXPECT_EQ(model->interruptedTask()->title, u"Write report");
    EXPECT_EQ(model->running()->heading, u"Other");
    EXPECT_EQ(model->entry(*session)->offset, static_cast<std::int64_t>(text.find("* Other")));
}

TEST_F(Clocking, TurningTheClockedHeadingDoneClocksOutOnceAsTheSettingSays) {
    // "t" accepts a done state in general, "WAIT DONE" is a list that contains DONE, and "nil"
    // turns the rule off. The empty entries in messages mark a change that says nothing; they are
    // removed on both sides before the comparison, so what counts is one message or none.
    const struct {
        std::u16string setting;
        std::vector<std::optional<std::u16string>> messages;
    } cases[] = {
        {u"t", {std::nullopt, u"Clock stopped after 0:30"}},
        {u"WAIT DONE", {std::nullopt, u"Clock stopped after 0:30"}},
        {u"nil", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.setting));
        // The setting is in place before the round's model is made and before it clocks in.
        settings.set("clockOutWhenDone", c.setting);
        const std::u16string a = write("a.org", report);
        model = makeModel();
        std::vector<std::optional<std::u16string>> messages;
        session->textChanged = [&](const std::u16string& path) {
            messages.push_back(model->textChanged(path, *session, at(2, 10, 30)));
        };
        model->clockIn(*session, a, 0, at(2, 10, 0));
        // The clock's own edits go through the hook and clock nothing out.
        EXPECT_EQ(messages, std::vector<std::optional<std::u16string>>(messages.size(), std::nullopt));
        messages.clear();
        Replace done;
        done.from = 2, done.to = 6, done.text = u"DONE";
        session->perform(done, a, 0, std::nullopt, {}, at(2, 10, 30));
        Replace retitle;
        retitle.from = 7, retitle.to = 7, retitle.text = u"the ";
        session->perform(retitle, a, 0, std::nullopt, {}, at(2, 10, 31));
        // The first change only records the heading (a restart has none);
        // the model saw the heading when it clocked in, so the done change counts.
        messages.erase(std::remove(messages.begin(), messages.end(), std::nullopt), messages.end());
        std::vector<std::optional<std::u16string>> expected;
        for (const auto& m : c.messages) {
            if (m) expected.push_back(m);
        }
        EXPECT_EQ(messages, expected);
        // The hook refers to a local list, while the session outlives this round and the test
        // body. It is taken off before the list goes away. The clock-out after it ends the clock
        // that still runs in the "nil" case, so that the next round does not start from it.
        session->textChanged = nullptr;
        model->clockOut(*session, true, at(2, 11, 0));
    }
}

TEST_F(Clocking, EditsThroughTheSessionDuringClockingAreSeenAndIgnored) {
    const std::u16string a = write("a.org", report);
    std::vector<std::optional<std::u16string>> nested;
    session->textChanged = [&](const std::u16string& path) {
        nested.push_back(model->textChanged(path, *session, at(2, 10, 0)));
    };
    model->clockIn(*session, a, 0, at(2, 10, 0));
    Replace below;
    // Offset 20 is just after the headline and above the drawers, so the edit moves the clock line
    // without touching the heading. The three calls expected below are one each for the clock-in,
    // this edit and the clock-out, and none of them may return a message.
    below.from = below.to = 20, below.text = u"Some notes\n";
    session->perform(below, a, 0, std::nullopt, {}, at(2, 10, 10));
    model->clockOut(*session, false, at(2, 10, 20));
    EXPECT_EQ(nested.size(), 3u);
    EXPECT_EQ(nested, std::vector<std::optional<std::u16string>>(nested.size(), std::nullopt));
    session->textChanged = nullptr;
}

TEST_F(Clocking, AnOpenDocumentIsFollowedAcrossEditsAboveAndBelowItsClockLine) {
    // Open with the program's settings, so the model reads the document's
    // own parse; the results match those of the closed file above.
    session->setDefaults(OrgPreferences::orgSettings(settings));
    const std::u16string a = write("a.org", report);
    session->open(a);
    std::vector<std::optional<std::u16string>> messages;
    session->textChanged = [&](const std::u16string& path) {
        if (auto m = model->textChanged(path, *session, at(2, 10, 30))) messages.push_back(m);
    };
    // The offset lies inside the headline, yet the task and the alert come out as for offset 0:
    // the place is resolved to its entry first, and the history keeps the entry's ordinal and not
    // the offset passed in.
    EXPECT_EQ(model->clockIn(*session, a, 3, at(2, 10, 0)), u"Clock starts at [2024-05-02 Thu 10:00]");
    EXPECT_EQ(model->history().front(), (ClockTask{a, u"Write report", 0, std::nullopt}));
    QCoreApplication::processEvents();
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0].fireDate, at(2, 10, 40));
    EXPECT_EQ(center->added[0].offset, 65);

    const auto edit = [&](std::int64_t from, std::int64_t to, std::u16string text) {
        Replace change;
        change.from = from, change.to = to, change.text = std::move(text);
        session->perform(change, a, 0, std::nullopt, {}, at(2, 10, 30));
    };
    // Asks for the text through the session, so edits in the open document are seen whether or not
    // they have reached the disk.
    const auto current = [&] { return *ClockModel::text(a, *session); };
    // Adds 21 characters, so the clock line moves from 65 to 86. A position remembered from the
    // clock-in would now be wrong, and gotoClock below has to give the new one.
    edit(0, 0, u"* Earlier\nSome notes\n"); // moves the clock line down
    edit(static_cast<std::int64_t>(current().find(u"* Other")),
         static_cast<std::int64_t>(current().find(u"* Other")), u"below\n");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(model->gotoClock(*session).location->offset,
              static_cast<std::int64_t>(current().find(u"CLOCK: [2024-05-02 Thu 10:00]")));
    // The position is looked up again because the earlier insertion moved the headline. The one
    // message also shows that the edits above and below did not stop the clock, and that the
    // model's own closing edit did not report a second time.
    const std::int64_t todo = static_cast<std::int64_t>(current().find(u"TODO Write"));
    edit(todo, todo + 4, u"DONE");
    EXPECT_EQ(messages, std::vector<std::optional<std::u16string>>{u"Clock stopped after 0:30"});
    EXPECT_NE(current().find(u"CLOCK: [2024-05-02 Thu 10:00]--[2024-05-02 Thu 10:30] =>  0:30"),
              std::u16string::npos);
    session->textChanged = nullptr;
}

TEST_F(Clocking, TheClockLineFoundFirstDecidesTheWatchedHeading) {
    // A copy of the running line pasted under a done heading above it: the
    // line is found there first, as if that heading had turned done.
    const std::u16string a = write("a.org", report);
    session->open(a);
    std::vector<std::optional<std::u16string>> messages;
    session->textChanged = [&](const std::u16string& path) {
        if (auto m = model->textChanged(path, *session, at(2, 10, 30))) messages.push_back(m);
    };
    model->clockIn(*session, a, 0, at(2, 10, 0));
    Replace paste;
    // from and to keep their default of 0, so the copy lands above the real line. Both lines have
    // the same start text, and nothing but their order in the file decides between them.
    paste.text = u"* DONE Copied\nCLOCK: [2024-05-02 Thu 10:00]\n";
    session->perform(paste, a, 0, std::nullopt, {}, at(2, 10, 30));
    EXPECT_EQ(messages, std::vector<std::optional<std::u16string>>{u"Clock stopped after 0:30"});
    session->textChanged = nullptr;
}

TEST_F(Clocking, SyncAdoptsANewOpenClockOnceAndDropsOneStoppedElsewhere) {
    const std::u16string b = write("b.org", "* Plan\nCLOCK: [2024-05-02 Thu 09:15]\n");
    // The running line was put in the file without a clock-in, so sync takes it over and reads the
    // start time from the stamp. The second call returns nothing because that clock is already the
    // model's own.
    EXPECT_EQ(model->sync(*session, {b}), u"Clock running in \"Plan\" since [2024-05-02 Thu 09:15]");
    EXPECT_EQ(model->running()->startedAt, at(2, 9, 15));
    EXPECT_EQ(model->sync(*session, {b}), std::nullopt);

    // The same file through a linked folder is still the running clock's.
    fs::create_directory_symlink(root / "W", root / "Linked");
    const std::u16string linked = utf8ToUtf16((root / "Linked" / "b.org").string());
    EXPECT_EQ(model->sync(*session, {linked}), std::nullopt);
    EXPECT_TRUE(model->running());

    // The line is closed directly on disk. The stamp no longer stands open, so the model drops its
    // clock and says so without writing to the file.
    write("b.org", "* Plan\nCLOCK: [2024-05-02 Thu 09:15]--[2024-05-02 Thu 09:45] =>  0:30\n");
    EXPECT_EQ(model->sync(*session, {b}), u"The clock in \"Plan\" was stopped elsewhere");
    EXPECT_FALSE(model->running());
    write("b.org", "* Plan\nCLOCK: [2024-05-02 Thu 09:15]\n");
    EXPECT_EQ(model->sync(*session, {b}), std::nullopt); // seen once, never adopted again
}

// A clocked entry refiled or archived into another file takes its clock
// along: the scan that follows finds it running, not stopped elsewhere, and
// clocking out closes the line where it now stands.
TEST_F(Clocking, ARefiledOrArchivedClockRunsOnInItsNewFile) {
    // The session reports a move through this hook, and the test passes it on to the model. The
    // model needs the new path before the next sync, which would otherwise look for the line in a
    // file it has left.
    session->entryMoved = [this](const std::u16string& from, const std::u16string& to) {
        model->entryMoved(from, to, *session);
    };
    const std::u16string a = write("a.org", "* Inbox\n** Task\n* Other\n");
    const std::u16string b = write("b.org", "* Projects\n");
    const std::u16string archive = b + u"_archive";
    model->clockIn(*session, a, 8, at(2, 10, 0));
    // Offset 0 is the Projects heading, and the entry is filed after its 11 characters, which is
    // where the model must find it below. The hash is taken from b.org as it stands at this
    // moment; the second target further down reads the file again because its text has changed by
    // then.
    const RefileTarget projects{std::u16string(u"b.org/Projects"), b, 0,
                                std::u16string(u"Projects"),       1, FileRecord::contentHash(read(b))};
    EXPECT_EQ(session->refile(projects, DocumentSession::Location{a, 8}, false, at(2, 10, 5)),
              u"Refiled to b.org/Projects");
    ASSERT_TRUE(model->running());
    EXPECT_EQ(model->running()->path, b);
    EXPECT_EQ(model->sync(*session, {a, b}), std::nullopt);
    EXPECT_EQ(makeModel()->running()->path, b); // and so says the clock file
    EXPECT_EQ(model->history().front().path, b);
    EXPECT_EQ(model->entry(*session)->offset, 11);

    const auto moved = session->archive(DocumentSession::Location{b, 11}, at(2, 10, 10));
    EXPECT_EQ(moved.message, u"Archived to b.org_archive");
    ASSERT_TRUE(model->running());
    EXPECT_EQ(model->running()->path, archive);
    // The archive is not in the list of scanned files. A clock whose file was not listed must not
    // be taken for one stopped elsewhere.
    EXPECT_EQ(model->sync(*session, {a, b}), std::nullopt);
    EXPECT_EQ(model->clockOut(*session, false, at(2, 10, 30)), u"Clock stopped after 0:30");
    EXPECT_NE(read(archive).find("CLOCK: [2024-05-02 Thu 10:00]--[2024-05-02 Thu 10:30] =>  0:30"),
              std::string::npos);

    // A copy leaves the clock where it runs.
    model->clockIn(*session, a, 0, at(2, 11, 0));
    const RefileTarget top{std::u16string(u"b.org"), b, std::nullopt,
                           std::u16string(),         0, FileRecord::contentHash(read(b))};
    // The third argument asks for a copy, as the message shows. The original line stays open in
    // a.org, so the running clock must keep that path although the same line now stands in b.org
    // too.
    EXPECT_EQ(session->refile(top, DocumentSession::Location{a, 0}, true, at(2, 11, 1)), u"Copied to b.org");
    EXPECT_EQ(model->running()->path, a);
}

// An open text found without a running line is not read again while it is
// the same; an edit that adds one is found by the next sync.
TEST_F(Clocking, SyncReadsAnUnchangedOpenTextOnceAndFindsALineAddedLater) {
    const std::u16string c =
        write("c.org", "* Plan\nCLOCK: [2024-05-02 Thu 08:00]--[2024-05-02 Thu 08:30] =>  0:30\n");
    session->open(c);
    // The closed clock gives sync nothing to adopt, and the second call meets the same text. What
    // is remembered has to belong to that text and not to the path alone, or the line pasted below
    // would be passed over.
    EXPECT_EQ(model->sync(*session, {c}), std::nullopt);
    EXPECT_EQ(model->sync(*session, {c}), std::nullopt);
    Replace paste;
    paste.text = u"CLOCK: [2024-05-02 Thu 09:15]\n";
    paste.from = paste.to = static_cast<std::int64_t>(session->document(c)->text().size());
    session->perform(paste, c, paste.from, std::nullopt, {}, at(2, 9, 20));
    EXPECT_EQ(model->sync(*session, {c}), u"Clock running in \"Plan\" since [2024-05-02 Thu 09:15]");
    EXPECT_TRUE(model->running());
}

// The first scan of an open document can be made aside, over its text as
// it then stood: the sync after it reads what changed since, and finds a
// running line typed meanwhile as a scan of the whole text would.
TEST_F(Clocking, AnOpenDocumentScannedAsideIsFollowedFromTheTextItWasScannedIn) {
    const std::u16string c = write(
        "c.org", "* Plan\nCLOCK: [2024-05-02 Thu 08:00]--[2024-05-02 Thu 08:30] =>  0:30\n* Other\nbody\n");
    session->open(c);
    // prime is static and works on what toPrime hands it, without the model or the session, which
    // is what lets it run apart from them. The order matters: the text is taken here, changed by
    // the paste, and the result adopted only afterwards, so the adopted scan is already one edit
    // behind when sync uses it.
    ClockModel::Primed primed = ClockModel::prime(model->toPrime(*session));
    Replace paste;
    paste.text = u"CLOCK: [2024-05-02 Thu 09:15]\n";
    paste.from = paste.to = static_cast<std::int64_t>(session->document(c)->text().size());
    session->perform(paste, c, paste.from, std::nullopt, {}, at(2, 9, 20));
    model->adopt(std::move(primed));
    EXPECT_TRUE(model->toPrime(*session).empty()); // known now
    EXPECT_EQ(model->sync(*session, {c}), u"Clock running in \"Other\" since [2024-05-02 Thu 09:15]");
}

TEST_F(Clocking, TheOpenClockScanParsesOnlyFilesWithClockLines) {
    const std::u16string plain = write("plain.org", "* A\nno clocks\n* B\n");
    const std::u16string closed =
        write("closed.org", "* A\nCLOCK: [2024-05-02 Thu 08:00]--[2024-05-02 Thu 09:00] =>  1:00\n"
                            "CLOCK: [2024-05-02 Thu 07:00]--[2024-05-02 Thu 07:10] =>  0:10\n");
    const std::u16string two =
        write("two.org", "* A\nCLOCK: [2024-05-02 Thu 08:00]\n* B\nCLOCK: [2024-05-02 Thu 09:00]\n");
    // The count belongs to the class and earlier tests add to it, so only the difference means
    // anything. One parse for four paths shows that a file whose clock lines are all closed is not
    // parsed, and that a path listed twice is handled once and its clocks are not reported twice.
    const std::int64_t before = ClockModel::parseCount();
    const auto clocks = model->openClocks(*session, {plain, closed, two, two});
    EXPECT_EQ(ClockModel::parseCount() - before, 1);
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_EQ(clocks[0], (ClockModel::OpenClock{two, u"2024-05-02 Thu 08:00", at(2, 8, 0), u"A"}));
    EXPECT_EQ(clocks[1].heading, u"B");
}

// The start-up scan read every closed file whole: a sparse file of 8 GiB
// took gigabytes and the rest of the program with them.
TEST_F(Clocking, TheClosedFileScanPassesOverAFilePastTheBound) {
    const std::u16string huge = write("huge.org", "* A\nCLOCK: [2024-05-02 Thu 08:00]\n");
    // Extends the file to 8 GiB without writing that much data where the file system supports
    // sparse files. The shift is done in uintmax_t because 2 to the power 33 does not fit a 32-bit
    // int.
    fs::resize_file(root / "W" / "huge.org", std::uintmax_t{8} << 30);
    const std::u16string small = write("small.org", "* B\nCLOCK: [2024-05-02 Thu 09:00]\n");
    CoordinatedFileSystem files(false);
    const ClockModel::ListedClocks listed =
        ClockModel::listClosed(files, {huge, small}, CalendarContext::utc());
    // The large file keeps its key with an empty list; at() would throw if it were left out. Its
    // open clock is in the first few bytes, so the empty list shows that the size alone decides.
    EXPECT_TRUE(listed.at(huge).empty());
    ASSERT_EQ(listed.at(small).size(), 1u);
    EXPECT_EQ(listed.at(small)[0].heading, u"B");
}

TEST_F(Clocking, DanglingClocksAreAskedAboutInTurn) {
    const std::u16string c =
        write("c.org", "* A\nCLOCK: [2024-05-02 Thu 08:00]\n* B\nCLOCK: [2024-05-02 Thu 09:00]\n");
    // The first answer cancels the clock under A, which removes its line and moves B's clock up
    // before the second question is asked. The second is left unanswered, so B's line stays as it
    // is and adds no message. The ages are counted from 10:00: 120 minutes from 08:00 and 60 from
    // 09:00.
    Script script{{u"C", std::nullopt}};
    const auto outcome = run([&](ClockModel::Done done) {
        model->resolveOpenClocks(*session, {c}, script.ask(), fixed(at(2, 10, 0)), done);
    });
    EXPECT_EQ(script.messages(),
              (std::vector<std::u16string>{u"Dangling clock started 120 mins ago [jkKtTgGSscCiq]? ",
                                           u"Dangling clock started 60 mins ago [jkKtTgGSscCiq]? "}));
    EXPECT_EQ(outcome.messages, std::vector<std::u16string>{u"Clock canceled"});
    EXPECT_EQ(read(c), "* A\n* B\nCLOCK: [2024-05-02 Thu 09:00]\n");
    EXPECT_FALSE(model->isResolving());

    const std::u16string none = write("none.org", "* A\n");
    EXPECT_EQ(run([&](ClockModel::Done done) {
                  model->resolveOpenClocks(*session, {none}, script.ask(), fixed(at(2, 10, 0)), done);
              }).messages,
              std::vector<std::u16string>{u"No open clocks"});
}

TEST_F(Clocking, AnIdleClockIsAskedAboutAndBadAnswersAreAskedAgain) {
    const std::u16string a = write("a.org", report);
    model->clockIn(*session, a, 0, at(2, 9, 0));
    // "x" is no offered key, so the first question comes again; "soon" is no number, so the second
    // does. Twenty minutes kept from 09:47:30 would end the clock at 10:07:30, after the current
    // 10:00, so the resolution fails with a message and the clock runs on.
    Script script{{u"x", u"K", u"soon", u"20"}};
    const auto outcome = run([&](ClockModel::Done done) {
        model->resolveIdle(*session, at(2, 9, 47, 30), script.ask(), fixed(at(2, 10, 0)), done);
    });
    const std::u16string idle = u"Clocked in & idle for 12.5 mins [jkKtTgGSscCiq]? ";
    const std::u16string keep = u"Keep how many minutes (default 12): ";
    EXPECT_EQ(script.messages(), (std::vector<std::u16string>{idle, idle, keep, keep}));
    EXPECT_EQ(script.asked[0].key, u"clock-resolve");
    EXPECT_TRUE(script.asked[0].fast.has_value());
    EXPECT_EQ(outcome.messages, std::vector<std::u16string>{u"RESOLVE-TO must refer to a time in the past"});
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(model->isResolving());

    // Idle since before the clock started: only the clock's own time counts,
    // and a count that would end it before its start is asked again.
    Script early{{u"k", u"-10", u""}};
    run([&](ClockModel::Done done) {
        model->resolveIdle(*session, at(2, 8, 30), early.ask(), fixed(at(2, 10, 0)), done);
    });
    EXPECT_EQ(early.messages()[1], u"Keep how many minutes (default 60): ");
    EXPECT_EQ(early.asked.size(), 3u);
    EXPECT_EQ(model->running()->startedAt, at(2, 9, 0));
}

TEST_F(Clocking, AClockQuestionReplacedByAnotherPromptEndsTheResolution) {
    const std::u16string c = write("c.org", "* A\nCLOCK: [2024-05-02 Thu 08:00]\n");
    AppCommands hub;
    std::optional<ClockModel::Outcome> outcome;
    // Called directly and not through run, because the hub keeps the question open and the call
    // returns without an outcome.
    model->resolveOpenClocks(
        *session, {c},
        [&](Prompt prompt, ClockModel::Reply reply) { hub.askClock(std::move(prompt), reply); },
        fixed(at(2, 10, 0)), [&](ClockModel::Outcome o) { outcome = std::move(o); });
    EXPECT_TRUE(model->isResolving());
    // Asking something else takes the clock question's place, and processing events lets a queued
    // reply through before the checks. The resolution has to end here: if it stayed open,
    // isResolving would remain true with no question left to answer.
    hub.ask(Prompt{u"other", u"Something else? "}, [](auto) {});
    QCoreApplication::processEvents();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->messages.empty());
    EXPECT_FALSE(model->isResolving());
    EXPECT_EQ(read(c), "* A\nCLOCK: [2024-05-02 Thu 08:00]\n");
}

TEST_F(Clocking, TasksAreChosenFromTheHistory) {
    Script none;
    std::optional<ClockModel::Chosen> chosen;
    // With no history there is nothing to choose from, so the failure comes back without a
    // question. The callback runs before chooseTask returns, which the dereference on the next
    // line relies on.
    model->chooseTask(*session, u"Clock-in on task: ", none.ask(), [&](ClockModel::Chosen c) { chosen = c; });
    EXPECT_EQ(chosen->failure, u"No recent clock");
    EXPECT_TRUE(none.asked.empty());
    EXPECT_EQ(run([&](ClockModel::Done done) {
                  model->clockIn(*session, ClockModel::Target::of(ClockModel::Target::Kind::last), {},
                                 none.ask(), fixed(at(2, 10, 0)), done);
              }).messages,
              std::vector<std::u16string>{u"No last clock"});

    const std::u16string a = write("a.org", report);
    model->clockIn(*session, a, 0, at(2, 10, 0));
    model->clockOut(*session, false, at(2, 10, 30));
    // "z" matches no listed task and is a failure, while "q" leaves the choice with a message of
    // its own. Each expected text differs from the one before, so a value left over from an
    // earlier call would not pass.
    Script z{{u"z"}};
    model->chooseTask(*session, u"Clock-in on task: ", z.ask(), [&](ClockModel::Chosen c) { chosen = c; });
    EXPECT_EQ(chosen->failure, u"Invalid task choice z");
    Script quit{{u"q"}};
    std::optional<ClockModel::Jump> jump;
    model->gotoRecent(*session, quit.ask(), [&](ClockModel::Jump j) { jump = j; });
    EXPECT_EQ(jump->message, u"No task selected");

    Script quiet;
    EXPECT_EQ(run([&](ClockModel::Done done) {
                  model->clockIn(*session, ClockModel::Target::of(ClockModel::Target::Kind::last), {},
                                 quiet.ask(), fixed(at(2, 10, 45)), done);
              }).messages,
              std::vector<std::u16string>{u"Clocking back: Write report (in a.org)"});
    // The new line again goes to the top of the drawer, above both closed ones, so its offset is
    // 65 as for the first clock.
    EXPECT_EQ(model->gotoClock(*session).location->offset, 65);
}

TEST_F(Clocking, TheEndOfAResolvedClockIsOfferedToTheNextClockIn) {
    const std::u16string a = write("a.org", report);
    model->clockIn(*session, a, 0, at(2, 9, 0));
    // "K" keeps 18 minutes of the idle time and then stops: 09:30 plus 18 is 09:48, which is 0:48
    // after the start at 09:00. That end is remembered as the leftover.
    Script idle{{u"K", u"18"}};
    const auto resolved = run([&](ClockModel::Done done) {
        model->resolveIdle(*session, at(2, 9, 30), idle.ask(), fixed(at(2, 10, 0)), done);
    });
    EXPECT_EQ(resolved.messages, std::vector<std::u16string>{u"Clock stopped after 0:48"});
    EXPECT_EQ(model->leftover(), at(2, 9, 48));

    const std::int64_t other = static_cast<std::int64_t>(read(a).find("* Other"));
    // The leftover of 09:48 lies 12 minutes before the present 10:00. Accepting it starts the new
    // clock at 09:48, so the two clocks meet without a gap.
    Script yes{{u"y"}};
    const auto outcome = run([&](ClockModel::Done done) {
        model->clockIn(*session, ClockModel::Target::ofEntry(a, other), {a}, yes.ask(), fixed(at(2, 10, 0)),
                       done);
    });
    EXPECT_EQ(yes.messages(),
              std::vector<std::u16string>{
                  u"You stopped another clock 12 mins ago; start this one from then? (y or n) "});
    EXPECT_EQ(outcome.messages, std::vector<std::u16string>{u"Clock starts at [2024-05-02 Thu 09:48]"});
    EXPECT_NE(read(a).find("* Other\n:LOGBOOK:\nCLOCK: [2024-05-02 Thu 09:48]\n"), std::string::npos);
}

TEST_F(Clocking, TheIdleQuestionIsDueOnlyPastTheIdleTime) {
    const std::u16string a = write("a.org", report);
    EXPECT_EQ(model->idleCheck(400.0, 5, at(2, 10, 0)), std::nullopt); // no clock runs
    model->clockIn(*session, a, 0, at(2, 9, 0));
    // The first number is the idle time in seconds and the second the limit in minutes. 301
    // seconds is past 5 minutes, and the result is when the idling began: 10:00:00 less 301
    // seconds is 09:54:59. Exactly 300 is not yet past the limit, a missing idle time gives
    // nothing, and a limit of 0 turns the question off.
    EXPECT_EQ(model->idleCheck(301.0, 5, at(2, 10, 0)), at(2, 9, 54, 59));
    EXPECT_EQ(model->idleCheck(300.0, 5, at(2, 10, 0)), std::nullopt);
    EXPECT_EQ(model->idleCheck(std::nullopt, 5, at(2, 10, 0)), std::nullopt);
    EXPECT_EQ(model->idleCheck(9999.0, 0, at(2, 10, 0)), std::nullopt);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(ClockText, TheRunningLinePassesByAClosedClockOfTheSameMinute) {
    const std::u16string start = u"2026-12-19 Sat 10:00";
    // This closed clock lasted less than a minute, so it begins with the same bracketed stamp as
    // the running one. A search for the stamp alone would stop here; what follows the bracket has
    // to be checked as well.
    const std::u16string closed =
        u"* A\n:LOGBOOK:\nCLOCK: [2026-12-19 Sat 10:00]--[2026-12-19 Sat 10:00] =>  0:00\n:END:\n";
    // The trailing spaces and the carriage return must still count as the end of the line. The
    // clock line begins 14 characters in, after "* B" and ":LOGBOOK:" with their newlines, and the
    // result is that position.
    const std::u16string running = u"* B\n:LOGBOOK:\nCLOCK: [2026-12-19 Sat 10:00]  \r\n:END:\n";
    const std::u16string text = closed + running;
    EXPECT_EQ(ClockText::findRunning(text, start), closed.size() + 14);
    EXPECT_EQ(ClockText::findRunning(closed, start), std::u16string::npos);
    EXPECT_EQ(ClockText::findRunning(u"CLOCK: [2026-12-19 Sat 10:00]", start), 0u); // at the very end
    // The third argument is where the search begins. One character past the start of the running
    // line is too late to find it, and the search does not go back.
    EXPECT_EQ(ClockText::findRunning(text, start, closed.size() + 15), std::u16string::npos);
}

} // namespace
} // namespace quivane
