#pragma once

// The planning line below a heading: its CLOSED, DEADLINE and SCHEDULED
// stamps read, written, removed and rescheduled from a typed date.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Time/Timestamps.h"

namespace quivane {

enum class PlanningKind { closed, deadline, scheduled };

namespace Planning {
// "CLOSED:", "DEADLINE:", "SCHEDULED:".
std::u16string_view keyword(PlanningKind kind);
// Finds the kind's stamp; group 1 is the text inside its brackets.
std::u16string_view stampPattern(PlanningKind kind);
} // namespace Planning

// The text inside the brackets of the kind's stamp on the planning line.
std::optional<std::u16string> planningValue(EmacsBuffer& buffer, PlanningKind kind);
// The same for the kind's first stamp anywhere in the entry.
std::optional<std::u16string> planningDefault(EmacsBuffer& buffer, PlanningKind kind);
// Removes the stamps of `kind` and `remove` from the planning line and
// writes the new `kind` stamp first on it. Point stays.
void addPlanningInfo(EmacsBuffer& buffer, std::optional<PlanningKind> kind, std::optional<TimeComponents> time,
                     bool withTime, const std::optional<std::u16string>& endTime,
                     const std::vector<PlanningKind>& remove);
// Removes every DEADLINE or SCHEDULED stamp of the entry. Point stays.
void removePlanning(EmacsBuffer& buffer, PlanningKind kind);
// Records a changed (or, without `newStamp`, removed) SCHEDULED or DEADLINE
// stamp as the log settings ask; may throw EmacsBuffer::Ask for a note.
void recordPlanningChange(EmacsBuffer& buffer, PlanningKind kind, const std::u16string& oldStamp,
                          const std::optional<std::u16string>& newStamp,
                          const std::map<std::u16string, std::u16string>& answers);
// Sets the kind's stamp from a typed date, keeping the old repeater and
// logging the change. Point stays.
void schedule(EmacsBuffer& buffer, PlanningKind kind, std::u16string_view answer,
              const std::map<std::u16string, std::u16string>& answers);

} // namespace quivane
