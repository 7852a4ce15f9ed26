#include "OrgCore/Parser/Incremental.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "OrgCore/Parser/InlineSplice.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/ReparseContext.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

using namespace Reparse;

// The node kinds the element strategy re-parses on their own.
bool isLeafKind(SyntaxKind k) {
    switch (k) {
    case SyntaxKind::paragraph:
    case SyntaxKind::heading:
    case SyntaxKind::tableRow:
    case SyntaxKind::planning:
    case SyntaxKind::clock:
    case SyntaxKind::keyword:
    case SyntaxKind::affiliatedKeyword:
    case SyntaxKind::horizontalRule:
    case SyntaxKind::nodeProperty:
    case SyntaxKind::block:
    case SyntaxKind::comment:
    case SyntaxKind::fixedWidth:
    case SyntaxKind::footnoteDefinition: return true;
    default: return false;
    }
}

} // namespace

namespace Reparse {

namespace {

// Whether every line of the text has "|" as its first unit past spaces and
// tabs.
bool onlyRowLines(SV text) {
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
        if (at >= text.size() || text[at] != u'|') return false;
        const std::size_t feed = text.find(u'\n', at);
        if (feed == SV::npos) break;
        at = feed + 1;
    }
    return true;
}

} // namespace

bool ReparseContext::touchesSettings(const OrgTree& tree) const {
    // Radio targets are collected from the whole document and steer the
    // scanning of every paragraph.
    const SV oldSpan = oldSlice(ls_, oldSpanEnd());
    const SV newSpan = newSpanText();
    if (oldSpan.find(u"<<<") != SV::npos || newSpan.find(u"<<<") != SV::npos || oldSpan.find(u">>>") != SV::npos)
        return true;
    // Keyword and structural lines begin with "*", "#" or "\\": spans of
    // table row lines only, as an aligned table's, hold none, and their
    // lines are not classified for it.
    if (onlyRowLines(oldSpan) && onlyRowLines(newSpan)) return false;
    bool structural = false, onlyHeadings = true;
    std::size_t headings[2] = {0, 0};
    std::size_t side = 0;
    for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()}) {
        for (const auto& l : *lines) {
            if (l.cls.is(Kind::keyword) && isSettingsKey(l.cls.name)) return true;
            if (!isStructural(l.cls.kind)) continue;
            structural = true;
            if (l.cls.is(Kind::heading)) ++headings[side];
            else onlyHeadings = false;
        }
        ++side;
    }
    // When the edited lines hold a heading before and after the edit and no
    // begin or end line, no pair can reach across them and every pair above
    // or below them keeps its lines: the settings scanner reads the same
    // keyword lines. Comparing the stretch around them instead would read a
    // heading's whole section, hundreds of megabytes under one heading.
    if (onlyHeadings && headings[0] > 0 && headings[1] > 0) return false;
    // Nor can one when no end line follows the edited lines up to the next
    // heading (a heading typed at the end of a huge section): the keyword
    // lines stay inside or outside blocks as they were.
    if (structural && onlyHeadings) {
        const std::int64_t below = oldSpanEnd(), to = headingStretch(tree).second;
        if (below >= to || !anyMayPair(oldSlice(below, to), true, alphabetical_)) return false;
    }
    // A heading, begin or end line changes which keyword lines stand inside
    // blocks, and so which of them the settings scanner reads.
    return structural && !settingsStayTheSame(tree);
}

// Compares the settings keyword lines that the scanner applies in the old and
// the new text. Pairing of begin and end lines never crosses a heading, so
// only the stretch from the last heading before the edited lines to the first
// heading after them can differ; outside it the lines and their pairing are
// the same in both texts.
bool ReparseContext::settingsStayTheSame(const OrgTree& tree) const {
    const auto [from, to] = headingStretch(tree);
    return appliedSettingsLines(oldSlice(from, to), alphabetical_) ==
           appliedSettingsLines(newSlice(from, to + delta_), alphabetical_);
}

namespace {

// Where the first subsection of a section at or after a child index starts
// (an offset from the section's start). A section's subsections are its last
// children, after its heading and its body, so they are found by halving the
// children: the elements of a body of millions of paragraphs are never read
// one by one.
std::optional<std::int64_t> firstSubsectionFrom(const GreenNode& section, std::size_t index) {
    const auto isSection = [&](std::size_t k) {
        const auto at = section.locate(k);
        return at && at->child().isNode() && at->child().kind == SyntaxKind::section;
    };
    std::size_t lo = index, hi = section.childCount(); // the first subsection lies in [lo, hi]
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (isSection(mid)) hi = mid;
        else lo = mid + 1;
    }
    const auto at = section.locate(lo);
    if (!at) return std::nullopt;
    return at->offset;
}

} // namespace

std::pair<std::int64_t, std::int64_t> ReparseContext::headingStretch(const OrgTree& tree) const {
    std::int64_t from = 0;
    if (ls_ > 0) {
        // The innermost section holding the position before the edited lines
        // starts at the last heading line before them.
        const GreenNode* node = tree.green().get();
        std::int64_t offset = 0;
        while (auto found = childEndingAfter(tree, node, offset, ls_ - 1)) {
            const Entry& e = found->second;
            if (!e.isNode(SyntaxKind::section) || e.offset > ls_ - 1) break;
            from = e.offset;
            node = e.child.node;
            offset = e.offset;
        }
    }
    // The first section that starts at or after the end of the edited lines:
    // the first such child at the deepest level of the sections holding that
    // end (a later sibling of an outer section when an inner one has none).
    const std::int64_t spanEnd = oldSpanEnd();
    std::int64_t to = oldSize();
    {
        const GreenNode* node = tree.green().get();
        std::int64_t offset = 0;
        while (node) {
            const auto found = childEndingAfter(tree, node, offset, spanEnd);
            if (!found) break;
            const GreenNode* holding = nullptr;
            std::int64_t holdingOffset = 0;
            if (found->second.offset < spanEnd) {
                if (found->second.isNode(SyntaxKind::section)) {
                    holding = found->second.child.node;
                    holdingOffset = found->second.offset;
                }
            }
            // The first section child that starts at or after the end (among
            // the root's children step by step, so that only the few after
            // the edit are read).
            if (node == tree.green().get()) {
                for (auto cur = found; cur; cur = childEndingAfter(tree, node, offset, cur->second.end()))
                    if (cur->second.offset >= spanEnd && cur->second.isNode(SyntaxKind::section)) {
                        to = cur->second.offset;
                        break;
                    }
            } else if (const auto next = firstSubsectionFrom(*node, found->first + (found->second.offset < spanEnd))) {
                to = offset + *next;
            }
            node = holding;
            offset = holdingOffset;
        }
    }
    return {from, to};
}


bool ReparseContext::reachesPastItsLines(const OrgTree& tree) const {
    if (fileDrawerMayChange() || gridRunsMayChange()) return true;
    bool pairing = false;
    for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()})
        for (const auto& l : *lines) pairing = pairing || isPairingKind(l.cls.kind);
    return pairing && !pairingStaysTheSame(tree);
}

// Compares the pairing of begin and end lines between the headings around the
// edit, before and after it. Lines outside the edited ones keep their place
// (shifted by the lines added or removed); the edited lines themselves count
// as one place, since the strategies parse them again anyway. A pair that
// gains, loses or changes a partner outside the edited lines may change
// elements that no local strategy looks at.
bool ReparseContext::pairingStaysTheSame(const OrgTree& tree) const {
    const auto bounds = headingStretch(tree);
    const std::int64_t from = bounds.first, to = bounds.second;
    const SV oldStretch = oldSlice(from, to);
    const std::u16string newStretch = newSlice(from, to + delta_);
    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    auto pairs = [&](SV stretch, std::int64_t spanEndOffset) {
        const auto lines = splitRawLines(stretch);
        const auto info = classifyLines(lines, alphabetical_);
        const BlockEnds ends = Parser::matchEnds(info, lines);
        std::int64_t first = 0, last = 0; // the edited lines: [first, last)
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const auto at = from + static_cast<std::int64_t>(lines[k].content().data() - stretch.data());
            if (at < ls_) first = last = static_cast<std::int64_t>(k) + 1;
            else if (at < spanEndOffset) last = static_cast<std::int64_t>(k) + 1;
        }
        struct Out {
            Pairs pairs;
            std::int64_t first, last;
            bool covered = false;
        } out{{}, first, last};
        for (std::int64_t b = 0; b < static_cast<std::int64_t>(lines.size()); ++b)
            if (const auto e = ends.find(b)) {
                out.pairs.emplace_back(b, *e);
                out.covered = out.covered || (b < first && *e > first && last > first);
            }
        return out;
    };
    const auto before = pairs(oldStretch, oldSpanEnd());
    const auto after = pairs(newStretch, newSpanEnd());
    // Edited begin or end lines inside a pair that starts above them pair
    // (or are passed over) by what lies outside any local parse.
    if (before.covered || after.covered) return false;
    const std::int64_t shift = (after.last - after.first) - (before.last - before.first);
    auto place = [](std::int64_t k, std::int64_t first, std::int64_t last, std::int64_t lineShift) -> std::int64_t {
        if (k < first) return k;
        if (k < last) return -1;
        return k + lineShift;
    };
    Pairs a, b;
    for (const auto& [x, y] : before.pairs) {
        const auto p = place(x, before.first, before.last, shift), q = place(y, before.first, before.last, shift);
        if (p >= 0 || q >= 0) a.emplace_back(p, q);
    }
    for (const auto& [x, y] : after.pairs) {
        const auto p = place(x, after.first, after.last, 0), q = place(y, after.first, after.last, 0);
        if (p >= 0 || q >= 0) b.emplace_back(p, q);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Whether, in the new text, a begin line above a line start `at` (which is
// before the edit) pairs with an end line at or below it. A parse that starts
// at `at` cannot see such a pair, though it passes over the lines between.

bool ReparseContext::pairCrosses(const OrgTree& tree, std::int64_t at) const {
    const auto [from, to] = headingStretch(tree);
    if (at <= from) return false;
    // A pair crosses only when a line before `at` may begin one and a line
    // after it may end one. The two sides are read a block at a time in
    // turn, so that a stretch of plain lines (a file without headings) costs
    // about twice its shorter side, and is classified whole only when both
    // sides hold such lines.
    constexpr std::int64_t blockUnits = 1 << 16;
    const std::int64_t end = to + delta_;
    std::int64_t before = at, after = at; // the sides not read yet: [from, before), [after, end)
    bool beginSeen = false, endSeen = false;
    std::u16string block;
    while (!beginSeen || !endSeen) {
        if (!beginSeen) {
            if (before == from) return false;
            // Lines before `at` are the same in the old and the new text.
            const std::int64_t a = std::max(from, before - blockUnits);
            block.clear();
            oldText_.append(static_cast<std::size_t>(a), static_cast<std::size_t>(before), block);
            // A line begun before the block is read with the next one; a
            // line longer than a block counts as one that may begin a pair.
            // The block ends at a line start, so a block whose only line
            // feed is its last unit holds nothing but the end of such a
            // line: reading it with the next block would read it again,
            // for ever.
            std::size_t skip = 0;
            if (a > from) {
                const std::size_t nl = block.find(u'\n');
                skip = nl == std::u16string::npos ? block.size() : nl + 1;
                beginSeen = skip == block.size();
            }
            beginSeen = beginSeen || anyMayPair(SV(block).substr(skip), false, alphabetical_);
            before = a + static_cast<std::int64_t>(skip);
        }
        if (!endSeen) {
            if (after == end) return false;
            const std::int64_t b = std::min(end, after + blockUnits);
            block = newSlice(after, b);
            std::size_t take = block.size();
            if (b < end) {
                const std::size_t nl = block.rfind(u'\n');
                take = nl == std::u16string::npos ? 0 : nl + 1;
            }
            endSeen = take == 0 || anyMayPair(SV(block).substr(0, take), true, alphabetical_);
            after += static_cast<std::int64_t>(take);
        }
    }
    if (!beginSeen || !endSeen) return false;
    const std::u16string stretch = newSlice(from, end);
    const auto lines = splitRawLines(stretch);
    std::vector<ClassifiedLine> info;
    info.reserve(lines.size());
    std::int64_t first = 0;
    for (const auto& l : lines) {
        info.push_back(classifyLine(l, alphabetical_));
        if (from + (l.content().data() - stretch.data()) < at) ++first;
    }
    const BlockEnds ends = Parser::matchEnds(info, lines);
    for (std::int64_t b = 0; b < first; ++b)
        if (const auto e = ends.find(b); e && *e >= first) return true;
    return false;
}

// A grid table takes a whole run of lines that start with "+" or "|" when
// the run's last line is a rule, or none of it. An edit that makes or
// unmakes such a line, or touches a "+" line, may join, split or end runs
// beyond the edited lines: it declines when the runs around it hold a rule.
bool ReparseContext::gridRunsMayChange() const {
    const SV oldSpan = oldSlice(ls_, oldSpanEnd());
    const SV newSpan = newSpanText();
    const auto oldLines = splitRawLines(oldSpan), newLines = splitRawLines(newSpan);
    bool involved = oldLines.size() != newLines.size();
    std::vector<bool> oldGrid, newGrid;
    for (const auto& l : oldLines) oldGrid.push_back(startsGridLine(l.content()));
    for (const auto& l : newLines) newGrid.push_back(startsGridLine(l.content()));
    involved = (involved && (std::count(oldGrid.begin(), oldGrid.end(), true) ||
                             std::count(newGrid.begin(), newGrid.end(), true))) ||
               oldGrid != newGrid;
    for (const auto* lines : {&oldLines, &newLines})
        for (const auto& l : *lines) {
            std::size_t k = 0;
            while (k < l.content().size() && (l.content()[k] == u' ' || l.content()[k] == u'\t')) ++k;
            if (k < l.content().size() && l.content()[k] == u'+') involved = true;
        }
    if (!involved) return false;
    auto isRule = [&](const RawLine& l) { return classifyLine(l, alphabetical_).cls.is(Kind::tableElRule); };
    for (const auto* lines : {&oldLines, &newLines})
        for (const auto& l : *lines)
            if (isRule(l)) return true;
    // The run above the edited lines and the run below them (the same text
    // before and after the edit).
    for (std::int64_t s = ls_; s > 0;) {
        const std::int64_t start = lineStartOld(s - 1);
        const auto line = splitRawLines(oldSlice(start, s));
        if (line.empty() || !startsGridLine(line[0].content())) break;
        if (isRule(line[0])) return true;
        s = start;
    }
    for (std::int64_t s = oldSpanEnd(); s < oldSize();) {
        const std::int64_t e = lineEndOld(s);
        const auto line = splitRawLines(oldSlice(s, e));
        if (line.empty() || !startsGridLine(line[0].content())) break;
        if (isRule(line[0])) return true;
        s = e;
    }
    return false;
}

// Before the first heading, a ":PROPERTIES:" drawer that follows only blank
// and comment lines holds the file's properties. Which drawer that is (if
// any) can change only when the edit starts at or before the first other
// line, and matters only when that line opens such a drawer before or after.
bool ReparseContext::fileDrawerMayChange() const {
    // The first line that is neither blank nor a comment: where it ends, and
    // whether it opens a properties drawer.
    auto firstOther = [&](bool old) -> std::optional<std::pair<bool, std::int64_t>> {
        const std::int64_t size = old ? oldSize() : newSize();
        auto slice = [&](std::int64_t a, std::int64_t b) {
            return old ? std::u16string(oldSlice(a, b)) : newSlice(a, b);
        };
        for (std::int64_t s = 0; s < size;) {
            const std::int64_t e = old ? lineEndOld(s) : lineEndNew(s);
            // A line of megabytes (a file of one long line) is told by its
            // first units when, past its indentation, they begin with no "#"
            // of a comment and no ":" of a drawer: it is another line, which
            // opens none. It is copied whole otherwise.
            constexpr std::int64_t lead = 256;
            if (e - s > lead) {
                const std::u16string start = slice(s, s + lead);
                const std::size_t first = start.find_first_not_of(u" \t");
                if (first != std::u16string::npos && start[first] > u' ' && start[first] < 0x7F &&
                    start[first] != u'#' && start[first] != u':')
                    return std::make_pair(false, e);
            }
            const std::u16string piece = slice(s, e);
            const auto line = splitRawLines(piece);
            if (line.empty()) return std::nullopt;
            const auto cls = classifyLine(line[0], alphabetical_);
            if (!cls.cls.is(Kind::blank) && !cls.cls.is(Kind::comment))
                return std::make_pair(opensPropertiesLine(cls), e);
            s = e;
        }
        return std::nullopt;
    };
    const auto before = firstOther(true);
    if (before && before->second <= ls_) return false;
    if (before && before->first) return true;
    const auto after = firstOther(false);
    return after && after->first;
}

// Letters typed inside a paragraph's plain text: the paragraph keeps its
// other children, and no line is read whole (InlineSplice says when).
std::optional<ReparseContext::HeldParagraph> ReparseContext::paragraphHoldingEdit(const OrgTree& tree,
                                                                                std::int64_t probe,
                                                                                Path& path) const {
    HeldParagraph held{tree.green().get(), 0, true};
    for (;;) {
        const auto found = childEndingAfter(tree, held.node, held.offset, probe);
        if (!found) return std::nullopt;
        const auto& [index, entry] = *found;
        if (!entry.child.isNode() || entry.offset > lo_ || entry.end() < hi_) return std::nullopt;
        path.push_back({held.node, index});
        held.node = entry.child.node;
        held.offset = entry.offset;
        if (entry.child.kind == SyntaxKind::paragraph) return held;
        held.inSection = held.inSection &&
                         (entry.child.kind == SyntaxKind::section || entry.child.kind == SyntaxKind::zerothSection);
    }
}

std::optional<OrgTree> ReparseContext::reparseInline(const OrgTree& tree) const {
    Path path;
    // Letters typed at the text's very end go in the node that ends there,
    // which no node ends after.
    const std::int64_t probe = lo_ > 0 && lo_ == static_cast<std::int64_t>(oldText_.size()) ? lo_ - 1 : lo_;
    const auto held = paragraphHoldingEdit(tree, probe, path);
    if (!held) return std::nullopt;
    const GreenNode* node = held->node;
    const std::int64_t offset = held->offset;
    const bool inSection = held->inSection;
    const InlineSplice::OldUnits old{
        oldText_.size(),
        [this](std::size_t i) { return oldText_[i]; },
        [this](std::size_t from) {
            const std::size_t p = oldText_.find(u'\n', from);
            return p == SV::npos ? oldText_.size() : p;
        },
        ls_,
        [this](std::int64_t o) { return lineStartOld(o); },
        [this](std::size_t from, std::size_t to, std::u16string& out) { oldText_.append(from, to, out); },
        [this](std::size_t from, std::size_t to, std::size_t shift) { return oldText_.repeatsOver(from, to, shift); }};
    auto g = InlineSplice::paragraphAfter(*node, offset, old, edit_, tree.settings(), alphabetical_, inSection);
    if (!g) return std::nullopt;
    return OrgTree(replacingInTree(tree, path, std::move(*g)), tree.sharedSettings());
}

std::optional<OrgTree> ReparseContext::reparseElement(const OrgTree& tree) const {
    // The outermost node of a leaf kind on the path of nodes holding the whole edited range.
    Path path;
    const GreenNode* node = tree.green().get();
    std::int64_t offset = 0;
    const GreenNode* leaf = nullptr;
    std::int64_t eo = 0;
    while (!leaf) {
        const auto found = childEndingAfter(tree, node, offset, lo_);
        if (!found) return std::nullopt;
        const auto& [index, entry] = *found;
        const GreenNode::Child& child = entry.child;
        const std::int64_t s = entry.offset;
        if (!child.isNode() || s > lo_ || s + child.length < hi_) return std::nullopt;
        path.push_back({node, index});
        if (isLeafKind(child.kind)) {
            leaf = child.node;
            eo = s;
        } else {
            if (child.node->childCount() == 0) return std::nullopt;
            node = child.node;
            offset = s;
        }
    }
    if (spansMayCloseLatex()) return std::nullopt;
    const std::int64_t oldEnd = eo + leaf->length();
    const std::int64_t newEnd = oldEnd + delta_;
    const std::int64_t ls = lineStartOld(eo);
    if (ls != eo) {
        // The element starts inside a line, after a list item's bullet: the
        // rest of that line may form or undo a tag separator, a check box or
        // a counter.
        if (eo >= lo_) return std::nullopt;
        const SV oldRest = oldSlice(eo, lineEndOld(eo));
        const std::u16string newRest = newSlice(eo, lineEndNew(eo));
        // When the element starts at the line's CR LF, the bullet's parts end
        // the line's text, and an edit between the CR and the LF puts a unit
        // after them (a check box stays one only before a blank or the
        // line's end).
        if (oldRest.starts_with(u'\r') && lo_ < lineEndOld(eo)) return std::nullopt;
        for (SV rest : {oldRest, SV(newRest)})
            if (rest.find(u"::") != SV::npos || rest.starts_with(u"[")) return std::nullopt;
    }
    if (newEnd <= eo || newEnd > newSize()) return std::nullopt;
    if (newEnd < newSize() && newAt(newEnd - 1) != u'\n') return std::nullopt;
    if (classes(oldSlice(ls, oldEnd)) != classes(newSlice(ls, newEnd))) return std::nullopt;
    auto g = OrgParser::reparseElement(leaf->kind(), newSlice(eo, newEnd), tree.settings());
    if (!g) return std::nullopt;
    return OrgTree(replacingInTree(tree, path, std::move(*g)), tree.sharedSettings());
}

std::optional<ReparseContext::ParsedBody>
ReparseContext::parseBody(SV text, const std::shared_ptr<const OrgSettings>& settings,
                          std::unordered_map<std::u16string, GreenNodePtr> rows) const {
    Parser p = Parser::withSettings(text, settings);
    p.reusableRows = std::move(rows);
    const auto count = static_cast<std::int64_t>(p.lines.size());
    p.builder.start(SyntaxKind::zerothSection);
    while (p.i < count) {
        if (p.info[static_cast<std::size_t>(p.i)].cls.is(Kind::heading)) break;
        p.element(count, std::nullopt);
    }
    if (p.i != count) return std::nullopt;
    p.builder.finish();
    ParsedBody out;
    for (std::int64_t k = 0; k < count; ++k) {
        const auto kind = p.info[static_cast<std::size_t>(k)].cls.kind;
        if ((kind == Kind::blockBegin || kind == Kind::drawerBegin || kind == Kind::latexBegin ||
             kind == Kind::dynamicBegin) &&
            !p.blockEnds.contains(k))
            out.unmatchedBegin = true;
    }
    const GreenNodePtr root = p.builder.takeRoot();
    for (const auto c : root->children()) out.elements.push_back(elementOf(c));
    return out;
}

bool ReparseContext::regionLinesAllow(const std::vector<ClassifiedLine>& oldLines,
                                      const std::vector<ClassifiedLine>& newLines) const {
    // Inline tasks look for their END line up to the next heading, past any
    // region: a span that makes or unmakes an inline task or its END line
    // goes to the section strategy.
    for (const auto* lines : {&oldLines, &newLines})
        for (const auto& l : *lines)
            if (l.cls.is(Kind::heading) || l.cls.is(Kind::inlineTask) || l.cls.is(Kind::inlineTaskEnd))
                return false;
    if (spansMayCloseLatex()) return false;
    for (const auto& l : newLines)
        if (l.cls.is(Kind::heading) || l.cls.is(Kind::blockEnd) || l.cls.is(Kind::dynamicEnd) ||
            l.cls.is(Kind::drawerEnd))
            return false;
    return true;
}

std::optional<std::pair<const GreenNode*, std::int64_t>> ReparseContext::regionContainer(const OrgTree& tree,
                                                                                         Path& path) const {
    // The container: the innermost section (or the zeroth section) that
    // holds every edited line. Lines typed after the last line feed belong
    // to the section that ends the text.
    const bool atEnd = ls_ > 0 && ls_ == oldSize();
    const std::int64_t probe = atEnd ? ls_ - 1 : ls_;
    const std::int64_t m = atEnd ? oldSize() : std::max(oldSpanEnd(), ls_ + 1);
    const GreenNode* container = nullptr;
    std::int64_t containerOffset = 0;
    {
        const GreenNode* node = tree.green().get();
        std::int64_t offset = 0;
        for (;;) {
            const auto found = childEndingAfter(tree, node, offset, probe);
            if (!found) break;
            const auto& [index, entry] = *found;
            const GreenNode::Child& child = entry.child;
            const std::int64_t s = entry.offset;
            if (!child.isNode() || s > probe ||
                (child.kind != SyntaxKind::zerothSection && child.kind != SyntaxKind::section) || s + child.length < m)
                break;
            path.push_back({node, index});
            node = child.node;
            offset = s;
            container = node;
            containerOffset = s;
        }
    }
    if (!container) return std::nullopt;
    return std::make_pair(container, containerOffset);
}

SectionParts ReparseContext::sectionParts(const OrgTree&, const GreenNode* container,
                                          std::int64_t containerOffset) const {
    // Head (heading, planning, property drawer), body, subsections.
    SectionParts out;
    out.container = container;
    out.offset = containerOffset;
    std::size_t skipped = 0;
    std::int64_t headEnd = containerOffset;
    for (const auto c : container->children()) {
        if (!c.isNode() || (c.kind != SyntaxKind::heading && c.kind != SyntaxKind::planning &&
                            c.kind != SyntaxKind::propertyDrawer))
            break;
        ++skipped;
        headEnd += c.length;
    }
    out.headEnd = headEnd;
    // The subsections come last: the first of them is found from the end.
    const std::size_t total = container->childCount();
    std::size_t bodyLimit = total, k = total;
    std::int64_t at = containerOffset + container->length();
    out.bodyEnd = at;
    container->forEachChildFromEnd([&](const GreenNode::Child& c) {
        if (k == skipped || (c.isNode() && c.kind != SyntaxKind::section)) return false;
        --k;
        at -= c.length;
        if (c.isNode()) {
            bodyLimit = k;
            out.bodyEnd = at;
        }
        return true;
    });
    out.skipped = skipped;
    out.n = bodyLimit - skipped;
    return out;
}

std::optional<std::size_t> ReparseContext::regionStartIndex(const SectionParts& parts) const {
    auto body = [&](std::size_t k) { return parts.body(k); };
    // The region starts at the element before the edited one.
    const std::size_t after = parts.firstAfter(std::max(parts.headEnd, ls_ - 1));
    if (after == 0) return std::nullopt;
    const std::optional<std::size_t> k = after - 1;
    std::optional<std::size_t> k1;
    for (std::size_t e = *k + 1; e-- > 0;)
        if (body(e).child.isNode()) {
            k1 = e;
            break;
        }
    std::size_t start = 0;
    if (k1)
        for (std::size_t e = *k1; e-- > 0;)
            if (body(e).child.isNode()) {
                start = e;
                break;
            }
    // A table ends at its last row or formula line unless the line after it
    // becomes one, and nothing after it reads its lines: the region starts
    // after a table that ends before the edited lines, so that a line typed
    // below a table of a million rows does not parse the table again. A
    // block or a drawer ends at its end line whatever follows (an edit that
    // gives its begin line another end is one whose pairing the checks
    // before the strategies compare), so a line typed below a block of
    // megabytes does not parse the block again either. Before the first
    // heading a drawer may hold the file's properties, which the region
    // strategy checks from where it starts: such drawers are parsed again.
    const bool zeroth = parts.container->kind() == SyntaxKind::zerothSection;
    for (; start < parts.n && body(start).end() <= ls_; ++start) {
        const Entry e = body(start);
        if (e.isNode(SyntaxKind::table)) {
            if (e.end() == ls_ && !newSpanClasses().empty()) {
                const auto& cls = newSpanClasses().front().cls;
                if (cls.is(Kind::tableRow) || cls.is(Kind::keyword)) break;
            }
            continue;
        }
        if (!e.isNode(SyntaxKind::block) && !e.isNode(SyntaxKind::dynamicBlock) &&
            !e.isNode(SyntaxKind::latexEnvironment) && (zeroth || !e.isNode(SyntaxKind::drawer)))
            break;
    }
    return start;
}

bool ReparseContext::zerothMayHoldFileDrawer(const SectionParts& parts, std::int64_t regionStart,
                                             const std::vector<ClassifiedLine>& oldLines,
                                             const std::vector<ClassifiedLine>& newLines) const {
    // Before the first heading a ":PROPERTIES:" drawer that follows only
    // blank and comment lines holds the file's properties, which the
    // body parse below cannot tell: leave every stretch that holds or
    // may make one to the wider strategies.
    if (const auto from = parts.container->childEndingAfter(regionStart - parts.offset))
        for (auto it = from->at; it != parts.container->children().end(); ++it) {
            const auto c = *it;
            if (c.isNode() && (c.kind == SyntaxKind::propertyDrawer ||
                               (c.kind == SyntaxKind::drawer && opensProperties(*c.node, alphabetical_))))
                return true;
        }
    for (const auto* lines : {&oldLines, &newLines})
        for (const auto& l : *lines)
            if (l.cls.is(Kind::drawerBegin) && toUpperFull(l.cls.name) == u"PROPERTIES") return true;
    return false;
}

std::optional<OrgTree> ReparseContext::reparseBodyFrom(const OrgTree& tree, const Path& path,
                                                       const GreenNode* container, const SectionParts& parts,
                                                       std::size_t start, std::int64_t regionStart,
                                                       const std::optional<ListSplit>& split) const {
    const std::size_t skipped = parts.skipped;
    const std::size_t n = parts.n;
    const std::int64_t bodyEnd = parts.bodyEnd;
    auto body = [&](std::size_t k) { return parts.body(k); };

    std::size_t p = parts.firstAfter(hi_);

    for (int attempt = 0; attempt < 8; ++attempt) {
        std::int64_t f = bodyEnd, b = bodyEnd;
        std::size_t last = n - 1; // the last entry whose table rows may be re-used
        if (p < n) {
            b = body(p).offset;
            std::optional<std::size_t> j;
            for (std::size_t e = p; e < n; ++e)
                if (body(e).child.isNode()) {
                    j = e;
                    break;
                }
            if (j) {
                f = body(*j).end();
                last = *j;
            }
        }
        std::unordered_map<std::u16string, GreenNodePtr> rows;
        auto it = container->locate(skipped + start)->at;
        for (std::size_t e = start; e <= last; ++e, ++it) {
            const auto c = *it;
            if (!c.isNode() || c.kind != SyntaxKind::table) continue;
            for (const auto row : c.node->children())
                if (row.isNode() && row.kind == SyntaxKind::tableRow)
                    rows.insert_or_assign(row.node->text(), GreenNodePtr(row.node));
        }
        auto parsed = parseBody(newSlice(regionStart, f + delta_), tree.sharedSettings(), std::move(rows));
        if (!parsed) return std::nullopt;
        if (parsed->unmatchedBegin && f < bodyEnd) {
            p = n;
            continue;
        }
        const std::int64_t want = b + delta_ - regionStart;
        std::int64_t total = 0;
        std::size_t taken = 0;
        while (taken < parsed->elements.size() && total < want) total += parsed->elements[taken++].length();
        if (total != want) {
            if (p < n) {
                ++p;
                continue;
            }
            return std::nullopt;
        }
        if (container->childCount() - (p - start) + taken == 0) return std::nullopt;
        Elements with;
        std::size_t e0 = 0;
        if (split) {
            // The list's items before the split, then the items parsed again.
            if (taken == 0 || !parsed->elements[0].isNode() || parsed->elements[0].node()->kind() != SyntaxKind::plainList)
                return std::nullopt;
            const GreenNode& list = *body(start).child.node;
            Elements items;
            for (const auto c : parsed->elements[0].node()->children()) items.push_back(elementOf(c));
            with.push_back(list.replacingChildren(split->item, list.childCount(), items));
            e0 = 1;
        }
        for (std::size_t e = e0; e < taken; ++e) with.push_back(parsed->elements[e]);
        return OrgTree(replacingInTree(tree, path, container->replacingChildren(skipped + start, skipped + p, with)),
                       tree.sharedSettings());
    }
    return std::nullopt;
}

std::optional<OrgTree> ReparseContext::reparseRegion(const OrgTree& tree) const {
    const auto& oldLines = oldSpanClasses();
    const auto& newLines = newSpanClasses();
    if (!regionLinesAllow(oldLines, newLines)) return std::nullopt;

    Path path;
    const auto found = regionContainer(tree, path);
    if (!found) return std::nullopt;
    const auto [container, containerOffset] = *found;
    const bool zeroth = container->kind() == SyntaxKind::zerothSection;

    const SectionParts parts = sectionParts(tree, container, containerOffset);
    const std::int64_t g = zeroth ? parts.headEnd : lineEndOld(parts.headEnd);
    if (ls_ < g || hi_ > parts.bodyEnd || parts.n == 0) return std::nullopt;

    const auto start = regionStartIndex(parts);
    if (!start) return std::nullopt;
    const auto split = listSplit(parts, *start);
    const std::int64_t regionStart =
        split ? split->offset : *start < parts.n ? parts.body(*start).offset : parts.bodyEnd;

    if (zeroth && zerothMayHoldFileDrawer(parts, regionStart, oldLines, newLines)) return std::nullopt;

    if (pairCrosses(tree, regionStart)) return std::nullopt;

    if (split)
        if (auto t = reparseItems(tree, path, container, parts, *split)) return t;
    // A split at a list's first item starts where the region would anyway;
    // without it the body parse takes whatever the new lines make there.
    return reparseBodyFrom(tree, path, container, parts, split ? split->element : *start, regionStart,
                           split && split->item > 0 ? split : std::nullopt);
}

// Whether the first edited line is a heading before and after the edit, at
// the same level: the heading steps below keep its section.
bool ReparseContext::headingKeepsItsLevel() const {
    const auto& oldLines = oldSpanClasses();
    const auto& newLines = newSpanClasses();
    return !oldLines.empty() && !newLines.empty() && oldLines[0].cls.is(Kind::heading) &&
           newLines[0].cls.is(Kind::heading) && oldLines[0].cls.level == newLines[0].cls.level;
}

// The section whose heading line is the first edited line, with the way down
// to it and where it starts; none when an edit may close a LaTeX environment
// or no section starts there.
std::optional<ReparseContext::HeadingSection> ReparseContext::editedHeadingSection(const OrgTree& tree) const {
    if (spansMayCloseLatex()) return std::nullopt;
    HeadingSection section{{}, tree.green().get(), 0};
    for (;;) {
        const auto found = childEndingAfter(tree, section.node, section.offset, ls_);
        if (!found) return std::nullopt;
        const auto& [index, entry] = *found;
        if (!entry.isNode(SyntaxKind::section) || entry.offset > ls_) return std::nullopt;
        section.path.push_back({section.node, index});
        section.node = entry.child.node;
        section.offset = entry.offset;
        if (section.offset == ls_) return section;
    }
}

// Return or BackSpace at the end of a heading line: the edited lines are the
// heading line and blank lines before and after the edit, and the heading
// keeps its level. Blank lines are tokens of the section that no element
// takes in, and the element after them starts where it did: the section
// keeps every child after the edited lines, however long its body. Only a
// planning line or a property drawer, which count as such right below the
// heading alone, may change with the blank lines between, and then the
// section strategy parses the section again.
std::optional<OrgTree> ReparseContext::reparseHeadingLine(const OrgTree& tree) const {
    if (!headingKeepsItsLevel()) return std::nullopt;
    if (laterSpanLineIs([](const ClassifiedLine& l) { return !l.cls.is(Kind::blank); })) return std::nullopt;
    const auto& oldLines = oldSpanClasses();
    const auto& newLines = newSpanClasses();
    const auto section = editedHeadingSection(tree);
    if (!section) return std::nullopt;
    Path path = section->path;
    const GreenNode* node = section->node;
    std::int64_t offset = section->offset;
    // Its heading and the blank line tokens after it are the edited lines.
    const std::int64_t spanEnd = oldSpanEnd();
    std::size_t taken = 0;
    std::int64_t at = offset;
    std::optional<GreenNode::Child> after;
    for (const auto c : node->children()) {
        if (at >= spanEnd) {
            after = c;
            break;
        }
        if (taken == 0 ? !c.isNode() || c.kind != SyntaxKind::heading : c.isNode()) return std::nullopt;
        at += c.length;
        ++taken;
    }
    if (at != spanEnd) return std::nullopt;
    if (after && after->isNode() && (after->kind == SyntaxKind::planning || after->kind == SyntaxKind::propertyDrawer) &&
        newLines.size() > 1)
        return std::nullopt;
    if (after && oldLines.size() > 1 && newLines.size() == 1) {
        const auto next = classes(oldSlice(spanEnd, lineEndOld(spanEnd)));
        if (!next.empty() && (next[0].cls.is(Kind::planning) || opensPropertiesLine(next[0]))) return std::nullopt;
    }

    const std::u16string text = newSlice(ls_, newSpanEnd());
    const GreenNodePtr alone = Parser::withSettings(text, tree.sharedSettings()).run().green();
    if (alone->childCount() != 1 || !alone->childAt(0).isNode() || alone->childAt(0).kind != SyntaxKind::section)
        return std::nullopt;
    const GreenNode& made = *alone->childAt(0).node;
    Elements with;
    for (const auto c : made.children()) {
        if (with.empty() ? !c.isNode() || c.kind != SyntaxKind::heading : c.isNode()) return std::nullopt;
        with.push_back(elementOf(c));
    }
    return OrgTree(replacingInTree(tree, path, node->replacingChildren(0, taken, with)), tree.sharedSettings());
}

// A drawer or block of the old text at `at`, `length` units long, as its
// first and last lines alone, when the first begins a pair and the last ends
// one. The lines above such an element read of it only its first line and
// whether that pairs (a paragraph or a list ends there or takes it in), and
// the edit leaves its pairing as it was (else the heading steps are not
// tried): so lines parsed over these two end where they would over the whole
// element, however long its body.
std::optional<std::u16string> ReparseContext::pairedEnds(SyntaxKind kind, std::int64_t at, std::int64_t length) const {
    using K = LineClass::Kind;
    const auto pair = [kind]() -> std::optional<std::pair<K, K>> {
        switch (kind) {
        case SyntaxKind::drawer: return std::pair{K::drawerBegin, K::drawerEnd};
        case SyntaxKind::block: return std::pair{K::blockBegin, K::blockEnd};
        case SyntaxKind::dynamicBlock: return std::pair{K::dynamicBegin, K::dynamicEnd};
        case SyntaxKind::latexEnvironment: return std::pair{K::latexBegin, K::latexEnd};
        default: return std::nullopt;
        }
    }();
    if (!pair || length <= 0) return std::nullopt;
    const std::int64_t firstEnd = lineEndOld(at);
    const std::int64_t lastStart = lineStartOld(at + length - 1);
    if (lastStart < firstEnd || at + length > oldSize()) return std::nullopt;
    const SV first = oldSlice(at, firstEnd), lastLine = oldSlice(lastStart, at + length);
    const auto a = classes(first), z = classes(lastLine);
    if (a.size() != 1 || z.size() != 1 || !a[0].cls.is(pair->first) || !z[0].cls.is(pair->second)) return std::nullopt;
    std::u16string out(first);
    out += lastLine;
    return out;
}

// A heading line edited into itself and more lines, none a heading (Return
// in the middle of a heading, or lines typed or removed right below it),
// keeping its level. The new lines may join the body's first elements, so
// the section is parsed from its heading through the first old element
// after the edited lines: the parse must end an element exactly where that
// one starts (the boundary), and every child from there on is kept. When it
// does not, the next element is tried. A subsection is a boundary without
// being parsed: a heading line starts a section whatever comes before it.
// A boundary is never an element whose first line is a planning line or
// opens a property drawer, which the heading may take in once the lines
// between are gone. A drawer or block boundary is first tried over its
// first and last lines alone (see pairedEnds), so that one over a huge body
// is not parsed again.
std::optional<OrgTree> ReparseContext::reparseHeadingAndFirstElements(const OrgTree& tree) const {
    if (!headingKeepsItsLevel()) return std::nullopt;
    if (laterSpanLineIs([](const ClassifiedLine& l) { return l.cls.is(Kind::heading); })) return std::nullopt;
    const auto section = editedHeadingSection(tree);
    if (!section) return std::nullopt;
    Path path = section->path;
    const GreenNode* node = section->node;
    std::int64_t offset = section->offset;
    if (node->childCount() == 0 || !node->childAt(0).isNode() || node->childAt(0).kind != SyntaxKind::heading)
        return std::nullopt;
    const std::int64_t sectionEnd = offset + node->length();
    const std::int64_t spanEnd = oldSpanEnd();
    if (spanEnd > sectionEnd) return std::nullopt;

    std::size_t index = 0;
    std::int64_t at = offset;
    auto it = node->children().begin();
    const auto end = node->children().end();
    // Steps to the next child that may serve as the boundary.
    const auto nextBoundary = [&] {
        for (; it != end; at += (*it).length, ++it, ++index) {
            const auto c = *it;
            if (at < spanEnd || !c.isNode() || c.kind == SyntaxKind::heading) continue;
            if (c.kind == SyntaxKind::section) return;
            const auto first = classes(oldSlice(at, lineEndOld(at)));
            if (!first.empty() && (first[0].cls.is(Kind::planning) || opensPropertiesLine(first[0]))) continue;
            return;
        }
    };
    nextBoundary();
    // The parse's heading and the children after it that fill exactly the
    // new text up to `want` units past the heading's start; the child after
    // them in `next`.
    const auto headingUpTo = [](const GreenNode& alone, std::int64_t want,
                                std::optional<GreenNode::Child>* next) -> std::optional<Elements> {
        if (alone.childCount() != 1 || !alone.childAt(0).isNode() || alone.childAt(0).kind != SyntaxKind::section)
            return std::nullopt;
        Elements with;
        std::int64_t total = 0;
        for (const auto c : alone.childAt(0).node->children()) {
            if (total >= want || (c.isNode() && c.kind == SyntaxKind::section)) {
                if (next) *next = c;
                break;
            }
            total += c.length;
            with.push_back(elementOf(c));
        }
        if (total != want || with.empty() || !with[0].isNode() || with[0].node()->kind() != SyntaxKind::heading)
            return std::nullopt;
        return with;
    };
    // When the boundary moves to the section's end right after a parse that
    // reached it, that parse answers again: a huge last element is parsed once.
    GreenNodePtr alone;
    std::int64_t parsedTo = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const bool last = it == end;
        const bool section = !last && (*it).kind == SyntaxKind::section;
        if (!last && !section)
            if (const auto ends = pairedEnds((*it).kind, at, (*it).length)) {
                const GreenNodePtr over =
                    Parser::withSettings(newSlice(ls_, at + delta_) + *ends, tree.sharedSettings()).run().green();
                std::optional<GreenNode::Child> next;
                // The lines above end where the old element starts, and its
                // lines make one element of its kind again there.
                if (auto with = headingUpTo(*over, at + delta_ - ls_, &next))
                    if (next && next->isNode() && next->kind == (*it).kind &&
                        next->length == static_cast<std::int64_t>(ends->size()))
                        return OrgTree(replacingInTree(tree, path, node->replacingChildren(0, index, *with)),
                                       tree.sharedSettings());
            }
        const std::int64_t f = last ? sectionEnd : section ? at : at + (*it).length;
        // A boundary that ends the section is taken from the parse with the
        // rest, which then frees nothing it made.
        const std::int64_t b = f == sectionEnd ? sectionEnd : at;
        if (f != parsedTo) {
            alone = Parser::withSettings(newSlice(ls_, f + delta_), tree.sharedSettings()).run().green();
            parsedTo = f;
        }
        if (alone->childCount() != 1 || !alone->childAt(0).isNode() || alone->childAt(0).kind != SyntaxKind::section)
            return std::nullopt;
        if (auto with = headingUpTo(*alone, b + delta_ - ls_, nullptr))
            return OrgTree(replacingInTree(tree, path,
                                           node->replacingChildren(0, b == sectionEnd ? node->childCount() : index, *with)),
                           tree.sharedSettings());
        if (last) return std::nullopt;
        at += (*it).length;
        ++it;
        ++index;
        nextBoundary();
    }
    return std::nullopt;
}

} // namespace Reparse

namespace OrgParser {

std::optional<GreenNodePtr> reparseElement(SyntaxKind kind, std::u16string_view text, const OrgSettings& settings) {
    Parser p = Parser::withSettings(text, settings);
    const auto count = static_cast<std::int64_t>(p.lines.size());
    if (count == 0) return std::nullopt;
    // A wrapping node keeps whatever the step makes, so that a step that
    // makes anything but exactly one node of the kind is seen and declined.
    p.builder.start(SyntaxKind::document);
    switch (kind) {
    case SyntaxKind::heading:
        if (count != 1) return std::nullopt;
        p.headingLine(p.lines[0]);
        p.i = 1;
        break;
    case SyntaxKind::planning:
    case SyntaxKind::nodeProperty:
    case SyntaxKind::clock:
    case SyntaxKind::keyword:
    case SyntaxKind::affiliatedKeyword:
    case SyntaxKind::horizontalRule:
        if (count != 1) return std::nullopt;
        p.single(kind);
        break;
    case SyntaxKind::tableRow:
        if (count != 1) return std::nullopt;
        p.tableRow();
        break;
    case SyntaxKind::paragraph: p.paragraph(count, std::nullopt); break;
    case SyntaxKind::block:
    case SyntaxKind::comment:
    case SyntaxKind::fixedWidth:
    case SyntaxKind::footnoteDefinition: p.element(count, std::nullopt); break;
    default: return std::nullopt;
    }
    if (p.i != count) return std::nullopt;
    p.builder.finish();
    const GreenNodePtr root = p.builder.takeRoot();
    if (!root || root->childCount() != 1) return std::nullopt;
    const auto only = root->childAt(0);
    if (!only.isNode() || only.kind != kind) return std::nullopt;
    return GreenNodePtr(only.node);
}

namespace {

using Reparse::OldText;
using Reparse::ReparseContext;

// A line feed that comes to follow a lone carriage return (typed after it,
// or the units between them removed), or a carriage return that comes to
// precede a line feed, makes the two one line ending, and units typed
// between the two of a line ending part them. The steps read line
// endings from the old text's lines, where the carriage return was text:
// the edit is widened to take in the unit it pairs with, so that they see
// the line ending made.
std::optional<TextEdit> pairingLineEnds(const OldText& oldText, const TextEdit& edit) {
    const auto length = static_cast<std::int64_t>(oldText.size());
    const std::u16string& r = edit.replacement;
    const char16_t before = edit.range.start > 0 ? oldText[static_cast<std::size_t>(edit.range.start - 1)] : u'\0';
    const char16_t after = edit.range.end < length ? oldText[static_cast<std::size_t>(edit.range.end)] : u'\0';
    const char16_t first = r.empty() ? after : r.front();
    const char16_t last = r.empty() ? before : r.back();
    // Units typed between the two of a line ending part them: the edit
    // takes in both.
    const bool front = before == u'\r' && (first == u'\n' || after == u'\n');
    const bool back = after == u'\n' && (last == u'\r' || before == u'\r');
    if (!front && !back) return std::nullopt;
    TextEdit widened = edit;
    if (front) {
        --widened.range.start;
        widened.replacement.insert(widened.replacement.begin(), u'\r');
    }
    if (back) {
        ++widened.range.end;
        widened.replacement.push_back(u'\n');
    }
    return widened;
}

OrgTree reparseOld(const OrgTree& tree, const OldText& oldText, const TextEdit& edit, const OrgSettings& defaults) {
    const auto length = static_cast<std::int64_t>(oldText.size());
    if (edit.range.start < 0 || edit.range.start > edit.range.end || edit.range.end > length)
        throw std::out_of_range("A text edit reaches outside the text.");
    const std::optional<TextEdit> paired = pairingLineEnds(oldText, edit);
    const ReparseContext context(oldText, paired ? *paired : edit, defaults.listAllowAlphabetical);
    if (auto t = context.reparseInline(tree)) return std::move(*t);
    if (auto t = context.reparseObject(tree)) return std::move(*t);
    if (auto t = context.reparseLineStretch(tree)) return std::move(*t);
    if (auto t = context.reparseMarkupTail(tree)) return std::move(*t);
    if (auto t = context.reparseParagraphEnd(tree)) return std::move(*t);
    if (auto t = context.reparseItemParagraphEnd(tree)) return std::move(*t);
    if (auto t = context.reparseParagraphBreak(tree)) return std::move(*t);
    if (!context.touchesSettings(tree)) {
        if (!context.reachesPastItsLines(tree)) {
            if (auto t = context.reparseParagraphLines(tree)) return std::move(*t);
            if (auto t = context.reparseBodyLines(tree)) return std::move(*t);
            if (auto t = context.reparseElement(tree)) return std::move(*t);
            if (auto t = context.reparseTableRows(tree)) return std::move(*t);
            if (auto t = context.reparseRegion(tree)) return std::move(*t);
            if (auto t = context.reparseHeadingLine(tree)) return std::move(*t);
            if (auto t = context.reparseHeadingAndFirstElements(tree)) return std::move(*t);
        }
        if (auto t = context.reparseSections(tree)) return std::move(*t);
    }
    return OrgParser::parse(oldText.applied(edit), defaults);
}

} // namespace

OrgTree reparse(const OrgTree& tree, std::u16string_view oldText, const TextEdit& edit, const OrgSettings& defaults) {
    return reparseOld(tree, OldText(oldText), edit, defaults);
}

OrgTree reparse(const OrgTree& tree, const ChunkedText& oldText, const TextEdit& edit, const OrgSettings& defaults) {
    return reparseOld(tree, OldText(oldText), edit, defaults);
}

} // namespace OrgParser

} // namespace quivane
