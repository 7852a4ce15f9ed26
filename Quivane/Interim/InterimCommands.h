#pragma once

#include <memory>
#include <string>

#include "OrgCore/Commands/Command.h"

namespace quivane {

// The core commands the first window runs by id while the command registry
// is not yet part of the build: the TODO keyword commands and moving
// between headings.
std::shared_ptr<const OrgCommand> interimCommand(const std::u16string& id);

} // namespace quivane
