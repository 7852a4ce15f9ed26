/*
 * Builds the display rows of an agenda day, from agenda items on one path and from calendar events
 * on the other. fromItem chooses icon, status and label by the item's kind, and the gutter shows
 * the time if the row has one, otherwise the label. fromEvent first asks AgendaEvent::days which
 * days the event covers, then words the gutter by where the row's day falls among them. Days are
 * compared as whole day numbers, and clock times travel as hour * 100 + minute until clockText
 * prints them. Apart from three regular expressions, each built on first use, nothing is kept
 * between calls.
 */
#include "OrgPresentation/Agenda/AgendaRow.h"

#include <cstdio>

#include <unicode/uchar.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::u16string AgendaText::localized(std::u16string_view english) {
    return std::u16string(english);
}

// Only the first "%@" is replaced, and the inserted value is not scanned again, so a value that
// itself holds "%@" stays as it is. A phrase without the placeholder comes back unchanged.
std::u16string AgendaText::localized(std::u16string_view phrase, std::u16string_view value) {
    std::u16string text = localized(phrase);
    if (auto at = text.find(u"%@"); at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

namespace {

using Kind = AgendaItem::Kind;

// 14:05 becomes 1405: the number sorts like a time, but differences between two of them are not
// minutes.
std::int64_t clockValue(Instant instant, const CalendarContext& calendar) {
    DateComponents c = calendar.components(instant);
    return c.hour * 100 + c.minute;
}

// Compares with the instant the calendar gives for that date without a time; when it gives none,
// the answer is false.
bool isMidnight(Instant instant, const CalendarContext& calendar) {
    DateComponents c = calendar.components(instant);
    std::optional<Instant> start = calendar.instant(c.year, c.month, c.day);
    return start && *start == instant;
}

// Tab is named separately because Unicode classes it as a control character, not a space
// separator. Line breaks do not count as blank here.
bool isBlank(char16_t c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Text of blanks alone gives no detail rather than an empty one.
std::optional<std::u16string> trimmedDetail(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end) return std::nullopt;
    return std::u16string(text.substr(begin, end - begin));
}

// Does not check its input: callers pass groups that matched one or two ASCII digits, so neither a
// stray character nor an overflow can arise.
std::int64_t decimal(std::u16string_view digits) {
    std::int64_t n = 0;
    for (char16_t c : digits)
        n = n * 10 + (c - u'0');
    return n;
}

std::u16string ageText(std::int64_t days) {
    return AgendaAge::compact(days);
}

// The kind is part of the id, so a heading that appears both as scheduled and as a deadline gets
// two different ids. A missing offset is written as -1 and a missing path as nothing, which keeps
// the number of separators fixed.
std::u16string rowID(const AgendaItem& item) {
    const char16_t sep = u'\u001f';
    auto number = [](std::optional<std::int64_t> n) {
        std::string s = std::to_string(n.value_or(-1));
        return std::u16string(s.begin(), s.end());
    };
    const std::u16string_view path = item.path ? item.path->view() : std::u16string_view();
    const std::u16string heading = number(item.headingOffset), marker = number(item.markerOffset);
    const std::u16string kind = AgendaItem::rawValue(item.kind);
    const std::u16string_view text = item.text.view();
    // Room for exactly the id: a week of a big file has tens of thousands
    // of rows, and the slack of an id grown a part at a time is a third of it.
    std::u16string id;
    // The 4 counts the separators between the five parts.
    id.reserve(path.size() + heading.size() + marker.size() + kind.size() + text.size() + 4);
    id += path;
    id += sep;
    id += heading;
    id += sep;
    id += marker;
    id += sep;
    id += kind;
    id += sep;
    id += text;
    return id;
}

} // namespace

std::pair<std::int64_t, std::int64_t> AgendaEvent::days(const CalendarContext& calendar) const {
    std::int64_t first = Days::absolute(start, calendar);
    std::int64_t last = Days::absolute(end, calendar);
    // An event from Monday 22:00 to Tuesday 00:00 covers Monday only. One that starts and ends at
    // the same midnight keeps its day, hence the test that the end is later.
    if (end > start && isMidnight(end, calendar)) --last;
    // An end before the start still yields one day, never a reversed range.
    return {first, std::max(first, last)};
}

std::u16string_view AgendaRow::text(Icon icon) {
    switch (icon) {
    case Icon::scheduled:
        return u"scheduled";
    case Icon::deadline:
        return u"deadline";
    case Icon::habit:
        return u"habit";
    case Icon::event:
        return u"event";
    case Icon::timestamp:
        return u"timestamp";
    case Icon::reminder:
        return u"reminder";
    }
    return u"event";
}

// The inverse of text(Icon), found by comparing with its results, so the spellings stand in one
// place. A new icon must also join this list, or its text will not be read back.
std::optional<AgendaRow::Icon> AgendaRow::iconFromText(std::u16string_view text) {
    for (Icon i :
         {Icon::scheduled, Icon::deadline, Icon::habit, Icon::event, Icon::timestamp, Icon::reminder})
        if (AgendaRow::text(i) == text) return i;
    return std::nullopt;
}

const Regex& AgendaRow::rangeDay() {
    static const Regex r(u"^\\(([0-9]+/[0-9]+)\\)");
    return r;
}

const Regex& AgendaRow::logParen() {
    static const Regex r(u"\\(([^)]+)\\)");
    return r;
}

const Regex& AgendaRow::rangeEnd() {
    static const Regex r(u"-\\+?([0-9]{1,2}):([0-9]{2})");
    return r;
}

// "10:00-11:30" gives 1130. A "+" after the hyphen adds a day's hours, so "22:00-+1:30" gives
// 2530, which stays greater than the start.
std::optional<std::int64_t> AgendaRow::endTime(std::u16string_view text) {
    // Every range holds a "-": most times are none, and a matcher costs
    // more than the rest of a row.
    if (text.find(u'-') == std::u16string_view::npos) return std::nullopt;
    std::optional<Regex::Match> m = rangeEnd().search(text);
    if (!m) return std::nullopt;
    std::int64_t hours = decimal(m->group(text, 1));
    if (m->group(text).find(u'+') != std::u16string_view::npos) hours += 24;
    return hours * 100 + decimal(m->group(text, 2));
}

// Hours wrap at 24, so 2530 prints as "01:30"; 905 prints as "09:05".
std::u16string AgendaRow::clockText(std::int64_t time) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>((time / 100) % 24),
                  static_cast<long long>(time % 100));
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::u16string AgendaRow::timeText(std::int64_t start, std::optional<std::int64_t> end) {
    std::u16string text = clockText(start);
    if (end) {
        text += u'\u2013';
        text += clockText(*end);
    }
    return text;
}

std::optional<AgendaRow> AgendaRow::fromItem(const AgendaItem& item, std::int64_t day, std::int64_t today) {
    // Tested before the copy, so that rows that will not be made cost no allocation.
    if (item.kind == Kind::timeGrid || item.kind == Kind::currentTime) return std::nullopt;
    return fromItem(std::make_shared<const AgendaItem>(item), day, today);
}

std::optional<AgendaRow> AgendaRow::fromItem(std::shared_ptr<const AgendaItem> shared, std::int64_t day,
                                             std::int64_t today) {
    const AgendaItem& item = *shared;
    if (item.kind == Kind::timeGrid || item.kind == Kind::currentTime) return std::nullopt;
    AgendaRow row;
    const bool past = item.planningDay && *item.planningDay < today;
    // An item from an earlier day shown under today gets no time, which lets its age label reach
    // the gutter. Under any other day it keeps its time.
    if (!(day == today && past) && item.timeOfDay) {
        row.start = item.timeOfDay;
        row.end = endTime(item.time);
    }

    std::u16string label;
    switch (item.kind) {
    case Kind::deadline:
    case Kind::upcomingDeadline: {
        row.icon = Icon::deadline;
        if (day == today) {
            // An item without a planning day counts as due on the row's own day. With today at
            // 103, day 100 is 3 days late and day 105 is due in 2.
            std::int64_t d = item.planningDay.value_or(day);
            if (d == today)
                label = AgendaText::localized(u"Due today");
            else if (d < today)
                label = AgendaText::localized(u"%@ late", ageText(today - d));
            else
                label = AgendaText::localized(u"Due in %@", ageText(d - today));
            row.status = past ? Status::overdue : Status::dueSoon;
        } else {
            label = AgendaText::localized(u"Due");
            row.status = past ? Status::overdue : Status::normal;
        }
        break;
    }
    case Kind::scheduled:
    case Kind::pastScheduled: {
        std::int64_t s = item.planningDay.value_or(day);
        if (item.habit) {
            row.icon = Icon::habit;
            label = day == today && past ? AgendaText::localized(u"%@ ago", ageText(day - s))
                                         : AgendaText::localized(u"Habit");
        } else {
            row.icon = Icon::scheduled;
            // Age runs from the planning day to the row's day, not to today: planned on 100 and
            // shown under 103, it is 3 days.
            label = s >= day ? AgendaText::localized(u"Scheduled")
                             : AgendaText::localized(u"%@ ago", ageText(day - s));
        }
        row.status = past ? Status::overdue : Status::normal;
        break;
    }
    case Kind::timestamp:
    case Kind::sexp:
        label = AgendaText::localized(u"All day");
        row.icon = Icon::timestamp;
        break;
    case Kind::block: {
        std::u16string_view extra = item.extra.view();
        // An extra text beginning "(2/5)" gives "Day 2/5"; a count further along in the text is
        // not taken.
        if (std::optional<Regex::Match> m = rangeDay().search(extra))
            label = AgendaText::localized(u"Day %@", m->group(extra, 1));
        else
            label = AgendaText::localized(u"All day");
        row.icon = Icon::timestamp;
        break;
    }
    case Kind::closed:
        label = AgendaText::localized(u"Closed");
        row.icon = Icon::timestamp;
        break;
    case Kind::clock:
        label = AgendaText::localized(u"Clocked");
        row.icon = Icon::timestamp;
        break;
    case Kind::state:
        label = AgendaText::localized(u"State");
        row.icon = Icon::timestamp;
        break;
    // These kinds set no label, so without a time their gutter is empty. The last two have already
    // returned above.
    case Kind::todo:
    case Kind::tagsMatch:
    case Kind::search:
    case Kind::timeGrid:
    case Kind::currentTime:
        break;
    }
    // Must follow the switch: being done overrides overdue or due soon.
    if (item.isDone) row.status = Status::done;
    row.gutter = row.start ? timeText(*row.start, row.end) : label;
    row.id = rowID(item);
    row.category = std::u16string(item.category.view());
    AgendaItem::Shown shown = item.shown();
    row.title = std::move(shown.title);
    row.tags = item.tags;
    row.todo = item.todo;
    row.isDone = item.isDone;
    row.isBlocked = item.isBlocked;
    row.priority = std::move(shown.priority);
    row.progress = std::move(shown.progress);
    row.prefixDetail = item.prefixDetail;
    row.planningDay = item.planningDay;
    if (item.kind == Kind::clock || item.kind == Kind::state) {
        std::u16string_view extra = item.extra.view();
        if (std::optional<Regex::Match> m = logParen().search(extra))
            row.detail = trimmedDetail(m->group(extra, 1));
    }
    // Last, because `item` refers to the object this pointer holds and the pointer is given away
    // here.
    row.item = AgendaRowItem(std::move(shared));
    return row;
}

// The prefix keeps notices, reminders and events with equal ids apart. The day is not in the id,
// so an event over several days has the same one under each.
AgendaRow AgendaRow::fromEvent(const AgendaEvent& event, std::int64_t day, const CalendarContext& calendar) {
    AgendaRow row;
    const auto [first, last] = event.days(calendar);
    // A notice returns early, with no gutter text, icon or planning day set here.
    if (event.isNotice) {
        row.id = u"notice\u001f" + event.id;
        row.category = event.calendarTitle;
        row.title = event.title;
        row.event = event;
        return row;
    }
    if (event.isReminder) {
        row.id = u"reminder\u001f" + event.id;
        if (first < day) {
            row.gutter = AgendaText::localized(u"%@ late", ageText(day - first));
            row.status = Status::overdue;
        } else if (event.isAllDay) {
            row.gutter = AgendaText::localized(u"Reminder");
        } else {
            row.start = clockValue(event.start, calendar);
            row.gutter = clockText(*row.start);
        }
        row.icon = Icon::reminder;
        row.planningDay = first;
    } else {
        row.id = u"event\u001f" + event.id;
        // For Monday 22:00 to Wednesday 09:00, Monday shows "22:00", Tuesday "All day" and
        // Wednesday "Until 09:00".
        if (event.isAllDay || (day != first && day != last)) {
            row.gutter = AgendaText::localized(u"All day");
        } else if (day == first) {
            row.start = clockValue(event.start, calendar);
            // The end is shown beside the start only when the event does not go on to a later day.
            // Ending at the next midnight still counts as one day, so its end is 0 and prints as
            // "00:00".
            if (day >= last) row.end = clockValue(event.end, calendar);
            row.gutter = timeText(*row.start, row.end);
        } else {
            row.gutter = AgendaText::localized(u"Until %@", clockText(clockValue(event.end, calendar)));
        }
        row.icon = Icon::event;
    }
    row.category = event.calendarTitle;
    row.title = event.title;
    if (event.isCut) {
        row.detail = AgendaText::localized(
            u"Not every repeat shown: at most %@",
            utf8ToUtf16(std::to_string(Bounds::calendarOccurrencesADay)) + u" a day, " +
                utf8ToUtf16(std::to_string(Bounds::calendarOccurrencesInAll)) + u" in all");
    }
    row.event = event;
    return row;
}

} // namespace quivane
