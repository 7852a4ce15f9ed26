/*
 * Turns the chords typed so far into a finished command, a wait for more keys or a rejection. The
 * register and count are split off first, then the mode picks the path: block mode has its own
 * parser, parseExtras gets the next look, and visual or normal handling takes what it leaves.
 * Operators build a range from a doubled key, a text object or a motion and hand it to apply,
 * while other edits go through change together with their keys. Offsets in the actions refer to
 * the buffer as passed in; the engine's own mode and anchor are updated along the way.
 */
#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

namespace {

using MK = MotionResult::Kind;

// The line start reached from p's line by stepping down n − 1 lines; the
// empty line after a final line break can be reached.
std::int64_t linesDown(const Buffer& b, std::int64_t p, std::int64_t n) {
    auto s = b.lineStart(p);
    for (std::int64_t i = 1; i < n; ++i) {
        // Stops on the line without a break, so a huge count costs no more than the lines there
        // are. In "a\nb\n" from 0, three lines give offset 4, the empty last line, and so do nine.
        if (b.lineEnd(s) >= b.length()) break;
        s = b.lineFullEnd(s);
    }
    return s;
}

std::optional<std::u16string> replaceChar(const KeyChord& k) {
    if (k.key == u"SPC") return u" ";
    // The line feed is only a marker: normalKey swaps it for the break that the surrounding line
    // uses.
    if (k.key == u"RET") return u"\n";
    if (!onePoint(k.key)) return std::nullopt;
    return k.key;
}

} // namespace

Parse Engine::parse(const std::vector<KeyChord>& chords, const Buffer& b, const Context& context) {
    auto pre = prefix(chords);
    // Keys that are only a register, only a count or both, such as "12", are not a command yet.
    if (!pre || pre->rest.empty()) return Parse::pending();
    // This must come before parseExtras, which counts only the other two visual modes as visual
    // and would take R or z in a block for normal-mode keys.
    if (mode == Mode::visualBlock) return parseBlock(pre->rest, b, context, pre->reg, pre->count, chords);
    if (auto r = parseExtras(pre->rest, b, context, pre->reg, pre->count, chords)) return *r;
    if (mode == Mode::visual || mode == Mode::visualLine) return visualKey(*pre, b, context, chords);
    return normalKey(*pre, b, context, chords);
}

Parse Engine::operatorCommand(std::u16string_view op, size_t opKeys, const Prefix& pre, const Buffer& b,
                              std::int64_t caret, const std::vector<KeyChord>& keys) {
    std::vector<KeyChord> m(pre.rest.begin() + static_cast<std::ptrdiff_t>(opKeys), pre.rest.end());
    if (m.empty()) return Parse::pending();
    // A second count may follow the operator, and the two multiply: "2d3w" covers 6 words.
    auto inner = prefix(m);
    if (!inner || inner->rest.empty()) return Parse::pending();
    const auto& r = inner->rest;
    const auto total = timesCount(pre.count.value_or(1), inner->count.value_or(1));
    // A total of 1 can mean a typed 1 or no count at all; this flag lets motion tell them apart.
    const bool typed = pre.count.has_value() || inner->count.has_value();
    const auto reg = pre.reg;
    const std::u16string last(1, op.back());

    // The operator's last letter repeated means whole lines: "dd", but also "guu". The range takes
    // in the final break, so "2dd" at the start of "a\nb\nc\n" covers 0 to 4.
    if (is(r[0], {last})) {
        auto s = b.lineStart(caret);
        auto lastLine = linesDown(b, caret, total);
        return Parse::done(apply(op, Range{s, b.lineFullEnd(lastLine)}, true, b, reg, keys, total));
    }
    if (is(r[0], {u"i", u"a"})) {
        if (r.size() < 2) return Parse::pending();
        auto obj = textObject(r[0].key == u"i", r[1].key, b, caret, total);
        if (!obj) return Parse::invalid();
        return Parse::done(apply(op, obj->range, obj->linewise, b, reg, keys, total));
    }
    if (op == u"c" && is(r[0], {u"w", u"W"})) {
        // On a blank, or with no character under the caret, "cw" is left to the ordinary motion
        // below. On "foo bar" at 0 the word end is 2, so the range is 0 to 3 and the space
        // survives.
        auto c = b.charAt(caret);
        if (c && !isSpaceTab(*c)) {
            // Like "e", except that the first step stays in the word under
            // the caret; each further count reaches one more word's end.
            bool big = r[0].key == u"W";
            auto e = b.wordEnd(caret, big, true);
            for (std::int64_t i = 1; i < total; ++i) {
                auto next = b.wordEnd(e, big, false);
                if (next == e) break;
                e = next;
            }
            return Parse::done(apply(op, Range{caret, past(b, e)}, false, b, reg, keys, total));
        }
    }
    auto t = motion(*this, r, b, caret, total, true, typed);
    if (t.kind == MK::pending) return Parse::pending();
    if (t.kind == MK::invalid) return Parse::invalid();
    // A motion may run backward, so the ends are sorted first: from 9 to 4 gives 4 to 9. An
    // inclusive target is then taken in as a whole character, even when it is a surrogate pair,
    // and a linewise one widens both ends to full lines.
    auto lo = std::min(caret, t.target), hi = std::max(caret, t.target);
    Range range{lo, hi};
    if (t.kind == MK::inclusive)
        range.end = past(b, hi);
    else if (t.kind == MK::linewise)
        range = Range{b.lineStart(lo), b.lineFullEnd(hi)};
    return Parse::done(apply(op, range, t.kind == MK::linewise, b, reg, keys, total));
}

Parse Engine::normalKey(const Prefix& pre, const Buffer& b, const Context& ctx,
                        const std::vector<KeyChord>& keys) {
    const auto& rest = pre.rest;
    const auto& k = rest[0];
    const auto n = pre.count.value_or(1);
    const auto caret = ctx.caret;
    const auto L = b.lineEnd(caret);

    if (is(k, {u"d", u"c", u"y", u">", u"<"})) return operatorCommand(k.key, 1, pre, b, caret, keys);
    if (is(k, {u"g"})) {
        if (rest.size() < 2) return Parse::pending();
        if (is(rest[1], {u"u", u"U", u"~", u"c", u"q", u"w"}))
            return operatorCommand(u"g" + rest[1].key, 2, pre, b, caret, keys);
        // In an Org context these two keys are not answered here and go on to motion at the end.
        if (!contextOrg && is(rest[1], {u"j"})) return Parse::done({Action::visualLines(n)});
        if (!contextOrg && is(rest[1], {u"k"})) return Parse::done({Action::visualLines(-n)});
    }
    if (is(k, {u"i", u"a", u"I", u"A", u"o", u"O"})) return Parse::done(enterInsert(k.key, b, caret, keys));
    if (is(k, {u"v", u"V"})) {
        mode = k.key == u"v" ? Mode::visual : Mode::visualLine;
        anchor = caret;
        return Parse::done(visualActions(b, caret));
    }
    if (is(k, {u"x", u"<delete>"})) {
        // The line end is the limit, so a large count never deletes the break; on an empty line
        // nothing is left to delete and no action is made.
        auto e = pointsForward(b, caret, n, L);
        if (e <= caret) return Parse::done();
        return Parse::done(apply(u"d", Range{caret, e}, false, b, pre.reg, keys, n));
    }
    if (is(k, {u"X"})) {
        auto s = pointsBackward(b, caret, n, b.lineStart(caret));
        if (s >= caret) return Parse::done();
        return Parse::done(apply(u"d", Range{s, caret}, false, b, pre.reg, keys, n));
    }
    if (is(k, {u"D", u"C"})) {
        // With a count the range runs on to the end of a later line, "2D" reaching the end of the
        // next one, and that line's break stays.
        auto e = b.lineEnd(linesDown(b, caret, n));
        return Parse::done(
            apply(k.key == u"D" ? u"d" : u"c", Range{caret, std::max(caret, e)}, false, b, pre.reg, keys, n));
    }
    if (is(k, {u"Y"})) return Parse::done(apply(u"y", Range{caret, L}, false, b, pre.reg, keys, n));
    if (is(k, {u"p", u"P"})) {
        auto reg = paste(pre.reg, ctx);
        if (!reg) return Parse::done();
        // Checked before the reserve and the loop, as n can be as large as maxCount. 1000 copies
        // of 10,000 units come to 10,001,000 with the extra unit per copy, above the limit of
        // 8,388,608, and are refused.
        if (!fits(n, len(reg->text) + 1))
            return Parse::done({Action::message(std::u16string(tooLargeMessage))});
        std::u16string t;
        t.reserve(static_cast<size_t>(n * len(reg->text)));
        for (std::int64_t i = 0; i < n; ++i)
            t += reg->text;
        if (!reg->linewise) {
            // On an empty line, or at a line's end, there is no character to step over, and going
            // past the caret would put the text on the next line.
            auto a = k.key == u"P" || caret >= L ? caret : past(b, caret);
            // On the last inserted character, the whole of it.
            auto after = a + std::max<std::int64_t>(0, len(t) - 1);
            if (t.size() >= 2 && t.back() >= 0xDC00 && t.back() <= 0xDFFF) --after;
            return Parse::done(change({insertion(a, t)}, after, keys));
        }
        const auto brk = lineBreak(b, caret);
        if (t.empty() || t.back() != u'\n') t += brk;
        // The caret is worked out from the inserted text and its offset, because the buffer does
        // not contain that text yet.
        if (k.key == u"P") {
            auto a = b.lineStart(caret);
            return Parse::done(change({insertion(a, t)}, Buffer::firstNonBlankIn(t, a), keys));
        }
        if (L < b.length()) {
            auto a = b.lineFullEnd(caret);
            return Parse::done(change({insertion(a, t)}, Buffer::firstNonBlankIn(t, a), keys));
        }
        // The last line has no break of its own: it gets one before the
        // text, which gives up its final one.
        auto a = b.length();
        t.pop_back();
        // A CR LF pair is one break, so its CR must go along with the line feed.
        if (!t.empty() && t.back() == u'\r') t.pop_back();
        return Parse::done(change({insertion(a, brk + t)}, a + len(brk), keys));
    }
    // Joining needs two lines at least, so no count, 1 and 2 all mean the same; "3J" joins three.
    if (is(k, {u"J"})) return Parse::done(join(b, caret, std::max<std::int64_t>(2, n), keys));
    if (is(k, {u"~"})) {
        auto e = pointsForward(b, caret, n, L);
        if (e <= caret) return Parse::done();
        auto toggled = toggleCase(b.substring({caret, e}));
        return Parse::done(change({edit(caret, e, toggled)}, b.clampNormal(e, b.lineStart(caret)), keys));
    }
    if (is(k, {u"r"})) {
        if (rest.size() < 2) return Parse::pending();
        auto ch = replaceChar(rest[1]);
        if (!ch) return Parse::done();
        // The characters must all be on the line.
        auto e = pointsForward(b, caret, n, L);
        // The step forward stops at the line's end, so "5rx" with three characters left counts 3
        // and does nothing. This also bounds n by the line's length, which is why the loop below
        // needs no size check.
        if (pointCount(b.substring({caret, e})) < n) return Parse::done();
        // However many characters are replaced, a single break is written, and the caret goes to
        // the start of the new line.
        if (*ch == u"\n") {
            auto brk = lineBreak(b, caret);
            return Parse::done(change({edit(caret, e, brk)}, caret + len(brk), keys));
        }
        std::u16string t;
        for (std::int64_t i = 0; i < n; ++i)
            t += *ch;
        return Parse::done(change({edit(caret, e, t)}, caret + (n - 1) * len(*ch), keys));
    }
    if (is(k, {u"u"})) return Parse::done({Action::undo(n)});
    if (control(k, u"r")) return Parse::done({Action::redo(n)});
    if (is(k, {u"."})) return Parse::done(repeatChange(n, ctx));
    if (is(k, {u":", u"/", u"?"})) return Parse::done({Action::prompt(k.key)});
    if (is(k, {u"Z"})) {
        if (rest.size() < 2) return Parse::pending();
        if (rest[1].key == u"Z") return Parse::done({Action::ex(u"wq")});
        if (rest[1].key == u"Q") return Parse::done({Action::ex(u"q!")});
        return Parse::invalid();
    }
    auto t = motion(*this, rest, b, caret, n, false, pre.count.has_value());
    if (t.kind == MK::pending) return Parse::pending();
    if (t.kind == MK::invalid) return Parse::invalid();
    Actions out;
    // The position left behind is recorded only when the jump really moves, so the jump list gets
    // no entry for standing still.
    if (isJump(rest) && t.target != caret) out.push_back(Action::jumped(caret));
    out.push_back(Action::move(t.target));
    return Parse::done(std::move(out));
}

Parse Engine::visualKey(const Prefix& pre, const Buffer& b, const Context& ctx,
                        const std::vector<KeyChord>& keys) {
    const auto& rest = pre.rest;
    const auto& k = rest[0];
    const auto n = pre.count.value_or(1);
    const auto caret = ctx.caret;
    // Taken before the branches below touch mode or anchor, which decide what is selected.
    auto sel = visualRange(b, caret);

    if (is(k, {u"o"})) {
        // The ends trade places: the old anchor is passed on as the caret, and the selected text
        // stays the same.
        auto old = anchor;
        anchor = caret;
        return Parse::done(visualActions(b, old));
    }
    if (is(k, {u"v", u"V"})) {
        // True when the key belongs to the current mode, which it then ends. "V" in linewise mode
        // compares false with false and leaves; in characterwise mode it compares false with true
        // and switches, keeping the anchor.
        bool own = (k.key == u"v") == (mode == Mode::visual);
        if (own) {
            mode = Mode::normal;
            return Parse::done({Action::move(caret)});
        }
        mode = k.key == u"v" ? Mode::visual : Mode::visualLine;
        return Parse::done(visualActions(b, caret));
    }
    if (is(k, {u"ESC"})) {
        lastVisual = VisualSelection{anchor, caret, mode};
        mode = Mode::normal;
        return Parse::done({Action::move(caret)});
    }
    if (is(k, {u"d", u"x"})) return Parse::done(apply(u"d", sel.range, sel.linewise, b, pre.reg, keys, n));
    if (is(k, {u"c", u"y", u">", u"<"}))
        return Parse::done(apply(k.key, sel.range, sel.linewise, b, pre.reg, keys, n));
    if (is(k, {u"u", u"U", u"~"}))
        return Parse::done(apply(u"g" + k.key, sel.range, sel.linewise, b, pre.reg, keys, n));
    if (is(k, {u"g"})) {
        if (rest.size() < 2) return Parse::pending();
        if (is(rest[1], {u"u", u"U", u"~", u"c", u"q", u"w"}))
            return Parse::done(apply(u"g" + rest[1].key, sel.range, sel.linewise, b, pre.reg, keys, n));
    }
    if (is(k, {u"J"})) {
        mode = Mode::normal;
        // A selection inside one line still joins it with the next.
        return Parse::done(join(b, sel.range.start, std::max<std::int64_t>(2, b.lineCount(sel.range)), keys));
    }
    if (is(k, {u"p", u"P"})) {
        auto reg = paste(pre.reg, ctx);
        if (!reg) return Parse::done();
        auto t = reg->text;
        // A linewise selection includes its final break, so characterwise text needs one added to
        // keep the next line apart. Linewise text put inside a line gets a break in front instead.
        if (sel.linewise && !reg->linewise)
            t += lineBreak(b, sel.range.start);
        else if (!sel.linewise && reg->linewise)
            t = lineBreak(b, sel.range.start) + t;
        auto after =
            reg->linewise ? sel.range.start : sel.range.start + std::max<std::int64_t>(0, len(t) - 1);
        mode = Mode::normal;
        auto replaced = b.substring(sel.range);
        Actions out{Action::edit({edit(sel.range.start, sel.range.end, t)}, after)};
        // The replaced text is stored only after the register was read into t; the other way
        // round, a paste could insert the very text it replaces.
        auto stored = store(replaced, sel.linewise, std::nullopt, false);
        out.insert(out.end(), stored.begin(), stored.end());
        return Parse::done(std::move(out));
    }
    if (is(k, {u"i", u"a"})) {
        if (rest.size() < 2) return Parse::pending();
        auto obj = textObject(k.key == u"i", rest[1].key, b, caret, n);
        if (!obj) return Parse::invalid();
        anchor = obj->range.start;
        // The caret sits on the object's last character, not after it, and at the front of a
        // surrogate pair. For an empty object at 1 the step back would give 0, before the anchor,
        // so the start wins.
        auto c = std::max(obj->range.start, b.snap(obj->range.end - 1));
        if (obj->linewise) mode = Mode::visualLine;
        return Parse::done(visualActions(b, c));
    }
    auto t = motion(*this, rest, b, caret, n, false, pre.count.has_value());
    if (t.kind == MK::pending) return Parse::pending();
    if (t.kind == MK::invalid) return Parse::invalid();
    // A motion moves only the caret end; the anchor is untouched, so the selection grows or
    // shrinks.
    return Parse::done(visualActions(b, t.target));
}

} // namespace quivane::Vim
