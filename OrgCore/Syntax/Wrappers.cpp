#include "OrgCore/Syntax/Wrappers.h"

#include <utility>

namespace quivane {

namespace {

bool isContainer(SyntaxKind k) {
    switch (k) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection:
    case SyntaxKind::section:
    case SyntaxKind::drawer:
    case SyntaxKind::block:
    case SyntaxKind::dynamicBlock:
    case SyntaxKind::plainList:
    case SyntaxKind::item:
    case SyntaxKind::footnoteDefinition: return true;
    default: return false;
    }
}

// The wrapper of a node of this kind at offset a with length l in text t.
std::optional<Wrapper> wrapper(SyntaxKind kind, std::int64_t a, std::int64_t l, std::u16string_view t) {
    Wrapper w;
    if (kind == SyntaxKind::drawer || kind == SyntaxKind::propertyDrawer)
        w.kind = Wrapper::Kind::drawer;
    else if (kind == SyntaxKind::block || kind == SyntaxKind::dynamicBlock)
        w.kind = Wrapper::Kind::block;
    else
        return std::nullopt;
    // The tree and its text come from one parse; a node beyond the text has
    // no wrapper rather than a read outside it.
    if (a < 0 || l < 0 || a + l > static_cast<std::int64_t>(t.size())) return std::nullopt;
    auto at = [&](std::int64_t p) { return t[static_cast<std::size_t>(p)]; };
    std::int64_t c = a + l;
    while (c > a && (at(c - 1) == u'\t' || at(c - 1) == u'\n' || at(c - 1) == u'\r' || at(c - 1) == u' ')) --c;
    std::int64_t f = a;
    while (f < c && at(f) != u'\n') ++f;
    if (f >= c) return std::nullopt; // a single line
    std::int64_t close = c;
    while (close > a && at(close - 1) != u'\n') --close;
    w.start = a;
    w.closeLine = close;
    w.hidden = {f + 1, c < a + l ? c + 1 : c};
    return w;
}

// The wrapper of a node starting at s, read from the node's own text: the
// walks that ask about one node never build the text of the whole document.
std::optional<Wrapper> nodeWrapper(const GreenNode& n, std::int64_t s) {
    const SyntaxKind kind = n.kind();
    if (kind != SyntaxKind::drawer && kind != SyntaxKind::propertyDrawer && kind != SyntaxKind::block &&
        kind != SyntaxKind::dynamicBlock)
        return std::nullopt;
    std::optional<Wrapper> w = wrapper(kind, 0, n.length(), n.text());
    if (w) {
        w->start += s;
        w->closeLine += s;
        w->hidden = {w->hidden.start + s, w->hidden.end + s};
    }
    return w;
}

// The walk down to an offset: the first child whose end is past it, while
// that child is a node that does not start after the offset.
template <typename Visit>
void walkTo(std::int64_t o, const OrgTree& tree, Visit&& visit) {
    const GreenNode* node = tree.green().get();
    std::int64_t offset = 0;
    for (;;) {
        std::int64_t s = offset;
        const GreenNode* next = nullptr;
        for (const auto c : node->children()) {
            if (s + c.length > o) {
                if (c.isNode() && s <= o) next = c.node;
                break;
            }
            s += c.length;
        }
        if (!next) return;
        if (!visit(*next, s)) return;
        if (next->childCount() == 0) return;
        node = next;
        offset = s;
    }
}

} // namespace

namespace Wrappers {

std::vector<Wrapper> all(const OrgTree& tree) {
    const std::u16string& text = tree.text();
    std::vector<Wrapper> out;
    // Depth first, parent before children, without recursion: each entry is
    // a container and the offset of its next child.
    struct Frame {
        GreenNode::Iterator it, end;
        std::int64_t offset;
    };
    const auto rootChildren = tree.green()->children();
    std::vector<Frame> stack{{rootChildren.begin(), rootChildren.end(), 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.end) {
            stack.pop_back();
            continue;
        }
        const auto c = *f.it;
        const std::int64_t at = f.offset;
        ++f.it;
        f.offset += c.length;
        if (!c.isNode()) continue;
        if (auto w = wrapper(c.kind, at, c.length, text)) out.push_back(*w);
        if (isContainer(c.kind)) {
            const auto children = c.node->children();
            stack.push_back({children.begin(), children.end(), at});
        }
    }
    return out;
}

std::optional<Wrapper> starting(std::int64_t offset, const OrgTree& tree) {
    std::optional<Wrapper> found;
    walkTo(offset, tree, [&](const GreenNode& n, std::int64_t s) {
        if (s == offset) found = nodeWrapper(n, s);
        return !found;
    });
    return found;
}

std::optional<Wrapper> toggleable(std::int64_t offset, const OrgTree& tree) {
    std::optional<Wrapper> candidate;
    walkTo(offset, tree, [&](const GreenNode& n, std::int64_t s) {
        if (auto w = nodeWrapper(n, s))
            if (offset < w->hidden.start || (w->closeLine <= offset && offset < w->hidden.end)) candidate = w;
        return true;
    });
    return candidate;
}

} // namespace Wrappers

} // namespace quivane
