#include "OrgCore/Agenda/AgendaLines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::agenda_lines {

using namespace AgendaText;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// `n` digits at `at`.
bool digitsAt(std::u16string_view text, size_t at, size_t n) {
    if (at + n > text.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (!isDigit(text[at + k])) return false;
    return true;
}

// A YYYY-MM-DD date at `at`.
bool dateAt(std::u16string_view text, size_t at) {
    return digitsAt(text, at, 4) && at + 4 < text.size() && text[at + 4] == u'-' && digitsAt(text, at + 5, 2) &&
           at + 7 < text.size() && text[at + 7] == u'-' && digitsAt(text, at + 8, 2);
}

// An "HH:MM" or "H:MM" at `at`, the longer first: its length, or 0.
size_t clockTimeAt(std::u16string_view text, size_t at) {
    for (const size_t hour : {size_t(2), size_t(1)})
        if (digitsAt(text, at, hour) && at + hour < text.size() && text[at + hour] == u':' && digitsAt(text, at + hour + 1, 2))
            return hour + 3;
    return 0;
}

// Where "\[(YYYY-MM-DD( +NAME)?( +H?H:MM)?)\]" first matches the text (NAME
// holds no "]", "+", digit, ">", line break, blank or "-"): its end. Each
// part is taken whole or not at all, so one forward read decides.
std::optional<size_t> inactiveStampEnd(std::u16string_view text) {
    auto name = [](char16_t c) {
        return c != u']' && c != u'+' && !isDigit(c) && c != u'>' && c != u'\r' && c != u'\n' && c != u' ' && c != u'-';
    };
    for (auto at = text.find(u'['); at != std::u16string_view::npos; at = text.find(u'[', at + 1)) {
        size_t p = at + 1;
        if (!dateAt(text, p)) continue;
        p += 10;
        size_t q = p;
        while (q < text.size() && text[q] == u' ') ++q;
        if (q > p && q < text.size() && name(text[q])) {
            while (q < text.size() && name(text[q])) ++q;
            p = q;
        }
        q = p;
        while (q < text.size() && text[q] == u' ') ++q;
        if (q > p)
            if (const auto time = clockTimeAt(text, q)) p = q + time;
        if (p < text.size() && text[p] == u']') return p + 1;
    }
    return std::nullopt;
}

// What "(H?H:MM)\].*?(H?H:MM)" first finds: the time closing a "]" and
// the next time after it on the same line.
std::optional<std::pair<std::u16string_view, std::u16string_view>> clockTimesIn(std::u16string_view text) {
    // The first time ends right before a "]", so only the places four or
    // five units before one are tried (in order: those of a later "]" come
    // after), instead of every place on the line.
    for (size_t close = findUnit(text, u']'); close != std::u16string_view::npos; close = findUnit(text, u']', close + 1))
        for (size_t width = 5; width >= 4; --width) {
            if (close < width) continue;
            const size_t at = close - width;
            const auto first = clockTimeAt(text, at);
            if (first == 0 || at + first >= text.size() || text[at + first] != u']') continue;
            for (size_t next = at + first + 1; next < text.size(); ++next) {
                if (const auto second = clockTimeAt(text, next))
                    return std::pair{text.substr(at, first), text.substr(next, second)};
                if (lineTerminator(text[next])) break;
            }
        }
    return std::nullopt;
}

std::u16string_view restOfLineView(std::u16string_view text, std::int64_t from) {
    auto end = findUnit(text, u'\n', size_t(from));
    if (end == std::u16string_view::npos) end = text.size();
    auto rest = text.substr(size_t(from), end - size_t(from));
    if (!rest.empty() && rest.back() == u'\r') rest.remove_suffix(1);
    return rest;
}

std::u16string restOfLine(std::u16string_view text, std::int64_t from) {
    return std::u16string(restOfLineView(text, from));
}

std::u16string fileStem(std::u16string_view path) {
    const auto slash = path.rfind(u'/');
    auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::u16string(name);
}

// text.find(needle, from), stepping between the places of the needle's
// unit at `key`, chosen for being rare.
size_t findNeedle(std::u16string_view text, std::u16string_view needle, size_t key, size_t from) {
    for (auto at = findUnit(text, needle[key], from + key); at != std::u16string_view::npos;
         at = findUnit(text, needle[key], at + 1)) {
        const size_t start = at - key;
        if (text.substr(start, needle.size()) == needle) return start;
    }
    return std::u16string_view::npos;
}

namespace {

// The first place at or after `from` of any of the `count` units (one to four).
size_t findAnyUnit(std::u16string_view text, const char16_t* units, size_t count, size_t from) {
    const size_t n = text.size();
    size_t p = from;
#if defined(__SSE2__)
    __m128i wanted[4];
    for (size_t k = 0; k < 4; ++k)
        wanted[k] = _mm_set1_epi16(static_cast<short>(units[k < count ? k : 0]));
    for (; p + 8 <= n; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, wanted[0]), _mm_cmpeq_epi16(chunk, wanted[1])),
                                          _mm_or_si128(_mm_cmpeq_epi16(chunk, wanted[2]), _mm_cmpeq_epi16(chunk, wanted[3])));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; p < n; ++p)
        for (size_t k = 0; k < count; ++k)
            if (text[p] == units[k]) return p;
    return std::u16string_view::npos;
}

} // namespace

std::vector<std::pair<size_t, size_t>> linesHolding(std::u16string_view text, std::initializer_list<Needle> needles) {
    std::vector<std::pair<size_t, size_t>> lines;
    char16_t units[4] = {};
    size_t count = 0;
    for (const auto& [needle, key] : needles)
        if (count < 4) units[count++] = needle[key];
    if (count == 0) return lines;
    for (size_t p = findAnyUnit(text, units, count, 0); p != std::u16string_view::npos;
         p = findAnyUnit(text, units, count, p + 1)) {
        std::optional<size_t> at; // where a needle starts whose key unit is at p
        for (const auto& [needle, key] : needles)
            if (text[p] == needle[key] && p >= key && text.substr(p - key, needle.size()) == needle) {
                at = p - key;
                break;
            }
        if (!at) continue;
        const auto before = *at == 0 ? std::u16string_view::npos : text.rfind(u'\n', *at - 1);
        const size_t start = before == std::u16string_view::npos ? 0 : before + 1;
        auto end = findUnit(text, u'\n', *at);
        if (end == std::u16string_view::npos) end = text.size();
        lines.emplace_back(start, end);
        // The rest of the line is in it already.
        p = end;
        if (p >= text.size()) break;
    }
    return lines;
}

// The needle is lower case and opens with a character that has no case.
bool containsAsciiCaseless(std::u16string_view text, std::u16string_view needle) {
    if (needle.size() > text.size()) return false;
    for (size_t i = findUnit(text, needle[0], 0); i != std::u16string_view::npos && i + needle.size() <= text.size();
         i = findUnit(text, needle[0], i + 1)) {
        size_t k = 0;
        while (k < needle.size() && asciiLower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// The text opens with "<" and a YYYY-MM-DD date or "%%(".
bool opensStamp(std::u16string_view text) {
    if (text.size() < 4 || text[0] != u'<') return false;
    return text.substr(1, 3) == u"%%(" || dateAt(text, 1);
}

// ICU's \b before a word character: the character before it, stepping
// back over combining and format characters, is no word character.
bool wordStartsAt(std::u16string_view text, size_t at) {
    size_t i = at;
    while (i > 0) {
        UChar32 c;
        U16_PREV(text.data(), 0, i, c);
        if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR) continue;
        const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                          (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
        return !word;
    }
    return true;
}

// At `at`: blanks, "[" and a YYYY-MM-DD date: the date's start.
std::optional<size_t> bracketDateAfter(std::u16string_view text, size_t at) {
    while (at < text.size() && text[at] == u' ') ++at;
    if (at >= text.size() || text[at] != u'[') return std::nullopt;
    const size_t d = at + 1;
    if (dateAt(text, d)) return d;
    return std::nullopt;
}

// The matches of "(\bCLOSED:|\bCLOCK:|- +State "(K1|K2|...)".*?) *\[(YYYY-MM-DD)"
// on one line, each with the head (1), the state keyword (2) and the date
// (3), read by hand: the alternatives start with different text, so at most
// one applies where a match may start.
std::vector<Regex::Match> progressMatches(std::u16string_view line, const std::vector<std::u16string>& keywords) {
    std::vector<Regex::Match> out;
    auto found = [&](size_t start, size_t headEnd, std::pair<std::int64_t, std::int64_t> state, size_t date) {
        Regex::Match m;
        m.groups = {{std::int64_t(start), std::int64_t(date + 10)},
                    {std::int64_t(start), std::int64_t(headEnd)},
                    state,
                    {std::int64_t(date), std::int64_t(date + 10)}};
        out.push_back(std::move(m));
        return date + 10;
    };
    // Only a "C" or a "-" opens a match: the places between are skipped in
    // one vectorised search each.
    size_t at = findEitherUnit(line, u'C', u'-');
    while (at < line.size()) {
        const auto rest = line.substr(at);
        size_t next = at + 1;
        if (rest[0] != u'C' && rest[0] != u'-') {
            at = findEitherUnit(line, u'C', u'-', next);
            continue;
        }
        if ((rest.starts_with(u"CLOSED:") || rest.starts_with(u"CLOCK:")) && wordStartsAt(line, at)) {
            const size_t head = at + (rest[3] == u'S' ? 7 : 6);
            if (const auto date = bracketDateAfter(line, head)) next = found(at, head, {-1, -1}, *date);
        } else if (rest.starts_with(u"- ")) {
            size_t p = at + 1;
            while (p < line.size() && line[p] == u' ') ++p;
            if (line.substr(p).starts_with(u"State \"")) {
                p += 7;
                for (const auto& k : keywords) {
                    if (!line.substr(p).starts_with(k) || p + k.size() >= line.size() || line[p + k.size()] != u'"') continue;
                    std::optional<size_t> date;
                    size_t j = p + k.size() + 1;
                    for (;; ++j) {
                        if ((date = bracketDateAfter(line, j))) break;
                        if (j >= line.size() || lineTerminator(line[j])) break;
                    }
                    if (!date) continue;
                    next = found(at, j, {std::int64_t(p), std::int64_t(p + k.size())}, *date);
                    break;
                }
            }
        }
        at = next;
    }
    return out;
}

// A planning word ("SCHEDULED:", "DEADLINE:" and, with `closed`, "CLOSED:")
// at `at` after a non-word character: its length.
size_t planningWordAt(std::u16string_view text, size_t at, bool closed) {
    const auto rest = text.substr(at);
    size_t length = 0;
    if (rest.starts_with(u"SCHEDULED:"))
        length = 10;
    else if (rest.starts_with(u"DEADLINE:"))
        length = 9;
    else if (closed && rest.starts_with(u"CLOSED:"))
        length = 7;
    return length > 0 && wordStartsAt(text, at) ? length : 0;
}


// The matches of "\b(SCHEDULED|DEADLINE): *<([^>]+)>" (the stamp is the
// inside of the brackets) or, with `any`, of
// "\b(SCHEDULED|DEADLINE|CLOSED): *([\[<]YYYY-MM-DD(?: .*?)?[\]>])", read
// by hand: each part has one way to match.
std::vector<PlanningMatch> planningMatches(std::u16string_view text, bool any) {
    auto closing = [](char16_t c) { return c == u']' || c == u'>'; };
    std::vector<PlanningMatch> out;
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        const auto word = c == u'S' || c == u'D' || c == u'C' ? planningWordAt(text, at, any) : 0;
        if (word == 0) continue;
        size_t p = at + word;
        while (p < text.size() && text[p] == u' ') ++p;
        size_t start = 0, end = 0; // of the stamp
        if (!any) {
            const auto close = p + 1 < text.size() && text[p] == u'<' ? text.find(u'>', p + 1) : std::u16string_view::npos;
            if (close == std::u16string_view::npos || close == p + 1) continue;
            start = p + 1;
            end = close;
        } else {
            if (p >= text.size() || (text[p] != u'[' && text[p] != u'<')) continue;
            const size_t d = p + 1;
            if (!dateAt(text, d)) continue;
            size_t q = d + 10;
            if (q < text.size() && text[q] == u' ') {
                // " .*?" up to the first closing bracket on the line.
                ++q;
                while (q < text.size() && !closing(text[q]) && !lineTerminator(text[q])) ++q;
            }
            if (q >= text.size() || !closing(text[q])) continue;
            start = p;
            end = q + 1;
        }
        out.push_back({text.substr(at, word - 1), text.substr(start, end - start), start});
        at = (any ? end : end + 1) - 1;
    }
    return out;
}

// A note follows a clock line on the next line as "- text", and a state
// change after a line ending in a backslash: a line without that shape has
// none, and the patterns are not run.
bool mayHaveNote(std::u16string_view text, size_t from, bool clock) {
    const auto lineEnd = findUnit(text, u'\n', from);
    if (lineEnd == std::u16string_view::npos) return false;
    // The line's content ends before the CR of a CR LF end.
    const auto contentEnd = lineEnd > from && text[lineEnd - 1] == u'\r' ? lineEnd - 1 : lineEnd;
    if (!clock) return contentEnd > from && text[contentEnd - 1] == u'\\';
    auto at = lineEnd + 1;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    return at < text.size() && text[at] == u'-';
}

} // namespace quivane::agenda_lines
