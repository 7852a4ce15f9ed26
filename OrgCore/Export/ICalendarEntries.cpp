/*
 * Writes the calendar text for one heading: an event for its deadline, its schedule and each
 * accepted timestamp in its title and body, then a to-do component if the options ask for one.
 * entry first gathers the shared values (id, summary, description, categories, warning time) into
 * an Entry, which vevent, valarm and vtodo then only read. The to-do path first asks includesTodo,
 * which may use blocked to look through the heading's descendants and ancestors. Text is cleaned
 * while the Entry is filled, so the writers insert it as it stands.
 */
#include <algorithm>
#include <cmath>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ICalendarExport {

using namespace ExportText;

namespace {

bool contains(const std::vector<std::u16string>& list, std::u16string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Whether a planning timestamp becomes an event, by the to-do type of its
// heading (none, "todo" or "done") and the words of the option.
bool wants(const std::vector<std::u16string>& list, const std::optional<std::u16string>& todoType) {
    if (!todoType) return contains(list, u"event-if-not-todo");
    if (*todoType == u"todo")
        return contains(list, u"event-if-todo-not-done") || contains(list, u"event-if-todo");
    return contains(list, u"event-if-todo");
}

bool hasNonSpace(const std::optional<std::u16string>& value) {
    return value && !trimSpace(*value).empty();
}

// Looks at the heading's own properties, without inheritance, and the last duplicate wins. Only
// the stored key is upper-cased, so the caller must pass key in upper case. The pointer leads into
// what properties() returns, which must therefore outlive the call.
const Property* lastOwn(const HeadingInfo& h, std::u16string_view key) {
    const Property* found = nullptr;
    for (const auto& p : h.properties())
        if (toUpperFull(p.key) == key) found = &p;
    return found;
}

// The first n Unicode scalars of a text.
std::u16string firstScalars(std::u16string_view text, std::int64_t n) {
    // Moves by whole scalars, so a surrogate pair is never split. A count of zero or less gives an
    // empty text, and one past the end gives the whole text.
    std::size_t i = 0;
    for (std::int64_t k = 0; k < n && i < text.size(); ++k) {
        std::size_t units = 1;
        scalarAt(text, i, &units);
        i += units;
    }
    return std::u16string(text.substr(0, i));
}

// A "+" repeater of at least one unit: the only kind a to-do repeats by.
bool repeats(const std::optional<Timestamp>& t) {
    return t && t->repeater && t->repeater->kind == Timestamp::RepeaterKind::cumulate &&
           t->repeater->interval.value >= 1;
}

} // namespace

std::u16string File::titleText(const SyntaxNode& heading) const {
    const auto title = heading.firstChild(SyntaxKind::title);
    return title ? std::u16string(trimBlanks(ascii.inlineText(*title, false))) : std::u16string();
}

// index, heading and body must describe the same heading: properties come from the model by index,
// while the title and timestamps come from the syntax nodes.
std::u16string File::entry(std::int64_t index, const SyntaxNode& heading, const std::vector<SyntaxNode>& body,
                           std::int64_t end) const {
    const auto& h = model->headings[std::size_t(index)];
    std::optional<std::u16string> todoType;
    // Holds the class of the state, not its keyword; it stays empty for a heading that is not a
    // to-do, which also rules out a VTODO below.
    if (h.todo) todoType = h.isDone ? u"done" : u"todo";

    Entry e;
    const auto id = h.id();
    e.uid = id ? *id : uuids();
    std::u16string summary;
    // The property is looked up only if the heading has it itself or inheritance is on for it;
    // otherwise the title serves.
    if (lastOwn(h, u"SUMMARY") || model->inherits(u"SUMMARY")) {
        const auto p = model->property(u"SUMMARY", index);
        summary = p ? p->value : titleText(heading);
    } else {
        summary = titleText(heading);
    }
    e.summary = cleanup(summary);
    if (const auto p = model->property(u"LOCATION", index)) e.location = cleanup(p->value);
    if (const auto p = model->property(u"CLASS", index)) e.klass = cleanup(p->value);
    // A DESCRIPTION property replaces the body even when it is blank; the writers then leave the
    // line out.
    if (const auto p = model->property(u"DESCRIPTION", index)) {
        e.description = cleanup(p->value);
    } else {
        // The indent narrows the text width. With 3 headline levels, a level 2 heading gets 2 and
        // a width of 70, and a level 5 heading gets 2 * (5 - 3) = 4 and a width of 68.
        const std::int64_t levels = ascii.options.headlineLevels;
        const std::int64_t indent = h.level <= levels ? 2 : 2 * (h.level - levels);
        const auto rendered = ascii.elements(body, end, text, 72 - indent);
        const auto trimmed = trimSpace(rendered);
        if (!trimmed.empty()) {
            switch (options.includeBody.kind) {
            case ICalendarOptions::Body::Kind::characters:
                // Cut before cleaning, so the count applies to the rendered text and not to what
                // cleanup makes of it.
                e.description = cleanup(firstScalars(trimmed, options.includeBody.count));
                break;
            case ICalendarOptions::Body::Kind::none:
                break;
            case ICalendarOptions::Body::Kind::all:
                e.description = cleanup(trimmed);
                break;
            }
        }
    }
    e.categories = categories(index);
    // Kept as written, unlike the values above: convert compares it with UTC and filters it as a
    // parameter value.
    if (const auto p = model->property(u"TIMEZONE", index)) e.timezone = p->value;
    if (const auto p = lastOwn(h, u"APPT_WARNTIME")) e.warnTime = parseInt64(trimBlanks(p->value));

    std::u16string out;
    if (h.deadline() && wants(options.useDeadline, todoType))
        out += vevent(e, *h.deadline(), u"DL-" + e.uid, cleanup(options.deadlineSummaryPrefix) + e.summary);
    if (h.scheduled() && wants(options.useScheduled, todoType))
        out += vevent(e, *h.scheduled(), u"SC-" + e.uid, cleanup(options.scheduledSummaryPrefix) + e.summary);

    // Title first, then body, so the stamps are numbered in text order. Planning lines are skipped
    // by timestamps, which keeps the deadline and schedule from appearing a second time.
    std::vector<std::u16string> texts = timestamps(heading.firstChild(SyntaxKind::title));
    for (const auto& b : body) {
        auto more = timestamps(b);
        texts.insert(texts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // The setting of this export wins over the general option. A word other than nil, active,
    // active-exclude-diary and inactive lets both active and inactive stamps through.
    const std::u16string mode = exportOptions.timestamps.value_or(options.withTimestamps);
    std::int64_t n = 0;
    for (const auto& t : texts) {
        // Diary expressions have no fixed date to convert, so they are dropped in every mode.
        if (t.substr(0, 3) == u"<%%") continue;
        const bool active = !t.empty() && t.front() == u'<';
        if (mode == u"nil") continue;
        if ((mode == u"active" || mode == u"active-exclude-diary") && !active) continue;
        if (mode == u"inactive" && active) continue;
        const auto scalars = toScalars(t);
        const auto limit = static_cast<std::int64_t>(scalars.size());
        const auto scanned = scanTimestamp(scalars, 0, limit);
        // The stamp, or the range of two stamps, must be the whole text.
        if (!scanned || scanned->end != limit) continue;
        // Counted only after all the checks, so a rejected stamp uses no number: if the second of
        // three is rejected, the events are TS1 and TS2.
        ++n;
        out += vevent(e, scanned->stamp, u"TS" + decimal(n) + u"-" + e.uid, e.summary);
    }
    if (todoType && includesTodo(index, *todoType)) out += vtodo(e, index, *todoType);
    return out;
}

// Values follow the order of the words in the option, and unknown words add nothing. A repeated
// value keeps its first place, so a tag equal to the category appears once.
std::u16string File::categories(std::int64_t index) const {
    const auto& h = model->headings[std::size_t(index)];
    // Tags that steer what is exported say nothing about the entry, so they are left out. The
    // filter applies to tags only, not to the category or the to-do keyword.
    const auto keep = [&](const std::u16string& tag) {
        return !contains(exportOptions.selectTags, tag) && !contains(exportOptions.excludeTags, tag);
    };
    std::vector<std::u16string> values;
    for (const auto& word : options.categories) {
        if (word == u"category") {
            if (const auto p = model->property(u"CATEGORY", index)) {
                values.push_back(p->value);
            } else if (categoryKeyword_) {
                values.push_back(*categoryKeyword_);
            } else {
                // Last resort is the name without its extension; directories stay. The slash only
                // shows whether the dot belongs to the last part: notes/work.org gives notes/work,
                // while a.d/notes and notes/.org stay whole.
                const auto slash = name.find_last_of(u'/');
                const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
                const auto dot = name.find_last_of(u'.');
                values.push_back(dot == std::u16string::npos || dot <= start ? name : name.substr(0, dot));
            }
        } else if (word == u"todo-state") {
            if (h.todo) values.push_back(*h.todo);
        } else if (word == u"local-tags") {
            for (const auto& t : h.localTags)
                if (keep(t)) values.push_back(t);
        } else if (word == u"all-tags") {
            for (const auto& t : model->tags(index))
                if (keep(t.value)) values.push_back(t.value);
        }
    }
    std::vector<std::u16string> unique;
    for (auto& v : values)
        if (!contains(unique, v)) unique.push_back(std::move(v));
    return join(unique, u",");
}

// Collects the raw text of the timestamps below a node in document order; an empty node gives an
// empty list.
std::vector<std::u16string> File::timestamps(const std::optional<SyntaxNode>& node) {
    std::vector<std::u16string> out;
    if (!node) return out;
    static const Regex logbook(u"^[ \\t]*:LOGBOOK:");
    // An explicit stack: objects and greater elements nest as deep as the
    // text does.
    std::vector<SyntaxNode> stack{*node};
    while (!stack.empty()) {
        const SyntaxNode n = std::move(stack.back());
        stack.pop_back();
        switch (n.kind()) {
        case SyntaxKind::timestamp:
            out.push_back(n.text());
            continue;
        // A node of these kinds is dropped with all it contains, as continue goes on with the
        // outer loop. Breaking out of the switch instead leads to the children being visited.
        case SyntaxKind::section:
        case SyntaxKind::heading:
        case SyntaxKind::planning:
        case SyntaxKind::propertyDrawer:
        case SyntaxKind::clock:
        case SyntaxKind::block:
        case SyntaxKind::keyword:
        case SyntaxKind::comment:
        case SyntaxKind::fixedWidth:
        case SyntaxKind::inlineTask:
            continue;
        case SyntaxKind::drawer:
            if (logbook.matchAt(n.text(), 0)) continue;
            break;
        default:
            break;
        }
        auto children = n.children();
        // Pushed in reverse so that the first child is popped first; without this the stamps would
        // come out, and be numbered, backwards.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return out;
}

// uid and summary are inserted as given, so the caller must have prefixed the one and cleaned the
// other.
std::u16string File::vevent(const Entry& entry, const Timestamp& timestamp, std::u16string_view uid,
                            std::u16string_view summary) const {
    std::u16string out = u"BEGIN:VEVENT\n" + dtstamp() + u"\nUID:" + std::u16string(uid) + u"\n";
    out += convert(timestamp, u"DTSTART", false, entry.timezone) + u"\n";
    out += convert(timestamp, u"DTEND", true, entry.timezone) + u"\n";
    // A repeater of any kind makes the event recur here, whereas vtodo accepts only those that
    // pass repeats.
    if (timestamp.repeater) out += rrule(timestamp.repeater->interval) + u"\n";
    out += u"SUMMARY:" + std::u16string(summary) + u"\n";
    if (hasNonSpace(entry.location)) out += u"LOCATION:" + *entry.location + u"\n";
    if (hasNonSpace(entry.klass)) out += u"CLASS:" + *entry.klass + u"\n";
    if (hasNonSpace(entry.description)) out += u"DESCRIPTION:" + *entry.description + u"\n";
    out += u"CATEGORIES:" + entry.categories + u"\n";
    out += valarm(entry, timestamp, summary);
    out += u"END:VEVENT\n";
    return out;
}

// Returns an empty text when no alarm is due. An event without a start hour has no moment to count
// back from, so it never gets one.
std::u16string File::valarm(const Entry& entry, const Timestamp& timestamp,
                            std::u16string_view summary) const {
    if (!timestamp.start.hour) return {};
    // A warning time of zero or less does not by itself call for an alarm; then either a positive
    // alarmTime or forceAlarm must.
    const bool noWarnTime = !entry.warnTime || *entry.warnTime < 1;
    if (noWarnTime && options.alarmTime < 1 && !options.forceAlarm) return {};
    // A nonzero warning time replaces the general one, even if negative. With alarmTime 10, a
    // warning time of 0 leaves 10 minutes, or 0 when alarms are forced.
    std::int64_t minutes = options.alarmTime;
    if (entry.warnTime && *entry.warnTime != 0)
        minutes = *entry.warnTime;
    else if (entry.warnTime && options.forceAlarm)
        minutes = 0;
    // A negative warning time fires after the start: a positive offset, as
    // a duration cannot carry a sign inside it.
    const std::u16string trigger =
        minutes < 0 ? u"TRIGGER:P0DT0H" + decimal(minutes).substr(1) : u"TRIGGER:-P0DT0H" + decimal(minutes);
    // The unit is completed here: 15 minutes end up as TRIGGER:-P0DT0H15M0S, and -10 as
    // TRIGGER:P0DT0H10M0S, substr having removed the sign.
    return u"BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:" + std::u16string(summary) + u"\n" + trigger +
           u"M0S\nEND:VALARM\n";
}

bool File::includesTodo(std::int64_t index, std::u16string_view todoType) const {
    using Kind = ICalendarOptions::IncludeTodo::Kind;
    switch (options.includeTodo.kind) {
    case Kind::none:
        return false;
    case Kind::unfinished:
        return todoType == u"todo";
    case Kind::all:
        return true;
    // Only blocking counts here, so a finished heading passes too if nothing blocks it.
    case Kind::unblocked:
        return !blocked(index);
    case Kind::keywords: {
        const auto& todo = model->headings[std::size_t(index)].todo;
        return todo && contains(options.includeTodo.keywords, *todo);
    }
    }
    return false;
}

// A heading is blocked by an unfinished to-do anywhere below it, or by an unfinished earlier
// sibling, its own or an ancestor's, under a parent marked ORDERED. An index outside the model is
// not blocked.
bool File::blocked(std::int64_t index) const {
    const auto& hs = model->headings;
    if (index < 0 || index >= static_cast<std::int64_t>(hs.size())) return false;
    const auto unfinished = [&](std::int64_t i) {
        return hs[std::size_t(i)].todo && !hs[std::size_t(i)].isDone;
    };
    const auto level = hs[std::size_t(index)].level;
    // Descendants directly follow their heading, so the scan ends at the first level that is not
    // deeper: from the first of levels 2, 3, 4, 2 it reads the 3 and the 4.
    for (auto i = index + 1; i < static_cast<std::int64_t>(hs.size()) && hs[std::size_t(i)].level > level;
         ++i)
        if (unfinished(i)) return true;
    const auto above = model->ancestors(index);
    std::int64_t child = index;
    // The climb must start at the nearest ancestor, so ancestors() has to list the outermost
    // first. child is the heading the climb came from, one step below a.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        const std::int64_t a = *it;
        // An ancestor that is no to-do ends the climb, so an ORDERED mark on it or above it has no
        // effect.
        if (!hs[std::size_t(a)].todo) return false;
        const auto ordered = lastOwn(hs[std::size_t(a)], u"ORDERED");
        if (ordered && !ordered->value.empty() && ordered->value != u"nil") {
            const auto found = children_.find(a);
            if (found != children_.end())
                for (const auto sibling : found->second) {
                    // Only siblings before the current branch can block. Stopping early relies on
                    // the child list being in ascending index order.
                    if (sibling >= child) break;
                    if (unfinished(sibling)) return true;
                }
        }
        child = a;
    }
    return false;
}

// Builds the to-do in two stages: the start, due date and repeat rule are settled first, because
// each depends on the others, and the lines are written after that.
std::u16string File::vtodo(const Entry& entry, std::int64_t index, std::u16string_view todoType) const {
    const auto& h = model->headings[std::size_t(index)];
    const std::optional<Timestamp> s =
        contains(options.useScheduled, u"todo-start") ? h.scheduled() : std::nullopt;
    const std::optional<Timestamp> d = contains(options.useDeadline, u"todo-due") ? h.deadline() : std::nullopt;
    // The schedule's interval goes before the deadline's. The repeater kind is not checked yet;
    // the cases below do that.
    std::optional<Timestamp::Interval> interval;
    if (s && s->repeater)
        interval = s->repeater->interval;
    else if (d && d->repeater)
        interval = d->repeater->interval;

    // The deadline moved back by its warning period, as a start.
    const auto warned = [&]() -> std::optional<Timestamp> {
        // Needs d to be set, which both callers check. A deadline on 2024-03-10 with 14 days of
        // warning gives a start on 2024-02-25, with the clock time unchanged.
        const auto days = warningDays(*d);
        if (!days) return std::nullopt;
        try {
            std::int64_t day = 0;
            // An overflow or a date outside the range of Days yields no start, so the to-do is
            // still exported, just without a DTSTART.
            if (__builtin_sub_overflow(Days::absolute(d->start.year, d->start.month, d->start.day), *days,
                                       &day))
                return std::nullopt;
            const auto date = Days::date(day);
            Timestamp moved = *d;
            moved.start.year = date.year;
            moved.start.month = date.month;
            moved.start.day = date.day;
            moved.end.reset();
            return moved;
        } catch (const Days::RangeError&) {
            return std::nullopt;
        }
    };
    std::optional<Timestamp> start = s;
    // The option matters only when there is no schedule. With any other word, or no suitable
    // deadline, the start stays empty.
    if (!start) {
        const auto& rule = options.todoUnscheduledStart;
        if (rule == u"current-datetime") {
            const auto c = calendar.components(now);
            Timestamp t;
            t.active = true;
            t.start = {c.year, c.month, c.day, c.hour, c.minute};
            start = t;
        } else if (rule == u"deadline-warning" && d) {
            start = warned();
        } else if (rule == u"recurring-deadline-warning" && repeats(d)) {
            start = warned();
        }
    }
    // A single deadline on a repeating schedule is the end of the series and not a due date, so it
    // moves into the UNTIL part below.
    const bool due = d && !(repeats(s) && !repeats(d));
    std::optional<std::u16string> rule;
    if (interval) {
        // One component can hold one rule, so three cases get it: only the schedule repeats, both
        // repeat at the same interval, or the deadline repeats and there is no schedule. Differing
        // intervals give no rule.
        if (repeats(s) && !repeats(d)) {
            rule = rrule(*interval);
            if (d) {
                const Instant until = moment(d->start).value_or(now);
                std::u16string value;
                // iCalendar wants UNTIL in the same form as DTSTART: a plain date, a local time or
                // UTC. A weekly schedule without a time and a deadline on 2024-06-01 give
                // FREQ=WEEKLY;INTERVAL=1;UNTIL=20240601.
                if (!start || !start->start.minute)
                    value = format(until, u"%Y%m%d", calendar);
                else if (!entry.timezone && options.dateTimeFormat == u":%Y%m%dT%H%M%S")
                    value = format(until, u"%Y%m%dT%H%M%S", calendar);
                else
                    value = format(until, u"%Y%m%dT%H%M%SZ", CalendarContext::utc());
                *rule += u";UNTIL=" + value;
            }
        } else if (repeats(s) && repeats(d) && *interval == d->repeater->interval) {
            rule = rrule(*interval);
        } else if (!s && repeats(d)) {
            rule = rrule(*interval);
        }
    }

    std::u16string out = u"BEGIN:VTODO\nUID:TODO-" + entry.uid + u"\n" + dtstamp() + u"\n";
    if (start) out += convert(*start, u"DTSTART", false, entry.timezone) + u"\n";
    if (due) out += convert(*d, u"DUE", false, entry.timezone) + u"\n";
    if (rule) out += *rule + u"\n";
    out += u"SUMMARY:" + entry.summary + u"\n";
    if (hasNonSpace(entry.location)) out += u"LOCATION:" + *entry.location + u"\n";
    if (hasNonSpace(entry.klass)) out += u"CLASS:" + *entry.klass + u"\n";
    if (hasNonSpace(entry.description)) out += u"DESCRIPTION:" + *entry.description + u"\n";
    out += u"CATEGORIES:" + entry.categories + u"\n";
    out += u"SEQUENCE:1\n";
    out += u"PRIORITY:" + decimal(priority(h.priority())) + u"\n";
    out += todoType == u"todo" ? u"STATUS:NEEDS-ACTION\n" : u"STATUS:COMPLETED\n";
    out += u"END:VTODO\n";
    return out;
}

// Maps the priority range linearly onto 1 for the highest to 9 for the lowest. With A to C, the
// codes are 65 and 67, so B gives 9 - 8 * (67 - 66) / (67 - 65) = 5. A heading without a priority
// uses the default one.
std::int64_t File::priority(const std::optional<std::u16string>& value) const {
    const auto code = [](std::u16string_view text) -> std::int64_t {
        // A numeric priority counts by its value, so 10 ranks as ten and not by its first digit;
        // other text counts by the code of its first character.
        if (text.empty()) return 66;
        if (const auto n = parseInt64(text)) return *n;
        return static_cast<std::int64_t>(scalarAt(text, 0));
    };
    const auto& priorities = tree.settings().priorities;
    const std::int64_t hi = code(priorities.highest);
    const std::int64_t lo = code(priorities.lowest);
    const std::int64_t v =
        code(value ? std::u16string_view(*value) : std::u16string_view(priorities.defaultValue));
    // Equal bounds would divide by zero, so the middle of the scale is used.
    if (hi == lo) return 5;
    // The codes become doubles before the subtraction, so extreme values cannot overflow. The
    // floor favours the more urgent number: B in A to D gives 3.67, thus 3.
    const double r = std::floor(9.0 - 8.0 * (double(lo) - double(v)) / (double(lo) - double(hi)));
    // A code far outside the range gives no number a calendar could take.
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) return 5;
    return static_cast<std::int64_t>(r);
}

} // namespace quivane::ICalendarExport
