#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// One notification before a timed appointment. `id` is the contract with
// the notification scheduler: it starts "quivane." and names the file, the
// heading line, the agenda day, the time and the kind of line.
struct Reminder {
    std::u16string id;
    Instant fireDate;
    Instant eventDate;
    std::u16string title;
    std::u16string body;
    std::u16string path;
    std::int64_t offset = 0;
    std::optional<std::u16string> folder; // filled in by the application
    friend bool operator==(const Reminder&, const Reminder&) = default;
};

namespace Reminders {

// The reminders of the timed, open deadline, scheduled, timestamp and range
// lines of the agenda of `days` days from today, for appointments strictly
// later than `now`: ordered by fire time (stable), at most `limit`. An
// appointment is read as the wall-clock time written on its day in the
// calendar's zone; it fires APPT_WARNTIME minutes before, else `lead`
// minutes, and never before a second from now.
std::vector<Reminder> upcoming(const std::vector<AgendaSource>& sources, Instant now, const CalendarContext& calendar,
                               std::int64_t days, std::int64_t lead, std::int64_t limit);
// The same over shared sources, which need not be copied for it, with the
// lines given for those read in parts (made for `wanted(now, calendar, days)`).
std::vector<Reminder> upcoming(const std::vector<std::shared_ptr<const AgendaSource>>& sources, Instant now,
                               const CalendarContext& calendar, std::int64_t days, std::int64_t lead,
                               std::int64_t limit, std::vector<Agenda::GivenLines> given = {});
// The days of the agenda the reminders read, of only the lines that may remind.
Agenda::DaysWanted wanted(Instant now, const CalendarContext& calendar, std::int64_t days);
// Whether a line of the agenda may be made a reminder: an open, timed
// deadline, scheduled, timestamp or range line of a file. No other line is
// ever read for one, and which of them remind depends on no other line.
bool mayRemind(const AgendaItem& item);

} // namespace Reminders
} // namespace quivane
