#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgCore/Agenda/Habit.h"

namespace quivane {

// The habit headings of the agenda as the Habits widget reads them from
// habits.json: each habit with its heading's place, and the theme's habit
// colours ("habit-clear", "habit-ready", "habit-alert", "habit-overdue").
struct HabitSnapshot {
    struct Entry {
        std::u16string title;
        std::u16string path;
        std::int64_t offset = 0;
        Habit habit;
        bool operator==(const Entry&) const = default;
        // The path, ":" and the offset.
        std::u16string id() const;
    };
    std::vector<Entry> habits;
    std::map<std::u16string, AgendaSnapshot::Hex> colors;
    bool operator==(const HabitSnapshot&) const = default;

    static constexpr std::string_view name = "habits.json";
    // "Widgets/habits.json" in the data folder.
    static std::filesystem::path file();
    // Strict: a missing key or a value of another type anywhere is no snapshot.
    static std::optional<HabitSnapshot> decode(std::string_view bytes);
};

} // namespace quivane
