/*
 * Turns the visual selection, spanned by `anchor` and the caret in either order, into ranges,
 * display actions and edits. Character and line selections go through `visualRange`. Block
 * selections go through `block`, which finds the columns and line starts, and `blockRanges`, which
 * cuts each line to them. `mode`, `anchor` and `blockToEnd` are shared engine state, so a range
 * has to be computed before the mode is reset. Edits are returned as actions with offsets into the
 * given buffer, which is not changed here.
 */
#include "OrgCore/Keymap/Vim/EngineParts.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Vim {

using namespace parts;

// The flag tells the caller whether the range is linewise; a linewise range includes the final
// line break. Modes other than visualLine get the characterwise range.
Engine::VisualRange Engine::visualRange(const Buffer& b, std::int64_t caret) const {
    auto lo = b.snap(std::min(anchor, caret)), hi = b.snap(std::max(anchor, caret));
    if (mode == Mode::visualLine) return {Range{b.lineStart(lo), b.lineFullEnd(hi)}, true};
    return {Range{lo, past(b, hi)}, false};
}

Actions Engine::visualActions(const Buffer& b, std::int64_t caret) const {
    auto lo = b.snap(std::min(anchor, caret)), hi = b.snap(std::max(anchor, caret));
    // A line selection shows without its final line break.
    Range shown = mode == Mode::visualLine ? Range{b.lineStart(lo), b.lineEnd(hi)} : Range{lo, past(b, hi)};
    return {Action::move(caret), Action::select(shown)};
}

Block Engine::block(const Buffer& b, std::int64_t caret) const {
    auto a = std::min(anchor, b.length()), c = std::min(caret, b.length());
    auto ac = a - b.lineStart(a), cc = c - b.lineStart(c);
    Block out;
    // The corners may be any two opposite ones: anchor column 6 and caret column 2 give left 2 and
    // right 6. Columns are UTF-16 offsets from the line start.
    out.left = std::min(ac, cc);
    out.right = blockToEnd ? toLineEnd : std::max(ac, cc);
    auto lo = std::min(a, c), hi = std::max(a, c);
    auto last = b.lineStart(hi);
    for (auto s = b.lineStart(lo);;) {
        out.lines.push_back(s);
        // Stops at the last line, where lineFullEnd could not move s any further.
        if (b.lineEnd(s) >= b.length() || s >= last) break;
        s = b.lineFullEnd(s);
    }
    return out;
}

std::vector<Range> Engine::blockRanges(const Buffer& b, std::int64_t caret) const {
    auto blk = block(b, caret);
    std::vector<Range> out;
    out.reserve(blk.lines.size());
    for (auto s : blk.lines) {
        auto e = b.lineEnd(s);
        auto from = b.snap(s + std::min(blk.left, e - s));
        // With columns 2 to 6, the line "abcd" gives its units 2 and 3, while "a" gives an empty
        // range at its end. Short lines still get an entry, so the result matches blk.lines index
        // for index.
        std::int64_t h = blk.right == toLineEnd ? e : s + std::min(blk.right, e - s - 1) + 1;
        h = snapEnd(b, std::min(h, e));
        out.push_back(Range{from, std::max(from, h)});
    }
    return out;
}

Actions Engine::blockActions(const Buffer& b, std::int64_t caret) const {
    return {Action::move(caret), Action::selectBlock(blockRanges(b, caret))};
}

void Engine::leaveBlock(std::int64_t caret) {
    lastVisual = VisualSelection{anchor, caret, Mode::visualBlock};
    mode = Mode::normal;
    blockToEnd = false;
}

Actions Engine::replicateBlockInsert(const BlockInsert& insert, const Buffer& b, std::int64_t caret) const {
    const auto& text = insertedText;
    auto ls = b.lineStart(std::min(caret, b.length()));
    // The caret ends one character back, unless it is already at the line start.
    auto after = ls < caret ? b.snap(caret - 1) : caret;
    if (!fits(static_cast<std::int64_t>(insert.lines.size()), len(text)))
        return {Action::message(std::u16string(tooLargeMessage)), Action::move(after)};
    // The line starts of the wanted lines, found in one pass down the text.
    auto wanted = insert.lines;
    // Sorting a copy lets s move only downwards, and insert.lines keeps its order for the loop
    // below.
    std::sort(wanted.begin(), wanted.end());
    std::map<std::int64_t, std::int64_t> starts;
    std::int64_t line = 1, s = 0;
    for (auto n : wanted) {
        // A line number beyond the end stops at the last line's start.
        while (line < n && b.lineEnd(s) < b.length() && b.lineFullEnd(s) < b.length()) {
            s = b.lineFullEnd(s);
            ++line;
        }
        starts[n] = s;
    }
    std::vector<TextEdit> edits;
    for (auto it = insert.lines.rbegin(); it != insert.lines.rend(); ++it) {
        auto start = starts[*it];
        auto e = b.lineEnd(start);
        if (insert.column == toLineEnd) {
            edits.push_back(insertion(e, text));
            continue;
        }
        auto m = start + insert.column;
        // For column 5 on a line of 3 units, `pad` puts two spaces and the text at the line end;
        // without `pad` the line is skipped.
        if (e >= m)
            edits.push_back(insertion(b.snap(m), text));
        else if (insert.pad)
            edits.push_back(insertion(e, std::u16string(static_cast<size_t>(m - e), u' ') + text));
    }
    if (edits.empty()) return {Action::move(after)};
    return {Action::edit(std::move(edits), after)};
}

namespace {

// A number with a "0x" or "0b" prefix, or a decimal one with its minus sign.
const Regex& numberPattern() {
    // The prefixed forms stand first because alternatives are tried in order; otherwise "0x1F"
    // would match as the decimal 0.
    static const Regex pattern(u"0[xX][0-9a-fA-F]+|0[bB][01]+|-?[0-9]+");
    return pattern;
}

} // namespace

std::optional<Range> number(const Buffer& b, std::int64_t lineStart, std::int64_t from,
                            std::optional<std::int64_t> to) {
    auto end = to ? std::min(*to, b.length()) : b.lineEnd(lineStart);
    if (lineStart >= end) return std::nullopt;
    const auto& pattern = numberPattern();
    // Searches from the line start rather than from `from`, so a caret in the middle of a number
    // still gets all of it. In "x 42 7" position 3 gives 2 to 4, while position 4 gives the 7. A
    // given `to` also cuts off digits beyond it.
    auto line = b.substring({lineStart, end});
    for (std::int64_t at = 0; auto m = pattern.search(line, at);) {
        if (lineStart + m->end() > from) return Range{lineStart + m->start(), lineStart + m->end()};
        at = std::max(m->end(), m->start() + 1);
    }
    return std::nullopt;
}

Actions Engine::incrementVisual(const Buffer& b, std::int64_t caret, std::int64_t amount, bool incremental) {
    // Must come before the mode is reset, since visualRange reads `mode` to tell lines from
    // characters.
    auto [r, linewise] = visualRange(b, caret);
    lastVisual = VisualSelection{anchor, caret, mode};
    mode = Mode::normal;
    const auto& pattern = numberPattern();
    auto text = b.substring(r);
    std::vector<TextEdit> edits;
    std::uint64_t i = 0;
    for (const auto& m : pattern.findAll(text)) {
        ++i;
        // Wraps around like the sum itself.
        auto step = incremental ? static_cast<std::int64_t>(static_cast<std::uint64_t>(amount) * i) : amount;
        auto t = m.group(text);
        // Match offsets count from the start of the selected text, so r.start is added to place
        // them in the buffer.
        edits.push_back(edit(r.start + m.start(), r.start + m.end(), adding(step, t)));
    }
    auto p = linewise ? b.lineStart(r.start) : r.start;
    if (edits.empty()) return {Action::move(b.clampNormal(p, b.lineStart(p)))};
    return {Action::edit(std::move(edits), p)};
}

} // namespace quivane::Vim
