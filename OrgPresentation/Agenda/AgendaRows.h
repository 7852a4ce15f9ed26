#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgPresentation/Agenda/AgendaRow.h"

namespace quivane {

// One day of the day agenda as the screens show it.
struct AgendaDayGroup {
    struct GridLine {
        std::int64_t before = 0; // index into rows; rows.size() for after the last
        std::int64_t time = 0;   // hour * 100 + minute
        bool operator==(const GridLine&) const = default;
    };
    // One display line: a row by index, a grid line by its time, or the now line.
    struct Line {
        enum class Kind { row, grid, now };
        Kind kind = Kind::row;
        std::int64_t value = 0;
        static Line row(std::int64_t index) { return {Kind::row, index}; }
        static Line grid(std::int64_t time) { return {Kind::grid, time}; }
        static Line now() { return {Kind::now, 0}; }
        bool operator==(const Line&) const = default;
    };

    std::int64_t day = 0;
    bool isToday = false;
    std::u16string header;
    std::vector<AgendaRow> overdue;
    std::vector<AgendaRow> rows;
    std::vector<GridLine> grid;
    bool showsNow = false;

    bool operator==(const AgendaDayGroup&) const = default;

    bool isEmpty() const { return overdue.empty() && rows.empty(); }
    // "Yesterday", "Today", "Tomorrow", else nothing.
    std::optional<std::u16string> relativeName(std::int64_t today) const;
    // The first instant of the day in the calendar.
    Instant date(const CalendarContext& calendar) const;
    std::optional<std::int64_t> nowIndex(std::int64_t now) const;
    std::vector<Line> lines(std::int64_t now) const;
};

namespace AgendaRows {

// With an owner, the value that holds `days`, the rows point into its items
// and keep it alive; without one they hold copies.
std::vector<AgendaDayGroup> groups(const std::vector<AgendaDay>& days, const std::vector<AgendaEvent>& events,
                                   std::int64_t today, bool showAllDates, const CalendarContext& calendar,
                                   const std::function<bool(const AgendaItem&)>& keep = {},
                                   const std::shared_ptr<const void>& owner = nullptr);
// Event rows merged among a day's item rows: untimed events first, timed ones
// after the rows that start at their time or earlier.
std::vector<AgendaRow> merge(std::vector<AgendaRow> rows, const std::vector<AgendaRow>& events);
// The second row of an id becomes "id#2", the third "id#3".
std::vector<AgendaRow> unique(std::vector<AgendaRow> rows);
std::optional<std::int64_t> nowIndex(const std::vector<AgendaRow>& rows, std::int64_t now);

} // namespace AgendaRows
} // namespace quivane
