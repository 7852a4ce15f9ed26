/*
 * Reads, writes and shifts timestamps in an EmacsBuffer. Regular expressions find a stamp and its
 * fields, the calendar turns the fields into an Instant and back, which yields the weekday and a
 * normal date, and formatComponents writes the text again. changeTimestamp is the centre:
 * atTimestamp tells it which part the caret is on, modifyTimestampExtra handles the end time,
 * repeater and warning, and clockUpdateTime calls it in turn to tidy both stamps of a clock line.
 * The functions share the buffer's point, so helpers that move it wrap their work in
 * saveExcursion. Code that uses a match relies on fixed group numbers, so patterns and callers
 * must change together.
 */
#include "OrgCore/Commands/Time/Timestamps.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Kind = TimestampPart::Kind;

// Groups: 2 year, 3 month, 4 day, 5 weekday with its leading blanks, 7 hour, 8 minute. The weekday
// and the clock are optional, and no brackets are needed.
constexpr std::u16string_view timeStringPattern =
    u"(([0-9]{4})-([0-9]{2})-([0-9]{2})( +[^\\]+0-9>\\r\\n -]+)?( +([0-9]{1,2}):([0-9]{2}))?)";
// Groups 1 and 2 are the insides of the two stamps, without brackets. One to three hyphens may
// join them.
constexpr std::u16string_view rangePattern =
    u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]--?-?[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]";
// The end time, repeaters and warnings at the end of a stamp. The end hour
// may have one digit, as people write it ("9:00-9:30").
constexpr std::u16string_view extraPattern =
    u"((-[012]?[0-9]:[0-5][0-9])?( +[.+]?-?[-+][0-9]+[hdwmy](/[0-9]+[hdwmy])?)*)[\\]>]";
constexpr std::u16string_view endTimePattern = u"-([012]?[0-9]):([0-5][0-9])";
// Groups: 1 end time with its dash, 2 and 3 its hour and minute; 4 repeater, 5 its count, 6 its
// unit; 7 warning, 8 its count, 9 its unit. Each part is optional, so text with none of them still
// gives an empty match.
constexpr std::u16string_view extraFieldsPattern =
    u"(-([012]?[0-9]):([0-5][0-9]))?( +\\+([0-9]+)([dmwy]))?( +-([0-9]+)([dmwy]))?";
// Groups: 1 inside of the start stamp, 2 everything from the dashes on, 3 inside of the end stamp,
// 4 the old duration with the blanks before its arrow. A clock with no end leaves group 2
// unmatched.
constexpr std::u16string_view clockLinePattern =
    u"[ \\t]*CLOCK: *[\\[<]([^\\]>]+)[\\]>](-+[\\[<]([^\\]>]+)[\\]>]([ \\t]*=>.*)?)?";

std::u16string_view group(std::u16string_view text, const Regex::Match& m, size_t g) {
    return m.matched(g) ? m.group(text, g) : std::u16string_view{};
}

// An empty group or digits that cannot be parsed count as 0, so callers must test for a match
// where 0 and absent differ.
std::int64_t number(std::u16string_view digits) { return parseDigits(digits).value_or(0); }

// Both ends count, so a caret just behind the last digit still belongs to the field.
bool within(const std::optional<TextRange>& r, std::int64_t p) { return r && r->start <= p && p <= r->end; }

std::u16string twoDigits(std::int64_t v) {
    std::u16string out = u16(std::to_string(v));
    if (v >= 0 && out.size() < 2) out.insert(0, 1, u'0');
    return out;
}

std::u16string decimal(std::int64_t v) { return u16(std::to_string(v)); }

// d 0, w 1, m 2, y 3, d -1, y 4: moving past either end stays on it.
std::optional<char16_t> shiftUnit(char16_t unit, std::int64_t n) {
    static constexpr std::array<std::pair<char16_t, int>, 6> table{
        {{u'd', 0}, {u'w', 1}, {u'm', 2}, {u'y', 3}, {u'd', -1}, {u'y', 4}}};
    // The break takes the first entry for a letter, giving d rank 0 and y rank 3; the later d and
    // y entries are only landing places. From y, n = 1 gives rank 4, which is y again, while n = 2
    // gives rank 5 and no result.
    std::optional<int> rank;
    for (const auto& [letter, r] : table)
        if (letter == unit) {
            rank = r;
            break;
        }
    // The bound keeps rank + n from overflowing and loses nothing, as the ranks span only -1 to 4.
    if (!rank || n < -8 || n > 8) return std::nullopt;
    for (const auto& [letter, r] : table)
        if (r == *rank + n) return letter;
    return std::nullopt;
}

const std::array<std::u16string_view, 7> dayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

std::optional<TextRange> groupRange(const MatchRanges& m, size_t g) {
    return g < m.size() ? m[g] : std::nullopt;
}

} // namespace

// Being a UserError, it is also caught by handlers of that type, as clockUpdateTime relies on.
TimestampOutOfRange::TimestampOutOfRange() : EmacsBuffer::UserError(u"The timestamp cannot move that far") {}

namespace Timestamps {

// Groups: 1 all the date and time text, 2 year, 3 month, 4 day, 5 weekday without blanks, 7 hour,
// 8 minute. Up to 16 further characters may stand before the closing bracket; they hold the end
// time, repeater and warning.
const std::u16string_view pattern =
    u"[\\[<](([0-9]{4})-([0-9]{2})-([0-9]{2})(?: *([^\\]+0-9>\\r\\n -]+))?( ([0-9]{1,2}):([0-9]{2}))?)"
    u"[^\\]>\\n]{0,16}[\\]>]";

std::optional<TimeComponents> parseTimeString(std::u16string_view text) {
    const auto m = EmacsBuffer::regex(timeStringPattern)->search(text);
    if (!m) return std::nullopt;
    TimeComponents c;
    c.year = number(group(text, *m, 2));
    c.month = number(group(text, *m, 3));
    c.day = number(group(text, *m, 4));
    // A missing clock is stored as 0, not left empty, which lets changeTimestamp dereference hour
    // and minute. Ranges are not checked here.
    c.hour = m->matched(7) ? number(group(text, *m, 7)) : 0;
    c.minute = m->matched(8) ? number(group(text, *m, 8)) : 0;
    return c;
}

std::optional<std::u16string> compactTimeOfDay(std::u16string_view text) {
    const auto m =
        EmacsBuffer::regex(u"(([012]?[0-9]):([0-5][0-9]))(-(([012]?[0-9]):([0-5][0-9])))?")->search(text);
    if (!m) return std::nullopt;
    std::u16string start(group(text, *m, 1));
    if (!m->matched(4)) return start;
    std::int64_t hours = number(group(text, *m, 6)) - number(group(text, *m, 2));
    std::int64_t minutes = number(group(text, *m, 7)) - number(group(text, *m, 3));
    // Borrows an hour when the end minute is smaller: 9:30-11:15 gives 2 hours and -15 minutes,
    // then 1 and 45, so the result is "9:30+1:45". Whole hours drop the minutes: 9:00-11:00
    // becomes "9:00+2".
    if (minutes < 0) {
        minutes += 60;
        hours -= 1;
    }
    std::u16string out = start + u"+" + decimal(hours);
    if (minutes != 0) out += u":" + twoDigits(minutes);
    return out;
}

// Changes the one field of extra that position, an offset into extra, falls on and returns the
// whole text again. When no field is hit, or the new value cannot be formed, the text comes back
// unchanged.
std::u16string modifyTimestampExtra(std::u16string_view extra, std::int64_t position, std::int64_t n,
                                    std::int64_t step) {
    const auto m = EmacsBuffer::regex(extraFieldsPattern)->matchAt(extra, 0);
    if (!m) return std::u16string(extra);
    auto in = [&](size_t g) { return m->matched(g) && m->start(g) <= position && position <= m->end(g); };
    auto replaced = [&](size_t g, std::u16string_view with) {
        std::u16string out(extra.substr(0, static_cast<size_t>(m->start(g))));
        out += with;
        out += extra.substr(static_cast<size_t>(m->end(g)));
        return out;
    };
    if (in(2) || in(3)) {
        std::int64_t h = number(group(extra, *m, 2));
        std::int64_t minute = number(group(extra, *m, 3));
        if (in(2)) {
            h += floorMod(n, 24);
        } else {
            // Brings an uneven minute onto the grid so that one step lands on the nearest multiple
            // in that direction. With step 5, minute 32 goes to 30 + 5 = 35 for n = 1 and to 35 -
            // 5 = 30 for n = -1.
            if (step > 0 && minute % step != 0)
                minute = minute - minute % step + ((n <= 0) ? step : 0);
            // Reduced to one day first, so that no product overflows; a
            // shift of many hours carries fully into the hour.
            minute += floorMod(step, 1440) * floorMod(n, 1440) % 1440;
        }
        // The end time wraps within one day and carries no date: 23:55 plus 5 minutes is 1440,
        // which becomes 00:00. This also takes out the extra day that floorMod adds for a negative
        // n.
        std::int64_t total = floorMod(h * 60 + minute, 1440);
        return replaced(1, u"-" + twoDigits(total / 60) + u":" + twoDigits(total % 60));
    }
    // The unit is tested before the count because they touch: in " +1w" offset 3 is both the end
    // of the count and the start of the unit, and it selects the unit.
    if (in(6)) {
        if (auto unit = shiftUnit(group(extra, *m, 6).front(), n)) return replaced(6, std::u16string(1, *unit));
        return std::u16string(extra);
    }
    if (in(5)) {
        const auto count = parseDigits(group(extra, *m, 5));
        std::int64_t next = 0;
        if (!count || __builtin_add_overflow(*count, n, &next)) return std::u16string(extra);
        // A repeater count stops at 1, so lowering "+1w" leaves it as it is.
        return replaced(5, decimal(std::max<std::int64_t>(1, next)));
    }
    if (in(9)) {
        if (auto unit = shiftUnit(group(extra, *m, 9).front(), n)) return replaced(9, std::u16string(1, *unit));
        return std::u16string(extra);
    }
    if (in(8)) {
        const auto count = parseDigits(group(extra, *m, 8));
        std::int64_t next = 0;
        if (!count || __builtin_add_overflow(*count, n, &next)) return std::u16string(extra);
        // A warning may go down to 0, unlike a repeater: "-2d" lowered by 3 becomes "-0d".
        return replaced(8, decimal(std::max<std::int64_t>(0, next)));
    }
    return std::u16string(extra);
}

// Builds an end time in the form that extra starts with: "9:5" becomes "-09:05". Absent or
// unreadable input gives no value.
std::optional<std::u16string> endTimeExtra(const std::optional<std::u16string>& endTime) {
    if (!endTime) return std::nullopt;
    const auto m = EmacsBuffer::regex(u"([0-9]+):([0-9]+)")->search(*endTime);
    if (!m) return std::nullopt;
    const auto h = parseDigits(m->group(*endTime, 1));
    const auto minute = parseDigits(m->group(*endTime, 2));
    if (!h || !minute) return std::nullopt;
    return u"-" + twoDigits(*h) + u":" + twoDigits(*minute);
}

} // namespace Timestamps

std::optional<Instant> timestampInstant(const CalendarContext& calendar, std::u16string_view text) {
    const auto c = Timestamps::parseTimeString(text);
    if (!c) return std::nullopt;
    return calendar.instant(*c->year, *c->month, *c->day, c->hour.value_or(0), c->minute.value_or(0));
}

namespace {

// The stamp text of components that are already a valid date.
std::u16string formatComponents(const DateComponents& c, bool withTime, bool inactive,
                                std::optional<std::u16string_view> extra) {
    std::u16string out = inactive ? u"[" : u"<";
    // The sign is split off so that padding counts digits only: 987 is written as 0987.
    std::u16string year = decimal(c.year < 0 ? -c.year : c.year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), u'0');
    if (c.year < 0) out += u"-";
    out += year + u"-" + twoDigits(c.month) + u"-" + twoDigits(c.day) + u" ";
    // The weekday runs from 1 for Sunday; the clamp keeps the index inside the table.
    out += dayNames[static_cast<size_t>(std::clamp<std::int64_t>(c.weekday, 1, 7) - 1)];
    if (withTime) out += u" " + twoDigits(c.hour) + u":" + twoDigits(c.minute);
    // extra is appended as it is, so it must bring its own leading blank or dash.
    if (extra) out += *extra;
    out += inactive ? u"]" : u">";
    return out;
}

} // namespace

// Absent fields default to year 0, January 1 and 00:00. Going through an Instant and back gives
// the weekday, and a date the calendar cannot represent throws instead of producing text.
std::u16string formatTimestamp(const EmacsBuffer& buffer, const TimeComponents& components, bool withTime,
                               bool inactive, std::optional<std::u16string_view> extra) {
    const auto moment = buffer.calendar.instant(components.year.value_or(0), components.month.value_or(1),
                                                components.day.value_or(1), components.hour.value_or(0),
                                                components.minute.value_or(0));
    if (!moment) throw TimestampOutOfRange();
    return formatComponents(buffer.calendar.components(*moment), withTime, inactive, extra);
}

// Finds the first match on the caret's line that holds the caret, with both ends included; between
// two adjoining matches the left one wins. Point is restored, and the last match is set only on
// success.
std::optional<MatchRanges> inRegexp(EmacsBuffer& buffer, std::u16string_view pattern) {
    const std::int64_t caret = buffer.point();
    const std::int64_t from = buffer.lineStart(caret);
    const std::int64_t to = buffer.lineEnd(caret);
    std::optional<MatchRanges> result;
    buffer.saveExcursion([&] {
        buffer.setPoint(from);
        while (buffer.point() <= to) {
            auto m = buffer.searchForward(pattern, to);
            if (!m) break;
            const TextRange whole = *(*m)[0];
            // Matches come from left to right, so once one starts behind the caret no later one
            // can hold it.
            if (whole.start > caret) break;
            if (whole.start <= caret && caret <= whole.end) {
                result = std::move(m);
                break;
            }
            // An empty match would be found again at the same place forever, so point is moved on
            // by one.
            if (whole.end == whole.start) {
                if (whole.end >= to) break;
                buffer.setPoint(whole.end + 1);
            }
        }
    });
    if (result) buffer.setLastMatch(*result);
    return result;
}

std::optional<TimestampAtPoint> atTimestamp(EmacsBuffer& buffer) {
    auto m = inRegexp(buffer, Timestamps::pattern);
    if (!m) return std::nullopt;
    const std::int64_t p = buffer.point();
    const TextRange whole = *(*m)[0];
    auto part = [&]() -> TimestampPart {
        // Tested first, since the position before the closing bracket would otherwise be taken for
        // a date field or extra.
        if (p == whole.start || p == whole.end - 1) return {Kind::bracket};
        if (p == whole.end) return {Kind::after};
        if (within(groupRange(*m, 2), p)) return {Kind::year};
        if (within(groupRange(*m, 3), p)) return {Kind::month};
        if (within(groupRange(*m, 7), p)) return {Kind::hour};
        if (within(groupRange(*m, 8), p)) return {Kind::minute};
        if (within(groupRange(*m, 4), p) || within(groupRange(*m, 5), p)) return {Kind::day};
        std::optional<std::int64_t> e;
        if (auto r = groupRange(*m, 8)) e = r->end;
        else if (auto r5 = groupRange(*m, 5)) e = r5->end;
        // The offset is counted from the end of the minute, or of the weekday when there is no
        // clock, which is where extra begins. In "<2024-05-01 Wed 10:00-11:00>" position 23 lies 2
        // past the minute's end at 21, and offset 2 is in the end hour.
        if (e && *e < p && p < whole.end) return TimestampPart::extra(p - *e);
        return {Kind::day};
    }();
    return TimestampAtPoint{part, std::move(*m)};
}

std::optional<MatchRanges> atDateRange(EmacsBuffer& buffer) {
    const std::int64_t c = buffer.point();
    std::optional<MatchRanges> result;
    buffer.saveExcursion([&] {
        // The first pass backs up to the nearest opening bracket, which is enough when the caret
        // is in the first stamp. From the second stamp the match fails there, and the second pass
        // goes on to the bracket before it. Line breaks stop the walk.
        for (int pass = 0; pass < 2 && !result; ++pass) {
            while (buffer.point() > 0) {
                const char16_t before = buffer.unitAt(buffer.point() - 1);
                if (before == u'<' || before == u'[' || before == u'\n' || before == u'\r') break;
                buffer.setPoint(buffer.point() - 1);
            }
            while (buffer.point() > 0) {
                const char16_t before = buffer.unitAt(buffer.point() - 1);
                if (before != u'<' && before != u'[') break;
                buffer.setPoint(buffer.point() - 1);
            }
            auto m = buffer.matchAt(rangePattern, buffer.point());
            // A range that ends before the caret does not count.
            if (m && (*m)[0]->end >= c) result = std::move(m);
        }
    });
    return result;
}

std::optional<std::u16string> timestampForUpdate(EmacsBuffer& buffer) {
    const std::int64_t caret = buffer.point();
    if (auto range = atDateRange(buffer)) {
        const std::int64_t s = (*range)[2]->start;
        // Group 2 starts behind its bracket, so s - 2 is the place before the last hyphen; from
        // there on the second stamp is chosen. A range yields text without brackets, a single
        // stamp below yields it with them.
        return std::u16string(buffer.slice(caret < s - 2 ? *(*range)[1] : *(*range)[2]));
    }
    if (auto at = atTimestamp(buffer)) return std::u16string(buffer.slice(*at->match[0]));
    return std::nullopt;
}

void toggleTimestampType(EmacsBuffer& buffer, TextRange range) {
    buffer.saveExcursion([&] {
        const std::int64_t end = std::min(range.end, buffer.length());
        for (std::int64_t i = std::max<std::int64_t>(range.start, 0); i < end; ++i) {
            const char16_t c = buffer.unitAt(i);
            const char16_t swapped = c == u'<' ? u'[' : c == u'>' ? u']' : c == u'[' ? u'<' : c == u']' ? u'>' : c;
            // One unit replaces one unit, so the loop index and end stay valid.
            if (swapped != c) buffer.replace({i, i + 1}, std::u16string_view(&swapped, 1));
        }
    });
}

std::optional<Instant> dateDefault(const EmacsBuffer& buffer, const std::optional<std::u16string>& text) {
    if (!text) return std::nullopt;
    return timestampInstant(buffer.calendar, *text);
}

// Shifts one part of the stamp at point by n and rewrites the whole stamp. Without what, the part
// under the caret is used, and on a bracket the stamp only switches between active and inactive.
// Failures of the date arithmetic are thrown before any text is deleted, so the buffer then keeps
// the old stamp.
void changeTimestamp(EmacsBuffer& buffer, std::int64_t n, std::optional<TimestampUnit> what, bool updown,
                     bool suppressDelay, bool updateClock) {
    const std::int64_t c0 = buffer.point();
    const auto at = atTimestamp(buffer);
    if (!at) throw EmacsBuffer::UserError(u"Not at a timestamp");
    const TimestampPart p0 = at->part;
    TimestampPart part = p0;
    if (what) {
        static constexpr std::array<Kind, 5> kinds{Kind::minute, Kind::hour, Kind::day, Kind::month, Kind::year};
        // The unit's value is the index, so this order must stay that of TimestampUnit.
        part = {kinds[static_cast<size_t>(*what)]};
    } else if (p0.kind == Kind::bracket) {
        toggleTimestampType(buffer, *at->match[0]);
        return;
    }

    const TextRange whole = *at->match[0];
    const std::u16string old(buffer.slice(whole));
    const bool inactive = old.front() == u'[';

    std::u16string extra;
    if (const auto m = EmacsBuffer::regex(extraPattern)->search(old)) extra = group(old, *m, 1);
    if (suppressDelay) extra = EmacsBuffer::regex(u" --[0-9]+[hdwmy]")->replaceAll(extra, u"");
    // Skipping ten characters passes over the date. A stamp without a clock is written without one
    // again, even if hours or minutes were asked for.
    const bool withTime = EmacsBuffer::regex(u"^.{10}.*?[0-9]+:[0-9][0-9]")->search(old).has_value();
    auto components = *Timestamps::parseTimeString(old);

    std::int64_t step = 1;
    auto add = [](std::optional<std::int64_t>& field, std::int64_t by) {
        std::int64_t v = 0;
        if (__builtin_add_overflow(field.value_or(0), by, &v)) throw TimestampOutOfRange();
        field = v;
    };
    // A field may leave its range here, such as day 31 + 1 = 32; the trip through the calendar
    // below settles the final date or throws.
    switch (part.kind) {
    case Kind::year: add(components.year, n); break;
    case Kind::month: add(components.month, n); break;
    case Kind::day: add(components.day, n); break;
    case Kind::hour: add(components.hour, n); break;
    case Kind::minute:
        if (!updown) {
            add(components.minute, n);
        } else {
            step = 5;
            // Only the sign of n counts here, so each call moves to the next multiple of five: 32
            // goes up to 35 or down to 30, and 30 goes up to 35.
            const std::int64_t s = n > 0 ? 1 : n < 0 ? -1 : 0;
            const std::int64_t minutes = components.minute.value_or(0);
            const std::int64_t r = floorMod(minutes, 5);
            components.minute = r == 0 ? minutes + 5 * s : minutes - r + (n <= 0 ? 5 : 0) + 5 * s;
        }
        break;
    case Kind::bracket:
    case Kind::after:
    case Kind::extra: break;
    }

    const auto moment = buffer.calendar.instant(*components.year, *components.month, *components.day,
                                                *components.hour, *components.minute);
    if (!moment) throw TimestampOutOfRange();
    const auto normal = buffer.calendar.components(*moment);
    components = {normal.year, normal.month, normal.day, normal.hour, normal.minute};

    // The end time moves along with the start, so 10:00-11:00 raised by an hour becomes
    // 11:00-12:00. Offsets 2 and 5 hit the hour and minute whether the end is written "-9:30" or
    // "-11:30".
    if ((part.kind == Kind::hour || part.kind == Kind::minute) && !extra.empty() &&
        EmacsBuffer::regex(endTimePattern)->search(extra))
        extra = Timestamps::modifyTimestampExtra(extra, part.kind == Kind::hour ? 2 : 5, n, step);
    else if (part.kind == Kind::extra)
        extra = Timestamps::modifyTimestampExtra(extra, part.offset, n, step);

    const std::u16string stamp = formatComponents(normal, withTime, inactive, extra);
    buffer.deleteRegion(whole.start, whole.end);
    buffer.setPoint(whole.start);
    buffer.insertBeforeMarkers(stamp);
    buffer.lastInsertedTimestamp = stamp;
    // Point must be at the start of the new stamp for the match that follows.
    buffer.setPoint(whole.start);

    const auto m = buffer.looking(Timestamps::pattern, false, true);
    const std::int64_t limit = buffer.length();
    auto clamp = [&](std::int64_t p) { return std::clamp<std::int64_t>(p, 0, limit); };
    std::int64_t caret = c0;
    if (m) {
        // The caret follows the part it was on, p0, not the part that was changed, so repeating
        // the command keeps acting on the same field. The minima hold it inside that field when
        // the new text is shorter, as after a longer weekday name.
        switch (p0.kind) {
        case Kind::bracket:
        case Kind::year:
        case Kind::month: caret = c0; break;
        case Kind::after: caret = (*m)[0]->end; break;
        case Kind::hour: caret = (*m)[7] ? std::min(c0, (*m)[7]->end) : c0; break;
        case Kind::minute: caret = (*m)[8] ? std::min(c0, (*m)[8]->end - 1) : c0; break;
        case Kind::day:
            if ((*m)[5]) caret = std::min(c0, (*m)[5]->end - 1);
            else if ((*m)[7]) caret = std::min(c0, (*m)[7]->start);
            else caret = std::min(c0, (*m)[1]->end - 1);
            break;
        case Kind::extra: caret = std::min(c0, (*m)[0]->end - 1); break;
        }
    }
    buffer.setPoint(clamp(caret));

    if (updateClock) {
        const std::int64_t c1 = buffer.point();
        clockUpdateTime(buffer);
        // Point may move back but not beyond where the shift left it.
        buffer.setPoint(std::min(buffer.point(), c1));
    }
}

// Rewrites both stamps of the clock line at point in normal form and replaces its duration. Lines
// that are not clocks, and clocks without an end, are left alone.
void clockUpdateTime(EmacsBuffer& buffer) {
    buffer.saveExcursion([&] {
        buffer.setPoint(buffer.lineStart(buffer.point()));
        buffer.skipForward(EmacsBuffer::blanks());
        const std::int64_t begin = buffer.point();
        // Each rewrite can change lengths, so the line is matched anew from the same start before
        // any position is used again.
        auto match = [&] {
            buffer.setPoint(begin);
            return buffer.lookingAt(clockLinePattern);
        };
        auto m = match();
        if (!m || !(*m)[2]) return;
        auto normalise = [&](std::int64_t at) {
            buffer.setPoint(at);
            try {
                // A shift of 0 days only rewrites the stamp, which corrects its weekday. The last
                // false keeps changeTimestamp from calling back into this function.
                changeTimestamp(buffer, 0, TimestampUnit::day, false, false, false);
            } catch (const EmacsBuffer::UserError&) {
                // A stamp that cannot be read keeps its text.
            }
        };
        normalise((*m)[1]->start);
        m = match();
        if (!m || !(*m)[3]) return;
        normalise((*m)[3]->start);
        m = match();
        if (!m || !(*m)[1] || !(*m)[3]) return;
        const auto start = timestampInstant(buffer.calendar, buffer.slice(*(*m)[1]));
        const auto end = timestampInstant(buffer.calendar, buffer.slice(*(*m)[3]));
        if (!start || !end) return;
        // Both stamps have been read by now, so the old duration is removed only when a new one
        // can be written.
        if ((*m)[4]) buffer.deleteRegion((*m)[4]->start, (*m)[4]->end);
        buffer.setPoint(buffer.lineContentEnd(buffer.point()));
        // The division by 1000 makes seconds, which requires Instant to tick in milliseconds.
        const std::int64_t d = (end->time_since_epoch().count() - start->time_since_epoch().count()) / 1000;
        const std::int64_t s = d < 0 ? -d : d;
        char text[96];
        // The minus sign is written by hand because the hours alone would lose it: -1800 seconds
        // has 0 hours and must read "-0:30". A positive 5400 seconds gives 1:30 with the hour
        // padded to two places, and leftover seconds are dropped.
        if (d < 0)
            std::snprintf(text, sizeof text, " => -%lld:%02lld", static_cast<long long>(s / 3600),
                          static_cast<long long>((s % 3600) / 60));
        else
            std::snprintf(text, sizeof text, " => %2lld:%02lld", static_cast<long long>(s / 3600),
                          static_cast<long long>((s % 3600) / 60));
        buffer.insert(u16(text));
    });
}

} // namespace quivane
