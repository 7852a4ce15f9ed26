#include "OrgCore/Syntax/GreenTree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "OrgCore/Syntax/GreenDetail.h"

// The nodes made again from another node's children: a child or a token's
// text replaced, groups made again, and the ends two nodes share.

namespace quivane {

using namespace green_detail;

// --- Groups ---

// The slots of a node being put together from children of other nodes,
// and where its token text is: views of the old nodes' text and of the new
// tokens, which outlive the call, copied once, straight into the new node's
// block. (Gathered into a buffer first, a token of a line of megabytes was
// copied twice at every key, and the buffer, too large to keep, was fresh
// memory from the kernel each time.) Node slots are not counted references
// until the node is made.
struct GreenNode::Gather {
    std::vector<std::uint64_t> slots;
    std::vector<std::u16string_view> pieces;
    std::size_t textLength = 0;
    std::int64_t length = 0;

    // Text that follows the last piece where it lies (the next token of one
    // node) lengthens that piece, so a run of kept children is one copy.
    void text(std::u16string_view t) {
        if (t.empty()) return;
        textLength += t.size();
        if (!pieces.empty() && pieces.back().data() + pieces.back().size() == t.data()) {
            pieces.back() = std::u16string_view(pieces.back().data(), pieces.back().size() + t.size());
            return;
        }
        pieces.push_back(t);
    }
    [[gnu::always_inline]] void token(SyntaxKind kind, std::u16string_view t) {
        if (t.empty()) return;
        if (t.size() <= inlineUnits) {
            slots.push_back(inlineTag(kind, t));
        } else {
            slots.push_back(tokenTag(kind, t.size()));
            text(t);
        }
        length += static_cast<std::int64_t>(t.size());
    }
    // A token whose text is `before`, `middle` and `after` one after another.
    void joinedToken(SyntaxKind kind, std::u16string_view before, std::u16string_view middle,
                     std::u16string_view after) {
        const std::size_t n = before.size() + middle.size() + after.size();
        if (n <= inlineUnits) {
            std::u16string t;
            t.append(before).append(middle).append(after);
            return token(kind, t);
        }
        slots.push_back(tokenTag(kind, n));
        text(before);
        text(middle);
        text(after);
        length += static_cast<std::int64_t>(n);
    }
    [[gnu::always_inline]] void child(const Child& c) {
        if (!c.isNode()) return token(c.kind, c.text);
        slots.push_back(reinterpret_cast<std::uint64_t>(c.node));
        length += c.length;
    }
    void element(const GreenElement& e) {
        if (!e.isNode()) return token(e.token().kind, e.token().text);
        if (!e.node()) return;
        slots.push_back(reinterpret_cast<std::uint64_t>(e.node().get()));
        length += e.node()->length();
    }
    // Children [from, to) of a node's own slots.
    void slotsOf(const GreenNode& n, std::size_t from, std::size_t to) {
        std::size_t textOffset = 0;
        for (std::size_t i = 0; i < to; ++i) {
            const std::uint64_t s = n.slot(i);
            if (i >= from) {
                if (slotIsToken(s))
                    child(n.tokenChild(i, s, textOffset));
                else
                    child(Child{slotNode(s)->kind(), slotNode(s), {}, slotNode(s)->length()});
            }
            if (slotIsToken(s)) textOffset += slotStoredLength(s);
        }
    }

    // Reads the gathered text in order, a given number of units at a time.
    struct TextCursor {
        const std::vector<std::u16string_view>& pieces;
        std::size_t piece = 0, at = 0;
        void copy(char16_t* out, std::size_t units) {
            while (units != 0) {
                const std::u16string_view p = pieces[piece];
                const std::size_t n = std::min(units, p.size() - at);
                std::memcpy(out, p.data() + at, n * sizeof(char16_t));
                out += n;
                units -= n;
                at += n;
                if (at == p.size()) {
                    ++piece;
                    at = 0;
                }
            }
        }
    };

    // A node of its own allocation holding slots [from, to) and the next
    // `textLength` units of the cursor's text, with one more reference to
    // each child node.
    static const GreenNode* make(SyntaxKind kind, const std::uint64_t* slots, std::size_t count,
                                 TextCursor* text, std::size_t textLength, std::int64_t length, bool grouped) {
        checkFits(length, count);
        GreenNode* n = allocate(kind, count, length, textLength);
        if (count != 0) std::memcpy(n->slotBytes(), slots, count * sizeof(std::uint64_t));
        if (textLength != 0) text->copy(n->textBuffer(), textLength);
        for (std::size_t i = 0; i < count; ++i)
            if (!slotIsToken(slots[i])) slotNode(slots[i])->refs_.fetch_add(1, std::memory_order_relaxed);
        if (grouped) n->slabOffsetHigh_ |= groupedFlag;
        return n;
    }
    // A node of slots only (groups).
    static const GreenNode* make(SyntaxKind kind, const std::uint64_t* slots, std::size_t count, std::int64_t length,
                                 bool grouped) {
        return make(kind, slots, count, nullptr, 0, length, grouped);
    }
    // The node of `kind` holding everything gathered directly.
    const GreenNode* makeDirect(SyntaxKind kind) const {
        TextCursor cursor{pieces};
        return make(kind, slots.data(), slots.size(), &cursor, textLength, length, false);
    }
    // Appends to `out` the gathered children made into groups of about
    // `size`, each held there until the node that takes them is made.
    void makeGroups(SyntaxKind kind, std::size_t size, std::vector<GreenNodePtr>& out) const {
        if (slots.empty()) return;
        const std::size_t pieceCount = std::max<std::size_t>(1, (slots.size() + size / 2) / size);
        TextCursor cursor{pieces};
        for (std::size_t k = 0; k < pieceCount; ++k) {
            const std::size_t a = pieceStart(k, slots.size(), pieceCount),
                              b = pieceStart(k + 1, slots.size(), pieceCount);
            std::size_t units = 0;
            std::int64_t len = 0;
            for (std::size_t i = a; i < b; ++i) {
                const std::uint64_t s = slots[i];
                units += slotIsToken(s) ? slotStoredLength(s) : 0;
                len += slotIsToken(s) ? static_cast<std::int64_t>(slotLength(s)) : slotNode(s)->length();
            }
            out.push_back(GreenNodePtr::adopt(make(kind, slots.data() + a, b - a, &cursor, units, len, false)));
        }
    }

    // The node of `kind` made of what was gathered: held directly, or in
    // groups when it has many children and its kind may be grouped.
    GreenNodePtr node(SyntaxKind kind) const {
        if (!mayGroup(kind) || slots.size() <= groupingFrom) return GreenNodePtr::adopt(makeDirect(kind));
        std::vector<GreenNodePtr> groupsMade;
        makeGroups(kind, groupSize(slots.size()), groupsMade);
        std::vector<std::uint64_t> groups;
        for (const auto& g : groupsMade) groups.push_back(reinterpret_cast<std::uint64_t>(g.get()));
        return GreenNodePtr::adopt(make(kind, groups.data(), groups.size(), length, true));
    }
};

GreenNodePtr GreenNode::replacingTokenText(std::size_t index, std::size_t from, std::size_t to,
                                           std::u16string_view units) const {
    const Child c = index < childCount() ? childAt(index) : Child{SyntaxKind::text, this, {}, 0};
    if (c.isNode() || from > to || to > c.text.size())
        throw std::out_of_range("replacingTokenText: no token, or a range outside its text");
    const std::u16string_view before = c.text.substr(0, from), after = c.text.substr(to);
    if (grouped()) {
        // One token for another: only the group holding it is made again.
        std::vector<std::uint64_t> groups(slotCount());
        std::size_t at = 0;
        GreenNodePtr made;
        for (std::size_t g = 0; g < slotCount(); ++g) {
            groups[g] = slot(g);
            const GreenNode& group = *slotNode(groups[g]);
            if (!made && index < at + group.slotCount()) {
                made = group.replacingTokenText(index - at, from, to, units);
                groups[g] = reinterpret_cast<std::uint64_t>(made.get());
            }
            at += group.slotCount();
        }
        const std::int64_t length = length_ + static_cast<std::int64_t>(units.size()) - static_cast<std::int64_t>(to - from);
        return GreenNodePtr::adopt(Gather::make(kind_, groups.data(), groups.size(), length, true));
    }
    // A node held directly, or one of the groups above: its children stay as
    // many, so it stays as it is held. (Made again through replacingChildren,
    // a group of more than a few hundred children would be split into groups
    // of its own, which no reader of its parent looks into.)
    return editedDirectly(index, c, before, units, after);
}

// The slots and token text are written straight into the new node's block:
// a token of a line of megabytes, gathered into a buffer first and then
// copied into the node, was copied twice at every key, and the buffer, too
// large to keep, was fresh memory from the kernel each time.
GreenNodePtr GreenNode::editedDirectly(std::size_t index, const Child& edited, std::u16string_view before,
                                       std::u16string_view units, std::u16string_view after) const {
    const std::size_t editedUnits = before.size() + units.size() + after.size();
    // The edited token is left out when it has no text left, and held in
    // its slot when it is short enough.
    const bool keepsEdited = editedUnits != 0;
    const bool editedInSlot = editedUnits <= inlineUnits;
    const std::size_t count = slotCount() - (keepsEdited ? 0 : 1);
    std::size_t textLength = 0;
    std::int64_t length = 0;
    for (std::size_t i = 0; i < slotCount(); ++i) {
        const std::uint64_t s = slot(i);
        if (i == index) {
            if (!editedInSlot) textLength += editedUnits;
            length += static_cast<std::int64_t>(editedUnits);
        } else if (slotIsToken(s)) {
            const std::size_t n = slotLength(s);
            if (n > inlineUnits) textLength += n;
            length += static_cast<std::int64_t>(n);
        } else {
            length += slotNode(s)->length();
        }
    }
    checkFits(length, count);
    GreenNode* n = allocate(kind_, count, length, textLength);
    unsigned char* slotsOut = n->slotBytes();
    char16_t* textOut = n->textBuffer();
    const auto put = [&slotsOut](std::uint64_t s) {
        std::memcpy(slotsOut, &s, sizeof s);
        slotsOut += sizeof s;
    };
    const auto putToken = [&](SyntaxKind kind, std::u16string_view t) {
        if (t.size() <= inlineUnits) return put(inlineTag(kind, t));
        put(tokenTag(kind, t.size()));
        std::memcpy(textOut, t.data(), t.size() * sizeof(char16_t));
        textOut += t.size();
    };
    std::size_t textOffset = 0;
    for (std::size_t i = 0; i < slotCount(); ++i) {
        const std::uint64_t s = slot(i);
        if (i == index) {
            if (editedInSlot) {
                std::u16string t;
                t.append(before).append(units).append(after);
                if (keepsEdited) put(inlineTag(edited.kind, t));
            } else {
                put(tokenTag(edited.kind, editedUnits));
                for (const std::u16string_view part : {before, units, after}) {
                    if (part.empty()) continue;
                    std::memcpy(textOut, part.data(), part.size() * sizeof(char16_t));
                    textOut += part.size();
                }
            }
        } else if (slotIsToken(s)) {
            putToken(slotKind(s), tokenChild(i, s, textOffset).text);
        } else {
            slotNode(s)->refs_.fetch_add(1, std::memory_order_relaxed);
            put(s);
        }
        if (slotIsToken(s)) textOffset += slotStoredLength(s);
    }
    return GreenNodePtr::adopt(n);
}

GreenNodePtr GreenNode::replacingChildren(std::size_t from, std::size_t to,
                                          const std::vector<GreenElement>& with) const {
    if (from > to) throw std::out_of_range("replacingChildren: a reversed range");
    if (!grouped()) {
        if (to > slotCount()) throw std::out_of_range("replacingChildren: past the last child");
        // The paragraph of a line of megabytes gains a line below it at a
        // key typed there: its text is copied once, into the new node.
        Gather all;
        all.slotsOf(*this, 0, from);
        for (const auto& e : with) all.element(e);
        all.slotsOf(*this, to, slotCount());
        return all.node(kind_);
    }
    // The groups holding the first and the last replaced child (the one
    // holding `from` when none is replaced), with the index of their first
    // children.
    const std::size_t total = groupedChildCount();
    if (to > total) throw std::out_of_range("replacingChildren: past the last child");
    const std::size_t size = groupSize(total - (to - from) + with.size());
    std::size_t ga = 0, gb = 0, startA = 0, startB = 0, at = 0;
    for (std::size_t g = 0; g < slotCount(); ++g) {
        const std::size_t n = slotNode(slot(g))->slotCount();
        if (at + n > from || g + 1 == slotCount()) {
            ga = g;
            startA = at;
            break;
        }
        at += n;
    }
    gb = ga;
    startB = startA;
    const std::size_t last = to > from ? to - 1 : from;
    while (gb + 1 < slotCount() && startB + slotNode(slot(gb))->slotCount() <= last) {
        startB += slotNode(slot(gb))->slotCount();
        ++gb;
    }
    // A run left much smaller than a group takes in a neighbour, so that
    // deletions never leave a long list of tiny groups.
    const auto countOf = [&](std::size_t g) { return std::size_t{slotNode(slot(g))->slotCount()}; };
    if ((from - startA) + with.size() + (startB + countOf(gb) - to) < size / 4) {
        if (gb + 1 < slotCount()) {
            startB += countOf(gb);
            ++gb;
        } else if (ga > 0) {
            --ga;
            startA -= countOf(ga);
        }
    }
    Gather run;
    // Only the first and the last group of the run keep children; those
    // between are dropped whole, and their text is never read (a Return in
    // a paragraph of megabytes drops half its groups).
    bool placed = false;
    for (std::size_t g = ga, idx = startA; g <= gb; idx += countOf(g), ++g) {
        const GreenNode& group = *slotNode(slot(g));
        const std::size_t n = group.slotCount();
        if (from > idx) run.slotsOf(group, 0, std::min(from - idx, n));
        if (!placed && from <= idx + n) {
            for (const auto& e : with) run.element(e);
            placed = true;
        }
        if (to < idx + n) run.slotsOf(group, to > idx ? to - idx : 0, n);
    }
    std::vector<std::uint64_t> groups;
    groups.reserve(slotCount() + 2);
    for (std::size_t g = 0; g < ga; ++g) groups.push_back(slot(g));
    std::vector<GreenNodePtr> made;
    run.makeGroups(kind_, size, made);
    for (const auto& g : made) groups.push_back(reinterpret_cast<std::uint64_t>(g.get()));
    for (std::size_t g = gb + 1; g < slotCount(); ++g) groups.push_back(slot(g));
    std::int64_t length = 0;
    std::size_t children = 0;
    for (auto g : groups) {
        length += slotNode(g)->length();
        children += slotNode(g)->slotCount();
    }
    const GreenNode* n = nullptr;
    if (children > groupingFrom / 2) {
        n = Gather::make(kind_, groups.data(), groups.size(), length, true);
    } else {
        // Few children left: held directly again.
        Gather all;
        for (auto g : groups) all.slotsOf(*slotNode(g), 0, slotNode(g)->slotCount());
        n = all.makeDirect(kind_);
    }
    return GreenNodePtr::adopt(n);
}

GreenNodePtr GreenNode::replacingChildrenWithTokens(std::size_t from, std::size_t to,
                                                    const std::vector<TokenPiece>& tokens) const {
    if (from > to) throw std::out_of_range("replacingChildren: a reversed range");
    if (grouped() || to > slotCount()) {
        // Only the groups holding the replaced children are made again: a
        // copy of the new tokens costs no more than their gathering would.
        std::vector<GreenElement> with;
        with.reserve(tokens.size());
        for (const TokenPiece& t : tokens) {
            GreenToken token;
            token.kind = t.kind;
            token.text.reserve(t.first.size() + t.second.size());
            token.text.append(t.first).append(t.second);
            token.length = static_cast<std::int64_t>(token.text.size());
            with.emplace_back(std::move(token));
        }
        return replacingChildren(from, to, with);
    }
    Gather all;
    all.slotsOf(*this, 0, from);
    for (const TokenPiece& t : tokens)
        if (!t.first.empty() || !t.second.empty()) all.joinedToken(t.kind, t.first, t.second, {});
    all.slotsOf(*this, to, slotCount());
    return all.node(kind_);
}

GreenNode::SharedEnds GreenNode::sharedEnds(const GreenNode& a, const GreenNode& b) {
    if (&a == &b) return {static_cast<std::int64_t>(a.length_), 0, a.childCount(), 0};
    // Groups that both nodes hold at the same end are passed whole; the
    // children of the rest are compared one by one.
    const auto pieces = [](const GreenNode& n) {
        std::vector<const GreenNode*> out;
        if (!n.grouped()) {
            out.push_back(&n);
            return out;
        }
        for (std::size_t g = 0; g < n.slotCount(); ++g) out.push_back(slotNode(n.slot(g)));
        return out;
    };
    const auto pa = pieces(a), pb = pieces(b);
    SharedEnds out;
    std::size_t i = 0;
    while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) {
        out.front += pa[i]->length();
        out.frontCount += pa[i++]->slotCount();
    }
    std::size_t j = 0;
    while (j < pa.size() - i && j < pb.size() - i && pa[pa.size() - 1 - j] == pb[pb.size() - 1 - j]) {
        out.back += pa[pa.size() - 1 - j]->length();
        out.backCount += pa[pa.size() - 1 - j]->slotCount();
        ++j;
    }
    const auto childrenOf = [](const std::vector<const GreenNode*>& ps, std::size_t from, std::size_t to) {
        std::vector<Child> out;
        for (std::size_t k = from; k < to; ++k) {
            std::size_t textOffset = 0;
            for (std::size_t q = 0; q < ps[k]->slotCount(); ++q) {
                const std::uint64_t s = ps[k]->slot(q);
                if (slotIsToken(s)) {
                    out.push_back(ps[k]->tokenChild(q, s, textOffset));
                    textOffset += slotStoredLength(s);
                } else {
                    out.push_back(Child{slotNode(s)->kind(), slotNode(s), {}, slotNode(s)->length()});
                }
            }
        }
        return out;
    };
    const auto ca = childrenOf(pa, i, pa.size() - j), cb = childrenOf(pb, i, pb.size() - j);
    // Only nodes are compared by identity: two tokens of one text are not
    // known to be the same child.
    std::size_t k = 0;
    while (k < ca.size() && k < cb.size() && ca[k].node && ca[k].node == cb[k].node) out.front += ca[k++].length;
    out.frontCount += k;
    std::size_t m = 0;
    while (m < ca.size() - k && m < cb.size() - k && ca[ca.size() - 1 - m].node &&
           ca[ca.size() - 1 - m].node == cb[cb.size() - 1 - m].node)
        out.back += ca[ca.size() - 1 - m++].length;
    out.backCount += m;
    return out;
}

} // namespace quivane
