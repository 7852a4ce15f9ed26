/*
 * Reads and edits the stamps on the line below a heading by running regular expressions over the
 * buffer, with no syntax tree. The functions work from the entry around point and wrap their moves
 * in saveExcursion. Rescheduling reads the old stamp first, lets addPlanningInfo replace it, and
 * then uses the buffer's lastInsertedTimestamp to find the new stamp, give it the old repeater and
 * log the change. That field is the only link between the writing step and the steps after it.
 */
#include "OrgCore/Commands/Time/Planning.h"

#include <cstdio>

#include "OrgCore/Commands/Outline/StateLogging.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {

namespace {

// Decides whether the line below a heading is a planning line at all; used with lookingAt at the
// start of that line.
constexpr std::u16string_view planningLinePattern = u"^[ \\t]*(CLOSED|DEADLINE|SCHEDULED):";
// Accepts either bracket after any of the keywords, since it only has to find where the item after
// a removed one starts.
constexpr std::u16string_view nextItemPattern = u"\\b(CLOSED|DEADLINE|SCHEDULED):[ \\t]*[\\[<]([^\\]>]+)[\\]>]";

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Point on the line after the heading of the entry at point; false before
// the first heading or when the heading is the last line.
bool toLineAfterHeading(EmacsBuffer& buffer) {
    buffer.backToHeading();
    const std::int64_t end = buffer.lineEnd(buffer.point());
    // With no newline after the heading there is no line to move to, and end + 1 would lie past
    // the text.
    if (end >= buffer.length()) {
        buffer.setPoint(end);
        return false;
    }
    buffer.setPoint(end + 1);
    return true;
}

} // namespace

namespace Planning {

std::u16string_view keyword(PlanningKind kind) {
    switch (kind) {
    case PlanningKind::closed: return u"CLOSED:";
    case PlanningKind::deadline: return u"DEADLINE:";
    case PlanningKind::scheduled: return u"SCHEDULED:";
    }
    return u"";
}

// The bracket is part of the match: CLOSED needs a square one and the other two an angle one, so
// "DEADLINE: [2024-01-05 Fri]" is not found.
std::u16string_view stampPattern(PlanningKind kind) {
    switch (kind) {
    case PlanningKind::closed: return u"\\bCLOSED: *\\[([^\\]]+)\\]";
    case PlanningKind::deadline: return u"\\bDEADLINE: *<([^>]+)>";
    case PlanningKind::scheduled: return u"\\bSCHEDULED: *<([^>]+)>";
    }
    return u"";
}

} // namespace Planning

std::optional<std::u16string> planningValue(EmacsBuffer& buffer, PlanningKind kind) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        try {
            if (!toLineAfterHeading(buffer)) return std::nullopt;
        } catch (const EmacsBuffer::UserError&) {
            return std::nullopt;
        }
        // Only the line right below the heading counts here. A stamp further down the entry is
        // seen by planningDefault but not by this function.
        if (!buffer.lookingAt(planningLinePattern)) return std::nullopt;
        const auto m = buffer.searchForward(Planning::stampPattern(kind), buffer.lineEnd(buffer.point()));
        if (!m || !(*m)[1]) return std::nullopt;
        return std::u16string(buffer.slice(*(*m)[1]));
    });
}

std::optional<std::u16string> planningDefault(EmacsBuffer& buffer, PlanningKind kind) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        std::int64_t start = 0;
        try {
            start = buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            return std::nullopt;
        }
        // Called only to learn where the search must stop. It moves point, which therefore goes
        // back to the heading before the search.
        buffer.outlineNextHeading();
        const std::int64_t bound = buffer.point();
        buffer.setPoint(start);
        const auto m = buffer.searchForward(Planning::stampPattern(kind), bound);
        if (!m || !(*m)[1]) return std::nullopt;
        return std::u16string(buffer.slice(*(*m)[1]));
    });
}

void addPlanningInfo(EmacsBuffer& buffer, std::optional<PlanningKind> kind, std::optional<TimeComponents> time,
                     bool withTime, const std::optional<std::u16string>& endTime,
                     const std::vector<PlanningKind>& remove) {
    buffer.saveExcursion([&] {
        // The heading is found before moving: the line after a bodiless
        // heading may itself be a heading, which would claim the new line.
        const std::int64_t heading = buffer.backToHeading();
        const bool hasNextLine = toLineAfterHeading(buffer);
        if (hasNextLine && buffer.lookingAt(planningLinePattern)) {
            const std::int64_t lineBegin = buffer.point();
            buffer.skipForward(EmacsBuffer::blanks());
            const std::int64_t indentEnd = buffer.point();
            std::vector<PlanningKind> kinds;
            if (kind) kinds.push_back(*kind);
            kinds.insert(kinds.end(), remove.begin(), remove.end());
            for (const PlanningKind k : kinds) {
                // Each kind is looked for from the start of the items again, because the previous
                // pass moved point and items can stand in any order.
                buffer.setPoint(indentEnd);
                const auto m = buffer.searchForward(Planning::stampPattern(k), buffer.lineEnd(indentEnd));
                if (!m) continue;
                const std::int64_t s = (*m)[0]->start;
                // The deletion runs up to the next item, so the gap between the two goes as well:
                // taking SCHEDULED out of "SCHEDULED: <2024-01-05 Fri> CLOSED: [2024-01-06 Sat]"
                // leaves the line starting with CLOSED. Without a next item, everything to the end
                // of the line goes.
                const auto next = buffer.searchForward(nextItemPattern, buffer.lineEnd(buffer.point()));
                buffer.deleteRegion(s, next ? (*next)[0]->start : buffer.lineEnd(s));
            }
            buffer.setPoint(indentEnd);
            // With nothing to write and only blanks left, the whole line is dropped. lineBegin - 1
            // is the newline that ends the heading, so the line's own newline stays and now ends
            // the heading.
            if (!kind && buffer.lookingAt(u"[ \\t]*$")) {
                buffer.deleteRegion(lineBegin - 1, buffer.lineEnd(indentEnd));
                return;
            }
            const std::int64_t end = buffer.lineEnd(indentEnd);
            // Removing the last item leaves the space that stood before it. The trim stops at
            // indentEnd, so the indentation survives even when no item is left.
            std::int64_t trimmed = end;
            while (trimmed > indentEnd && isBlank(buffer.unitAt(trimmed - 1))) --trimmed;
            buffer.deleteRegion(trimmed, end);
            buffer.setPoint(indentEnd);
            if (!kind) return;
        } else {
            if (!kind) return;
            // A new planning line is opened from the end of the heading found at the start,
            // whatever toLineAfterHeading did to point.
            buffer.setPoint(buffer.lineEnd(heading));
            buffer.insert(u"\n");
        }
        if (!time) return;
        // `kind` holds a value here, since both branches above return without one.
        buffer.insert(std::u16string(Planning::keyword(*kind)) + u" ");
        const auto extra = Timestamps::endTimeExtra(endTime);
        const bool closed = *kind == PlanningKind::closed;
        // A CLOSED stamp gets its time of day even when `withTime` is false.
        const std::u16string stamp = formatTimestamp(buffer, *time, withTime || closed, closed, extra);
        buffer.insertBeforeMarkers(stamp);
        // schedule reads this to find the stamp again, so it must be exactly the text just
        // inserted.
        buffer.lastInsertedTimestamp = stamp;
        // Older items may follow the new stamp on the line; at the end of the line a space would
        // only trail.
        if (!buffer.eolp()) buffer.insert(u" ");
    });
}

void recordPlanningChange(EmacsBuffer& buffer, PlanningKind kind, const std::u16string& oldStamp,
                          const std::optional<std::u16string>& newStamp,
                          const std::map<std::u16string, std::u16string>& answers) {
    // Changes to CLOSED are not logged here.
    if (kind == PlanningKind::closed) return;
    logPlanningChange(buffer, kind == PlanningKind::deadline ? u"DEADLINE" : u"SCHEDULED", oldStamp, newStamp,
                      answers);
}

void removePlanning(EmacsBuffer& buffer, PlanningKind kind) {
    // The planning line decides: when it lacks the kind, stamps elsewhere in the entry are left
    // alone too.
    if (!planningValue(buffer, kind)) return;
    buffer.saveExcursion([&] {
        std::int64_t h = 0;
        try {
            h = buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            return;
        }
        buffer.outlineNextHeading();
        const std::u16string pattern =
            u"\\b" + EmacsBuffer::regexEscape(Planning::keyword(kind)) + u" +<[^>\\n]+>[ \\t]*";
        // Searching from the end of the entry back to the heading means a deletion never shifts
        // the text still to be searched.
        while (const auto m = buffer.searchBackward(pattern, h)) {
            buffer.deleteRegion((*m)[0]->start, (*m)[0]->end);
            buffer.setPoint((*m)[0]->start);
            const std::int64_t p = buffer.point();
            const std::int64_t ls = buffer.lineStart(p);
            const std::int64_t le = buffer.lineEnd(p);
            bool textBefore = false;
            for (std::int64_t i = ls; i < p; ++i)
                if (!isBlank(buffer.unitAt(i)) && buffer.unitAt(i) != u'\r') textBefore = true;
            bool lineBlank = true;
            // A carriage return counts as blank only as the last unit of the line, so an emptied
            // line ending in CR LF is still recognised.
            for (std::int64_t i = ls; i < le; ++i)
                if (!isBlank(buffer.unitAt(i)) && !(buffer.unitAt(i) == u'\r' && i + 1 == le)) lineBlank = false;
            if (textBefore && p > 0 && buffer.unitAt(p - 1) == u' ') {
                buffer.deleteRegion(p - 1, p);
            } else if (lineBlank) {
                // The newline goes with the emptied line; the min covers a last line that has
                // none.
                buffer.deleteRegion(ls, std::min(le + 1, buffer.length()));
            }
        }
    });
}

void schedule(EmacsBuffer& buffer, PlanningKind kind, std::u16string_view answer,
              const std::map<std::u16string, std::u16string>& answers) {
    buffer.saveExcursion([&] {
        // Read before addPlanningInfo runs, which removes this stamp.
        const auto old = planningValue(buffer, kind);
        // The match also takes a second cookie after the repeater: "2024-01-05 Fri +1w -2d" yields
        // "+1w -2d". The hyphens inside the date do not match, as no unit letter follows their
        // digits.
        std::optional<std::u16string> repeater;
        if (old)
            if (const auto m =
                    EmacsBuffer::regex(u"([.+-]+[0-9]+[hdwmy](?:[/ ][-+]?[0-9]+[hdwmy])?)")->search(*old))
                repeater = std::u16string(m->group(*old, 1));
        const auto defaultDate = dateDefault(buffer, planningDefault(buffer, kind));
        const auto read = ReadDate::read(answer, defaultDate, buffer.now, buffer.calendar);
        const auto date = read.components(buffer.calendar);
        // Thrown before the first edit, so the entry is unchanged when the date cannot be used.
        if (!date) throw TimestampOutOfRange();
        const TimeComponents time{date->year, date->month, date->day, date->hour, date->minute};
        // Cleared so that a value found below can only come from the addPlanningInfo call that
        // follows.
        buffer.lastInsertedTimestamp.reset();
        // Setting a date also takes the CLOSED stamp off the planning line.
        addPlanningInfo(buffer, kind, time, read.timeGiven, read.endTime, {PlanningKind::closed});

        if (repeater && buffer.lastInsertedTimestamp) {
            buffer.saveExcursion([&] {
                const std::int64_t heading = buffer.backToHeading();
                std::int64_t bound = buffer.lineEnd(heading);
                // Extends the search over the line below the heading, where the stamp was just
                // written.
                if (bound < buffer.length()) bound = buffer.lineEnd(bound + 1);
                const std::u16string literal = EmacsBuffer::regexEscape(std::u16string(Planning::keyword(kind)) +
                                                                        u" " + *buffer.lastInsertedTimestamp);
                if (const auto m = buffer.searchForward(literal, bound)) {
                    // One unit before the end of the match is just inside the closing bracket, so
                    // "<2024-01-12 Fri>" becomes "<2024-01-12 Fri +1w>".
                    buffer.setPoint((*m)[0]->end - 1);
                    buffer.insert(u" " + *repeater);
                }
            });
        }
        if (old && buffer.lastInsertedTimestamp) {
            // planningValue returns the text without brackets, while the inserted stamp has them.
            const std::u16string before = u"<" + *old + u">";
            if (before != *buffer.lastInsertedTimestamp)
                recordPlanningChange(buffer, kind, before, buffer.lastInsertedTimestamp, answers);
        }
    });
}

} // namespace quivane
