/*
 * Inserts and updates timestamps, sets and removes planning dates, shifts the stamp at the caret
 * and measures the span of a range. A command that needs a date runs twice: without an answer it
 * works out the prompt's defaults on a scratch buffer, and with one it makes the change inside
 * commitBuffer. The checks for whether a command applies read as little text as they can.
 * Evaluating a range reports its length as a message, except on a clock line, which is updated in
 * the text.
 */
#include "OrgCore/Commands/Time/TimestampCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/UnitWalk.h"
#include "OrgCore/Commands/Time/Planning.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {

namespace {

// Two stamps joined by one to three dashes. Either bracket kind is accepted on each side, and the
// groups hold the contents without brackets, so their lengths can be compared directly.
constexpr std::u16string_view lineRangePattern =
    u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*?)[\\]>]--?-?[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*?)[\\]>]";

// A throw-away buffer for tests and prompts: default settings and options,
// the context's time and calendar.
std::unique_ptr<EmacsBuffer> scratch(const EditContext& context) {
    return std::make_unique<EmacsBuffer>(context.sharedText(), context.caret(), OrgSettings::defaults(),
                                         EditingOptions::org(), context.now(), context.calendar());
}

// Whether a heading's line is the caret's or one above it, read upwards
// from the caret's line: asked at every C-c, whose hints hold scheduling, it
// never makes the whole text of a large file, and above the caret it looks
// only at lines that begin with a star, since in a file of no headings it
// reads all the way to the top.
bool inEntry(const EditContext& context) {
    UnitWalk walk(context);
    std::int64_t line = context.lineStart(context.caret());
    // The caret's own line is tested first, because the walk below starts with the lines above it.
    if (walk.headingAt(line)) return true;
    // Every line of a table begins with a bar or a formula line's "#+"
    // after its blanks, never with a star: the walk starts above the table
    // the caret is in, which may be a million rows long.
    for (SyntaxNode node = context.tree().root();;) {
        // Descends from the root through the nodes that hold the line until a table is met or no
        // child holds it.
        const auto next = node.childContaining(line);
        if (!next) break;
        if (next->kind() == SyntaxKind::table) {
            line = std::min(line, next->offset());
            break;
        }
        node = *next;
    }
    // A star at the line start is no proof of a heading, since bold text can begin a line too, so
    // each candidate is checked. A negative start means that no such line is left.
    for (std::int64_t s = walk.previousLineStartingWith(line, u'*'); s >= 0;
         s = walk.previousLineStartingWith(s, u'*'))
        if (walk.headingAt(s)) return true;
    return false;
}

// A timestamp lies on one line: that line alone is read, since shifted
// arrows ask this at every key.
bool timestampAtCaret(const EditContext& context) {
    // The buffer holds the one line, so the caret is made relative to it: with a line starting at
    // 500, a caret at 512 becomes point 12.
    EditContext::Line line = context.line(context.caret());
    EmacsBuffer buffer(std::make_shared<const std::u16string>(std::move(line.units)), context.caret() - line.start,
                       OrgSettings::defaults(), EditingOptions::org(), context.now(), context.calendar());
    return atTimestamp(buffer).has_value();
}

TimeComponents componentsOf(const ReadDate::Answer& answer, const CalendarContext& calendar) {
    const auto date = answer.components(calendar);
    // A date without calendar components is refused here, before the callers in this code delete
    // or insert text.
    if (!date) throw TimestampOutOfRange();
    return {date->year, date->month, date->day, date->hour, date->minute};
}

PlanningKind kindOf(bool deadline) { return deadline ? PlanningKind::deadline : PlanningKind::scheduled; }

} // namespace

// Replaces the stamp at point, or inserts a new one when there is none. What is needed from the
// old stamp, its date as the default and its repeater, is read before it is deleted.
void timestampCommand(EmacsBuffer& buffer, std::u16string_view answer, bool inactive) {
    const auto t = timestampForUpdate(buffer);
    std::optional<Instant> defaultDate;
    std::optional<std::u16string> repeater;
    if (t) {
        defaultDate = dateDefault(buffer, t);
        // Collects a run of marks such as "+1w -3d". The date itself does not match, as its digits
        // are followed by a dash or a blank and not by a unit letter.
        if (const auto m = EmacsBuffer::regex(u"([.+-]+[0-9]+[hdwmy] ?)+")->search(*t))
            repeater = std::u16string(m->group(*t, 0));
    }
    const auto read = ReadDate::read(answer, defaultDate, buffer.now, buffer.calendar);
    const TimeComponents time = componentsOf(read, buffer.calendar);
    const auto extra = Timestamps::endTimeExtra(read.endTime);

    auto m = atTimestamp(buffer);
    // A stamp to update was found, but point is not on it: stepping over dashes reaches the second
    // stamp of a range when point stands at the "--".
    if (t && !m) {
        buffer.skipForward(UnitSet(u"-"));
        m = atTimestamp(buffer);
    }
    const std::u16string stamp = formatTimestamp(buffer, time, read.timeGiven, inactive, extra);
    if (m) {
        const TextRange whole = *m->match[0];
        buffer.deleteRegion(whole.start, whole.end);
        buffer.setPoint(whole.start);
    }
    buffer.insertBeforeMarkers(stamp);
    buffer.lastInsertedTimestamp = stamp;
    if (m && repeater) {
        // Point is behind the new stamp, so one step back lies before its closing bracket: a stamp
        // ending in "Mon>" comes to end in "Mon +1w>". The remembered stamp does not include the
        // repeater.
        buffer.setPoint(buffer.point() - 1);
        buffer.insert(u" " + *repeater);
    }
}

CommandStep InsertTimestamp::run(const EditContext& context) const {
    const auto answer = context.answer(u"date");
    auto buffer = scratch(context);
    const auto update = timestampForUpdate(*buffer);
    if (!answer) {
        Prompt prompt;
        prompt.key = u"date";
        prompt.message = u"Date+time:";
        if (update)
            if (auto compact = Timestamps::compactTimeOfDay(*update)) prompt.initial = *compact;
        prompt.requireMatch = true;
        prompt.date = Prompt::DateRead{dateDefault(*buffer, update), inactive_};
        return CommandStep::prompt(std::move(prompt));
    }
    const auto& last = context.lastCommand();
    // A second timestamp command in a row turns the stamp into a range by adding "--" and another
    // stamp. A stamp must still be found at the caret, or the dashes would be written where there
    // is nothing to extend.
    const bool extend = last && (*last == u"org.timestamp.active" || *last == u"org.timestamp.inactive") && update;
    const bool inactive = inactive_;
    if (extend)
        return commitBuffer(context, [&](EmacsBuffer& b) {
            // The stamp just inserted supplies the default date for the second one, so it is read
            // before the buffer changes.
            const auto defaultDate = dateDefault(b, timestampForUpdate(b));
            const auto read = ReadDate::read(*answer, defaultDate, b.now, b.calendar);
            const TimeComponents time = componentsOf(read, b.calendar);
            const std::u16string stamp = formatTimestamp(b, time, read.timeGiven, inactive);
            b.insert(u"--");
            b.insertBeforeMarkers(stamp);
            b.lastInsertedTimestamp = stamp;
        });
    return commitBuffer(context, [&](EmacsBuffer& b) { timestampCommand(b, *answer, inactive); });
}

bool SetPlanning::applies(const EditContext& context) const { return inEntry(context); }

CommandStep SetPlanning::run(const EditContext& context) const {
    // Tested again although applies asks the same, so that a direct call before the first heading
    // fails with a message and shows no prompt.
    if (!inEntry(context)) return CommandStep::failed(u"Before first headline");
    const PlanningKind kind = kindOf(deadline_);
    if (const auto answer = context.answer(u"date")) {
        const auto& answers = context.answers();
        // The full set of answers goes along with the date, so schedule can look up others that it
        // needs.
        return commitBuffer(context, [&](EmacsBuffer& b) { schedule(b, kind, *answer, answers); });
    }
    auto buffer = scratch(context);
    const auto value = planningDefault(*buffer, kind);
    Prompt prompt;
    prompt.key = u"date";
    prompt.message = deadline_ ? u"DEADLINE:" : u"SCHEDULED:";
    // An existing planning date supplies the default, and its time of day is put into the prompt
    // so that it is kept unless changed.
    if (value)
        if (auto compact = Timestamps::compactTimeOfDay(*value)) prompt.initial = *compact;
    prompt.requireMatch = true;
    prompt.date = Prompt::DateRead{dateDefault(*buffer, value), false};
    return CommandStep::prompt(std::move(prompt));
}

bool RemovePlanning::applies(const EditContext& context) const { return inEntry(context); }

CommandStep RemovePlanning::run(const EditContext& context) const {
    const PlanningKind kind = kindOf(deadline_);
    const auto& answers = context.answers();
    return commitBuffer(context, [&](EmacsBuffer& b) {
        // The old value is recorded before the removal, while it can still be read. It comes
        // without brackets, so they are added, and the empty new value marks a removal. Without an
        // old value nothing is recorded.
        if (const auto value = planningValue(b, kind)) recordPlanningChange(b, kind, u"<" + *value + u">", std::nullopt, answers);
        removePlanning(b, kind);
    });
}

bool ShiftTimestamp::applies(const EditContext& context) const { return timestampAtCaret(context); }

CommandStep ShiftTimestamp::run(const EditContext& context) const {
    const std::int64_t n = up_ ? 1 : -1;
    // No unit is given here, unlike in the day command below, which fixes it to the day wherever
    // in the stamp the caret is.
    return commitBuffer(context, [&](EmacsBuffer& b) { changeTimestamp(b, n, std::nullopt, true, false, true); });
}

bool ShiftTimestampDay::applies(const EditContext& context) const { return timestampAtCaret(context); }

CommandStep ShiftTimestampDay::run(const EditContext& context) const {
    const std::int64_t n = later_ ? 1 : -1;
    return commitBuffer(context,
                        [&](EmacsBuffer& b) { changeTimestamp(b, n, TimestampUnit::day, true, false, true); });
}

CommandStep EvaluateTimeRange::run(const EditContext& context) const {
    auto buffer = scratch(context);
    const std::int64_t caret = std::clamp<std::int64_t>(context.caret(), 0, buffer->length());
    const std::int64_t lineStart = buffer->lineStart(caret);
    if (buffer->matchAt(u"^[ \\t]*CLOCK:", lineStart))
        return commitBuffer(context, [](EmacsBuffer& b) { clockUpdateTime(b); });

    const std::int64_t lineEnd = std::min(buffer->lineEnd(caret) + 1, buffer->length());
    const std::u16string_view line = buffer->slice(lineStart, lineEnd);
    const auto matches = EmacsBuffer::regex(lineRangePattern)->findAll(line);
    if (matches.empty()) return CommandStep::failed(u"Not at a timestamp range, and none found in current line");
    // The first range of the line is the fallback; one that the caret touches, ends included, is
    // preferred. Matches count from the line start, which is therefore added before the
    // comparison.
    const Regex::Match* chosen = &matches.front();
    for (const auto& m : matches)
        if (lineStart + m.start() <= caret && caret <= lineStart + m.end()) {
            chosen = &m;
            break;
        }
    const std::u16string_view a = chosen->group(line, 1);
    const std::u16string_view b = chosen->group(line, 2);
    // A date with a three-letter day name has 14 units and one with "10:00" added has 20, so more
    // than 15 is taken as having a time. One such stamp is enough.
    const bool withTime = a.size() > 15 || b.size() > 15;
    const auto seconds = [&](std::u16string_view text) -> std::int64_t {
        const auto moment = timestampInstant(context.calendar(), text);
        return moment ? moment->time_since_epoch().count() / 1000 : 0;
    };
    std::int64_t d = seconds(b) - seconds(a);
    // The order of the two stamps does not matter, as the length is reported without a sign.
    if (d < 0) d = -d;
    std::int64_t days = 0, hours = 0, minutes = 0;
    if (withTime) {
        days = d / 86400;
        hours = (d % 86400) / 3600;
        minutes = (d % 3600) / 60;
    } else {
        // Rounds to the nearest day, because a change of clocks makes a day 23 or 25 hours long:
        // 82800 seconds would give 0 when cut off, but with half a day added gives 1.
        days = (d + 43200) / 86400;
    }
    std::u16string message;
    // Parts that are zero are left out, so 90000 seconds read "1 day 1 hour ". Two equal moments
    // give an empty message.
    const auto part = [&](std::int64_t value, std::u16string_view unit) {
        if (value <= 0) return;
        message += u16(std::to_string(value)) + u" " + std::u16string(unit) + (value == 1 ? u"" : u"s") + u" ";
    };
    part(days, u"day");
    part(hours, u"hour");
    part(minutes, u"minute");
    EditResult result;
    result.baseRevision = context.revision();
    result.effects.push_back(Effect::message(message));
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
