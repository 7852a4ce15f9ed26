#include "OrgPresentation/Styles/Presentation.h"

#include <algorithm>
#include <mutex>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Syntax/Wrappers.h"
#include "OrgPresentation/Display/OutlineWalk.h"

namespace quivane::Presentation {

namespace {

using K = SyntaxKind;
using R = StyleRole::Kind;

// One child of a green node with its absolute start.
struct Placed {
    GreenNode::Child child;
    std::int64_t start;
    std::int64_t end() const { return start + child.length; }
};

template <typename F>
void forEachChild(const GreenNode& node, std::int64_t offset, F&& f) {
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        f(Placed{c, at});
        at += c.length;
    }
}

std::int64_t headingLevel(const GreenNode& heading) {
    for (const auto c : heading.children())
        if (!c.isNode() && c.kind == K::stars) return c.length;
    return 1;
}

std::optional<StyleRole> roleOfKind(const GreenNode& node) {
    switch (node.kind()) {
    case K::heading: return StyleRole::heading(headingLevel(node));
    case K::planning:
    case K::propertyDrawer:
    case K::drawer:
    case K::clock: return R::metadata;
    case K::table:
    case K::tableEl: return R::table;
    case K::block:
    case K::dynamicBlock:
    case K::fixedWidth: return R::block;
    case K::keyword:
    case K::affiliatedKeyword: return R::keyword;
    case K::comment: return R::comment;
    case K::horizontalRule: return R::rule;
    case K::footnoteDefinition:
    case K::footnoteReference: return R::footnote;
    case K::latexEnvironment:
    case K::latexFragment: return R::latex;
    case K::diarySexp:
    case K::timestamp: return R::timestamp;
    case K::itemTag:
    case K::bold: return R::bold;
    case K::italic: return R::italic;
    case K::underline: return R::underline;
    case K::strikeThrough: return R::strikeThrough;
    case K::verbatim: return R::verbatim;
    case K::code: return R::code;
    case K::link:
    case K::citation: return R::link;
    case K::statisticsCookie: return R::cookie;
    case K::target:
    case K::radioTarget: return R::target;
    case K::macro: return R::macro;
    case K::inlineSourceBlock:
    case K::exportSnippet:
    case K::inlineBabelCall: return R::inlineSource;
    default: return std::nullopt;
    }
}

// The opening and closing lines of a block: its first and last own tokens of
// kind text, with their text (`closed` when they are two tokens). Found from
// either end, so a block of hundreds of thousands of lines is not walked.
struct BlockLines {
    std::optional<Placed> first, last;
    bool closed = false;
};

BlockLines blockLines(const GreenNode& node, std::int64_t offset) {
    BlockLines lines;
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        if (!c.isNode() && c.kind == K::text) {
            lines.first = Placed{c, at};
            break;
        }
        at += c.length;
    }
    if (!lines.first) return lines;
    std::int64_t end = offset + node.length();
    node.forEachChildFromEnd([&](const GreenNode::Child& c) {
        end -= c.length;
        if (c.isNode() || c.kind != K::text) return true;
        lines.last = Placed{c, end};
        return false;
    });
    lines.closed = lines.last->start != lines.first->start;
    return lines;
}

// The code of a source block, from after its opening line's break to its
// closing line, with the language word of the opening line.
struct SourceCode {
    std::u16string_view language; // inside the block's green node
    std::int64_t start = 0;       // where the code starts in the document
    std::u16string code;
};

// Nothing when the code is longer than `longest`: it is not copied.
std::optional<SourceCode> sourceCodeOf(const GreenNode& node, std::int64_t offset, const BlockLines& lines,
                                       std::size_t longest) {
    if (!lines.closed) return std::nullopt;
    static const std::optional<Regex> opener = Regex::tryCompile(u"^[ \\t]*#\\+(?i:begin_src)[ \\t]+(\\S+)");
    if (!opener) return std::nullopt;
    const std::u16string_view openLine = lines.first->child.text;
    std::optional<Regex::Match> match;
    try {
        match = opener->search(openLine);
    } catch (const RegexError&) {
        return std::nullopt;
    }
    if (!match || !match->matched(1)) return std::nullopt;
    SourceCode source;
    source.language = match->group(openLine, 1);
    const std::int64_t start = lines.first->end() + 1;
    const std::int64_t end = lines.last->start;
    if (start >= end || static_cast<std::size_t>(end - start) > longest) return std::nullopt;
    source.start = start;
    source.code.reserve(static_cast<std::size_t>(end - start));
    forEachChild(node, offset, [&](const Placed& p) {
        if (p.child.isNode() || p.end() <= start || p.start >= end) return;
        const std::int64_t from = std::max(start, p.start), to = std::min(end, p.end());
        source.code.append(
            p.child.text.substr(static_cast<std::size_t>(from - p.start), static_cast<std::size_t>(to - from)));
    });
    return source;
}

// The code tokens as runs shifted into document offsets.
void appendCodeRuns(std::int64_t start, const std::vector<CodeHighlight>& found, std::vector<StyleRun>& runs) {
    for (const CodeHighlight& h : found)
        runs.push_back({{start + h.range.start, start + h.range.end}, StyleRole::syntax(h.category)});
}

std::vector<StyleRun> sourceRunsOf(const GreenNode& node, std::int64_t offset, const BlockLines& lines,
                                   CodeHighlighter& highlighter) {
    const auto source = sourceCodeOf(node, offset, lines, highlighter.longestColoured());
    if (!source) return {};
    std::vector<StyleRun> runs;
    appendCodeRuns(source->start, highlighter.highlights(source->language, source->code), runs);
    return runs;
}

// A source block met by the walk, coloured once the walk is over: its code
// runs go in before the run at index `at`.
struct PendingCode {
    std::size_t at = 0;
    SourceCode source;
};

void ownTokenRuns(const GreenNode& node, std::int64_t offset, const OrgSettings& settings,
                  const CodeHighlighter* highlighter, std::vector<PendingCode>* pending, std::vector<StyleRun>& runs) {
    switch (node.kind()) {
    case K::heading:
        forEachChild(node, offset, [&](const Placed& p) {
            if (p.child.isNode()) return;
            const TextRange r{p.start, p.end()};
            switch (p.child.kind) {
            case K::stars:
                // All stars but the last, which stays visible when leading stars are hidden.
                if (r.length() >= 2) runs.push_back({{r.start, r.end - 1}, R::leadingStars});
                break;
            case K::todoKeyword: runs.push_back({r, settings.isDone(p.child.text) ? R::done : R::todo}); break;
            case K::priority: runs.push_back({r, R::priority}); break;
            case K::tags: runs.push_back({r, R::tags}); break;
            default: break;
            }
        });
        break;
    case K::block:
    case K::dynamicBlock: {
        const BlockLines lines = blockLines(node, offset);
        if (lines.first) runs.push_back({{lines.first->start, lines.first->end()}, R::blockDelimiter});
        if (lines.closed) runs.push_back({{lines.last->start, lines.last->end()}, R::blockDelimiter});
        if (pending && highlighter)
            if (auto source = sourceCodeOf(node, offset, lines, highlighter->longestColoured()))
                pending->push_back({runs.size(), std::move(*source)});
        break;
    }
    case K::bold:
    case K::italic:
    case K::underline:
    case K::strikeThrough:
    case K::verbatim:
    case K::code:
        forEachChild(node, offset, [&](const Placed& p) {
            if (!p.child.isNode() && p.child.kind == K::marker) runs.push_back({{p.start, p.end()}, R::markup});
        });
        break;
    case K::link: {
        // The path of a described link is drawn like its brackets.
        bool described = false;
        for (const auto c : node.children())
            if (c.isNode() && c.kind == K::linkDescription) described = true;
        forEachChild(node, offset, [&](const Placed& p) {
            if (p.child.isNode()) return;
            if (p.child.kind == K::marker || (described && p.child.kind == K::linkPath))
                runs.push_back({{p.start, p.end()}, R::linkMarkup});
        });
        break;
    }
    default: break;
    }
}

// The part of a block's code that a walk over `range` styles, in the code's
// own units; none when the range covers all of it (or is empty: a walk of
// one node, which colours all of its code).
std::optional<TextRange> codeWithin(const SourceCode& source, TextRange range) {
    if (range.empty()) return std::nullopt;
    const auto size = static_cast<std::int64_t>(source.code.size());
    const std::int64_t from = std::max<std::int64_t>(range.start - source.start, 0);
    const std::int64_t to = std::min<std::int64_t>(range.end - source.start, size);
    if (from == 0 && to == size) return std::nullopt;
    if (from >= to) return TextRange{0, 0};
    return TextRange{from, to};
}

// Puts the code runs of the pending blocks in their places, all blocks
// coloured by one call so that the highlighter may share out the work. Only
// the runs that meet `range` are asked for: the walk's callers style no more.
void insertCodeRuns(std::vector<PendingCode>& pending, TextRange range, CodeHighlighter& highlighter,
                    std::vector<StyleRun>& runs) {
    if (pending.empty()) return;
    std::vector<CodeRequest> requests;
    requests.reserve(pending.size());
    for (const PendingCode& p : pending)
        requests.push_back({p.source.language, p.source.code, codeWithin(p.source, range)});
    const auto found = highlighter.highlightAll(requests);
    std::size_t added = 0;
    for (std::size_t i = 0; i < pending.size() && i < found.size(); ++i) added += found[i].size();
    if (added == 0) return;
    std::vector<StyleRun> merged;
    merged.reserve(runs.size() + added);
    std::size_t from = 0;
    for (std::size_t i = 0; i < pending.size() && i < found.size(); ++i) {
        merged.insert(merged.end(), runs.begin() + static_cast<std::ptrdiff_t>(from),
                      runs.begin() + static_cast<std::ptrdiff_t>(pending[i].at));
        from = pending[i].at;
        appendCodeRuns(pending[i].source.start, found[i], merged);
    }
    merged.insert(merged.end(), runs.begin() + static_cast<std::ptrdiff_t>(from), runs.end());
    runs = std::move(merged);
}

} // namespace

std::optional<StyleRole> roleOf(const SyntaxNode& node) { return roleOfKind(*node.green()); }

void visit(const SyntaxNode& node, TextRange range, const OrgSettings& settings, CodeHighlighter* highlighter,
           std::vector<StyleRun>& runs) {
    // Pre-order over green nodes with an explicit stack: children are pushed
    // last first. The view `node` keeps the tree alive meanwhile.
    struct Item {
        const GreenNode* node;
        std::int64_t offset;
    };
    std::vector<Item> stack{{node.green().get(), node.offset()}};
    std::vector<Item> children;
    std::vector<PendingCode> pending;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const GreenNode& g = *item.node;
        if (auto role = roleOfKind(g)) runs.push_back({{item.offset, item.offset + g.length()}, *role});
        ownTokenRuns(g, item.offset, settings, highlighter, highlighter ? &pending : nullptr, runs);
        if (range.empty()) continue;
        children.clear();
        detail::forEachChildMeeting(g, item.offset, range,
                                    [&](const GreenNode* child, std::int64_t start) { children.push_back({child, start}); });
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    if (highlighter) insertCodeRuns(pending, range, *highlighter, runs);
}

std::vector<StyleRun> styles(const OrgTree& tree, TextRange range, CodeHighlighter* highlighter) {
    std::vector<StyleRun> runs;
    visit(tree.root(), range, tree.settings(), highlighter, runs);
    return runs;
}

std::vector<StyleRun> sourceRuns(const SyntaxNode& block, CodeHighlighter& highlighter) {
    const GreenNode& g = *block.green();
    return sourceRunsOf(g, block.offset(), blockLines(g, block.offset()), highlighter);
}

void collectIndents(const OrgTree& tree, TextRange range, std::vector<IndentRun>& runs) {
    walkOutline(
        tree,
        [&](const OutlineSection& s) {
            runs.push_back({{s.headingStart, s.headingEnd}, 0, s.level + 1});
            if (s.bodyEnd > s.headingEnd) runs.push_back({{s.headingEnd, s.bodyEnd}, s.level + 1, s.level + 1});
        },
        range);
}

std::vector<IndentRun> indents(const OrgTree& tree, TextRange range) {
    std::vector<IndentRun> runs;
    if (range.empty()) return runs;
    collectIndents(tree, range, runs);
    return runs;
}

namespace {

struct Frame {
    const GreenNode* node;
    std::int64_t offset;
};

// Walks green nodes in document pre-order without recursion, from `first`.
// `f(frame)` is called for every node the walk reaches (for `first` only if
// `visitFirst`) and says whether to descend into it; `admit(kind)` says
// which child nodes the walk reaches at all.
template <typename Admit, typename F>
void walkGreenFrom(Frame first, bool visitFirst, Admit&& admit, F&& f) {
    std::vector<Frame> stack{first};
    bool skip = !visitFirst;
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (!skip && !f(frame)) continue;
        skip = false;
        const auto mark = stack.size();
        std::int64_t at = frame.offset;
        for (const auto child : frame.node->children()) {
            const std::int64_t start = at;
            at += child.length;
            if (child.isNode() && admit(child.kind)) stack.push_back({child.node, start});
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
}

// The same over the whole tree, below its root.
template <typename Admit, typename F>
void walkGreen(const OrgTree& tree, Admit&& admit, F&& f) {
    walkGreenFrom({tree.green().get(), 0}, false, admit, f);
}

bool admitsShading(SyntaxKind kind) {
    switch (kind) {
    case K::heading:
    case K::planning:
    case K::propertyDrawer:
    case K::drawer:
    case K::paragraph:
    case K::table:
    case K::keyword:
    case K::comment:
        return false;
    default:
        return !isInlineObjectKind(kind);
    }
}

// How many units of white space end a node's text, read from its last
// tokens back: a block of megabytes is not copied to find its end. White
// space in the Unicode sense is all in the first plane, so code units can be
// tested one by one.
std::int64_t trailingWhiteSpace(const GreenNode& node) {
    std::int64_t count = 0;
    bool stopped = false;
    const auto from = [&](const GreenNode& n, const auto& self) -> void {
        n.forEachChildFromEnd([&](const GreenNode::Child& c) {
            if (c.isNode()) {
                self(*c.node, self);
                return !stopped;
            }
            for (std::size_t i = c.text.size(); i-- > 0;) {
                const char16_t u = c.text[i];
                if ((u >= 0xD800 && u <= 0xDFFF) || !isWhiteSpaceScalar(u)) {
                    stopped = true;
                    return false;
                }
                ++count;
            }
            return true;
        });
    };
    from(node, from);
    return count;
}

// The shaded blocks of one top-level part of the document, from its start.
std::vector<TextRange> shadedBlocksOf(const GreenNode* part) {
    std::vector<TextRange> out;
    walkGreenFrom({part, 0}, true, admitsShading, [&](const Frame& f) {
        const SyntaxKind kind = f.node->kind();
        if (kind != K::block && kind != K::dynamicBlock && kind != K::fixedWidth) return true;
        out.push_back({f.offset, f.offset + f.node->length() - trailingWhiteSpace(*f.node)});
        return false;
    });
    return out;
}

// The shaded blocks of a group of the root's top-level parts (see
// GreenNode::forEachGroup), from the group's start.
std::vector<TextRange> shadedBlocksOfGroup(const GreenNode* group) {
    std::vector<TextRange> out;
    std::int64_t at = 0;
    for (const auto child : group->children()) {
        const std::int64_t start = at;
        at += child.length;
        if (!child.isNode() || !admitsShading(child.kind)) continue;
        for (const TextRange& r : shadedBlocksOf(child.node)) out.push_back({start + r.start, start + r.end});
    }
    return out;
}

// The last answer, by the top-level parts of the document it was made
// from: the parts an edit left alone are shared by the next tree, so only
// the changed ones are walked again. The parts are kept in text order, and
// a new tree's parts are matched against them in that order, so that a tree
// of thousands of parts costs one pass with no lookups or allocations per
// part. A root that holds its parts in groups is kept by its groups, which
// an edit makes again just as it does a part: an entry for each of the
// millions of headings of a 200 MB file held some 70 MB for an answer that
// was often empty.
struct ShadedCache {
    struct Part {
        GreenNodePtr node; // held, so that a new node can never reuse its address
        std::vector<TextRange> ranges; // from the part's own start
    };
    std::mutex lock;
    GreenNodePtr root;
    std::vector<TextRange> ranges;
    std::vector<Part> parts;
};

// How far ahead of the last match an unchanged part is looked for: an edit
// replaces, adds or removes a few parts, which shifts the rest by as many.
constexpr std::size_t shadedLookAhead = 16;

} // namespace

std::vector<TextRange> shadedBlocks(const OrgTree& tree) {
    static ShadedCache cache;
    std::lock_guard guard(cache.lock);
    if (cache.root && cache.root.sameNode(tree.green())) return cache.ranges;
    std::vector<TextRange> ranges;
    std::vector<ShadedCache::Part> parts;
    parts.reserve(cache.parts.size());
    std::size_t next = 0; // the first old part not taken yet
    const auto take = [&](const GreenNode* node, std::int64_t start, auto&& blocksOf) {
        std::size_t found = next;
        const std::size_t last = std::min(cache.parts.size(), next + shadedLookAhead);
        while (found < last && cache.parts[found].node.get() != node) ++found;
        if (found < last) {
            parts.push_back(std::move(cache.parts[found]));
            next = found + 1;
        } else {
            parts.push_back({GreenNodePtr(node), blocksOf(node)});
        }
        for (const TextRange& r : parts.back().ranges)
            ranges.push_back({start + r.start, start + r.end});
    };
    const GreenNode& root = *tree.green();
    std::int64_t at = 0;
    const bool grouped = root.forEachGroup([&](const GreenNode& group) {
        const std::int64_t start = at;
        at += group.length();
        take(&group, start, shadedBlocksOfGroup);
    });
    if (!grouped) {
        for (const auto child : root.children()) {
            const std::int64_t start = at;
            at += child.length;
            if (child.isNode() && admitsShading(child.kind)) take(child.node, start, shadedBlocksOf);
        }
    }
    cache.parts = std::move(parts);
    cache.ranges = std::move(ranges);
    cache.root = tree.green();
    return cache.ranges;
}

ShadedNear shadedBlocksNear(const OrgTree& tree, TextRange range) {
    ShadedNear near;
    const std::vector<SyntaxNode> parts = tree.root().childrenOverlapping(range);
    if (parts.empty()) {
        near.span = range;
        return near;
    }
    near.span = {parts.front().range().start, parts.back().range().end};
    for (const SyntaxNode& part : parts) {
        if (!admitsShading(part.kind())) continue;
        const std::int64_t start = part.range().start;
        for (const TextRange& r : shadedBlocksOf(part.green().get()))
            near.blocks.push_back({start + r.start, start + r.end});
    }
    return near;
}

namespace {

// The folded headings' ranges of the sections from `first` (`first` itself
// only if `visitFirst`), in document order.
template <typename Folded, typename BodyFolded, typename Out>
void foldRanges(Frame first, bool visitFirst, Folded&& folded, BodyFolded&& bodyFolded, Out& out) {
    walkGreenFrom(
        first, visitFirst, [](SyntaxKind kind) { return kind == K::section; },
        [&](const Frame& f) {
            // The section's heading and the start of its first sub-section.
            std::optional<std::int64_t> headingEnd, firstSub;
            std::int64_t at = f.offset;
            for (const auto part : f.node->children()) {
                const std::int64_t start = at;
                at += part.length;
                if (!part.isNode()) continue;
                if (part.kind == K::heading && !headingEnd) headingEnd = at;
                if (part.kind == K::section && !firstSub) firstSub = start;
            }
            if (!headingEnd) return false;
            if (folded(f.offset)) {
                if (at > *headingEnd) out.push_back({*headingEnd, at});
                return false; // its sub-sections are inside that range
            }
            if (bodyFolded(f.offset)) {
                const std::int64_t bodyEnd = firstSub.value_or(at);
                if (bodyEnd > *headingEnd) out.push_back({*headingEnd, bodyEnd});
            }
            return true;
        });
}

// The fold ranges with the wrappers' ranges: sorted, a range nested in an earlier one dropped.
std::vector<TextRange> withWrappers(std::vector<TextRange> out, const std::vector<TextRange>& wrapperRanges) {
    if (wrapperRanges.empty()) return out;
    const auto before = [](const TextRange& a, const TextRange& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    // The fold ranges come in document order and the wrappers' mostly do:
    // the two are walked side by side, where a sort of a large file's
    // millions of ranges was a tenth of a global fold. The walk is made
    // twice, first only counting: an overview hides every drawer inside a
    // folded heading, and the fold ranges are then the answer themselves;
    // else the answer is made at its size. A list of both, and one of the
    // ranges kept grown range by range, were each as large as the answer.
    if (std::is_sorted(out.begin(), out.end(), before) &&
        std::is_sorted(wrapperRanges.begin(), wrapperRanges.end(), before)) {
        const auto walk = [&](auto&& keep) {
            std::int64_t reach = 0;
            bool any = false;
            std::size_t i = 0, j = 0;
            while (i < out.size() || j < wrapperRanges.size()) {
                // On a tie the fold range comes first, as a stable merge puts it.
                const bool fold = j == wrapperRanges.size() ||
                                  (i < out.size() && !before(wrapperRanges[j], out[i]));
                const TextRange& r = fold ? out[i++] : wrapperRanges[j++];
                if (any && r.end <= reach) continue;
                reach = r.end;
                any = true;
                keep(r, fold);
            }
        };
        std::size_t kept = 0, foldsKept = 0;
        walk([&](const TextRange&, bool fold) {
            ++kept;
            foldsKept += fold ? 1 : 0;
        });
        if (kept == foldsKept && foldsKept == out.size()) return out;
        std::vector<TextRange> made;
        LargeBuffers::reserve(made, kept);
        walk([&](const TextRange& r, bool) { made.push_back(r); });
        return made;
    }
    out.insert(out.end(), wrapperRanges.begin(), wrapperRanges.end());
    std::sort(out.begin(), out.end(), before);
    // Kept in place, over the ranges already read.
    std::size_t kept = 0;
    for (const TextRange& r : out)
        if (kept == 0 || r.end > out[kept - 1].end) out[kept++] = r;
    out.resize(kept);
    return out;
}

} // namespace

std::vector<TextRange> hiddenRangesWithWrapperRanges(const OrgTree& tree, const std::set<std::int64_t>& folds,
                                                     const std::set<std::int64_t>& bodyFolds,
                                                     std::vector<TextRange> wrapperRanges) {
    std::vector<TextRange> out;
    if (folds.empty() && bodyFolds.empty() && wrapperRanges.empty()) return out;
    if (!folds.empty() || !bodyFolds.empty())
        foldRanges(
            {tree.green().get(), 0}, false, [&](std::int64_t p) { return folds.count(p) > 0; },
            [&](std::int64_t p) { return bodyFolds.count(p) > 0; }, out);
    return withWrappers(std::move(out), wrapperRanges);
}

namespace {

// The folded headings' ranges of the top-level parts starting in [from, to),
// and of the part holding `from` too when `holding`, in document order.
template <typename Out>
void partsFoldRanges(const OrgTree& tree, std::int64_t from, std::int64_t to, bool holding,
                     const std::vector<std::int64_t>& folds, const std::vector<std::int64_t>& bodyFolds,
                     Out& out) {
    const auto among = [](const std::vector<std::int64_t>& v) {
        return [&v](std::int64_t p) { return std::binary_search(v.begin(), v.end(), p); };
    };
    // The parts before `from` are passed a group at a time.
    const auto first = tree.green()->childEndingAfter(from);
    if (!first) return;
    std::int64_t at = first->offset;
    for (auto it = first->at; it != tree.green()->children().end(); ++it) {
        const auto child = *it;
        const std::int64_t start = at;
        at += child.length;
        if (start >= to) break;
        if (start < from && !holding) continue;
        if (!child.isNode() || child.kind != K::section) continue;
        foldRanges({child.node, start}, true, among(folds), among(bodyFolds), out);
    }
}

// The units of a window from which its parts are walked side by side, and
// those a thread is given at the least: a global fold of a file of hundreds
// of megabytes walked its millions of sections on one thread.
constexpr std::size_t partsOnThreadsFrom = std::size_t{16} << 20;
constexpr std::size_t unitsPerPartsThread = std::size_t{4} << 20;

} // namespace

std::vector<TextRange> hiddenRangesIn(const OrgTree& tree, TextRange window, const std::vector<std::int64_t>& folds,
                                      const std::vector<std::int64_t>& bodyFolds,
                                      std::vector<TextRange> wrapperRanges) {
    std::vector<TextRange> out;
    if (folds.empty() && bodyFolds.empty()) return withWrappers(std::move(out), wrapperRanges);
    const auto length = static_cast<std::size_t>(std::max<std::int64_t>(window.end - window.start, 0));
    const unsigned threads = length >= partsOnThreadsFrom ? threadsForShares(length, unitsPerPartsThread, 8) : 1;
    if (threads <= 1) {
        partsFoldRanges(tree, window.start, window.end, true, folds, bodyFolds, out);
        return withWrappers(std::move(out), wrapperRanges);
    }
    // The window in stretches, a few a thread so that one long part holds up
    // no other; each part is walked by the stretch its start lies in, and
    // the ranges are joined in the stretches' order.
    const std::size_t stretches = std::size_t{threads} * 4;
    const auto bound = [&](std::size_t k) {
        return k == stretches ? window.end : window.start + static_cast<std::int64_t>(length * k / stretches);
    };
    // Each stretch writes its ranges straight into the answer, into room
    // as large as the folds among its parts' headings (a heading gives one
    // range at most), and the rooms are closed up after: ranges gathered a
    // list a stretch and then joined were held twice, tens of megabytes for
    // the overview of a file of millions of headings.
    const GreenNode& root = *tree.green();
    const auto partStartFrom = [&](std::int64_t offset, bool holding) {
        const auto part = root.childEndingAfter(offset);
        if (!part) return root.length();
        return holding || part->offset >= offset ? part->offset : part->offset + part->child().length;
    };
    const auto foldsIn = [](const std::vector<std::int64_t>& v, std::int64_t from, std::int64_t to) {
        return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), to) -
                                        std::lower_bound(v.begin(), v.end(), from));
    };
    std::vector<std::size_t> room(stretches + 1, 0);
    for (std::size_t k = 0, at = 0; k < stretches; ++k) {
        const std::int64_t from = partStartFrom(bound(k), k == 0), to = partStartFrom(bound(k + 1), false);
        room[k] = at;
        at += from < to ? foldsIn(folds, from, to) + foldsIn(bodyFolds, from, to) : 0;
        room[k + 1] = at;
    }
    LargeBuffers::reserve(out, room[stretches]); // millions in a large file: 2 MiB pages
    out.resize(room[stretches]);
    struct Room {
        TextRange* at;
        TextRange* end;
        bool overflowed = false;
        void push_back(const TextRange& r) {
            if (at == end) overflowed = true;
            else *at++ = r;
        }
    };
    std::vector<Room> rooms;
    rooms.reserve(stretches);
    for (std::size_t k = 0; k < stretches; ++k) rooms.push_back({out.data() + room[k], out.data() + room[k + 1]});
    forEachOnThreads(stretches, threads, [&](std::size_t k) {
        partsFoldRanges(tree, bound(k), bound(k + 1), k == 0, folds, bodyFolds, rooms[k]);
    });
    if (std::none_of(rooms.begin(), rooms.end(), [](const Room& r) { return r.overflowed; })) {
        TextRange* kept = out.data();
        for (std::size_t k = 0; k < stretches; ++k) {
            TextRange* const written = out.data() + room[k];
            kept = kept == written ? rooms[k].at : std::copy(written, rooms[k].at, kept);
        }
        out.resize(static_cast<std::size_t>(kept - out.data()));
        // The room of headings without a body stays unused with the list,
        // which is kept as the editor's hidden ranges: its pages go back.
        LargeBuffers::releasePages(kept, (out.capacity() - out.size()) * sizeof(TextRange));
        return withWrappers(std::move(out), wrapperRanges);
    }
    // Not reached while a heading gives at most one range; the lists a
    // stretch, as a safe answer should that change.
    out = {};
    std::vector<std::vector<TextRange>> found(stretches);
    forEachOnThreads(stretches, threads, [&](std::size_t k) {
        partsFoldRanges(tree, bound(k), bound(k + 1), k == 0, folds, bodyFolds, found[k]);
    });
    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    LargeBuffers::reserve(out, total); // millions in a large file: 2 MiB pages
    for (auto& f : found) {
        out.insert(out.end(), f.begin(), f.end());
        f = {};
    }
    return withWrappers(std::move(out), wrapperRanges);
}

std::vector<TextRange> hiddenRanges(const OrgTree& tree, const std::set<std::int64_t>& folds,
                                    const std::set<std::int64_t>& bodyFolds,
                                    const std::set<std::int64_t>& wrapperFolds) {
    std::vector<TextRange> wrappers;
    for (std::int64_t start : wrapperFolds)
        if (auto w = Wrappers::starting(start, tree)) wrappers.push_back(w->hidden);
    return hiddenRangesWithWrapperRanges(tree, folds, bodyFolds, std::move(wrappers));
}

std::vector<std::int64_t> headings(const OrgTree& tree) {
    std::vector<std::int64_t> out;
    // Headings sit in sections and inline tasks, never inside inline text.
    auto admit = [](SyntaxKind kind) {
        return !isInlineObjectKind(kind) && kind != K::paragraph && kind != K::table && kind != K::block;
    };
    walkGreen(tree, admit, [&](const Frame& f) {
        if (f.node->kind() != K::heading) return true;
        out.push_back(f.offset);
        return false;
    });
    return out;
}

} // namespace quivane::Presentation
