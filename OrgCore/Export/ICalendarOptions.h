#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quivane {

// How the iCalendar back-end turns Org entries into calendar components. A
// plain value: the settings layer starts from the defaults and overwrites what
// the user set; the back-end only reads it. Words outside a field's
// vocabulary are carried but do nothing.
struct ICalendarOptions {
    // Which TODO entries become VTODO components.
    struct IncludeTodo {
        enum class Kind { keywords, none, unfinished, all, unblocked };
        Kind kind = Kind::none;
        std::vector<std::u16string> keywords; // read only for Kind::keywords

        static IncludeTodo withKeywords(std::vector<std::u16string> list) {
            return IncludeTodo{Kind::keywords, std::move(list)};
        }
        static IncludeTodo of(Kind kind) { return IncludeTodo{kind, {}}; }
        bool operator==(const IncludeTodo& other) const {
            return kind == other.kind && (kind != Kind::keywords || keywords == other.keywords);
        }
    };

    // How much of an entry's body becomes its DESCRIPTION.
    struct Body {
        enum class Kind { characters, none, all };
        Kind kind = Kind::all;
        std::int64_t count = 0; // Unicode scalars, read only for Kind::characters

        static Body characters(std::int64_t n) { return Body{Kind::characters, n}; }
        static Body of(Kind kind) { return Body{kind, 0}; }
        bool operator==(const Body& other) const {
            return kind == other.kind && (kind != Kind::characters || count == other.count);
        }
    };

    // "event-if-not-todo", "event-if-todo", "event-if-todo-not-done", "todo-due".
    std::vector<std::u16string> useDeadline{u"event-if-not-todo", u"todo-due"};
    // The same words, with "todo-start" in place of "todo-due".
    std::vector<std::u16string> useScheduled{u"todo-start"};
    IncludeTodo includeTodo;
    // Used when the file has no ICALENDAR_EXCLUDE_TAGS keyword.
    std::vector<std::u16string> excludeTags;
    // "category", "todo-state", "local-tags", "all-tags", in the order written.
    std::vector<std::u16string> categories{u"local-tags", u"category"};
    // "nil", "active", "active-exclude-diary", "inactive"; anything else: all.
    std::u16string withTimestamps = u"active";
    Body includeBody;
    std::int64_t alarmTime = 0; // minutes before a timed event
    bool forceAlarm = false;
    std::u16string scheduledSummaryPrefix = u"S: ";
    std::u16string deadlineSummaryPrefix = u"DL: ";
    // "current-datetime", "deadline-warning", "recurring-deadline-warning".
    std::u16string todoUnscheduledStart = u"recurring-deadline-warning";
    std::optional<std::u16string> timezone;
    std::u16string dateTimeFormat = u":%Y%m%dT%H%M%S";
    std::optional<std::u16string> ttl;
    std::u16string combinedName = u"OrgMode";
    std::u16string combinedDescription;
    std::optional<std::int64_t> appointmentDuration; // minutes; none: two hours
    std::u16string userFullName;

    bool operator==(const ICalendarOptions&) const = default;
};

} // namespace quivane
