/*
 * Hands out one shared, empty set, built on first call.
 */
#include "OrgApp/Shell/HiddenCommands.h"

namespace quivane {

const std::set<std::u16string>& hiddenCommandIDs() {
    static const std::set<std::u16string> ids;
    return ids;
}

} // namespace quivane
