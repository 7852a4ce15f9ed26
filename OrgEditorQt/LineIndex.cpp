#include "OrgEditorQt/LineIndex.h"

#include <algorithm>
#include <future>

namespace quivane {

namespace {

// From this many units on, the text is scanned in pieces on threads of their own.
constexpr std::size_t parallelUnits = std::size_t{1} << 22;
constexpr std::size_t pieces = 8;

// Calls `found(i)` for the offset just past every line feed of [from, to).
template <typename Found>
void eachLineFeed(std::u16string_view text, std::size_t from, std::size_t to, Found&& found) {
    const char16_t* data = text.data();
    for (std::size_t i = from; i < to; ++i)
        if (data[i] == u'\n') found(static_cast<std::int64_t>(i) + 1);
}

// The same on the chunks, a run of units held together at a time.
template <typename Found>
void eachLineFeed(const ChunkedText& text, std::size_t from, std::size_t to, Found&& found) {
    while (from < to) {
        std::size_t start = 0;
        const std::u16string_view run = text.chunkAt(from, start);
        const std::size_t end = std::min(to, start + run.size());
        for (std::size_t i = from; i < end; ++i)
            if (run[i - start] == u'\n') found(static_cast<std::int64_t>(i) + 1);
        from = end;
    }
}

} // namespace

void PackedStarts::reset(std::size_t slots, std::size_t reserve) {
    const std::size_t blocks = (slots + blockSlots - 1) / blockSlots;
    low_ = {};
    blocks_ = {};
    wide_ = {};
    freeWide_ = {};
    low_.reserve(blocks * blockSlots + reserve);
    blocks_.reserve(blocks + reserve / blockSlots + 1);
    low_.resize(blocks * blockSlots);
    blocks_.resize(blocks);
}

void PackedStarts::addToBlock(std::size_t at, std::uint32_t change) {
    Block& b = blocks_[at];
    if (b.wide == narrow) {
        b.base += change;
        return;
    }
    for (std::size_t i = 0; i < blockSlots; ++i)
        wide_[b.wide * blockSlots + i] += change;
}

void PackedStarts::insertBlocks(std::size_t at, std::size_t count) {
    low_.insert(low_.begin() + static_cast<std::ptrdiff_t>(at * blockSlots), count * blockSlots, 0);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), count, Block{});
}

template <typename Used>
bool PackedStarts::storeNarrow(std::size_t at, const std::uint32_t* values, Used&& used) {
    Block& b = blocks_[at];
    const std::size_t first = at * blockSlots;
    std::size_t k = 0;
    while (k < blockSlots && !used(first + k))
        ++k;
    const std::uint32_t base = k < blockSlots ? values[k] : 0;
    std::uint32_t widest = 0;
    for (std::size_t i = k; i < blockSlots; ++i)
        widest = std::max(widest, used(first + i) ? static_cast<std::uint32_t>(values[i] - base) : 0);
    if (widest > 0xFFFF) return false;
    if (b.wide != narrow) {
        freeWide_.push_back(b.wide);
        b.wide = narrow;
    }
    b.base = base;
    for (std::size_t i = 0; i < blockSlots; ++i)
        low_[first + i] = used(first + i) ? static_cast<std::uint16_t>(values[i] - base) : 0;
    return true;
}

bool PackedStarts::copy(std::size_t at, std::size_t from, std::uint32_t change) {
    const std::size_t split = blockSlots - from % blockSlots; // the slots read from the first block
    const Block& head = blocks_[from / blockSlots];
    const Block& tail = split == blockSlots ? head : blocks_[from / blockSlots + 1];
    if (head.wide != narrow || tail.wide != narrow) return false;
    // Ascending, the values lie as far apart as the first and the last.
    const std::uint32_t first = head.base + low_[from];
    if (tail.base + low_[from + blockSlots - 1] - first > 0xFFFF) return false;
    // Each value less the first, in 16 bits: the offsets read from each
    // block moved by one amount. Where the slots read and written overlap
    // (a move by less than a block), all are read before any is written.
    const auto headMove = static_cast<std::uint16_t>(head.base - first);
    const auto tailMove = static_cast<std::uint16_t>(tail.base - first);
    const auto offsets = [&](std::uint16_t* __restrict out, const std::uint16_t* __restrict in) {
        for (std::size_t i = 0; i < split; ++i)
            out[i] = static_cast<std::uint16_t>(in[i] + headMove);
        for (std::size_t i = split; i < blockSlots; ++i)
            out[i] = static_cast<std::uint16_t>(in[i] + tailMove);
    };
    std::uint16_t* const target = low_.data() + at * blockSlots;
    if (at * blockSlots >= from + blockSlots || from >= at * blockSlots + blockSlots) {
        offsets(target, low_.data() + from);
    } else {
        std::uint16_t moved[blockSlots];
        offsets(moved, low_.data() + from);
        std::copy(moved, moved + blockSlots, target);
    }
    Block& b = blocks_[at];
    if (b.wide != narrow) {
        freeWide_.push_back(b.wide);
        b.wide = narrow;
    }
    b.base = first + change;
    return true;
}

template <typename Used> void PackedStarts::store(std::size_t at, const std::uint32_t* values, Used&& used) {
    if (storeNarrow(at, values, used)) return;
    Block& b = blocks_[at];
    if (b.wide == narrow) {
        if (freeWide_.empty()) {
            b.wide = static_cast<std::uint32_t>(wide_.size() / blockSlots);
            wide_.resize(wide_.size() + blockSlots);
        } else {
            b.wide = freeWide_.back();
            freeWide_.pop_back();
        }
    }
    std::copy(values, values + blockSlots, wide_.begin() + static_cast<std::ptrdiff_t>(b.wide * blockSlots));
}

// Reads and writes slots a block at a time: the block written to is held
// unpacked until a slot of another block is written, and then packed again,
// so that values far from the block's old ones (starts that cross the gap)
// are stored without making the block wide on the way. Reads see the
// writes. `finish` packs the last block; the gap and the room past the
// last start must by then be as they will stay, since packing leaves out
// the slots that hold no start.
class LineIndex::Writer {
  public:
    explicit Writer(LineIndex& index) : index_(index) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() = default;

    std::uint32_t get(std::size_t j) const {
        return j / PackedStarts::blockSlots == block_ ? values_[j % PackedStarts::blockSlots]
                                                      : index_.starts_.get(j);
    }
    void set(std::size_t j, std::uint32_t value) {
        const std::size_t block = j / PackedStarts::blockSlots;
        if (block != block_) {
            finish();
            block_ = block;
            for (std::size_t i = 0; i < PackedStarts::blockSlots; ++i)
                values_[i] = index_.starts_.get(block * PackedStarts::blockSlots + i);
        }
        values_[j % PackedStarts::blockSlots] = value;
    }
    // Sets every slot of [from, to) to the slot `by` further on (behind,
    // where `by` is negative) plus `change`: ascending when it reads ahead,
    // descending when behind, so that no slot is read after it is written.
    // A block written whole is not read first, and where the slots it takes
    // lie in narrow blocks it is copied in 16 bits (`PackedStarts::copy`).
    void move(std::size_t from, std::size_t to, std::ptrdiff_t by, std::uint32_t change) {
        constexpr std::size_t slots = PackedStarts::blockSlots;
        if (from >= to) return;
        const bool ascending = by > 0;
        const auto source = [by](std::size_t j) {
            return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) + by);
        };
        const std::size_t firstBlock = from / slots, lastBlock = (to - 1) / slots;
        for (std::size_t n = 0; n <= lastBlock - firstBlock; ++n) {
            const std::size_t block = ascending ? firstBlock + n : lastBlock - n;
            const std::size_t a = std::max(from, block * slots), b = std::min(to, (block + 1) * slots);
            if (b - a < slots) {
                if (ascending)
                    for (std::size_t j = a; j < b; ++j)
                        set(j, get(source(j)) + change);
                else
                    for (std::size_t j = b; j-- > a;)
                        set(j, get(source(j)) + change);
                continue;
            }
            finish();
            if (index_.starts_.copy(block, source(a), change)) continue;
            // The values are read from the block before it is stored.
            for (std::size_t i = 0; i < slots; ++i)
                values_[i] = index_.starts_.get(source(a + i)) + change;
            block_ = block;
        }
    }
    // Adds `change` to the slots [from, to).
    void add(std::size_t from, std::size_t to, std::uint32_t change) {
        constexpr std::size_t slots = PackedStarts::blockSlots;
        std::size_t j = from;
        for (; j < to && j % slots != 0; ++j)
            set(j, get(j) + change);
        finish();
        for (; j + slots <= to; j += slots)
            index_.starts_.addToBlock(j / slots, change);
        for (; j < to; ++j)
            set(j, get(j) + change);
    }
    void finish() {
        if (block_ == none) return;
        // Most blocks hold a start in every slot.
        const std::size_t first = block_ * PackedStarts::blockSlots, last = first + PackedStarts::blockSlots;
        const std::size_t gapEnd = index_.shiftFrom_ + index_.gap_;
        if (last <= index_.shiftFrom_ || (first >= gapEnd && last <= index_.used_))
            index_.starts_.store(block_, values_, [](std::size_t) { return true; });
        else
            index_.starts_.store(block_, values_, [this](std::size_t j) { return index_.holds(j); });
        block_ = none;
    }

  private:
    static constexpr std::size_t none = ~std::size_t{0};
    LineIndex& index_;
    std::size_t block_ = none;
    std::uint32_t values_[PackedStarts::blockSlots];
};

void LineIndex::rebuild(std::u16string_view text) { rebuildFrom(text); }

void LineIndex::rebuild(const ChunkedText& text) { rebuildFrom(text); }

template <typename Text> void LineIndex::rebuildFrom(const Text& text) {
    constexpr std::size_t slots = PackedStarts::blockSlots;
    shift_ = 0;
    gap_ = 0;
    // Each piece counts its line feeds, then writes its starts where the
    // counts before it say: one allocation, no copies. A small text is one
    // piece, read on this thread.
    const std::size_t n = text.size() < parallelUnits ? 1 : pieces;
    std::size_t bounds[pieces + 1];
    for (std::size_t k = 0; k <= n; ++k)
        bounds[k] = text.size() * k / n;
    std::size_t counts[pieces] = {};
    const auto onPieces = [&](auto&& each) {
        if (n == 1) return each(std::size_t{0});
        std::vector<std::future<void>> running;
        for (std::size_t k = 0; k < n; ++k)
            running.push_back(std::async(std::launch::async, [&, k] { each(k); }));
        for (auto& r : running)
            r.get();
    };
    onPieces([&](std::size_t k) {
        std::size_t found = 0;
        eachLineFeed(text, bounds[k], bounds[k + 1], [&](std::int64_t) { ++found; });
        counts[k] = found;
    });
    std::size_t total = 1;
    std::size_t at[pieces + 1];
    for (std::size_t k = 0; k < n; ++k) {
        at[k] = total;
        total += counts[k];
    }
    at[n] = total;
    used_ = total;
    shiftFrom_ = total;
    // Room for lines to come: the first new line would otherwise move the
    // whole index to a new allocation while the key waits. The gap takes
    // half, reserved; the other half stays past the last start for edits
    // near the end.
    starts_.reset(total + total / 64 + 64, total / 64 + 2 * slots);
    // A block lying wholly in one piece is packed by it; the few slots of
    // the blocks that pieces share are kept aside and packed afterwards.
    struct Shared {
        std::size_t slot;
        std::uint32_t value;
    };
    std::vector<Shared> shared[pieces];
    const auto holds = [this](std::size_t j) { return j < used_; };
    onPieces([&](std::size_t k) {
        const std::size_t from = k == 0 ? 0 : at[k], to = at[k + 1];
        // Blocks [ownFirst, ownLast) lie wholly within [from, to).
        const std::size_t ownFirst = (from + slots - 1) / slots;
        const std::size_t ownLast = std::max(ownFirst, (k + 1 == n ? to + slots - 1 : to) / slots);
        std::uint32_t values[slots] = {};
        std::size_t slot = from;
        // A block that is not narrow is packed afterwards too: the wide
        // blocks' store is common to the pieces.
        const auto keep = [&](std::size_t block) {
            if (starts_.storeNarrow(block, values, holds)) return;
            for (std::size_t i = 0; i < slots && block * slots + i < used_; ++i)
                shared[k].push_back({block * slots + i, values[i]});
        };
        const auto put = [&](std::uint32_t value) {
            const std::size_t block = slot / slots;
            if (block >= ownFirst && block < ownLast) {
                values[slot % slots] = value;
                if (slot % slots == slots - 1) keep(block);
            } else {
                shared[k].push_back({slot, value});
            }
            ++slot;
        };
        if (k == 0) put(0);
        eachLineFeed(text, bounds[k], bounds[k + 1],
                     [&](std::int64_t start) { put(static_cast<std::uint32_t>(start)); });
        // The last piece's last block ends in room for starts to come.
        if (k + 1 == n && slot % slots != 0 && slot / slots >= ownFirst && slot / slots < ownLast)
            keep(slot / slots);
    });
    Writer writer(*this);
    for (std::size_t k = 0; k < n; ++k)
        for (const Shared& s : shared[k])
            writer.set(s.slot, s.value);
    writer.finish();
}

std::size_t LineIndex::after(std::int64_t offset) const {
    // Ascending as stored before the gap, and ascending as read after it
    // (stored, they may wrap around).
    const std::size_t from = shiftFrom_ + gap_;
    std::size_t lo, hi;
    const auto below = [&](std::size_t j) {
        return j < shiftFrom_ ? std::int64_t{starts_.get(j)} <= offset : shifted(starts_.get(j)) <= offset;
    };
    if (from < used_ && below(from)) {
        lo = from + 1;
        hi = used_;
    } else {
        lo = 0;
        hi = shiftFrom_;
    }
    // The blocks wholly within [lo, hi) are searched first, by their first
    // starts, read without their slots: the first whose first start is
    // after `offset` and the one before it leave less than a block to search.
    constexpr std::size_t slots = PackedStarts::blockSlots;
    const std::size_t whole = (lo + slots - 1) / slots, wholeEnd = hi / slots;
    std::size_t bl = whole, bh = wholeEnd;
    while (bl < bh) {
        const std::size_t mid = bl + (bh - bl) / 2;
        const std::uint32_t first = starts_.first(mid);
        if ((mid * slots < shiftFrom_ ? std::int64_t{first} : shifted(first)) <= offset)
            bl = mid + 1;
        else
            bh = mid;
    }
    if (bl > whole) lo = std::max(lo, (bl - 1) * slots + 1);
    if (bl < wholeEnd) hi = std::min(hi, bl * slots);
    // The first slot of [lo, hi) whose start is after `offset`.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo >= from ? lo - gap_ : lo;
}

std::vector<std::int64_t> LineIndex::starts() const {
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(count()));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count()); ++i)
        out.push_back(at(i));
    return out;
}

std::int64_t LineIndex::line(std::int64_t offset) const {
    return std::max<std::int64_t>(static_cast<std::int64_t>(after(offset)), 1);
}

std::int64_t LineIndex::start(std::int64_t number) const {
    number = std::clamp<std::int64_t>(number, 1, count());
    return at(static_cast<std::size_t>(number - 1));
}

std::int64_t LineIndex::end(std::int64_t number, std::int64_t textLength) const {
    if (number >= count()) return textLength;
    return at(static_cast<std::size_t>(std::max<std::int64_t>(number, 1)));
}

void LineIndex::moveGap(std::size_t to) {
    // The starts that cross the gap take the shift or give it back. The
    // gap is set first, so that the blocks written are packed leaving out
    // the slots it will hold.
    const std::size_t from = shiftFrom_;
    shiftFrom_ = to;
    Writer writer(*this);
    const auto shift = static_cast<std::uint32_t>(shift_);
    if (gap_ == 0) {
        // No start changes its slot (the first edit after a rebuild): only
        // their values change.
        if (to > from)
            writer.add(from, to, shift);
        else
            writer.add(to, from, std::uint32_t{0} - shift);
    } else if (to > from)
        writer.move(from, to, static_cast<std::ptrdiff_t>(gap_), shift);
    else
        writer.move(to + gap_, from + gap_, -static_cast<std::ptrdiff_t>(gap_), std::uint32_t{0} - shift);
    writer.finish();
}

void LineIndex::widenGap(std::size_t units) {
    constexpr std::size_t slots = PackedStarts::blockSlots;
    if (gap_ >= units) return;
    // Room in proportion to the lines, so that widening is rare; whole
    // blocks are added at the first block boundary after the gap, and the
    // starts between the gap and that boundary moved past them.
    const std::size_t wider = std::max(units, used_ / 64 + 64);
    const std::size_t added = (wider - gap_ + slots - 1) / slots * slots;
    const std::size_t end = shiftFrom_ + gap_;
    const std::size_t boundary = (end + slots - 1) / slots * slots;
    starts_.insertBlocks(boundary / slots, added / slots);
    gap_ += added;
    used_ += added;
    Writer writer(*this);
    for (std::size_t j = boundary; j-- > end;)
        writer.set(j + added, writer.get(j));
    writer.finish();
}

void LineIndex::replace(std::int64_t a, std::int64_t b, std::u16string_view inserted) {
    const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - (b - a);
    const std::size_t lo = after(a), hi = after(b);
    std::size_t added = 0;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        added += inserted[i] == u'\n' ? 1 : 0;
    if (replaceNearTheEnd(a, lo, hi, delta, inserted, added)) return;
    // The gap goes to `hi`, the first start after the edit; the starts of
    // the old range, before it, go into the gap, and the new lines' starts
    // come out of it.
    moveGap(hi);
    shiftFrom_ = lo;
    gap_ += hi - lo;
    shift_ += delta;
    widenGap(added);
    const std::size_t first = shiftFrom_;
    shiftFrom_ += added;
    gap_ -= added;
    Writer writer(*this);
    std::size_t at = first;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n')
            writer.set(at++, static_cast<std::uint32_t>(a + static_cast<std::int64_t>(i) + 1));
    writer.finish();
}

bool LineIndex::replaceNearTheEnd(std::int64_t a, std::size_t lo, std::size_t hi, std::int64_t delta,
                                  std::u16string_view inserted, std::size_t added) {
    const std::size_t lines = static_cast<std::size_t>(count());
    if (lo <= shiftFrom_ || lines - hi >= hi - shiftFrom_) return false;
    const std::size_t removed = hi - lo;
    if (added > removed && starts_.size() - used_ < added - removed) return false;
    // Stored after the gap, the starts read with shift_ added: the new ones
    // are stored without it, and those after the edit take its change of
    // length themselves, moved to their new slots.
    const std::size_t from = hi + gap_, oldUsed = used_;
    used_ = used_ + added - removed;
    Writer writer(*this);
    const auto change = static_cast<std::uint32_t>(delta);
    if (added > removed) {
        const std::size_t by = added - removed;
        writer.move(from + by, oldUsed + by, -static_cast<std::ptrdiff_t>(by), change);
    } else if (removed > added) {
        const std::size_t by = removed - added;
        writer.move(from - by, oldUsed - by, static_cast<std::ptrdiff_t>(by), change);
    } else {
        // No start changes its slot (a letter typed): a block held whole
        // moves by moving its base.
        writer.add(from, oldUsed, change);
    }
    std::size_t at = lo + gap_;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n')
            writer.set(at++, static_cast<std::uint32_t>(a + static_cast<std::int64_t>(i) + 1 - shift_));
    writer.finish();
    return true;
}

} // namespace quivane
