#include "OrgCore/Parser/Inline.h"

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/InlineCandidates.h"
#include "OrgCore/Parser/InlineDetail.h"
#include "OrgCore/Parser/TextPieces.h"

#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

// GCC 12 reports moving an optional inside a variant (a citation match) as a
// use of uninitialised memory; it is a known false alarm of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quivane {

using namespace inline_detail;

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

// The length from which a stretch without surrogates is read in its own
// code units: past the caches, where its copy is a cost of its own.
constexpr size_t unitsReadInPlace = size_t(1) << 16;

#if defined(__SSE2__)
// The line feeds among units from `at`, given as a mask with two bits for
// each unit (a compare of 16-bit lanes), written in order from `end`, which
// has room for sixteen; returns the end of what was written.
inline Index* noteFeeds(Index* end, size_t at, unsigned mask) {
    for (mask &= 0x55555555u; mask != 0; mask &= mask - 1)
        *end++ = Index(at + size_t(__builtin_ctz(mask)) / 2);
    return end;
}

// The pieces of the AVX2 widening below, inlined into it (a lambda would not
// take its target).
#define QUIVANE_AVX2 __attribute__((target("avx2"), always_inline)) inline
QUIVANE_AVX2 __m256i sixteenUnits(const char16_t* in, size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
}
// 16-bit lanes of all bits set where a unit is a surrogate.
QUIVANE_AVX2 __m256i surrogateLanes(__m256i units) {
    return _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                              _mm256_set1_epi16(static_cast<short>(0xD800)));
}
QUIVANE_AVX2 __m256i feedLanes(__m256i units) {
    return _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(u'\n')));
}
QUIVANE_AVX2 unsigned laneMask(__m256i lanes) {
    return unsigned(_mm256_movemask_epi8(lanes));
}
// The eight units at `at` as scalars, read from memory as they are widened.
QUIVANE_AVX2 void widenEight(const char16_t* in, char32_t* out, size_t at) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
}
#undef QUIVANE_AVX2

// What a widening copied: the units before `copied`, whose feeds end at `feeds`.
struct Widened {
    size_t copied;
    Index* feeds;
};

// The room for feeds a widening step needs: the most one step can find.
constexpr std::ptrdiff_t stepFeeds = 32;

// widenWithoutSurrogates from unit u of a stretch of sixteen units or more,
// where the machine has AVX2, writing feeds from `feeds` up to `limit`:
// thirty-two units a step, whose two halves take one test for surrogates
// and one for line feeds, then sixteen, and the last few as the sixteen
// that end the stretch. The widening reads its units from memory as it
// extends them, so a step's loads serve only the tests. It stops at the
// step with a surrogate, or before a step that might lack room for its
// feeds, to be called again from there with more. Without `store` it only
// looks: for the surrogates and the feeds of units read in place.
template <bool store>
__attribute__((target("avx2"))) Widened widenWide(const char16_t* in, size_t u, size_t n, char32_t* out,
                                                  Index* feeds, const Index* limit) {
    for (; u + 32 <= n; u += 32) {
        const __m256i a = sixteenUnits(in, u), b = sixteenUnits(in, u + 16);
        if (laneMask(_mm256_or_si256(surrogateLanes(a), surrogateLanes(b))) != 0) break;
        if (laneMask(_mm256_or_si256(feedLanes(a), feedLanes(b))) != 0) {
            if (limit - feeds < stepFeeds) return {u, feeds};
            feeds = noteFeeds(feeds, u, laneMask(feedLanes(a)));
            feeds = noteFeeds(feeds, u + 16, laneMask(feedLanes(b)));
        }
        if constexpr (store) {
            widenEight(in, out, u);
            widenEight(in, out, u + 8);
            widenEight(in, out, u + 16);
            widenEight(in, out, u + 24);
        }
    }
    // What is left needs room for fewer feeds than a step of thirty-two.
    if (limit - feeds < stepFeeds) return {u, feeds};
    for (; u + 16 <= n; u += 16) {
        const __m256i a = sixteenUnits(in, u);
        if (laneMask(surrogateLanes(a)) != 0) return {u, feeds};
        feeds = noteFeeds(feeds, u, laneMask(feedLanes(a)));
        if constexpr (store) {
            widenEight(in, out, u);
            widenEight(in, out, u + 8);
        }
    }
    if (u == n) return {n, feeds};
    // The units before u were copied and their feeds noted already.
    const size_t last = n - 16;
    const __m256i a = sixteenUnits(in, last);
    if (laneMask(surrogateLanes(a)) != 0) return {u, feeds};
    feeds = noteFeeds(feeds, last, laneMask(feedLanes(a)) & (~0u << (2 * (u - last))));
    if constexpr (store) {
        widenEight(in, out, last);
        widenEight(in, out, last + 8);
    }
    return {n, feeds};
}
#endif

// Copies the units of `source` to `out` as scalars up to the first
// surrogate and returns how many were copied; several units at a time, since
// every stretch of inline text is copied so before it is scanned. The last
// few are copied as the eight that end the stretch, so that a stretch of any
// length takes no loop of single units unless it holds a surrogate. The line
// feeds among the units copied are appended to `feeds` on the way, so that
// the scan cuts the text's lines without a search of its own. Without
// `store` nothing is copied (`out` may be null): the feeds are noted and
// the units before the first surrogate counted, for units read in place.
template <bool store, typename Feeds>
size_t widenWithoutSurrogates(std::u16string_view source, char32_t* out, Feeds& feeds) {
    const size_t n = source.size();
    const char16_t* in = source.data();
    size_t u = 0;
#if defined(__SSE2__)
    if (n >= 16 && vectorLevel() == VectorLevel::avx2) {
        for (;;) {
            const Widened w = widenWide<store>(in, u, n, out, feeds.end(), feeds.limit());
            feeds.setEnd(w.feeds);
            u = w.copied;
            if (u == n) return n;
            // Stopped at a surrogate, or for room.
            if (feeds.limit() - feeds.end() >= stepFeeds) break;
            feeds.reserveMore(stepFeeds);
        }
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i feed = _mm_set1_epi16(static_cast<short>(u'\n'));
    // `fresh` is the first unit of the eight not copied before.
    auto eight = [&](size_t at, size_t fresh) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highBits), surrogate)) != 0) return false;
        if constexpr (store) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi16(units, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 4), _mm_unpackhi_epi16(units, zero));
        }
        if (const unsigned f = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, feed))) & (~0u << (2 * (fresh - at)));
            f != 0) {
            if (feeds.limit() - feeds.end() < stepFeeds) feeds.reserveMore(stepFeeds);
            feeds.setEnd(noteFeeds(feeds.end(), at, f));
        }
        return true;
    };
    while (u + 8 <= n && eight(u, u))
        u += 8;
    if (u < n && u + 8 > n && n >= 8 && eight(n - 8, u)) return n;
#endif
    for (; u < n && !U16_IS_SURROGATE(in[u]); ++u) {
        if constexpr (store) out[u] = in[u];
        if (in[u] == u'\n') feeds.push(Index(u));
    }
    return u;
}

// The last step of a work list, taken off it into w; false when none is left.
bool takeLast(std::vector<Work>& work, Work& w) {
    if (work.empty()) return false;
    w = work.back();
    work.pop_back();
    return true;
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

// The steps that emit one match, in order. `chars` are the scanner's
// scalars, read by index only, so that units read in place stay there.
template <typename Scalars>
void planMatch(const InlineMatch& m, bool inLink, const Scalars& chars, std::vector<Work>& out) {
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
    if (searches_ && (searches_->used || searches_->closersUsed)) searches_->reset();
    const size_t units = source.size();
    feeds_.clear();
    emittedFeed_ = searchedFeed_ = 1;
    flat_ = true;
    // A long stretch without surrogates is read in place (Scalars says why).
    if (units >= unitsReadInPlace) {
        if (widenWithoutSurrogates<false>(source, static_cast<char32_t*>(nullptr), feeds_) == units) {
            feeds_.push(std::numeric_limits<Index>::max());
            return chars_.borrow(source.data(), units);
        }
        feeds_.clear();
    }
    // Most text has no surrogates: then every code unit is one scalar, and
    // the copy is a plain widening one.
    char32_t* out = chars_.reserve(units);
    size_t k = widenWithoutSurrogates<true>(source, out, feeds_);
    if (k == units) {
        feeds_.push(std::numeric_limits<Index>::max());
        return chars_.take(k);
    }
    // Scalars, with a lone surrogate read as U+FFFD (one scalar for its one
    // code unit, so that the token texts still cut the source exactly).
    bool pairs = false;
    for (size_t u = k; u < units;) {
        const char16_t c = source[u];
        if (!U16_IS_SURROGATE(c)) {
            if (c == u'\n') feeds_.push(Index(k));
            out[k++] = c;
            ++u;
        } else if (U16_IS_LEAD(c) && u + 1 < units && U16_IS_TRAIL(source[u + 1])) {
            out[k++] = U16_GET_SUPPLEMENTARY(c, source[u + 1]);
            u += 2;
            pairs = true;
        } else {
            out[k++] = 0xFFFD;
            ++u;
        }
    }
    chars_.take(k);
    feeds_.push(std::numeric_limits<Index>::max());
    if (pairs) {
        flat_ = false;
        starts_.reserve(k + 1);
        for (size_t u = 0; u < units;) {
            starts_.push_back(Index(u));
            u += (U16_IS_LEAD(source[u]) && u + 1 < units && U16_IS_TRAIL(source[u + 1])) ? 2 : 1;
        }
        starts_.push_back(Index(units));
    }
}

char32_t* InlineScanner::Scalars::reserve(std::size_t n) {
    units_ = nullptr;
    char32_t* out = room(n);
    size_ = 0;
    out[0] = 0;
    return out;
}

void InlineScanner::Scalars::borrow(const char16_t* units, std::size_t n) {
    units_ = units;
    size_ = n;
}

const char32_t* InlineScanner::Scalars::widen() const {
    char32_t* out = room(size_);
    std::copy(units_, units_ + size_, out);
    out[size_] = 0;
    units_ = nullptr;
    return out;
}

char32_t* InlineScanner::Scalars::room(std::size_t n) const {
    if (n + 1 > capacity_) {
        const std::size_t capacity = std::max({n + 1, capacity_ * 2, std::size_t{256}});
        buffer_ = std::make_unique_for_overwrite<char32_t[]>(capacity);
        capacity_ = capacity;
        // A paragraph of megabytes (a pasted base64 block, JSON on one line)
        // is four bytes a scalar here, written once right away: in 4 KiB
        // pages its first writes stop in the kernel more often than the
        // widening itself costs.
        if (capacity * sizeof(char32_t) >= LargeBuffers::threshold)
            LargeBuffers::adviseHugePages(buffer_.get(), capacity * sizeof(char32_t));
    }
    data_ = buffer_.get();
    return buffer_.get();
}

InlineScanner::Feeds::Feeds() {
    reserveMore(256);
}

void InlineScanner::Feeds::reserveMore(std::size_t n) {
    if (capacity_ - size_ >= n) return;
    const std::size_t capacity = std::max(size_ + n, capacity_ * 2);
    auto buffer = std::make_unique_for_overwrite<std::int64_t[]>(capacity);
    if (buffer_) std::copy(buffer_.get(), buffer_.get() + size_, buffer.get());
    buffer[0] = -1;
    size_ = std::max<std::size_t>(size_, 1);
    buffer_ = std::move(buffer);
    capacity_ = capacity;
}

void InlineScanner::Scalars::take(std::size_t n) {
    buffer_[n] = 0;
    size_ = n;
}

InlineScanner::~InlineScanner() = default;
InlineScanner::InlineScanner(InlineScanner&&) noexcept = default;
InlineScanner& InlineScanner::operator=(InlineScanner&&) noexcept = default;

std::int64_t InlineScanner::start(std::int64_t i) const {
    i = std::clamp<Index>(i, 0, count());
    if (starts_.empty()) return i;
    return starts_[size_t(i)];
}

// Inlined: the markers of every emphasis are cut by it, and its call was
// most of their cost.
[[gnu::always_inline]] inline std::u16string_view InlineScanner::slice(std::int64_t a, std::int64_t b) const {
    const Index from = start(a);
    return source_.substr(size_t(from), size_t(start(b) - from));
}

// slice for a range of the scan's own matches, which lies within the text
// (0 <= a <= b <= count()) by the recognisers' making: without surrogate
// pairs its scalar indices are its code unit offsets, and it needs neither
// the clamps nor the bounds test of the general one.
[[gnu::always_inline]] inline std::u16string_view InlineScanner::sliceFound(std::int64_t a, std::int64_t b) const {
    if (starts_.empty()) return {source_.data() + a, size_t(b - a)};
    return slice(a, b);
}

InlineScanner::Searches& InlineScanner::searches() {
    // Most stretches (a cell, a short title) never search for a closer.
    if (!searches_) searches_ = std::make_unique<Searches>();
    searches_->used = true;
    return *searches_;
}

std::array<inline_detail::NextMemo, 6>& InlineScanner::closerSearches() {
    if (!searches_) searches_ = std::make_unique<Searches>();
    searches_->closersUsed = true;
    return searches_->closers;
}

bool InlineScanner::isRadioStart(char32_t c) const {
    return !radioStarts_.empty() && radioStarts_.count(c) != 0;
}

// --- The scanning loop -----------------------------------------------------

// A run of plain text as its token, or as its pieces when it is long
// (TextPieces.h says why and where it is cut).
namespace {
[[gnu::always_inline]] inline void textToken(GreenBuilder& builder, std::u16string_view t) {
    TextPieces::emit(builder, t);
}
} // namespace

[[gnu::always_inline]] inline bool InlineScanner::oneToken(std::int64_t a, std::int64_t b) const {
    // No surrogate pair, no line feed within, by the feed the emitted text
    // has reached (the feeds' table has one before and after its own), and
    // shorter than a run that is cut into pieces. The stretches of a
    // paragraph of megabytes are mostly as short as any other's, and were
    // each cut by the general way.
    const Index* const feed = feeds_.data() + emittedFeed_;
    return flat_ && b - a < Index(TextPieces::cutFrom) && feed[-1] < a && feed[0] >= b;
}

// emitText for a range of the text the scan is in, which needs no clamp:
// most are a piece of one line (the text between two objects, an object's
// own), one token, told by the line feeds' cursor without a call.
[[gnu::always_inline]] inline void InlineScanner::emitPlain(std::int64_t a, std::int64_t b, GreenBuilder& builder) const {
    if (a >= b) return;
    if (oneToken(a, b))
        return builder.token(SyntaxKind::text, std::u16string_view(source_.data() + a, size_t(b - a)));
    emitText({a, b}, builder);
}

[[gnu::always_inline]] inline void InlineScanner::emitPlainNode(SyntaxKind kind, std::int64_t a, std::int64_t b,
                                                                 GreenBuilder& builder) const {
    // Plain text without a line feed is one token (emitPlain's own test), and
    // its node needs no frame of its own.
    if (a < b && oneToken(a, b))
        return builder.leaf(kind, SyntaxKind::text, std::u16string_view(source_.data() + a, size_t(b - a)));
    builder.start(kind);
    emitPlain(a, b, builder);
    builder.finish();
}

void InlineScanner::scan(ScalarRange range, GreenBuilder& builder, bool inLink, std::int64_t from) {
    const Index lo = std::clamp<Index>(range.lower, 0, count());
    const Index hi = std::clamp<Index>(range.upper, lo, count());
    // The work list is the scanner's, kept from one scan to the next: most
    // stretches hold no object with contents to scan and never touch it,
    // and a borrowed copy cost every scan its moves in and out.
    std::vector<Work>& work = workBuffer_;
    std::vector<Work>& plan = planBuffer_;
    work.clear();
    // Without radio targets only the candidates can start anything.
    const bool quick = radioStarts_.empty();
    // The first candidate the caller found, in code units, which are the
    // scalars when the text has no surrogate pairs.
    Index skipTo = quick && starts_.empty() && from > lo ? std::min(from, hi) : -1;
    // Objects open around the range being scanned.
    int open = 0;
    // The first step is the whole range, held here rather than pushed and
    // read straight back: that read waited for the write just made, a stall
    // on every stretch scanned. A step's `continue` goes on to the next.
    Work w = scanWork({lo, hi}, inLink);
    do {
        switch (w.type) {
        case Work::Type::text:
            emitPlain(w.a, w.b, builder);
            continue;
        case Work::Type::token:
            builder.token(w.kind, sliceFound(w.a, w.b));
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
        if (skipTo >= 0) d = std::exchange(skipTo, -1);
        bool nested = false;
        while (d < w.b) {
            // A trigger right here is judged below at once: the vector search
            // pays off over the plain text between triggers, not where they
            // stand side by side.
            if (quick && d > w.a && !(chars_[size_t(d)] < 128 && triggers_[chars_[size_t(d)]])) {
                // Without surrogate pairs the code units stand for the
                // scalars one for one, and half as many bytes are read.
                d = Index(starts_.empty()
                              ? nextObjectCandidatePastWords(source_.data(), size_t(d), size_t(w.b))
                              : nextObjectCandidatePastWords(chars_.data(), size_t(d), size_t(w.b)));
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
            // three units after it rule out the word starts the candidate
            // search lets through ("can", "make", "first", "call").
            // The word starts the candidate search passes over ("call"
            // without its "_" among them).
            if (s < 128 && isAsciiLetter(s) && !isRadioStart(s) &&
                (d + 3 >= w.b || chars_[size_t(d + 1)] != secondLetter(s) ||
                 chars_[size_t(d + 2)] != nextLetters(s).third || chars_[size_t(d + 3)] != nextLetters(s).fourth ||
                 (s == U'c' && (d + 5 >= w.b || chars_[size_t(d + 4)] != U'_')))) {
                ++d;
                continue;
            }
            // Without radio targets a marker of emphasis alone ("*", "/",
            // "+", "=", "~") can start nothing else, and what comes before
            // it has been judged above: only its closer is left to find,
            // without the rest of what `match` asks of a scalar.
            auto emphasisAt = [&](Index p) -> std::optional<InlineMatch> {
                if (const Index close = closerOf(p, w.b); close >= 0)
                    return InlineMatch{InlineMatch::Emphasis{*emphasisKind(s), p, close}};
                return std::nullopt;
            };
            std::optional<InlineMatch> found = quick && (s == U'*' || s == U'/' || s == U'+' || s == U'=' || s == U'~')
                                                   ? emphasisAt(d)
                                                   : match(d, {w.a, w.b}, w.inLink);
            // Past the deepest nesting an object with contents is passed over
            // as plain text.
            if (!found || (open >= maxNesting && !std::holds_alternative<InlineMatch::Object>(found->value))) {
                ++d;
                continue;
            }
            emitPlain(c, d, builder);
            c = d = found->resume();
            // Most objects hold plain text only: emit them in place.
            if (const auto* object = std::get_if<InlineMatch::Object>(&found->value)) {
                emitPlainNode(object->kind, object->range.lower, object->range.upper, builder);
                continue;
            }
            // So are emphases whose contents hold no object: verbatim and
            // code always, the others when nothing in them can start one.
            if (const auto* e = std::get_if<InlineMatch::Emphasis>(&found->value); e && plainContents(*e)) {
                builder.start(e->kind);
                builder.token(SyntaxKind::marker, sliceFound(e->open, e->open + 1));
                emitPlain(e->open + 1, e->close, builder);
                builder.token(SyntaxKind::marker, sliceFound(e->close, e->close + 1));
                builder.finish();
                // Emphasis on every word leaves the scan at the blank after
                // one with the next marker right after it, and the search's
                // setup cost more than the one unit it would pass: a marker
                // there is judged at once, as it would be after the search (a
                // letter is left to it, which passes most over).
                if (quick && d + 1 < w.b) {
                    const char32_t at = chars_[size_t(d)], next = chars_[size_t(d + 1)];
                    if (!(at < 128 && triggers_[at]) && next < 128 && triggers_[next] && !isAsciiLetter(next)) ++d;
                }
                continue;
            }
            // Links, snippets and scripts with plain contents: most of
            // them, and each a dozen steps of the work list otherwise.
            if (emitFlat(*found, builder)) continue;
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
        if (!nested) emitPlain(c, w.b, builder);
    } while (takeLast(work, w));
}

bool InlineScanner::plainContents(const InlineMatch::Emphasis& e) const {
    if (e.kind == SyntaxKind::verbatim || e.kind == SyntaxKind::code) return true;
    return plainRange({e.open + 1, e.close});
}

[[gnu::always_inline]] inline bool InlineScanner::plainRange(ScalarRange range) const {
    // With radio targets any scalar may start a link.
    if (!radioStarts_.empty()) return false;
    const Index first = range.lower;
    if (first >= range.upper) return true;
    // The first scalar of the contents is judged with nothing before it, as
    // a scan of them would; every later one by the candidate search.
    const char32_t s = chars_[size_t(first)];
    if (s < 128 && triggers_[s]) return false;
    // A unit of an ASCII word after another of it starts nothing (a letter
    // only starts an object after a unit that is no letter or digit, and no
    // letter or digit is any other candidate): the word the range begins
    // with is passed over here, which for most ("*word*") is all of it,
    // before the search, which would cost more than the word.
    Index k = first + 1;
    if (isAsciiAlnum(s))
        while (k < range.upper && isAsciiAlnum(chars_[size_t(k)]))
            ++k;
    // The word starts a scan of them would pass over ("can", "make") leave
    // them plain too.
    const size_t from = size_t(k), to = size_t(range.upper);
    if (from >= to) return true;
    return (starts_.empty() ? nextObjectCandidatePastWords(source_.data(), from, to)
                            : nextObjectCandidatePastWords(chars_.data(), from, to)) == to;
}

bool InlineScanner::emitFlat(const InlineMatch& m, GreenBuilder& builder) {
    if (const auto* l = std::get_if<InlineMatch::Link>(&m.value)) {
        const auto& description = l->description;
        if (description && !plainRange(*description)) return false;
        builder.start(SyntaxKind::link);
        builder.token(SyntaxKind::marker, sliceFound(l->whole.lower, l->path.lower));
        builder.token(SyntaxKind::linkPath, sliceFound(l->path.lower, l->path.upper));
        if (description) {
            builder.token(SyntaxKind::marker, slice(l->path.upper, description->lower));
            emitPlainNode(SyntaxKind::linkDescription, description->lower, description->upper, builder);
            builder.token(SyntaxKind::marker, slice(description->upper, l->whole.upper));
        } else {
            builder.token(SyntaxKind::marker, sliceFound(l->path.upper, l->whole.upper));
        }
        builder.finish();
        return true;
    }
    if (const auto* x = std::get_if<InlineMatch::ExportSnippet>(&m.value)) {
        builder.start(SyntaxKind::exportSnippet);
        builder.token(SyntaxKind::marker, sliceFound(x->whole.lower, x->value.lower));
        emitPlain(x->value.lower, x->value.upper, builder);
        builder.token(SyntaxKind::marker, sliceFound(x->value.upper, x->whole.upper));
        builder.finish();
        return true;
    }
    if (const auto* c = std::get_if<InlineMatch::Container>(&m.value); c && plainRange(c->contents)) {
        builder.start(c->kind);
        builder.token(SyntaxKind::marker, sliceFound(c->whole.lower, c->contents.lower));
        emitPlain(c->contents.lower, c->contents.upper, builder);
        builder.token(SyntaxKind::marker, sliceFound(c->contents.upper, c->whole.upper));
        builder.finish();
        return true;
    }
    return false;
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

namespace {

// The index in the feeds' table of the first feed at or after `from`, the
// cursor `at` stepped there. The positions asked mostly grow: the cursor
// steps on from the last answer, and goes back by a search only when asked
// behind it.
[[gnu::always_inline]] inline size_t firstFeedFrom(const Index* f, size_t& at, Index from) {
    size_t k = at;
    if (f[k - 1] >= from) k = size_t(std::lower_bound(f + 1, f + k, from) - f);
    while (f[k] < from)
        ++k;
    at = k;
    return k;
}

} // namespace

Index InlineScanner::nextFeed(Index from, Index to) const {
    const Index feed = feeds_[firstFeedFrom(feeds_.data(), searchedFeed_, from)];
    return feed < to ? feed : to;
}

void InlineScanner::emitText(ScalarRange range, GreenBuilder& builder) const {
    const Index a = std::clamp<Index>(range.lower, 0, count());
    const Index b = std::clamp<Index>(range.upper, a, count());
    // The feeds in the range follow one another in the table: after the
    // first, the walk steps through it, and leaves the cursor where a
    // question about the end of the range would.
    const Index* const feeds = feeds_.data();
    size_t k = firstFeedFrom(feeds_.data(), emittedFeed_, a);
    if (starts_.empty()) {
        // Without surrogate pairs scalar and code unit indices agree: the
        // tokens are cut from the code units directly, at the line feeds
        // the load noted.
        const char16_t* text = source_.data();
        size_t current = size_t(a);
        for (; feeds[k] < b; ++k) {
            const size_t n = size_t(feeds[k]);
            const size_t lineEnd = (n > size_t(a) && text[n - 1] == u'\r') ? n - 1 : n;
            if (current < lineEnd)
                textToken(builder, std::u16string_view(text + current, lineEnd - current));
            builder.token(SyntaxKind::newline, std::u16string_view(text + lineEnd, n + 1 - lineEnd));
            current = n + 1;
        }
        emittedFeed_ = k;
        if (current < size_t(b))
            textToken(builder, std::u16string_view(text + current, size_t(b) - current));
        return;
    }
    Index current = a;
    for (; feeds[k] < b; ++k) {
        const Index n = feeds[k];
        const Index lineEnd = (n - 1 >= a && chars_[size_t(n - 1)] == U'\r') ? n - 1 : n;
        if (current < lineEnd) textToken(builder, slice(current, lineEnd));
        builder.token(SyntaxKind::newline, slice(lineEnd, n + 1));
        current = n + 1;
    }
    emittedFeed_ = k;
    if (current < b) textToken(builder, slice(current, b));
}

// --- Precedence -------------------------------------------------------------

std::optional<InlineMatch> InlineScanner::match(std::int64_t p, ScalarRange range, bool inLink) {
    const Index lo = range.lower;
    const Index hi = std::min(range.upper, count());
    if (p < 0 || p >= hi) return std::nullopt;
    const bool atStart = p <= lo || p == 0;
    const char32_t prev = atStart ? 0 : chars_[size_t(p - 1)];
    // Asked only by the starts that need them: most (a bracket, an angle)
    // do not, and a scalar above ASCII is a look-up in the character
    // properties.
    auto prevWord = [&] { return !atStart && isWordScalar(prev); };
    auto prevSpace = [&] { return !atStart && isSpace(prev); };
    const char32_t s = chars_[size_t(p)];
    // Every match goes straight into the result: one held in a local
    // optional first cost a move assignment and a destruction of the
    // variant more, a visit of its alternatives each.
    auto object = [p](SyntaxKind kind, Index end) {
        return std::optional<InlineMatch>(InlineMatch{InlineMatch::Object{kind, {p, end}}});
    };

    if (isRadioStart(s) && !inLink && !prevWord())
        if (const auto end = radioLink(p, hi)) return object(SyntaxKind::link, *end);

    // Only "_" of the units below may open emphasis as well; for the others
    // no object is the answer.
    switch (s) {
    case U'{':
        if (const auto end = macro(p, hi)) return object(SyntaxKind::macro, *end);
        return std::nullopt;
    case U'\\':
        if (const auto end = lineBreak(p, hi)) return object(SyntaxKind::lineBreak, *end);
        if (const auto end = entity(p, hi)) return object(SyntaxKind::entity, *end);
        if (const auto end = latexFragment(p, hi)) return object(SyntaxKind::latexFragment, *end);
        return std::nullopt;
    case U'[':
        // Each object a bracket opens needs its own unit after the bracket
        // ("[[" a link, "[c" a citation, "[f" a footnote reference, a digit a
        // stamp or a cookie, "%" or "/" a cookie), so that unit picks the
        // one recogniser to ask, in the order of precedence all the same.
        switch (p + 1 < hi ? chars_[size_t(p + 1)] : 0) {
        // A link or citation is the recogniser's own result, returned as it
        // is: one taken into a local first was moved out again.
        case U'[':
            if (inLink) return std::nullopt;
            return bracketLink(p, hi);
        case U'c':
            if (inLink) return std::nullopt;
            return citation(p, hi);
        case U'f':
            if (const auto end = footnoteReference(p, hi)) return object(SyntaxKind::footnoteReference, *end);
            return std::nullopt;
        case U'0':
        case U'1':
        case U'2':
        case U'3':
        case U'4':
        case U'5':
        case U'6':
        case U'7':
        case U'8':
        case U'9':
            if (!inLink)
                if (const auto end = timestamp(p, hi)) return object(SyntaxKind::timestamp, *end);
            [[fallthrough]];
        case U'%':
        case U'/':
            if (const auto end = statisticsCookie(p, hi)) return object(SyntaxKind::statisticsCookie, *end);
            return std::nullopt;
        default:
            return std::nullopt;
        }
    case U'$':
        // A "$" right after a "$" never starts anything, not even emphasis.
        if (!atStart && prev == U'$') return std::nullopt;
        if (const auto end = dollarFragment(p, hi)) return object(SyntaxKind::latexFragment, *end);
        return std::nullopt;
    case U'<':
        if (!inLink) {
            if (const auto end = timestamp(p, hi)) return object(SyntaxKind::timestamp, *end);
            if (const auto end = diaryTimestamp(p, hi)) return object(SyntaxKind::timestamp, *end);
        }
        if (const auto end = radioTarget(p, hi)) return object(SyntaxKind::radioTarget, *end);
        if (const auto end = target(p, hi)) return object(SyntaxKind::target, *end);
        if (!inLink)
            if (const auto end = angleLink(p, hi)) return object(SyntaxKind::link, *end);
        return std::nullopt;
    case U'^':
    case U'_':
        if (!atStart && !prevSpace()) {
            if (const auto end = script(p, hi)) {
                const SyntaxKind kind = s == U'^' ? SyntaxKind::superscript : SyntaxKind::subscript;
                if (chars_[size_t(p + 1)] == U'{')
                    return InlineMatch{InlineMatch::Container{kind, {p + 2, *end - 1}, {p, *end}}};
                return object(kind, *end);
            }
        }
        break;
    case U'f':
    case U'h':
    case U'm':
        if (!inLink && !prevWord())
            if (const auto end = plainLink(p, hi)) return object(SyntaxKind::link, *end);
        return std::nullopt;
    case U'@':
        return exportSnippet(p, hi);
    case U's':
        if (!prevWord())
            if (const auto end = inlineSourceBlock(p, hi)) return object(SyntaxKind::inlineSourceBlock, *end);
        return std::nullopt;
    case U'c':
        if (!prevWord())
            if (const auto end = inlineBabelCall(p, hi)) return object(SyntaxKind::inlineBabelCall, *end);
        return std::nullopt;
    default:
        break;
    }

    const auto kind = emphasisKind(s);
    if (!kind) return std::nullopt;
    if (!atStart && !prevSpace() && !oneOf(prev, emphasisPre)) return std::nullopt;
    const Index close = closerOf(p, hi);
    if (close < 0) return std::nullopt;
    return InlineMatch{InlineMatch::Emphasis{*kind, p, close}};
}

namespace {

// The slot of each marker's remembered search for closers, -1 for a unit
// that is no marker.
constexpr std::array<std::int8_t, 128> markerSlots = [] {
    std::array<std::int8_t, 128> t{};
    t.fill(-1);
    t[U'*'] = 0;
    t[U'/'] = 1;
    t[U'_'] = 2;
    t[U'+'] = 3;
    t[U'='] = 4;
    t[U'~'] = 5;
    return t;
}();

} // namespace

std::optional<std::int64_t> InlineScanner::emphasisClose(std::int64_t p, std::int64_t hi) {
    if (const Index close = closerOf(p, hi); close >= 0) return close;
    return std::nullopt;
}

namespace {

// The ASCII units that may follow a closing marker besides the blanks.
constexpr std::array<bool, 128> emphasisPostTable = [] {
    std::array<bool, 128> t{};
    for (char32_t c : emphasisPost)
        t[size_t(c)] = true;
    return t;
}();

// Whether the marker m at j (in units or scalars, `at`, of a text of n)
// may close an emphasis by its neighbours alone: the end of the scanned
// range also counts as a good right neighbour, so the scalar before the
// range's end is checked by the caller.
template <typename Unit>
[[gnu::always_inline]] inline bool closesAt(const Unit* at, Index j, Index n, char32_t m) {
    if (at[size_t(j)] != m || isSpace(at[size_t(j - 1)])) return false;
    if (j + 1 == n) return true;
    const char32_t after = at[size_t(j + 1)];
    return isSpace(after) || (after < 128 && emphasisPostTable[after]);
}

// The search for a closer of marker m in [i, limit) through its remembered
// search, where that may hold the answer or the text (of n scalars) has
// surrogate pairs: then `units` is null and the scalars are searched. Kept
// out of line: its closures were built on the stack by every search, the
// common one included.
[[gnu::noinline]] Index rememberedCloser(NextMemo& memo, char32_t m, Index i, Index limit, Index n,
                                         const char16_t* units, const char32_t* scalars) {
    // The next occurrence of the marker at or after j: without surrogate
    // pairs the code units are the scalars, and are searched several at a
    // time.
    auto markerSearch = [&](Index j, Index stop) -> Index {
        if (units) return Index(nextUnit(units, size_t(j), size_t(stop), char16_t(m)));
        while (j < stop && scalars[size_t(j)] != m)
            ++j;
        return j;
    };
    // The neighbours are read from the units the marker search just read
    // when they are the scalars: the scalars of a paragraph of megabytes
    // have left the cache by the time its closers are looked for.
    auto closes = [&](Index j) { return units ? closesAt(units, j, n, m) : closesAt(scalars, j, n, m); };
    return nextWhereBelow(memo, i, limit, n, markerSearch, closes);
}

} // namespace

// The answer was an optional, built in memory and read back whole right after
// its flag's one byte was written there: a read the processor could not take
// from the write, which stalled every emphasis the scan found.
Index InlineScanner::closerOf(std::int64_t p, std::int64_t hi) {
    hi = std::min(hi, count());
    if (p < 0 || p + 1 >= hi || isSpace(chars_[size_t(p + 1)])) return -1;
    const char32_t m = chars_[size_t(p)];
    const int slot = m < 128 ? markerSlots[m] : -1;
    if (slot < 0) return -1;
    const Index n = count();
    // Contents may span at most two lines: the second line feed from p+1
    // ends them, and the search for a closer there.
    const Index* const f = feeds_.data();
    const size_t k = firstFeedFrom(f, searchedFeed_, p + 1);
    const Index limit = f[k] >= n ? n : std::min(n, f[k + 1]);
    NextMemo& memo = closerSearches()[size_t(slot)];
    Index j = limit;
    if (starts_.empty() && p + 2 < limit && (memo.from < 0 || p + 2 > memo.found)) {
        // Ground the last search of this marker has not reached, where
        // nearly every opener's search begins (its marker's last closer lies
        // behind it): the search nextWhereBelow makes there, written out.
        const char16_t* const units = source_.data();
        for (Index at = Index(nextUnit(units, size_t(p + 2), size_t(limit), char16_t(m))); at < limit;
             at = Index(nextUnit(units, size_t(at + 1), size_t(limit), char16_t(m))))
            if (closesAt(units, at, n, m)) {
                j = at;
                break;
            }
        memo = {p + 2, j};
    } else {
        // The scalars are asked for only where the units are not they: a
        // long stretch read in place would be widened for nothing.
        const char16_t* const units = starts_.empty() ? source_.data() : nullptr;
        j = rememberedCloser(memo, m, p + 2, limit, n, units, units ? nullptr : chars_.data());
    }
    // No closer before the limit, which lies before the scalar at hi - 1
    // that the end of the range lets close.
    if (j == limit && limit < hi - 1) return -1;
    // Either closer lies at or before the limit, within the two lines.
    Index close = j;
    if (j >= hi - 1) {
        close = hi - 1;
        if (close < p + 2 || chars_[size_t(close)] != m || isSpace(chars_[size_t(close - 1)])) return -1;
    }
    return close;
}

} // namespace quivane
