#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/ReparseLines.h"
#include "OrgCore/Syntax/GreenTree.h"

// The state of one reparse shared by the incremental parser's strategies:
// the old text, the edit, the lines it touched in the old and the new text,
// and a window of the root's children around it. Incremental.cpp holds the
// checks and the element and region strategies; ReparseSections.cpp the
// section strategies; ReparseRuns.cpp
// the strategies that splice a run of children (table rows, list items, a
// block's or drawer's body lines) into a node that keeps the rest;
// ReparseParagraph.cpp the lines of a long paragraph around an edit;
// ReparseStretch.cpp the stretch of one line's objects around an edit;
// ReparseObject.cpp one object of a paragraph around letters typed in it;
// ReparseMarkup.cpp markup typed near a paragraph's end;
// ReparseParagraphEnd.cpp a blank line typed or removed after a paragraph,
// before it, or between two of its lines.
namespace quivane::Reparse {

using namespace ReparseLines;
using Kind = LineClass::Kind;
using SV = std::u16string_view;
using Elements = std::vector<GreenElement>;

// The markers of emphases, and the units after which one may open.
constexpr auto emphasisMarkers = asciiSet(u"*/_=~+");
constexpr auto beforeEmphasis = asciiSet(u"\t\n\v\f\r -({'\"");

inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// How far the attempts at a text token's units may read: no farther than a
// bounded number of units or a blank; to the end of the line after its own
// (an emphasis marker that may open one); or with no bound (a bracket, a
// brace, "\\", "$", "@", "<", or the "call_" of an inline call, whose
// arguments' parenthesis is one). Only the units the scanner's candidate
// search stops at can read far (a marker after a blank, an opening
// punctuation or a unit above ASCII; every "_"), so the search passes over
// the rest. The first unit follows a unit not looked at, and is judged as
// if a blank came before it; a "_" fewer than four units into the token may
// end a "call" begun in the token before.
enum class Reach { bounded, nextLine, far };
Reach reachOf(SV text);

inline bool isTextToken(const GreenNode::Child& c) { return !c.isNode() && c.kind == SyntaxKind::text; }


// One child of a green node with its absolute offset.
struct Entry {
    GreenNode::Child child;
    std::int64_t offset;
    std::int64_t end() const { return offset + child.length; }
    bool isNode(SyntaxKind k) const { return child.isNode() && child.kind == k; }
};

inline std::vector<Entry> entries(const GreenNode& n, std::int64_t offset) {
    std::vector<Entry> out;
    out.reserve(n.childCount());
    for (const auto c : n.children()) {
        out.push_back({c, offset});
        offset += c.length;
    }
    return out;
}

inline GreenElement elementOf(const GreenNode::Child& c) {
    if (c.isNode()) return GreenElement(GreenNodePtr(c.node));
    return GreenElement(GreenToken(c.kind, c.text));
}

// Whether a paragraph may hold one of the units: any object in it does
// (its delimiters), and so does a text token that has one.
inline bool mayHold(const GreenNode& paragraph, const AsciiSet& units) {
    for (const auto c : paragraph.children())
        if (c.isNode() || holdsAnyOf(c.text, units)) return true;
    return false;
}

// Whether a paragraph's text outside its objects holds one of the units.
inline bool textHolds(const GreenNode& paragraph, const AsciiSet& units) {
    for (const auto c : paragraph.children())
        if (!c.isNode() && holdsAnyOf(c.text, units)) return true;
    return false;
}

// The index of the child of `node` (at `offset`) that starts at `pos`, when
// the child before it is a line feed of the node's own, so that no child
// crosses `pos`; nothing otherwise.
inline std::optional<std::size_t> lineBoundary(const GreenNode& node, std::int64_t offset, std::int64_t pos) {
    if (pos == offset) return 0;
    if (pos == offset + node.length()) return node.childCount();
    const auto at = node.childEndingAfter(pos - 1 - offset);
    if (!at) return std::nullopt;
    const auto c = at->child();
    if (c.isNode() || c.kind != SyntaxKind::newline || offset + at->offset + c.length != pos) return std::nullopt;
    return at->index + 1;
}

inline Elements childrenOf(const GreenNode& n) {
    Elements out;
    out.reserve(n.childCount());
    for (const auto c : n.children()) out.push_back(elementOf(c));
    return out;
}

// The ancestors of a node from the root down, each with the index of the
// child that leads to the node.
struct Step {
    const GreenNode* node;
    std::size_t index;
};
using Path = std::vector<Step>;

// A section's children: its head (heading, planning, property drawer), then
// its body, then its subsections. The children are read where asked for,
// passing the container's groups: a body of many elements (the text of a
// file without headings) is never copied or walked whole.
struct SectionParts {
    const GreenNode* container = nullptr;
    std::int64_t offset = 0; // the container's
    std::size_t skipped = 0; // the head's entries
    std::size_t n = 0;       // the body's entries
    std::int64_t headEnd = 0, bodyEnd = 0;
    Entry body(std::size_t k) const {
        const auto at = container->locate(skipped + k);
        return {at->child(), offset + at->offset};
    }
    // The index of the first body entry that starts after a position (n when none does).
    std::size_t firstAfter(std::int64_t pos) const {
        if (pos >= bodyEnd) return n;
        if (pos < headEnd) return 0;
        const auto at = container->childEndingAfter(pos - offset);
        return std::min(n, at->index - skipped + 1);
    }
};

inline void append(GreenBuilder& b, const GreenNode::Child& c) {
    if (c.isNode())
        b.node(GreenNodePtr(c.node));
    else
        b.token(c.kind, c.text);
}

// Rebuilds the spine above a replaced node; every sibling subtree along the
// way is shared, not copied. A node holding its children in groups (the
// root, a long section or list, a table's rows) makes again only the group
// that held the replaced one.
inline GreenNodePtr replacing(const Path& path, GreenNodePtr g) {
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        g = it->node->replacingChildren(it->index, it->index + 1, {GreenElement(std::move(g))});
    return g;
}

// The text before the edit, as one string or as chunks. The strategies read
// only the lines around the edit, so neither form is copied whole; a slice
// of the chunks is copied, and kept while the reparse reads it.
class OldText {
public:
    explicit OldText(SV flat) : flat_(flat), size_(flat.size()) {}
    explicit OldText(const ChunkedText& chunks) : chunks_(&chunks), size_(chunks.size()) {}
    std::size_t size() const { return size_; }
    char16_t operator[](std::size_t i) const { return chunks_ ? chunks_->at(i) : flat_[i]; }
    SV slice(std::size_t from, std::size_t to) const {
        if (!chunks_) return flat_.substr(from, to - from);
        copies_.push_back(chunks_->substr(from, to - from));
        return copies_.back();
    }
    void append(std::size_t from, std::size_t to, std::u16string& out) const {
        if (chunks_) chunks_->read(from, to, out);
        else out.append(flat_.substr(from, to - from));
    }
    // The first `unit` at or after `from` and before `limit`.
    std::size_t find(char16_t unit, std::size_t from, std::size_t limit = SV::npos) const {
        if (chunks_) return chunks_->find(unit, from, limit);
        return findUnit(flat_.substr(0, std::min(limit, size_)), unit, from);
    }
    std::size_t rfind(char16_t unit, std::size_t pos) const {
        return chunks_ ? chunks_->rfind(unit, pos) : flat_.rfind(unit, pos);
    }
    // The last `unit` in [floor, before), searched a chunk at a time and
    // several units at once: a walk back over a line of megabytes.
    std::size_t rfindAbove(char16_t unit, std::size_t floor, std::size_t before) const {
        while (before > floor) {
            std::size_t start = 0;
            const SV chunk = chunks_ ? chunks_->chunkAt(before - 1, start) : flat_;
            const std::size_t low = std::max(start, floor);
            const SV part = chunk.substr(low - start, before - low);
            const std::size_t k = findUnitBackward(part, unit, part.size());
            if (k != SV::npos) return low + k;
            before = low;
        }
        return SV::npos;
    }
    // Whether each of the units [from, to) is the unit `shift` before it:
    // the text repeats itself at that distance over the stretch. Compared a
    // chunk at a time, without a copy.
    bool repeatsOver(std::size_t from, std::size_t to, std::size_t shift) const {
        // Units are equal when their bytes are: memcmp compares them many
        // at a time, where a compare of the views goes unit by unit.
        const auto same = [](const char16_t* a, const char16_t* b, std::size_t n) {
            return std::memcmp(a, b, n * sizeof(char16_t)) == 0;
        };
        if (!chunks_) return from >= to || same(flat_.data() + from, flat_.data() + from - shift, to - from);
        for (std::size_t k = from; k < to;) {
            std::size_t at = 0, before = 0;
            const SV a = chunks_->chunkAt(k, at), b = chunks_->chunkAt(k - shift, before);
            const std::size_t n = std::min({to - k, at + a.size() - k, before + b.size() - (k - shift)});
            if (!same(a.data() + (k - at), b.data() + (k - shift - before), n)) return false;
            k += n;
        }
        return true;
    }
    // The whole text after the edit, for a full parse.
    std::u16string applied(const TextEdit& edit) const {
        if (!chunks_) return edit.apply(flat_);
        const auto start = static_cast<std::size_t>(edit.range.start), end = static_cast<std::size_t>(edit.range.end);
        return chunks_->replaced(start, end, edit.replacement).flat();
    }

private:
    SV flat_;
    const ChunkedText* chunks_ = nullptr;
    std::size_t size_ = 0;
    mutable std::deque<std::u16string> copies_;
};

class ReparseContext {
public:
    ReparseContext(const OldText& oldText, const TextEdit& edit, bool alphabetical)
        : oldText_(oldText), edit_(edit), alphabetical_(alphabetical), lo_(edit.range.start), hi_(edit.range.end),
          r_(static_cast<std::int64_t>(edit.replacement.size())), delta_(r_ - (hi_ - lo_)),
          ls_(lineStartOld(lo_)) {}

    bool touchesSettings(const OrgTree& tree) const;
    // Whether an edit may change what the full parse decides away from the
    // lines it touches, which the element and region strategies cannot see.
    bool reachesPastItsLines(const OrgTree& tree) const;
    std::optional<OrgTree> reparseElement(const OrgTree& tree) const;
    std::optional<OrgTree> reparseTableRows(const OrgTree& tree) const;
    std::optional<OrgTree> reparseBodyLines(const OrgTree& tree) const;
    std::optional<OrgTree> reparseInline(const OrgTree& tree) const;
    std::optional<OrgTree> reparseParagraphLines(const OrgTree& tree) const;
    std::optional<OrgTree> reparseLineStretch(const OrgTree& tree) const;
    std::optional<OrgTree> reparseObject(const OrgTree& tree) const;
    std::optional<OrgTree> reparseMarkupTail(const OrgTree& tree) const;
    std::optional<OrgTree> reparseParagraphEnd(const OrgTree& tree) const;
    std::optional<OrgTree> reparseItemParagraphEnd(const OrgTree& tree) const;
    std::optional<OrgTree> reparseParagraphBreak(const OrgTree& tree) const;
    std::optional<OrgTree> reparseRegion(const OrgTree& tree) const;
    struct HeadingSection {
        Path path;
        const GreenNode* node;
        std::int64_t offset;
    };
    bool headingKeepsItsLevel() const;
    // Whether any edited line but the first, before or after the edit, is one
    // the predicate takes.
    template <typename Pred>
    bool laterSpanLineIs(Pred pred) const {
        for (const auto* lines : {&oldSpanClasses(), &newSpanClasses()})
            for (std::size_t k = 1; k < lines->size(); ++k)
                if (pred((*lines)[k])) return true;
        return false;
    }
    std::optional<HeadingSection> editedHeadingSection(const OrgTree& tree) const;
    std::optional<OrgTree> reparseHeadingLine(const OrgTree& tree) const;
    std::optional<OrgTree> reparseHeadingAndFirstElements(const OrgTree& tree) const;
    std::optional<OrgTree> reparseSections(const OrgTree& tree) const;
    std::optional<OrgTree> demotedIntoPrevious(const OrgTree& tree, std::size_t first, const Entry& p, std::size_t o,
                                               const std::optional<Entry>& next) const;
    std::optional<OrgTree> keptSectionPrefix(const OrgTree& tree, std::size_t first, const Entry& s, std::size_t o,
                                             const std::optional<Entry>& next) const;

private:
    // The child of the innermost section that holds a position, with the
    // path of sections down to it; none when the position lies in no section.
    struct SectionChild {
        const GreenNode* container;
        std::size_t index;
        Entry entry;
    };
    std::optional<SectionChild> sectionChildAt(const OrgTree& tree, std::int64_t probe, Path& path) const;
    // The parts of the paragraph-break strategy.
    std::optional<OrgTree> splitParagraph(const OrgTree& tree) const;
    std::optional<OrgTree> joinParagraphs(const OrgTree& tree) const;
    bool startsPlainLine(std::int64_t p) const;
    // A drawer or block of the old text as its first and last lines alone.
    std::optional<std::u16string> pairedEnds(SyntaxKind kind, std::int64_t at, std::int64_t length) const;
    struct ParsedBody {
        Elements elements;
        bool unmatchedBegin = false;
    };

    std::int64_t oldSize() const { return static_cast<std::int64_t>(oldText_.size()); }
    std::int64_t newSize() const { return oldSize() + delta_; }
    char16_t oldAt(std::int64_t p) const { return oldText_[static_cast<std::size_t>(p)]; }
    // Whether the edit stands right after a "<<" or right before a ">>": a
    // radio target's name may not begin or end with a blank, so a blank
    // taken away, or a letter typed, there makes a target the document's
    // settings then know, which a step that keeps the settings cannot give.
    bool touchesTargetBrackets() const {
        return (lo_ >= 2 && oldAt(lo_ - 1) == u'<' && oldAt(lo_ - 2) == u'<') ||
               (hi_ + 1 < oldSize() && oldAt(hi_) == u'>' && oldAt(hi_ + 1) == u'>');
    }
    char16_t newAt(std::int64_t p) const {
        if (p < lo_) return oldText_[static_cast<std::size_t>(p)];
        if (p < lo_ + r_) return edit_.replacement[static_cast<std::size_t>(p - lo_)];
        return oldText_[static_cast<std::size_t>(p - delta_)];
    }
    SV oldSlice(std::int64_t a, std::int64_t b) const {
        return oldText_.slice(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    }
    // The new text from a to b, put together from the old text and the
    // replacement, so that the whole new text is never copied.
    std::u16string newSlice(std::int64_t a, std::int64_t b) const {
        std::u16string out;
        out.reserve(static_cast<std::size_t>(b - a));
        // The old text before the edit, the replacement, then the old text
        // after it (at old offsets `delta_` before the new ones).
        if (a < lo_) oldText_.append(static_cast<std::size_t>(a), static_cast<std::size_t>(std::min(b, lo_)), out);
        const std::int64_t s = std::max(a, lo_), e = std::min(b, lo_ + r_);
        if (s < e) out.append(edit_.replacement, static_cast<std::size_t>(s - lo_), static_cast<std::size_t>(e - s));
        const std::int64_t after = std::max(a, lo_ + r_);
        if (after < b) oldText_.append(static_cast<std::size_t>(after - delta_), static_cast<std::size_t>(b - delta_), out);
        return out;
    }
    std::int64_t lineStartOld(std::int64_t o) const {
        if (o <= 0) return 0;
        const std::size_t p = oldText_.rfind(u'\n', static_cast<std::size_t>(o - 1));
        return p == SV::npos ? 0 : static_cast<std::int64_t>(p) + 1;
    }
    std::int64_t lineEndOld(std::int64_t o) const {
        const std::size_t p = oldText_.find(u'\n', static_cast<std::size_t>(o));
        return p == SV::npos ? oldSize() : static_cast<std::int64_t>(p) + 1;
    }
    std::int64_t lineEndNew(std::int64_t o) const {
        if (o < lo_) {
            const std::size_t p = oldText_.find(u'\n', static_cast<std::size_t>(o), static_cast<std::size_t>(lo_));
            if (p != SV::npos) return static_cast<std::int64_t>(p) + 1;
        }
        if (o < lo_ + r_) {
            const std::size_t p = SV(edit_.replacement).find(u'\n', static_cast<std::size_t>(std::max(o - lo_, std::int64_t(0))));
            if (p != SV::npos) return lo_ + static_cast<std::int64_t>(p) + 1;
        }
        const std::size_t p = oldText_.find(u'\n', static_cast<std::size_t>(std::max(o - delta_, hi_)));
        return p == SV::npos ? newSize() : static_cast<std::int64_t>(p) + delta_ + 1;
    }
    std::vector<ClassifiedLine> classes(SV piece) const {
        std::vector<ClassifiedLine> out;
        for (const auto& l : splitRawLines(piece)) out.push_back(classifyLine(l, alphabetical_));
        return out;
    }
    std::int64_t oldSpanEnd() const { return lineEndOld(hi_); }
    // Any line ending in "\end{name}" closes an open LaTeX environment above
    // it, however far up: a span that holds one may change elements that no
    // local strategy looks at.
    // Asked by several strategies in turn, of spans that may be megabytes:
    // told once.
    bool spansMayCloseLatex() const {
        if (!mayCloseLatex_)
            mayCloseLatex_ = oldSlice(ls_, oldSpanEnd()).find(u"\\end{") != SV::npos ||
                             newSpanText().find(u"\\end{") != SV::npos;
        return *mayCloseLatex_;
    }
    std::int64_t newSpanEnd() const { return lineEndNew(lo_ + r_); }
    const std::vector<ClassifiedLine>& oldSpanClasses() const {
        if (!oldSpanClasses_) oldSpanClasses_ = classes(oldSlice(ls_, oldSpanEnd()));
        return *oldSpanClasses_;
    }
    const std::vector<ClassifiedLine>& newSpanClasses() const {
        if (!newSpanClasses_) newSpanClasses_ = classes(newSpanText());
        return *newSpanClasses_;
    }
    // The new text of the edited lines, [ls_, newSpanEnd()), made once: the
    // checks before a strategy and the strategy itself each read it, and
    // after an edit of every row of a large table it is megabytes.
    const std::u16string& newSpanText() const {
        if (!newSpanText_) newSpanText_ = newSlice(ls_, newSpanEnd());
        return *newSpanText_;
    }
    mutable std::optional<std::vector<ClassifiedLine>> oldSpanClasses_, newSpanClasses_;
    mutable std::optional<std::u16string> newSpanText_;
    mutable std::optional<bool> mayCloseLatex_;

    bool settingsStayTheSame(const OrgTree& tree) const;
    // The stretch of old text from the last heading line before the edited
    // lines (or the text's start) to the first heading line after them (or
    // the text's end). Begin and end lines pair only inside it.
    std::pair<std::int64_t, std::int64_t> headingStretch(const OrgTree& tree) const;
    bool pairingStaysTheSame(const OrgTree& tree) const;
    bool pairCrosses(const OrgTree& tree, std::int64_t at) const;
    bool gridRunsMayChange() const;
    bool fileDrawerMayChange() const;

    // A window of the root's children around the edit, read at most once per
    // reparse and only as far as needed: a large document has thousands of
    // top-level sections, and each read of a child's header is a cache miss.
    // The window starts where it is first asked for, found by passing whole
    // groups of sections, and grows forward.
    void startRootWindow(const GreenNode& root, const GreenNode::Located& at) const {
        rootStarted_ = true;
        rootBase_ = at.index;
        rootBaseOffset_ = at.offset;
        rootEntries_.clear();
        rootNext_ = at.at;
        rootEnd_ = root.children().end();
        rootOffset_ = at.offset;
    }
    bool readRootEntry() const {
        if (rootNext_ == rootEnd_) return false;
        const auto c = *rootNext_;
        ++rootNext_;
        rootEntries_.push_back({c, rootOffset_});
        rootOffset_ += c.length;
        return true;
    }
    // The root's child at an index, read when first asked for; nothing past the last.
    std::optional<Entry> rootEntryAt(const OrgTree& tree, std::size_t index) const {
        if (!rootStarted_ || index < rootBase_) {
            const auto at = tree.green()->locate(index);
            if (!at) return std::nullopt;
            startRootWindow(*tree.green(), *at);
        }
        while (rootEntries_.size() <= index - rootBase_)
            if (!readRootEntry()) return std::nullopt;
        return rootEntries_[index - rootBase_];
    }
    // The first of the root's children that ends after a position, with its index.
    std::optional<std::pair<std::size_t, Entry>> rootChildEndingAfter(const OrgTree& tree, std::int64_t pos) const {
        // Every child before the window ends where the window starts.
        if (!rootStarted_ || pos < rootBaseOffset_) {
            const auto at = tree.green()->childEndingAfter(pos);
            if (!at) return std::nullopt;
            startRootWindow(*tree.green(), *at);
        }
        while (rootEntries_.empty() || rootEntries_.back().end() <= pos)
            if (!readRootEntry()) break;
        const auto it = std::partition_point(rootEntries_.begin(), rootEntries_.end(),
                                             [&](const Entry& e) { return e.end() <= pos; });
        if (it == rootEntries_.end()) return std::nullopt;
        return std::make_pair(rootBase_ + static_cast<std::size_t>(it - rootEntries_.begin()), *it);
    }
    // The root with its children from `from` up to `to` (or the end) replaced.
    GreenNodePtr replacingRootChildren(const OrgTree& tree, std::size_t from, std::optional<std::size_t> to,
                                       const Elements& with) const {
        const GreenNode& root = *tree.green();
        return root.replacingChildren(from, to ? *to : root.childCount(), with);
    }
    GreenNodePtr replacingInTree(const OrgTree&, const Path& path, GreenNodePtr g) const {
        return replacing(path, std::move(g));
    }
    // The first child of a node (at an offset) that ends after a position,
    // with its index; among the root's children, from the window.
    std::optional<std::pair<std::size_t, Entry>> childEndingAfter(const OrgTree& tree, const GreenNode* node,
                                                                  std::int64_t offset, std::int64_t pos) const {
        if (node == tree.green().get()) return rootChildEndingAfter(tree, pos);
        const auto found = node->childEndingAfter(pos - offset);
        if (!found) return std::nullopt;
        return std::make_pair(found->index, Entry{found->child(), offset + found->offset});
    }
    // The paragraph that holds the whole edit, found by descending through
    // the children that end after `probe`, with the path down to it and
    // whether only sections lie above it; none when no one paragraph holds
    // the edit.
    struct HeldParagraph {
        const GreenNode* node;
        std::int64_t offset;
        bool inSection;
    };
    std::optional<HeldParagraph> paragraphHoldingEdit(const OrgTree& tree, std::int64_t probe, Path& path) const;
    std::optional<ParsedBody> parseBody(SV text, const std::shared_ptr<const OrgSettings>& settings,
                                        std::unordered_map<std::u16string, GreenNodePtr> rows) const;

    // The parts of the region strategy, in the order it takes them.
    bool regionLinesAllow(const std::vector<ClassifiedLine>& oldLines,
                          const std::vector<ClassifiedLine>& newLines) const;
    std::optional<std::pair<const GreenNode*, std::int64_t>> regionContainer(const OrgTree& tree, Path& path) const;
    SectionParts sectionParts(const OrgTree& tree, const GreenNode* container, std::int64_t containerOffset) const;
    std::optional<std::size_t> regionStartIndex(const SectionParts& parts) const;
    bool zerothMayHoldFileDrawer(const SectionParts& parts, std::int64_t regionStart,
                                 const std::vector<ClassifiedLine>& oldLines,
                                 const std::vector<ClassifiedLine>& newLines) const;
    // Where a region inside a long list starts: at an item of the list that
    // is one of the body's elements, so that the items before it are kept.
    struct ListSplit {
        std::size_t element; // the list's index in the body
        std::size_t item;    // the first item parsed again
        std::int64_t offset; // where that item starts
    };
    std::optional<ListSplit> listSplit(const SectionParts& parts, std::size_t start) const;
    std::optional<OrgTree> reparseItems(const OrgTree& tree, const Path& path, const GreenNode* container,
                                        const SectionParts& parts, const ListSplit& split) const;
    std::optional<OrgTree> reparseBodyFrom(const OrgTree& tree, const Path& path, const GreenNode* container,
                                           const SectionParts& parts, std::size_t start, std::int64_t regionStart,
                                           const std::optional<ListSplit>& split = std::nullopt) const;

    const OldText& oldText_;
    const TextEdit& edit_;
    bool alphabetical_;
    std::int64_t lo_, hi_, r_, delta_, ls_;
    mutable std::vector<Entry> rootEntries_; // the root's children from index rootBase_
    mutable bool rootStarted_ = false;
    mutable std::size_t rootBase_ = 0;
    mutable std::int64_t rootBaseOffset_ = 0;
    mutable GreenNode::Iterator rootNext_, rootEnd_;
    mutable std::int64_t rootOffset_ = 0;
};

} // namespace quivane::Reparse
