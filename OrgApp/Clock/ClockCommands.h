#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

// The clock commands run through the session. The core's clock header and
// the document model's heading facts both name a "Clock", so the model
// reaches the commands through here.
namespace ClockCommands {

std::unique_ptr<OrgCommand> clockIn();
std::unique_ptr<OrgCommand> clockOut(const std::u16string& start, bool cancel);
// The start stamp of the first running line of the entry holding `offset`.
std::optional<std::u16string> runningStart(std::u16string_view text, std::int64_t offset);
// The command failed because its line is gone.
bool lineGone(const CommandStep& step);

} // namespace ClockCommands
} // namespace quivane
