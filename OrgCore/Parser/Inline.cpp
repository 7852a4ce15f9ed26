#include "OrgCore/Parser/Inline.h"

#include "OrgCore/Parser/Characters.h"

#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

// GCC 12 reports moving an optional inside a variant (a citation match) as a
// use of uninitialised memory; it is a known false alarm of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quivane {

// One step of the work list that replaces recursion over nested objects.
struct inline_detail::Work {
    enum class Type : std::uint8_t { scan, text, token, start, finish };
    Type type = Type::text;
    SyntaxKind kind = SyntaxKind::text;
    bool inLink = false;
    std::int64_t a = 0;  // scan: lower bound; text/token: from
    std::int64_t b = 0;  // scan: upper bound; text/token: to
    std::int64_t at = 0; // scan: where the loop goes on (pending text starts there too)
};

namespace {

using Work = inline_detail::Work;
using Index = std::int64_t;

bool hasNumericType(char32_t c) {
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool isAsciiAlnum(char32_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// Alphabetic or numeric scalars above ASCII, which several names accept.
bool isWideNameScalar(char32_t c) {
    return c > 0x7F && (isAlphabeticScalar(c) || hasNumericType(c));
}

bool oneOf(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}

// The letter that follows a letter at which an object can start: "call_",
// "src_", "http", "mailto:", "file:".
char32_t secondLetter(char32_t first) {
    switch (first) {
    case U'c': return U'a';
    case U's': return U'r';
    case U'h': return U't';
    case U'm': return U'a';
    case U'f': return U'i';
    default: return 0;
    }
}

constexpr std::u32string_view emphasisPre = U"-({'\"";
constexpr std::u32string_view emphasisPost = U"-.,:!?;'\")}\\[";

// Candidates for nextObjectCandidate: a unit of `always` may begin an object
// anywhere, one of `afterNonWord` only after anything but an ASCII letter or
// digit (inside a word no letter starts anything and an emphasis-only marker
// opens nothing).
constexpr std::string_view alwaysStarts = "$<@[\\^_{";
constexpr std::string_view startsAfterNonWord = "*+/=~cfhms";
constexpr std::string_view asciiWordUnits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

constexpr std::array<bool, 128> asciiTable(std::string_view members) {
    std::array<bool, 128> t{};
    for (char c : members)
        t[size_t(c)] = true;
    return t;
}
constexpr auto alwaysTable = asciiTable(alwaysStarts);
constexpr auto afterNonWordTable = asciiTable(startsAfterNonWord);
constexpr auto asciiWordTable = asciiTable(asciiWordUnits);

// The scalars at which match() is tried at all, the candidates whatever
// comes before them; any other scalar (that is not the start of a radio
// target) is plain text at once.
constexpr std::array<bool, 128> triggerTable = [] {
    std::array<bool, 128> t{};
    for (size_t c = 0; c < 128; ++c)
        t[c] = alwaysTable[c] || afterNonWordTable[c];
    return t;
}();

template <typename Unit> bool isObjectCandidate(Unit c, Unit prev) {
    if (c >= 128) return false;
    return alwaysTable[c] || (afterNonWordTable[c] && !(prev < 128 && asciiWordTable[prev]));
}

template <typename Unit> size_t nextObjectCandidateScalar(const Unit* text, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (isObjectCandidate(text[k], text[k - 1])) return k;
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
constexpr NibbleTables afterNonWordNibbles = nibbleTables(startsAfterNonWord);
constexpr NibbleTables asciiWordNibbles = nibbleTables(asciiWordUnits);

__attribute__((target("ssse3"))) inline __m128i memberBytes(const NibbleTables& t, __m128i low,
                                                            __m128i high) {
    const __m128i l = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.low.data())), low);
    const __m128i h =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.high.data())), high);
    // 0xFF where the byte is a member.
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_and_si128(l, h), _mm_setzero_si128()), _mm_set1_epi8(-1));
}

// Sixteen units as bytes; any unit above 0xFF becomes 0xFF, which is in no set.
__attribute__((target("ssse3"))) inline __m128i sixteenBytes(const char16_t* p) {
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
}
__attribute__((target("ssse3"))) inline __m128i sixteenBytes(const char32_t* p) {
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    return _mm_packus_epi16(_mm_packs_epi32(at(0), at(4)), _mm_packs_epi32(at(8), at(12)));
}

// The candidates among the sixteen units from p, as bits of a mask;
// `wordBefore` tells whether the unit before p is an ASCII letter or digit.
template <typename Unit>
__attribute__((target("ssse3"))) unsigned candidateMask(const Unit* p, bool wordBefore) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i bytes = sixteenBytes(p);
    const __m128i low = _mm_and_si128(bytes, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i word = memberBytes(asciiWordNibbles, low, high);
    const __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(wordBefore ? 0xFF : 0), 15);
    const __m128i afterWord = _mm_alignr_epi8(word, before, 15);
    const __m128i candidates =
        _mm_or_si128(memberBytes(alwaysNibbles, low, high),
                     _mm_andnot_si128(afterWord, memberBytes(afterNonWordNibbles, low, high)));
    return unsigned(_mm_movemask_epi8(candidates));
}

template <typename Unit> bool isAsciiWordUnit(Unit c) {
    return c < 128 && asciiWordTable[c];
}

template <typename Unit>
__attribute__((target("ssse3"))) size_t nextObjectCandidateVector(const Unit* text, size_t from, size_t to) {
    size_t k = from;
    for (; k + 16 <= to; k += 16) {
        const unsigned mask = candidateMask(text + k, isAsciiWordUnit(text[k - 1]));
        if (mask != 0) return k + size_t(__builtin_ctz(mask));
    }
    if (k == to) return to;
    // The last few units: the sixteen that end at `to`, less those already
    // looked at, when the text before them has room for that.
    if (to < 17) return nextObjectCandidateScalar(text, k, to);
    const size_t base = to - 16;
    const unsigned mask =
        candidateMask(text + base, isAsciiWordUnit(text[base - 1])) & ~((1u << (k - base)) - 1);
    return mask != 0 ? base + size_t(__builtin_ctz(mask)) : to;
}

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <typename Unit> size_t nextObjectCandidateOf(const Unit* text, size_t from, size_t to) {
#if defined(__SSE2__)
    if (hasSsse3()) return nextObjectCandidateVector(text, from, to);
#endif
    return nextObjectCandidateScalar(text, from, to);
}

const std::unordered_set<std::u32string>& angleLinkSchemes() {
    static const std::unordered_set<std::u32string> schemes{
        U"http", U"https", U"mailto", U"file", U"id",   U"doi",       U"ftp",
        U"news", U"shell", U"elisp",  U"info", U"help", U"attachment"};
    return schemes;
}

constexpr std::array<std::u32string_view, 4> plainLinkPrefixes{U"https://", U"http://", U"mailto:", U"file:"};

bool isKeyScalar(char32_t c) {
    return isWordScalar(c) || oneOf(c, U"-.:?!`'/*@+|(){}<>&_^$#%~");
}

// The first scalar of the full lower-case mapping of one scalar: radio targets
// and the text they are matched against are lowered the same way, scalar by
// scalar, so that a target always matches its own text.
char32_t lowerScalar(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    std::u16string one;
    appendScalar(one, c);
    const std::u16string lowered = toLowerFull(one);
    return lowered.empty() ? c : scalarAt(lowered, 0);
}

bool isEntityName(std::u32string_view name) {
    // Entity names are short ASCII words; anything longer is not one.
    if (name.empty() || name.size() > 40) return false;
    char16_t buffer[40];
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] > 0x7F) return false;
        buffer[i] = char16_t(name[i]);
    }
    const auto& table = OrgEntities::display();
    return table.find(std::u16string_view(buffer, name.size())) != table.end();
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

// Copies the units of `source` to `out` as scalars up to the first
// surrogate and returns how many were copied; eight units at a time, since
// every stretch of inline text is copied so before it is scanned.
size_t widenWithoutSurrogates(std::u16string_view source, char32_t* out) {
    const size_t n = source.size();
    const char16_t* in = source.data();
    size_t u = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; u + 8 <= n; u += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + u));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highBits), surrogate)) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + u), _mm_unpacklo_epi16(units, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + u + 4), _mm_unpackhi_epi16(units, zero));
    }
#endif
    for (; u < n && !U16_IS_SURROGATE(in[u]); ++u)
        out[u] = in[u];
    return u;
}

Work scanWork(ScalarRange r, bool inLink) {
    return {Work::Type::scan, SyntaxKind::text, inLink, r.lower, r.upper, r.lower};
}
Work textWork(Index a, Index b) {
    return {Work::Type::text, SyntaxKind::text, false, a, b, 0};
}
Work tokenWork(SyntaxKind k, Index a, Index b) {
    return {Work::Type::token, k, false, a, b, 0};
}
Work startWork(SyntaxKind k) {
    return {Work::Type::start, k, false, 0, 0, 0};
}
Work finishWork() {
    return {Work::Type::finish, SyntaxKind::text, false, 0, 0, 0};
}
Work markerWork(Index a, Index b) {
    return tokenWork(SyntaxKind::marker, a, b);
}

// The steps that emit one match, in order.
void planMatch(const InlineMatch& m, bool inLink, const std::u32string& chars, std::vector<Work>& out) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, InlineMatch::Emphasis>) {
                out.push_back(startWork(v.kind));
                out.push_back(markerWork(v.open, v.open + 1));
                if (v.kind == SyntaxKind::verbatim || v.kind == SyntaxKind::code)
                    out.push_back(textWork(v.open + 1, v.close));
                else
                    out.push_back(scanWork({v.open + 1, v.close}, inLink));
                out.push_back(markerWork(v.close, v.close + 1));
                out.push_back(finishWork());
            } else if constexpr (std::is_same_v<T, InlineMatch::Link>) {
                out.push_back(startWork(SyntaxKind::link));
                out.push_back(markerWork(v.whole.lower, v.path.lower));
                out.push_back(tokenWork(SyntaxKind::linkPath, v.path.lower, v.path.upper));
                if (v.description) {
                    out.push_back(markerWork(v.path.upper, v.description->lower));
                    out.push_back(startWork(SyntaxKind::linkDescription));
                    out.push_back(scanWork(*v.description, true));
                    out.push_back(finishWork());
                    out.push_back(markerWork(v.description->upper, v.whole.upper));
                } else {
                    out.push_back(markerWork(v.path.upper, v.whole.upper));
                }
                out.push_back(finishWork());
            } else if constexpr (std::is_same_v<T, InlineMatch::Object>) {
                out.push_back(startWork(v.kind));
                out.push_back(textWork(v.range.lower, v.range.upper));
                out.push_back(finishWork());
            } else if constexpr (std::is_same_v<T, InlineMatch::Container>) {
                out.push_back(startWork(v.kind));
                out.push_back(markerWork(v.whole.lower, v.contents.lower));
                out.push_back(scanWork(v.contents, inLink));
                out.push_back(markerWork(v.contents.upper, v.whole.upper));
                out.push_back(finishWork());
            } else if constexpr (std::is_same_v<T, InlineMatch::Citation>) {
                out.push_back(startWork(SyntaxKind::citation));
                if (v.whole.lower < v.opener) out.push_back(markerWork(v.whole.lower, v.opener));
                Index cursor = std::max(v.whole.lower, v.opener);
                if (v.prefix) {
                    out.push_back(scanWork(*v.prefix, true));
                    cursor = v.prefix->upper;
                }
                for (const auto& ref : v.references) {
                    if (cursor < ref.range.lower) out.push_back(markerWork(cursor, ref.range.lower));
                    out.push_back(startWork(SyntaxKind::citationReference));
                    out.push_back(scanWork({ref.range.lower, ref.key.lower}, true));
                    out.push_back(tokenWork(SyntaxKind::citationKey, ref.key.lower, ref.key.upper));
                    if (ref.key.upper < ref.range.upper) {
                        if (chars[size_t(ref.range.upper - 1)] == U';') {
                            out.push_back(scanWork({ref.key.upper, ref.range.upper - 1}, true));
                            out.push_back(markerWork(ref.range.upper - 1, ref.range.upper));
                        } else {
                            out.push_back(scanWork({ref.key.upper, ref.range.upper}, true));
                        }
                    }
                    out.push_back(finishWork());
                    cursor = ref.range.upper;
                }
                if (v.suffix) {
                    if (cursor < v.suffix->lower) out.push_back(markerWork(cursor, v.suffix->lower));
                    out.push_back(scanWork(*v.suffix, true));
                    cursor = v.suffix->upper;
                }
                if (cursor < v.whole.upper) out.push_back(markerWork(cursor, v.whole.upper));
                out.push_back(finishWork());
            } else if constexpr (std::is_same_v<T, InlineMatch::ExportSnippet>) {
                out.push_back(startWork(SyntaxKind::exportSnippet));
                out.push_back(markerWork(v.whole.lower, v.value.lower));
                out.push_back(textWork(v.value.lower, v.value.upper));
                out.push_back(markerWork(v.value.upper, v.whole.upper));
                out.push_back(finishWork());
            }
        },
        m.value);
}

} // namespace

bool isSpace(char32_t c) {
    if (c <= 0x7F) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return u_isUWhiteSpace(UChar32(c));
}

bool isWordScalar(char32_t c) {
    if (c <= 0x7F) return isAsciiAlnum(c);
    return isAlphabeticScalar(c) || hasNumericType(c);
}

std::optional<SyntaxKind> emphasisKind(char32_t marker) {
    switch (marker) {
    case U'*':
        return SyntaxKind::bold;
    case U'/':
        return SyntaxKind::italic;
    case U'_':
        return SyntaxKind::underline;
    case U'+':
        return SyntaxKind::strikeThrough;
    case U'=':
        return SyntaxKind::verbatim;
    case U'~':
        return SyntaxKind::code;
    default:
        return std::nullopt;
    }
}

std::size_t nextObjectCandidate(const char16_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf(text, from, to);
}

std::size_t nextObjectCandidate(const char32_t* text, std::size_t from, std::size_t to) {
    return nextObjectCandidateOf(text, from, to);
}

std::int64_t InlineMatch::resume() const {
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Emphasis>)
                return v.close + 1;
            else if constexpr (std::is_same_v<T, Object>)
                return v.range.upper;
            else
                return v.whole.upper;
        },
        value);
}

namespace {
// Remembered searches of one scanner.
struct SearchMemos {
    std::array<NextMemo, 6> closers;
    NextMemo firstLineFeed, secondLineFeed, srcLineFeed;
    NextMemo linkClose, latexParen, latexBracket, displayDollar, dollar, snippetClose;
    NextMemo diaryEnd, diaryParen, macroEnd, srcLanguage, srcOptions, callName, citationKey;
};
} // namespace

// Remembered searches and bracket pairs of one scanner.
struct InlineScanner::Searches : SearchMemos {
    // For each opening bracket the index of its partner, or -1; built only
    // when a direct walk turns out long.
    std::vector<Index> square, paren, curly;

    // Forgets everything, keeping the pair tables' memory for the next text.
    void reset() {
        static_cast<SearchMemos&>(*this) = SearchMemos();
        square.clear();
        paren.clear();
        curly.clear();
    }
};

InlineScanner::InlineScanner(std::u16string_view source, const std::vector<std::u16string>& radioTargets) {
    for (const auto& target : radioTargets) {
        std::u32string lowered;
        for (char32_t c : toScalars(target))
            lowered.push_back(lowerScalar(c));
        // An empty target could only ever match nothing; it would stop the scan.
        if (lowered.empty()) continue;
        const char32_t first = lowered.front();
        radioStarts_.insert(first);
        std::u16string one;
        appendScalar(one, first);
        for (char32_t c : toScalars(toUpperFull(one)))
            radioStarts_.insert(c);
        radioTargets_.push_back(std::move(lowered));
    }

    triggers_ = triggerTable;
    for (char32_t c : radioStarts_) {
        if (c < 128)
            triggers_[c] = true;
        else
            wideRadioStarts_ = true;
    }

    load(source);
}

void InlineScanner::load(std::u16string_view source) {
    source_ = source;
    starts_.clear();
    // The remembered searches belong to the text before.
    if (searches_) searches_->reset();
    const size_t units = source.size();
    // Most text has no surrogates: then every code unit is one scalar, and
    // the copy is a plain widening one.
    chars_.resize(units);
    size_t k = widenWithoutSurrogates(source, chars_.data());
    if (k == units) return;
    // Scalars, with a lone surrogate read as U+FFFD (one scalar for its one
    // code unit, so that the token texts still cut the source exactly).
    bool pairs = false;
    for (size_t u = k; u < units;) {
        const char16_t c = source[u];
        if (!U16_IS_SURROGATE(c)) {
            chars_[k++] = c;
            ++u;
        } else if (U16_IS_LEAD(c) && u + 1 < units && U16_IS_TRAIL(source[u + 1])) {
            chars_[k++] = U16_GET_SUPPLEMENTARY(c, source[u + 1]);
            u += 2;
            pairs = true;
        } else {
            chars_[k++] = 0xFFFD;
            ++u;
        }
    }
    chars_.resize(k);
    if (pairs) {
        starts_.reserve(k + 1);
        for (size_t u = 0; u < units;) {
            starts_.push_back(Index(u));
            u += (U16_IS_LEAD(source[u]) && u + 1 < units && U16_IS_TRAIL(source[u + 1])) ? 2 : 1;
        }
        starts_.push_back(Index(units));
    }
}

InlineScanner::~InlineScanner() = default;
InlineScanner::InlineScanner(InlineScanner&&) noexcept = default;
InlineScanner& InlineScanner::operator=(InlineScanner&&) noexcept = default;

std::int64_t InlineScanner::start(std::int64_t i) const {
    i = std::clamp<Index>(i, 0, count());
    if (starts_.empty()) return i;
    return starts_[size_t(i)];
}

std::u16string_view InlineScanner::slice(std::int64_t a, std::int64_t b) const {
    const Index from = start(a);
    return source_.substr(size_t(from), size_t(start(b) - from));
}

InlineScanner::Searches& InlineScanner::searches() {
    // Most stretches (a cell, a short title) never search for a closer.
    if (!searches_) searches_ = std::make_unique<Searches>();
    return *searches_;
}

bool InlineScanner::withinText(std::int64_t p, std::int64_t& hi) const {
    hi = std::min(hi, count());
    return p >= 0 && p < hi;
}

bool InlineScanner::isRadioStart(char32_t c) const {
    return !radioStarts_.empty() && radioStarts_.count(c) != 0;
}

bool InlineScanner::hasPrefix(std::u32string_view prefix, std::int64_t p, std::int64_t limit) const {
    if (prefix.empty()) return true;
    if (p < 0 || p + Index(prefix.size()) > std::min(limit, count())) return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (chars_[size_t(p) + k] != prefix[k]) return false;
    return true;
}

// --- The scanning loop -----------------------------------------------------

void InlineScanner::scan(ScalarRange range, GreenBuilder& builder, bool inLink) {
    const Index lo = std::clamp<Index>(range.lower, 0, count());
    const Index hi = std::clamp<Index>(range.upper, lo, count());
    // The buffers are borrowed for this call and handed back at its end.
    std::vector<Work> work = std::move(workBuffer_);
    std::vector<Work> plan = std::move(planBuffer_);
    work.clear();
    work.push_back(scanWork({lo, hi}, inLink));
    // Without radio targets only the candidates can start anything.
    const bool quick = radioStarts_.empty();
    // Objects open around the range being scanned.
    int open = 0;
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        switch (w.type) {
        case Work::Type::text:
            emitText({w.a, w.b}, builder);
            continue;
        case Work::Type::token:
            builder.token(w.kind, slice(w.a, w.b));
            continue;
        case Work::Type::start:
            builder.start(w.kind);
            ++open;
            continue;
        case Work::Type::finish:
            builder.finish();
            --open;
            continue;
        case Work::Type::scan:
            break;
        }
        Index c = w.at;
        Index d = w.at;
        bool nested = false;
        while (d < w.b) {
            // A trigger right here is judged below at once: the vector search
            // pays off over the plain text between triggers, not where they
            // stand side by side.
            if (quick && d > w.a && !(chars_[size_t(d)] < 128 && triggers_[chars_[size_t(d)]])) {
                d = Index(nextObjectCandidate(chars_.data(), size_t(d), size_t(w.b)));
                if (d == w.b) break;
            }
            const char32_t s = chars_[size_t(d)];
            if (!(s < 128 ? triggers_[s] : wideRadioStarts_ && isRadioStart(s))) {
                ++d;
                continue;
            }
            // Impossible starts, passed over without asking `match`: inside a
            // word no letter starts anything (plain links, inline calls and
            // source blocks, radio links all need a non-word scalar before
            // them), and an emphasis-only marker needs the start, a space or
            // an opening punctuation before it.
            if (d > w.a) {
                const char32_t prev = chars_[size_t(d - 1)];
                if (s < 128 && isWordScalar(s) ? isWordScalar(prev)
                    : (s == U'*' || s == U'/' || s == U'+' || s == U'=' || s == U'~') && !isRadioStart(s) &&
                          !isSpace(prev) && !oneOf(prev, emphasisPre)) {
                    ++d;
                    continue;
                }
            }
            // A letter starts an object only as the first of "call_", "src_",
            // "http", "mailto:" or "file:" (or of a radio target), so the
            // letter after it already rules out most word starts.
            if (s < 128 && isAsciiLetter(s) && !isRadioStart(s) &&
                (d + 1 >= w.b || chars_[size_t(d + 1)] != secondLetter(s))) {
                ++d;
                continue;
            }
            std::optional<InlineMatch> found = match(d, {w.a, w.b}, w.inLink);
            // Past the deepest nesting an object with contents is passed over
            // as plain text.
            if (!found || (open >= maxNesting && !std::holds_alternative<InlineMatch::Object>(found->value))) {
                ++d;
                continue;
            }
            emitText({c, d}, builder);
            c = d = found->resume();
            // Most objects hold plain text only: emit them in place.
            if (const auto* object = std::get_if<InlineMatch::Object>(&found->value)) {
                builder.start(object->kind);
                emitText(object->range, builder);
                builder.finish();
                continue;
            }
            // Anything with contents to scan goes on the work list, followed
            // by the rest of this range.
            Work rest = w;
            rest.at = c;
            work.push_back(rest);
            plan.clear();
            planMatch(*found, w.inLink, chars_, plan);
            work.insert(work.end(), plan.rbegin(), plan.rend());
            nested = true;
            break;
        }
        if (!nested) emitText({c, w.b}, builder);
    }
    workBuffer_ = std::move(work);
    planBuffer_ = std::move(plan);
}

void InlineScanner::emit(const InlineMatch& m, GreenBuilder& builder, bool inLink) {
    // An empty scan runs the match's steps through the same work list.
    std::vector<Work> plan;
    planMatch(m, inLink, chars_, plan);
    for (const Work& w : plan) {
        switch (w.type) {
        case Work::Type::text:
            emitText({w.a, w.b}, builder);
            break;
        case Work::Type::token:
            builder.token(w.kind, slice(w.a, w.b));
            break;
        case Work::Type::start:
            builder.start(w.kind);
            break;
        case Work::Type::finish:
            builder.finish();
            break;
        case Work::Type::scan:
            scan({w.a, w.b}, builder, w.inLink);
            break;
        }
    }
}

void InlineScanner::emitText(ScalarRange range, GreenBuilder& builder) const {
    const Index a = std::clamp<Index>(range.lower, 0, count());
    const Index b = std::clamp<Index>(range.upper, a, count());
    // Without surrogate pairs scalar and code unit indices agree, and the
    // line feeds are found in the code units, several at a time.
    auto nextLineFeed = [&](Index from) -> Index {
        if (starts_.empty()) {
            const std::size_t at = findUnit(source_.substr(0, size_t(b)), u'\n', size_t(from));
            return at == std::u16string_view::npos ? b : Index(at);
        }
        while (from < b && chars_[size_t(from)] != U'\n') ++from;
        return from;
    };
    Index current = a;
    for (Index n = nextLineFeed(a); n < b; n = nextLineFeed(n + 1)) {
        const Index lineEnd = (n - 1 >= a && chars_[size_t(n - 1)] == U'\r') ? n - 1 : n;
        if (current < lineEnd) builder.token(SyntaxKind::text, slice(current, lineEnd));
        builder.token(SyntaxKind::newline, slice(lineEnd, n + 1));
        current = n + 1;
    }
    if (current < b) builder.token(SyntaxKind::text, slice(current, b));
}

// --- Precedence -------------------------------------------------------------

std::optional<InlineMatch> InlineScanner::match(std::int64_t p, ScalarRange range, bool inLink) {
    const Index lo = range.lower;
    const Index hi = std::min(range.upper, count());
    if (p < 0 || p >= hi) return std::nullopt;
    const bool atStart = p <= lo || p == 0;
    const char32_t prev = atStart ? 0 : chars_[size_t(p - 1)];
    const bool prevWord = !atStart && isWordScalar(prev);
    const bool prevSpace = !atStart && isSpace(prev);
    const char32_t s = chars_[size_t(p)];
    auto object = [&](SyntaxKind kind, std::optional<Index> end) -> std::optional<InlineMatch> {
        if (!end) return std::nullopt;
        return InlineMatch{InlineMatch::Object{kind, {p, *end}}};
    };

    if (!inLink && !prevWord && isRadioStart(s))
        if (auto m = object(SyntaxKind::link, radioLink(p, hi))) return m;

    std::optional<InlineMatch> m;
    switch (s) {
    case U'{':
        m = object(SyntaxKind::macro, macro(p, hi));
        break;
    case U'\\':
        if ((m = object(SyntaxKind::lineBreak, lineBreak(p, hi)))) break;
        if ((m = object(SyntaxKind::entity, entity(p, hi)))) break;
        m = object(SyntaxKind::latexFragment, latexFragment(p, hi));
        break;
    case U'[':
        if (!inLink) {
            if ((m = bracketLink(p, hi))) break;
            if ((m = citation(p, hi))) break;
        }
        if ((m = object(SyntaxKind::footnoteReference, footnoteReference(p, hi)))) break;
        if (!inLink && (m = object(SyntaxKind::timestamp, timestampEnd(chars_, p, hi)))) break;
        m = object(SyntaxKind::statisticsCookie, statisticsCookie(p, hi));
        break;
    case U'$':
        // A "$" right after a "$" never starts anything, not even emphasis.
        if (!atStart && prev == U'$') return std::nullopt;
        m = object(SyntaxKind::latexFragment, dollarFragment(p, hi));
        break;
    case U'<':
        if (!inLink) {
            if ((m = object(SyntaxKind::timestamp, timestampEnd(chars_, p, hi)))) break;
            if ((m = object(SyntaxKind::timestamp, diaryTimestamp(p, hi)))) break;
        }
        if ((m = object(SyntaxKind::radioTarget, radioTarget(p, hi)))) break;
        if ((m = object(SyntaxKind::target, target(p, hi)))) break;
        if (!inLink) m = object(SyntaxKind::link, angleLink(p, hi));
        break;
    case U'^':
    case U'_':
        if (!atStart && !prevSpace) {
            if (const auto end = script(p, hi)) {
                const SyntaxKind kind = s == U'^' ? SyntaxKind::superscript : SyntaxKind::subscript;
                if (chars_[size_t(p + 1)] == U'{')
                    m = InlineMatch{InlineMatch::Container{kind, {p + 2, *end - 1}, {p, *end}}};
                else
                    m = object(kind, end);
            }
        }
        break;
    case U'f':
    case U'h':
    case U'm':
        if (!inLink && !prevWord) m = object(SyntaxKind::link, plainLink(p, hi));
        break;
    case U'@':
        m = exportSnippet(p, hi);
        break;
    case U's':
        if (!prevWord) m = object(SyntaxKind::inlineSourceBlock, inlineSourceBlock(p, hi));
        break;
    case U'c':
        if (!prevWord) m = object(SyntaxKind::inlineBabelCall, inlineBabelCall(p, hi));
        break;
    default:
        break;
    }
    if (m) return m;

    const auto kind = emphasisKind(s);
    if (!kind) return std::nullopt;
    if (!atStart && !prevSpace && !oneOf(prev, emphasisPre)) return std::nullopt;
    const auto close = emphasisClose(p, hi);
    if (!close) return std::nullopt;
    return InlineMatch{InlineMatch::Emphasis{*kind, p, *close}};
}

std::optional<std::int64_t> InlineScanner::emphasisClose(std::int64_t p, std::int64_t hi) {
    hi = std::min(hi, count());
    if (p < 0 || p + 1 >= hi || isSpace(chars_[size_t(p + 1)])) return std::nullopt;
    const char32_t m = chars_[size_t(p)];
    const Index n = count();
    const auto& ch = chars_;
    // Contents may span at most two lines: the second line feed from p+1 ends
    // the search.
    auto isLineFeed = [&](Index j) { return ch[size_t(j)] == U'\n'; };
    const Index firstFeed = nextWhere(searches().firstLineFeed, p + 1, n, isLineFeed);
    const Index secondFeed =
        firstFeed < hi ? nextWhere(searches().secondLineFeed, firstFeed + 1, n, isLineFeed) : n;
    const Index bound = std::min(hi, secondFeed);

    // A closer qualifies by its neighbours alone, except that the end of the
    // scanned range also counts as a good right neighbour; the scalar before
    // hi is therefore checked separately below.
    const char32_t markers[] = {U'*', U'/', U'_', U'+', U'=', U'~'};
    const size_t slot = size_t(std::find(std::begin(markers), std::end(markers), m) - std::begin(markers));
    if (slot >= 6) return std::nullopt;
    auto closes = [&](Index j) {
        if (ch[size_t(j)] != m || isSpace(ch[size_t(j - 1)])) return false;
        if (j + 1 == n) return true;
        const char32_t after = ch[size_t(j + 1)];
        return isSpace(after) || oneOf(after, emphasisPost);
    };
    const Index j = nextWhere(searches().closers[slot], p + 2, n, closes);
    if (j < hi - 1 && j < bound) return j;
    const Index last = hi - 1;
    if (last >= p + 2 && last < bound && ch[size_t(last)] == m && !isSpace(ch[size_t(last - 1)])) return last;
    return std::nullopt;
}

// --- Recognisers ------------------------------------------------------------

std::optional<std::int64_t> InlineScanner::matchingClose(std::int64_t p, std::int64_t hi, char32_t open,
                                                         char32_t close) {
    std::vector<Index>& partner = open == U'['   ? searches().square
                                  : open == U'(' ? searches().paren
                                                 : searches().curly;
    if (partner.empty()) {
        // Most pairs are short: walk directly for a while.
        constexpr Index budget = 256;
        Index depth = 0;
        Index i = p;
        for (; i < hi && i - p < budget; ++i) {
            const char32_t c = chars_[size_t(i)];
            if (c == open)
                ++depth;
            else if (c == close && --depth == 0)
                return i;
        }
        if (i >= hi) return std::nullopt;
        // A long walk: pair every bracket of the text once, so that many
        // nested openers without partners cannot make the scan quadratic.
        partner.assign(chars_.size(), -1);
        std::vector<Index> stack;
        for (Index k = 0; k < count(); ++k) {
            const char32_t c = chars_[size_t(k)];
            if (c == open)
                stack.push_back(k);
            else if (c == close && !stack.empty()) {
                partner[size_t(stack.back())] = k;
                stack.pop_back();
            }
        }
    }
    const Index q = partner[size_t(p)];
    if (q < 0 || q >= hi) return std::nullopt;
    return q;
}

std::optional<InlineMatch> InlineScanner::bracketLink(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!(p + 1 < hi && chars_[size_t(p + 1)] == U'[')) return std::nullopt;
    const Index s = p + 2;
    Index i = s;
    while (i < hi) {
        const char32_t c = chars_[size_t(i)];
        if (c == U'\\') {
            i += 2;
            continue;
        }
        if (c == U'[') return std::nullopt;
        if (c == U']') break;
        ++i;
    }
    if (i >= hi || i == s || i + 1 >= hi) return std::nullopt;
    if (chars_[size_t(i + 1)] == U']')
        return InlineMatch{InlineMatch::Link{{s, i}, std::nullopt, {p, i + 2}}};
    if (chars_[size_t(i + 1)] != U'[') return std::nullopt;
    const Index d = i + 2;
    const auto& ch = chars_;
    const Index n = count();
    const Index f = nextWhere(searches().linkClose, d + 1, n, [&](Index j) {
        return ch[size_t(j)] == U']' && j + 1 < n && ch[size_t(j + 1)] == U']';
    });
    if (f + 1 >= hi) return std::nullopt;
    return InlineMatch{InlineMatch::Link{{s, i}, ScalarRange{d, f}, {p, f + 2}}};
}

std::optional<std::int64_t> InlineScanner::angleLink(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    Index k = p + 1;
    while (k < hi && isAlphabeticScalar(chars_[size_t(k)]))
        ++k;
    if (k >= hi || chars_[size_t(k)] != U':') return std::nullopt;
    std::u16string scheme;
    for (Index j = p + 1; j < k; ++j)
        appendScalar(scheme, chars_[size_t(j)]);
    if (!angleLinkSchemes().count(toScalars(toLowerFull(scheme)))) return std::nullopt;
    Index g = k + 1;
    if (g >= hi) return std::nullopt;
    for (; g < hi; ++g) {
        const char32_t c = chars_[size_t(g)];
        if (c == U'>') break;
        if (c == U'\n' || c == U'<') return std::nullopt;
    }
    if (g >= hi || g == k + 1) return std::nullopt;
    return g + 1;
}

std::optional<std::int64_t> InlineScanner::plainLink(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    Index s = -1;
    for (const auto prefix : plainLinkPrefixes) {
        if (hasPrefix(prefix, p, hi)) {
            s = p + Index(prefix.size());
            break;
        }
    }
    if (s < 0 || s >= hi) return std::nullopt;
    Index e = s;
    while (e < hi && !isSpace(chars_[size_t(e)]) && !oneOf(chars_[size_t(e)], U"()<>[]\""))
        ++e;
    while (e > s && oneOf(chars_[size_t(e - 1)], U".,;:!?'"))
        --e;
    if (e == s) return std::nullopt;
    return e;
}

std::optional<std::int64_t> InlineScanner::radioLink(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    for (const auto& t : radioTargets_) {
        Index i = p;
        size_t j = 0;
        bool ok = true;
        while (ok && j < t.size()) {
            if (i >= hi) {
                ok = false;
            } else if (t[j] == U' ') {
                if (!isSpace(chars_[size_t(i)])) {
                    ok = false;
                    break;
                }
                while (i < hi && isSpace(chars_[size_t(i)]))
                    ++i;
                while (j < t.size() && t[j] == U' ')
                    ++j;
            } else {
                if (lowerScalar(chars_[size_t(i)]) != t[j]) ok = false;
                ++i;
                ++j;
            }
        }
        if (!ok) continue;
        if (i == hi || !isWordScalar(chars_[size_t(i)])) return i;
    }
    return std::nullopt;
}

std::optional<ScalarRange> InlineScanner::citationKey(std::int64_t from, std::int64_t to) {
    to = std::min(to, count());
    if (from < 0 || from >= to) return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    const Index q = nextWhere(searches().citationKey, from, n, [&](Index j) {
        return ch[size_t(j)] == U'@' && j + 1 < n && isKeyScalar(ch[size_t(j + 1)]);
    });
    if (q + 1 >= to) return std::nullopt;
    Index e = q + 1;
    while (e < to && isKeyScalar(ch[size_t(e)]))
        ++e;
    return ScalarRange{q, e};
}

std::optional<InlineMatch> InlineScanner::citation(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"[cite", p, hi)) return std::nullopt;
    Index m = p + 5;
    if (m < hi && chars_[size_t(m)] == U'/') {
        const Index st = p + 6;
        if (st >= hi) return std::nullopt;
        Index e = st;
        while (e < hi && (isAsciiAlnum(chars_[size_t(e)]) || oneOf(chars_[size_t(e)], U"-/_")))
            ++e;
        if (e == st) return std::nullopt;
        m = e;
    }
    if (!(m < hi && chars_[size_t(m)] == U':')) return std::nullopt;
    Index o = m + 1;
    while (o < hi && oneOf(chars_[size_t(o)], U" \t\n"))
        ++o;
    const auto q = matchingClose(p, hi, U'[', U']');
    if (!q) return std::nullopt;
    const auto k0 = citationKey(o, *q + 1);
    if (!k0) return std::nullopt;

    InlineMatch::Citation result{{p, *q + 1}, o, std::nullopt, {}, std::nullopt};
    Index firstRef = o;
    for (Index c = k0->lower; c > o; --c) {
        if (chars_[size_t(c - 1)] == U';') {
            if (o < c - 1) result.prefix = ScalarRange{o, c - 1};
            firstRef = c;
            break;
        }
    }

    Index e = *q;
    while (e > k0->upper && oneOf(chars_[size_t(e - 1)], U" \t\n\r"))
        --e;

    for (Index s = e; s > k0->upper; --s) {
        if (chars_[size_t(s - 1)] != U';') continue;
        // The last ";" after the first key: what follows is the suffix when
        // it holds no key of its own.
        if (!citationKey(s - 1, e)) {
            if (s < e) result.suffix = ScalarRange{s, e};
            e = s;
        }
        break;
    }

    for (Index c = firstRef; c < e;) {
        const auto key = citationKey(c, e);
        if (!key) break;
        Index r = e;
        for (Index j = key->upper; j < e; ++j) {
            if (chars_[size_t(j)] == U';') {
                r = j + 1;
                break;
            }
        }
        result.references.push_back({{c, r}, *key});
        c = r;
    }
    return InlineMatch{std::move(result)};
}

std::optional<std::int64_t> InlineScanner::footnoteReference(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"[fn:", p, hi) || p + 4 >= hi) return std::nullopt;
    Index l = p + 4;
    while (l < hi &&
           (isWordScalar(chars_[size_t(l)]) || chars_[size_t(l)] == U'-' || chars_[size_t(l)] == U'_'))
        ++l;
    if (l >= hi) return std::nullopt;
    if (chars_[size_t(l)] == U']') {
        if (l == p + 4) return std::nullopt;
        return l + 1;
    }
    if (chars_[size_t(l)] != U':' || l + 1 >= hi) return std::nullopt;
    // The label holds no brackets, so the definition's closing "]" is the
    // partner of the opening one.
    const auto q = matchingClose(p, hi, U'[', U']');
    if (!q) return std::nullopt;
    return *q + 1;
}

std::optional<std::int64_t> InlineScanner::statisticsCookie(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    Index i = p + 1;
    while (i < hi && isAsciiDigit(chars_[size_t(i)]))
        ++i;
    if (i >= hi) return std::nullopt;
    if (chars_[size_t(i)] == U'%') {
        ++i;
    } else if (chars_[size_t(i)] == U'/') {
        ++i;
        while (i < hi && isAsciiDigit(chars_[size_t(i)]))
            ++i;
    } else {
        return std::nullopt;
    }
    if (i < hi && chars_[size_t(i)] == U']') return i + 1;
    return std::nullopt;
}

std::optional<std::int64_t> InlineScanner::diaryTimestamp(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"<%%(", p, hi)) return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    const Index g = nextWhere(searches().diaryEnd, p + 4, n,
                              [&](Index j) { return ch[size_t(j)] == U'>' || ch[size_t(j)] == U'\n'; });
    if (g >= hi || ch[size_t(g)] == U'\n' || g <= p + 5) return std::nullopt;
    const Index close =
        nextWhere(searches().diaryParen, p + 5, n, [&](Index j) { return ch[size_t(j)] == U')'; });
    if (close >= g) return std::nullopt;
    return g + 1;
}

std::optional<std::int64_t> InlineScanner::radioTarget(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"<<<", p, hi) || p + 3 >= hi) return std::nullopt;
    Index b = p + 3;
    while (b < hi && !oneOf(chars_[size_t(b)], U"\n<>"))
        ++b;
    if (b == p + 3 || !hasPrefix(U">>>", b, hi)) return std::nullopt;
    if (isSpace(chars_[size_t(p + 3)]) || isSpace(chars_[size_t(b - 1)])) return std::nullopt;
    return b + 3;
}

std::optional<std::int64_t> InlineScanner::target(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"<<", p, hi) || p + 2 >= hi || chars_[size_t(p + 2)] == U'<') return std::nullopt;
    Index i = p + 2;
    for (; i < hi; ++i) {
        const char32_t c = chars_[size_t(i)];
        if (c == U'\n' || c == U'<') return std::nullopt;
        if (c == U'>') break;
    }
    if (i >= hi || i == p + 2) return std::nullopt;
    if (!(i + 1 < hi && chars_[size_t(i + 1)] == U'>')) return std::nullopt;
    if (isSpace(chars_[size_t(p + 2)]) || isSpace(chars_[size_t(i - 1)])) return std::nullopt;
    return i + 2;
}

std::optional<std::int64_t> InlineScanner::macro(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"{{{", p, hi) || p + 3 >= hi || !isAlphabeticScalar(chars_[size_t(p + 3)]))
        return std::nullopt;
    Index n = p + 3;
    while (n < hi && (isAsciiAlnum(chars_[size_t(n)]) || chars_[size_t(n)] == U'-' ||
                      chars_[size_t(n)] == U'_' || isWideNameScalar(chars_[size_t(n)])))
        ++n;
    if (n >= hi) return std::nullopt;
    if (chars_[size_t(n)] == U'(') {
        const Index a = n + 1;
        if (a >= hi) return std::nullopt;
        const auto& ch = chars_;
        const Index size = count();
        const Index j = nextWhere(searches().macroEnd, a, size, [&](Index k) {
            return ch[size_t(k)] == U'\n' ||
                   (ch[size_t(k)] == U')' && k + 3 < size && ch[size_t(k + 1)] == U'}' &&
                    ch[size_t(k + 2)] == U'}' && ch[size_t(k + 3)] == U'}');
        });
        if (j >= hi || ch[size_t(j)] == U'\n' || j + 4 > hi) return std::nullopt;
        return j + 4;
    }
    if (hasPrefix(U"}}}", n, hi)) return n + 3;
    return std::nullopt;
}

std::optional<std::int64_t> InlineScanner::lineBreak(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"\\\\", p, hi)) return std::nullopt;
    if (p > 0 && chars_[size_t(p - 1)] == U'\\') return std::nullopt;
    Index r = p + 2;
    while (r < hi && (chars_[size_t(r)] == U' ' || chars_[size_t(r)] == U'\t'))
        ++r;
    if (r + 1 < hi && chars_[size_t(r)] == U'\r') {
        if (chars_[size_t(r + 1)] == U'\n') return r;
        return std::nullopt;
    }
    if (r == hi || chars_[size_t(r)] == U'\n') return r;
    return std::nullopt;
}

std::optional<std::int64_t> InlineScanner::entity(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    if (p + 1 >= hi) return std::nullopt;
    if (chars_[size_t(p + 1)] == U'_') {
        // Longer runs than the table's longest name are not entities; stop
        // counting there.
        Index k = p + 2;
        while (k < hi && chars_[size_t(k)] == U' ' && k - (p + 2) <= 20)
            ++k;
        if (k == p + 2) return std::nullopt;
        if (isEntityName(std::u32string_view(chars_).substr(size_t(p + 1), size_t(k - p - 1)))) return k;
        return std::nullopt;
    }
    Index letters = p + 1;
    while (letters < hi && isAsciiLetter(chars_[size_t(letters)]))
        ++letters;
    Index digits = letters;
    while (digits < hi && isAsciiDigit(chars_[size_t(digits)]))
        ++digits;
    const std::u32string_view all(chars_);
    auto name = [&](Index end) { return all.substr(size_t(p + 1), size_t(end - p - 1)); };
    Index end = letters;
    if (digits > letters && isEntityName(name(digits))) end = digits;
    if (end == p + 1 || !isEntityName(name(end))) return std::nullopt;
    if (end < hi && isAlphabeticScalar(chars_[size_t(end)])) return std::nullopt;
    if (hasPrefix(U"{}", end, hi)) return end + 2;
    return end;
}

std::optional<std::int64_t> InlineScanner::latexFragment(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (p + 1 >= hi) return std::nullopt;
    const char32_t c = chars_[size_t(p + 1)];
    const auto& ch = chars_;
    const Index n = count();
    if (c == U'(' || c == U'[') {
        const char32_t closer = c == U'(' ? U')' : U']';
        NextMemo& memo = c == U'(' ? searches().latexParen : searches().latexBracket;
        const Index f = nextWhere(memo, p + 2, n, [&](Index j) {
            return ch[size_t(j)] == U'\\' && j + 1 < n && ch[size_t(j + 1)] == closer;
        });
        if (f + 1 >= hi) return std::nullopt;
        return f + 2;
    }
    Index l = p + 1;
    while (l < hi && isAsciiLetter(ch[size_t(l)]))
        ++l;
    if (l == p + 1) return std::nullopt;
    if (l >= hi) return hi;
    if (ch[size_t(l)] == U'*') ++l;
    Index end = l;
    while (end < hi) {
        const char32_t open = ch[size_t(end)];
        if (open != U'[' && open != U'{') break;
        const char32_t close = open == U'[' ? U']' : U'}';
        Index j = end + 1;
        bool closed = false;
        for (; j < hi; ++j) {
            const char32_t x = ch[size_t(j)];
            if (x == close) {
                closed = true;
                break;
            }
            if (x == U'\n' || x == U'{' || x == U'}' || (open == U'[' && x == U'[')) break;
        }
        if (!closed) break;
        end = j + 1;
    }
    return end;
}

std::optional<std::int64_t> InlineScanner::dollarFragment(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (p + 1 >= hi) return std::nullopt;
    const char32_t c = chars_[size_t(p + 1)];
    if (oneOf(c, U"\t\n ,.;")) return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    if (c == U'$') {
        const Index f = nextWhere(searches().displayDollar, p + 2, n, [&](Index j) {
            return ch[size_t(j)] == U'$' && j + 1 < n && ch[size_t(j + 1)] == U'$';
        });
        if (f + 1 >= hi) return std::nullopt;
        return f + 2;
    }
    const Index j = nextWhere(searches().dollar, p + 2, n, [&](Index k) { return ch[size_t(k)] == U'$'; });
    if (j >= hi) return std::nullopt;
    if (oneOf(ch[size_t(j - 1)], U"\t\n ,.")) return std::nullopt;
    if (j + 1 == hi || isSpace(ch[size_t(j + 1)]) || oneOf(ch[size_t(j + 1)], U".,;:!?'\"()[]{}<>-"))
        return j + 1;
    return std::nullopt;
}

std::optional<std::int64_t> InlineScanner::inlineSourceBlock(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"src_", p, hi) || p + 4 >= hi) return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    const Index l = nextWhere(searches().srcLanguage, p + 4, n, [&](Index j) {
        return isSpace(ch[size_t(j)]) || ch[size_t(j)] == U'[' || ch[size_t(j)] == U'{';
    });
    if (l >= hi || l == p + 4) return std::nullopt;
    Index x = l;
    if (ch[size_t(l)] == U'[') {
        const Index r = nextWhere(searches().srcOptions, l + 1, n,
                                  [&](Index j) { return ch[size_t(j)] == U']' || ch[size_t(j)] == U'\n'; });
        if (r >= hi || ch[size_t(r)] == U'\n') return std::nullopt;
        x = r + 1;
    }
    if (x >= hi || ch[size_t(x)] != U'{') return std::nullopt;
    const auto close = matchingClose(x, hi, U'{', U'}');
    if (!close) return std::nullopt;
    const Index feed =
        nextWhere(searches().srcLineFeed, x + 1, n, [&](Index j) { return ch[size_t(j)] == U'\n'; });
    if (feed < *close) return std::nullopt;
    return *close + 1;
}

std::optional<std::int64_t> InlineScanner::inlineBabelCall(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"call_", p, hi) || p + 5 >= hi) return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    const Index name =
        nextWhere(searches().callName, p + 5, n, [&](Index j) { return oneOf(ch[size_t(j)], U" \t\n[("); });
    if (name >= hi || name == p + 5) return std::nullopt;
    Index x = name;
    if (ch[size_t(name)] == U'[') {
        const auto close = matchingClose(name, hi, U'[', U']');
        if (!close) return std::nullopt;
        x = *close + 1;
    }
    if (x >= hi || ch[size_t(x)] != U'(') return std::nullopt;
    const auto args = matchingClose(x, hi, U'(', U')');
    if (!args) return std::nullopt;
    const Index end = *args + 1;
    if (end < hi && ch[size_t(end)] == U'[') {
        if (const auto close = matchingClose(end, hi, U'[', U']')) return *close + 1;
    }
    return end;
}

std::optional<InlineMatch> InlineScanner::exportSnippet(std::int64_t p, std::int64_t hi) {
    if (!withinText(p, hi)) return std::nullopt;
    if (!hasPrefix(U"@@", p, hi) || p + 2 >= hi) return std::nullopt;
    Index k = p + 2;
    for (; k < hi; ++k) {
        const char32_t c = chars_[size_t(k)];
        if (c > 0x7F) return std::nullopt;
        if (!isAsciiAlnum(c) && c != U'-') break;
    }
    if (k >= hi || k == p + 2 || chars_[size_t(k)] != U':') return std::nullopt;
    const auto& ch = chars_;
    const Index n = count();
    const Index f = nextWhere(searches().snippetClose, k + 1, n, [&](Index j) {
        return ch[size_t(j)] == U'@' && j + 1 < n && ch[size_t(j + 1)] == U'@';
    });
    if (f + 1 >= hi) return std::nullopt;
    return InlineMatch{InlineMatch::ExportSnippet{{p, f + 2}, {k + 1, f}}};
}

std::optional<std::int64_t> InlineScanner::script(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    if (p + 1 >= hi) return std::nullopt;
    const char32_t s = chars_[size_t(p + 1)];
    if (s == U'*') return p + 2;
    if (s == U'{' || s == U'(') {
        const char32_t close = s == U'{' ? U'}' : U')';
        int depth = 0;
        for (Index i = p + 1; i < hi; ++i) {
            const char32_t c = chars_[size_t(i)];
            if (c == s) {
                if (++depth > 4) return std::nullopt;
            } else if (c == close) {
                if (--depth == 0) return i + 1;
            }
        }
        return std::nullopt;
    }
    Index i = p + 1;
    if (s == U'+' || s == U'-') {
        i = p + 2;
        if (i >= hi) return std::nullopt;
    }
    Index lastGood = -1;
    for (; i < hi; ++i) {
        const char32_t c = chars_[size_t(i)];
        if (isAsciiAlnum(c) || isWideNameScalar(c))
            lastGood = i;
        else if (c != U',' && c != U'.' && c != U'\\')
            break;
    }
    if (lastGood < 0) return std::nullopt;
    return lastGood + 1;
}

} // namespace quivane
