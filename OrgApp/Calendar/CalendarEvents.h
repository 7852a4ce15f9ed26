#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgPresentation/Agenda/AgendaRow.h"

namespace quivane {

// The editable form of one calendar event.
struct EventDraft {
    std::u16string title;
    Instant start{};
    Instant end{};
    bool isAllDay = false;
    std::u16string location;   // empty: none
    std::u16string calendarID; // empty: the default calendar for new events

    bool operator==(const EventDraft&) const = default;

    static EventDraft from(const AgendaEvent& event);
    // A new event for an agenda entry's day and times (hour * 100 + minute):
    // all day without a start, else an hour when the end is missing or not
    // after the start.
    static EventDraft entry(std::u16string title, std::int64_t day, std::optional<std::int64_t> start,
                            std::optional<std::int64_t> end, const CalendarContext& calendar);
};

// The user's calendars as a vdir store: a folder per calendar (its name the
// calendar's id) holding one .ics file per item and optional "displayname"
// and "color" files. Events are read and written through libical, so the
// properties this program does not know (alarms, attendees) are kept.
// Holds no state besides the root: every call reads the folders again.
class CalendarEvents {
  public:
    // A save refused; the sentence says why.
    class SaveError : public UserError {
      public:
        enum class Kind { failed, noAccess, gone, noCalendar };
        SaveError(Kind kind, std::string message) : UserError(std::move(message)), kind(kind) {}
        static SaveError noAccess() { return {Kind::noAccess, "quivane may not change your calendars."}; }
        static SaveError gone() { return {Kind::gone, "The event is no longer in Calendar."}; }
        static SaveError noCalendar() { return {Kind::noCalendar, "Choose a calendar."}; }
        Kind kind;
    };

    struct Calendar {
        std::u16string id;
        std::u16string title;
        std::optional<RGBA> color;
        bool operator==(const Calendar&) const = default;
    };

    // `defaultCalendar` is the user's stored choice for new events.
    CalendarEvents(std::filesystem::path root, CalendarContext calendar,
                   std::optional<std::u16string> defaultCalendar = std::nullopt);

    // The store's folder, by default "Calendars" in the data folder.
    static std::filesystem::path defaultRoot();

    // The root folder can be read.
    bool isAuthorized() const;
    // The calendar new events go to when none is chosen, if the user set one.
    const std::optional<std::u16string>& defaultCalendar() const { return defaultCalendar_; }
    bool requestAccess() const { return isAuthorized(); }
    std::vector<Calendar> calendars() const;
    // Those whose folder can be written.
    std::vector<Calendar> writableCalendars() const;
    // No choice means every calendar; else by id or by title.
    static bool chooses(std::u16string_view id, std::u16string_view title,
                        const std::vector<std::u16string>& chosen);
    // The occurrences starting before `to` and ending after `from` (or at it,
    // for an instant event), sorted by start; ids are UID "@" start seconds.
    std::vector<AgendaEvent> events(Instant from, Instant to,
                                    const std::vector<std::u16string>& chosen) const;
    // Creates an event, or changes the one occurrence `replacing` stands for;
    // returns the saved occurrence's id. Throws SaveError.
    std::u16string save(const EventDraft& draft, const std::optional<AgendaEvent>& replacing) const;
    bool isRepeating(const AgendaEvent& event) const;
    // The file of the calendar's item with this UID; none when the calendar
    // has no such item. Only the calendar's own folder is looked in.
    std::optional<std::filesystem::path> itemFile(std::u16string_view calendarID, std::u16string_view uid) const;

  private:
    std::filesystem::path root_;
    CalendarContext calendar_;
    std::optional<std::u16string> defaultCalendar_;
};

} // namespace quivane
