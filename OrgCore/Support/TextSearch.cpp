#include "OrgCore/Support/TextSearch.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "OrgCore/Support/Unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

bool containsIgnoringASCIICase(std::u16string_view text, std::u16string_view needle) {
    if (needle.empty()) return true;
    if (text.size() < needle.size()) return false;
    // The needle gets the full lower-case mapping; the text folds ASCII only.
    const std::u16string lowered = toLowerFull(needle);
    if (lowered.empty() || text.size() < lowered.size()) return lowered.empty();
    const char16_t first = lowered[0];
    const size_t last = text.size() - lowered.size();
    const auto matchesAt = [&](size_t i) {
        size_t k = 1;
        while (k < lowered.size() && asciiLower(text[i + k]) == lowered[k]) ++k;
        return k == lowered.size();
    };
    size_t i = 0;
#if defined(__SSE2__)
    // The texts searched are whole documents: eight units a step are tested
    // for the first unit, OR-ing 0x20 into each when it is a small ASCII
    // letter (only its capital also becomes it).
    const bool letter = first >= u'a' && first <= u'z';
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(first));
    const __m128i fold = _mm_set1_epi16(letter ? 0x20 : 0);
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(units, fold), wanted)));
        for (; mask != 0; mask &= mask - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= ~(1u << (bit + 1)); // the unit's second byte
            if (matchesAt(i + bit / 2)) return true;
        }
    }
#endif
    for (; i <= last; ++i)
        if (asciiLower(text[i]) == first && matchesAt(i)) return true;
    return false;
}

std::size_t findUnit(std::u16string_view text, char16_t c, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
    // Sixteen units a step with one branch; a line is a few dozen units.
    for (; p + 16 <= n; p += 16) {
        const __m128i low =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p)), needle);
        const __m128i high =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p + 8)), needle);
        const int mask = _mm_movemask_epi8(_mm_packs_epi16(low, high));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    for (; p + 8 <= n; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; p < n; ++p)
        if (text[p] == c) return p;
    return std::u16string_view::npos;
}

std::size_t findUnitBackward(std::u16string_view text, char16_t c, std::size_t before) {
    std::size_t p = std::min(before, text.size());
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
    // The eight units before p a step; the highest match is the last one.
    for (; p >= 8; p -= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p - 8));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle));
        if (mask != 0) return p - 8 + static_cast<std::size_t>(31 - __builtin_clz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    while (p > 0)
        if (text[--p] == c) return p;
    return std::u16string_view::npos;
}

std::size_t findEitherUnit(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    for (; p + 8 <= n; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, first), _mm_cmpeq_epi16(chunk, second)));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; p < n; ++p)
        if (text[p] == a || text[p] == b) return p;
    return std::u16string_view::npos;
}

bool equalsIgnoringASCIICase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::size_t commonPrefix(std::u16string_view a, std::u16string_view b) {
    constexpr std::size_t block = 512;
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t p = 0;
    while (p + block <= limit && std::memcmp(a.data() + p, b.data() + p, block * sizeof(char16_t)) == 0) p += block;
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}

std::size_t commonSuffix(std::u16string_view a, std::u16string_view b, std::size_t limit) {
    constexpr std::size_t block = 512;
    std::size_t s = 0;
    while (s + block <= limit &&
           std::memcmp(a.data() + a.size() - s - block, b.data() + b.size() - s - block, block * sizeof(char16_t)) == 0)
        s += block;
    while (s < limit && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    return s;
}

} // namespace quivane
