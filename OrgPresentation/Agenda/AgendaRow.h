#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// The agenda's labels through the one catalogue lookup, keyed by the English
// text. A phrase with a value inside names the value "%@", so that a
// translation can move it; there are no translations yet, so the English
// phrase is the answer.
namespace AgendaText {
std::u16string localized(std::u16string_view english);
std::u16string localized(std::u16string_view phrase, std::u16string_view value);
} // namespace AgendaText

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
    // Its item had more occurrences in the range than the agenda was given
    // (the calendar bounds of OrgCore/Support/Bounds.h).
    bool isCut = false;
    // No event: a row of its own, on the range's first day, that says what
    // its calendar left out of the range (items refused, or the store's
    // bound reached); `title` is the sentence. It opens nothing.
    bool isNotice = false;

    bool operator==(const AgendaEvent&) const = default;

    // The closed range of day numbers the event lies on: an end exactly at
    // midnight belongs to the day before.
    std::pair<std::int64_t, std::int64_t> days(const CalendarContext& calendar) const;
};

// The item of the engine a row was built from, read like an optional. Rows
// made from shared results point into them instead of holding a copy: a
// week of a big file is tens of thousands of items, and every refresh makes
// its rows again. Never changed in place, since other rows may share it.
class AgendaRowItem {
  public:
    AgendaRowItem() = default;
    AgendaRowItem(std::nullopt_t) {}
    AgendaRowItem(AgendaItem item) : item_(std::make_shared<const AgendaItem>(std::move(item))) {}
    explicit AgendaRowItem(std::shared_ptr<const AgendaItem> shared) : item_(std::move(shared)) {}

    bool has_value() const { return item_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const AgendaItem& operator*() const { return *item_; }
    const AgendaItem* operator->() const { return item_.get(); }
    const AgendaItem& value() const {
        if (!item_) throw std::bad_optional_access();
        return *item_;
    }
    void reset() { item_.reset(); }

    friend bool operator==(const AgendaRowItem& a, const AgendaRowItem& b) {
        return a.item_ == b.item_ || (a.item_ && b.item_ && *a.item_ == *b.item_);
    }
    friend bool operator==(const AgendaRowItem& a, std::nullopt_t) { return !a.item_; }

  private:
    std::shared_ptr<const AgendaItem> item_;
};

// The calendar event a row was made from, read like an optional but held
// apart from the row: few rows are events, and each of the tens of
// thousands of rows of a big file's week would otherwise carry an event's
// room. Copies are copies of the event.
class AgendaRowEvent {
  public:
    AgendaRowEvent() = default;
    AgendaRowEvent(std::nullopt_t) {}
    AgendaRowEvent(AgendaEvent event) : event_(std::make_unique<AgendaEvent>(std::move(event))) {}
    AgendaRowEvent(const AgendaRowEvent& other)
        : event_(other.event_ ? std::make_unique<AgendaEvent>(*other.event_) : nullptr) {}
    AgendaRowEvent(AgendaRowEvent&&) noexcept = default;
    AgendaRowEvent& operator=(const AgendaRowEvent& other) {
        if (this != &other) event_ = other.event_ ? std::make_unique<AgendaEvent>(*other.event_) : nullptr;
        return *this;
    }
    AgendaRowEvent& operator=(AgendaRowEvent&&) noexcept = default;

    bool has_value() const { return event_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const AgendaEvent& operator*() const { return *event_; }
    AgendaEvent& operator*() { return *event_; }
    const AgendaEvent* operator->() const { return event_.get(); }
    AgendaEvent* operator->() { return event_.get(); }
    const AgendaEvent& value() const {
        if (!event_) throw std::bad_optional_access();
        return *event_;
    }
    void reset() { event_.reset(); }

    friend bool operator==(const AgendaRowEvent& a, const AgendaRowEvent& b) {
        return a.event_ ? b.event_ && *a.event_ == *b.event_ : !b.event_;
    }
    friend bool operator==(const AgendaRowEvent& a, std::nullopt_t) { return !a.event_; }

  private:
    std::unique_ptr<AgendaEvent> event_;
};

// One line of the agenda, built from an item of the engine for the day it is
// shown on, or from a calendar event or reminder. Exactly one of `item` and
// `event` is present.
struct AgendaRow {
    enum class Status { overdue, dueSoon, normal, done };
    enum class Icon { scheduled, deadline, habit, event, timestamp, reminder };

    // "overdue", "due-soon", "normal", "done".
    static std::u16string_view text(Status status);
    static std::optional<Status> statusFromText(std::u16string_view text);
    // "scheduled", "deadline", "habit", "event", "timestamp", "reminder".
    static std::u16string_view text(Icon icon);
    static std::optional<Icon> iconFromText(std::u16string_view text);

    std::u16string id;
    std::u16string gutter;
    Status status = Status::normal;
    std::optional<Icon> icon;
    std::u16string category;
    std::u16string title;
    std::vector<std::u16string> tags;
    std::optional<std::u16string> todo;
    bool isDone = false;
    bool isBlocked = false;
    std::optional<std::u16string> priority;
    // Few rows have these: behind pointers, they leave a big file's today
    // of hundreds of thousands of rows without their room.
    OptionalBox<std::u16string> progress;
    OptionalBox<std::u16string> detail;
    OptionalBox<std::u16string> prefixDetail;
    std::optional<std::int64_t> start; // hour * 100 + minute
    std::optional<std::int64_t> end;   // 2400 or more for the next day
    std::optional<std::int64_t> planningDay;
    AgendaRowItem item;
    AgendaRowEvent event;

    bool operator==(const AgendaRow&) const = default;

    bool isEvent() const { return event.has_value(); }
    std::optional<RGBA> color() const { return event ? event->color : std::nullopt; }

    // None for the time-grid and current-time items, which are no rows.
    static std::optional<AgendaRow> fromItem(const AgendaItem& item, std::int64_t day, std::int64_t today);
    // The same row holding the shared item rather than a copy of it.
    static std::optional<AgendaRow> fromItem(std::shared_ptr<const AgendaItem> item, std::int64_t day,
                                             std::int64_t today);
    static AgendaRow fromEvent(const AgendaEvent& event, std::int64_t day, const CalendarContext& calendar);

    // The end of a time range such as "10:00-11:30" (1130) or "22:00-+1:30" (2530).
    static std::optional<std::int64_t> endTime(std::u16string_view text);
    // "10:00", or "10:00–11:30" with an en dash when there is an end.
    static std::u16string timeText(std::int64_t start, std::optional<std::int64_t> end);
    // "%02d:%02d" of the hour modulo 24 and the minute.
    static std::u16string clockText(std::int64_t time);

    static const Regex& rangeDay();
    static const Regex& logParen();
    static const Regex& rangeEnd();
};

inline std::u16string_view AgendaRow::text(Status status) {
    switch (status) {
    case Status::overdue:
        return u"overdue";
    case Status::dueSoon:
        return u"due-soon";
    case Status::normal:
        return u"normal";
    case Status::done:
        return u"done";
    }
    return u"normal";
}

inline std::optional<AgendaRow::Status> AgendaRow::statusFromText(std::u16string_view text) {
    for (Status s : {Status::overdue, Status::dueSoon, Status::normal, Status::done})
        if (AgendaRow::text(s) == text) return s;
    return std::nullopt;
}

} // namespace quivane
