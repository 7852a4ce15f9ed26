/*
 * Lays absolute positions over green nodes, which supply only lengths: each walk starts at the
 * view's own offset and adds up the lengths of the children it passes. Child views are made on
 * demand and hold their parent's data, so a chain of views leads back to the root view. The tree
 * value at the end pairs a green root with its settings and a lazily built text that its copies
 * share under a lock.
 */
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

SyntaxNode::Data::~Data() {
    // Release a chain of sole-owned ancestors one after another instead of
    // by nested destructor calls.
    auto p = std::move(parent);
    // A count of one means nobody else holds this ancestor. An ancestor that another view still
    // uses ends the loop and merely loses one reference.
    while (p && p.use_count() == 1) {
        // The grandparent is moved out first, so when the assignment below destroys this ancestor
        // its own destructor finds no parent and does not recurse. The field is mutable because
        // the data is held as const.
        auto next = std::move(p->parent);
        p = std::move(next);
    }
}

SyntaxNode::SyntaxNode(GreenNodePtr green, std::int64_t offset) {
    auto d = std::make_shared<Data>();
    d->green = std::move(green);
    d->offset = offset;
    d_ = std::move(d);
}

SyntaxNode SyntaxNode::child(const GreenNode* green, std::int64_t offset) const {
    auto d = std::make_shared<Data>();
    d->green = GreenNodePtr(green);
    d->offset = offset;
    d->parent = d_;
    return SyntaxNode(std::move(d));
}

std::optional<SyntaxNode> SyntaxNode::parent() const {
    if (!d_->parent) return std::nullopt;
    return SyntaxNode(d_->parent);
}

std::vector<SyntaxNode> SyntaxNode::children() const {
    std::vector<SyntaxNode> out;
    out.reserve(d_->green->childCount());
    std::int64_t s = d_->offset;
    for (const auto c : d_->green->children()) {
        if (c.isNode()) out.push_back(child(c.node, s));
        // Tokens get no view but still advance the offset: in a node at 10, a token of length 2
        // puts the next child at 12.
        s += c.length;
    }
    return out;
}

std::vector<SyntaxNode> SyntaxNode::children(bool (*keep)(SyntaxKind)) const {
    std::vector<SyntaxNode> out;
    std::int64_t s = d_->offset;
    for (const auto c : d_->green->children()) {
        if (c.isNode() && keep(c.kind)) out.push_back(child(c.node, s));
        s += c.length;
    }
    return out;
}

std::vector<SyntaxNode::Element> SyntaxNode::elements() const {
    std::vector<Element> out;
    std::int64_t s = d_->offset;
    for (const auto c : d_->green->children()) {
        if (c.isNode())
            out.emplace_back(child(c.node, s));
        else
            out.emplace_back(SyntaxToken{c.kind, std::u16string(c.text), {s, s + c.length}});
        s += c.length;
    }
    return out;
}

std::vector<SyntaxToken> SyntaxNode::tokens() const {
    std::vector<SyntaxToken> out;
    std::int64_t s = d_->offset;
    for (const auto c : d_->green->children()) {
        // The token owns a copy of its characters, so it does not depend on the green tree staying
        // alive.
        if (!c.isNode()) out.push_back(SyntaxToken{c.kind, std::u16string(c.text), {s, s + c.length}});
        s += c.length;
    }
    return out;
}

std::optional<SyntaxNode> SyntaxNode::childContaining(std::int64_t p) const {
    // Found by passing whole groups of a large root's sections.
    const auto found = d_->green->childEndingAfter(p - d_->offset);
    if (!found) return std::nullopt;
    const auto c = found->child();
    const std::int64_t s = d_->offset + found->offset;
    // A position before this node also lies before its first child's end, so finding a child does
    // not prove that it contains the position.
    if (c.isNode() && p >= s) return child(c.node, s);
    return std::nullopt;
}

std::optional<SyntaxNode> SyntaxNode::firstChild(SyntaxKind kind) const {
    std::int64_t s = d_->offset;
    for (const auto c : d_->green->children()) {
        if (c.isNode() && c.kind == kind) return child(c.node, s);
        s += c.length;
    }
    return std::nullopt;
}

std::vector<SyntaxNode> SyntaxNode::descendants() const {
    std::vector<SyntaxNode> out;
    // Pre-order without recursion: a stack of views whose children are still to come, in reverse.
    std::vector<SyntaxNode> stack{*this};
    while (!stack.empty()) {
        SyntaxNode n = std::move(stack.back());
        stack.pop_back();
        // The children are taken before the node is moved into the result, since a moved-from view
        // has no data left to read.
        auto kids = n.children();
        out.push_back(std::move(n));
        // With children A and B, B is pushed first, so A and everything below it come out before
        // B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

std::vector<SyntaxNode> SyntaxNode::childrenOverlapping(TextRange r) const {
    std::vector<SyntaxNode> out;
    if (r.empty()) return out;
    // The children that end by the range's start are passed, whole groups at a time.
    const auto first = d_->green->childEndingAfter(r.start - d_->offset);
    if (!first) return out;
    std::int64_t s = d_->offset + first->offset;
    for (auto it = first->at; it != d_->green->children().end(); ++it) {
        const auto c = *it;
        // Children lie in text order, so none after this one can overlap. With children at [0,5),
        // [5,9) and [9,12), the range [5,9) starts at the second and stops at the third.
        if (s >= r.end) break;
        const TextRange cr{s, s + c.length};
        if (c.isNode() && c.length != 0 && cr.overlaps(r)) out.push_back(child(c.node, s));
        s = cr.end;
    }
    return out;
}

std::optional<std::u16string> SyntaxNode::linkPath() const {
    for (const auto c : d_->green->children()) {
        if (c.isNode() || c.kind != SyntaxKind::linkPath) continue;
        // Each line break with the spaces and tabs around it becomes one space.
        const std::u16string_view t = c.text;
        // Nearly every path is on one line and stays as it is.
        if (t.find(u'\n') == std::u16string_view::npos) return std::u16string(t);
        std::u16string out;
        std::size_t i = 0;
        while (i < t.size()) {
            std::size_t j = i;
            while (j < t.size() && (t[j] == u' ' || t[j] == u'\t')) ++j;
            std::size_t k = j;
            if (k < t.size() && t[k] == u'\r') ++k;
            // A CR counts as part of the break only when a line feed follows; otherwise it is
            // copied like any other character. For "a", space, CR LF, two spaces, "b" the result
            // is "a b".
            if (k < t.size() && t[k] == u'\n') {
                ++k;
                while (k < t.size() && (t[k] == u' ' || t[k] == u'\t')) ++k;
                out.push_back(u' ');
                i = k;
            } else if (j > i) {
                // Blanks with no break after them are kept as they are, so a double space inside a
                // line survives.
                out.append(t.substr(i, j - i));
                i = j;
            } else {
                out.push_back(t[i]);
                ++i;
            }
        }
        return out;
    }
    return std::nullopt;
}

// The cache is allocated here, before any text exists, so that copies made before the first
// request share it too.
OrgTree::OrgTree(GreenNodePtr green, OrgSettings settings)
    : green_(std::move(green)), settings_(std::make_shared<const OrgSettings>(std::move(settings))),
      textCache_(std::make_shared<TextCache>()) {}

OrgTree::OrgTree(GreenNodePtr green, std::shared_ptr<const OrgSettings> settings)
    : green_(std::move(green)), settings_(std::move(settings)), textCache_(std::make_shared<TextCache>()) {
    // The accessor dereferences the pointer unchecked, so null settings are replaced by default
    // ones.
    if (!settings_) settings_ = std::make_shared<const OrgSettings>();
}

const std::u16string& OrgTree::text() const {
    // The lock is held while the text is built, so a second thread waits for the result instead of
    // building its own.
    std::lock_guard<std::mutex> guard(textCache_->lock);
    if (!textCache_->text) textCache_->text = green_ ? green_->text() : std::u16string();
    // The reference stays good after the lock is released because a text once set is not replaced;
    // it lasts as long as some copy of the tree does.
    return *textCache_->text;
}

} // namespace quivane
