#include "OrgCore/Syntax/GreenTree.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "OrgCore/Syntax/GreenDetail.h"

namespace quivane {

using namespace green_detail;


TextTooLong::TextTooLong()
    : UserError("The text is too long to read: a document can hold at most 2,147,483,647 UTF-16 units.") {}

// --- GreenNodePtr ---

GreenNodePtr::GreenNodePtr(const GreenNode* node) : node_(node) {
    if (node_) node_->refs_.fetch_add(1, std::memory_order_relaxed);
}

GreenNodePtr::GreenNodePtr(const GreenNodePtr& other) : node_(other.node_) {
    if (node_) node_->refs_.fetch_add(1, std::memory_order_relaxed);
}

GreenNodePtr::~GreenNodePtr() {
    if (node_ && node_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) GreenNode::destroy(node_);
}

// --- GreenElement ---

std::int64_t GreenElement::length() const { return isNode() ? (node() ? node()->length() : 0) : token().length; }

bool GreenElement::operator==(const GreenElement& other) const {
    if (isNode() != other.isNode()) return false;
    if (!isNode()) return token() == other.token();
    if (node().sameNode(other.node())) return true;
    if (!node() || !other.node()) return false;
    return *node() == *other.node();
}

// --- GreenNode ---

GreenNode* GreenNode::allocate(SyntaxKind kind, std::size_t count, std::int64_t length, std::size_t textLength) {
    void* memory = allocateApart(nodeBytes(count, textLength));
    return new (memory) GreenNode(kind, count, length);
}

namespace {

// Whether the reference given up was a node's last. A count of one is the
// caller's own reference, which no other thread can copy (copying takes a
// reference of one's own), so it needs no atomic step: freeing a large tree
// drops the last reference of millions of nodes, and an atomic step for
// each was most of the time a person waited on closing such a file.
bool droppedLast(const std::atomic<std::uint32_t>& refs) {
    if (refs.load(std::memory_order_acquire) == 1) return true;
    return const_cast<std::atomic<std::uint32_t>&>(refs).fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// The nodes freed in one slab, handed back to it at once: a large tree's
// nodes lie slab after slab in the order they are freed, so one atomic step
// a run of them takes the place of one a node.
class SlabReleases {
public:
    SlabReleases() = default;
    SlabReleases(const SlabReleases&) = delete;
    SlabReleases& operator=(const SlabReleases&) = delete;
    ~SlabReleases() { flush(); }
    void add(SlabHeader* slab) {
        if (slab != slab_) {
            flush();
            slab_ = slab;
        }
        ++count_;
    }

private:
    void flush() {
        if (count_ != 0) releaseFromSlab(slab_, count_);
        count_ = 0;
    }
    SlabHeader* slab_ = nullptr;
    std::uint32_t count_ = 0;
};

} // namespace

void GreenNode::destroy(const GreenNode* node) {
    // Children whose last reference goes with their parent are collected on
    // an explicit stack instead of being released by nested calls. A child
    // with no child nodes (a table cell, a title, most nodes of a large
    // file) is freed on the spot instead.
    std::vector<const GreenNode*> pending{node};
    SlabReleases released;
    const auto free = [&released](const GreenNode* n) {
        const std::uint32_t offset = n->slabOffset();
        if (offset == 0) {
            n->~GreenNode();
            ::operator delete(const_cast<GreenNode*>(n));
            return;
        }
        // Its size is summed from its slots, so only a build that poisons
        // freed nodes asks for it.
#if defined(QUIVANE_POISON_SLABS)
        const std::size_t bytes = slabNodeBytes(n->allocatedBytes());
#endif
        n->~GreenNode();
#if defined(QUIVANE_POISON_SLABS)
        poison(n, bytes);
#endif
        const auto start = reinterpret_cast<std::uintptr_t>(n) - std::uintptr_t{offset} * offsetUnit;
        released.add(reinterpret_cast<SlabHeader*>(start));
    };
    const auto drop = [&](const GreenNode* child) {
        if (!droppedLast(child->refs_)) return;
        if (child->placed() && child->placedShape() < placedSingleShapes)
            free(child);
        else
            pending.push_back(child);
    };
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (n->placed()) {
            // Its child nodes lie after its words, as pointers or held there.
            if (n->placedShape() >= placedSingleShapes)
                for (std::size_t i = 0, steps = 0; i < n->slotCount(); ++i) {
                    const std::uint16_t word = n->placedWords()[i];
                    if (!placedWordIsNode(word)) continue;
                    drop(n->placedNode(word, steps));
                    steps += placedSteps(word);
                }
            free(n);
            continue;
        }
        const unsigned char* slots = n->slotBytes();
        const auto slotAt = [slots](std::size_t i) {
            std::uint64_t s;
            std::memcpy(&s, slots + i * sizeof s, sizeof s);
            return s;
        };
        for (std::size_t i = 0; i < n->count_; ++i) {
            if (i + prefetchDistance < n->count_) {
                const std::uint64_t ahead = slotAt(i + prefetchDistance);
                if (!slotIsToken(ahead)) __builtin_prefetch(slotNode(ahead), 1);
            }
            if (const std::uint64_t s = slotAt(i); !slotIsToken(s)) drop(slotNode(s));
        }
        free(n);
    }
}

GreenNodePtr GreenNode::make(SyntaxKind kind, const std::vector<GreenElement>& children) {
    std::size_t textLength = 0;
    std::int64_t length = 0;
    std::size_t count = 0;
    for (const auto& c : children) {
        if (c.isNode() ? !c.node() : c.token().text.empty()) continue;
        if (!c.isNode() && c.token().text.size() > inlineUnits) textLength += c.token().text.size();
        length += c.length();
        ++count;
    }
    checkFits(length, count);
    GreenNode* n = allocate(kind, count, length, textLength);
    unsigned char* s = n->slotBytes();
    char16_t* t = n->textBuffer();
    for (const auto& c : children) {
        std::uint64_t slot = 0;
        if (c.isNode()) {
            if (!c.node()) continue;
            c.node()->refs_.fetch_add(1, std::memory_order_relaxed);
            slot = reinterpret_cast<std::uint64_t>(c.node().get());
        } else {
            const auto& tok = c.token();
            if (tok.text.empty()) continue;
            if (tok.text.size() <= inlineUnits) {
                slot = inlineTag(tok.kind, tok.text);
            } else {
                slot = tokenTag(tok.kind, tok.text.size());
                std::memcpy(t, tok.text.data(), tok.text.size() * sizeof(char16_t));
                t += tok.text.size();
            }
        }
        std::memcpy(s, &slot, sizeof slot);
        s += sizeof slot;
    }
    return GreenNodePtr::adopt(n);
}

GreenNode::Child GreenNode::Iterator::operator*() const {
    if (owner_->placed()) return owner_->placedChild(slot_, textOffset_);
    const std::uint64_t s = owner_->slot(slot_);
    if (slotIsToken(s)) return owner_->tokenChild(slot_, s, textOffset_);
    const GreenNode* n = slotNode(s);
    return Child{n->kind(), n, {}, n->length()};
}

GreenNode::Iterator& GreenNode::Iterator::operator++() {
    // A placed node holds a few children and no text: only the child nodes
    // passed are counted. (It is never a group, nor holds groups.)
    if (owner_->placed()) {
        textOffset_ += owner_->placedStepsAt(slot_);
        ++slot_;
        return *this;
    }
    // A walk over many child nodes (the sections of a large document's root)
    // waits on a cache miss per child header; asking for the headers a few
    // children ahead lets those misses overlap.
    if (slot_ + prefetchDistance < owner_->slotCount()) {
        const std::uint64_t ahead = owner_->slot(slot_ + prefetchDistance);
        if (!slotIsToken(ahead)) __builtin_prefetch(slotNode(ahead));
    }
    const std::uint64_t s = owner_->slot(slot_);
    if (slotIsToken(s)) textOffset_ += slotStoredLength(s);
    ++slot_;
    if (grouped_ && slot_ == owner_->slotCount()) nextGroup();
    return *this;
}

void GreenNode::Iterator::nextGroup() {
    ++group_;
    slot_ = 0;
    textOffset_ = 0;
    owner_ = group_ < grouped_->slotCount() ? slotNode(grouped_->slot(group_)) : nullptr;
}

std::size_t GreenNode::groupedChildCount() const {
    std::size_t n = 0;
    for (std::size_t g = 0; g < slotCount(); ++g) n += slotNode(slot(g))->slotCount();
    return n;
}

GreenNode::Iterator GreenNode::groupStart(std::size_t group) const {
    if (group >= slotCount()) return Iterator(nullptr, 0, 0, this, slotCount());
    return Iterator(slotNode(slot(group)), 0, 0, this, group);
}

GreenNode::ChildRange GreenNode::groupedChildren() const { return {groupStart(0), groupStart(slotCount())}; }

GreenNode::Child GreenNode::childAt(std::size_t index) const {
    if (const auto found = locate(index)) return found->child();
    return Child{SyntaxKind::text, nullptr, {}, 0};
}

std::optional<GreenNode::Located> GreenNode::childEndingAfter(std::int64_t position) const {
    Iterator it = children().begin();
    const Iterator end = children().end();
    std::size_t index = 0;
    std::int64_t offset = 0;
    if (grouped()) {
        std::size_t g = 0;
        for (; g < slotCount(); ++g) {
            const GreenNode* group = slotNode(slot(g));
            if (offset + group->length() > position) break;
            offset += group->length();
            index += group->slotCount();
        }
        it = groupStart(g);
    }
    for (; it != end; ++it, ++index) {
        const std::int64_t length = (*it).length;
        if (offset + length > position) return Located{it, index, offset};
        offset += length;
    }
    return std::nullopt;
}

std::optional<GreenNode::Located> GreenNode::locate(std::size_t index) const {
    Iterator it = children().begin();
    const Iterator end = children().end();
    std::size_t at = 0;
    std::int64_t offset = 0;
    if (grouped()) {
        std::size_t g = 0;
        for (; g < slotCount(); ++g) {
            const GreenNode* group = slotNode(slot(g));
            if (at + group->slotCount() > index) break;
            offset += group->length();
            at += group->slotCount();
        }
        it = groupStart(g);
    }
    for (; it != end; ++it, ++at) {
        if (at == index) return Located{it, index, offset};
        offset += (*it).length;
    }
    return std::nullopt;
}

void GreenNode::write(std::u16string& out) const {
    // Depth-first without recursion: a stack of (node, next child slot, text offset).
    struct Cursor {
        const GreenNode* node;
        std::size_t slot;
        std::size_t textOffset;
    };
    std::vector<Cursor> stack{{this, 0, 0}};
    while (!stack.empty()) {
        Cursor& c = stack.back();
        if (c.slot == c.node->slotCount()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = c.slot++;
        if (c.node->placed()) {
            // Its text offset counts the steps of the child nodes passed, as an iterator's does.
            const Child child = c.node->placedChild(i, c.textOffset);
            if (child.isNode()) {
                c.textOffset += c.node->placedStepsAt(i);
                stack.push_back({child.node, 0, 0});
            } else {
                out.append(child.text);
            }
            continue;
        }
        const std::uint64_t s = c.node->slot(i);
        if (slotIsToken(s)) {
            out.append(c.node->tokenChild(i, s, c.textOffset).text);
            c.textOffset += slotStoredLength(s);
        } else {
            stack.push_back({slotNode(s), 0, 0});
        }
    }
}

std::u16string GreenNode::text() const {
    std::u16string out;
    out.reserve(static_cast<std::size_t>(length_));
    write(out);
    return out;
}

bool GreenNode::operator==(const GreenNode& other) const {
    std::vector<std::pair<const GreenNode*, const GreenNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a == b) continue;
        if (a->grouped() || b->grouped()) {
            if (!equalChildren(*a, *b, pending)) return false;
            continue;
        }
        if (a->sourced() || b->sourced()) {
            // Their long tokens' slots hold where the text lies, not only
            // what it is: the texts are compared.
            if (!equalChildren(*a, *b, pending)) return false;
            continue;
        }
        if (a->kind_ != b->kind_ || a->slotCount() != b->slotCount() || a->length_ != b->length_) return false;
        std::size_t units = 0; // in the text buffers
        for (std::size_t i = 0; i < a->slotCount(); ++i) {
            const std::uint64_t sa = a->slot(i);
            const std::uint64_t sb = b->slot(i);
            const bool ta = slotIsToken(sa);
            if (ta != slotIsToken(sb)) return false;
            if (ta) {
                if (sa != sb) return false; // kind and length, and the text held in the slot
                units += slotStoredLength(sa);
            } else {
                pending.emplace_back(slotNode(sa), slotNode(sb));
            }
        }
        // With the token slots equal in order, the texts of the tokens in
        // the buffers are equal exactly when the buffers are.
        if (units != 0 && std::memcmp(a->textBuffer(), b->textBuffer(), units * sizeof(char16_t)) != 0)
            return false;
    }
    return true;
}

// Child by child, for nodes that may group their children differently.
bool GreenNode::equalChildren(const GreenNode& a, const GreenNode& b,
                              std::vector<std::pair<const GreenNode*, const GreenNode*>>& pending) {
    if (a.kind_ != b.kind_ || a.length_ != b.length_) return false;
    auto ia = a.children().begin(), ib = b.children().begin();
    const auto ea = a.children().end(), eb = b.children().end();
    for (; ia != ea && ib != eb; ++ia, ++ib) {
        const Child ca = *ia, cb = *ib;
        if (ca.isNode() != cb.isNode() || ca.kind != cb.kind || ca.length != cb.length) return false;
        if (ca.isNode())
            pending.emplace_back(ca.node, cb.node);
        else if (ca.text != cb.text)
            return false;
    }
    return ia == ea && ib == eb;
}

std::size_t GreenNode::allocatedBytes() const {
    if (placed()) {
        // The children held in its block are counted as their own bytes;
        // the padding before them as the node's.
        const std::size_t count = slotCount();
        const bool holdsNodes = placedShape() >= placedSingleShapes && placedStepsBefore(count) != 0;
        return holdsNodes ? placedPointersAt(count) + placedNodeCount() * sizeof(std::uint64_t) : placedBytes(count, 0);
    }
    return nodeBytes(slotCount(), storedUnits());
}

std::size_t GreenNode::textUnits() const {
    if (!sourced()) return storedUnits();
    std::size_t units = 0;
    for (std::size_t i = 0; i < slotCount(); ++i)
        if (const std::uint64_t s = slot(i); slotIsToken(s) && (s & inlineFlag) == 0) units += slotLength(s);
    return units;
}

const SharedUnits* GreenNode::sourceHolder() const {
    if (!sourced()) return nullptr;
    const auto* slab = reinterpret_cast<const SlabHeader*>(reinterpret_cast<const char*>(this) -
                                                           std::size_t{slabOffset()} * alignof(GreenNode));
    return slab->holder;
}

std::size_t GreenNode::treeBytes() const {
    std::unordered_set<const GreenNode*> seen;
    std::vector<const GreenNode*> pending{this};
    std::size_t total = 0;
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (!seen.insert(n).second) continue;
        total += n->allocatedBytes();
        for (std::size_t i = 0; i < n->slotCount(); ++i)
            if (!slotIsToken(n->slot(i))) pending.push_back(slotNode(n->slot(i)));
    }
    return total;
}

} // namespace quivane
