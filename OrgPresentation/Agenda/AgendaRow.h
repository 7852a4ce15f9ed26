#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Time/CalendarContext.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// One event or reminder of the system calendar as the agenda shows it.
struct AgendaEvent {
    std::u16string id;
    std::u16string title;
    std::u16string calendarID;
    std::u16string calendarTitle;
    std::optional<RGBA> color; // the calendar's colour, when it has one
    Instant start{};
    Instant end{};
    bool isAllDay = false;
    std::optional<std::u16string> location;
    bool isReminder = false;

    bool operator==(const AgendaEvent&) const = default;
};

// One line of the agenda. The theme needs only its status, which decides the
// line's colour; the row's other fields join when the rows themselves are built.
struct AgendaRow {
    enum class Status { overdue, dueSoon, normal, done };

    // "overdue", "due-soon", "normal", "done".
    static std::u16string_view text(Status status);
    static std::optional<Status> statusFromText(std::u16string_view text);
};

inline std::u16string_view AgendaRow::text(Status status) {
    switch (status) {
    case Status::overdue: return u"overdue";
    case Status::dueSoon: return u"due-soon";
    case Status::normal: return u"normal";
    case Status::done: return u"done";
    }
    return u"normal";
}

inline std::optional<AgendaRow::Status> AgendaRow::statusFromText(std::u16string_view text) {
    for (Status s : {Status::overdue, Status::dueSoon, Status::normal, Status::done})
        if (AgendaRow::text(s) == text) return s;
    return std::nullopt;
}

} // namespace quivane
