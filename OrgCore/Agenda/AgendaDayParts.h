// The pieces of a day in the making that the lines of one source and the
// list of days both use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaOptions.h"

namespace quivane::Agenda::day_parts {

// A line of a day in the making: one built for this view, which is moved
// into the day, or one the memo keeps, which is copied and never changed;
// marking a row blocked is applied to its copy.
struct Row {
    AgendaItem* built = nullptr;
    const AgendaItem* remembered = nullptr;
    bool blocked = false;
    const AgendaItem& item() const { return built ? *built : *remembered; }
};

// Marks blocked rows; rows that are not to be seen leave the list.
void markBlockedRows(std::vector<Row>& rows, const AgendaOptions& options);

AgendaItem gridItem(AgendaItem::Kind kind, const std::u16string& text, const std::u16string& timeText,
                    const AgendaOptions& options);

// "HH:MM", each part zero-padded to two digits.
std::u16string clockText(std::int64_t hour, std::int64_t minute);

// Puts the line at `from[p]` at position p, in place, and drops the lines
// `from` does not name.
void permute(std::vector<AgendaItem>& items, const std::vector<std::uint32_t>& from);

} // namespace quivane::Agenda::day_parts
