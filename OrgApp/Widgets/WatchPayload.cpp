/*
 * Boils the computed day groups down to two small results: watchAgenda flattens one day into a
 * payload, and OverdueBadge::counts gives a running total over several days. Both look days up
 * through groupOf and share no state, so either can be called alone. The rows' times in a payload
 * are all reckoned from one midnight, settled before the first row is converted.
 */
#include "OrgApp/Widgets/WatchPayload.h"

#include <set>
#include <tuple>

#include "OrgCore/Agenda/Days.h"

namespace quivane {

namespace {

// Takes the first group of that day, or null when there is none. The pointer aims into groups, so
// it holds only while that vector stays unchanged.
const AgendaDayGroup* groupOf(const std::vector<AgendaDayGroup>& groups, std::int64_t day) {
    for (const AgendaDayGroup& g : groups)
        if (g.day == day) return &g;
    return nullptr;
}

// The day's midnight; none when the calendar can't form the date.
std::optional<Instant> midnight(std::int64_t day, const CalendarContext& calendar) {
    const Days::Date d = Days::date(day);
    return calendar.instant(d.year, d.month, d.day);
}

std::optional<Instant> at(const std::optional<std::int64_t>& time, Instant dayStart) {
    if (!time) return std::nullopt;
    // The time is hours times 100 plus minutes: 930 becomes 9 * 60 + 30 = 570 minutes.
    const std::int64_t minutes = *time / 100 * 60 + *time % 100;
    return dayStart + std::chrono::minutes(minutes);
}

WatchAgenda::Entry entry(const AgendaRow& row, Instant dayStart) {
    WatchAgenda::Entry e;
    e.id = row.id;
    e.title = row.title;
    e.gutter = row.gutter;
    e.category = row.category;
    e.todo = row.todo;
    e.status = std::u16string(AgendaRow::text(row.status));
    e.isDone = row.isDone;
    e.isEvent = row.isEvent();
    e.start = at(row.start, dayStart);
    e.end = at(row.end, dayStart);
    // A row without an item leaves path, offset, headingLine and doneKeyword at their defaults.
    if (row.item) {
        if (row.item->path) e.path = row.item->path->str();
        e.offset = row.item->headingOffset;
        if (row.item->headingLine) e.headingLine = row.item->headingLine->str();
        e.doneKeyword = row.item->doneKeyword;
    }
    return e;
}

} // namespace

WatchAgenda watchAgenda(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                        const std::optional<ClockModel::Running>& clock,
                        const std::optional<std::u16string>& lastClocked, Instant generated,
                        const CalendarContext& calendar) {
    WatchAgenda payload;
    payload.generated = generated;
    payload.lastClocked = lastClocked;
    if (clock) payload.clock = WatchAgenda::Clock{clock->heading, clock->startedAt};
    const AgendaDayGroup* group = groupOf(groups, today);
    std::optional<Instant> start = group ? midnight(group->day, calendar) : std::nullopt;
    // A group whose date can't be formed counts as no group.
    if (!start) {
        group = nullptr;
        // The day of generated stands in, or generated itself when even that midnight can't be
        // formed, so start is set before it is dereferenced below.
        const DateComponents c = calendar.components(generated);
        start = calendar.instant(c.year, c.month, c.day).value_or(generated);
    }
    payload.day = *start;
    if (group) {
        for (const AgendaRow& row : group->overdue)
            payload.overdue.push_back(entry(row, *start));
        for (const AgendaRow& row : group->rows)
            payload.rows.push_back(entry(row, *start));
    }
    return payload;
}

namespace OverdueBadge {

std::vector<std::int64_t> counts(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                                 std::int64_t days) {
    using Identity = std::tuple<std::optional<std::u16string>, std::optional<std::int64_t>>;
    std::set<Identity> seen;
    const auto add = [&](const AgendaRow& row, std::optional<std::int64_t> onDay) {
        if (!row.item || row.isDone || row.item->habit || !row.planningDay) return;
        // An overdue row counts whatever its planned day; a day's own row counts only when planned
        // for that very day.
        if (onDay && *row.planningDay != *onDay) return;
        const AgendaItem& item = *row.item;
        // File and offset identify an entry, so one that is both overdue and planned again counts
        // once.
        seen.insert({item.path ? std::optional(item.path->str()) : std::nullopt,
                     item.headingOffset ? item.headingOffset : item.markerOffset});
    };
    if (const AgendaDayGroup* g = groupOf(groups, today))
        for (const AgendaRow& row : g->overdue)
            add(row, std::nullopt);
    std::vector<std::int64_t> result = {static_cast<std::int64_t>(seen.size())};
    // With days = 3 this runs for today and tomorrow, which makes three elements with the one
    // above; with days = 1 it doesn't run. Two overdue entries, one more planned today and none
    // tomorrow give 2, 3, 3.
    for (std::int64_t d = today; d <= today + days - 2; ++d) {
        if (const AgendaDayGroup* g = groupOf(groups, d))
            for (const AgendaRow& row : g->rows)
                add(row, d);
        result.push_back(static_cast<std::int64_t>(seen.size()));
    }
    return result;
}

} // namespace OverdueBadge
} // namespace quivane
