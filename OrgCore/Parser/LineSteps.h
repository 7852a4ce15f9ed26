#pragma once

// The vector steps of the line table's split (Lines.cpp): each step loads
// sixteen or sixty-four units, takes the line feeds among them from one mask
// and puts the lines they end, either as it finds them or a stretch's at a
// time from the feeds gathered first (FeedOffsets); the same pass tells
// whether "<<<" occurs. `Out` is where the lines go: a table that grows on
// one thread, or the places counted beforehand for one thread's run of a
// large text; it gives a LineWriter, whose free places stay in registers
// while the steps run, and takes it back (commit), and puts a line with a
// test of its room (put) or after room for a stretch is made (makeRoom,
// putInRoom). Only Lines.cpp includes this; the steps are templates and
// inline functions so that they are compiled into its loops.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OrgCore/Parser/Lines.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quivane::line_steps {

using SV = std::u16string_view;

// Whether "<<<" occurs in the text, one unit at a time (for a few units).
inline bool holdsTripleOpenUnits(SV s) {
    for (std::size_t p = 0; p + 2 < s.size(); ++p)
        if (s[p] == u'<' && s[p + 1] == u'<' && s[p + 2] == u'<') return true;
    return false;
}

// The free places for lines that the split writes into, held in registers
// while it runs: a table's own size and capacity, read back from memory
// after each line written (the compiler cannot tell the line's views from
// them), were a third of the split's work.
struct LineWriter {
    RawLine* at;
    RawLine* end;
};

// Puts the lines whose line feeds are the set bits of `mask` (bit k for the
// unit at p + k); `start` is where the next line begins. Kept apart from the
// vector loops so that their state stays in registers.
template <typename Out>
[[gnu::always_inline]] inline void endLines(Out& out, LineWriter& w, const char16_t* base, std::size_t p,
                                            std::uint64_t mask, std::size_t& start) {
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t lf = p + static_cast<std::size_t>(__builtin_ctzll(mask));
        const std::size_t contentEnd = lf > start && base[lf - 1] == u'\r' ? lf - 1 : lf;
        out.put(w, SV(base + start, contentEnd - start), SV(base + contentEnd, lf + 1 - contentEnd));
        start = lf + 1;
    }
}

// The line feeds of a stretch of the split, gathered as offsets from its
// first unit before any line is put: a loop over a step's feeds ended at a
// different count each step (none, one or two in a few dozen units), and
// the branch that ended it was mispredicted about once a line, most of the
// split's time. Four places are written whatever the count; a step with
// more feeds writes the rest in a loop of its own.
struct FeedOffsets {
    static constexpr std::size_t stretch = 2048;
    // Room for a stretch all line feeds, and the places a step writes past its own.
    std::uint32_t at[stretch + 64];
    std::size_t count = 0;

    // A step's feeds, four places written whatever their count. `zeros(m)`
    // counts the trailing zeros of a mask, and must give a place past the
    // step for none (where the mask has run out), which nothing reads; the
    // places are then written without a branch on the count.
    template <typename Zeros>
    [[gnu::always_inline]] void add(std::uint32_t offset, std::uint64_t mask, Zeros zeros) {
        const auto n = static_cast<std::size_t>(__builtin_popcountll(mask));
        std::uint64_t m = mask;
        std::uint32_t* const to = at + count;
        for (int k = 0; k < 4; ++k) {
            to[k] = offset + static_cast<std::uint32_t>(zeros(m));
            m &= m - 1;
        }
        if (n > 4) [[unlikely]]
            for (std::size_t k = 4; k < n; ++k) {
                to[k] = offset + static_cast<std::uint32_t>(__builtin_ctzll(m));
                m &= m - 1;
            }
        count += n;
    }
};

// The trailing zeros of a mask, and 63 for none: the top bit, set first, is
// the lowest of none and changes nothing before (a count of trailing zeros
// of none is undefined).
[[gnu::always_inline]] inline unsigned zerosBelowTop(std::uint64_t m) {
    return static_cast<unsigned>(__builtin_ctzll(m | std::uint64_t{1} << 63));
}

// Puts the lines whose line feeds are gathered in `feeds`, offsets from
// `from`; `start` is where the next line begins.
template <typename Out>
[[gnu::always_inline]] inline void putLines(Out& out, LineWriter& w, const char16_t* base, std::size_t from,
                                            const FeedOffsets& feeds, std::size_t& start) {
    std::size_t next = start;
    out.makeRoom(w, feeds.count);
    for (std::size_t k = 0; k < feeds.count; ++k) {
        const std::size_t lf = from + feeds.at[k];
        // The unit before the feed is a CR of this line's ending when the
        // line has content; an empty line's is read as the feed itself, so
        // that nothing before the text is read.
        const bool cr = base[lf - (lf > next ? 1 : 0)] == u'\r';
        const std::size_t contentEnd = lf - (cr ? 1 : 0);
        out.putInRoom(w, SV(base + next, contentEnd - next), SV(base + contentEnd, lf + 1 - contentEnd));
        next = lf + 1;
    }
    start = next;
}

// The units a run of the split covers, [from, to): a step that holds "<<"
// looks for "<<<" among its neighbours' units too, but never past the run,
// whose units another thread may be splitting.
struct RunBounds {
    std::size_t from, to;
};

// Whether "<<<" lies among the units of the step at `p`, `width` of them, or
// across its edges. A run of three "<" holds two side by side within one
// step wherever the steps cut it, so only a step that holds such a pair asks
// this, and the run then lies within two units of it. Text mostly holds no
// "<<" at all: a step pays two operations and a branch never taken, where
// carrying the "<" of each step into the next cost a dozen.
[[gnu::noinline]] inline bool triplesAround(const char16_t* base, std::size_t p, std::size_t width, RunBounds run) {
    const std::size_t from = p >= run.from + 2 ? p - 2 : run.from;
    const std::size_t to = std::min(run.to, p + width + 2);
    return holdsTripleOpenUnits(SV(base + from, to - from));
}

// How the steps below put their lines: each step's as it finds them (a small
// text, whose units are in cache, was split faster so), or a stretch's at a
// time from its gathered feeds (FeedOffsets; a large text).
enum class Put : bool { eachStep, gathered };

// The steps of `width` units up to `stop`, every line feed among a step's
// units taken from one mask: a line is a few dozen units, and a search per
// line paid its setup for each of them. `bits(p, feeds, opens)` gives the
// masks of the units at p (line feeds and "<"); `zeros` counts a mask's
// trailing zeros (FeedOffsets::add). Returns where the steps stopped.
template <unsigned width, Put put, bool look, typename Out, typename Bits, typename Zeros>
[[gnu::always_inline]] inline std::size_t stepLines(const char16_t* base, std::size_t p, std::size_t stop, Out& out,
                                                    std::size_t& start, bool& triple, RunBounds run, Bits bits,
                                                    Zeros zeros) {
    std::size_t next = start;
    bool triples = false;
    while (p + width <= stop) {
        const std::size_t from = p;
        const std::size_t end = put == Put::gathered ? std::min(stop, from + FeedOffsets::stretch) : stop;
        FeedOffsets feeds;
        LineWriter w = out.writer();
        for (; p + width <= end; p += width) {
            std::uint64_t mask = 0, opens = 0;
            bits(p, mask, opens);
            if constexpr (look)
                if ((opens & (opens >> 1)) != 0) [[unlikely]]
                    triples = triples || triplesAround(base, p, width, run);
            if constexpr (put == Put::gathered)
                feeds.add(static_cast<std::uint32_t>(p - from), mask, zeros);
            else
                endLines(out, w, base, p, mask, next);
        }
        if constexpr (put == Put::gathered) putLines(out, w, base, from, feeds, next);
        out.commit(w);
    }
    start = next;
    triple = triple || triples;
    return p;
}

#if defined(__SSE2__)
// Sixteen units a step.
template <Put put, bool look, typename Out>
std::size_t splitSteps16(const char16_t* base, std::size_t p, std::size_t stop, Out& out, std::size_t& start,
                         bool& triple, RunBounds run) {
    const __m128i feed = _mm_set1_epi16(u'\n');
    const __m128i open = _mm_set1_epi16(u'<');
    return stepLines<16, put, look>(base, p, stop, out, start, triple, run,
                                    [&](std::size_t at, std::uint64_t& mask, std::uint64_t& opens) {
        const auto* units = reinterpret_cast<const __m128i*>(base + at);
        const __m128i low = _mm_loadu_si128(units), high = _mm_loadu_si128(units + 1);
        mask = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, feed), _mm_cmpeq_epi16(high, feed))));
        if constexpr (look)
            opens = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, open), _mm_cmpeq_epi16(high, open))));
    }, zerosBelowTop);
}

// Thirty-two units as as many bytes, in order: a unit past a byte saturates
// to 0 or 255, neither of them a line feed or a "<", and packing works within
// each 128-bit lane, so the quadwords are put back in order after it.
__attribute__((target("avx2"))) inline __m256i unitBytes(const char16_t* at) {
    const auto* units = reinterpret_cast<const __m256i*>(at);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_loadu_si256(units), _mm256_loadu_si256(units + 1)),
                                    0xD8);
}

__attribute__((target("avx2"))) inline std::uint64_t byteBits(__m256i bytes, __m256i c) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, c)));
}

// Sixty-four units a step, where the machine has AVX2 (and BMI, whose count
// of trailing zeros gives 64 for none, so a step's places need no top bit
// set first): the split reads every unit of the text, and each step's masks
// and feeds cost about the same whatever its width.
template <Put put, bool look, typename Out>
__attribute__((target("avx2,bmi,popcnt"))) std::size_t splitSteps64(const char16_t* base, std::size_t p,
                                                                std::size_t stop, Out& out, std::size_t& start,
                                                                bool& triple, RunBounds run) {
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i open = _mm256_set1_epi8('<');
    return stepLines<64, put, look>(base, p, stop, out, start, triple, run,
                                    [&](std::size_t at, std::uint64_t& mask, std::uint64_t& opens)
                                        __attribute__((target("avx2"))) {
        const __m256i first = unitBytes(base + at), second = unitBytes(base + at + 32);
        mask = byteBits(first, feed) | byteBits(second, feed) << 32;
        if constexpr (look) opens = byteBits(first, open) | byteBits(second, open) << 32;
    }, [](std::uint64_t m) __attribute__((target("bmi"))) { return _tzcnt_u64(m); });
}

// The line feeds in [p, stop), sixty-four units a step; `p` is left where the steps stopped.
__attribute__((target("avx2,popcnt"))) inline std::size_t countFeeds64(const char16_t* base, std::size_t& p,
                                                                std::size_t stop) {
    const __m256i feed = _mm256_set1_epi8('\n');
    std::size_t n = 0;
    for (; p + 64 <= stop; p += 64)
        n += static_cast<std::size_t>(
            __builtin_popcountll(byteBits(unitBytes(base + p), feed) | byteBits(unitBytes(base + p + 32), feed) << 32));
    return n;
}

inline bool hasAvx2() {
    // Every processor with AVX2 has BMI too; the wide steps use both.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return has;
}
#endif

// The line feeds in [from, to).
inline std::size_t countFeeds(const char16_t* base, std::size_t from, std::size_t to) {
    std::size_t n = 0, p = from;
#if defined(__SSE2__)
    if (hasAvx2()) n = countFeeds64(base, p, to);
    const __m128i feed = _mm_set1_epi16(u'\n');
    for (; p + 16 <= to; p += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(base + p);
        const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(at), feed);
        const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), feed);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        n += static_cast<std::size_t>(__builtin_popcount(mask));
    }
#endif
    for (; p < to; ++p) n += base[p] == u'\n';
    return n;
}

} // namespace quivane::line_steps
