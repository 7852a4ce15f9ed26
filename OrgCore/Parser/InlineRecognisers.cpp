// The recognisers of the inline scanner: one per kind of object, each given
// the place an object may start and the bound it must end by, and answering
// where the object ends, or nothing.

#include "OrgCore/Parser/Inline.h"

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/InlineDetail.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

using namespace inline_detail;

namespace {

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

// Whether a date ("dddd-dd-dd") follows the bracket at p, below hi.
bool hasDate(std::u32string_view chars, Index p, Index hi) {
    constexpr std::u32string_view date = U"dddd-dd-dd";
    if (p + Index(date.size()) >= hi) return false;
    const char32_t* d = chars.data() + p + 1;
#if defined(__SSE2__)
    // Nearly every bracket asked has a date after it (a "[" is asked only
    // with a digit after it): its ten units are tested four at a time, each
    // by how far it lies above the least it may be ("0", or the "-"), which
    // must be at most how far the most it may be lies above that. The last
    // four overlap the four before them.
    auto outside = [d](int at, __m128i least, __m128i span) {
        const __m128i above = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at)), least);
        // A scalar lies below 0x110000, so the difference read as signed is
        // negative exactly when the unit lies below the least.
        return _mm_or_si128(_mm_cmpgt_epi32(above, span), _mm_cmpgt_epi32(_mm_setzero_si128(), above));
    };
    // Units 0-3 are digits; 4-7 "-", digit, digit, "-"; 6-9 digit, "-", digit, digit.
    const __m128i bad = _mm_or_si128(
        _mm_or_si128(outside(0, _mm_set1_epi32('0'), _mm_set1_epi32(9)),
                     outside(4, _mm_setr_epi32('-', '0', '0', '-'), _mm_setr_epi32(0, 9, 9, 0))),
        outside(6, _mm_setr_epi32('0', '-', '0', '0'), _mm_setr_epi32(9, 0, 9, 9)));
    return _mm_movemask_epi8(bad) == 0;
#else
    for (size_t k = 0; k < date.size(); ++k)
        if (date[k] == U'd' ? !isAsciiDigit(d[k]) : d[k] != date[k]) return false;
    return true;
#endif
}

// The ASCII units that end a day name: a blank, a sign, a digit or a
// bracket. Looked up, since every unit of the name is tested against them.
constexpr std::array<bool, 128> dayNameEnds = [] {
    std::array<bool, 128> t{};
    for (char c : std::string_view("+-]> \t\n\v\f\r0123456789"))
        t[size_t(c)] = true;
    return t;
}();

// Where one plain stamp ends (0, which no stamp's end can be, when it is
// not one) and whether it has two times: held in two registers, where an
// optional end and a flag written through a reference went by memory.
struct StampEnd {
    Index end = 0;
    bool twoTimes = false;
};

// The end of one stamp whose date the caller has checked.
StampEnd plainSingleEnd(std::u32string_view chars, Index p, Index hi) {
    // The stamps of ordinary notes are a date, an ASCII day name and a time
    // or two, then the bracket: those are measured here, the way the full
    // scan reads them, without making a stamp of them. Anything else (a
    // repeater, a warning, a name above ASCII, a malformed stamp) is left to
    // the full scan.
    const char32_t closing = chars[size_t(p)] == U'<' ? U'>' : U']';
    auto at = [&](Index i) -> char32_t { return i < hi ? chars[size_t(i)] : 0; };
    auto digit = [&](Index i) { return isAsciiDigit(at(i)); };
    // "H:MM" or "HH:MM" at i: the index after it, or i when there is none.
    auto time = [&](Index i) {
        const Index colon = digit(i + 1) ? i + 2 : i + 1;
        return digit(i) && at(colon) == U':' && digit(colon + 1) && digit(colon + 2) ? colon + 3 : i;
    };
    Index q = p + 11;
    if (at(q) == U' ' && q + 1 < hi) {
        Index name = q + 1;
        for (; name < hi; ++name) {
            const char32_t c = chars[size_t(name)];
            if (c > 0x7F) return {};
            if (dayNameEnds[c]) break;
        }
        if (name > q + 1) q = name;
    }
    bool twoTimes = false;
    if (at(q) == U' ' && digit(q + 1)) {
        if (const Index t = time(q + 1); t != q + 1) {
            q = t;
            if (at(q) == U'-' && digit(q + 1)) {
                if (const Index u = time(q + 1); u != q + 1) {
                    q = u;
                    twoTimes = true;
                }
            }
        }
    }
    if (at(q) != closing) return {};
    return {q + 1, twoTimes};
}

std::optional<Index> plainTimestampEnd(std::u32string_view chars, Index p, Index hi) {
    const StampEnd first = plainSingleEnd(chars, p, hi);
    if (first.end == 0) return std::nullopt;
    // A second stamp after "--" may make a range, as the full scan reads
    // it: one of the same kind (active or inactive) without two times of
    // its own joins the first; anything else after "--" leaves the first
    // alone. A second stamp that is not plain is left to the full scan.
    const Index end = first.end;
    const Index second = end + 2;
    if (first.twoTimes || !(second < hi && chars[size_t(end)] == U'-' && chars[size_t(end + 1)] == U'-'))
        return end;
    const char32_t open = chars[size_t(p)];
    if (open != U'<' && open != U'[') return std::nullopt;
    if (chars[size_t(second)] != open || !hasDate(chars, second, hi)) return end;
    const StampEnd last = plainSingleEnd(chars, second, hi);
    if (last.end == 0) return std::nullopt;
    return last.twoTimes ? end : last.end;
}

} // namespace

// --- Recognisers ------------------------------------------------------------

// Defined beside the recognisers, which ask them at every start, so that
// the asking costs no call.
bool InlineScanner::withinText(std::int64_t p, std::int64_t& hi) const {
    hi = std::min(hi, count());
    return p >= 0 && p < hi;
}

bool InlineScanner::hasPrefix(std::u32string_view prefix, std::int64_t p, std::int64_t limit) const {
    if (prefix.empty()) return true;
    if (p < 0 || p + Index(prefix.size()) > std::min(limit, count())) return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (chars_[size_t(p) + k] != prefix[k]) return false;
    return true;
}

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
    // Only a backslash or a bracket ends or changes the walk over the path:
    // without surrogate pairs the code units are the scalars, and the walk
    // steps from one of those to the next, several units at a time.
    const bool units = starts_.empty();
    const char16_t* const text = source_.data();
    auto nextMark = [&](Index j) {
        return units ? Index(nextUnit(text, size_t(j), size_t(hi), u'\\', u'[', u']')) : j;
    };
    for (i = nextMark(i); i < hi; i = nextMark(i)) {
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
    // The description's end is a "]]": the search steps from one "]" to the next.
    auto nextClose = [&](Index j, Index stop) -> Index {
        if (units) return Index(nextUnit(text, size_t(j), size_t(stop), u']'));
        while (j < stop && ch[size_t(j)] != U']')
            ++j;
        return j;
    };
    const Index f = nextWhereBy(searches().linkClose, d + 1, n, nextClose, [&](Index j) {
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
        if (isEntityName(chars_.view().substr(size_t(p + 1), size_t(k - p - 1)))) return k;
        return std::nullopt;
    }
    Index letters = p + 1;
    while (letters < hi && isAsciiLetter(chars_[size_t(letters)]))
        ++letters;
    Index digits = letters;
    while (digits < hi && isAsciiDigit(chars_[size_t(digits)]))
        ++digits;
    auto isName = [&](Index end) { return isEntityName(chars_.view().substr(size_t(p + 1), size_t(end - p - 1))); };
    Index end = letters;
    if (digits > letters && isName(digits)) end = digits;
    if (end == p + 1 || !isName(end)) return std::nullopt;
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
    if (nextFeed(x + 1, n) < *close) return std::nullopt;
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

std::optional<std::int64_t> InlineScanner::timestamp(std::int64_t p, std::int64_t hi) const {
    if (!withinText(p, hi)) return std::nullopt;
    // Every form has its date ("dddd-dd-dd") right after the bracket: most
    // brackets and angles of prose have none (a cookie, a link the bracket
    // link recogniser turned down, a "<" of a comparison), and are turned
    // down here instead of by a strict and then a lenient scan of a stamp.
    if (!hasDate(chars_.view(), p, hi)) return std::nullopt;
    if (const auto end = plainTimestampEnd(chars_.view(), p, hi)) return end;
    return timestampEnd(chars_.view(), p, hi);
}

} // namespace quivane
