/*
 * Checks the today and up-next widgets as lists of strings, so that one comparison covers which
 * rows show, their order and their headings. Each test pairs a snapshot with an instant in an
 * AgendaEntry, and the view picks rows by comparing the two; moving the instant alone changes the
 * result. The sample agenda is built for 10:00 UTC on 2 March 2026, and hand-made snapshots cover
 * row limits, missing days and colour fallbacks.
 */
#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "QuivaneWidgets/TodayWidget.h"
#include "QuivaneWidgets/UpNextWidget.h"
#include "WidgetTesting.h"

namespace quivane {
namespace {

using testing::at;
using Family = WidgetFamily;

const CalendarContext utc = CalendarContext::utc();

// The sample is fixed at 10:00 whatever time the entry carries, so an evening entry sees the same
// rows at a later hour.
std::shared_ptr<const AgendaSnapshot> sample() {
    return std::make_shared<const AgendaSnapshot>(sampleAgenda(at("2026-03-02T10:00:00Z"), utc));
}

// The texts of a view's items, rows by their titles.
std::vector<std::string> texts(const WidgetView& v) {
    // Items of a further kind would be left out without notice, so a comparison covers just texts,
    // rows and dividers.
    std::vector<std::string> out;
    for (const ViewItem& i : v.items) {
        if (i.kind == ViewItem::Kind::text) out.push_back(utf16ToUtf8(i.text.text));
        if (i.kind == ViewItem::Kind::row) out.push_back(utf16ToUtf8(i.row.title.text));
        if (i.kind == ViewItem::Kind::divider) out.push_back("--");
    }
    return out;
}

std::vector<std::string> trailing(const WidgetView& v) {
    std::vector<std::string> out;
    // The view must have a header, which a view that shows only a message need not have.
    for (const StyledText& t : v.header->trailing)
        out.push_back(utf16ToUtf8(t.text));
    return out;
}

TEST(TodayWidget, ListsWhatIsLeftOfTodayBySize) {
    const AgendaEntry entry{at("2026-03-02T10:00:00Z"), sample()};
    const WidgetView medium = TodayView::make(entry, Family::medium, ColorScheme::light, utc);
    ASSERT_TRUE(medium.header);
    // The open count is not the number of rows listed: four rows show here, and also at the large
    // size below, while five are open.
    EXPECT_EQ(trailing(medium), (std::vector<std::string>{"1 overdue", "5 open"}));
    EXPECT_EQ(utf16ToUtf8(medium.header->leading.text), "Monday, Mar 2");
    EXPECT_EQ(medium.header->leading.color, WidgetColors::parse(u"#007aff"));
    EXPECT_EQ(texts(medium),
              (std::vector<std::string>{"Review the draft", "Dentist", "File expenses", "Send the forms"}));
    EXPECT_EQ(medium.url, u"quivane://agenda");

    const WidgetView small = TodayView::make(entry, Family::small, ColorScheme::light, utc);
    EXPECT_EQ(trailing(small), (std::vector<std::string>{"5"})) << "no overdue count, the number alone";
    EXPECT_EQ(utf16ToUtf8(small.header->leading.text), "2 Mon"); // the locale orders the fields
    // Three rows fit the small size, so the fourth, "Send the forms", drops off.
    EXPECT_EQ(texts(small), (std::vector<std::string>{"Review the draft", "Dentist", "File expenses"}));
    EXPECT_TRUE(small.items[0].row.compact);

    const WidgetView large = TodayView::make(entry, Family::large, ColorScheme::light, utc);
    EXPECT_EQ(texts(large), (std::vector<std::string>{"Review the draft", "Dentist", "File expenses",
                                                      "Send the forms", "--", "Tomorrow", "Plan the week"}));
    // The timed row that is over no longer shows but still counts as open.
    const WidgetView evening =
        TodayView::make({at("2026-03-02T20:00:00Z"), sample()}, Family::medium, ColorScheme::dark, utc);
    // By 20:00 the entry from 11:00 to 12:00 and the one at 14:00 are over, which leaves the two
    // rows that have no time to run out.
    EXPECT_EQ(texts(evening), (std::vector<std::string>{"File expenses", "Send the forms"}));
    EXPECT_EQ(trailing(evening).back(), "5 open");
}

TEST(TodayWidget, LargeFillsUpToNineRowsWithTheNextDay) {
    AgendaSnapshot s;
    s.days = {{0, at("2026-03-02T00:00:00Z"), u"Today", {}, {}},
              {1, at("2026-03-03T00:00:00Z"), u"Tomorrow", {}, {}}};
    // Ten rows on each day are more than the large size can hold, so both limits come into play.
    for (int i = 0; i < 10; ++i) {
        AgendaSnapshot::Row r;
        r.id = r.title = u"t" + utf8ToUtf16(std::to_string(i));
        s.days[0].rows.push_back(r);
        r.id = r.title = u"n" + utf8ToUtf16(std::to_string(i));
        s.days[1].rows.push_back(r);
    }
    // A done row takes no place: the next day's list starts at n1.
    s.days[1].rows[0].isDone = true;
    const auto shared = std::make_shared<const AgendaSnapshot>(s);
    auto large =
        texts(TodayView::make({at("2026-03-02T10:00:00Z"), shared}, Family::large, ColorScheme::light, utc));
    // Today takes six rows at most while the widget holds nine, so three are left for the next
    // day: t0 to t5, then n1 to n3.
    EXPECT_EQ(large, (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "--", "Tomorrow", "n1",
                                               "n2", "n3"}));
    // The snapshot's last day: no next-day section at all.
    large =
        texts(TodayView::make({at("2026-03-03T10:00:00Z"), shared}, Family::large, ColorScheme::light, utc));
    // Nine rows are open on this day, n1 to n9, yet the limit of six stays even though no next day
    // needs the space.
    EXPECT_EQ(large.size(), 6u);
    // A day the snapshot doesn't hold.
    const WidgetView old =
        TodayView::make({at("2026-03-01T10:00:00Z"), shared}, Family::large, ColorScheme::light, utc);
    // Seen from 1 March, the day stored as "Today" is the next one and is headed "Tomorrow": the
    // heading follows the entry's date, not the stored title. With no rows of its own to show,
    // today leaves all nine places to it, t0 to t8.
    EXPECT_EQ(texts(old), (std::vector<std::string>{"Nothing left today", "--", "Tomorrow", "t0", "t1", "t2",
                                                    "t3", "t4", "t5", "t6", "t7", "t8"}));
    EXPECT_EQ(trailing(old), (std::vector<std::string>{"0 open"}));
    s.days[1].rows.clear();
    // The earlier snapshot was a copy of s, so clearing rows in s needs a new copy to have an
    // effect. A next day that exists but is empty keeps its heading and says so.
    const auto empty = std::make_shared<const AgendaSnapshot>(s);
    EXPECT_EQ(
        texts(TodayView::make({at("2026-03-02T10:00:00Z"), empty}, Family::large, ColorScheme::light, utc))
            .back(),
        "Nothing scheduled");
}

TEST(TodayWidget, LinksAndColours) {
    const WidgetView none =
        TodayView::make({at("2026-03-02T10:00:00Z"), nullptr}, Family::medium, ColorScheme::dark, utc);
    ASSERT_TRUE(none.message);
    EXPECT_EQ(none.message->text, u"Open quivane to show your agenda here.");
    EXPECT_EQ(none.url, u"quivane://agenda");
    EXPECT_EQ(none.background,
              WidgetColors::system(WidgetColors::System::windowBackground, ColorScheme::dark));

    AgendaSnapshot s = sampleAgenda(at("2026-03-02T10:00:00Z"), utc);
    // Row 1 is the first one the view lists at 10:00 and row 2 the second, so they are items 0 and
    // 1 below. The space in the path must come out as %20 in the link.
    s.days[0].rows[1].path = u"/srv/My Notes/a.org";
    s.days[0].rows[1].offset = 120;
    s.days[0].rows[2].path = u"/srv/b.org"; // no offset: no entry link
    // Without a status colour the overdue count falls back to the system red.
    s.days[0].overdue[0].statusColor.reset();
    s.colors[u"agenda-background"] = {u"#ffffff", u"#101010"};
    auto view = TodayView::make({at("2026-03-02T10:00:00Z"), std::make_shared<const AgendaSnapshot>(s)},
                                Family::medium, ColorScheme::dark, utc);
    EXPECT_EQ(view.items[0].url, u"quivane://entry?path=/srv/My%20Notes/a.org&offset=120");
    EXPECT_FALSE(view.items[1].url);
    EXPECT_EQ(view.background, WidgetColors::parse(u"#101010"));
    EXPECT_EQ(view.header->trailing[0].color,
              WidgetColors::system(WidgetColors::System::red, ColorScheme::dark));
    // A colour that is present but can't be parsed takes another fallback, the primary text
    // colour. The scheme is dark, so "crimson" is the value read and the good light value does not
    // help.
    s.days[0].overdue[0].statusColor = AgendaSnapshot::Hex{u"#d70015", u"crimson"};
    view = TodayView::make({at("2026-03-02T10:00:00Z"), std::make_shared<const AgendaSnapshot>(s)},
                           Family::medium, ColorScheme::dark, utc);
    EXPECT_EQ(view.header->trailing[0].color,
              WidgetColors::system(WidgetColors::System::primary, ColorScheme::dark));
    // The wide row: keyword chip, priority ring, dot; the small row only gutter and title.
    const RowView& wide = view.items[0].row;
    EXPECT_EQ(wide.todo->text, u"NEXT");
    EXPECT_EQ(wide.todo->color, WidgetColors::parse(u"#409cff"));
    EXPECT_EQ(wide.priority->color, WidgetColors::parse(u"#ff6961"));
    EXPECT_EQ(wide.categoryColor, WidgetColors::parse(u"#7fb8d9"));
    // A row with nothing but a priority shows the defaults: orange for B, a secondary gutter and
    // no keyword chip.
    AgendaSnapshot::Row bare;
    bare.priority = u"B";
    const RowView plain = wideRow(bare, ColorScheme::light);
    EXPECT_EQ(plain.priority->color, WidgetColors::system(WidgetColors::System::orange, ColorScheme::light));
    EXPECT_EQ(plain.gutter.color, WidgetColors::system(WidgetColors::System::secondary, ColorScheme::light));
    EXPECT_FALSE(plain.todo);
    // The same row has a NEXT chip in its wide form above.
    EXPECT_FALSE(smallRow(s.days[0].rows[1], ColorScheme::light).todo);
}

TEST(UpNextWidget, FollowsTheDay) {
    const auto s = sample();
    struct Case {
        const char* at;
        std::vector<std::string> small;
    } cases[] = {
        {"2026-03-02T10:00:00Z", {"11:00\u201312:00", "Review the draft"}},
        {"2026-03-02T11:30:00Z", {"11:00\u201312:00", "Review the draft"}},
        {"2026-03-02T12:01:00Z", {"14:00", "Dentist"}},
        {"2026-03-02T14:01:00Z", {"Due today", "File expenses"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(UpNextView::make({at(c.at), s}, Family::small, ColorScheme::light, utc)), c.small)
            << c.at;
    const auto inlineLine = texts(
        UpNextView::make({at("2026-03-02T10:00:00Z"), s}, Family::inlineAccessory, ColorScheme::light, utc));
    // The inline form has a single line, so time and title are joined in one text.
    EXPECT_EQ(inlineLine, (std::vector<std::string>{"11:00\u201312:00 Review the draft"}));
    const auto circle =
        UpNextView::make({at("2026-03-02T10:00:00Z"), s}, Family::circular, ColorScheme::light, utc);
    EXPECT_EQ(texts(circle), (std::vector<std::string>{"5", "open"}));
    EXPECT_EQ(circle.accessibleName, u"5 open today");
}

TEST(UpNextWidget, StateLinesWithoutANextRow) {
    AgendaSnapshot done = sampleAgenda(at("2026-03-02T10:00:00Z"), utc);
    // Overdue rows count as open too, so both lists must be done for the count to reach 0. The
    // next day's rows stay open and must not show up here.
    for (auto* list : {&done.days[0].rows, &done.days[0].overdue})
        for (auto& r : *list)
            r.isDone = true;
    const AgendaEntry entry{at("2026-03-02T10:00:00Z"), std::make_shared<const AgendaSnapshot>(done)};
    EXPECT_EQ(texts(UpNextView::make(entry, Family::small, ColorScheme::light, utc)),
              (std::vector<std::string>{"Agenda", "Nothing left today"}));
    // The inline line reads the same for a finished day and for no snapshot at all; the small size
    // tells them apart.
    EXPECT_EQ(texts(UpNextView::make(entry, Family::inlineAccessory, ColorScheme::light, utc)),
              (std::vector<std::string>{"Agenda clear"}));
    EXPECT_EQ(texts(UpNextView::make(entry, Family::circular, ColorScheme::light, utc))[0], "0");

    const AgendaEntry none{at("2026-03-02T10:00:00Z"), nullptr};
    const WidgetView v = UpNextView::make(none, Family::small, ColorScheme::light, utc);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"Agenda", "Open quivane"}));
    EXPECT_EQ(v.url, u"quivane://agenda");
    EXPECT_EQ(texts(UpNextView::make(none, Family::inlineAccessory, ColorScheme::light, utc)),
              (std::vector<std::string>{"Agenda clear"}));

    // Three open rows, all timed and past: a count instead of a row.
    AgendaSnapshot past;
    past.days = {{0, at("2026-03-02T00:00:00Z"), u"Today", {}, {}}};
    // One snapshot serves two instants: at 18:00 the 08:00 start is past for all three rows, and
    // at 07:00 it is still ahead.
    for (int i = 0; i < 3; ++i) {
        AgendaSnapshot::Row r;
        r.id = r.title = u"r";
        r.start = at("2026-03-02T08:00:00Z");
        r.path = u"/a.org";
        r.offset = 7;
        past.days[0].rows.push_back(r);
    }
    const AgendaEntry late{at("2026-03-02T18:00:00Z"), std::make_shared<const AgendaSnapshot>(past)};
    EXPECT_EQ(texts(UpNextView::make(late, Family::inlineAccessory, ColorScheme::light, utc)),
              (std::vector<std::string>{"3 open today"}));
    // The next row's entry link is the widget's.
    const AgendaEntry early{at("2026-03-02T07:00:00Z"), std::make_shared<const AgendaSnapshot>(past)};
    EXPECT_EQ(UpNextView::make(early, Family::small, ColorScheme::light, utc).url,
              u"quivane://entry?path=/a.org&offset=7");
}

} // namespace
} // namespace quivane
