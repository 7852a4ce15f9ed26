/*
 * Turns a sequence of key chords into a MotionResult: a caret target, and whether an operator
 * would take the stretch exclusively, inclusively or by whole lines. motion snaps the caret,
 * bounds the count and builds a Mover for the one call; run then picks a handler by the first
 * chord. Handlers that need more chords return pending until the vector holds them, so the
 * sequence has to be passed from its first key each time. The Buffer is read, while State carries
 * what outlives the call: the goal column of vertical moves, the last find and the last search.
 */
#include <algorithm>
#include <limits>

#include "OrgCore/Keymap/Vim/VimState.h"

namespace quivane::Vim {

namespace {

using Kind = MotionResult::Kind;
// A goal column that no line reaches. onLine takes the smaller of goal and line length, so a later
// j or k lands at the line's end however long the line is.
constexpr std::int64_t endOfLine = std::numeric_limits<std::int64_t>::max();

// Any modifier makes this false; run tests control chords with onlyControl instead.
bool is(const KeyChord& chord, std::initializer_list<std::u16string_view> keys) {
    if (!chord.modifiers.isEmpty())
        return false;
    return std::find(keys.begin(), keys.end(), chord.key) != keys.end();
}

bool onlyControl(const KeyChord& chord, std::u16string_view key) {
    return chord.key == key && chord.modifiers.rawValue == KeyModifiers::control.rawValue;
}

std::u16string snipeChar(const std::u16string& key) {
    if (key == u"SPC")
        return u" ";
    if (key == u"TAB")
        return u"\t";
    return key;
}

std::u16string escapeRegex(const std::u16string& s) {
    static constexpr std::u16string_view meta = u"\\^$.|?*+()[]{}";
    std::u16string out;
    for (char16_t c : s) {
        if (meta.find(c) != std::u16string_view::npos)
            out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

// Holds the inputs of one motion. st and b are references, so a Mover must not outlive the call
// that made it. op means an operator is waiting, which lets l, j and k reach one past the last
// character; countTyped tells a typed count of 1 from one that was not typed.
struct Mover {
    State& st;
    const Buffer& b;
    std::int64_t caret;
    std::int64_t count;
    bool op;
    bool countTyped;

    std::int64_t ls(std::int64_t p) const { return b.lineStart(p); }
    std::int64_t ce(std::int64_t p) const { return b.lineEnd(p); }
    std::int64_t column(std::int64_t p) const {
        p = std::min(p, b.length());
        return p - ls(p);
    }
    // Repeats a step up to `count` times, ending early once it stops moving.
    template <class Step> std::int64_t repeat(std::int64_t p, Step step) const {
        // A huge count costs no more than the steps that still move: 1000h from column 3 calls the
        // step four times.
        for (std::int64_t i = 0; i < count; ++i) {
            auto q = step(p);
            if (q == p)
                break;
            p = q;
        }
        return p;
    }
    // Turns a column into a position on the line that starts at s. For a line of 5 characters and
    // a goal of 9 the result is s + 4 without an operator and s + 5 with one; on an empty line
    // both give s.
    std::int64_t onLine(std::int64_t s, std::int64_t goal) const {
        auto len = ce(s) - s;
        if (!op)
            len = std::max<std::int64_t>(0, len - 1);
        return b.snap(s + std::min(goal, len));
    }

    MotionResult vertical(const KeyChord& chord, bool down) {
        bool control = !chord.modifiers.isEmpty();
        // A count of 1 with control means half a page; a larger count is taken as a number of
        // lines.
        auto n = count;
        if (n == 1 && control)
            n = st.contextHalfPage;
        // The first vertical move sets the column and later ones reuse it, so crossing a short
        // line doesn't lose it.
        auto goal = st.goalColumn.value_or(column(caret));
        auto s = ls(caret);
        bool moved = false;
        for (std::int64_t i = 0; i < n; ++i) {
            if (down) {
                auto e = ce(s);
                // Ends on the last line, and also before the empty line after a closing line
                // break: in "ab\n", e is 2, e + 1 equals the length 3, and j goes no further.
                if (e >= b.length() || e + 1 == b.length())
                    break;
                s = b.lineFullEnd(s);
            } else {
                if (s <= 0)
                    break;
                s = ls(s - 1);
            }
            moved = true;
        }
        // A plain key that can't move a single line fails as a motion, while a control chord
        // succeeds on the same line.
        if (!moved && !control)
            return MotionResult::invalid();
        if (is(chord, {u"+", u"-", u"RET"}))
            return MotionResult::linewise(b.firstNonBlank(s));
        st.goalColumn = goal;
        return MotionResult::linewise(onLine(s, goal));
    }

    // Uses the caret's present column, not the stored goal column, and cuts it to the length of
    // the target line.
    MotionResult toLine(std::int64_t s) { return MotionResult::linewise(onLine(s, column(caret))); }

    MotionResult search(const std::u16string& pattern, std::int64_t from, bool forward) {
        auto r = b.search(pattern, from, forward, count);
        if (!r)
            return MotionResult::invalid();
        return MotionResult::exclusive(*r);
    }

    MotionResult left() {
        st.goalColumn.reset();
        auto start = ls(caret);
        // At the line start the step returns p unchanged, which ends repeat, so h never crosses
        // into the line before.
        return MotionResult::exclusive(repeat(caret, [&](auto p) { return p > start ? b.snap(p - 1) : p; }));
    }

    // Stops on the line's last character, or after it for an operator.
    MotionResult right() {
        st.goalColumn.reset();
        // ce - 1 can be the second half of a surrogate pair, hence the snap of the result. The max
        // keeps an empty line from giving a position before its start.
        auto last = op ? ce(caret) : std::max(ce(caret) - 1, ls(caret));
        auto t = repeat(caret, [&](auto p) { return p < last ? std::min(b.nextPoint(p), last) : p; });
        return MotionResult::exclusive(b.snap(t));
    }

    // w, b and e; their capitals move over WORDs.
    MotionResult word(const KeyChord& k) {
        st.goalColumn.reset();
        bool big = k.key == u"W" || k.key == u"B" || k.key == u"E";
        if (is(k, {u"w", u"W"}))
            return MotionResult::exclusive(repeat(caret, [&](auto p) { return b.wordForward(p, big); }));
        if (is(k, {u"b", u"B"}))
            return MotionResult::exclusive(repeat(caret, [&](auto p) { return b.wordBackward(p, big, false); }));
        // e lands on a word's last character, so the result is inclusive; an exclusive one would
        // leave that character out of an operator's range.
        return MotionResult::inclusive(repeat(caret, [&](auto p) { return b.wordEnd(p, big, false); }));
    }

    // $ goes to the end of the count-th line, and keeps to line ends after.
    MotionResult lineEnd() {
        st.goalColumn = endOfLine;
        auto s = ls(caret);
        for (std::int64_t i = 1; i < std::max<std::int64_t>(1, count); ++i) {
            auto e = ce(s);
            if (e >= b.length())
                break;
            s = b.lineFullEnd(s);
        }
        auto e = ce(s);
        auto t = st.mode == Mode::visual ? e : std::max(s, e - 1);
        return MotionResult::inclusive(b.snap(t));
    }

    // The motions after g.
    MotionResult afterG(const std::vector<KeyChord>& chords) {
        if (chords.size() < 2)
            return MotionResult::pending();
        const auto& g = chords[1].key;
        if (g == u"g")
            return toLine(b.lineOffset(count));
        if (g == u"e" || g == u"E") {
            bool big = g == u"E";
            return MotionResult::inclusive(repeat(caret, [&](auto p) { return b.wordEndBackward(p, big); }));
        }
        if (g == u"j" || g == u"k") {
            // Without the Org structure these are the plain line motions.
            if (!st.contextOrg)
                return vertical(KeyChord(g), g == u"j");
            auto obj = orgObject(g, false, b, caret);
            if (!obj || obj->range.start == caret)
                return MotionResult::invalid();
            st.goalColumn.reset();
            return MotionResult::exclusive(obj->range.start);
        }
        if (g == u"_") {
            auto s = ls(caret), e = ce(caret);
            // Drops trailing spaces and tabs. A line of nothing else shrinks to e == s, and the
            // max below then gives the line start, not the line break before it.
            while (e > s && b.charAt(e - 1) && (*b.charAt(e - 1) == u' ' || *b.charAt(e - 1) == u'\t'))
                --e;
            return MotionResult::inclusive(b.snap(std::max(s, e - 1)));
        }
        return MotionResult::invalid();
    }

    // f, F, t and T: one character on the line, remembered for ; and ,.
    MotionResult findChar(const KeyChord& k, const std::vector<KeyChord>& chords) {
        if (chords.size() < 2)
            return MotionResult::pending();
        auto c = snipeChar(chords[1].key);
        // Refuses keys that don't come to one UTF-16 unit, such as ESC, before lastSnipe is
        // overwritten.
        if (c.size() != 1)
            return MotionResult::invalid();
        Snipe sn;
        sn.forward = k.key == u"f" || k.key == u"t";
        sn.chars = c;
        sn.count = count;
        sn.consume = k.key == u"f" || k.key == u"F";
        // Bit 0x20 separates the ASCII cases: F is 0x46, which gives f (0x66) and F, so f and F
        // store the same repeat keys.
        char16_t lower = k.key[0] | 0x20, upper = static_cast<char16_t>(k.key[0] & ~0x20);
        sn.keys = RepeatKeys{KeyChord(std::u16string(1, lower)), KeyChord(std::u16string(1, upper))};
        st.lastSnipe = sn;
        return snipe(st, sn.forward, count, b, caret, op, false);
    }

    // ; and , repeat the last find, the comma the other way.
    MotionResult repeatFind(const KeyChord& k) {
        if (!st.lastSnipe)
            return MotionResult::invalid();
        // The direction is relative to the stored find, so after F the semicolon goes backward.
        // The two counts multiply: 3fx and then 2; asks snipe for 6.
        bool forward = k.key == u";" ? st.lastSnipe->forward : !st.lastSnipe->forward;
        // Both counts are capped well above any useful value so that
        // their product cannot overflow.
        auto n = std::min<std::int64_t>(count, 1LL << 31) * std::min<std::int64_t>(st.lastSnipe->count, 1LL << 31);
        return snipe(st, forward, n, b, caret, op, true);
    }

    // s and S: two characters, remembered for ; and ,.
    MotionResult findPair(const KeyChord& k, const std::vector<KeyChord>& chords) {
        if (chords.size() < 3)
            return MotionResult::pending();
        Snipe sn;
        sn.forward = k.key == u"s";
        sn.chars = snipeChar(chords[1].key) + snipeChar(chords[2].key);
        sn.count = count;
        sn.consume = true;
        sn.keys = RepeatKeys{KeyChord(u"s"), KeyChord(u"S")};
        st.lastSnipe = sn;
        return snipe(st, sn.forward, count, b, caret, op, false);
    }

    // ' goes to the mark's line, ` to the mark itself.
    MotionResult toMark(const KeyChord& k, const std::vector<KeyChord>& chords) {
        if (chords.size() < 2)
            return MotionResult::pending();
        st.goalColumn.reset();
        const auto& name = chords[1].key;
        if (name.empty())
            return MotionResult::invalid();
        // A backquote as the name means the mark stored under the quote, so both spellings find
        // it.
        char16_t mark = name == u"`" ? u'\'' : name[0];
        auto it = st.currentMarks.find(mark);
        if (it == st.currentMarks.end())
            return MotionResult::invalid();
        auto off = b.snap(std::min(it->second, b.length()));
        if (k.key == u"'")
            return MotionResult::linewise(b.firstNonBlank(ls(off)));
        return MotionResult::exclusive(off);
    }

    // n and N repeat the last search, N the other way.
    MotionResult searchAgain(const KeyChord& k) {
        if (!st.lastSearch)
            return MotionResult::invalid();
        // lastSearch keeps its own direction, so a second N goes the same way as the first instead
        // of turning back.
        bool forward = k.key == u"n" ? st.lastSearch->forward : !st.lastSearch->forward;
        return search(st.lastSearch->pattern, caret, forward);
    }

    // * and # search for the word at the caret.
    MotionResult searchWord(const KeyChord& k) {
        auto word = b.wordAt(caret);
        if (!word)
            return MotionResult::invalid();
        auto pattern = u"\\b" + escapeRegex(*word) + u"\\b";
        bool forward = k.key == u"*";
        st.lastSearch = LastSearch{pattern, forward};
        // Searching from the word's start makes the result independent of where in the word the
        // caret stands.
        return search(pattern, b.wordStart(caret), forward);
    }

    // H, M and L: the count-th line from the top or bottom of the visible
    // lines, or the middle one.
    MotionResult screenLine(const KeyChord& k) {
        st.goalColumn.reset();
        if (!st.contextVisible)
            return MotionResult::invalid();
        const auto length = b.length();
        auto lo = std::min(st.contextVisible->start, length);
        // The visible end is exclusive: the last line is the one holding end - 1, so an end just
        // after a line break doesn't bring in the next line. The max covers an empty range.
        auto lastLine = ls(std::max(lo, std::min(st.contextVisible->end, length) - 1));
        std::vector<std::int64_t> lines{ls(lo)};
        while (lines.back() != lastLine && ce(lines.back()) < length)
            lines.push_back(b.lineFullEnd(lines.back()));
        auto n = static_cast<std::int64_t>(lines.size());
        // With 10 visible lines, 3H gives index 2, 3L gives 7 and M gives 4. Counts beyond the
        // window stop at its far line.
        std::int64_t idx = k.key == u"H"   ? std::clamp<std::int64_t>(count, 1, n) - 1
                           : k.key == u"L" ? std::max<std::int64_t>(0, n - count)
                                           : (n - 1) / 2;
        return MotionResult::linewise(b.firstNonBlank(lines[static_cast<size_t>(idx)]));
    }

    MotionResult run(const std::vector<KeyChord>& chords) {
        const KeyChord& k = chords[0];
        if (is(k, {u"h", u"<left>", u"DEL"}))
            return left();
        if (is(k, {u"l", u"<right>", u"SPC"}))
            return right();
        if (is(k, {u"j", u"<down>", u"+", u"RET"}) || onlyControl(k, u"d"))
            return vertical(k, true);
        if (is(k, {u"k", u"<up>", u"-"}) || onlyControl(k, u"u"))
            return vertical(k, false);
        if (is(k, {u"w", u"W", u"b", u"B", u"e", u"E"}))
            return word(k);
        if (is(k, {u"0", u"<home>"})) {
            st.goalColumn.reset();
            return MotionResult::exclusive(ls(caret));
        }
        if (is(k, {u"^"})) {
            st.goalColumn.reset();
            return MotionResult::exclusive(b.firstNonBlank(ls(caret)));
        }
        if (is(k, {u"$", u"<end>"}))
            return lineEnd();
        if (is(k, {u"g"}))
            return afterG(chords);
        if (is(k, {u"G"}))
            return toLine(count > 1 || countTyped ? b.lineOffset(count) : ls(b.length()));
        if (is(k, {u"f", u"F", u"t", u"T"}))
            return findChar(k, chords);
        if (is(k, {u";", u","}))
            return repeatFind(k);
        if (!op && is(k, {u"s", u"S"}))
            return findPair(k, chords);
        if (is(k, {u"%"})) {
            auto m = b.matchingBracket(caret);
            return m ? MotionResult::inclusive(*m) : MotionResult::invalid();
        }
        if (is(k, {u"'", u"`"}))
            return toMark(k, chords);
        if (is(k, {u"}", u"{"})) {
            bool forward = k.key == u"}";
            return MotionResult::exclusive(repeat(caret, [&](auto p) { return b.paragraph(p, forward); }));
        }
        if (is(k, {u"n", u"N"}))
            return searchAgain(k);
        if (is(k, {u"*", u"#"}))
            return searchWord(k);
        if (is(k, {u"H", u"M", u"L"}))
            return screenLine(k);
        return MotionResult::invalid();
    }
};

} // namespace

MotionResult motion(State& state, const std::vector<KeyChord>& chords, const Buffer& buffer, std::int64_t caret,
                    std::int64_t count, bool operatorPending, bool countTyped) {
    if (chords.empty())
        return MotionResult::pending();
    caret = buffer.snap(caret);
    // The 32-bit ceiling keeps 64-bit arithmetic such as n - count in screenLine from overflowing;
    // a negative count becomes 0.
    count = std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max());
    Mover m{state, buffer, caret, count, operatorPending, countTyped};
    return m.run(chords);
}

} // namespace quivane::Vim
