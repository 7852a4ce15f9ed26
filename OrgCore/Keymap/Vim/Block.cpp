#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

namespace {

// Every row of the block, bottom first, replaced through f.
template <typename F> std::vector<TextEdit> rowEdits(const Buffer& b, const std::vector<Range>& rows, F f) {
    // f sees each row as it is before any edit, since the buffer itself is not changed here. With
    // the last row first, an edit does not shift the offsets of those after it.
    std::vector<TextEdit> edits;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        edits.push_back(edit(it->start, it->end, f(b.substring(*it))));
    return edits;
}

// The line indexes of the block's rows below the first.
std::vector<std::int64_t> rowsBelow(const Buffer& b, const Block& blk) {
    std::vector<std::int64_t> below;
    if (!blk.lines.empty()) {
        auto line = lineIndex(b, blk.lines.front());
        for (size_t i = 1; i < blk.lines.size(); ++i)
            below.push_back(line + static_cast<std::int64_t>(i));
    }
    return below;
}

} // namespace

// d, x, y and c: the rows go to the register one per line; c then inserts
// on every row.
Actions Engine::cutBlock(std::u16string_view key, const std::vector<Range>& R, const Buffer& b,
                         std::int64_t caret, std::optional<char16_t> reg) {
    const auto first = R.empty() ? caret : R.front().start;
    std::u16string text;
    // Line feeds go between the rows, with none after the last, so rows "ab" and "cd" are stored
    // as "ab\ncd".
    for (size_t i = 0; i < R.size(); ++i) {
        if (i) text += u'\n';
        text += b.substring(R[i]);
    }
    std::vector<std::int64_t> below;
    std::int64_t left = 0;
    if (key == u"c") {
        auto blk = block(b, caret);
        left = blk.left;
        below = rowsBelow(b, blk);
    }
    auto stored = store(text, false, reg, key == u"y");
    leaveBlock(caret);
    // y changes no text; it only stores the rows and puts the caret at the start of the first one.
    if (key == u"y") {
        stored.push_back(Action::move(first));
        return stored;
    }
    auto edits = rowEdits(b, R, [](const std::u16string&) { return std::u16string(); });
    Actions out;
    if (key == u"c") {
        blockInsert = BlockInsert{std::move(below), left, false};
        out.push_back(Action::edit(std::move(edits), first));
        enterInsert(first, {});
    } else {
        out.push_back(Action::edit(std::move(edits), b.clampNormal(first, b.lineStart(first))));
    }
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

// I and A: typing on the first row, replicated on the others when insert
// mode ends.
Actions Engine::insertOnBlock(bool append, const Buffer& b, std::int64_t caret) {
    auto blk = block(b, caret);
    leaveBlock(caret);
    auto column = !append ? blk.left : blk.right == toLineEnd ? toLineEnd : blk.right + 1;
    auto s = blk.lines.empty() ? caret : blk.lines.front();
    auto E = b.lineEnd(s);
    blockInsert = BlockInsert{rowsBelow(b, blk), column, append};
    // For example, with a row from 10 to 13 and column 5, at is 15 and two spaces go in at 13. The
    // caret offset counts them, so typing starts after the padding.
    if (append && column != toLineEnd && E < s + column) {
        // The first row is too short: spaces bring it up to the column.
        auto at = s + column;
        enterInsert(at, {});
        return {Action::edit({insertion(E, std::u16string(static_cast<size_t>(at - E), u' '))}, at)};
    }
    auto at = column == toLineEnd ? E : b.snap(std::min(E, s + column));
    enterInsert(at, {});
    return {Action::move(at)};
}

Parse Engine::parseBlock(const std::vector<KeyChord>& rest, const Buffer& b, const Context& ctx,
                         std::optional<char16_t> reg, std::optional<std::int64_t> count,
                         const std::vector<KeyChord>&) {
    const auto& k = rest[0];
    const auto caret = ctx.caret;
    const auto R = blockRanges(b, caret);
    const auto first = R.empty() ? caret : R.front().start;

    // Tested before the modifier check below, which would otherwise reject Ctrl-v.
    if (control(k, u"v") || is(k, {u"ESC"})) {
        leaveBlock(caret);
        return Parse::done({Action::move(b.clampNormal(caret, b.lineStart(caret)))});
    }
    if (!k.modifiers.isEmpty()) return Parse::invalid();
    if (is(k, {u"v", u"V"})) {
        leaveBlock(caret);
        mode = k.key == u"v" ? Mode::visual : Mode::visualLine;
        return Parse::done(visualActions(b, caret));
    }
    if (is(k, {u"o", u"O"})) {
        // The two ends swap: the caret becomes the anchor and the block is redrawn with the old
        // anchor as caret.
        auto old = anchor;
        anchor = caret;
        return Parse::done(blockActions(b, old));
    }
    if (is(k, {u"$"})) {
        // The flag makes the block reach to the line ends, while the caret itself goes to the last
        // character of its line, or stays put on an empty line.
        blockToEnd = true;
        auto ls = b.lineStart(caret), le = b.lineEnd(caret);
        auto c = le > ls ? b.snap(le - 1) : caret;
        return Parse::done(blockActions(b, c));
    }
    if (is(k, {u"d", u"x", u"y", u"c"})) return Parse::done(cutBlock(k.key, R, b, caret, reg));
    if (is(k, {u"I", u"A"})) return Parse::done(insertOnBlock(k.key == u"A", b, caret));
    if (is(k, {u"r"})) {
        // With r alone the keys stay pending, and feed calls again with the next chord added.
        if (rest.size() < 2) return Parse::pending();
        // The space key arrives under the name SPC. Other names of several letters, such as ESC,
        // are not one code point and make the command invalid.
        auto ch = rest[1].key == u"SPC" ? std::u16string(u" ") : rest[1].key;
        if (!onePoint(ch)) return Parse::invalid();
        leaveBlock(caret);
        auto edits = rowEdits(b, R, [&](const std::u16string& t) {
            std::u16string out;
            // Counts code points, not units, so a character stored as a surrogate pair is replaced
            // by one ch and not two.
            for (std::int64_t i = pointCount(t); i > 0; --i)
                out += ch;
            return out;
        });
        return Parse::done({Action::edit(std::move(edits), first)});
    }
    if (is(k, {u"~", u"u", u"U"})) {
        leaveBlock(caret);
        auto edits = rowEdits(b, R, [&](const std::u16string& t) {
            return k.key == u"u" ? lower(t) : k.key == u"U" ? upper(t) : toggleCase(t);
        });
        return Parse::done({Action::edit(std::move(edits), first)});
    }
    if (is(k, {u">", u"<"})) {
        auto blk = block(b, caret);
        leaveBlock(caret);
        // Shifting works on whole lines, from the first row to the full end of the last, whatever
        // columns the block covers.
        auto lo = blk.lines.empty() ? caret : blk.lines.front();
        auto hi = blk.lines.empty() ? caret : blk.lines.back();
        return Parse::done(apply(k.key, Range{lo, b.lineFullEnd(hi)}, true, b, reg, {}));
    }
    // Whatever is left is read as a motion. A missing count acts as 1, but motion is also told
    // whether one was typed.
    auto t = motion(*this, rest, b, caret, count.value_or(1), false, count.has_value());
    if (t.kind == MotionResult::Kind::pending) return Parse::pending();
    if (t.kind == MotionResult::Kind::invalid) return Parse::invalid();
    return Parse::done(blockActions(b, t.target));
}

} // namespace quivane::Vim
