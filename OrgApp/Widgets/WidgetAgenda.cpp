#include "OrgApp/Widgets/WidgetAgenda.h"

#include <functional>
#include <vector>

#include "OrgPresentation/Agenda/AgendaRows.h"

namespace quivane {

WidgetAgenda WidgetAgenda::make(std::shared_ptr<const AgendaModel::Results> results, std::int64_t today,
                                const ThemeSpec& theme, const CalendarContext& calendar,
                                std::optional<Instant> generated, std::size_t limit,
                                const std::atomic<bool>* outdated) {
    const bool files = generated.has_value();
    // Without the widget files only today's open rows are read: the other
    // days' lines make no rows. Today's day, when there is one, is always
    // the first day shown.
    const AgendaDay* todayDay = nullptr;
    for (const AgendaDay& d : results->days)
        if (d.day == today) todayDay = &d;
    std::function<bool(const AgendaItem&)> keep;
    if (!files && todayDay)
        keep = [todayDay](const AgendaItem& item) {
            return &item >= todayDay->items.data() && &item < todayDay->items.data() + todayDay->items.size();
        };
    AgendaSnapshot::Builder builder(today, AgendaSnapshot::dayCount, theme, calendar, limit, files);
    // The days' groups are made side by side, then handed to the snapshot
    // one at a time, each let go once its rows are taken: made one after
    // the other, a big file's week took 70 to 130 ms besides the rows'
    // conversion, of what is left of the pass's wait. The groups hand their
    // texts on to the rows, so the week's texts are not held twice.
    std::vector<AgendaDayGroup> groups =
        AgendaRows::groups(results->days, results->events, today, false, calendar, keep, results);
    for (AgendaDayGroup& group : groups) {
        if (outdated && outdated->load()) break;
        builder.add(std::move(group));
        group = AgendaDayGroup{};
    }
    groups.clear();
    // The rows made hold copies of what they show: the week goes before the
    // snapshot is encoded, freed beside the encoding rather than before it:
    // a big file's week took 40 ms to free, of what is left of the wait.
    AgendaModel::freeElsewhere(std::move(results));

    WidgetAgenda made;
    if (outdated && outdated->load()) {
        made.outdated = true;
        return made;
    }
    AgendaSnapshot::OpenRows open = builder.takeOpenRows();
    made.today = std::move(open.rows);
    made.moreToday = open.more;
    if (generated) made.snapshot = std::make_shared<const AgendaSnapshot>(builder.take(*generated));
    return made;
}

} // namespace quivane
