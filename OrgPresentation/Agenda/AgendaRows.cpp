#include "OrgPresentation/Agenda/AgendaRows.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "OrgCore/Agenda/Days.h"

namespace quivane {

namespace {

// Calls `work(i)` for every i below `count`: on every core when there are
// enough to share, else (or when no thread can be started) here.
template <typename Work> void onEveryCore(std::size_t count, const Work& work) {
    constexpr std::size_t shared = 1024;
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count / shared);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

// The rows in the order of their planning days, rows of the same day as
// they came. Ordered by their places and then moved once: today's overdue
// section holds the past's tens of thousands of rows, each moved a dozen
// times by a sort of the rows themselves.
std::vector<AgendaRow> byPlanningDay(std::vector<AgendaRow> rows) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(rows.size());
    bool sorted = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        order.emplace_back(rows[i].planningDay.value_or(0), i);
        sorted = sorted && (i == 0 || order[i - 1].first <= order[i].first);
    }
    if (sorted) return rows;
    std::sort(order.begin(), order.end());
    std::vector<AgendaRow> out;
    out.reserve(rows.size());
    for (const auto& entry : order)
        out.push_back(std::move(rows[entry.second]));
    return out;
}

// Calls `work(i)` for every day below `count`: on every core when the
// days hold enough lines to share, else (or when no thread can be started)
// here.
template <typename Work> void eachDay(std::size_t count, std::size_t lines, const Work& work) {
    constexpr std::size_t shared = 2048;
    const std::size_t threads =
        lines < shared ? 1 : std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

// A line of today planned on an earlier day goes to the overdue section.
bool isLate(const AgendaDay& d, const AgendaItem& item, std::int64_t today) {
    return d.day == today && item.planningDay && *item.planningDay < today;
}

} // namespace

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
    if (events.empty()) return rows;
    std::vector<const AgendaRow*> untimed, timed;
    for (const AgendaRow& e : events)
        (e.start ? timed : untimed).push_back(&e);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const AgendaRow* a, const AgendaRow* b) { return *a->start < *b->start; });
    // A timed event goes before the first row that has no time (and is no
    // event) or starts after it; a later event never goes before an earlier
    // one's row.
    std::vector<std::size_t> before;
    before.reserve(timed.size());
    std::size_t at = 0;
    for (const AgendaRow* e : timed) {
        while (at < rows.size() &&
               !((!rows[at].event && !rows[at].start) || (rows[at].start && *e->start < *rows[at].start)))
            ++at;
        before.push_back(at);
    }
    // The rows move back in place, from the last: a big day's rows are
    // megabytes, never held twice.
    const std::size_t count = rows.size();
    rows.resize(count + events.size());
    std::size_t to = rows.size(), from = count, event = timed.size();
    // Once the events are placed, the rows left stand where they go unless
    // untimed events come first.
    while (event > 0 || (from > 0 && to != from)) {
        if (event > 0 && before[event - 1] >= from)
            rows[--to] = *timed[--event];
        else
            rows[--to] = std::move(rows[--from]);
    }
    for (std::size_t i = 0; i < untimed.size(); ++i)
        rows[i] = *untimed[i];
    return rows;
}

std::vector<AgendaRow> unique(std::vector<AgendaRow> rows) {
    // Counted by views of the ids, which change only once all are counted:
    // a copy of every id of a big day is megabytes.
    std::vector<std::pair<std::size_t, std::int64_t>> repeats;
    {
        std::unordered_map<std::u16string_view, std::int64_t> seen;
        seen.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const std::int64_t n = ++seen[rows[i].id]; n >= 2) repeats.emplace_back(i, n);
    }
    for (const auto& [i, n] : repeats) {
        std::string suffix = "#" + std::to_string(n);
        rows[i].id.append(suffix.begin(), suffix.end());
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

namespace {

// What a day's group is made of besides its items, read on the caller's
// thread: which lines are rows (the predicate, which may be any caller's,
// is asked there only) and the day's event rows.
struct DayPlan {
    std::vector<bool> rowAt;
    std::size_t lateCount = 0;
    std::size_t rowCount = 0;
    std::vector<AgendaRow> lateEvents;
    std::vector<AgendaRow> eventRows;
};

DayPlan planDay(const AgendaDay& d, const std::vector<AgendaEvent>& events,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges, std::int64_t today,
                const CalendarContext& calendar, const std::function<bool(const AgendaItem&)>& keep) {
    DayPlan plan;
    for (size_t i = 0; i < events.size(); ++i) {
        const auto [first, last] = ranges[i];
        const bool onDay = first <= d.day && d.day <= last;
        const bool lateReminder = events[i].isReminder && d.day == today && last < today;
        if (!onDay && !lateReminder) continue;
        AgendaRow row = AgendaRow::fromEvent(events[i], d.day, calendar);
        (row.status == AgendaRow::Status::overdue ? plan.lateEvents : plan.eventRows).push_back(std::move(row));
    }
    // The predicate is asked once per line, since a filter may match
    // regular expressions.
    plan.rowAt.reserve(d.items.size());
    for (const AgendaItem& item : d.items) {
        const bool row = item.kind != AgendaItem::Kind::timeGrid && item.kind != AgendaItem::Kind::currentTime &&
                         (!keep || keep(item));
        plan.rowAt.push_back(row);
        if (row) ++(isLate(d, item, today) ? plan.lateCount : plan.rowCount);
    }
    return plan;
}

// A day's group, none when it is not shown.
std::optional<AgendaDayGroup> makeDay(const AgendaDay& d, DayPlan plan, std::int64_t today, bool showAllDates,
                                      const std::shared_ptr<const void>& owner) {
    // Room for exactly the day's rows, the events merged in included: a
    // big file's today holds thousands of rows, and a list that doubles
    // as it grows keeps up to as much again of slack and, while it
    // grows, its old room beside the new.
    std::vector<AgendaRow> overdue, items;
    overdue.reserve(plan.lateCount + plan.lateEvents.size());
    items.reserve(plan.rowCount + plan.eventRows.size());

    std::vector<std::pair<std::int64_t, std::int64_t>> marks; // (ordinal, time)
    bool showsNow = false;
    // The rows of a stretch of the day's lines are made on every core,
    // then taken in the lines' order: a big day's thousands of rows are
    // most of the time a publication takes, and a stretch at a time
    // holds only its own rows twice.
    constexpr std::size_t stretch = 8192;
    std::vector<std::optional<AgendaRow>> made;
    for (std::size_t from = 0; from < d.items.size(); from += stretch) {
        const std::size_t to = std::min(d.items.size(), from + stretch);
        made.assign(to - from, std::nullopt);
        onEveryCore(to - from, [&](std::size_t k) {
            const std::size_t i = from + k;
            if (!plan.rowAt[i]) return;
            const AgendaItem& item = d.items[i];
            made[k] = owner ? AgendaRow::fromItem(std::shared_ptr<const AgendaItem>(owner, &item), d.day, today)
                            : AgendaRow::fromItem(item, d.day, today);
        });
        for (std::size_t i = from; i < to; ++i) {
            const AgendaItem& item = d.items[i];
            if (item.kind == AgendaItem::Kind::timeGrid && item.timeOfDay)
                marks.emplace_back(static_cast<std::int64_t>(items.size()), *item.timeOfDay);
            if (item.kind == AgendaItem::Kind::currentTime) showsNow = true;
            std::optional<AgendaRow>& row = made[i - from];
            if (!plan.rowAt[i] || !row) continue;
            (isLate(d, item, today) ? overdue : items).push_back(std::move(*row));
        }
    }

    std::move(plan.lateEvents.begin(), plan.lateEvents.end(), std::back_inserter(overdue));
    overdue = byPlanningDay(std::move(overdue));

    std::vector<AgendaRow> merged = merge(std::move(items), plan.eventRows);
    std::vector<std::int64_t> positions;
    if (!marks.empty())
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
    if (!group.isEmpty() || group.isToday || showAllDates) return group;
    return std::nullopt;
}

std::vector<std::pair<std::int64_t, std::int64_t>> eventDays(const std::vector<AgendaEvent>& events,
                                                             const CalendarContext& calendar) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve(events.size());
    for (const AgendaEvent& e : events)
        ranges.push_back(e.days(calendar));
    return ranges;
}

} // namespace

void eachGroup(const std::vector<AgendaDay>& days, const std::vector<AgendaEvent>& events, std::int64_t today,
               bool showAllDates, const CalendarContext& calendar,
               const std::function<bool(const AgendaItem&)>& keep, const std::shared_ptr<const void>& owner,
               const std::function<void(AgendaDayGroup&&)>& take, const std::atomic<bool>* stop) {
    const auto ranges = eventDays(events, calendar);
    for (const AgendaDay& d : days) {
        if (stop && stop->load()) return;
        if (std::optional<AgendaDayGroup> group =
                makeDay(d, planDay(d, events, ranges, today, calendar, keep), today, showAllDates, owner))
            take(std::move(*group));
    }
}

std::vector<AgendaDayGroup> groups(const std::vector<AgendaDay>& days, const std::vector<AgendaEvent>& events,
                                   std::int64_t today, bool showAllDates, const CalendarContext& calendar,
                                   const std::function<bool(const AgendaItem&)>& keep,
                                   const std::shared_ptr<const void>& owner) {
    const auto ranges = eventDays(events, calendar);
    std::vector<DayPlan> plans;
    plans.reserve(days.size());
    std::size_t lines = 0;
    for (const AgendaDay& d : days) {
        plans.push_back(planDay(d, events, ranges, today, calendar, keep));
        lines += d.items.size();
    }
    // The days are made side by side, a big day's stretches on every core
    // besides: a week's days of a thousand rows each took, one after the
    // other, as long as today's tens of thousands.
    std::vector<std::optional<AgendaDayGroup>> made(days.size());
    eachDay(days.size(), lines,
            [&](std::size_t i) { made[i] = makeDay(days[i], std::move(plans[i]), today, showAllDates, owner); });
    std::vector<AgendaDayGroup> result;
    result.reserve(days.size());
    for (std::optional<AgendaDayGroup>& group : made)
        if (group) result.push_back(std::move(*group));
    return result;
}

} // namespace AgendaRows
} // namespace quivane
