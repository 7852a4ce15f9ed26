#include <unordered_map>
#include <utility>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/ReparseContext.h"

namespace quivane::Reparse {

namespace {

// Blocks hold their lines as text, whatever they say.
bool isBlockKind(SyntaxKind k) {
    return k == SyntaxKind::block || k == SyntaxKind::dynamicBlock || k == SyntaxKind::latexEnvironment;
}

// The elements of one line that neither take the lines after them nor join
// the element before: a paragraph stops above them, and they start no list,
// table or footnote that would read on.
bool isOneLineKind(SyntaxKind k) {
    switch (k) {
    case SyntaxKind::clock:
    case SyntaxKind::keyword:
    case SyntaxKind::affiliatedKeyword:
    case SyntaxKind::horizontalRule:
    case SyntaxKind::diarySexp: return true;
    default: return false;
    }
}

// What the new lines of a drawer may parse into: elements that end where
// the lines do when the line after them is one of a kind above or the
// drawer's end.
bool fitsInDrawer(const GreenNode::Child& c) {
    if (!c.isNode()) return true; // a blank line
    return isOneLineKind(c.kind) || c.kind == SyntaxKind::paragraph || c.kind == SyntaxKind::comment ||
           c.kind == SyntaxKind::fixedWidth;
}

} // namespace

// Lines typed, removed or changed among the body lines of a block or a
// drawer (a src block of a whole program, a LOGBOOK of years of CLOCK
// lines): when neither the old nor the new lines can end, open or pair
// anything, the block or drawer keeps its begin and end lines, and only the
// changed lines are parsed as its body and spliced in, so that a key costs
// the lines it touched and not the block. A block's body is lines of text;
// a drawer's body is elements, so there the changed lines must stand
// between elements that no line joins (a CLOCK line, a keyword, the begin
// or end line).
std::optional<OrgTree> ReparseContext::reparseBodyLines(const OrgTree& tree) const {
    const std::int64_t spanEnd = oldSpanEnd();
    if (spanEnd <= ls_ || newSpanClasses().empty()) return std::nullopt;
    for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()})
        for (const auto& l : *lines)
            if (isPairingKind(l.cls.kind) || l.cls.is(Kind::heading) || l.cls.is(Kind::inlineTask) ||
                l.cls.is(Kind::inlineTaskEnd))
                return std::nullopt;
    if (spansMayCloseLatex()) return std::nullopt;

    // The innermost block or drawer that holds the edited lines.
    Path path;
    std::size_t depth = 0;
    std::optional<Entry> target;
    const GreenNode* node = tree.green().get();
    std::int64_t offset = 0;
    for (;;) {
        const auto found = childEndingAfter(tree, node, offset, ls_);
        if (!found) break;
        const Entry& e = found->second;
        if (!e.child.isNode() || e.offset > ls_ || e.end() < spanEnd) break;
        path.push_back({node, found->first});
        if (isBlockKind(e.child.kind) || e.isNode(SyntaxKind::drawer)) {
            target = e;
            depth = path.size();
        }
        if (isBlockKind(e.child.kind)) break;
        node = e.child.node;
        offset = e.offset;
    }
    if (!target) return std::nullopt;
    path.resize(depth);
    const GreenNode& n = *target->child.node;
    const bool isDrawer = n.kind() == SyntaxKind::drawer;
    const std::int64_t bodyStart = lineEndOld(target->offset);
    const std::int64_t bodyEnd = lineStartOld(target->end() - 1);
    if (ls_ < bodyStart || spanEnd > bodyEnd) return std::nullopt;
    // The children that start at a position, one of the kinds given when asked.
    auto childAt = [&](std::int64_t pos) -> std::optional<GreenNode::Located> {
        const auto c = n.childEndingAfter(pos - target->offset);
        if (!c || target->offset + c->offset != pos) return std::nullopt;
        return c;
    };
    auto oneLineNodeAt = [&](std::int64_t pos) {
        const auto c = childAt(pos);
        return c && c->child().isNode() && isOneLineKind(c->child().kind);
    };
    if (isDrawer) {
        // A property drawer before the first heading holds the file's
        // properties: the wider strategies see to it.
        const auto begin = splitRawLines(oldSlice(target->offset, bodyStart));
        if (begin.empty() || opensPropertiesLine(classifyLine(begin[0], alphabetical_))) return std::nullopt;
        // Above the lines: the begin line or a one-line element, past blank lines.
        std::int64_t s = ls_;
        for (int k = 0; s != bodyStart; ++k) {
            const std::int64_t above = lineStartOld(s - 1);
            const auto line = splitRawLines(oldSlice(above, s));
            if (k < 64 && !line.empty() && classifyLine(line[0], alphabetical_).cls.is(Kind::blank)) {
                s = above;
                continue;
            }
            if (!oneLineNodeAt(above)) return std::nullopt;
            break;
        }
        // Below them: the end line or a one-line element.
        if (spanEnd != bodyEnd && !oneLineNodeAt(spanEnd)) return std::nullopt;
    }
    const auto from = childAt(ls_), to = childAt(spanEnd);
    if (!from || !to) return std::nullopt;

    const std::u16string& newSpan = newSpanText();
    Parser p = Parser::withSettings(newSpan, tree.sharedSettings());
    const auto count = static_cast<std::int64_t>(p.lines.size());
    p.builder.start(SyntaxKind::document);
    if (isDrawer) {
        while (p.i < count) p.element(count, std::nullopt);
    } else {
        for (; p.i < count; ++p.i) p.line(p.i);
    }
    p.builder.finish();
    const GreenNodePtr made = p.builder.takeRoot();
    Elements with;
    for (const auto c : made ? made->children() : GreenNode::ChildRange{}) {
        if (isDrawer && !fitsInDrawer(c)) return std::nullopt;
        with.push_back(elementOf(c));
    }
    return OrgTree(replacingInTree(tree, path, n.replacingChildren(from->index, to->index, with)),
                   tree.sharedSettings());
}

// Whole row lines of a table in a section's body replaced by other row lines
// (Return making a new row, a row killed or moved, a table aligned): the
// rows before and after them stay where they were, the table starts and ends
// on the same lines, and nothing outside it reads a row line, so the table
// is made again with the new rows in place of the old ones, and a table of a
// million rows costs the lines the edit touched. A table in a list item or a
// drawer, where indentation or an end line may end it, goes to the wider
// strategies.
std::optional<OrgTree> ReparseContext::reparseTableRows(const OrgTree& tree) const {
    const std::int64_t spanEnd = oldSpanEnd();
    Path path;
    const GreenNode* node = tree.green().get();
    std::int64_t offset = 0;
    std::optional<std::pair<std::size_t, Entry>> table;
    while (!table) {
        const auto found = childEndingAfter(tree, node, offset, ls_);
        if (!found) return std::nullopt;
        const Entry& entry = found->second;
        if (!entry.child.isNode() || entry.offset > ls_ || entry.end() < spanEnd) return std::nullopt;
        path.push_back({node, found->first});
        if (entry.isNode(SyntaxKind::table)) {
            if (node->kind() != SyntaxKind::zerothSection && node->kind() != SyntaxKind::section) return std::nullopt;
            table = found;
        } else if (entry.isNode(SyntaxKind::zerothSection) || entry.isNode(SyntaxKind::section)) {
            node = entry.child.node;
            offset = entry.offset;
        } else {
            return std::nullopt;
        }
    }
    if (spansMayCloseLatex()) return std::nullopt;
    // The old lines are exactly rows [from, to) of the table.
    const GreenNode& rows = *table->second.child.node;
    const auto first = rows.childEndingAfter(ls_ - table->second.offset);
    if (!first || table->second.offset + first->offset != ls_) return std::nullopt;
    std::size_t from = first->index;
    // Where the first row is among the old lines (a whole table aligned
    // again), the table still begins on that line when the new line there
    // is indented as the old one was: it is a table row line before and
    // after, and the element above it, unedited, ends before it by that
    // line's class and indentation alone (a list's item takes a line by its
    // indentation).
    const bool firstRow = from == 0;
    std::size_t to = from;
    std::vector<std::int64_t> starts{ls_}; // of the old rows, and the end of the last
    for (auto it = first->at; starts.back() < spanEnd && it != rows.children().end(); ++it, ++to) {
        if (!(*it).isNode() || (*it).kind != SyntaxKind::tableRow) return std::nullopt;
        starts.push_back(starts.back() + (*it).length);
    }
    if (starts.back() != spanEnd) return std::nullopt;
    const std::u16string& newSpan = newSpanText();
    if (newSpan.empty()) return std::nullopt;
    for (const auto& l : newSpanClasses())
        if (!l.cls.is(Kind::tableRow)) return std::nullopt;
    // The new lines, less those at either end that are the old rows' lines
    // unchanged (the row a new one is put before), whose nodes stay.
    std::vector<SV> lines;
    for (std::size_t at = 0; at < newSpan.size();) {
        const std::size_t feed = newSpan.find(u'\n', at);
        const std::size_t end = feed == std::u16string::npos ? newSpan.size() : feed + 1;
        lines.push_back(SV(newSpan).substr(at, end - at));
        at = end;
    }
    if (firstRow) {
        const auto indent = [](SV line) { return line.substr(0, line.find_first_not_of(u" \t")); };
        if (lines.empty() || indent(lines.front()) != indent(oldSlice(starts[0], starts[1]))) return std::nullopt;
    }
    std::size_t front = 0, back = lines.size();
    while (front < back && from < to && lines[front] == oldSlice(starts[0], starts[1])) {
        ++front;
        ++from;
        starts.erase(starts.begin());
    }
    while (front < back && from < to && lines[back - 1] == oldSlice(starts[starts.size() - 2], starts.back())) {
        --back;
        --to;
        starts.pop_back();
    }
    const SV changed = front < back ? SV(newSpan).substr(lines[front].data() - newSpan.data(),
                                                          static_cast<std::size_t>(lines[back - 1].data() +
                                                                                   lines[back - 1].size() -
                                                                                   lines[front].data()))
                                    : SV();
    Parser p = Parser::withSettings(changed, tree.sharedSettings());
    const auto count = static_cast<std::int64_t>(p.lines.size());
    p.builder.start(SyntaxKind::document);
    while (p.i < count) p.tableRow();
    p.builder.finish();
    const GreenNodePtr made = p.builder.takeRoot();
    Elements with;
    for (const auto c : made ? made->children() : GreenNode::ChildRange{}) {
        if (!c.isNode() || c.kind != SyntaxKind::tableRow) return std::nullopt;
        with.push_back(elementOf(c));
    }
    return OrgTree(replacingInTree(tree, path, rows.replacingChildren(from, to, with)), tree.sharedSettings());
}

std::optional<ReparseContext::ListSplit> ReparseContext::listSplit(const SectionParts& parts, std::size_t start) const {
    // The list holding the line before the edited ones, or the list the
    // region would start with when an element or two after it hold that
    // line. An item ends where the next item of its list begins, whatever
    // follows, and the line that begins the item before the one holding that
    // line (or before the list's last) is not edited: the items before that
    // one stay as they are. In the list the region starts with anyway, the
    // split may be its first item: the region starts there all the same,
    // and a key in the first items of a list of megabytes still stops at an
    // unedited item after it.
    const std::int64_t q = std::max(parts.headEnd, ls_ - 1);
    // The split in a list that starts the region and ends before that line.
    // A line typed at the margin among a list's items (a sublist, a
    // paragraph, then the rest of the items) leaves such a list before the
    // list holding the line: that list, when it has items enough, splits
    // nearer the edit, and the lines between are parsed again either way.
    std::optional<ListSplit> first;
    for (std::size_t e = start; e < parts.n; ++e) {
        const Entry& le = parts.body(e);
        if (le.offset > q) break;
        const bool before = le.end() <= q;
        if (before && (e != start || !le.isNode(SyntaxKind::plainList))) continue;
        if (!le.isNode(SyntaxKind::plainList)) return first;
        const GreenNode& list = *le.child.node;
        const auto holding = before ? list.locate(list.childCount() - 1) : list.childEndingAfter(q - le.offset);
        std::optional<ListSplit> here;
        if (holding && (holding->index >= 2 || e == start)) {
            const std::size_t index = holding->index == 0 ? 0 : holding->index - 1;
            const auto item = list.locate(index);
            if (item && item->child().isNode() && item->child().kind == SyntaxKind::item)
                here = ListSplit{e, index, le.offset + item->offset};
        }
        if (!before) return here ? here : first;
        first = here;
    }
    return first;
}

// The items from the split up to an unedited item after the edit are parsed
// again; from that item on, the parse goes as before. The new text there may
// hold more than the list (a line that ends it, then a list that takes the
// rest of the items): the elements parsed stand in for the list, the first
// one keeping the items before the split, the last one the items after.
// The unedited item may be in a list after the one split, when the edit
// is past that list's end: a line typed at the margin among the items
// taken back, so that the sublist and the rest of the items after it join
// the list before it again. The lists and elements between are parsed
// again with the items.
std::optional<OrgTree> ReparseContext::reparseItems(const OrgTree& tree, const Path& path,
                                                    const GreenNode* container, const SectionParts& parts,
                                                    const ListSplit& split) const {
    const Entry& le = parts.body(split.element);
    const GreenNode& list = *le.child.node;
    // The list holding the unedited item (at `tail` in the body, starting at
    // `tailOffset`) and the item's index there.
    std::size_t tail = split.element;
    std::int64_t tailOffset = le.offset;
    std::size_t p = 0;
    if (const auto holding = list.childEndingAfter(hi_ - le.offset)) {
        p = le.offset + holding->offset > hi_ ? holding->index : holding->index + 1;
    } else {
        // The first list after the split one that ends after the edit, a
        // few elements on at most.
        for (tail = split.element + 1; tail < parts.n && tail <= split.element + 4; ++tail) {
            const Entry e = parts.body(tail);
            if (e.end() > hi_ && e.isNode(SyntaxKind::plainList)) break;
        }
        if (tail >= parts.n || tail > split.element + 4) return std::nullopt;
        const Entry e = parts.body(tail);
        tailOffset = e.offset;
        if (const auto in = e.child.node->childEndingAfter(hi_ - e.offset); in && e.offset <= hi_)
            p = e.offset + in->offset > hi_ ? in->index : in->index + 1;
    }
    for (int attempt = 0; attempt < 8; ++attempt, ++p) {
        const GreenNode* tailList = parts.body(tail).child.node;
        if (p >= tailList->childCount()) {
            // On to the next list among the few elements after.
            if (tail == parts.n - 1 || tail >= split.element + 4) return std::nullopt;
            const Entry next = parts.body(++tail);
            if (!next.isNode(SyntaxKind::plainList)) return std::nullopt;
            tailList = next.child.node;
            tailOffset = next.offset;
            p = 0;
        }
        const auto item = tailList->locate(p);
        const std::int64_t b = tailOffset + item->offset, f = b + item->child().length;
        const auto parsed = parseBody(newSlice(split.offset, f + delta_), tree.sharedSettings(), {});
        if (!parsed || parsed->unmatchedBegin) return std::nullopt;
        const auto& els = parsed->elements;
        if (els.empty() || !els[0].isNode() || els[0].node()->kind() != SyntaxKind::plainList) return std::nullopt;
        // The parsed list that holds an item ending at the old item's start
        // and goes on with the old item itself: there the parse is back in
        // step, in a list of the old one's indentation.
        const std::int64_t want = b + delta_ - split.offset;
        std::int64_t at = 0;
        std::optional<std::size_t> m;
        Elements head;
        for (std::size_t k = 0; k < els.size() && at <= want; at += els[k++].length()) {
            if (!els[k].isNode() || els[k].node()->kind() != SyntaxKind::plainList || at + els[k].length() <= want) continue;
            std::int64_t t = at;
            for (const auto c : els[k].node()->children()) {
                if (t >= want) break;
                head.push_back(elementOf(c));
                t += c.length;
            }
            if (t == want) m = k;
            break;
        }
        if (!m) continue;
        Elements with;
        if (*m == 0 && tail == split.element) {
            with.push_back(list.replacingChildren(split.item, p, head));
        } else if (*m == 0) {
            // One list again: the split list's items before the split, the
            // items parsed, then the other list's items from the unedited one.
            Elements before;
            before.reserve(split.item + head.size());
            auto it = list.children().begin();
            for (std::size_t k = 0; k < split.item; ++k, ++it) before.push_back(elementOf(*it));
            before.insert(before.end(), head.begin(), head.end());
            with.push_back(tailList->replacingChildren(0, p, before));
        } else {
            Elements first;
            for (const auto c : els[0].node()->children()) first.push_back(elementOf(c));
            with.push_back(list.replacingChildren(split.item, list.childCount(), first));
            for (std::size_t k = 1; k < *m; ++k) with.push_back(els[k]);
            with.push_back(tailList->replacingChildren(0, p, head));
        }
        const std::size_t index = parts.skipped + split.element;
        return OrgTree(replacing(path, container->replacingChildren(index, parts.skipped + tail + 1, with)),
                       tree.sharedSettings());
    }
    return std::nullopt;
}

} // namespace quivane::Reparse
