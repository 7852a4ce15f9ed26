#pragma once

// Recording what happened to an entry: the CLOSED stamp when it becomes done,
// and log items ("State ..." lines, notes) for keyword and planning changes,
// as the options, the keyword marks, STARTUP words and the LOGGING and
// LOG_INTO_DRAWER properties ask.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

struct LogSettings {
    struct StateLog {
        std::optional<LogHow> enter;
        std::optional<LogHow> leave;
        bool operator==(const StateLog&) const = default;
    };

    std::optional<LogHow> done;
    std::optional<LogHow> repeat;
    std::optional<LogHow> reschedule;
    std::optional<LogHow> redeadline;
    std::optional<std::u16string> drawer;
    std::map<std::u16string, StateLog> states;

    // Applies one STARTUP word; other words change nothing.
    void apply(std::u16string_view startup);
    // "WAIT(w@/!)" -> WAIT, note on entering, time on leaving; nothing when
    // the word has no mark.
    static std::optional<std::pair<std::u16string, StateLog>> stateSetting(std::u16string_view word);
    // "!" -> time, "@" -> note.
    static std::optional<LogHow> how(const std::optional<std::u16string>& mark);

    bool operator==(const LogSettings&) const = default;
};

struct LogSetup {
    enum class Purpose { done, state, reschedule, delschedule, redeadline, deldeadline };
    Purpose purpose = Purpose::done;
    std::optional<std::u16string> state;
    std::optional<std::u16string> previous;
    LogHow how = LogHow::time;
    std::optional<std::u16string> drawer;
    bool operator==(const LogSetup&) const = default;
};

// The effective settings for the entry at point.
LogSettings logSettings(EmacsBuffer& buffer);

// After a command changed the keyword of the heading at point from
// `previous`: updates CLOSED and writes the log item, or throws
// EmacsBuffer::Ask for the note when it is not among the answers.
void afterTodoChange(EmacsBuffer& buffer, const std::optional<std::u16string>& previous,
                     const std::map<std::u16string, std::u16string>& answers);

// After the planning stamp `kind` ("SCHEDULED" or "DEADLINE") changed from
// `oldStamp` to `newStamp` (absent: removed).
void logPlanningChange(EmacsBuffer& buffer, std::u16string_view kind, const std::u16string& oldStamp,
                       const std::optional<std::u16string>& newStamp,
                       const std::map<std::u16string, std::u16string>& answers);

// Updates CLOSED for a keyword change and answers the item to log, if any.
std::optional<LogSetup> todoLogging(EmacsBuffer& buffer, const std::optional<std::u16string>& previous,
                                    const std::optional<std::u16string>& state, const LogSettings& log);

// The prompt asking for the note of a log item.
Prompt notePrompt(const LogSetup& setup);

// Writes one log item stamped with the buffer's time; `text` is the note.
// Point does not move.
void storeLog(EmacsBuffer& buffer, const LogSetup& setup, std::u16string_view text);

// How an old value appears in a log head: a timestamp in square brackets
// within quotation marks, anything else within quotation marks.
std::u16string quotedState(const std::optional<std::u16string>& value);

// Where the next log item of the current entry goes: after its planning line
// and property drawer, or first inside the named drawer, which is made when
// missing and `create` is set. Point is kept.
std::int64_t logBeginning(EmacsBuffer& buffer, const std::optional<std::u16string>& drawer, bool create);

// The inactive stamp of the buffer's time with hours and minutes, such as
// "[2024-03-05 Tue 10:00]".
std::u16string inactiveNowStamp(const EmacsBuffer& buffer);

// Stamps the planning line of the entry at point CLOSED now, or removes its
// CLOSED stamp. Point is kept.
void setClosed(EmacsBuffer& buffer, bool closed);

} // namespace quivane
