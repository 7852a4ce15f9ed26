#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Support/SharedUnits.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxKind.h"

namespace quivane {

// A text too long for one tree: a node's length is held in 32 bits.
class TextTooLong : public UserError {
public:
    TextTooLong();
};

class GreenNode;

// A shared reference to an immutable green node. The count lives in the node
// (one block per node holds its header, its children and the text of its
// longer tokens), which keeps a parsed 10 MB document within a few bytes of
// tree per byte of text. Releasing the last reference frees a subtree with a loop, so
// the depth of a tree never limits the depth of the call stack.
class GreenNodePtr {
public:
    GreenNodePtr() = default;
    GreenNodePtr(std::nullptr_t) {}
    // Shares an existing node (one more reference to it).
    explicit GreenNodePtr(const GreenNode* node);
    GreenNodePtr(const GreenNodePtr& other);
    GreenNodePtr(GreenNodePtr&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    GreenNodePtr& operator=(GreenNodePtr other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~GreenNodePtr();

    const GreenNode* get() const { return node_; }
    const GreenNode& operator*() const { return *node_; }
    const GreenNode* operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    // Identity, as for any smart pointer; structural equality is `*a == *b`.
    bool sameNode(const GreenNodePtr& other) const { return node_ == other.node_; }

private:
    friend class GreenNode;
    friend class GreenBuilder;
    static GreenNodePtr adopt(const GreenNode* node) {
        GreenNodePtr p;
        p.node_ = node;
        return p;
    }
    const GreenNode* node_ = nullptr;
};

// A token as a value: kind and text, with its UTF-16 length computed once.
struct GreenToken {
    SyntaxKind kind = SyntaxKind::text;
    std::u16string text;
    std::int64_t length = 0;

    GreenToken() = default;
    GreenToken(SyntaxKind k, std::u16string_view t)
        : kind(k), text(t), length(static_cast<std::int64_t>(t.size())) {}

    bool operator==(const GreenToken&) const = default;
};

// A node or a token, as handed to GreenNode::make.
class GreenElement {
public:
    GreenElement(GreenNodePtr node) : value_(std::move(node)) {}
    GreenElement(GreenToken token) : value_(std::move(token)) {}

    bool isNode() const { return value_.index() == 0; }
    const GreenNodePtr& node() const { return std::get<0>(value_); }
    const GreenToken& token() const { return std::get<1>(value_); }
    std::int64_t length() const;

    bool operator==(const GreenElement& other) const;

private:
    std::variant<GreenNodePtr, GreenToken> value_;
};

// An immutable, position-free node of the concrete syntax tree. A node may
// be shared by any number of trees and read from any number of threads.
//
// A document node with many children (the top-level sections of a large
// file) holds them in groups: its slots point to invisible group nodes of
// about the square root of their number of children each, and every read
// of its children (iteration, counts, equality, text) passes through the
// groups as if the children were its own. Typing into one section then
// makes a new group and a new list of groups, some hundreds of slots at
// 200 MB, instead of a root of every section with a reference count step
// for each; looking up a child by position or index passes whole groups by
// their lengths. Readers never see a group, so a reparse and a full parse
// may group one sequence of children differently and still be equal.
//
// A node made by a builder that parses shared units (a file just opened)
// holds no copy of its longer tokens' text when that text lies in the
// units at the node's own place: its slab holds the units alive, and each
// such token's slot says where in them its text begins (text past the first
// 2^30 units, and a token of 2^27 units or more, is copied). A large file's
// text is then held once, by the units, instead of again in its tree. Such a
// node of a few children whose tokens each lie right after what comes before
// them (a table cell, a title, a property line, an emphasis, a table row, a
// heading, a list item) keeps no slots of eight bytes for its tokens: its
// header says where it begins, a word of two bytes per child its kind and
// offset, and only its child nodes take eight bytes each (see placedFlag).
// Nodes made any other way copy their text; all forms read alike and compare
// equal.
class alignas(8) GreenNode {
public:
    // One child as seen through a node: either a node or a token whose text
    // is a view into the node's storage (valid while the node lives). The
    // texts of neighbouring tokens need not be adjacent in memory.
    struct Child {
        SyntaxKind kind;
        const GreenNode* node; // null for a token
        std::u16string_view text; // empty for a node
        std::int64_t length;

        bool isNode() const { return node != nullptr; }
    };

    class Iterator {
    public:
        using value_type = Child;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Child operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const Iterator& o) const { return slot_ == o.slot_ && group_ == o.group_; }

    private:
        friend class GreenNode;
        Iterator(const GreenNode* owner, std::size_t slot, std::size_t textOffset,
                 const GreenNode* grouped = nullptr, std::size_t group = 0)
            : owner_(owner), grouped_(grouped), slot_(slot), textOffset_(textOffset), group_(group) {}
        void nextGroup();
        // The node whose slots are read: the node walked, or the group of
        // it that holds the current child (null past the last group).
        const GreenNode* owner_ = nullptr;
        const GreenNode* grouped_ = nullptr; // the node walked, when it holds groups
        std::size_t slot_ = 0;
        // Where the current token's text begins in owner_'s text buffer; in
        // a placed node, which holds no text, the eight-byte steps after its
        // words that the child nodes passed take, which say where the next
        // one lies.
        std::size_t textOffset_ = 0;
        std::size_t group_ = 0; // the index of owner_ among grouped_'s slots
    };

    struct ChildRange {
        Iterator b, e;
        Iterator begin() const { return b; }
        Iterator end() const { return e; }
    };

    // The longest node, in UTF-16 units; a longer one throws `TextTooLong`.
    static constexpr std::int64_t maxLength = std::numeric_limits<std::uint32_t>::max();

    // Empty tokens and null nodes are left out, as the builder leaves them.
    static GreenNodePtr make(SyntaxKind kind, const std::vector<GreenElement>& children);

    SyntaxKind kind() const { return kind_; }
    std::int64_t length() const { return length_; }
    std::size_t childCount() const { return grouped() ? groupedChildCount() : slotCount(); }
    ChildRange children() const {
        if (grouped()) return groupedChildren();
        // The end's text offset is never read: iterators compare by slot.
        return {Iterator(this, 0, 0), Iterator(this, slotCount(), 0)};
    }
    // Calls f(child) from the last child towards the first while f returns
    // true. Cheap where the children wanted come last (the sub-sections of a
    // section): the nodes before them are never touched.
    template <typename F>
    void forEachChildFromEnd(F&& f) const {
        if (!grouped()) {
            eachSlotFromEnd(f);
            return;
        }
        for (std::size_t g = slotCount(); g-- > 0;)
            if (!slotNode(slot(g))->eachSlotFromEnd(f)) return;
    }
    // Of a node holding groups, calls f(group) on each of its groups in
    // order and gives true; false for a node without them (f never called).
    // A group is a node that the trees after an edit share unless the edit
    // reached into it, so a reader that keeps figures for stretches of a
    // large file's sections keys them by group: a few thousand at 200 MB
    // instead of one for each of millions of sections.
    template <typename F>
    bool forEachGroup(F&& f) const {
        if (!grouped()) return false;
        for (std::size_t g = 0; g < slotCount(); ++g) f(*slotNode(slot(g)));
        return true;
    }
    // The child at an index (counts children, not positions); walks from the
    // start, passing whole groups.
    Child childAt(std::size_t index) const;

    // A child with where it lies: its index among the children, its offset
    // from this node's start, and an iterator at it for reading on.
    struct Located {
        Iterator at;
        std::size_t index;
        std::int64_t offset;
        Child child() const { return *at; }
    };
    // The first child that ends after `position` (an offset from this node's
    // start); nothing when none does.
    std::optional<Located> childEndingAfter(std::int64_t position) const;
    // The child at an index; nothing past the last.
    std::optional<Located> locate(std::size_t index) const;
    // A node of this kind whose children are this node's with those in
    // [from, to) replaced by `with` (empty tokens and null nodes left out).
    // Of a node holding groups, only the groups that held the replaced
    // children are made again. Throws std::out_of_range when the range is
    // reversed or reaches past the last child.
    GreenNodePtr replacingChildren(std::size_t from, std::size_t to, const std::vector<GreenElement>& with) const;
    // A node of this kind whose token at `index` has the units [from, to)
    // of its text replaced by `units`: the same node as replacingChildren
    // with the edited token makes, without the edited text copied first.
    // Throws std::out_of_range when the child is no token or the range
    // lies outside its text.
    GreenNodePtr replacingTokenText(std::size_t index, std::size_t from, std::size_t to,
                                    std::u16string_view units) const;
    // A token to put among a node's children: its text is `first` then
    // `second`, views that may point into this node's own tokens.
    struct TokenPiece {
        SyntaxKind kind;
        std::u16string_view first, second;
    };
    // A node of this kind whose children in [from, to) are replaced by
    // tokens (empty ones left out): the same node as replacingChildren
    // makes, with the tokens' text copied once, from where it lies, as
    // replacingTokenText copies it. Throws std::out_of_range as
    // replacingChildren does.
    GreenNodePtr replacingChildrenWithTokens(std::size_t from, std::size_t to,
                                             const std::vector<TokenPiece>& tokens) const;

    // How much of two nodes' children is shared: the children that are the
    // same nodes, by identity, at the start and at the end (never
    // overlapping), and the lengths they cover. Groups both nodes hold are
    // passed whole, tokens in them too.
    struct SharedEnds {
        std::int64_t front = 0;
        std::int64_t back = 0;
        std::size_t frontCount = 0;
        std::size_t backCount = 0;
    };
    static SharedEnds sharedEnds(const GreenNode& a, const GreenNode& b);

    // Appends the text of every token below this node, in order.
    void write(std::u16string& out) const;
    std::u16string text() const;

    // Structural equality: same kinds, and children equal one by one; a node
    // is equal to itself without any walk.
    bool operator==(const GreenNode& other) const;

    // Bytes allocated for this node alone (header, children, token text).
    std::size_t allocatedBytes() const;
    // Bytes allocated for every distinct node of the subtree.
    std::size_t treeBytes() const;
    // The shared units this node's longer tokens point into (a node of a
    // file just opened, see GreenBuilder::shareSource), so that a reader
    // keeping a piece of its text may point into them too; null for a node
    // that holds its text itself.
    const SharedUnits* sourceHolder() const;

    GreenNode(const GreenNode&) = delete;
    GreenNode& operator=(const GreenNode&) = delete;

private:
    friend class GreenNodePtr;
    friend class GreenBuilder;
    // replacingTokenText of a node held directly, the token at `index`
    // (`edited`) given its text as three parts.
    GreenNodePtr editedDirectly(std::size_t index, const Child& edited, std::u16string_view before,
                                std::u16string_view units, std::u16string_view after) const;
    struct Gather;

    // Set in slabOffsetHigh_ (whose offset needs 10 bits) of a node whose
    // slots are groups.
    static constexpr std::uint16_t groupedFlag = 0x8000u;
    // Set there too in a node whose longer tokens' text lies in its slab's
    // shared units; their slots then say where.
    static constexpr std::uint16_t sourcedFlag = 0x4000u;
    // Set there too, with sourcedFlag, in a placed node: one of few
    // children whose tokens lie in the shared units each right after what
    // comes before it, from where the node begins. Such a node keeps no
    // slots of eight bytes for its tokens: its count_ says where it begins
    // (30 bits), and its shape (five bits, the top two of count_ and three
    // bits of slabOffsetHigh_) either is the kind of its one token, whose
    // text is all of the node's (below 16), or says it has shape - 14
    // children (2 to 17), each described after the header by a word of two
    // bytes: a token's kind in the low four bits, or all four set for a
    // child node, and its offset in the node above them (a node of more
    // than one child is shorter than 4,096 units). The pointers of the child
    // nodes follow the words, on an eight-byte boundary, in the order of the
    // children; a child node whose word's low bits are placedLeafMark
    // instead is a placed node of one token lying there itself, its sixteen
    // bytes in the place of a pointer (a table row of plain cells holds its
    // cells so: no pointer, and one block for the row and its cells). Most
    // nodes of a large file are such (a table cell, a title,
    // a timestamp, a property line, a line of plain text, an emphasis, and
    // the rows, headings, items and paragraphs around them): a cell's node
    // takes 16 bytes instead of 24, an emphasis 24 instead of 40, a row of
    // three cells 56 instead of 80. A node is made so only when it takes
    // fewer bytes than with slots. The slots read from a placed node are
    // made up as the sourced slots of its tokens and the pointers of its
    // nodes, so that every reader of slots reads it alike.
    static constexpr std::uint16_t placedFlag = 0x2000u;
    static constexpr unsigned placedShapeShift = 10;
    static constexpr std::uint16_t placedShapeBits = 0x1C00u;
    static constexpr std::uint32_t placedFromMask = (std::uint32_t{1} << 30) - 1;
    static constexpr unsigned placedSingleShapes = 16;
    // A placed token's kind is held in four bits: tokens are never made
    // with a node's kind, and every token kind fits, with one value left
    // to mark a child node's word.
    static constexpr std::uint16_t placedNodeMark = 15;
    // A child node held in the node's own block, after its words (see
    // placedFlag): it is freed as any other node is, on its last
    // reference, and its slab outlives it as it outlives every node of it.
    static constexpr std::uint16_t placedLeafMark = 14;
    static_assert(static_cast<unsigned>(syntaxTokenKindCount) <= placedLeafMark);
    static constexpr std::size_t placedMostSlots = 17;
    // The longest placed node of one token, and of more (whose children's
    // offsets in it are held in twelve bits).
    static constexpr std::int64_t placedLongest = std::int64_t{1} << 28;
    static constexpr std::int64_t placedWordsLongest = std::int64_t{1} << 12;
    bool grouped() const { return (slabOffsetHigh_ & groupedFlag) != 0; }
    bool sourced() const { return (slabOffsetHigh_ & sourcedFlag) != 0; }
    bool placed() const { return (slabOffsetHigh_ & placedFlag) != 0; }
    unsigned placedShape() const {
        return ((slabOffsetHigh_ & placedShapeBits) >> placedShapeShift) | ((count_ >> 30) << 3);
    }
    std::size_t slotCount() const {
        if (!placed()) return count_;
        const unsigned shape = placedShape();
        return shape < placedSingleShapes ? 1 : shape - (placedSingleShapes - 2);
    }
    std::uint32_t slabOffset() const {
        return slabOffsetLow_ |
               (std::uint32_t{static_cast<std::uint16_t>(
                    slabOffsetHigh_ & ~(groupedFlag | sourcedFlag | placedFlag | placedShapeBits))}
                << 8);
    }
    const std::uint16_t* placedWords() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
    // Where the child pointers of a placed node of `count` children begin,
    // from its start: past the words, on an eight-byte boundary.
    static constexpr std::size_t placedPointersAt(std::size_t count) {
        constexpr std::size_t header = 2 * sizeof(std::uint64_t); // sizeof(GreenNode), checked below
        return (header + count * sizeof(std::uint16_t) + 7) & ~std::size_t{7};
    }
    // The block of a placed node: its header, a word per child when it has
    // more than one, and the pointers of its child nodes after them (in
    // eight-byte steps: a pointer takes one, a child held in the block two,
    // which count as that child's own bytes, not its parent's).
    static constexpr std::size_t placedBytes(std::size_t count, std::size_t nodes) {
        if (nodes != 0) return placedPointersAt(count) + nodes * sizeof(std::uint64_t);
        return placedPointersAt(0) + (count > 1 ? count * sizeof(std::uint16_t) : 0);
    }
    const unsigned char* placedPointers() const {
        return reinterpret_cast<const unsigned char*>(this) + placedPointersAt(slotCount());
    }
    static bool placedWordIsNode(std::uint16_t word) { return (word & 15u) >= placedLeafMark; }
    // The eight-byte steps a child's word takes after the words: none for a
    // token, one for a node's pointer, two for a node held there.
    static std::size_t placedSteps(std::uint16_t word) {
        const unsigned mark = word & 15u;
        return mark == placedNodeMark ? 1 : mark == placedLeafMark ? 2 : 0;
    }
    // The steps after the words that a placed node's first `count` children take.
    std::size_t placedStepsBefore(std::size_t count) const {
        std::size_t steps = 0;
        for (std::size_t i = 0; i < count; ++i) steps += placedSteps(placedWords()[i]);
        return steps;
    }
    // The child node of this word, `steps` eight-byte steps after the words.
    const GreenNode* placedNode(std::uint16_t word, std::size_t steps) const {
        const unsigned char* at = placedPointers() + steps * sizeof(std::uint64_t);
        if ((word & 15u) == placedLeafMark) return reinterpret_cast<const GreenNode*>(at);
        const GreenNode* n;
        std::memcpy(&n, at, sizeof n);
        return n;
    }
    // The pointers to child nodes a placed node holds after its words (its
    // own bytes there: a child held in its block counts as that child's).
    std::size_t placedNodeCount() const {
        if (placedShape() < placedSingleShapes) return 0;
        std::size_t nodes = 0;
        for (std::size_t i = 0; i < slotCount(); ++i)
            nodes += (placedWords()[i] & 15u) == placedNodeMark ? 1 : 0;
        return nodes;
    }
    // Slot i of a placed node, made up as the sourced slot of its token or
    // the pointer of its node (the nodes before it say which).
    std::uint64_t placedSlot(std::size_t i) const {
        const unsigned shape = placedShape();
        const std::uint64_t from = count_ & placedFromMask;
        if (shape < placedSingleShapes) return sourcedTag(static_cast<SyntaxKind>(shape), length_, from);
        const std::size_t count = shape - (placedSingleShapes - 2);
        const std::uint16_t word = placedWords()[i];
        if (placedWordIsNode(word)) return reinterpret_cast<std::uint64_t>(placedNode(word, placedStepsBefore(i)));
        const std::uint64_t start = word >> 4;
        const std::uint64_t end = i + 1 < count ? std::uint64_t{placedWords()[i + 1]} >> 4 : length_;
        return sourcedTag(static_cast<SyntaxKind>(word & 15u), end - start, from + start);
    }
    // The eight-byte steps child i of a placed node takes after its words.
    std::size_t placedStepsAt(std::size_t i) const {
        return placedShape() >= placedSingleShapes ? placedSteps(placedWords()[i]) : 0;
    }
    // Child i of a placed node, whose child nodes before it take `steps`
    // eight-byte steps after its words: read without making up its slot
    // first, as a walk over the children reads it.
    Child placedChild(std::size_t i, std::size_t steps) const {
        const unsigned shape = placedShape();
        std::size_t start = 0, end = length_;
        SyntaxKind kind = static_cast<SyntaxKind>(shape);
        if (shape >= placedSingleShapes) {
            const std::size_t count = shape - (placedSingleShapes - 2);
            const std::uint16_t word = placedWords()[i];
            if (placedWordIsNode(word)) {
                const GreenNode* n = placedNode(word, steps);
                return Child{n->kind_, n, {}, n->length_};
            }
            kind = static_cast<SyntaxKind>(word & 15u);
            start = word >> 4;
            end = i + 1 < count ? placedWords()[i + 1] >> 4 : end;
        }
        const char16_t* text = sourceUnits() + (count_ & placedFromMask) + start;
        return Child{kind, nullptr, std::u16string_view(text, end - start), static_cast<std::int64_t>(end - start)};
    }
    // Units in the node's own text buffer: the header holds no count of
    // them (a sourced node has none, and a node holding its text is mostly
    // one made again by an edit), so they are summed from the slots.
    std::size_t storedUnits() const {
        if (sourced()) return 0;
        std::size_t units = 0;
        for (std::size_t i = 0; i < slotCount(); ++i)
            if (const std::uint64_t s = slot(i); slotIsToken(s)) units += slotStoredLength(s);
        return units;
    }
    // Units of the text of the node's tokens not held in their slots,
    // wherever it lies.
    std::size_t textUnits() const;
    // The first of the shared units a sourced node's slab holds: the slab's
    // header begins with its address.
    const char16_t* sourceUnits() const {
        const char16_t* units;
        std::memcpy(&units, reinterpret_cast<const char*>(this) - std::size_t{slabOffset()} * alignof(GreenNode),
                    sizeof units);
        return units;
    }
    std::size_t groupedChildCount() const;
    ChildRange groupedChildren() const;
    Iterator groupStart(std::size_t group) const;
    // Calls f on this node's own slots from the last; false when f stopped it.
    template <typename F>
    bool eachSlotFromEnd(F& f) const {
        std::size_t textEnd = storedUnits();
        for (std::size_t i = slotCount(); i-- > 0;) {
            const std::uint64_t s = slot(i);
            if (slotIsToken(s)) {
                textEnd -= slotStoredLength(s);
                if (!f(tokenChild(i, s, textEnd))) return false;
            } else {
                const GreenNode* n = slotNode(s);
                if (!f(Child{n->kind(), n, {}, n->length()})) return false;
            }
        }
        return true;
    }
    static bool equalChildren(const GreenNode& a, const GreenNode& b,
                              std::vector<std::pair<const GreenNode*, const GreenNode*>>& pending);

    GreenNode(SyntaxKind kind, std::size_t count, std::int64_t length)
        : kind_(kind), count_(static_cast<std::uint32_t>(count)), length_(static_cast<std::uint32_t>(length)) {}
    // A header given as its two eight-byte words, as the builder's quick
    // close composes them: the first holds the count of references, the
    // kind and the slab offset with its flags, the second count_ and
    // length_. Two stores instead of one per field.
    struct Header {
        std::uint64_t lead, rest;
        static constexpr std::uint64_t make(SyntaxKind kind, std::uint32_t offset, std::uint16_t flags) {
            return 1u | (std::uint64_t{static_cast<std::uint8_t>(kind)} << 32) | (std::uint64_t{offset} << 40) |
                   (std::uint64_t{flags} << 48);
        }
    };
    explicit GreenNode(const Header& header) { std::memcpy(static_cast<void*>(this), &header, sizeof header); }

    // A child slot (eight bytes, on an eight-byte boundary, as the node is
    // and its header's size) is either a node pointer (low bits clear) or a
    // token: bit 0 set, bits 1..4 the kind (a token kind fits in four bits).
    // Most tokens are one to three units long (a space, a marker, a line
    // ending): their text sits in the slot itself, in its upper six bytes,
    // with bit 5 set and the length in bits 6..7. Any other token's text is
    // in the node's text buffer and bits 6.. are its length, or, with bit 63
    // set, in the shared units of a sourced node: bits 6..32 its length and
    // bits 33..62 where it starts in the units. So a run of up to 2^27 units
    // that no cut splits (a line of CJK text) stays in the units as any
    // other token does. Unused bits are clear, so equal tokens of nodes that
    // hold their text have equal slots.
    static constexpr unsigned slotKindBits = 4, slotLengthShift = 6;
    static_assert(static_cast<unsigned>(syntaxTokenKindCount) <= (1u << slotKindBits));
    static constexpr std::uint64_t inlineFlag = std::uint64_t{1} << (1 + slotKindBits);
    static constexpr std::size_t inlineUnits = 3;
    static constexpr std::uint64_t sourcedSlotFlag = std::uint64_t{1} << 63;
    static constexpr std::size_t sourcedLengthBits = 27, sourcedPositionBits = 30;
    static_assert(slotLengthShift + sourcedLengthBits + sourcedPositionBits == 63);
    static constexpr std::uint64_t sourcedTag(SyntaxKind kind, std::uint64_t length, std::uint64_t position) {
        return tokenTag(kind, length) | (position << (slotLengthShift + sourcedLengthBits)) | sourcedSlotFlag;
    }
    static constexpr std::uint64_t tokenTag(SyntaxKind kind, std::uint64_t length) {
        return (length << slotLengthShift) | (static_cast<std::uint64_t>(kind) << 1) | 1u;
    }
    static std::uint64_t inlineTag(SyntaxKind kind, std::u16string_view text) {
        std::uint64_t s = tokenTag(kind, text.size()) | inlineFlag;
        for (std::size_t i = 0; i < text.size(); ++i) s |= std::uint64_t{text[i]} << (16 * (i + 1));
        return s;
    }
    static bool slotIsToken(std::uint64_t s) { return (s & 1u) != 0; }
    static SyntaxKind slotKind(std::uint64_t s) {
        return static_cast<SyntaxKind>((s >> 1) & ((1u << slotKindBits) - 1));
    }
    static std::size_t slotLength(std::uint64_t s) {
        if ((s & inlineFlag) != 0) return static_cast<std::size_t>((s >> slotLengthShift) & 3u);
        if ((s & sourcedSlotFlag) != 0)
            return static_cast<std::size_t>((s >> slotLengthShift) & ((1u << sourcedLengthBits) - 1));
        return static_cast<std::size_t>(s >> slotLengthShift);
    }
    // Units of the token's text in the node's text buffer.
    static std::size_t slotStoredLength(std::uint64_t s) {
        return static_cast<std::size_t>((s & (inlineFlag | sourcedSlotFlag)) != 0 ? 0 : s >> slotLengthShift);
    }
    static std::size_t slotSourcePosition(std::uint64_t s) {
        return static_cast<std::size_t>((s >> (slotLengthShift + sourcedLengthBits)) &
                                        ((std::uint64_t{1} << sourcedPositionBits) - 1));
    }
    static const GreenNode* slotNode(std::uint64_t s) { return reinterpret_cast<const GreenNode*>(s); }

    const unsigned char* slotBytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    unsigned char* slotBytes() { return reinterpret_cast<unsigned char*>(this + 1); }
    std::uint64_t slot(std::size_t i) const {
        if (placed()) return placedSlot(i);
        std::uint64_t s;
        std::memcpy(&s, slotBytes() + i * sizeof s, sizeof s);
        return s;
    }
    const char16_t* textBuffer() const {
        return reinterpret_cast<const char16_t*>(slotBytes() + slotCount() * sizeof(std::uint64_t));
    }
    char16_t* textBuffer() {
        return reinterpret_cast<char16_t*>(slotBytes() + slotCount() * sizeof(std::uint64_t));
    }
    // The token in slot i, whose text (when not in the slot) starts at this
    // offset of the text buffer.
    Child tokenChild(std::size_t i, std::uint64_t s, std::size_t textOffset) const {
        const std::size_t len = slotLength(s);
        const char16_t* text = (s & inlineFlag) != 0
                                   ? reinterpret_cast<const char16_t*>(slotBytes() + i * sizeof s) + 1
                               : (s & sourcedSlotFlag) != 0 ? sourceUnits() + slotSourcePosition(s)
                                                            : textBuffer() + textOffset;
        return Child{slotKind(s), nullptr, std::u16string_view(text, len), static_cast<std::int64_t>(len)};
    }

    static GreenNode* allocate(SyntaxKind kind, std::size_t count, std::int64_t length, std::size_t textLength);
    static void destroy(const GreenNode* node);

    mutable std::atomic<std::uint32_t> refs_{1};
    SyntaxKind kind_;
    // Nonzero when the node lives in a builder's slab: the node's distance
    // from the slab's header, in 8-byte units, low byte and high bits.
    std::uint8_t slabOffsetLow_ = 0;
    std::uint16_t slabOffsetHigh_ = 0;
    // The number of slots; in a placed node, where it begins in the shared
    // units, and above them two bits of its shape.
    std::uint32_t count_;
    std::uint32_t length_;
};

// A parse makes a node for every few bytes of text: the header is kept to
// two eight-byte words, and the child slots follow it unpadded.
static_assert(sizeof(GreenNode) == 16 && alignof(GreenNode) == 8);
// Text held in a slot is read as UTF-16 units in place.
static_assert(std::endian::native == std::endian::little);

// The stack builder through which every green tree is made.
class GreenBuilder {
public:
    GreenBuilder() = default;
    GreenBuilder(const GreenBuilder&) = delete;
    GreenBuilder& operator=(const GreenBuilder&) = delete;
    GreenBuilder(GreenBuilder&& other) noexcept
        : frames_(std::move(other.frames_)), depth_(std::exchange(other.depth_, 0)),
          top_(std::exchange(other.top_, nullptr)), root_(std::move(other.root_)),
          slab_(std::exchange(other.slab_, nullptr)), slabUsed_(std::exchange(other.slabUsed_, 0)),
          slabSize_(std::exchange(other.slabSize_, 0)), slabNodes_(std::exchange(other.slabNodes_, 0)),
          slabBytesMade_(std::exchange(other.slabBytesMade_, 0)), source_(std::move(other.source_)),
          sourceBegin_(std::exchange(other.sourceBegin_, nullptr)), sourceSize_(std::exchange(other.sourceSize_, 0)),
          placedEnd_(std::exchange(other.placedEnd_, 0)) {}
    GreenBuilder& operator=(GreenBuilder&& other) noexcept {
        if (this != &other) {
            GreenBuilder old(std::move(*this));
            frames_ = std::move(other.frames_);
            depth_ = std::exchange(other.depth_, 0);
            top_ = std::exchange(other.top_, nullptr);
            root_ = std::move(other.root_);
            slab_ = std::exchange(other.slab_, nullptr);
            slabUsed_ = std::exchange(other.slabUsed_, 0);
            slabSize_ = std::exchange(other.slabSize_, 0);
            slabNodes_ = std::exchange(other.slabNodes_, 0);
            slabBytesMade_ = std::exchange(other.slabBytesMade_, 0);
            source_ = std::move(other.source_);
            sourceBegin_ = std::exchange(other.sourceBegin_, nullptr);
            sourceSize_ = std::exchange(other.sourceSize_, 0);
            placedEnd_ = std::exchange(other.placedEnd_, 0);
        }
        return *this;
    }
    ~GreenBuilder();

    // The units the text of the tokens to come is read from: a token whose
    // text lies in them at its place (its node's first token fixes where the
    // node begins) is not copied, and the nodes holding such tokens keep the
    // units alive. Any other token is copied as without them. Given before
    // the first token.
    void shareSource(SharedUnits units);
    const SharedUnits& source() const { return source_; }

    // Opens a node of this kind.
    void start(SyntaxKind kind) {
        // A node begins where its parent's children so far end: its first
        // token is looked for there (see Frame::anchor).
        const std::uintptr_t guess =
            top_ ? top_->anchor + static_cast<std::uintptr_t>(top_->length) * sizeof(char16_t) : unanchored;
        if (depth_ == frames_.size()) addFrame();
        Frame& f = frames_[depth_++];
        top_ = &f;
        f.kind = kind;
        f.slots.clear();
        f.text.clear();
        f.length = 0;
        f.from = -1;
        f.anchor = guess;
        f.count = 0;
        f.placing = sourceBegin_ != nullptr;
        f.copying = sourceBegin_ == nullptr;
    }
    // Appends a token to the innermost open node; an empty text adds nothing.
    // A parse appends a token every few units of text, so the common case
    // (a token lying in the shared units right after what its node holds,
    // or without them a token of a few units, held in its slot) costs no
    // call.
    void token(SyntaxKind kind, std::u16string_view text) {
        if (text.empty() || !top_) return;
        Frame& f = *top_;
        if (f.placing) {
            if (reinterpret_cast<std::uintptr_t>(text.data()) ==
                    f.anchor + static_cast<std::uintptr_t>(f.length) * sizeof(char16_t) &&
                f.length < GreenNode::placedWordsLongest) [[likely]] {
                f.words[f.count++] = placedWord(static_cast<std::uint32_t>(kind), f.length);
                f.length += static_cast<std::int64_t>(text.size());
                return;
            }
            placingToken(f, kind, text);
            return;
        }
        slotToken(f, kind, text);
    }
    // Appends a node of this kind holding the one token, the same node as
    // start(kind); token(token, text); finish() makes. A parse makes many
    // such (a table cell, a plain title, a timestamp): most are written
    // straight among their parent's children, with no frame opened and
    // closed for them.
    void leaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text);
    // A child of the node placedRun appends: a token of this kind, or (leaf)
    // a node of the run's leaf kind holding one token of it, that ends `end`
    // units after the node's start.
    struct PlacedPiece {
        std::uint16_t end;
        SyntaxKind kind;
        bool leaf;
    };
    // The most children placedRun takes.
    static constexpr std::size_t placedRunMost = 17;
    // Appends the node that start(kind), then token(piece.kind, its text) or
    // leaf(leafKind, piece.kind, its text) for each piece, then finish()
    // make of the text from `at`, when that way would make every leaf and
    // the node placed (see GreenNode::placedFlag) with no call: the pieces
    // all lie in the shared units one after the other, at least one is a
    // leaf and one a token, and the slab and the parent have room. A table
    // row of plain cells is such a node, and a large table is hundreds of
    // thousands of them: its cells and the row are written here at once,
    // with each check made once for the row. False, with nothing changed,
    // when the way does not apply; the caller then takes the general one.
    bool placedRun(SyntaxKind kind, SyntaxKind leafKind, const char16_t* at, const PlacedPiece* pieces,
                   std::size_t count);
    // Appends an existing node, shared as it is.
    void node(GreenNodePtr node);
    // Closes the innermost node; at the outermost level it becomes the root.
    void finish();

    std::size_t depth() const { return depth_; }
    const GreenNodePtr& root() const { return root_; }
    GreenNodePtr takeRoot() { return std::move(root_); }

private:
    // What an open node gathers: its child slots and its token text. Most
    // tokens are a few units long (a space, a marker, a line ending) and a
    // parse appends hundreds of thousands of them, so appending stays a
    // few instructions; growing is kept out of line.
    template <typename T>
    class Gathered {
    public:
        Gathered() = default;
        Gathered(Gathered&& other) noexcept
            : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
              capacity_(std::exchange(other.capacity_, 0)) {}
        Gathered& operator=(Gathered&& other) noexcept {
            if (this != &other) {
                release();
                data_ = std::exchange(other.data_, nullptr);
                size_ = std::exchange(other.size_, 0);
                capacity_ = std::exchange(other.capacity_, 0);
            }
            return *this;
        }
        ~Gathered() { release(); }
        // Room for n more elements at the end, to be written by the caller.
        [[gnu::always_inline]] T* extend(std::size_t n) {
            if (size_ + n > capacity_) grow(size_ + n);
            T* at = data_ + size_;
            size_ += n;
            return at;
        }
        // Whether one more element fits without growing.
        bool hasRoom() const { return size_ < capacity_; }
        // Appends where hasRoom said there is room.
        void pushInRoom(T value) { data_[size_++] = value; }
        void clear() { size_ = 0; }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        bool empty() const { return size_ == 0; }
        const T* data() const { return data_; }
        T* data() { return data_; }
        const T* begin() const { return data_; }
        const T* end() const { return data_ + size_; }

    private:
        [[gnu::noinline]] void grow(std::size_t least);
        void release();
        // From the C allocator, or a mapping of its own once it is large.
        T* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };
    // An open node. While it is placing (a parse of shared units, until a
    // child breaks the pattern), each child is described as it comes by the
    // word a placed node keeps for it (GreenNode::placedFlag): its kind, or
    // that it is a node, and where it begins in the node; its tokens all lie
    // in the units one right after the other from `anchor`, and `slots` holds
    // only the child nodes. Most nodes are closed so, and the words are
    // their words. A child that breaks the pattern (a token elsewhere, a
    // child past the words' offsets) makes the frame describe its children
    // by slots, as every frame of a builder without units does: each child
    // a slot, the text of the longer tokens in `text` unless it lies in the
    // units at the node's place. A frame takes two cache lines, a power of
    // two bytes: start, made for every node, finds its frame and the number
    // of frames made with a shift instead of a multiplication.
    struct alignas(64) Frame {
        // Where the node would begin, as an address of the units, were its
        // tokens at their places: while placing, its tokens so far lie there
        // each right after what comes before it; before the first token, a
        // guess (where the parent's children so far end) that the first token
        // confirms or replaces. Odd where nothing is known, so that no token
        // is found there.
        std::uintptr_t anchor = unanchored;
        std::int64_t length = 0;
        std::uint32_t count = 0; // the words written, while placing
        bool placing = false;
        // Whether long tokens' text is copied into `text`: always without
        // shared units, and from the first token that does not lie in them
        // at its place.
        bool copying = true;
        SyntaxKind kind = SyntaxKind::document;
        std::unique_ptr<std::uint16_t[]> words;
        Gathered<std::uint64_t> slots;
        Gathered<char16_t> text;
        // Where the node begins in the shared units, once a long token
        // described by a slot placed it there; -1 before.
        std::int64_t from = -1;
        bool sourced() const { return from >= 0 && !copying; }
    };
    // The least value that is odd: no token's text begins there, nor at any
    // even number of bytes past it.
    static constexpr std::uintptr_t unanchored = 1;
    // Words a placing frame has room for: each token adds a unit at the
    // least while the node is shorter than the words' offsets can say, and
    // child nodes of no length are let in only a few more times than that.
    static constexpr std::uint32_t wordSlack = 64;
    static constexpr std::size_t wordRoom = GreenNode::placedWordsLongest + wordSlack;
    // The bits a placed node's shape sets in its header's two words (with
    // its one reference), looked up rather than computed on every close.
    struct PlacedShape {
        std::uint64_t lead, rest;
    };
    static const std::array<PlacedShape, 32> placedShapes;
    static std::uint16_t placedWord(std::uint32_t kind, std::int64_t at) {
        return static_cast<std::uint16_t>(kind | (static_cast<std::uint32_t>(at) << 4));
    }
    void releaseFrame(Frame& f);
    // Opens one more frame, one its thread kept from a builder gone when there is.
    [[gnu::noinline]] void addFrame();
    // Null once the thread is ending.
    static std::vector<Frame>* spareFrames();
    // A token of a placing frame that does not lie right after its node's
    // text so far: the frame's first token placing it, or the end of its
    // placing.
    [[gnu::noinline]] void placingToken(Frame& f, SyntaxKind kind, std::u16string_view text);
    // Has a placing frame describe its children by slots from now on.
    [[gnu::noinline]] void leavePlacing(Frame& f);
    // Appends a token to a frame that describes its children by slots.
    void slotToken(Frame& f, SyntaxKind kind, std::u16string_view text) {
        if (text.size() <= GreenNode::inlineUnits) {
            *f.slots.extend(1) = GreenNode::inlineTag(kind, text);
            f.length += static_cast<std::int64_t>(text.size());
            return;
        }
        // Most long tokens of a parse of shared units lie in them right
        // after what their node holds, once its first long token has said
        // where the node begins: their slot says where, with no call.
        const auto at = static_cast<std::uint64_t>(f.from + f.length);
        if (!f.copying && f.from >= 0 && sourceBegin_ + at == text.data() && at + text.size() <= sourceSize_ &&
            text.size() < (std::size_t{1} << GreenNode::sourcedLengthBits) &&
            at < (std::uint64_t{1} << GreenNode::sourcedPositionBits)) {
            *f.slots.extend(1) = GreenNode::sourcedTag(kind, text.size(), at);
            f.length += static_cast<std::int64_t>(text.size());
            return;
        }
        longToken(f, kind, text);
    }
    // A token whose text goes to the node's text buffer, or stays in the shared units.
    void longToken(Frame& f, SyntaxKind kind, std::u16string_view text);
    // Whether a long token lies in the shared units at its place in the
    // frame; if so its slot is added.
    bool sourcedToken(Frame& f, SyntaxKind kind, std::u16string_view text);
    // Copies the text of a frame's tokens that lie in the shared units into
    // its buffer, and copies from then on.
    void copyFrame(Frame& f);
    // Marks a node made of a frame whose tokens lie in the shared units.
    static void markSourced(GreenNode* n) { n->slabOffsetHigh_ |= GreenNode::sourcedFlag; }
    // Closes a placing frame into a placed node (see GreenNode::placedFlag)
    // when its children are few, it is short enough, and it takes fewer
    // bytes so; false otherwise, the frame left as it was.
    bool finishPlacing(Frame& f, Frame& parent);
    // The quick closes of finish, for a frame with an open parent: a placing
    // frame into a placed node, any other into a node of slots. Each makes
    // the node only when nothing on its way needs a call (a new slab, the
    // parent's buffers grown, the parent ending its placing) and is false,
    // with nothing changed, otherwise.
    bool closePlaced(Frame& f);
    bool closeSlotted(Frame& f);
    void adoptClosed(Frame& parent, const GreenNode* n, std::int64_t length);
    // closePlaced for one form of node: one token, tokens only, or tokens
    // and nodes.
    enum class PlacedForm { single, tokens, mixed };
    template <PlacedForm form> bool closePlacedAs(Frame& f);
    // Every other close.
    void finishAny();
    // A leaf of a builder without shared units.
    void copiedLeaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text);
    // A leaf made through a frame of its own, as start, token and finish make it.
    void framedLeaf(SyntaxKind kind, SyntaxKind token, std::u16string_view text);
    // A leaf that does not lie in the shared units at a placed node's place,
    // or finds no room for it, or any leaf of a builder without them.
    [[gnu::noinline]] void leafAny(SyntaxKind kind, SyntaxKind token, std::u16string_view text);
    // Hands a node of this length, and its one reference, to an open frame.
    void appendNode(Frame& to, const GreenNode* n, std::int64_t length);
    // The end of every close that hands a node to an open parent: the
    // parent takes the node, and the frame is closed.
    void closeInto(Frame& f, Frame& parent, const GreenNode* n);
    // Memory for a node of this many bytes, from the current slab or a new one.
    void* allocateNode(std::size_t bytes, std::uint32_t& offset);
    // A node in this builder's slabs, its slots and text copied in (the
    // references to child nodes move into it).
    GreenNode* placeNode(SyntaxKind kind, const std::uint64_t* slots, std::size_t count, const char16_t* text,
                         std::size_t textLength, std::int64_t length);
    // Closes a document node of many children into groups of them.
    GreenNode* finishGrouped(Frame& f);
    void releaseSlab();

    // Frames are kept after they are closed so that their buffers are reused.
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    // The innermost open frame, frames_[depth_ - 1], or null when none is
    // open: every token and every close starts from it, and reaching it
    // through the vector and the depth cost each of them two loads more.
    Frame* top_ = nullptr;
    GreenNodePtr root_;

    // Nodes are carved from slabs, blocks the builder fills one after the
    // other: a parse makes tens of thousands of small nodes, and one
    // allocation per node cost a sixth of the parse. A slab is freed when the
    // last node in it is freed, so nodes shared between trees keep their
    // slab, and nothing else, alive.
    char* slab_ = nullptr;
    std::size_t slabUsed_ = 0;
    std::size_t slabSize_ = 0;    // of the current slab; the next is twice as big, up to a limit
    std::uint32_t slabNodes_ = 0; // nodes made in the current slab
    std::size_t slabBytesMade_ = 0; // by this builder, in all its slabs

    SharedUnits source_;
    const char16_t* sourceBegin_ = nullptr; // null without shared units
    std::size_t sourceSize_ = 0;
    // Where a placed node may end at the latest: in the units, and within
    // where its header can say it begins.
    std::size_t placedEnd_ = 0;
};

} // namespace quivane
