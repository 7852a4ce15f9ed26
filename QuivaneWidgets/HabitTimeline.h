#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "OrgApp/Widgets/HabitSnapshot.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// One moment of the Habits widget's timeline; the entry's calendar day is
// the day its view draws as today.
struct HabitEntry {
    Instant date{};
    std::shared_ptr<const HabitSnapshot> snapshot;
};

// Four habits done on fixed days before the given date's day, without
// colours, for placeholders and previews.
HabitSnapshot sampleHabits(Instant date, const CalendarContext& calendar);

namespace HabitProvider {

std::shared_ptr<const HabitSnapshot> read(const std::filesystem::path& folder);
HabitEntry placeholder(Instant now, const CalendarContext& calendar);
HabitEntry snapshot(std::shared_ptr<const HabitSnapshot> read, bool preview, Instant now,
                    const CalendarContext& calendar);
// Now, then the start of each of the next seven days (by calendar days, so
// that they stay at midnight across clock changes).
std::vector<HabitEntry> timeline(std::shared_ptr<const HabitSnapshot> snapshot, Instant now,
                                 const CalendarContext& calendar);

} // namespace HabitProvider

} // namespace quivane
