/*
 * Checks which parts of an Org entry become VEVENT components and what their fields contain. Each
 * helper call exports a short text, unfolds it and splits out the events, and the tests then
 * compare single content lines or the list of identifiers. A UID joins a prefix for the kind of
 * stamp (DL, SC or a numbered TS) to the entry's identifier, so the list shows which stamps were
 * used and in what order. Identifiers come from a counter that starts again with each export,
 * apart from one test that calls the exporter without it.
 */
#include "ICalendarTesting.h"

using namespace quivane;
using namespace quivane::icaltest;

namespace {

std::vector<std::string> events(std::u16string_view text, const ICalendarOptions& options = {}) {
    // Options are passed on unchanged, so a test that gives none checks the exporter's defaults.
    return components(ics(text, options), "VEVENT");
}

// Joins the UID values with a space after each one, so an empty string means that no event was
// written.
std::string uids(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& e : list)
        out += line(e, "UID:") + " ";
    return out;
}

} // namespace

TEST(ICalendarEvents, PlanningEventsByTodoType) {
    EXPECT_EQ(uids(events(u"* TODO Task\nDEADLINE: <2024-03-05 Tue>\n")), "");
    // With the default options the deadline of a plain heading becomes an event, but its schedule
    // does not.
    const auto plain = events(u"* Task\nDEADLINE: <2024-03-05 Tue> SCHEDULED: <2024-03-04 Mon>\n");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(line(plain[0], "UID:"), "DL-UUID-1");
    EXPECT_EQ(line(plain[0], "SUMMARY:"), "DL: Task");

    struct Case {
        std::vector<std::u16string> words;
        std::u16string_view heading;
        std::string expected;
    } cases[] = {
        {{u"event-if-todo-not-done"}, u"* DONE Task", ""},
        {{u"event-if-todo-not-done"}, u"* TODO Task", "DL-UUID-1 SC-UUID-1 "},
        {{u"event-if-todo"}, u"* DONE Task", "DL-UUID-1 SC-UUID-1 "},
        {{u"event-if-not-todo"}, u"* TODO Task", ""},
        {{u"event-if-not-todo"}, u"* Task", "DL-UUID-1 SC-UUID-1 "},
    };
    for (const auto& c : cases) {
        ICalendarOptions o;
        // Both planning lines get the same condition, so a case yields two events or none. The
        // deadline comes first, and both share UUID-1 because they belong to one entry.
        o.useDeadline = o.useScheduled = c.words;
        o.scheduledSummaryPrefix = u"Plan, ";
        const auto list = events(
            std::u16string(c.heading) + u"\nDEADLINE: <2024-03-05 Tue> SCHEDULED: <2024-03-04 Mon>\n", o);
        EXPECT_EQ(uids(list), c.expected) << utf16ToUtf8(c.heading);
        // The second event exists only in the cases that write both. The comma in the prefix has
        // to be escaped, as iCalendar uses a bare comma to separate values.
        if (list.size() == 2) {
            EXPECT_EQ(line(list[1], "SUMMARY:"), "Plan\\, Task");
        }
    }
}

// Stamps in the title count along with those in the body, and the number after TS runs over the
// stamps that are written. The inactive 3 March stamp and the diary expression make no event and
// use up no number, so 4 March is TS3. The last check mixes stamps in drawers, a clock line, a
// source block, a comment and a fixed-width line, and expects a single event.
TEST(ICalendarEvents, PlainTimestampsAndRanges) {
    const auto list = events(
        u"* Day <2024-03-01 Fri>\nFirst <2024-03-02 Sat>, then [2024-03-03 Sun] and <2024-03-04 Mon>.\n"
        u"<%%(diary-float t 4 2)>\n");
    EXPECT_EQ(uids(list), "TS1-UUID-1 TS2-UUID-1 TS3-UUID-1 ");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(line(list[2], "DTSTART;VALUE=DATE:"), "20240304");
    EXPECT_EQ(line(list[0], "SUMMARY:"), "Day <2024-03-01 Fri>");

    ICalendarOptions inactive;
    inactive.withTimestamps = u"inactive";
    EXPECT_EQ(uids(events(u"* D\n<2024-03-02 Sat> [2024-03-03 Sun]\n", inactive)), "TS1-UUID-1 ");
    // The OPTIONS line in the text switches timestamps off without any change to the options
    // passed in.
    EXPECT_EQ(uids(events(u"#+OPTIONS: <:nil\n* D\n<2024-03-02 Sat>\n")), "");

    // A range between two active stamps is one event, not two, and its DTEND is the day after the
    // last one.
    const auto range = events(u"* Trip\n<2024-03-10 Sun>--<2024-03-12 Tue>\n");
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(line(range[0], "DTSTART;VALUE=DATE:"), "20240310");
    EXPECT_EQ(line(range[0], "DTEND;VALUE=DATE:"), "20240313");
    EXPECT_EQ(uids(events(u"* Trip\n<2024-03-10 Sun>--[2024-03-12 Tue]\n")), "TS1-UUID-1 ")
        << "the mixed range is two stamps; only the active one counts";

    // Places whose stamps are no appointments.
    EXPECT_EQ(uids(events(u"* Log\n:PROPERTIES:\n:WHEN: <2024-03-03 Sun>\n:END:\n"
                          u":LOGBOOK:\n- Note taken on [2024-03-01 Fri 10:00] <2024-03-02 Sat>\n:END:\n"
                          u"CLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 11:00] =>  1:00\n"
                          u"#+BEGIN_SRC sh\necho <2024-03-04 Mon>\n#+END_SRC\n"
                          u"# <2024-03-05 Tue>\n: <2024-03-06 Wed>\n"
                          u":NOTES:\n<2024-03-07 Thu>\n:END:\n")),
              "TS1-UUID-1 ");
}

TEST(ICalendarEvents, EntryFields) {
    const auto one =
        events(u"* Meet :work:home:\n:PROPERTIES:\n:LOCATION: Room 4, floor 2\n:CLASS: PRIVATE\n"
               u":CATEGORY: a,b\n:END:\n<2024-03-02 Sat>\nBring *notes*; and pens.\n\nSecond paragraph.\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(line(one[0], "LOCATION:"), "Room 4\\, floor 2");
    EXPECT_EQ(line(one[0], "CLASS:"), "PRIVATE");
    // Tags come before the category property, whose value is split at its comma into two
    // categories.
    EXPECT_EQ(line(one[0], "CATEGORIES:"), "work,home,a,b");
    // The single line break inside a paragraph becomes a space, while the blank line between
    // paragraphs is kept as two escaped line breaks. Emphasis marks stay, and the semicolon is
    // escaped.
    EXPECT_EQ(line(one[0], "DESCRIPTION:"),
              "<2024-03-02 Sat> Bring *notes*\\; and pens.\\n\\nSecond paragraph.");

    // Bodies are filled to 70 columns, narrower below the headline levels.
    std::u16string words;
    for (int i = 0; i < 14; ++i)
        words += u"ninechars ";
    // Cuts at the two characters backslash and n, which is how a line break is written inside an
    // iCalendar text value.
    const auto firstLine = [](const std::string& event) {
        const auto d = line(event, "DESCRIPTION:");
        return d.substr(0, d.find("\\n"));
    };
    // Seven words of nine letters and six spaces make 69 columns, and an eighth word would need
    // 79. On the deep heading six words make 59, so a seventh, at 69, no longer fits. The stamp
    // sits in the title to keep it out of the measured line.
    EXPECT_EQ(firstLine(events(u"* Top <2024-03-02 Sat>\n" + words + u"\n")[0]).size(), 69u);
    EXPECT_EQ(firstLine(events(u"***** Deep <2024-03-02 Sat>\n" + words + u"\n")[0]).size(), 59u);

    const std::u16string body =
        u"* Meet\n:PROPERTIES:\n:LOCATION:    \n:END:\nabcde fghij klmno pqrst\n<2024-03-02 Sat>\n";
    ICalendarOptions ten;
    ten.includeBody = ICalendarOptions::Body::characters(10);
    // The limit counts the space too: five letters, a space and four letters make 10.
    EXPECT_EQ(line(events(body, ten)[0], "DESCRIPTION:"), "abcde fghi");
    // A property that holds only blanks counts as absent, so no LOCATION line is written.
    EXPECT_EQ(line(events(body, ten)[0], "LOCATION:"), "<none>");
    ICalendarOptions none;
    none.includeBody = ICalendarOptions::Body::of(ICalendarOptions::Body::Kind::none);
    EXPECT_EQ(line(events(body, none)[0], "DESCRIPTION:"), "<none>");
    // A DESCRIPTION property takes the place of the body, and its text is escaped in the same way.
    EXPECT_EQ(line(events(u"* M\n:PROPERTIES:\n:DESCRIPTION: Own; text\n:END:\nbody\n<2024-03-02 Sat>\n")[0],
                   "DESCRIPTION:"),
              "Own\\; text");
    // A body of blank lines gives no DESCRIPTION line, rather than an empty one.
    EXPECT_EQ(line(events(u"* M <2024-03-02 Sat>\n\n\n   \n")[0], "DESCRIPTION:"), "<none>");
    // Summary from an inherited-or-own SUMMARY property, else the title.
    EXPECT_EQ(
        line(events(u"* Title\n:PROPERTIES:\n:summary: Mine\n:END:\n<2024-03-02 Sat>\n")[0], "SUMMARY:"),
        "Mine");
    // The title is exported as plain text: the link becomes its label and target, code gets quotes
    // and the entity becomes its character.
    EXPECT_EQ(line(events(u"* [[https://x.org][Site]] ~code~ \\alpha\n<2024-03-02 Sat>\n")[0], "SUMMARY:"),
              "[Site] (<https://x.org>) `code' \u03B1");

    // Identifiers: the ID property, else a fresh one per export.
    EXPECT_EQ(line(events(u"* A\n:PROPERTIES:\n:ID: abc-1\n:END:\n<2024-03-02 Sat>\n")[0], "UID:"),
              "TS1-abc-1");
    const std::u16string noID = u"* A\n<2024-03-02 Sat>\n";
    // No identifier source is passed, so the exporter uses its own. Both calls get the same text
    // and time, which leaves the identifier as the reason for the results to differ.
    const auto first = ICalendarExport::calendar(noID, u"a.org", OrgSettings::defaults(), {}, std::nullopt,
                                                 now(), CalendarContext::utc());
    const auto second = ICalendarExport::calendar(noID, u"a.org", OrgSettings::defaults(), {}, std::nullopt,
                                                  now(), CalendarContext::utc());
    EXPECT_NE(first, second);
    EXPECT_NE(utf16ToUtf8(first).find("UID:TS1-"), std::string::npos);

    ICalendarOptions cats;
    cats.categories = {u"priority", u"todo-state", u"all-tags", u"category", u"local-tags"};
    EXPECT_EQ(
        line(components(ics(u"#+FILETAGS: :f:\n#+CATEGORY: filecat\n* TODO P :p:export:\n** TODO C :c:\n"
                            u"SCHEDULED: <2024-03-02 Sat>\n",
                            [&] {
                                auto o = cats;
                                o.useScheduled = {u"event-if-todo"};
                                return o;
                            }()),
                        "VEVENT")[0],
             "CATEGORIES:"),
        "TODO,f,p,c,filecat");
}

TEST(ICalendarEvents, Alarms) {
    const std::u16string timed = u"* Call\n:PROPERTIES:\n:APPT_WARNTIME: 15\n:END:\n<2024-03-02 Sat 10:00>\n";
    // The search text runs on to END:VEVENT, which checks that the alarm is nested inside the
    // event and comes last.
    EXPECT_NE(events(timed)[0].find(
                  "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Call\nTRIGGER:-P0DT0H15M0S\nEND:VALARM\n"
                  "END:VEVENT"),
              std::string::npos);
    // An event without a time of day gets no alarm, even when the entry sets a warning time.
    EXPECT_EQ(
        events(u"* Call\n:PROPERTIES:\n:APPT_WARNTIME: 15\n:END:\n<2024-03-02 Sat>\n")[0].find("VALARM"),
        std::string::npos);
    EXPECT_EQ(events(u"* Call\n<2024-03-02 Sat 10:00>\n")[0].find("VALARM"), std::string::npos);
    ICalendarOptions forced;
    // With no warning time set anywhere, a forced alarm goes off at the start itself, zero minutes
    // ahead.
    forced.forceAlarm = true;
    EXPECT_NE(events(u"* Call\n<2024-03-02 Sat 10:00>\n", forced)[0].find("TRIGGER:-P0DT0H0M0S"),
              std::string::npos);
    ICalendarOptions early;
    early.alarmTime = 30;
    EXPECT_NE(events(u"* Call\n<2024-03-02 Sat 10:00>\n", early)[0].find("TRIGGER:-P0DT0H30M0S"),
              std::string::npos);
    // The entry's own 15 minutes win over the 30 from the options.
    EXPECT_NE(events(timed, early)[0].find("TRIGGER:-P0DT0H15M0S"), std::string::npos);
    // A negative warning time fires after the start.
    EXPECT_NE(
        events(u"* Call\n:PROPERTIES:\n:APPT_WARNTIME: -5\n:END:\n<2024-03-02 Sat 10:00>\n", early)[0].find(
            "TRIGGER:P0DT0H5M0S"),
        std::string::npos);
}

TEST(ICalendarEvents, TimestampFilter) {
    struct Case {
        std::u16string_view mode;
        // True means that the stamp is skipped. For example, mode "active" drops the inactive
        // stamp and lets the diary expression through, while "active-exclude-diary" drops both.
        bool active, inactive, diary;
    } cases[] = {
        {u"nil", true, true, true},
        {u"active", false, true, false},
        {u"active-exclude-diary", false, true, true},
        {u"inactive", true, false, true},
        {u"t", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ICalendarExport::skipsTimestamp(u"<2024-03-02 Sat>", c.mode), c.active)
            << utf16ToUtf8(c.mode);
        EXPECT_EQ(ICalendarExport::skipsTimestamp(u"[2024-03-02 Sat]", c.mode), c.inactive)
            << utf16ToUtf8(c.mode);
        EXPECT_EQ(ICalendarExport::skipsTimestamp(u"<%%(diary-date 3 2 2024)>", c.mode), c.diary)
            << utf16ToUtf8(c.mode);
    }
}

TEST(ICalendarEvents, WindowsLineEnds) {
    const std::u16string lf =
        u"#+TITLE: Plans\n* TODO Meet :work:\nSCHEDULED: <2024-03-02 Sat 10:00>\n:PROPERTIES:\n"
        u":LOCATION: Room 4\n:TIMEZONE: Europe/Berlin\n:END:\n<2024-03-03 Sun 09:00>\nBring notes.\n";
    std::u16string crlf;
    for (const char16_t c : lf)
        crlf += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
    ICalendarOptions o;
    o.includeTodo = ICalendarOptions::IncludeTodo::of(ICalendarOptions::IncludeTodo::Kind::all);
    // The whole output is compared, so planning lines, properties, title and body must all be read
    // alike with either line ending.
    EXPECT_EQ(ics(crlf, o), ics(lf, o));
    // A subtree offset counts in the text as given.
    const std::u16string two =
        u"* A\r\n<2024-03-02 Sat>\r\nx\r\nx\r\nx\r\nx\r\nx\r\n* B\r\n<2024-03-03 Sun>\r\n";
    // The offset points at the line feed just before heading B, so it still belongs to A. Seven
    // carriage returns come before it. Counted in a text without them, the same number would fall
    // six characters past the start of B and select the wrong subtree, which is why A has so many
    // lines.
    const auto onlyA = components(ics(two, {}, static_cast<std::int64_t>(two.find(u"* B") - 1)), "VEVENT");
    ASSERT_EQ(onlyA.size(), 1u);
    EXPECT_EQ(line(onlyA[0], "SUMMARY:"), "A");
}
