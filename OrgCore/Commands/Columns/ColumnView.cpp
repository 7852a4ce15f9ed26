/*
 * Turns the headings of an Org text into the rows of a column view. A format string is compiled
 * into column specs, capture() picks the headings in scope and the format to use, and rows() walks
 * those headings backwards so that children's values are summarized into their parents before the
 * cells are built. Each cell keeps a raw text and a displayed text. Nothing here edits the text:
 * property values that no longer agree with their summary come back as a list of updates.
 * Summaries travel up the tree as text, so each level parses what the level below printed.
 */
#include "OrgCore/Commands/Columns/ColumnView.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <span>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Outline/PropertyValues.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ColumnView {

namespace {

std::u16string decimalOf(std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run
    // out of room and its error code needs no check.
    std::array<char, 24> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(r.ptr - buffer.data())));
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Unicode space separators and the tab.
bool isSpaceOrTab(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Strips no-break and other Unicode spaces too, unlike trimBlanks(), which stops at anything but a
// space or tab. The result is a view into the caller's text and must not outlive it.
std::u16string_view trimSpaces(std::u16string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

// Works on whole code points, so a surrogate pair is classified as one character. Empty text gives
// false, which lets callers treat empty and blank values alike.
bool hasNonWhitespace(std::u16string_view text) {
    const auto scalars = toScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return !u_isUWhiteSpace(static_cast<UChar32>(c)); });
}

std::u16string upper(std::u16string_view text) {
    // This string only borrows the caller's characters. The copy below gets its own storage, so
    // upper-casing it leaves the source untouched.
    icu::UnicodeString s(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    icu::UnicodeString copy(s);
    // The root locale keeps the mapping independent of the user's language; under Turkish rules
    // "i" would not become "I" and property names would stop matching. The result can be longer
    // than the input, as "ß" becomes "SS".
    copy.toUpper(icu::Locale::getRoot());
    return std::u16string(reinterpret_cast<const char16_t*>(copy.getBuffer()), static_cast<size_t>(copy.length()));
}

// Casting a double outside the integer's range is undefined in C++, so both ends are pinned first.
// The upper test is ">=" because the literal rounds to 2^63, one more than the largest integer. In
// range, the fraction is dropped toward zero: -1.5 gives -1.
std::int64_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// C formatting in the C locale, whatever the process's locale is.
template <typename T>
std::u16string cFormat(const std::string& fmt, T value) {
    // Created once and kept for the life of the process. uselocale() switches only the calling
    // thread, so other threads keep their locale, and the previous one is put back right after the
    // conversion.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    std::array<char, 1200> buffer{};
    // `fmt` is used as a real printf format, so its conversion must fit T exactly. format() builds
    // such strings from document text; the other callers pass literals.
    const int n = std::snprintf(buffer.data(), buffer.size(), fmt.c_str(), value);
    if (c) uselocale(previous);
    if (n < 0) return u"";
    // snprintf returns the length it wanted to write, not what it wrote, so the count is capped at
    // the 1199 characters the buffer can hold.
    return utf8ToUtf16(std::string_view(buffer.data(), std::min<size_t>(static_cast<size_t>(n), buffer.size() - 1)));
}

// Expects minutes that aren't negative; duration() takes the sign off first. Fractions of a minute
// are dropped: 65.9 becomes 65 and prints as "1:05".
std::u16string hoursMinutes(double minutes) {
    const std::int64_t total = saturate(minutes);
    return decimalOf(total / 60) + u":" + (total % 60 < 10 ? u"0" : u"") + decimalOf(total % 60);
}

// Digits, optionally a point and more digits, at `i`; the end, or `i` when
// there is no number.
size_t scanNumber(std::u16string_view t, size_t i) {
    size_t j = i;
    while (j < t.size() && isDigit(t[j])) ++j;
    // At least one digit must come first, so ".5" is no number here, and neither is a signed one.
    if (j == i) return i;
    // The point belongs to the number even with no digits after it: in "12." the end is 3.
    // readDecimal() drops such a point again.
    if (j < t.size() && t[j] == u'.') {
        ++j;
        while (j < t.size() && isDigit(t[j])) ++j;
    }
    return j;
}

// Takes only text that scanNumber() or a digit loop has accepted, since each character is narrowed
// to one byte. from_chars ignores the locale, so the point is the decimal sign everywhere.
double readDecimal(std::u16string_view digits) {
    std::string ascii(digits.begin(), digits.end());
    if (!ascii.empty() && ascii.back() == '.') ascii.pop_back();
    double v = 0;
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return v;
}

// "H:MM" or "H:MM:SS" as the whole text.
std::optional<double> clockForm(std::u16string_view t) {
    // The hours may have any number of digits, while each later part needs exactly two. Minutes
    // aren't held below 60: "1:75" reads as 135.
    size_t i = 0;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == 0) return std::nullopt;
    std::vector<double> parts{readDecimal(t.substr(0, i))};
    while (i < t.size()) {
        // A fourth part is refused, so "1:02:03:04" has no value. The length test must stand
        // before the digit tests, which read two characters past the colon.
        if (parts.size() == 3 || t[i] != u':' || i + 3 > t.size() || !isDigit(t[i + 1]) || !isDigit(t[i + 2]))
            return std::nullopt;
        parts.push_back(readDecimal(t.substr(i + 1, 2)));
        i += 3;
    }
    // A bare number such as "90" isn't a clock form; minutes() reads it in its last step.
    if (parts.size() < 2) return std::nullopt;
    // "1:30:30" gives 60 + 30 + 0.5 = 90.5 minutes.
    return parts[0] * 60 + parts[1] + (parts.size() == 3 ? parts[2] / 60 : 0);
}

// Number and unit pairs from `i` on, as far as they go; the minutes and the
// end of the last pair (blanks after it included).
std::pair<double, size_t> unitRun(std::u16string_view t, size_t i) {
    // The first name that fits wins, so "min" has to stand before "m". Otherwise "30min" would
    // read as thirty times 43200 with "in" left over.
    static constexpr std::pair<std::u16string_view, double> units[] = {
        {u"min", 1}, {u"h", 60}, {u"d", 1440}, {u"w", 10080}, {u"m", 43200}, {u"y", 525960}};
    double total = 0;
    while (true) {
        const size_t end = scanNumber(t, i);
        if (end == i) break;
        size_t j = end;
        while (j < t.size() && (t[j] == u' ' || t[j] == u'\t')) ++j;
        bool found = false;
        for (const auto& [name, factor] : units)
            if (t.substr(j).starts_with(name)) {
                total += readDecimal(t.substr(i, end - i)) * factor;
                j += name.size();
                found = true;
                break;
            }
        // A number without a unit ends the run with `i` still at its first digit, so the caller
        // can read the rest in another form. In "1h 1:30" the run yields 60 and ends at 3, where
        // "1:30" starts.
        if (!found) break;
        while (j < t.size() && (t[j] == u' ' || t[j] == u'\t')) ++j;
        i = j;
    }
    return {total, i};
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Tags held as strings or as the model's shared texts.
template <typename Tags> std::u16string tagText(const Tags& tags) {
    // No tags give an empty text, not a lone colon, so that the cell counts as empty. Two tags a
    // and b give ":a:b:".
    if (tags.empty()) return std::u16string();
    std::u16string out = u":";
    for (const std::u16string_view t : tags) {
        out += t;
        out += u':';
    }
    return out;
}

} // namespace

// --- Effort text ---

std::optional<double> minutes(std::u16string_view text) {
    // The forms are tried from the strictest to the loosest: a clock, unit pairs with an optional
    // clock behind them, then a plain count of minutes. Blank text is zero, not a failure, so a
    // caller to whom blank means something else must test for it first.
    const auto t = trimSpaces(text);
    if (t.empty()) return 0.0;
    if (auto clock = clockForm(t)) return clock;
    const auto [units, end] = unitRun(t, 0);
    // A non-zero end means at least one pair was read. "1d 2:30" gives 1440 + 150 = 1590, while
    // "1h 30" has no value, because what follows the pairs must be a clock form.
    if (end > 0) {
        if (end == t.size()) return units;
        if (auto clock = clockForm(t.substr(end))) return units + *clock;
        return std::nullopt;
    }
    if (scanNumber(t, 0) == t.size()) return readDecimal(t);
    return std::nullopt;
}

// --- Numbers ---

Number Number::integer(std::int64_t v) {
    Number n;
    n.value = v;
    return n;
}

// A whole value such as 3.0 stays a float and keeps later sums in floating point, although lisp()
// prints it as "3".
Number Number::floating(double v) {
    Number n;
    n.value = v;
    return n;
}

// Reads the number at the start of the text and ignores what follows, so "12 apples" is 12. Text
// that starts with no number is the integer 0; there is no error result.
Number::Number(std::u16string_view text) : value(std::int64_t{0}) {
    const auto t = trimSpaces(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    size_t digitsEnd = i;
    while (digitsEnd < t.size() && isDigit(t[digitsEnd])) ++digitsEnd;
    // A point or exponent letter right after the digits sends the text to the float reading below,
    // which decides whether it is a float after all.
    const bool integral = digitsEnd > i && (digitsEnd == t.size() || (t[digitsEnd] != u'.' && t[digitsEnd] != u'e' &&
                                                                      t[digitsEnd] != u'E'));
    if (integral) {
        // from_chars accepts a leading minus but no plus, so the plus is cut off. The text can't
        // be empty here, since a digit was found.
        std::string ascii(t.begin() + static_cast<std::ptrdiff_t>(t[0] == u'+' ? 1 : 0), t.begin() + static_cast<std::ptrdiff_t>(digitsEnd));
        std::int64_t v = 0;
        // The conversion fails only when the digits overflow 64 bits. Control then falls through
        // to the float reading, where the value is pinned to the integer range.
        if (auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v); r.ec == std::errc()) {
            value = v;
            return;
        }
    }
    // A float: digits with a point or an exponent, or too many digits.
    size_t j = i;
    bool point = false;
    while (j < t.size() && isDigit(t[j])) ++j;
    const size_t before = j - i;
    size_t after = 0;
    if (j < t.size() && t[j] == u'.') {
        point = true;
        ++j;
        while (j < t.size() && isDigit(t[j])) ++j, ++after;
    }
    // A lone sign, a lone point or a word leaves the value at the integer 0. Past this line the
    // text isn't empty, so t[0] below exists.
    if (before == 0 && after == 0) return;
    bool exponent = false;
    if (j < t.size() && (t[j] == u'e' || t[j] == u'E')) {
        size_t k = j + 1;
        if (k < t.size() && (t[k] == u'-' || t[k] == u'+')) ++k;
        const size_t digitsStart = k;
        while (k < t.size() && isDigit(t[k])) ++k;
        // The "e" counts only with digits behind it. "5e" therefore stops before the letter and
        // ends as the integer 5, while "5e2" is the float 500.
        if (k > digitsStart) {
            j = k;
            exponent = true;
        }
    }
    std::string ascii(t.begin() + static_cast<std::ptrdiff_t>(t[0] == u'+' ? 1 : 0), t.begin() + static_cast<std::ptrdiff_t>(j));
    // These three lines put digits around a bare point: "5." becomes "5", ".5" becomes "0.5" and
    // "-.5" becomes "-0.5".
    if (ascii.find('.') != std::string::npos && ascii.back() == '.') ascii.pop_back();
    if (!ascii.empty() && ascii[0] == '.') ascii.insert(0, "0");
    if (ascii.size() > 1 && ascii[0] == '-' && ascii[1] == '.') ascii.insert(1, "0");
    double v = 0;
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // The spelling decides the type, not the value: "5.0" and "5." are floats. Digits that were
    // only too many for an integer stay one: twenty nines give 9223372036854775807.
    if (point || exponent)
        value = v;
    else
        value = saturate(v);
}

// Integers beyond 2^53 may lose their last digits here, which is why the "+" summary adds integers
// as integers for as long as it can.
double Number::real() const {
    return isInt() ? static_cast<double>(std::get<std::int64_t>(value)) : std::get<double>(value);
}

std::u16string Number::lisp() const {
    if (isInt()) return decimalOf(std::get<std::int64_t>(value));
    const double v = std::get<double>(value);
    // Whole floats print without a point or exponent, so a mean of 4.0 shows as "4". Other values
    // take the shortest text that reads back as the same double, such as "0.1".
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) return cFormat("%.0f", v);
    std::array<char, 64> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(r.ptr - buffer.data())));
}

std::u16string format(const std::optional<std::u16string>& fmt, const Number& number) {
    // The format is the part after the semicolon in a column's braces, so it is text out of a
    // document. Without one, or with one that fails a check below, the number prints plainly.
    if (!fmt) return number.lisp();
    const std::u16string& f = *fmt;
    // With "%s" and no "%d", every "%s" is replaced by the plain number and printf isn't involved.
    // All other characters are copied as they are, "%%" included.
    if (f.find(u"%d") == std::u16string::npos && f.find(u"%s") != std::u16string::npos) {
        std::u16string out;
        for (size_t i = 0; i < f.size();) {
            if (f.compare(i, 2, u"%s") == 0) {
                out += number.lisp();
                i += 2;
            } else {
                out += f[i++];
            }
        }
        return out;
    }
    // Check the format: literal text, "%%", and at most one conversion with
    // flags, a bounded width and precision, and a letter that fits a number.
    std::string checked;
    std::optional<char> conversion;
    for (size_t i = 0; i < f.size();) {
        if (f[i] != u'%') {
            const size_t start = i;
            while (i < f.size() && f[i] != u'%') ++i;
            checked += utf16ToUtf8(f.substr(start, i - start));
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            checked += "%%";
            i += 2;
            continue;
        }
        // cFormat() passes one argument, so a second conversion would read one that isn't there.
        // "%d of %d" therefore falls back to the plain number.
        if (conversion) return number.lisp();
        std::string spec = "%";
        ++i;
        // A leading zero is taken as a flag here, so "%05d" has the flag "0" and the width 5.
        while (i < f.size() && std::u16string_view(u"-+ #0").find(f[i]) != std::u16string_view::npos)
            spec += static_cast<char>(f[i++]);
        size_t digits = 0;
        std::int64_t width = 0;
        while (i < f.size() && isDigit(f[i])) {
            width = width * 10 + (f[i] - u'0');
            spec += static_cast<char>(f[i++]);
            // Checked after each digit, so the number can't overflow however long the digits go
            // on. Widths up to 512 pass; the precision below has the same bound.
            if (++digits > 3 || width > 512) return number.lisp();
        }
        if (i < f.size() && f[i] == u'.') {
            spec += '.';
            ++i;
            std::int64_t precision = 0;
            digits = 0;
            while (i < f.size() && isDigit(f[i])) {
                precision = precision * 10 + (f[i] - u'0');
                spec += static_cast<char>(f[i++]);
                if (++digits > 3 || precision > 512) return number.lisp();
            }
        }
        if (i < f.size() && f[i] == u'l') ++i; // "%ld" reads as "%d"
        // Only letters that take an integer or a double get through. "%s" next to a "%d", or a
        // percent sign at the very end, gives the plain number.
        if (i >= f.size() || std::u16string_view(u"dieEfFgGaA").find(f[i]) == std::u16string_view::npos)
            return number.lisp();
        conversion = static_cast<char>(f[i++]);
        // The integer argument is passed as long long, so the letter has to become "lld" to match
        // its size.
        if (*conversion == 'd' || *conversion == 'i')
            spec += "lld";
        else
            spec += *conversion;
        checked += spec;
    }
    // Text without a conversion still goes through printf so that "%%" becomes "%". The zero is an
    // unused extra argument, which printf ignores.
    if (!conversion) return cFormat(checked, 0);
    // An integer conversion cuts off the fraction: 2.7 under "%d" prints "2". In the other
    // direction, an integer 3 under "%.1f" prints "3.0".
    if (*conversion == 'd' || *conversion == 'i')
        return cFormat(checked, static_cast<long long>(saturate(number.real())));
    return cFormat(checked, number.real());
}

// Days are split off from 1440 minutes on, unless `hmmOnly` is set: 1500 gives "1d 1:00", or
// "25:00" with it. The sign is printed once, in front of everything.
std::u16string duration(double minutes, bool hmmOnly) {
    if (minutes < 0) return u"-" + duration(-minutes, hmmOnly);
    if (hmmOnly || minutes < 1440) return hoursMinutes(minutes);
    const double days = std::floor(minutes / 1440);
    return decimalOf(saturate(days)) + u"d " + hoursMinutes(minutes - days * 1440);
}

// An active timestamp anywhere in the text gives the time from it to `now`, negative when it lies
// ahead. Any other text must be a duration. This covers a non-negative age() text like "1d 1h
// 5min", so a child's summary can feed its parent's.
double ageMinutes(std::u16string_view text, Instant now, const CalendarContext& calendar) {
    static const Regex stamp(u"<[0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?>");
    // Throws and never returns; the declared return type only allows "return fail()" in a function
    // that yields a double.
    const auto fail = [&]() -> double {
        throw EmacsBuffer::UserError(u"Invalid age: \"" + std::u16string(text) + u"\"");
    };
    if (auto m = stamp.search(text)) {
        const auto fields = Timestamps::parseTimeString(m->group(text));
        if (!fields || !fields->year || !fields->month || !fields->day) return fail();
        // A stamp without a time of day counts from midnight.
        const auto at = calendar.instant(*fields->year, *fields->month, *fields->day, fields->hour.value_or(0),
                                         fields->minute.value_or(0));
        if (!at) return fail();
        return static_cast<double>((now - *at).count()) / 60000.0;
    }
    // minutes() reads blank text as 0, so the blank case is kept from it and reported as an
    // invalid age.
    if (!trimBlanks(text).empty())
        if (auto m = minutes(text)) return *m;
    return fail();
}

// Parts that are zero are left out: 1505 gives "1d 1h 5min" and 1445 gives "1d 5min". Less than
// one minute gives "0min", and fractions are dropped.
std::u16string age(double minutes) {
    if (minutes < 0) return u"-" + age(-minutes);
    std::vector<std::u16string> parts;
    if (minutes >= 1440) {
        const double days = std::floor(minutes / 1440);
        parts.push_back(decimalOf(saturate(days)) + u"d");
        minutes -= days * 1440;
    }
    if (minutes >= 60) {
        const double hours = std::floor(minutes / 60);
        parts.push_back(decimalOf(saturate(hours)) + u"h");
        minutes -= hours * 60;
    }
    if (minutes >= 1) parts.push_back(decimalOf(saturate(std::floor(minutes))) + u"min");
    return parts.empty() ? u"0min" : join(parts, u" ");
}

std::optional<std::u16string> summarize(std::u16string_view op, const std::vector<std::u16string>& values,
                                        const std::optional<std::u16string>& fmt, Instant now,
                                        const CalendarContext& calendar) {
    // No result means there is nothing to summarize or `op` is unknown, and rows() then falls back
    // on the heading's own value. `values` may mix texts written in the file with summaries this
    // function produced one level down.
    if (op == u"+") {
        Number total = Number::integer(0);
        for (const auto& v : values) {
            const Number n(v);
            // The sum stays an integer until a float joins in or the addition would overflow, and
            // is a float from then on. 1 and 2.5 give 3.5.
            std::int64_t sum = 0;
            if (total.isInt() && n.isInt() &&
                !__builtin_add_overflow(std::get<std::int64_t>(total.value), std::get<std::int64_t>(n.value), &sum))
                total = Number::integer(sum);
            else
                total = Number::floating(total.real() + n.real());
        }
        return format(fmt, total);
    }
    // Currency has two decimals in any case; a format given with the column isn't used.
    if (op == u"$") {
        double total = 0;
        for (const auto& v : values) total += Number(v).real();
        return cFormat("%.2f", total);
    }
    if (op == u"min" || op == u"max") {
        if (values.empty()) return std::nullopt;
        Number best(values.front());
        for (size_t i = 1; i < values.size(); ++i) {
            const Number n(values[i]);
            // The comparison is strict, so the first of equal values stays, together with its
            // type: of "2" and "2.0" the integer wins if it comes first.
            if (op == u"min" ? n.real() < best.real() : n.real() > best.real()) best = n;
        }
        return format(fmt, best);
    }
    if (op == u"mean") {
        if (values.empty()) return std::nullopt;
        double total = 0;
        for (const auto& v : values) total += Number(v).real();
        return format(fmt, Number::floating(total / static_cast<double>(values.size())));
    }
    if (op == u"X") {
        const auto done = std::count(values.begin(), values.end(), u"[X]");
        // Only an exact "[X]" is done. A "[-]" from a lower level counts as not done, so "[-]" and
        // "[ ]" together give "[ ]".
        if (done == static_cast<std::ptrdiff_t>(values.size())) return u"[X]";
        return done == 0 ? u"[ ]" : u"[-]";
    }
    if (op == u"X/") {
        // Lets a child that is itself such a summary count as done when both numbers agree, as in
        // "[3/3]"; "[1/3]" doesn't count.
        static const Regex complete(u"\\[([1-9])\\/\\1\\]");
        std::int64_t done = 0;
        for (const auto& v : values)
            if (v == u"[X]" || complete.contains(v)) ++done;
        return u"[" + decimalOf(done) + u"/" + decimalOf(static_cast<std::int64_t>(values.size())) + u"]";
    }
    if (op == u"X%") {
        if (values.empty()) return std::nullopt;
        std::int64_t done = 0;
        for (const auto& v : values)
            if (v == u"[X]" || v == u"[100%]") ++done;
        // Rounded to the nearest whole percent: two of three give "[67%]". A child summary of
        // "[100%]" counts as done, a lower one as not done.
        const double percent = std::round(static_cast<double>(done) * 100.0 / static_cast<double>(values.size()));
        return u"[" + decimalOf(saturate(percent)) + u"%]";
    }
    if (op == u":" || op == u":min" || op == u":max" || op == u":mean") {
        std::vector<double> read;
        bool hmmOnly = true;
        for (const auto& v : values) {
            // Values that can't be read are skipped, and the mean is taken over the readable ones
            // only.
            if (auto m = minutes(v)) read.push_back(*m);
            const auto t = trimBlanks(v);
            auto clock = clockForm(t);
            // One value that isn't a pure clock form lets the result show days. "20:00" and "5:00"
            // give "25:00", but "20:00" and "5h" give "1d 1:00".
            if (!clock) hmmOnly = false;
        }
        if (read.empty()) return std::nullopt;
        double result = 0;
        if (op == u":" || op == u":mean") {
            for (double m : read) result += m;
            if (op == u":mean") result /= static_cast<double>(read.size());
        } else {
            result = read.front();
            for (double m : read)
                if (op == u":min" ? m < result : m > result) result = m;
        }
        return duration(result, hmmOnly);
    }
    if (op == u"@min" || op == u"@max" || op == u"@mean") {
        if (values.empty()) return std::nullopt;
        std::vector<double> ages;
        // Unlike durations, ages aren't skipped when they can't be read: ageMinutes() throws, and
        // that ends the whole capture.
        for (const auto& v : values) ages.push_back(ageMinutes(v, now, calendar));
        double result = ages.front();
        if (op == u"@mean") {
            result = 0;
            for (double a : ages) result += a;
            result /= static_cast<double>(ages.size());
        } else {
            for (double a : ages)
                if (op == u"@min" ? a < result : a > result) result = a;
        }
        return age(result);
    }
    // Adds up estimates written as "low-high". Each range adds its midpoint to the mean and its
    // spread to the variance, and the result is the mean minus and plus one standard deviation.
    // "2-4" and "5-9" have midpoints 3 and 7 and variances 1 and 4, so the mean is 10, the
    // deviation about 2.24, and the result "8-12".
    if (op == u"est+") {
        double mean = 0;
        double variance = 0;
        for (const auto& v : values) {
            std::vector<double> pieces;
            std::u16string_view rest = v;
            while (true) {
                const auto dash = rest.find(u'-');
                pieces.push_back(Number(rest.substr(0, dash)).real());
                if (dash == std::u16string_view::npos) break;
                rest.remove_prefix(dash + 1);
            }
            if (pieces.size() == 2) {
                const double low = pieces[0];
                const double high = pieces[1];
                const double m = (low + high) / 2;
                mean += m;
                variance += (low * low + high * high) / 2 - m * m;
            } else {
                // A single estimate has no spread and moves only the mean.
                mean += pieces.front();
            }
        }
        // Rounding can push a variance that should be zero slightly below it, and the root of a
        // negative number would be NaN.
        const double sd = std::sqrt(std::max(variance, 0.0));
        return cFormat("%.0f", mean - sd) + u"-" + cFormat("%.0f", mean + sd);
    }
    return std::nullopt;
}

std::u16string displayed(const Spec& spec, std::u16string_view raw) {
    // ITEM is returned before the format is looked at, so a format on that column has no effect.
    if (spec.property == u"ITEM") return std::u16string(raw);
    if (spec.property == u"DEADLINE" || spec.property == u"SCHEDULED" || spec.property == u"TIMESTAMP") {
        static const Regex active(u"<([^>]*)>");
        // Square brackets make a stamp inactive in Org, so the copy in a table isn't a live date.
        // The raw value keeps its angle brackets.
        return active.replaceAll(raw, u"[$1]");
    }
    // The cell is read as a number first, so "12 h" under "%.1f" shows as "12.0".
    if (spec.format) return format(spec.format, Number(raw));
    return std::u16string(raw);
}

// --- Formats ---

std::vector<Spec> compile(std::u16string_view format) {
    // A column is a percent sign, an optional width, the property, an optional title in
    // parentheses and an optional summary in braces. "%25ITEM(Task) %Effort{:}" gives two specs:
    // ITEM, 25 wide and titled "Task", and EFFORT, summarized with ":". Text that fits no column
    // is passed over.
    static const Regex column(u"%([0-9]+)?([A-Za-z0-9_-]+)(?:\\(([^)]*)\\))?(?:\\{([^}]*)\\})?\\s*");
    std::vector<Spec> specs;
    for (const auto& m : column.findAll(format)) {
        Spec spec;
        if (m.matched(1)) {
            std::int64_t width = 0;
            const auto digits = utf16ToUtf8(m.group(format, 1));
            // A width too large for 64 bits is treated as if none had been given.
            if (auto r = std::from_chars(digits.data(), digits.data() + digits.size(), width); r.ec == std::errc())
                spec.width = width;
        }
        const std::u16string name(m.group(format, 2));
        // The property is stored in upper case because later code compares it with upper-case
        // names such as "ITEM". The title below falls back on the name as it was written.
        spec.property = upper(name);
        const bool titled = m.matched(3) && hasNonWhitespace(m.group(format, 3));
        spec.title = titled ? std::u16string(m.group(format, 3)) : name;
        if (m.matched(4) && hasNonWhitespace(m.group(format, 4))) {
            const std::u16string_view braces = m.group(format, 4);
            // Only the first semicolon splits: "{+;%.1f}" gives the summary "+" and the format
            // "%.1f". Blank braces leave both unset, so the column isn't summarized.
            const auto semicolon = braces.find(u';');
            spec.summary = std::u16string(braces.substr(0, semicolon));
            if (semicolon != std::u16string_view::npos) spec.format = std::u16string(braces.substr(semicolon + 1));
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

// --- Values ---

namespace {

// Whether a property key written in a file, upper-cased, is `wanted` (which
// is upper case already). Keys are nearly always ASCII, and an ASCII key
// upper-cases unit by unit, so most comparisons need no case mapping.
bool keyIs(std::u16string_view key, std::u16string_view wanted) {
    if (std::all_of(key.begin(), key.end(), [](char16_t c) { return c < 0x80; })) {
        if (key.size() != wanted.size()) return false;
        for (size_t i = 0; i < key.size(); ++i) {
            const char16_t c = key[i] >= u'a' && key[i] <= u'z' ? static_cast<char16_t>(key[i] - 32) : key[i];
            if (c != wanted[i]) return false;
        }
        return true;
    }
    // Case mapping can change the length of a key outside ASCII, so no length test is made before
    // it.
    return upper(key) == wanted;
}

const Regex& planningStamp(std::u16string_view property) {
    static const Regex deadline(u"DEADLINE: *(<[^>\\n]+>|\\[[^\\]\\n]+\\])");
    static const Regex scheduled(u"SCHEDULED: *(<[^>\\n]+>|\\[[^\\]\\n]+\\])");
    static const Regex closed(u"CLOSED: *(<[^>\\n]+>|\\[[^\\]\\n]+\\])");
    // Every other name falls through to the CLOSED pattern, so callers must pass one of these
    // three properties. Group 1 is the stamp with its brackets, active or inactive.
    return property == u"DEADLINE" ? deadline : property == u"SCHEDULED" ? scheduled : closed;
}

// The raw value of one column; `clocked` is the minutes clocked in the
// heading's subtree, none when nothing was.
std::u16string cellValue(std::u16string_view property, std::int64_t heading, const DocumentModel& model,
                         std::u16string_view text, std::optional<std::int64_t> clocked) {
    // The index must be valid for model.headings; it isn't checked. A value that is absent comes
    // back as empty text, never as an error.
    const auto& h = model.headings[static_cast<size_t>(heading)];
    if (property == u"ITEM") {
        std::u16string out;
        out.reserve(h.title.size());
        for (char16_t c : h.title) {
            // A tab becomes eight spaces, so an ITEM cell holds no tab character.
            if (c == u'\t')
                out += u"        ";
            else
                out += c;
        }
        return out;
    }
    if (property == u"TODO") return h.todo.value_or(u"");
    if (property == u"PRIORITY") return h.priority().value_or(model.orgSettings.priorities.defaultValue);
    if (property == u"TAGS") return tagText(h.localTags);
    if (property == u"ALLTAGS") {
        std::vector<std::u16string> all;
        for (const auto& t : model.tags(heading)) all.push_back(t.value);
        return tagText(all);
    }
    if (property == u"DEADLINE" || property == u"SCHEDULED" || property == u"CLOSED") {
        // Planning data counts only on the line directly below the heading, and only if that line
        // starts with one of the three keywords. The one asked for may stand anywhere on it, so a
        // DEADLINE behind a SCHEDULED is found. A heading that ends the text has no such line.
        const auto start = static_cast<size_t>(h.headingRange.start);
        const auto lineEnd = text.find(u'\n', start);
        if (lineEnd == std::u16string_view::npos) return u"";
        const auto next = text.substr(lineEnd + 1);
        const auto line = next.substr(0, next.find(u'\n'));
        static const Regex planning(u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):");
        if (!planning.matchAt(line, 0)) return u"";
        if (auto m = planningStamp(property).search(line)) return std::u16string(m->group(line, 1));
        return u"";
    }
    if (property == u"CLOCKSUM") return clocked ? ClockTable::duration(*clocked) : u"";
    if (auto v = model.property(property, heading)) return v->value;
    return u"";
}

// "#+COLUMNS:" in any letter case starts at `i`, as the keyword pattern reads
// it case-insensitively (the long s folds to "s" there).
bool columnsMarkAt(std::u16string_view text, size_t i) {
    static constexpr std::u16string_view word = u"COLUMNS";
    // The mark is ten characters long, with the colon at offset 9. The length test comes first, so
    // the reads after it stay inside the text.
    if (i + 10 > text.size() || text[i] != u'#' || text[i + 1] != u'+' || text[i + 9] != u':') return false;
    for (size_t k = 0; k < word.size(); ++k) {
        const char16_t c = text[i + 2 + k];
        if (c != word[k] && c != word[k] + 32 && !(word[k] == u'S' && c == 0x017F)) return false;
    }
    return true;
}

} // namespace

std::u16string value(std::u16string_view property, std::int64_t heading, const DocumentModel& model,
                     std::u16string_view text, const std::map<std::int64_t, std::int64_t>& clocksum) {
    std::optional<std::int64_t> clocked;
    // A heading missing from the map differs from one with zero minutes: its CLOCKSUM cell is
    // empty.
    if (const auto it = clocksum.find(heading); it != clocksum.end()) clocked = it->second;
    return cellValue(property, heading, model, text, clocked);
}

std::optional<ColumnsKeyword> columnsKeyword(std::u16string_view text, std::int64_t from, std::int64_t to) {
    static const Regex keyword(u"^[ \\t]*#\\+COLUMNS:[ \\t]+(.+?)[ \\t]*$", Regex::caseInsensitive | Regex::multiline);
    // Both ends are clamped, so any range is accepted. An end before the start becomes an empty
    // range and finds nothing.
    const auto begin =
        static_cast<size_t>(std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(text.size())));
    const auto end = static_cast<size_t>(std::clamp<std::int64_t>(to, static_cast<std::int64_t>(begin),
                                                                  static_cast<std::int64_t>(text.size())));
    // Cut only at the end, so that positions in `part` are also positions in `text`.
    const std::u16string_view part = text.substr(0, end);
    // A match needs the mark on its line, so the pattern only ever runs over
    // single lines that hold one; the rest of a large file is a plain scan.
    for (size_t i = part.find(u'#', begin); i != std::u16string_view::npos; i = part.find(u'#', i + 1)) {
        if (!columnsMarkAt(part, i)) continue;
        size_t lineStart = i;
        // The search for the line start stops at `begin`; a range that starts inside a line treats
        // that point as the start of the line.
        while (lineStart > begin && !isLineBreakScalar(part[lineStart - 1]))
            --lineStart;
        size_t lineEnd = i;
        while (lineEnd < end && !isLineBreakScalar(part[lineEnd]))
            ++lineEnd;
        const std::u16string_view line = part.substr(lineStart, lineEnd - lineStart);
        if (auto m = keyword.search(line))
            return ColumnsKeyword{static_cast<std::int64_t>(lineStart), std::u16string(m->group(line, 1))};
        // Goes on behind this line, so a line with several marks is tested only once. The mark can
        // stand behind other text, which the pattern refuses.
        i = lineEnd;
    }
    return std::nullopt;
}

namespace {

// The last own property whose upper-case key is `key`.
const Property* ownProperty(const HeadingInfo& h, std::u16string_view key) {
    for (auto it = h.properties().rbegin(); it != h.properties().rend(); ++it)
        if (keyIs(it->key, key)) return &*it;
    return nullptr;
}

// The minutes clocked in each subtree of the headings first..last (which
// hold whole subtrees), by index from `first`; none where nothing was. Read
// once from the last heading back, each subtree's sum adds to its parent's.
std::vector<std::optional<std::int64_t>> clockSums(const DocumentModel& model, std::int64_t first,
                                                   std::int64_t last) {
    const auto& headings = model.headings;
    std::vector<std::optional<std::int64_t>> sums(static_cast<size_t>(last - first));
    // A child has a higher index than its parent, so going backwards a subtree's sum is complete
    // by the time it is passed up. With A 10, its child B 5 and B's child C none: C passes on
    // nothing, B passes 5, and A ends at 15.
    for (std::int64_t i = last - 1; i >= first; --i) {
        const auto& h = headings[static_cast<size_t>(i)];
        auto& sum = sums[static_cast<size_t>(i - first)];
        std::int64_t own = 0;
        for (const auto& c : h.clocks())
            if (c.minutes) __builtin_add_overflow(own, *c.minutes, &own);
        // A heading clocked for no time adds nothing, not even a zero.
        if (own > 0) {
            std::int64_t total = sum.value_or(0);
            __builtin_add_overflow(total, own, &total);
            sum = total;
        }
        // A parent before `first` has no slot in `sums`, so the sum stops at the top of the range.
        if (sum && h.parent && *h.parent >= first && *h.parent < i) {
            auto& up = sums[static_cast<size_t>(*h.parent - first)];
            std::int64_t total = up.value_or(0);
            __builtin_add_overflow(total, *sum, &total);
            up = total;
        }
    }
    return sums;
}

} // namespace

std::vector<Row> rows(std::u16string_view text, const OrgTree& tree, const DocumentModel& model,
                      std::int64_t first, std::int64_t last, const std::vector<Spec>& specs,
                      const CaptureOptions& options, Instant now, const CalendarContext& calendar,
                      std::vector<Update>* updates) {
    const auto& headings = model.headings;
    // Keeps 0 <= first <= last <= the heading count, which the unsigned casts and the offsets from
    // `first` below depend on.
    first = std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(headings.size()));
    last = std::clamp<std::int64_t>(last, first, static_cast<std::int64_t>(headings.size()));

    // Archived and commented headings lose their rows together with their whole subtrees. The
    // summaries below still run over every heading in the range, so their values and clocked time
    // go on counting for the parents.
    std::vector<std::int64_t> candidates;
    for (std::int64_t i = first; i < last;) {
        const auto& h = headings[static_cast<size_t>(i)];
        const bool archived = std::find(h.localTags.begin(), h.localTags.end(), u"ARCHIVE") != h.localTags.end();
        // The word must be the whole title or be followed by a space, so "COMMENTS" is an ordinary
        // title.
        const bool commented = h.title == u"COMMENT" || h.title.starts_with(u"COMMENT ");
        if (archived || commented) {
            ++i;
            while (i < last && headings[static_cast<size_t>(i)].level > h.level) ++i;
            continue;
        }
        candidates.push_back(i++);
    }

    std::vector<std::optional<std::int64_t>> clocksum;
    if (std::any_of(specs.begin(), specs.end(), [](const Spec& s) { return s.property == u"CLOCKSUM"; }))
        clocksum = clockSums(model, first, last);

    // Summaries per heading (offset from `first`) and column.
    const size_t scope = static_cast<size_t>(last - first);
    std::vector<std::vector<std::optional<std::u16string>>> summaries(
        scope, std::vector<std::optional<std::u16string>>(specs.size()));
    std::vector<std::u16string> seen;
    for (size_t c = 0; c < specs.size(); ++c) {
        const auto& spec = specs[c];
        // When two columns show the same property, only the first may propose updates, so that two
        // different summaries don't compete for one value.
        const bool firstSeen = std::find(seen.begin(), seen.end(), spec.property) == seen.end();
        seen.push_back(spec.property);
        if (!spec.summary || PropertyValues::isSpecial(spec.property)) continue;
        // lists[l] holds the values found at level l that still wait for a parent. Deeper levels
        // are counted as 30, which keeps the index inside the array.
        std::array<std::vector<std::u16string>, 31> lists;
        std::int64_t lastLevel = 30;
        std::int64_t previousLevel = 0;
        for (std::int64_t i = last - 1; i >= first; --i) {
            const auto& h = headings[static_cast<size_t>(i)];
            // lastLevel is the level of the heading that follows this one in the text. The heading
            // visited first has no follower and starts from 30.
            if (previousLevel != 0) lastLevel = previousLevel;
            const std::int64_t level = std::min<std::int64_t>(h.level, 30);
            previousLevel = level;
            const Property* own = ownProperty(h, spec.property);
            const bool ownSet = own && hasNonWhitespace(own->value);
            // The next heading is deeper, so this one has children. With children of 2 and 3,
            // going backwards collects 3 and 2 in lists[2]; the parent takes both, stores 5 as its
            // summary and puts 5 in lists[1].
            if (level < lastLevel) {
                std::vector<std::u16string> children;
                // Collects from every deeper level, not just the next one, so children that skip a
                // level are included.
                for (std::int64_t l = level + 1; l <= 30; ++l)
                    children.insert(children.end(), lists[static_cast<size_t>(l)].begin(),
                                    lists[static_cast<size_t>(l)].end());
                std::optional<std::u16string> summary;
                if (!children.empty()) summary = summarize(*spec.summary, children, spec.format, now, calendar);
                // A summary takes precedence over the value written in the heading. The own value
                // is used only if there are no child values or they give no result.
                if (summary) {
                    summaries[static_cast<size_t>(i - first)][c] = summary;
                    const std::u16string trimmed(trimSpaces(*summary));
                    // An update is proposed only where the heading already has the property, so
                    // none is added to the others. Within one column the updates run from the end
                    // of the text to its start, and they can name headings that get no row.
                    if (updates && firstSeen && own && own->value != trimmed)
                        updates->push_back({h.headingRange.start, spec.property, trimmed});
                    lists[static_cast<size_t>(level)].push_back(*summary);
                } else if (ownSet) {
                    lists[static_cast<size_t>(level)].push_back(own->value);
                }
                // These values now belong to this heading. Left in place, they would be counted
                // again for an earlier heading.
                for (std::int64_t l = level + 1; l <= 30; ++l) lists[static_cast<size_t>(l)].clear();
            } else if (ownSet) {
                lists[static_cast<size_t>(level)].push_back(own->value);
            }
        }
    }

    std::optional<TagsMatcher> matcher;
    std::optional<AgendaSource> source;
    std::map<std::int64_t, size_t> scanned;
    // The match is tested against the agenda's own reading of the text. Its headings are paired
    // with the model's by start offset, since the indexes of the two needn't agree.
    if (options.match && !options.match->empty()) {
        matcher.emplace(*options.match, false);
        source.emplace(u"", std::u16string(text), tree.settings());
        for (size_t i = 0; i < source->headings.size(); ++i) scanned.emplace(source->headings[i].start, i);
    }

    std::vector<Row> out;
    out.reserve(candidates.size());
    for (auto i : candidates) {
        const auto& h = headings[static_cast<size_t>(i)];
        // This and the filters below only drop rows. The summaries are already computed, so a
        // parent's total still includes children that aren't shown.
        if (options.maxLevel && h.level > *options.maxLevel) continue;
        if (matcher) {
            const auto it = scanned.find(h.headingRange.start);
            if (it == scanned.end()) continue;
            const TagsMatcher::Source facts{source->path, source->priorities.defaultValue};
            if (!matcher->matches(Agenda::matchFacts(source->headings[it->second]), facts, now, calendar)) continue;
        }
        Row row;
        row.level = h.level;
        row.start = h.headingRange.start;
        row.raw.reserve(specs.size());
        row.values.reserve(specs.size());
        const std::optional<std::int64_t> clocked =
            clocksum.empty() ? std::nullopt : clocksum[static_cast<size_t>(i - first)];
        for (size_t c = 0; c < specs.size(); ++c) {
            // Moving the summary out is fine because each heading and column is visited only once.
            auto& summary = summaries[static_cast<size_t>(i - first)][c];
            row.raw.push_back(summary ? std::move(*summary)
                                      : cellValue(specs[c].property, i, model, text, clocked));
            row.values.push_back(displayed(specs[c], row.raw.back()));
        }
        if (options.skipEmpty) {
            // ITEM is left out of the test. What counts is the displayed text, after any format
            // has been applied.
            bool empty = true;
            for (size_t c = 0; c < specs.size(); ++c)
                if (specs[c].property != u"ITEM" && !row.values[c].empty()) empty = false;
            if (empty) continue;
        }
        if (!options.excludeTags.empty()) {
            bool excluded = false;
            for (const auto& t : model.tags(i))
                if (std::find(options.excludeTags.begin(), options.excludeTags.end(), t.value) !=
                    options.excludeTags.end())
                    excluded = true;
            if (excluded) continue;
        }
        out.push_back(std::move(row));
    }
    return out;
}

Captured capture(std::u16string_view text, const OrgTree& tree, std::int64_t at,
                 const CaptureOptions& options, Instant now, const CalendarContext& calendar) {
    // Builds a model just for this call. Callers that already hold one for the same tree can pass
    // it to the overload below.
    return capture(text, tree, DocumentModel(tree), at, options, now, calendar);
}

Captured capture(std::u16string_view text, const OrgTree& tree, const DocumentModel& model, std::int64_t at,
                 const CaptureOptions& options, Instant now, const CalendarContext& calendar) {
    const auto& headings = model.headings;
    const std::int64_t count = static_cast<std::int64_t>(headings.size());
    // The whole file is the scope unless an entry is found, which also covers a position before
    // the first heading.
    std::int64_t first = 0;
    std::int64_t last = count; // exclusive
    std::optional<std::u16string> format = options.format;
    if (!options.global) {
        // The entry is the last heading that starts at or before `at`, so a position in a
        // heading's body belongs to that heading.
        std::optional<std::int64_t> entry;
        for (std::int64_t i = 0; i < count && headings[static_cast<size_t>(i)].headingRange.start <= at; ++i)
            entry = i;
        if (entry) {
            std::int64_t root = *entry;
            std::optional<std::int64_t> h = *entry;
            // Climbs to the nearest heading with its own COLUMNS property, and that heading
            // becomes the root even if `at` is deep inside it. Its value is used only when the
            // options give no format. Without such a heading, the entry itself stays the root.
            while (h) {
                if (const auto* p = ownProperty(headings[static_cast<size_t>(*h)], u"COLUMNS")) {
                    root = *h;
                    if (!format) format = p->value;
                    break;
                }
                h = headings[static_cast<size_t>(*h)].parent;
            }
            first = root;
            last = root + 1;
            const auto level = headings[static_cast<size_t>(root)].level;
            while (last < count && headings[static_cast<size_t>(last)].level > level)
                ++last;
        }
    }
    // The last resort, after the format in the options and the COLUMNS property.
    if (!format) format = fileFormat(text, tree);

    Captured out;
    // The specs must be compiled before the rows, which hold one cell per spec in the same order.
    out.view.specs = compile(*format);
    out.view.rows =
        rows(text, tree, model, first, last, out.view.specs, options, now, calendar, &out.updates);
    return out;
}

std::u16string fileFormat(std::u16string_view text, const OrgTree& tree) {
    return fileFormat(tree, columnsKeyword(text));
}

std::u16string fileFormat(const OrgTree& tree, const std::optional<ColumnsKeyword>& own) {
    // A COLUMNS line among the setup keywords goes before the file's own, and the built-in default
    // is used when there is neither.
    if (auto setup = columnsKeyword(tree.settings().setupKeywords)) return std::move(setup->value);
    if (own) return own->value;
    return std::u16string(defaultFormat);
}

View refresh(const View& view, std::u16string_view text, const OrgTree& tree, Instant now,
             const CalendarContext& calendar) {
    // Only `global` is carried over. The other options keep their defaults, and the format is
    // looked up again, so a changed COLUMNS line takes effect.
    CaptureOptions options;
    options.global = view.global;
    // The start of the first row stands in for the caret. A global view ignores the position, and
    // a view without rows starts from the top of the text.
    const std::int64_t at = view.global || view.rows.empty() ? 0 : view.rows.front().start;
    // The updates found along the way are discarded; refreshing only rebuilds the view.
    View fresh = capture(text, tree, at, options, now, calendar).view;
    // capture() doesn't set this flag, and the next refresh needs it to choose the same scope.
    fresh.global = view.global;
    return fresh;
}

} // namespace quivane::ColumnView
