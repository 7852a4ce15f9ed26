#include <sys/stat.h>

#include <gtest/gtest.h>

#include "QuivaneWidgets/AgendaTimeline.h"
#include "QuivaneWidgets/SnapshotReader.h"
#include "QuivaneWidgets/WidgetColors.h"
#include "WidgetTesting.h"

namespace quivane {
namespace {

using testing::at;

TEST(WidgetColors, HexTextsParseStrictly) {
    const auto blue = WidgetColors::parse(u"#007aff");
    ASSERT_TRUE(blue);
    EXPECT_EQ(*blue, (RGBA{0, 122 / 255.0, 1, 1}));
    const auto half = WidgetColors::parse(u"#007AFF80");
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, (RGBA{0, 122 / 255.0, 1, 128 / 255.0}));
    for (const char16_t* bad : {u"007aff", u"#07f", u"#007aff8", u"#007afg", u"", u"#+007aff", u"#-07aff",
                                u" #007aff", u"#007aff ", u"#\uFF10\uFF10\uFF17aff"})
        EXPECT_FALSE(WidgetColors::parse(bad)) << utf16ToUtf8(bad);
}

TEST(WidgetColors, FacesTakeTheirSchemesText) {
    const std::map<std::u16string, AgendaSnapshot::Hex> colors = {{u"agenda-today", {u"#007aff", u"#0a84ff"}},
                                                                  {u"foreground", {u"#1f2328", u""}}};
    EXPECT_EQ(WidgetColors::color(colors, u"agenda-today", ColorScheme::light),
              WidgetColors::parse(u"#007aff"));
    EXPECT_EQ(WidgetColors::color(colors, u"agenda-today", ColorScheme::dark),
              WidgetColors::parse(u"#0a84ff"));
    EXPECT_FALSE(WidgetColors::color(colors, u"foreground", ColorScheme::dark));
    EXPECT_FALSE(WidgetColors::color(colors, u"agenda-date", ColorScheme::light));
    // Rows: the fallback without a pair, the primary colour for a text that doesn't parse.
    const RGBA orange = WidgetColors::system(WidgetColors::System::orange, ColorScheme::dark);
    const RGBA primary = WidgetColors::system(WidgetColors::System::primary, ColorScheme::dark);
    EXPECT_EQ(WidgetColors::rowColor(std::nullopt, ColorScheme::dark, orange), orange);
    EXPECT_EQ(WidgetColors::rowColor(AgendaSnapshot::Hex{u"#d70015", u"red"}, ColorScheme::dark, orange),
              primary);
    EXPECT_EQ(WidgetColors::rowColor(AgendaSnapshot::Hex{u"#d70015", u"red"}, ColorScheme::light, orange),
              WidgetColors::parse(u"#d70015"));
}

std::vector<std::string> dates(const std::vector<AgendaEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(ISODate::format(e.date));
    return out;
}

TEST(AgendaTimeline, DatesEntriesWhereTodaysAgendaChanges) {
    const auto utc = CalendarContext::utc();
    const auto sample = std::make_shared<const AgendaSnapshot>(sampleAgenda(at("2026-03-02T10:00:00Z"), utc));
    auto entries = AgendaProvider::timeline(sample, at("2026-03-02T10:00:00Z"), utc);
    EXPECT_EQ(dates(entries), (std::vector<std::string>{"2026-03-02T10:00:00Z", "2026-03-02T12:01:00Z",
                                                        "2026-03-02T14:01:00Z", "2026-03-03T00:00:00Z"}));
    for (const auto& e : entries)
        EXPECT_EQ(e.snapshot, sample);
    // A row whose end plus a minute is now adds nothing; a second before, it does.
    EXPECT_EQ(dates(AgendaProvider::timeline(sample, at("2026-03-02T12:01:00Z"), utc)).size(), 3u);
    EXPECT_EQ(dates(AgendaProvider::timeline(sample, at("2026-03-02T12:00:59Z"), utc))[1],
              "2026-03-02T12:01:00Z");

    entries = AgendaProvider::timeline(nullptr, at("2026-03-02T10:00:00Z"), utc);
    EXPECT_EQ(dates(entries), (std::vector<std::string>{"2026-03-02T10:00:00Z", "2026-03-03T00:00:00Z"}));
    EXPECT_FALSE(entries[0].snapshot);
    // A snapshot of an earlier day: only now and the next midnight.
    entries = AgendaProvider::timeline(sample, at("2026-03-05T10:00:00Z"), utc);
    EXPECT_EQ(dates(entries), (std::vector<std::string>{"2026-03-05T10:00:00Z", "2026-03-06T00:00:00Z"}));
}

TEST(AgendaTimeline, SampleTimesAreTheDaysStartPlusFixedSeconds) {
    const auto berlin = testing::zone(u"Europe/Berlin");
    // Clocks go forward on this day: 09:30 after midnight is 10:30 on the wall.
    const AgendaSnapshot s = sampleAgenda(at("2026-03-29T21:59:00Z"), berlin);
    ASSERT_EQ(s.days.size(), 2u);
    const auto& standup = s.days[0].rows[0];
    EXPECT_EQ(standup.title, u"Standup");
    EXPECT_EQ(standup.gutter, u"09:30");
    const DateComponents c = berlin.components(*standup.start);
    EXPECT_EQ(std::make_tuple(c.day, c.hour, c.minute), std::make_tuple(29, 10, 30));
    EXPECT_EQ(ISODate::format(s.days[0].date), "2026-03-28T23:00:00Z")
        << "23:59 still starts at that day's midnight";
    EXPECT_EQ(ISODate::format(s.days[1].date), "2026-03-29T22:00:00Z");
    EXPECT_EQ(s.days[0].rows[1].gutter, u"11:00\u201312:00");
    EXPECT_EQ(testing::titles(s.days[0].overdue), "Send the forms");
    for (const auto& day : s.days)
        for (const auto& r : day.rows) {
            EXPECT_EQ(r.id, r.title);
            EXPECT_FALSE(r.link());
        }
}

TEST(AgendaTimeline, PreviewAndPlaceholderShowTheSampleOnlyWithoutAFile) {
    const auto utc = CalendarContext::utc();
    const Instant now = at("2026-03-02T10:00:00Z");
    EXPECT_EQ(AgendaProvider::placeholder(now, utc).snapshot->days[0].header, u"Today");
    EXPECT_TRUE(AgendaProvider::snapshot(nullptr, true, now, utc).snapshot);
    EXPECT_FALSE(AgendaProvider::snapshot(nullptr, false, now, utc).snapshot);
    const auto file = std::make_shared<const AgendaSnapshot>();
    EXPECT_EQ(AgendaProvider::snapshot(file, true, now, utc).snapshot, file);
}

TEST(AgendaTimeline, OnlyARegularStrictlyDecodedFileIsASnapshot) {
    testing::WidgetsFolder folder("agenda-read");
    const auto utc = CalendarContext::utc();
    const std::string good = sampleAgenda(at("2026-03-02T10:00:00Z"), utc).encode();
    folder.write("agenda.json", good);
    ASSERT_TRUE(AgendaProvider::read(folder.path));
    EXPECT_EQ(AgendaProvider::read(folder.path)->days.size(), 2u);

    std::string missingKey = good;
    missingKey.replace(missingKey.find("\"header\""), 8, "\"heading\"");
    for (const std::string& bad : {std::string("{}"), std::string("not json"), missingKey,
                                   std::string(R"({"colors":{},"days":[],"generated":5})")}) {
        folder.write("agenda.json", bad);
        EXPECT_FALSE(AgendaProvider::read(folder.path)) << bad;
    }
    std::filesystem::remove(folder.path / "agenda.json");
    EXPECT_FALSE(AgendaProvider::read(folder.path));
    ASSERT_EQ(::mkfifo((folder.path / "agenda.json").c_str(), 0600), 0);
    EXPECT_FALSE(AgendaProvider::read(folder.path)) << "a FIFO never blocks the reader";
    std::filesystem::remove(folder.path / "agenda.json");
    folder.write("agenda.json", good + std::string(maxSnapshotBytes, ' '));
    EXPECT_FALSE(AgendaProvider::read(folder.path));
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// The widgets' streaming reader and the program's decoder agree on every
// text: what one reads the other reads the same, and what one refuses the
// other refuses.
TEST(SnapshotReader, DecodesExactlyAsTheProgramsDecoder) {
    AgendaSnapshot full = sampleAgenda(testing::at("2026-03-02T10:00:00Z"), CalendarContext::utc());
    full.days[0].rows[1].path = u"/srv/My Notes/\u00e9.org";
    full.days[0].rows[1].offset = -3;
    full.days[0].rows[0].isEvent = true;
    full.colors[u"agenda-background"] = {u"", u"#101010"};
    full.days[0].unlistedOpen = 1200;
    full.days[0].unlistedOverdue = 700;
    const std::string good = full.encode();
    const auto variant = [&](std::string_view from, std::string_view to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const std::vector<std::string> texts = {
        good,
        variant("\"isDone\":false", "\"isDone\":false,\"extra\":{\"a\":[1,{\"b\":null}],\"c\":2.5}"),
        variant("\"todo\":\"TODO\"", "\"todo\":null"),
        variant("\"category\":", "\"statusColor\":null,\"category\":"),
        variant("{\"colors\":", "{\"version\":[true,false],\"colors\":"),
        variant("\"isDone\":false", "\"isDone\":0"),
        variant("\"isDone\":false,", ""),
        variant("\"title\":\"Standup\"", "\"title\":null"),
        variant("\"day\":0", "\"day\":0.5"),
        variant("\"day\":0", "\"day\":\"0\""),
        variant("\"header\":\"Today\"", "\"header\":7"),
        variant("\"unlistedOpen\":1200", "\"unlistedOpen\":null"),
        variant("\"unlistedOverdue\":700", "\"unlistedOverdue\":\"700\""),
        variant(",\"unlistedOpen\":1200,\"unlistedOverdue\":700", ""),
        variant("\"generated\":\"2026-03-02T10:00:00Z\"", "\"generated\":\"yesterday\""),
        variant("\"light\":\"#007aff\"", "\"light\":null"),
        variant("\"rows\":[", "\"rows\":[null,"),
        variant("\"days\":[", "\"days\":[{},"),
        good + " 1",
        "[]",
        "null",
        "\"text\"",
        "{\"colors\":{},\"days\":[],\"generated\":\"2026-03-02T10:00:00Z\"}",
        "{\"colors\":{\"a\":null},\"days\":[],\"generated\":\"2026-03-02T10:00:00Z\"}",
        "{\"colors\":{},\"days\":{},\"generated\":\"2026-03-02T10:00:00Z\"}",
        "{\"colors\":[],\"days\":[],\"generated\":\"2026-03-02T10:00:00Z\"}",
        std::string("{\"colors\":{},\"days\":[],\"generated\":\"2026-03-02T10:00:00Z\",\"x\":\"\xff\"}"),
        std::string(
            "{\"colors\":{},\"days\":[{\"day\":1,\"date\":\"2026-03-02T10:00:00Z\",\"header\":\"\xc3\",") +
            "\"overdue\":[],\"rows\":[]}],\"generated\":\"2026-03-02T10:00:00Z\"}",
    };
    for (const std::string& text : texts) {
        const std::optional<AgendaSnapshot> expected = AgendaSnapshot::decode(text);
        EXPECT_EQ(readAgendaSnapshot(text), expected) << text.substr(0, 300);
    }
    EXPECT_EQ(readAgendaSnapshot(good), full);
}

} // namespace
} // namespace quivane
