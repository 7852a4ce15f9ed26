/*
 * Checks which calendar days a Lisp diary expression applies to and what entry text it then
 * yields. Each expression is read from source, paired with a day given as a single absolute
 * number, and evaluated by `DiarySexp`. An empty optional means the day has no entry, while a
 * vector holds one or more texts. A second route evaluates calendar functions directly and
 * compares their printed results, with errors turned into text so that one table can hold values
 * and failures alike.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/DiarySexp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Texts = std::optional<std::vector<std::u16string>>;

// The entry text is what a plain "true" result returns, so tests that pass their own text can
// watch `%d` and `%s` being filled in.
Texts run(std::u16string_view expression, std::int64_t y, std::int64_t m, std::int64_t d, std::u16string entry = u"entry") {
    return DiarySexp::entries(LispReader::readFirst(expression).first, entry, Days::absolute(y, m, d));
}

bool applies(std::u16string_view expression, std::int64_t y, std::int64_t m, std::int64_t d) {
    return run(expression, y, m, d).has_value();
}

// The interpreter's day is fixed at 1 January 2024 with an empty entry, so results depend on the
// expression alone. The two prefixes keep a Lisp error apart from a request the interpreter does
// not support.
std::u16string eval(std::u16string_view expression) {
    auto lisp = DiarySexp::interpreter(Days::absolute(2024, 1, 1), u"");
    try {
        return lisp->eval(LispReader::readFirst(expression).first).description();
    } catch (const Elisp::Signal& s) {
        return u"signal: " + s.message;
    } catch (const Elisp::Unsupported& u) {
        return u"unsupported: " + u.whatText;
    }
}

TEST(DiarySexp, DatesBlocksFloats) {
    EXPECT_TRUE(applies(u"(diary-date 12 25 t)", 2031, 12, 25));
    EXPECT_TRUE(applies(u"(diary-date '(1 7) 1 t)", 2024, 7, 1));
    EXPECT_FALSE(applies(u"(diary-date '(1 7) 1 t)", 2024, 8, 1));
    // The trailing string is accepted as an extra argument and does not replace the entry text.
    EXPECT_EQ(run(u"(diary-date 12 25 2024 \"x\")", 2024, 12, 25), (std::vector<std::u16string>{u"entry"}));
    EXPECT_TRUE(applies(u"(org-date 2024 12 25)", 2024, 12, 25));
    // The diary form takes month, day, year, so 2024 lands in the month place and nothing matches;
    // the org form above takes the year first.
    EXPECT_FALSE(applies(u"(diary-date 2024 12 25)", 2024, 12, 25));

    EXPECT_FALSE(applies(u"(diary-block 6 1 2024 6 3 2024)", 2024, 5, 31));
    // Both ends of a block belong to it: 1 and 3 June apply, 31 May and 4 June do not.
    EXPECT_TRUE(applies(u"(diary-block 6 1 2024 6 3 2024)", 2024, 6, 1));
    EXPECT_TRUE(applies(u"(diary-block 6 1 2024 6 3 2024)", 2024, 6, 3));
    EXPECT_FALSE(applies(u"(diary-block 6 1 2024 6 3 2024)", 2024, 6, 4));
    EXPECT_TRUE(applies(u"(org-block 2024 6 1 2024 6 3)", 2024, 6, 2));

    // Weekdays count from Sunday as 0, so this is the fourth Thursday of November: 7, 14, 21, then
    // 28.
    EXPECT_TRUE(applies(u"(diary-float 11 4 4)", 2024, 11, 28));
    EXPECT_FALSE(applies(u"(diary-float 11 4 4)", 2024, 11, 21));
    // A negative count runs back from the month's end, and `t` stands for every month.
    EXPECT_TRUE(applies(u"(diary-float t 1 -1)", 2024, 5, 27));
    EXPECT_TRUE(applies(u"(diary-float t 1 -1)", 2024, 9, 30));
    EXPECT_FALSE(applies(u"(diary-float t 1 -1)", 2024, 9, 23));
    // The last argument moves the start of the count: from 8 May the Sundays are 12 and 19, so the
    // second is the 19th, not the 12th.
    EXPECT_TRUE(applies(u"(diary-float 5 0 2 8)", 2024, 5, 19));
    EXPECT_FALSE(applies(u"(diary-float 5 0 2 8)", 2024, 5, 12));
}

TEST(DiarySexp, AnniversaryCyclicRemind) {
    EXPECT_EQ(run(u"(diary-anniversary 3 15 2000)", 2024, 3, 15, u"%d%s birthday"), (std::vector<std::u16string>{u"24th birthday"}));
    // The starting year itself is no anniversary; counting begins one year later.
    EXPECT_FALSE(applies(u"(diary-anniversary 3 15 2000)", 2000, 3, 15));
    // With no year given, the count is 100.
    EXPECT_EQ(run(u"(diary-anniversary 3 15)", 2024, 3, 15, u"%d"), (std::vector<std::u16string>{u"100"}));
    // In a year without 29 February the anniversary moves to 1 March.
    EXPECT_TRUE(applies(u"(diary-anniversary 2 29 2000)", 2023, 3, 1));
    EXPECT_TRUE(applies(u"(diary-anniversary 2 29 2000)", 2024, 2, 29));
    EXPECT_TRUE(applies(u"(org-anniversary 2000 3 15)", 2024, 3, 15));

    // Unlike an anniversary, a cycle includes its first day, as repetition 0. On 8 January 7 / 7
    // gives 1, and on 9 January the remainder of 1 rules the day out.
    EXPECT_EQ(run(u"(diary-cyclic 7 1 1 2024)", 2024, 1, 1, u"%d%s week"), (std::vector<std::u16string>{u"0th week"}));
    EXPECT_EQ(run(u"(diary-cyclic 7 1 1 2024)", 2024, 1, 8, u"%d%s week"), (std::vector<std::u16string>{u"1st week"}));
    EXPECT_FALSE(applies(u"(diary-cyclic 7 1 1 2024)", 2024, 1, 9));
    EXPECT_FALSE(applies(u"(diary-cyclic 0 1 1 2024)", 2024, 1, 1));

    const auto christmas = u"(diary-remind '(diary-date 12 25 t) 2)";
    EXPECT_EQ(run(christmas, 2024, 12, 23), (std::vector<std::u16string>{u"Reminder: Only 2 days until entry"}));
    EXPECT_EQ(run(christmas, 2024, 12, 25), (std::vector<std::u16string>{u"entry"}));
    // A positive count reminds on that one day ahead and on the date itself, with nothing between;
    // the negative count below covers each day in the span.
    EXPECT_FALSE(applies(christmas, 2024, 12, 24));
    const auto ahead = u"(diary-remind '(diary-date 12 25 t) -3)";
    EXPECT_TRUE(applies(ahead, 2024, 12, 22));
    EXPECT_EQ(run(ahead, 2024, 12, 24), (std::vector<std::u16string>{u"Reminder: Only 1 day until entry"}));
    // 14 days divide evenly by 7, so the distance is worded in weeks.
    EXPECT_EQ(run(u"(diary-remind '(diary-date 12 25 t) 14)", 2024, 12, 11),
              (std::vector<std::u16string>{u"Reminder: Only 2 weeks until entry"}));
}

TEST(DiarySexp, ValuesAndSuffixes) {
    // A string result replaces the entry text and is split at semicolons, with the blanks around
    // the parts dropped.
    EXPECT_EQ(run(u"\"A; B\"", 2024, 1, 1), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(run(u"'(\"x\" \"y\")", 2024, 1, 1), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(run(u"t", 2024, 1, 1), (std::vector<std::u16string>{u"entry"}));
    EXPECT_FALSE(applies(u"nil", 2024, 1, 1));
    EXPECT_FALSE(applies(u"'()", 2024, 1, 1));
    // A Lisp error during evaluation gives no entry here instead of reaching the caller.
    EXPECT_FALSE(applies(u"(car 1)", 2024, 1, 1));
    std::u16string suffixes;
    // 11, 12, 13 and 111 take "th" although they end in 1, 2 or 3, while 21 and 101 follow their
    // last digit.
    for (int n : {1, 2, 3, 4, 11, 12, 13, 21, 101, 111}) suffixes += DiarySexp::ordinalSuffix(n) + u" ";
    EXPECT_EQ(suffixes, u"st nd rd th th th th st st th ");
    EXPECT_THROW(DiarySexp::ordinalSuffix(-1), Elisp::Signal);
}

TEST(DiarySexp, CalendarFunctions) {
    // Out-of-range dates roll over in the conversions: month 13 of 2024 is 1 January 2025, and 30
    // February 2024 is 1 March. The month length function signals instead. 3 January 2021 is a
    // Sunday, hence day 0 of ISO week 53 of 2020.
    struct Case {
        const char16_t* expression;
        const char16_t* expected;
    } cases[] = {
        {u"(calendar-absolute-from-gregorian '(1 1 1))", u"1"},
        {u"(calendar-gregorian-from-absolute 1)", u"(1 1 1)"},
        {u"(calendar-absolute-from-gregorian '(13 1 2024))", u"739252"},
        {u"(calendar-gregorian-from-absolute (calendar-absolute-from-gregorian '(2 30 2024)))", u"(3 1 2024)"},
        {u"(calendar-last-day-of-month 2 1900)", u"28"},
        {u"(calendar-last-day-of-month 2 2000)", u"29"},
        {u"(calendar-last-day-of-month 13 2024)", u"signal: Args out of range: 13"},
        {u"(calendar-day-number '(12 31 2024))", u"366"},
        {u"(calendar-nth-named-day 1 1 9 2024)", u"(9 2 2024)"},
        {u"(calendar-nth-named-day -1 1 5 2024)", u"(5 27 2024)"},
        {u"(calendar-iso-from-absolute (calendar-absolute-from-gregorian '(1 3 2021)))", u"(53 0 2020)"},
        {u"(calendar-day-of-week '(1 1 2024))", u"1"},
        {u"(calendar-extract-year '(1 2))", u"signal: Bad date (1 2)"},
        {u"(calendar-gregorian-from-absolute 200000000)", u"unsupported: date number 200000000"},
        {u"(calendar-day-of-week '(1 1 2024) 2)", u"signal: Wrong number of arguments: calendar-day-of-week, 2"},
        {u"(calendar-check-holidays '(12 25 2024))", u"(\"Christmas\")"},
        {u"(calendar-check-holidays '(4 1 2018))", u"(\"Easter Sunday\" \"April Fools' Day\")"},
        {u"(calendar-check-holidays '(3 3 2024))", u"nil"},
        {u"(calendar-check-holidays '(3 29 2024))", u"(\"Good Friday\")"},
        {u"(calendar-check-holidays '(2 14 2024))", u"(\"Ash Wednesday\" \"Valentine's Day\")"},
        {u"(calendar-leap-year-p 2100)", u"nil"},
        {u"(calendar-date-equal '(1 2 2024) '(1 2 2024))", u"t"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << utf16ToUtf8(c.expression);
    EXPECT_EQ(DiarySexp::easter(2025), Days::absolute(2025, 4, 20));
    EXPECT_EQ(DiarySexp::easter(2024), Days::absolute(2024, 3, 31));
}

TEST(DiarySexp, OrgClass) {
    // 4 is Thursday, and both 4 and 11 July 2024 are Thursdays, so only the holiday skip can tell
    // them apart.
    const auto cls = u"(org-class 2024 6 1 2024 8 31 4 'holidays)";
    EXPECT_FALSE(applies(cls, 2024, 7, 4));
    EXPECT_TRUE(applies(cls, 2024, 7, 11));
    EXPECT_FALSE(applies(u"(org-class 2024 6 1 2024 8 31 4 \"Independence Day\")", 2024, 7, 4));
    // A number skips an ISO week: 11 July 2024 falls in week 28.
    EXPECT_FALSE(applies(u"(org-class 2024 6 1 2024 8 31 4 28)", 2024, 7, 11));
    EXPECT_TRUE(applies(u"(org-class 2024 6 1 2024 8 31 4)", 2024, 7, 4));
}

} // namespace
} // namespace quivane
