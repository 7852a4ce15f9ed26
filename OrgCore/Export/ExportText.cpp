#include "OrgCore/Export/ExportText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ExportText {

bool isBlank(char16_t c) {
    if (c == u' ' || c == u'\t') return true;
    if (c < 0x80) return false;
    return isBlankScalar(c);
}

bool isSpace(char16_t c) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') return true;
    if (c < 0x80) return false;
    return isWhiteSpaceScalar(c);
}

namespace {
template <typename P> std::u16string_view trimWith(std::u16string_view s, P p) {
    size_t a = 0, b = s.size();
    while (a < b && p(s[a]))
        ++a;
    while (b > a && p(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}
} // namespace

std::u16string_view trimBlanks(std::u16string_view s) {
    return trimWith(s, isBlank);
}
std::u16string_view trimSpace(std::u16string_view s) {
    return trimWith(s, isSpace);
}
std::u16string_view trimLineEnds(std::u16string_view s) {
    return trimWith(s, [](char16_t c) { return c == u'\n' || c == u'\r'; });
}
std::u16string_view trimSpacesTabs(std::u16string_view s) {
    return trimWith(s, [](char16_t c) { return c == u' ' || c == u'\t'; });
}

std::u16string shownInMessage(std::u16string_view text) {
    constexpr std::size_t longest = 80;
    if (text.size() <= longest) return std::u16string(text);
    std::size_t cut = longest - 1;
    if (text[cut] >= 0xDC00 && text[cut] <= 0xDFFF) --cut;
    return std::u16string(text.substr(0, cut)) + u"\u2026";
}

namespace {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUIVANE_WIDE_SCAN 1
// The loop of findFolded sixteen starts at a time, for processors that have
// the wider vectors. Answers the first match, or npos with `next` set to the
// first start it did not look at.
__attribute__((target("avx2"))) std::size_t findFoldedWide(std::u16string_view text, std::u16string_view folded,
                                                            std::size_t from, std::size_t end, std::size_t& next) {
    const std::size_t m = folded.size();
    const auto isLetter = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    const __m256i first = _mm256_set1_epi16(static_cast<short>(folded.front()));
    const __m256i last = _mm256_set1_epi16(static_cast<short>(folded.back()));
    const __m256i firstFold = _mm256_set1_epi16(isLetter(folded.front()) ? 0x20 : 0);
    const __m256i lastFold = _mm256_set1_epi16(isLetter(folded.back()) ? 0x20 : 0);
    std::size_t i = from;
    for (; i + 16 <= end; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i + m - 1));
        const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(a, firstFold), first),
                                             _mm256_cmpeq_epi16(_mm256_or_si256(b, lastFold), last));
        for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= ~(1u << (bit + 1)); // the unit's second byte
            const std::size_t start = i + bit / 2;
            std::size_t k = 0;
            while (k < m && quivane::asciiLower(text[start + k]) == folded[k]) ++k;
            if (k == m) return start;
        }
    }
    next = i;
    return std::u16string_view::npos;
}
#endif

// The first start at or after `from` where `folded` (lower-case ASCII)
// occurs, ASCII letters of the text compared without case; npos when none.
// Vector prefilter: a start is looked at only when its first and last units
// already fit, which few places in a document do.
std::size_t findFolded(std::u16string_view text, std::u16string_view folded, std::size_t from) {
    const std::size_t m = folded.size();
    if (m == 0) return from <= text.size() ? from : std::u16string_view::npos;
    if (text.size() < m) return std::u16string_view::npos;
    const std::size_t end = text.size() - m + 1; // starts below this fit
    const auto matchesAt = [&](std::size_t start) {
        for (std::size_t k = 0; k < m; ++k)
            if (quivane::asciiLower(text[start + k]) != folded[k]) return false;
        return true;
    };
    std::size_t i = from;
#if defined(QUIVANE_WIDE_SCAN)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        if (const auto found = findFoldedWide(text, folded, i, end, i); found != std::u16string_view::npos) return found;
#endif
#if defined(__SSE2__)
    const auto isLetter = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    // OR-ing 0x20 makes an ASCII capital its small letter and no other unit
    // becomes that letter; units that are not letters are compared as they are.
    const __m128i first = _mm_set1_epi16(static_cast<short>(folded.front()));
    const __m128i last = _mm_set1_epi16(static_cast<short>(folded.back()));
    const __m128i firstFold = _mm_set1_epi16(isLetter(folded.front()) ? 0x20 : 0);
    const __m128i lastFold = _mm_set1_epi16(isLetter(folded.back()) ? 0x20 : 0);
    for (; i + 8 <= end; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + m - 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(a, firstFold), first),
                                          _mm_cmpeq_epi16(_mm_or_si128(b, lastFold), last));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= ~(1u << (bit + 1)); // the unit's second byte
            if (matchesAt(i + bit / 2)) return i + bit / 2;
        }
    }
#endif
    for (; i < end; ++i)
        if (matchesAt(i)) return i;
    return std::u16string_view::npos;
}
} // namespace

bool containsCaseless(std::u16string_view text, std::u16string_view needle) {
    return findFolded(text, asciiLower(needle), 0) != std::u16string_view::npos;
}

std::size_t findCaseless(std::u16string_view text, std::u16string_view needle, std::size_t from) {
    return findFolded(text, asciiLower(needle), from);
}

std::size_t findUnitAtLeast(std::u16string_view text, char16_t bound, std::size_t from) {
    std::size_t i = from;
    if (bound == 0) return i < text.size() ? i : std::u16string_view::npos;
#if defined(__SSE2__)
    // A saturating subtraction of bound - 1 leaves a unit non-zero exactly
    // when it is bound or more.
    const __m128i below = _mm_set1_epi16(static_cast<short>(bound - 1));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const unsigned small = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, below), zero)));
        if (small != 0xFFFFu) return i + static_cast<unsigned>(__builtin_ctz(~small)) / 2;
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] >= bound) return i;
    return std::u16string_view::npos;
}

std::size_t findPair(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    // Units other than letters compare exactly in the folded search.
    if (!letter(a) && !letter(b)) {
        const char16_t pair[] = {a, b};
        return findFolded(text, std::u16string_view(pair, 2), from);
    }
    for (; (from = findUnit(text, a, from)) != std::u16string_view::npos; ++from)
        if (from + 1 < text.size() && text[from + 1] == b) return from;
    return std::u16string_view::npos;
}

namespace {
// For a line opening with blanks and "#+": where the name after them starts
// and the first unit past it that is no ASCII letter or underscore. None for
// other lines.
std::optional<std::pair<std::size_t, std::size_t>> keywordName(std::u16string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (line.substr(i, 2) != u"#+") return std::nullopt;
    i += 2;
    const std::size_t nameStart = i;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')) break;
    }
    return std::pair{nameStart, i};
}
} // namespace

bool mayBeKeywordLine(std::u16string_view line) {
    const auto name = keywordName(line);
    if (!name || name->second >= line.size()) return false;
    const char16_t stop = line[name->second];
    return stop >= 0x80 || (name->second > name->first && stop == u':');
}

std::optional<std::u16string_view> asciiKeywordName(std::u16string_view line) {
    const auto name = keywordName(line);
    if (!name || name->second == name->first || name->second >= line.size() || line[name->second] != u':')
        return std::nullopt;
    return line.substr(name->first, name->second - name->first);
}

void reserveLarge(std::u16string& s, std::size_t units, std::optional<std::size_t> written) {
    s.reserve(units);
#if defined(__linux__)
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t bytes = (s.capacity() + 1) * sizeof(char16_t);
    if (bytes < hugePage / 8) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(s.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(s.data()) + bytes) / page * page;
    if (end <= begin) return;
#if defined(MADV_HUGEPAGE)
    if (bytes >= 2 * hugePage) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    // A block this large is freshly mapped, and writing it page by page took
    // a fault for each: a megabyte document's page and expanded text took
    // over a thousand, a tenth of the export's time. Mapped in one call, the
    // pages cost their clearing alone. Older kernels refuse the advice, and
    // the block is faulted in as before.
    const std::size_t sure = std::min(bytes, written.value_or(units) * sizeof(char16_t));
    const auto populated = std::min(end, (reinterpret_cast<std::uintptr_t>(s.data()) + sure) / page * page);
    if (populated > begin) madvise(reinterpret_cast<void*>(begin), populated - begin, MADV_POPULATE_WRITE);
#endif
#endif
}

std::vector<std::u16string_view> splitLines(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t nl = s.find(u'\n', start);
        if (nl == std::u16string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

std::vector<std::u16string> linesOf(std::u16string_view text) {
    std::vector<std::u16string> out;
    for (const auto l : splitLines(text))
        out.emplace_back(l);
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

bool hasNonSpace(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return !isSpace(c); });
}

std::u16string repeated(std::u16string_view piece, std::int64_t count) {
    std::u16string out;
    if (count <= 0) return out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::optional<std::int64_t> readInteger(std::u16string_view digits) {
    std::string ascii;
    for (const char16_t c : digits) {
        if (c > 0x7F) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ascii.empty() || ec != std::errc() || ptr != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

std::vector<std::u16string_view> words(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !isSpace(s[i]))
            ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::u16string join(const std::vector<std::u16string_view>& parts, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::u16string asciiUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return out;
}

std::u16string asciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    if (from.empty()) return;
    // Without ASCII letters the folded search is an exact one, and a vector
    // scan: most replacements run over whole documents and find little.
    const bool exact = std::none_of(from.begin(), from.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
    const auto find = [&](std::size_t pos) { return exact ? findFolded(s, from, pos) : s.find(from, pos); };
    size_t at = find(0);
    if (at == std::u16string::npos) return;
    // A replacement no longer than what it replaces is written over the text
    // in one pass, each piece moved once towards the start.
    if (to.size() <= from.size()) {
        size_t write = at, read = at;
        for (; at != std::u16string::npos; at = find(read)) {
            if (write != read) std::char_traits<char16_t>::move(s.data() + write, s.data() + read, at - read);
            write += at - read;
            std::char_traits<char16_t>::copy(s.data() + write, to.data(), to.size());
            write += to.size();
            read = at + from.size();
        }
        if (write != read) std::char_traits<char16_t>::move(s.data() + write, s.data() + read, s.size() - read);
        s.resize(write + (s.size() - read));
        return;
    }
    // Otherwise one pass into a new string: replacing in place moves the rest
    // of the text at every match, which is quadratic on a long text.
    std::u16string out;
    out.reserve(s.size());
    size_t last = 0;
    for (; at != std::u16string::npos; at = find(last)) {
        out.append(s, last, at - last);
        out.append(to);
        last = at + from.size();
    }
    out.append(s, last);
    s = std::move(out);
}

std::u16string decimal(std::int64_t n) {
    // Written from the end of a buffer that holds any 64-bit number and its
    // sign, then copied once: pages number thousands of headings and notes.
    const bool negative = n < 0;
    std::array<char16_t, 21> digits{};
    std::size_t at = digits.size();
    std::uint64_t v = negative ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
    do {
        digits[--at] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) digits[--at] = u'-';
    return std::u16string(digits.data() + at, digits.size() - at);
}

std::u16string lastComponent(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string folderOf(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return u".";
    if (slash == 0) return u"/";
    return std::u16string(path.substr(0, slash));
}

std::optional<std::u16string> absoluteFolderOf(const std::optional<std::u16string>& path) {
    if (!path) return std::nullopt;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(utf16ToUtf8(*path)), ec);
    if (ec) return folderOf(*path);
    return folderOf(utf8ToUtf16(absolute.string()));
}

std::u16string standardized(std::u16string_view path) {
    const bool absolute = !path.empty() && path[0] == u'/';
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'/', i);
        if (j == std::u16string_view::npos) j = path.size();
        const auto part = path.substr(i, j - i);
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::u16string out = absolute ? u"/" : u"";
    out += join(parts, u"/");
    if (out.empty()) out = u".";
    return out;
}

} // namespace quivane::ExportText
