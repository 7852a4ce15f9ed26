#include "OrgPresentation/Agenda/AgendaRows.h"

#include <algorithm>
#include <map>

#include "OrgCore/Agenda/Days.h"

namespace quivane {

std::optional<std::u16string> AgendaDayGroup::relativeName(std::int64_t today) const {
    switch (day - today) {
    case -1:
        return AgendaText::localized(u"Yesterday");
    case 0:
        return AgendaText::localized(u"Today");
    case 1:
        return AgendaText::localized(u"Tomorrow");
    default:
        return std::nullopt;
    }
}

Instant AgendaDayGroup::date(const CalendarContext& calendar) const {
    Days::Date d = Days::date(day);
    // The engine's day numbers all lie within the calendar's years.
    return *calendar.instant(d.year, d.month, d.day);
}

std::optional<std::int64_t> AgendaDayGroup::nowIndex(std::int64_t now) const {
    if (!isToday || !showsNow) return std::nullopt;
    if (std::optional<std::int64_t> i = AgendaRows::nowIndex(rows, now)) return i;
    if (!grid.empty()) return 0;
    return std::nullopt;
}

std::vector<AgendaDayGroup::Line> AgendaDayGroup::lines(std::int64_t now) const {
    const std::optional<std::int64_t> nowAt = nowIndex(now);
    std::vector<Line> result;
    result.reserve(rows.size() + grid.size() + 1);
    const auto count = static_cast<std::int64_t>(rows.size());
    for (std::int64_t p = 0; p <= count; ++p) {
        // Keyed by time; the now line's key is the current time, gathered last
        // so that a grid line at the same time stays above it.
        std::vector<std::pair<std::int64_t, Line>> gathered;
        for (const GridLine& g : grid)
            if (g.before == p) gathered.emplace_back(g.time, Line::grid(g.time));
        if (nowAt == p) gathered.emplace_back(now, Line::now());
        std::stable_sort(gathered.begin(), gathered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : gathered)
            result.push_back(entry.second);
        if (p < count) result.push_back(Line::row(p));
    }
    return result;
}

namespace AgendaRows {

std::vector<AgendaRow> merge(std::vector<AgendaRow> rows, const std::vector<AgendaRow>& events) {
    std::vector<AgendaRow> untimed, timed;
    for (const AgendaRow& e : events)
        (e.start ? timed : untimed).push_back(e);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const AgendaRow& a, const AgendaRow& b) { return *a.start < *b.start; });
    for (AgendaRow& e : timed) {
        auto at = std::find_if(rows.begin(), rows.end(), [&](const AgendaRow& r) {
            return (!r.event && !r.start) || (r.start && *e.start < *r.start);
        });
        rows.insert(at, std::move(e));
    }
    untimed.insert(untimed.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return untimed;
}

std::vector<AgendaRow> unique(std::vector<AgendaRow> rows) {
    std::map<std::u16string, std::int64_t> seen;
    for (AgendaRow& row : rows) {
        std::int64_t n = ++seen[row.id];
        if (n >= 2) {
            std::string suffix = "#" + std::to_string(n);
            row.id.append(suffix.begin(), suffix.end());
        }
    }
    return rows;
}

std::optional<std::int64_t> nowIndex(const std::vector<AgendaRow>& rows, std::int64_t now) {
    std::optional<std::int64_t> last;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].start) continue;
        if (now < *rows[i].start) return static_cast<std::int64_t>(i);
        last = static_cast<std::int64_t>(i);
    }
    if (last) return *last + 1;
    return std::nullopt;
}

std::vector<AgendaDayGroup> groups(const std::vector<AgendaDay>& days, const std::vector<AgendaEvent>& events,
                                   std::int64_t today, bool showAllDates, const CalendarContext& calendar,
                                   const std::function<bool(const AgendaItem&)>& keep,
                                   const std::shared_ptr<const void>& owner) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve(events.size());
    for (const AgendaEvent& e : events)
        ranges.push_back(e.days(calendar));

    std::vector<AgendaDayGroup> result;
    for (const AgendaDay& d : days) {
        std::vector<AgendaRow> overdueItems, items;
        std::vector<std::pair<std::int64_t, std::int64_t>> marks; // (ordinal, time)
        bool showsNow = false;
        for (const AgendaItem& item : d.items) {
            if (item.kind == AgendaItem::Kind::timeGrid && item.timeOfDay)
                marks.emplace_back(static_cast<std::int64_t>(items.size()), *item.timeOfDay);
            if (item.kind == AgendaItem::Kind::currentTime) showsNow = true;
            if (keep && !keep(item)) continue;
            std::optional<AgendaRow> row =
                owner ? AgendaRow::fromItem(std::shared_ptr<const AgendaItem>(owner, &item), d.day, today)
                      : AgendaRow::fromItem(item, d.day, today);
            if (!row) continue;
            if (d.day == today && row->planningDay && *row->planningDay < today)
                overdueItems.push_back(std::move(*row));
            else
                items.push_back(std::move(*row));
        }

        std::vector<AgendaRow> overdue = std::move(overdueItems), eventRows;
        for (size_t i = 0; i < events.size(); ++i) {
            const auto [first, last] = ranges[i];
            const bool onDay = first <= d.day && d.day <= last;
            const bool lateReminder = events[i].isReminder && d.day == today && last < today;
            if (!onDay && !lateReminder) continue;
            AgendaRow row = AgendaRow::fromEvent(events[i], d.day, calendar);
            if (row.status == AgendaRow::Status::overdue)
                overdue.push_back(std::move(row));
            else
                eventRows.push_back(std::move(row));
        }
        std::stable_sort(overdue.begin(), overdue.end(), [](const AgendaRow& a, const AgendaRow& b) {
            return a.planningDay.value_or(0) < b.planningDay.value_or(0);
        });

        std::vector<AgendaRow> merged = merge(std::move(items), eventRows);
        std::vector<std::int64_t> positions;
        for (size_t i = 0; i < merged.size(); ++i)
            if (!merged[i].event) positions.push_back(static_cast<std::int64_t>(i));

        AgendaDayGroup group;
        group.day = d.day;
        group.isToday = d.day == today;
        group.header = d.header;
        for (const auto& [ordinal, time] : marks) {
            std::int64_t before = ordinal < static_cast<std::int64_t>(positions.size())
                                      ? positions[static_cast<size_t>(ordinal)]
                                      : static_cast<std::int64_t>(merged.size());
            group.grid.push_back({before, time});
        }
        group.overdue = unique(std::move(overdue));
        group.rows = unique(std::move(merged));
        group.showsNow = showsNow;
        if (!group.isEmpty() || group.isToday || showAllDates) result.push_back(std::move(group));
    }
    return result;
}

} // namespace AgendaRows
} // namespace quivane
