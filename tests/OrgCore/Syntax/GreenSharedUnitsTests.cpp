#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxKind.h"

using namespace quivane;

namespace {

// The texts of a node's children, read forwards, backwards and by index.
struct Reads {
    std::vector<std::u16string> forward, backward, indexed;
    bool operator==(const Reads&) const = default;
};

Reads readsOf(const GreenNode& n) {
    Reads r;
    for (const auto c : n.children()) r.forward.push_back(c.isNode() ? c.node->text() : std::u16string(c.text));
    n.forEachChildFromEnd([&](const GreenNode::Child& c) {
        r.backward.insert(r.backward.begin(), c.isNode() ? c.node->text() : std::u16string(c.text));
        return true;
    });
    for (std::size_t k = 0; k < n.childCount(); ++k) {
        const auto c = n.childAt(k);
        r.indexed.push_back(c.isNode() ? c.node->text() : std::u16string(c.text));
    }
    return r;
}

// A node of `kind` spelling `text`, cut into tokens of a few lengths (short
// ones held in their slots, long ones not), every fifth inside a bold node.
// `view(at, length)` gives each token's text.
GreenNodePtr cut(GreenBuilder& b, SyntaxKind kind, std::size_t size,
                 const std::function<std::u16string_view(std::size_t, std::size_t)>& view) {
    static constexpr std::size_t lengths[] = {1, 7, 2, 12, 4, 3, 30};
    b.start(kind);
    for (std::size_t at = 0, k = 0; at < size; ++k) {
        const std::size_t n = std::min(lengths[k % std::size(lengths)], size - at);
        const bool bold = k % 5 == 4;
        if (bold) b.start(SyntaxKind::bold);
        b.token(bold ? SyntaxKind::text : SyntaxKind::whitespace, view(at, n));
        if (bold) b.finish();
        at += n;
    }
    b.finish();
    return b.takeRoot();
}

} // namespace

// Nodes whose long tokens point into shared units read, compare, edit and
// share ends exactly as nodes holding copies do, whatever the tokens handed
// to the builder: all in the units at their places, one from another
// buffer, one from the units at another place with the same letters, and
// nodes of many children (groups, and a node too large for a slab). The
// units live while any node points into them.
TEST(GreenSharedUnits, NodesPointingIntoUnitsActAsCopies) {
    // A period of 10 letters, so that a view 10 units off spells the same.
    const auto letters = [](std::size_t n) {
        std::u16string t;
        for (std::size_t k = 0; k < n; ++k) t += static_cast<char16_t>(u'a' + k % 10);
        return t;
    };
    struct Case {
        const char* name;
        SyntaxKind kind;
        std::size_t size;
        std::size_t odd; // the unit from which one token is read elsewhere; npos for none
        bool elsewhereInUnits; // read 10 units off in the units instead of from a copy
    };
    constexpr auto none = std::string::npos;
    const Case cases[] = {
        {"all in place", SyntaxKind::paragraph, 300, none, false},
        {"one from another buffer", SyntaxKind::paragraph, 300, 150, false},
        {"one at another place", SyntaxKind::paragraph, 300, 150, true},
        {"first at another place", SyntaxKind::paragraph, 300, 0, true},
        {"grouped", SyntaxKind::paragraph, 6000, none, false},
        {"too many children for a slab", SyntaxKind::heading, 12000, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = letters(c.size + 20);
        auto units = std::make_shared<const std::u16string>(text);
        const std::weak_ptr<const std::u16string> held = units;
        const std::u16string copy = text;
        GreenBuilder plainBuilder;
        const GreenNodePtr plain = cut(plainBuilder, c.kind, c.size, [&](std::size_t at, std::size_t n) {
            return std::u16string_view(copy).substr(at, n);
        });
        GreenNodePtr shared;
        {
            GreenBuilder b;
            b.shareSource(units);
            shared = cut(b, c.kind, c.size, [&](std::size_t at, std::size_t n) {
                const std::u16string_view all = *units;
                if (c.odd != none && at >= c.odd && at < c.odd + 7)
                    return c.elsewhereInUnits ? all.substr(at + 10, n) : std::u16string_view(copy).substr(at, n);
                return all.substr(at, n);
            });
        }
        units.reset();
        ASSERT_FALSE(held.expired());
        EXPECT_TRUE(*shared == *plain);
        EXPECT_TRUE(*plain == *shared);
        EXPECT_EQ(shared->text(), text.substr(0, c.size));
        EXPECT_EQ(readsOf(*shared), readsOf(*plain));
        EXPECT_LT(shared->treeBytes(), plain->treeBytes());

        // A long token edited, and children replaced, as from copies.
        std::size_t longToken = 0;
        while (shared->childAt(longToken).isNode() || shared->childAt(longToken).length < 12) ++longToken;
        EXPECT_TRUE(*shared->replacingTokenText(longToken, 2, 5, u"XY") ==
                    *plain->replacingTokenText(longToken, 2, 5, u"XY"));
        const std::vector<GreenElement> with = {GreenElement(GreenToken(SyntaxKind::text, u"a new long token"))};
        const GreenNodePtr edited = shared->replacingChildren(3, 9, with);
        const GreenNodePtr plainEdited = plain->replacingChildren(3, 9, with);
        EXPECT_TRUE(*edited == *plainEdited);
        const auto ends = GreenNode::sharedEnds(*shared, *edited);
        const auto plainEnds = GreenNode::sharedEnds(*plain, *plainEdited);
        EXPECT_EQ(std::tie(ends.front, ends.back, ends.frontCount, ends.backCount),
                  std::tie(plainEnds.front, plainEnds.back, plainEnds.frontCount, plainEnds.backCount));

        // One unit different is a different node, in either form.
        std::u16string other = copy;
        other[c.size / 2] = u'Z';
        GreenBuilder otherBuilder;
        const GreenNodePtr changed = cut(otherBuilder, c.kind, c.size, [&](std::size_t at, std::size_t n) {
            return std::u16string_view(other).substr(at, n);
        });
        EXPECT_FALSE(*shared == *changed);
        EXPECT_FALSE(*changed == *shared);
    }
}

// Units of the text of a subtree's tokens not held in their slots, wherever
// they lie.
std::size_t longTokenUnits(const GreenNode& n) {
    std::size_t units = 0;
    for (const auto c : n.children()) {
        if (c.isNode())
            units += longTokenUnits(*c.node);
        else if (c.text.size() > 3) // a shorter one is held in its slot
            units += c.text.size();
    }
    return units;
}

// A node of many children, held in groups or too large for a slab, keeps no
// copy of the text in the units. Edits before, in and after its groups, and
// their undoing, give the nodes that edits of a copy give; the nodes an edit
// keeps hold the units after the node they came from is gone, and the units
// go with the last of them.
TEST(GreenSharedUnits, LargeNodesKeepNoCopyAndHoldTheUnitsForTheirPieces) {
    struct Case {
        const char* name;
        SyntaxKind kind;
        std::size_t size;
    };
    const Case cases[] = {
        {"grouped", SyntaxKind::paragraph, 60000},
        {"too many children for a slab", SyntaxKind::heading, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text;
        for (std::size_t k = 0; k < c.size; ++k) text += static_cast<char16_t>(u'a' + k * 7 % 23);
        auto units = std::make_shared<const std::u16string>(text);
        const std::weak_ptr<const std::u16string> held = units;
        GreenBuilder plainBuilder;
        const GreenNodePtr plain = cut(plainBuilder, c.kind, c.size, [&](std::size_t at, std::size_t n) {
            return std::u16string_view(text).substr(at, n);
        });
        GreenNodePtr shared;
        {
            GreenBuilder b;
            b.shareSource(units);
            shared = cut(b, c.kind, c.size, [&](std::size_t at, std::size_t n) {
                return std::u16string_view(*units).substr(at, n);
            });
        }
        units.reset();
        ASSERT_TRUE(*shared == *plain);
        EXPECT_LE(shared->treeBytes() + longTokenUnits(*plain) * sizeof(char16_t), plain->treeBytes());

        const std::size_t count = plain->childCount();
        std::vector<GreenElement> original;
        for (const auto child : plain->children())
            original.push_back(child.isNode() ? GreenElement(GreenNodePtr(child.node))
                                              : GreenElement(GreenToken(child.kind, child.text)));
        const std::vector<GreenElement> with = {GreenElement(GreenToken(SyntaxKind::text, u"a new long token")),
                                                GreenElement(GreenToken(SyntaxKind::whitespace, u" "))};
        std::vector<GreenNodePtr> edits, plainEdits;
        for (const std::size_t at : {std::size_t{1}, count / 2, count - 6}) {
            SCOPED_TRACE(at);
            const GreenNodePtr edited = shared->replacingChildren(at, at + 5, with);
            const GreenNodePtr plainEdited = plain->replacingChildren(at, at + 5, with);
            EXPECT_TRUE(*edited == *plainEdited);
            const std::vector<GreenElement> removed(original.begin() + static_cast<std::ptrdiff_t>(at),
                                                    original.begin() + static_cast<std::ptrdiff_t>(at + 5));
            EXPECT_TRUE(*edited->replacingChildren(at, at + with.size(), removed) == *plain);
            std::size_t longToken = at;
            while (shared->childAt(longToken).isNode() || shared->childAt(longToken).length < 12) ++longToken;
            const GreenNodePtr typed = shared->replacingTokenText(longToken, 2, 5, u"XY");
            EXPECT_TRUE(*typed == *plain->replacingTokenText(longToken, 2, 5, u"XY"));
            const std::u16string removedText(shared->childAt(longToken).text.substr(2, 3));
            EXPECT_TRUE(*typed->replacingTokenText(longToken, 2, 4, removedText) == *plain);
            edits.insert(edits.end(), {edited, typed});
            plainEdits.insert(plainEdits.end(), {plainEdited, plain->replacingTokenText(longToken, 2, 5, u"XY")});
        }
        shared = nullptr;
        EXPECT_FALSE(held.expired());
        for (std::size_t k = 0; k < edits.size(); ++k) {
            EXPECT_TRUE(*edits[k] == *plainEdits[k]);
            EXPECT_EQ(edits[k]->text(), plainEdits[k]->text());
        }
        edits.clear();
        EXPECT_TRUE(held.expired());
    }
}

// The units go once the last node pointing into them is freed, and not
// before: the builder's slabs hold them, not the builder.
TEST(GreenSharedUnits, UnitsGoWithTheLastNodeThatPointsIntoThem) {
    auto units = std::make_shared<const std::u16string>(u"one long token, then another long one");
    const std::weak_ptr<const std::u16string> held = units;
    GreenNodePtr inner;
    {
        GreenBuilder b;
        b.shareSource(units);
        b.start(SyntaxKind::document);
        b.start(SyntaxKind::paragraph);
        b.token(SyntaxKind::text, std::u16string_view(*units).substr(0, 14));
        b.finish();
        b.token(SyntaxKind::text, std::u16string_view(*units).substr(14));
        b.finish();
        const GreenNodePtr root = b.takeRoot();
        inner = GreenNodePtr(root->childAt(0).node);
        EXPECT_EQ(root->text(), *units);
    }
    units.reset();
    EXPECT_FALSE(held.expired());
    EXPECT_EQ(inner->text(), u"one long token");
    inner = nullptr;
    EXPECT_TRUE(held.expired());
}

// Small nodes whose tokens lie in the units at their places keep no slots
// for their tokens (a title, a cell, a property line, an emphasis, and a
// row, a heading or an item around child nodes, whatever units those hold),
// and read, compare, edit and free exactly as copies do; a short token whose letters differ from
// the units where it lies, a child node of another length than the units it
// stands among, more children than such a node describes, a node too long
// for its children's offsets, or too few tokens beside its child nodes to
// take fewer bytes, make an ordinary node. Each is
// made inside a parent, as a parse makes them.
TEST(GreenSharedUnits, NodesOfTokensInPlaceActAsCopies) {
    const std::u16string text = u"*bold words*\r\n:KEY: value\n[cite:@someone] x+-" +
                                std::u16string(40, u'w') + std::u16string(4100, u'v');
    struct Piece {
        SyntaxKind kind;
        std::size_t at, length;
        const char16_t* elsewhere = nullptr; // the text handed instead of the units' own
        bool node = false;                   // a child node of one token of this text
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool childNode = false; // a node after the tokens
        bool compact;           // whether the node takes fewer bytes than its copy
    };
    std::vector<Piece> many = {{SyntaxKind::text, 0, 12}};
    for (std::size_t k = 0; k < 16; ++k) many.push_back({k % 2 ? SyntaxKind::text : SyntaxKind::whitespace, 12 + k, 1});
    std::vector<Piece> tooMany = many;
    tooMany.push_back({SyntaxKind::text, 28, 1});
    std::vector<Piece> manyWithNodes = many;
    for (std::size_t k = 2; k < manyWithNodes.size(); k += 4) manyWithNodes[k].node = true;
    std::vector<Piece> tooManyWithNodes = manyWithNodes;
    tooManyWithNodes.push_back({SyntaxKind::text, 28, 1, nullptr, true});
    const Case cases[] = {
        {"one long token", {{SyntaxKind::text, 1, 10}}, false, true},
        {"one long token of the last kind", {{SyntaxKind::citationKey, 33, 7}}, false, true},
        {"long token and a CR LF", {{SyntaxKind::text, 0, 12}, {SyntaxKind::newline, 12, 2}}, false, true},
        {"markers around a long token",
         {{SyntaxKind::marker, 0, 1}, {SyntaxKind::text, 1, 10}, {SyntaxKind::marker, 11, 1}}, false, true},
        {"short tokens before the long one",
         {{SyntaxKind::marker, 14, 1}, {SyntaxKind::text, 15, 3}, {SyntaxKind::marker, 18, 1},
          {SyntaxKind::text, 19, 6}, {SyntaxKind::newline, 25, 1}},
         false, true},
        {"as many tokens as a node describes", many, false, true},
        {"one token more", tooMany, false, false},
        {"a short token unlike the units at its place",
         {{SyntaxKind::text, 0, 12}, {SyntaxKind::marker, 12, 1, u"*"}, {SyntaxKind::text, 13, 5}}, false, false},
        {"a child node after the tokens", {{SyntaxKind::text, 1, 10}}, true, false},
        {"a child node between tokens",
         {{SyntaxKind::marker, 0, 1}, {SyntaxKind::text, 1, 4}, {SyntaxKind::text, 5, 6, nullptr, true},
          {SyntaxKind::marker, 11, 1}, {SyntaxKind::newline, 12, 2}},
         false, true},
        {"a row of cells",
         {{SyntaxKind::marker, 14, 1}, {SyntaxKind::text, 15, 3, nullptr, true}, {SyntaxKind::marker, 18, 1},
          {SyntaxKind::text, 19, 6, nullptr, true}, {SyntaxKind::marker, 25, 1}, {SyntaxKind::newline, 26, 1}},
         false, true},
        {"a child node whose text lies elsewhere in the units",
         {{SyntaxKind::text, 0, 12}, {SyntaxKind::text, 40, 5, nullptr, true}, {SyntaxKind::newline, 17, 1}},
         false, true},
        {"child nodes first and last",
         {{SyntaxKind::text, 0, 1, nullptr, true}, {SyntaxKind::text, 1, 10}, {SyntaxKind::marker, 11, 1},
          {SyntaxKind::newline, 12, 2}, {SyntaxKind::marker, 14, 1}, {SyntaxKind::text, 15, 11, nullptr, true}},
         false, true},
        {"as many children as a node describes, some of them nodes", manyWithNodes, false, true},
        {"one child more", tooManyWithNodes, false, false},
        {"one token between two child nodes",
         {{SyntaxKind::marker, 14, 1, nullptr, true},
          {SyntaxKind::text, 15, 3},
          {SyntaxKind::marker, 18, 1, nullptr, true}},
         false, false},
        {"a node of tokens as long as its words can say",
         {{SyntaxKind::text, 85, 4094}, {SyntaxKind::newline, 4179, 1}}, false, true},
        {"a node of tokens too long for its words",
         {{SyntaxKind::text, 85, 4095}, {SyntaxKind::newline, 4180, 1}}, false, false},
        {"a child node shorter than the units it stands among",
         {{SyntaxKind::marker, 0, 1}, {SyntaxKind::text, 1, 4}, {SyntaxKind::text, 5, 6, u"words", true},
          {SyntaxKind::marker, 11, 1}, {SyntaxKind::newline, 12, 2}},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto units = std::make_shared<const std::u16string>(text);
        const std::u16string copy = text;
        const auto build = [&](GreenBuilder& b, std::u16string_view from) {
            b.start(SyntaxKind::paragraph);
            b.start(SyntaxKind::bold);
            for (const Piece& p : c.pieces) {
                if (p.node) b.start(SyntaxKind::code);
                b.token(p.kind, p.elsewhere ? std::u16string_view(p.elsewhere) : from.substr(p.at, p.length));
                if (p.node) b.finish();
            }
            if (c.childNode) {
                b.start(SyntaxKind::italic);
                b.token(SyntaxKind::text, from.substr(11, 2));
                b.finish();
            }
            b.finish();
            b.finish();
            return b.takeRoot();
        };
        GreenBuilder plainBuilder;
        GreenBuilder sharedBuilder;
        sharedBuilder.shareSource(units);
        const GreenNodePtr plainRoot = build(plainBuilder, copy);
        const GreenNodePtr sharedRoot = build(sharedBuilder, *units);
        units.reset();
        const GreenNode& plain = *plainRoot->childAt(0).node;
        const GreenNode& shared = *sharedRoot->childAt(0).node;
        std::u16string expected;
        for (const Piece& p : c.pieces) expected += p.elsewhere ? std::u16string(p.elsewhere) : copy.substr(p.at, p.length);
        if (c.childNode) expected += copy.substr(11, 2);
        EXPECT_EQ(shared.text(), expected);
        EXPECT_EQ(shared.childCount(), plain.childCount());
        EXPECT_TRUE(shared == plain);
        EXPECT_TRUE(plain == shared);
        EXPECT_TRUE(*sharedRoot == *plainRoot);
        EXPECT_EQ(readsOf(shared), readsOf(plain));
        for (std::size_t k = 0; k < shared.childCount(); ++k) {
            EXPECT_EQ(shared.childAt(k).kind, plain.childAt(k).kind);
            EXPECT_EQ(shared.childAt(k).length, plain.childAt(k).length);
        }
        if (c.compact) {
            EXPECT_LT(shared.allocatedBytes(), plain.allocatedBytes());
            EXPECT_LT(shared.allocatedBytes(), sizeof(GreenNode) + shared.childCount() * sizeof(std::uint64_t));
        } else { // slots of eight bytes, and the long tokens' text left in the units
            EXPECT_EQ(shared.allocatedBytes(), sizeof(GreenNode) + shared.childCount() * sizeof(std::uint64_t));
        }
        if (c.pieces.size() == 1 && !c.childNode) {
            EXPECT_EQ(shared.allocatedBytes(), sizeof(GreenNode));
        }

        // Edited, and children replaced, as copies are.
        const std::size_t last = shared.childCount() - 1;
        const std::size_t lastLength = static_cast<std::size_t>(shared.childAt(last).length);
        if (!shared.childAt(last).isNode()) {
            EXPECT_TRUE(*shared.replacingTokenText(last, 0, lastLength, u"XY") ==
                        *plain.replacingTokenText(last, 0, lastLength, u"XY"));
        }
        const std::vector<GreenElement> with = {GreenElement(GreenToken(SyntaxKind::text, u"new"))};
        EXPECT_TRUE(*shared.replacingChildren(0, 1, with) == *plain.replacingChildren(0, 1, with));
        EXPECT_EQ(shared.replacingChildren(0, 1, with)->text(), plain.replacingChildren(0, 1, with)->text());

        // One unit different is a different node.
        std::u16string other = copy;
        other[c.pieces.back().at] = u'Z';
        GreenBuilder otherBuilder;
        const GreenNodePtr otherRoot = build(otherBuilder, other);
        EXPECT_FALSE(shared == *otherRoot->childAt(0).node);
        EXPECT_FALSE(*otherRoot->childAt(0).node == shared);
    }
}

namespace {
// A node's whole form, down to the bytes each node takes (of the nodes of
// `kind`, left out): trees equal in this are the same nodes laid out the
// same way.
std::string formOf(const GreenNode& n, std::optional<SyntaxKind> bytesLeftOut = std::nullopt) {
    std::string s = "(" + std::to_string(static_cast<int>(n.kind())) + " " + std::to_string(n.length()) + " " +
                    (n.kind() == bytesLeftOut ? "-" : std::to_string(n.allocatedBytes()));
    for (const auto c : n.children()) {
        if (c.isNode()) {
            s += " " + formOf(*c.node, bytesLeftOut);
            continue;
        }
        s += " [" + std::to_string(static_cast<int>(c.kind)) + " ";
        for (const char16_t u : c.text) s += static_cast<char>(u);
        s += "]";
    }
    return s + ")";
}
} // namespace

// A leaf makes the node start, token and finish make, in every place it may
// be asked for: in place in the units or not, at the root, among a node of
// slots, in a parent past its words' reach, and so many that slabs and the
// parent's buffers fill.
TEST(GreenSharedUnits, LeafMakesTheNodeOfStartTokenFinish) {
    const std::u16string text = u"| cell | other |\n" + std::u16string(4200, u'x');
    const std::u16string elsewhere = u"ab long text elsewhere";
    using Leaf = std::function<void(SyntaxKind, SyntaxKind, std::u16string_view)>;
    struct Case {
        const char* name;
        bool shared;
        std::function<void(GreenBuilder&, const Leaf&, std::u16string_view)> build;
    };
    const auto row = [](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
        b.start(SyntaxKind::tableRow);
        b.token(SyntaxKind::marker, u.substr(0, 1));
        leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(1, 6));
        b.token(SyntaxKind::marker, u.substr(7, 1));
        leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(8, 7));
        b.token(SyntaxKind::marker, u.substr(15, 1));
        b.token(SyntaxKind::newline, u.substr(16, 1));
        b.finish();
    };
    const auto many = [](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
        b.start(SyntaxKind::paragraph);
        for (std::size_t k = 0; k < 4150; ++k) leaf(SyntaxKind::code, SyntaxKind::text, u.substr(17 + k, 1));
        b.finish();
    };
    const auto root = [](GreenBuilder&, const Leaf& leaf, std::u16string_view u) {
        leaf(SyntaxKind::paragraph, SyntaxKind::text, u.substr(2, 4));
    };
    // Without shared units a token of up to three units is held in its slot,
    // a longer one after it, and one too long for a small node goes apart.
    const auto lengths = [](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
        b.start(SyntaxKind::tableRow);
        for (const std::size_t n : {1, 3, 4, 128, 129, 600, 0})
            leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(17, n));
        b.finish();
    };
    const Case cases[] = {
        {"cells among a row's tokens", true, row},
        {"cells without shared units", false, row},
        {"the first child, and one of a CR LF",
         true,
         [](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
             b.start(SyntaxKind::heading);
             leaf(SyntaxKind::title, SyntaxKind::text, u.substr(2, 4));
             leaf(SyntaxKind::title, SyntaxKind::newline, u.substr(16, 1));
             b.finish();
         }},
        {"tokens from another buffer, short and long, and an empty one",
         true,
         [&](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
             b.start(SyntaxKind::tableRow);
             b.token(SyntaxKind::marker, u.substr(0, 1));
             leaf(SyntaxKind::tableCell, SyntaxKind::text, std::u16string_view(elsewhere).substr(0, 2));
             leaf(SyntaxKind::tableCell, SyntaxKind::text, std::u16string_view(elsewhere).substr(3));
             leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(8, 0));
             b.finish();
         }},
        {"at the root", true, root},
        {"at the root without shared units", false, root},
        {"tokens of every length without shared units", false, lengths},
        {"in a node of slots",
         true,
         [&](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
             b.start(SyntaxKind::tableRow);
             b.token(SyntaxKind::text, std::u16string_view(elsewhere).substr(3));
             leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(1, 6));
             leaf(SyntaxKind::tableCell, SyntaxKind::text, u.substr(30, 2));
             b.finish();
         }},
        {"in a parent past its words' reach",
         true,
         [](GreenBuilder& b, const Leaf& leaf, std::u16string_view u) {
             b.start(SyntaxKind::paragraph);
             b.token(SyntaxKind::text, u.substr(0, 4100));
             leaf(SyntaxKind::code, SyntaxKind::text, u.substr(4100, 3));
             b.finish();
         }},
        {"so many that slabs and the parent's slots fill", true, many},
        {"so many without shared units", false, many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto units = std::make_shared<const std::u16string>(text);
        const auto make = [&](bool asLeaf) {
            GreenBuilder b;
            if (c.shared) b.shareSource(units);
            const std::u16string_view u = c.shared ? std::u16string_view(*units) : std::u16string_view(text);
            c.build(b, [&](SyntaxKind kind, SyntaxKind token, std::u16string_view t) {
                if (asLeaf) {
                    b.leaf(kind, token, t);
                } else {
                    b.start(kind);
                    b.token(token, t);
                    b.finish();
                }
            }, u);
            EXPECT_EQ(b.depth(), 0u);
            return b.takeRoot();
        };
        const GreenNodePtr byLeaf = make(true);
        const GreenNodePtr byFrame = make(false);
        ASSERT_TRUE(byLeaf && byFrame);
        EXPECT_EQ(formOf(*byLeaf), formOf(*byFrame));
        EXPECT_EQ(byLeaf->treeBytes(), byFrame->treeBytes());
        EXPECT_TRUE(*byLeaf == *byFrame);
    }
}

// A run of pieces makes the node start, token, leaf and finish make, or
// declines with nothing changed, in which case those calls make it: a row
// of cells in the units, with a CR LF, among a node of slots, in a parent
// past its words' reach, so many that slabs and the parent's slots fill,
// and the runs it declines (outside the units, without them, an empty
// piece, leaves or tokens only, past a placed node's length).
TEST(GreenSharedUnits, PlacedRunMakesTheNodeOfTheGeneralWay) {
    const std::u16string text = u"| cell | other |\r\n" + std::u16string(4200, u'x');
    const std::u16string elsewhere = u"|ab|";
    using Piece = GreenBuilder::PlacedPiece;
    const Piece row[] = {{1, SyntaxKind::marker, false},  {7, SyntaxKind::text, true},
                         {8, SyntaxKind::marker, false},  {15, SyntaxKind::text, true},
                         {16, SyntaxKind::marker, false}, {18, SyntaxKind::newline, false}};
    const Piece empty[] = {{1, SyntaxKind::marker, false}, {1, SyntaxKind::text, true}, {2, SyntaxKind::marker, false}};
    const Piece leaves[] = {{2, SyntaxKind::text, true}, {4, SyntaxKind::text, true}};
    const Piece tokens[] = {{1, SyntaxKind::marker, false}, {2, SyntaxKind::text, false}};
    const Piece shortRow[] = {{1, SyntaxKind::marker, false}, {3, SyntaxKind::text, true}, {4, SyntaxKind::marker, false}};
    const Piece tooLong[] = {{1, SyntaxKind::marker, false}, {4096, SyntaxKind::text, true}};
    struct Case {
        const char* name;
        bool shared;
        std::vector<Piece> pieces;
        std::size_t at; // where in the units the run begins; past them, in `elsewhere`
        std::size_t rows; // the first of a builder finds no slab yet, and is declined
        std::function<void(GreenBuilder&, std::u16string_view)> before; // in the parent, before the rows
        // Whether the run makes rows (past its words' reach, the parent
        // takes slots on the first row's general way, then the second).
        bool placed;
    };
    const auto none = [](GreenBuilder&, std::u16string_view) {};
    const Case cases[] = {
        {"a row of cells", true, {std::begin(row), std::end(row)}, 0, 2, none, true},
        {"among a node of slots", true, {std::begin(row), std::end(row)}, 0, 2,
         [&](GreenBuilder& b, std::u16string_view) { b.token(SyntaxKind::text, elsewhere); }, true},
        {"past the parent's words' reach", true, {std::begin(row), std::end(row)}, 0, 2,
         [](GreenBuilder& b, std::u16string_view u) { b.token(SyntaxKind::text, u.substr(18, 4100)); }, true},
        {"so many rows that slabs and slots fill", true, {std::begin(row), std::end(row)}, 0, 40'000, none, true},
        {"outside the units", true, {std::begin(shortRow), std::end(shortRow)}, 9999, 2, none, false},
        {"without shared units", false, {std::begin(row), std::end(row)}, 0, 2, none, false},
        {"an empty piece", true, {std::begin(empty), std::end(empty)}, 0, 2, none, false},
        {"leaves only", true, {std::begin(leaves), std::end(leaves)}, 0, 2, none, false},
        {"tokens only", true, {std::begin(tokens), std::end(tokens)}, 0, 2, none, false},
        {"too long for a placed node", true, {std::begin(tooLong), std::end(tooLong)}, 18, 2, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto units = std::make_shared<const std::u16string>(text);
        const std::u16string_view u = c.shared ? std::u16string_view(*units) : std::u16string_view(text);
        const char16_t* at = c.at < u.size() ? u.data() + c.at : elsewhere.data();
        std::size_t byRunRows = 0;
        const auto make = [&](bool asRun) {
            GreenBuilder b;
            if (c.shared) b.shareSource(units);
            b.start(SyntaxKind::table);
            c.before(b, u);
            for (std::size_t r = 0; r < c.rows; ++r) {
                const std::size_t depth = b.depth();
                if (asRun && b.placedRun(SyntaxKind::tableRow, SyntaxKind::tableCell, at, c.pieces.data(),
                                         c.pieces.size())) {
                    ++byRunRows;
                    continue;
                }
                EXPECT_EQ(b.depth(), depth);
                b.start(SyntaxKind::tableRow);
                std::size_t start = 0;
                for (const Piece& p : c.pieces) {
                    const std::u16string_view t(at + start, p.end - start);
                    if (p.leaf)
                        b.leaf(SyntaxKind::tableCell, p.kind, t);
                    else
                        b.token(p.kind, t);
                    start = p.end;
                }
                b.finish();
            }
            b.finish();
            EXPECT_EQ(b.depth(), 0u);
            return b.takeRoot();
        };
        const GreenNodePtr byRun = make(true);
        const GreenNodePtr byFrame = make(false);
        ASSERT_TRUE(byRun && byFrame);
        EXPECT_EQ(byRunRows > 0, c.placed);
        // A row the run makes holds its leaves in its own block, with no
        // pointer to each; the leaves themselves take what they take apart.
        EXPECT_EQ(formOf(*byRun, SyntaxKind::tableRow), formOf(*byFrame, SyntaxKind::tableRow));
        const auto leaves = static_cast<std::size_t>(std::count_if(c.pieces.begin(), c.pieces.end(), [](const Piece& p) { return p.leaf; }));
        EXPECT_EQ(byRun->treeBytes() + byRunRows * leaves * sizeof(std::uint64_t), byFrame->treeBytes());
        EXPECT_TRUE(*byRun == *byFrame);
        EXPECT_EQ(readsOf(*byRun), readsOf(*byFrame));
    }
}

// The cells a row of plain cells holds in its own block are nodes as any
// other: one shared elsewhere (by a reference, by a node an edit made of the
// row, by another tree) outlives the row and the tree, and reads the same;
// the rows after them, made as they are, are not disturbed by their
// release. A sanitized build finds any read of a cell freed with its row.
TEST(GreenSharedUnits, CellsHeldInARowOutliveIt) {
    std::u16string text;
    for (int r = 0; r < 300; ++r) text += u"| " + std::u16string(1 + r % 3, u'a' + r % 26) + u" | 42 |\r\n";
    using Piece = GreenBuilder::PlacedPiece;
    GreenNodePtr cell, edited, otherRow;
    std::vector<std::u16string> expected;
    {
        auto units = std::make_shared<const std::u16string>(text);
        GreenBuilder b;
        b.shareSource(units);
        b.start(SyntaxKind::table);
        std::size_t made = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t second = text.find(u'|', at + 1), end = text.find(u'\n', at) + 1;
            const Piece pieces[] = {{1, SyntaxKind::marker, false},
                                    {static_cast<std::uint16_t>(second - at), SyntaxKind::text, true},
                                    {static_cast<std::uint16_t>(second - at + 1), SyntaxKind::marker, false},
                                    {static_cast<std::uint16_t>(second - at + 5), SyntaxKind::text, true},
                                    {static_cast<std::uint16_t>(second - at + 6), SyntaxKind::marker, false},
                                    {static_cast<std::uint16_t>(end - at), SyntaxKind::newline, false}};
            if (b.placedRun(SyntaxKind::tableRow, SyntaxKind::tableCell, units->data() + at, pieces, std::size(pieces)))
                ++made;
            else
                b.leaf(SyntaxKind::tableRow, SyntaxKind::text, std::u16string_view(*units).substr(at, end - at));
            at = end;
        }
        b.finish();
        const GreenNodePtr table = b.takeRoot();
        ASSERT_GT(made, 200u);
        ASSERT_EQ(table->text(), text);
        const GreenNode& row = *table->childAt(250).node;
        ASSERT_EQ(row.childCount(), 6u);
        cell = GreenNodePtr(row.childAt(3).node);
        edited = row.replacingChildren(0, 1, {GreenElement(GreenToken(SyntaxKind::marker, u"|"))});
        EXPECT_EQ(edited->childAt(3).node, row.childAt(3).node); // the cells are shared, not copied
        otherRow = GreenNodePtr(table->childAt(251).node);
        expected = {std::u16string(row.childAt(3).node->text()), row.text(), otherRow->text()};
    }
    // The table, its units' other holders and the row are gone.
    EXPECT_EQ(cell->kind(), SyntaxKind::tableCell);
    EXPECT_EQ(cell->text(), expected[0]);
    EXPECT_EQ(edited->text(), expected[1]);
    EXPECT_EQ(otherRow->text(), expected[2]);
    EXPECT_EQ(readsOf(*otherRow).forward.size(), 6u);
    cell = nullptr;
    EXPECT_EQ(edited->text(), expected[1]);
}

// A run of more units than sixteen million (a line of CJK text that no cut
// splits) lying in the units at its place stays there, alone in its node,
// with a line ending, after a marker and among a node of slots: the tree
// holds no copy of it, and reads and edits as a copy does.
TEST(GreenSharedUnits, RunsOfMillionsOfUnitsStayInTheUnits) {
    constexpr std::size_t run = (std::size_t{1} << 24) + 5;
    std::u16string text = u"*";
    text.append(run, u'\u4e2d');
    text += u"\r\n";
    using Build = std::function<void(GreenBuilder&, std::u16string_view)>;
    struct Case {
        const char* name;
        Build build;
    };
    const Case cases[] = {
        {"alone", [](GreenBuilder& b, std::u16string_view u) { b.leaf(SyntaxKind::paragraph, SyntaxKind::text, u.substr(1, run)); }},
        {"with a line ending",
         [](GreenBuilder& b, std::u16string_view u) {
             b.start(SyntaxKind::paragraph);
             b.token(SyntaxKind::text, u.substr(1, run));
             b.token(SyntaxKind::newline, u.substr(1 + run));
             b.finish();
         }},
        {"after a marker, among a child node",
         [](GreenBuilder& b, std::u16string_view u) {
             b.start(SyntaxKind::paragraph);
             b.token(SyntaxKind::marker, u.substr(0, 1));
             b.token(SyntaxKind::text, u.substr(1, run - 1));
             b.leaf(SyntaxKind::code, SyntaxKind::text, u.substr(run, 1));
             b.token(SyntaxKind::newline, u.substr(1 + run));
             b.finish();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto units = std::make_shared<const std::u16string>(text);
        GreenBuilder sharedBuilder, plainBuilder;
        sharedBuilder.shareSource(units);
        sharedBuilder.start(SyntaxKind::document);
        c.build(sharedBuilder, *units);
        sharedBuilder.finish();
        plainBuilder.start(SyntaxKind::document);
        c.build(plainBuilder, text);
        plainBuilder.finish();
        const GreenNodePtr shared = sharedBuilder.takeRoot(), plain = plainBuilder.takeRoot();
        EXPECT_LT(shared->treeBytes(), 1024u);
        EXPECT_GT(plain->treeBytes(), run * sizeof(char16_t));
        EXPECT_TRUE(*shared == *plain);
        EXPECT_EQ(readsOf(*shared->childAt(0).node), readsOf(*plain->childAt(0).node));
        const GreenNode& paragraph = *shared->childAt(0).node;
        std::size_t longToken = 0;
        while (paragraph.childAt(longToken).length < 1000) ++longToken;
        EXPECT_TRUE(*paragraph.replacingTokenText(longToken, run - 9, run - 7, u"x") ==
                    *plain->childAt(0).node->replacingTokenText(longToken, run - 9, run - 7, u"x"));
    }
}
