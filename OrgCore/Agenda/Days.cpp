/*
 * Converts between calendar dates and day numbers, and reads dates, repeaters and warning periods
 * out of timestamp text. A repeating timestamp goes through occurrences, which reads the base date
 * and repeater, and then closestChecked, which finds the occurrences around a target day and picks
 * one. Arithmetic that may leave 64 bits throws RangeError, and both closest overloads turn that
 * into an empty result. The only shared state is the set of patterns compiled on first use.
 */
#include "OrgCore/Agenda/Days.h"

#include <cmath>

#include "OrgCore/Support/Numbers.h"

namespace quivane::Days {
namespace {

// Checked steps: the day numbers come from dates written in files and from
// Lisp integers, so every operation that can leave the range is tested.
RangeError rangeError() { return RangeError(); }
std::int64_t add(std::int64_t a, std::int64_t b) { return checkedAdd(a, b, rangeError); }
std::int64_t sub(std::int64_t a, std::int64_t b) { return checkedSub(a, b, rangeError); }
std::int64_t mul(std::int64_t a, std::int64_t b) { return checkedMul(a, b, rangeError); }

// Digits that parseDigits gives no value for count as 0.
std::int64_t groupNumber(std::u16string_view text, const Regex::Match& m, size_t g) {
    return parseDigits(m.group(text, g)).value_or(0);
}

std::int64_t absDiff(std::int64_t a, std::int64_t b) {
    const std::int64_t d = sub(a, b);
    // INT64_MIN has no positive counterpart in 64 bits, so negating it below would overflow.
    if (d == INT64_MIN) throw RangeError();
    return d < 0 ? -d : d;
}

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text must hold digits only and be short; firstDate passes at most four, so nothing can
// overflow.
std::int64_t digitsValue(std::u16string_view text) {
    std::int64_t n = 0;
    for (const char16_t c : text) n = n * 10 + (c - u'0');
    return n;
}

// The first YYYY-MM-DD in the text (what dateRegex finds first), read by
// hand: dates are read for every planning line and timestamp.
std::optional<std::int64_t> firstDate(std::u16string_view text) {
    // Writing the test as an addition avoids the wrap-around of size() - 10 for short texts. There
    // is no word boundary: "12024-01-05" gives 2024-01-05. Months and days are not checked either,
    // so 2024-13-01 becomes 2025-01-01 through absolute.
    for (size_t i = 0; i + 10 <= text.size(); ++i) {
        const auto t = text.substr(i, 10);
        if (digit(t[0]) && digit(t[1]) && digit(t[2]) && digit(t[3]) && t[4] == u'-' && digit(t[5]) && digit(t[6]) &&
            t[7] == u'-' && digit(t[8]) && digit(t[9]))
            return absolute(digitsValue(t.substr(0, 4)), digitsValue(t.substr(5, 2)), digitsValue(t.substr(8, 2)));
    }
    return std::nullopt;
}

// The first "+<digits><unit>" (what repeatRegex finds first): the digits and
// the unit letter.
std::optional<std::pair<std::u16string_view, char16_t>> firstRepeater(std::u16string_view text) {
    // A plus without digits and a unit is passed over, so "++1w" is read from its second plus. The
    // returned digits are a view into `text` and live no longer than it.
    for (auto plus = text.find(u'+'); plus != std::u16string_view::npos; plus = text.find(u'+', plus + 1)) {
        size_t end = plus + 1;
        while (end < text.size() && digit(text[end])) ++end;
        if (end == plus + 1 || end >= text.size()) continue;
        const char16_t unit = text[end];
        if (unit == u'h' || unit == u'd' || unit == u'w' || unit == u'm' || unit == u'y')
            return std::pair{text.substr(plus + 1, end - plus - 1), unit};
    }
    return std::nullopt;
}

std::optional<std::int64_t> closestChecked(const Occurrences& facts, std::int64_t target, Prefer prefer) {
    const std::int64_t base = facts.base;
    if (facts.repeat == Occurrences::Repeat::none) return base;
    if (facts.repeat == Occurrences::Repeat::unreadable) return std::nullopt; // a count of more digits than any day number holds
    const std::int64_t n = facts.count;
    // A zero count would divide by zero below. A target on or before the base gives the base
    // whatever `prefer` says, so the steps below can rely on base < target.
    if (n == 0 || base >= target) return base;

    const char16_t unit = facts.unit;
    const Date b = date(base);
    const Date t = date(target);
    std::int64_t prev = 0;
    std::int64_t next = 0;
    if (unit == u'h') {
        const std::int64_t hour = facts.hour;
        // Hours from the first occurrence to midnight at the start of the target day; k is how
        // many of them have passed since the latest occurrence. With hour 10, every 36 hours and a
        // target 3 days on, this is 72 - 10 = 62 and k = 26. So prev is 26 / 24 + 1 = 2 days
        // before the target, and next is (36 - 26) / 24 = 0 days after it.
        const std::int64_t hours = sub(mul(24, sub(target, base)), hour);
        const std::int64_t k = floorMod(hours, n);
        prev = k == 0 ? target : sub(sub(target, k / 24), 1);
        next = add(target, (n - k) / 24);
    } else if (unit == u'd' || unit == u'w') {
        const std::int64_t interval = unit == u'd' ? n : mul(7, n);
        const std::int64_t diff = sub(target, base);
        // Base 10, every 3 days, target 18: diff is 8, so prev is 10 + 3 * 2 = 16 and next is 19.
        prev = add(base, mul(interval, diff / interval));
        next = add(prev, interval);
    } else if (unit == u'm') {
        std::int64_t months = add(mul(12, sub(t.year, b.year)), sub(t.month, b.month));
        // The last month is not yet complete. An equal day also steps back, so that next, not
        // prev, lands on the target: monthly from 15 January to 15 March gives prev 15 February
        // and next 15 March.
        if (b.day >= t.day) months = sub(months, 1);
        const std::int64_t whole = mul(n, months / n);
        prev = absolute(b.year, add(b.month, whole), b.day);
        next = absolute(b.year, add(add(b.month, whole), n), b.day);
    } else {
        std::int64_t years = sub(t.year, b.year);
        // The same rule as for months, comparing month and day together.
        if (b.month > t.month || (b.month == t.month && b.day >= t.day)) years = sub(years, 1);
        const std::int64_t whole = mul(n, years / n);
        prev = absolute(add(b.year, whole), b.month, b.day);
        next = absolute(add(add(b.year, whole), n), b.month, b.day);
    }

    switch (prefer) {
    case Prefer::past:
        // An occurrence on the target itself wins for both past and future.
        return next == target ? next : prev;
    case Prefer::future:
        return prev == target ? prev : next;
    case Prefer::nearest:
        // A tie goes to the earlier occurrence.
        return absDiff(target, next) < absDiff(target, prev) ? next : prev;
    }
    return prev;
}

} // namespace

std::int64_t absolute(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Integer floor division gives the month carry exactly for every month,
    // where a floating-point quotient would round for very large ones.
    const std::int64_t m1 = sub(month, 1);
    const std::int64_t q = floorDiv(m1, 12);
    std::int64_t y = add(year, q);
    const std::int64_t m = m1 - 12 * q + 1;
    // Years are counted from March here, which puts the leap day at the end of the year; January
    // and February belong to the year before.
    if (m <= 2) y = sub(y, 1);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = floorMod(y, 400);
    const std::int64_t mp = m >= 3 ? m - 3 : m + 9;
    // Day within the 400-year era. The last term is the number of days before the month counted
    // from March: for April, mp = 1 gives 155 / 5 = 31.
    const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5;
    // The day is simply added, which is how day 0 or day 32 runs into a neighbouring month. For
    // 1970-01-01: 146097 * 4 + 135080 + 1 - 306 = 719163.
    return sub(add(add(mul(146097, era), doe), day), 306);
}

Date date(std::int64_t absoluteDay) {
    // Shifts the count by 305 so that 1 March of year 0 is day zero of an era.
    const std::int64_t z = add(absoluteDay, 719468 - 719163);
    const std::int64_t era = floorDiv(z, 146097); // (z - 146096) / 146097 for z < 0, without its overflow
    const std::int64_t doe = floorMod(z, 146097);
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + 400 * era;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // 1 January is day 306 from 1 March, and 5 * 306 = 1530 fails the test, so it maps to month 1;
    // the year then moves up by one.
    const std::int64_t month = 5 * doy < 1528 ? mp + 3 : mp - 9;
    return Date{month <= 2 ? y + 1 : y, month, day};
}

int weekday(std::int64_t absoluteDay) { return static_cast<int>(floorMod(absoluteDay, 7)); }

int isoWeek(std::int64_t absoluteDay) {
    const int wd = weekday(absoluteDay);
    const std::int64_t sinceMonday = wd == 0 ? 6 : wd - 1;
    // The week belongs to the year of its Thursday. For Friday 1 January 2021 that is 31 December
    // 2020, 365 days after 1 January, so the week is 365 / 7 + 1 = 53.
    const std::int64_t thursday = add(sub(absoluteDay, sinceMonday), 3);
    const std::int64_t year = date(thursday).year;
    return static_cast<int>((thursday - absolute(year, 1, 1)) / 7 + 1);
}

std::int64_t weekStart(std::int64_t absoluteDay, std::optional<int> first) {
    if (!first) return absoluteDay;
    // floorMod keeps the step back within 0...6: a Sunday (0) in a week starting on Monday (1)
    // goes back 6 days, not forward one.
    return sub(absoluteDay, floorMod(weekday(absoluteDay) - static_cast<std::int64_t>(*first), 7));
}

std::int64_t absolute(Instant instant, const CalendarContext& calendar) {
    const DateComponents c = calendar.components(instant);
    return absolute(c.year, c.month, c.day);
}

std::optional<std::int64_t> absoluteOf(std::u16string_view text) { return firstDate(text); }

std::int64_t hourOf(std::u16string_view text) {
    const auto d = dateRegex().search(text);
    if (!d) return 0;
    // Searching the rest on its own makes the caret match right after the date.
    const std::u16string_view rest = text.substr(static_cast<size_t>(d->end()));
    const auto h = hourRegex().search(rest);
    if (!h) return 0;
    return groupNumber(rest, *h, 3);
}

std::optional<Occurrences> occurrences(std::u16string_view text) {
    const auto base = firstDate(text);
    if (!base) return std::nullopt;
    Occurrences facts;
    facts.base = *base;
    const auto repeat = firstRepeater(text);
    if (!repeat) return facts;
    const auto count = parseDigits(repeat->first);
    if (!count) {
        // Kept apart from `none`, so that closest gives no day at all instead of falling back to
        // the base date.
        facts.repeat = Occurrences::Repeat::unreadable;
        return facts;
    }
    facts.repeat = Occurrences::Repeat::every;
    facts.count = *count;
    facts.unit = repeat->second;
    if (facts.unit == u'h') facts.hour = hourOf(text);
    return facts;
}

std::optional<std::int64_t> closest(const Occurrences& facts, std::int64_t day, Prefer prefer) {
    try {
        return closestChecked(facts, day, prefer);
    } catch (const RangeError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> closest(std::u16string_view text, std::int64_t day, Prefer prefer) {
    try {
        const auto facts = occurrences(text);
        if (!facts) return std::nullopt;
        return closestChecked(*facts, day, prefer);
    } catch (const RangeError&) {
        return std::nullopt;
    }
}

std::int64_t warningDays(std::u16string_view text, bool delay, std::int64_t defaultDays) {
    // A negative default overrides any cookie: -5 gives 5 days even beside "-3d", while 14 gives
    // 3. A default of 0 overrides the cookie for deadlines only.
    if ((delay && defaultDays < 0) || (!delay && defaultDays <= 0)) {
        return defaultDays == INT64_MIN ? INT64_MAX : -defaultDays;
    }
    return warningCookie(text).value_or(defaultDays);
}

std::int64_t warningDays(const std::optional<std::int64_t>& cookie, bool delay, std::int64_t defaultDays) {
    if ((delay && defaultDays < 0) || (!delay && defaultDays <= 0)) {
        return defaultDays == INT64_MIN ? INT64_MAX : -defaultDays;
    }
    return cookie.value_or(defaultDays);
}

std::optional<std::int64_t> warningCookie(std::u16string_view text) {
    // The pattern needs "-", digits and a unit letter: most texts have none.
    bool candidate = false;
    // The dashes inside a date are no candidates, as no unit letter follows their digits. What
    // follows the unit is left to the pattern.
    for (auto dash = text.find(u'-'); !candidate && dash != std::u16string_view::npos; dash = text.find(u'-', dash + 1)) {
        size_t end = dash + 1;
        while (end < text.size() && digit(text[end])) ++end;
        candidate = end > dash + 1 && end < text.size() && std::u16string_view(u"hdwmy").find(text[end]) != std::u16string_view::npos;
    }
    if (!candidate) return std::nullopt;
    const auto m = wdaysRegex().search(text);
    if (!m) return std::nullopt;
    double value = 0;
    // Summed as a double, so a very long run of digits grows large or infinite, not overflowing an
    // integer, and is rejected below.
    for (char16_t c : m->group(text, 1)) value = value * 10 + (c - u'0');
    const char16_t unit = m->group(text, 2).front();
    const double factor = unit == u'd'   ? 1.0
                          : unit == u'w' ? 7.0
                          : unit == u'm' ? 30.4
                          : unit == u'y' ? 365.25
                                         : 0.041667;
    // Fractions are dropped: "-1m" is 30 days and "-3h" is 0.
    const double days = std::floor(value * factor);
    // A period no day number can hold is read as no cookie at all.
    if (!(days < 9.0e18)) return std::nullopt;
    return static_cast<std::int64_t>(days);
}

const Regex& dateRegex() {
    static const Regex r(u"([0-9]{4})-([0-9]{2})-([0-9]{2})");
    return r;
}

const Regex& hourRegex() {
    // Group 1 skips an optional day name, and group 3 is the hour that hourOf reads.
    static const Regex r(u"^( +[^\\]+0-9>\\r\\n -]+)?( +([0-9]{1,2}):([0-9]{2}))");
    return r;
}

const Regex& repeatRegex() {
    static const Regex r(u"\\+([0-9]+)([hdwmy])");
    return r;
}

const Regex& wdaysRegex() {
    static const Regex r(u"-([0-9]+)([hdwmy])(\\z|>| )");
    return r;
}

} // namespace quivane::Days
