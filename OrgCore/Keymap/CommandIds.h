#pragma once

#include <string>
#include <unordered_set>

namespace quivane {

// Every command id a key binding may name: the document commands of the
// command registry (also those still to be built) and the editor's and
// application's own commands that the registry lists beside them.
const std::unordered_set<std::u16string>& knownCommandIds();

} // namespace quivane
