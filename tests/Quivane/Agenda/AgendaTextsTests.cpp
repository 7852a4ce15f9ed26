/*
 * Checks the words, symbols and colours the agenda shows, from pure text functions up to a live
 * view. The text functions take the day, the zone and the locale as arguments, so those tests pin
 * 13 March 2024 in Berlin and compare whole strings. The fixture tests build a view over a real
 * folder of org files and move its timers by hand, so a change to the files shows only after the
 * timers are advanced. The last test writes calendar files to a temporary directory and looks up
 * which of them holds an event.
 */
#include <cstdlib>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgCore/Agenda/Days.h"
#include "Quivane/Agenda/AgendaRowStyle.h"
#include "Quivane/Agenda/AgendaScene.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "tests/Quivane/Agenda/AgendaTesting.h"

namespace quivane {
namespace {

using namespace agenda_testing;

TEST(AgendaTexts, DayHeadersGridAndNowLine) {
    const std::int64_t today = Days::absolute(2024, 3, 13);
    EXPECT_EQ(u8(*AgendaTexts::relativeName(today, today)), "Today");
    EXPECT_EQ(u8(*AgendaTexts::relativeName(today + 1, today)), "Tomorrow");
    EXPECT_EQ(u8(*AgendaTexts::relativeName(today - 1, today)), "Yesterday");
    // Only the day itself and its two neighbours have a relative name; two days away already
    // yields an empty optional, so callers must test the result before dereferencing it.
    EXPECT_FALSE(AgendaTexts::relativeName(today + 2, today));
    EXPECT_EQ(u8(AgendaTexts::dateText(today, today, "en_US")), "Wednesday 13 March");
    EXPECT_EQ(u8(AgendaTexts::dateText(today + 1, today, "en_US")), "Thursday 14 March");
    // The year is added only when the day lies in another year than today: 4 January 2025 seen
    // from March 2024 carries it, 14 March 2024 does not. The locale changes the names, while day
    // before month stays even for en_US.
    EXPECT_EQ(u8(AgendaTexts::dateText(Days::absolute(2025, 1, 4), today, "en_US")),
              "Saturday 4 January 2025");
    EXPECT_EQ(u8(AgendaTexts::dateText(today, today, "de_DE")), "Mittwoch 13 März");
    // Grid times are integers of the form hours * 100 + minutes, so 800 is eight o'clock and 1330
    // is half past one. Zero is a real time, midnight, and must not be treated as missing.
    for (const auto& [time, label] :
         {std::pair(800, "08:00"), std::pair(0, "00:00"), std::pair(1330, "13:30")})
        EXPECT_EQ(u8(AgendaTexts::gridLabel(time)), label);
    const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
    const Instant afternoon = *berlin.instant(2024, 3, 13, 14, 5);
    // The locale picks the 12 or 24 hour clock, but the label keeps two-digit hours and carries no
    // AM/PM marker: 14:05 becomes "02:05" for en_US and stays "14:05" for en_GB.
    EXPECT_EQ(u8(AgendaTexts::nowLabel(afternoon, berlin, "en_US")), "02:05");
    EXPECT_EQ(u8(AgendaTexts::nowLabel(afternoon, berlin, "en_GB")), "14:05");
    EXPECT_EQ(u8(AgendaTexts::nowLabel(*berlin.instant(2024, 3, 13, 9, 41), berlin, "en_US")), "09:41");
    // The number uses the same form as the grid times, 14 * 100 + 5 = 1405, which lets the two be
    // compared directly.
    EXPECT_EQ(AgendaTexts::hhmm(afternoon, berlin), 1405);
}

TEST(AgendaTexts, ReminderLine) {
    const CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
    const Instant through = *berlin.instant(2024, 3, 13, 14, 5);
    EXPECT_EQ(u8(*AgendaTexts::reminderStatus(true, true, through, berlin, "en_GB")),
              "Reminders are set through Wed, 13 Mar, 14:05.");
    // The locale's order and its AM/PM marker.
    const std::string us = u8(*AgendaTexts::reminderStatus(true, true, through, berlin, "en_US"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The marker is looked for separately, which leaves open what kind of space the locale
    // data puts before it.
    EXPECT_EQ(us.rfind("Reminders are set through Wed, Mar 13, 2:05", 0), 0u) << us;
    EXPECT_NE(us.find("PM."), std::string::npos) << us;
    // The second flag outranks the time: although a time is passed, the line reports the missing
    // service instead. With the first flag off, or with no time to name, there is no line at all.
    EXPECT_EQ(u8(*AgendaTexts::reminderStatus(true, false, through, berlin, "en_GB")),
              "Notifications are off: the desktop has no notification service.");
    EXPECT_FALSE(AgendaTexts::reminderStatus(false, false, through, berlin, "en_GB"));
    EXPECT_FALSE(AgendaTexts::reminderStatus(true, true, std::nullopt, berlin, "en_GB"));
}

TEST(AgendaTexts, TheLocaleComesFromTheEnvironmentNotTheProcess) {
    // A null argument removes the variable rather than setting it to an empty text, so each call
    // fixes all three variables and nothing from the previous call leaks into the next.
    const auto with = [](const char* all, const char* time, const char* lang) {
        for (const auto& [name, value] :
             {std::pair("LC_ALL", all), std::pair("LC_TIME", time), std::pair("LANG", lang)})
            value ? setenv(name, value, 1) : unsetenv(name);
        return AgendaTexts::locale();
    };
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because later setenv and unsetenv calls may invalidate the pointer getenv
    // returned. After that the pointer serves only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    // LC_ALL is consulted first, then LC_TIME, then LANG, and whatever follows the language and
    // region is cut: "de_DE.UTF-8@euro" gives "de_DE". The "C" locale still wins by rank over
    // en_GB but is read as en_US, the same result as when nothing is set.
    EXPECT_EQ(with(nullptr, "en_GB.UTF-8", "de_DE.UTF-8"), "en_GB");
    EXPECT_EQ(with(nullptr, nullptr, "de_DE.UTF-8@euro"), "de_DE");
    EXPECT_EQ(with("C", "en_GB", nullptr), "en_US");
    EXPECT_EQ(with(nullptr, nullptr, nullptr), "en_US");
    with(saved ? keep.c_str() : nullptr, nullptr, nullptr);
}

TEST(AgendaTexts, HabitGraph) {
    Habit::Cell done{Days::absolute(2024, 3, 5), u'*', Habit::Face::ready};
    // The word DONE depends on the cell's character, u'*'. A cell with u'!' is labelled with its
    // bare date, and the summary counts by the same character: of the three cells passed below,
    // two are stars, hence 2.
    EXPECT_EQ(u8(AgendaTexts::habitLabel(done)), "2024-03-05 DONE");
    EXPECT_EQ(u8(AgendaTexts::habitLabel({done.day, u'!', Habit::Face::alert})), "2024-03-05");
    EXPECT_EQ(u8(AgendaTexts::habitSummary({})), "Done 0 of the last 21 days");
    // Done days after the graph's today count as well.
    EXPECT_EQ(u8(AgendaTexts::habitSummary({done, {done.day + 1, u'!'}, {done.day + 3, u'*'}})),
              "Done 2 of the last 21 days");
    EXPECT_EQ(HabitColors::width(28), 251);
    EXPECT_EQ(HabitColors::cellHeight, 14);
    ThemeSpec theme(ColorTable{{u"habit-alert", RGBA{1, 0, 0, 1}}}, ColorTable{});
    // Both alert faces read the one theme colour "habit-alert" and differ only in the opacity laid
    // over it, 0.85 against 0.4. The argument of fixed() chooses the table: false reads the light
    // one, true the dark one.
    EXPECT_EQ(HabitColors::color(Habit::Face::alert, theme).fixed(false), (RGBA{1, 0, 0, 0.85}));
    EXPECT_EQ(HabitColors::color(Habit::Face::alertFuture, theme).fixed(false), (RGBA{1, 0, 0, 0.4}));
    // Without a theme entry there is no fixed colour to use, and the system colour kept as the
    // fallback decides.
    EXPECT_EQ(HabitColors::color(Habit::Face::clear, ThemeSpec()).fallback, SystemColor::blue);
}

TEST(AgendaRowStyle, SymbolsAndColours) {
    const auto row = [](std::optional<AgendaRow::Icon> icon, AgendaRow::Status status) {
        AgendaRow r;
        r.icon = icon;
        r.status = status;
        return r;
    };
    using I = AgendaRow::Icon;
    using S = AgendaRow::Status;
    // Each entry is icon, status, start time and expected symbol. Done and overdue replace the
    // icon's own symbol, so an overdue deadline shows the exclamation mark and not the flag. A row
    // without an icon gets no symbol even when done, and a timestamp turns from calendar to clock
    // once it has a start.
    const std::tuple<std::optional<I>, S, std::optional<std::int64_t>, std::optional<std::string>> table[] = {
        {std::nullopt, S::done, std::nullopt, std::nullopt},
        {I::scheduled, S::done, std::nullopt, "checkmark.circle.fill"},
        {I::deadline, S::overdue, std::nullopt, "exclamationmark.circle.fill"},
        {I::scheduled, S::normal, std::nullopt, "calendar"},
        {I::deadline, S::dueSoon, std::nullopt, "flag.fill"},
        {I::habit, S::normal, std::nullopt, "repeat"},
        {I::event, S::normal, std::nullopt, "circle.fill"},
        {I::timestamp, S::normal, std::nullopt, "calendar"},
        {I::timestamp, S::normal, 900, "clock"},
        {I::reminder, S::normal, std::nullopt, "circle"},
        {I::reminder, S::overdue, std::nullopt, "exclamationmark.circle.fill"},
    };
    for (const auto& [icon, status, start, symbol] : table) {
        AgendaRow r = row(icon, status);
        r.start = start;
        const std::optional<std::u16string> got = AgendaRowStyle::symbolOf(r);
        EXPECT_EQ(got ? std::optional(u8(*got)) : std::nullopt, symbol);
    }
    // The tables are deliberately uneven: the light one holds only the foreground and the dark one
    // only the selection, so each face is defined for just one appearance.
    const auto theme = std::make_shared<const ThemeSpec>(ColorTable{{u"foreground", RGBA{0, 0, 1, 1}}},
                                                         ColorTable{{u"selection", RGBA{0, 1, 0, 1}}});
    AgendaRow plain = row(I::scheduled, S::normal);
    // The three flags are selected, hovered and marked, in that order. Here the row is both
    // selected and hovered, to show which background is taken.
    const AgendaRowStyle both(plain, theme, true, true, false);
    // Selection wins over hover; a face only the dark table has still counts as set.
    EXPECT_EQ(both.background->fixed(true), (RGBA{0, 1, 0, 1}));
    EXPECT_EQ(both.background->fallback, SystemColor::label);
    EXPECT_EQ(both.title.fixed(false), (RGBA{0, 0, 1, 1}));
    EXPECT_EQ(both.icon.fallback, SystemColor::secondaryLabel);
    EXPECT_EQ(both.icon.opacity, 0.8);
    EXPECT_FALSE(both.priority);
    plain.isDone = true;
    plain.isBlocked = true;
    // Hovered and marked but not selected, so the faint hover background of opacity 0.05 appears.
    // The title is secondary although the theme sets a foreground: the state of the row outranks
    // the theme.
    const AgendaRowStyle done(plain, theme, false, true, true);
    EXPECT_EQ(done.title.fallback, SystemColor::secondaryLabel);
    EXPECT_EQ(done.background->opacity, 0.05);
    EXPECT_EQ(done.contentOpacity, 0.5);
    ASSERT_TRUE(done.mark);
    AgendaEvent event;
    event.color = RGBA{0.5, 0, 0.5, 1};
    AgendaRow eventRow = row(I::event, S::normal);
    eventRow.event = event;
    const AgendaRowStyle e(eventRow, theme, false, false, false);
    EXPECT_EQ(e.symbolSize, 8);
    // An event's own colour is used for the icon and the category dot in either appearance, with
    // no theme entry needed.
    EXPECT_EQ(e.icon.fixed(true), event.color);
    EXPECT_EQ(e.categoryDot.fixed(false), event.color);
}

TEST_F(AgendaFixture, PlaceholdersSubtitleAndFooter) {
    AgendaView& v = make();
    std::set<std::u16string> hidden;
    // The view asks this hook for the set, which is captured by reference, so later edits of the
    // local set reach it without installing the hook again.
    v.hiddenFolders = [&] { return hidden; };
    shown();
    // Agenda files without entries for today still show no placeholder.
    write("a.org", "* Notes\n");
    workspace->refresh();
    timers->advance(150);
    EXPECT_FALSE(v.placeholder());
    fs::create_directories(root / "projects");
    workspace->addRoot((root / "projects").string());
    hidden = {utf8ToUtf16((root / "projects").string())};
    v.setViewName(u"My week");
    // The hidden projects folder is left out of the subtitle. A custom view name goes in front of
    // the folders, while the name "Agenda" adds nothing.
    EXPECT_EQ(u8(v.subtitle()), "My week \u00B7 notes");
    v.setViewName(u"Agenda");
    EXPECT_EQ(u8(v.subtitle()), "notes");
    hidden.insert(utf8ToUtf16((root / "notes").string()));
    // Changing the set behind the hook raises no signal, so the view has to be told; the
    // placeholder is checked after the 150 ms wait.
    v.inputsChanged();
    timers->advance(150);
    ASSERT_TRUE(v.placeholder());
    EXPECT_EQ(u8(v.placeholder()->title), "All folders hidden");
    EXPECT_EQ(u8(v.placeholder()->symbol), "folder");
    hidden.clear();
    fs::remove(root / "notes" / "a.org");
    workspace->refresh();
    timers->advance(150);
    ASSERT_TRUE(v.placeholder());
    EXPECT_EQ(u8(v.placeholder()->title), "No agenda files");
    EXPECT_EQ(u8(v.placeholder()->symbol), "calendar");
    EXPECT_EQ(u8(v.placeholder()->description),
              "The agenda reads the org files at the top of each folder you add.");

    // Each step below leaves the earlier source in place, so the checks prove a ranking: a message
    // hides the filter, and the filter hides the reminder status.
    EXPECT_FALSE(v.footer());
    v.reminderStatus = [] { return std::optional<std::u16string>(u"Reminders off"); };
    EXPECT_EQ(u8(*v.footer()), "Reminders off");
    AgendaFilter filter;
    filter.tags.push_back(u"+work");
    v.setFilter(filter);
    EXPECT_EQ(u8(*v.footer()), "Filter: +work");
    v.setMessage(u"Saved");
    EXPECT_EQ(u8(*v.footer()), "Saved");
}

TEST_F(AgendaFixture, MenusOfRows) {
    AgendaView& v = shown();
    std::vector<std::string> jumped;
    v.jump = [&](const std::u16string& id, bool) { jumped.push_back(u8(id)); };
    const std::vector<AgendaView::MenuItem> org = v.menu(*v.line(u"738958:0"));
    std::vector<std::string> titles;
    for (const AgendaView::MenuItem& item : org)
        titles.push_back(item.isDivider() ? "-" : u8(item.title));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Open", "-", "Cycle TODO State", "Set Priority\u2026",
                                        "Set Tags\u2026", "Schedule\u2026", "Set Deadline\u2026", "-",
                                        "Add to Calendar\u2026", "-", "Clock In", "Mark", "Archive"}));
    // Without the agenda commands only opening and the calendar draft act.
    EXPECT_FALSE(org[2].action);
    org[0].action();
    EXPECT_EQ(jumped, std::vector<std::string>{"738958:0"});
    org[8].action();
    ASSERT_TRUE(v.eventRequest());
    EXPECT_EQ(v.eventRequest()->draft.start, *berlin.instant(2024, 3, 13, 9, 0));
    EXPECT_EQ(v.eventRequest()->draft.end, *berlin.instant(2024, 3, 13, 10, 0));
    v.setMarked({*AgendaView::EntryRef::of(v.line(u"738958:0")->row)});
    // The menu is built afresh because its titles are fixed when it is made; the list fetched
    // earlier still reads "Mark".
    EXPECT_EQ(u8(v.menu(*v.line(u"738958:0"))[11].title), "Unmark");

    // This line is not among the view's lines, which shows that the menu comes from the row handed
    // in. A reminder gets one entry, an ordinary event two, and a row with no entry or event none.
    AgendaView::Line reminder{u"x", {}, 0, std::nullopt};
    reminder.row.event = AgendaEvent{};
    reminder.row.event->isReminder = true;
    reminder.row.event->id = u"R1";
    const std::vector<AgendaView::MenuItem> shown = v.menu(reminder);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(u8(shown[0].title), "Show in Reminders");
    reminder.row.event->isReminder = false;
    EXPECT_EQ(v.menu(reminder).size(), 2u);
    EXPECT_TRUE(v.menu(AgendaView::Line{}).empty());
}

TEST(AgendaEvents, AnEventIsShownFromItsOwnFile) {
    EXPECT_EQ(u8(*AgendaView::eventIdentifier(u"ABC-123@1710320400")), "ABC-123");
    // The identifier ends at the last @, since identifiers may hold that sign themselves. An id
    // with no @, or with nothing before it, yields no identifier.
    EXPECT_EQ(u8(*AgendaView::eventIdentifier(u"a@@b@1710320400")), "a@@b");
    EXPECT_FALSE(AgendaView::eventIdentifier(u"ABC-123"));
    EXPECT_FALSE(AgendaView::eventIdentifier(u"@1710320400"));

    // mkdtemp overwrites the six X in place, so the name must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quivane-agenda-events-XXXXXX";
    const fs::path root = mkdtemp(name);
    fs::create_directories(root / "work");
    // The streams are temporaries that close at the end of their statements, so both files are
    // complete before the store reads them. The matching event sits in the second file, and
    // neither file is named after its UID, so only the content can lead to the right one.
    std::ofstream(root / "work" / "x.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:OTHER\r\n"
           "DTSTART:20240313T080000Z\r\nSUMMARY:Other\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::ofstream(root / "work" / "y.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:ABC-123\r\n"
           "DTSTART:20240313T090000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const CalendarEvents store(root, CalendarContext::utc());
    AgendaEvent event;
    event.id = u"ABC-123@1710320400";
    event.calendarID = u"work";
    EXPECT_EQ(AgendaScene::eventFile(store, event, *AgendaView::eventIdentifier(event.id)),
              root / "work" / "y.ics");
    event.calendarID = u"../work";
    EXPECT_FALSE(AgendaScene::eventFile(store, event, u"ABC-123"));
    // The valid calendar is put back first, so the reminder flag alone accounts for the empty
    // result.
    event.calendarID = u"work";
    event.isReminder = true;
    EXPECT_FALSE(AgendaScene::eventFile(store, event, u"ABC-123"));
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
