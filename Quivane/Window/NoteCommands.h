#pragma once

// The window's side of the note commands: which ids go to the note runner,
// and the runner built with this window's session, workspace, echo area,
// prompts, jumps and link insertion.

#include <string>

#include "OrgApp/Notes/RoamActions.h"

namespace quivane {

class MainController;

namespace NoteCommands {

// "app.dailies." and "app.node." ids, except "app.node.graph", which opens
// the graph window.
bool routes(const std::u16string& id);
// A runner for one command; its closures hold the window's objects weakly,
// so an answer that comes after the window went away does nothing.
RoamActions actions(MainController& controller);

} // namespace NoteCommands
} // namespace quivane
