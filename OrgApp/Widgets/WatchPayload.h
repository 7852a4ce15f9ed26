#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgPresentation/Agenda/AgendaRows.h"
#include "OrgWatchData/WatchAgenda.h"

namespace quivane {

// One day's agenda for a watch companion, from the computed day groups: the
// first group of `today` (none: empty lists on the day of `generated`), its
// overdue rows and then its rows, times placed on that day as elapsed
// minutes from its midnight (2400 is the next midnight), and the running clock.
WatchAgenda watchAgenda(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                        const std::optional<ClockModel::Running>& clock,
                        const std::optional<std::u16string>& lastClocked, Instant generated,
                        const CalendarContext& calendar);

// The numbers an overdue badge needs: element 0 counts the distinct open,
// planned entries of today's overdue list that are no habits; element k adds
// those planned on one of the days today ... today + k - 1. Exactly `days`
// elements (the caller passes at least 1), never decreasing.
namespace OverdueBadge {
std::vector<std::int64_t> counts(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                                 std::int64_t days);
}

} // namespace quivane
