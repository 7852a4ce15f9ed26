/*
 * Checks the JSON snapshots made for the widgets and the file handling beneath them, using real
 * files in temporary folders. Snapshots are encoded and decoded again, and the output is also
 * compared with fixed text, so a change made to both directions at once still shows. The
 * replacement tests hold that a file keeps its old bytes until `putInPlace`, and the sweeping test
 * that leftovers are judged by name, process id and file type.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Widgets/HabitSnapshot.h"
#include "OrgApp/WidgetFiles/WidgetData.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Gives a test a folder of its own and removes it with all its contents when the scope ends, also
// when an `ASSERT_` leaves the test early.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // `mkdtemp` writes the unique name over the X's in place, so the pattern has to be a
        // writable string of our own.
        std::string pattern = (fs::temp_directory_path() / "widget-data-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

// For valid colour texts only: the result is dereferenced without a check.
RGBA hex(std::u16string_view text) {
    return *RGBA::fromHex(text);
}

HabitSnapshot run(const ThemeSpec& theme) {
    Habit habit;
    // Days are absolute day numbers: 738949 is 2024-03-04, and the two done dates are the two days
    // before it.
    habit.scheduled = 738949;
    habit.scheduledRepeat = 1;
    habit.doneDates = {738947, 738948};
    habit.repeatType = u".+";
    return HabitSnapshot::make(std::vector<HabitSnapshot::Entry>{{u"Run", u"/notes/a.org", 120, habit}},
                               theme);
}

std::string bytes(const fs::path& file) {
    return *WidgetData::readBytes(file);
}

// Nanoseconds are compared as well as seconds, so a rewrite within the same second can be noticed.
std::pair<std::int64_t, std::int64_t> mtime(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

TEST(HabitSnapshot, IsWrittenByteForByteAndOnlyWhenItChanged) {
    TempFolder temp;
    const fs::path file = temp.path / "Data" / "Widgets" / "habits.json";
    ThemeSpec theme;
    theme.light[u"habit-clear"] = hex(u"#0000ff");
    theme.dark[u"habit-clear"] = hex(u"#00008b");
    const HabitSnapshot snapshot = run(theme);
    EXPECT_EQ(snapshot.habits[0].id(), u"/notes/a.org:120");

    // The missing folders are made on the first write, the Widgets folder
    // for this user only.
    EXPECT_TRUE(snapshot.write(file));
    // The keys stand in alphabetical order at every level, without spaces and with slashes
    // unescaped. The missing deadline leaves no key.
    EXPECT_EQ(bytes(file),
              R"({"colors":{"habit-clear":{"dark":"#00008b","light":"#0000ff"}},"habits":[{"habit":)"
              R"({"doneDates":[738947,738948],"repeatType":".+","scheduled":738949,)"
              R"("scheduledRepeat":1},"offset":120,"path":"/notes/a.org","title":"Run"}]})");
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(HabitSnapshot::read(file), snapshot);

    const auto before = mtime(file);
    // Puts time between the two writes, so that a second write to the file would show as a later
    // modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(snapshot.write(file));
    EXPECT_EQ(mtime(file), before);

    // Any change of a value is written.
    HabitSnapshot later = snapshot;
    later.habits[0].habit.doneDates.push_back(738949);
    EXPECT_TRUE(later.write(file));
    EXPECT_EQ(HabitSnapshot::read(file), later);
}

TEST(HabitSnapshot, AFileThatDoesNotReadIsReplaced) {
    TempFolder temp;
    const fs::path file = temp.path / "habits.json";
    const HabitSnapshot empty = HabitSnapshot::make(std::vector<HabitSnapshot::Entry>{}, ThemeSpec());
    // Three ways to fail: no JSON at all, a missing `colors` key, and an entry that lacks its
    // other fields. In each case reading gives nothing and the next write replaces the file.
    for (const char* old : {"{not json", R"({"habits":[]})", R"({"colors":{},"habits":[{"title":"Run"}]})"}) {
        SCOPED_TRACE(old);
        std::ofstream(file) << old;
        EXPECT_EQ(HabitSnapshot::read(file), std::nullopt);
        EXPECT_TRUE(empty.write(file));
        EXPECT_EQ(bytes(file), R"({"colors":{},"habits":[]})");
    }
    // Without a path there is nowhere to write, which counts as nothing written rather than as an
    // error.
    EXPECT_FALSE(empty.write(std::nullopt));
    EXPECT_EQ(HabitSnapshot::read(std::nullopt), std::nullopt);
    EXPECT_EQ(HabitSnapshot::read(temp.path / "missing.json"), std::nullopt);
}

TEST(HabitSnapshot, FacesTakeTheOtherAppearanceWhenOneLacksThem) {
    ThemeSpec theme;
    theme.dark[u"habit-ready"] = hex(u"#112233");
    theme.light[u"habit-alert"] = RGBA{1, 0, 0, 0.5};
    theme.dark[u"habit-alert"] = hex(u"#00ff00");
    const HabitSnapshot s = run(theme);
    EXPECT_EQ(s.colors.size(), 2u);
    // Only the dark theme has this colour, so it fills both faces; the light face comes first in
    // the pair.
    EXPECT_EQ(s.colors.at(u"habit-ready"), (AgendaSnapshot::Hex{u"#112233", u"#112233"}));
    // The alpha of 0.5 becomes 0.5 × 255 = 127.5, rounded to 128, which is the `80` at the end. An
    // opaque colour gets no alpha digits.
    EXPECT_EQ(s.colors.at(u"habit-alert"), (AgendaSnapshot::Hex{u"#ff000080", u"#00ff00"}));
}

TEST(HabitSnapshot, AHabitWithoutADeadlineHasNoDeadlineKey) {
    HabitSnapshot s = run(ThemeSpec());
    EXPECT_EQ(s.encode().find("deadline"), std::string::npos);
    s.habits[0].habit.deadlineDay = 738950;
    const std::optional<HabitSnapshot> back = HabitSnapshot::decode(s.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->habits[0].habit.deadlineDay, 738950);
}

// The id of a process that has ended: a child that exits at once, reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    // `_exit` ends the child without running exit handlers or flushing the output buffers it
    // copied from the test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Once the child is reaped its id names no process, until the system hands the number out
    // again.
    return child;
}

// What a killed program left beside the snapshots goes when the folder is
// swept; a running program's files, and every other name, stay.
TEST(WidgetData, LeftoversOfEndedProgramsAreRemoved) {
    TempFolder temp;
    const fs::path& folder = temp.path;
    const std::string dead = std::to_string(endedProcess());
    const std::string live = std::to_string(::getpid());
    std::ofstream(folder / "agenda.json") << "old";
    // This process's own replacement, waiting with the version it replaces kept.
    WidgetData::Replacement waiting(folder / "agenda.json", {"new"});
    std::vector<fs::path> own;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        own.push_back(e.path());
    // The file itself, the new text waiting beside it and the kept old version.
    ASSERT_EQ(own.size(), 3u);

    // A name goes if it has something before the marker and the id of an ended process after it;
    // `ready` and `kept` also need one more number. The rows that stay each break a rule: a live
    // process, nothing before `.tmp-`, an id that is missing, signed, zero-led, followed by a
    // letter or too large for 64 bits, a counter that is missing or doubled, or an unknown marker.
    // `x.tmp-7.tmp-` shows that the last marker is the one read.
    const struct {
        std::string name;
        bool goes;
    } cases[] = {
        {"agenda.json.ready-" + dead + "-1", true},
        {"agenda.json.kept-" + dead + "-12", true},
        {"habits.json.tmp-" + dead, true},
        {"x.tmp-7.tmp-" + dead, true},
        {"agenda.json.ready-" + live + "-9", false},
        {"agenda.json.kept-" + live + "-9", false},
        {"habits.json.tmp-" + live, false},
        {".tmp-" + dead, false},
        {"habits.json.tmp-", false},
        {"habits.json.tmp-0" + dead, false},
        {"habits.json.tmp-+" + dead, false},
        {"habits.json.tmp-" + dead + "x", false},
        {"habits.json.tmp-99999999999999999999", false},
        {"agenda.json.ready-" + dead, false},
        {"agenda.json.ready-" + dead + "-", false},
        {"agenda.json.kept-" + dead + "-1-2", false},
        {"agenda.json.kept--" + dead + "-1", false},
        {"agenda.json.old-" + dead + "-1", false},
    };
    for (const auto& c : cases)
        std::ofstream(folder / c.name) << "x";
    // Of the shape but no regular file, or not in the folder itself.
    const std::string link = "clock.json.tmp-" + dead, inner = "inner.tmp-" + dead;
    // The link leads to a regular file, so a check that followed links would take it for one and
    // remove it.
    fs::create_symlink(folder / "agenda.json", folder / link);
    fs::create_directory(folder / ("sub.kept-" + dead + "-1"));
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "sub" / inner) << "x";

    // The result is the number of files removed: the four rows marked true.
    EXPECT_EQ(WidgetData::removeLeftovers(folder), 4);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.goes) << c.name;
    for (const fs::path& file : own)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_TRUE(fs::is_directory(folder / ("sub.kept-" + dead + "-1")));
    EXPECT_TRUE(fs::exists(folder / "sub" / inner));
    // The sweep left both files of the waiting replacement, so it can still be completed.
    waiting.putInPlace();
    EXPECT_EQ(bytes(folder / "agenda.json"), "new");
    // A missing folder holds nothing to remove and is no error.
    EXPECT_EQ(WidgetData::removeLeftovers(temp.path / "missing"), 0);
}

// A replacement whose text is handed over piece by piece holds those pieces
// in order once put in place; one whose writing fails leaves the file as it
// was and nothing beside it, and the failure goes on to its caller.
TEST(WidgetData, AReplacementWrittenAsItIsMadeKeepsTheFileUntilItIsWhole) {
    TempFolder temp;
    const fs::path file = temp.path / "agenda.json";
    std::ofstream(file) << "old";
    const auto names = [&] {
        std::vector<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(temp.path))
            out.push_back(e.path().filename().string());
        return out;
    };
    // The writer runs inside the constructor, so its exception comes out of the constructor, after
    // a first piece was already handed over.
    EXPECT_THROW(WidgetData::Replacement(file,
                                         [](const WidgetData::Replacement::Put& put) {
                                             put("{\"days\":");
                                             throw std::runtime_error("no more");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(names(), std::vector<std::string>{"agenda.json"});
    EXPECT_EQ(bytes(file), "old");

    // The empty piece adds nothing and does not end the text.
    WidgetData::Replacement streamed(file, [](const WidgetData::Replacement::Put& put) {
        for (const char* piece : {"{\"days\":[", "", "1,2", "]}"})
            put(piece);
    });
    // All pieces have been handed over by now, but the file changes only with `putInPlace`.
    EXPECT_EQ(bytes(file), "old");
    streamed.putInPlace();
    EXPECT_EQ(bytes(file), "{\"days\":[1,2]}");
}

TEST(WidgetSnapshots, ClockAndTemplateFormats) {
    // Fields without a value are left out, so an empty clock is an empty object, and that object
    // reads back as an empty clock.
    EXPECT_EQ(ClockSnapshot{}.encode(), "{}");
    EXPECT_EQ(ClockSnapshot::decode("{}"), ClockSnapshot{});
    const ClockSnapshot clock{u"Write report", Instant{std::chrono::seconds(1714634100)}, u"Plan"};
    EXPECT_EQ(clock.encode(),
              R"({"last":"Plan","running":"Write report","startedAt":"2024-05-02T07:15:00Z"})");
    EXPECT_EQ(ClockSnapshot::decode(clock.encode()), clock);
    // One unreadable date fails the whole snapshot instead of being dropped, and so does a
    // template without a name below.
    EXPECT_EQ(ClockSnapshot::decode(R"({"startedAt":"yesterday"})"), std::nullopt);

    const TemplateList list{{{u"t", u"Todo"}}};
    EXPECT_EQ(list.encode(), R"({"templates":[{"key":"t","name":"Todo"}]})");
    EXPECT_EQ(TemplateList::decode(list.encode()), list);
    EXPECT_EQ(TemplateList::decode(R"({"templates":[{"key":"t"}]})"), std::nullopt);
}

} // namespace
} // namespace quivane
