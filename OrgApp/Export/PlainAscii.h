#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

// The step the rich writers' escapers share: long texts are mostly plain
// ASCII, which each format writes as it stands, so runs of it go eight units
// a step. Copies units [i, n) of `units` to `p` as bytes, eight at a time,
// while all eight are printable ASCII (0x20 to 0x7F) and none is one of
// `Specials` (the units the format escapes); returns where it stopped, with
// `p` past what it wrote. The units from there on are the caller's, one by
// one; without SSE2 it copies nothing.
template <char16_t... Specials>
std::size_t copyPlainAscii(const char16_t* units, std::size_t i, std::size_t n, char*& p) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x20), span = _mm_set1_epi16(0x80 - 0x20);
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i shifted = _mm_sub_epi16(chunk, low);
        const __m128i printable =
            _mm_andnot_si128(_mm_cmplt_epi16(shifted, _mm_setzero_si128()), _mm_cmplt_epi16(shifted, span));
        __m128i special = _mm_setzero_si128();
        ((special = _mm_or_si128(special, _mm_cmpeq_epi16(chunk, _mm_set1_epi16(short(Specials))))), ...);
        if (_mm_movemask_epi8(_mm_andnot_si128(special, printable)) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(chunk, chunk));
        p += 8;
    }
#else
    (void)units;
    (void)n;
    (void)p;
#endif
    return i;
}

} // namespace quivane
