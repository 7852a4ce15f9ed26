#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// The snapshot files are read whole from the widgets folder; anything but
// a regular file of at most this size is no snapshot.
inline constexpr std::int64_t maxSnapshotBytes = Bounds::widgetSnapshot.bytes;

// "Widgets" in the data folder (QUIVANE_DATA_DIR, else $XDG_DATA_HOME/quivane).
std::filesystem::path widgetsFolder();

// One moment of a widget's timeline: from `date` on the widget shows
// `snapshot` (none when there was no readable file). The entries of one
// timeline share one snapshot.
struct AgendaEntry {
    Instant date{};
    std::shared_ptr<const AgendaSnapshot> snapshot;
};

// A fixed two-day agenda for placeholders and previews: today with one
// overdue row and four rows, tomorrow with one.
AgendaSnapshot sampleAgenda(Instant date, const CalendarContext& calendar);

// The timeline of the Today and Up Next widgets. It ends at the start of the
// next day, when the host asks again; the host also asks again when the
// widgets folder changes.
namespace AgendaProvider {

std::shared_ptr<const AgendaSnapshot> read(const std::filesystem::path& folder);
AgendaEntry placeholder(Instant now, const CalendarContext& calendar);
// One entry for a passing display; `preview` stands in the sample when
// there is no file.
AgendaEntry snapshot(std::shared_ptr<const AgendaSnapshot> read, bool preview, Instant now,
                     const CalendarContext& calendar);
// Now, then every moment at which today's agenda changes: a minute after
// each of today's timed rows ends (or starts), and the next midnight.
std::vector<AgendaEntry> timeline(std::shared_ptr<const AgendaSnapshot> snapshot, Instant now,
                                  const CalendarContext& calendar);

} // namespace AgendaProvider

} // namespace quivane
