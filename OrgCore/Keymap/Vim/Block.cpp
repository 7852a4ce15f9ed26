#include "OrgCore/Keymap/Vim/EngineParts.h"

namespace quivane::Vim {

using namespace parts;

Parse Engine::parseBlock(const std::vector<KeyChord>& rest, const Buffer& b, const Context& ctx,
                         std::optional<char16_t> reg, std::optional<std::int64_t> count,
                         const std::vector<KeyChord>&) {
    const auto& k = rest[0];
    const auto caret = ctx.caret;
    const auto R = blockRanges(b, caret);
    const auto first = R.empty() ? caret : R.front().start;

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
        auto old = anchor;
        anchor = caret;
        return Parse::done(blockActions(b, old));
    }
    if (is(k, {u"$"})) {
        blockToEnd = true;
        auto ls = b.lineStart(caret), le = b.lineEnd(caret);
        auto c = le > ls ? b.snap(le - 1) : caret;
        return Parse::done(blockActions(b, c));
    }
    // Every row, bottom first, replaced through f.
    auto rows = [&](auto f) {
        std::vector<TextEdit> edits;
        for (auto it = R.rbegin(); it != R.rend(); ++it)
            edits.push_back(edit(it->start, it->end, f(b.substring(*it))));
        return edits;
    };
    if (is(k, {u"d", u"x", u"y", u"c"})) {
        std::u16string text;
        for (size_t i = 0; i < R.size(); ++i) {
            if (i) text += u'\n';
            text += b.substring(R[i]);
        }
        std::vector<std::int64_t> below;
        std::int64_t left = 0;
        if (k.key == u"c") {
            auto blk = block(b, caret);
            left = blk.left;
            if (!blk.lines.empty()) {
                auto line = lineIndex(b, blk.lines.front());
                for (size_t i = 1; i < blk.lines.size(); ++i)
                    below.push_back(line + static_cast<std::int64_t>(i));
            }
        }
        auto stored = store(text, false, reg, k.key == u"y");
        leaveBlock(caret);
        if (k.key == u"y") {
            stored.push_back(Action::move(first));
            return Parse::done(std::move(stored));
        }
        auto edits = rows([](const std::u16string&) { return std::u16string(); });
        Actions out;
        if (k.key == u"c") {
            blockInsert = BlockInsert{std::move(below), left, false};
            out.push_back(Action::edit(std::move(edits), first));
            enterInsert(first, {});
        } else {
            out.push_back(Action::edit(std::move(edits), b.clampNormal(first, b.lineStart(first))));
        }
        out.insert(out.end(), stored.begin(), stored.end());
        return Parse::done(std::move(out));
    }
    if (is(k, {u"I", u"A"})) {
        auto blk = block(b, caret);
        leaveBlock(caret);
        bool append = k.key == u"A";
        auto column = !append ? blk.left : blk.right == toLineEnd ? toLineEnd : blk.right + 1;
        auto s = blk.lines.empty() ? caret : blk.lines.front();
        auto E = b.lineEnd(s);
        std::vector<std::int64_t> below;
        if (!blk.lines.empty()) {
            auto line = lineIndex(b, s);
            for (size_t i = 1; i < blk.lines.size(); ++i)
                below.push_back(line + static_cast<std::int64_t>(i));
        }
        blockInsert = BlockInsert{std::move(below), column, append};
        if (append && column != toLineEnd && E < s + column) {
            // The first row is too short: spaces bring it up to the column.
            auto at = s + column;
            enterInsert(at, {});
            return Parse::done(
                {Action::edit({insertion(E, std::u16string(static_cast<size_t>(at - E), u' '))}, at)});
        }
        auto at = column == toLineEnd ? E : b.snap(std::min(E, s + column));
        enterInsert(at, {});
        return Parse::done({Action::move(at)});
    }
    if (is(k, {u"r"})) {
        if (rest.size() < 2) return Parse::pending();
        auto ch = rest[1].key == u"SPC" ? std::u16string(u" ") : rest[1].key;
        if (!onePoint(ch)) return Parse::invalid();
        leaveBlock(caret);
        auto edits = rows([&](const std::u16string& t) {
            std::u16string out;
            for (std::int64_t i = pointCount(t); i > 0; --i)
                out += ch;
            return out;
        });
        return Parse::done({Action::edit(std::move(edits), first)});
    }
    if (is(k, {u"~", u"u", u"U"})) {
        leaveBlock(caret);
        auto edits = rows([&](const std::u16string& t) {
            return k.key == u"u" ? lower(t) : k.key == u"U" ? upper(t) : toggleCase(t);
        });
        return Parse::done({Action::edit(std::move(edits), first)});
    }
    if (is(k, {u">", u"<"})) {
        auto blk = block(b, caret);
        leaveBlock(caret);
        auto lo = blk.lines.empty() ? caret : blk.lines.front();
        auto hi = blk.lines.empty() ? caret : blk.lines.back();
        return Parse::done(apply(k.key, Range{lo, b.lineFullEnd(hi)}, true, b, reg, {}));
    }
    auto t = motion(*this, rest, b, caret, count.value_or(1), false, count.has_value());
    if (t.kind == MotionResult::Kind::pending) return Parse::pending();
    if (t.kind == MotionResult::Kind::invalid) return Parse::invalid();
    return Parse::done(blockActions(b, t.target));
}

} // namespace quivane::Vim
