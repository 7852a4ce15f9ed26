/*
 * Edits CLOCK lines in an entry's text through an EmacsBuffer. Clocking in switches the keyword,
 * finds or makes the place for the line and writes the start stamp there. Clocking out and
 * cancelling find that line again by its stamp text, so no state of a running clock is stored
 * here. The drawer setting decides both where a new line goes and which emptied drawers clockOut
 * clears away. Several helpers move point and read the entry from it, so the order of calls
 * matters.
 */
#include "OrgCore/Commands/Clock/Clock.h"

#include <algorithm>
#include <vector>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/StateLogging.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

constexpr std::u16string_view planningPattern = u"^[ \\t]*(CLOSED|DEADLINE|SCHEDULED):";
// The lines between the two markers must read as ":key: value"; a drawer holding anything else
// does not match and is not stepped over.
constexpr std::u16string_view propertyDrawerPattern =
    u"^[ \\t]*:PROPERTIES:[ \\t]*\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\n)*?[ \\t]*:END:[ \\t]*$";

std::u16string_view trimmed(std::u16string_view s, std::u16string_view set) {
    const auto first = s.find_first_not_of(set);
    if (first == std::u16string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

std::u16string_view trimBlanks(std::u16string_view s) {
    return trimmed(s, u" \t");
}

std::u16string asciiUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// An absent or empty log drawer setting and the plain "t" all come out as LOGBOOK, so callers get
// a usable name in each of these cases.
std::u16string logDrawerName(EmacsBuffer& buffer) {
    const auto drawer = logSettings(buffer).drawer;
    if (!drawer || drawer->empty() || *drawer == u"t") return u"LOGBOOK";
    return *drawer;
}

// The start of the line after `at`'s line, or the end of the text.
std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t at) {
    // A last line without a line feed has no next line, so the result may not be a line start;
    // callers that need one check bolp() afterwards.
    const std::int64_t end = buffer.lineEnd(at);
    return end < buffer.length() ? end + 1 : end;
}

// From the heading at point, past one planning line and one property drawer:
// where a new drawer goes. Point ends there.
std::int64_t afterMetadata(EmacsBuffer& buffer, std::int64_t heading) {
    buffer.setPoint(nextLineStart(buffer, heading));
    // The bolp() test matters when the heading is the last line and has no line feed: point is
    // then still on the heading, and nothing below it can be skipped.
    if (buffer.bolp() && buffer.point() < buffer.length() && buffer.lookingAt(planningPattern))
        buffer.setPoint(nextLineStart(buffer, buffer.point()));
    if (buffer.bolp() && buffer.point() < buffer.length())
        if (auto drawer = buffer.looking(propertyDrawerPattern, true, false))
            buffer.setPoint(nextLineStart(buffer, (*drawer)[0]->end));
    return buffer.point();
}

std::u16string stampOf(const EmacsBuffer& buffer, Instant instant) {
    const auto c = buffer.calendar.components(instant);
    return formatTimestamp(buffer, TimeComponents{c.year, c.month, c.day, c.hour, c.minute}, true, true);
}

} // namespace

// --- The clock drawer ---

std::optional<ClockDrawer> Clock::interpret(std::u16string_view value, std::u16string_view logDrawer) {
    // The order of the tests decides: "nil" and "t" are taken before names, and digits before
    // names. So "3" becomes a count of 3, " CLOCKS " the drawer CLOCKS, and digits that
    // parseDigits gives no value for a count of 0.
    const auto text = trimBlanks(value);
    if (text == u"nil") return ClockDrawer::noDrawer();
    if (text == u"t") return ClockDrawer::named(std::u16string(logDrawer));
    if (text.empty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return ClockDrawer::counted(parseDigits(text).value_or(0));
    return ClockDrawer::named(std::u16string(text));
}

ClockDrawer clockIntoDrawer(EmacsBuffer& buffer) {
    const std::u16string log = logDrawerName(buffer);
    // An empty property text interprets to nothing and falls through to the option, just as if the
    // property were absent.
    if (auto property = inheritedProperty(buffer, u"CLOCK_INTO_DRAWER"))
        if (auto setting = Clock::interpret(property->value, log)) return *setting;
    if (const auto& option = buffer.options().clockIntoDrawer)
        if (auto setting = Clock::interpret(*option, log)) return *setting;
    return ClockDrawer::named(log);
}

std::optional<std::u16string> clockDrawerName(EmacsBuffer& buffer, const ClockDrawer& setting) {
    switch (setting.kind) {
    case ClockDrawer::Kind::named:
        return setting.name;
    case ClockDrawer::Kind::count:
        // A count carries no name of its own, so the gathered lines go into the log drawer.
        return logDrawerName(buffer);
    case ClockDrawer::Kind::none:
        break;
    }
    return std::nullopt;
}

// Tries three places in turn: the top of an existing drawer, a fresh spot below the planning line
// and property drawer, or the entry's loose CLOCK lines, which stay loose or get gathered. Point
// ends where the caller inserts a whole new line.
void clockFindPosition(EmacsBuffer& buffer) {
    const std::int64_t heading = buffer.backToHeading();
    const std::int64_t end = entryEnd(buffer);
    const ClockDrawer setting = clockIntoDrawer(buffer);
    const auto drawer = clockDrawerName(buffer, setting);

    // An existing drawer takes the line as its first.
    if (drawer) {
        buffer.setPoint(heading);
        const std::u16string pattern = u"^[ \\t]*:" + EmacsBuffer::regexEscape(*drawer) + u":[ \\t]*$";
        while (auto m = buffer.searchForward(pattern, end)) {
            const std::int64_t line = buffer.lineStart((*m)[0]->start);
            // The pattern also matches text that merely looks like a drawer, such as a line inside
            // a block, so the parsed element has the last word.
            const auto element = elementAt(buffer, line);
            if (element && element->kind == SyntaxKind::drawer) {
                buffer.setPoint(nextLineStart(buffer, line));
                return;
            }
        }
    }

    // The entry's own CLOCK lines, the last one first.
    std::vector<std::int64_t> clocks;
    // The drawer search may have moved point down the entry, so the second search starts again
    // from the heading.
    buffer.setPoint(heading);
    while (auto m = buffer.searchForward(u"^[ \\t]*CLOCK:", end)) {
        const std::int64_t line = buffer.lineStart((*m)[0]->start);
        const auto element = elementAt(buffer, line);
        if (element && element->kind == SyntaxKind::clock) clocks.push_back(line);
    }
    // Reversed, the list runs from the bottom of the entry to the top. Deleting in that order
    // keeps the positions still to be visited valid, and clocks.back() is the topmost line.
    std::reverse(clocks.begin(), clocks.end());
    const auto count = static_cast<std::int64_t>(clocks.size());
    const bool loose = setting.kind == ClockDrawer::Kind::none;

    if (clocks.empty()) {
        afterMetadata(buffer, heading);
        // An entry that ends the text without a line feed needs one first, or the new line would
        // join its last line.
        if (!buffer.bolp()) buffer.insertBeforeMarkers(u"\n");
        // A count above 1 leaves the first CLOCK line loose; a count of 1 or 0 makes the drawer at
        // once.
        if (loose || (setting.kind == ClockDrawer::Kind::count && setting.count > 1)) return;
        const std::int64_t at = buffer.point();
        buffer.insert(u":" + *drawer + u":\n:END:\n");
        // The 3 covers the two colons and the line feed of the opening line: for LOGBOOK point
        // lands 7 + 3 = 10 units on, at the start of ":END:".
        buffer.setPoint(at + static_cast<std::int64_t>(drawer->size()) + 3);
        return;
    }
    // The line about to be written counts too. With a setting of 3 and one line present, 1 + 1 < 3
    // keeps things loose; with two present, 2 + 1 < 3 fails and all are gathered.
    if (loose || (setting.kind == ClockDrawer::Kind::count && count + 1 < setting.count)) {
        // The topmost loose line, so the new one is written above it.
        buffer.setPoint(clocks.back());
        return;
    }

    // Gather the loose lines into a new drawer, newest on top. The insertion
    // point follows the deletions through a marker.
    const auto insertion = buffer.marker(afterMetadata(buffer, heading), false);
    std::vector<std::u16string> kept;
    for (const std::int64_t at : clocks) {
        buffer.setPoint(at);
        // Backs over the blank lines above the CLOCK line so that they are deleted with it and
        // leave no gap. The region then starts on the line after the last non-blank text, or at 0
        // when there is none.
        buffer.skipBackward(EmacsBuffer::whitespace());
        const std::int64_t from = buffer.point() > 0 ? nextLineStart(buffer, buffer.point() - 1) : 0;
        const std::int64_t to = nextLineStart(buffer, at);
        // The text is copied before the deletion, with its indentation and line feed removed.
        kept.emplace_back(trimmed(buffer.slice(at, to), u" \t\n\r"));
        buffer.deleteRegion(std::min(from, at), to);
    }
    std::u16string body;
    for (const auto& line : kept)
        body += (body.empty() ? u"" : u"\n") + line;
    const std::int64_t at = insertion->position;
    buffer.release(insertion);
    buffer.setPoint(at);
    // The body and the closing line go in first and the opening line is then put in front of them
    // at the same position. Point ends after the opening line, so the next CLOCK line becomes the
    // first in the drawer.
    buffer.insert(body + u"\n:END:\n");
    buffer.setPoint(at);
    const std::u16string open = u":" + *drawer + u":\n";
    buffer.insert(open);
    buffer.setPoint(at + static_cast<std::int64_t>(open.size()));
}

// Works on whole minutes within the hour. With a step of 5, 09:32 gives 09:30 and 09:33 gives
// 09:35; as a start, 09:35 would lie ahead of now, so one step is taken off and 09:30 remains. A
// step of 0 or less turns rounding off.
Instant clockTime(const EmacsBuffer& buffer, bool past) {
    const std::int64_t r = buffer.options().clockRoundingMinutes;
    if (r <= 0) return buffer.now;
    const auto c = buffer.calendar.components(buffer.now);
    // Halves go to the even neighbour.
    std::int64_t q = c.minute / r;
    const std::int64_t rest = c.minute % r;
    // A tie needs an even step: at 10 minutes, 09:25 has q = 2 and stays at 09:20, while 09:35 has
    // q = 3 and goes up to 09:40.
    if (2 * rest > r || (2 * rest == r && q % 2 != 0)) ++q;
    // The minute passed can be 60, as for 10:58 with a step of 5, where q becomes 12. If the
    // calendar gives no instant for the fields, the unrounded time is used.
    const auto rounded = buffer.calendar.instant(c.year, c.month, c.day, c.hour, q * r);
    if (!rounded) return buffer.now;
    // The comparison is strict, so a start that rounds exactly to now also goes one step back.
    if (!past || *rounded < buffer.now) return *rounded;
    return *rounded - std::chrono::minutes(r);
}

std::optional<std::int64_t> runningClockLine(EmacsBuffer& buffer, std::u16string_view start) {
    // Searches the text from its beginning, whatever entry point is in. The pattern allows only
    // blanks after the bracket, so a closed line with the same start is not taken for a running
    // one.
    return buffer.saveExcursion([&]() -> std::optional<std::int64_t> {
        buffer.setPoint(0);
        const std::u16string pattern =
            u"^[ \\t]*CLOCK: \\[" + EmacsBuffer::regexEscape(start) + u"\\][ \\t]*$";
        if (auto m = buffer.searchForward(pattern)) return buffer.lineStart((*m)[0]->start);
        return std::nullopt;
    });
}

void removeEmptyDrawer(EmacsBuffer& buffer, std::int64_t at) {
    // The caller may have just deleted text, so the position is first brought back into range.
    at = std::clamp<std::int64_t>(at, 0, buffer.length());
    const std::int64_t start = buffer.lineStart(at);
    const std::int64_t end = buffer.lineEnd(at);
    const auto opening = trimBlanks(buffer.slice(start, buffer.lineContentEnd(start)));
    static const Regex drawerLine(u"^:[\\w-]+:$");
    if (!drawerLine.matchesWhole(opening)) return;
    // ":END:" itself fits the drawer pattern and must not count as an opening line. An opening
    // line that ends the text has no closing line to check.
    if (asciiUpper(opening) == u":END:" || end >= buffer.length()) return;
    const std::int64_t closeStart = end + 1;
    const std::int64_t closeEnd = buffer.lineEnd(closeStart);
    if (asciiUpper(trimBlanks(buffer.slice(closeStart, buffer.lineContentEnd(closeStart)))) != u":END:")
        return;
    // Both lines go, with the line feed after the closing one if there is one, so no blank line is
    // left behind.
    buffer.deleteRegion(start, closeEnd < buffer.length() ? closeEnd + 1 : closeEnd);
}

void removeEmptyClockDrawer(EmacsBuffer& buffer) {
    buffer.saveExcursion([&] {
        try {
            buffer.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            // Before the first heading there is no entry to tidy, and the error would otherwise
            // stop a clock-out that has already done its work.
            return;
        }
        const ClockDrawer setting = clockIntoDrawer(buffer);
        const auto drawer = clockDrawerName(buffer, setting);
        if (!drawer) return;
        const std::int64_t heading = buffer.point();
        // The end follows the deletions, so that a drawer of the next
        // subtree never comes within reach.
        const auto bound = buffer.marker(buffer.endOfSubtree(true), false);
        buffer.setPoint(heading);
        const std::u16string pattern = u"^[ \\t]*:" + EmacsBuffer::regexEscape(*drawer) + u":[ \\t]*$";
        // The match end lies on the opening line, which is what removeEmptyDrawer expects. A
        // drawer with content is left alone and the search carries on below it.
        while (auto m = buffer.searchForward(pattern, bound->position, true))
            removeEmptyDrawer(buffer, (*m)[0]->end);
        buffer.release(bound);
    });
}

// --- Clocking in, out and cancelling ---

void switchToClockInState(EmacsBuffer& buffer, const std::map<std::u16string, std::u16string>& answers) {
    const auto& state = buffer.options().clockInSwitchToState;
    if (!state || state->empty()) return;
    buffer.saveExcursion([&] {
        buffer.backToHeading();
        const auto current = todoKeyword(buffer);
        if (current == *state) return;
        // An unknown keyword is refused before the heading is touched.
        const auto keywords = buffer.keywordsInOrder();
        if (std::find(keywords.begin(), keywords.end(), *state) == keywords.end())
            throw EmacsBuffer::UserError(u"State `" + *state + u"' not valid in this file");
        // A blocked change is passed over in silence: the clock still starts and the keyword stays
        // as it was.
        if (todoBlockedMessage(buffer, current, *state)) return;
        setTodoKeyword(buffer, *state);
        // The clock never stops to ask for a note.
        auto withNote = answers;
        // try_emplace leaves a note the caller already supplied in place and adds the empty one
        // only when none is there.
        withNote.try_emplace(u"note", u"");
        afterTodoChange(buffer, current, withNote);
    });
}

std::u16string clockIn(EmacsBuffer& buffer, const std::map<std::u16string, std::u16string>& answers) {
    return buffer.saveExcursion([&] {
        // At the very end of the text, on a line that is not a heading, point moves to the line
        // before; the lower bound of 0 covers a text of a single line.
        if (buffer.point() == buffer.length() && !buffer.headingLevel(buffer.lineStart(buffer.point())))
            buffer.setPoint(
                buffer.lineStart(std::max<std::int64_t>(buffer.lineStart(buffer.point()) - 1, 0)));
        // The switch comes first because the new keyword and its log entry can shift the text; a
        // position found earlier might no longer fit.
        switchToClockInState(buffer, answers);
        clockFindPosition(buffer);
        // The line feed goes in first and point steps back before it, so the CLOCK text fills a
        // line of its own and whatever stood here moves down.
        buffer.insertBeforeMarkers(u"\n");
        buffer.setPoint(buffer.point() - 1);
        buffer.insertBeforeMarkers(u"CLOCK: ");
        const std::u16string stamp = stampOf(buffer, clockTime(buffer, true));
        buffer.insertBeforeMarkers(stamp);
        buffer.lastInsertedTimestamp = stamp;
        // Without its brackets the stamp is in the form runningClockLine looks for, such as
        // "2024-05-01 Wed 09:30".
        return stamp.substr(1, stamp.size() - 2);
    });
}

void clockOut(EmacsBuffer& buffer, std::u16string_view start) {
    const auto line = runningClockLine(buffer, start);
    if (!line) throw EmacsBuffer::UserError(std::u16string(clockStartGone));
    buffer.setPoint(*line);
    const auto head = buffer.lookingAt(u"[ \\t]*CLOCK: \\[([^\\]]+)\\]");
    if (!head) throw EmacsBuffer::UserError(std::u16string(clockStartGone));
    // Blanks after the start stamp would otherwise end up behind the duration, since the rest is
    // inserted right at the bracket.
    buffer.deleteRegion((*head)[0]->end, buffer.lineContentEnd(*line));
    buffer.setPoint((*head)[0]->end);
    buffer.insert(u"--");
    const std::u16string stamp = stampOf(buffer, clockTime(buffer, false));
    buffer.insertBeforeMarkers(stamp);
    buffer.lastInsertedTimestamp = stamp;

    // The duration is taken from the two stamps as written, not from the clock itself, so it
    // agrees with what the line shows, rounding included.
    const auto from = timestampInstant(buffer.calendar, start);
    const auto to = timestampInstant(buffer.calendar, std::u16string_view(stamp).substr(1, stamp.size() - 2));
    if (!from || !to) throw EmacsBuffer::UserError(std::u16string(clockStartGone));
    // From 09:30 to 10:35 is 3900 seconds: h is 1, m is (3900 - 3600) / 60 = 5, and the padded
    // hour gives " =>  1:05". Five minutes backwards, -300 seconds, gives " => -0:05".
    const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(*to - *from).count();
    const std::int64_t magnitude = s < 0 ? -s : s;
    const std::int64_t h = magnitude / 3600;
    const std::int64_t m = (magnitude - 3600 * h) / 60;
    // A clock that ends before it starts (the zone or the system clock moved)
    // keeps its sign rather than a wrapped, plausible-looking time.
    std::u16string duration = u" => ";
    if (s < 0) {
        duration += u"-" + decimalText(h) + u":" + decimalText(m, 2);
        buffer.message = u"The clock ends before it starts; its time is negative";
    } else {
        duration += (h < 10 ? u" " : u"") + decimalText(h) + u":" + decimalText(m, 2);
    }
    buffer.insert(duration);

    std::int64_t place = *line;
    if (buffer.options().clockOutRemoveZeroTimeClocks && h == 0 && m == 0) {
        // The line has grown since it was found, so its end is looked up again.
        const std::int64_t end = buffer.lineEnd(*line);
        buffer.deleteRegion(*line, end < buffer.length() ? end + 1 : end);
        // One position back is the end of the line above, which keeps point in the same entry even
        // when the next line is already another heading.
        place = std::max<std::int64_t>(*line - 1, 0);
    }
    buffer.setPoint(std::min(place, buffer.length()));
    removeEmptyClockDrawer(buffer);
}

void clockCancel(EmacsBuffer& buffer, std::u16string_view start) {
    const auto line = runningClockLine(buffer, start);
    if (!line) throw EmacsBuffer::UserError(std::u16string(noActiveClock));
    // The deletion takes the line feed before the line and leaves the one after it, so `from` then
    // lies at the end of the line above. If that line opens a drawer and ":END:" now follows
    // directly, removeEmptyDrawer deletes the pair, whatever the drawer is called.
    const std::int64_t from = *line > 0 ? *line - 1 : 0;
    buffer.deleteRegion(from, buffer.lineEnd(*line));
    removeEmptyDrawer(buffer, from);
}

bool ClockIn::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep ClockIn::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(u"Before first headline");
    return commitBuffer(context, [&](EmacsBuffer& buffer) { clockIn(buffer, context.answers()); });
}

namespace {

// Whether a line starting at `at` is a heading line: stars, then a space.
bool isHeadingLine(std::u16string_view text, std::size_t at) {
    std::size_t i = at;
    while (i < text.size() && text[i] == u'*')
        ++i;
    // "**bold" is no heading, as no space follows the stars. `at` may equal the text size, which
    // also answers false.
    return i > at && i < text.size() && text[i] == u' ';
}

} // namespace

std::optional<std::u16string> ClockIn::runningStart(std::u16string_view text, std::int64_t offset) {
    // Only the entry's own lines are searched, so the buffer holds just
    // them: from its heading line to the next heading line, found the way
    // the buffer's outline motion finds them.
    const auto point =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    std::size_t heading = point;
    while (true) {
        while (heading > 0 && text[heading - 1] != u'\n')
            --heading;
        if (isHeadingLine(text, heading)) break;
        if (heading == 0) return std::nullopt;
        // Steps onto the line feed of the line above, from where the inner loop finds that line's
        // start.
        --heading;
    }
    std::size_t end = text.find(u'\n', heading);
    while (end != std::u16string_view::npos && !isHeadingLine(text, end + 1))
        end = text.find(u'\n', end + 1);
    // The final line feed stays in the slice; without a further heading the slice runs to the end
    // of the text.
    end = end == std::u16string_view::npos ? text.size() : end + 1;
    EmacsBuffer buffer(std::u16string(text.substr(heading, end - heading)),
                       static_cast<std::int64_t>(point - heading), OrgSettings::defaults(),
                       EditingOptions::org());
    try {
        buffer.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        return std::nullopt;
    }
    const std::int64_t entry = entryEnd(buffer);
    // Only a stamp with a full date and a time counts, with nothing but blanks behind it. The
    // group leaves out the brackets, so the answer can be handed to ClockOut as its start.
    const auto m = buffer.searchForward(
        u"^[ \\t]*CLOCK: \\[([0-9]{4}-[0-9]{2}-[0-9]{2} *[^\\]\\s]+ +[012][0-9]:[0-5][0-9])\\][ \\t]*$",
        entry);
    if (!m || !(*m)[1]) return std::nullopt;
    return std::u16string(buffer.slice(*(*m)[1]));
}

CommandStep ClockOut::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        buffer.saveExcursion([&] {
            if (cancel_)
                clockCancel(buffer, start_);
            else
                clockOut(buffer, start_);
        });
    });
}

} // namespace quivane
