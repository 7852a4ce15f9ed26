#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/Habit.h"
#include "OrgCore/Support/SharedText.h"
#include "OrgCore/Support/SmallMap.h"

namespace quivane {

// One line of any agenda view. Items locate their entry only through the
// path and the UTF-16 offsets into the text the source was scanned from.
// A week holds tens of thousands of lines that are copied between the memo,
// the builders and the days: their texts are shared, the path, category and
// heading line with the source they came from, and the line, prefix, text,
// sort key and label of one entry line in one buffer.
struct AgendaItem {
    enum class Kind {
        deadline,
        upcomingDeadline,
        scheduled,
        pastScheduled,
        timestamp,
        block,
        sexp,
        timeGrid,
        currentTime,
        todo,
        tagsMatch,
        search,
        closed,
        clock,
        state,
    };
    static std::optional<Kind> kindFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(Kind kind);
    // The same name, kept for the program's lifetime.
    static SharedText sharedRawValue(Kind kind);

    // Fixed when the item is made. The flags sit beside the kind, and the
    // values few entries have (a habit, a prefix's detail, an effort, a
    // warning time) are kept behind pointers: a big file's week is hundreds
    // of thousands of lines, and each carried their room.
    Kind kind = Kind::timestamp;
    bool isDone = false;
    // Set afterwards.
    bool isBlocked = false;
    bool todoDone = false;
    bool blockedByCheckboxes = false;
    bool blockedByHierarchy = false;
    // Fixed when the item is made.
    std::optional<SharedText> path;
    std::optional<std::int64_t> headingOffset;
    std::optional<SharedText> headingLine;
    std::optional<std::int64_t> markerOffset;
    SharedText category;
    std::optional<std::int64_t> timeOfDay; // hours * 100 + minutes
    std::u16string time;
    SharedText extra;
    SharedText text;
    std::vector<std::u16string> tags;
    std::optional<std::u16string> todo;
    std::int64_t urgency = 0;
    OptionalBox<std::int64_t> warntime;
    OptionalBox<Habit> habit;
    SharedText line;
    // Set afterwards.
    SharedText prefix;
    OptionalBox<std::u16string> prefixDetail;
    OptionalBox<std::u16string> effort;
    std::optional<std::int64_t> planningDay;
    std::optional<std::u16string> doneKeyword;
    std::int64_t priority = 0;
    std::optional<std::int64_t> tsDate;
    SharedText tsType;
    OptionalBox<double> effortMinutes;
    std::int64_t todoRank = 0;
    std::optional<SharedText> alpha;

    friend bool operator==(const AgendaItem&, const AgendaItem&) = default;

    // What a row shows of the item: the heading text without keyword,
    // cookies, timestamps and link syntax; the letter (or number) of a
    // leading priority cookie; the text of the first statistics cookie.
    std::u16string title() const;
    std::optional<std::u16string> priorityLetter() const;
    std::optional<std::u16string> progress() const;
    // All three from one reading of the text after its keyword, for a row,
    // which shows them all: a week's tens of thousands of rows read it
    // three times otherwise.
    struct Shown {
        std::u16string title;
        std::optional<std::u16string> priority;
        std::optional<std::u16string> progress;
    };
    Shown shown() const;
    // The text, trimmed, without a leading TODO keyword.
    std::u16string afterKeyword() const;
};

namespace AgendaAge {
// A short age such as "3d", "2w", "11mo", "1y 1mo"; past and future read the same.
std::u16string compact(std::int64_t days);
} // namespace AgendaAge

// One day of the day agenda.
struct AgendaDay {
    std::int64_t day = 0;
    bool isToday = false;
    std::u16string header;
    std::vector<AgendaItem> items;
    // The time grid shows the current-time line on this day, whether or not
    // `items` holds it.
    bool showsNow = false;
    friend bool operator==(const AgendaDay&, const AgendaDay&) = default;
};

} // namespace quivane
