#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaSkip.h"
#include "OrgCore/Agenda/PrefixFormat.h"

namespace quivane {

// Every setting of the agenda engine; the views take it whole.
struct AgendaOptions {
    enum class DimBlocked { off, dim, invisible };
    static std::optional<DimBlocked> dimBlockedFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(DimBlocked value);

    struct TodoIgnore {
        enum class Kind { off, all, future, past, near, far, days };
        Kind kind = Kind::off;
        std::int64_t days = 0; // payload of `days`
        friend bool operator==(const TodoIgnore&, const TodoIgnore&) = default;
        // The text form of the Emacs setting; none when it cannot be read.
        static std::optional<TodoIgnore> read(std::u16string_view text, bool deadlines);
    };

    std::int64_t deadlineWarningDays = 14;
    bool useTimeGrid = true;
    std::set<std::u16string> gridWhen{u"daily", u"today", u"require-timed"};
    std::vector<std::int64_t> gridTimes{800, 1000, 1200, 1400, 1600, 1800, 2000};
    bool showCurrentTimeInGrid = true;
    StuckProjects stuckProjects;
    std::optional<AgendaSkip> skip;
    std::u16string gridTrailing = u" ┄┄┄┄┄ ";
    std::u16string gridLine = u"┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄";
    std::u16string currentTimeLine = u"← now ───────────────────────────────────────────────";
    std::map<std::u16string, std::u16string> prefixFormat = PrefixFormat::defaults();
    std::map<std::u16string, std::vector<std::u16string>> sortingStrategy;
    bool sortNotimeIsLate = true;
    bool sortNoeffortIsHigh = true;
    bool logMode = false;
    std::set<std::u16string> logItems{u"closed", u"clock"};
    bool skipScheduledIfDone = false;
    bool habitsOnlyForToday = true;
    bool skipDeadlineIfDone = false;
    bool searchAlwaysBoolean = false;
    bool searchForceFullWords = false;
    bool enforceTodoDependencies = false;
    bool enforceTodoCheckboxDependencies = false;
    DimBlocked dimBlockedTasks = DimBlocked::dim;
    bool todoIgnoreWithDate = false;
    TodoIgnore todoIgnoreScheduled;
    TodoIgnore todoIgnoreDeadlines;
    TodoIgnore todoIgnoreTimestamp;
    bool tagsTodoHonorIgnoreOptions = false;

    AgendaOptions();
    friend bool operator==(const AgendaOptions&, const AgendaOptions&) = default;

    // The defaults with plain-character grid strings.
    static AgendaOptions terminal();
    // The view's sorting keys: the options' own entry (even an empty one),
    // else the view's default, else none.
    std::vector<std::u16string> strategy(std::u16string_view view) const;
    PrefixFormat prefix(std::u16string_view view) const;
    // The same, parsed once per thread and shared.
    std::shared_ptr<const PrefixFormat> parsedPrefix(std::u16string_view view) const;
};

} // namespace quivane
