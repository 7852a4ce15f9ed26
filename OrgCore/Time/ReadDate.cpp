#include "OrgCore/Time/ReadDate.h"

#include <limits>

#include <unicode/unistr.h>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ReadDate {

const std::array<Phrase, 5> words = {{
    {u"next week", u"+1w"},
    {u"last week", u"-1w"},
    {u"today", u"+0"},
    {u"tomorrow", u"+1"},
    {u"yesterday", u"-1"},
}};

const std::array<Name, 14> weekdays = {{
    {u"sun", 0},
    {u"mon", 1},
    {u"tue", 2},
    {u"wed", 3},
    {u"thu", 4},
    {u"fri", 5},
    {u"sat", 6},
    {u"sunday", 0},
    {u"monday", 1},
    {u"tuesday", 2},
    {u"wednesday", 3},
    {u"thursday", 4},
    {u"friday", 5},
    {u"saturday", 6},
}};

const std::array<Name, 23> months = {{
    {u"jan", 1},     {u"feb", 2},       {u"mar", 3},      {u"apr", 4},       {u"may", 5},       {u"jun", 6},
    {u"jul", 7},     {u"aug", 8},       {u"sep", 9},      {u"oct", 10},      {u"nov", 11},      {u"dec", 12},
    {u"january", 1}, {u"february", 2},  {u"march", 3},    {u"april", 4},     {u"june", 6},      {u"july", 7},
    {u"august", 8},  {u"september", 9}, {u"october", 10}, {u"november", 11}, {u"december", 12},
}};

namespace {

// Arithmetic on typed numbers saturates instead of overflowing; a saturated
// field lies beyond the calendar's range, so the date reads as unreadable.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

std::optional<std::int64_t> lookup(const auto& table, std::u16string_view name) {
    for (const auto& entry : table)
        if (entry.name == name) return entry.number;
    return std::nullopt;
}

std::u16string isoDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    return decimalText(year, 4) + u"-" + decimalText(month, 2) + u"-" + decimalText(day, 2);
}

std::u16string clockTime(std::int64_t hour, std::int64_t minute) {
    return decimalText(hour, 2) + u":" + decimalText(minute, 2);
}

// Blanks: the Unicode space separators and the tab (none is a surrogate).
std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && isBlankScalar(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankScalar(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string_view groupText(const Regex::Match& m, std::u16string_view text, std::size_t g) {
    return m.matched(g) ? m.group(text, g) : std::u16string_view();
}

// A group as a whole number; nothing when absent or too large.
std::optional<std::int64_t> groupNumber(const Regex::Match& m, std::u16string_view text, std::size_t g) {
    if (!m.matched(g)) return std::nullopt;
    return parseDigits(m.group(text, g));
}

// Fills a template: a backslash and a digit k stand for capture group k
// (nothing when it took no part); everything else is copied. The result
// replaces the whole match.
void replaceMatch(std::u16string& text, const Regex::Match& m, std::u16string_view templ) {
    std::u16string out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == u'\\' && i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
            out += groupText(m, text, static_cast<std::size_t>(templ[i + 1] - u'0'));
            ++i;
        } else {
            out += templ[i];
        }
    }
    text.replace(static_cast<std::size_t>(m.start()), static_cast<std::size_t>(m.end() - m.start()), out);
}

void removeRange(std::u16string& text, std::int64_t start, std::int64_t end) {
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::u16string caseFolded(std::u16string_view text) {
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.foldCase();
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

const Regex& relativePattern() {
    static const Regex pattern = [] {
        std::u16string names;
        for (const auto& w : weekdays) {
            if (!names.empty()) names += u"|";
            names += w.name;
        }
        return Regex(u"^[ \\t]*([-+]{0,2})([0-9]+)?([hdwmy]|(" + names + u"))?([ \\t]|$)",
                     Regex::caseInsensitive);
    }();
    return pattern;
}

// A date of the ISO 8601 week calendar (weeks from Monday; week 1 holds at
// least four days of its year); nothing when that week-year has no such
// week. `weekday` counts 0 = Sunday, the last day of an ISO week.
std::optional<DateComponents> isoWeekDate(const CalendarContext& calendar, std::int64_t weekYear,
                                          std::int64_t week, std::int64_t weekday) {
    if (weekYear < 1 || weekYear > CalendarContext::maximumYear || week < 1 || weekday < 0 || weekday > 6)
        return std::nullopt;
    auto iso = calendar.makeCalendar();
    iso->setFirstDayOfWeek(UCAL_MONDAY);
    iso->setMinimalDaysInFirstWeek(4);
    UErrorCode status = U_ZERO_ERROR;
    // 28 December always lies in the last week of its week-year.
    iso->clear();
    iso->set(static_cast<int32_t>(weekYear), UCAL_DECEMBER, 28, 12, 0);
    const int32_t weeks = iso->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status) || week > weeks) return std::nullopt;
    iso->clear();
    iso->set(UCAL_YEAR_WOY, static_cast<int32_t>(weekYear));
    iso->set(UCAL_WEEK_OF_YEAR, static_cast<int32_t>(week));
    iso->set(UCAL_DAY_OF_WEEK, static_cast<int32_t>(weekday + 1));
    iso->set(UCAL_HOUR_OF_DAY, 12);
    const UDate time = iso->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return calendar.components(Instant(std::chrono::milliseconds(static_cast<std::int64_t>(time))));
}

} // namespace

std::u16string expandWords(std::u16string_view text) {
    const std::u16string_view trimmed = trimBlanks(text);
    const std::u16string lower = toLowerFull(trimmed);
    for (const auto& row : words) {
        const bool equal = lower == row.phrase;
        const bool followed = lower.size() > row.phrase.size() &&
                              std::u16string_view(lower).starts_with(row.phrase) &&
                              lower[row.phrase.size()] == u' ';
        if (!equal && !followed) continue;
        // Drop as many characters of the typed text as the phrase has.
        const auto bounds = graphemeBoundaries(trimmed);
        const std::size_t cut = row.phrase.size() < bounds.size()
                                    ? static_cast<std::size_t>(bounds[row.phrase.size()])
                                    : trimmed.size();
        return std::u16string(row.replacement) + std::u16string(trimmed.substr(cut));
    }
    return std::u16string(text);
}

std::optional<Relative> relative(std::u16string_view text, const DateComponents& today,
                                 const DateComponents& defaults) {
    const auto m = relativePattern().search(text);
    if (!m) return std::nullopt;
    const std::u16string_view signs = groupText(*m, text, 1);
    if (signs.empty() && !m->matched(4)) return std::nullopt;

    const char16_t direction = signs.empty() ? u'+' : signs.back();
    const bool fromDefault = signs.size() == 2;
    const std::int64_t n = groupNumber(*m, text, 2).value_or(1);
    const std::u16string unit = m->matched(3) ? std::u16string(m->group(text, 3)) : u"d";

    Relative result;
    result.fromDefault = fromDefault;
    result.matchStart = m->start();
    result.matchEnd = m->end();
    if (const auto wanted = lookup(weekdays, caseFolded(unit))) {
        const std::int64_t weekday = fromDefault ? defaults.weekday : today.weekday;
        const std::int64_t current = (weekday >= 1 && weekday <= 7 ? weekday : 1) - 1;
        std::int64_t delta = floorMod(*wanted - current + 7, 7);
        if (delta == 0) delta = 7;
        if (direction == u'-') delta = delta == 7 ? -7 : delta - 7;
        if (n >= 2) delta = add(delta, multiply(n - 1, direction == u'-' ? -7 : 7));
        result.amount = delta;
        result.unit = u"d";
        return result;
    }
    result.amount = direction == u'-' ? -n : n;
    result.unit = unit;
    return result;
}

std::int64_t smallYear(std::int64_t year, std::int64_t currentYear) {
    if (year >= 100) return year;
    const std::int64_t century = currentYear / 100;
    const std::int64_t offset = year - currentYear % 100;
    if (offset > 30) return add(multiply(century - 1, 100), year);
    if (offset < -69) return add(multiply(add(century, 1), 100), year);
    return add(multiply(century, 100), year);
}

std::vector<Token> tokenize(std::u16string_view text) {
    std::vector<Token> tokens;
    std::u16string run;
    bool digitsOnly = true;
    const auto finish = [&] {
        if (run.empty()) return;
        if (digitsOnly)
            tokens.push_back(Token::makeNumber(parseDigits(run).value_or(0)));
        else
            tokens.push_back(Token::makeWord(run));
        run.clear();
        digitsOnly = true;
    };
    for (char32_t c : toScalars(toLowerFull(text))) {
        const bool digit = c >= U'0' && c <= U'9';
        if ((c >= U'a' && c <= U'z') || digit || c == U'+' || c == U'-' || c == U':') {
            run += static_cast<char16_t>(c);
            digitsOnly = digitsOnly && digit;
        } else {
            finish();
        }
    }
    finish();
    return tokens;
}

TimeList parseTime(std::u16string_view text) {
    TimeList list;
    // A slice of a word read as a signed decimal integer.
    const auto digits = [](const std::u16string& w, std::size_t from, std::size_t count) {
        return parseInt64(std::u16string_view(w).substr(from, count));
    };
    for (const Token& token : tokenize(text)) {
        const bool isNumber = token.kind == Token::Kind::number;
        const std::int64_t n = token.number;
        const std::u16string& w = token.word;
        if (!list.weekday && !isNumber && lookup(weekdays, w)) {
            list.weekday = lookup(weekdays, w);
        } else if (!list.day && isNumber && n >= 1 && n <= 31) {
            list.day = n;
        } else if (!list.month && !isNumber && lookup(months, w)) {
            list.month = lookup(months, w);
        } else if (!list.year && isNumber && n >= 100) {
            list.year = n;
        } else if (!list.hour && !isNumber && w.size() == 8 && w[2] == u':' && w[5] == u':') {
            list.hour = digits(w, 0, 2);
            list.minute = digits(w, 3, 2);
            list.second = digits(w, 6, 2);
        } else if (!list.year && !isNumber && w.size() == 10 && w[4] == u'-' && w[7] == u'-') {
            list.year = digits(w, 0, 4);
            list.month = digits(w, 5, 2);
            list.day = digits(w, 8, 2);
        } else if (!list.hour && !isNumber && w.size() == 5 && w[2] == u':') {
            list.hour = digits(w, 0, 2);
            list.minute = digits(w, 3, 2);
            list.second = 0;
        } else if (!list.hour && !isNumber && w.size() == 4 && w[1] == u':') {
            list.hour = digits(w, 0, 1);
            list.minute = digits(w, 2, 2);
            list.second = 0;
        } else if (!list.hour && !isNumber && w.size() == 7 && w[1] == u':') {
            list.hour = digits(w, 0, 1);
            list.minute = digits(w, 2, 2);
            list.second = digits(w, 5, 2);
        } else if (!list.year && isNumber && n >= 50 && n <= 110) {
            list.year = 1900 + n;
        } else if (!list.year && isNumber && n >= 0 && n <= 49) {
            list.year = 2000 + n;
        }
    }
    return list;
}

namespace {

// An ISO week written as [YEAR-]wWW[-D].
struct IsoWeek {
    std::optional<std::int64_t> week, weekDay, weekYear;
};

// 3. ISO week, taken out of the text.
IsoWeek takeIsoWeek(std::u16string& text, const DateComponents& today) {
    static const Regex isoWeek(uR"(\b(?:([0-9]+)-)?[wW]([0-9]{1,2})(?:-([0-6]))?([ \t]|$))");
    IsoWeek out;
    if (const auto m = isoWeek.search(text)) {
        out.week = groupNumber(*m, text, 2);
        out.weekDay = groupNumber(*m, text, 3);
        if (const auto y = groupNumber(*m, text, 1)) out.weekYear = smallYear(*y, today.year);
        removeRange(text, m->start(), m->end());
    }
    return out;
}

// 4, 5, 6. ISO, European and American dates become ISO dates with a year;
// true when the last of them written left the year out.
bool rewriteDates(std::u16string& text, const DateComponents& today) {
    bool yearOmitted = false;
    // ISO date, the year optional.
    static const Regex iso(uR"(^ *(([0-9]+)-)?([0-1]?[0-9])-([0-3]?[0-9])([^-0-9]|$))");
    if (const auto m = iso.search(text)) {
        const auto y = groupNumber(*m, text, 2);
        yearOmitted = !y;
        const std::int64_t year = smallYear(y.value_or(today.year), today.year);
        replaceMatch(
            text, *m,
            isoDate(year, groupNumber(*m, text, 3).value_or(0), groupNumber(*m, text, 4).value_or(0)) +
                u"\\5");
    }

    // European date: day. month. year
    static const Regex european(uR"(^ *(3[01]|0?[1-9]|[12][0-9])\. ?(0?[1-9]|1[012])\.( ?[1-9][0-9]{3})?)");
    if (const auto m = european.search(text)) {
        std::optional<std::int64_t> y;
        if (m->matched(3)) y = parseDigits(trimBlanks(m->group(text, 3)));
        if (!y) yearOmitted = true;
        const std::int64_t year = y.value_or(today.year);
        replaceMatch(
            text, *m,
            isoDate(year, groupNumber(*m, text, 2).value_or(0), groupNumber(*m, text, 1).value_or(0)));
    }

    // American date: month/day/year
    static const Regex american(uR"(^ *(0?[1-9]|1[012])/(0?[1-9]|[12][0-9]|3[01])(/([0-9]+))?([^/0-9]|$))");
    if (const auto m = american.search(text)) {
        const auto y = groupNumber(*m, text, 4);
        if (!y) yearOmitted = true;
        const std::int64_t year = smallYear(y.value_or(today.year), today.year);
        replaceMatch(
            text, *m,
            isoDate(year, groupNumber(*m, text, 1).value_or(0), groupNumber(*m, text, 2).value_or(0)) +
                u"\\5");
    }
    return yearOmitted;
}

// 7, 8. Am/pm and hour-mark times become 24-hour times, both ends of a
// range included, unless a 24-hour time is already there.
void rewriteTimes(std::u16string& text) {
    static const Regex clockPresent(uR"((^|[^+])[012]?[0-9]:[0-9][0-9]([ \t\n]|$))");
    static const Regex amPm(uR"(([012]?[0-9])(:([0-5][0-9]))?(am|AM|pm|PM)\b)");
    for (int pass = 0; pass < 2 && !clockPresent.search(text); ++pass) {
        const auto m = amPm.search(text);
        if (!m) break;
        std::int64_t hour = groupNumber(*m, text, 1).value_or(0);
        const std::int64_t minute = groupNumber(*m, text, 3).value_or(0);
        const std::u16string_view marker = m->group(text, 4);
        if ((marker == u"pm" || marker == u"PM") && hour < 12) hour += 12;
        if ((marker == u"am" || marker == u"AM") && hour == 12) hour = 0;
        replaceMatch(text, *m, clockTime(hour, minute));
    }
    static const Regex hourMark(uR"((?:([012]?[0-9])?h([0-5][0-9]))|(?:([012]?[0-9])h([0-5][0-9])?)\b)");
    for (int pass = 0; pass < 2 && !clockPresent.search(text); ++pass) {
        const auto m = hourMark.search(text);
        if (!m) break;
        const std::int64_t hour = groupNumber(*m, text, 1).value_or(groupNumber(*m, text, 3).value_or(0));
        const std::int64_t minute = groupNumber(*m, text, 2).value_or(groupNumber(*m, text, 4).value_or(0));
        replaceMatch(text, *m, clockTime(hour, minute));
    }
}

// 9. Duration: start+length becomes start-end.
void rewriteDuration(std::u16string& text) {
    static const Regex duration(uR"(([012]?[0-9]):([0-6][0-9])\+([012]?[0-9])(:([0-5][0-9]))?)");
    if (const auto m = duration.search(text)) {
        const std::int64_t h1 = groupNumber(*m, text, 1).value_or(0);
        const std::int64_t m1 = groupNumber(*m, text, 2).value_or(0);
        std::int64_t h2 = h1 + groupNumber(*m, text, 3).value_or(0);
        std::int64_t m2 = m1 + groupNumber(*m, text, 5).value_or(0);
        if (m2 > 59) {
            h2 += 1;
            m2 -= 60;
        }
        replaceMatch(text, *m, clockTime(h1, m1) + u"-" + clockTime(h2, m2));
    }
}

// 10. Time range: the end is kept as written and leaves the text.
std::optional<std::u16string> takeEndTime(std::u16string& text) {
    static const Regex range(
        uR"((\b[012]?[0-9]((:([0-5][0-9]([AaPp][Mm])?))|([AaPp][Mm]))\b)(--?(\b[012]?[0-9]((:([0-5][0-9]([AaPp][Mm])?))|([AaPp][Mm]))\b))?)");
    const auto m = range.search(text);
    if (!m || !m->matched(8)) return std::nullopt;
    std::u16string end(m->group(text, 8));
    removeRange(text, m->start(7), m->end(7));
    return end;
}

// 11-15. What the rest says, resolved against today and the default: a day
// without a month is the next such day, a month without a year the next
// such month.
void resolve(Answer& answer, const TimeList& list, const DateComponents& today,
             const DateComponents& defaults, bool yearOmitted) {
    answer.day = list.day.value_or(defaults.day);
    if (list.month)
        answer.month = *list.month;
    else if (list.day)
        answer.month = today.month + (*list.day < today.day ? 1 : 0);
    else
        answer.month = defaults.month;

    if (!yearOmitted && list.year) {
        answer.year = *list.year;
    } else if (list.day && !list.month) {
        answer.year = (today.month < answer.month || answer.day >= today.day) ? today.year : today.year + 1;
    } else if (!list.month) {
        answer.year = defaults.year;
    } else if (answer.month > today.month) {
        answer.year = today.year;
    } else if (answer.month < today.month) {
        answer.year = today.year + 1;
    } else {
        answer.year = answer.day < today.day ? today.year + 1 : today.year;
    }
    answer.hour = list.hour.value_or(defaults.hour);
    answer.minute = list.minute.value_or(defaults.minute);
}

// 16. Adjustments: the ISO week's day, else the relative part from today
// (or the default), else the next day of a weekday named alone. The answer
// is the relative part's unit, in lower case, or "".
std::u16string adjust(Answer& answer, const TimeList& list, const IsoWeek& week,
                      const std::optional<Relative>& rel, const DateComponents& today,
                      const CalendarContext& calendar) {
    std::u16string unit;
    if (week.week) {
        const std::int64_t weekday = week.weekDay.value_or(list.weekday.value_or(1));
        if (const auto date =
                isoWeekDate(calendar, week.weekYear.value_or(answer.year), *week.week, weekday)) {
            answer.year = date->year;
            answer.month = date->month;
            answer.day = date->day;
        }
    } else if (rel) {
        if (!rel->fromDefault) {
            answer.year = today.year;
            answer.month = today.month;
            answer.day = today.day;
        }
        unit = toLowerFull(rel->unit);
        if (unit == u"h")
            answer.hour = add(answer.hour, rel->amount);
        else if (unit == u"d")
            answer.day = add(answer.day, rel->amount);
        else if (unit == u"w")
            answer.day = add(answer.day, multiply(rel->amount, 7));
        else if (unit == u"m")
            answer.month = add(answer.month, rel->amount);
        else if (unit == u"y")
            answer.year = add(answer.year, rel->amount);
    } else if (list.weekday && !list.day) {
        if (const auto start = calendar.instant(answer.year, answer.month, answer.day, 12, 0)) {
            const std::int64_t current = calendar.components(*start).weekday - 1;
            if (*list.weekday != current)
                answer.day = add(answer.day, floorMod(*list.weekday - current + 7, 7));
        }
    }
    return unit;
}

} // namespace

Answer analyze(std::u16string_view input, Instant defaultDate, Instant now, const CalendarContext& calendar) {
    std::u16string text(input);
    const DateComponents today = calendar.components(now);
    const DateComponents defaults = calendar.components(defaultDate);
    Answer answer;

    // 1. A lone "." is today.
    static const Regex dot(uR"(^[ \t]*\.[ \t]*$)");
    if (dot.search(text)) text = u"+0";

    // 2. Relative part.
    const std::optional<Relative> rel = relative(text, today, defaults);
    if (rel) removeRange(text, rel->matchStart, rel->matchEnd);

    const IsoWeek week = takeIsoWeek(text, today);
    const bool yearOmitted = rewriteDates(text, today);
    rewriteTimes(text);
    rewriteDuration(text);
    if (auto end = takeEndTime(text)) answer.endTime = std::move(*end);

    const TimeList list = parseTime(text);
    resolve(answer, list, today, defaults, yearOmitted);
    const std::u16string unit = adjust(answer, list, week, rel, today, calendar);

    // 17, 18.
    if (answer.year < 100) answer.year = add(answer.year, 2000);
    answer.timeGiven = list.hour.has_value() || unit == u"h";
    return answer;
}

Answer read(std::u16string_view text, std::optional<Instant> defaultDate, Instant now,
            const CalendarContext& calendar) {
    const Instant fallback = defaultDate.value_or(now);
    std::u16string expanded = expandWords(text);
    if (trimBlanks(expanded).empty()) {
        const DateComponents c = calendar.components(fallback);
        expanded = isoDate(c.year, c.month, c.day);
    }
    return analyze(expanded, fallback, now, calendar);
}

std::optional<DateComponents> Answer::components(const CalendarContext& calendar) const {
    const auto moment = calendar.instant(year, month, day, hour, minute);
    if (!moment) return std::nullopt;
    return calendar.components(*moment);
}

} // namespace quivane::ReadDate
