#pragma once

#include <string>
#include <unordered_set>

namespace quivane {

// Every command id the built-in presets bind, in one place. The command
// registry answers for these ids as their commands are built; a preset
// binding to an id outside this list is a fault that the tests catch.
const std::unordered_set<std::u16string>& knownCommandIds();

} // namespace quivane
