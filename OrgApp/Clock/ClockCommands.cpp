/*
 * Builds the core's clock commands for callers that don't see its clock header, and recognises
 * failures caused by a vanished clock line.
 */
#include "OrgApp/Clock/ClockCommands.h"

#include "OrgCore/Commands/Clock/Clock.h"

namespace quivane::ClockCommands {

std::unique_ptr<OrgCommand> clockIn() {
    return std::make_unique<ClockIn>();
}

std::unique_ptr<OrgCommand> clockOut(const std::u16string& start, bool cancel) {
    return std::make_unique<ClockOut>(start, cancel);
}

std::optional<std::u16string> runningStart(std::u16string_view text, std::int64_t offset) {
    return ClockIn::runningStart(text, offset);
}

bool lineGone(const CommandStep& step) {
    // A step without a failure message gives false; the match is on the exact text.
    const std::u16string* message = step.failureMessage();
    return message && (*message == clockStartGone || *message == noActiveClock);
}

} // namespace quivane::ClockCommands
