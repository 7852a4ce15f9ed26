#include "OrgCore/Syntax/GreenTree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUIVANE_POISON_SLABS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIVANE_POISON_SLABS 1
#endif
#endif
#if defined(QUIVANE_POISON_SLABS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace quivane {

namespace {
// A node starts this many bytes past an 8-byte boundary, so that its child
// slots, after its 20-byte header, lie on 8-byte boundaries: the leak checker
// of the sanitized builds looks for pointers only there, and children would
// otherwise look unreferenced. Nodes are sized in 8-byte steps from there.
constexpr std::size_t nodeLead = 4;
static_assert((nodeLead + sizeof(GreenNode)) % alignof(std::uint64_t) == 0);
// A node's place in its slab is counted in units of this many bytes.
constexpr std::size_t offsetUnit = alignof(GreenNode);

// How many children ahead a walk asks for child headers it will read.
constexpr std::size_t prefetchDistance = 8;

// A builder's slabs start small, so that a reparse of a few lines holds
// little memory, and double up to a limit that stays under the size the
// C allocator maps afresh from the system (each new mapping would be
// faulted in page by page on every parse); a node too big for an eighth of
// the largest slab gets an allocation of its own.
constexpr std::size_t minSlabBytes = std::size_t{1} << 12;
constexpr std::size_t maxSlabBytes = std::size_t{1} << 16;
constexpr std::size_t largestSlabNode = maxSlabBytes / 8;
// A builder that has filled this many bytes of slabs is making a large tree
// (a whole document of some megabytes): its further slabs are mapped in
// huge pages of their own. In pages of the usual size, every parse of a
// large document spent a tenth of its time on the faults taken while its
// nodes were first written, since the C allocator hands freed slabs back to
// the system and maps them afresh.
constexpr std::size_t hugeSlabBytes = std::size_t{2} << 20;
constexpr std::size_t hugeSlabsAfter = std::size_t{2} << 20;
// A node's distance from its slab's header fits its 24-bit mark.
static_assert(hugeSlabBytes / offsetUnit < (std::size_t{1} << 24));

// The header at the start of a slab. `live` counts the nodes alive in it,
// plus `builderHold` while a builder may still add nodes: the builder need
// not count up atomically per node, and nodes freed before it lets go can
// never bring the count to zero. `units` are the shared units of the
// builder that made the slab, kept alive by `holder` (both null for a
// builder without them); they come first, where a sourced node reads them
// (GreenNode::sourceUnits).
struct SlabHeader {
    const char16_t* units;
    SharedUnits* holder;
    std::atomic<std::uint32_t> live;
    std::uint32_t bytes;
    bool mapped; // by mapSlab, not the C allocator
};
constexpr std::size_t slabHeaderBytes = 32;
static_assert(sizeof(SlabHeader) <= slabHeaderBytes);
static_assert(offsetof(SlabHeader, units) == 0);
static_assert((slabHeaderBytes + nodeLead) % alignof(std::uint64_t) == nodeLead);
constexpr std::uint32_t builderHold = std::uint32_t{1} << 30;

void poison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(QUIVANE_POISON_SLABS)
    ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}

void unpoison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(QUIVANE_POISON_SLABS)
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
}

// A block of hugeSlabBytes on a boundary of its size, asked to be backed by
// one huge page; null where the system has no such mapping to give.
void* mapSlab() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Twice the size is mapped so that an aligned block lies inside; the
    // rest is handed back at once.
    void* mapped =
        mmap(nullptr, 2 * hugeSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = (start + hugeSlabBytes - 1) & ~(std::uintptr_t{hugeSlabBytes} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const auto end = start + 2 * hugeSlabBytes;
    if (end > aligned + hugeSlabBytes)
        munmap(reinterpret_cast<void*>(aligned + hugeSlabBytes), end - aligned - hugeSlabBytes);
    // Only advice: refused, the block is faulted in small pages.
    madvise(reinterpret_cast<void*>(aligned), hugeSlabBytes, MADV_HUGEPAGE);
#if defined(QUIVANE_POISON_SLABS)
    // The leak checker looks for references to allocations in the C
    // allocator's blocks only; nodes here refer to nodes allocated apart.
    __lsan_register_root_region(reinterpret_cast<void*>(aligned), hugeSlabBytes);
#endif
    return reinterpret_cast<void*>(aligned);
#else
    return nullptr;
#endif
}

// Slabs freed lately, kept for the slabs a builder asks for next: the C
// allocator hands a freed slab back to the system, and every parse of a
// text of some hundred kilobytes or more then spent a sixth of its time
// faulting its nodes' memory in afresh. Only slabs of the largest size the
// C allocator gives are kept, up to keptSlabBytes in all, so that a large
// tree let go gives the rest back; a large tree's slabs of huge pages, kept
// too, made its parse no faster. Never destroyed: a slab may be freed while
// the process ends.
class SlabStore {
public:
    static SlabStore& shared() {
        static SlabStore* const store = new SlabStore;
        return *store;
    }

    // A kept slab of maxSlabBytes (its memory poisoned), or null.
    void* take() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (kept_.empty()) return nullptr;
        void* slab = kept_.back();
        kept_.pop_back();
        return slab;
    }

    // Keeps a slab of maxSlabBytes, or says there is no room.
    bool keep(void* slab) {
        const std::lock_guard<std::mutex> hold(lock_);
        if ((kept_.size() + 1) * maxSlabBytes > keptSlabBytes) return false;
        kept_.push_back(slab);
        return true;
    }

private:
    static constexpr std::size_t keptSlabBytes = std::size_t{4} << 20;
    std::mutex lock_;
    std::vector<void*> kept_;
};

void freeSlab(SlabHeader* slab) {
    unpoison(slab, slab->bytes);
    const bool mapped = slab->mapped;
    const std::size_t bytes = slab->bytes;
    delete slab->holder; // the units go with the last slab that holds them
    slab->~SlabHeader();
    if (!mapped && bytes == maxSlabBytes) {
        // Poisoned before another thread can take it.
        poison(slab, bytes);
        if (SlabStore::shared().keep(slab)) return;
        unpoison(slab, bytes);
    }
#if defined(__linux__)
    if (mapped) {
#if defined(QUIVANE_POISON_SLABS)
        __lsan_unregister_root_region(slab, bytes);
#endif
        munmap(slab, bytes);
        return;
    }
#endif
    (void)mapped;
    (void)bytes;
    std::free(slab);
}

// Drops `count` from a slab's live count and frees it when none remain.
void releaseFromSlab(SlabHeader* slab, std::uint32_t count) {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) freeSlab(slab);
}

std::size_t slabNodeBytes(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

// A node of its own allocation, placed nodeLead bytes into it.
void* allocateApart(std::size_t bytes) { return static_cast<char*>(::operator new(bytes + nodeLead)) + nodeLead; }

// The block of a node: its header, its child slots and its token text.
std::size_t nodeBytes(std::size_t count, std::size_t textLength) {
    return sizeof(GreenNode) + count * sizeof(std::uint64_t) + textLength * sizeof(char16_t);
}

// Throws unless a node of this length and number of children fits its header.
void checkFits(std::int64_t length, std::size_t count) {
    if (length > GreenNode::maxLength || count > std::numeric_limits<std::uint32_t>::max()) throw TextTooLong();
}

// A document node with more children than this holds them in groups: below
// it, a copy of all its slots costs less than a walk through groups.
constexpr std::size_t groupingFrom = 512;

// The nodes that may hold many children: the document (its sections), a
// section or the text before the first heading (a file of paragraphs with
// few headings or none), a list (one list of a whole file's items), a table
// (its rows: a key in one row of a table of a million rows makes the table
// again), a block or a drawer (the lines of a whole program, years of CLOCK
// lines), and a paragraph or emphasis of megabytes on one line (its
// objects), into which a letter typed makes the node again.
bool mayGroup(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection:
    case SyntaxKind::section:
    case SyntaxKind::plainList:
    case SyntaxKind::table:
    case SyntaxKind::block:
    case SyntaxKind::dynamicBlock:
    case SyntaxKind::latexEnvironment:
    case SyntaxKind::drawer:
    case SyntaxKind::paragraph:
    case SyntaxKind::bold:
    case SyntaxKind::italic:
    case SyntaxKind::underline:
    case SyntaxKind::strikeThrough: return true;
    default: return false;
    }
}

// Children per group for a node of this many: about the square root, so that
// an edit copies as many slots of one group as of the list of groups.
std::size_t groupSize(std::size_t count) {
    const auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(count)));
    return std::clamp<std::size_t>(root, 64, 8192);
}

// Where piece k of `count` children split into `pieces` about equal runs starts.
std::size_t pieceStart(std::size_t k, std::size_t count, std::size_t pieces) { return k * count / pieces; }
} // namespace

TextTooLong::TextTooLong()
    : UserError("The text is too long to read: a document can hold at most 4,294,967,295 UTF-16 units.") {}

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
    return new (memory) GreenNode(kind, count, length, textLength);
}

void GreenNode::destroy(const GreenNode* node) {
    // Children whose last reference goes with their parent are collected on
    // an explicit stack instead of being released by nested calls.
    std::vector<const GreenNode*> pending{node};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < n->count_; ++i) {
            if (i + prefetchDistance < n->count_) {
                const std::uint64_t ahead = n->slot(i + prefetchDistance);
                if (!slotIsToken(ahead)) __builtin_prefetch(slotNode(ahead), 1);
            }
            const std::uint64_t s = n->slot(i);
            if (slotIsToken(s)) continue;
            const GreenNode* child = slotNode(s);
            if (child->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.push_back(child);
        }
        const std::uint32_t offset = n->slabOffset();
        if (offset == 0) {
            n->~GreenNode();
            ::operator delete(reinterpret_cast<char*>(const_cast<GreenNode*>(n)) - nodeLead);
            continue;
        }
        const std::size_t bytes = slabNodeBytes(n->allocatedBytes());
        n->~GreenNode();
        poison(n, bytes);
        const auto start = reinterpret_cast<std::uintptr_t>(n) - std::uintptr_t{offset} * offsetUnit;
        releaseFromSlab(reinterpret_cast<SlabHeader*>(start), 1);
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
    const std::uint64_t s = owner_->slot(slot_);
    if (slotIsToken(s)) return owner_->tokenChild(slot_, s, textOffset_);
    const GreenNode* n = slotNode(s);
    return Child{n->kind(), n, {}, n->length()};
}

GreenNode::Iterator& GreenNode::Iterator::operator++() {
    // A walk over many child nodes (the sections of a large document's root)
    // waits on a cache miss per child header; asking for the headers a few
    // children ahead lets those misses overlap.
    if (slot_ + prefetchDistance < owner_->count_) {
        const std::uint64_t ahead = owner_->slot(slot_ + prefetchDistance);
        if (!slotIsToken(ahead)) __builtin_prefetch(slotNode(ahead));
    }
    const std::uint64_t s = owner_->slot(slot_);
    if (slotIsToken(s)) textOffset_ += slotStoredLength(s);
    ++slot_;
    if (grouped_ && slot_ == owner_->count_) nextGroup();
    return *this;
}

void GreenNode::Iterator::nextGroup() {
    ++group_;
    slot_ = 0;
    textOffset_ = 0;
    owner_ = group_ < grouped_->count_ ? slotNode(grouped_->slot(group_)) : nullptr;
}

std::size_t GreenNode::groupedChildCount() const {
    std::size_t n = 0;
    for (std::size_t g = 0; g < count_; ++g) n += slotNode(slot(g))->count_;
    return n;
}

GreenNode::Iterator GreenNode::groupStart(std::size_t group) const {
    if (group >= count_) return Iterator(nullptr, 0, 0, this, count_);
    return Iterator(slotNode(slot(group)), 0, 0, this, group);
}

GreenNode::ChildRange GreenNode::groupedChildren() const { return {groupStart(0), groupStart(count_)}; }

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
        for (; g < count_; ++g) {
            const GreenNode* group = slotNode(slot(g));
            if (offset + group->length() > position) break;
            offset += group->length();
            index += group->count_;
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
        for (; g < count_; ++g) {
            const GreenNode* group = slotNode(slot(g));
            if (at + group->count_ > index) break;
            offset += group->length();
            at += group->count_;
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
        if (c.slot == c.node->count_) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = c.slot++;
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
        if (a->kind_ != b->kind_ || a->count_ != b->count_ || a->length_ != b->length_ ||
            a->textLength_ != b->textLength_)
            return false;
        for (std::size_t i = 0; i < a->count_; ++i) {
            const std::uint64_t sa = a->slot(i);
            const std::uint64_t sb = b->slot(i);
            const bool ta = slotIsToken(sa);
            if (ta != slotIsToken(sb)) return false;
            if (ta) {
                if (sa != sb) return false; // kind and length, and the text held in the slot
            } else {
                pending.emplace_back(slotNode(sa), slotNode(sb));
            }
        }
        // With the token slots equal in order, the texts of the tokens in
        // the buffers are equal exactly when the buffers are.
        if (a->textLength_ != 0 &&
            std::memcmp(a->textBuffer(), b->textBuffer(), a->textLength_ * sizeof(char16_t)) != 0)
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
    return nodeBytes(count_, storedUnits());
}

std::size_t GreenNode::textUnits() const {
    if (!sourced()) return textLength_;
    std::size_t units = 0;
    for (std::size_t i = 0; i < count_; ++i)
        if (const std::uint64_t s = slot(i); slotIsToken(s) && (s & inlineFlag) == 0) units += slotLength(s);
    return units;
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
        for (std::size_t i = 0; i < n->count_; ++i)
            if (!slotIsToken(n->slot(i))) pending.push_back(slotNode(n->slot(i)));
    }
    return total;
}

// --- Groups ---

namespace {

// The buffer a thread gathers a new node's token text in: a token of a line
// of megabytes, copied into fresh memory at every key, was mostly the
// kernel's work of handing out pages.
std::u16string& spareText() {
    static thread_local std::u16string spare;
    return spare;
}

// Gives a gathering buffer back to the thread; one past 16 MB is let go
// rather than held for the next key.
void keepSpareText(std::u16string& text) {
    if (text.capacity() <= (std::size_t{8} << 20)) text.swap(spareText());
}

} // namespace

// The slots and token text of a node being put together from children of
// other nodes. Node slots are not counted references until the node is made.
struct GreenNode::Gather {
    std::vector<std::uint64_t> slots;
    std::u16string text;
    std::int64_t length = 0;

    void token(SyntaxKind kind, std::u16string_view t) {
        if (t.empty()) return;
        if (t.size() <= inlineUnits) {
            slots.push_back(inlineTag(kind, t));
        } else {
            slots.push_back(tokenTag(kind, t.size()));
            text.append(t);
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
        text.append(before).append(middle).append(after);
        length += static_cast<std::int64_t>(n);
    }
    void child(const Child& c) {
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

    // A node of its own allocation holding slots [from, to) and the token
    // text `text`, with one more reference to each child node.
    static const GreenNode* make(SyntaxKind kind, const std::uint64_t* slots, std::size_t count,
                                 std::u16string_view text, std::int64_t length, bool grouped) {
        checkFits(length, count);
        GreenNode* n = allocate(kind, count, length, text.size());
        if (count != 0) std::memcpy(n->slotBytes(), slots, count * sizeof(std::uint64_t));
        if (!text.empty()) std::memcpy(n->textBuffer(), text.data(), text.size() * sizeof(char16_t));
        for (std::size_t i = 0; i < count; ++i)
            if (!slotIsToken(slots[i])) slotNode(slots[i])->refs_.fetch_add(1, std::memory_order_relaxed);
        if (grouped) n->slabOffsetHigh_ |= groupedFlag;
        return n;
    }
    // Appends to `out` the gathered children made into groups of about
    // `size`, each held there until the node that takes them is made.
    void makeGroups(SyntaxKind kind, std::size_t size, std::vector<GreenNodePtr>& out) const {
        if (slots.empty()) return;
        const std::size_t pieces = std::max<std::size_t>(1, (slots.size() + size / 2) / size);
        std::size_t textAt = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t a = pieceStart(k, slots.size(), pieces), b = pieceStart(k + 1, slots.size(), pieces);
            std::size_t units = 0;
            std::int64_t len = 0;
            for (std::size_t i = a; i < b; ++i) {
                const std::uint64_t s = slots[i];
                units += slotIsToken(s) ? slotStoredLength(s) : 0;
                len += slotIsToken(s) ? static_cast<std::int64_t>(slotLength(s)) : slotNode(s)->length();
            }
            out.push_back(GreenNodePtr::adopt(
                make(kind, slots.data() + a, b - a, std::u16string_view(text).substr(textAt, units), len, false)));
            textAt += units;
        }
    }

    // The node of `kind` made of what was gathered: held directly, or in
    // groups when it has many children and its kind may be grouped. The
    // buffer the text was gathered in goes back to the thread.
    GreenNodePtr node(SyntaxKind kind) {
        GreenNodePtr made;
        if (!mayGroup(kind) || slots.size() <= groupingFrom) {
            made = GreenNodePtr::adopt(make(kind, slots.data(), slots.size(), text, length, false));
        } else {
            std::vector<GreenNodePtr> groupsMade;
            makeGroups(kind, groupSize(slots.size()), groupsMade);
            std::vector<std::uint64_t> groups;
            for (const auto& g : groupsMade) groups.push_back(reinterpret_cast<std::uint64_t>(g.get()));
            made = GreenNodePtr::adopt(make(kind, groups.data(), groups.size(), {}, length, true));
        }
        keepSpareText(text);
        return made;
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
        std::vector<std::uint64_t> groups(count_);
        std::size_t at = 0;
        GreenNodePtr made;
        for (std::size_t g = 0; g < count_; ++g) {
            groups[g] = slot(g);
            const GreenNode& group = *slotNode(groups[g]);
            if (!made && index < at + group.count_) {
                made = group.replacingTokenText(index - at, from, to, units);
                groups[g] = reinterpret_cast<std::uint64_t>(made.get());
            }
            at += group.count_;
        }
        const std::int64_t length = length_ + static_cast<std::int64_t>(units.size()) - static_cast<std::int64_t>(to - from);
        return GreenNodePtr::adopt(Gather::make(kind_, groups.data(), groups.size(), {}, length, true));
    }
    // A node held directly, or one of the groups above: its children stay as
    // many, so it stays as it is held. (Made again through replacingChildren,
    // a group of more than a few hundred children would be split into groups
    // of its own, which no reader of its parent looks into.)
    // The text is gathered straight from the old token's into a buffer the
    // thread keeps: a token of a line of megabytes, copied into fresh memory
    // at every key, was mostly the kernel's work of handing out pages.
    Gather all;
    all.text.swap(spareText());
    all.text.clear();
    // The edited token may be one held inline, outside the node's text:
    // the units it loses are not taken from the reservation.
    all.text.reserve(textUnits() + units.size());
    all.slotsOf(*this, 0, index);
    all.joinedToken(c.kind, before, units, after);
    all.slotsOf(*this, index + 1, count_);
    GreenNodePtr made = GreenNodePtr::adopt(
        Gather::make(kind_, all.slots.data(), all.slots.size(), all.text, all.length, false));
    keepSpareText(all.text);
    return made;
}

namespace {

// The units of the tokens' text among new children.
std::size_t withText(const std::vector<GreenElement>& with) {
    std::size_t units = 0;
    for (const auto& e : with)
        if (!e.isNode()) units += e.token().text.size();
    return units;
}

} // namespace

GreenNodePtr GreenNode::replacingChildren(std::size_t from, std::size_t to,
                                          const std::vector<GreenElement>& with) const {
    if (from > to) throw std::out_of_range("replacingChildren: a reversed range");
    if (!grouped()) {
        if (to > count_) throw std::out_of_range("replacingChildren: past the last child");
        Gather all;
        // The text is gathered at its final size at once: a token of a line
        // of megabytes, grown by doubling, was copied several times a key.
        // It is gathered into the buffer the thread keeps, as for a token's
        // text above: the paragraph of a line of megabytes gains a line
        // below it at a key typed there.
        all.text.swap(spareText());
        all.text.clear();
        all.text.reserve(textUnits() + withText(with));
        all.slotsOf(*this, 0, from);
        for (const auto& e : with) all.element(e);
        all.slotsOf(*this, to, count_);
        return all.node(kind_);
    }
    // The groups holding the first and the last replaced child (the one
    // holding `from` when none is replaced), with the index of their first
    // children.
    const std::size_t total = groupedChildCount();
    if (to > total) throw std::out_of_range("replacingChildren: past the last child");
    const std::size_t size = groupSize(total - (to - from) + with.size());
    std::size_t ga = 0, gb = 0, startA = 0, startB = 0, at = 0;
    for (std::size_t g = 0; g < count_; ++g) {
        const std::size_t n = slotNode(slot(g))->count_;
        if (at + n > from || g + 1 == count_) {
            ga = g;
            startA = at;
            break;
        }
        at += n;
    }
    gb = ga;
    startB = startA;
    const std::size_t last = to > from ? to - 1 : from;
    while (gb + 1 < count_ && startB + slotNode(slot(gb))->count_ <= last) {
        startB += slotNode(slot(gb))->count_;
        ++gb;
    }
    // A run left much smaller than a group takes in a neighbour, so that
    // deletions never leave a long list of tiny groups.
    const auto countOf = [&](std::size_t g) { return std::size_t{slotNode(slot(g))->count_}; };
    if ((from - startA) + with.size() + (startB + countOf(gb) - to) < size / 4) {
        if (gb + 1 < count_) {
            startB += countOf(gb);
            ++gb;
        } else if (ga > 0) {
            --ga;
            startA -= countOf(ga);
        }
    }
    Gather run;
    std::size_t runText = withText(with);
    for (std::size_t g = ga; g <= gb; ++g) runText += slotNode(slot(g))->textUnits();
    run.text.reserve(runText);
    bool placed = false;
    for (std::size_t g = ga, idx = startA; g <= gb; idx += countOf(g), ++g) {
        const GreenNode& group = *slotNode(slot(g));
        const std::size_t n = group.count_;
        if (from > idx) run.slotsOf(group, 0, std::min(from - idx, n));
        if (!placed && from <= idx + n) {
            for (const auto& e : with) run.element(e);
            placed = true;
        }
        if (to < idx + n) run.slotsOf(group, to > idx ? to - idx : 0, n);
    }
    std::vector<std::uint64_t> groups;
    groups.reserve(count_ + 2);
    for (std::size_t g = 0; g < ga; ++g) groups.push_back(slot(g));
    std::vector<GreenNodePtr> made;
    run.makeGroups(kind_, size, made);
    for (const auto& g : made) groups.push_back(reinterpret_cast<std::uint64_t>(g.get()));
    for (std::size_t g = gb + 1; g < count_; ++g) groups.push_back(slot(g));
    std::int64_t length = 0;
    std::size_t children = 0;
    for (auto g : groups) {
        length += slotNode(g)->length();
        children += slotNode(g)->count_;
    }
    const GreenNode* n = nullptr;
    if (children > groupingFrom / 2) {
        n = Gather::make(kind_, groups.data(), groups.size(), {}, length, true);
    } else {
        // Few children left: held directly again.
        Gather all;
        for (auto g : groups) all.slotsOf(*slotNode(g), 0, slotNode(g)->count_);
        n = Gather::make(kind_, all.slots.data(), all.slots.size(), all.text, all.length, false);
    }
    return GreenNodePtr::adopt(n);
}

GreenNodePtr GreenNode::replacingChildrenWithTokens(std::size_t from, std::size_t to,
                                                    const std::vector<TokenPiece>& tokens) const {
    if (from > to) throw std::out_of_range("replacingChildren: a reversed range");
    std::size_t units = 0;
    for (const TokenPiece& t : tokens) units += t.first.size() + t.second.size();
    if (grouped() || to > count_) {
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
    all.text.swap(spareText());
    all.text.clear();
    all.text.reserve(textUnits() + units);
    all.slotsOf(*this, 0, from);
    for (const TokenPiece& t : tokens)
        if (!t.first.empty() || !t.second.empty()) all.joinedToken(t.kind, t.first, t.second, {});
    all.slotsOf(*this, to, count_);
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
        for (std::size_t g = 0; g < n.count_; ++g) out.push_back(slotNode(n.slot(g)));
        return out;
    };
    const auto pa = pieces(a), pb = pieces(b);
    SharedEnds out;
    std::size_t i = 0;
    while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) {
        out.front += pa[i]->length();
        out.frontCount += pa[i++]->count_;
    }
    std::size_t j = 0;
    while (j < pa.size() - i && j < pb.size() - i && pa[pa.size() - 1 - j] == pb[pb.size() - 1 - j]) {
        out.back += pa[pa.size() - 1 - j]->length();
        out.backCount += pa[pa.size() - 1 - j]->count_;
        ++j;
    }
    const auto childrenOf = [](const std::vector<const GreenNode*>& ps, std::size_t from, std::size_t to) {
        std::vector<Child> out;
        for (std::size_t k = from; k < to; ++k) {
            std::size_t textOffset = 0;
            for (std::size_t q = 0; q < ps[k]->count_; ++q) {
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

// --- GreenBuilder ---

namespace {
// Frames of builders gone, kept for the next builders of the thread: a
// parse opens a frame for every depth of its tree, and each frame's buffers
// were allocated and grown afresh by every parse (some dozens of
// allocations, a cost of its own for a note of a few kilobytes). Frames
// whose buffers grew large are not kept, so that what a thread holds after
// parsing a large text stays small.
constexpr std::size_t keptFrames = 32;
constexpr std::size_t keptFrameSlots = std::size_t{1} << 10;
constexpr std::size_t keptFrameUnits = std::size_t{1} << 12;
} // namespace

GreenBuilder::~GreenBuilder() {
    for (std::size_t i = 0; i < depth_; ++i) releaseFrame(frames_[i]);
    releaseSlab();
    std::vector<Frame>* spare = spareFrames();
    if (!spare) return;
    for (Frame& f : frames_) {
        if (spare->size() == keptFrames) break;
        if (f.slots.capacity() <= keptFrameSlots && f.text.capacity() <= keptFrameUnits) spare->push_back(std::move(f));
    }
}

std::vector<GreenBuilder::Frame>* GreenBuilder::spareFrames() {
    // The list is reached through a plain pointer, which outlives the
    // owner's destruction at the thread's end: a builder destroyed after it
    // (one held by a static object) finds no list instead of a freed one.
    thread_local std::vector<Frame>* spare = nullptr;
    struct Owner {
        std::vector<Frame> frames;
        Owner() { spare = &frames; }
        ~Owner() { spare = nullptr; }
    };
    thread_local bool made = false;
    if (!made) {
        made = true;
        thread_local Owner owner;
    }
    return spare;
}

void GreenBuilder::releaseSlab() {
    if (!slab_) return;
#if defined(__linux__) && defined(MADV_DONTNEED)
    // The part of a mapped slab no node will ever use goes back to the
    // system: it is one huge page, which is wholly in memory once touched,
    // and a parse that ends early in its last slab (each thread of a large
    // parse has one) would hold up to 2 MB of nothing with its tree.
    if (reinterpret_cast<const SlabHeader*>(slab_)->mapped) {
        constexpr std::uintptr_t page = 4096;
        const auto unused = (reinterpret_cast<std::uintptr_t>(slab_) + slabUsed_ + page - 1) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(slab_) + slabSize_;
        if (end > unused) madvise(reinterpret_cast<void*>(unused), end - unused, MADV_DONTNEED);
    }
#endif
    releaseFromSlab(reinterpret_cast<SlabHeader*>(slab_), builderHold - slabNodes_);
    slab_ = nullptr;
    slabUsed_ = 0;
    slabSize_ = 0;
    slabNodes_ = 0;
}

// The way of placeNode when the node does not fit the current slab, or is
// too big for one: kept out of line, so that the common way, a few stores,
// is all that a parse pays per node.
[[gnu::noinline]] void* GreenBuilder::allocateNode(std::size_t bytes, std::uint32_t& offset) {
    if (bytes > largestSlabNode) {
        offset = 0;
        return allocateApart(bytes);
    }
    if (!slab_ || slabUsed_ + bytes > slabSize_) {
        std::size_t size = slab_ ? std::min(slabSize_ * 2, maxSlabBytes) : minSlabBytes;
        while (size - slabHeaderBytes - nodeLead < bytes) size *= 2;
        releaseSlab();
        void* memory = slabBytesMade_ >= hugeSlabsAfter ? mapSlab() : nullptr;
        const bool mapped = memory != nullptr;
        if (mapped) {
            size = hugeSlabBytes;
        } else {
            if (size == maxSlabBytes) memory = SlabStore::shared().take();
            if (!memory) memory = std::malloc(size);
            if (!memory) throw std::bad_alloc();
        }
        unpoison(memory, size);
        slabBytesMade_ += size;
        new (memory) SlabHeader{sourceBegin_, source_ ? new SharedUnits(source_) : nullptr, {builderHold},
                                static_cast<std::uint32_t>(size), mapped};
        poison(static_cast<char*>(memory) + slabHeaderBytes, size - slabHeaderBytes);
        slab_ = static_cast<char*>(memory);
        slabUsed_ = slabHeaderBytes + nodeLead;
        slabSize_ = size;
    }
    void* p = slab_ + slabUsed_;
    unpoison(p, bytes);
    offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
    slabUsed_ += bytes;
    ++slabNodes_;
    return p;
}

void GreenBuilder::releaseFrame(Frame& f) {
    for (auto s : f.slots)
        if (!GreenNode::slotIsToken(s)) GreenNodePtr::adopt(GreenNode::slotNode(s)); // drops the reference
    f.slots.clear();
    f.text.clear();
    f.length = 0;
}

void GreenBuilder::addFrame() {
    std::vector<Frame>* spare = spareFrames();
    if (!spare || spare->empty()) {
        frames_.emplace_back();
    } else {
        frames_.push_back(std::move(spare->back()));
        spare->pop_back();
    }
}

template <typename T> void GreenBuilder::Gathered<T>::grow(std::size_t least) {
    const std::size_t capacity = std::max({least, capacity_ * 2, std::size_t{64}});
    auto grown = std::make_unique_for_overwrite<T[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(grown);
    capacity_ = capacity;
}

template class GreenBuilder::Gathered<std::uint64_t>;
template class GreenBuilder::Gathered<char16_t>;

namespace {
// Copies a token's text or a node's slots, which are mostly a few dozen
// bytes: fixed-size moves of 16, 8, 4 or 2 bytes, the last ending at the
// end and overlapping the one before, so that such copies cost no call.
// The two ranges never overlap.
[[gnu::always_inline]] inline void copyBytes(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    auto move = [&]<std::size_t width>(std::size_t at) {
        unsigned char block[width];
        std::memcpy(block, s + at, width);
        std::memcpy(d + at, block, width);
    };
    if (n > 256) {
        std::memcpy(d, s, n);
    } else if (n >= 16) {
        for (std::size_t k = 0; k + 16 < n; k += 16) move.template operator()<16>(k);
        move.template operator()<16>(n - 16);
    } else if (n >= 8) {
        move.template operator()<8>(0);
        move.template operator()<8>(n - 8);
    } else if (n >= 4) {
        move.template operator()<4>(0);
        move.template operator()<4>(n - 4);
    } else if (n >= 2) {
        move.template operator()<2>(0);
        move.template operator()<2>(n - 2);
    } else if (n == 1) {
        *d = *s;
    }
}

// Copies a frame's slots into the node made of them, a slot at a time. The
// slots were written one by one a moment before, the last ones often still
// on their way to the cache: a wider read across two of them cannot take
// its bytes from those writes and waits for them to land, which was a
// seventh of the time of closing a node. The empty statement keeps the
// compiler from widening the reads again.
[[gnu::always_inline]] inline void copySlots(void* to, const std::uint64_t* from, std::size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t slot = from[k];
        asm("" : "+r"(slot));
        std::memcpy(d + k * sizeof(std::uint64_t), &slot, sizeof slot);
    }
}
} // namespace

void GreenBuilder::shareSource(SharedUnits units) {
    // The current slab, made without them, holds no reference to them.
    releaseSlab();
    source_ = std::move(units);
    sourceBegin_ = source_ ? source_->data() : nullptr;
    sourceSize_ = source_ ? source_->size() : 0;
    for (std::size_t k = 0; k < depth_; ++k) frames_[k].copying = true;
}

bool GreenBuilder::sourcedToken(Frame& f, SyntaxKind kind, std::u16string_view text) {
    // Addresses are compared as numbers: the text may lie in any buffer.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(sourceBegin_);
    const bool inUnits = at >= begin && (at - begin) / sizeof(char16_t) + text.size() <= sourceSize_;
    if (inUnits && text.size() < (std::size_t{1} << GreenNode::sourcedLengthBits) &&
        static_cast<std::uint64_t>(f.length) < (std::uint64_t{1} << GreenNode::sourcedOffsetBits)) {
        const auto position = static_cast<std::int64_t>((at - begin) / sizeof(char16_t));
        if (f.from < 0 && position >= f.length) f.from = position - f.length;
        if (f.from >= 0 && f.from + f.length == position) {
            *f.slots.extend(1) = GreenNode::sourcedTag(kind, text.size(), static_cast<std::uint64_t>(f.length));
            f.length += static_cast<std::int64_t>(text.size());
            return true;
        }
    }
    copyFrame(f);
    return false;
}

void GreenBuilder::copyFrame(Frame& f) {
    f.copying = true;
    if (f.from < 0) return;
    // Every long token so far lies in the units; none is in the buffer yet.
    for (std::size_t k = 0; k < f.slots.size(); ++k) {
        std::uint64_t& s = f.slots.data()[k];
        if (!GreenNode::slotIsToken(s) || (s & GreenNode::sourcedSlotFlag) == 0) continue;
        const std::size_t units = GreenNode::slotLength(s);
        std::memcpy(f.text.extend(units), sourceBegin_ + f.from + GreenNode::slotSourceOffset(s),
                    units * sizeof(char16_t));
        s = GreenNode::tokenTag(GreenNode::slotKind(s), units);
    }
}

void GreenBuilder::longToken(Frame& f, SyntaxKind kind, std::u16string_view text) {
    if (!f.copying && sourcedToken(f, kind, text)) return;
    const std::size_t units = text.size();
    // A frame's buffers have room nearly always: the way that grows them is
    // out of line, so that the usual one makes no call and saves no register.
    constexpr auto growing = [](Frame& to, SyntaxKind k, std::u16string_view t) __attribute__((noinline)) {
        *to.slots.extend(1) = GreenNode::tokenTag(k, t.size());
        copyBytes(to.text.extend(t.size()), t.data(), t.size() * sizeof(char16_t));
        to.length += static_cast<std::int64_t>(t.size());
    };
    if (f.slots.size() + 1 > f.slots.capacity() || f.text.size() + units > f.text.capacity()) [[unlikely]] {
        growing(f, kind, text);
        return;
    }
    // Both extends have room; the slot is written after them, since a write
    // to it could, for the compiler, change a size.
    std::uint64_t* slot = f.slots.extend(1);
    char16_t* to = f.text.extend(units);
    *slot = GreenNode::tokenTag(kind, units);
    f.length += static_cast<std::int64_t>(units);
    copyBytes(to, text.data(), units * sizeof(char16_t));
}

void GreenBuilder::node(GreenNodePtr node) {
    if (!top_ || !node) return;
    Frame& f = *top_;
    f.length += node->length();
    const GreenNode* raw = node.node_;
    node.node_ = nullptr; // the frame now holds this reference
    *f.slots.extend(1) = reinterpret_cast<std::uint64_t>(raw);
}

// Inlined into finish, which makes every node of a parse: a call per node,
// with its saved registers, cost as much as the node's header.
[[gnu::always_inline]] inline GreenNode* GreenBuilder::placeNode(SyntaxKind kind, const std::uint64_t* slots,
                                                                 std::size_t count, const char16_t* text,
                                                                 std::size_t textLength, std::int64_t length) {
    checkFits(length, count);
    const std::size_t bytes = slabNodeBytes(nodeBytes(count, textLength));
    std::uint32_t offset = 0;
    void* memory = nullptr;
    // No slab has a size of 0 and room for a node: a builder without one
    // takes the way out of line.
    if (slabUsed_ + bytes <= slabSize_ && bytes <= largestSlabNode) [[likely]] {
        memory = slab_ + slabUsed_;
        unpoison(memory, bytes);
        offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
        slabUsed_ += bytes;
        ++slabNodes_;
    } else {
        memory = allocateNode(bytes, offset);
    }
    auto* n = new (memory) GreenNode(kind, count, length, textLength);
    n->slabOffsetLow_ = static_cast<std::uint8_t>(offset);
    n->slabOffsetHigh_ = static_cast<std::uint16_t>(offset >> 8);
    copyBytes(n->slotBytes(), slots, count * sizeof(std::uint64_t));
    copyBytes(n->textBuffer(), text, textLength * sizeof(char16_t));
    return n;
}

GreenNode* GreenBuilder::finishGrouped(Frame& f) {
    checkFits(f.length, f.slots.size());
    const std::size_t count = f.slots.size();
    const std::size_t pieces = std::max<std::size_t>(1, count / groupSize(count));
    std::vector<std::uint64_t> groups(pieces);
    std::size_t textAt = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t a = pieceStart(k, count, pieces), b = pieceStart(k + 1, count, pieces);
        std::size_t units = 0;
        std::int64_t length = 0;
        for (std::size_t i = a; i < b; ++i) {
            const std::uint64_t s = f.slots.data()[i];
            const bool token = GreenNode::slotIsToken(s);
            units += token ? GreenNode::slotStoredLength(s) : 0;
            length += token ? static_cast<std::int64_t>(GreenNode::slotLength(s)) : GreenNode::slotNode(s)->length();
        }
        groups[k] = reinterpret_cast<std::uint64_t>(
            placeNode(f.kind, f.slots.data() + a, b - a, f.text.data() + textAt, units, length));
        textAt += units;
    }
    GreenNode* n = placeNode(f.kind, groups.data(), groups.size(), nullptr, 0, f.length);
    n->slabOffsetHigh_ |= GreenNode::groupedFlag;
    return n;
}

namespace {
// The most slots and units of text of a node that finish makes on its
// quick way: copies of up to this much take no call.
constexpr std::size_t quickNodeSlots = 32;
constexpr std::size_t quickNodeUnits = 128;
} // namespace

void GreenBuilder::finish() {
    // Nearly every node a parse closes is small, has an open parent, and
    // finds room in its slab and in its parent's slots: it is made with no
    // call at all, so that no register is saved for it. Any other node takes
    // the way below.
    if (depth_ >= 2) {
        Frame& f = *top_;
        Frame& parent = top_[-1];
        const std::size_t count = f.slots.size(), units = f.text.size();
        const std::size_t bytes = slabNodeBytes(nodeBytes(count, units));
        if (count <= quickNodeSlots && units <= quickNodeUnits && f.length <= GreenNode::maxLength &&
            slabUsed_ + bytes <= slabSize_ && parent.slots.size() + 1 <= parent.slots.capacity()) {
            std::uint64_t* at = parent.slots.extend(1);
            void* memory = slab_ + slabUsed_;
            unpoison(memory, bytes);
            const auto offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
            slabUsed_ += bytes;
            ++slabNodes_;
            auto* n = new (memory) GreenNode(f.kind, count, f.length, units);
            n->slabOffsetLow_ = static_cast<std::uint8_t>(offset);
            n->slabOffsetHigh_ = static_cast<std::uint16_t>(offset >> 8);
            copySlots(n->slotBytes(), f.slots.data(), count);
            copyBytes(n->textBuffer(), f.text.data(), units * sizeof(char16_t));
            if (f.sourced()) markSourced(n, f);
            // The parent takes the node's one reference.
            parent.length += f.length;
            *at = reinterpret_cast<std::uint64_t>(n);
            f.slots.clear();
            f.text.clear();
            f.length = 0;
            --depth_;
            top_ = &parent;
            return;
        }
    }
    // Out of line, so that the quick way above saves no register.
    constexpr auto finishAny = [](GreenBuilder& b) __attribute__((noinline)) {
        if (b.depth_ == 0) return;
        Frame& f = b.frames_[b.depth_ - 1];
        const bool grouping = mayGroup(f.kind) && f.slots.size() > groupingFrom;
        // Only a node in a slab finds the units; groups copy their text.
        if (f.sourced() && (grouping || slabNodeBytes(nodeBytes(f.slots.size(), 0)) > largestSlabNode))
            b.copyFrame(f);
        GreenNode* n =
            grouping ? b.finishGrouped(f)
                     : b.placeNode(f.kind, f.slots.data(), f.slots.size(), f.text.data(), f.text.size(), f.length);
        if (f.sourced()) markSourced(n, f);
        f.slots.clear(); // ownership of the child references moved into the node
        f.text.clear();
        f.length = 0;
        --b.depth_;
        b.top_ = b.depth_ == 0 ? nullptr : &b.frames_[b.depth_ - 1];
        if (b.depth_ == 0) {
            b.root_ = GreenNodePtr::adopt(n);
        } else {
            // The parent takes the node's one reference.
            Frame& parent = b.frames_[b.depth_ - 1];
            parent.length += n->length();
            *parent.slots.extend(1) = reinterpret_cast<std::uint64_t>(n);
        }
    };
    finishAny(*this);
}

} // namespace quivane
