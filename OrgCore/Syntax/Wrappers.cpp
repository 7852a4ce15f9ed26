#include "OrgCore/Syntax/Wrappers.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Syntax/TokenWalk.h"

namespace quivane {

namespace {

bool isContainer(SyntaxKind k) {
    switch (k) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection:
    case SyntaxKind::section:
    case SyntaxKind::drawer:
    case SyntaxKind::block:
    case SyntaxKind::dynamicBlock:
    case SyntaxKind::plainList:
    case SyntaxKind::item:
    case SyntaxKind::footnoteDefinition: return true;
    default: return false;
    }
}

// Calls f(text) with the text of a node's tokens from the last towards the
// first while f returns true. A node's children are taken from its end in
// batches that double, so that the last tokens of a drawer of millions of
// lines are read without the others; an explicit stack keeps a deep node
// from reaching the call stack's limit.
template <typename F>
void forEachTokenTextFromEnd(const GreenNode& root, F&& f) {
    struct Frame {
        const GreenNode* node;
        std::vector<GreenNode::Child> batch; // from the last child back
        std::size_t next = 0;
        bool all = false; // the batch holds every child
    };
    std::vector<Frame> stack;
    stack.push_back({&root, {}});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.batch.size()) {
            if (!frame.all) {
                const std::size_t wanted = std::max<std::size_t>(8, frame.batch.size() * 2);
                frame.batch.clear();
                frame.node->forEachChildFromEnd([&](const GreenNode::Child& c) {
                    frame.batch.push_back(c);
                    return frame.batch.size() < wanted;
                });
                frame.all = frame.batch.size() < wanted;
            }
            if (frame.next == frame.batch.size()) {
                stack.pop_back();
                continue;
            }
        }
        const GreenNode::Child child = frame.batch[frame.next++];
        if (child.isNode()) {
            stack.push_back({child.node, {}});
            continue;
        }
        if (!child.text.empty() && !f(child.text)) return;
    }
}

bool blank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// Where a fold of the closing line ends, from the end of its visible text
// at `c` in the piece starting at `pieceStart`: one unit on, the closing
// line's line feed or its first trailing blank, so that the blanks after it
// stay as they were typed; a CR LF right after the text goes whole, since a
// fold ending between the CR and the LF would leave a CR LF file's closing
// line a row of its own, shown empty, and a caret moved out of the fold put
// between the two. The node's end when nothing follows `c`.
std::int64_t closingLineEnd(const std::vector<std::u16string_view>& pieces, std::size_t piece,
                            std::int64_t pieceStart, std::int64_t c) {
    std::int64_t at = pieceStart;
    bool afterCR = false; // the unit at c is a CR
    for (std::size_t k = piece; k < pieces.size(); ++k) {
        const std::u16string_view p = pieces[k];
        const std::int64_t size = static_cast<std::int64_t>(p.size());
        if (afterCR) return size > 0 && p[0] == u'\n' ? c + 2 : c + 1;
        if (c - at < size) {
            const auto i = static_cast<std::size_t>(c - at);
            if (p[i] != u'\r') return c + 1;
            if (i + 1 < p.size()) return p[i + 1] == u'\n' ? c + 2 : c + 1;
            afterCR = true;
        }
        at += size;
    }
    return afterCR ? c + 1 : at;
}

// The wrapper of a node starting at s, read from the node's own tokens.
std::optional<Wrapper> nodeWrapper(const GreenNode& n, std::int64_t s) {
    Wrapper w;
    const SyntaxKind kind = n.kind();
    if (kind == SyntaxKind::drawer || kind == SyntaxKind::propertyDrawer)
        w.kind = Wrapper::Kind::drawer;
    else if (kind == SyntaxKind::block || kind == SyntaxKind::dynamicBlock)
        w.kind = Wrapper::Kind::block;
    else
        return std::nullopt;
    // The end of the first line, read from the first tokens.
    std::int64_t f = 0;
    bool found = false;
    forEachTokenText(n, [&](std::u16string_view p) {
        const std::size_t nl = p.find(u'\n');
        if (nl == std::u16string_view::npos) {
            f += static_cast<std::int64_t>(p.size());
            return true;
        }
        f += static_cast<std::int64_t>(nl);
        found = true;
        return false;
    });
    if (!found) return std::nullopt; // a single line
    // The last tokens, back to the line feed before the last visible text:
    // the end of the visible text and the closing line lie in them, and the
    // lines before (a logbook of hundreds of megabytes) are never read.
    std::vector<std::u16string_view> pieces;
    bool visible = false;
    forEachTokenTextFromEnd(n, [&](std::u16string_view p) {
        pieces.push_back(p);
        std::size_t i = p.size();
        if (!visible) {
            while (i > 0 && blank(p[i - 1]))
                --i;
            if (i == 0) return true;
            visible = true;
        }
        return p.substr(0, i).rfind(u'\n') == std::u16string_view::npos;
    });
    std::reverse(pieces.begin(), pieces.end());
    const std::int64_t l = n.length();
    // The end of the visible text: trailing blanks and line ends left out.
    std::int64_t c = l;
    std::size_t last = pieces.size(); // the piece holding unit c - 1, counted from the end
    std::int64_t lastStart = l;
    for (; last > 0; --last) {
        const std::u16string_view p = pieces[last - 1];
        lastStart -= static_cast<std::int64_t>(p.size());
        std::size_t i = p.size();
        while (i > 0 && blank(p[i - 1]))
            --i;
        c = lastStart + static_cast<std::int64_t>(i);
        if (i > 0) break;
    }
    if (f >= c) return std::nullopt; // a single line
    // The start of the closing line: after the last line feed before c.
    std::int64_t close = 0;
    std::int64_t end = lastStart;
    for (std::size_t k = last; k > 0; --k) {
        std::u16string_view p = pieces[k - 1];
        if (k != last) end -= static_cast<std::int64_t>(p.size());
        const std::int64_t limit = std::min<std::int64_t>(c - end, static_cast<std::int64_t>(p.size()));
        const std::size_t nl = p.substr(0, static_cast<std::size_t>(limit)).rfind(u'\n');
        if (nl != std::u16string_view::npos) {
            close = end + static_cast<std::int64_t>(nl) + 1;
            break;
        }
    }
    w.start = s;
    w.closeLine = s + close;
    w.hidden = {s + f + 1, s + closingLineEnd(pieces, last - 1, lastStart, c)};
    return w;
}

// The walk down to an offset from a node at `offset`: the first child whose
// end is past it, while that child is a node that does not start after the
// offset.
template <typename Visit>
void walkFrom(const GreenNode* node, std::int64_t offset, std::int64_t o, Visit&& visit) {
    for (;;) {
        const GreenNode* next = nullptr;
        const auto found = node->childEndingAfter(o - offset);
        if (!found) return;
        const std::int64_t s = offset + found->offset;
        if (const auto c = found->child(); c.isNode() && s <= o) next = c.node;
        if (!next) return;
        if (!visit(*next, s)) return;
        if (next->childCount() == 0) return;
        node = next;
        offset = s;
    }
}

template <typename Visit>
void walkTo(std::int64_t o, const OrgTree& tree, Visit&& visit) {
    walkFrom(tree.green().get(), 0, o, visit);
}

// What `starting` looks for in a node the walk reached at `s`.
struct StartingAt {
    std::int64_t offset;
    std::optional<Wrapper>& found;
    bool operator()(const GreenNode& n, std::int64_t s) const {
        if (s == offset) found = nodeWrapper(n, s);
        return !found;
    }
};

// The wrappers of the children from `begin` to `end`, the first at
// `offset`, and of everything below them: depth first, parent before
// children, without recursion (each entry is a container and the offset of
// its next child).
void collectWrappers(GreenNode::Iterator begin, GreenNode::Iterator end, std::int64_t offset,
                     const std::function<bool(const Wrapper&)>& keep, std::vector<Wrapper>& out) {
    struct Frame {
        GreenNode::Iterator it, end;
        std::int64_t offset;
    };
    std::vector<Frame> stack{{begin, end, offset}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.end) {
            stack.pop_back();
            continue;
        }
        const auto c = *f.it;
        const std::int64_t at = f.offset;
        ++f.it;
        f.offset += c.length;
        if (!c.isNode()) continue;
        if (auto w = nodeWrapper(*c.node, at); w && (!keep || keep(*w))) out.push_back(*w);
        if (isContainer(c.kind)) {
            const auto children = c.node->children();
            stack.push_back({children.begin(), children.end(), at});
        }
    }
}

// The units of text from which the wrappers are found side by side, and
// those a thread is given at the least: walking every drawer and block of a
// file of hundreds of megabytes on one thread was the longest part of
// readying its first screen.
constexpr std::size_t wrappersOnThreadsFrom = std::size_t{16} << 20;
constexpr std::size_t unitsPerWrappersThread = std::size_t{4} << 20;

} // namespace

namespace Wrappers {

std::vector<Wrapper> all(const OrgTree& tree) { return all(tree, nullptr); }

std::vector<Wrapper> all(const OrgTree& tree, const std::function<bool(const Wrapper&)>& keep) {
    const GreenNodePtr& root = tree.green();
    const auto rootChildren = root->children();
    const auto length = static_cast<std::size_t>(root->length());
    const unsigned threads =
        length >= wrappersOnThreadsFrom ? threadsForShares(length, unitsPerWrappersThread, 8) : 1;
    if (threads <= 1) {
        std::vector<Wrapper> out;
        collectWrappers(rootChildren.begin(), rootChildren.end(), 0, keep, out);
        return out;
    }
    // Runs of whole top-level children by their place in the text, a few a
    // thread so that one long section holds up no other, joined in order:
    // the same list as one walk makes.
    const std::size_t runs = std::min<std::size_t>(root->childCount(), std::size_t{threads} * 4);
    if (runs < 2) {
        std::vector<Wrapper> out;
        collectWrappers(rootChildren.begin(), rootChildren.end(), 0, keep, out);
        return out;
    }
    // Run r starts at the first child at or past its share of the text,
    // found in one walk. Only where each run starts is kept: a list of
    // every top-level child took 48 bytes for each of a large file's
    // millions of headings, twice over while it grew.
    struct Start {
        GreenNode::Iterator it;
        std::int64_t offset;
    };
    std::vector<Start> starts;
    starts.reserve(runs + 1);
    auto it = rootChildren.begin();
    std::int64_t offset = 0;
    for (std::size_t r = 0; r < runs; ++r) {
        const auto from = static_cast<std::int64_t>(length * r / runs);
        while (it != rootChildren.end() && offset < from) {
            offset += (*it).length;
            ++it;
        }
        starts.push_back({it, offset});
    }
    starts.push_back({rootChildren.end(), offset});
    std::vector<std::vector<Wrapper>> found(runs);
    forEachOnThreads(runs, threads, [&](std::size_t r) {
        if (starts[r].it == starts[r + 1].it) return;
        collectWrappers(starts[r].it, starts[r + 1].it, starts[r].offset, keep, found[r]);
    });
    std::size_t total = 0;
    for (const auto& f : found)
        total += f.size();
    // Each run's list goes as soon as it is copied: a large document has a
    // wrapper for nearly every heading, and all the runs' lists held beside
    // the joined one raised the high-water mark of its open.
    std::vector<Wrapper> out;
    out.reserve(total);
    for (auto& f : found) {
        out.insert(out.end(), f.begin(), f.end());
        std::vector<Wrapper>().swap(f);
    }
    return out;
}

std::optional<Wrapper> starting(std::int64_t offset, const OrgTree& tree) {
    std::optional<Wrapper> found;
    walkTo(offset, tree, StartingAt{offset, found});
    return found;
}

StartingCursor::StartingCursor(const OrgTree& tree) : root_(tree.green()) {}

std::optional<Wrapper> StartingCursor::starting(std::int64_t offset) {
    const GreenNode& root = *root_;
    const auto end = root.children().end();
    if (!placed_ || offset < childStart_) {
        // The first lookup, or one behind the last: found from the root.
        const auto located = root.childEndingAfter(offset);
        if (!located) return std::nullopt;
        child_ = located->at;
        childStart_ = located->offset;
        placed_ = true;
    }
    // The first top-level child that ends past the offset, as the walk from
    // the root finds it.
    while (child_ != end && childStart_ + (*child_).length <= offset) {
        childStart_ += (*child_).length;
        ++child_;
    }
    if (child_ == end) return std::nullopt;
    const auto c = *child_;
    if (!c.isNode() || childStart_ > offset) return std::nullopt;
    std::optional<Wrapper> found;
    const StartingAt visit{offset, found};
    if (!visit(*c.node, childStart_) || c.node->childCount() == 0) return found;
    walkFrom(c.node, childStart_, offset, visit);
    return found;
}

std::optional<Wrapper> toggleable(std::int64_t offset, const OrgTree& tree) {
    std::optional<Wrapper> candidate;
    walkTo(offset, tree, [&](const GreenNode& n, std::int64_t s) {
        if (auto w = nodeWrapper(n, s))
            if (offset < w->hidden.start || (w->closeLine <= offset && offset < w->hidden.end)) candidate = w;
        return true;
    });
    return candidate;
}

} // namespace Wrappers

} // namespace quivane
