#include "OrgCore/Syntax/GreenTree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "OrgCore/Syntax/GreenDetail.h"

namespace quivane {

using namespace green_detail;

namespace {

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

} // namespace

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
        if (!sourceBegin_) {
            offset = 0;
            return allocateApart(bytes);
        }
        // A slab of this node alone, whose header holds the units for it.
        const std::size_t size = slabHeaderBytes + bytes;
        void* memory = std::malloc(size);
        if (!memory) throw std::bad_alloc();
        new (memory) SlabHeader{sourceBegin_, new SharedUnits(source_), {1}, false, size};
        offset = static_cast<std::uint32_t>(slabHeaderBytes / offsetUnit);
        return static_cast<char*>(memory) + slabHeaderBytes;
    }
    if (!slab_ || slabUsed_ + bytes > slabSize_) {
        std::size_t size = slab_ ? std::min(slabSize_ * 2, maxSlabBytes) : minSlabBytes;
        while (size - slabHeaderBytes < bytes) size *= 2;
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
        new (memory) SlabHeader{sourceBegin_, source_ ? new SharedUnits(source_) : nullptr, {builderHold}, mapped,
                                size};
        poison(static_cast<char*>(memory) + slabHeaderBytes, size - slabHeaderBytes);
        slab_ = static_cast<char*>(memory);
        slabUsed_ = slabHeaderBytes;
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
    f.count = 0;
}

void GreenBuilder::addFrame() {
    std::vector<Frame>* spare = spareFrames();
    if (!spare || spare->empty()) {
        frames_.emplace_back().words = std::make_unique_for_overwrite<std::uint16_t[]>(wordRoom);
    } else {
        frames_.push_back(std::move(spare->back()));
        spare->pop_back();
    }
}

namespace {
// A list of this many bytes or more is a mapping of its own (see grow).
constexpr std::size_t mappedListBytes = std::size_t{1} << 20;
std::size_t mappedLength(std::size_t bytes) {
    constexpr std::size_t page = 4096;
    return (bytes + page - 1) & ~(page - 1);
}
} // namespace

// The children of a node of a million (a paragraph of megabytes of
// emphasis) fill tens of megabytes of slots. A fresh buffer for each
// doubling was faulted in page by page and copied over, on every parse, for
// a fifth of its time; grown by the C allocator, whether it moved the pages
// or copied them depended on what earlier parses had left in its heap. A
// large list is a mapping of its own, which the system moves to a larger
// place without touching its pages, in huge pages where it gives them.
template <typename T> void GreenBuilder::Gathered<T>::grow(std::size_t least) {
    const std::size_t capacity = std::max({least, capacity_ * 2, std::size_t{64}});
    const std::size_t bytes = capacity * sizeof(T), had = capacity_ * sizeof(T);
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    if (bytes >= mappedListBytes) {
        void* grown = MAP_FAILED;
        if (had >= mappedListBytes) {
            grown = mremap(data_, mappedLength(had), mappedLength(bytes), MREMAP_MAYMOVE);
        } else {
            grown = mmap(nullptr, mappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown != MAP_FAILED) {
                if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
                std::free(data_);
            }
        }
        if (grown == MAP_FAILED) throw std::bad_alloc();
        // Only advice: refused, the list is faulted in small pages.
        madvise(grown, mappedLength(bytes), MADV_HUGEPAGE);
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return;
    }
#endif
    void* grown = std::realloc(data_, bytes);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
}

template <typename T> void GreenBuilder::Gathered<T>::release() {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    if (capacity_ * sizeof(T) >= mappedListBytes) {
        munmap(data_, mappedLength(capacity_ * sizeof(T)));
        data_ = nullptr;
        capacity_ = size_ = 0;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
    capacity_ = size_ = 0;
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
    // The open nodes hold their text from now on: none of their tokens'
    // text may be looked for in other units than those it lay in.
    for (std::size_t k = 0; k < depth_; ++k) {
        if (frames_[k].placing) leavePlacing(frames_[k]);
        copyFrame(frames_[k]);
    }
    // The current slab, made without them, holds no reference to them.
    releaseSlab();
    source_ = std::move(units);
    sourceBegin_ = source_ ? source_->data() : nullptr;
    sourceSize_ = source_ ? source_->size() : 0;
    placedEnd_ = std::min<std::size_t>(sourceSize_, GreenNode::placedFromMask);
}

bool GreenBuilder::sourcedToken(Frame& f, SyntaxKind kind, std::u16string_view text) {
    // Addresses are compared as numbers: the text may lie in any buffer.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(sourceBegin_);
    const bool inUnits = at >= begin && (at - begin) / sizeof(char16_t) + text.size() <= sourceSize_;
    if (inUnits && text.size() < (std::size_t{1} << GreenNode::sourcedLengthBits) &&
        (at - begin) / sizeof(char16_t) < (std::uint64_t{1} << GreenNode::sourcedPositionBits)) {
        const auto position = static_cast<std::int64_t>((at - begin) / sizeof(char16_t));
        if (f.from < 0 && position >= f.length) {
            f.from = position - f.length;
            f.anchor = begin + static_cast<std::uintptr_t>(f.from) * sizeof(char16_t);
        }
        if (f.from >= 0 && f.from + f.length == position) {
            *f.slots.extend(1) = GreenNode::sourcedTag(kind, text.size(), static_cast<std::uint64_t>(position));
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
        std::memcpy(f.text.extend(units), sourceBegin_ + GreenNode::slotSourcePosition(s),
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

void GreenBuilder::placingToken(Frame& f, SyntaxKind kind, std::u16string_view text) {
    // The node's first token says where it begins, when its text lies in
    // the units and leaves room before it for the node's children so far.
    if (f.count == f.slots.size() && f.length < GreenNode::placedWordsLongest) {
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(sourceBegin_);
        const auto before = static_cast<std::uintptr_t>(f.length) * sizeof(char16_t);
        if (at >= begin + before && (at - begin) % sizeof(char16_t) == 0 &&
            (at - begin) / sizeof(char16_t) + text.size() <= sourceSize_) {
            f.anchor = at - before;
            f.words[f.count++] = placedWord(static_cast<std::uint32_t>(kind), f.length);
            f.length += static_cast<std::int64_t>(text.size());
            return;
        }
    }
    leavePlacing(f);
    slotToken(f, kind, text);
}

void GreenBuilder::leavePlacing(Frame& f) {
    f.placing = false;
    const std::size_t count = f.count, nodes = f.slots.size();
    f.count = 0;
    if (count == nodes) return; // no token yet: the slots hold the child nodes, as they would
    // The slots the children would have had, each token's text still in
    // the units at its place: a short one's in its slot, a long one's
    // where its slot says, unless one of them lies too far in the units or
    // is too long for a slot to say, and all are copied.
    const auto from = static_cast<std::size_t>((f.anchor - reinterpret_cast<std::uintptr_t>(sourceBegin_)) /
                                               sizeof(char16_t));
    const auto length = static_cast<std::size_t>(f.length);
    const std::uint16_t* words = f.words.get();
    const auto kindOf = [](std::uint16_t w) { return static_cast<SyntaxKind>(w & 15u); };
    const auto isNode = [](std::uint16_t w) { return (w & 15u) == GreenNode::placedNodeMark; };
    const auto endOf = [&](std::size_t k) { return k + 1 < count ? std::size_t{words[k + 1]} >> 4 : length; };
    bool copy = false, longTokens = false;
    if (length >= (std::size_t{1} << GreenNode::sourcedLengthBits) || from + length > sourceSize_ ||
        from + length > (std::size_t{1} << GreenNode::sourcedPositionBits)) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t start = words[k] >> 4, units = endOf(k) - start;
            if (isNode(words[k]) || units <= GreenNode::inlineUnits) continue;
            copy = copy || units >= (std::size_t{1} << GreenNode::sourcedLengthBits) ||
                   from + start + units > sourceSize_ ||
                   from + start >= (std::size_t{1} << GreenNode::sourcedPositionBits);
        }
    }
    if (copy) {
        const std::vector<std::uint64_t> pointers(f.slots.begin(), f.slots.end());
        f.slots.clear();
        std::size_t node = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t start = words[k] >> 4, units = endOf(k) - start;
            const std::u16string_view text(sourceBegin_ + from + start, units);
            if (isNode(words[k])) {
                *f.slots.extend(1) = pointers[node++];
            } else if (units <= GreenNode::inlineUnits) {
                *f.slots.extend(1) = GreenNode::inlineTag(kindOf(words[k]), text);
            } else {
                *f.slots.extend(1) = GreenNode::tokenTag(kindOf(words[k]), units);
                std::memcpy(f.text.extend(units), text.data(), units * sizeof(char16_t));
            }
        }
        f.copying = true;
        return;
    }
    // From the last child back, so that each child node's pointer, among
    // the first slots, is read before its place is written.
    f.slots.extend(count - nodes);
    std::uint64_t* slots = f.slots.data();
    std::size_t node = nodes, end = length;
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t start = words[k] >> 4, units = end - start;
        if (isNode(words[k])) {
            slots[k] = slots[--node];
        } else if (units <= GreenNode::inlineUnits) {
            slots[k] = GreenNode::inlineTag(kindOf(words[k]), std::u16string_view(sourceBegin_ + from + start, units));
        } else {
            slots[k] = GreenNode::sourcedTag(kindOf(words[k]), units, from + start);
            longTokens = true;
        }
        end = start;
    }
    if (longTokens) f.from = static_cast<std::int64_t>(from);
}

[[gnu::always_inline]] inline void GreenBuilder::appendNode(Frame& to, const GreenNode* n, std::int64_t length) {
    if (to.placing) {
        if (to.length < GreenNode::placedWordsLongest &&
            to.count < static_cast<std::uint64_t>(to.length + length) + wordSlack) [[likely]] {
            to.words[to.count++] = placedWord(GreenNode::placedNodeMark, to.length);
            *to.slots.extend(1) = reinterpret_cast<std::uint64_t>(n);
            to.length += length;
            return;
        }
        leavePlacing(to);
    }
    *to.slots.extend(1) = reinterpret_cast<std::uint64_t>(n);
    to.length += length;
}

void GreenBuilder::node(GreenNodePtr node) {
    if (!top_ || !node) return;
    const GreenNode* raw = node.node_;
    node.node_ = nullptr; // the frame now holds this reference
    appendNode(*top_, raw, raw->length());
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
    auto* n = new (memory) GreenNode(kind, count, length);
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
            // A child node's length is read from its header, which the
            // children made since have pushed out of the cache in a node of
            // a million children: each was a load from memory.
            if (i + 2 * prefetchDistance < count) {
                const std::uint64_t ahead = f.slots.data()[i + 2 * prefetchDistance];
                if (!GreenNode::slotIsToken(ahead)) __builtin_prefetch(GreenNode::slotNode(ahead));
            }
            const std::uint64_t s = f.slots.data()[i];
            const bool token = GreenNode::slotIsToken(s);
            units += token ? GreenNode::slotStoredLength(s) : 0;
            length += token ? static_cast<std::int64_t>(GreenNode::slotLength(s)) : GreenNode::slotNode(s)->length();
        }
        GreenNode* group = placeNode(f.kind, f.slots.data() + a, b - a, f.text.data() + textAt, units, length);
        if (f.sourced()) markSourced(group);
        groups[k] = reinterpret_cast<std::uint64_t>(group);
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

[[gnu::always_inline]] inline void GreenBuilder::closeInto(Frame& f, Frame& parent, const GreenNode* n) {
    appendNode(parent, n, f.length);
    f.slots.clear();
    f.text.clear();
    f.length = 0;
    --depth_;
    top_ = &parent;
}

[[gnu::always_inline]] inline bool GreenBuilder::finishPlacing(Frame& f, Frame& parent) {
    const std::size_t count = f.count, nodes = f.slots.size();
    // Every token lies at its place in the units, each right after what
    // comes before it, from the anchor (a frame of nodes only has no token
    // to say where it begins, and would take no fewer bytes so).
    const auto from = static_cast<std::size_t>((f.anchor - reinterpret_cast<std::uintptr_t>(sourceBegin_)) /
                                               sizeof(char16_t));
    const auto end = from + static_cast<std::size_t>(f.length);
    const std::size_t bytes = slabNodeBytes(GreenNode::placedBytes(count, nodes));
    // A single token longer than a slot can say would have been copied.
    constexpr std::int64_t longestSingle =
        std::min(GreenNode::placedLongest, std::int64_t{1} << GreenNode::sourcedLengthBits);
    if (count - 1 >= GreenNode::placedMostSlots || end > sourceSize_ || end > GreenNode::placedFromMask ||
        f.length >= (count == 1 ? longestSingle : GreenNode::placedWordsLongest) || bytes >= nodeBytes(count, 0))
        return false;
    std::uint32_t offset = 0;
    void* memory = nullptr;
    if (slabUsed_ + bytes <= slabSize_) [[likely]] {
        memory = slab_ + slabUsed_;
        unpoison(memory, bytes);
        offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
        slabUsed_ += bytes;
        ++slabNodes_;
    } else {
        memory = allocateNode(bytes, offset); // a new slab: the node is far below the size of one
    }
    // The words are the node's; the child nodes' pointers follow them.
    const std::uint16_t* words = f.words.get();
    if (count > 1) copyBytes(static_cast<GreenNode*>(memory) + 1, words, count * sizeof(std::uint16_t));
    if (nodes != 0)
        copySlots(static_cast<unsigned char*>(memory) + GreenNode::placedPointersAt(count), f.slots.data(), nodes);
    const unsigned shape =
        count == 1 ? words[0] & 15u : static_cast<unsigned>(count + GreenNode::placedSingleShapes - 2);
    auto* n = new (memory) GreenNode(f.kind, static_cast<std::uint32_t>(from) | ((shape >> 3) << 30), f.length);
    n->slabOffsetLow_ = static_cast<std::uint8_t>(offset);
    n->slabOffsetHigh_ = static_cast<std::uint16_t>(
        (offset >> 8) | GreenNode::sourcedFlag | GreenNode::placedFlag | ((shape & 7u) << GreenNode::placedShapeShift));
    f.count = 0;
    closeInto(f, parent, n);
    return true;
}

namespace {
// Room a quick close leaves past the node it makes: it copies a placed
// node's words and child pointers in blocks of a fixed size, which may
// reach past the node's end into the slab's free bytes (the next node
// writes over them). Sanitized builds, whose free slab bytes are
// poisoned, copy exactly and need none.
#if defined(QUIVANE_POISON_SLABS)
constexpr std::size_t quickSlack = 0;
#else
constexpr std::size_t quickSlack = 32;
#endif
} // namespace

// A node closed on the quick way joins its parent's children, which the
// close checked room for, and its parent becomes the top frame again. The
// closed frame is left as it is: start clears what it reads.
const std::array<GreenBuilder::PlacedShape, 32> GreenBuilder::placedShapes = [] {
    std::array<PlacedShape, 32> t{};
    for (unsigned shape = 0; shape < t.size(); ++shape)
        t[shape] = {std::uint64_t{static_cast<std::uint16_t>(GreenNode::sourcedFlag | GreenNode::placedFlag |
                                                             ((shape & 7u) << GreenNode::placedShapeShift))}
                            << 48 |
                        1u,
                    std::uint64_t{shape >> 3} << 30};
    return t;
}();

[[gnu::always_inline]] inline void GreenBuilder::adoptClosed(Frame& parent, const GreenNode* n,
                                                             std::int64_t length) {
    if (parent.placing) parent.words[parent.count++] = placedWord(GreenNode::placedNodeMark, parent.length);
    parent.slots.pushInRoom(reinterpret_cast<std::uint64_t>(n));
    parent.length += length;
    --depth_;
    top_ = &parent;
}

// The close of nearly every node of a parse of shared units. Every check
// comes before the first write, so that a node that needs anything more
// (a new slab, a parent's buffers grown, a parent's placing ended) leaves
// the frame as it was to finishAny, and this way makes no call at all: no
// register is saved for it.
[[gnu::always_inline]] inline bool GreenBuilder::closePlaced(Frame& f) {
    const std::size_t count = f.count, nodes = f.slots.size();
    if (nodes == 0) return count == 1 ? closePlacedAs<PlacedForm::single>(f) : closePlacedAs<PlacedForm::tokens>(f);
    // A node of child nodes only (a section, a list, a table) is never
    // placed: its slots are the frame's, as they would be without placing.
    if (nodes == count) return closeSlotted(f);
    return closePlacedAs<PlacedForm::mixed>(f);
}

template <GreenBuilder::PlacedForm form> [[gnu::always_inline]] inline bool GreenBuilder::closePlacedAs(Frame& f) {
    // The header's two words are stored as GreenNode's fields lie.
    static_assert(std::is_standard_layout_v<GreenNode>);
    static_assert(offsetof(GreenNode, refs_) == 0 && offsetof(GreenNode, kind_) == 4 &&
                  offsetof(GreenNode, slabOffsetLow_) == 5 && offsetof(GreenNode, slabOffsetHigh_) == 6 &&
                  offsetof(GreenNode, count_) == 8 && offsetof(GreenNode, length_) == 12);
    const auto& byShape = placedShapes;
    constexpr std::size_t shapes = placedShapes.size();
    static_assert(GreenNode::placedSingleShapes - 2 + GreenNode::placedMostSlots < shapes);

    Frame& parent = (&f)[-1];
    const std::size_t count = f.count;
    const std::size_t nodes = form == PlacedForm::mixed ? f.slots.size() : 0;
    const std::int64_t length = f.length;
    if (form != PlacedForm::single && count - 1 >= GreenNode::placedMostSlots) return false;
    // Every token lies at its place in the units, each right after what
    // comes before it, from the anchor (a frame of nodes only has no token
    // to say where it begins, and would take no fewer bytes so).
    const auto from = static_cast<std::size_t>((f.anchor - reinterpret_cast<std::uintptr_t>(sourceBegin_)) /
                                               sizeof(char16_t));
    const std::size_t pointersAt = GreenNode::placedPointersAt(count);
    const std::size_t bytes = form == PlacedForm::single   ? sizeof(GreenNode)
                              : form == PlacedForm::tokens ? pointersAt
                                                           : pointersAt + nodes * sizeof(std::uint64_t);
    // A single token longer than a slot can say would have been copied.
    constexpr std::int64_t longest =
        form == PlacedForm::single ? std::min(GreenNode::placedLongest, std::int64_t{1} << GreenNode::sourcedLengthBits)
                                   : GreenNode::placedWordsLongest;
    // A node of tokens only always takes fewer bytes placed.
    if (from + static_cast<std::size_t>(length) > placedEnd_ || length >= longest ||
        (form == PlacedForm::mixed && bytes >= nodeBytes(count, 0)) ||
        slabUsed_ + bytes + (form == PlacedForm::single ? 0 : quickSlack) > slabSize_)
        return false;
    // The node holds a token, so it is at least a unit long: the parent's
    // words, fewer than its units and wordSlack, keep room for its word.
    if ((parent.placing && parent.length >= GreenNode::placedWordsLongest) || !parent.slots.hasRoom()) return false;

    char* const memory = slab_ + slabUsed_;
    // The node's distance from the slab's header, in eight-byte units, where
    // the header's first word holds it.
    const std::uint64_t offset = static_cast<std::uint64_t>(slabUsed_) << (40 - 3);
    static_assert(offsetUnit == 8);
    slabUsed_ += bytes;
    ++slabNodes_;
    unpoison(memory, bytes);
    const std::uint16_t* words = f.words.get();
    std::size_t shape = 0;
    if constexpr (form == PlacedForm::single) {
        shape = words[0] & 15u;
    } else {
        // The words are the node's; a frame's words have room for many more
        // than a placed node holds, so a block of them is read whole.
        shape = count + GreenNode::placedSingleShapes - 2;
        if constexpr (quickSlack != 0) {
            std::memcpy(memory + sizeof(GreenNode), words, 32);
            if (count > 16) std::memcpy(memory + sizeof(GreenNode) + 32, words + 16, sizeof(std::uint16_t));
        } else {
            copyBytes(memory + sizeof(GreenNode), words, count * sizeof(std::uint16_t));
        }
    }
    if constexpr (form == PlacedForm::mixed) {
        // The child nodes' pointers follow the words. A frame's slots, once
        // it holds any, have room for dozens.
        if (quickSlack != 0 && nodes <= 4)
            copySlots(memory + pointersAt, f.slots.data(), 4);
        else
            copySlots(memory + pointersAt, f.slots.data(), nodes);
    }
    auto* n = new (memory) GreenNode(GreenNode::Header{
        (std::uint64_t{static_cast<std::uint8_t>(f.kind)} << 32) | offset | byShape[shape].lead,
        from | byShape[shape].rest | static_cast<std::uint64_t>(length) << 32});
    adoptClosed(parent, n, length);
    return true;
}

// The close of a small node of a frame that describes its children by
// slots, on the same terms as closePlaced.
[[gnu::always_inline]] inline bool GreenBuilder::closeSlotted(Frame& f) {
    Frame& parent = (&f)[-1];
    const std::size_t count = f.slots.size(), units = f.text.size();
    const std::int64_t length = f.length;
    const std::size_t bytes = slabNodeBytes(nodeBytes(count, units));
    if (count > quickNodeSlots || units > quickNodeUnits || length > GreenNode::maxLength ||
        slabUsed_ + bytes > slabSize_)
        return false;
    // A node of no length could take a placing parent's words past their room.
    if ((parent.placing && (parent.length >= GreenNode::placedWordsLongest || length == 0)) ||
        !parent.slots.hasRoom())
        return false;

    char* const memory = slab_ + slabUsed_;
    const auto offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
    slabUsed_ += bytes;
    ++slabNodes_;
    unpoison(memory, bytes);
    const auto flags = static_cast<std::uint16_t>(f.sourced() ? GreenNode::sourcedFlag : 0);
    auto* n = new (memory) GreenNode(GreenNode::Header{GreenNode::Header::make(f.kind, offset, flags),
                                                       count | static_cast<std::uint64_t>(length) << 32});
    copySlots(n->slotBytes(), f.slots.data(), count);
    copyBytes(n->textBuffer(), f.text.data(), units * sizeof(char16_t));
    adoptClosed(parent, n, length);
    return true;
}

void GreenBuilder::finish() {
    // Nearly every node a parse closes is small, has an open parent, and
    // finds room in its slab and its parent's buffers: it is made with no
    // call at all. Any other node takes the way out of line.
    if (depth_ >= 2) [[likely]] {
        Frame& f = *top_;
        if (f.placing ? closePlaced(f) : closeSlotted(f)) return;
    }
    finishAny();
}

// The node start, token and closeSlotted make of one token without shared
// units: one slot, which holds a short token's text and otherwise is
// followed by it. Every check that way makes comes before the first write;
// a leaf that fails one goes through a frame of its own.
void GreenBuilder::copiedLeaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text) {
    Frame* const parent = top_;
    const std::size_t length = text.size();
    const std::size_t units = length <= GreenNode::inlineUnits ? 0 : length;
    const std::size_t bytes = slabNodeBytes(nodeBytes(1, units));
    // An empty token adds no slot; a placing parent adopts on other terms.
    if (!parent || length == 0 || units > quickNodeUnits || slabUsed_ + bytes > slabSize_ || parent->placing ||
        !parent->slots.hasRoom())
        return framedLeaf(kind, token, text);
    char* const memory = slab_ + slabUsed_;
    const auto offset = static_cast<std::uint32_t>(slabUsed_ / offsetUnit);
    slabUsed_ += bytes;
    ++slabNodes_;
    unpoison(memory, bytes);
    auto* n = new (memory) GreenNode(
        GreenNode::Header{GreenNode::Header::make(kind, offset, 0), 1u | static_cast<std::uint64_t>(length) << 32});
    const std::uint64_t slot = units == 0 ? GreenNode::inlineTag(token, text) : GreenNode::tokenTag(token, units);
    std::memcpy(n->slotBytes(), &slot, sizeof slot);
    if (units != 0) copyBytes(n->textBuffer(), text.data(), units * sizeof(char16_t));
    parent->slots.pushInRoom(reinterpret_cast<std::uint64_t>(n));
    parent->length += static_cast<std::int64_t>(length);
}

void GreenBuilder::leaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text) {
    // The node start, token and finish would make on their quickest way: a
    // placed node of one token, whose header says it all. Every check that
    // way makes comes before the first write, and any node that fails one
    // takes that way.
    Frame* const parent = top_;
    // Addresses are compared as numbers: the text may lie in any buffer,
    // and one before the units wraps to far past their end. Without units
    // placedEnd_ is 0 and no token fits.
    const std::uintptr_t at =
        reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(sourceBegin_);
    const std::size_t from = at / sizeof(char16_t), length = text.size();
    // An empty token adds nothing, and a single token longer than a slot
    // can say would have been copied.
    constexpr std::size_t longest =
        std::min(GreenNode::placedLongest, std::int64_t{1} << GreenNode::sourcedLengthBits);
    if (!parent || length - 1 >= longest - 1 || at % sizeof(char16_t) != 0 || from + length > placedEnd_ ||
        slabUsed_ + sizeof(GreenNode) > slabSize_ || !parent->slots.hasRoom())
        return leafAny(kind, token, text);
    if (parent->placing) {
        // The node holds a token, so it is at least a unit long: the
        // parent's words, fewer than its units and wordSlack, keep room
        // for its word.
        if (parent->length >= GreenNode::placedWordsLongest) return leafAny(kind, token, text);
        parent->words[parent->count++] = placedWord(GreenNode::placedNodeMark, parent->length);
    }
    char* const memory = slab_ + slabUsed_;
    // The node's distance from the slab's header, in eight-byte units, where
    // the header's first word holds it.
    const std::uint64_t offset = static_cast<std::uint64_t>(slabUsed_) << (40 - 3);
    static_assert(offsetUnit == 8);
    slabUsed_ += sizeof(GreenNode);
    ++slabNodes_;
    unpoison(memory, sizeof(GreenNode));
    // The shapes below 16 are those of one token, by its kind.
    const PlacedShape& shape = placedShapes[static_cast<unsigned>(token) & 15u];
    auto* n = new (memory) GreenNode(GreenNode::Header{
        (std::uint64_t{static_cast<std::uint8_t>(kind)} << 32) | offset | shape.lead,
        from | shape.rest | static_cast<std::uint64_t>(length) << 32});
    parent->slots.pushInRoom(reinterpret_cast<std::uint64_t>(n));
    parent->length += static_cast<std::int64_t>(length);
}

bool GreenBuilder::placedRun(SyntaxKind kind, SyntaxKind leafKind, const char16_t* at, const PlacedPiece* pieces,
                             std::size_t count) {
    static_assert(placedRunMost == GreenNode::placedMostSlots);
    Frame* const parent = top_;
    if (!parent || count < 2 || count > placedRunMost) return false;
    // An empty piece adds nothing (or makes a leaf of no token): the general
    // way is left to say what.
    std::size_t leaves = 0;
    bool empty = false;
    for (std::size_t k = 0, start = 0; k < count; start = pieces[k++].end) {
        leaves += pieces[k].leaf ? 1 : 0;
        empty |= pieces[k].end <= start;
    }
    const std::size_t length = pieces[count - 1].end;
    // As leaf and closePlaced judge it: addresses compared as numbers, so
    // that text outside the units (or no units, placedEnd_ 0) fits nowhere.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(at) - reinterpret_cast<std::uintptr_t>(sourceBegin_);
    const std::size_t from = offset / sizeof(char16_t);
    const std::size_t pointersAt = GreenNode::placedPointersAt(count);
    // The leaves lie in the row's block after its words (see
    // GreenNode::placedLeafMark); the row is made so where closePlaced would
    // make it placed, with a pointer for each leaf.
    const std::size_t blockBytes = pointersAt + leaves * sizeof(GreenNode);
    // The node is placed only where that takes fewer bytes than slots, as
    // closePlaced makes it.
    if (empty || leaves == 0 || leaves == count || offset % sizeof(char16_t) != 0 ||
        length >= static_cast<std::size_t>(GreenNode::placedWordsLongest) || from + length > placedEnd_ ||
        pointersAt + leaves * sizeof(std::uint64_t) >= nodeBytes(count, 0) || slabUsed_ + blockBytes > slabSize_ ||
        (parent->placing && parent->length >= GreenNode::placedWordsLongest) || !parent->slots.hasRoom())
        return false;

    // The node's words and its leaves are written as they come.
    static_assert(offsetUnit == 8);
    char* const memory = slab_ + slabUsed_;
    char* const leafMemory = memory + pointersAt;
    const std::uint64_t offsetBits = static_cast<std::uint64_t>(slabUsed_) << (40 - 3);
    const std::uint64_t leafOffset = static_cast<std::uint64_t>(slabUsed_ + pointersAt) << (40 - 3);
    unpoison(memory, blockBytes);
    // The padding after the words is cleared: its last eight bytes, before
    // the words are written over the first of them.
    std::memset(memory + pointersAt - sizeof(std::uint64_t), 0, sizeof(std::uint64_t));
    const std::uint64_t leadOfLeaf = std::uint64_t{static_cast<std::uint8_t>(leafKind)} << 32;
    std::size_t made = 0;
    for (std::size_t k = 0, start = 0; k < count; start = pieces[k++].end) {
        const PlacedPiece& p = pieces[k];
        const std::uint16_t word =
            placedWord(p.leaf ? GreenNode::placedLeafMark : static_cast<std::uint32_t>(p.kind), start);
        std::memcpy(memory + sizeof(GreenNode) + k * sizeof word, &word, sizeof word);
        if (!p.leaf) continue;
        const PlacedShape& shape = placedShapes[static_cast<unsigned>(p.kind) & 15u];
        new (leafMemory + made * sizeof(GreenNode)) GreenNode(GreenNode::Header{
            leadOfLeaf | (leafOffset + ((std::uint64_t{made} * sizeof(GreenNode)) << (40 - 3))) | shape.lead,
            (from + start) | shape.rest | static_cast<std::uint64_t>(p.end - start) << 32});
        ++made;
    }
    slabUsed_ += blockBytes;
    slabNodes_ += static_cast<std::uint32_t>(leaves + 1);
    const PlacedShape& shape = placedShapes[count + GreenNode::placedSingleShapes - 2];
    auto* n = new (memory) GreenNode(GreenNode::Header{
        (std::uint64_t{static_cast<std::uint8_t>(kind)} << 32) | offsetBits | shape.lead,
        from | shape.rest | static_cast<std::uint64_t>(length) << 32});
    if (parent->placing) parent->words[parent->count++] = placedWord(GreenNode::placedNodeMark, parent->length);
    parent->slots.pushInRoom(reinterpret_cast<std::uint64_t>(n));
    parent->length += static_cast<std::int64_t>(length);
    return true;
}

void GreenBuilder::framedLeaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text) {
    start(kind);
    this->token(token, text);
    finish();
}

void GreenBuilder::leafAny(SyntaxKind kind, SyntaxKind token, std::u16string_view text) {
    // A builder without shared units (an export's parse, a reparse, the
    // scanner on its own) makes no placed node: its leaf is the node of one
    // slot that closeSlotted would make of the frame. It is told apart here,
    // so that leaf's way in a parse of shared units holds no test for it.
    if (!sourceBegin_) return copiedLeaf(kind, token, text);
    framedLeaf(kind, token, text);
}

[[gnu::noinline]] void GreenBuilder::finishAny() {
    if (depth_ == 0) return;
    Frame& f = *top_;
    if (f.placing) {
        if (depth_ >= 2 && finishPlacing(f, top_[-1])) return;
        leavePlacing(f);
    }
    const bool grouping = mayGroup(f.kind) && f.slots.size() > groupingFrom;
    // Every node of a builder with units lies in a slab that holds them, so
    // a sourced frame's tokens keep their text there, grouped or not.
    GreenNode* n = grouping ? finishGrouped(f)
                            : placeNode(f.kind, f.slots.data(), f.slots.size(), f.text.data(), f.text.size(), f.length);
    if (f.sourced()) markSourced(n);
    f.slots.clear(); // ownership of the child references moved into the node
    f.text.clear();
    f.length = 0;
    --depth_;
    top_ = depth_ == 0 ? nullptr : &frames_[depth_ - 1];
    if (depth_ == 0) {
        root_ = GreenNodePtr::adopt(n);
    } else {
        // The parent takes the node's one reference.
        appendNode(frames_[depth_ - 1], n, n->length());
    }
}

} // namespace quivane
