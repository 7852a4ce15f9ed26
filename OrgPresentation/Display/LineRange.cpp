#include "OrgPresentation/Display/LineRange.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane::Presentation {

std::int64_t lineEndFrom(std::u16string_view text, std::int64_t start) {
    const auto length = static_cast<std::int64_t>(text.size());
    auto end = std::clamp<std::int64_t>(start, 0, length);
    const char16_t* p = text.data();
#if defined(__SSE2__)
    // Eight units at a time while none of them can end a line: none is at
    // most U+000D, U+0085, U+2028 or U+2029.
    const __m128i cr = _mm_set1_epi16(0x0D), nel = _mm_set1_epi16(static_cast<short>(0x85)),
                  ls = _mm_set1_epi16(0x2028), evenMask = _mm_set1_epi16(static_cast<short>(0xFFFE));
    while (end + 8 <= length) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + end));
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, cr), _mm_setzero_si128());
        const __m128i hit = _mm_or_si128(
            low, _mm_or_si128(_mm_cmpeq_epi16(v, nel), _mm_cmpeq_epi16(_mm_and_si128(v, evenMask), ls)));
        if (_mm_movemask_epi8(hit) != 0) break;
        end += 8;
    }
#endif
    // Most units lie between the C0 controls and U+0085; test the rest only.
    while (end < length && ((p[end] > u'\r' && p[end] < u'\u0085') || !isLineTerminator(p[end])))
        ++end;
    if (end < length) {
        ++end;
        if (p[end - 1] == u'\r' && end < length && p[end] == u'\n') ++end;
    }
    return end;
}

TextRange lineRange(std::u16string_view text, std::int64_t offset) {
    const auto length = static_cast<std::int64_t>(text.size());
    offset = std::clamp<std::int64_t>(offset, 0, length);
    const auto at = [&](std::int64_t i) { return text[static_cast<std::size_t>(i)]; };
    // Between the two units of a CR LF the offset still belongs to that line.
    const bool insideCrLf = offset > 0 && offset < length && at(offset - 1) == u'\r' && at(offset) == u'\n';
    std::int64_t start = insideCrLf ? offset - 1 : offset;
    while (start > 0 && !isLineTerminator(at(start - 1)))
        --start;
    if (insideCrLf) return {start, offset + 1};
    std::int64_t end = offset;
    while (end < length && !isLineTerminator(at(end)))
        ++end;
    if (end < length) {
        ++end;
        if (at(end - 1) == u'\r' && end < length && at(end) == u'\n') ++end;
    }
    return {start, end};
}

} // namespace quivane::Presentation
