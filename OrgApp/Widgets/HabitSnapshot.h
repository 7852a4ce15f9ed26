#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgApp/Shell/AppLink.h"
#include "OrgCore/Agenda/Habit.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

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
        AppLink link() const;
    };
    std::vector<Entry> habits;
    std::map<std::u16string, AgendaSnapshot::Hex> colors;
    bool operator==(const HabitSnapshot&) const = default;

    // The entries as given, and the light and dark colour of each habit face
    // the theme colours; a face one appearance lacks takes the other's.
    static HabitSnapshot make(std::vector<Entry> habits, const ThemeSpec& theme);
    static HabitSnapshot make(const std::vector<HabitSnapshotEntry>& habits, const ThemeSpec& theme);

    static constexpr std::string_view name = "habits.json";
    // "Widgets/habits.json" in the data folder.
    static std::filesystem::path file();
    std::string encode() const;
    // Strict: a missing key or a value of another type anywhere is no snapshot.
    static std::optional<HabitSnapshot> decode(std::string_view bytes);
    static std::optional<HabitSnapshot> read(const std::optional<std::filesystem::path>& file);
    // Replaces the file unless it decodes to an equal snapshot; returns
    // whether it wrote. Throws std::filesystem::filesystem_error.
    bool write(const std::optional<std::filesystem::path>& file) const;
};

// The running clock for a clock widget; nothing writes it yet.
struct ClockSnapshot {
    std::optional<std::u16string> running;
    std::optional<Instant> startedAt;
    std::optional<std::u16string> last;
    bool operator==(const ClockSnapshot&) const = default;

    static constexpr std::string_view name = "clock.json";
    std::string encode() const;
    static std::optional<ClockSnapshot> decode(std::string_view bytes);
};

// The capture templates for a widget; nothing writes it yet.
struct TemplateList {
    struct Template {
        std::u16string key;
        std::u16string name;
        bool operator==(const Template&) const = default;
    };
    std::vector<Template> templates;
    bool operator==(const TemplateList&) const = default;

    static constexpr std::string_view name = "templates.json";
    std::string encode() const;
    static std::optional<TemplateList> decode(std::string_view bytes);
};

} // namespace quivane
