/*
 * Joins the registry's two id lists into one set, built once, on the first call.
 */
#include "OrgCore/Keymap/CommandIds.h"

#include "OrgCore/Commands/Registry/CommandRegistry.h"

namespace quivane {

const std::unordered_set<std::u16string>& knownCommandIds() {
    static const std::unordered_set<std::u16string> known = [] {
        std::unordered_set<std::u16string> out(Commands::ids().begin(), Commands::ids().end());
        // An id present in both lists is kept once.
        out.insert(Commands::frontEndIds().begin(), Commands::frontEndIds().end());
        return out;
    }();
    return known;
}

} // namespace quivane
