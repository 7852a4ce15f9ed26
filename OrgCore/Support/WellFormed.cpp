#include "OrgCore/Support/WellFormed.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quivane::WellFormed {

namespace {

bool isNoncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUIVANE_WIDE_SCAN 1
// The first index at or after `i` of a sixteen-unit stretch that holds a unit
// other than printable ASCII, a tab, a line feed or a character from U+00A0
// to U+D7FF (accented and most other letters, never a surrogate); for
// processors that have the wider vectors.
__attribute__((target("avx2"))) std::size_t skipFineWide(const char16_t* text, std::size_t i, std::size_t n) {
    const __m256i low = _mm256_set1_epi16(0x20), span = _mm256_set1_epi16(0x7F - 0x20),
                  lf = _mm256_set1_epi16(u'\n'), tab = _mm256_set1_epi16(u'\t'),
                  letters = _mm256_set1_epi16(static_cast<short>(0xA0)),
                  lettersSpan = _mm256_set1_epi16(static_cast<short>(0xD7FF - 0xA0));
    for (; i + 16 <= n; i += 16) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i shifted = _mm256_sub_epi16(chunk, low);
        // Printable: 0 <= c - 0x20 < 0x5F as signed 16-bit values.
        const __m256i printable = _mm256_andnot_si256(_mm256_cmpgt_epi16(_mm256_setzero_si256(), shifted),
                                                      _mm256_cmpgt_epi16(span, shifted));
        // U+00A0 to U+D7FF: c - 0xA0 <= 0xD75F as unsigned values.
        const __m256i fromLetters = _mm256_sub_epi16(chunk, letters);
        const __m256i letter = _mm256_cmpeq_epi16(_mm256_min_epu16(fromLetters, lettersSpan), fromLetters);
        const __m256i fine =
            _mm256_or_si256(_mm256_or_si256(printable, letter),
                            _mm256_or_si256(_mm256_cmpeq_epi16(chunk, lf), _mm256_cmpeq_epi16(chunk, tab)));
        if (static_cast<unsigned>(_mm256_movemask_epi8(fine)) != 0xFFFFFFFFu) break;
    }
    return i;
}
#endif

// The first index at or after `i` that is not printable ASCII or a line
// feed (or, with the wider vectors, a tab or a character from U+00A0 to
// U+D7FF): what every markup holds, nearly all of a page, is passed over
// many units a step.
std::size_t skipFine(const char16_t* text, std::size_t i, std::size_t n) {
#if defined(QUIVANE_WIDE_SCAN)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) i = skipFineWide(text, i, n);
#endif
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x20), span = _mm_set1_epi16(0x7F - 0x20), lf = _mm_set1_epi16(u'\n');
    while (i + 8 <= n) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i shifted = _mm_sub_epi16(chunk, low);
        // Printable: 0 <= c - 0x20 < 0x5F as signed 16-bit values.
        const __m128i printable =
            _mm_andnot_si128(_mm_cmplt_epi16(shifted, _mm_setzero_si128()), _mm_cmplt_epi16(shifted, span));
        const __m128i fine = _mm_or_si128(printable, _mm_cmpeq_epi16(chunk, lf));
        if (_mm_movemask_epi8(fine) != 0xFFFF) break;
        i += 8;
    }
#endif
    return i;
}

bool isLead(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isTrail(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether the character at `i` may stay; `units` is its length, two for a
// surrogate pair.
bool fine(std::u16string_view text, std::size_t i, Markup markup, std::size_t& units) {
    const char16_t c = text[i];
    units = 1;
    if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r' || (c == u'\f' && markup == Markup::html);
    if (c < 0x7F) return true;
    if (c <= 0x9F) return markup == Markup::xml;
    if (isLead(c) && i + 1 < text.size() && isTrail(text[i + 1])) {
        units = 2;
        const char32_t scalar = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        return markup == Markup::xml || !isNoncharacter(scalar);
    }
    if (isLead(c) || isTrail(c)) return false;
    if (!isNoncharacter(c)) return true;
    return markup == Markup::xml && c < 0xFFFE;
}

} // namespace

std::size_t firstFault(std::u16string_view text, Markup markup) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (true) {
        i = skipFine(text.data(), i, n);
        if (i >= n) return std::u16string_view::npos;
        std::size_t units = 1;
        if (!fine(text, i, markup, units)) return i;
        i += units;
    }
}

void mend(std::u16string& text, Markup markup) {
    std::size_t i = firstFault(text, markup);
    if (i == std::u16string::npos) return;
    const std::size_t n = text.size();
    std::size_t write = i;
    while (i < n) {
        if (write == i) {
            // Nothing has moved: pass over the stretch that needs nothing.
            i = skipFine(text.data(), i, n);
            write = i;
            if (i >= n) break;
        }
        std::size_t units = 1;
        if (fine(text, i, markup, units)) {
            for (std::size_t k = 0; k < units; ++k)
                text[write++] = text[i++];
            continue;
        }
        // HTML marks every fault; XML drops what it has no way to write and
        // marks a lone surrogate, a broken character, in its place.
        if (markup == Markup::html || isLead(text[i]) || isTrail(text[i])) text[write++] = u'\uFFFD';
        i += units;
    }
    text.resize(write);
}

std::u16string mended(std::u16string_view text, Markup markup) {
    std::u16string out(text);
    mend(out, markup);
    return out;
}

} // namespace quivane::WellFormed
