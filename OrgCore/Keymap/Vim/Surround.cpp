/*
 * Builds the edits that add, remove or swap delimiters around text, and those that toggle line
 * comments. surroundCommand reads the keys after the operator and answers pending until there are
 * enough of them; delimiters supplies the text to write and surrounding finds the pair already
 * there. Edits are listed from the back of the text to the front, so each one leaves the offsets
 * of those still to come unchanged.
 */
#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

// Opening bracket keys write a blank inside the brackets, while closing keys and letter aliases
// write them bare. Any other single unmodified character surrounds with itself on both sides, and
// the rest give nothing.
std::optional<Delimiters> delimiters(const KeyChord& key) {
    struct Row {
        std::u16string_view key, open, close;
    };
    static constexpr Row rows[] = {
        {u"(", u"( ", u" )"}, {u")", u"(", u")"},   {u"b", u"(", u")"},   {u"[", u"[ ", u" ]"},
        {u"]", u"[", u"]"},   {u"r", u"[", u"]"},   {u"{", u"{ ", u" }"}, {u"}", u"{", u"}"},
        {u"B", u"{", u"}"},   {u"<", u"< ", u" >"}, {u">", u"<", u">"},   {u"a", u"<", u">"},
        {u"SPC", u" ", u" "},
    };
    for (const auto& r : rows)
        if (key.key == r.key) return Delimiters{std::u16string(r.open), std::u16string(r.close)};
    if (!key.modifiers.isEmpty() || !oneCharacter(key.key)) return std::nullopt;
    return Delimiters{key.key, key.key};
}

// Finds the pair around the caret and returns two ranges, one for each delimiter, so that the
// caller can delete or replace them separately.
std::optional<Surrounding> surrounding(const KeyChord& key, const Buffer& b, std::int64_t caret) {
    struct Pair {
        std::u16string_view key;
        char16_t open, close;
    };
    static constexpr Pair pairs[] = {
        {u"(", u'(', u')'}, {u")", u'(', u')'}, {u"b", u'(', u')'}, {u"[", u'[', u']'},
        {u"]", u'[', u']'}, {u"r", u'[', u']'}, {u"{", u'{', u'}'}, {u"}", u'{', u'}'},
        {u"B", u'{', u'}'}, {u"<", u'<', u'>'}, {u">", u'<', u'>'}, {u"a", u'<', u'>'},
    };
    caret = b.snap(caret);
    for (const auto& p : pairs) {
        if (key.key != p.key) continue;
        auto r = b.bracketObject(caret, p.open, p.close, false);
        if (!r) return std::nullopt;
        Surrounding s{Range{r->start, r->start + 1}, Range{r->end - 1, r->end}};
        // The opening keys take the blanks inside the brackets as well.
        if (key.key == u"(" || key.key == u"[" || key.key == u"{" || key.key == u"<") {
            // In "( x )" the ranges grow to 0 to 2 and 3 to 5. The opening side goes first and the
            // closing side stops at its end, so with nothing but blanks inside, the two ranges
            // meet without overlapping.
            while (s.open.end < s.close.start && isSpaceTab(*b.charAt(s.open.end)))
                ++s.open.end;
            while (s.close.start > s.open.end && isSpaceTab(*b.charAt(s.close.start - 1)))
                --s.close.start;
        }
        return s;
    }
    // A quote is one UTF-16 unit; half a surrogate pair never pairs up.
    if (key.key.size() != 1 || (key.key[0] >= 0xD800 && key.key[0] <= 0xDFFF)) return std::nullopt;
    char16_t q = key.key[0];
    auto r = b.quoteObject(caret, q, false);
    if (!r) return std::nullopt;
    // The around object may take blanks after the closing quote or, when
    // none follow, before the opening one; the pair is the quotes alone.
    auto start = r->start, end = r->end;
    while (end > start && *b.charAt(end - 1) != q)
        --end;
    while (start < end && *b.charAt(start) != q)
        ++start;
    // Fewer than two units left would make one quote serve as both ends.
    if (end - start < 2) return std::nullopt;
    return Surrounding{Range{start, start + 1}, Range{end - 1, end}};
}

// Uncomments when every non-blank line in the range is a comment, and otherwise comments them all,
// including those already commented. Blank lines are neither counted nor changed.
std::vector<TextEdit> toggleComments(const Buffer& b, Range range) {
    struct Line {
        std::int64_t start, first, end;
    };
    std::vector<Line> lines;
    // The range's end is exclusive, so a range that stops at the start of a line does not touch
    // that line. The maximum covers an empty range.
    auto lastLine = b.lineStart(std::max(range.start, range.end - 1));
    for (auto s = b.lineStart(range.start);;) {
        auto e = b.lineEnd(s);
        auto f = b.firstNonBlankOrEnd(s);
        if (f < e) lines.push_back({s, f, e});
        // The second test ends the loop on a last line that has no line after it.
        if (s >= lastLine || e >= b.length()) break;
        s = b.lineFullEnd(s);
    }
    if (lines.empty()) return {};
    auto isComment = [&](const Line& l) {
        auto t = b.substring({l.first, l.end});
        // A lone "#" or "# " counts as a comment; "#+title" does not.
        return t == u"#" || t.starts_with(u"# ");
    };
    std::vector<TextEdit> edits;
    bool all = std::all_of(lines.begin(), lines.end(), isComment);
    if (all) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            // One space after the sign is removed with it. The length test comes first so that a
            // lone "#" is not read past its line.
            bool space = it->end - it->first > 1 && *b.charAt(it->first + 1) == u' ';
            edits.push_back(edit(it->first, it->first + (space ? 2 : 1), u""));
        }
        return edits;
    }
    // The signs line up at the smallest indent: lines indented by 2 and 4 both get theirs at
    // column 2, which leaves the relative indent of the text intact.
    auto indent = toLineEnd;
    for (const auto& l : lines)
        indent = std::min(indent, l.first - l.start);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        edits.push_back(insertion(it->start + indent, u"# "));
    return edits;
}

// Handles the operators y, d and c. `rest` holds the keys typed after the operator, and it is read
// afresh on every call, so a pending answer leaves no half-done state behind.
Parse Engine::surroundCommand(std::u16string_view op, const std::vector<KeyChord>& rest, const Buffer& b,
                              std::int64_t caret, std::optional<std::int64_t> count,
                              const std::vector<KeyChord>& keys) {
    caret = b.snap(caret);
    auto finish = [&](std::vector<TextEdit> edits, std::int64_t at) {
        // The change is stored for repeating only if the caller passes its keys.
        if (!keys.empty()) lastChange = Change{keys, std::nullopt};
        return Parse::done({Action::edit(std::move(edits), at)});
    };
    // Both texts go on lines of their own around whole lines.
    auto wrap = [&](Range span, bool linewise, const Delimiters& d, std::int64_t at) {
        if (!linewise) return finish({insertion(span.end, d.close), insertion(span.start, d.open)}, at);
        // The closing text goes after the last covered line, found through the end minus one
        // because the range may stop at the start of the next line. The delimiters' inner blanks
        // are trimmed, since each stands alone on its line.
        auto closeAt = b.lineEnd(std::max(span.start, span.end - 1));
        auto brk = lineBreak(b, span.start);
        return finish({insertion(closeAt, brk + trimBlanks(d.close)),
                       insertion(b.lineStart(span.start), trimBlanks(d.open) + brk)},
                      at);
    };
    if (op == u"y") {
        auto pre = prefix(rest);
        if (!pre || pre->rest.empty()) return Parse::pending();
        const auto& r = pre->rest;
        auto n = timesCount(pre->count.value_or(1), count.value_or(1));
        bool typed = pre->count.has_value() || count.has_value();
        // A second s takes the caret's line from its first non-blank character to its end, leaving
        // the indent outside; the count plays no part.
        if (is(r[0], {u"s"})) {
            if (r.size() < 2) return Parse::pending();
            auto d = delimiters(r[1]);
            // A key that names no delimiter ends the command without an edit.
            if (!d) return Parse::done();
            auto ls = b.lineStart(caret);
            auto first = b.firstNonBlank(ls), end = b.lineEnd(ls);
            return finish({insertion(end, d->close), insertion(first, d->open)}, first);
        }
        // A text object needs three keys: i or a, the object's key and the delimiter.
        if (is(r[0], {u"i", u"a"})) {
            if (r.size() < 3) return Parse::pending();
            auto obj = textObject(r[0].key == u"i", r[1].key, b, caret, n);
            if (!obj) return Parse::invalid();
            auto d = delimiters(r[2]);
            if (!d) return Parse::done();
            return wrap(obj->range, obj->linewise, *d, obj->range.start);
        }
        auto m = motion(*this, r, b, caret, n, true, typed);
        if (m.kind == MotionResult::Kind::pending) return Parse::pending();
        if (m.kind == MotionResult::Kind::invalid) return Parse::invalid();
        // The delimiter's position depends on how many keys the motion used. For f, a, ")" the
        // motion takes two, so the delimiter is r[2].
        size_t motionKeys = is(r[0], {u"f", u"F", u"t", u"T", u"'", u"`", u"g"}) ? 2 : 1;
        if (r.size() <= motionKeys) return Parse::pending();
        // A backward motion puts its target before the caret, so both ends are put in order first.
        auto lo = std::min(m.target, caret), hi = std::max(m.target, caret);
        Range span{lo, hi};
        bool linewise = m.kind == MotionResult::Kind::linewise;
        // An inclusive motion also covers the character at its far end; a linewise one covers
        // whole lines without the last line's break.
        if (m.kind == MotionResult::Kind::inclusive)
            span.end = past(b, hi);
        else if (linewise)
            span = Range{b.lineStart(lo), b.lineEnd(hi)};
        // Trailing blanks stay outside: a word motion from 0 in "foo bar" reaches 4, the span
        // shrinks to 0 to 3, and the result is "(foo) bar".
        while (span.end > span.start && isSpaceTab(*b.charAt(span.end - 1)))
            --span.end;
        auto d = delimiters(r[motionKeys]);
        if (!d) return Parse::done();
        return wrap(span, linewise, *d, span.start);
    }
    if (op == u"d" || op == u"c") {
        // Deleting needs the key of the old pair; changing also needs the new delimiter, and waits
        // for it before looking at the text.
        size_t need = op == u"d" ? 1 : 2;
        if (rest.size() < need) return Parse::pending();
        auto s = surrounding(rest[0], b, caret);
        if (!s) return Parse::invalid();
        // The closing delimiter is edited first, as removing the opening one would shift it. The
        // caret goes to where the opening one stood.
        if (op == u"d")
            return finish({edit(s->close.start, s->close.end, u""), edit(s->open.start, s->open.end, u"")},
                          s->open.start);
        auto d = delimiters(rest[1]);
        if (!d) return Parse::invalid();
        return finish(
            {edit(s->close.start, s->close.end, d->close), edit(s->open.start, s->open.end, d->open)},
            s->open.start);
    }
    return Parse::invalid();
}

} // namespace quivane::Vim
