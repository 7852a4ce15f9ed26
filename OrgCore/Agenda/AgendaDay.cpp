#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaDayParts.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/DiarySexp.h"
#include "OrgCore/Agenda/Reminders.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Agenda {

using namespace day_parts;

namespace {

// The value right-aligned in `width` blanks: printf's "%Nlld".
std::u16string blankPadded(std::int64_t value, std::size_t width) {
    const auto digits = std::to_string(value);
    std::u16string out(digits.size() < width ? width - digits.size() : 0, u' ');
    out.append(digits.begin(), digits.end());
    return out;
}

std::u16string tagString(const std::vector<AgendaSource::Tag>& tags) {
    if (tags.empty()) return {};
    const bool firstInherited = tags.front().inherited;
    std::u16string out = u":";
    bool localSeen = false;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += u":";
        if (firstInherited && !tags[i].inherited && !localSeen) {
            out += u":";
        }
        if (!tags[i].inherited) localSeen = true;
        out += tags[i].name;
    }
    out += (firstInherited && !localSeen) ? u"::" : u":";
    return out;
}

const std::u16string& effortKey() {
    static const std::u16string key = u"EFFORT";
    return key;
}

bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

std::u16string trimmedText(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return std::u16string(text);
}

// The occurrence shown for `day` and the planning day of a deadline or
// scheduled stamp; none when the heading gives nothing.
struct Planned {
    std::int64_t base;
    std::int64_t repeat;
};

std::optional<Planned> plannedDays(std::u16string_view raw, std::int64_t day, std::int64_t today) {
    if (raw.starts_with(u"%%(")) {
        const auto close = raw.rfind(u')');
        if (close == std::u16string_view::npos || close < 2) return std::nullopt;
        try {
            const auto form = LispReader::readFirst(raw.substr(2, close - 1)).first;
            if (!DiarySexp::entries(form, u"", day)) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return Planned{day, day};
    }
    const auto base = Days::absoluteOf(raw);
    if (!base) return std::nullopt;
    std::int64_t repeat = *base;
    if (day > today) repeat = Days::closest(raw, day, Days::Prefer::future).value_or(*base);
    return Planned{*base, repeat};
}

// The same from the facts the scan read of the stamp.
std::optional<Planned> plannedDays(const AgendaSource::Planning& f, std::int64_t day, std::int64_t today) {
    if (f.diary) {
        if (!f.form) return std::nullopt;
        try {
            if (!DiarySexp::entries(*f.form, u"", day)) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return Planned{day, day};
    }
    if (!f.base || !f.occurrences) return std::nullopt;
    std::int64_t repeat = *f.base;
    if (day > today) repeat = Days::closest(*f.occurrences, day, Days::Prefer::future).value_or(*f.base);
    return Planned{*f.base, repeat};
}

// With the scan's index: a stamp without repeater or diary expression can
// only show on its own date or on today; others go the full way.
bool cannotShow(const AgendaSource::Planning& f, std::int64_t day, std::int64_t today) {
    if (f.diary || f.repeats) return false;
    return !f.base || (day != *f.base && day != today);
}

std::optional<Dotime> plannedTime(std::u16string_view raw) {
    // A clock time needs a colon.
    if (raw.find(u':') == std::u16string_view::npos) return Dotime::fromText();
    if (auto t = timeIn(raw)) return Dotime::withText(*t);
    return Dotime::fromText();
}

std::u16string dateText(std::int64_t day) {
    const auto d = Days::date(day);
    return decimalText(d.year, 4) + u"-" + decimalText(d.month, 2) + u"-" + decimalText(d.day, 2);
}

} // namespace

AgendaSource::DayIndex::EntryProperties entryProperties(const AgendaSource::Heading& heading) {
    AgendaSource::DayIndex::EntryProperties out;
    static const std::u16string warntimeKey = u"APPT_WARNTIME";
    if (auto w = heading.properties.find(warntimeKey); w != heading.properties.end())
        out.warntime = AgendaText::integer(AgendaText::trimWhite(w->second));
    if (auto effort = heading.properties.find(effortKey()); effort != heading.properties.end()) {
        out.effort = effort->second;
        out.effortMinutes = effortMinutes(effort->second);
    }
    return out;
}

std::optional<double> effortMinutes(std::u16string_view text) {
    const auto t = AgendaText::trimWhite(text);
    if (t.empty()) return std::nullopt;
    static const Regex clock(u"^([0-9]+):([0-9]{1,2})(?::([0-9]{1,2}))?$");
    if (auto m = clock.search(t)) {
        auto num = [&](size_t g) { return m->matched(g) ? double(AgendaText::integer(m->group(t, g)).value_or(0)) : 0.0; };
        return num(1) * 60 + num(2) + num(3) / 60;
    }
    static const Regex plain(u"^[0-9]+(?:\\.[0-9]+)?$");
    if (plain.search(t)) return std::stod(utf16ToUtf8(t));
    static const Regex unit(u"\\s*([0-9]+(?:\\.[0-9]+)?)\\s*(min|h|d|w|m|y)\\b");
    double total = 0;
    std::int64_t at = 0;
    bool any = false;
    while (at < std::int64_t(t.size())) {
        const auto m = unit.search(t, at);
        if (!m || m->start() != at) return std::nullopt;
        const double n = std::stod(utf16ToUtf8(m->group(t, 1)));
        const auto u = m->group(t, 2);
        total += n * (u == u"min" ? 1 : u == u"h" ? 60 : u == u"d" ? 1440 : u == u"w" ? 10080 : u == u"m" ? 43200 : 525960);
        at = m->end();
        any = true;
        while (at < std::int64_t(t.size()) && isWhite(t[size_t(at)])) ++at;
    }
    return any ? std::optional<double>(total) : std::nullopt;
}

AgendaItem entryItem(const AgendaSource& source, const AgendaSource::Heading& heading, AgendaItem::Kind kind,
                     std::u16string_view extra, const std::optional<Dotime>& dotime, const AgendaOptions& options,
                     const EntryStyle& style) {
    std::shared_ptr<const PrefixFormat> looked;
    const PrefixFormat& format = style.format ? *style.format : *(looked = options.parsedPrefix(style.view));
    // The entry text without its trailing tag group.
    std::u16string text = trimmedText(style.text ? std::u16string_view(*style.text) : std::u16string_view(heading.head));
    if (const auto tags = tagGroupStart(text)) text.erase(*tags);
    const auto tags = tagString(heading.tags);
    // The time of day and the time column.
    auto fields = timeFields(text, tags, dotime, style.trailing ? *style.trailing : options.gridTrailing, format.hasTime);
    if (style.removeStamps && text.find(u'<') != std::u16string::npos)
        while (auto m = stampActive().search(text)) text.erase(size_t(m->start()), size_t(m->end() - m->start()));
    // The prefix.
    PrefixFormat::Values values;
    const std::u16string indent(size_t(std::max<std::int64_t>(heading.level, 0)), u' ');
    values.l = indent;
    // Read for every line: kept per heading in the source's index, they
    // took tens of megabytes for a big file, mostly of empty values.
    const auto* index = source.dayIndex.get();
    const auto properties = entryProperties(heading);
    if (properties.effort) values.e = *properties.effort;
    std::u16string crumbs;
    if (format.uses(u'b')) crumbs = breadcrumbs(source, heading);
    values.b = crumbs;
    if (!heading.tags.empty()) values.T = heading.tags.back().name;
    AgendaItem item;
    if (const std::u16string rendered = format.render(values); !AgendaText::trimWhite(rendered).empty())
        item.prefixDetail = std::u16string(AgendaText::trimWhite(rendered));
    values.c = heading.category;
    values.t = fields.time;
    values.s = extra;
    auto prefix = format.render(values);
    // The text with its keyword marked, and its sort key.
    const auto shown = highlightTodo(text, source.keywords);
    const auto alpha = AgendaSort::alpha(shown, source.keywords);
    item.kind = kind;
    item.path = index && index->path == source.path ? index->path : SharedText(source.path);
    item.headingOffset = heading.start;
    item.headingLine = heading.line;
    item.category = heading.category;
    item.timeOfDay = fields.timeOfDay;
    item.time = std::move(fields.time);
    item.tags.reserve(heading.tags.size());
    for (const auto& t : heading.tags) item.tags.push_back(t.name);
    item.todo = heading.todo;
    item.isDone = heading.isDone;
    // The line (the prefix, the text and the tags), the sort key and the
    // label are written into one buffer that the item's texts are slices of.
    const std::size_t head = prefix.size() + shown.size();
    const std::size_t lineSize = head + (tags.empty() ? 0 : 1 + tags.size());
    auto buffer = SharedText::room(lineSize + alpha.size() + extra.size());
    char16_t* at = buffer.get();
    at = std::copy(prefix.begin(), prefix.end(), at);
    at = std::copy(shown.begin(), shown.end(), at);
    if (!tags.empty()) {
        *at++ = u' ';
        at = std::copy(tags.begin(), tags.end(), at);
    }
    at = std::copy(alpha.begin(), alpha.end(), at);
    std::copy(extra.begin(), extra.end(), at);
    item.line = SharedText::slice(buffer, 0, lineSize);
    item.prefix = SharedText::slice(buffer, 0, prefix.size());
    item.text = SharedText::slice(buffer, prefix.size(), shown.size());
    item.alpha = SharedText::slice(buffer, lineSize, alpha.size());
    item.extra = SharedText::slice(std::move(buffer), lineSize + alpha.size(), extra.size());
    // The priority is read from the prefix and the text, before the tags.
    item.priority = priority(item.line.view().substr(0, head), source.priorities);
    item.urgency = item.priority;
    // What sorting reads: warning time, effort and the keyword's rank.
    item.warntime = properties.warntime;
    item.effort = properties.effort;
    item.effortMinutes = properties.effortMinutes;
    if (heading.todo) {
        if (auto d = source.firstDone.find(*heading.todo); d != source.firstDone.end()) item.doneKeyword = d->second;
        const auto k = std::find(source.keywords.begin(), source.keywords.end(), *heading.todo);
        if (k != source.keywords.end()) {
            item.todoRank = std::int64_t(k - source.keywords.begin()) - std::int64_t(source.keywords.size());
            item.todoDone = heading.isDone;
        }
    }
    item.blockedByCheckboxes = heading.blockedByCheckboxes;
    item.blockedByHierarchy = heading.blockedByHierarchy;
    item.tsType = AgendaItem::sharedRawValue(kind);
    return item;
}

namespace {

// Calls visit(i, facts) for the headings that can have the stamp, in
// order: those the scan listed with the facts it read of their stamps, or
// every heading of a source assembled without its index, with none.
// Only the positions from `from` up to `to` of that walk are visited.
template <typename Visit>
void eachHeading(const AgendaSource& source, const std::vector<std::size_t>* listed,
                 const std::vector<AgendaSource::Planning>* facts, Visit&& visit, std::size_t from = 0,
                 std::size_t to = std::numeric_limits<std::size_t>::max()) {
    if (listed && facts && facts->size() == listed->size()) {
        for (std::size_t k = from; k < std::min(to, listed->size()); ++k) visit((*listed)[k], &(*facts)[k]);
        return;
    }
    for (std::size_t i = from; i < std::min(to, source.headings.size()); ++i) visit(i, nullptr);
}

// How many positions eachHeading walks.
std::size_t headingPositions(const AgendaSource& source, const std::vector<std::size_t>* listed,
                             const std::vector<AgendaSource::Planning>* facts) {
    return listed && facts && facts->size() == listed->size() ? listed->size() : source.headings.size();
}

// Lines written in place into room made for a counted number of them.
struct Slots {
    AgendaItem* at;
    AgendaItem* end;
    void push_back(AgendaItem&& item) {
        if (at == end) throw std::logic_error("more agenda lines than were counted");
        *at++ = std::move(item);
    }
};

// With `counted`, the lines are only counted there, not made; only the
// headings at positions `from` up to `to` of eachHeading's walk are read.
template <typename Out>
void deadlineLines(const AgendaSource& source, std::int64_t day, std::int64_t today, const AgendaOptions& options,
                   Out& out, std::size_t* counted, std::size_t from = 0,
                   std::size_t to = std::numeric_limits<std::size_t>::max()) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    const auto* index = source.dayIndex.get();
    const std::shared_ptr<const PrefixFormat> format = counted ? nullptr : options.parsedPrefix(u"agenda");
    EntryStyle style;
    style.format = format.get();
    std::u16string counts; // the text of an "In n d.:" or "n d. ago:", else none
    eachHeading(source, index ? &index->withDeadline : nullptr, index ? &index->deadlines : nullptr,
                [&](std::size_t i, const AgendaSource::Planning* facts) {
        const auto& h = source.headings[i];
        if (h.skipped || !h.deadline) return;
        if (skipper.skips(h.start, std::int64_t(i))) return;
        if (facts && cannotShow(*facts, day, today)) return;
        const auto& raw = h.deadline->raw;
        const auto planned = facts ? plannedDays(*facts, day, today) : plannedDays(raw, day, today);
        if (!planned) return;
        const auto diff = planned->base - day;
        const auto warning = facts ? Days::warningDays(facts->warning, false, options.deadlineWarningDays)
                                   : Days::warningDays(raw, false, options.deadlineWarningDays);
        const bool onDay = day == planned->base || day == planned->repeat;
        bool shows = onDay;
        if (!shows && day == today) shows = planned->base <= today ? -diff < 10001 : warning >= diff;
        if (!shows) return;
        if (h.isDone && (options.skipDeadlineIfDone || day != planned->base)) return;
        if (counted) {
            ++*counted;
            return;
        }
        auto kind = AgendaItem::Kind::deadline;
        std::u16string_view extra = u"Deadline:  ";
        if (day == today && diff > 0) {
            kind = AgendaItem::Kind::upcomingDeadline;
            extra = counts = u"In " + blankPadded(diff, 3) + u" d.: ";
        } else if (day == today && diff < 0) {
            extra = counts = blankPadded(-diff, 2) + u" d. ago: ";
        }
        auto item = entryItem(source, h, kind, extra, onDay ? plannedTime(raw) : std::nullopt, options, style);
        item.urgency = item.priority + (day == today ? -diff : 0);
        item.markerOffset = h.deadline->offset;
        item.tsDate = planned->base;
        item.planningDay = (day == planned->repeat && day != planned->base) ? planned->repeat : planned->base;
        out.push_back(std::move(item));
    }, from, to);
}

void deadlinesInto(const AgendaSource& source, std::int64_t day, std::int64_t today,
                   const AgendaOptions& options, std::vector<AgendaItem>& out) {
    deadlineLines(source, day, today, options, out, nullptr);
}

} // namespace

namespace {

// With `counted`, the lines are only counted there, not made; only the
// headings at positions `from` up to `to` of eachHeading's walk are read.
template <typename Out>
void scheduledLines(const AgendaSource& source, std::int64_t day, std::int64_t today, const AgendaOptions& options,
                    Out& out, std::size_t* counted, std::size_t from = 0,
                    std::size_t to = std::numeric_limits<std::size_t>::max()) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    const auto* index = source.dayIndex.get();
    const std::shared_ptr<const PrefixFormat> format = counted ? nullptr : options.parsedPrefix(u"agenda");
    EntryStyle style;
    style.format = format.get();
    std::u16string counts; // the text of a "Sched. nx:", else none
    eachHeading(source, index ? &index->withScheduled : nullptr, index ? &index->scheduled : nullptr,
                [&](std::size_t i, const AgendaSource::Planning* facts) {
        const auto& h = source.headings[i];
        if (h.skipped || !h.scheduled) return;
        if (skipper.skips(h.start, std::int64_t(i))) return;
        if (facts && cannotShow(*facts, day, today)) return;
        const auto& raw = h.scheduled->raw;
        const auto planned = facts ? plannedDays(*facts, day, today) : plannedDays(raw, day, today);
        if (!planned) return;
        const auto diff = day - planned->base;
        const auto delay = facts ? Days::warningDays(facts->warning, true, 0) : Days::warningDays(raw, true, 0);
        if (delay > 0 && diff < delay) return;
        if (diff > 10000) return;
        if (day < planned->base) return;
        if (!(day == planned->base || day == today || day == planned->repeat)) return;
        if (h.isDone && (options.skipScheduledIfDone || day != planned->base || h.isHabit)) return;
        if (!h.isDone && h.isHabit && options.habitsOnlyForToday && day != today) return;
        if (counted) {
            ++*counted;
            return;
        }
        const bool onDay = day == planned->base || day == planned->repeat;
        const auto kind = planned->base >= today ? AgendaItem::Kind::scheduled : AgendaItem::Kind::pastScheduled;
        std::u16string_view extra;
        if (!h.isHabit)
            extra = (day == today && planned->base < today)
                        ? std::u16string_view(counts = u"Sched." + blankPadded(diff, 2) + u"x: ")
                        : std::u16string_view(u"Scheduled: ");
        auto item = entryItem(source, h, kind, extra, (h.isHabit || onDay) ? plannedTime(raw) : std::nullopt, options,
                              style);
        item.urgency = h.habit ? h.habit->urgency(today) : 99 + diff + item.priority;
        item.markerOffset = h.scheduled->offset;
        if (h.isHabit) item.habit = h.habit.optional();
        item.tsDate = planned->base;
        item.planningDay = (day == planned->repeat && day != planned->base) ? planned->repeat : planned->base;
        out.push_back(std::move(item));
    }, from, to);
}

void scheduledInto(const AgendaSource& source, std::int64_t day, std::int64_t today,
                   const AgendaOptions& options, std::vector<AgendaItem>& out) {
    scheduledLines(source, day, today, options, out, nullptr);
}

} // namespace

namespace {

void progressInto(const AgendaSource& source, std::int64_t day, const AgendaOptions& options, std::vector<AgendaItem>& out) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    const auto date = dateText(day);
    static const Regex tagTail(u"([ \\t]+)(:[^ \\n\\t]*?:)[ \\t]*$");
    for (const auto& p : source.progress) {
        if (p.date != date) continue;
        if (p.heading < 0 || size_t(p.heading) >= source.headings.size()) continue;
        if (skipper.skips(p.offset, p.heading)) continue;
        using K = AgendaSource::Progress::Kind;
        const std::u16string name = p.kind == K::closed ? u"closed" : p.kind == K::clock ? u"clock" : u"state";
        if (!options.logItems.count(name)) continue;
        std::u16string extra;
        AgendaItem::Kind kind = AgendaItem::Kind::closed;
        switch (p.kind) {
        case K::closed: extra = u"Closed:    "; break;
        case K::clock:
            extra = u"Clocked:   (" + p.clocked + u")";
            kind = AgendaItem::Kind::clock;
            break;
        case K::state:
            extra = u"State:     (" + p.state.value_or(u"") + u")";
            kind = AgendaItem::Kind::state;
            break;
        }
        const auto& h = source.headings[size_t(p.heading)];
        std::u16string text = h.head.str();
        if (p.note) {
            if (auto m = tagTail.search(text))
                text = text.substr(0, size_t(m->start())) + u" - " + *p.note + u" " +
                       std::u16string(AgendaText::trimWhite(m->group(text, 0)));
            else
                text += u" - " + *p.note;
        }
        EntryStyle style;
        style.text = text;
        auto item = entryItem(source, h, kind, extra, Dotime::only(p.timestamp), options, style);
        item.urgency = 100000;
        item.priority = 100000;
        item.todoRank = 0;
        item.todoDone = false;
        item.markerOffset = p.offset;
        out.push_back(std::move(item));
    }
}

} // namespace

namespace {

void blocksInto(const AgendaSource& source, std::int64_t day, const AgendaOptions& options, std::vector<AgendaItem>& out) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    for (size_t k = 0; k < source.blocks.size(); ++k) {
        const auto& b = source.blocks[k];
        if (skipper.skips(b.marker, b.heading)) continue;
        const auto [first, last] = source.dayIndex ? source.dayIndex->blockDays[k]
                                                   : std::pair{Days::absoluteOf(b.start), Days::absoluteOf(b.end)};
        if (!first || !last || day < *first || day > *last) continue;
        const auto& h = source.headings[size_t(b.heading)];
        std::u16string extra;
        if (*first != *last)
            extra = u"(" + AgendaText::number(day - *first + 1) + u"/" + AgendaText::number(*last - *first + 1) + u"): ";
        std::optional<Dotime> dotime;
        if (day == *first && day == *last)
            dotime = Dotime::withText(u"<" + b.start + u">--<" + b.end + u">");
        else if (day == *first)
            dotime = Dotime::withText(u"<" + b.start + u">");
        else if (day == *last)
            dotime = Dotime::withText(u"<" + b.end + u">");
        auto item = entryItem(source, h, AgendaItem::Kind::block, extra, dotime, options);
        item.markerOffset = b.marker;
        out.push_back(std::move(item));
    }
}

} // namespace

namespace {

void timestampsInto(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                   const AgendaOptions& options, std::vector<AgendaItem>& out) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    const auto dayPrefix = u"<" + dateText(day);
    const auto pastLimit = std::min(day, today);
    for (size_t k = 0; k < source.stamps.size(); ++k) {
        const auto& s = source.stamps[k];
        const std::u16string_view rest = s.rest;
        std::u16string stampText;
        const bool onDay = rest.starts_with(dayPrefix);
        if (source.dayIndex) {
            // The scan read which stamps may show on other days than their date.
            const auto& facts = source.dayIndex->stamps[k];
            using K = AgendaSource::StampFacts::Kind;
            if (!onDay && facts.kind == K::plain) continue;
            if (skipper.skips(s.offset, s.heading)) continue;
            if (onDay) {
                const auto m = stampBoth().matchAt(rest, 0);
                if (!m) continue;
                stampText = std::u16string(m->group(rest, 0));
            } else if (facts.kind == K::diary) {
                if (!facts.form) continue;
                try {
                    if (!DiarySexp::entries(*facts.form, u"", day)) continue;
                } catch (const std::exception&) {
                    continue;
                }
                stampText = facts.text;
            } else {
                if (!facts.occurrences) continue;
                const auto past = Days::closest(*facts.occurrences, pastLimit, Days::Prefer::past);
                if (!past) continue;
                auto future = past;
                if (day > today) future = Days::closest(*facts.occurrences, day, Days::Prefer::future).value_or(*past);
                if (day != *past && day != *future) continue;
                stampText = facts.text;
            }
        } else {
            const auto diary = onDay ? std::nullopt : diaryStamp().matchAt(rest, 0);
            const auto repeat = (onDay || diary) ? std::nullopt : repeating().matchAt(rest, 0);
            if (!onDay && !diary && !repeat) continue;
            if (skipper.skips(s.offset, s.heading)) continue;
            if (onDay) {
                const auto m = stampBoth().matchAt(rest, 0);
                if (!m) continue;
                stampText = std::u16string(m->group(rest, 0));
            } else if (diary) {
                try {
                    const auto form = LispReader::readFirst(diary->group(rest, 1)).first;
                    if (!DiarySexp::entries(form, u"", day)) continue;
                } catch (const std::exception&) {
                    continue;
                }
                stampText = std::u16string(diary->group(rest, 0));
            } else {
                stampText = std::u16string(repeat->group(rest, 0));
                const auto past = Days::closest(stampText, pastLimit, Days::Prefer::past);
                if (!past) continue;
                auto future = past;
                if (day > today) future = Days::closest(stampText, day, Days::Prefer::future).value_or(*past);
                if (day != *past && day != *future) continue;
            }
        }
        const auto& h = source.headings[size_t(s.heading)];
        EntryStyle style;
        style.removeStamps = true;
        auto item = entryItem(source, h, AgendaItem::Kind::timestamp, u"", Dotime::withText(stampText), options, style);
        if (h.isHabit && h.habit) item.urgency = h.habit->urgency(today);
        item.markerOffset = s.offset;
        out.push_back(std::move(item));
    }
}

} // namespace

namespace {

void sexpsInto(const AgendaSource& source, std::int64_t day, const AgendaOptions& options, std::vector<AgendaItem>& out) {
    Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
    for (const auto& line : source.sexps) {
        const auto texts = DiarySexp::entries(line.sexp, line.entry, day);
        if (!texts) continue;
        if (skipper.skips(line.offset, line.heading)) continue;
        const auto& h = source.headings[size_t(line.heading)];
        for (const auto& entry : *texts) {
            EntryStyle style;
            const bool blank = std::all_of(entry.begin(), entry.end(), [](char16_t c) { return isWhite(c) || isBlankScalar(c); });
            style.text = blank ? u"SEXP entry returned empty string" : entry;
            auto item = entryItem(source, h, AgendaItem::Kind::sexp, u"", Dotime::fromText(), options, style);
            item.priority = 0;
            item.urgency = 0;
            item.alpha = AgendaSort::alpha(item.text, {});
            item.headingOffset.reset();
            item.headingLine.reset();
            item.markerOffset = line.offset;
            out.push_back(std::move(item));
        }
    }
}

// Each kind of line has a filler appending to a list (the week fills one list
// per day from several); the public functions give that list alone.
template <typename Fill, typename... Args>
std::vector<AgendaItem> filled(Fill fill, const Args&... args) {
    std::vector<AgendaItem> out;
    fill(args..., out);
    return out;
}

} // namespace

std::vector<AgendaItem> deadlines(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                  const AgendaOptions& options) {
    return filled(deadlinesInto, source, day, today, options);
}

std::vector<AgendaItem> scheduled(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                  const AgendaOptions& options) {
    return filled(scheduledInto, source, day, today, options);
}

std::vector<AgendaItem> progress(const AgendaSource& source, std::int64_t day, const AgendaOptions& options) {
    return filled(progressInto, source, day, options);
}

std::vector<AgendaItem> blocks(const AgendaSource& source, std::int64_t day, const AgendaOptions& options) {
    return filled(blocksInto, source, day, options);
}

std::vector<AgendaItem> timestamps(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                   const AgendaOptions& options) {
    return filled(timestampsInto, source, day, today, options);
}

std::vector<AgendaItem> sexps(const AgendaSource& source, std::int64_t day, const AgendaOptions& options) {
    return filled(sexpsInto, source, day, options);
}

std::u16string header(std::int64_t day) {
    static const char16_t* weekdays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    static const char* months[] = {"January", "February", "March", "April", "May", "June",
                                   "July", "August", "September", "October", "November", "December"};
    const auto d = Days::date(day);
    const auto wd = Days::weekday(day);
    std::u16string out = weekdays[wd];
    const auto width = displayWidth(out);
    if (width < 10) out.append(size_t(10 - width), u' ');
    out += u" " + blankPadded(d.day, 2) + u" ";
    out += u16(months[d.month - 1]);
    out += u" " + blankPadded(d.year, 4);
    if (wd == 1) {
        const auto c = day + 3;
        const auto week = (c - Days::absolute(Days::date(c).year, 1, 1)) / 7 + 1;
        out += u" W" + decimalText(week, 2);
    }
    return out;
}

namespace {

enum class Blocking { none, dimmed, hidden };

// How a row shows its entry's blocking, with blocked entries dimmed or hidden.
Blocking blocking(const AgendaItem& item, const AgendaOptions& options) {
    if (options.enforceTodoCheckboxDependencies && item.blockedByCheckboxes) return Blocking::dimmed;
    if (options.enforceTodoDependencies && item.blockedByHierarchy)
        return options.dimBlockedTasks == AgendaOptions::DimBlocked::invisible ? Blocking::hidden : Blocking::dimmed;
    return Blocking::none;
}

} // namespace

namespace day_parts {

// Marks blocked rows; rows that are not to be seen leave the list.
void markBlockedRows(std::vector<Row>& rows, const AgendaOptions& options) {
    if (options.dimBlockedTasks == AgendaOptions::DimBlocked::off) return;
    std::erase_if(rows, [&](Row& row) {
        const auto b = blocking(row.item(), options);
        if (b == Blocking::dimmed) row.blocked = true;
        return b == Blocking::hidden;
    });
}

} // namespace day_parts

std::vector<AgendaItem> markBlocked(std::vector<AgendaItem> items, const AgendaOptions& options) {
    if (options.dimBlockedTasks == AgendaOptions::DimBlocked::off) return items;
    for (auto& item : items)
        if (blocking(item, options) == Blocking::dimmed) item.isBlocked = true;
    std::erase_if(items, [&](const AgendaItem& item) { return blocking(item, options) == Blocking::hidden; });
    return items;
}

namespace day_parts {

AgendaItem gridItem(AgendaItem::Kind kind, const std::u16string& text, const std::u16string& timeText,
                    const AgendaOptions& options) {
    AgendaItem item;
    item.kind = kind;
    std::u16string shown = text;
    const auto fields = timeFields(shown, u"", Dotime::withText(timeText), options.gridTrailing, true);
    item.timeOfDay = fields.timeOfDay;
    item.time = fields.time;
    const auto prefix = options.prefix(u"agenda").render({{u't', fields.time}});
    item.line = prefix + shown;
    item.alpha = AgendaSort::alpha(shown, {});
    item.prefix = prefix;
    item.text = shown;
    return item;
}

// "HH:MM", each part zero-padded to two digits.
std::u16string clockText(std::int64_t hour, std::int64_t minute) {
    return decimalText(hour, 2) + u":" + decimalText(minute, 2);
}

} // namespace day_parts

namespace {

// A range of headings read on a thread of its own holds at least this many.
constexpr std::size_t headingsPerRange = 1'000;
// Ranges per thread, so that one range rich in overdue lines keeps no thread
// long after the others.
constexpr std::size_t rangesPerThread = 4;

// Today's deadlines and scheduled lines, made on up to `threads` threads:
// each generator's headings are cut into ranges, each range's lines counted
// and then made straight into their place in `part`, so that the lines and
// their order are those made on one thread.
void plannedInRanges(const AgendaSource& source, std::int64_t day, std::int64_t today, const AgendaOptions& options,
                     std::vector<AgendaItem>& part, std::size_t threads) {
    const auto* index = source.dayIndex.get();
    struct Range {
        bool deadlines;
        std::size_t from, to;
        std::size_t count = 0, at = 0;
    };
    std::vector<Range> ranges;
    for (const bool deadlines : {true, false}) {
        const std::size_t positions =
            deadlines ? headingPositions(source, index ? &index->withDeadline : nullptr, index ? &index->deadlines : nullptr)
                      : headingPositions(source, index ? &index->withScheduled : nullptr, index ? &index->scheduled : nullptr);
        const std::size_t count = std::clamp<std::size_t>(positions / headingsPerRange, 1, threads * rangesPerThread);
        for (std::size_t r = 0; r < count; ++r)
            ranges.push_back({deadlines, positions * r / count, positions * (r + 1) / count});
    }
    // The first failure by range, as one thread reading them in turn would meet it.
    const auto onEveryRange = [&](auto&& work) {
        std::vector<std::exception_ptr> failures(ranges.size());
        forEachOnThreads(ranges.size(), threads, [&](std::size_t r) {
            try {
                work(ranges[r]);
            } catch (...) {
                failures[r] = std::current_exception();
            }
        });
        for (const auto& failure : failures)
            if (failure) std::rethrow_exception(failure);
    };
    onEveryRange([&](Range& range) {
        std::vector<AgendaItem> none;
        if (range.deadlines)
            deadlineLines(source, day, today, options, none, &range.count, range.from, range.to);
        else
            scheduledLines(source, day, today, options, none, &range.count, range.from, range.to);
    });
    std::size_t end = part.size();
    for (Range& range : ranges) {
        range.at = end;
        end += range.count;
    }
    // Room for the day's other lines too, as on one thread. The lines'
    // pages are faulted on every core first: made in place one after
    // another by this thread, today's tens of megabytes of empty lines cost
    // about as much as the ranges' reading.
    part.reserve(end + end / 16);
    const std::size_t kept = part.size();
    LargeBuffers::populate(part.data() + kept, (end - kept) * sizeof(AgendaItem), threads);
    part.resize(end);
    onEveryRange([&](Range& range) {
        Slots slots{part.data() + range.at, part.data() + range.at + range.count};
        if (range.deadlines)
            deadlineLines(source, day, today, options, slots, nullptr, range.from, range.to);
        else
            scheduledLines(source, day, today, options, slots, nullptr, range.from, range.to);
        if (slots.at != slots.end) throw std::logic_error("fewer agenda lines than were counted");
    });
}

} // namespace

std::vector<AgendaItem> sourceLines(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                    const AgendaOptions& options, std::size_t threads) {
    std::vector<AgendaItem> part;
    if (options.logMode) progressInto(source, day, options, part);
    if (day == today && !options.skip && threads > 1) {
        plannedInRanges(source, day, today, options, part, threads);
    } else if (day == today && !options.skip) {
        // Today gathers the deadlines and scheduled lines of the whole past:
        // a big file's are a hundred megabytes. Counted first, they get
        // their room once, with a little for the day's other lines, instead
        // of a list that doubles as it fills, holding the old room beside
        // the new and keeping up to twice what it needs.
        std::size_t count = part.size();
        deadlineLines(source, day, today, options, part, &count);
        scheduledLines(source, day, today, options, part, &count);
        if (count > part.size()) part.reserve(count + count / 16);
    }
    if (day != today || options.skip || threads <= 1) {
        deadlinesInto(source, day, today, options, part);
        scheduledInto(source, day, today, options, part);
    }
    blocksInto(source, day, options, part);
    const auto stampsFrom = part.size();
    timestampsInto(source, day, today, options, part);
    sexpsInto(source, day, options, part);
    for (size_t k = stampsFrom; k < part.size(); ++k)
        if (part[k].kind == AgendaItem::Kind::timestamp) part[k].tsDate = day;
    return part;
}

namespace {

// Which generator makes a line of a kind: sourceLines appends the lines of
// each in turn (the log, deadlines, scheduled, blocks, timestamps, diary
// lines), so a source's lines for a day are runs of these in that order.
std::size_t generatorOf(AgendaItem::Kind kind) {
    using K = AgendaItem::Kind;
    switch (kind) {
    case K::closed:
    case K::clock:
    case K::state:
        return 0;
    case K::deadline:
    case K::upcomingDeadline:
        return 1;
    case K::scheduled:
    case K::pastScheduled:
        return 2;
    case K::block:
        return 3;
    case K::timestamp:
        return 4;
    case K::sexp:
        return 5;
    case K::timeGrid:
    case K::currentTime:
    case K::todo:
    case K::tagsMatch:
    case K::search:
        break;
    }
    throw std::logic_error("a line sourceLines does not make");
}
constexpr std::size_t generators = 6;

} // namespace

namespace day_parts {

// Puts the line at `from[p]` at position p, in place, and drops the lines
// `from` does not name: swapped into place one position at a time,
// following where each line has gone since.
void permute(std::vector<AgendaItem>& items, const std::vector<std::uint32_t>& from) {
    std::vector<std::uint32_t> at(items.size()), held(items.size());
    for (std::size_t k = 0; k < items.size(); ++k)
        at[k] = held[k] = std::uint32_t(k);
    for (std::size_t p = 0; p < from.size(); ++p) {
        const std::uint32_t q = at[from[p]];
        if (q == p) continue;
        std::swap(items[p], items[q]);
        const std::uint32_t displaced = held[p];
        held[q] = displaced;
        at[displaced] = q;
        held[p] = from[p];
        at[from[p]] = std::uint32_t(p);
    }
    items.erase(items.begin() + std::ptrdiff_t(from.size()), items.end());
}

} // namespace day_parts

PartLines linesInParts(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                       const std::vector<DaysWanted>& wanted, std::size_t stretch,
                       const std::atomic<bool>* stop, std::size_t threads) {
    // A big file is read as runs of its top-level sections side by side,
    // several runs to a thread so that none waits long for the last, and
    // so that the lines of the runs read but not yet joined (below) are a
    // small share of the day. Each thread holds a part of its own at once:
    // the parts are shorter than those of one thread.
    constexpr std::size_t runsPerThread = 8;
    const std::vector<std::int64_t> cuts =
        tree.green() && threads > 1 ? AgendaSource::runCuts(*tree.green(), model, threads * runsPerThread, stretch)
                                    : std::vector<std::int64_t>{};
    const std::size_t runCount = cuts.size() < 2 ? 1 : cuts.size() - 1;
    if (runCount > 1) stretch = std::max<std::size_t>(stretch / 4, 1);
    // Each day's lines go into one list part after part, and each part's
    // runs of its generators are noted: the whole source's day holds every
    // part's deadlines before any part's scheduled lines, an order the list
    // is put in once all parts are read. A list that grew by doubling
    // would hold its old room beside the new, and joining lists kept apart
    // would hold the day twice: today, which gathers every overdue
    // deadline and scheduled line, gets room for as many lines as the file
    // has of those stamps, of which it fills what it needs. A run read
    // beside others has a list of its own, with room for its own stamps;
    // the first run's, with room for the file's, takes the others' lines in
    // their order as soon as each run and those before it are read, each
    // list let go once taken: the runs' lists beside the joined one would
    // otherwise hold most of the day twice.
    std::vector<std::size_t> planned(runCount, 0);
    for (std::size_t r = 0, h = 0; r < runCount; ++r)
        for (; h < model.headings.size() && (r + 1 == runCount || model.headings[h].headingRange.start < cuts[r + 1]);
             ++h) {
            const auto& info = model.headings[h];
            planned[r] += std::size_t(info.scheduled().has_value()) + std::size_t(info.deadline().has_value());
        }
    std::size_t allPlanned = 0;
    for (const std::size_t p : planned)
        allPlanned += p;
    struct Run {
        std::uint32_t from, to;
    };
    struct Day {
        std::vector<AgendaItem> lines;
        std::array<std::vector<Run>, generators> runs;
    };
    // Per run of the file, per wanted, per day.
    std::vector<std::vector<std::vector<Day>>> read(runCount, std::vector<std::vector<Day>>(wanted.size()));
    for (std::size_t r = 0; r < runCount; ++r)
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            auto& days = read[r][w];
            days.resize(std::size_t(std::max<std::int64_t>(wanted[w].days, 0)));
            const auto today = wanted[w].today - wanted[w].start;
            const std::size_t room = r == 0 ? allPlanned : planned[r];
            if (!wanted[w].remindable && today >= 0 && today < std::int64_t(days.size()))
                days[std::size_t(today)].lines.reserve(room + room / 16 + 64);
        }
    std::atomic<bool> stopped{false};
    const auto visit = [&](const AgendaSource& part, std::size_t r) {
        if (stopped.load() || (stop && stop->load())) {
            stopped.store(true);
            return false;
        }
        for (std::size_t w = 0; w < wanted.size(); ++w)
            for (std::size_t i = 0; i < read[r][w].size(); ++i) {
                auto lines =
                    sourceLines(part, wanted[w].start + std::int64_t(i), wanted[w].today, wanted[w].options);
                if (wanted[w].remindable)
                    std::erase_if(lines, [](const AgendaItem& line) { return !Reminders::mayRemind(line); });
                Day& day = read[r][w][i];
                const auto at = day.lines.size();
                if (at + lines.size() > std::numeric_limits<std::uint32_t>::max())
                    throw std::length_error("too many agenda lines for one day");
                std::move(lines.begin(), lines.end(), std::back_inserter(day.lines));
                for (std::size_t a = 0; a < lines.size();) {
                    const std::size_t g = generatorOf(lines[a].kind);
                    std::size_t b = a + 1;
                    while (b < lines.size() && generatorOf(lines[b].kind) == g)
                        ++b;
                    day.runs[g].push_back({std::uint32_t(at + a), std::uint32_t(at + b)});
                    a = b;
                }
            }
        return true;
    };
    // Run r's lines of every day go to the first run's lists.
    const auto join = [&](std::size_t r) {
        for (std::size_t w = 0; w < wanted.size(); ++w)
            for (std::size_t i = 0; i < read[0][w].size(); ++i) {
                Day& day = read[0][w][i];
                Day& later = read[r][w][i];
                if (day.lines.size() + later.lines.size() > std::numeric_limits<std::uint32_t>::max())
                    throw std::length_error("too many agenda lines for one day");
                const auto at = std::uint32_t(day.lines.size());
                std::move(later.lines.begin(), later.lines.end(), std::back_inserter(day.lines));
                std::vector<AgendaItem>().swap(later.lines);
                for (std::size_t g = 0; g < generators; ++g) {
                    for (const Run& run : later.runs[g])
                        day.runs[g].push_back({at + run.from, at + run.to});
                    std::vector<Run>().swap(later.runs[g]);
                }
            }
    };
    std::mutex joining;
    std::vector<bool> ended(runCount, false);
    // The runs taken in so far: the first run's lists are its own until it ends.
    std::size_t joined = 0;
    std::exception_ptr failure;
    const auto runEnded = [&](std::size_t r) {
        const std::lock_guard hold(joining);
        ended[r] = true;
        if (failure || stopped.load()) return;
        try {
            for (; joined < runCount && ended[joined]; ++joined)
                if (joined > 0) join(joined);
        } catch (...) {
            failure = std::current_exception();
            stopped.store(true);
        }
    };
    PartLines out{AgendaSource::inRuns(std::move(path), tree, model, cuts, visit, runEnded, threads, stretch), {},
                  false};
    if (failure) std::rethrow_exception(failure);
    out.lines.resize(wanted.size());
    if (stopped.load()) {
        // The lines made so far go: the view they were for is not wanted.
        out.stopped = true;
        return out;
    }
    for (std::size_t w = 0; w < wanted.size(); ++w)
        for (Day& day : read[0][w]) {
            std::vector<std::uint32_t> from;
            from.reserve(day.lines.size());
            for (const auto& runs : day.runs)
                for (const Run& run : runs)
                    for (auto k = run.from; k < run.to; ++k)
                        from.push_back(k);
            permute(day.lines, from);
            out.lines[w].push_back(std::move(day.lines));
        }
    return out;
}

std::uint64_t Memo::adopt(const AgendaOptions& options) {
    std::lock_guard lock(mutex_);
    if (!options_ || !(*options_ == options)) {
        options_ = options;
        ++adopted_;
        for (Part& part : parts_) {
            std::lock_guard hold(part.mutex);
            part.lines.clear();
        }
    }
    return adopted_;
}

std::vector<Memo::Lines> Memo::find(std::uint64_t adopted, const AgendaSource& source, std::int64_t start,
                                    std::size_t days, std::int64_t today) {
    std::vector<Lines> out(days);
    Part& part = partOf(source.serial);
    std::lock_guard lock(part.mutex);
    if (adopted == 0 || adopted != adopted_) return out;
    // A source's days follow one another in the map, each day's todays
    // together: one descent finds the first, and the rest are its
    // neighbours. A descent per day, each a few misses of the processor's
    // cache in a part of thousands of entries, took a first week over
    // twenty thousand files a tenth of its time.
    const std::int64_t end = start + std::int64_t(days);
    for (auto it = part.lines.lower_bound({source.serial, start, today});
         it != part.lines.end() && it->first.serial == source.serial && it->first.day < end; ++it)
        if (it->first.today == today) out[std::size_t(it->first.day - start)] = it->second;
    return out;
}

void Memo::store(std::uint64_t adopted, const AgendaSource& source, std::int64_t today,
                 const std::vector<std::pair<std::int64_t, Lines>>& days) {
    if (days.empty()) return;
    std::map<Key, Lines> made;
    for (const auto& [day, lines] : days)
        made.insert_or_assign(Key{source.serial, day, today}, lines);
    Part& part = partOf(source.serial);
    std::lock_guard lock(part.mutex);
    if (adopted == 0 || adopted != adopted_) return;
    if (!part.others && !std::binary_search(part.kept->begin(), part.kept->end(), source.serial)) part.others = true;
    // Days and todays move on; old entries are dropped wholesale.
    if (part.lines.size() + made.size() > partRoom_.load(std::memory_order_relaxed)) part.lines.clear();
    // Lines kept already of the same source, day and today are the same
    // lines, and stay. The days go in in order, each just before the place
    // the one after it takes, so that each insertion starts from its place
    // instead of descending from the top.
    auto hint = part.lines.lower_bound(made.begin()->first);
    while (!made.empty()) {
        auto node = made.extract(made.begin());
        hint = std::next(part.lines.insert(hint, std::move(node)));
    }
}

void Memo::keepOnly(const std::vector<const AgendaSource*>& sources, std::size_t days) {
    // Room for the view's days of its sources under two todays, and a
    // quarter of that again: serials are handed out one after another, so
    // the sources spread over the parts almost, but not quite, evenly. The
    // room only grows: views of fewer days sharing the memo (a day's
    // reminders beside the week) would otherwise empty the parts the larger
    // one fills, and what is kept of sources no view shows goes here anyway.
    const std::size_t shown = sources.size() * days;
    const std::size_t wanted = std::clamp(2 * shown + shown / 2, minEntries, maxEntries) / partCount;
    for (std::size_t room = partRoom_.load(); room < wanted && !partRoom_.compare_exchange_weak(room, wanted);) {
    }
    auto made = std::make_shared<std::vector<std::uint64_t>>();
    made->reserve(sources.size());
    for (const AgendaSource* s : sources)
        made->push_back(s->serial);
    std::sort(made->begin(), made->end());
    const Serials serials = std::move(made);
    std::lock_guard keeping(keepMutex_);
    const bool widens = kept_ && std::includes(serials->begin(), serials->end(), kept_->begin(), kept_->end());
    for (Part& part : parts_) {
        std::lock_guard lock(part.mutex);
        if (!(widens && !part.others))
            std::erase_if(part.lines, [&](const auto& entry) {
                return !std::binary_search(serials->begin(), serials->end(), entry.first.serial);
            });
        part.kept = serials;
        part.others = false;
    }
    kept_ = serials;
}

void Memo::clear() {
    std::lock_guard lock(mutex_);
    options_.reset();
    ++adopted_;
    for (Part& part : parts_) {
        std::lock_guard hold(part.mutex);
        part.lines.clear();
    }
}

} // namespace quivane::Agenda
