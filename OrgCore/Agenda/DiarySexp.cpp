/*
 * Evaluates diary expressions for one day and returns the entry texts they produce. entries builds
 * an interpreter for the day, which holds the variables `date`, `entry` and `calendar-date-style`
 * and the functions registered by define, then turns the Lisp result into strings. The diary
 * functions read those variables when they are called, so rebinding `date` or the style changes
 * their answer; remind and isoCall depend on this. Dates travel through Lisp as (month day year)
 * lists and are compared as the day numbers of Days.
 */
#include "OrgCore/Agenda/DiarySexp.h"

#include <algorithm>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/ElispBuiltins.h"

namespace quivane::DiarySexp {

namespace {

// Largest size of a number accepted as part of a date. It leaves room for the unchecked arithmetic
// below: 100,000,000 years are about 36.5 billion days, far inside 64 bits.
constexpr std::int64_t bound = 100'000'000;

std::u16string num(std::int64_t n) { return ElispText::number(n); }

void arity(const std::vector<Sexp>& args, std::size_t min, std::size_t max, const std::u16string& name) {
    Elisp::arity(args, {min, max}, name);
}

// 2000 is a leap year and 1900 is not.
bool isLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The weekday k on or before day x.
std::int64_t weekdayOnOrBefore(std::int64_t k, std::int64_t x) { return x - (((x - k) % 7) + 7) % 7; }

std::int64_t nthNamedAbsday(std::int64_t n, std::int64_t k, std::int64_t month, std::int64_t year,
                            std::optional<std::int64_t> day) {
    // The first k on or after a day is the last k on or before the day 6 later. Second Sunday of
    // May 2024: the one on or before 7 May is 5 May, plus 7 is 12 May.
    if (n > 0) return 7 * (n - 1) + weekdayOnOrBefore(k, Days::absolute(year, month, day.value_or(1)) + 6);
    // Negative n counts back from the given day or the month's end, and -1 adds no weeks.
    return 7 * (n + 1) + weekdayOnOrBefore(k, Days::absolute(year, month, day.value_or(lastDay(month, year))));
}

// A missing argument and an explicit nil mean the same; another value must pass bounded, which
// throws if it does not.
std::optional<std::int64_t> optionalDay(const std::vector<Sexp>& args, std::size_t index) {
    if (index >= args.size() || Elisp::isNil(args[index])) return std::nullopt;
    return bounded(args[index]);
}

Sexp dateStyle(Elisp& lisp) {
    try {
        return lisp.value(u"calendar-date-style");
    } catch (const Elisp::Signal&) {
        // Without a readable style variable, the arguments are taken as month, day, year.
        return Sexp::symbol(u"american");
    }
}

// (a b c) arranged as (month day year) by the date style.
std::array<Sexp, 3> arranged(Elisp& lisp, const Sexp& a, const Sexp& b, const Sexp& c) {
    const auto style = dateStyle(lisp);
    // Under iso the arguments come as year, month, day; under european as day, month, year.
    if (style.isSymbolNamed(u"iso")) return {b, c, a};
    if (style.isSymbolNamed(u"european")) return {b, a, c};
    return {a, b, c};
}

Parts today(Elisp& lisp) { return parts(lisp.value(u"date")); }

std::int64_t todayAbsolute(Elisp& lisp) {
    const auto p = today(lisp);
    return Days::absolute(p.year, p.month, p.day);
}

// Builds the pair (mark . text), with nil for a missing mark. entries later shows only the text
// half.
Sexp marked(const std::vector<Sexp>& args, std::size_t markIndex, Sexp text) {
    const Sexp mark = markIndex < args.size() ? args[markIndex] : Sexp::nil();
    return Sexp::dotted({mark}, std::move(text));
}

// A pattern is a number, t for every value, or a list of which one number must be equal. An empty
// list therefore matches nothing, and list elements that are not numbers are passed over.
bool patternMatches(const Sexp& pattern, std::int64_t value) {
    if (pattern.isInteger() || pattern.isCharacter()) return pattern.number() == value;
    if (pattern.isSymbolNamed(u"t")) return true;
    if (pattern.isList()) {
        for (const auto& e : pattern.items())
            if ((e.isInteger() || e.isCharacter()) && e.number() == value) return true;
        return false;
    }
    return false;
}

bool monthMatches(const Sexp& month, std::int64_t m) { return patternMatches(month, m); }

Sexp isoCall(Elisp& lisp, const std::u16string& name, const std::vector<Sexp>& args) {
    // The style is bound just around this call, so the caller's own style is left as it was.
    return lisp.binding({{u"calendar-date-style", Sexp::symbol(u"iso")}}, [&] { return lisp.callNamed(name, args); });
}

std::u16string formatted(Elisp& lisp, std::int64_t count) {
    const auto entry = lisp.value(u"entry");
    // The entry text is itself the format string, given the count and then its suffix: "%d%s
    // birthday" with 42 gives "42nd birthday".
    return Elisp::format({entry, Sexp::integer(count), Sexp::string(ordinalSuffix(count))});
}

Sexp remind(Elisp& lisp, const Sexp& expression, const Sexp& days) {
    // The day itself comes first: if the expression already applies today, its plain result is
    // returned without a reminder text.
    const auto now = lisp.eval(expression);
    if (!Elisp::isNil(now)) return now;
    if (days.isList() || days.isNilSymbol()) {
        // Each element is tried in list order and the first hit wins, so the order of the list
        // decides which reminder is shown. The expression is also evaluated again for today in
        // each step.
        for (const auto& d : Elisp::elements(days)) {
            auto r = remind(lisp, expression, d);
            if (!Elisp::isNil(r)) return r;
        }
        return Sexp::nil();
    }
    if (days.isInteger() || days.isCharacter()) {
        const auto v = days.number();
        if (v < -bound || v > bound) throw Elisp::Unsupported(u"date number " + num(v));
        const auto ahead = todayAbsolute(lisp) + v;
        // The expression is evaluated as if today were v days later, which works because the diary
        // functions look up `date` when called.
        const auto r = lisp.binding({{u"date", gregorian(ahead)}}, [&] { return lisp.eval(expression); });
        if (Elisp::isNil(r)) return Sexp::nil();
        // Drops the mark of a (mark . text) result so that only the text is printed.
        const Sexp shown = (r.isList() || r.isDotted()) ? Elisp::cdr(r) : r;
        std::u16string count;
        // Multiples of 7 are told in weeks: 14 gives "2 weeks" and 7 "1 week", while 10 stays "10
        // days".
        if (v % 7 == 0)
            count = num(v / 7) + u" week" + (v == 7 ? u"" : u"s");
        else
            count = num(v) + u" day" + (v == 1 ? u"" : u"s");
        return Sexp::string(u"Reminder: Only " + count + u" until " + Elisp::printed(shown, false));
    }
    return Sexp::nil();
}

struct Holiday {
    std::u16string_view name;
    std::int64_t (*day)(std::int64_t year);
};

// The nth weekday k of a month, with n counted from 1. For Thanksgiving 2024, the Thursday on or
// before 7 November is the 7th itself, and 7 * 3 more days give the 28th.
std::int64_t nth(std::int64_t n, std::int64_t k, std::int64_t month, std::int64_t year) {
    return weekdayOnOrBefore(k, Days::absolute(year, month, 1) + 6) + 7 * (n - 1);
}

const std::vector<Holiday>& holidayTable() {
    // Each rule gives the day number for a year. The order of rows matters: holidays walks the
    // table from the end, so of two holidays on one day the lower row is listed first.
    static const std::vector<Holiday> table{
        {u"New Year's Day", [](std::int64_t y) { return Days::absolute(y, 1, 1); }},
        {u"Martin Luther King Day", [](std::int64_t y) { return nth(3, 1, 1, y); }},
        {u"Groundhog Day", [](std::int64_t y) { return Days::absolute(y, 2, 2); }},
        {u"Valentine's Day", [](std::int64_t y) { return Days::absolute(y, 2, 14); }},
        {u"President's Day", [](std::int64_t y) { return nth(3, 1, 2, y); }},
        {u"St. Patrick's Day", [](std::int64_t y) { return Days::absolute(y, 3, 17); }},
        {u"April Fools' Day", [](std::int64_t y) { return Days::absolute(y, 4, 1); }},
        {u"Mother's Day", [](std::int64_t y) { return nth(2, 0, 5, y); }},
        {u"Memorial Day", [](std::int64_t y) { return weekdayOnOrBefore(1, Days::absolute(y, 5, 31)); }},
        {u"Flag Day", [](std::int64_t y) { return Days::absolute(y, 6, 14); }},
        {u"Father's Day", [](std::int64_t y) { return nth(3, 0, 6, y); }},
        {u"Independence Day", [](std::int64_t y) { return Days::absolute(y, 7, 4); }},
        {u"Labor Day", [](std::int64_t y) { return nth(1, 1, 9, y); }},
        {u"Columbus Day", [](std::int64_t y) { return nth(2, 1, 10, y); }},
        {u"Halloween", [](std::int64_t y) { return Days::absolute(y, 10, 31); }},
        {u"Veteran's Day", [](std::int64_t y) { return Days::absolute(y, 11, 11); }},
        {u"Thanksgiving", [](std::int64_t y) { return nth(4, 4, 11, y); }},
        {u"Ash Wednesday", [](std::int64_t y) { return easter(y) - 46; }},
        {u"Good Friday", [](std::int64_t y) { return easter(y) - 2; }},
        {u"Easter Sunday", [](std::int64_t y) { return easter(y); }},
        {u"Christmas", [](std::int64_t y) { return Days::absolute(y, 12, 25); }},
    };
    return table;
}

} // namespace

// The gate for numbers used in dates: characters pass as integers, other types raise a Lisp error,
// and numbers beyond `bound` are reported as unsupported.
std::int64_t bounded(const Sexp& value) {
    if (value.isInteger() || value.isCharacter()) {
        const auto v = value.number();
        if (v < -bound || v > bound) throw Elisp::Unsupported(u"date number " + num(v));
        return v;
    }
    throw Elisp::Signal(u"Wrong type argument: integerp, " + Elisp::printed(value, true));
}

Parts parts(const Sexp& value) {
    const auto e = Elisp::elements(value);
    // Only the length and the size of the numbers are checked. A month of 13 passes and is carried
    // into the next year when the date becomes a day number.
    if (e.size() != 3) throw Elisp::Signal(u"Bad date " + Elisp::printed(value, true));
    const auto month = bounded(e[0]);
    const auto day = bounded(e[1]);
    const auto year = bounded(e[2]);
    return {month, day, year};
}

Sexp gregorian(std::int64_t day) {
    const auto d = Days::date(day);
    return Sexp::list({Sexp::integer(d.month), Sexp::integer(d.day), Sexp::integer(d.year)});
}

std::int64_t lastDay(std::int64_t month, std::int64_t year) {
    static constexpr std::int64_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before the lookup, since the month is used as an index into the table of twelve.
    if (month < 1 || month > 12) throw Elisp::Signal(u"Args out of range: " + num(month));
    if (month == 2 && isLeap(year)) return 29;
    return lengths[month - 1];
}

std::int64_t easter(std::int64_t y) {
    const auto c = y / 100;
    const auto g = y % 19;
    // e is the number of days from the paschal full moon to 19 April. For 2024, c = 20 and g = 10
    // give 745 % 30 = 25, so the moon is on 25 March.
    auto e = (30 * c + 11 * g - (3 * c + 3) / 4 + (8 * c + 13) / 25 + 44) % 30;
    // These two adjustments move the moon one day earlier at the end of its range, so that Easter
    // does not fall too late.
    if (e == 0)
        e = 1;
    else if (e == 1 && g >= 11)
        e = 2;
    // Easter is the Sunday after the moon, never the same day, hence the 7 added before stepping
    // back to a Sunday. For 2024 this is 1 April, a Monday, which steps back to 31 March.
    const auto x = Days::absolute(y, 4, 19) - e + 7;
    return x - (x % 7);
}

std::vector<std::u16string> holidays(std::int64_t day) {
    // The rules work per year, so each is evaluated for the year of the day and compared with it.
    const auto year = Days::date(day).year;
    std::vector<std::u16string> out;
    const auto& table = holidayTable();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->day(year) == day) out.emplace_back(it->name);
    return out;
}

std::u16string ordinalSuffix(std::int64_t n) {
    const auto last = n % 10;
    // The remainder of a negative number is negative and would index before the start of the
    // suffix table; negative multiples of ten have remainder 0 and pass.
    if (n < 0 && last != 0) throw Elisp::Signal(u"Args out of range");
    const auto hundred = n % 100;
    // 11, 12 and 13 take "th" in every hundred, so 111 gives "th" while 21 gives "st".
    if (hundred == 11 || hundred == 12 || hundred == 13 || last > 3) return u"th";
    static const std::u16string suffixes[] = {u"th", u"st", u"nd", u"rd"};
    return suffixes[last];
}

void defineCalendar(Elisp& lisp) {
    // Wraps a function of one date: checks for exactly one argument and splits it with parts. The
    // name and body are captured by value because the returned function outlives this call.
    auto date1 = [](const std::u16string& name, std::function<Sexp(const Parts&)> body) {
        return [name, body](Elisp&, const std::vector<Sexp>& args) {
            arity(args, 1, 1, name);
            return body(parts(args[0]));
        };
    };
    lisp.define(u"calendar-extract-month", date1(u"calendar-extract-month", [](const Parts& p) { return Sexp::integer(p.month); }));
    lisp.define(u"calendar-extract-day", date1(u"calendar-extract-day", [](const Parts& p) { return Sexp::integer(p.day); }));
    lisp.define(u"calendar-extract-year", date1(u"calendar-extract-year", [](const Parts& p) { return Sexp::integer(p.year); }));
    lisp.define(u"calendar-absolute-from-gregorian", date1(u"calendar-absolute-from-gregorian", [](const Parts& p) {
                    return Sexp::integer(Days::absolute(p.year, p.month, p.day));
                }));
    lisp.define(u"calendar-gregorian-from-absolute", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 1, 1, u"calendar-gregorian-from-absolute");
        // The day number itself is held to `bound` here, not just the parts of a date.
        return gregorian(bounded(args[0]));
    });
    lisp.define(u"calendar-day-of-week", date1(u"calendar-day-of-week", [](const Parts& p) {
                    return Sexp::integer(Days::weekday(Days::absolute(p.year, p.month, p.day)));
                }));
    lisp.define(u"calendar-leap-year-p", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 1, 1, u"calendar-leap-year-p");
        return Elisp::boolean(isLeap(Elisp::toInt(args[0])));
    });
    lisp.define(u"calendar-last-day-of-month", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 2, 2, u"calendar-last-day-of-month");
        const auto month = bounded(args[0]);
        const auto year = bounded(args[1]);
        return Sexp::integer(lastDay(month, year));
    });
    lisp.define(u"calendar-date-equal", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 2, 2, u"calendar-date-equal");
        const auto a = parts(args[0]);
        const auto b = parts(args[1]);
        return Elisp::boolean(a.month == b.month && a.day == b.day && a.year == b.year);
    });
    lisp.define(u"calendar-day-number", date1(u"calendar-day-number", [](const Parts& p) {
                    // Day 0 of January is 31 December of the year before, so 1 January counts as 1
                    // and 1 March 2024 as 61.
                    return Sexp::integer(Days::absolute(p.year, p.month, p.day) - Days::absolute(p.year, 1, 0));
                }));
    lisp.define(u"calendar-nth-named-absday", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 4, 5, u"calendar-nth-named-absday");
        const auto n = bounded(args[0]);
        const auto k = bounded(args[1]);
        const auto month = bounded(args[2]);
        const auto year = bounded(args[3]);
        return Sexp::integer(nthNamedAbsday(n, k, month, year, optionalDay(args, 4)));
    });
    lisp.define(u"calendar-nth-named-day", [](Elisp& l, const std::vector<Sexp>& args) {
        // The argument checks happen inside the called function. Its result is read with toInt,
        // not bounded, because the day number of an accepted year can be larger than `bound`.
        return gregorian(Elisp::toInt(l.callNamed(u"calendar-nth-named-absday", args)));
    });
    lisp.define(u"calendar-iso-from-absolute", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 1, 1, u"calendar-iso-from-absolute");
        const auto day = bounded(args[0]);
        const auto w = Days::weekday(day);
        // The week and year follow the Thursday of the week, as in Days::isoWeek: Friday 1 January
        // 2021 gives (53 5 2020). Sunday keeps weekday 0 although it ends its week.
        const auto thursday = day - (w == 0 ? 6 : w - 1) + 3;
        const auto year = Days::date(thursday).year;
        const auto week = (thursday - Days::absolute(year, 1, 1)) / 7 + 1;
        return Sexp::list({Sexp::integer(week), Sexp::integer(w), Sexp::integer(year)});
    });
    lisp.define(u"calendar-check-holidays", date1(u"calendar-check-holidays", [](const Parts& p) {
                    const auto names = holidays(Days::absolute(p.year, p.month, p.day));
                    if (names.empty()) return Sexp::nil();
                    std::vector<Sexp> list;
                    for (const auto& n : names) list.push_back(Sexp::string(n));
                    return Sexp::list(std::move(list));
                }));
}

void define(Elisp& lisp) {
    defineCalendar(lisp);
    lisp.define(u"diary-ordinal-suffix", [](Elisp&, const std::vector<Sexp>& args) {
        arity(args, 1, 1, u"diary-ordinal-suffix");
        return Sexp::string(ordinalSuffix(Elisp::toInt(args[0])));
    });
    lisp.define(u"diary-make-date", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 3, 3, u"diary-make-date");
        const auto a = arranged(l, args[0], args[1], args[2]);
        return Sexp::list({a[0], a[1], a[2]});
    });
    lisp.define(u"diary-date", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 3, 4, u"diary-date");
        const auto a = arranged(l, args[0], args[1], args[2]);
        const auto d = today(l);
        // Each part may be a number, t or a list, so t for the year makes the date repeat every
        // year.
        if (patternMatches(a[0], d.month) && patternMatches(a[1], d.day) && patternMatches(a[2], d.year))
            return marked(args, 3, l.value(u"entry"));
        return Sexp::nil();
    });
    lisp.define(u"diary-block", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 6, 7, u"diary-block");
        const auto a = arranged(l, args[0], args[1], args[2]);
        const auto b = arranged(l, args[3], args[4], args[5]);
        const auto first = parts(Sexp::list({a[0], a[1], a[2]}));
        const auto second = parts(Sexp::list({b[0], b[1], b[2]}));
        const auto start = Days::absolute(first.year, first.month, first.day);
        const auto end = Days::absolute(second.year, second.month, second.day);
        const auto d = todayAbsolute(l);
        // Both ends belong to the block; if the start is after the end, no day matches.
        if (start <= d && d <= end) return marked(args, 6, l.value(u"entry"));
        return Sexp::nil();
    });
    lisp.define(u"diary-float", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 3, 5, u"diary-float");
        const Sexp& month = args[0];
        const auto k = bounded(args[1]);
        const auto n = bounded(args[2]);
        const auto day = optionalDay(args, 3);
        const auto p = today(l);
        const auto d = Days::absolute(p.year, p.month, p.day);
        // Only a day with the wanted weekday can match. The rest works backwards from today: it
        // finds the seven base days from which counting n weekdays arrives here, then tests
        // whether the rule's base day is among them.
        if (Days::weekday(d) != k) return Sexp::nil();
        // For the second Sunday and today 12 May 2024, counting back twice gives 5 May, so the
        // window is 29 April to 5 May. It holds 1 May, the default base, and the rule applies if
        // it covers May.
        const auto limit = nthNamedAbsday(-n, k, p.month, p.year, p.day);
        const auto first = n > 0 ? limit - 6 : limit;
        const auto last = n > 0 ? limit : limit + 6;
        const auto f = Days::date(first);
        const auto e = Days::date(last);
        // Without a given day, counting starts at the first of the month for positive n and at its
        // last day otherwise.
        auto base = [&](std::int64_t m, std::int64_t y) { return day ? *day : n > 0 ? 1 : lastDay(m, y); };
        bool applies = false;
        if (f.month == e.month) {
            applies = monthMatches(month, f.month) && f.day <= base(f.month, f.year) && base(f.month, f.year) <= e.day;
        } else if (f.year < e.year || (f.year == e.year && f.month < e.month)) {
            applies = (monthMatches(month, f.month) && f.day <= base(f.month, f.year)) ||
                      (monthMatches(month, e.month) && base(e.month, e.year) <= e.day);
        }
        return applies ? marked(args, 4, l.value(u"entry")) : Sexp::nil();
    });
    lisp.define(u"diary-anniversary", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 2, 4, u"diary-anniversary");
        const auto a = arranged(l, args[0], args[1], args.size() > 2 ? args[2] : Sexp::nil());
        const auto day = bounded(a[1]);
        auto month = bounded(a[0]);
        auto dd = day;
        const auto p = today(l);
        // Without a year the count is fixed at 100, which passes the test below and is also the
        // number shown.
        const auto years = Elisp::isNil(a[2]) ? 100 : p.year - bounded(a[2]);
        // In a common year an anniversary of 29 February is kept on 1 March.
        if (month == 2 && dd == 29 && !isLeap(p.year)) {
            month = 3;
            dd = 1;
        }
        // The first year itself does not count, as years must be above 0. For a start on 14 May
        // 1956, 14 May 2024 gives the count 68 with the suffix "th".
        if (years > 0 && p.month == month && p.day == dd) return marked(args, 3, Sexp::string(formatted(l, years)));
        return Sexp::nil();
    });
    lisp.define(u"diary-cyclic", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 4, 5, u"diary-cyclic");
        const auto n = Elisp::toInt(args[0]);
        // Rules out a division by zero in the remainder below.
        if (n < 1) throw Elisp::Signal(u"Day count must be positive");
        const auto a = arranged(l, args[1], args[2], args[3]);
        const auto start = parts(Sexp::list({a[0], a[1], a[2]}));
        const auto diff = todayAbsolute(l) - Days::absolute(start.year, start.month, start.day);
        // The start day counts as repetition 0. With n = 10, the day 30 days after the start
        // matches with count 3, and days before the start do not match.
        if (diff >= 0 && diff % n == 0) return marked(args, 4, Sexp::string(formatted(l, diff / n)));
        return Sexp::nil();
    });
    lisp.define(u"diary-remind", [](Elisp& l, const std::vector<Sexp>& args) {
        arity(args, 2, 3, u"diary-remind");
        Sexp days = args[1];
        // A negative number -k stands for each of the days 1 to k ahead, nearest first: -3 becomes
        // (1 2 3). The limit keeps the list from growing without bound.
        if ((days.isInteger() || days.isCharacter()) && days.number() < 0) {
            const auto k = -days.number();
            if (k > 1'000'000) throw Elisp::Signal(u"Too many days for diary-remind");
            std::vector<Sexp> list;
            for (std::int64_t i = 1; i <= k; ++i) list.push_back(Sexp::integer(i));
            days = Sexp::list(std::move(list));
        }
        // The first argument is an expression, not its result, because remind evaluates it again
        // under other dates.
        return remind(l, args[0], days);
    });
    // The org functions take dates as year, month, day whatever the style variable says, and
    // otherwise share the diary code.
    lisp.define(u"org-anniversary", [](Elisp& l, const std::vector<Sexp>& args) { return isoCall(l, u"diary-anniversary", args); });
    lisp.define(u"org-cyclic", [](Elisp& l, const std::vector<Sexp>& args) { return isoCall(l, u"diary-cyclic", args); });
    lisp.define(u"org-block", [](Elisp& l, const std::vector<Sexp>& args) { return isoCall(l, u"diary-block", args); });
    lisp.define(u"org-date", [](Elisp& l, const std::vector<Sexp>& args) { return isoCall(l, u"diary-date", args); });
    lisp.define(u"org-calendar-holiday", [](Elisp& l, const std::vector<Sexp>&) {
        const auto names = holidays(todayAbsolute(l));
        if (names.empty()) return Sexp::nil();
        std::u16string joined;
        // Several holidays are joined with "; ", the separator at which entries splits a string
        // into separate entries again.
        for (const auto& n : names) joined += (joined.empty() ? u"" : u"; ") + n;
        return Sexp::string(joined);
    });
    lisp.define(u"org-class", [](Elisp& l, const std::vector<Sexp>& args) {
        Elisp::arity(args, {7, ElispBuiltins::many}, u"org-class");
        std::int64_t v[7];
        // The first seven arguments are the start date and the end date, each as year, month, day,
        // and then the weekday with 0 for Sunday. What follows lists exceptions.
        for (int i = 0; i < 7; ++i) v[i] = bounded(args[size_t(i)]);
        const auto d = todayAbsolute(l);
        if (d < Days::absolute(v[0], v[1], v[2]) || d > Days::absolute(v[3], v[4], v[5])) return Sexp::nil();
        if (Days::weekday(d) != v[6]) return Sexp::nil();
        const auto week = Days::isoWeek(d);
        // A number among the exceptions is an ISO week in which the class does not meet.
        for (size_t i = 7; i < args.size(); ++i)
            if ((args[i].isInteger() || args[i].isCharacter()) && args[i].number() == week) return Sexp::nil();
        if (args.size() > 7) {
            const auto names = holidays(d);
            if (!names.empty())
                for (size_t i = 7; i < args.size(); ++i) {
                    // The symbol `holidays` skips every day with a holiday, while a string skips
                    // only the holiday of exactly that name.
                    if (args[i].isSymbolNamed(u"holidays")) return Sexp::nil();
                    if (args[i].isString() && std::find(names.begin(), names.end(), args[i].text()) != names.end())
                        return Sexp::nil();
                }
        }
        return l.value(u"entry");
    });
}

std::unique_ptr<Elisp> interpreter(std::int64_t day, const std::u16string& entry) {
    // Each call builds a new interpreter, so variables set by one expression do not reach the
    // next. The style starts as american, and the caller owns the result.
    auto lisp = std::make_unique<Elisp>(Elisp::SharedBuiltins{});
    lisp->set(u"date", gregorian(day));
    lisp->set(u"entry", Sexp::string(entry));
    lisp->set(u"calendar-date-style", Sexp::symbol(u"american"));
    define(*lisp);
    return lisp;
}

std::optional<std::vector<std::u16string>> entries(const Sexp& expression, const std::u16string& entry, std::int64_t day) {
    Sexp value;
    try {
        auto lisp = interpreter(day, entry);
        value = lisp->eval(expression);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (Elisp::isNil(value)) return std::nullopt;
    // A string is split at "; ", so "a; b" gives two entries. A string without the separator gives
    // one entry, even when it is empty.
    if (value.isString()) {
        std::vector<std::u16string> out;
        const std::u16string& s = value.text();
        size_t from = 0;
        while (true) {
            const auto at = s.find(u"; ", from);
            if (at == std::u16string::npos) {
                out.push_back(s.substr(from));
                break;
            }
            out.push_back(s.substr(from, at - from));
            from = at + 2;
        }
        return out;
    }
    if (value.isList() && value.size() > 0 && value.items()[0].isString()) {
        std::vector<std::u16string> out;
        // A list that starts with a string gives one entry per element; elements that are not
        // strings are printed as text.
        for (const auto& e : value.items()) out.push_back(Elisp::printed(e, false));
        return out;
    }
    // The (mark . text) pair of the diary functions: the mark is dropped and the text is the
    // entry.
    if (value.isDotted() && value.size() == 1 && value.tail().isString()) return std::vector<std::u16string>{value.tail().text()};
    // Any other value that is not nil, such as t, means that the day matches, and the entry's own
    // text is used.
    return std::vector<std::u16string>{entry};
}

// Only whether entries returns a value matters here; the texts are thrown away. An expression that
// fails therefore counts as no match.
bool matches(const Sexp& expression, std::int64_t day) { return entries(expression, u"", day).has_value(); }

} // namespace quivane::DiarySexp
