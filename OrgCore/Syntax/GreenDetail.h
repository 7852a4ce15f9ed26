#pragma once

// What the green tree's files share: how a node lies in memory (its lead,
// its place in a slab), the slabs themselves and the slabs kept for reuse,
// and which nodes hold their children in groups. For the files of
// OrgCore/Syntax that make and free green nodes only.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"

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
namespace green_detail {

// A node starts on an 8-byte boundary, and so do its child slots after its
// 16-byte header: the leak checker of the sanitized builds looks for
// pointers only there, and children would otherwise look unreferenced.
// Nodes are sized in 8-byte steps.
static_assert(sizeof(GreenNode) % alignof(std::uint64_t) == 0);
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
// A node's distance from its slab's header fits its 18-bit mark.
static_assert(hugeSlabBytes / offsetUnit <= (std::size_t{1} << 18));

// The header at the start of a slab. `live` counts the nodes alive in it,
// plus `builderHold` while a builder may still add nodes: the builder need
// not count up atomically per node, and nodes freed before it lets go can
// never bring the count to zero. `units` are the shared units of the
// builder that made the slab, kept alive by `holder` (both null for a
// builder without them); they come first, where a sourced node reads them
// (GreenNode::sourceUnits). A node too big for a slab of a builder with
// units gets a slab of its own, of any size (a node of thousands of
// children that is never grouped, a group of a node of a million), so that
// it too finds them.
struct SlabHeader {
    const char16_t* units;
    SharedUnits* holder;
    std::atomic<std::uint32_t> live;
    bool mapped; // by mapSlab, not the C allocator
    std::size_t bytes;
};
constexpr std::size_t slabHeaderBytes = 32;
static_assert(sizeof(SlabHeader) <= slabHeaderBytes);
static_assert(offsetof(SlabHeader, units) == 0);
static_assert(slabHeaderBytes % alignof(GreenNode) == 0);
constexpr std::uint32_t builderHold = std::uint32_t{1} << 30;

inline void poison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(QUIVANE_POISON_SLABS)
    ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}

inline void unpoison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(QUIVANE_POISON_SLABS)
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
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

// Frees a slab whose last node is gone, or keeps it for reuse.
void freeSlab(SlabHeader* slab);

// Drops `count` from a slab's live count and frees it when none remain.
inline void releaseFromSlab(SlabHeader* slab, std::uint32_t count) {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) freeSlab(slab);
}

inline std::size_t slabNodeBytes(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

// A node of its own allocation.
inline void* allocateApart(std::size_t bytes) { return ::operator new(bytes); }

// The block of a node: its header, its child slots and its token text.
inline std::size_t nodeBytes(std::size_t count, std::size_t textLength) {
    return sizeof(GreenNode) + count * sizeof(std::uint64_t) + textLength * sizeof(char16_t);
}

// Throws unless a node of this length and number of children fits its header.
inline void checkFits(std::int64_t length, std::size_t count) {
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
// lines, a property drawer of millions of properties), and a paragraph or emphasis of megabytes on one line (its
// objects), into which a letter typed makes the node again.
inline bool mayGroup(SyntaxKind kind) {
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
    case SyntaxKind::propertyDrawer:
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
inline std::size_t groupSize(std::size_t count) {
    const auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(count)));
    return std::clamp<std::size_t>(root, 64, 8192);
}

// Where piece k of `count` children split into `pieces` about equal runs starts.
inline std::size_t pieceStart(std::size_t k, std::size_t count, std::size_t pieces) { return k * count / pieces; }

} // namespace green_detail
} // namespace quivane
