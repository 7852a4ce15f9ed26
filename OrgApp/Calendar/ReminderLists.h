#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"
#include "OrgPresentation/Agenda/AgendaRow.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// A due date as the reminder keeps it: any field may be missing; no hour
// means the whole day; no zone means the wall clock of the reader's calendar.
struct DueComponents {
    std::optional<std::int64_t> year, month, day, hour, minute;
    std::optional<std::u16string> zone; // an IANA zone id, "UTC" for a "Z" time
    bool operator==(const DueComponents&) const = default;
};

// One reminder as the agenda needs it, wherever it comes from.
class ReminderRecord {
  public:
    virtual ~ReminderRecord() = default;
    virtual std::u16string recordID() const = 0;
    virtual std::u16string recordTitle() const = 0;
    virtual std::optional<DueComponents> recordDue() const = 0;
    virtual std::u16string recordListID() const = 0;
    virtual std::u16string recordListTitle() const = 0;
    virtual std::optional<RGBA> recordListColor() const = 0;
};

// The user's reminders from the calendar store that calendar events live in
// (a vdir folder: a folder per collection, one .ics item per file); every
// collection holds events and reminders. A reminder is a VTODO that is not
// completed. The agenda shows them read-only. Only names listed from the
// folders become paths; nothing an item says does.
class ReminderLists {
  public:
    struct List {
        std::u16string id;
        std::u16string title;
        std::optional<RGBA> color;
        bool operator==(const List&) const = default;
    };

    explicit ReminderLists(std::filesystem::path root = defaultRoot());
    virtual ~ReminderLists() = default;

    // The calendar store's folder, "Calendars" in the data folder.
    static std::filesystem::path defaultRoot();

    // This system asks nobody: reminders may always be read.
    static bool isAuthorized() { return true; }
    bool requestAccess() const { return true; }
    std::vector<List> lists() const;

    // The incomplete reminders due before `before` of the lists chosen by id
    // or title (none chosen: every list), as all-day or timed agenda events
    // sorted by start (stable). Answers on the main thread; the store is read
    // on a worker when the program runs an event loop.
    virtual void reminders(Instant before, const std::vector<std::u16string>& chosen,
                           const CalendarContext& calendar,
                           std::function<void(std::vector<AgendaEvent>)> done);
    // The same, read at once on the calling thread.
    std::vector<AgendaEvent> collect(Instant before, const std::vector<std::u16string>& chosen,
                                     const CalendarContext& calendar) const;

    // One reminder as an agenda event; none without a usable due date.
    static std::optional<AgendaEvent> event(const ReminderRecord& record, const CalendarContext& calendar);

  private:
    std::filesystem::path root_;
};

} // namespace quivane
