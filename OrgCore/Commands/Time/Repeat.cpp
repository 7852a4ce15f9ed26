/*
 * Reopens an entry that was just marked done and moves its repeating stamps on to their next date.
 * autoRepeat first makes sure there is a usable repeater, then resets the keyword, drops CLOSED,
 * and walks the stamps from the heading to the end of the entry. It relies on point: each search
 * stops inside a stamp, and the shifts act on the stamp around point. Intervals that cannot be
 * read or applied end in a UserError.
 */
#include "OrgCore/Commands/Time/Repeat.h"

#include <algorithm>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Time/Planning.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

// The lazy middle part matters: in "<2024-01-05 Fri .+2d>" a greedy one would swallow the dot and
// leave "+2d" in group 1 instead of ".+2d".
const std::u16string_view repeatPattern =
    u"<[0-9]{4}-[0-9][0-9]-[0-9][0-9] [^>\\n]*?([.+]?\\+[0-9]+[hdwmy](/[0-9]+[hdwmy])?)";

namespace {

const std::u16string tooLarge = u"Cannot repeat: the repeat interval is too large";

// The keyword a repeating entry returns to.
std::optional<std::u16string> reopenKeyword(EmacsBuffer& buffer, const std::optional<std::u16string>& previous) {
    const auto keywords = buffer.keywordsInOrder();
    // The property wins only when it names a configured keyword; any other value falls through to
    // the sequences.
    if (const auto toState = inheritedProperty(buffer, u"REPEAT_TO_STATE"))
        if (std::find(keywords.begin(), keywords.end(), toState->value) != keywords.end()) return toState->value;
    if (!previous) return std::nullopt;
    for (const auto& sequence : buffer.settings().todoSequences) {
        bool holds = false;
        for (const auto* list : {&sequence.active, &sequence.done})
            for (const auto& k : *list)
                if (k.name == *previous) holds = true;
        if (!holds) continue;
        if (sequence.kind == TodoSequence::Kind::type) return previous;
        if (!sequence.active.empty()) return sequence.active.front().name;
        if (!sequence.done.empty()) return sequence.done.front().name;
        return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t dayNumber(const CalendarContext& calendar, Instant moment) { return Days::absolute(moment, calendar); }

// Whether the stamp around point lies in the future: after now for hours,
// on a day after today otherwise. Days are compared by their numbers, with
// no calendar to build.
std::optional<bool> stampInFuture(EmacsBuffer& buffer, bool hours, std::int64_t today) {
    const auto m = inRegexp(buffer, Timestamps::pattern);
    if (!m || !(*m)[1]) return std::nullopt;
    const auto c = Timestamps::parseTimeString(buffer.slice(*(*m)[1]));
    if (!c) return std::nullopt;
    if (!hours) return Days::absolute(*c->year, *c->month, *c->day) > today;
    const auto moment = buffer.calendar.instant(*c->year, *c->month, *c->day, *c->hour, *c->minute);
    if (!moment) return std::nullopt;
    return *moment > buffer.now;
}

// Wraps changeTimestamp so that a date out of range reaches the user as the repeat message.
void shift(EmacsBuffer& buffer, std::int64_t n, TimestampUnit unit, bool suppressDelay) {
    try {
        changeTimestamp(buffer, n, unit, false, suppressDelay, true);
    } catch (const TimestampOutOfRange&) {
        throw EmacsBuffer::UserError(tooLarge);
    }
}

} // namespace

std::optional<std::u16string> repeatCookie(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        try {
            buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            return std::nullopt;
        }
        // The first repeater anywhere in the entry counts, also one in a plain stamp of the body.
        const std::int64_t bound = std::min(buffer.length(), entryEnd(buffer));
        const auto m = buffer.searchForward(repeatPattern, bound);
        if (!m || !(*m)[1]) return std::nullopt;
        return std::u16string(buffer.slice(*(*m)[1]));
    });
}

std::optional<LogSetup> autoRepeat(EmacsBuffer& buffer, const std::u16string& doneWord,
                                   const std::optional<std::u16string>& previous, const LogSettings& log) {
    const auto mark = repeatCookie(buffer);
    if (!mark) return std::nullopt;
    const auto digits = EmacsBuffer::regex(u"[0-9]+")->search(*mark);
    if (!digits) return std::nullopt;
    const auto count = parseDigits(digits->group(*mark, 0));
    if (!count) throw EmacsBuffer::UserError(tooLarge);
    // A zero interval such as "+0d" counts as no repeater, and the entry is left as it is, since
    // no edit has been made yet.
    if (*count == 0) return std::nullopt;

    // A marker rather than a number, because the edits below change the length of the entry.
    const auto end = buffer.marker(entryEnd(buffer), false);
    // Releases the marker on every way out, including the errors thrown in the loop.
    struct Release {
        EmacsBuffer& buffer;
        EmacsBuffer::MarkerRef marker;
        ~Release() { buffer.release(marker); }
    } release{buffer, end};

    setTodoKeyword(buffer, reopenKeyword(buffer, previous));
    buffer.backToHeading();
    // Without a kind, addPlanningInfo only removes, and it drops the planning line if CLOSED was
    // all it held.
    buffer.saveExcursion(
        [&] { addPlanningInfo(buffer, std::nullopt, std::nullopt, false, std::nullopt, {PlanningKind::closed}); });

    const auto now = buffer.calendar.components(buffer.now);
    const std::u16string stamp =
        formatTimestamp(buffer, {now.year, now.month, now.day, now.hour, now.minute}, true, true);
    if (log.repeat) entryPut(buffer, u"LAST_REPEAT", stamp);

    if (const auto scheduled = planningValue(buffer, PlanningKind::scheduled)) {
        // repeatPattern starts with the opening bracket, which planningValue leaves out. A
        // SCHEDULED stamp with no repeater would not move with the others, so it is removed.
        const std::u16string text = u"<" + *scheduled + u">";
        if (!EmacsBuffer::regex(repeatPattern)->search(text))
            buffer.saveExcursion([&] { removePlanning(buffer, PlanningKind::scheduled); });
    }

    const std::int64_t today = dayNumber(buffer.calendar, buffer.now);
    while (true) {
        // Read again on each pass, since every shift may lengthen or shorten the text.
        const std::int64_t bound = std::min(end->position, buffer.length());
        if (buffer.point() > bound) break;
        // The match ends with the repeater, before the closing bracket, so point is still inside
        // the stamp that is to be shifted.
        const auto found = buffer.searchForward(repeatPattern, bound);
        if (!found) break;
        const std::u16string ts(buffer.slice(*(*found)[0]));
        const auto parts = EmacsBuffer::regex(u"([.+])?(\\+[0-9]+)([hdwmy])")->search(ts);
        if (!parts) continue;
        const auto parsed = parseDigits(parts->group(ts, 2).substr(1));
        if (!parsed) throw EmacsBuffer::UserError(tooLarge);
        std::int64_t n = *parsed;
        char16_t what = parts->group(ts, 3).front();
        if (what == u'w') {
            // Weeks are turned into days, "+2w" into 14, with the product checked for overflow.
            if (__builtin_mul_overflow(n, 7, &n)) throw EmacsBuffer::UserError(tooLarge);
            what = u'd';
        }
        const TimestampUnit unit = what == u'h'   ? TimestampUnit::hour
                                   : what == u'm' ? TimestampUnit::month
                                   : what == u'y' ? TimestampUnit::year
                                                  : TimestampUnit::day;
        if (what == u'h' && !EmacsBuffer::regex(u"[0-9]{1,2}:[0-9]{2}")->search(ts))
            throw EmacsBuffer::UserError(u"Cannot repeat in " + u16(std::to_string(n)) +
                                         u" hour(s) because no hour has been set");
        if (parts->matched(1)) {
            const auto time = timestampInstant(buffer.calendar, ts);
            if (!time) throw EmacsBuffer::UserError(tooLarge);
            // A ".+" stamp is first brought to today, or to the present minute for hours, so that
            // the last shift counts from there: 2024-01-01 with ".+3d" on January 10 moves 9 days,
            // then 3, to January 13.
            if (parts->group(ts, 1) == u".") {
                if (what == u'h') {
                    const auto ms = (buffer.now - *time).count();
                    // Rounds down on both sides of zero: 90 seconds late gives 1 minute, 30
                    // seconds early gives -1.
                    const std::int64_t minutes = ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
                    shift(buffer, minutes, TimestampUnit::minute, false);
                } else {
                    shift(buffer, today - dayNumber(buffer.calendar, *time), TimestampUnit::day, false);
                }
            } else {
                // A "++" stamp steps until it is in the future, then takes one step back, because
                // the shared shift below adds it again. 2024-01-01 with "++1w" on January 17 goes
                // to 8, 15, 22, back to 15 and ends on 22. A stamp already in the future still
                // moves one interval.
                for (int shifts = 0; shifts < catchUpLimit; ++shifts) {
                    shift(buffer, n, unit, false);
                    const auto future = stampInFuture(buffer, what == u'h', today);
                    if (!future || *future) break;
                }
                shift(buffer, -n, unit, false);
            }
        }
        // The one shift that all repeater forms share, and the only one that passes suppressDelay
        // as true.
        buffer.saveExcursion([&] { shift(buffer, n, unit, true); });
    }

    // The stamps have moved by now, so an empty result here means only that there is nothing to
    // log.
    if (!log.repeat) return std::nullopt;
    // The log is given the done keyword, not the one the entry was reopened with.
    return LogSetup{LogSetup::Purpose::state, doneWord, previous, *log.repeat, log.drawer};
}

} // namespace quivane
