/*
 * Holds the patterns for timestamps, clock times and tags, and the text helpers that turn them
 * into parts of an agenda line. A time travels as one integer, hours * 100 + minutes, which sorts
 * in clock order and is split again for display. timeFields brings the time helpers together: it
 * picks the text to search, gets the sort value, cuts the time out of the line if asked, and
 * builds the time column. The priority, breadcrumb and keyword helpers work independently of it
 * and of each other.
 */
#include <algorithm>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Agenda {

// Group 2 is the start time. The end is group 4 for a range inside one stamp, such as
// "10:00-11:30", or group 6 for a second stamp, which has to repeat the date and day name of the
// first exactly.
const Regex& stampTime() {
    static const Regex r(u"<([0-9]{4}-[0-9]{2}-[0-9]{2} +[\\p{L}\\p{N}_]+ +)([012][0-9]:[0-5][0-9])(-([012][0-9]:[0-5][0-9]))?"
                         u"[^\\n\\r>]*?>(--?<\\1([012][0-9]:[0-5][0-9])>)?");
    return r;
}
// Group 1 is the start and group 8 the end, so "2pm-4pm" gives "2pm" and "4pm". Changing the
// nesting of the parentheses shifts the numbers that timeFields reads.
const Regex& plainTime() {
    static const Regex r(
        u"((?<![\\p{L}\\p{N}_])[012]?[0-9]((:([0-5][0-9]([AaPp][Mm])?))|([AaPp][Mm]))(?![\\p{L}\\p{N}_]))"
        u"(--?((?<![\\p{L}\\p{N}_])[012]?[0-9]((:([0-5][0-9]([AaPp][Mm])?))|([AaPp][Mm]))(?![\\p{L}\\p{N}_])))?");
    return r;
}
// The suffix is in group 3 after minutes ("2:30pm") and in group 4 after a bare hour ("2pm"). A
// bare hour without a suffix is not a time.
const Regex& timeOfDay() {
    static const Regex r(u"(?<![\\p{L}\\p{N}_])([012]?[0-9])(?::([0-5][0-9])(am|pm)?|(am|pm))(?![\\p{L}\\p{N}_])",
                         Regex::caseInsensitive);
    return r;
}
const Regex& stampAny() {
    static const Regex r(u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]");
    return r;
}
const Regex& stampActive() {
    static const Regex r(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)>");
    return r;
}
const Regex& stampBoth() {
    static const Regex r(u"^[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]");
    return r;
}
// The repeater must be the last thing before ">"; a stamp with more text after it does not match.
const Regex& repeating() {
    static const Regex r(u"^<[0-9]+-[0-9]+-[0-9]+[^>\\n]+?\\+[0-9]+[hdwmy]>");
    return r;
}
// Group 1 is the expression with its parentheses, group 2 what follows it up to ">".
const Regex& diaryStamp() {
    static const Regex r(u"^<%%(\\([^>\\n]+\\))([^\\n>]*)>");
    return r;
}
const Regex& tagGroup() {
    static const Regex r(u"[ \\t]+(:([\\p{L}\\p{N}_@#%:]+):)[ \\t]*$");
    return r;
}

// Finds by hand where a match of tagGroup would begin, counting the blanks before the group: "Pay
// rent  :home:" gives 8, the end of "rent".
std::optional<std::size_t> tagGroupStart(std::u16string_view text) {
    // The pattern's "$" stands at the end, or before one line terminator
    // (CR LF counting as one) that ends the text.
    size_t end = text.size();
    if (end >= 2 && text[end - 2] == u'\r' && text[end - 1] == u'\n')
        end -= 2;
    else if (end >= 1 && AgendaText::lineTerminator(text[end - 1]))
        end -= 1;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (end > 0 && blank(text[end - 1])) --end;
    // The group: no blank inside, so it runs back to the blank before it.
    size_t first = end;
    while (first > 0 && !blank(text[first - 1])) --first;
    // A blank must come before the group, and at least one character must stand between the outer
    // colons, so "::" is refused.
    if (first == 0 || end - first < 3 || text[first] != u':' || text[end - 1] != u':') return std::nullopt;
    for (size_t i = first; i < end;) {
        UChar32 c;
        // Reads whole code points, so a letter stored as a surrogate pair is classed as one
        // character.
        U16_NEXT(text.data(), i, end, c);
        const bool letterOrNumber = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!letterOrNumber && c != u'_' && c != u'@' && c != u'#' && c != u'%' && c != u':') return std::nullopt;
    }
    while (first > 0 && blank(text[first - 1])) --first;
    return first;
}

namespace {

// Expects ASCII digits only and does not check for overflow; callers have to limit the length.
std::int64_t digits(std::u16string_view text) {
    std::int64_t n = 0;
    for (const char16_t c : text) n = n * 10 + (c - u'0');
    return n;
}

std::u16string format(const char* pattern, std::int64_t a, std::int64_t b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, static_cast<long long>(a), static_cast<long long>(b));
    return u16(buffer);
}

} // namespace

namespace {

// A time of day needs a digit followed by ":", "am" or "pm" (in any case):
// most texts have none, and the search is skipped for them.
bool mayHoldTime(std::u16string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') continue;
        const char16_t c = text[i + 1];
        // A non-ASCII character after the digit is left for the pattern to judge. A needless
        // search only costs time, while a wrong "no" here would lose a time.
        if (c == u':' || c == u'a' || c == u'A' || c == u'p' || c == u'P' || c >= 0x80) return true;
    }
    return false;
}

} // namespace

// Gives the first time in the text as hours * 100 + minutes: "2:30pm" is 14 * 100 + 30 = 1430.
std::optional<std::int64_t> time(std::u16string_view text) {
    if (!mayHoldTime(text)) return std::nullopt;
    const auto m = timeOfDay().search(text);
    if (!m) return std::nullopt;
    std::int64_t hours = digits(m->group(text, 1));
    const std::int64_t minutes = m->matched(2) ? digits(m->group(text, 2)) : 0;
    const auto suffix = m->matched(3) ? m->group(text, 3) : m->matched(4) ? m->group(text, 4) : std::u16string_view();
    if (!suffix.empty()) {
        const std::int64_t offset = toLowerFull(suffix) == u"am" ? 0 : 12;
        // Twelve is replaced by the offset instead of added to it, so "12am" gives 0 and "12:15pm"
        // gives 1215.
        hours = hours == 12 ? offset : hours + offset;
    }
    return hours * 100 + minutes;
}

std::optional<std::u16string> formattedTime(std::u16string_view text) {
    const auto t = time(text);
    if (!t) return std::nullopt;
    const auto h = *t / 100, m = *t % 100;
    // Times past midnight are shown as hours into the next day: 2510 becomes "+1:10" and 2430
    // becomes "+0:30", while exactly 2400 stays "24:00".
    if (*t >= 2500 || (*t >= 2400 && m > 0)) return format("+%lld:%02lld", h - 24, m);
    return format("%lld:%02lld", h, m);
}

std::optional<std::u16string> timeIn(std::u16string_view text) {
    static const Regex r(u" [012]?[0-9]:[0-9][0-9]");
    const auto m = r.search(text);
    if (!m) return std::nullopt;
    // Returns the whole rest of the text from the time on, plus a space: "Mon 10:00 +1w" gives
    // "10:00 +1w ". The + 1 skips the blank that the pattern starts with.
    return std::u16string(text.substr(size_t(m->start() + 1))) + u" ";
}

void removeTime(std::u16string_view time, std::u16string& text) {
    // The time as a literal, then spaces: found by hand unless a surrogate
    // makes code units and characters differ.
    if (!hasSurrogate(time)) {
        const auto at = text.find(time);
        if (at == std::u16string::npos) return;
        auto end = at + time.size();
        while (end < text.size() && text[end] == u' ') ++end;
        // A time directly before "]", spaces aside, is left in place. Only the first occurrence is
        // looked at.
        if (end < text.size() && text[end] == u']') return;
        text.erase(at, end - at);
        return;
    }
    const Regex r(AgendaText::escaped(time) + u" *");
    const auto m = r.search(text);
    if (!m) return;
    if (m->end() < std::int64_t(text.size()) && text[size_t(m->end())] == u']') return;
    text.erase(size_t(m->start()), size_t(m->end() - m->start()));
}

TimeFields timeFields(std::u16string& text, std::u16string_view tagString, const std::optional<Dotime>& dotime,
                      std::u16string_view trailing, bool removeTimes) {
    if (!dotime) return {};
    std::u16string s = text;
    if (!tagString.empty()) s += u" " + std::u16string(tagString);
    // A timestamp opens with "[" or "<".
    const std::u16string stripped =
        s.find_first_of(u"[<") == std::u16string::npos ? s : stampAny().replaceAll(s, u"");
    std::u16string ts;
    switch (dotime->kind) {
    // The text of `dotime` goes in front, so its plain time is found before one in the line.
    case Dotime::Kind::withText: ts = dotime->text + stripped; break;
    case Dotime::Kind::only: ts = dotime->text; break;
    case Dotime::Kind::fromText: ts = stripped; break;
    }
    const auto t = time(ts);
    if (!t) return {};
    std::u16string start, whole;
    std::optional<std::u16string> end;
    if (auto m = stampTime().search(ts)) {
        start = std::u16string(m->group(ts, 2));
        if (m->matched(3))
            end = std::u16string(m->group(ts, 4));
        else if (m->matched(6))
            end = std::u16string(m->group(ts, 6));
        whole = std::u16string(m->group(ts, 0));
    } else if (auto p = plainTime().search(ts)) {
        start = std::u16string(p->group(ts, 1));
        if (p->matched(8)) end = std::u16string(p->group(ts, 8));
        whole = std::u16string(p->group(ts, 0));
    } else {
        return {t, u""};
    }
    // `whole` covers the full range, so start and end leave the line together. If it came from
    // `dotime` and the line does not contain it, the line stays as it is.
    if (removeTimes) removeTime(whole, text);
    const auto st = formattedTime(start);
    if (!st) return {t, u""};
    std::u16string column;
    // The start is padded on the left to five characters so that the column lines up: "9:30" to
    // "11:00" gives " 9:30-11:00". The end is not padded, and `trailing` is used only when there
    // is no end.
    if (AgendaText::characters(*st) < 5) column.append(size_t(5 - AgendaText::characters(*st)), u' ');
    column += *st;
    std::optional<std::u16string> et = end ? formattedTime(*end) : std::nullopt;
    if (et)
        column += u"-" + *et;
    else
        column += trailing;
    return {t, column};
}

std::int64_t priority(std::u16string_view text, const Priorities& priorities) {
    auto value = [](std::u16string_view s) -> std::int64_t {
        if (s.empty()) return 0;
        // Numbers count by value and other text by its first character. The length limit keeps the
        // result within 64 bits.
        if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) && s.size() < 18)
            return digits(s);
        return scalarAt(s, 0);
    };
    const auto base = value(priorities.lowest);
    std::int64_t cookieValue = value(priorities.defaultValue);
    // The first "[#A]", "[#7]" or "[#0]" to "[#64]" cookie.
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (auto at = text.find(u"[#"); at != std::u16string_view::npos; at = text.find(u"[#", at + 1)) {
        const auto rest = text.substr(at + 2);
        size_t length = 0;
        if (rest.size() >= 2 && ((rest[0] >= u'A' && rest[0] <= u'Z') || digit(rest[0])) && rest[1] == u']')
            length = 1;
        else if (rest.size() >= 3 && rest[2] == u']' &&
                 ((rest[0] >= u'1' && rest[0] <= u'5' && digit(rest[1])) || (rest[0] == u'6' && rest[1] >= u'0' && rest[1] <= u'4')))
            length = 2;
        if (length == 0) continue;
        cookieValue = value(rest.substr(0, length));
        break;
    }
    // With "C" as the lowest, "[#A]" gives (67 - 65) * 1000 = 2000 and "[#C]" gives 0. Without a
    // cookie the default value takes its place.
    return (base - cookieValue) * 1000;
}

std::u16string breadcrumbs(const AgendaSource& source, const AgendaSource::Heading& heading) {
    const auto& hs = source.headings;
    auto it = std::find_if(hs.begin(), hs.end(), [&](const auto& h) { return h.start == heading.start; });
    if (it == hs.end() || it == hs.begin()) return {};
    static const Regex cookies(u"\\[[0-9]+%\\]|\\[[0-9]+/[0-9]+\\]");
    std::vector<std::u16string> titles;
    auto level = heading.level;
    for (auto k = it; k != hs.begin();) {
        --k;
        // Walking backwards, only a heading of a smaller level than the last one taken is an
        // ancestor; siblings and their children are skipped.
        if (k->level >= level) continue;
        const auto title = Links::displayFormat(cookies.replaceAll(k->title, u""));
        titles.insert(titles.begin(), std::u16string(AgendaText::trimBlanks(title)));
        level = k->level;
        if (level == 1) break;
    }
    if (titles.empty()) return {};
    std::u16string out;
    // Titles run from the outermost inwards, each followed by an arrow, the last one too:
    // "Home->Garden->".
    for (const auto& t : titles) out += t + u"->";
    return out;
}

std::u16string highlightTodo(std::u16string_view line, const std::vector<std::u16string>& keywords) {
    size_t dots = 0;
    while (dots < line.size() && line[dots] == u'.') ++dots;
    const auto rest = line.substr(dots);
    // The longest keyword (by characters, the first of equals) that the
    // text continues with, followed by a space.
    const std::u16string* best = nullptr;
    std::int64_t bestLength = -1;
    for (const auto& k : keywords) {
        // The size test comes before the index, so a keyword that ends the line is passed over
        // without reading beyond it.
        if (k.empty() || !rest.starts_with(k) || rest.size() <= k.size() || rest[k.size()] != u' ') continue;
        const auto length = AgendaText::characters(k);
        if (length > bestLength) {
            best = &k;
            bestLength = length;
        }
    }
    if (!best) return std::u16string(line);
    auto after = rest.substr(best->size());
    while (!after.empty() && after.front() == u' ') after.remove_prefix(1);
    return std::u16string(line.substr(0, dots)) + *best + u" " + std::u16string(after);
}

} // namespace quivane::Agenda
