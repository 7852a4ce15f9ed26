#pragma once

// Date trees: headings named after the date (year, quarter, month, ISO week,
// day), each one level deeper than the one before, kept in date order. Used
// by capture and by archiving.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane::Datetree {

// One level: the heading title, and a pattern whose first group is the
// title's sortable key.
struct Level {
    std::u16string title;
    std::u16string pattern;
    bool operator==(const Level&) const = default;
};

// The fixed English names, whatever the user's locale.
std::u16string_view monthName(std::int64_t month);     // 1 January ... 12 December
std::u16string_view weekdayName(std::int64_t weekday); // 0 Sunday ... 6 Saturday

// Finds or creates every level under the parent heading (or at the top of the
// file) and returns the start of the deepest level's heading line.
std::int64_t findCreate(EmacsBuffer& buffer, std::optional<std::int64_t> parent,
                        const CaptureTemplate::TreeType& tree, Days::Date date);

// The levels of a shape for a date, in the order year, quarter, month, week, day.
std::vector<Level> levels(const CaptureTemplate::TreeType& tree, Days::Date date);

// Finds or inserts one level's heading between the two markers and narrows
// them to it: `low` (not advancing) to its start, `high` (advancing) to the
// end of its subtree.
void subheading(EmacsBuffer& buffer, const Level& level, std::int64_t stars,
                const EmacsBuffer::MarkerRef& low, const EmacsBuffer::MarkerRef& high);

// The end of the heading's subtree without its final line feed (unless it is
// the end of the text), not beyond `limit`. Point is unchanged.
std::int64_t narrowEnd(EmacsBuffer& buffer, std::int64_t heading, std::int64_t limit);

// The heading's title without stars, keyword, priority and tags; empty when
// the line does not read as a heading.
std::u16string rawTitle(EmacsBuffer& buffer, std::int64_t heading);

// Whether a heading inserted at point inside [low, high) wants a blank line
// before it. Point is unchanged.
bool blankBeforeHeading(EmacsBuffer& buffer, std::int64_t low, std::int64_t high);

} // namespace quivane::Datetree
