#include "OrgCore/Syntax/SectionChange.h"

namespace quivane {

std::optional<SectionChange> changedSections(const GreenNode& before, const GreenNode& after) {
    if (&before == &after) return std::nullopt;
    // The shared children at both ends, found without a walk through the
    // groups of sections that both roots hold.
    const auto shared = GreenNode::sharedEnds(before, after);
    SectionChange out;
    out.start = shared.front;
    out.oldEnd = before.length() - shared.back;
    out.newEnd = after.length() - shared.back;
    return out;
}

} // namespace quivane
