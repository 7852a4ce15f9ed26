#pragma once

// What the inline scanner and its recognisers share: the character tests of
// names and markers, the radio targets' lowering, and the remembered searches
// for closing delimiters. For Inline.cpp and InlineRecognisers.cpp only.

#include <array>
#include <cstring>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace inline_detail {

using Index = std::int64_t;

inline bool hasNumericType(char32_t c) {
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

inline bool isAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
inline bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
inline bool isAsciiAlnum(char32_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// Alphabetic or numeric scalars above ASCII, which several names accept.
inline bool isWideNameScalar(char32_t c) {
    return c > 0x7F && (isAlphabeticScalar(c) || hasNumericType(c));
}

inline bool oneOf(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}

// The first scalar of the full lower-case mapping of one scalar: radio targets
// and the text they are matched against are lowered the same way, scalar by
// scalar, so that a target always matches its own text.
inline char32_t lowerScalar(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    std::u16string one;
    appendScalar(one, c);
    const std::u16string lowered = toLowerFull(one);
    return lowered.empty() ? c : scalarAt(lowered, 0);
}

// The first index in [from, to) of one of the units `units` in text, or
// `to`: the line feeds, closers and brackets of a stretch are searched for
// between objects, mostly over a few dozen units, where a call out and a
// separate tail loop cost more than the search itself. The last units are
// read as the eight that end at `to`, so text[0, to) must be readable.
template <typename... Units>
inline std::size_t nextUnit(const char16_t* text, std::size_t from, std::size_t to, Units... units) {
    std::size_t p = from;
    if (p >= to) return to;
#if defined(__SSE2__)
    auto eight = [&](std::size_t at) {
        const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i hits = (_mm_cmpeq_epi16(got, _mm_set1_epi16(static_cast<short>(units))) | ...);
        return unsigned(_mm_movemask_epi8(hits));
    };
    for (; p + 16 <= to; p += 16) {
        const unsigned mask = eight(p) | (eight(p + 8) << 16);
        if (mask != 0) return p + std::size_t(__builtin_ctz(mask)) / 2;
    }
    if (p + 8 <= to) {
        if (const unsigned mask = eight(p); mask != 0) return p + std::size_t(__builtin_ctz(mask)) / 2;
        p += 8;
    }
    if (p == to) return to;
    if (to >= 8) {
        const std::size_t base = to - 8;
        const unsigned mask = eight(base) & ~((1u << (2 * (p - base))) - 1);
        return mask != 0 ? base + std::size_t(__builtin_ctz(mask)) / 2 : to;
    }
#endif
    for (; p < to; ++p)
        if (((text[p] == units) || ...)) return p;
    return to;
}

// A remembered answer to "the first index at or after `from` where a
// predicate holds" (`found` is the text's length when there is none). The
// scanner asks at positions that only grow, so each search walks new ground
// and a text full of openers without closers is still read about once.
struct NextMemo {
    Index from = -1;
    Index found = -1;
};

template <typename Pred> Index nextWhere(NextMemo& memo, Index i, Index n, Pred pred) {
    if (i >= n) return n;
    if (memo.from >= 0 && i >= memo.from && i <= memo.found) return memo.found;
    if (memo.from >= 0 && i < memo.from) {
        // Only the stretch before the remembered start is new.
        for (Index j = i; j < memo.from; ++j)
            if (pred(j)) return memo = {i, j}, j;
        memo.from = i;
        return memo.found;
    }
    for (Index j = i; j < n; ++j)
        if (pred(j)) return memo = {i, j}, j;
    memo = {i, n};
    return n;
}

// nextWhere for a predicate that can hold only where `next(j, stop)`, the
// first index in [j, stop) that may qualify (stop when none), points: a
// search for one unit then steps from one occurrence to the next instead of
// asking the predicate at every index.
template <typename Next, typename Pred> Index nextWhereBy(NextMemo& memo, Index i, Index n, Next next, Pred pred) {
    if (i >= n) return n;
    if (memo.from >= 0 && i >= memo.from && i <= memo.found) return memo.found;
    // Only the stretch before the remembered start is new.
    const bool before = memo.from >= 0 && i < memo.from;
    const Index stop = before ? memo.from : n;
    for (Index j = next(i, stop); j < stop; j = next(j + 1, stop))
        if (pred(j)) return memo = {i, j}, j;
    if (before) {
        memo.from = i;
        return memo.found;
    }
    memo = {i, n};
    return n;
}

// nextWhereBy for an answer wanted only below `limit`: the first index in
// [i, limit) where the predicate holds, or `limit` when there is none. Its
// memo also keeps how far a search found nothing: `found` is then an index
// where the predicate does not hold (or `limit` was n), short of which
// nothing from `from` holds, and a later search goes on from there. The
// closers of emphasis lie within two lines of their openers: a text of
// many lines is searched that far for each, not to its end.
template <typename Next, typename Pred>
Index nextWhereBelow(NextMemo& memo, Index i, Index limit, Index n, Next next, Pred pred) {
    if (i >= limit) return limit;
    auto search = [&](Index from, Index stop) {
        for (Index j = next(from, stop); j < stop; j = next(j + 1, stop))
            if (pred(j)) return j;
        return stop;
    };
    if (memo.from >= 0 && i < memo.from) {
        // Only the stretch before the remembered start is new.
        const Index j = search(i, std::min(memo.from, limit));
        if (j < std::min(memo.from, limit)) return memo = {i, j}, j;
        if (limit <= memo.from) return limit;
        memo.from = i;
    }
    if (memo.from >= 0 && i >= memo.from && i <= memo.found) {
        if (memo.found >= limit) return limit;
        // An answer, or where the last search stopped short of one.
        if (memo.found == n || pred(memo.found)) return memo.found;
        const Index j = search(memo.found, limit);
        memo.found = j;
        return j;
    }
    const Index j = search(i, limit);
    memo = {i, j};
    return j;
}

// Remembered searches of one scanner.
struct SearchMemos {
    std::array<NextMemo, 6> closers;
    NextMemo linkClose, latexParen, latexBracket, displayDollar, dollar, snippetClose;
    NextMemo diaryEnd, diaryParen, macroEnd, srcLanguage, srcOptions, callName, citationKey;
};

} // namespace inline_detail

// Remembered searches and bracket pairs of one scanner.
struct InlineScanner::Searches : inline_detail::SearchMemos {
    // For each opening bracket the index of its partner, or -1; built only
    // when a direct walk turns out long.
    std::vector<inline_detail::Index> square, paren, curly;
    // Whether anything was asked since the last reset: most stretches ask
    // nothing, and then there is nothing to forget. The closers of
    // emphasis, which most stretches with any object ask for, are told
    // apart from the rest: a stretch that asked only for them forgets
    // only them.
    bool used = false;
    bool closersUsed = false;

    // Forgets everything, keeping the pair tables' memory for the next text.
    // Every memo forgotten is {-1, -1}, all bits set: one fill of the memos
    // instead of the assignment of a fresh set, which was a string move of
    // a few hundred bytes for every stretch that asked anything.
    // The fill is sixteen bytes a store: a memset of this size was compiled
    // to a string instruction, whose start took longer than these stores
    // take to finish, for most stretches of text.
    void reset() {
        static_assert(std::is_trivially_copyable_v<inline_detail::SearchMemos>);
        static_assert(offsetof(inline_detail::SearchMemos, closers) == 0);
        constexpr std::size_t closerBytes = sizeof(closers);
        constexpr std::size_t restBytes = sizeof(inline_detail::SearchMemos) - closerBytes;
        auto* memos = reinterpret_cast<unsigned char*>(static_cast<inline_detail::SearchMemos*>(this));
#if defined(__SSE2__)
        static_assert(closerBytes % 16 == 0 && restBytes % 16 == 0);
        __m128i ones = _mm_set1_epi32(-1);
        // Unknown to the compiler, the value stored keeps it from making
        // the stores a memset again.
        asm("" : "+x"(ones));
        if (closersUsed) {
#pragma GCC unroll 6
            for (std::size_t k = 0; k < closerBytes / 16; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(memos) + k, ones);
        }
        if (used) {
#pragma GCC unroll 13
            for (std::size_t k = 0; k < restBytes / 16; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(memos + closerBytes) + k, ones);
        }
#else
        if (closersUsed) std::memset(memos, 0xFF, closerBytes);
        if (used) std::memset(memos + closerBytes, 0xFF, restBytes);
#endif
        if (used) {
            square.clear();
            paren.clear();
            curly.clear();
        }
        used = closersUsed = false;
    }
};

} // namespace quivane
