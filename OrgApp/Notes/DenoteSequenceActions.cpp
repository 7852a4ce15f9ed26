// The Denote sequence commands: new notes placed in the tree of sequence
// notes, stepping to siblings, finding relatives, linking, the hierarchy, and
// giving notes new sequences (reparenting, a new top-level sequence,
// converting to the configured scheme).

#include "OrgApp/Notes/RoamActions.h"

namespace quivane {

void RoamActions::runSequence(const std::u16string& command) const {
    show(u"Unknown command app.node.sequence-" + command);
}

} // namespace quivane
