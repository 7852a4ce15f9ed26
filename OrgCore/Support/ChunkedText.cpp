#include "OrgCore/Support/ChunkedText.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/TextSearch.h"

namespace quivane {

// A leaf holds a chunk of the text; an inner node holds its children, all of
// one height, so that every leaf lies at the same depth.
struct ChunkedText::Node {
    std::size_t size = 0;
    // How many line feeds the node holds: a search for the end or the start
    // of a line of megabytes passes the nodes that hold none whole, instead
    // of reading every unit of the line at each key typed in it.
    std::size_t lineFeeds = 0;
    std::u16string_view chunk;     // a leaf's units: in `own`, or in `shared`
    std::u16string own;
    SharedUnits shared;
    std::vector<NodePtr> children; // an inner node's; empty for a leaf
    bool isLeaf() const { return children.empty(); }
};

namespace {

using Node = ChunkedText::Node;
using NodePtr = ChunkedText::NodePtr;
using Nodes = std::vector<NodePtr>;

// Chunks are made half full, so that typing in one place fills a chunk for
// a while before it splits; an edit that leaves a chunk short joins it to a
// neighbour. A chunk's string, its units and the terminating unit, fills
// exactly 4 or 8 KB at the made and the most sizes: allocators hand out
// blocks of such sizes, and a chunk of 2,048 units (4,098 bytes) took a
// block of 5 KB, so that a large file's chunks held a quarter more than its
// text.
constexpr std::size_t leafMost = 4095;
constexpr std::size_t leafFill = 2047;
constexpr std::size_t leafFew = 512;
constexpr std::size_t innerMost = 32;
constexpr std::size_t innerFill = innerMost / 2;

NodePtr leaf(std::u16string chunk) {
    auto n = std::make_shared<Node>();
    n->size = chunk.size();
    n->lineFeeds = static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), u'\n'));
    // The view is taken once the string is in place: a short one lives
    // inside the string itself.
    n->own = std::move(chunk);
    n->chunk = n->own;
    return n;
}

// A leaf of the units [at, at + size) of shared units, without a copy.
NodePtr sharedLeaf(const SharedUnits& units, std::size_t at, std::size_t size) {
    auto n = std::make_shared<Node>();
    n->chunk = std::u16string_view(*units).substr(at, size);
    n->size = n->chunk.size();
    n->lineFeeds = static_cast<std::size_t>(std::count(n->chunk.begin(), n->chunk.end(), u'\n'));
    n->shared = units;
    return n;
}

NodePtr inner(Nodes children) {
    auto n = std::make_shared<Node>();
    for (const auto& c : children) {
        n->size += c->size;
        n->lineFeeds += c->lineFeeds;
    }
    n->children = std::move(children);
    return n;
}

// The units of each of the leaves that hold a non-empty text of `units`:
// at most leafFill, and about equal.
std::size_t leafUnits(std::size_t units) {
    const std::size_t count = (units + leafFill - 1) / leafFill;
    return (units + count - 1) / count;
}

// Leaves holding `text`, each of at most leafFill units and of about equal
// size; none for an empty text.
void appendLeaves(std::u16string_view text, Nodes& out) {
    if (text.empty()) return;
    const std::size_t each = leafUnits(text.size());
    for (std::size_t at = 0; at < text.size(); at += each)
        out.push_back(leaf(std::u16string(text.substr(at, each))));
}

// From this size on, a whole text's leaves are made side by side on the
// process's workers: alone, the copy of a file of hundreds of megabytes
// took a third of a second of its opening.
constexpr std::size_t leavesOnThreadsFrom = std::size_t{16} << 20;
constexpr std::size_t leavesPerShare = 512;

// The leaves of a whole text, as appendLeaves makes them, on several
// threads for a large one; views into `shared` when it is given (it then
// holds `text`).
Nodes wholeLeaves(std::u16string_view text, const SharedUnits* shared) {
    const std::size_t each = leafUnits(text.size());
    Nodes leaves((text.size() + each - 1) / each);
    auto make = [&](std::size_t k) {
        leaves[k] = shared ? sharedLeaf(*shared, k * each, each) : leaf(std::u16string(text.substr(k * each, each)));
    };
    if (text.size() < leavesOnThreadsFrom) {
        for (std::size_t k = 0; k < leaves.size(); ++k) make(k);
        return leaves;
    }
    const std::size_t shares = (leaves.size() + leavesPerShare - 1) / leavesPerShare;
    forEachOnThreads(shares, threadsForShares(leaves.size(), leavesPerShare, 8), [&](std::size_t share) {
        const std::size_t end = std::min(leaves.size(), (share + 1) * leavesPerShare);
        for (std::size_t k = share * leavesPerShare; k < end; ++k) make(k);
    });
    return leaves;
}

// Nodes one level up holding `nodes` in order, each with at most innerMost
// children and about equal counts; none for no nodes.
Nodes grouped(Nodes nodes) {
    Nodes out;
    if (nodes.empty()) return out;
    if (nodes.size() <= innerMost) {
        out.push_back(inner(std::move(nodes)));
        return out;
    }
    const std::size_t count = (nodes.size() + innerFill - 1) / innerFill;
    const std::size_t each = (nodes.size() + count - 1) / count;
    for (std::size_t at = 0; at < nodes.size(); at += each) {
        const auto end = nodes.begin() + static_cast<std::ptrdiff_t>(std::min(nodes.size(), at + each));
        out.push_back(inner(Nodes(nodes.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    return out;
}

// One node over nodes of one height, made by grouping them level by level.
NodePtr rooted(Nodes nodes) {
    if (nodes.empty()) return nullptr;
    while (nodes.size() > 1) nodes = grouped(std::move(nodes));
    NodePtr root = std::move(nodes.front());
    // A root with one child is that child: the tree grows shorter as it shrinks.
    while (!root->isLeaf() && root->children.size() == 1) root = root->children.front();
    return root;
}

// Joins short leaves in [from, to) of `nodes` with a neighbour while the two
// fit in one leaf, so that edits that cut chunks do not leave many small ones.
void joinShortLeaves(Nodes& nodes, std::size_t from, std::size_t to) {
    std::size_t k = from > 0 ? from - 1 : 0;
    to = std::min(to + 1, nodes.size());
    while (k + 1 < to && k + 1 < nodes.size()) {
        const Node& a = *nodes[k];
        const Node& b = *nodes[k + 1];
        if (!a.isLeaf() || !b.isLeaf() || (a.size >= leafFew && b.size >= leafFew) ||
            a.size + b.size > leafMost) {
            ++k;
            continue;
        }
        std::u16string joined;
        joined.reserve(a.size + b.size);
        joined += a.chunk;
        joined += b.chunk;
        nodes[k] = leaf(std::move(joined));
        nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        --to;
    }
}

// The nodes, of the height of `n`, that hold the text of `n` with [from, to)
// (offsets within it) replaced by `replacement`.
Nodes edited(const Node& n, std::size_t from, std::size_t to, std::u16string_view replacement) {
    Nodes out;
    if (n.isLeaf()) {
        std::u16string text;
        text.reserve(n.size - (to - from) + replacement.size());
        text.append(n.chunk, 0, from);
        text.append(replacement);
        text.append(n.chunk, to, std::u16string::npos);
        if (text.size() <= leafMost) {
            if (!text.empty()) out.push_back(leaf(std::move(text)));
        } else {
            appendLeaves(text, out);
        }
        return out;
    }
    // The first child the edit touches holds `from` (the last child for an
    // edit at the very end); the last holds the unit before `to`.
    const auto& kids = n.children;
    std::size_t first = 0, offset = 0;
    while (first + 1 < kids.size() && from >= offset + kids[first]->size) offset += kids[first++]->size;
    const std::size_t firstOffset = offset;
    std::size_t last = first;
    while (last + 1 < kids.size() && to > offset + kids[last]->size) offset += kids[last++]->size;
    const std::size_t lastOffset = offset;

    out.reserve(kids.size() + 4);
    out.insert(out.end(), kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(first));
    const std::size_t changedFrom = out.size();
    const auto put = [&](Nodes made) { out.insert(out.end(), made.begin(), made.end()); };
    if (first == last) {
        put(edited(*kids[first], from - firstOffset, to - firstOffset, replacement));
    } else {
        // The children between the two are removed whole.
        put(edited(*kids[first], from - firstOffset, kids[first]->size, replacement));
        put(edited(*kids[last], 0, to - lastOffset, {}));
    }
    const std::size_t changedTo = out.size();
    out.insert(out.end(), kids.begin() + static_cast<std::ptrdiff_t>(last) + 1, kids.end());
    joinShortLeaves(out, changedFrom, changedTo);
    return grouped(std::move(out));
}

void readNode(const Node& n, std::size_t from, std::size_t to, std::u16string& out) {
    if (n.isLeaf()) {
        out.append(n.chunk, from, to - from);
        return;
    }
    std::size_t offset = 0;
    for (const auto& c : n.children) {
        const std::size_t end = offset + c->size;
        if (end > from && offset < to)
            readNode(*c, std::max(from, offset) - offset, std::min(to, end) - offset, out);
        if (end >= to) break;
        offset = end;
    }
}

// The first line feed in [from, to) of `n` (offsets within it), or npos.
std::size_t firstLineFeed(const Node& n, std::size_t from, std::size_t to) {
    if (n.lineFeeds == 0 || from >= to) return ChunkedText::npos;
    if (n.isLeaf()) {
        return findUnit(std::u16string_view(n.chunk).substr(0, to), u'\n', from);
    }
    std::size_t offset = 0;
    for (const auto& c : n.children) {
        const std::size_t end = offset + c->size;
        if (end > from) {
            const std::size_t k = firstLineFeed(*c, std::max(from, offset) - offset, std::min(to, end) - offset);
            if (k != ChunkedText::npos) return offset + k;
        }
        if (end >= to) break;
        offset = end;
    }
    return ChunkedText::npos;
}

// The last line feed at or before `pos` in `n` (below its size), or npos.
std::size_t lastLineFeed(const Node& n, std::size_t pos) {
    if (n.lineFeeds == 0) return ChunkedText::npos;
    if (n.isLeaf()) return findUnitBackward(n.chunk, u'\n', pos + 1);
    std::size_t offset = 0, k = 0;
    while (k + 1 < n.children.size() && pos >= offset + n.children[k]->size) offset += n.children[k++]->size;
    for (;;) {
        const std::size_t found = lastLineFeed(*n.children[k], std::min(pos - offset, n.children[k]->size - 1));
        if (found != ChunkedText::npos) return offset + found;
        if (k == 0) return ChunkedText::npos;
        --k;
        offset -= n.children[k]->size;
    }
}

} // namespace

ChunkedText::ChunkedText(std::u16string_view text) {
    if (!text.empty()) root_ = rooted(wholeLeaves(text, nullptr));
}

ChunkedText::ChunkedText(const SharedUnits& units) {
    if (units && !units->empty()) root_ = rooted(wholeLeaves(*units, &units));
}

std::size_t ChunkedText::size() const { return root_ ? root_->size : 0; }

std::u16string_view ChunkedText::chunkAt(std::size_t at, std::size_t& chunkStart) const {
    if (at >= size()) throw std::out_of_range("A text position lies past the end of the text.");
    const Node* n = root_.get();
    std::size_t offset = 0;
    while (!n->isLeaf()) {
        std::size_t k = 0;
        while (k + 1 < n->children.size() && at >= offset + n->children[k]->size) offset += n->children[k++]->size;
        n = n->children[k].get();
    }
    chunkStart = offset;
    return n->chunk;
}

char16_t ChunkedText::at(std::size_t index) const {
    std::size_t start = 0;
    const std::u16string_view chunk = chunkAt(index, start);
    return chunk[index - start];
}

void ChunkedText::read(std::size_t from, std::size_t to, std::u16string& out) const {
    if (from > to || to > size()) throw std::out_of_range("A text range reaches outside the text.");
    if (from == to) return;
    // A copy of a large file's text (a command's working copy of 200 MB is
    // 400 MB) asks for 2 MiB pages, made present on several threads: filling
    // fresh 4 KiB ones stopped the copy at every page and cost more than the
    // copying.
    LargeBuffers::reserveReady(out, out.size() + (to - from), 8);
    readNode(*root_, from, to, out);
}

std::u16string ChunkedText::substr(std::size_t from, std::size_t length) const {
    if (from > size()) throw std::out_of_range("A text position lies past the end of the text.");
    std::u16string out;
    read(from, from + std::min(length, size() - from), out);
    return out;
}

std::u16string ChunkedText::flat() const { return substr(0); }

std::size_t ChunkedText::find(char16_t unit, std::size_t from, std::size_t limit) const {
    limit = std::min(limit, size());
    if (unit == u'\n') return root_ && from < limit ? firstLineFeed(*root_, from, limit) : npos;
    while (from < limit) {
        std::size_t start = 0;
        const std::u16string_view chunk = chunkAt(from, start);
        const std::size_t end = std::min(limit - start, chunk.size());
        const std::size_t k = findUnit(chunk.substr(0, end), unit, from - start);
        if (k != npos) return start + k;
        from = start + end;
    }
    return npos;
}

std::size_t ChunkedText::rfind(char16_t unit, std::size_t pos) const {
    if (empty()) return npos;
    std::size_t at = std::min(pos, size() - 1);
    if (unit == u'\n') return lastLineFeed(*root_, at);
    for (;;) {
        std::size_t start = 0;
        const std::u16string_view chunk = chunkAt(at, start);
        const std::size_t k = findUnitBackward(chunk, unit, at - start + 1);
        if (k != npos) return start + k;
        if (start == 0) return npos;
        at = start - 1;
    }
}

bool ChunkedText::sameUnits(const ChunkedText& other) const {
    if (sameVersion(other)) return true;
    if (size() != other.size()) return false;
    for (std::size_t at = 0; at < size();) {
        std::size_t mine = 0, theirs = 0;
        const std::u16string_view a = chunkAt(at, mine), b = other.chunkAt(at, theirs);
        const std::size_t n = std::min(a.size() - (at - mine), b.size() - (at - theirs));
        if (a.substr(at - mine, n) != b.substr(at - theirs, n)) return false;
        at += n;
    }
    return true;
}

namespace {

// The nodes from the root down to the leaf holding `at` that begin exactly
// at `at`, highest first.
void nodesStartingAt(const Node* n, std::size_t at, std::vector<const Node*>& out) {
    std::size_t offset = 0;
    for (;;) {
        if (offset == at) out.push_back(n);
        if (n->isLeaf()) return;
        std::size_t k = 0;
        while (k + 1 < n->children.size() && at >= offset + n->children[k]->size)
            offset += n->children[k++]->size;
        n = n->children[k].get();
    }
}

} // namespace

std::size_t ChunkedText::commonPrefix(const ChunkedText& other, std::size_t limit) const {
    limit = std::min({limit, size(), other.size()});
    if (sameVersion(other)) return limit;
    std::vector<const Node*> mine, theirs;
    std::size_t at = 0;
    while (at < limit) {
        mine.clear();
        theirs.clear();
        nodesStartingAt(root_.get(), at, mine);
        nodesStartingAt(other.root_.get(), at, theirs);
        const Node* shared = nullptr;
        for (const Node* n : mine) {
            if (std::find(theirs.begin(), theirs.end(), n) != theirs.end()) {
                shared = n;
                break;
            }
        }
        if (shared) {
            at += shared->size;
            continue;
        }
        std::size_t a = 0, b = 0;
        const std::u16string_view x = chunkAt(at, a), y = other.chunkAt(at, b);
        const std::size_t n = std::min({x.size() - (at - a), y.size() - (at - b), limit - at});
        const std::u16string_view u = x.substr(at - a, n), v = y.substr(at - b, n);
        const auto differ = std::mismatch(u.begin(), u.end(), v.begin());
        at += static_cast<std::size_t>(differ.first - u.begin());
        if (differ.first != u.end()) return at;
    }
    return std::min(at, limit);
}

ChunkedText ChunkedText::replaced(std::size_t from, std::size_t to, std::u16string_view replacement) const {
    if (from > to || to > size()) throw std::out_of_range("A text edit reaches outside the text.");
    if (!root_) return ChunkedText(replacement);
    return ChunkedText(rooted(edited(*root_, from, to, replacement)));
}

} // namespace quivane
