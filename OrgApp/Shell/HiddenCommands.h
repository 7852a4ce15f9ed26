#pragma once

#include <set>
#include <string>

namespace quivane {

// Command ids that the command palette, the menus and the main window's
// dispatcher all leave out, even where they would otherwise qualify. Read
// only, and empty in this build: an id is hidden here in one place rather
// than in each of its three readers.
const std::set<std::u16string>& hiddenCommandIDs();

} // namespace quivane
