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

std::optional<ReparseContext::SectionChild> ReparseContext::sectionChildAt(const OrgTree& tree, std::int64_t probe,
                                                                           Path& path) const {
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
        return SectionChild{node, k, e};
    }
}

std::optional<OrgTree> ReparseContext::reparseParagraphEnd(const OrgTree& tree) const {
    const bool typed = hi_ == lo_ && isLineEnding(edit_.replacement);
    const bool removed = r_ == 0 && hi_ - lo_ <= 2 && isLineEnding(oldSlice(lo_, hi_));
    if (!typed && !removed) return std::nullopt;
    // A Return at the text's end, after its last line ending, adds an empty
    // line to what ends the text.
    const bool atTextEnd = typed && lo_ == oldSize();
    if (atTextEnd && (lo_ == 0 || oldText_[static_cast<std::size_t>(lo_ - 1)] != u'\n')) return std::nullopt;
    const std::int64_t probe = atTextEnd ? lo_ - 1 : lo_;

    Path path;
    const auto held = sectionChildAt(tree, probe, path);
    if (!held) return std::nullopt;
    const GreenNode* container = held->container;
    const std::size_t index = held->index;
    const Entry entry = held->entry;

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

// The same keys in a list item: a Return at the end of the last line of a
// paragraph of the item that a list item follows (the item's next one, or
// the first of a list deeper in it), or the BackSpace that removes that
// empty line again. One blank line before such a list item belongs to the
// item and ends nothing, and without it the list item is no line the
// paragraph takes: the paragraph's lines and units stay as they were, and
// only the item gains or loses the empty line after the paragraph. Where a
// line of text, a second blank line or the list's end follows, the blank
// line decides more (the item may end there) and the key is left to the
// other strategies.
std::optional<OrgTree> ReparseContext::reparseItemParagraphEnd(const OrgTree& tree) const {
    const bool typed = hi_ == lo_ && isLineEnding(edit_.replacement);
    const bool removed = r_ == 0 && hi_ - lo_ <= 2 && isLineEnding(oldSlice(lo_, hi_));
    if ((!typed && !removed) || lo_ >= oldSize()) return std::nullopt;

    // The child of an item that holds the edit's start, through sections,
    // lists and items.
    Path path;
    const GreenNode* node = tree.green().get();
    std::int64_t offset = 0;
    std::size_t index = 0;
    std::optional<Entry> held;
    for (;;) {
        const auto found = childEndingAfter(tree, node, offset, lo_);
        if (!found) return std::nullopt;
        const Entry& e = found->second;
        const bool inItem = node->kind() == SyntaxKind::item;
        if (e.isNode(SyntaxKind::section) || e.isNode(SyntaxKind::zerothSection) || e.isNode(SyntaxKind::plainList) ||
            (!inItem && e.isNode(SyntaxKind::item))) {
            path.push_back({node, found->first});
            node = e.child.node;
            offset = e.offset;
            continue;
        }
        if (!inItem || path.empty()) return std::nullopt;
        index = found->first;
        held = e;
        break;
    }
    const GreenNode& item = *node;
    const Step inList = path.back();

    // Whether a list item follows the item's child at k: a deeper list in
    // the item, or the list's next item after the item's last child.
    const auto listItemAfter = [&](std::size_t k) {
        if (k + 1 < item.childCount()) {
            const GreenNode::Child c = item.childAt(k + 1);
            return c.isNode() && c.kind == SyntaxKind::plainList;
        }
        if (inList.index + 1 >= inList.node->childCount()) return false;
        const GreenNode::Child c = inList.node->childAt(inList.index + 1);
        return c.isNode() && c.kind == SyntaxKind::item;
    };
    // A paragraph's last child, when it is a line ending of the given length.
    const auto endsWithFeed = [](const GreenNode& p, std::int64_t length) {
        if (p.childCount() == 0) return false;
        const GreenNode::Child last = p.childAt(p.childCount() - 1);
        return isToken(last, SyntaxKind::newline) && (length == 0 || last.length == length);
    };

    Elements with;
    std::size_t from = index, to = index + 1;
    if (held->isNode(SyntaxKind::paragraph)) {
        const GreenNode& p = *held->child.node;
        const std::int64_t feed = typed ? lineEndingAt(oldText_, lo_) : hi_ - lo_;
        if (feed == 0 || held->end() != lo_ + feed || !endsWithFeed(p, feed)) return std::nullopt;
        const SV ending = p.childAt(p.childCount() - 1).text;
        // The paragraph, ending with the given line ending.
        const auto endingWith = [&](SV text) {
            return text == ending ? elementOf(held->child)
                                  : GreenElement(p.replacingChildren(p.childCount() - 1, p.childCount(),
                                                                     {GreenToken(SyntaxKind::newline, text)}));
        };
        if (typed) {
            // The paragraph ends with the line ending typed; its own ends the empty line.
            if (!listItemAfter(index)) return std::nullopt;
            with.push_back(endingWith(edit_.replacement));
            with.push_back(GreenToken(SyntaxKind::newline, ending));
        } else {
            // The paragraph's own line ending removed: it ends with the empty line's.
            if (index + 1 >= item.childCount()) return std::nullopt;
            const GreenNode::Child blank = item.childAt(index + 1);
            if (!isToken(blank, SyntaxKind::newline) || !listItemAfter(index + 1)) return std::nullopt;
            with.push_back(endingWith(blank.text));
            to = index + 2;
        }
    } else {
        // The empty line's own line ending removed, under a paragraph.
        if (!removed || !isToken(held->child, SyntaxKind::newline) || held->offset != lo_ ||
            held->child.length != hi_ - lo_ || index == 0)
            return std::nullopt;
        const GreenNode::Child before = item.childAt(index - 1);
        if (!before.isNode() || before.kind != SyntaxKind::paragraph || !endsWithFeed(*before.node, 0) ||
            !listItemAfter(index))
            return std::nullopt;
    }
    path.pop_back();
    const GreenNodePtr made =
        inList.node->replacingChildren(inList.index, inList.index + 1,
                                       {GreenElement(item.replacingChildren(from, to, with))});
    return OrgTree(replacing(path, made), tree.sharedSettings());
}

// The paragraph-break strategy: a Return at the end of a line of a paragraph
// that another of its lines follows, or at the first unit of such a line,
// types a blank line that splits the paragraph in two there; the BackSpace
// that removes the empty line between two paragraphs joins them again. Where
// the paragraph lies in sections only (in a list item or a footnote a line's
// indentation and the blank lines decide more) and no object of it crosses
// the line boundary, each part is made of the paragraph's children on its
// side, so a line of megabytes on either side costs such a key nothing.
//
// A split: the first part's scan ends sooner, on a line feed, which finds
// no closer the longer scan had not found; every object it found ends
// before the boundary and read at most the line feed after it. The second
// part's scan reads what it read, but for the unit before its first, a line
// feed then and nothing now, which every recogniser takes alike (both
// allow an emphasis marker and deny a script, a word or a "$" before). The
// line after the boundary must begin a paragraph as it went on one: a plain
// line.
//
// A join: an opener of the first part's text that found nothing may now
// find a closer in the second part (an emphasis on its last line, a bracket
// anywhere in it), while the objects either side stay as they were found.
// So the first part's text outside its objects must hold no unit that opens
// an object that reads past a line feed, or the second part must hold no
// object and no unit that closes one. The shorter part is read first, so a
// line of megabytes joined to a short line is never read.
namespace {

constexpr auto farOpeners = asciiSet(u"*/_+=~^<[{$@\\");
constexpr auto farClosers = asciiSet(u"*/_+=~^>])}$@\\");

} // namespace

std::optional<OrgTree> ReparseContext::reparseParagraphBreak(const OrgTree& tree) const {
    if (!tree.settings().radioTargets.empty()) return std::nullopt;
    if (hi_ == lo_ && isLineEnding(edit_.replacement)) return splitParagraph(tree);
    if (r_ == 0 && hi_ > lo_ && hi_ - lo_ <= 2 && isLineEnding(oldSlice(lo_, hi_))) return joinParagraphs(tree);
    return std::nullopt;
}

// Whether the old line at p is plain: told by its class when it is short,
// by its first two units otherwise, so that a line of megabytes is not read.
bool ReparseContext::startsPlainLine(std::int64_t p) const {
    constexpr std::int64_t look = 512;
    const std::size_t feed = oldText_.find(u'\n', static_cast<std::size_t>(p), static_cast<std::size_t>(p + look));
    if (feed != SV::npos) {
        const auto lines = classes(oldSlice(p, static_cast<std::int64_t>(feed) + 1));
        return !lines.empty() && lines.front().cls.is(Kind::plain);
    }
    return p + 2 <= oldSize() &&
           opensPlainLine(oldText_[static_cast<std::size_t>(p)], oldText_[static_cast<std::size_t>(p + 1)], alphabetical_);
}

std::optional<OrgTree> ReparseContext::splitParagraph(const OrgTree& tree) const {
    Path path;
    const auto held = sectionChildAt(tree, lo_, path);
    if (!held || !held->entry.isNode(SyntaxKind::paragraph)) return std::nullopt;
    const Entry& e = held->entry;
    const GreenNode& p = *e.child.node;
    // At the end of a line, before its line ending (not between a CR and
    // what follows it), or at the first unit of the line after one.
    const std::int64_t feed = lineEndingAt(oldText_, lo_);
    const bool atEnd = feed > 0 && lo_ > e.offset && oldText_[static_cast<std::size_t>(lo_ - 1)] != u'\r';
    const bool atStart = feed == 0 && lo_ > e.offset && oldText_[static_cast<std::size_t>(lo_ - 1)] == u'\n';
    if (!atEnd && !atStart) return std::nullopt;
    // The second part's start.
    const std::int64_t b = atEnd ? lo_ + feed : lo_;
    if (b >= e.end()) return std::nullopt;
    const auto k = lineBoundary(p, e.offset, b);
    if (!k || *k == 0 || *k >= p.childCount() || !startsPlainLine(b)) return std::nullopt;
    // The first part ends with the line ending typed at its end, or with
    // its own; the other one is the blank line's.
    const GreenNode::Child ending = p.childAt(*k - 1);
    const SV own = ending.text, typed = edit_.replacement;
    const Elements parts = {
        GreenElement(p.replacingChildren(*k - 1, p.childCount(), {GreenToken(SyntaxKind::newline, atEnd ? typed : own)})),
        GreenToken(SyntaxKind::newline, atEnd ? own : typed), GreenElement(p.replacingChildren(0, *k, {}))};
    const GreenNodePtr made = held->container->replacingChildren(held->index, held->index + 1, parts);
    return OrgTree(replacing(path, made), tree.sharedSettings());
}

std::optional<OrgTree> ReparseContext::joinParagraphs(const OrgTree& tree) const {
    Path path;
    const auto held = sectionChildAt(tree, lo_, path);
    if (!held) return std::nullopt;
    // The line ending removed is the first paragraph's last one, or that of
    // the empty line after it.
    const Entry& e = held->entry;
    const bool ownEnding = e.isNode(SyntaxKind::paragraph) && e.end() == hi_;
    const bool emptyLine = isToken(e.child, SyntaxKind::newline) && e.offset == lo_ && e.child.length == hi_ - lo_;
    if (!ownEnding && !emptyLine) return std::nullopt;
    if (emptyLine && held->index == 0) return std::nullopt;
    const std::size_t i1 = ownEnding ? held->index : held->index - 1;
    const auto first = held->container->locate(i1);
    if (!first) return std::nullopt;
    // The first paragraph, the empty line and the second paragraph.
    auto it = first->at;
    const auto end = held->container->children().end();
    const GreenNode::Child a = *it;
    if (++it == end) return std::nullopt;
    const GreenNode::Child blank = *it;
    if (++it == end) return std::nullopt;
    const GreenNode::Child b = *it;
    if (!a.isNode() || a.kind != SyntaxKind::paragraph || !isToken(blank, SyntaxKind::newline) || !b.isNode() ||
        b.kind != SyntaxKind::paragraph)
        return std::nullopt;
    const GreenNode &p1 = *a.node, &p2 = *b.node;
    const std::int64_t p1End = ownEnding ? e.end() : e.offset, p2Start = p1End + blank.length;
    if (p1.childCount() == 0) return std::nullopt;
    const GreenNode::Child last = p1.childAt(p1.childCount() - 1);
    if (!isToken(last, SyntaxKind::newline) || (ownEnding && last.length != hi_ - lo_)) return std::nullopt;
    if (!startsPlainLine(p2Start)) return std::nullopt;
    const auto opens = [&] { return textHolds(p1, farOpeners); };
    const auto closes = [&] { return mayHold(p2, farClosers); };
    if (p1.length() <= p2.length() ? opens() && closes() : closes() && opens()) return std::nullopt;
    // The line ending left between them; the longer part keeps its groups
    // and takes the shorter one's children.
    const GreenToken between(SyntaxKind::newline, ownEnding ? blank.text : last.text);
    GreenNodePtr joined;
    if (p1.length() >= p2.length()) {
        Elements tail = childrenOf(p2);
        tail.insert(tail.begin(), between);
        joined = p1.replacingChildren(p1.childCount() - 1, p1.childCount(), tail);
    } else {
        Elements head = childrenOf(p1);
        head.back() = between;
        joined = p2.replacingChildren(0, 0, head);
    }
    const GreenNodePtr made = held->container->replacingChildren(i1, i1 + 3, {GreenElement(std::move(joined))});
    return OrgTree(replacing(path, made), tree.sharedSettings());
}

} // namespace quivane::Reparse
