#include "OrgPresentation/Agenda/AgendaRows.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <functional>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"

namespace quivane {

namespace {

// The lines a thread takes at a time: taken one by one, every core would
// count the one shared counter up for each of today's tens of thousands.
constexpr std::size_t stretch = 256;

// Calls `work(first, last)` for every stretch of the indices below `count`:
// on every core when there are enough to share, else here.
template <typename Work> void onEveryCore(std::size_t count, const Work& work) {
    constexpr std::size_t shared = 1024;
    forEachOnThreads((count + stretch - 1) / stretch, std::min(coreCount(), count / shared),
                     [&](std::size_t n) { work(n * stretch, std::min(count, (n + 1) * stretch)); });
}

// Calls `work(i)` for every day below `count`: on every core when the
// days hold enough lines to share, else here.
template <typename Work> void eachDay(std::size_t count, std::size_t lines, const Work& work) {
    constexpr std::size_t shared = 2048;
    forEachOnThreads(count, lines < shared ? 1 : coreCount(), work);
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
    // The ids are hashed on every core and the rows ordered by their
    // hashes, then only rows of one hash are compared, by their ids and
    // places: today's tens of thousands of ids, a cache miss each, took a
    // map of every one of them on one core. The ids change only once all
    // are counted, so the count reads none of the suffixes.
    std::vector<std::pair<std::size_t, std::size_t>> hashed(rows.size()); // (hash, place)
    onEveryCore(rows.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            hashed[i] = {std::hash<std::u16string_view>{}(rows[i].id), i};
    });
    std::sort(hashed.begin(), hashed.end());
    std::vector<std::pair<std::size_t, std::int64_t>> repeats;
    for (std::size_t a = 0; a < hashed.size();) {
        std::size_t b = a + 1;
        while (b < hashed.size() && hashed[b].first == hashed[a].first)
            ++b;
        if (b - a > 1) {
            std::sort(hashed.begin() + std::ptrdiff_t(a), hashed.begin() + std::ptrdiff_t(b),
                      [&](const auto& x, const auto& y) {
                          const int c = rows[x.second].id.compare(rows[y.second].id);
                          return c != 0 ? c < 0 : x.second < y.second;
                      });
            // Within a run of one id, in the rows' order, the second is #2.
            for (std::size_t k = a + 1, n = 2; k < b; ++k) {
                n = rows[hashed[k].second].id == rows[hashed[k - 1].second].id ? n : 1;
                if (n >= 2) repeats.emplace_back(hashed[k].second, std::int64_t(n));
                ++n;
            }
        }
        a = b;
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
    // Where each line's row goes, worked out before any row is made: the
    // day's rows in their lines' order, the overdue ones (late events
    // after the lines) in the order of their planning days. The rows are
    // then made on every core straight into their places, each moved
    // never: today holds the past's tens of thousands of rows.
    std::vector<std::pair<std::int64_t, std::size_t>> lateOrder; // (planning day, index among the late)
    lateOrder.reserve(plan.lateCount + plan.lateEvents.size());
    std::vector<std::size_t> place(d.items.size(), 0);
    std::vector<std::size_t> lateLine; // the line of each late row, by its index among the late
    lateLine.reserve(plan.lateCount);
    std::vector<std::pair<std::int64_t, std::int64_t>> marks; // (ordinal, time)
    bool showsNow = d.showsNow;
    std::size_t rowCount = 0;
    for (std::size_t i = 0; i < d.items.size(); ++i) {
        const AgendaItem& item = d.items[i];
        if (item.kind == AgendaItem::Kind::timeGrid && item.timeOfDay)
            marks.emplace_back(static_cast<std::int64_t>(rowCount), *item.timeOfDay);
        if (item.kind == AgendaItem::Kind::currentTime) showsNow = true;
        if (!plan.rowAt[i]) continue;
        if (isLate(d, item, today)) {
            lateOrder.emplace_back(item.planningDay.value_or(0), lateLine.size());
            lateLine.push_back(i);
        } else {
            place[i] = rowCount++;
        }
    }
    for (std::size_t e = 0; e < plan.lateEvents.size(); ++e)
        lateOrder.emplace_back(plan.lateEvents[e].planningDay.value_or(0), lateLine.size() + e);
    std::sort(lateOrder.begin(), lateOrder.end());
    // Today's rows are tens of megabytes, their room made ready on every core first.
    std::vector<AgendaRow> overdue, items;
    LargeBuffers::resizeReady(overdue, lateOrder.size(), coreCount());
    std::vector<bool> late(d.items.size(), false);
    for (std::size_t p = 0; p < lateOrder.size(); ++p) {
        const std::size_t k = lateOrder[p].second;
        if (k >= lateLine.size()) {
            overdue[p] = std::move(plan.lateEvents[k - lateLine.size()]);
        } else {
            place[lateLine[k]] = p;
            late[lateLine[k]] = true;
        }
    }
    // Room for exactly the day's rows, the events merged in included: a
    // big file's today holds thousands of rows, and a list that grows
    // keeps its old room beside the new while it does.
    LargeBuffers::reserve(items, rowCount + plan.eventRows.size());
    LargeBuffers::populate(items.data(), items.capacity() * sizeof(AgendaRow), coreCount());
    items.resize(rowCount);
    // Every line taken as a row is neither a grid line nor the now line,
    // the only lines that make no row.
    // The rows of a stretch hold the owner through a holder of their own:
    // held by every row at once, its one count was counted up by every
    // core for each row made, and down again for each one freed.
    onEveryCore(d.items.size(), [&](std::size_t first, std::size_t last) {
        std::shared_ptr<const void> holder;
        for (std::size_t i = first; i < last; ++i) {
            if (!plan.rowAt[i]) continue;
            const AgendaItem& item = d.items[i];
            if (owner && !holder) holder = std::make_shared<const std::shared_ptr<const void>>(owner);
            std::optional<AgendaRow> row =
                owner ? AgendaRow::fromItem(std::shared_ptr<const AgendaItem>(holder, &item), d.day, today)
                      : AgendaRow::fromItem(item, d.day, today);
            if (row) (late[i] ? overdue : items)[place[i]] = std::move(*row);
        }
    });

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
    // The days are made side by side, a big day's rows on every core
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
