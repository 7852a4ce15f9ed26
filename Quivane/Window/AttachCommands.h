#pragma once

// The window's side of attachments: which ids go to the attachment actions,
// the actions bound to this window's focused editor, echo area, stored
// links and file dialogs, and the downloads they make.

#include <string>

#include "OrgApp/Session/AttachActions.h"

namespace quivane {

class MainController;

namespace AttachCommands {

bool routes(const std::u16string& id);
// Actions for one use; they hold the window's objects weakly, so an answer
// that comes after the window went away does nothing.
AttachActions actions(MainController& controller);
// Streams a URL into a new file: at most 1 GiB, two minutes.
AttachActions::Fetch networkFetch();

} // namespace AttachCommands
} // namespace quivane
