/*
 * Checks how clocked tasks are found again, remembered, resolved after idle time and summed into
 * reports, all on small Org texts written inside the tests. Files are played by an in-memory map,
 * and instants are built from plain calendar fields, so no result depends on the disk, the current
 * time or the local zone. The tests share no state and can run in any order. The longest one edits
 * a document step by step and compares trackers that keep state between versions with a scan of
 * the whole text, so text, tree and trackers must move forward together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "OrgCore/Commands/Clock/ClockHistory.h"
#include "OrgCore/Commands/Clock/ClockReport.h"
#include "OrgCore/Commands/Clock/ClockResolution.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// Gives a UTC instant. The fields are not range-checked here: an hour of 25 simply rolls into the
// next day.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    // The date becomes whole days since the epoch and the time is added as durations, so no
    // daylight shift can enter. This is why the results can be compared with dates read under
    // CalendarContext::utc().
    return Instant(sys_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) + minutes(mi) +
                   seconds(s));
}

// Stands in for the file system, keyed by full path. A path that was never added behaves as a
// deleted file.
struct Disk {
    std::map<std::u16string, std::u16string> files;
    // The returned function captures this, so the Disk must outlive it. It looks the path up at
    // each call, so files added after reader() was called are seen too.
    ClockHistory::Reader reader() const {
        return [this](const std::u16string& path) -> std::optional<std::u16string> {
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

} // namespace

TEST(ClockTask, FoundByIdThenPositionThenTitle) {
    const std::u16string text = u"* One\n* Two\n:PROPERTIES:\n:ID: abc\n:END:\n* Three\n";
    // The offset points inside the heading line, at 8, while the heading starts at 6. The expected
    // ordinal 1 counts headings from zero in text order: One is 0, Two is 1.
    const auto task = ClockTask::at(text.find(u"Two"), text, u"/n/a.org");
    ASSERT_TRUE(task);
    EXPECT_EQ(*task, (ClockTask{u"/n/a.org", u"Two", 1, u"abc"}));
    // Moved: found by ID.
    const std::u16string moved = u"* Zero\n* One\n* Three\n* Two\n:PROPERTIES:\n:ID: abc\n:END:\n";
    // Position 1 now holds One, so only the ID can lead to the heading at offset 21.
    EXPECT_EQ(task->locate(moved), static_cast<std::int64_t>(moved.find(u"* Two")));
    // ID gone: position and title, then the first heading of that title.
    const std::u16string plain = u"* One\n* Two\n* Three\n";
    // No heading carries the ID here, but the one at ordinal 1 still has the title Two, and it
    // starts right after the six units of "* One" and its line break.
    EXPECT_EQ(task->locate(plain), 6);
    // Ordinal 1 is now Renamed, so a position whose title differs is refused and the title search
    // finds offset 0.
    EXPECT_EQ(task->locate(u"* Two\n* Renamed\n"), 0);
    // With ID and title both gone, the matching position alone must not be enough, or time would
    // be booked on an unrelated heading.
    EXPECT_EQ(task->locate(u"* One\n* Renamed\n"), std::nullopt);
    // Refreshing rebuilds the task from the heading that was found, so the stale ID is dropped
    // rather than carried along.
    EXPECT_EQ(task->refreshed(plain), (ClockTask{u"/n/a.org", u"Two", 1, std::nullopt}));
    // Offset 0 lies in the text before the first heading, which belongs to no task.
    EXPECT_EQ(ClockTask::at(0, u"pre\n* A\n", u"x"), std::nullopt);
}

TEST(ClockTask, Json) {
    const ClockTask task{u"/n/a.org", u"Write", 3, u"id-1"};
    // The keys come out in alphabetical order because nlohmann::json keeps its objects sorted, so
    // this comparison does not depend on the order in which toJson sets them.
    EXPECT_EQ(task.toJson().dump(), R"({"id":"id-1","ordinal":3,"path":"/n/a.org","title":"Write"})");
    EXPECT_EQ(ClockTask::fromJson(task.toJson()), task);
    // A null ID reads the same as no ID at all.
    EXPECT_EQ(ClockTask::fromJson(nlohmann::json::parse(R"({"path":"p","title":"t","ordinal":0,"id":null})")),
              (ClockTask{u"p", u"t", 0, std::nullopt}));
    // A missing title rejects the whole object; it is not filled in with an empty one.
    EXPECT_EQ(ClockTask::fromJson(nlohmann::json::parse(R"({"path":"p","ordinal":0})")), std::nullopt);
    // A fractional ordinal is refused, not cut down to 1.
    EXPECT_EQ(ClockTask::fromJson(nlohmann::json::parse(R"({"path":"p","title":"t","ordinal":1.5})")),
              std::nullopt);
}

TEST(ClockHistory, PushDeduplicatesAndCaps) {
    Disk disk;
    // Each task used below has its heading here, so an entry that disappears does so because of
    // the cap or the duplicate rule, not because it cannot be found.
    disk.files[u"/a.org"] = u"* A1\n* A2\n* A3\n* A4\n* A5\n* A6\n";
    auto task = [](std::u16string title, std::int64_t n) {
        return ClockTask{u"/a.org", std::move(title), n, {}};
    };
    std::vector<ClockTask> history{task(u"A1", 0), task(u"A2", 1), task(u"A3", 2), task(u"A4", 3),
                                   task(u"A5", 4)};
    // Pushing a task that is already listed moves it to the front. The others keep their order and
    // the count stays at five.
    EXPECT_EQ(ClockHistory::push(task(u"A3", 2), history, 5, disk.reader()),
              (std::vector<ClockTask>{task(u"A3", 2), task(u"A1", 0), task(u"A2", 1), task(u"A4", 3),
                                      task(u"A5", 4)}));
    // Six tasks would exceed the cap of 5, so the oldest, A5, falls off the end.
    EXPECT_EQ(ClockHistory::push(task(u"A6", 5), history, 5, disk.reader()),
              (std::vector<ClockTask>{task(u"A6", 5), task(u"A1", 0), task(u"A2", 1), task(u"A3", 2),
                                      task(u"A4", 3)}));
    // A cap of 0 still keeps the task just pushed.
    EXPECT_EQ(ClockHistory::push(task(u"A6", 5), history, 0, disk.reader()),
              (std::vector<ClockTask>{task(u"A6", 5)}));
    // A deleted file's entries go.
    history.push_back(ClockTask{u"/gone.org", u"X", 0, {}});
    // Five old entries plus the new one make 6. The cap of 10 leaves room for a seventh, so only
    // the missing file can explain why X is absent.
    EXPECT_EQ(ClockHistory::push(task(u"A6", 5), history, 10, disk.reader()).size(), 6u);
}

TEST(ClockHistory, SelectionAndLines) {
    Disk disk;
    // Write report has no category of its own and falls back to the file name, notes. C sits below
    // B and takes errands from it.
    disk.files[u"/n/notes.org"] =
        u"* TODO [#A] Write report\n* B\n:PROPERTIES:\n:CATEGORY: errands\n:END:\n** C\n";
    const ClockTask a{u"/n/notes.org", u"Write report", 0, {}};
    const ClockTask b{u"/n/notes.org", u"B", 1, {}};
    const ClockTask c{u"/n/notes.org", u"C", 2, {}};
    // The category is padded so that the heading text starts at column 14: notes plus nine spaces
    // here, errands plus seven below.
    EXPECT_EQ(ClockHistory::line(a, disk.files[u"/n/notes.org"]), u"notes         TODO [#A] Write report");
    EXPECT_EQ(ClockHistory::line(c, disk.files[u"/n/notes.org"]), u"errands       C"); // inherited category
    // A category longer than the column is kept whole and followed by two spaces, so it shifts the
    // heading text instead of being cut.
    EXPECT_EQ(ClockHistory::line(a, u"#+CATEGORY: averyverylongcategory\n* Write report\n"),
              u"averyverylongcategory  Write report");

    // A default task with an empty history and no current task gives no choices at all, rather
    // than a list of one.
    EXPECT_EQ(ClockHistory::selection(a, std::nullopt, std::nullopt, {}, disk.reader()), std::nullopt);
    const auto choices = ClockHistory::selection(a, std::nullopt, b, {c, c, b, c}, disk.reader());
    ASSERT_TRUE(choices);
    std::u32string keys;
    for (const auto& choice : *choices)
        keys += choice.key;
    // The four history entries name only two different tasks, yet three numbered choices remain. A
    // task can therefore appear more than once among the recent ones, and may also repeat the
    // current task.
    EXPECT_EQ(keys, U"dc123");
    EXPECT_EQ((*choices)[0].section, u"Default Task");
    EXPECT_EQ((*choices)[1].section, u"Current Clocking Task");
    EXPECT_EQ((*choices)[2].section, u"Recent Tasks");
    const auto menu = ClockHistory::fastSelection(*choices);
    ASSERT_EQ(menu.items.size(), 3u + 5u * 2); // three labels, five options each with a newline
    EXPECT_EQ(menu.items[0], FastSelection::label(u"Default Task"));
    // Each section's label comes before its first option, so the first choice sits at index 1.
    EXPECT_EQ(menu.items[1], FastSelection::option(U'd', u"notes         TODO [#A] Write report"));
}

TEST(ClockResolution, Plans) {
    using namespace ClockResolution;

    // The clock runs from 9:00, was last known to be in use at 10:00, and the question is asked at
    // 10:30. The plans below divide that half hour.
    const Instant lastValid = at(2024, 5, 1, 10, 0);
    const Instant now = at(2024, 5, 1, 10, 30); // 30 idle minutes
    // Fixes the three instants so that each case names only what it varies. The parameter from is
    // the start of the running clock.
    auto plan = [&](char32_t key, std::optional<std::int64_t> minutes, bool active = false,
                    bool clockingIn = false, Instant from = at(2024, 5, 1, 9, 0)) {
        return ClockResolution::plan(key, minutes, from, lastValid, now, active, clockingIn, std::nullopt);
    };
    const auto plus = [](Instant t, int m) { return t + std::chrono::minutes(m); };
    // Keeping all 30 minutes reaches exactly now, so nothing has to be cut out and the clock just
    // resumes. If it is already active, as in the next case, even that step is dropped.
    EXPECT_EQ(plan(U'k', 30), (Plan{{Step::resuming()}, {}, false, false}));
    EXPECT_EQ(plan(U'k', 30, true), Plan{});
    // Ten minutes are kept: out at 10:10, in again at 10:30, and the 20 minutes between are not
    // counted.
    EXPECT_EQ(plan(U'k', 10), (Plan{{Step::out(plus(lastValid, 10)), Step::in(now)}, {}, false, false}));
    // The capital key closes at the same 10:10 but does not clock in again.
    EXPECT_EQ(plan(U'K', 10), (Plan{{Step::out(plus(lastValid, 10))}, plus(lastValid, 10), true, false}));
    EXPECT_EQ(plan(U'K', 30), (Plan{{Step::out(now)}, {}, false, false}));
    // Here the minutes count back from now: out at 10:00, in at 10:20.
    EXPECT_EQ(plan(U'g', 10), (Plan{{Step::out(lastValid), Step::in(plus(now, -10))}, {}, false, false}));
    // Zero is a case of its own: the new clock starts at 10:00, where the old one ended, not at
    // 10:30.
    EXPECT_EQ(plan(U'g', 0), (Plan{{Step::out(lastValid), Step::in(lastValid)}, {}, false, false}));
    EXPECT_EQ(plan(U'G', 10), (Plan{{Step::out(lastValid)}, std::nullopt, true, false}));
    // The whole idle half hour is dropped. The capital form below closes at 10:00 and starts
    // nothing.
    EXPECT_EQ(plan(U's', {}), (Plan{{Step::out(lastValid), Step::in(now)}, {}, false, false}));
    EXPECT_EQ(plan(U'S', {}), (Plan{{Step::out(lastValid)}, lastValid, true, false}));
    EXPECT_EQ(plan(U'C', {}), (Plan{{Step::cancelling()}, {}, false, false}));
    // No clock is touched; only the last field is set. The capital form also clocks out first, at
    // now.
    EXPECT_EQ(plan(U'j', {}), (Plan{{}, {}, false, true}));
    EXPECT_EQ(plan(U'J', {}), (Plan{{Step::out(now)}, {}, false, true}));
    // These two keys leave everything as it is, which is expressed as an empty plan.
    EXPECT_EQ(plan(U'i', {}), Plan{});
    EXPECT_EQ(plan(U'q', {}), Plan{});
    // Barely started: 30 seconds before the idle stretch.
    const Instant early = lastValid - std::chrono::seconds(30);
    // Closing at 10:00 would leave an entry of only 30 seconds, so the clock is cancelled instead
    // of closed. The step that starts the new clock at now is unaffected.
    EXPECT_EQ(plan(U's', {}, false, false, early),
              (Plan{{Step::cancelling(), Step::in(now)}, {}, false, false}));
    EXPECT_EQ(plan(U'S', {}, false, false, early), (Plan{{Step::cancelling()}, {}, false, false}));
    // While clocking in elsewhere.
    EXPECT_EQ(plan(U'k', 10, false, true), (Plan{{Step::out(plus(lastValid, 10))}, {}, false, false}));
    // Another clock is about to start, so neither key restarts this one and both give the same
    // plan. The instant and the flag that the capital key sets otherwise stay empty too.
    EXPECT_EQ(plan(U'K', 10, false, true), (Plan{{Step::out(plus(lastValid, 10))}, {}, false, false}));

    // Returns the message as text, so a call that does not throw shows up as a plain mismatch with
    // "no failure".
    auto failure = [&](char32_t key, std::optional<std::int64_t> minutes) {
        try {
            plan(key, minutes);
        } catch (const Failure& f) {
            return utf16ToUtf8(f.message());
        }
        return std::string("no failure");
    };
    // 40 minutes after 10:00 is 10:40, later than now.
    EXPECT_EQ(failure(U'k', 40), "RESOLVE-TO must refer to a time in the past");
    // Minus five minutes counted back from 10:30 gives 10:35, which is also in the future.
    EXPECT_EQ(failure(U'g', -5), "RESOLVE-TO must refer to a time in the past");
    EXPECT_EQ(failure(U'k', std::nullopt), "Unexpected, please report this as a bug");

    EXPECT_EQ(input(U'k'), (Input{Input::Kind::minutes, u"Keep how many minutes"}));
    EXPECT_EQ(input(U'T'), (Input{Input::Kind::date, u""}));
    EXPECT_EQ(input(U's'), std::nullopt);
    // The 59 extra seconds are cut off, not rounded up. A default of 31 would mean 10:31, past the
    // present moment of 10:30:59, and the plan would refuse it.
    EXPECT_EQ(defaultMinutes(lastValid, now + std::chrono::seconds(59)), 30);
    EXPECT_EQ(keys().size(), 13u);
    EXPECT_EQ(menu().items.size(), 26u);
}

TEST(ClockResolution, OpenClocksAndDates) {
    // Only the first line is running. The second has an end stamp, and the third is followed by a
    // note, which is enough to disqualify it.
    const std::u16string text = u"* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n"
                                u"CLOCK: [2024-05-01 Wed 08:00]--[2024-05-01 Wed 09:00] =>  1:00\n:END:\n"
                                u"* B\nCLOCK: [2024-05-02 Thu 09:30] note\n";
    // A result holds the stamp without its brackets and the offset of the keyword, 14 here: four
    // units for the heading line and ten for the drawer line.
    EXPECT_EQ(ClockResolution::openClocks(text),
              (std::vector<ClockResolution::OpenClock>{
                  {u"2024-05-01 Wed 09:30", static_cast<std::int64_t>(text.find(u"CLOCK"))}}));
    EXPECT_EQ(ClockResolution::date(u"2024-05-01 Wed 09:30", CalendarContext::utc()), at(2024, 5, 1, 9, 30));
    EXPECT_EQ(ClockResolution::date(u"not a stamp", CalendarContext::utc()), std::nullopt);
}

// The quick filter must never miss a running line, wherever it sits, and
// reads UTF-16 and UTF-8 alike.
TEST(ClockResolution, MayHoldOpenClocksFindsEveryRunningLine) {
    struct Case {
        std::string text;
        bool open;
    };
    const std::string closed = "CLOCK: [2024-05-01 Wed 08:00]--[2024-05-01 Wed 09:00] =>  1:00\n";
    // A true answer only means that a full scan is worth doing: the case with "[x]" passes
    // although x is no date. A false answer must be reliable, since a caller may skip the scan on
    // it.
    const std::vector<Case> cases = {
        {"", false},
        {"CLOCK: [", false},                     // the key alone, no stamp end
        {"CLOCK: [2024-05-01 Wed 09:30]", true}, // at the very start, no line end
        {"x\nCLOCK: [2024-05-01 Wed 09:30]\n", true},
        {closed, false},
        {closed + closed + "  CLOCK: [2024-05-02 Thu 10:00]   \n", true}, // after closed ones
        {"CLOCK:: [CLOCK: [x]\n", true},                                  // a near miss just before the key
        {"CLOCK: [no end\nCLOCK: [\n", false},                            // the stamp's end on another line
        {"CLOCK: [é]", true}, // non-ASCII units under the key's last place
        {std::string(5000, 'C') + "CLOCK: [2024-05-01 Wed 09:30]", true},
        {"clock: [2024-05-01 Wed 09:30]\n", false},
    };
    for (const Case& c : cases) {
        // One case is over 5000 characters long, so the trace shows just the beginning.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(ClockResolution::mayHoldOpenClocks(std::string_view(c.text)), c.open);
        // The same text has different unit counts in the two encodings, as é takes two bytes in
        // UTF-8 and one unit in UTF-16, yet the answers must agree.
        EXPECT_EQ(ClockResolution::mayHoldOpenClocks(std::u16string_view(utf8ToUtf16(c.text))), c.open);
    }
}

// A document edited as an open file is (each edit reparsed around its place,
// sharing the untouched sections): the running lines, and whether the text
// may hold one, kept from one version to the next are what a fresh scan of
// the whole text finds, in LF and CR LF.
TEST(ClockResolution, TrackedOpenClocksEqualAFreshScanAfterEveryEdit) {
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const std::u16string running = u"CLOCK: [2024-05-01 Wed 09:30]";
        const std::u16string closing = u"--[2024-05-01 Wed 10:00] =>  0:30";
        // Three running lines in different places: before any heading, inside a drawer, and
        // indented with trailing spaces under a nested heading.
        std::u16string text = running + nl + u"Before any heading." + nl + u"* A" + nl + u":LOGBOOK:" + nl +
                              running + nl + u":END:" + nl + u"* B" + nl + u"Words." + nl + u"** C" + nl +
                              u"  " + running + u"  " + nl + u"* D" + nl + u"Last.";
        OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        // Each tracker remembers its previous update, so plain text and chunks need a pair each.
        // With a shared one, the second call would meet a state already brought up to date and
        // prove nothing.
        ClockResolution::OpenClocksTracker tracker, chunkTracker;
        ClockResolution::MayHoldOpenClocksTracker filter, chunkFilter;
        const auto edit = [&](std::int64_t start, std::int64_t end, const std::u16string& replacement) {
            const TextEdit change{{start, end}, replacement};
            // Reparse takes the tree and the text from before the change, because the edit's
            // offsets refer to that text. Applying the change first would pair old offsets with
            // new text.
            tree = OrgParser::reparse(tree, text, change, OrgSettings::defaults());
            text = change.apply(text);
        };
        // An ASSERT cannot be used in a lambda that returns a value, so a missing string is only
        // recorded as a failure and the function goes on to return -1.
        const auto find = [&](std::u16string_view what, std::size_t from = 0) {
            const auto at = text.find(what, from);
            EXPECT_NE(at, std::u16string::npos) << utf16ToUtf8(what);
            return static_cast<std::int64_t>(at);
        };
        // Must run after an edit for the trackers to see it. Edits made between two calls reach
        // them as one jump, which some steps below do on purpose.
        const auto expectFresh = [&](const std::string& step) {
            EXPECT_EQ(tracker.update(text, tree), ClockResolution::openClocks(text)) << step;
            EXPECT_EQ(filter.update(text, tree), ClockResolution::mayHoldOpenClocks(text)) << step;
            // The same read from the chunks a document holds its text in.
            const ChunkedText chunks(text);
            EXPECT_EQ(chunkTracker.update(chunks, tree), ClockResolution::openClocks(text)) << step;
            EXPECT_EQ(chunkFilter.update(chunks, tree), ClockResolution::mayHoldOpenClocks(text)) << step;
        };
        expectFresh("first scan");
        // This is a second update with the same text and tree, so it also shows that an unchanged
        // document keeps its three results.
        ASSERT_EQ(tracker.update(text, tree).size(), 3u);
        edit(find(u"Words."), find(u"Words."), u"More ");
        expectFresh("typing between running lines");
        // Typed at the top and at the end between two looks: the sections
        // between, holding running lines, are the same nodes, moved.
        edit(find(u"Before"), find(u"Before"), u"Top ");
        edit(find(u"Last."), find(u"Last."), u"End ");
        expectFresh("typed at both ends");
        // The new heading Z takes over the rest of the text that stood before the first heading,
        // and all later sections move down.
        edit(find(u"Before"), find(u"Before"), u"Much text " + nl + u"* Z" + nl);
        expectFresh("a heading inserted above them all");
        // The search starts at the drawer because the same running line also stands at the very
        // start of the text.
        const std::int64_t second = find(running, find(u":LOGBOOK:"));
        // An insertion directly after the stamp turns the line into a closed clock without
        // touching the characters already there.
        edit(second + static_cast<std::int64_t>(running.size()), second + static_cast<std::int64_t>(running.size()),
             closing);
        expectFresh("a running line closed");
        edit(find(u"Last."), find(u"Last."), running + nl);
        expectFresh("a running line added in the last section");
        // The cut ends just before D, so it removes B together with its child C and the indented
        // running line.
        edit(find(u"* B"), find(u"* D"), u"");
        expectFresh("sections holding one deleted");
        // Only the line's characters go; its line break stays, so the text now begins with an
        // empty line.
        edit(0, static_cast<std::int64_t>(running.size()), u"");
        expectFresh("the line before any heading emptied");
        // The trackers still hold results from the previous version and must let go of all of
        // them.
        edit(0, static_cast<std::int64_t>(text.size()), u"");
        expectFresh("everything deleted");

        // Random edits that make, close and break running lines and headings.
        const std::u16string pieces[] = {u"x", nl, nl + u"* Fresh" + nl, running + nl, closing, u"]", u"CLOCK: [",
                                         u":LOGBOOK:" + nl, u"*** "};
        // Fixed seeds make a failing step repeatable, and LF and CR LF each get their own
        // sequence.
        std::mt19937 random(crlf ? 5 : 9);
        // Stops at the first failure, since later steps would only repeat it from a state already
        // known to differ.
        for (int step = 0; step < 300 && !HasFailure(); ++step) {
            const auto size = static_cast<std::uint32_t>(text.size());
            // The extra one allows an insertion at the very end. With CR LF, the place can also
            // fall between the two characters of a line break.
            const std::int64_t at = size ? random() % (size + 1) : 0;
            // About one edit in three removes up to 29 units, limited to what is left after the
            // position.
            const std::int64_t removed =
                random() % 3 == 0 ? std::min<std::int64_t>(random() % 30, size - at) : 0;
            // A quarter of the replacements are empty. When nothing is removed either, the edit
            // changes nothing, and the trackers must cope with that as well.
            edit(at, at + removed, random() % 4 == 0 ? u"" : pieces[random() % std::size(pieces)]);
            expectFresh("random step " + std::to_string(step));
        }
    }
}

TEST(ClockReport, EntriesAndSums) {
    // Only three of the six clock lines count. The one before any heading, the one without an end
    // and the one whose day is written "Mo" give no entry.
    const std::u16string text =
        u"CLOCK: [2024-01-01 Mon 08:00]--[2024-01-01 Mon 09:00] =>  1:00\n"
        u"* COMMENT Meeting\nCLOCK: [2024-01-07 Sun 09:00]--[2024-01-07 Sun 10:05] =>  1:05\n"
        u"** Child\nCLOCK: [2024-01-08 Mon 09:00]--[2024-01-08 Mon 21:00] => 12:00\n"
        u"CLOCK: [2024-01-08 Mon 09:00]\nCLOCK: [2024-01-08 Mo 09:00]--[2024-01-08 Mo 10:00] =>  1:00\n"
        u"* COMMENT\nCLOCK: [2024-01-14 Sun 09:00]--[2024-01-14 Sun 09:30] =>  0:30\n";
    const auto list = ClockReport::entries(text, OrgSettings::defaults());
    const auto meeting = static_cast<std::int64_t>(text.find(u"* COMMENT Meeting"));
    const auto child = static_cast<std::int64_t>(text.find(u"** Child"));
    const auto comment = static_cast<std::int64_t>(text.find(u"* COMMENT\n"));
    // The word COMMENT is not part of the title, so a heading with nothing else has an empty one.
    // The child's 720 minutes are not added to Meeting, which keeps its own 65.
    EXPECT_EQ(list, (std::vector<ClockReport::Entry>{{u"2024-01-07", u"Meeting", 65, meeting},
                                                     {u"2024-01-08", u"Child", 720, child},
                                                     {u"2024-01-14", u"", 30, comment}}));
    // Both bounds are inclusive: entries on the 8th and on the 14th stay, the one on the 7th goes.
    EXPECT_EQ(ClockReport::byHeading(list, u"2024-01-08", u"2024-01-14"),
              (std::vector<ClockReport::HeadingTotal>{{child, u"Child", 720}, {comment, u"", 30}}));
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 100;
    // 60 plus big is 40 below the largest value and still fits. Another 50 would pass it by 10, so
    // that entry is left out of the sum, which neither wraps nor gets raised to the maximum.
    EXPECT_EQ(ClockReport::byHeading({{u"2024-01-08", u"Long", 60, 0},
                                      {u"2024-01-08", u"Long", big, 0},
                                      {u"2024-01-09", u"Long", 50, 0}},
                                     std::nullopt, std::nullopt),
              (std::vector<ClockReport::HeadingTotal>{{0, u"Long", big + 60}}));
    EXPECT_EQ(ClockReport::hours(0), u"0:00");
    EXPECT_EQ(ClockReport::hours(59), u"0:59");
    // Hours are not folded into days.
    EXPECT_EQ(ClockReport::hours(1440), u"24:00");
    EXPECT_EQ(ClockReport::isoWeek(u"2024-01-01"), u"2024-W01");
    // An ISO week belongs to the year of its Thursday, here 31 December 2020, so this January
    // Sunday counts in the year before.
    EXPECT_EQ(ClockReport::isoWeek(u"2021-01-03"), u"2020-W53");
    // Text that is no date comes back unchanged.
    EXPECT_EQ(ClockReport::isoWeek(u"someday"), u"someday");
}

TEST(ClockReport, WeeklyReport) {
    // Deliberately out of date order. The two Write entries come from different headings but share
    // day and title, so the report joins them into one row of 45 minutes.
    const std::vector<ClockReport::Entry> list{{u"2024-01-08", u"Write", 30, 10},
                                               {u"2024-01-07", u"Read", 65, 0},
                                               {u"2024-01-08", u"Write", 15, 40}};
    const std::u16string sep = u"|--------------+-----------------------------------------------+-------|\n";
    // The two dates are neighbours, but the 7th is a Sunday and the 8th a Monday, so each week
    // closes with its own total.
    const std::u16string expected =
        u"#+title: Time Report\n\n"
        u"| Date         | Code                                          | Hours |\n" +
        sep + u"| 2024-01-07   | Read                                          |  1:05 |\n" + sep +
        u"| 2024-W01     | WEEK TOTAL                                    |  1:05 |\n" + sep +
        u"| 2024-01-08   | Write                                         |  0:45 |\n" + sep +
        u"| 2024-W02     | WEEK TOTAL                                    |  0:45 |\n\n";
    EXPECT_EQ(ClockReport::timeReport(list, std::nullopt, std::nullopt), expected);
    // The lower bound excludes every entry. The title, the column names and one rule remain, with
    // no total row.
    EXPECT_EQ(ClockReport::timeReport(list, u"2025-01-01", std::nullopt),
              u"#+title: Time Report\n\n| Date         | Code                                          | "
              u"Hours |\n" +
                  sep + u"\n");
}

// Clock lines are found by their words wherever they stand: the first thing
// after a heading, after words that begin like them, after text that is not
// ASCII, and at the very end of the text.
TEST(ClockReport, EntriesWhereverTheWordsStand) {
    const std::u16string line = u"CLOCK: [2024-01-08 Mon 09:00]--[2024-01-08 Mon 09:10] =>  0:10";
    // Dropping the first five characters leaves ": [" and the stamps, so the second line reads as
    // two false starts and then a real clock. Under B, an unfinished key stands right before the
    // real one, and the last line has no line break.
    const std::u16string text = u"* A\n" + line + u"\nCLOCK: CLOCK: CLOCK" + line.substr(5) +
                                u"\n* B\nnaïve ☕ CLOCK: [ " + line + u"\n* C\n" + line;
    const auto list = ClockReport::entries(text, OrgSettings::defaults());
    const std::int64_t a = 0, b = static_cast<std::int64_t>(text.find(u"* B")),
                       c = static_cast<std::int64_t>(text.find(u"* C"));
    // Entries are listed one per clock line in text order, so A appears twice and nothing is
    // summed yet. The offset of C shows that non-ASCII text before it does not shift the count.
    EXPECT_EQ(list, (std::vector<ClockReport::Entry>{{u"2024-01-08", u"A", 10, a},
                                                     {u"2024-01-08", u"A", 10, a},
                                                     {u"2024-01-08", u"B", 10, b},
                                                     {u"2024-01-08", u"C", 10, c}}));
}
