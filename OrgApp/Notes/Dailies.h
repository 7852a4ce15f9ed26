#pragma once

// Daily notes: the folder they live in, the file of a day, the text a new one
// starts with, its creation and the note before or after the open one, for
// org-roam dailies (names and heads with "%<...>" date placeholders) and the
// Denote journal (one note per day, week, month or year, marked by a
// keyword). A value computed from the settings for each command.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgApp/Notes/NoteFiles.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class SettingsStore;

struct Dailies {
    using Failure = NoteFailure;

    struct Journal {
        std::u16string keyword;
        std::u16string title;
        std::u16string interval;
        bool operator==(const Journal&) const = default;

        bool covers(std::u16string_view identifier, Instant date, const CalendarContext& calendar) const;
    };

    std::u16string directory;
    std::u16string file;
    std::u16string head;
    std::u16string entry;
    std::optional<Journal> journal;
    bool operator==(const Dailies&) const = default;

    static std::optional<Dailies> configured(const std::vector<std::u16string>& roots,
                                             const SettingsStore& defaults);
    static std::u16string expandTime(std::u16string_view templateText, Instant date);
    static std::u16string strftime(std::u16string_view format, Instant date) {
        return NoteFiles::strftime(format, date);
    }

    std::u16string path(Instant date, const CalendarContext& calendar) const;
    std::vector<std::u16string> files() const;
    std::u16string newText(Instant date, std::u16string_view id, const CalendarContext& calendar) const;
    // The note of the day, made when missing (`id` is asked only then);
    // gives its path and whether it was made. Throws NoteFailure.
    std::pair<std::u16string, bool> ensure(Instant date, const std::function<std::u16string()>& id,
                                           const CalendarContext& calendar) const;
    // The daily note `step` places newer (older when negative); throws Failure.
    std::u16string neighbor(std::u16string_view of, std::int64_t step) const;
};

} // namespace quivane
