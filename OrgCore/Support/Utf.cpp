#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

namespace {

// Files are mostly ASCII: eight bytes at a time are checked for a high bit,
// and such a run is copied without decoding.
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::uint64_t load8(const uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    utf8ToUtf16Into(out, bytes);
    return out;
}

void utf8ToUtf16Into(std::u16string& out, std::string_view bytes) {
    // No sequence gives more UTF-16 units than it has bytes (a four-byte
    // scalar is a pair, a malformed byte one U+FFFD), so the text is written
    // in place into a string of the bytes' length and cut to size at the end.
    out.resize(bytes.size());
    out.resize(utf8ToUtf16At(bytes, out.data()));
}

std::size_t utf8ToUtf16At(std::string_view bytes, char16_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    char16_t* o = out;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes a step, widened to units by interleaving them
        // with zeros: the agenda decodes every file it reads, and this loop
        // was most of that.
        while (i + 16 <= n) {
            const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(bytes16) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes16, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes16, zero));
            o += 16;
            i += 16;
        }
#endif
        while (i + 8 <= n && (load8(p + i) & highBits) == 0) {
            for (int k = 0; k < 8; ++k) o[k] = static_cast<char16_t>(p[i + k]);
            o += 8;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            *o++ = static_cast<char16_t>(p[i++]);
            continue;
        }
        // A sequence is at most four bytes, so a window of four keeps the
        // ICU macro's 32-bit indices valid for texts of any size.
        int32_t j = 0;
        const int32_t avail = static_cast<int32_t>(std::min<size_t>(n - i, 4));
        UChar32 c;
        U8_NEXT_OR_FFFD(p + i, j, avail, c);
        if (c < 0x10000) {
            *o++ = U16_IS_SURROGATE(c) ? char16_t(0xFFFD) : static_cast<char16_t>(c);
        } else {
            *o++ = static_cast<char16_t>(U16_LEAD(c));
            *o++ = static_cast<char16_t>(U16_TRAIL(c));
        }
        i += static_cast<size_t>(j);
    }
    return static_cast<size_t>(o - out);
}

std::size_t utf16LengthOfValidUtf8(std::string_view bytes) {
    // Every sequence gives one unit for its lead byte, and a four-byte one a
    // second: the units are the bytes that are not continuation bytes, plus
    // the leads of four.
    std::size_t units = 0;
    for (const char b : bytes) {
        const auto c = static_cast<uint8_t>(b);
        units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    }
    return units;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && (load8(p + i) & highBits) == 0) i += 8;
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        int32_t j = 0;
        const int32_t avail = static_cast<int32_t>(std::min<size_t>(n - i, 4));
        UChar32 c;
        U8_NEXT(p + i, j, avail, c);
        if (c < 0) return false;
        i += static_cast<size_t>(j);
    }
    return true;
}

namespace {

#if defined(__SSE2__)
// Whether the sixteen units at `units` are all ASCII.
bool asciiSixteen(const char16_t* units) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    const __m128i over = _mm_and_si128(_mm_or_si128(a, b), high);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// Appends the UTF-8 form of `text` to a byte container.
template <class Bytes> void appendUtf8To(Bytes& bytes, std::u16string_view text) {
    // The exact length first, so that the bytes are written in place into a
    // string that never grows: exports encode texts of many megabytes. Each
    // unit counts 1, 2 or 3 bytes (a lone surrogate becomes U+FFFD, 3 bytes);
    // a valid pair is 4 bytes for its two units, two less than they count.
    // Texts are mostly ASCII markup: where SSE2 is there, runs of ASCII are
    // counted and written sixteen units a step.
    const size_t n = text.size();
    const char16_t* units = text.data();
    size_t length = 0, surrogates = 0;
    size_t counted = 0;
#if defined(__SSE2__)
    for (; counted + 16 <= n; counted += 16) {
        if (asciiSixteen(units + counted)) {
            length += 16;
            continue;
        }
        for (size_t i = counted; i < counted + 16; ++i) {
            const char16_t c = units[i];
            length += 1 + (c >= 0x80) + (c >= 0x800);
            surrogates += (c & 0xF800) == 0xD800;
        }
    }
#endif
    for (size_t i = counted; i < n; ++i) {
        const char16_t c = units[i];
        length += 1 + (c >= 0x80) + (c >= 0x800);
        surrogates += (c & 0xF800) == 0xD800;
    }
    if (surrogates)
        for (size_t i = 0; i + 1 < n; ++i)
            if (U16_IS_LEAD(units[i]) && U16_IS_TRAIL(units[i + 1])) {
                length -= 2;
                ++i;
            }
    const size_t before = bytes.size();
    bytes.resize(before + length);
    auto* p = reinterpret_cast<uint8_t*>(bytes.data()) + before;
    size_t at = 0;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n && asciiSixteen(units + i)) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), _mm_packus_epi16(a, b));
            at += 16;
            i += 16;
        }
#endif
        // Shorter runs of ASCII go four units a step.
        while (i + 4 <= n) {
            std::uint64_t four;
            std::memcpy(&four, units + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ull) break;
            p[at] = static_cast<uint8_t>(units[i]);
            p[at + 1] = static_cast<uint8_t>(units[i + 1]);
            p[at + 2] = static_cast<uint8_t>(units[i + 2]);
            p[at + 3] = static_cast<uint8_t>(units[i + 3]);
            at += 4;
            i += 4;
        }
        if (i == n) break;
        char32_t c = units[i++];
        if (c < 0x80) {
            p[at++] = static_cast<uint8_t>(c);
            continue;
        }
        if (U16_IS_LEAD(c) && i < n && U16_IS_TRAIL(units[i])) {
            c = U16_GET_SUPPLEMENTARY(c, units[i]);
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;
        }
        U8_APPEND_UNSAFE(p, at, c);
    }
}

} // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    appendUtf8To(out, text);
    return out;
}

void appendUtf8(std::string& out, std::u16string_view text) {
    appendUtf8To(out, text);
}

void appendUtf8(std::vector<std::uint8_t>& out, std::u16string_view text) {
    appendUtf8To(out, text);
}

bool hasSurrogate(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

std::u32string toScalars(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        char32_t c = text[i++];
        if (U16_IS_LEAD(c) && i < n && U16_IS_TRAIL(text[i])) {
            c = U16_GET_SUPPLEMENTARY(c, text[i]);
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

void appendScalar(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(U16_IS_SURROGATE(c) ? char16_t(0xFFFD) : static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char16_t>(U16_LEAD(c)));
        out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
        out.push_back(0xFFFD);
    }
}

std::u16string fromScalars(std::u32string_view scalars) {
    std::u16string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) appendScalar(out, c);
    return out;
}

bool codePointLess(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // Surrogates (U+D800...U+DFFF) stand for code points above every
        // other unit, so they sort after U+E000...U+FFFF.
        const auto rank = [](char16_t c) -> std::uint32_t {
            return U16_IS_SURROGATE(c) ? 0x10000u + c : static_cast<std::uint32_t>(c);
        };
        return rank(a[i]) < rank(b[i]);
    }
    return a.size() < b.size();
}

} // namespace quivane
