/*
 * Computes positions and ranges over one immutable UTF-16 text: line bounds, word motions, bracket
 * partners, paragraphs, search hits and the spans of text objects. The line scanners and the
 * classifier `kind` are the base. Word code walks along runs of units of equal class, and
 * paragraph code hops from one line start to the next. The methods are const and share nothing but
 * the text, so they can be called in any order. Motions return an offset, while objects return a
 * half-open range or nothing. `textObject` picks the object method for a key and passes the
 * structure keys on to `orgObject`.
 */
#include "OrgCore/Keymap/Vim/VimBuffer.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "OrgCore/Support/Regex.h"

namespace quivane::Vim {

namespace {

bool isTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }
bool isSpaceTab(char16_t c) { return c == u' ' || c == u'\t'; }
bool isBlankUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool isWordUnit(char16_t c) {
    // Either half of a surrogate pair counts as a word unit, because one half alone has no useful
    // category. Both halves thus share a class, and no run of equal class can begin or end inside
    // a pair.
    if (c == u'_' || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    // Marks are included so that a combining accent stays in the same word as its base letter.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

std::int64_t Buffer::snap(std::int64_t p) const {
    p = std::clamp<std::int64_t>(p, 0, length());
    // With a pair at offsets 4 and 5, snap(5) gives 4. The text length itself is a valid result,
    // the position after the last unit.
    if (p > 0 && p < length() && isLow(at(p)) && isHigh(at(p - 1)))
        return p - 1;
    return p;
}

// The result is not limited: at the end of the text it is length + 1, so a caller has to bound it
// before reading there.
std::int64_t Buffer::nextPoint(std::int64_t p) const {
    if (p >= 0 && p + 1 < length() && isHigh(at(p)) && isLow(at(p + 1)))
        return p + 2;
    return p + 1;
}

std::optional<char16_t> Buffer::charAt(std::int64_t p) const {
    if (p < 0 || p >= length())
        return std::nullopt;
    return at(p);
}

std::u16string Buffer::substring(Range r) const {
    auto s = std::clamp<std::int64_t>(r.start, 0, length());
    // Using s as the lower bound makes a reversed range give an empty string instead of a negative
    // length.
    auto e = std::clamp<std::int64_t>(r.end, s, length());
    return text_->substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

std::int64_t Buffer::lineStart(std::int64_t p) const {
    auto q = std::clamp<std::int64_t>(p, 0, length());
    while (q > 0) {
        char16_t c = at(q - 1);
        // Between the two units of a CR LF pair is still inside the line.
        if (isTerminator(c) && !(c == u'\r' && q < length() && at(q) == u'\n'))
            break;
        --q;
    }
    return q;
}

// Scans from the line start rather than from p, so for p between CR and LF the result is the CR,
// one before p.
std::int64_t Buffer::lineEnd(std::int64_t p) const {
    auto q = lineStart(p);
    while (q < length() && !isTerminator(at(q)))
        ++q;
    return q;
}

// On a last line without a terminator this is the text length, so a loop that steps by it must
// test for the end itself or it would stop advancing.
std::int64_t Buffer::lineFullEnd(std::int64_t p) const {
    auto q = lineEnd(p);
    if (q >= length())
        return q;
    if (at(q) == u'\r' && q + 1 < length() && at(q + 1) == u'\n')
        return q + 2;
    return q + 1;
}

// Scans from p, not from the line start, so pass a line start to get the line's first non-blank.
// If only blanks follow, the result is the last of them, where a normal-mode caret can rest: three
// spaces from 0 give 2. An empty line gives p.
std::int64_t Buffer::firstNonBlank(std::int64_t p) const {
    p = std::clamp<std::int64_t>(p, 0, length());
    auto e = lineEnd(p);
    auto q = p;
    while (q < e && isSpaceTab(at(q)))
        ++q;
    if (q == e && e > p)
        return e - 1;
    return q;
}

// Differs from firstNonBlank on a line of blanks only: three spaces from 0 give 3, the line end.
std::int64_t Buffer::firstNonBlankOrEnd(std::int64_t p) const {
    p = std::clamp<std::int64_t>(p, 0, length());
    auto e = lineEnd(p);
    while (p < e && isSpaceTab(at(p)))
        ++p;
    return p;
}

// `at` is the offset of the line's first unit in whatever text the caller counts in; pass 0 to get
// the plain width of the leading blanks.
std::int64_t Buffer::firstNonBlankIn(std::u16string_view line, std::int64_t at) {
    std::int64_t n = 0;
    while (n < static_cast<std::int64_t>(line.size()) && isSpaceTab(line[static_cast<size_t>(n)]))
        ++n;
    return at + n;
}

std::int64_t Buffer::clampNormal(std::int64_t p, std::int64_t start) const {
    auto e = lineEnd(start);
    if (e <= start)
        return start;
    // The caret may not rest past the last character: in "abc" at 0, position 3 becomes 2. The
    // snap is needed when the line ends in a surrogate pair, since e - 1 is then its low half.
    return snap(std::max(start, std::min(p, e - 1)));
}

// Positions outside the text count as blank instead of being an error, which lets the word loops
// probe one unit beyond either end.
int Buffer::kind(std::int64_t p, bool bigWord) const {
    if (p < 0 || p >= length())
        return 0;
    char16_t c = at(p);
    if (isBlankUnit(c))
        return 0;
    if (bigWord || isWordUnit(c))
        return 1;
    return 2;
}

std::int64_t Buffer::lineNumber(std::int64_t p) const {
    auto e = std::clamp<std::int64_t>(p, 0, length());
    return 1 + std::count(text_->begin(), text_->begin() + e, u'\n');
}

std::int64_t Buffer::lineOffset(std::int64_t n) const {
    std::int64_t p = 0;
    // Each step passes a line, so the loop ends at the last line however
    // large n is.
    for (std::int64_t i = 1; i < n; ++i) {
        auto e = lineEnd(p);
        if (e >= length())
            break;
        auto next = lineFullEnd(p);
        // The spot after a final line break is not a line of its own: in "a\nb\n" any n from 2 up
        // gives offset 2.
        if (next >= length())
            break;
        p = next;
    }
    return p;
}

std::int64_t Buffer::lineCount(Range r) const {
    auto s = std::clamp<std::int64_t>(r.start, 0, length());
    auto e = std::clamp<std::int64_t>(r.end, s, length());
    std::int64_t n = std::count(text_->begin() + s, text_->begin() + e, u'\n');
    // A range that ends right after a line break does not reach into the next line. Both "a\nb"
    // and "a\nb\n", taken whole, count as 2 lines.
    bool endsAfterLF = r.end >= 1 && r.end <= length() && at(r.end - 1) == u'\n';
    return n + (endsAfterLF ? 0 : 1);
}

std::int64_t Buffer::wordForward(std::int64_t p, bool bigWord) const {
    p = snap(p);
    auto from = p;
    int k = kind(p, bigWord);
    // First leaves the run under p, if any, then crosses blanks to the next run or empty line.
    if (k != 0)
        while (p < length() && kind(p, bigWord) == k)
            ++p;
    while (p < length()) {
        char16_t c = at(p);
        if (!isBlankUnit(c))
            return p;
        if (c == u'\n') {
            // An empty line counts as a word.
            if (p > from && at(p - 1) == u'\n')
                return p;
            // In "ab\n\ncd" the move from 0 stops at 3, the empty line, and the next one goes on
            // to 4.
            if (p + 1 < length() && at(p + 1) == u'\n')
                return p + 1;
        }
        ++p;
    }
    return length();
}

std::int64_t Buffer::wordEnd(std::int64_t p, bool bigWord, bool fromInside) const {
    p = snap(p);
    // Stepping off p first lets a caret already on a word's end reach the next one: in "ab cd"
    // position 1 leads to 4. With fromInside the same call stays at 1.
    if (!fromInside)
        p = nextPoint(p);
    while (p < length() && isBlankUnit(at(p)))
        ++p;
    if (p < length()) {
        int k = kind(p, bigWord);
        while (p + 1 < length() && kind(p + 1, bigWord) == k)
            ++p;
    }
    // The loops can stop at the text end or on a low half, so the result is cut to the last unit
    // and snapped. An empty text gives 0.
    return snap(std::max<std::int64_t>(0, std::min(p, length() - 1)));
}

std::int64_t Buffer::wordBackward(std::int64_t p, bool bigWord, bool stopAtLine) const {
    p = snap(p);
    if (p < 1)
        return 0;
    auto i = p - 1;
    bool found = false;
    // Index 0 is left out because the empty-line test reads the unit before i; it is examined
    // separately after the loop.
    for (; i >= 1; --i) {
        char16_t c = at(i);
        if (!isBlankUnit(c)) {
            found = true;
            break;
        }
        if (c == u'\n') {
            if (stopAtLine)
                return i + 1;
            // A line break directly after another one is an empty line, which counts as a word
            // here just as in wordForward.
            if (at(i - 1) == u'\n')
                return i;
        }
    }
    if (!found) {
        i = 0;
        if (kind(0, bigWord) == 0)
            return 0;
    }
    int k = kind(i, bigWord);
    while (i > 0 && kind(i - 1, bigWord) == k)
        --i;
    return i;
}

// Leaves the run under p, then crosses blanks back to the last unit of the run before: in "ab cd"
// position 4 leads to 1. Empty lines are no stop here, and with no earlier word the result is 0. A
// negative p comes back unchanged.
std::int64_t Buffer::wordEndBackward(std::int64_t p, bool bigWord) const {
    if (p < 0)
        return p;
    p = snap(p);
    int k = kind(p, bigWord);
    if (k != 0)
        while (kind(p, bigWord) == k) {
            if (p == 0)
                return 0;
            --p;
        }
    while (kind(p, bigWord) == 0) {
        if (p == 0)
            return 0;
        --p;
    }
    return snap(p);
}

// Looks only at the units before p, so a p just after a word still finds that word's start: in "ab
// " position 2 gives 0.
std::int64_t Buffer::wordStart(std::int64_t p) const {
    p = snap(p);
    while (p > 0 && kind(p - 1) == 1)
        --p;
    return p;
}

std::optional<std::u16string> Buffer::wordAt(std::int64_t p) const {
    if (p < 0)
        return std::nullopt;
    p = snap(p);
    auto e = lineEnd(p);
    // Off a word, the next word on the same line is taken: in "a.b" position 1 gives "b".
    while (p < e && kind(p) != 1)
        ++p;
    if (p >= e || p >= length())
        return std::nullopt;
    auto s = wordStart(p);
    while (p < length() && kind(p) == 1)
        ++p;
    return substring({s, p});
}

std::optional<std::int64_t> Buffer::matchingBracket(std::int64_t p) const {
    if (p < 0)
        return std::nullopt;
    static constexpr std::u16string_view opens = u"([{", closes = u")]}";
    // Only the choice of bracket is tied to the line; the search for its partner runs through the
    // whole text.
    auto e = lineEnd(p);
    for (auto q = p; q < e; ++q) {
        char16_t c = at(q);
        auto o = opens.find(c), cl = closes.find(c);
        if (o == std::u16string_view::npos && cl == std::u16string_view::npos)
            continue;
        bool forward = o != std::u16string_view::npos;
        char16_t partner = forward ? closes[o] : opens[cl];
        std::int64_t depth = 0;
        // Starts on the bracket itself, so depth is 1 before anything else is seen and the partner
        // met at depth 1 closes it. In "(a(b))" from 0 the depth goes 1, 2, 1 and the result is 5.
        // Other bracket kinds are ignored.
        for (auto i = q; i >= 0 && i < length(); i += forward ? 1 : -1) {
            if (at(i) == c)
                ++depth;
            else if (at(i) == partner) {
                if (depth == 1)
                    return i;
                --depth;
            }
        }
        // The first bracket decides: if it has no partner, later ones on the line are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

bool Buffer::isBlankLine(std::int64_t start) const {
    auto e = lineEnd(start);
    for (auto i = lineStart(start); i < e; ++i)
        if (!isSpaceTab(at(i)))
            return false;
    return true;
}

// In "a\n" the line at 0 is already the last one, because nothing follows its line break.
bool Buffer::isLastLine(std::int64_t start) const { return lineFullEnd(start) >= length(); }

std::int64_t Buffer::paragraph(std::int64_t p, bool forward) const {
    auto s = lineStart(p);
    if (forward) {
        // Blank lines under the caret are passed first, so that a repeated move goes on to the
        // next gap instead of staying in this one.
        while (isBlankLine(s) && !isLastLine(s))
            s = lineFullEnd(s);
        while (!isLastLine(s)) {
            s = lineFullEnd(s);
            if (isBlankLine(s))
                return s;
        }
        // With no blank line ahead the target is the text end, before a final line break: "a\nb\n"
        // gives 3.
        bool endsWithLF = length() > 0 && at(length() - 1) == u'\n';
        return std::max<std::int64_t>(0, length() - (endsWithLF ? 1 : 0));
    }
    while (isBlankLine(s)) {
        if (s == 0)
            return 0;
        // s - 1 lies in the previous line's terminator, and for CR LF it falls between the two
        // units, which lineStart treats as part of that line.
        s = lineStart(s - 1);
    }
    while (s > 0) {
        s = lineStart(s - 1);
        if (isBlankLine(s))
            return s;
    }
    return 0;
}

std::optional<std::int64_t> Buffer::search(std::u16string_view pattern, std::int64_t from, bool forward,
                                           std::int64_t count) const {
    // A pattern that doesn't compile, or that fails while matching, is reported like one without
    // matches.
    auto re = Regex::tryCompile(pattern);
    if (!re)
        return std::nullopt;
    std::vector<std::int64_t> starts;
    try {
        for (const auto& m : re->findAll(*text_))
            starts.push_back(m.start());
    } catch (const RegexError&) {
        return std::nullopt;
    }
    if (starts.empty())
        return std::nullopt;
    if (count < 1)
        return from;
    auto n = static_cast<std::int64_t>(starts.size());
    std::int64_t idx;
    // The first step finds the match beside `from`; every further step moves
    // one match along the cycle, so the count can be reduced modulo n.
    if (forward) {
        // Both binary searches need ascending starts, and both skip a match that begins exactly at
        // `from`. With starts 2, 8, 15, `from` 8 and count 5, forward begins at index 2 and moves
        // 4 % 3 = 1 further, wrapping to index 0, offset 2.
        idx = std::upper_bound(starts.begin(), starts.end(), from) - starts.begin();
        if (idx == n)
            idx = 0;
        idx = (idx + (count - 1) % n) % n;
    } else {
        idx = (std::lower_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        if (idx < 0)
            idx = n - 1;
        // The remainder of a negative number is negative, hence the added n: backward with the
        // same values gives (0 - 1) % 3 + 3 = 2, offset 15.
        idx = ((idx - (count - 1) % n) % n + n) % n;
    }
    return starts[static_cast<size_t>(idx)];
}

std::optional<Range> Buffer::wordObject(std::int64_t p, bool inner, bool bigWord, std::int64_t count) const {
    if (p < 0 || p >= length())
        return std::nullopt;
    p = snap(p);
    auto ls = lineStart(p), ce = lineEnd(p);
    int k = kind(p, bigWord);
    auto start = p, end = p;
    while (start > ls && at(start - 1) != u'\n' && kind(start - 1, bigWord) == k)
        --start;
    while (end < ce && kind(end, bigWord) == k)
        ++end;
    // Each further count takes one more run; the line end stops the loops,
    // so a huge count costs no more than the line is long.
    if (inner) {
        // Blank runs count too: in "foo bar baz" count 3 from 0 covers "foo bar".
        for (std::int64_t i = 1; i < count && end < ce; ++i) {
            int k2 = kind(end, bigWord);
            while (end < ce && kind(end, bigWord) == k2)
                ++end;
        }
    } else {
        // Here each count takes a word together with the blanks before it, so in "foo bar baz"
        // count 2 from 0 reaches 7, and the trailing blank below makes it 8.
        for (std::int64_t i = 1; i < count && end < ce; ++i) {
            while (end < ce && kind(end, bigWord) == 0)
                ++end;
            if (end >= ce)
                break;
            int k2 = kind(end, bigWord);
            while (end < ce && kind(end, bigWord) == k2)
                ++end;
        }
        // Blanks after the word are preferred, and those before it are taken only if there are
        // none: in "foo bar baz" the first word gives 0 to 4, the last 7 to 11. Starting on
        // blanks, the following word is added instead.
        if (k != 0) {
            auto t = end;
            while (t < ce && isSpaceTab(at(t)))
                ++t;
            if (t > end)
                end = t;
            else
                while (start > ls && isSpaceTab(at(start - 1)))
                    --start;
        } else if (end < ce) {
            int k2 = kind(end, bigWord);
            while (end < ce && kind(end, bigWord) == k2)
                ++end;
        }
    }
    return Range{start, end};
}

std::optional<Range> Buffer::quoteObject(std::int64_t p, char16_t quote, bool inner) const {
    if (p < 0 || p > length())
        return std::nullopt;
    auto ls = lineStart(p), ce = lineEnd(p);
    std::vector<std::int64_t> quotes;
    // A quote directly after a backslash neither opens nor closes a string.
    for (auto i = ls; i < ce; ++i)
        if (at(i) == quote && !(i > ls && at(i - 1) == u'\\'))
            quotes.push_back(i);
    // Quotes are paired two by two from the line start, so text between two strings belongs to
    // neither. With quotes at 2, 4, 8 and 10, a caret at 6 finds nothing.
    for (size_t j = 0; j + 1 < quotes.size(); j += 2) {
        auto o = quotes[j], c = quotes[j + 1];
        if (o <= p && p <= c) {
            if (inner)
                return Range{o + 1, c};
            auto start = o, end = c + 1, t = end;
            while (t < ce && isSpaceTab(at(t)))
                ++t;
            if (t > end)
                end = t;
            else
                while (start > ls && isSpaceTab(at(start - 1)))
                    --start;
            return Range{start, end};
        }
    }
    return std::nullopt;
}

std::optional<Range> Buffer::bracketObject(std::int64_t p, char16_t open, char16_t close, bool inner) const {
    if (p < 0 || p > length())
        return std::nullopt;
    std::optional<std::int64_t> o;
    auto c = charAt(p);
    if (c == open)
        o = p;
    else if (!(p == 0 && c == close)) {
        std::int64_t depth = 0;
        // On a closing bracket the scan starts one unit earlier, so that this bracket does not
        // raise the depth and hide its own opener: in "f(a(b)c)" position 7 finds 1. The cut to
        // length - 1 covers a caret at the text end.
        for (auto i = c == close ? p - 1 : std::min(p, length() - 1); i >= 0; --i) {
            if (at(i) == close)
                ++depth;
            else if (at(i) == open) {
                if (depth == 0) {
                    o = i;
                    break;
                }
                --depth;
            }
        }
    }
    // Outside any pair, the next opener on the caret's line is used.
    if (!o) {
        auto e = lineEnd(p);
        for (auto i = p + 1; i < e; ++i)
            if (at(i) == open) {
                o = i;
                break;
            }
    }
    if (!o)
        return std::nullopt;
    std::optional<std::int64_t> m;
    std::int64_t depth = 0;
    for (auto i = *o; i < length(); ++i) {
        if (at(i) == open)
            ++depth;
        else if (at(i) == close) {
            if (depth == 1) {
                m = i;
                break;
            }
            --depth;
        }
    }
    if (!m)
        return std::nullopt;
    if (!inner)
        return Range{*o, *m + 1};
    // When the opener ends its line and the closer has only blanks before it, the inner range is
    // the whole lines between them. For "{\n  x\n}" that is 2 to 6, which leaves both bracket
    // lines in place.
    if (*o + 1 < length() && at(*o + 1) == u'\n') {
        auto cls = lineStart(*m);
        bool onlyIndent = true;
        for (auto i = cls; i < *m; ++i)
            if (!isSpaceTab(at(i)))
                onlyIndent = false;
        if (onlyIndent && *o + 2 <= cls)
            return Range{*o + 2, cls};
    }
    return Range{*o + 1, *m};
}

std::optional<Range> Buffer::paragraphObject(std::int64_t p, bool inner) const {
    if (p < 0 || p > length())
        return std::nullopt;
    auto first = lineStart(p);
    // The caret's line decides whether the object is a run of text lines or of blank ones; it
    // grows both ways while the lines are of that sort.
    bool blank = isBlankLine(first);
    while (first > 0 && isBlankLine(lineStart(first - 1)) == blank)
        first = lineStart(first - 1);
    auto last = lineStart(p);
    while (!isLastLine(last) && isBlankLine(lineFullEnd(last)) == blank)
        last = lineFullEnd(last);
    // For "a\nb\n\nc" at 0 the inner range ends at 4, and the outer one at 5, with the blank line.
    if (!inner && !blank)
        while (!isLastLine(last) && isBlankLine(lineFullEnd(last)))
            last = lineFullEnd(last);
    return Range{first, std::min(lineEnd(last) + 1, length())};
}

std::u16string indentation(const Buffer& buffer, std::int64_t p) {
    auto q = std::clamp<std::int64_t>(p, 0, buffer.length());
    auto line = buffer.substring({buffer.lineStart(q), buffer.lineEnd(q)});
    // Only a star in the first column is a heading; one after blanks falls through to the bullet
    // pattern.
    if (!line.empty() && line[0] == u'*')
        return {};
    static const Regex item(u"^[ \\t]*([-+*]|[0-9]+[.)])[ \\t]+");
    // "  - x" matches up to 4 and gives four spaces, so new text lines up with the item's own. A
    // tab in the prefix counts as one space.
    if (auto m = item.matchAt(line, 0))
        return std::u16string(static_cast<size_t>(m->end()), u' ');
    return line.substr(0, static_cast<size_t>(Buffer::firstNonBlankIn(line, 0)));
}

// `count` affects only the word objects. A key not handled here gives nothing.
std::optional<TextObject> textObject(bool inner, std::u16string_view key, const Buffer& buffer,
                                     std::int64_t caret, std::int64_t count) {
    auto wrap = [](std::optional<Range> r, bool linewise = false) -> std::optional<TextObject> {
        if (!r)
            return std::nullopt;
        return TextObject{*r, linewise};
    };
    if (key == u"w" || key == u"W")
        return wrap(buffer.wordObject(caret, inner, key == u"W", count));
    if (key == u"\"" || key == u"'" || key == u"`")
        return wrap(buffer.quoteObject(caret, key[0], inner));
    if (key == u"(" || key == u")" || key == u"b")
        return wrap(buffer.bracketObject(caret, u'(', u')', inner));
    if (key == u"[" || key == u"]")
        return wrap(buffer.bracketObject(caret, u'[', u']', inner));
    if (key == u"{" || key == u"}" || key == u"B")
        return wrap(buffer.bracketObject(caret, u'{', u'}', inner));
    if (key == u"<" || key == u">")
        return wrap(buffer.bracketObject(caret, u'<', u'>', inner));
    if (key == u"p")
        return wrap(buffer.paragraphObject(caret, inner), true);
    if (key == u"e" || key == u"E" || key == u"r" || key == u"R")
        return orgObject(key, inner, buffer, caret);
    return std::nullopt;
}

} // namespace quivane::Vim
