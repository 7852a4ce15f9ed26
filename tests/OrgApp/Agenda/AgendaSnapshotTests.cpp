#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
const std::int64_t monday = Days::absolute(2026, 3, 2);

AgendaRow row(std::u16string id, std::optional<std::int64_t> start, std::optional<std::int64_t> end,
              bool done = false) {
    AgendaRow r;
    r.id = std::move(id);
    r.title = r.id;
    r.start = start;
    r.end = end;
    r.isDone = done;
    r.category = u"work";
    r.todo = done ? u"DONE" : u"TODO";
    r.status = done ? AgendaRow::Status::done : AgendaRow::Status::normal;
    AgendaItem item;
    item.path = SharedText(u"/n/a.org");
    item.markerOffset = 7;
    r.item = item;
    return r;
}

AgendaSnapshot mondaySnapshot() {
    AgendaDayGroup today;
    today.day = monday;
    today.isToday = true;
    today.header = u"Monday";
    today.rows = {row(u"r1", 930, 1000),
                  row(u"r2", 900, 959),
                  row(u"r3", 900, 1100, true),
                  row(u"r4", 930, std::nullopt),
                  row(u"r5", std::nullopt, std::nullopt),
                  row(u"r6", 900, 1100)};
    AgendaRow overdue = row(u"o1", std::nullopt, std::nullopt);
    overdue.status = AgendaRow::Status::overdue;
    today.overdue = {overdue};
    AgendaDayGroup before, last, past;
    before.day = monday - 1;
    last.day = monday + 6;
    past.day = monday + 7;
    return AgendaSnapshot::build({before, today, last, past}, monday, AgendaSnapshot::dayCount,
                                 ThemeSpec::defaults(), *berlin.instant(2026, 3, 2, 8, 0), berlin);
}

std::vector<std::u16string> ids(const std::vector<AgendaSnapshot::Row>& rows) {
    std::vector<std::u16string> out;
    for (const auto& r : rows)
        out.push_back(r.id);
    return out;
}

TEST(AgendaSnapshot, BuildsTheWeekFromToday) {
    const AgendaSnapshot s = mondaySnapshot();
    ASSERT_EQ(s.days.size(), 2u);
    EXPECT_EQ(s.days[0].day, monday);
    EXPECT_EQ(s.days[1].day, monday + 6);
    EXPECT_EQ(s.days[0].date, *berlin.instant(2026, 3, 2));
    const AgendaSnapshot::Row& r1 = s.days[0].rows[0];
    EXPECT_EQ(r1.start, *berlin.instant(2026, 3, 2, 9, 30));
    EXPECT_EQ(r1.end, *berlin.instant(2026, 3, 2, 10, 0));
    EXPECT_EQ(r1.path, u"/n/a.org");
    EXPECT_EQ(r1.offset, 7); // the marker offset without a heading offset
    EXPECT_EQ(r1.link(), AppLink::entry(u"/n/a.org", 7));
    EXPECT_EQ(r1.status, u"normal");
    EXPECT_TRUE(r1.categoryColor); // the theme always has one for a category
    EXPECT_TRUE(r1.todoColor);

    AgendaRow event;
    event.id = u"e";
    event.event = AgendaEvent{};
    event.event->color = RGBA::fromHex(u"#3366ff");
    AgendaDayGroup g;
    g.day = monday;
    g.rows = {event};
    const AgendaSnapshot withEvent = AgendaSnapshot::build({g}, monday, 7, ThemeSpec::defaults(), {}, berlin);
    const AgendaSnapshot::Row& e = withEvent.days[0].rows[0];
    EXPECT_EQ(e.categoryColor, (AgendaSnapshot::Hex{u"#3366ff", u"#3366ff"}));
    EXPECT_FALSE(e.path);
    EXPECT_FALSE(e.link());
    EXPECT_TRUE(e.isEvent);
}

// The rows that show the same colours share one pair, as made and as read
// from the file, and pairs alike on one side only stay apart.
TEST(AgendaSnapshot, RowsShareTheirColourPairs) {
    const AgendaSnapshot s = mondaySnapshot();
    const std::vector<AgendaSnapshot::Row>& rows = s.days[0].rows;
    ASSERT_GE(rows.size(), 2u);
    ASSERT_TRUE(rows[0].categoryColor && rows[0].statusColor);
    EXPECT_EQ(&*rows[0].categoryColor, &*rows[1].categoryColor);
    EXPECT_EQ(&*rows[0].statusColor, &*rows[1].statusColor);
    EXPECT_EQ(&*rows[0].todoColor, &*rows[1].todoColor);

    const std::string two =
        "{\"colors\":{},\"days\":[{\"date\":\"2026-03-01T23:00:00Z\",\"day\":1,\"header\":\"\","
        "\"overdue\":[],\"rows\":[";
    std::string text = two;
    for (const char* dark : {"#222222", "#333333", "#222222"})
        text += std::string(text.back() == '[' ? "" : ",") +
                "{\"category\":\"c\",\"gutter\":\"\",\"id\":\"i\",\"isDone\":false,\"isEvent\":false,"
                "\"status\":\"normal\",\"title\":\"t\",\"statusColor\":{\"dark\":\"" +
                dark + "\",\"light\":\"#111111\"}}";
    text += "]}],\"generated\":\"2026-03-02T07:00:00Z\"}";
    const std::optional<AgendaSnapshot> read = AgendaSnapshot::decode(text);
    ASSERT_TRUE(read);
    const std::vector<AgendaSnapshot::Row>& got = read->days[0].rows;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].statusColor, (AgendaSnapshot::Hex{u"#111111", u"#222222"}));
    EXPECT_EQ(got[1].statusColor, (AgendaSnapshot::Hex{u"#111111", u"#333333"}));
    EXPECT_EQ(&*got[0].statusColor, &*got[2].statusColor);
    EXPECT_FALSE(got[0].todoColor);
    EXPECT_EQ(AgendaSnapshot::decode(read->encode()), read);
}

// What a widget reads is valid UTF-8 JSON whatever the notes hold: control
// characters are escaped and a broken character is replaced.
TEST(AgendaSnapshot, ControlAndBrokenCharactersStillGiveValidJSON) {
    AgendaRow row;
    row.id = std::u16string(u"a\x01"
                            "b\x0C") +
             char16_t(0xD800) + u"c";
    AgendaDayGroup g;
    g.day = monday;
    g.rows = {row};
    const std::string text =
        AgendaSnapshot::build({g}, monday, 7, ThemeSpec::defaults(), {}, berlin).encode();
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_NE(text.find("\"id\":\"a\\u0001b\\f\xEF\xBF\xBD"
                        "c\""),
              std::string::npos)
        << text;
    const auto read = AgendaSnapshot::decode(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->days[0].rows[0].id, u"a\x01"
                                        "b\x0C\uFFFD"
                                        "c");
}

// The rows are written straight into the text, not through JSON values:
// the bytes must still be the ones the JSON library writes for the same
// values, whatever the texts hold and whichever fields are there.
TEST(AgendaSnapshot, RowsAreWrittenAsTheJsonLibraryWritesThem) {
    std::u16string awkward = u"q\"b\\s/ \u00e9\u4e2d\x7f";
    for (char16_t c = 0; c < 0x20; ++c)
        awkward += c;
    awkward += u"\U0001F600";
    awkward += char16_t(0xDC00);
    AgendaSnapshot::Row full;
    full.id = awkward;
    full.gutter = u"10:00";
    full.status = u"due-soon";
    full.title = awkward + u"t";
    full.category = u"c\u00e0t";
    full.todo = u"TODO";
    full.priority = u"A";
    full.isDone = true;
    full.isEvent = true;
    full.start = *berlin.instant(2026, 3, 2, 10, 0);
    full.end = *berlin.instant(2026, 3, 2, 11, 30);
    full.path = u"/n/\"a\".org";
    full.offset = -12345678901;
    full.statusColor = AgendaSnapshot::Hex{u"#112233", u"#445566"};
    full.todoColor = AgendaSnapshot::Hex{u"#aabbcc", u""};
    full.priorityColor = AgendaSnapshot::Hex{u"#010203", u"#04050607"};
    full.categoryColor = AgendaSnapshot::Hex{u"#ffffff", u"#000000"};
    AgendaSnapshot::Row bare;
    bare.id = u"";
    bare.status = u"normal";
    AgendaSnapshot::Row offsetOnly = bare;
    offsetOnly.offset = 0;
    offsetOnly.path = u"";

    AgendaSnapshot s;
    s.generated = *berlin.instant(2026, 3, 2, 8, 0);
    s.days.push_back({monday, *berlin.instant(2026, 3, 2), u"Monday", {bare}, {full, bare, offsetOnly}});
    s.days.push_back({monday + 1, *berlin.instant(2026, 3, 3), u"", {}, {}});
    // A big day's rows are written a stretch at a time, side by side: the
    // stretches join into the same text.
    AgendaSnapshot::Day big{monday + 2, *berlin.instant(2026, 3, 4), u"Wednesday", {}, {}};
    for (std::int64_t i = 0; i < 5000; ++i) {
        AgendaSnapshot::Row r = i % 3 ? bare : full;
        r.offset = i;
        (i % 2 ? big.rows : big.overdue).push_back(std::move(r));
    }
    big.rows.resize(4097, offsetOnly);
    s.days.push_back(std::move(big));

    using Json = nlohmann::json;
    const auto text = [](std::u16string_view t) { return Json(utf16ToUtf8(t)); };
    const auto hex = [&](const AgendaSnapshot::Hex& h) {
        return Json{{"dark", text(h.dark)}, {"light", text(h.light)}};
    };
    const auto row = [&](const AgendaSnapshot::Row& r) {
        Json j = {{"category", text(r.category)}, {"gutter", text(r.gutter)}, {"id", text(r.id)},
                  {"isDone", r.isDone},           {"isEvent", r.isEvent},     {"status", text(r.status)},
                  {"title", text(r.title)}};
        if (r.todo) j["todo"] = text(*r.todo);
        if (r.priority) j["priority"] = text(*r.priority);
        if (r.start) j["start"] = ISODate::format(*r.start);
        if (r.end) j["end"] = ISODate::format(*r.end);
        if (r.path) j["path"] = text(*r.path);
        if (r.offset) j["offset"] = *r.offset;
        if (r.statusColor) j["statusColor"] = hex(*r.statusColor);
        if (r.todoColor) j["todoColor"] = hex(*r.todoColor);
        if (r.priorityColor) j["priorityColor"] = hex(*r.priorityColor);
        if (r.categoryColor) j["categoryColor"] = hex(*r.categoryColor);
        return j;
    };
    Json days = Json::array();
    for (const AgendaSnapshot::Day& d : s.days) {
        Json overdue = Json::array(), rows = Json::array();
        for (const auto& r : d.overdue)
            overdue.push_back(row(r));
        for (const auto& r : d.rows)
            rows.push_back(row(r));
        days.push_back({{"date", ISODate::format(d.date)},
                        {"day", d.day},
                        {"header", text(d.header)},
                        {"overdue", overdue},
                        {"rows", rows}});
    }
    const Json whole = {
        {"colors", Json::object()}, {"days", days}, {"generated", ISODate::format(s.generated)}};
    const std::string encoded = s.encode();
    EXPECT_EQ(encoded, whole.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(AgendaSnapshot::decode(encoded)->days[0].rows[2], offsetOnly);
}

// A week of thousands of rows is compared and written a stretch at a time:
// a row moved in a later stretch is written, the same rows are not, and a
// file written elsewhere with the same days is found to hold them. A week
// of tens of thousands is digested as it is encoded or, for a file this
// process knows, written as it is encoded, to the same bytes; a week found
// the same leaves nothing beside its file.
TEST(AgendaSnapshot, BigWeekIsWrittenOnlyWhenAnyStretchChanges) {
    for (const std::size_t count : {std::size_t{7000}, std::size_t{40000}}) {
        SCOPED_TRACE(count);
        char name[] = "/tmp/quivane-snapshot-XXXXXX";
        const fs::path folder = mkdtemp(name);
        const fs::path file = folder / "agenda.json", copy = folder / "copy.json";
        AgendaSnapshot s = mondaySnapshot();
        std::vector<AgendaSnapshot::Row>& rows = s.days[0].rows;
        for (std::int64_t i = 0; rows.size() < count; ++i) {
            rows.push_back(rows[std::size_t(i % 6)]);
            rows.back().offset = 100 + i;
        }
        const std::size_t late = count - 500; // in a later stretch
        ASSERT_TRUE(s.write(file));
        EXPECT_FALSE(s.write(file));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        rows[late].offset = 99; // the same length in the file
        EXPECT_TRUE(s.write(file));
        EXPECT_EQ(AgendaSnapshot::read(file)->days, s.days);
        EXPECT_EQ(WidgetData::readBytes(file), s.encode());
        EXPECT_FALSE(s.write(file));
        fs::copy_file(file, copy);
        EXPECT_FALSE(s.write(copy));
        rows[late].title = u"changed";
        EXPECT_TRUE(s.write(copy));
        EXPECT_EQ(AgendaSnapshot::read(copy)->days, s.days);
        fs::remove_all(folder);
    }
}

// A day too long to list whole lists only the rows a widget may show of it.
// At every moment of the day the first rows still to come are those of the
// whole day, and so are the first rows not done (the day shown as
// tomorrow), the counts, the overdue block's first row and every row
// listed; the counts come back from the file. Days of rows mostly timed
// (late rows keep showing until enough later ones come before them), of
// rows mostly untimed, with done and event rows, times past midnight, and
// a day of just one row too many.
TEST(AgendaSnapshot, ADayTooLongToListWholeShowsWhatTheWholeDayShows) {
    struct Shape {
        const char* name;
        std::size_t rows;
        unsigned untimedOneIn;
        std::size_t atMostListed;
    };
    const std::size_t limit = AgendaSnapshot::listedWhole;
    for (const Shape& shape : {Shape{"timed", 1400, 60, 200}, Shape{"untimed", 1300, 2, 40},
                               Shape{"one too many", limit + 1, 30, 200}}) {
        SCOPED_TRACE(shape.name);
        std::mt19937 random(7);
        const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
        AgendaDayGroup big;
        big.day = monday;
        big.isToday = true;
        for (std::size_t i = 0; i < shape.rows; ++i) {
            std::optional<std::int64_t> start, end;
            if (below(shape.untimedOneIn) != 0) {
                start = below(24) * 100 + below(60);
                if (below(3) == 0) end = *start + 100 + below(2) * 500; // some past midnight
            }
            AgendaRow r = row(u"r" + utf8ToUtf16(std::to_string(i)), start, end, below(6) == 0);
            if (below(20) == 0) r.event = AgendaEvent{};
            if (below(3) == 0) r.status = AgendaRow::Status::overdue;
            (below(3) == 0 ? big.overdue : big.rows).push_back(std::move(r));
        }
        const ThemeSpec theme = ThemeSpec::defaults();
        const AgendaSnapshot s = AgendaSnapshot::build({big}, monday, AgendaSnapshot::dayCount, theme, {}, berlin);
        ASSERT_EQ(s.days.size(), 1u);
        const AgendaSnapshot::Day& listed = s.days[0];
        EXPECT_LE(listed.rows.size() + listed.overdue.size(), shape.atMostListed);

        // The whole day, each row made alone.
        AgendaSnapshot whole = s;
        AgendaSnapshot::Day& all = whole.days[0];
        all.rows.clear();
        all.overdue.clear();
        all.unlistedOpen = all.unlistedOverdue = 0;
        std::map<std::u16string, AgendaSnapshot::Row> byId;
        for (const auto& [given, made] : {std::pair{&big.rows, &all.rows}, {&big.overdue, &all.overdue}})
            for (const AgendaRow& r : *given) {
                AgendaDayGroup one;
                one.day = monday;
                one.rows = {r};
                made->push_back(AgendaSnapshot::build({one}, monday, 1, theme, {}, berlin).days[0].rows[0]);
                byId[made->back().id] = made->back();
            }
        for (const auto* list : {&listed.rows, &listed.overdue})
            for (const AgendaSnapshot::Row& r : *list)
                EXPECT_EQ(r, byId.at(r.id));

        const Instant dayStart = *berlin.instant(2026, 3, 2);
        EXPECT_EQ(s.openCount(dayStart, berlin), whole.openCount(dayStart, berlin));
        EXPECT_EQ(s.overdueCount(dayStart, berlin), whole.overdueCount(dayStart, berlin));
        EXPECT_GT(whole.overdueCount(dayStart, berlin), 0);
        ASSERT_FALSE(listed.overdue.empty());
        EXPECT_EQ(listed.overdue.front(), all.overdue.front());
        const auto firstNotDone = [](const AgendaSnapshot::Day& d) {
            std::vector<std::u16string> out;
            for (const auto* list : {&d.rows, &d.overdue})
                for (const AgendaSnapshot::Row& r : *list)
                    if (!r.isDone && out.size() < AgendaSnapshot::shownAtMost) out.push_back(r.id);
            return out;
        };
        EXPECT_EQ(firstNotDone(listed), firstNotDone(all));

        // Moments a row of the whole day ends and a second after, of every
        // third such row (the whole day's rows are many to copy each time).
        std::vector<Instant> moments = {dayStart, dayStart + std::chrono::hours(24) - std::chrono::seconds(1)};
        const std::vector<Instant> changes = whole.changes(dayStart, berlin);
        for (std::size_t k = 0; k < changes.size(); k += 3)
            for (const Instant near : {changes[k] - std::chrono::seconds(60), changes[k] - std::chrono::seconds(59)})
                if (berlin.sameDay(near, dayStart)) moments.push_back(near);
        const auto first = [](std::vector<AgendaSnapshot::Row> rows) {
            rows.resize(std::min(rows.size(), AgendaSnapshot::shownAtMost));
            return ids(rows);
        };
        for (const Instant at : moments)
            ASSERT_EQ(first(s.upcoming(at, berlin)), first(whole.upcoming(at, berlin))) << ISODate::format(at);

        const std::optional<AgendaSnapshot> read = AgendaSnapshot::decode(s.encode());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->days, s.days);
    }
}

// Made ready, a write is seen only once finished; one never finished leaves
// the file as it was and nothing beside it; the version a finished one
// replaced stays beside it, whole, until the write made ready goes; and a
// file found holding the days when made ready, then changed elsewhere, is
// written when finished.
TEST(AgendaSnapshot, AWriteMadeReadyIsSeenOnlyWhenFinished) {
    char name[] = "/tmp/quivane-snapshot-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "agenda.json";
    const auto read = [&] {
        std::stringstream bytes;
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
        return bytes.str();
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        return out;
    };
    AgendaSnapshot s = mondaySnapshot();
    ASSERT_TRUE(s.write(file));
    const std::string first = read();
    s.days[0].rows[0].title = u"moved";
    {
        const AgendaSnapshot::Prepared dropped = s.prepare(file);
        EXPECT_TRUE(dropped.replacement);
        EXPECT_EQ(names().size(), 3u);
    }
    EXPECT_EQ(read(), first);
    EXPECT_EQ(names(), std::vector<std::string>{"agenda.json"});

    {
        const AgendaSnapshot::Prepared ready = s.prepare(file);
        EXPECT_EQ(read(), first);
        EXPECT_TRUE(AgendaSnapshot::finish(ready, nullptr));
        EXPECT_EQ(AgendaSnapshot::read(file)->days, s.days);
        std::vector<std::string> beside = names();
        std::erase(beside, "agenda.json");
        ASSERT_EQ(beside.size(), 1u);
        std::stringstream kept;
        kept << std::ifstream(folder / beside.front(), std::ios::binary).rdbuf();
        EXPECT_EQ(kept.str(), first);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"agenda.json"});

    const AgendaSnapshot::Prepared same = s.prepare(file);
    EXPECT_FALSE(same.replacement);
    EXPECT_FALSE(AgendaSnapshot::finish(same, &s));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << first;
    EXPECT_TRUE(AgendaSnapshot::finish(same, &s));
    EXPECT_EQ(AgendaSnapshot::read(file)->days, s.days);
    fs::remove_all(folder);
}

TEST(AgendaSnapshot, QueriesAtTen) {
    const AgendaSnapshot s = mondaySnapshot();
    const Instant ten = *berlin.instant(2026, 3, 2, 10, 0);
    EXPECT_EQ(ids(s.upcoming(ten, berlin)), (std::vector<std::u16string>{u"r1", u"r5", u"r6", u"o1"}));
    EXPECT_EQ(s.changes(ten, berlin),
              (std::vector<Instant>{*berlin.instant(2026, 3, 2, 10, 1), *berlin.instant(2026, 3, 2, 11, 1),
                                    *berlin.instant(2026, 3, 3)}));
    EXPECT_EQ(s.openCount(ten, berlin), 6);
    EXPECT_EQ(s.overdueCount(ten, berlin), 1);
    const Instant tuesday = *berlin.instant(2026, 3, 3, 10, 0);
    EXPECT_TRUE(s.upcoming(tuesday, berlin).empty());
    EXPECT_EQ(s.openCount(tuesday, berlin), 0);
    EXPECT_EQ(s.changes(tuesday, berlin), std::vector<Instant>{*berlin.instant(2026, 3, 4)});
    EXPECT_EQ(s.dayAfter(*berlin.instant(2026, 3, 7, 12, 0), berlin), &s.days[1]);
}

TEST(AgendaSnapshot, FileIsWrittenOnlyWhenItChanges) {
    char name[] = "/tmp/quivane-snapshot-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "Widgets" / "agenda.json";
    AgendaSnapshot s = mondaySnapshot();
    EXPECT_TRUE(s.write(file));
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    struct stat before {};
    ::stat(file.c_str(), &before);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    s.generated += std::chrono::milliseconds(61500); // a newer build time is no change
    EXPECT_FALSE(s.write(file));
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    ASSERT_EQ(AgendaSnapshot::read(file)->days, s.days);

    const std::string text = bytes.str();
    // Canonical: compact, with every object's keys in order.
    EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\"colors\":{\"agenda-date\":")) << text.substr(0, 60);
    EXPECT_NE(text.find("\"generated\":\"2026-03-02T07:00:00Z\"}"), std::string::npos);
    EXPECT_NE(text.find("\"path\":\"/n/a.org\""), std::string::npos); // "/" unescaped
    // The row without times or colours has no such keys.
    EXPECT_NE(text.find("{\"category\":\"work\",\"categoryColor\":"), std::string::npos);

    // An unknown key is read past; a missing required key makes the file unreadable.
    std::string extra = text;
    extra.insert(1, "\"later\":[1,2],");
    EXPECT_TRUE(AgendaSnapshot::decode(extra));
    std::string noColors = text;
    noColors.replace(0, noColors.find("\"days\""), "{");
    EXPECT_FALSE(AgendaSnapshot::decode(noColors));
    std::string fraction = text;
    fraction.replace(fraction.find("07:00:00Z"), 9, "07:00:00.5Z");
    EXPECT_FALSE(AgendaSnapshot::decode(fraction));
    std::ofstream(file, std::ios::binary) << noColors;
    EXPECT_TRUE(s.write(file));
    fs::remove_all(folder);
}

// A file this process wrote is written again for a moved row without being
// read back, and a difference below a second, which the file cannot hold,
// is still no change.
TEST(AgendaSnapshot, ItsOwnFileIsWrittenAgainOnlyForWhatTheFileHolds) {
    char name[] = "/tmp/quivane-snapshot-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "agenda.json";
    AgendaSnapshot s = mondaySnapshot();
    ASSERT_TRUE(s.write(file));
    AgendaSnapshot::Row& r1 = s.days[0].rows[0];
    r1.start = *r1.start + std::chrono::milliseconds(400);
    EXPECT_FALSE(s.write(file));
    r1.offset = 8; // the same length in the file
    EXPECT_TRUE(s.write(file));
    EXPECT_EQ(AgendaSnapshot::read(file)->days[0].rows[0].offset, 8);
    EXPECT_FALSE(s.write(file));
    fs::remove_all(folder);
}

// Another program's edit of the file is noticed even when it keeps the
// size, and an equal snapshot then writes the file back.
TEST(AgendaSnapshot, FileChangedElsewhereIsWrittenAgain) {
    char name[] = "/tmp/quivane-snapshot-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "agenda.json";
    const AgendaSnapshot s = mondaySnapshot();
    ASSERT_TRUE(s.write(file));
    EXPECT_FALSE(s.write(file));
    std::stringstream bytes;
    bytes << std::ifstream(file, std::ios::binary).rdbuf();
    std::string edited = bytes.str();
    const std::size_t at = edited.find("\"title\":\"r1\"");
    ASSERT_NE(at, std::string::npos);
    edited[at + 10] = 'x'; // r1 becomes x1, the same length
    const auto stamp = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    fs::last_write_time(file, stamp - std::chrono::seconds(5));
    EXPECT_TRUE(s.write(file));
    EXPECT_EQ(AgendaSnapshot::read(file)->days, s.days);
    EXPECT_FALSE(s.write(file));
    fs::remove(file);
    EXPECT_TRUE(s.write(file));
    fs::remove_all(folder);
}

TEST(ISODate, WholeSecondsInUTCAndOffsetsRead) {
    const Instant t = *CalendarContext::utc().instant(2026, 3, 2, 8, 30) + std::chrono::milliseconds(900);
    EXPECT_EQ(ISODate::format(t), "2026-03-02T08:30:00Z");
    EXPECT_EQ(ISODate::parse("2026-03-02T09:30:00+01:00"),
              *CalendarContext::utc().instant(2026, 3, 2, 8, 30));
    for (const char* bad : {"2026-03-02T08:30:00", "2026-03-02T08:30:00.000Z", "2026-02-30T08:30:00Z",
                            "2026-03-02 08:30:00Z", "2026-03-02T24:00:00Z"})
        EXPECT_FALSE(ISODate::parse(bad)) << bad;
}

TEST(AppLink, BuildsAndParsesExactly) {
    const AppLink entry = AppLink::entry(u"/Users/a/Notes & Plans+1 #2 100% ?=\u00fc.org", 42);
    EXPECT_EQ(AppLink::parse(entry.url()), entry);
    EXPECT_EQ(AppLink::entry(u"/a b.org", 5).url(), u"quivane://entry?path=/a%20b.org&offset=5");
    struct Case {
        std::u16string url;
        std::optional<AppLink> link;
    } cases[] = {
        {u"quivane://capture", AppLink::capture()},
        {u"quivane://capture?template=inbox", AppLink::capture(u"inbox")},
        {u"quivane://capture?template=", AppLink::capture(u"")},
        {u"quivane://capture?template", AppLink::capture()},
        {u"quivane://entry?path=/a.org", std::nullopt},
        {u"quivane://entry?path=/a.org&offset=12x", std::nullopt},
        {u"quivane://entry?path=/a.org%00.txt&offset=1", std::nullopt},
        {u"quivane://entry?path=/a.org&offset=", std::nullopt},
        {u"quivane://entry?path=/a.org&offset=9223372036854775808", std::nullopt},
        {u"quivane://entry?path=/a.org&offset=+12", AppLink::entry(u"/a.org", 12)},
        {u"quivane://entry?path=/a.org&offset=-3", AppLink::entry(u"/a.org", -3)},
        {u"quivane://entry?path=/a.org&offset=+-3", std::nullopt},
        {u"quivane://entry?offset=5&path=/a.org&path=/b.org", AppLink::entry(u"/a.org", 5)},
        {u"quivane://entry?path=/a+b.org&offset=1", AppLink::entry(u"/a+b.org", 1)},
        {u"quivane://entry?path=%zz&offset=1", std::nullopt},
        {u"quivane://settings", std::nullopt},
        {u"quivane:agenda", std::nullopt},
        {u"QUIVANE://agenda", std::nullopt},
        {u"quivane://Agenda", std::nullopt},
        {u"org-protocol://capture", std::nullopt},
        {u"quivane://agenda/anything", AppLink::agenda()},
        {u"quivane://clock", AppLink::clock()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLink::parse(c.url), c.link) << utf16ToUtf8(c.url);
}

} // namespace
} // namespace quivane
