#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OrgCore/Agenda/Reminders.h"

namespace quivane {

// The seam between the program and the desktop's notifications: permission,
// the requests waiting to fire, the notifications shown and still listed,
// adding one and removing waiting ones. The asynchronous operations answer
// through a callback on the main thread, called exactly once.
class ReminderCenter {
  public:
    virtual ~ReminderCenter() = default;
    virtual void authorize(std::function<void(bool)> done) = 0;
    virtual void pendingIDs(std::function<void(std::vector<std::u16string>)> done) = 0;
    virtual void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) = 0;
    // `done` gets false when the request could not be added.
    virtual void add(const Reminder& reminder, std::function<void(bool)> done) = 0;
    // Removes the waiting requests with these identifiers; shown ones stay.
    virtual void remove(const std::vector<std::u16string>& ids) = 0;
};

// The namespace of the reconciled agenda reminders. The effort alert and the
// timer's notification have identifiers outside it.
inline constexpr std::u16string_view reminderPrefix = u"quivane.";
inline constexpr std::u16string_view effortReminderID = u"quivane-effort";
inline constexpr std::u16string_view timerReminderID = u"dulvo.quivane.org-timer";

} // namespace quivane
