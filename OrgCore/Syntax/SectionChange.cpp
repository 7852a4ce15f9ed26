#include "OrgCore/Syntax/SectionChange.h"

namespace quivane {

namespace {

// A child with where it lies in its parent.
struct Placed {
    GreenNode::Child child;
    std::int64_t offset = 0;
    std::int64_t end() const { return offset + child.length; }
};

std::optional<Placed> childAt(const GreenNode& node, std::int64_t position) {
    const auto found = node.childEndingAfter(position);
    if (!found) return std::nullopt;
    return Placed{found->child(), found->offset};
}

// The same child of two versions, `shift` units later in the second.
bool same(const Placed& a, const Placed& b, std::int64_t shift) {
    if (a.offset + shift != b.offset || a.child.kind != b.child.kind || a.child.length != b.child.length) return false;
    if (a.child.isNode() || b.child.isNode()) return a.child.node == b.child.node;
    return a.child.text == b.child.text;
}

} // namespace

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

std::optional<TextRange> changedAround(const GreenNode& before, const GreenNode& after, std::int64_t start,
                                       std::int64_t oldEnd, std::int64_t newEnd) {
    // A reparse replaces one run of children of one node (the nodes above
    // it are made again along the path to it), so from a shared child
    // outwards everything is shared; the children walked past are few.
    constexpr int mostWalked = 64;
    const GreenNode* a = &before;
    const GreenNode* b = &after;
    std::int64_t base = 0;
    const std::int64_t shift = newEnd - oldEnd;
    while (true) {
        if (a == b) return TextRange{start, newEnd};
        const std::int64_t s = start - base, oe = oldEnd - base, ne = newEnd - base;
        // The first child from the start that is not shared, going left
        // from the unit before the edit.
        std::int64_t from = 0;
        for (std::int64_t p = s - 1, walked = 0; p >= 0; ++walked) {
            if (walked > mostWalked) return std::nullopt;
            const auto x = childAt(*a, p), y = childAt(*b, p);
            if (!x || !y) return std::nullopt;
            if (same(*x, *y, 0)) {
                from = x->end();
                break;
            }
            p = std::min(x->offset, y->offset) - 1;
        }
        // The first child shared at the end, going right from the unit after it.
        std::int64_t oldTo = a->length(), newTo = b->length();
        for (std::int64_t q = ne, walked = 0; q < b->length() && q - shift < a->length(); ++walked) {
            if (walked > mostWalked) return std::nullopt;
            const auto x = childAt(*a, q - shift), y = childAt(*b, q);
            if (!x || !y) return std::nullopt;
            if (same(*x, *y, shift)) {
                oldTo = x->offset;
                newTo = y->offset;
                break;
            }
            q = std::max(y->end(), x->end() + shift);
        }
        from = std::min({from, s, oldTo, newTo});
        // One node of one kind in both between them: the change lies in it.
        const auto x = from < oldTo ? childAt(*a, from) : std::nullopt;
        const auto y = from < newTo ? childAt(*b, from) : std::nullopt;
        if (x && y && x->child.isNode() && y->child.isNode() && x->child.kind == y->child.kind && x->offset == from &&
            y->offset == from && x->end() == oldTo && y->end() == newTo && from <= s && oe <= oldTo && ne <= newTo) {
            a = x->child.node;
            b = y->child.node;
            base += from;
            continue;
        }
        return TextRange{base + from, base + std::max(newTo, ne)};
    }
}

} // namespace quivane
