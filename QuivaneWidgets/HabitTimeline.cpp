#include "QuivaneWidgets/HabitTimeline.h"

#include <algorithm>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Files.h"
#include "QuivaneWidgets/AgendaTimeline.h"

namespace quivane {

HabitSnapshot sampleHabits(Instant date, const CalendarContext& calendar) {
    const std::int64_t today = Days::absolute(date, calendar);
    const auto habit = [&](std::int64_t repeat, std::vector<std::int64_t> before) {
        Habit h;
        h.scheduled = today;
        h.scheduledRepeat = repeat;
        for (std::int64_t& d : before)
            d = today - d;
        std::sort(before.begin(), before.end());
        h.doneDates = std::move(before);
        h.repeatType = u".+";
        return h;
    };
    HabitSnapshot s;
    s.habits = {
        {u"Stretch", u"", 0, habit(1, {1, 2, 3, 5, 6, 7, 9, 10, 12, 13, 14})},
        {u"Read 20 pages", u"", 0, habit(1, {1, 3, 4, 8, 11, 15})},
        {u"Water plants", u"", 0, habit(3, {2, 5, 8, 11, 14, 17})},
        {u"Review the week", u"", 0, habit(7, {6, 13, 20})},
    };
    return s;
}

namespace HabitProvider {

std::shared_ptr<const HabitSnapshot> read(const std::filesystem::path& folder) {
    const std::optional<std::string> bytes =
        readRegularFile((folder / std::string(HabitSnapshot::name)).string(), maxSnapshotBytes);
    if (!bytes) return nullptr;
    std::optional<HabitSnapshot> snapshot = HabitSnapshot::decode(*bytes);
    if (!snapshot) return nullptr;
    return std::make_shared<const HabitSnapshot>(std::move(*snapshot));
}

HabitEntry placeholder(Instant now, const CalendarContext& calendar) {
    return {now, std::make_shared<const HabitSnapshot>(sampleHabits(now, calendar))};
}

HabitEntry snapshot(std::shared_ptr<const HabitSnapshot> read, bool preview, Instant now,
                    const CalendarContext& calendar) {
    if (!read && preview) return placeholder(now, calendar);
    return {now, std::move(read)};
}

std::vector<HabitEntry> timeline(std::shared_ptr<const HabitSnapshot> snapshot, Instant now,
                                 const CalendarContext& calendar) {
    std::vector<HabitEntry> entries{{now, snapshot}};
    const DateComponents c = calendar.components(now);
    for (int n = 1; n <= 7; ++n)
        if (std::optional<Instant> at = calendar.instant(c.year, c.month, c.day + n))
            entries.push_back({*at, snapshot});
    return entries;
}

} // namespace HabitProvider

} // namespace quivane
