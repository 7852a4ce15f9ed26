#include "OrgCore/Parser/ReparseContext.h"

// The paragraph-end strategy: a Return typed at the end of a paragraph's
// last line or on the empty lines under it, or at its first unit, or the
// BackSpace that removes such an empty line again, where the paragraph lies
// in sections only. The
// paragraph's lines and units stay as they were, so its scan finds what it
// found (it reads nothing past its own lines), and only the run of empty
// lines after it grows or shrinks by one. A line of megabytes that ends a
// paragraph, or starts one, then costs such a key nothing of its own.
//
// In a list item or a footnote definition two blank lines end the element,
// which then holds other lines: a paragraph there is left to the other
// strategies. After the key, a blank line at least must still stand between
// the paragraph and a line of text after the run (one fewer would join it
// to the paragraph); the run may end the text.

namespace quivane::Reparse {

namespace {

// The length of the line ending ("\n" or "\r\n") the old text holds at p, or 0.
std::int64_t lineEndingAt(const OldText& text, std::int64_t p) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (p < size && text[static_cast<std::size_t>(p)] == u'\n') return 1;
    if (p + 1 < size && text[static_cast<std::size_t>(p)] == u'\r' && text[static_cast<std::size_t>(p + 1)] == u'\n')
        return 2;
    return 0;
}

bool isLineEnding(SV s) { return s == u"\n" || s == u"\r\n"; }

// Whether the line at p of the old text is blank (blanks alone before its
// ending, looked at over a few units) or p is the text's end.
bool blankOrEnd(const OldText& text, std::int64_t p) {
    const auto size = static_cast<std::int64_t>(text.size());
    constexpr std::int64_t look = 64;
    std::int64_t q = p;
    while (q < size && q - p < look &&
           (text[static_cast<std::size_t>(q)] == u' ' || text[static_cast<std::size_t>(q)] == u'\t'))
        ++q;
    return q == size || lineEndingAt(text, q) > 0;
}

bool isToken(const GreenNode::Child& c, SyntaxKind kind) { return !c.isNode() && c.kind == kind; }

// Whether the children of a section before `index` end with a paragraph and
// then blank lines alone (line endings, and blanks before them), looked at
// over a few lines.
bool paragraphThenBlanks(const GreenNode& container, std::size_t index) {
    constexpr std::size_t look = 64;
    for (std::size_t k = index; k > 0 && index - k < look; --k) {
        const GreenNode::Child c = container.childAt(k - 1);
        if (c.isNode()) return c.kind == SyntaxKind::paragraph;
        if (!isToken(c, SyntaxKind::newline) && !isToken(c, SyntaxKind::whitespace)) return false;
    }
    return false;
}

} // namespace

std::optional<OrgTree> ReparseContext::reparseParagraphEnd(const OrgTree& tree) const {
    const bool typed = hi_ == lo_ && isLineEnding(edit_.replacement);
    const bool removed = r_ == 0 && hi_ - lo_ <= 2 && isLineEnding(oldSlice(lo_, hi_));
    if (!typed && !removed) return std::nullopt;
    // A Return at the text's end, after its last line ending, adds an empty
    // line to what ends the text.
    const bool atTextEnd = typed && lo_ == oldSize();
    if (atTextEnd && (lo_ == 0 || oldText_[static_cast<std::size_t>(lo_ - 1)] != u'\n')) return std::nullopt;
    const std::int64_t probe = atTextEnd ? lo_ - 1 : lo_;

    // The child of the innermost section that holds the probe.
    Path path;
    const GreenNode* container = nullptr;
    std::size_t index = 0;
    Entry entry{};
    {
        const GreenNode* node = tree.green().get();
        std::int64_t offset = 0;
        for (;;) {
            const auto found = childEndingAfter(tree, node, offset, probe);
            if (!found) return std::nullopt;
            const auto& [k, e] = *found;
            if (e.isNode(SyntaxKind::section) || e.isNode(SyntaxKind::zerothSection)) {
                path.push_back({node, k});
                node = e.child.node;
                offset = e.offset;
                continue;
            }
            if (node == tree.green().get()) return std::nullopt;
            container = node;
            index = k;
            entry = e;
            break;
        }
    }

    // Before a paragraph that starts the text or follows a heading or a
    // blank line: a Return at its first unit, or the BackSpace that removes
    // the empty line above it. Its lines stay its own, and no keyword above
    // it is one it takes or loses.
    const auto afterBlankLine = [&](std::size_t k) {
        if (k == 0) return true;
        const GreenNode::Child before = container->childAt(k - 1);
        return isToken(before, SyntaxKind::newline) || (before.isNode() && before.kind == SyntaxKind::heading);
    };
    if (typed && !atTextEnd && entry.isNode(SyntaxKind::paragraph) && entry.offset == lo_) {
        if (!afterBlankLine(index)) return std::nullopt;
        return OrgTree(replacing(path, container->replacingChildren(index, index + 1,
                                                                  {GreenToken(SyntaxKind::newline, edit_.replacement),
                                                                   elementOf(entry.child)})),
                       tree.sharedSettings());
    }
    if (removed && isToken(entry.child, SyntaxKind::newline) && entry.offset == lo_ && entry.child.length == hi_ - lo_) {
        const auto next = container->locate(index + 1);
        if (next && next->child().isNode() && next->child().kind == SyntaxKind::paragraph && afterBlankLine(index))
            return OrgTree(replacing(path, container->replacingChildren(index, index + 1, {})), tree.sharedSettings());
    }

    // The line ending that ends the paragraph or the empty line at the edit.
    const std::int64_t feed = typed ? lineEndingAt(oldText_, probe) : hi_ - lo_;
    if (!atTextEnd && feed == 0) return std::nullopt;
    Elements with;
    std::size_t from = index, to = index + 1;
    std::int64_t follower = 0; // the old line after the run of empty lines the key leaves
    if (entry.isNode(SyntaxKind::paragraph)) {
        // At the paragraph's last line ending.
        const GreenNode& p = *entry.child.node;
        if (entry.end() != probe + feed || p.childCount() == 0) return std::nullopt;
        const std::size_t last = p.childCount() - 1;
        const GreenNode::Child ending = p.childAt(last);
        if (!isToken(ending, SyntaxKind::newline) || ending.length != feed) return std::nullopt;
        // The paragraph ends with the line ending typed, or with that of the
        // empty line the BackSpace joins it to; the other one ends the empty
        // line.
        SV newEnding = edit_.replacement;
        if (atTextEnd) {
            newEnding = ending.text;
            follower = oldSize();
        } else if (typed) {
            follower = entry.end();
        } else {
            const auto next = container->locate(index + 1);
            if (!next || !isToken(next->child(), SyntaxKind::newline)) return std::nullopt;
            newEnding = next->child().text;
            follower = entry.end() + next->child().length;
            to = index + 2;
        }
        with.push_back(newEnding == ending.text
                           ? elementOf(entry.child)
                           : GreenElement(p.replacingChildren(last, last + 1, {GreenToken(SyntaxKind::newline, newEnding)})));
        if (typed) with.push_back(GreenToken(SyntaxKind::newline, atTextEnd ? edit_.replacement : ending.text));
    } else if (isToken(entry.child, SyntaxKind::newline) && paragraphThenBlanks(*container, index)) {
        // An empty line under the paragraph: one more before it, or it gone.
        const GreenNode::Child before = container->childAt(index - 1);
        if (atTextEnd) {
            if (entry.end() != oldSize()) return std::nullopt;
            from = to = index + 1;
            follower = oldSize();
        } else if (typed) {
            if (entry.offset != lo_) return std::nullopt;
            to = index;
            follower = entry.offset;
        } else {
            // The line removed is empty: a paragraph or an empty line's ending before it.
            if (entry.offset != lo_ || entry.child.length != feed || isToken(before, SyntaxKind::whitespace))
                return std::nullopt;
            follower = entry.end();
            // Another blank line before it keeps the run.
            if (isToken(before, SyntaxKind::newline)) follower = -1;
        }
        if (typed) with.push_back(GreenToken(SyntaxKind::newline, edit_.replacement));
    } else {
        return std::nullopt;
    }
    if (follower >= 0 && !blankOrEnd(oldText_, follower)) return std::nullopt;
    return OrgTree(replacing(path, container->replacingChildren(from, to, with)), tree.sharedSettings());
}

} // namespace quivane::Reparse
