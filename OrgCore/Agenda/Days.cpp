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

std::int64_t groupNumber(std::u16string_view text, const Regex::Match& m, size_t g) {
    return parseDigits(m.group(text, g)).value_or(0);
}

std::int64_t absoluteOfMatch(std::u16string_view text, const Regex::Match& m) {
    return absolute(groupNumber(text, m, 1), groupNumber(text, m, 2), groupNumber(text, m, 3));
}

std::int64_t absDiff(std::int64_t a, std::int64_t b) {
    const std::int64_t d = sub(a, b);
    if (d == INT64_MIN) throw RangeError();
    return d < 0 ? -d : d;
}

std::optional<std::int64_t> closestChecked(std::u16string_view text, std::int64_t target, Prefer prefer) {
    const auto dateMatch = dateRegex().search(text);
    if (!dateMatch) return std::nullopt;
    const std::int64_t base = absoluteOfMatch(text, *dateMatch);
    const auto repeat = repeatRegex().search(text);
    if (!repeat) return base;
    const auto count = parseDigits(repeat->group(text, 1));
    if (!count) return std::nullopt; // a count of more digits than any day number holds
    const std::int64_t n = *count;
    if (n == 0 || base >= target) return base;

    const char16_t unit = repeat->group(text, 2).front();
    const Date b = date(base);
    const Date t = date(target);
    std::int64_t prev = 0;
    std::int64_t next = 0;
    if (unit == u'h') {
        const std::int64_t hour = hourOf(text);
        const std::int64_t hours = sub(mul(24, sub(target, base)), hour);
        const std::int64_t k = floorMod(hours, n);
        prev = k == 0 ? target : sub(sub(target, k / 24), 1);
        next = add(target, (n - k) / 24);
    } else if (unit == u'd' || unit == u'w') {
        const std::int64_t interval = unit == u'd' ? n : mul(7, n);
        const std::int64_t diff = sub(target, base);
        prev = add(base, mul(interval, diff / interval));
        next = add(prev, interval);
    } else if (unit == u'm') {
        std::int64_t months = add(mul(12, sub(t.year, b.year)), sub(t.month, b.month));
        if (b.day >= t.day) months = sub(months, 1);
        const std::int64_t whole = mul(n, months / n);
        prev = absolute(b.year, add(b.month, whole), b.day);
        next = absolute(b.year, add(add(b.month, whole), n), b.day);
    } else {
        std::int64_t years = sub(t.year, b.year);
        if (b.month > t.month || (b.month == t.month && b.day >= t.day)) years = sub(years, 1);
        const std::int64_t whole = mul(n, years / n);
        prev = absolute(add(b.year, whole), b.month, b.day);
        next = absolute(add(add(b.year, whole), n), b.month, b.day);
    }

    switch (prefer) {
    case Prefer::past:
        return next == target ? next : prev;
    case Prefer::future:
        return prev == target ? prev : next;
    case Prefer::nearest:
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
    if (m <= 2) y = sub(y, 1);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = floorMod(y, 400);
    const std::int64_t mp = m >= 3 ? m - 3 : m + 9;
    const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5;
    return sub(add(add(mul(146097, era), doe), day), 306);
}

Date date(std::int64_t absoluteDay) {
    const std::int64_t z = add(absoluteDay, 719468 - 719163);
    const std::int64_t era = floorDiv(z, 146097); // (z - 146096) / 146097 for z < 0, without its overflow
    const std::int64_t doe = floorMod(z, 146097);
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + 400 * era;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = 5 * doy < 1528 ? mp + 3 : mp - 9;
    return Date{month <= 2 ? y + 1 : y, month, day};
}

int weekday(std::int64_t absoluteDay) { return static_cast<int>(floorMod(absoluteDay, 7)); }

int isoWeek(std::int64_t absoluteDay) {
    const int wd = weekday(absoluteDay);
    const std::int64_t sinceMonday = wd == 0 ? 6 : wd - 1;
    const std::int64_t thursday = add(sub(absoluteDay, sinceMonday), 3);
    const std::int64_t year = date(thursday).year;
    return static_cast<int>((thursday - absolute(year, 1, 1)) / 7 + 1);
}

std::int64_t weekStart(std::int64_t absoluteDay, std::optional<int> first) {
    if (!first) return absoluteDay;
    return sub(absoluteDay, floorMod(weekday(absoluteDay) - static_cast<std::int64_t>(*first), 7));
}

std::int64_t absolute(Instant instant, const CalendarContext& calendar) {
    const DateComponents c = calendar.components(instant);
    return absolute(c.year, c.month, c.day);
}

std::optional<std::int64_t> absoluteOf(std::u16string_view text) {
    const auto m = dateRegex().search(text);
    if (!m) return std::nullopt;
    return absoluteOfMatch(text, *m);
}

std::int64_t hourOf(std::u16string_view text) {
    const auto d = dateRegex().search(text);
    if (!d) return 0;
    // Searching the rest on its own makes the caret match right after the date.
    const std::u16string_view rest = text.substr(static_cast<size_t>(d->end()));
    const auto h = hourRegex().search(rest);
    if (!h) return 0;
    return groupNumber(rest, *h, 3);
}

std::optional<std::int64_t> closest(std::u16string_view text, std::int64_t day, Prefer prefer) {
    try {
        return closestChecked(text, day, prefer);
    } catch (const RangeError&) {
        return std::nullopt;
    }
}

std::int64_t warningDays(std::u16string_view text, bool delay, std::int64_t defaultDays) {
    if ((delay && defaultDays < 0) || (!delay && defaultDays <= 0)) {
        return defaultDays == INT64_MIN ? INT64_MAX : -defaultDays;
    }
    const auto m = wdaysRegex().search(text);
    if (!m) return defaultDays;
    double value = 0;
    for (char16_t c : m->group(text, 1)) value = value * 10 + (c - u'0');
    const char16_t unit = m->group(text, 2).front();
    const double factor = unit == u'd'   ? 1.0
                          : unit == u'w' ? 7.0
                          : unit == u'm' ? 30.4
                          : unit == u'y' ? 365.25
                                         : 0.041667;
    const double days = std::floor(value * factor);
    // A period no day number can hold is read as no cookie at all.
    if (!(days < 9.0e18)) return defaultDays;
    return static_cast<std::int64_t>(days);
}

const Regex& dateRegex() {
    static const Regex r(u"([0-9]{4})-([0-9]{2})-([0-9]{2})");
    return r;
}

const Regex& hourRegex() {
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
