#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Agenda/AgendaSnapshot.h"

namespace quivane {

// What the widget pass makes of an agenda's week: agenda.json's snapshot of
// the days from today, and today's open rows for the tray menu.
struct WidgetAgenda {
    std::shared_ptr<const AgendaSnapshot> snapshot; // only with `generated`
    std::vector<AgendaSnapshot::Row> today;         // the first `limit` of them
    std::size_t moreToday = 0;
    bool outdated = false; // made nothing: `outdated` was set

    // The same rows and snapshot as `AgendaSnapshot::openRows` and `build`
    // make of all the day groups, but each day's group is handed to the
    // snapshot and let go before the next, and the week is let go before
    // the snapshot is returned for encoding: a big file's rows, snapshot
    // and week are tens of megabytes each. Without `generated` no snapshot
    // is made and only today's lines make rows. Once `outdated` is set (an
    // edit made the week old) the making ends before the next day's rows
    // and the week and the rows made go at once, before a save of the
    // edited file writes beside them: nothing is made for nobody.
    static WidgetAgenda make(std::shared_ptr<const AgendaModel::Results> results, std::int64_t today,
                             const ThemeSpec& theme, const CalendarContext& calendar,
                             std::optional<Instant> generated, std::size_t limit,
                             const std::atomic<bool>* outdated = nullptr);
};

} // namespace quivane
