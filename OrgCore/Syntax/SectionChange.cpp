#include "OrgCore/Syntax/SectionChange.h"

#include <vector>

namespace quivane {

std::optional<SectionChange> changedSections(const GreenNode& before, const GreenNode& after) {
    if (&before == &after) return std::nullopt;
    std::vector<GreenNode::Child> a, b;
    a.reserve(before.childCount());
    b.reserve(after.childCount());
    for (const auto c : before.children())
        a.push_back(c);
    for (const auto c : after.children())
        b.push_back(c);
    // Only nodes are compared by identity: two tokens of one text are not
    // known to be the same child.
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k].node && a[k].node == b[k].node)
        ++k;
    std::size_t m = 0;
    while (m < a.size() - k && m < b.size() - k && a[a.size() - 1 - m].node &&
           a[a.size() - 1 - m].node == b[b.size() - 1 - m].node)
        ++m;
    SectionChange out;
    for (std::size_t i = 0; i < k; ++i)
        out.start += a[i].length;
    out.oldEnd = out.newEnd = out.start;
    for (std::size_t i = k; i < a.size() - m; ++i)
        out.oldEnd += a[i].length;
    for (std::size_t i = k; i < b.size() - m; ++i)
        out.newEnd += b[i].length;
    return out;
}

} // namespace quivane
