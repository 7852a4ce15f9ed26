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
