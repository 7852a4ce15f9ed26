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
    // one stay as they are.
    const std::int64_t q = std::max(parts.headEnd, ls_ - 1);
    for (std::size_t e = start; e < parts.n; ++e) {
        const Entry& le = parts.body(e);
        if (le.offset > q) break;
        if (le.end() <= q && (e != start || !le.isNode(SyntaxKind::plainList))) continue;
        if (!le.isNode(SyntaxKind::plainList)) return std::nullopt;
        const GreenNode& list = *le.child.node;
        const auto holding = le.end() <= q ? list.locate(list.childCount() - 1) : list.childEndingAfter(q - le.offset);
        if (!holding || holding->index < 2) return std::nullopt;
        const auto item = list.locate(holding->index - 1);
        if (!item || !item->child().isNode() || item->child().kind != SyntaxKind::item) return std::nullopt;
        return ListSplit{e, holding->index - 1, le.offset + item->offset};
    }
    return std::nullopt;
}

// The items from the split up to an unedited item after the edit are parsed
// again; from that item on, the parse goes as before. The new text there may
// hold more than the list (a line that ends it, then a list that takes the
// rest of the items): the elements parsed stand in for the list, the first
// one keeping the items before the split, the last one the items after.
std::optional<OrgTree> ReparseContext::reparseItems(const OrgTree& tree, const Path& path,
                                                    const GreenNode* container, const SectionParts& parts,
                                                    const ListSplit& split) const {
    const Entry& le = parts.body(split.element);
    const GreenNode& list = *le.child.node;
    const auto holding = list.childEndingAfter(hi_ - le.offset);
    if (!holding) return std::nullopt;
    std::size_t p = le.offset + holding->offset > hi_ ? holding->index : holding->index + 1;
    for (int attempt = 0; attempt < 8 && p < list.childCount(); ++attempt, ++p) {
        const auto item = list.locate(p);
        const std::int64_t b = le.offset + item->offset, f = b + item->child().length;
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
        if (*m == 0) {
            with.push_back(list.replacingChildren(split.item, p, head));
        } else {
            Elements first;
            for (const auto c : els[0].node()->children()) first.push_back(elementOf(c));
            with.push_back(list.replacingChildren(split.item, list.childCount(), first));
            for (std::size_t k = 1; k < *m; ++k) with.push_back(els[k]);
            with.push_back(list.replacingChildren(0, p, head));
        }
        const std::size_t index = parts.skipped + split.element;
        return OrgTree(replacing(path, container->replacingChildren(index, index + 1, with)), tree.sharedSettings());
    }
    return std::nullopt;
}

} // namespace quivane::Reparse
