#include "OrgCore/Parser/InlineCandidates.h"

#include "OrgCore/Parser/Inline.h"

#include <cstddef>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace quivane {

using namespace inline_detail;

namespace {

using std::size_t;

// Whether the unit at k starts a candidate, reading text[k - 1] and, below
// `to`, text[k + 1].
template <typename Unit>
__attribute__((always_inline)) inline bool isObjectCandidate(const Unit* text, size_t k, size_t to) {
    const Unit c = text[k];
    if (c >= 128) return false;
    if (alwaysTable[c]) return true;
    const Unit prev = text[k - 1];
    if (emphasisOnlyTable[c]) return prev >= 128 || emphasisBeforeTable[prev];
    return startLetterTable[c] && !isAsciiWordUnit(prev) && k + 1 < to && text[k + 1] == Unit(secondLetter(c));
}

// Whether the candidate at k is a start letter whose third or fourth unit,
// below `to`, is not the one an object needs: a word start ("can", "make",
// "first"), which the scanner passes over without asking anything. So is
// "call", a common word, without the "_" and a unit of a name after it that
// only make it an inline call: a stretch whose one candidate it was went
// through the scanner for nothing.
template <typename Unit> [[gnu::always_inline]] inline bool isWordStart(const Unit* text, size_t k, size_t to) {
    const Unit c = text[k];
    if (!(c < 128 && startLetterTable[c])) return false;
    const NextLetters next = nextLetters(c);
    return k + 3 >= to || text[k + 2] != Unit(next.third) || text[k + 3] != Unit(next.fourth) ||
           (c == Unit('c') && (k + 5 >= to || text[k + 4] != Unit('_')));
}

// The first of the candidates in `mask` (bit i for the unit at base + i)
// that is not passed over, or `noneKept`. With `pastWords` the word starts are
// passed over here, in the block already looked at, rather than by a caller
// that would search again from the next unit.
constexpr size_t noneKept = SIZE_MAX;
template <bool pastWords, typename Unit>
inline size_t firstKept(const Unit* text, size_t base, unsigned mask, size_t to) {
    if constexpr (pastWords) {
        for (; mask != 0; mask &= mask - 1) {
            const size_t k = base + size_t(__builtin_ctz(mask));
            if (!isWordStart(text, k, to)) return k;
        }
        return noneKept;
    } else {
        return mask != 0 ? base + size_t(__builtin_ctz(mask)) : noneKept;
    }
}

template <bool pastWords, typename Unit>
size_t nextObjectCandidateScalar(const Unit* text, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (isObjectCandidate(text, k, to) && !(pastWords && isWordStart(text, k, to))) return k;
    return to;
}

#if defined(__SSE2__)
// A set of ASCII units as two 16-byte tables for a nibble lookup: the table
// of the low nibble holds, for each low nibble, one bit per high nibble of
// the members; the table of the high nibble holds that bit. A unit is a
// member exactly when the two looked-up bytes share a bit.
struct NibbleTables {
    std::array<std::uint8_t, 16> low{}, high{};
};
constexpr NibbleTables nibbleTables(std::string_view members) {
    NibbleTables t;
    for (int h = 0; h < 8; ++h)
        t.high[size_t(h)] = std::uint8_t(1u << h);
    for (char c : members)
        t.low[size_t(c & 15)] |= std::uint8_t(1u << (c >> 4));
    return t;
}
constexpr NibbleTables alwaysNibbles = nibbleTables(alwaysStarts);
constexpr NibbleTables emphasisOnlyNibbles = nibbleTables(emphasisOnly);
constexpr NibbleTables startLetterNibbles = nibbleTables(startLetters);
constexpr NibbleTables emphasisBeforeNibbles = nibbleTables(emphasisBefore);
constexpr NibbleTables asciiWordNibbles = nibbleTables(asciiWordUnits);
// The units that are candidates by themselves or by what comes before them.
constexpr NibbleTables markerNibbles = [] {
    NibbleTables t = alwaysNibbles;
    for (size_t i = 0; i < 16; ++i)
        t.low[i] |= emphasisOnlyNibbles.low[i];
    return t;
}();

// The second letter of each start letter, by its low nibble, one table for
// the letters from U+0060 ("c", "f", "h", "m") and one from U+0070 ("s").
constexpr std::array<std::uint8_t, 16> secondLetters(char high) {
    std::array<std::uint8_t, 16> t{};
    for (char c : startLetters)
        if ((c >> 4) == high) t[size_t(c & 15)] = std::uint8_t(secondLetter(char32_t(c)));
    return t;
}
constexpr auto secondLetters6 = secondLetters(6);
constexpr auto secondLetters7 = secondLetters(7);

__attribute__((target("ssse3"))) inline __m128i lookUp(const std::array<std::uint8_t, 16>& table, __m128i index) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())), index);
}

__attribute__((target("ssse3"))) inline __m128i memberBytes(const NibbleTables& t, __m128i low,
                                                            __m128i high) {
    // 0xFF where the byte is a member.
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_and_si128(lookUp(t.low, low), lookUp(t.high, high)), _mm_setzero_si128()),
                         _mm_set1_epi8(-1));
}

// Sixteen units as bytes; a unit above 0xFF becomes 0xFF, or 0 from 0x8000
// on (the pack reads the units as signed), both in no set. An emphasis
// marker right after a unit from 0x8000 is therefore not reported; none of
// those units is a blank that emphasis may open after.
__attribute__((target("ssse3"))) inline __m128i sixteenBytes(const char16_t* p) {
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
}
__attribute__((target("ssse3"))) inline __m128i sixteenBytes(const char32_t* p) {
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    return _mm_packus_epi16(_mm_packs_epi32(at(0), at(4)), _mm_packs_epi32(at(8), at(12)));
}

// The bytes shifted up by one lane, with `first` (0 or 0xFF) in lane 0: lane
// i then says something of unit i - 1.
__attribute__((target("ssse3"))) inline __m128i fromBefore(__m128i bytes, bool first) {
    return _mm_alignr_epi8(bytes, _mm_slli_si128(_mm_cvtsi32_si128(first ? 0xFF : 0), 15), 15);
}

// The candidates among the sixteen units from p, as bits of a mask. The
// unit after the last is not read: a start letter there, which would need
// it, is left to the caller as `lastLetter`.
struct Candidates {
    unsigned mask;
    bool lastLetter;
};
template <typename Unit>
__attribute__((target("ssse3"), always_inline)) inline Candidates candidateMask(const Unit* p) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i bytes = sixteenBytes(p);
    const __m128i low = _mm_and_si128(bytes, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i startLetters = memberBytes(startLetterNibbles, low, high);
    const __m128i wanted =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(high, _mm_set1_epi8(6)), lookUp(secondLetters6, low)),
                     _mm_and_si128(_mm_cmpeq_epi8(high, _mm_set1_epi8(7)), lookUp(secondLetters7, low)));
    const __m128i beforeSecond = _mm_cmpeq_epi8(wanted, _mm_srli_si128(bytes, 1));
    const __m128i always = memberBytes(alwaysNibbles, low, high);
    const __m128i emphasis = memberBytes(emphasisOnlyNibbles, low, high);
    // What comes before a unit only ever rules it out, so a block without
    // any marker, any start letter before its second letter, or a start
    // letter in its last lane (most blocks of prose) has no candidate, and
    // its neighbours are not looked at.
    const __m128i unruled = _mm_or_si128(_mm_or_si128(always, emphasis), _mm_and_si128(startLetters, beforeSecond));
    if (_mm_movemask_epi8(unruled) == 0 && (_mm_movemask_epi8(startLetters) & 0x8000) == 0) return {0, false};
    const Unit prev = p[-1];
    const __m128i afterWord = fromBefore(memberBytes(asciiWordNibbles, low, high), isAsciiWordUnit(prev));
    const __m128i beforeEmphasis =
        _mm_or_si128(memberBytes(emphasisBeforeNibbles, low, high), _mm_cmplt_epi8(bytes, _mm_setzero_si128()));
    const __m128i afterEmphasisBefore =
        fromBefore(beforeEmphasis, prev >= 128 || emphasisBeforeTable[size_t(prev)]);
    const __m128i letters = _mm_andnot_si128(afterWord, startLetters);
    const __m128i candidates = _mm_or_si128(_mm_or_si128(always, _mm_and_si128(letters, beforeSecond)),
                                            _mm_and_si128(afterEmphasisBefore, emphasis));
    return {unsigned(_mm_movemask_epi8(candidates)), (_mm_movemask_epi8(letters) & 0x8000) != 0};
}

// Thirty-two units as bytes, in order: a unit above 0xFF as 0xFF, or as 0
// from 0x8000 on (the 32-bit units always as 0xFF), neither in any set.
__attribute__((target("avx2"))) inline __m256i thirtyTwoBytes(const char16_t* p) {
    const __m256i packed = _mm256_packus_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
    // The pack works within each half: units 0-7, 16-23, 8-15, 24-31.
    return _mm256_permute4x64_epi64(packed, 0xD8);
}
__attribute__((target("avx2"))) inline __m256i thirtyTwoBytes(const char32_t* p) {
    const auto* at = reinterpret_cast<const __m256i*>(p);
    // Each pack works within halves; the two leave units 0-3, 8-11, 16-19,
    // 24-27 in the low half and 4-7, 12-15, 20-23, 28-31 in the high half,
    // which one permutation of 32-bit groups puts in order.
    const __m256i words = _mm256_packs_epi32(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1));
    const __m256i words2 = _mm256_packs_epi32(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3));
    const __m256i bytes = _mm256_packus_epi16(words, words2);
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Thirty-two bytes as the search's steps read them: a table of sixteen
// twice over, one for each half of a register, or one byte everywhere.
// Held so in memory, each is a single load or an operand of the step that
// reads it: a table of sixteen broadcast, or a byte spread, anew in every
// step was a sixth of the steps' instructions.
struct alignas(32) Bytes32Table {
    std::uint8_t bytes[32];
};
constexpr Bytes32Table twice(const std::array<std::uint8_t, 16>& table) {
    Bytes32Table t{};
    for (size_t i = 0; i < 16; ++i)
        t.bytes[i] = t.bytes[i + 16] = table[i];
    return t;
}
constexpr Bytes32Table everywhere(std::uint8_t byte) {
    Bytes32Table t{};
    for (auto& b : t.bytes)
        b = byte;
    return t;
}
__attribute__((target("avx2"))) inline __m256i load32(const Bytes32Table& t) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.bytes));
}
__attribute__((target("avx2"), always_inline)) inline __m256i lookUp32(const Bytes32Table& table, __m256i index) {
    return _mm256_shuffle_epi8(load32(table), index);
}

// The start letters told apart by the unit's bits 1 to 4: "c" 1, "f" 3,
// "h" 4, "m" 6, "s" 9. By their low nibble, the index a byte lookup takes,
// "c" and "s" would share a slot.
constexpr size_t letterSlot(unsigned unit) {
    return (unit >> 1) & 15;
}
constexpr bool slotsDiffer() {
    for (size_t i = 0; i < startLetters.size(); ++i)
        for (size_t j = i + 1; j < startLetters.size(); ++j)
            if (letterSlot(unsigned(startLetters[i])) == letterSlot(unsigned(startLetters[j]))) return false;
    return true;
}
static_assert(slotsDiffer(), "each start letter needs a slot of its own");
// Each slot's start letter and its second letter. A slot without a letter
// holds a byte of another slot, which no unit of this slot can equal.
constexpr std::array<std::uint8_t, 16> slotLetters = [] {
    std::array<std::uint8_t, 16> t{};
    t[0] = 2;
    for (char c : startLetters)
        t[letterSlot(unsigned(c))] = std::uint8_t(c);
    return t;
}();
constexpr std::array<std::uint8_t, 16> slotSeconds = [] {
    std::array<std::uint8_t, 16> t{};
    for (char c : startLetters)
        t[letterSlot(unsigned(c))] = std::uint8_t(secondLetter(char32_t(c)));
    return t;
}();

constexpr Bytes32Table nibbles32 = everywhere(0x0F);
constexpr Bytes32Table markerLow32 = twice(markerNibbles.low);
constexpr Bytes32Table markerHigh32 = twice(markerNibbles.high);
constexpr Bytes32Table slotLetters32 = twice(slotLetters);
constexpr Bytes32Table slotSeconds32 = twice(slotSeconds);

// Lane i holds byte i + 1 (the last lane 0), across the two halves.
__attribute__((target("avx2"))) inline __m256i fromAfter32(__m256i bytes) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
}

// The units of thirty-two (as thirtyTwoBytes gives them: a byte in a set is
// the unit itself) that may begin an object by themselves and the unit after
// each (`after`, lane by lane), as the bits of a mask: a marker, or a start
// letter before its second letter. What comes before a unit only ever rules
// it out: that is asked of each unit found here, one at a time, since most
// steps find none and the rest only one or two.
__attribute__((target("avx2"), always_inline)) inline unsigned possibleStarts32(__m256i bytes, __m256i after) {
    const __m256i nibble = load32(nibbles32);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    // A byte above 0x7F, taken whole as an index, looks up a zero: no such
    // unit is a marker, and its low nibble needs no mask of its own.
    const __m256i markers = _mm256_and_si256(lookUp32(markerLow32, bytes), lookUp32(markerHigh32, high));
    const __m256i slot = _mm256_and_si256(_mm256_srli_epi16(bytes, 1), nibble);
    const __m256i letters = _mm256_and_si256(_mm256_cmpeq_epi8(lookUp32(slotLetters32, slot), bytes),
                                             _mm256_cmpeq_epi8(lookUp32(slotSeconds32, slot), after));
    const __m256i neither = _mm256_andnot_si256(letters, _mm256_cmpeq_epi8(markers, _mm256_setzero_si256()));
    return ~unsigned(_mm256_movemask_epi8(neither));
}

// What each unit possibleStarts32 finds is, for the test of its neighbours.
enum class StartKind : std::uint8_t { none, always, emphasis, letter };
constexpr std::array<StartKind, 128> startKinds = [] {
    std::array<StartKind, 128> t{};
    for (char c : alwaysStarts)
        t[size_t(c)] = StartKind::always;
    for (char c : emphasisOnly)
        t[size_t(c)] = StartKind::emphasis;
    for (char c : startLetters)
        t[size_t(c)] = StartKind::letter;
    return t;
}();

// The ASCII units after which no emphasis opens, but the zero, which is
// also how thirtyTwoBytes gives a unit from 0x8000 on.
constexpr NibbleTables closedNibbles = [] {
    NibbleTables t;
    for (int h = 0; h < 8; ++h)
        t.high[size_t(h)] = std::uint8_t(1u << h);
    for (size_t c = 1; c < 128; ++c)
        if (!emphasisBeforeTable[c]) t.low[c & 15] |= std::uint8_t(1u << (c >> 4));
    return t;
}();
// The tables of ruledOutBefore32, which only a step full of starts asks.
struct BeforeTables {
    Bytes32Table nibbles, highBits, emphasisOnlyLow, startLetterLow, asciiWordLow, closedLow;
};
constexpr BeforeTables beforeTables{everywhere(0x0F),
                                    twice(markerNibbles.high),
                                    twice(emphasisOnlyNibbles.low),
                                    twice(startLetterNibbles.low),
                                    twice(asciiWordNibbles.low),
                                    twice(closedNibbles.low)};

// The members of a set among thirty-two bytes, as bits, from the set's
// doubled table of low nibbles and the bits of the bytes' high nibbles.
__attribute__((target("avx2"), always_inline)) inline unsigned members32(const Bytes32Table& low, __m256i bytes,
                                                                         __m256i highBit) {
    const __m256i bits = _mm256_and_si256(lookUp32(low, bytes), highBit);
    return ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256())));
}

// Of thirty-two units (as thirtyTwoBytes gives them), those that the unit
// before them surely rules out, as bits: an emphasis-only marker after an
// ASCII unit that opens no emphasis, a start letter after an ASCII letter or
// digit. A zero byte, which may stand for a unit from 0x8000 on, rules
// nothing out. `prev` is the unit before the first.
__attribute__((target("avx2"), always_inline)) inline unsigned ruledOutBefore32(const BeforeTables* t, __m256i bytes,
                                                                                unsigned prev) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), load32(t->nibbles));
    const __m256i highBit = lookUp32(t->highBits, high);
    const unsigned closedBefore =
        (members32(t->closedLow, bytes, highBit) << 1) | unsigned(prev < 128 && !emphasisBeforeTable[size_t(prev)]);
    const unsigned wordBefore = (members32(t->asciiWordLow, bytes, highBit) << 1) | unsigned(isAsciiWordUnit(prev));
    return (members32(t->emphasisOnlyLow, bytes, highBit) & closedBefore) |
           (members32(t->startLetterLow, bytes, highBit) & wordBefore);
}
// The same, for a step's first look at them after a step full of starts:
// the units are read again and the tables reached through pointers the
// compiler cannot follow, so that this rare way keeps nothing from the
// common one in registers.
template <typename Unit>
__attribute__((target("avx2"), always_inline)) inline unsigned ruledOutBefore32(const Unit* p, unsigned prev) {
    const BeforeTables* t = &beforeTables;
    asm("" : "+r"(t), "+r"(p));
    return ruledOutBefore32(t, thirtyTwoBytes(p), prev);
}

// The first of the units in `starts` (bit i for the unit at base + i, each
// one possibleStarts32 found) that the unit before it keeps, or `noneKept`:
// an emphasis-only marker after a blank, an opening punctuation or a unit
// above ASCII; a start letter after anything but an ASCII letter or digit,
// and with `pastWords` only if it is no word start. Each unit is ASCII, and
// at or after the first unit searched, so the one before it is readable.
// Most steps find one or two, asked here one at a time; in a step full of
// them (a run of markers) the rest are judged at once after the second is
// turned down, when the thirty-two units from base are `readable`.
template <bool pastWords, bool readable, typename Unit>
__attribute__((target("avx2"))) inline size_t firstKeptStart(const Unit* text, size_t base, unsigned starts,
                                                              size_t to) {
    int turnedDown = 0;
    for (; starts != 0; starts &= starts - 1) {
        const size_t k = base + size_t(__builtin_ctz(starts));
        const Unit prev = text[k - 1];
        switch (startKinds[size_t(text[k]) & 127]) {
        case StartKind::always:
            return k;
        case StartKind::emphasis:
            if (prev >= 128 || emphasisBeforeTable[size_t(prev)]) return k;
            break;
        default:
            if (!isAsciiWordUnit(prev) && !(pastWords && isWordStart(text, k, to))) return k;
            break;
        }
        // The unit before the step is read only where a unit of the step
        // that it rules out was searched, at base or after it. The unit
        // just turned down stays, for the loop to clear.
        if (readable && ++turnedDown == 2) {
            const unsigned ruledOut = ruledOutBefore32(text + base, base > 0 ? unsigned(text[base - 1]) : 0u);
            starts = (starts & -starts) | (starts & ~ruledOut);
        }
    }
    return noneKept;
}

// The sixteen-unit steps from `from`, then the last few units: the sixteen
// that end at `to`, less those already looked at, when the text before them
// has room for that. The last of them has no unit after it below `to`, so no
// letter there counts.
template <bool pastWords, typename Unit>
__attribute__((target("ssse3"))) size_t nextObjectCandidateVector(const Unit* text, size_t from, size_t to) {
    size_t k = from;
    for (; k + 16 <= to; k += 16) {
        auto [mask, lastLetter] = candidateMask(text + k);
        if (lastLetter && k + 16 < to && text[k + 16] == Unit(secondLetter(text[k + 15]))) mask |= 0x8000u;
        if (const size_t found = firstKept<pastWords>(text, k, mask, to); found != noneKept) return found;
    }
    if (k == to) return to;
    if (to < 17) return nextObjectCandidateScalar<pastWords>(text, k, to);
    const size_t base = to - 16;
    const unsigned mask = candidateMask(text + base).mask & ~((1u << (k - base)) - 1);
    const size_t found = firstKept<pastWords>(text, base, mask, to);
    return found != noneKept ? found : to;
}

// The units [k, to) of a text shorter than thirty-two units from its start,
// which the wide search cannot read as the thirty-two that end at `to`: a
// title, a cell, a short line. The units are read with masked loads, which
// touch no memory outside [k, to) (or [k - 1, to)), and the lanes after them
// are zeros, which are in no set and no second letter. Loads are whole pairs
// of units, so an odd count starts a unit early, at the one before k, whose
// own lane is dropped. Returns the first kept, or `to`.
template <bool pastWords>
__attribute__((target("avx2"))) size_t candidateInShort(const char16_t* text, size_t k, size_t to) {
    const bool odd = ((to - k) & 1) != 0;
    const size_t base = odd ? k - 1 : k;
    const int pairs = int((to - base) / 2);
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto* at = reinterpret_cast<const int*>(text + base);
    const __m256i first = _mm256_maskload_epi32(at, _mm256_cmpgt_epi32(_mm256_set1_epi32(pairs), order));
    const __m256i second =
        _mm256_maskload_epi32(at + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(pairs - 8), order));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    const unsigned starts = possibleStarts32(bytes, fromAfter32(bytes)) & (odd ? ~1u : ~0u);
    const size_t found = firstKeptStart<pastWords, false>(text, base, starts, to);
    return found != noneKept ? found : to;
}

// Text whose steps mostly hold a start that the unit before rules out (a
// "+" or "/" inside a word of base64, a path, a formula) made the test for
// a step without starts a guess the processor lost half the time, and each
// such step asked its starts one by one. After a step whose starts were all
// turned down, the steps rule out by the units before at once (denseSteps),
// so that a step is asked about only for a start that may be kept, until
// `quietSteps` steps in a row hold no start at all.
constexpr int quietSteps = 8;

// The steps of the search from k in that way: the first start kept, or
// `noneKept` with k where the steps went back to the plain way, or reached
// the last thirty-two units before `to`.
template <bool pastWords, typename Unit>
__attribute__((target("avx2"), noinline)) size_t denseSteps(const Unit* text, size_t& k, size_t to) {
    unsigned quiet = 0;
    for (; k + 32 < to; k += 32) {
        const __m256i bytes = thirtyTwoBytes(text + k);
        const unsigned possible = possibleStarts32(bytes, thirtyTwoBytes(text + k + 1));
        // k lies a step or more after the first unit searched.
        unsigned starts = possible & ~ruledOutBefore32(&beforeTables, bytes, unsigned(text[k - 1]));
        // Both are made without a branch: the compiler would otherwise test
        // for a step without starts first, the very guess these steps are
        // there to spare.
        unsigned none = possible == 0;
        asm("" : "+r"(none), "+r"(starts));
        quiet = (quiet + 1) * none;
        if (starts != 0)
            if (const size_t found = firstKeptStart<pastWords, true>(text, k, starts, to); found != noneKept)
                return found;
        if (quiet == quietSteps) {
            k += 32;
            break;
        }
    }
    return noneKept;
}

// The search in thirty-two-unit steps, where the machine has AVX2: a
// paragraph is searched in half as many steps. Each step reads the unit
// after its last as the next step's first; what is left below `to` is
// looked at as the thirty-two units that end there, less those already
// looked at, so that a line of ordinary length takes one or two steps; only
// a text too short for that takes the masked loads. Those units may lie
// before `from`: every caller searches a text that is readable from its
// first unit, as the narrow tail has always assumed.
template <bool pastWords, typename Unit>
__attribute__((target("avx2"))) size_t nextObjectCandidateWide(const Unit* text, size_t from, size_t to) {
    size_t k = from;
    while (k + 32 < to) {
        const unsigned starts = possibleStarts32(thirtyTwoBytes(text + k), thirtyTwoBytes(text + k + 1));
        if (starts == 0) {
            k += 32;
            continue;
        }
        if (const size_t found = firstKeptStart<pastWords, true>(text, k, starts, to); found != noneKept)
            return found;
        k += 32;
        if (const size_t found = denseSteps<pastWords>(text, k, to); found != noneKept) return found;
    }
    if (k == to) return to;
    if (to < 32) {
        if constexpr (std::is_same_v<Unit, char16_t>)
            return candidateInShort<pastWords>(text, k, to);
        else
            return nextObjectCandidateVector<pastWords>(text, k, to);
    }
    // The last unit has none after it below `to`: its lane after is a zero.
    const size_t base = to - 32;
    const __m256i bytes = thirtyTwoBytes(text + base);
    const unsigned starts = possibleStarts32(bytes, fromAfter32(bytes)) & (~0u << (k - base));
    const size_t found = firstKeptStart<pastWords, true>(text, base, starts, to);
    return found != noneKept ? found : to;
}
#endif


// The search a unit at a time, kept out of line where it is only the
// fallback, so that the choice of a vector search before it costs no saving
// of registers for a loop that does not run.
template <bool pastWords, typename Unit>
__attribute__((noinline)) size_t nextObjectCandidateByUnit(const Unit* text, size_t from, size_t to) {
    return nextObjectCandidateScalar<pastWords>(text, from, to);
}

template <bool pastWords, typename Unit>
size_t nextObjectCandidateOf(const Unit* text, size_t from, size_t to) {
#if defined(__SSE2__)
    switch (vectorLevel()) {
    case VectorLevel::avx2:
        return nextObjectCandidateWide<pastWords>(text, from, to);
    case VectorLevel::ssse3:
        return nextObjectCandidateVector<pastWords>(text, from, to);
    case VectorLevel::none:
        break;
    }
#endif
    return nextObjectCandidateByUnit<pastWords>(text, from, to);
}


} // namespace

std::size_t nextObjectCandidate(const char16_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf<false>(text, from, to);
}

std::size_t nextObjectCandidate(const char32_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf<false>(text, from, to);
}

std::size_t nextObjectCandidatePastWords(const char16_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf<true>(text, from, to);
}

std::size_t nextObjectCandidatePastWords(const char32_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf<true>(text, from, to);
}

} // namespace quivane
