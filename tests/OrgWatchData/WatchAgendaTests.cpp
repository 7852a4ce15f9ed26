#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgWatchData/WatchAgenda.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

const CalendarContext utc = CalendarContext::utc();
Instant at(int h, int m = 0) {
    return *utc.instant(2025, 3, 14, h, m);
}

WatchAgenda::Entry entry(std::u16string id, std::optional<Instant> start = {},
                         std::optional<Instant> end = {}) {
    WatchAgenda::Entry e;
    e.id = std::move(id);
    e.title = u"Pay rent";
    e.gutter = u"09:30";
    e.category = u"home";
    e.todo = u"TODO";
    e.status = u"normal";
    e.start = start;
    e.end = end;
    e.path = u"/n/a.org";
    e.offset = 12;
    e.headingLine = u"* TODO Pay rent";
    e.doneKeyword = u"DONE";
    return e;
}

TEST(WatchAgenda, JsonIsCompactSortedAndRoundTrips) {
    WatchAgenda w{at(8), *utc.instant(2025, 3, 14), {}, {entry(u"a", at(9, 30))}, std::nullopt, std::nullopt};
    EXPECT_EQ(w.data(),
              "{\"day\":\"2025-03-14T00:00:00Z\",\"generated\":\"2025-03-14T08:00:00Z\",\"overdue\":[],"
              "\"rows\":[{\"category\":\"home\",\"doneKeyword\":\"DONE\",\"gutter\":\"09:30\","
              "\"headingLine\":\"* TODO Pay rent\",\"id\":\"a\",\"isDone\":false,\"isEvent\":false,"
              "\"offset\":12,\"path\":\"/n/a.org\",\"start\":\"2025-03-14T09:30:00Z\",\"status\":\"normal\","
              "\"title\":\"Pay rent\",\"todo\":\"TODO\"}]}");
    w.clock = WatchAgenda::Clock{u"Write", at(7)};
    w.lastClocked = u"Write";
    EXPECT_EQ(WatchAgenda::decode(w.data()), w);
    EXPECT_FALSE(WatchAgenda::decode("{\"day\":\"2025-03-14T00:00:00Z\",\"overdue\":[],\"rows\":[]}"));
    EXPECT_TRUE(
        WatchAgenda::decode("{\"day\":\"2025-03-14T00:00:00Z\",\"generated\":\"2025-03-14T08:00:00Z\","
                            "\"overdue\":[],\"rows\":[],\"clock\":null,\"extra\":1}"));
}

TEST(WatchAgenda, UpcomingCountsAndMarkingDone) {
    WatchAgenda::Entry ended = entry(u"ended", at(11), at(9)); // its end is before the instant
    WatchAgenda::Entry now = entry(u"now", at(10));            // starts exactly now: not upcoming
    WatchAgenda::Entry later = entry(u"later", at(12));
    WatchAgenda::Entry untimed = entry(u"untimed");
    WatchAgenda::Entry event = entry(u"event", at(13));
    event.isEvent = true;
    WatchAgenda::Entry late = entry(u"late");
    WatchAgenda::Entry done = entry(u"done");
    done.isDone = true;
    const WatchAgenda w{
        at(8), *utc.instant(2025, 3, 14), {late, done}, {ended, now, later, untimed, event}, {}, {}};
    std::vector<std::u16string> ids;
    for (const auto& e : w.upcoming(at(10), utc))
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"later", u"untimed", u"event", u"late"}));
    EXPECT_EQ(w.next(at(10), utc)->id, u"later");
    EXPECT_EQ(w.openCount(at(10), utc), 5);
    const Instant tomorrow = *utc.instant(2025, 3, 15, 10);
    EXPECT_TRUE(w.upcoming(tomorrow, utc).empty());
    EXPECT_FALSE(w.next(tomorrow, utc));
    EXPECT_EQ(w.openCount(tomorrow, utc), 0);

    WatchAgenda marked = w.markingDone(u"late");
    EXPECT_TRUE(marked.overdue[0].isDone);
    EXPECT_EQ(marked.overdue[0].todo, u"DONE");
    EXPECT_EQ(marked.overdue[0].status, u"done");
    EXPECT_EQ(w.markingDone(u"nobody"), w);
    WatchAgenda::Entry noKeyword = entry(u"k");
    noKeyword.doneKeyword.reset();
    WatchAgenda one{at(8), at(0), {}, {noKeyword}, {}, {}};
    EXPECT_EQ(one.markingDone(u"k").rows[0].todo, std::nullopt);

    EXPECT_EQ(entry(u"x").done(),
              (WatchAction{WatchAction::Done{u"/n/a.org", 12, u"* TODO Pay rent", u"DONE"}}));
    EXPECT_FALSE(event.canBeDone());
    EXPECT_FALSE(done.done());
    EXPECT_FALSE(noKeyword.canBeDone());
}

TEST(WatchAgenda, WritesOnlyWhenChanged) {
    char name[] = "/tmp/quivane-watch-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "Widgets" / "watch.json";
    WatchAgenda w{at(8), at(0), {}, {entry(u"a")}, {}, {}};
    EXPECT_TRUE(w.write(file));
    struct stat before {};
    ::stat(file.c_str(), &before);
    EXPECT_FALSE(w.write(file));
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    w.generated += std::chrono::milliseconds(500); // never equal to its stored form
    EXPECT_TRUE(w.write(file));
    EXPECT_TRUE(w.write(file));
    EXPECT_FALSE(w.write(std::nullopt));
    std::ofstream(file) << "{broken";
    EXPECT_FALSE(WatchAgenda::read(file));
    EXPECT_TRUE(w.write(file));
    EXPECT_EQ(WatchAgenda::file("group.other"), std::nullopt);
    EXPECT_EQ(WatchAgenda::file(WatchAgenda::group)->filename(), "watch.json");
    fs::remove_all(folder);
}

TEST(WatchAction, JsonAndMessages) {
    struct Case {
        WatchAction action;
        std::string json;
    } cases[] = {
        {{WatchAction::Done{u"/a.org", 3, u"* TODO X", u"DONE"}},
         "{\"done\":{\"headingLine\":\"* TODO X\",\"keyword\":\"DONE\",\"offset\":3,\"path\":\"/a.org\"}}"},
        {{WatchAction::ClockOut{}}, "{\"clockOut\":{}}"},
        {{WatchAction::ClockInLast{}}, "{\"clockInLast\":{}}"},
        {{WatchAction::Capture{u"milk"}}, "{\"capture\":{\"text\":\"milk\"}}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action.data(), c.json);
        EXPECT_EQ(WatchAction::decode(c.json), c.action);
        EXPECT_EQ(WatchAction::fromUserInfo(c.action.userInfo()), c.action);
    }
    for (const char* bad : {"{\"clockOut\":{},\"capture\":{\"text\":\"x\"}}", "{\"other\":{}}"}) {
        try {
            WatchAction::decode(bad);
            ADD_FAILURE() << bad;
        } catch (const WatchAction::DecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(WatchAction::decode("{\"done\":{\"path\":\"/a.org\"}}"), WatchAction::DecodeError);
    EXPECT_EQ(WatchAction::decode("{\"clockOut\":{\"ignored\":1},\"note\":2}"),
              WatchAction{WatchAction::ClockOut{}});
    EXPECT_FALSE(
        WatchAction::fromUserInfo({{"action", std::string("{\"clockOut\":{}}")}})); // text, not bytes
    EXPECT_FALSE(WatchAction::fromUserInfo({}));
}

} // namespace
} // namespace quivane
