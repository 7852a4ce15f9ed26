/*
 * Checks the building blocks of an agenda: reading option values, finding and printing times of
 * day, working out priorities and breadcrumbs, expanding prefix formats, reading habits and
 * turning Emacs regexps into ICU ones. The tests call the parsers and helpers directly with
 * literal input, and no state passes from one test to the next. Input that can't be read mostly
 * shows up as std::nullopt, while Habit::decode throws UserError. Times of day are whole numbers,
 * hours * 100 + minutes. Loops over cases stream the input as UTF-8, so a failure names the row
 * that broke.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Agenda/Habit.h"
#include "OrgCore/Agenda/PrefixFormat.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using Ignore = AgendaOptions::TodoIgnore;

TEST(AgendaItem, KindsAndDefaults) {
    // Raw values are matched exactly, with hyphens between words, so a change of case or an
    // underscore gives nullopt.
    EXPECT_EQ(AgendaItem::kindFromRawValue(u"tagsmatch"), AgendaItem::Kind::tagsMatch);
    EXPECT_EQ(AgendaItem::kindFromRawValue(u"tagsMatch"), std::nullopt);
    EXPECT_EQ(AgendaItem::kindFromRawValue(u"upcoming-deadline"), AgendaItem::Kind::upcomingDeadline);
    EXPECT_EQ(AgendaItem::kindFromRawValue(u"past_scheduled"), std::nullopt);
    EXPECT_EQ(AgendaItem::rawValue(AgendaItem::Kind::pastScheduled), u"past-scheduled");
    AgendaItem a, b;
    b.alpha = u"x";
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.prefix.empty());
    EXPECT_EQ(a.priority, 0);
}

TEST(AgendaOptions, TodoIgnoreAndStrategies) {
    // The flag changes the meaning of "t": near when it is true, all when it is false.
    EXPECT_EQ(Ignore::read(u"t", true), (Ignore{Ignore::Kind::near, 0}));
    EXPECT_EQ(Ignore::read(u"t", false), (Ignore{Ignore::Kind::all, 0}));
    EXPECT_EQ(Ignore::read(u"nil", false), (Ignore{Ignore::Kind::off, 0}));
    EXPECT_EQ(Ignore::read(u"-3", false), (Ignore{Ignore::Kind::days, -3}));
    EXPECT_EQ(Ignore::read(u"+7", false), (Ignore{Ignore::Kind::days, 7}));
    // The whole string has to be a number. Trailing text fails, and so does a value too big for 64
    // bits.
    for (auto bad : {u"7 ", u"7d", u"Future", u"99999999999999999999"}) EXPECT_EQ(Ignore::read(bad, false), std::nullopt) << utf16ToUtf8(bad);
    EXPECT_EQ(AgendaOptions::dimBlockedFromRawValue(u"invisible"), AgendaOptions::DimBlocked::invisible);
    EXPECT_EQ(AgendaOptions::dimBlockedFromRawValue(u"T"), std::nullopt);

    AgendaOptions o;
    EXPECT_EQ(o.strategy(u"agenda"), (std::vector<std::u16string>{u"time-up", u"habit-down", u"urgency-down", u"category-keep"}));
    // An empty list stored under a key is a real choice and is not replaced by the default. An
    // unknown key also gives an empty list.
    o.sortingStrategy[u"agenda"] = {};
    EXPECT_TRUE(o.strategy(u"agenda").empty());
    EXPECT_TRUE(o.strategy(u"nothing").empty());
    AgendaOptions p, q;
    q.gridTimes = {1000, 800, 1200, 1400, 1600, 1800, 2000};
    EXPECT_NE(p, q);
    q = p;
    q.gridWhen = {u"require-timed", u"today", u"daily"};
    EXPECT_EQ(p, q);
    EXPECT_EQ(o.currentTimeLine.size(), 53u);
    EXPECT_EQ(AgendaOptions::terminal().currentTimeLine.size(), 53u);
}

TEST(AgendaHelpers, TimeOfDay) {
    EXPECT_EQ(Agenda::time(u"12am"), 0);
    EXPECT_EQ(Agenda::time(u"at 12:30PM"), 1230);
    EXPECT_EQ(Agenda::time(u"7pm"), 1900);
    // Hours are not capped at 24, so a time that runs into the next day still sorts after the
    // evening: 25:00 becomes 2500.
    EXPECT_EQ(Agenda::time(u"25:00"), 2500);
    EXPECT_EQ(Agenda::time(u"x9:30"), std::nullopt);
    EXPECT_EQ(Agenda::formattedTime(u"24:00"), u"24:00");
    // Past 24:00 the time is shown as an offset into the next day, 26:15 - 24:00 = +2:15, while
    // exactly 24:00 stays as it is.
    EXPECT_EQ(Agenda::formattedTime(u"24:30"), u"+0:30");
    EXPECT_EQ(Agenda::formattedTime(u"26:15"), u"+2:15");
    EXPECT_EQ(Agenda::formattedTime(u"09:30"), u"9:30");
    EXPECT_EQ(Agenda::timeIn(u"foo 9:30 bar"), u"9:30 bar ");

    std::u16string text = u"Call 10:00   Bob";
    // Removing a time also takes the blanks around it, leaving one between the words. A time
    // enclosed in brackets is left in place.
    Agenda::removeTime(u"10:00", text);
    EXPECT_EQ(text, u"Call Bob");
    text = u"[10:00]";
    Agenda::removeTime(u"10:00", text);
    EXPECT_EQ(text, u"[10:00]");
}

TEST(AgendaHelpers, TimeFields) {
    std::u16string text = u"Meeting";
    // The time comes from the dotime text, not from the headline. The start 09:30 gives timeOfDay
    // 930, and a one-digit hour is padded with a blank. The trailing text is left out here because
    // the range has an end; the next call has no end and gets it.
    auto f = Agenda::timeFields(text, u"", Agenda::Dotime::withText(u"<2024-01-15 Mon 09:30-10:15>"), u" ...", true);
    EXPECT_EQ(f.timeOfDay, 930);
    EXPECT_EQ(f.time, u" 9:30-10:15");
    text = u"";
    f = Agenda::timeFields(text, u"", Agenda::Dotime::withText(u"08:00"), AgendaOptions().gridTrailing, false);
    EXPECT_EQ(f.timeOfDay, 800);
    EXPECT_EQ(f.time, u" 8:00" + AgendaOptions().gridTrailing);
    text = u"Lunch 12:00-13:00 with Ann";
    // With fromText the time is read out of the headline and cut from it, so text is changed by
    // the call.
    f = Agenda::timeFields(text, u"", Agenda::Dotime::fromText(), u"", true);
    EXPECT_EQ(f.time, u"12:00-13:00");
    EXPECT_EQ(text, u"Lunch with Ann");
    EXPECT_EQ(Agenda::timeFields(text, u"", std::nullopt, u"", true).timeOfDay, std::nullopt);
}

TEST(AgendaHelpers, PriorityBreadcrumbsTodo) {
    const Priorities p{u"A", u"C", u"B"};
    // A priority is 1000 times its distance from the lowest one. With C lowest, A gives (67 - 65)
    // * 1000 = 2000, a headline without a cookie counts as the default B, and the first valid
    // cookie wins.
    EXPECT_EQ(Agenda::priority(u"[#A] x", p), 2000);
    EXPECT_EQ(Agenda::priority(u"x", p), 1000);
    EXPECT_EQ(Agenda::priority(u"[#C] [#A]", p), 0);
    // Numeric cookies run from 0 to 64; a cookie that is none is passed over.
    const Priorities numeric{u"1", u"64", u"32"};
    struct Cookie {
        const char16_t* text;
        std::int64_t expected;
    } cookies[] = {
        {u"[#7] x", 57000},   {u"[#15]", 49000}, {u"[#64]", 0},        {u"[#65] [#60]", 4000},
        {u"[#6", 32000},      {u"[#]", 32000},   {u"[#AB] [#0]", 64000}, {u"[#[#9]", 55000},
    };
    // With 64 lowest, 7 gives (64 - 7) * 1000 = 57000. 65 is out of range, so the search goes on
    // to 60 and gives 4000. The unclosed "[#6" falls back to the default 32, which gives 32000.
    for (const auto& c : cookies) EXPECT_EQ(Agenda::priority(c.text, numeric), c.expected) << utf16ToUtf8(c.text);

    const AgendaSource s(
        u"/n/a.org",
        testing::fixtureText(u"* Projects [1/2]\n** [[id:x][Garden]]\n*** Beds\n* Top\n*** Deep\n"),
        OrgSettings::defaults());
    // Headings are indexed in document order, so 2 is Beds. The path holds the ancestors without
    // the heading itself, drops the [1/2] cookie and shows a link by its description.
    EXPECT_EQ(Agenda::breadcrumbs(s, s.headings[2]), u"Projects->Garden->");
    EXPECT_EQ(Agenda::breadcrumbs(s, s.headings[4]), u"Top->");
    EXPECT_EQ(Agenda::breadcrumbs(s, s.headings[0]), u"");

    const std::vector<std::u16string> k{u"TODO", u"NEXT", u"TODOLIST"};
    EXPECT_EQ(Agenda::highlightTodo(u"TODO   Call Bob", k), u"TODO Call Bob");
    EXPECT_EQ(Agenda::highlightTodo(u"..TODOLIST  x", k), u"..TODOLIST x");
    EXPECT_EQ(Agenda::highlightTodo(u"TODOList", k), u"TODOList");
}

TEST(AgendaHelpers, TagGroupStartAgreesWithThePattern) {
    // Blanks, a colon-delimited group of letters, numbers and _@#%: (in any
    // script, surrogate pairs included), blanks, then the end or one final
    // line terminator.
    const std::u16string cases[] = {
        u"Call :a:",        u"Call\t \t:a:b:  ", u"Call :a:\n",    u"Call :a:\r\n",  u"Call :a: \u2028",
        u"Call :a:\n\n",   u"Call :a:\r\r",     u"Call :a:\v",    u"Call ::",       u"Call :::",
        u":a:",             u"x:a:",             u"Call :a b:",    u"Call :a:b",     u"Call :\u00e9t\u00e9:",
        u"Call :\U0001D400:", u"Call :\U0001F600:", u"Call :\u0663:", u"Call :a-b:",    u"",
        u"Call :a: x :b:",   u"Call :a:\n:b:",    u"Call  :@#%_:",  u"Call :a:\u0085", u"Call :a:\t\r\n",
    };
    // The regexp serves as the reference for tagGroupStart: both must report the same start, or
    // both find nothing.
    for (const auto& text : cases) {
        const auto m = Agenda::tagGroup().search(text);
        const auto expected = m ? std::optional<std::size_t>(std::size_t(m->start())) : std::nullopt;
        EXPECT_EQ(Agenda::tagGroupStart(text), expected) << utf16ToUtf8(text);
    }
}

TEST(PrefixFormat, ParseAndRender) {
    const PrefixFormat f(u" %i %-12:c%?-12t% s");
    // Literal text counts as a piece too: blank, %i, blank, c, t, s.
    ASSERT_EQ(f.pieces.size(), 6u);
    EXPECT_EQ(f.pieces[3].key, u'c');
    EXPECT_EQ(f.pieces[3].width, u"-12");
    EXPECT_EQ(f.pieces[3].punctuation, u":");
    EXPECT_TRUE(f.pieces[4].optional);
    EXPECT_EQ(f.pieces[5].punctuation, u" ");
    EXPECT_TRUE(f.hasTime);
    // Punctuation is added before padding: "Work:" has 5 characters and gets 7 blanks to fill 12.
    // The key i has no value and no width, so it leaves nothing between the two literal blanks.
    EXPECT_EQ(f.render({{u'c', u"Work"}, {u't', u"10:00"}, {u's', u"Sched.2x:"}}),
              u"  Work:       10:00       Sched.2x: ");
    EXPECT_EQ(f.render({{u'c', u"Work"}}), u"  Work:       ");

    struct Case {
        const char16_t* format;
        const char16_t* category;
        const char16_t* expected;
    } cases[] = {
        {u"%-12.10:c", u"abcdefghijkl", u"abcdefghi:  "},
        {u"%10c", u"Home", u"      Home"},
        {u"%+10c", u"Home", u"      Home"},
        {u"%.3c", u"Work", u"Wo"},
        {u"%-12:c", u"", u"            "},
        {u"%?-12:c", u"", u""},
        {u"%-6c", u"日本", u"日本  "},
        {u"%5(my-function)", u"x", u"     "},
        {u"100%", u"x", u"100%"},
    };
    // The maximum length includes the punctuation: ".10" keeps 9 letters plus the colon, then pads
    // to 12. A category gives up that place even without punctuation, so "%.3c" yields "Wo". An
    // empty value keeps its width but loses its colon, unless "?" drops the field altogether. Wide
    // characters take two columns, so two of them leave 2 of 6 blank.
    for (const auto& c : cases)
        EXPECT_EQ(PrefixFormat(c.format).render({{u'c', c.category}}), c.expected) << utf16ToUtf8(c.format);
    EXPECT_EQ(PrefixFormat(u"%-12.10:c").categoryMaxLength, 10);
    // Other keys use the full maximum, so three characters remain here where a category would keep
    // two.
    EXPECT_EQ(PrefixFormat(u"%.3e").render({{u'e', u"1:30"}}), u"1:3");
}

TEST(Habit, Parse) {
    const std::vector<std::u16string> done{u"DONE"};
    auto h = Habit::parse(u"", u"2024-01-10 Wed +1d", done);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->scheduledRepeat, 1);
    EXPECT_EQ(h->repeatType, u"+");
    EXPECT_FALSE(h->deadlineDay);
    h = Habit::parse(u"", u"2024-01-10 Wed ++1w", done);
    EXPECT_EQ(h->scheduledRepeat, 7);
    EXPECT_EQ(h->repeatType, u"++");
    h = Habit::parse(u"", u"2024-01-10 Wed .+2d/4d", done);
    // The deadline lies as many days after the scheduled date as the second interval exceeds the
    // first: 10 January + (4 - 2) = 12 January.
    EXPECT_EQ(h->deadlineDay, Days::absolute(2024, 1, 12));
    EXPECT_EQ(h->repeatType, u".+");
    // A habit needs a repeater of at least one day, and the deadline interval must be longer than
    // the repeat interval; equal ones are refused.
    for (auto bad : {u"2024-01-10 Wed .+2d/2d", u"2024-01-10 Wed .+3d/2d", u"2024-01-10 Wed +12h", u"2024-01-10 Wed",
                     u"2024-01-10 Wed +0d"})
        EXPECT_FALSE(Habit::parse(u"", bad, done)) << utf16ToUtf8(bad);
    EXPECT_EQ(Habit::days(u"+1m"), 30);
    // Three months come to 91 days, not three times the 30 of a single month.
    EXPECT_EQ(Habit::days(u"+3m"), 91);
    EXPECT_EQ(Habit::days(u"+1y"), 365);

    const std::u16string entry =
        u"* Run\n- State \"DONE\"  from \"TODO\"  [2024-01-09 Tue]\n- State \"TODO\" from \"DONE\" [2024-01-08 Mon]\n"
        u"- closing note [2024-01-07 Sun]\n- CLOSING NOTE <2024-01-05 Fri>\n";
    h = Habit::parse(entry, u"2024-01-10 Wed +1d", done);
    EXPECT_EQ(h->doneDates, (std::vector<std::int64_t>{Days::absolute(2024, 1, 7), Days::absolute(2024, 1, 9)}));

    std::u16string many;
    for (int d = 1; d <= 30; ++d) many += u"- CLOSING NOTE [2024-03-" + u16((d < 10 ? "0" : "") + std::to_string(d)) + u"]\n";
    h = Habit::parse(many, u"2024-01-10 Wed +1d", done);
    // Of 30 notes 28 are kept. These lines run oldest first, so the reversed list ends with the
    // first line, 1 March; the dates are not sorted.
    ASSERT_EQ(h->doneDates.size(), 28u);
    EXPECT_EQ(h->doneDates.back(), Days::absolute(2024, 3, 1));
}

TEST(Habit, UrgencyAndEncoding) {
    const auto t = Days::absolute(2024, 1, 10);
    Habit h;
    h.scheduled = t;
    // The numbers add up as 1000, plus 10 for each day past the scheduled date, plus 100 for each
    // day counted from the deadline day on. Due today gives 1000 + 0 + 100; a day late gives 1000
    // + 10 + 200.
    EXPECT_EQ(h.urgency(t), 1100);
    h.scheduled = t - 1;
    EXPECT_EQ(h.urgency(t), 1210);
    h.scheduled = t - 1;
    h.scheduledRepeat = 1;
    h.deadlineDay = t + 1;
    h.deadlineRepeatDays = 3;
    EXPECT_EQ(h.urgency(t), 1010);
    // On the deadline day itself another 50 is added when the deadline differs from the scheduled
    // date: 1000 + 20 + 100 + 50 = 1170. A day later that bonus is gone: 1000 + 30 + 200 = 1230.
    EXPECT_EQ(h.urgency(t + 1), 1170);
    EXPECT_EQ(h.urgency(t + 2), 1230);

    Habit plain;
    plain.repeatType = u"+";
    const auto json = plain.encode();
    EXPECT_EQ(json.find("deadlineDay"), std::string::npos);
    EXPECT_EQ(Habit::decode(json), plain);
    const auto decoded = Habit::decode(
        R"({"scheduled":10,"scheduledRepeat":2,"deadlineDay":null,"deadlineRepeatDays":4,"doneDates":[],"repeatType":".+"})");
    // Without a deadline day the deadline follows from the scheduled repeat, 10 + 2 - 1 = 11;
    // deadlineRepeatDays plays no part. A null deadlineDay reads like a missing one, but
    // repeatType is required.
    EXPECT_EQ(decoded.deadline(), 11);
    EXPECT_THROW(Habit::decode(R"({"scheduled":1,"scheduledRepeat":1,"doneDates":[]})"), UserError);
}

TEST(EmacsRegex, Translation) {
    struct Case {
        const char16_t* emacs;
        const char16_t* icu;
    } cases[] = {
        {u"foo\\|bar", u"foo|bar"}, {u"a(b)", u"a\\(b\\)"},     {u"a{2}", u"a\\{2\\}"},
        {u"a\\{2\\}", u"a{2}"},     {u"\\(?:ab\\)+", u"(?:ab)+"}, {u"\\(a\\)\\1", u"(a)\\1"},
        {u"[]a]", u"[\\]a]"},       {u"[^]a]", u"[^\\]a]"},       {u"[a\\b]", u"[a\\\\b]"},
        {u"[[:alpha:]_]", u"[[:alpha:]_]"}, {u"\\s-+", u"[\\t\\n\\f\\r \\u00a0]+"}, {u"\\sw", u"\\sw"},
        {u"x\\", u"x\\"},           {u"", u""},                   {u"\\`a\\'", u"^a$"},
    };
    // Bare parentheses, bars and braces are literal in Emacs and special in ICU, so the
    // backslashes swap sides. Inside brackets a leading "]" and a backslash stand for themselves
    // and need escaping for ICU.
    for (const auto& c : cases) EXPECT_EQ(EmacsRegex::translate(c.emacs, false), c.icu) << utf16ToUtf8(c.emacs);

    const auto word = EmacsRegex::translate(u"\\w", false);
    EXPECT_EQ(word.find(u'\''), std::u16string::npos);
    // The flag decides whether the apostrophe belongs to the characters of a word.
    EXPECT_NE(EmacsRegex::translate(u"\\w", true).find(u'\''), std::u16string::npos);
    // The translated word boundary works in ICU: "_" is no word constituent.
    const Regex r(EmacsRegex::translate(u"\\bfoo\\b", false));
    EXPECT_TRUE(r.contains(u"a_foo_b"));
    EXPECT_FALSE(r.contains(u"afoo"));
}

} // namespace
} // namespace quivane
