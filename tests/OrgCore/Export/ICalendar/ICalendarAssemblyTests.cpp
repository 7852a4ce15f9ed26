/*
 * Checks how Org text becomes iCalendar text, from the defaults of the options through escaping
 * and folding to the calendar's header lines and the choice of sections. The cleanup, fold, zone
 * and combined functions of ICalendarExport are called directly, while whole files go through the
 * helpers raw and ics. Results of raw are compared with CR LF line ends and those of ics with
 * plain newlines. Where events matter, components picks them out and line reads one property.
 */
#include "ICalendarTesting.h"
#include "OrgCore/Export/ExportText.h"

using namespace quivane;
using namespace quivane::icaltest;

TEST(ICalendarOptions, DefaultsAndEquality) {
    // Every default is spelled out by hand, so a changed default fails here even when no other
    // test depends on it.
    ICalendarOptions byHand;
    byHand.useDeadline = {u"event-if-not-todo", u"todo-due"};
    byHand.useScheduled = {u"todo-start"};
    byHand.includeTodo = ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::none);
    byHand.excludeTags = {};
    byHand.categories = {u"local-tags", u"category"};
    byHand.withTimestamps = u"active";
    byHand.includeBody = ICalendarOptions::Body::of(ICalendarOptions::Body::Kind::all);
    byHand.alarmTime = 0;
    byHand.forceAlarm = false;
    byHand.scheduledSummaryPrefix = u"S: ";
    byHand.deadlineSummaryPrefix = u"DL: ";
    byHand.todoUnscheduledStart = u"recurring-deadline-warning";
    byHand.dateTimeFormat = u":%Y%m%dT%H%M%S";
    byHand.combinedName = u"OrgMode";
    EXPECT_EQ(ICalendarOptions(), byHand);

    // Equality goes by content: two separately built keyword lists are equal until one gains a
    // keyword, and two body limits differ when their character counts do.
    ICalendarOptions a, b;
    a.includeTodo = ICalendarOptions::IncludeTodo::withKeywords({u"TODO"});
    b.includeTodo = ICalendarOptions::IncludeTodo::withKeywords({u"TODO"});
    EXPECT_EQ(a, b);
    b.includeTodo = ICalendarOptions::IncludeTodo::withKeywords({u"TODO", u"NEXT"});
    EXPECT_NE(a, b);
    a.includeBody = ICalendarOptions::Body::characters(10);
    EXPECT_NE(a.includeBody, ICalendarOptions::Body::characters(11));
    EXPECT_EQ(a.includeBody, ICalendarOptions::Body::characters(10));
}

TEST(ICalendarText, Cleanup) {
    struct Case {
        // The expected side holds a literal backslash and n, not a line break. Blanks before a
        // line end are dropped and those after it stay, as the space before "three" shows.
        std::u16string_view in, out;
    } cases[] = {
        {u"a,b;c\\d", u"a\\,b\\;c\\\\d"},
        {u"one  \ntwo", u"one\\ntwo"},
        {u"one \t\n\n three", u"one\\n\\n three"},
        // CR LF and a lone CR are line ends too: no bare CR reaches a content line.
        {u"a \r\nb\rc", u"a\\nb\\nc"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICalendarExport::cleanup(c.in), c.out) << utf16ToUtf8(c.in);
}

TEST(ICalendarText, FoldingCountsOctetsAndKeepsCharactersWhole) {
    const std::u16string a75(75, u'a'), a100(100, u'a');
    // A line of exactly 75 octets is not folded, and one of 100 breaks into 75 and 25. The space
    // that opens a continuation line counts towards its own 75.
    EXPECT_EQ(ICalendarExport::fold(a75), a75 + u"\n");
    EXPECT_EQ(ICalendarExport::fold(a100), a75 + u"\n " + std::u16string(25, u'a') + u"\n");
    // Empty lines disappear and the carriage return is removed, leaving one newline after each
    // line.
    EXPECT_EQ(ICalendarExport::fold(u"A\n\n\nB\r\n"), u"A\nB\n");
    // Two octets each: 37 fit in the first 75 octets, 37 after the space.
    std::u16string e(80, u'é');
    // 37 letters take 74 octets and a 38th would make 76. The second line is the space and another
    // 74, which leaves 6 of the 80 letters for the third.
    const auto folded = ICalendarExport::fold(e);
    EXPECT_EQ(folded, std::u16string(37, u'é') + u"\n " + std::u16string(37, u'é') + u"\n " +
                          std::u16string(6, u'é') + u"\n");
    // Four-octet emoji after 73 letters: it moves whole to the next line.
    const std::u16string emoji = u"\U0001F600";
    // 73 and 4 make 77 octets, so two octets of the first line stay unused rather than splitting
    // the emoji.
    EXPECT_EQ(ICalendarExport::fold(std::u16string(73, u'x') + emoji + u"y"),
              std::u16string(73, u'x') + u"\n " + emoji + u"y\n");
    // Every physical line of a long mixed text stays within 75 octets.
    std::u16string mixed;
    // Characters of three, four and one octets take turns, so the limit falls at different places
    // within them.
    for (int i = 0; i < 200; ++i)
        mixed += (i % 3 == 0) ? u"\u4E2D" : (i % 3 == 1 ? emoji : u"a");
    const auto foldedMixed = ICalendarExport::fold(mixed);
    for (const auto l : ExportText::splitLines(foldedMixed)) {
        const auto bytes = utf16ToUtf8(l);
        EXPECT_LE(bytes.size(), 75u);
        EXPECT_TRUE(isValidUtf8(bytes));
    }
}

TEST(ICalendarEnvelope, EmptyFileAndKeywords) {
    // The zone's own abbreviation names it when the options give none.
    const auto utcName = utf16ToUtf8(ICalendarExport::zone({}, CalendarContext::utc(), Instant{}));
    // Without a full name nothing stands between the slashes of PRODID, which gives four in a row.
    EXPECT_EQ(raw(u"Just text.\n"), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:plan\r\n"
                                    "PRODID:-////Emacs with Org mode//EN\r\nX-WR-TIMEZONE:" +
                                        utcName + "\r\nCALSCALE:GREGORIAN\r\nEND:VCALENDAR\r\n");
    ICalendarOptions o;
    o.userFullName = u"Ada";
    o.ttl = u"PT1H";
    o.timezone = u"Europe/Paris";
    // The last of two TITLE keywords becomes the description. Its comma and semicolon are escaped,
    // and its asterisks stay as written.
    const auto text = ics(u"#+TITLE: First\n#+TITLE: Work, play; *rest*\n", o);
    EXPECT_NE(text.find("X-WR-CALDESC:Work\\, play\\; *rest*\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PRODID:-//Ada//Emacs with Org mode//EN\n"), std::string::npos);
    EXPECT_NE(text.find("X-WR-TIMEZONE:Europe/Paris\n"), std::string::npos);
    EXPECT_NE(text.find("X-PUBLISHED-TTL:PT1H\nCALSCALE"), std::string::npos);
    // The file's keywords win over the options; an empty ICAL-TTL leaves the
    // line out, as libical refuses a property without a value.
    const auto own = ics(u"#+AUTHOR: Grace -- Hopper\n#+ICAL-TTL:\n", o);
    // The author replaces the full name from the options, and its double hyphen is written as an
    // en dash.
    EXPECT_NE(own.find("PRODID:-//Grace \u2013 Hopper//Emacs"), std::string::npos) << own;
    EXPECT_EQ(own.find("X-PUBLISHED-TTL"), std::string::npos) << own;
    EXPECT_NE(ics(u"#+OPTIONS: author:nil\n#+AUTHOR: Grace\n").find("PRODID:-////Emacs with Org mode//EN"),
              std::string::npos);

    // The calendar's name is the file's name without its last extension, so a.tar.gz gives a.tar.
    // A name that is nothing but a leading dot and letters is not taken for an extension.
    struct Name {
        std::u16string_view name;
        std::string calname;
    } names[] = {{u"work.org", "work"},
                 {u"notes", "notes"},
                 {u"a.tar.gz", "a.tar"},
                 {u"/home/u/.org", "/home/u/.org"}};
    for (const auto& n : names) {
        const auto out = raw(u"", {}, std::nullopt, CalendarContext::utc(), n.name);
        EXPECT_NE(out.find("X-WR-CALNAME:" + n.calname + "\r\n"), std::string::npos) << n.calname;
    }
}

TEST(ICalendarEnvelope, CombinedCalendars) {
    ICalendarOptions o;
    o.userFullName = u"Ada";
    o.combinedDescription = u"All, of it";
    o.timezone = u"Asia/Tokyo";
    // No files still make a complete calendar, with the name and description taken from the
    // combined options.
    const auto empty =
        utf16ToUtf8(ICalendarExport::combined({}, o, now(), CalendarContext::utc(), counting()));
    EXPECT_EQ(
        empty,
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:OrgMode\r\nPRODID:-//Ada//Emacs with Org mode//EN\r\n"
        "X-WR-TIMEZONE:Asia/Tokyo\r\nX-WR-CALDESC:All\\, of it\r\nCALSCALE:GREGORIAN\r\nEND:VCALENDAR\r\n");
    // The AUTHOR of a single file must not reach the shared PRODID, which keeps the full name from
    // the options. The category still comes from the file an event was read from.
    const std::vector<ICalendarExport::Source> files{
        {u"a.org", u"#+AUTHOR: Nobody\n* One\n<2024-03-05 Tue>\n", OrgSettings::defaults()},
        {u"b.org", u"* Two\n<2024-03-06 Wed>\n", OrgSettings::defaults()},
    };
    const auto both =
        unfolded(utf16ToUtf8(ICalendarExport::combined(files, o, now(), CalendarContext::utc(), counting())));
    const auto events = components(both, "VEVENT");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(line(events[0], "SUMMARY:"), "One");
    EXPECT_EQ(line(events[0], "CATEGORIES:"), "a");
    EXPECT_EQ(line(events[1], "SUMMARY:"), "Two");
    EXPECT_EQ(line(events[1], "CATEGORIES:"), "b");
    EXPECT_NE(both.find("PRODID:-//Ada//"), std::string::npos);
}

TEST(ICalendarEnvelope, ZoneNameFromTheCalendar) {
    const auto berlin = zone(u"Europe/Berlin");
    using namespace std::chrono;
    // The date lies in winter because the abbreviation depends on the instant: New York is EST in
    // January and EDT in summer.
    const Instant winter = time_point_cast<milliseconds>(sys_days{year{2024} / 1 / 15});
    const auto name = ICalendarExport::zone({}, berlin, winter);
    EXPECT_FALSE(name.empty());
    ICalendarOptions o;
    o.timezone = u"";
    EXPECT_EQ(ICalendarExport::zone(o, berlin, winter), name); // an empty option does not count
    EXPECT_EQ(ICalendarExport::zone({}, zone(u"America/New_York"), winter), u"EST");
}

TEST(ICalendarWalk, SubtreesAndSkippedSections) {
    const std::u16string text = u"* A\n<2024-03-01 Fri>\n** B\n<2024-03-02 Sat>\n*** C\n<2024-03-03 Sun>\n"
                                u"**** D\n<2024-03-04 Mon>\n*** E\n<2024-03-05 Tue>\n* F\n<2024-03-06 Wed>\n";
    // Joins the event titles without a separator, so with one-letter headings a single string
    // shows both which events came out and in what order.
    const auto summaries = [](const std::string& out) {
        std::string all;
        for (const auto& e : components(out, "VEVENT"))
            all += line(e, "SUMMARY:");
        return all;
    };
    EXPECT_EQ(summaries(ics(text)), "ABCDEF");
    // The offset points just behind the heading "*** C". A position inside a section exports that
    // subtree, so C and its child D come out and the sibling E does not.
    const auto inC = static_cast<std::int64_t>(text.find(u"*** C") + 5);
    EXPECT_EQ(summaries(ics(text, {}, inC)), "CD");
    // Offset 3 lies before the first heading, where there is no subtree to pick, and the whole
    // file is exported.
    EXPECT_EQ(summaries(ics(u"Intro <2024-03-09 Sat>\n" + text, {}, 3)), "ABCDEF");
    // The title line takes 11 characters, so offset 12 is inside the heading. The heading then
    // describes the calendar instead of the file's TITLE, and EXPORT_TITLE in turn goes before the
    // heading.
    EXPECT_NE(ics(u"#+TITLE: T\n* Task one\n", {}, 12).find("X-WR-CALDESC:Task one\n"), std::string::npos);
    EXPECT_NE(ics(u"* Task\n:PROPERTIES:\n:EXPORT_TITLE: Other\n:END:\n", {}, 2).find("X-WR-CALDESC:Other\n"),
              std::string::npos);

    // A section titled exactly "Footnotes" is passed over with its children, while a longer title
    // that begins with the word is an ordinary section.
    EXPECT_EQ(summaries(ics(u"* Footnotes\n<2024-03-01 Fri>\n** Under\n<2024-03-02 Sat>\n"
                            u"* Footnotes 2024\n<2024-03-03 Sun>\n")),
              "Footnotes 2024");
    // An archived heading keeps its own title and planning, nothing below.
    const auto archived =
        ics(u"* Old <2024-03-01 Fri> :ARCHIVE:\nDEADLINE: <2024-03-02 Sat>\nBody <2024-03-03 Sun>\n"
            u"** Child\n<2024-03-04 Mon>\n");
    const auto events = components(archived, "VEVENT");
    ASSERT_EQ(events.size(), 2u) << archived;
    // The deadline's event comes before the one from the title's timestamp, although the title
    // stands first in the text.
    EXPECT_EQ(line(events[0], "DTSTART;VALUE=DATE:"), "20240302");
    EXPECT_EQ(line(events[1], "DTSTART;VALUE=DATE:"), "20240301");
    EXPECT_EQ(line(events[1], "DESCRIPTION:"), "<none>");

    // The export options' own exclude list does not apply; the iCalendar one does.
    const std::u16string tagged =
        u"* Kept :noexport:\n<2024-03-01 Fri>\n* Private :secret:\n<2024-03-02 Sat>\n";
    EXPECT_EQ(summaries(ics(tagged)), "KeptPrivate");
    ICalendarOptions o;
    o.excludeTags = {u"secret"};
    EXPECT_EQ(summaries(ics(tagged, o)), "Kept");
    // The keyword replaces the option's list instead of adding to it: "secret" is no longer
    // excluded, so Private returns and Kept goes. Several tags may be separated by more than one
    // space.
    EXPECT_EQ(summaries(ics(u"#+ICALENDAR_EXCLUDE_TAGS: noexport  other\n" + tagged, o)), "Private");
    // The select tag does still apply to calendars, so A is left out once B has it.
    EXPECT_EQ(summaries(ics(u"* A\n<2024-03-01 Fri>\n* B :export:\n<2024-03-02 Sat>\n")), "B");
    EXPECT_EQ(summaries(ics(u"* COMMENT A\n<2024-03-01 Fri>\n")), "");
}
