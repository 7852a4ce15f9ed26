#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "OrgCore/Syntax/SyntaxKind.h"

namespace quivane {

// The pieces a long run of plain text is held in. A paragraph without
// markup on one line of megabytes would be one text token, which every key
// typed in it copies whole; held as tokens of a few thousand units each, a
// key makes only its own piece again (and the group of tokens around it).
//
// A run shorter than `cutFrom` units stays one token, so the trees of
// ordinary text are what they always were. A longer run is cut piece by
// piece from its start. A piece of text that does not repeat itself, which
// starts at s, ends before the first unit p where
// - p is at least `shortest` units after s;
// - the unit before p is an ASCII space, letter or digit and p's own is an
//   ASCII letter or digit: a cut never falls inside a surrogate pair, a
//   CR LF, a grapheme or a "--" or a quote that a reader of tokens could
//   take apart;
// - and either a hash of the `window` units before p (nothing else) has its
//   top bits clear, which happens about once in 2,048 such places, or p is
//   at least `longest` units after s and p's hash is no greater than that
//   of any such place in the `lowReach` units before p.
// A cut depends on the text from the cut before it and on nothing later
// than itself: where an edit's new cuts meet an old cut past its end,
// every cut after is the old one, and the reparse of a key cuts again only
// the pieces up to there. Text the hash picks places in meets again within
// a piece or two.
//
// A line of one phrase said over and over (a word, or a sentence, typed
// once and pasted a million times) hashes the same at the same place of
// each phrase: cut a phrase's length past `longest` from the cut before,
// a key that moved that place across it moved every cut after it by a
// phrase, to the line's end (one key in the phrase's length). Such a piece
// (a phrase of up to 512 units repeats itself over the units before
// `shortest`, detail::phraseOf) is cut at the phrase's mark, its place that
// opens with the lowest hash, once the whole phrases from its start make
// `longest` units; and the phrases are counted so that units typed between
// two marks count for nothing and a few taken away round to the phrases
// around them. The cut after a key falls on the unit of the text it fell
// on before, and the cuts meet at once; only a key among the few units
// before the mark a cut falls at, or one that makes the line a whole
// phrase longer or shorter, moves the cuts after it (that one must: the
// line is then a line of one phrase again, cut from its start).
namespace TextPieces {

constexpr std::size_t cutFrom = 65536;
constexpr std::size_t window = 64;
constexpr std::size_t shortest = 1024;
constexpr std::size_t longest = 16384;
constexpr std::size_t lowReach = 128;
// How many units past its end the making of a piece may read: the unit
// after it, or in a run of one phrase, where the phrase stops soon after the
// cut, as far as a phrase of at most 512 units. Pieces that a shifted run
// holds with the units they read past are those it shares with the old run.
constexpr std::size_t readPast = 1024;

namespace detail {

constexpr std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> g{};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& v : g) {
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
    return g;
}
inline constexpr std::array<std::uint64_t, 256> gear = makeGear();

// Each step shifts the hash by one bit, so after `window` (64) steps a unit
// no longer counts: the hash at p is a function of the 64 units before it.
[[gnu::always_inline]] inline std::uint64_t roll(std::uint64_t h, char16_t c) {
    return (h << 1) + gear[(c ^ (c >> 8)) & 0xFF];
}
[[gnu::always_inline]] inline bool isAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
[[gnu::always_inline]] inline bool opens(char16_t before, char16_t at) {
    return isAsciiAlnum(at) && (before == u' ' || isAsciiAlnum(before));
}
// A hash picks its place when its top eleven bits are clear.
constexpr std::uint64_t pickBound = std::uint64_t(1) << 53;
[[gnu::always_inline]] inline bool picks(std::uint64_t h) { return h < pickBound; }

// The places of the `lowReach` units before a position with their hashes,
// the lowest first: each one kept has a lower hash than those after it.
class Lows {
  public:
    void add(std::size_t p, std::uint64_t h) {
        while (size_ > 0 && slots_[(head_ + size_ - 1) % slots_.size()].h >= h) --size_;
        slots_[(head_ + size_) % slots_.size()] = {h, p};
        ++size_;
    }
    // Whether h is no greater than the hash of every place kept from `from`.
    bool atMost(std::uint64_t h, std::size_t from) {
        while (size_ > 0 && slots_[head_].p < from) {
            head_ = (head_ + 1) % slots_.size();
            --size_;
        }
        return size_ == 0 || h <= slots_[head_].h;
    }

  private:
    struct Slot {
        std::uint64_t h;
        std::size_t p;
    };
    // At most one place a unit, `lowReach` of them, and one more added.
    std::array<Slot, 2 * lowReach> slots_{};
    std::size_t head_ = 0, size_ = 0;
};

// The first unit from p that is ASCII, or units.size() when none is:
// looked for eight units at a time.
inline std::size_t pastWide(std::u16string_view units, std::size_t p) {
    const std::size_t n = units.size();
#if defined(__SSE2__)
    const __m128i ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; p + 8 <= n; p += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(eight, ascii), zero)) != 0) break;
    }
#endif
    while (p < n && units[p] >= 0x80) ++p;
    return p;
}

// The hash at p, made afresh from the `window` units before it.
inline std::uint64_t hashAt(std::u16string_view units, std::size_t p) {
    std::uint64_t h = 0;
    for (std::size_t k = p - window; k < p; ++k) h = roll(h, units[k]);
    return h;
}

// A phrase's mark is told by the `markWindow` units before it, hashed
// sixteen bits a step so that after that many steps a unit no longer
// counts: a much shorter window than the cut's, since a unit typed among
// them hides the mark, and a cut that falls there then falls a phrase on.
constexpr std::size_t markWindow = 4;
[[gnu::always_inline]] inline std::uint64_t rollMark(std::uint64_t h, char16_t c) {
    return (h << 16) + gear[(c ^ (c >> 8)) & 0xFF];
}
inline std::uint64_t markHashAt(std::u16string_view units, std::size_t p) {
    std::uint64_t h = 0;
    for (std::size_t k = p - markWindow; k < p; ++k) h = rollMark(h, units[k]);
    return h;
}

// Units weighed one after another between two looks for text without
// ASCII: a look costs a compare, and the units between cost it nothing.
constexpr std::size_t block = 64;

// The gear index of each of the `block` units at `at` (what roll takes of
// a unit), sixteen at a time, for pickIn: made one by one on the way, they
// were three steps more a unit.
inline void gearIndices(const char16_t* at, std::uint8_t* out) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0xFF);
    auto eight = [&](std::size_t k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        return _mm_and_si128(_mm_xor_si128(c, _mm_srli_epi16(c, 8)), low);
    };
    for (std::size_t k = 0; k < block; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(eight(k), eight(k + 8)));
#else
    for (std::size_t k = 0; k < block; ++k) out[k] = static_cast<std::uint8_t>(at[k] ^ (at[k] >> 8));
#endif
}

// The units of a line of megabytes have left the cache by the time it is
// cut (the search for objects read them before), and a search reads each
// unit in a small part of the time a load from memory takes: the units
// `prefetchReach` ahead are asked for before the search needs them. The
// processor's own look-ahead did not keep up (a piece is searched from
// `shortest` units past its start, a jump it does not follow): this took
// about a quarter off the parse of a line of 20 M units on one core.
constexpr std::size_t prefetchReach = 16 * block;

[[gnu::always_inline]] inline void prefetchAhead(std::u16string_view units, std::size_t p) {
#if defined(__SSE2__)
    if (p + prefetchReach + block > units.size()) return;
    // A block's units are two cache lines.
    const char* const ahead = reinterpret_cast<const char*>(units.data() + p + prefetchReach);
    _mm_prefetch(ahead, _MM_HINT_T0);
    _mm_prefetch(ahead + 64, _MM_HINT_T0);
#else
    (void)units, (void)p;
#endif
}

// The first place of the `block` units at p whose hash picks it and that
// opens, or `block` when none does, with h, the hash at p, made that at
// p + block. The hashes of four places a step are made from the one at the
// first: the step's chain is a shift and an add, where one after another
// each place waited for the place before (a hash a unit is the cost of the
// search, and the units' gear values are loaded and summed beside it).
// The bound of a hash that picks is held in a register, so that the test
// is a compare.
[[gnu::always_inline]] inline std::size_t pickIn(std::u16string_view units, std::size_t p, std::uint64_t& h) {
    std::uint8_t indices[block];
    prefetchAhead(units, p);
    gearIndices(units.data() + p, indices);
    std::uint64_t bound = pickBound;
    asm("" : "+r"(bound));
    for (std::size_t k = 0; k < block; k += 4) {
        const std::uint64_t g0 = gear[indices[k]], g1 = gear[indices[k + 1]], g2 = gear[indices[k + 2]],
                            g3 = gear[indices[k + 3]];
        // The gear values' part of the hashes one, two and three places on.
        const std::uint64_t two = (g0 << 1) + g1, three = (two << 1) + g2, four = (three << 1) + g3;
        const std::uint64_t at[4] = {h, (h << 1) + g0, (h << 2) + two, (h << 3) + three};
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j)
            if (at[j] < bound) [[unlikely]]
                if (opens(units[p + k + j - 1], units[p + k + j])) return k + j;
        h = (h << 4) + four;
    }
    return block;
}

// Moves p past a stretch of units outside ASCII that starts there, with h
// made for where it ends, when the stretch is long enough to be worth it:
// no place in it can be a cut (a cut's unit is an ASCII letter or digit),
// and text of no ASCII (a line of CJK) was a run scanned unit by unit for
// the hash alone.
[[gnu::always_inline]] inline void passWide(std::u16string_view units, std::size_t& p, std::uint64_t& h) {
    if (p == units.size() || units[p] < 0x80) [[likely]]
        return;
    const std::size_t end = pastWide(units, p);
    if (end - p < 4 * window) return;
    p = end;
    h = hashAt(units, p);
}

// The first cut from `from` by the hash: a place it picks at least
// `shortest` units in, or the lowest of its reach past `longest`.
inline std::size_t nextByHash(std::u16string_view units, std::size_t from) {
    const std::size_t n = units.size();
    std::size_t p = std::max(from, shortest);
    if (p >= n) return n;
    std::uint64_t h = hashAt(units, p);
    // The hash's top bits are clear about once in 2,048 places: the units
    // around are read only then.
    const std::size_t picked = std::min(n, longest - lowReach);
    while (p < picked) {
        passWide(units, p, h);
        if (p >= picked) break; // what lies past `picked` is weighed below
        if (p + block <= picked) {
            if (const std::size_t k = pickIn(units, p, h); k < block) return p + k;
            p += block;
            continue;
        }
        for (const std::size_t end = std::min(picked, p + block); p < end; ++p) {
            if (picks(h) && opens(units[p - 1], units[p])) [[unlikely]]
                return p;
            h = roll(h, units[p]);
        }
    }
    Lows lows;
    while (p < n) {
        passWide(units, p, h);
        for (const std::size_t end = std::min(n, p + block); p < end; ++p) {
            if (opens(units[p - 1], units[p])) {
                if (picks(h) || (p >= longest && lows.atMost(h, p - lowReach))) return p;
                lows.add(p, h);
            }
            h = roll(h, units[p]);
        }
    }
    return n;
}

// A phrase the units near a piece's start repeat: its length, where in the
// units it is found whole (the unit of its first place), and the hash and
// place in it of its mark, the place of it a piece of it ends at.
struct Phrase {
    std::size_t length = 0;
    std::size_t at = 0;
    std::uint64_t mark = 0;
    std::size_t markPlace = 0;
};

// The units a phrase is looked for in, before `at`: `checked` of them at
// least must each be the unit a phrase before. A phrase longer than half
// the room before `at` is not looked for: the hash finds places in text
// that long before it repeats.
constexpr std::size_t checked = 128;
constexpr std::size_t lookAts[] = {shortest, shortest - 320};

[[gnu::always_inline]] inline std::uint64_t fourAt(const char16_t* at) {
    std::uint64_t v;
    __builtin_memcpy(&v, at, sizeof v);
    return v;
}

#if defined(__SSE2__)
// The scan of repeatBefore sixteen lengths a step where the processor has
// the wide registers: half the steps of eight, which is most of what the
// look costs in text that does not repeat. It leaves `length` where fewer
// than sixteen remain, or returns the first length `repeats` takes.
template <typename Repeats>
__attribute__((target("avx2"))) std::size_t repeatWide(const char16_t* u, std::size_t at, std::size_t most,
                                                     std::size_t& length, Repeats repeats) {
    // The units weighed, by how far they lie before `at`.
    constexpr std::size_t before[] = {4, 3, checked / 2, checked};
    __m256i unit[4];
    for (std::size_t k = 0; k < 4; ++k) unit[k] = _mm256_set1_epi16(static_cast<short>(u[at - before[k]]));
    for (; length + 15 <= most; length += 16) {
        const char16_t* const from = u + at - 15 - length;
        const auto same = [&](std::size_t k) __attribute__((target("avx2"), always_inline)) {
            return _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - before[k])), unit[k]);
        };
        const __m256i all = _mm256_and_si256(_mm256_and_si256(same(0), same(1)), _mm256_and_si256(same(2), same(3)));
        for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(all)); mask != 0;) {
            const unsigned top = 31u - static_cast<unsigned>(__builtin_clz(mask));
            if (repeats(length + 15 - top / 2)) return length + 15 - top / 2;
            mask &= ~(3u << (top & ~1u));
        }
    }
    return 0;
}
#endif

// The shortest phrase that the `checked` units before `at` repeat, and
// at least the whole phrase before them, or 0: a length that only the
// last units repeat could reach over an edit (a phrase and one unit typed
// in it) and take it for part of the phrase. This is looked for at every
// piece, and in text that does not repeat each length is turned away by
// a few of the units that must come again: the first two of the last
// four, and the units `checked` and half that before `at`, eight or
// sixteen lengths a step. The first two alone came again at fifteen lengths or so in text
// of a few words, and each was a jump the processor could not foresee.
inline std::size_t repeatBefore(std::u16string_view units, std::size_t at) {
    const char16_t* const u = units.data();
    const std::uint64_t last = fourAt(u + at - 4);
    const std::size_t most = std::min(at - checked, at / 2);
    const auto repeats = [&](std::size_t length) {
        if (fourAt(u + at - 4 - length) != last) return false;
        std::size_t k = at - std::max(checked, length);
        while (k < at - 4 && u[k] == u[k - length]) ++k;
        return k == at - 4;
    };
    std::size_t length = 1;
#if defined(__SSE2__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        if (const std::size_t found = repeatWide(u, at, most, length, repeats); found != 0) return found;
    // The unit `length` + 7 before each unit weighed is its load's first,
    // the one `length` before it its last.
    const auto same = [&](const char16_t* from, std::size_t before) {
        const __m128i unit = _mm_set1_epi16(static_cast<short>(u[at - before]));
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from - before)), unit);
    };
    for (; length + 7 <= most; length += 8) {
        const char16_t* const from = u + at - 7 - length;
        const __m128i all = _mm_and_si128(_mm_and_si128(same(from, 4), same(from, 3)),
                                          _mm_and_si128(same(from, checked / 2), same(from, checked)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(all)); mask != 0;) {
            const unsigned top = 31u - static_cast<unsigned>(__builtin_clz(mask));
            if (repeats(length + 7 - top / 2)) return length + 7 - top / 2;
            mask &= ~(3u << (top & ~1u));
        }
    }
#endif
    for (; length <= most; ++length)
        if (repeats(length)) return length;
    return 0;
}

// Whether the last four units before `at` come again at a length that
// repeatBefore weighs.
inline bool fourRepeat(std::u16string_view units, std::size_t at) {
    const char16_t* const u = units.data();
    const std::uint64_t last = fourAt(u + at - 4);
    const std::size_t most = std::min(at - checked, at / 2);
    for (std::size_t length = 1; length <= most; ++length)
        if (fourAt(u + at - 4 - length) == last) return true;
    return false;
}

// The same with `near`, whether the last four units come again at some
// length (they do at a phrase's).
inline std::size_t repeatBefore(std::u16string_view units, std::size_t at, bool& near) {
    const std::size_t length = repeatBefore(units, at);
    near = length != 0 || fourRepeat(units, at);
    return length;
}

// The phrase the text before one of the `lookAts` repeats, with its mark:
// of its places that open, one whose mark hash no other has, the lowest
// such. The second is looked at when an edit broke the phrase before the
// first and the last four units there still come again. None when no
// phrase repeats there or no place of it opens alone.
inline Phrase phraseOf(std::u16string_view units) {
    std::size_t at = lookAts[0];
    std::size_t length = repeatBefore(units, at);
    if (length == 0) {
        // In text of a few words the last four units before the first
        // come again nearly always: whether they do is asked only once a
        // phrase repeats before the second.
        at = lookAts[1];
        length = repeatBefore(units, at);
        if (length == 0 || !fourRepeat(units, lookAts[0])) return {};
    }
    const std::size_t from = at - length;
    // The lowest hash above `above`, and whether one place alone has it:
    // a few tries, each a pass over the phrase.
    std::uint64_t above = 0;
    for (int tries = 0; tries < 8; ++tries) {
        Phrase phrase{length, from, ~std::uint64_t(0), length};
        bool alone = false;
        std::uint64_t h = markHashAt(units, from);
        for (std::size_t q = from; q < at; h = rollMark(h, units[q]), ++q) {
            if (!opens(units[q - 1], units[q]) || (tries > 0 && h <= above) || h > phrase.mark) continue;
            alone = h < phrase.mark;
            phrase.mark = h;
            phrase.markPlace = q - from;
        }
        if (phrase.markPlace == length) return {};
        if (alone) return phrase;
        above = phrase.mark;
    }
    return {};
}

// How many of the units [a, b) are the phrase's, where a and b are units
// of its mark's place: those that follow it from a, and when some do not,
// those that lead to b. The units between, typed or left where some were
// taken away, count for nothing.
inline std::size_t phraseUnits(std::u16string_view units, const Phrase& phrase, std::size_t a, std::size_t b) {
    const char16_t* const u = units.data();
    const char16_t* const r = u + phrase.at;
    std::size_t x = a, j = phrase.markPlace;
    for (; x < b && u[x] == r[j]; ++x)
        if (++j == phrase.length) j = 0;
    // A run's start is at any place of the phrase, and so is a piece's
    // whose first units were typed: what comes before its first mark is
    // taken as the phrase's.
    if (x == b || (a == 0 && x == 0)) return b - a;
    std::size_t y = b;
    for (j = phrase.markPlace; y > a; --y) {
        j = j == 0 ? phrase.length - 1 : j - 1;
        if (u[y - 1] != r[j]) break;
    }
    return (x - a) + (b - y);
}

// The first unit from `from` on that is not the unit a phrase of `length`
// before it, or units.size().
inline std::size_t repeatsTo(std::u16string_view units, std::size_t from, std::size_t length) {
    const char16_t* const u = units.data();
    std::size_t x = from;
    while (x + 4 <= units.size() && fourAt(u + x) == fourAt(u + x - length)) x += 4;
    while (x < units.size() && u[x] == u[x - length]) ++x;
    return x;
}

// The first cut of a run of one phrase: the mark where the phrases from
// the piece's start first make `longest` units. The phrases between two
// marks are counted from the units of the phrase there, in whole phrases:
// units typed there count for nothing, and a few taken away round to the
// whole phrases around them, so the cut falls on the same unit of the text
// as before the edit and the pieces after it stay (where the hash of the
// place before would cut them a phrase later or sooner to the run's end).
// Where the marks stop for long (the text goes on in other words), the
// hash cuts from there.
inline std::size_t nextInPhrase(std::u16string_view units, const Phrase& phrase) {
    const std::size_t n = units.size(), length = phrase.length;
    const std::size_t count = (longest + length - 1) / length;
    const std::size_t leave = 2 * length + shortest;
    // The units [follows, last) are known to be the phrase's, one after
    // another.
    std::size_t seen = 0, last = 0, follows = n;
    std::size_t p = markWindow;
    std::uint64_t h = markHashAt(units, p);
    for (; p < n; h = rollMark(h, units[p]), ++p) {
        if (h != phrase.mark || !opens(units[p - 1], units[p])) {
            if (p - last > leave) return nextByHash(units, p);
            continue;
        }
        const std::size_t kept = phraseUnits(units, phrase, last, p);
        seen += std::max<std::size_t>(1, (kept + length / 2) / length);
        follows = kept == p - last ? std::min(follows, last) : p;
        last = p;
        if (seen >= count && p >= shortest) return p;
        // Where the phrase goes on whole, every phrase on is a mark: the
        // hash would find them there and nowhere between. A run of
        // megabytes is compared four units at a time, not hashed.
        if (follows + length > last || follows + markWindow > last + length) continue;
        std::size_t need = count > seen ? count - seen : 1;
        if (last + need * length < shortest) need = (shortest - last + length - 1) / length;
        // The cut's own unit is compared too: it opens as the mark's does.
        const std::size_t to = repeatsTo(units.substr(0, std::min(n, last + need * length + 1)), last, length);
        if (to == last) continue;
        const std::size_t whole = (to - last - 1) / length;
        if (whole == 0) continue;
        if (need <= whole) return last + need * length;
        seen += whole;
        last += whole * length;
        p = last;
        h = markHashAt(units, p);
    }
    return n;
}

} // namespace detail

// The length of the piece `units` begins with, where units start at a
// run's start or at a cut and go on at most to the run's end: the first
// cut in it, or units.size() when none falls before its end (then the
// piece is the rest of the run if units reach its end, and otherwise the
// cut lies further on).
inline std::size_t next(std::u16string_view units) {
    const std::size_t n = units.size();
    if (n <= shortest) return n;
    if (const detail::Phrase phrase = detail::phraseOf(units); phrase.length != 0)
        return detail::nextInPhrase(units, phrase);
    return detail::nextByHash(units, shortest);
}

// Calls piece(view) for each piece of a run, in order.
template <typename F>
void each(std::u16string_view run, F&& piece) {
    if (run.size() < cutFrom) return piece(run);
    for (std::size_t at = 0; at < run.size();) {
        const std::size_t length = next(run.substr(at));
        piece(run.substr(at, length));
        at += length;
    }
}

// The pieces of a long run given to a builder, out of line: the parse's
// loops that give it text keep their code small for the short runs nearly
// all text is.
template <typename Builder>
[[gnu::noinline, gnu::cold]] void emitPieces(Builder& builder, std::u16string_view run) {
    each(run, [&](std::u16string_view piece) { builder.token(SyntaxKind::text, piece); });
}

// A run of plain text given to a builder as its text tokens.
template <typename Builder>
[[gnu::always_inline]] inline void emit(Builder& builder, std::u16string_view run) {
    if (run.size() < cutFrom) [[likely]]
        return builder.token(SyntaxKind::text, run);
    emitPieces(builder, run);
}

} // namespace TextPieces

} // namespace quivane
