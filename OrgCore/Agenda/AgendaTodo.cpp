#include <algorithm>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/Days.h"

namespace quivane::Agenda {

namespace {

// Group 1 is the content between the angle brackets, up to the first closing one. The static makes
// the pattern compile once, on first use.
const Regex& activeStampRegex() {
    static const Regex r(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)>");
    return r;
}
const Regex& scheduledRegex() {
    static const Regex r(u"\\bSCHEDULED: *<([^>]+)>");
    return r;
}
const Regex& deadlineRegex() {
    static const Regex r(u"\\bDEADLINE: *<([^>]+)>");
    return r;
}
// Covers the keyword together with its stamp, so that ignoresTodo can cut both out of the text.
const Regex& planningStampRegex() {
    static const Regex r(u"\\bSCHEDULED: *<[^>]+>|\\bDEADLINE: *<[^>]+>");
    return r;
}

using Ignore = AgendaOptions::TodoIgnore;

// The rule of one setting for a difference in days; `close` answers near
// and far (for deadlines), else they ignore always.
bool ignored(const Ignore& v, std::int64_t d, std::optional<bool> close) {
    switch (v.kind) {
    case Ignore::Kind::off: return false;
    case Ignore::Kind::all: return true;
    case Ignore::Kind::future: return d > 0;
    // Today, d = 0, counts as past, so future and past split all days between them.
    case Ignore::Kind::past: return d <= 0;
    // The sign gives the direction: 7 ignores entries seven or more days ahead, -3 those three or
    // more days back, and 0 those of today or later.
    case Ignore::Kind::days: return v.days >= 0 ? d >= v.days : d <= v.days;
    case Ignore::Kind::near: return close ? *close : true;
    case Ignore::Kind::far: return close ? !*close : true;
    }
    return false;
}

} // namespace

bool ignoresTodo(const AgendaSource& source, std::int64_t heading, const AgendaOptions& options, std::int64_t today) {
    using K = Ignore::Kind;
    // With no setting on, the answer is known before the source's text is fetched.
    if (!options.todoIgnoreWithDate && options.todoIgnoreScheduled.kind == K::off &&
        options.todoIgnoreDeadlines.kind == K::off && options.todoIgnoreTimestamp.kind == K::off)
        return false;
    const auto& headings = source.headings;
    const auto start = headings.at(size_t(heading)).start;
    // The entry ends at the next heading of whatever level, so stamps in child entries do not
    // count.
    const auto end = size_t(heading) + 1 < headings.size() ? headings[size_t(heading) + 1].start
                                                           : std::int64_t(source.textSize());
    const auto held = source.text();
    // The view is cut at the end but not at the start, which keeps start and p valid as offsets
    // into the whole text.
    const std::u16string_view region = std::u16string_view(*held).substr(0, size_t(end));
    // A stamp that cannot be read as a day counts as today, a difference of 0.
    auto difference = [&](std::u16string_view content) { return Days::absoluteOf(content).value_or(today) - today; };
    // This offset carries over from check to check: once a SCHEDULED stamp has been found, the
    // later checks read only what follows it.
    std::int64_t p = start;
    if (options.todoIgnoreWithDate && activeStampRegex().search(region, start)) return true;
    if (options.todoIgnoreScheduled.kind != K::off)
        if (auto m = scheduledRegex().search(region, p)) {
            p = m->end();
            if (ignored(options.todoIgnoreScheduled, difference(m->group(region, 1)), std::nullopt)) return true;
        }
    if (options.todoIgnoreDeadlines.kind != K::off)
        if (auto m = deadlineRegex().search(region, p)) {
            p = m->end();
            const auto content = m->group(region, 1);
            const auto d = difference(content);
            // A deadline is close when it falls within its warning period and the heading is not
            // done. With d = 5 and a warning of 14 days, the setting near ignores the entry and
            // far keeps it.
            const bool close = d <= Days::warningDays(content, false, options.deadlineWarningDays) &&
                               !headings[size_t(heading)].isDone;
            if (ignored(options.todoIgnoreDeadlines, d, close)) return true;
        }
    if (options.todoIgnoreTimestamp.kind != K::off) {
        // When a planning setting is off, its stamp is still in the remaining text and would pass
        // for a plain one, so both kinds are cut out first. The first stamp left decides.
        const auto rest = planningStampRegex().replaceAll(region.substr(size_t(p)), u"");
        if (auto m = activeStampRegex().search(rest))
            return ignored(options.todoIgnoreTimestamp, difference(m->group(rest, 1)), std::nullopt);
    }
    return false;
}

std::vector<AgendaItem> todoList(const AgendaSourceList& sources, const std::optional<std::u16string>& keywords,
                                 const AgendaOptions& options, std::int64_t today) {
    std::optional<std::vector<std::u16string>> wanted;
    if (keywords) {
        wanted.emplace();
        size_t from = 0;
        while (from <= keywords->size()) {
            auto bar = keywords->find(u'|', from);
            if (bar == std::u16string::npos) bar = keywords->size();
            if (bar > from) wanted->push_back(keywords->substr(from, bar - from));
            from = bar + 1;
        }
    }
    const auto strategy = options.strategy(u"todo");
    EntryStyle style;
    style.view = u"todo";
    style.trailing = u"";
    std::vector<AgendaItem> items;
    for (const auto& source : sources) {
        Skipper skipper{options.skip ? &*options.skip : nullptr, &source, false, 0};
        for (size_t i = 0; i < source.headings.size(); ++i) {
            const auto& h = source.headings[i];
            if (h.skipped || !h.todo) continue;
            // Named keywords replace the test for done: a finished heading is listed if its
            // keyword was asked for.
            if (wanted) {
                if (std::find(wanted->begin(), wanted->end(), *h.todo) == wanted->end()) continue;
            } else if (h.isDone) {
                continue;
            }
            if (skipper.skips(h.start, std::int64_t(i))) continue;
            if (ignoresTodo(source, std::int64_t(i), options, today)) continue;
            auto item = entryItem(source, h, AgendaItem::Kind::todo, u"", Dotime::fromText(), options, style);
            item.urgency = item.priority + 1;
            item.markerOffset = h.start;
            const auto stamp = AgendaSort::entryTimestamp(h, strategy);
            item.tsDate = stamp.day;
            item.tsType = u"todo" + stamp.type;
            items.push_back(std::move(item));
        }
    }
    return AgendaSort::sort(markBlocked(std::move(items), options), u"todo", options);
}

} // namespace quivane::Agenda

namespace quivane::Agenda {

// Copies what the tags matcher needs to know about one heading, so that the matcher does not
// depend on the source's own heading type.
TagsMatcher::Heading matchFacts(const AgendaSource::Heading& h) {
    TagsMatcher::Heading out;
    out.level = h.level;
    out.title = h.title.str();
    out.priority = h.priority;
    out.localTags = h.localTags;
    // The heading's own properties go in before the inherited ones, because insert does not
    // overwrite a key that is already there; the nearer value wins.
    out.matchProperties.insert(h.properties.begin(), h.properties.end());
    out.matchProperties.insert(h.inheritedProperties.begin(), h.inheritedProperties.end());
    out.planning.insert(h.planning.begin(), h.planning.end());
    out.firstActive = h.firstActive;
    out.firstInactive = h.firstInactive;
    out.todo = h.todo;
    out.isDone = h.isDone;
    for (const auto& t : h.tags) out.tags.emplace_back(t.name, t.inherited);
    out.category = h.category.str();
    return out;
}

std::vector<AgendaItem> tagsMatch(const AgendaSourceList& sources, std::u16string_view match, bool todoOnly,
                                  Instant now, const CalendarContext& calendar, const AgendaOptions& options,
                                  const std::function<bool(const AgendaSource&, std::int64_t)>& exclude) {
    const TagsMatcher matcher(match, todoOnly);
    const auto today = Days::absolute(now, calendar);
    const auto strategy = options.strategy(u"tags");
    EntryStyle style;
    style.view = u"tags";
    std::vector<AgendaItem> items;
    for (const auto& source : sources) {
        // A caller's callback takes the place of the skip conditions in the options; the two are
        // not combined.
        const AgendaSkip* conditions = (!exclude && options.skip) ? &*options.skip : nullptr;
        Skipper skipper{conditions, &source, true, 0};
        const TagsMatcher::Source facts{source.path, source.priorities.defaultValue};
        for (size_t i = 0; i < source.headings.size(); ++i) {
            const auto& h = source.headings[i];
            if (matcher.todoOnly && !h.todo) continue;
            if (!matcher.matches(matchFacts(h), facts, now, calendar)) continue;
            if (h.skipped) continue;
            // Runs after the match because it can be costly: for stuck projects it searches the
            // whole subtree.
            if (exclude && exclude(source, std::int64_t(i))) continue;
            if (skipper.skips(h.start, std::int64_t(i))) continue;
            if (options.tagsTodoHonorIgnoreOptions && matcher.todoOnly && ignoresTodo(source, std::int64_t(i), options, today))
                continue;
            // No time designation: the view shows no times.
            auto item = entryItem(source, h, AgendaItem::Kind::tagsMatch, u"", std::nullopt, options, style);
            item.markerOffset = h.start;
            const auto stamp = AgendaSort::entryTimestamp(h, strategy);
            item.tsDate = stamp.day;
            item.tsType = u"tagsmatch" + stamp.type;
            items.push_back(std::move(item));
        }
    }
    return AgendaSort::sort(markBlocked(std::move(items), options), u"tags", options);
}

} // namespace quivane::Agenda
