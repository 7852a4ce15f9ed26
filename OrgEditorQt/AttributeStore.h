#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgEditorQt/BlockVector.h"
#include "OrgEditorQt/LineIndex.h"
#include "OrgEditorQt/TextAttributes.h"

namespace quivane {

// The display attributes of a text, kept per line as sorted runs of interned
// attribute ids (and one paragraph style id per line). Offsets in runs are
// relative to their line, so an edit only touches the lines it changes. It
// never reads the text itself: callers pass the line index they keep. The
// runs of all lines share blocks of a fixed size, each line's in one place
// of one block: a line costs a few words, not an allocation of its own, and
// a text styled whole never makes the runs of every line move to a larger
// array, nor holds room it grew into and does not use. A short line of few
// runs keeps them in half or a quarter of the bytes (see Line), one of one or two runs (most
// lines: one style, then the line feed's) keeps them in its own record, and
// that record is two words.
class AttributeStore {
public:
    using AttrId = std::uint32_t;
    static constexpr AttrId base = 0; // default-constructed TextAttributes

    struct Run {
        std::int64_t start = 0; // absolute offset
        std::int64_t end = 0;
        AttrId attributes = base;
        bool operator==(const Run&) const = default;
    };

    AttributeStore();

    // Empties everything for a text of `lineCount` lines.
    void reset(std::int64_t lineCount);

    AttrId intern(const TextAttributes& attributes);
    const TextAttributes& attributes(AttrId id) const { return table_[id]; }
    std::uint32_t internParagraph(const ParagraphStyle& style);
    const ParagraphStyle& paragraph(std::uint32_t id) const { return paragraphs_[id]; }

    // Replaces the attributes of a range (clamped to the text).
    void set(const LineIndex& lines, std::int64_t textLength, std::int64_t start, std::int64_t end, AttrId id);
    // Changes the attributes of every run piece in a range through `change`.
    void modify(const LineIndex& lines, std::int64_t textLength, std::int64_t start, std::int64_t end,
                const std::function<void(TextAttributes&)>& change);
    void setParagraph(const LineIndex& lines, std::int64_t start, std::int64_t end, std::uint32_t style);

    AttrId at(const LineIndex& lines, std::int64_t offset) const;
    std::uint32_t paragraphOf(std::int64_t line) const; // 1-based line
    // What one 1-based line shows, to tell whether a restyle changed it: its
    // runs (starts relative to the line) and its paragraph style.
    struct LineLook {
        std::vector<std::pair<std::int32_t, AttrId>> runs;
        std::uint32_t paragraph = 0;
        bool operator==(const LineLook&) const = default;
    };
    LineLook look(std::int64_t line) const;
    // What the line shows of [from, to) (absolute offsets) only: the
    // attributes holding at each place there, as runs clipped to it. Where
    // nothing outside that stretch changed (see changedExtent), the line
    // looks as before if this does: a huge line is compared by the stretch
    // restyled, not by all its runs.
    std::vector<Run> lookWithin(const LineIndex& lines, std::int64_t textLength, std::int64_t line, std::int64_t from,
                                std::int64_t to) const {
        return lineRuns(lines, textLength, line, from, to);
    }
    // From watchChanges on, the least start and greatest end of the ranges
    // whose attributes were changed (start > end when none were).
    void watchChanges() { changedExtent_ = {INT64_MAX, INT64_MIN}; }
    std::pair<std::int64_t, std::int64_t> changedExtent() const { return changedExtent_; }
    // The runs of one 1-based line, covering it wholly, in order.
    std::vector<Run> lineRuns(const LineIndex& lines, std::int64_t textLength, std::int64_t line) const;
    // The same for the part [from, to) of the line only (absolute offsets),
    // found by bisection: a piece of a huge line costs its own runs.
    std::vector<Run> lineRuns(const LineIndex& lines, std::int64_t textLength, std::int64_t line, std::int64_t from,
                              std::int64_t to) const;
    // Calls `visit(Run)` for every run of the text whose attributes are not
    // the base ones, in order, without building lists on the way.
    template <typename Visit>
    void forEachStyledRun(const LineIndex& lines, std::int64_t textLength, Visit&& visit) const;

    // Until closeWindow, changes within [start, end) of the range's line of
    // the most runs are made on a copy of that stretch's runs, put back into
    // the line once: styling a stretch of a line of a million runs then
    // costs the stretch's runs and, pass after pass over it, one move of
    // each, instead of a move of every run after it at each change. A change
    // that reaches past the window on its line closes it first; changes on
    // other lines are made there. Nothing is opened on a line of few runs.
    // The runs are read only once the window is closed.
    void openWindow(const LineIndex& lines, std::int64_t textLength, std::int64_t start, std::int64_t end);
    void closeWindow();

    // Follows an edit: [a, b) of the old text became `newLength` units.
    // `firstLine` is the old line holding a and `oldStarts` the old starts of
    // the lines from it to the line holding b; `after` is the index after the
    // edit. Inserted text takes the base attributes (the typing attributes).
    void replace(std::int64_t firstLine, const std::vector<std::int64_t>& oldStarts, const LineIndex& after,
                 std::int64_t a, std::int64_t b, std::int64_t newLength);

    // Incremented by every change of attributes or text.
    std::uint64_t generation() const { return generation_; }
    std::size_t lineCount() const { return lines_.size(); }
    std::size_t bytesUsed() const;
    // Where bytesUsed goes: the line records, the blocks of runs, and the
    // part of those blocks no line holds.
    struct Footprint {
        std::size_t records = 0;
        std::size_t runs = 0;
        std::size_t unusedRuns = 0;
        std::size_t shared = 0; // the looks lines share, and their table
    };
    Footprint footprint() const;

private:
    struct LocalRun {
        std::int32_t start; // relative to the line start
        AttrId attributes;
    };
    // A line's runs lie in its place either wide, one LocalRun each, or
    // narrow, two to a LocalRun (each a 16-bit start and a 16-bit id packed
    // in one of its words): most lines are short, of few runs and of the
    // first attributes interned, and take half the room so. Narrow runs
    // that each start at most 255 units after the one before and take one
    // of the first 256 ids lie tiny, four to a LocalRun (the distance and
    // the id, a byte each, in each half of its words): a styled text's
    // lines of several runs are mostly such, and take a quarter. A line of
    // `windowRuns` runs or more is always wide, so that windows, bisection
    // and moves in place work on its runs where they lie; a narrow line is
    // read through a copy of its few runs.
    //
    // A line's record is two words: its place, and its paragraph style with
    // its form and a few bits more. The forms: no runs (all base); held, one
    // or two narrow runs in the record and no place (most lines of a styled
    // text show one style up to the line feed and the base one after it, and
    // a place would cost them as much again as the record): the first run's
    // id in `small`, the second run packed as a narrow one in `first` (0 for
    // none, as no second run starts at 0); narrow in a place, its count
    // (below windowRuns), whether tiny, and its spare places in `small`; wide in a place
    // whose first cell is a header holding its count (in `start`) and its
    // spare places (in `attributes`), its runs after it. How many places
    // past its runs a place holds is its spare; a narrow place holding more
    // than maxSpare is cut to that, the rest counted unused.
    //
    // A narrow line may instead share its runs: thousands of headings, or
    // planning lines, look alike to the unit, and one copy of their runs
    // serves them all. Its spare is then `sharedSpare` and its place is an
    // entry of the shared looks (see Shared), never written again: a change
    // gives the line runs of its own or another shared entry.
    struct Line {
        std::uint32_t first = 0; // its place (see at), or a held line's second run
        std::uint16_t paragraph = 0;
        std::uint16_t form : 2 = 0;
        std::uint16_t small : 14 = 0;
    };
    static_assert(sizeof(Line) == 8);
    static constexpr std::uint16_t noRuns = 0, heldRuns = 1, narrowRuns = 2, wideRuns = 3;
    static constexpr std::size_t maxSpare = 0x7E;
    static constexpr std::size_t sharedSpare = 0x7F;
    // A narrow line's `small`: its count, the bit saying its runs are tiny, its spare.
    static constexpr std::size_t countBits = 6;
    static constexpr std::uint16_t tinyBit = 1u << countBits;
    static constexpr std::size_t spareShift = countBits + 1;
    static constexpr std::uint32_t heldIds = 1u << 14; // the first run's ids a held line takes
    static bool placed(const Line& line) { return line.form >= narrowRuns; }
    static bool shared(const Line& line) {
        return line.form == narrowRuns && (line.small >> spareShift) == sharedSpare;
    }
    std::size_t countOf(const Line& line) const {
        switch (line.form) {
        case heldRuns: return line.first == 0 ? 1 : 2;
        case narrowRuns: return line.small & ((1u << countBits) - 1);
        case wideRuns: return static_cast<std::uint32_t>(at(line.first)->start);
        default: return 0;
        }
    }
    // The cells its runs take in its place, a wide line's header included.
    std::size_t cellsOf(const Line& line) const {
        if (line.form == narrowRuns) {
            const std::size_t perCell = (line.small & tinyBit) ? 4 : 2;
            return (countOf(line) + perCell - 1) / perCell;
        }
        return line.form == wideRuns ? 1 + countOf(line) : 0;
    }
    // A line sharing its runs holds no place of its own.
    std::size_t roomOf(const Line& line) const {
        if (shared(line)) return 0;
        if (line.form == narrowRuns) return cellsOf(line) + (line.small >> spareShift);
        return line.form == wideRuns ? cellsOf(line) + at(line.first)->attributes : 0;
    }
    // Where a wide line's runs lie.
    LocalRun* wideRunsOf(const Line& line) const { return at(line.first) + 1; }
    void setWideCount(const Line& line, std::size_t count) {
        at(line.first)->start = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
    }
    // Writes runs into the line's place, `perCell` to a LocalRun (see
    // runsPerCell), setting its form and count; its spare is set after.
    void putRuns(Line& line, const LocalRun* runs, std::size_t count, std::size_t perCell);
    // Gives a line a place of `room`, the part past maxSpare counted unused.
    void setRoom(Line& line, std::size_t room);
    // How many of these runs may lie in a LocalRun: 4 tiny, 2 narrow, 1 wide.
    static std::size_t runsPerCell(const LocalRun* runs, std::size_t count);
    static void store(LocalRun* place, const LocalRun* runs, std::size_t count, std::size_t perCell);
    static LocalRun narrowRun(const LocalRun* place, std::size_t i) {
        const LocalRun& two = place[i >> 1];
        const std::uint32_t packed = (i & 1) ? two.attributes : static_cast<std::uint32_t>(two.start);
        return {static_cast<std::int32_t>(packed & 0xFFFF), packed >> 16};
    }
    // The distance from the run before and the id of tiny run i.
    static std::pair<std::int32_t, AttrId> tinyRun(const LocalRun* place, std::size_t i) {
        const LocalRun& four = place[i >> 2];
        const std::uint32_t word = (i & 2) ? four.attributes : static_cast<std::uint32_t>(four.start);
        const std::uint32_t packed = (word >> ((i & 1) * 16)) & 0xFFFF;
        return {static_cast<std::int32_t>(packed & 0xFF), packed >> 8};
    }
    // The runs of a line: where they lie when wide, else copied into
    // `buffer` (of windowRuns runs).
    const LocalRun* runsOf(const Line& line, LocalRun* buffer) const;

    void apply(const LineIndex& lines, std::int64_t textLength, std::int64_t start, std::int64_t end,
               const std::function<AttrId(AttrId)>& map);
    static void normalise(std::vector<LocalRun>& runs);
    void applyInWindow(std::int32_t a, std::int32_t b, const std::function<AttrId(AttrId)>& map);
    // Fills `out` with the runs [w0, w1) of `runs` made again around [a, b)
    // mapped by `map` (the last run reaching `end`), and returns w0 and w1:
    // the runs that meet the range and one more on each side.
    static std::pair<std::size_t, std::size_t> remake(const LocalRun* runs, std::size_t count, std::int32_t a,
                                                      std::int32_t b, std::int32_t end,
                                                      const std::function<AttrId(AttrId)>& map,
                                                      std::vector<LocalRun>& out);
    // The index of the first of `count` runs that starts at `offset` or later.
    static std::size_t firstFrom(const LocalRun* runs, std::size_t count, std::int32_t offset);
    // The fewest runs a line has for a window to open on it.
    static constexpr std::uint32_t windowRuns = 64;
    // Merges remade runs whose neighbours outside were merged already.
    static void mergeRemade(std::vector<LocalRun>& out);
    // Places are numbered across the blocks, a block taking the numbers of
    // one or more slots of 2^blockShift; a place of more runs than a slot
    // holds gets a block of its own.
    static constexpr std::size_t blockShift = 14;
    static constexpr std::size_t slotRuns = std::size_t{1} << blockShift;
    LocalRun* at(std::uint32_t place) const { return slots_[place >> blockShift] + (place & (slotRuns - 1)); }
    // A place of `room` runs after the last one, in the last block when it
    // fits there, else in a new one.
    std::uint32_t place(std::size_t room);
    // Gives a line these runs: in its own place when they fit, else in a new
    // one at the end (with room to grow), the old place left unused.
    void setRuns(Line& line, const LocalRun* runs, std::size_t count);
    // Gives a wide line its first `headRuns` runs, where they lie, and then
    // these: in its place while they fit, else in a new one.
    void keepHead(Line& line, std::size_t headRuns, const LocalRun* more, std::size_t count);
    // Whether a wide line's place holds `cells` (its header included), made
    // larger where it lies when it is the last place and of more than a
    // slot. Growing moves its runs: pointers into it are stale after.
    bool holdsWide(Line& line, std::size_t cells);
    // Makes the line share these narrow runs, when the shared looks have
    // room for them or hold them already.
    bool share(Line& line, const LocalRun* runs, std::size_t count, std::size_t perCell);
    // Moves every line's runs together once half the places are unused.
    void compactRuns();
    // Moves the runs of the lines given places in the last block since
    // `packFrom_` together, over the places they left there, before the
    // next block is taken.
    void packRecent();

    // The memory of one block. One of more than a slot (a huge line's
    // runs) is a mapping of its own where the system gives one, so that it
    // grows without a second copy of its runs beside the first: a line of
    // millions of runs, styled a stretch after another, was copied whole
    // to a larger place each time it outgrew its own, its old place held
    // until the next compaction, for hundreds of megabytes at its peak.
    class Block {
    public:
        explicit Block(std::size_t slots);
        Block(Block&& other) noexcept
            : runs_(std::exchange(other.runs_, nullptr)), slots_(std::exchange(other.slots_, 0)),
              mapped_(other.mapped_) {}
        Block& operator=(Block&& other) noexcept {
            std::swap(runs_, other.runs_);
            std::swap(slots_, other.slots_);
            std::swap(mapped_, other.mapped_);
            return *this;
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block();
        LocalRun* runs() const { return runs_; }
        // Makes the block `slots` long, its runs kept (perhaps elsewhere);
        // false where it cannot grow so.
        bool grow(std::size_t slots);

    private:
        LocalRun* runs_ = nullptr;
        std::size_t slots_ = 0;
        bool mapped_ = false;
    };

    BlockVector<Line> lines_; // one for each line, in blocks (see BlockVector)
    std::vector<Block> blocks_;
    std::size_t lastBlockFrom_ = 0; // the number of the last block's first place
    std::vector<LocalRun*> slots_; // the start of each slot, within its block
    std::size_t end_ = 0;          // the number of the first place not given
    std::size_t unusedRuns_ = 0;
    // The lines given places from `packFrom_` on (all in the last block), in
    // the order they were given. Styling gives a new line its runs a piece
    // at a time, the line moving as it grows; what it leaves in the block
    // is packed away instead of staying unused until a compaction.
    std::vector<std::uint32_t> recent_;
    std::size_t packFrom_ = 0;
    // The shared looks: entries of a header cell (the count and tiny bit of
    // its lines' `small`) and the cells of their runs, one after another,
    // and a table finding an entry by what it holds. Entries are only
    // added, up to maxSharedCells; past that lines keep places of their own.
    struct Shared {
        std::vector<LocalRun> cells;
        struct Hash {
            const std::vector<LocalRun>* cells;
            std::size_t operator()(std::uint32_t entry) const;
        };
        struct Equal {
            const std::vector<LocalRun>* cells;
            bool operator()(std::uint32_t a, std::uint32_t b) const;
        };
        std::unordered_set<std::uint32_t, Hash, Equal> entries{0, Hash{&cells}, Equal{&cells}};
        static std::size_t cellsOf(const LocalRun& header);
    };
    static constexpr std::size_t maxSharedCells = std::size_t{1} << 18;
    // On the heap, so that the table's view of the cells survives a move.
    std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
    std::size_t sharedBytes() const;
    std::vector<TextAttributes> table_;
    std::unordered_map<TextAttributes, AttrId, TextAttributesHash> ids_;
    std::vector<ParagraphStyle> paragraphs_;
    std::uint64_t generation_ = 0;
    std::pair<std::int64_t, std::int64_t> changedExtent_{INT64_MAX, INT64_MIN};
    std::vector<LocalRun> scratch_; // the runs of the line being changed
    // The open window: its 1-based line (0 when none), its ends relative to
    // the line, the line's length, and the runs of [windowStart_,
    // windowEnd_), the first starting at windowStart_: those before the gap
    // ascending in the head, those after it descending in the tail.
    std::int64_t windowLine_ = 0;
    std::int32_t windowStart_ = 0;
    std::int32_t windowEnd_ = 0;
    std::int32_t windowLineLength_ = 0;
    std::vector<LocalRun> windowHead_;
    std::vector<LocalRun> windowTail_;
    std::vector<LocalRun> windowPiece_; // the runs a change takes out
};

template <typename Visit>
void AttributeStore::forEachStyledRun(const LineIndex& lines, std::int64_t textLength, Visit&& visit) const {
    const auto count = std::min<std::int64_t>(lines.count(), static_cast<std::int64_t>(lines_.size()));
    // The records are read a block's run at a time, through a pointer.
    const Line* next = nullptr;
    std::size_t left = 0;
    for (std::int64_t l = 1; l <= count; ++l) {
        if (left == 0) std::tie(next, left) = lines_.span(static_cast<std::size_t>(l - 1));
        const Line& line = *next++;
        --left;
        const std::size_t runCount = countOf(line);
        if (runCount == 0) continue;
        LocalRun buffer[windowRuns];
        const LocalRun* runs = runsOf(line, buffer);
        const std::int64_t ls = lines.start(l), le = lines.end(l, textLength);
        for (std::size_t i = 0; i < runCount; ++i) {
            if (runs[i].attributes == base) continue;
            const std::int64_t s = ls + runs[i].start;
            const std::int64_t e = std::min(i + 1 < runCount ? ls + runs[i + 1].start : le, le);
            if (s < e) visit(Run{s, e, runs[i].attributes});
        }
    }
}

} // namespace quivane
