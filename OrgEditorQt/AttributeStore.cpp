#include "OrgEditorQt/AttributeStore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

namespace {

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

std::size_t floatBits(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Moves n runs from `from` to `to` (the two may overlap) and their starts by
// `delta`, in one pass. The runs after a letter typed early in a line of
// millions of runs were moved by a memmove and then read and written again
// for their starts: two passes over a few hundred megabytes. Eight runs are
// read before any of them is written, walking away from the side the runs
// move to, so that no write lands on a run not read yet.
template <typename Run> void moveShifted(Run* to, const Run* from, std::size_t n, std::int32_t delta) {
    if (to == from && delta == 0) return;
    const auto one = [&](std::size_t k) { to[k] = {from[k].start + delta, from[k].attributes}; };
#if defined(__SSE2__)
    static_assert(sizeof(Run) == 8 && offsetof(Run, start) == 0);
    // A run's start is the low word of its eight bytes.
    const __m128i add = _mm_set_epi32(0, delta, 0, delta);
    const auto eight = [&](std::size_t k) {
        const auto* in = reinterpret_cast<const __m128i*>(from + k);
        auto* out = reinterpret_cast<__m128i*>(to + k);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, _mm_add_epi32(a, add));
        _mm_storeu_si128(out + 1, _mm_add_epi32(b, add));
        _mm_storeu_si128(out + 2, _mm_add_epi32(c, add));
        _mm_storeu_si128(out + 3, _mm_add_epi32(d, add));
    };
#else
    const auto eight = [&](std::size_t k) {
        Run read[8];
        std::copy(from + k, from + k + 8, read);
        for (std::size_t i = 0; i < 8; ++i) to[k + i] = {read[i].start + delta, read[i].attributes};
    };
#endif
    if (to > from) {
        std::size_t k = n;
        for (; k >= 8; k -= 8) eight(k - 8);
        while (k > 0) one(--k);
    } else {
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8) eight(k);
        for (; k < n; ++k) one(k);
    }
}

} // namespace

std::size_t TextAttributesHash::operator()(const TextAttributes& a) const noexcept {
    std::size_t h = static_cast<std::size_t>(a.font);
    h = mix(h, floatBits(a.pixelSize));
    h = mix(h, (a.bold ? 1u : 0u) | (a.italic ? 2u : 0u) | (a.underline ? 4u : 0u) | (a.strikeThrough ? 8u : 0u) |
                   (a.collapsed ? 16u : 0u) | (a.foreground.set ? 32u : 0u) | (a.background.set ? 64u : 0u) |
                   (a.misspelled ? 128u : 0u));
    h = mix(h, (static_cast<std::size_t>(a.foreground.light) << 32) ^ a.foreground.dark);
    h = mix(h, (static_cast<std::size_t>(a.background.light) << 32) ^ a.background.dark);
    h = mix(h, floatBits(a.baselineOffset));
    h = mix(h, std::hash<std::u16string>{}(a.entityDisplay));
    h = mix(h, floatBits(a.kern));
    h = mix(h, std::hash<const void*>{}(a.image.get()) ^ (std::hash<const void*>{}(a.latex.get()) << 1));
    return h;
}

AttributeStore::AttributeStore() {
    table_.emplace_back();
    ids_.emplace(table_.front(), base);
    paragraphs_.emplace_back();
    lines_.assign(1, Line{});
}

AttributeStore::Block::Block(std::size_t slots) : slots_(slots) {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    if (slots > 1) {
        void* mapped = mmap(nullptr, (slots << blockShift) * sizeof(LocalRun), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        runs_ = static_cast<LocalRun*>(mapped);
        mapped_ = true;
        return;
    }
#endif
    runs_ = new LocalRun[slots << blockShift];
}

AttributeStore::Block::~Block() {
    if (!runs_) return;
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    if (mapped_) {
        munmap(runs_, (slots_ << blockShift) * sizeof(LocalRun));
        return;
    }
#endif
    delete[] runs_;
}

bool AttributeStore::Block::grow(std::size_t slots) {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    const std::size_t had = (slots_ << blockShift) * sizeof(LocalRun), bytes = (slots << blockShift) * sizeof(LocalRun);
    // The system moves a mapping's pages to a larger place without copying
    // them; a block of one slot is copied once into a mapping.
    void* grown = MAP_FAILED;
    if (mapped_) {
        grown = mremap(runs_, had, bytes, MREMAP_MAYMOVE);
    } else {
        grown = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown != MAP_FAILED) {
            std::memcpy(grown, runs_, had);
            delete[] runs_;
        }
    }
    if (grown == MAP_FAILED) return false;
    runs_ = static_cast<LocalRun*>(grown);
    slots_ = slots;
    mapped_ = true;
    return true;
#else
    (void)slots;
    return false;
#endif
}

bool AttributeStore::holdsWide(Line& line, std::size_t cells) {
    const std::size_t room = roomOf(line);
    if (cells <= room) return true;
    // Only a line of more than a slot's runs grows so, and only while
    // nothing lies after its place: the blocks' slots are numbered in order.
    if (cells <= slotRuns || blocks_.empty() || line.first < lastBlockFrom_ || line.first + room != end_)
        return false;
    // Room to spare, as a line that moves gets: a stretch added at a time.
    const std::size_t grown = cells + cells / 2 + 2;
    if (line.first + grown > UINT32_MAX) return false;
    const std::size_t slots = (line.first + grown - lastBlockFrom_ + slotRuns - 1) >> blockShift;
    const std::size_t firstSlot = lastBlockFrom_ >> blockShift;
    if (slots > slots_.size() - firstSlot) {
        if (!blocks_.back().grow(slots)) return false;
        slots_.resize(firstSlot);
        for (std::size_t i = 0; i < slots; ++i)
            slots_.push_back(blocks_.back().runs() + (i << blockShift));
    }
    end_ = line.first + grown;
    setRoom(line, grown);
    return true;
}

void AttributeStore::reset(std::int64_t lineCount) {
    windowLine_ = 0;
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(lineCount, 1));
    lines_.assign(count, Line{});
    blocks_.clear();
    slots_.clear();
    end_ = 0;
    lastBlockFrom_ = 0;
    unusedRuns_ = 0;
    recent_.clear();
    packFrom_ = 0;
    shared_ = std::make_unique<Shared>();
    ++generation_;
}

void AttributeStore::packRecent() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> live; // (place, line)
    for (const std::uint32_t i : recent_) {
        const Line& line = lines_[i];
        if (roomOf(line) > 0 && line.first >= packFrom_ && line.first < end_)
            live.emplace_back(line.first, i);
    }
    // A line given several places is listed once for each; its own is the last.
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
    std::size_t to = packFrom_, kept = 0;
    for (const auto& [from, i] : live) {
        Line& line = lines_[i];
        kept += roomOf(line);
        const std::size_t cells = cellsOf(line);
        // A line of no runs left with room only keeps no place.
        if (cells == 0) {
            line = Line{.paragraph = line.paragraph};
            continue;
        }
        // The places only move down, each to one before it.
        if (to != from) std::copy(at(from), at(from) + cells, at(static_cast<std::uint32_t>(to)));
        line.first = static_cast<std::uint32_t>(to);
        setRoom(line, cells);
        to += cells;
    }
    // Every place from `packFrom_` on that no listed line holds was left by a
    // line that moved, and counted unused then.
    unusedRuns_ -= (end_ - packFrom_) - kept;
    end_ = to;
    recent_.clear();
    for (const auto& [from, i] : live)
        if (roomOf(lines_[i]) > 0) recent_.push_back(i);
}

std::uint32_t AttributeStore::place(std::size_t room) {
    std::size_t given = slots_.size() << blockShift;
    if (end_ + room > given && !recent_.empty()) packRecent();
    if (end_ + room > given) {
        // What is left of the last block stays unused.
        unusedRuns_ += given - end_;
        const std::size_t slots = std::max<std::size_t>(1, (room + slotRuns - 1) >> blockShift);
        blocks_.emplace_back(slots);
        for (std::size_t i = 0; i < slots; ++i)
            slots_.push_back(blocks_.back().runs() + (i << blockShift));
        end_ = given;
        lastBlockFrom_ = given;
        recent_.clear();
        packFrom_ = given;
    }
    const auto first = static_cast<std::uint32_t>(end_);
    end_ += room;
    return first;
}

std::size_t AttributeStore::runsPerCell(const LocalRun* runs, std::size_t count) {
    if (count >= windowRuns) return 1;
    bool tiny = true;
    std::int32_t before = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (runs[i].start > 0xFFFF || runs[i].attributes > 0xFFFF) return 1;
        tiny = tiny && runs[i].start >= before && runs[i].start - before <= 0xFF && runs[i].attributes <= 0xFF;
        before = runs[i].start;
    }
    return tiny ? 4 : 2;
}

void AttributeStore::store(LocalRun* place, const LocalRun* runs, std::size_t count, std::size_t perCell) {
    if (perCell == 1) {
        std::copy(runs, runs + count, place);
        return;
    }
    if (perCell == 4) {
        std::int32_t before = 0;
        std::uint32_t words[2] = {0, 0};
        for (std::size_t i = 0; i < count; ++i) {
            const auto packed = static_cast<std::uint32_t>(runs[i].start - before) | runs[i].attributes << 8;
            before = runs[i].start;
            words[(i & 2) >> 1] |= packed << ((i & 1) * 16);
            if ((i & 3) == 3 || i + 1 == count) {
                place[i >> 2] = {static_cast<std::int32_t>(words[0]), words[1]};
                words[0] = words[1] = 0;
            }
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t packed = static_cast<std::uint32_t>(runs[i].start) | (runs[i].attributes << 16);
        if (i & 1)
            place[i >> 1].attributes = packed;
        else
            place[i >> 1] = {static_cast<std::int32_t>(packed), 0};
    }
}

const AttributeStore::LocalRun* AttributeStore::runsOf(const Line& line, LocalRun* buffer) const {
    if (line.form == heldRuns) {
        buffer[0] = {0, line.small};
        if (line.first != 0) buffer[1] = {static_cast<std::int32_t>(line.first & 0xFFFF), line.first >> 16};
        return buffer;
    }
    const bool lent = shared(line);
    // A line without runs may have no place.
    if (!lent && roomOf(line) == 0) return nullptr;
    if (line.form == wideRuns) return wideRunsOf(line);
    const LocalRun* place = lent ? shared_->cells.data() + line.first + 1 : at(line.first);
    const std::size_t count = countOf(line);
    if (line.small & tinyBit) {
        std::int32_t start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [distance, id] = tinyRun(place, i);
            start += distance;
            buffer[i] = {start, id};
        }
        return buffer;
    }
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = narrowRun(place, i);
    return buffer;
}

void AttributeStore::setRoom(Line& line, std::size_t room) {
    const std::size_t spare = room - cellsOf(line);
    if (line.form == wideRuns) {
        at(line.first)->attributes = static_cast<AttrId>(spare);
        return;
    }
    const std::size_t kept = std::min(spare, maxSpare);
    line.small = static_cast<std::uint16_t>(countOf(line) | (line.small & tinyBit) | kept << spareShift);
    unusedRuns_ += spare - kept;
}

void AttributeStore::putRuns(Line& line, const LocalRun* runs, std::size_t count, std::size_t perCell) {
    if (perCell > 1) {
        if (count > 0) store(at(line.first), runs, count, perCell);
        line.form = narrowRuns;
        line.small = static_cast<std::uint16_t>(count | (perCell == 4 ? tinyBit : 0));
        return;
    }
    LocalRun* header = at(line.first);
    *header = {static_cast<std::int32_t>(static_cast<std::uint32_t>(count)), 0};
    std::copy(runs, runs + count, header + 1);
    line.form = wideRuns;
}

void AttributeStore::setRuns(Line& line, const LocalRun* runs, std::size_t count) {
    const std::size_t perCell = runsPerCell(runs, count);
    if (perCell > 1 && count > 0 && count <= 2 && runs[0].attributes < heldIds && (count == 1 || runs[1].start > 0)) {
        // Its place, if it had one, is left as a line that moves leaves it.
        unusedRuns_ += roomOf(line);
        line.form = heldRuns;
        line.small = static_cast<std::uint16_t>(runs[0].attributes);
        line.first = count > 1 ? static_cast<std::uint32_t>(runs[1].start) | (runs[1].attributes << 16) : 0;
        if (unusedRuns_ > end_ / 2 && unusedRuns_ > 64) compactRuns();
        return;
    }
    if (perCell > 1 && count > 0 && share(line, runs, count, perCell)) {
        if (unusedRuns_ > end_ / 2 && unusedRuns_ > 64) compactRuns();
        return;
    }
    if (line.form == heldRuns || shared(line)) line = Line{.paragraph = line.paragraph};
    const std::size_t cells = count == 0 ? 0 : perCell > 1 ? (count + perCell - 1) / perCell : count + 1;
    const std::size_t had = roomOf(line);
    if (cells <= had) {
        // A line all base without a place needs none.
        if (had == 0) {
            line = Line{.paragraph = line.paragraph};
            return;
        }
        putRuns(line, runs, count, perCell);
        setRoom(line, had);
        return;
    }
    // The line given the last place grows where it is while the last block
    // has room: styling gives a line its runs one piece after another, and
    // moving it at each piece would leave most of a styled text's places
    // unused until the next compaction.
    // A line of thousands of runs (one huge paragraph) also gets room to
    // spare, as one that moves does: growing it by exactly what a piece adds
    // would copy all its runs again at every piece.
    const std::size_t capacity = slots_.size() << blockShift;
    if (had > 0 && line.first >= packFrom_ && line.first + had == end_ && line.first + cells <= capacity) {
        const std::size_t room =
            cells < slotRuns / 4 ? cells : std::min(cells + cells / 2 + 2, capacity - line.first);
        putRuns(line, runs, count, perCell);
        end_ = line.first + room;
        setRoom(line, room);
        return;
    }
    // A line styled for the first time gets the room it needs; one that grew
    // gets some more, as it is being edited.
    const std::size_t room = had == 0 ? cells : cells + cells / 2 + 2;
    unusedRuns_ += had;
    // Its old place is left: packing the last block must not keep it.
    line = Line{.paragraph = line.paragraph};
    line.first = place(room);
    recent_.push_back(static_cast<std::uint32_t>(lines_.indexOf(line)));
    putRuns(line, runs, count, perCell);
    setRoom(line, room);
    if (unusedRuns_ > end_ / 2 && unusedRuns_ > 64) compactRuns();
}

std::size_t AttributeStore::Shared::cellsOf(const LocalRun& header) {
    const auto small = static_cast<std::uint32_t>(header.start);
    const std::size_t perCell = (small & tinyBit) ? 4 : 2;
    return ((small & ((1u << countBits) - 1)) + perCell - 1) / perCell;
}

std::size_t AttributeStore::Shared::Hash::operator()(std::uint32_t entry) const {
    const LocalRun* from = cells->data() + entry;
    std::size_t h = 0;
    for (std::size_t i = 0, n = 1 + Shared::cellsOf(*from); i < n; ++i)
        h = mix(h, static_cast<std::size_t>(static_cast<std::uint32_t>(from[i].start)) << 32 | from[i].attributes);
    return h;
}

bool AttributeStore::Shared::Equal::operator()(std::uint32_t a, std::uint32_t b) const {
    const LocalRun* x = cells->data() + a;
    const LocalRun* y = cells->data() + b;
    if (x->start != y->start) return false;
    for (std::size_t i = 1, n = 1 + Shared::cellsOf(*x); i < n; ++i)
        if (x[i].start != y[i].start || x[i].attributes != y[i].attributes) return false;
    return true;
}

bool AttributeStore::share(Line& line, const LocalRun* runs, std::size_t count, std::size_t perCell) {
    Shared& looks = *shared_;
    const std::size_t cells = (count + perCell - 1) / perCell;
    // The runs are laid out as an entry after the last one, then looked up:
    // kept when new, taken back when an entry holds them already.
    const auto entry = static_cast<std::uint32_t>(looks.cells.size());
    const auto small = static_cast<std::uint16_t>(count | (perCell == 4 ? tinyBit : 0));
    looks.cells.resize(entry + 1 + cells);
    looks.cells[entry] = {static_cast<std::int32_t>(small), 0};
    store(looks.cells.data() + entry + 1, runs, count, perCell);
    std::uint32_t found = entry;
    if (const auto it = looks.entries.find(entry); it != looks.entries.end()) {
        found = *it;
        looks.cells.resize(entry);
    } else if (looks.cells.size() > maxSharedCells) {
        looks.cells.resize(entry);
        return false;
    } else {
        looks.entries.insert(entry);
    }
    // Its place, if it had one, is left as a line that moves leaves it.
    unusedRuns_ += roomOf(line);
    line.form = narrowRuns;
    line.first = found;
    line.small = static_cast<std::uint16_t>(small | sharedSpare << spareShift);
    return true;
}

void AttributeStore::compactRuns() {
    std::vector<Block> blocks = std::exchange(blocks_, {});
    const std::vector<LocalRun*> slots = std::exchange(slots_, {});
    end_ = 0;
    lastBlockFrom_ = 0;
    unusedRuns_ = 0;
    // Nothing the new blocks hold is left behind to pack.
    recent_.clear();
    packFrom_ = 0;
    lines_.forEach([&](Line& line) {
        if (!placed(line) || shared(line)) return;
        // A narrow line's room is in its record; a place of none is no place.
        if (line.form == narrowRuns && roomOf(line) == 0) {
            line = Line{.paragraph = line.paragraph};
            return;
        }
        // Read from the old blocks: a wide line's count and spare lie there.
        const LocalRun* from = slots[line.first >> blockShift] + (line.first & (slotRuns - 1));
        const bool wide = line.form == wideRuns;
        const std::size_t cells = wide ? 1 + static_cast<std::uint32_t>(from->start) : cellsOf(line);
        const std::size_t room = cells + (wide ? from->attributes : line.small >> spareShift);
        line.first = place(room);
        std::copy(from, from + cells, at(line.first));
    });
    packFrom_ = end_;
}

AttributeStore::AttrId AttributeStore::intern(const TextAttributes& attributes) {
    auto found = ids_.find(attributes);
    if (found != ids_.end()) return found->second;
    auto id = static_cast<AttrId>(table_.size());
    table_.push_back(attributes);
    ids_.emplace(attributes, id);
    return id;
}

std::uint32_t AttributeStore::internParagraph(const ParagraphStyle& style) {
    for (std::size_t i = 0; i < paragraphs_.size(); ++i)
        if (paragraphs_[i] == style) return static_cast<std::uint32_t>(i);
    // A line keeps its style in 16 bits. The styles are few (indents and
    // picture heights), searched one by one; should a text ever need more,
    // the last one stands for the rest.
    if (paragraphs_.size() > 0xFFFF) return 0xFFFF;
    paragraphs_.push_back(style);
    return static_cast<std::uint32_t>(paragraphs_.size() - 1);
}

void AttributeStore::normalise(std::vector<LocalRun>& runs) {
    // In place: the runs kept are written over those already read.
    std::size_t w = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const LocalRun r = runs[i];
        if (w > 0 && runs[w - 1].start == r.start) {
            runs[w - 1].attributes = r.attributes;
            // A later piece at the same start replaces an empty one before it.
        } else if (w > 0 && runs[w - 1].attributes == r.attributes) {
            continue;
        } else {
            runs[w++] = r;
        }
        if (w >= 2 && runs[w - 2].attributes == runs[w - 1].attributes) --w;
    }
    runs.resize(w);
    if (w == 1 && runs.front().attributes == base) runs.clear();
}

void AttributeStore::openWindow(const LineIndex& lines, std::int64_t textLength, std::int64_t start,
                                std::int64_t end) {
    closeWindow();
    start = std::clamp<std::int64_t>(start, 0, textLength);
    end = std::clamp<std::int64_t>(end, 0, textLength);
    if (start >= end) return;
    // The window goes on the range's line of the most runs from the range's
    // start on: a change on a line outside the window moves the runs after
    // it. A Return in a huge line leaves the range on the end of one half
    // and the start of the other, whose runs all lie after the range's part.
    const std::int64_t first = lines.line(start);
    const std::int64_t last = std::min<std::int64_t>(lines.line(end - 1), static_cast<std::int64_t>(lines_.size()));
    std::int64_t l = 0;
    std::size_t most = 0;
    for (std::int64_t k = first; k <= last; ++k) {
        const Line& line = lines_[static_cast<std::size_t>(k - 1)];
        std::size_t count = countOf(line);
        if (k == first && count >= windowRuns) {
            const auto a = static_cast<std::int32_t>(start - lines.start(k));
            count -= firstFrom(wideRunsOf(line), count, a + 1) - 1;
        }
        if (count > most) {
            most = count;
            l = k;
        }
    }
    // A line of few runs is changed in place as cheaply as through a window.
    if (most < windowRuns) return;
    const std::int64_t ls = lines.start(l);
    const Line& line = lines_[static_cast<std::size_t>(l - 1)];
    const LocalRun* runs = wideRunsOf(line);
    const std::size_t count = countOf(line);
    const auto a = static_cast<std::int32_t>(std::max(start, ls) - ls);
    const auto length = static_cast<std::int32_t>(lines.end(l, textLength) - ls);
    const auto b = static_cast<std::int32_t>(std::min(end, lines.end(l, textLength)) - ls);
    const std::size_t holdsA = firstFrom(runs, count, a + 1) - 1;
    // A window that reaches the line's end holds what the line holds from
    // there on too, so that its runs come back as the line's own changes
    // would leave them.
    const std::size_t fromB = b < length ? firstFrom(runs, count, b) : count;
    windowHead_.clear();
    windowTail_.clear();
    windowHead_.push_back({a, runs[holdsA].attributes});
    windowHead_.insert(windowHead_.end(), runs + holdsA + 1, runs + fromB);
    windowLine_ = l;
    windowStart_ = a;
    windowEnd_ = b;
    windowLineLength_ = length;
}

void AttributeStore::closeWindow() {
    if (windowLine_ == 0) return;
    Line& line = lines_[static_cast<std::size_t>(windowLine_ - 1)];
    windowLine_ = 0;
    // The window opens only on a line of runs, which nothing changes but
    // through it meanwhile.
    const LocalRun* runs = wideRunsOf(line);
    const std::size_t count = countOf(line);
    // The runs before the window, the window's, then the rest of the line
    // from its end on, with the run that reaches into the window cut there.
    const std::size_t before = firstFrom(runs, count, windowStart_);
    const std::size_t holdsEnd = firstFrom(runs, count, windowEnd_ + 1) - 1;
    // Only the window and one run on each side of it are merged again: the
    // runs further out were merged already and keep their places, so that a
    // line of millions of runs is not copied whole each time its window
    // closes. The run before the window starts before it and the one after
    // the cut holds other attributes than the cut run, so neither merges
    // with what lies beyond it.
    const std::size_t keptBefore = before > 0 ? before - 1 : 0;
    const bool reachesEnd = windowEnd_ >= windowLineLength_;
    const std::size_t keptFrom = reachesEnd ? count : std::min(holdsEnd + 2, count);
    std::vector<LocalRun>& middle = scratch_;
    middle.clear();
    middle.insert(middle.end(), runs + keptBefore, runs + before);
    middle.insert(middle.end(), windowHead_.begin(), windowHead_.end());
    middle.insert(middle.end(), windowTail_.rbegin(), windowTail_.rend());
    if (!reachesEnd) {
        middle.push_back({windowEnd_, runs[holdsEnd].attributes});
        middle.insert(middle.end(), runs + holdsEnd + 1, runs + keptFrom);
    }
    if (keptBefore == 0 && keptFrom == count) {
        normalise(middle);
        setRuns(line, middle.data(), middle.size());
        return;
    }
    mergeRemade(middle);
    const std::size_t total = keptBefore + middle.size() + (count - keptFrom);
    // The header takes a cell of the place.
    if (holdsWide(line, 1 + total)) {
        const std::size_t room = roomOf(line);
        LocalRun* place = wideRunsOf(line);
        if (keptBefore + middle.size() != keptFrom)
            std::memmove(place + keptBefore + middle.size(), place + keptFrom, (count - keptFrom) * sizeof(LocalRun));
        std::copy(middle.begin(), middle.end(), place + keptBefore);
        setWideCount(line, total);
        setRoom(line, room);
        return;
    }
    std::vector<LocalRun> whole;
    whole.reserve(total);
    whole.insert(whole.end(), runs, runs + keptBefore);
    whole.insert(whole.end(), middle.begin(), middle.end());
    whole.insert(whole.end(), runs + keptFrom, runs + count);
    setRuns(line, whole.data(), whole.size());
}

std::size_t AttributeStore::firstFrom(const LocalRun* runs, std::size_t count, std::int32_t offset) {
    const auto byStart = [](const LocalRun& r, std::int32_t at) { return r.start < at; };
    return static_cast<std::size_t>(std::lower_bound(runs, runs + count, offset, byStart) - runs);
}

std::pair<std::size_t, std::size_t> AttributeStore::remake(const LocalRun* runs, std::size_t count,
                                                           std::int32_t a, std::int32_t b, std::int32_t end,
                                                           const std::function<AttrId(AttrId)>& map,
                                                           std::vector<LocalRun>& out) {
    const std::size_t holdsA = firstFrom(runs, count, a + 1) - 1;
    const std::size_t fromB = firstFrom(runs, count, b);
    const std::size_t w0 = holdsA > 0 ? holdsA - 1 : 0;
    const std::size_t w1 = std::min(count, fromB + 1);
    out.clear();
    for (std::size_t i = w0; i < w1; ++i) {
        const std::int32_t rs = runs[i].start;
        const std::int32_t re = i + 1 < count ? runs[i + 1].start : end;
        const AttrId id = runs[i].attributes;
        // The part before the range, the part inside, the part after.
        if (rs < a) out.push_back({rs, id});
        const std::int32_t is = std::max(rs, a), ie = std::min(re, b);
        if (is < ie) out.push_back({is, map(id)});
        if (re > b && std::max(rs, b) < re) out.push_back({std::max(rs, b), id});
    }
    return {w0, w1};
}

void AttributeStore::mergeRemade(std::vector<LocalRun>& out) {
    std::size_t made = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (made > 0 && out[made - 1].start == out[i].start)
            out[made - 1].attributes = out[i].attributes;
        else if (made > 0 && out[made - 1].attributes == out[i].attributes)
            continue;
        else
            out[made++] = out[i];
        if (made >= 2 && out[made - 2].attributes == out[made - 1].attributes) --made;
    }
    out.resize(made);
}

void AttributeStore::apply(const LineIndex& lines, std::int64_t textLength, std::int64_t start,
                           std::int64_t end, const std::function<AttrId(AttrId)>& map) {
    start = std::clamp<std::int64_t>(start, 0, textLength);
    end = std::clamp<std::int64_t>(end, 0, textLength);
    if (start >= end) return;
    ++generation_;
    changedExtent_ = {std::min(changedExtent_.first, start), std::max(changedExtent_.second, end)};
    std::int64_t first = lines.line(start);
    std::int64_t last = lines.line(end - 1);
    // The window's part of the range is changed in the window, the other
    // lines' parts on their lines; a range that reaches past the window's
    // ends on its line closes it first.
    std::int64_t inWindow = 0;
    if (windowLine_ >= first && windowLine_ <= last) {
        const std::int64_t ls = lines.start(windowLine_);
        const auto a = static_cast<std::int32_t>(std::max(start, ls) - ls);
        const auto b = static_cast<std::int32_t>(std::min(end, lines.end(windowLine_, textLength)) - ls);
        if (a >= windowStart_ && b <= windowEnd_) {
            if (a < b) applyInWindow(a, b, map);
            inWindow = windowLine_;
        } else {
            closeWindow();
        }
    }
    static constexpr LocalRun allBase{0, base};
    for (std::int64_t l = first; l <= last && l <= static_cast<std::int64_t>(lines_.size()); ++l) {
        if (l == inWindow) continue;
        std::int64_t ls = lines.start(l);
        std::int64_t le = lines.end(l, textLength);
        auto a = static_cast<std::int32_t>(std::max(start, ls) - ls);
        auto b = static_cast<std::int32_t>(std::min(end, le) - ls);
        if (a >= b) continue;
        auto& line = lines_[static_cast<std::size_t>(l - 1)];
        LocalRun buffer[windowRuns];
        const std::size_t had = countOf(line);
        const LocalRun* old = had == 0 ? &allBase : runsOf(line, buffer);
        const std::size_t count = had == 0 ? 1 : had;
        // Only the runs that meet [a, b) change, with one more on each side
        // to merge with: styling a span of a line of a million runs costs
        // the span's runs and one move of those after it, not the line's.
        // They are built in a buffer kept between calls, so that styling a
        // line allocates nothing once the buffer has grown.
        std::vector<LocalRun>& out = scratch_;
        const auto [w0, w1] = remake(old, count, a, b, INT32_MAX, map, out);
        if (w0 == 0 && w1 == count) {
            normalise(out);
            setRuns(line, out.data(), out.size());
            continue;
        }
        // The runs outside the window were merged with their neighbours
        // already, and the window's ends are runs it leaves as they were.
        std::vector<LocalRun> whole;
        mergeRemade(out);
        const std::size_t total = w0 + out.size() + (count - w1);
        if (line.form == wideRuns && had > 0 && holdsWide(line, 1 + total)) {
            const std::size_t room = roomOf(line);
            LocalRun* runs = wideRunsOf(line);
            std::memmove(runs + w0 + out.size(), runs + w1, (count - w1) * sizeof(LocalRun));
            std::copy(out.begin(), out.end(), runs + w0);
            setWideCount(line, total);
            setRoom(line, room);
        } else {
            whole.reserve(total);
            whole.insert(whole.end(), old, old + w0);
            whole.insert(whole.end(), out.begin(), out.end());
            whole.insert(whole.end(), old + w1, old + count);
            setRuns(line, whole.data(), whole.size());
        }
    }
}

void AttributeStore::applyInWindow(std::int32_t a, std::int32_t b, const std::function<AttrId(AttrId)>& map) {
    // The window is a gap buffer: the runs before the gap ascending in the
    // head, those after it descending in the tail. The gap moves to the
    // change, so that styling that goes along the window in order moves
    // each run once per pass, wherever the pass starts. As on a line, only
    // the runs that meet [a, b), with one more on each side to merge with,
    // are made again.
    std::vector<LocalRun>& head = windowHead_;
    std::vector<LocalRun>& tail = windowTail_;
    while (!tail.empty() && tail.back().start <= a) {
        head.push_back(tail.back());
        tail.pop_back();
    }
    while (head.size() > 1 && head.back().start > a) {
        tail.push_back(head.back());
        head.pop_back();
    }
    // The run that holds a, the one before it, those that start before b
    // and the one after them.
    std::vector<LocalRun>& piece = windowPiece_;
    piece.clear();
    const std::size_t from = head.size() > 1 ? head.size() - 2 : 0;
    piece.insert(piece.end(), head.begin() + static_cast<std::ptrdiff_t>(from), head.end());
    head.resize(from);
    while (!tail.empty() && tail.back().start < b) {
        piece.push_back(tail.back());
        tail.pop_back();
    }
    if (!tail.empty()) {
        piece.push_back(tail.back());
        tail.pop_back();
    }
    // Merged as normalise merges, but the window keeps its first run even
    // when all of it is base.
    std::vector<LocalRun>& out = scratch_;
    const std::int32_t lastEnd = windowEnd_ < windowLineLength_ ? windowEnd_ : INT32_MAX;
    remake(piece.data(), piece.size(), a, b, tail.empty() ? lastEnd : tail.back().start, map, out);
    mergeRemade(out);
    // Runs the piece merged may now match the head's last one or the
    // tail's first one; the old pieces never did, since they came merged.
    for (const LocalRun& r : out) {
        if (!head.empty() && head.back().attributes == r.attributes) continue;
        head.push_back(r);
    }
    if (!tail.empty() && !head.empty() && tail.back().attributes == head.back().attributes) tail.pop_back();
}

void AttributeStore::set(const LineIndex& lines, std::int64_t textLength, std::int64_t start,
                         std::int64_t end, AttrId id) {
    apply(lines, textLength, start, end, [id](AttrId) { return id; });
}

void AttributeStore::modify(const LineIndex& lines, std::int64_t textLength, std::int64_t start, std::int64_t end,
                            const std::function<void(TextAttributes&)>& change) {
    // A range holds few distinct attributes: a short list finds them fastest.
    std::vector<std::pair<AttrId, AttrId>> memo;
    apply(lines, textLength, start, end, [&](AttrId id) {
        for (const auto& [from, to] : memo)
            if (from == id) return to;
        TextAttributes copy = table_[id];
        change(copy);
        AttrId result = intern(copy);
        memo.emplace_back(id, result);
        return result;
    });
}

void AttributeStore::setParagraph(const LineIndex& lines, std::int64_t start, std::int64_t end, std::uint32_t style) {
    std::int64_t first = lines.line(start);
    std::int64_t last = end > start ? lines.line(end - 1) : first;
    for (std::int64_t l = first; l <= last && l <= static_cast<std::int64_t>(lines_.size()); ++l)
        lines_[static_cast<std::size_t>(l - 1)].paragraph = static_cast<std::uint16_t>(style);
    ++generation_;
}

AttributeStore::AttrId AttributeStore::at(const LineIndex& lines, std::int64_t offset) const {
    std::int64_t l = lines.line(offset);
    if (l > static_cast<std::int64_t>(lines_.size())) return base;
    const Line& line = lines_[static_cast<std::size_t>(l - 1)];
    LocalRun buffer[windowRuns];
    const LocalRun* runs = runsOf(line, buffer);
    auto local = offset - lines.start(l);
    AttrId id = base;
    const std::size_t count = countOf(line);
    for (std::size_t i = 0; i < count; ++i) {
        if (runs[i].start > local) break;
        id = runs[i].attributes;
    }
    return id;
}

std::uint32_t AttributeStore::paragraphOf(std::int64_t line) const {
    if (line < 1 || line > static_cast<std::int64_t>(lines_.size())) return 0;
    return lines_[static_cast<std::size_t>(line - 1)].paragraph;
}

AttributeStore::LineLook AttributeStore::look(std::int64_t line) const {
    LineLook out;
    if (line < 1 || line > static_cast<std::int64_t>(lines_.size())) return out;
    const Line& l = lines_[static_cast<std::size_t>(line - 1)];
    out.paragraph = l.paragraph;
    LocalRun buffer[windowRuns];
    const LocalRun* runs = runsOf(l, buffer);
    const std::size_t count = countOf(l);
    out.runs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.runs.emplace_back(runs[i].start, runs[i].attributes);
    return out;
}

std::vector<AttributeStore::Run> AttributeStore::lineRuns(const LineIndex& lines, std::int64_t textLength,
                                                          std::int64_t line) const {
    std::vector<Run> out;
    std::int64_t ls = lines.start(line);
    std::int64_t le = lines.end(line, textLength);
    if (line < 1 || line > static_cast<std::int64_t>(lines_.size()) ||
        countOf(lines_[static_cast<std::size_t>(line - 1)]) == 0) {
        if (le > ls) out.push_back({ls, le, base});
        return out;
    }
    const Line& l = lines_[static_cast<std::size_t>(line - 1)];
    LocalRun buffer[windowRuns];
    const LocalRun* runs = runsOf(l, buffer);
    const std::size_t count = countOf(l);
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t s = ls + runs[i].start;
        std::int64_t e = i + 1 < count ? ls + runs[i + 1].start : le;
        e = std::min(e, le);
        if (s < e) out.push_back({s, e, runs[i].attributes});
    }
    return out;
}

std::vector<AttributeStore::Run> AttributeStore::lineRuns(const LineIndex& lines, std::int64_t textLength,
                                                          std::int64_t line, std::int64_t from,
                                                          std::int64_t to) const {
    std::vector<Run> out;
    const std::int64_t ls = lines.start(line);
    from = std::max(from, ls);
    to = std::min(to, lines.end(line, textLength));
    if (to <= from) return out;
    if (line < 1 || line > static_cast<std::int64_t>(lines_.size()) ||
        countOf(lines_[static_cast<std::size_t>(line - 1)]) == 0) {
        out.push_back({from, to, base});
        return out;
    }
    const Line& l = lines_[static_cast<std::size_t>(line - 1)];
    LocalRun buffer[windowRuns];
    const LocalRun* runs = runsOf(l, buffer);
    // The last run starting at or before `from`; the first one starts at 0.
    const std::size_t count = countOf(l);
    const LocalRun* found = std::upper_bound(runs, runs + count, from - ls,
                                             [](std::int64_t at, const LocalRun& r) { return at < r.start; });
    for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(found - runs - 1, 0)); i < count; ++i) {
        std::int64_t s = std::max(ls + runs[i].start, from);
        if (s >= to) break;
        std::int64_t e = i + 1 < count ? std::min(ls + runs[i + 1].start, to) : to;
        if (s < e) out.push_back({s, e, runs[i].attributes});
    }
    return out;
}

void AttributeStore::replace(std::int64_t firstLine, const std::vector<std::int64_t>& oldStarts,
                             const LineIndex& after, std::int64_t a, std::int64_t b, std::int64_t newLength) {
    closeWindow();
    ++generation_;
    std::int64_t l0 = firstLine;
    std::int64_t l1 = std::min<std::int64_t>(l0 + static_cast<std::int64_t>(oldStarts.size()) - 1,
                                             static_cast<std::int64_t>(lines_.size()));
    std::int64_t s0 = oldStarts.front();
    std::int64_t delta = newLength - (b - a);
    // An edit inside one line that stays one line (a letter typed in a line
    // of a million runs) changes the line's runs where they are: those
    // before the edit stay, the edit's one or two are put in, and those
    // after it move by the change of length, without the lists of every run
    // that the general way below makes. The result is the one it gives.
    const auto replacedInPlace = [&](Line& line, std::int64_t ra, std::int64_t rb) {
        // A line all of the base attributes stays so.
        const std::size_t count = countOf(line);
        if (count == 0) return true;
        // A narrow or held line's few runs are changed in a copy, put back whole.
        LocalRun copy[windowRuns + 2];
        const bool narrow = line.form != wideRuns;
        LocalRun* runs = narrow ? copy : wideRunsOf(line);
        // The runs the place holds, its header aside.
        std::size_t room = narrow ? windowRuns + 2 : roomOf(line) - 1;
        if (narrow) runsOf(line, copy);
        const std::size_t i0 = firstFrom(runs, count, static_cast<std::int32_t>(ra));
        const std::size_t i1 = firstFrom(runs, count, static_cast<std::int32_t>(rb + 1));
        const AttrId atB = i1 > 0 ? runs[i1 - 1].attributes : base;
        // The runs of the edit, each left out where it continues the one before.
        LocalRun middle[2];
        std::size_t m = 0;
        bool any = i0 > 0;
        AttrId last = any ? runs[i0 - 1].attributes : base;
        const auto put = [&](std::int64_t start, AttrId id) {
            if (any && id == last) return;
            middle[m++] = {static_cast<std::int32_t>(start), id};
            last = id;
            any = true;
        };
        if (newLength > 0) put(ra, base);
        put(ra + newLength, atB);
        const std::size_t tail = i1 + (i1 < count && runs[i1].attributes == last ? 1 : 0);
        const std::size_t made = i0 + m + (count - tail);
        if (made > room) {
            if (narrow || !holdsWide(line, 1 + made)) return false;
            runs = wideRunsOf(line);
            room = roomOf(line) - 1;
        }
        moveShifted(runs + i0 + m, runs + tail, count - tail, static_cast<std::int32_t>(delta));
        std::copy(middle, middle + m, runs + i0);
        const std::size_t kept = made == 1 && runs[0].attributes == base ? 0 : made;
        if (narrow) {
            setRuns(line, runs, kept);
        } else {
            setWideCount(line, kept);
            setRoom(line, room + 1);
        }
        return true;
    };
    if (oldStarts.size() == 1 && l0 == l1 && l0 >= 1 && after.line(a + newLength) == l0 &&
        replacedInPlace(lines_[static_cast<std::size_t>(l0 - 1)], a - s0, b - s0))
        return;

    std::int64_t ra = a - s0, rb = b - s0;
    // The first line's runs before the edit stay as they are in the first
    // new line: when it holds many (Return or BackSpace at the end of a line
    // of a million runs), they are kept where they lie and left out of the
    // lists below, which then hold the few runs from the edit on. The last
    // of them stands in for them there.
    std::size_t headRuns = 0;
    if (const Line& line = lines_[static_cast<std::size_t>(l0 - 1)]; line.form == wideRuns) {
        headRuns = firstFrom(wideRunsOf(line), countOf(line), static_cast<std::int32_t>(ra));
        if (headRuns < windowRuns) headRuns = 0;
    }
    // The last line's runs after the edit only move to the last new line,
    // shifted: when they are many (Return or BackSpace in the middle of a
    // line of a million runs), they are left out of the lists below too and
    // copied once, straight into the new runs.
    const LocalRun* tailRuns = nullptr;
    std::size_t tailCount = 0;
    std::int64_t tailRel = 0;
    if (l1 == l0 + static_cast<std::int64_t>(oldStarts.size()) - 1) {
        if (const Line& line = lines_[static_cast<std::size_t>(l1 - 1)]; line.form == wideRuns) {
            tailRel = oldStarts.back() - s0;
            const std::size_t count = countOf(line);
            const std::size_t from = firstFrom(wideRunsOf(line), count, static_cast<std::int32_t>(rb - tailRel + 1));
            if (count - from >= windowRuns) {
                tailRuns = wideRunsOf(line) + from;
                tailCount = count - from;
            }
        }
    }
    // The old lines' runs as one list relative to s0.
    std::vector<std::pair<std::int64_t, AttrId>> old;
    for (std::int64_t l = l0; l <= l1; ++l) {
        std::int64_t rel = oldStarts[static_cast<std::size_t>(l - l0)] - s0;
        const Line& line = lines_[static_cast<std::size_t>(l - 1)];
        const std::size_t count = countOf(line) - (l == l1 ? tailCount : 0);
        if (count == 0) old.emplace_back(rel, base);
        LocalRun buffer[windowRuns];
        const LocalRun* runs = runsOf(line, buffer);
        const std::size_t from = l == l0 && headRuns > 0 ? headRuns - 1 : 0;
        for (std::size_t i = from; i < count; ++i)
            old.emplace_back(rel + runs[i].start, runs[i].attributes);
    }
    std::vector<std::pair<std::int64_t, AttrId>> merged;
    AttrId atB = base;
    for (const auto& [s, id] : old) {
        if (s < ra) merged.emplace_back(s, id);
        if (s <= rb) atB = id;
    }
    if (newLength > 0) merged.emplace_back(ra, base);
    merged.emplace_back(ra + newLength, atB);
    for (const auto& [s, id] : old)
        if (s > rb) merged.emplace_back(s + delta, id);

    std::int64_t n0 = l0;
    std::int64_t n1 = after.line(a + newLength);
    const std::uint32_t paragraph = lines_[static_cast<std::size_t>(l0 - 1)].paragraph;
    // The runs of each new line, one after the other; `ends[k]` is where
    // line k's end in `fresh`.
    std::vector<LocalRun> fresh;
    std::vector<std::size_t> ends;
    ends.reserve(static_cast<std::size_t>(n1 - n0 + 1));
    std::vector<LocalRun>& one = scratch_;
    std::size_t k = 0;
    AttrId current = base;
    for (std::int64_t l = n0; l <= n1; ++l) {
        std::int64_t rs = after.start(l) - s0;
        std::int64_t re = l < n1 ? after.start(l + 1) - s0 : INT64_MAX;
        one.clear();
        const bool kept = l == n0 && headRuns > 0;
        if (!kept) {
            while (k < merged.size() && merged[k].first <= rs) current = merged[k++].second;
            one.push_back({0, current});
        }
        while (k < merged.size() && merged[k].first < re) {
            current = merged[k].second;
            one.push_back({static_cast<std::int32_t>(merged[k].first - rs), current});
            ++k;
        }
        const bool tail = l == n1 && tailCount > 0;
        const std::int32_t firstStart = one.empty() ? 0 : one.front().start;
        const bool hadRuns = !one.empty();
        normalise(one);
        // Runs follow: a line of one base run is not all base.
        if (tail && hadRuns && one.empty()) one.push_back({firstStart, base});
        // The last kept run starts before every other, so it stays first;
        // the first line keeps only the runs after it here.
        const std::size_t skip = kept && !one.empty() ? 1 : 0;
        fresh.insert(fresh.end(), one.begin() + static_cast<std::ptrdiff_t>(skip), one.end());
        if (tail) {
            // They start after every run above, past the edit's end, and
            // the first is unlike the run before it, that of the unit at
            // the edit's end, which ends the list above.
            const auto shift = static_cast<std::int32_t>(tailRel + delta - rs);
            const std::size_t at = fresh.size();
            fresh.resize(at + tailCount);
            moveShifted(fresh.data() + at, tailRuns, tailCount, shift);
        }
        ends.push_back(fresh.size());
    }
    // The lines in place take their new runs where they fit; only the
    // difference is inserted or erased, so the lines after them move once.
    auto oldCount = static_cast<std::ptrdiff_t>(l1 - l0 + 1);
    auto newCount = static_cast<std::ptrdiff_t>(ends.size());
    auto kept = std::min(oldCount, newCount);
    const auto at = static_cast<std::size_t>(l0 - 1);
    if (newCount > oldCount) {
        lines_.insert(at + static_cast<std::size_t>(kept), static_cast<std::size_t>(newCount - oldCount), Line{});
    } else if (newCount < oldCount) {
        for (auto i = at + static_cast<std::size_t>(kept); i < at + static_cast<std::size_t>(oldCount); ++i)
            unusedRuns_ += roomOf(lines_[i]);
        lines_.erase(at + static_cast<std::size_t>(kept), static_cast<std::size_t>(oldCount - kept));
    }
    if (newCount != oldCount) {
        // The lines listed for packing are numbered as they were: the
        // places given so far stay where they are.
        recent_.clear();
        packFrom_ = end_;
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        Line& line = lines_[at + i];
        line.paragraph = static_cast<std::uint16_t>(paragraph);
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        if (i == 0 && headRuns > 0) {
            keepHead(line, headRuns, fresh.data(), ends[0]);
            continue;
        }
        setRuns(line, fresh.data() + from, ends[i] - from);
    }
}

void AttributeStore::keepHead(Line& line, std::size_t headRuns, const LocalRun* more, std::size_t count) {
    if (holdsWide(line, 1 + headRuns + count)) {
        const std::size_t room = roomOf(line);
        std::copy(more, more + count, wideRunsOf(line) + headRuns);
        setWideCount(line, headRuns + count);
        setRoom(line, room);
        return;
    }
    const LocalRun* runs = wideRunsOf(line);
    std::vector<LocalRun> all(runs, runs + headRuns);
    all.insert(all.end(), more, more + count);
    setRuns(line, all.data(), all.size());
}

std::size_t AttributeStore::bytesUsed() const {
    return lines_.bytesUsed() + (slots_.size() << blockShift) * sizeof(LocalRun) +
           slots_.capacity() * sizeof(LocalRun*) + table_.capacity() * sizeof(TextAttributes) + sharedBytes();
}

std::size_t AttributeStore::sharedBytes() const {
    // A table's node holds its entry and the next node's address.
    const Shared& looks = *shared_;
    return looks.cells.capacity() * sizeof(LocalRun) + looks.entries.bucket_count() * sizeof(void*) +
           looks.entries.size() * 2 * sizeof(void*);
}

AttributeStore::Footprint AttributeStore::footprint() const {
    return {lines_.bytesUsed(), (slots_.size() << blockShift) * sizeof(LocalRun), unusedRuns_ * sizeof(LocalRun),
            sharedBytes()};
}

} // namespace quivane
