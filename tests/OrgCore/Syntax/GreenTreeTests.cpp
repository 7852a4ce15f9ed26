#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxKind.h"

using namespace quivane;

namespace {

GreenNodePtr letterParagraph() {
    GreenBuilder b;
    b.start(SyntaxKind::document);
    b.start(SyntaxKind::paragraph);
    b.token(SyntaxKind::text, u"a");
    b.finish();
    b.token(SyntaxKind::newline, u"\n");
    b.finish();
    return b.takeRoot();
}

} // namespace

TEST(GreenTree, BuilderMakesNodesWithSummedLengths) {
    const auto root = letterParagraph();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind(), SyntaxKind::document);
    EXPECT_EQ(root->length(), 2);
    EXPECT_EQ(root->text(), u"a\n");
    ASSERT_EQ(root->childCount(), 2u);
    const auto first = root->childAt(0);
    ASSERT_TRUE(first.isNode());
    EXPECT_EQ(first.kind, SyntaxKind::paragraph);
    EXPECT_EQ(first.length, 1);
    const auto second = root->childAt(1);
    EXPECT_FALSE(second.isNode());
    EXPECT_EQ(second.kind, SyntaxKind::newline);
    EXPECT_EQ(second.text, u"\n");
}

TEST(GreenTree, EmptyTokensAreDroppedAndLengthsCountUtf16Units) {
    GreenBuilder b;
    b.start(SyntaxKind::paragraph);
    b.token(SyntaxKind::whitespace, std::u16string_view(u"  x").substr(0, 0));
    b.token(SyntaxKind::text, u"\U0001F600\U0001F601");
    b.finish();
    const auto n = b.takeRoot();
    EXPECT_EQ(n->childCount(), 1u);
    EXPECT_EQ(n->length(), 4);
    EXPECT_EQ(GreenToken(SyntaxKind::text, u"\U0001F600").length, 2);
}

TEST(GreenTree, EqualityIsStructuralAndShortCutsOnIdentity) {
    const auto a = letterParagraph();
    const auto b = letterParagraph();
    EXPECT_FALSE(a.sameNode(b));
    EXPECT_TRUE(*a == *b);
    EXPECT_TRUE(*a == *a);

    GreenBuilder other;
    other.start(SyntaxKind::document);
    other.start(SyntaxKind::paragraph);
    other.token(SyntaxKind::text, u"b");
    other.finish();
    other.token(SyntaxKind::newline, u"\n");
    other.finish();
    EXPECT_FALSE(*a == *other.takeRoot());

    // Same text, different token kinds.
    GreenBuilder kinds;
    kinds.start(SyntaxKind::document);
    kinds.start(SyntaxKind::paragraph);
    kinds.token(SyntaxKind::marker, u"a");
    kinds.finish();
    kinds.token(SyntaxKind::newline, u"\n");
    kinds.finish();
    EXPECT_FALSE(*a == *kinds.takeRoot());

    const auto made = GreenNode::make(SyntaxKind::document,
                                      {GreenElement(GreenNode::make(SyntaxKind::paragraph,
                                                                    {GreenElement(GreenToken(SyntaxKind::text, u"a"))})),
                                       GreenElement(GreenToken(SyntaxKind::newline, u"\n"))});
    EXPECT_TRUE(*made == *a);
    EXPECT_TRUE(GreenElement(made) == GreenElement(a));
    EXPECT_FALSE(GreenElement(made) == GreenElement(GreenToken(SyntaxKind::text, u"a\n")));
}

TEST(GreenTree, SharedSubtreesAndDeepTreesAreReleasedSafely) {
    const auto shared = letterParagraph();
    GreenBuilder b;
    b.start(SyntaxKind::document);
    b.node(shared);
    b.node(shared);
    b.finish();
    const auto twice = b.takeRoot();
    EXPECT_EQ(twice->text(), u"a\na\n");
    EXPECT_EQ(twice->childAt(0).node, shared.get());

    // A nesting far deeper than any call stack allows: built, compared,
    // printed and freed without recursion.
    constexpr int depth = 200000;
    auto build = [&] {
        GreenBuilder deep;
        for (int i = 0; i < depth; ++i) {
            deep.start(SyntaxKind::item);
            deep.token(SyntaxKind::bullet, u"-");
        }
        for (int i = 0; i < depth; ++i) deep.finish();
        return deep.takeRoot();
    };
    auto x = build();
    auto y = build();
    EXPECT_EQ(x->length(), depth);
    EXPECT_TRUE(*x == *y);
    EXPECT_EQ(x->text().size(), static_cast<std::size_t>(depth));
    x = nullptr;
    y = nullptr;

    // An abandoned builder releases what it holds, also after a move.
    GreenBuilder abandoned;
    abandoned.start(SyntaxKind::document);
    abandoned.node(shared);
    GreenBuilder moved(std::move(abandoned));
    moved.token(SyntaxKind::text, u"x");
    GreenBuilder assigned;
    assigned.start(SyntaxKind::paragraph);
    assigned = std::move(moved);
    assigned.finish();
    EXPECT_EQ(assigned.root()->text(), u"a\nx");
}

// Nodes are made in blocks shared with their neighbours: a node kept by
// another tree must stay whole after its builder, its first tree and every
// other node of its block are gone, whether it was small, too big for a
// block, or made while the builder was moved. A large tree's later blocks
// are mapped apart from the C allocator, so a long build is checked too.
TEST(GreenTree, SharedNodesOutliveTheirBuilderAndNeighbours) {
    const std::u16string big(9000, u'b');
    for (const std::size_t paragraphs : {std::size_t{20000}, std::size_t{200000}}) {
        SCOPED_TRACE(paragraphs);
        std::vector<GreenNodePtr> kept;
        {
            GreenBuilder b;
            b.start(SyntaxKind::document);
            for (std::size_t i = 0; i < paragraphs; ++i) { // several blocks of the largest size
                b.start(SyntaxKind::paragraph);
                b.token(SyntaxKind::text, i % 2 ? std::u16string_view(u"odd") : std::u16string_view(u"e"));
                if (i == 7) b.token(SyntaxKind::text, big);
                b.finish();
            }
            GreenBuilder moved(std::move(b));
            moved.start(SyntaxKind::paragraph);
            moved.token(SyntaxKind::text, u"last");
            moved.finish();
            moved.finish();
            const GreenNodePtr root = moved.takeRoot();
            ASSERT_EQ(root->childCount(), paragraphs + 1);
            for (const std::size_t i : {std::size_t{0}, std::size_t{7}, paragraphs / 2 - 1, paragraphs})
                kept.emplace_back(root->childAt(i).node);
        }
        EXPECT_EQ(kept[0]->text(), u"e");
        EXPECT_EQ(kept[1]->text(), u"odd" + big);
        EXPECT_EQ(kept[2]->text(), u"odd");
        EXPECT_EQ(kept[3]->text(), u"last");
        // Released in an order unlike the building order.
        kept[2] = nullptr;
        kept[0] = nullptr;
        EXPECT_EQ(kept[3]->text(), u"last");
    }
}

// A builder's frames go on to the next builders of its thread; one dropped
// with open nodes full of children and text, or one still open beside a new
// one, must lend them empty, and a builder on another thread has its own.
TEST(GreenTree, BuildersAfterAnAbandonedOneMakeTheSameTrees) {
    const auto expected = letterParagraph();
    const std::u16string longText(5000, u'x');
    {
        GreenBuilder abandoned;
        for (int depth = 0; depth < 40; ++depth) {
            abandoned.start(depth % 2 ? SyntaxKind::paragraph : SyntaxKind::section);
            abandoned.token(SyntaxKind::text, u"left behind");
            abandoned.token(SyntaxKind::text, depth == 3 ? std::u16string_view(longText) : u"ab");
            abandoned.node(letterParagraph());
        }
    }
    GreenBuilder open;
    open.start(SyntaxKind::section);
    open.token(SyntaxKind::text, u"still open");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto made = letterParagraph();
        EXPECT_TRUE(*made == *expected);
        EXPECT_EQ(made->text(), u"a\n");
    }
    std::thread([&] { EXPECT_TRUE(*letterParagraph() == *expected); }).join();
    open.finish();
    EXPECT_EQ(open.takeRoot()->text(), u"still open");
}

TEST(SyntaxKind, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(SyntaxKind::zerothSection), "zerothSection");
    EXPECT_EQ(syntaxKindFromRawValue(std::string_view("paragraph")), SyntaxKind::paragraph);
    EXPECT_EQ(syntaxKindFromRawValue(std::string_view("Paragraph")), std::nullopt);
    for (int i = 0; i < syntaxKindCount; ++i) {
        const auto k = static_cast<SyntaxKind>(i);
        EXPECT_EQ(syntaxKindFromRawValue(rawValue(k)), k);
        EXPECT_EQ(isTokenKind(k), i < 13);
    }
}

TEST(GreenTree, ChildrenFromTheEndCarryTheirTextAndStopOnRequest) {
    const auto node = GreenNode::make(
        SyntaxKind::section, {GreenElement(GreenToken(SyntaxKind::text, u"ab")),
                              GreenElement(GreenNode::make(SyntaxKind::paragraph, {GreenToken(SyntaxKind::text, u"x")})),
                              GreenElement(GreenToken(SyntaxKind::newline, u"\n")),
                              GreenElement(GreenToken(SyntaxKind::text, u"cde"))});
    std::vector<std::pair<SyntaxKind, std::u16string>> seen;
    node->forEachChildFromEnd([&](const GreenNode::Child& c) {
        seen.emplace_back(c.kind, c.isNode() ? c.node->text() : std::u16string(c.text));
        return true;
    });
    const std::vector<std::pair<SyntaxKind, std::u16string>> expected = {
        {SyntaxKind::text, u"cde"}, {SyntaxKind::newline, u"\n"}, {SyntaxKind::paragraph, u"x"}, {SyntaxKind::text, u"ab"}};
    EXPECT_EQ(seen, expected);
    int calls = 0;
    node->forEachChildFromEnd([&](const GreenNode::Child&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

// Short tokens keep their text in their slot and longer ones in the node's
// buffer: whatever the lengths (one to eleven units, line endings and
// surrogate pairs among them) and their order, every way of reading a node
// gives back the same texts, and one unit changed anywhere makes the nodes
// differ.
TEST(GreenTree, TokensOfEveryLengthReadBackAlike) {
    const std::vector<std::u16string> texts = {u"*",
                                               u"\r\n",
                                               u" \t ",
                                               u"word",
                                               u"\U0001F600",
                                               u"a\U0001F600",
                                               u"longer text",
                                               u"\n",
                                               u"a\U0001F600bcd",
                                               u"\tseven\t",
                                               u"ab",
                                               u"\U0001F600\U0001F600\U0001F600\U0001F600",
                                               u"nine\r\nten",
                                               u"ten units!",
                                               u"abcde"};
    auto build = [](const std::vector<std::u16string>& ts) {
        GreenBuilder b;
        b.start(SyntaxKind::paragraph);
        for (std::size_t i = 0; i < ts.size(); ++i) {
            if (i % 3 == 1) {
                b.start(SyntaxKind::bold);
                b.token(SyntaxKind::marker, u"*");
                b.finish();
            }
            b.token(i % 2 ? SyntaxKind::whitespace : SyntaxKind::text, ts[i]);
        }
        b.finish();
        return b.takeRoot();
    };
    std::vector<std::size_t> lengths;
    for (const auto& t : texts) lengths.push_back(t.size());
    for (std::size_t n = 1; n <= 11; ++n)
        ASSERT_NE(std::find(lengths.begin(), lengths.end(), n), lengths.end()) << n;

    const auto node = build(texts);
    std::u16string whole;
    std::vector<std::u16string> forward, backward;
    std::size_t index = 0;
    for (const auto c : node->children()) {
        whole += c.isNode() ? c.node->text() : std::u16string(c.text);
        if (!c.isNode()) forward.emplace_back(c.text);
        EXPECT_EQ(c.length, c.isNode() ? c.node->length() : static_cast<std::int64_t>(c.text.size()));
        const auto at = node->childAt(index++);
        EXPECT_EQ(at.node, c.node);
        EXPECT_EQ(at.text, c.text);
    }
    node->forEachChildFromEnd([&](const GreenNode::Child& c) {
        if (!c.isNode()) backward.insert(backward.begin(), std::u16string(c.text));
        return true;
    });
    EXPECT_EQ(forward, texts);
    EXPECT_EQ(backward, texts);
    EXPECT_EQ(node->text(), whole);
    EXPECT_EQ(node->length(), static_cast<std::int64_t>(whole.size()));

    std::vector<GreenElement> elements;
    for (const auto c : node->children())
        elements.push_back(c.isNode() ? GreenElement(GreenNodePtr(c.node))
                                      : GreenElement(GreenToken(c.kind, c.text)));
    EXPECT_TRUE(*GreenNode::make(SyntaxKind::paragraph, elements) == *node);
    EXPECT_TRUE(*build(texts) == *node);
    for (std::size_t changed = 0; changed < texts.size(); ++changed) {
        auto other = texts;
        other[changed].back() = u'x';
        EXPECT_FALSE(*build(other) == *node) << changed;
        other[changed] = texts[changed];
        other[changed].front() = u'x';
        EXPECT_FALSE(*build(other) == *node) << changed;
    }
}

// Lengths are held in 32 bits: a node one unit longer than that is refused
// (here built from shared subtrees, so the test needs little memory), and
// the builder that refused it still releases what it holds.
TEST(GreenTree, NodesLongerThanTheLimitAreRefused) {
    constexpr std::size_t piece = 65536;
    GreenBuilder pieceBuilder;
    pieceBuilder.start(SyntaxKind::paragraph);
    pieceBuilder.token(SyntaxKind::text, std::u16string(piece, u'a'));
    pieceBuilder.finish();
    const GreenNodePtr shared = pieceBuilder.takeRoot();

    GreenBuilder atLimit;
    atLimit.start(SyntaxKind::document);
    for (std::size_t i = 0; i + 1 < piece; ++i) atLimit.node(shared);
    atLimit.token(SyntaxKind::text, std::u16string(piece - 1, u'b'));
    atLimit.finish();
    EXPECT_EQ(atLimit.root()->length(), GreenNode::maxLength);

    GreenBuilder over;
    over.start(SyntaxKind::document);
    for (std::size_t i = 0; i < piece; ++i) over.node(shared);
    EXPECT_THROW(over.finish(), TextTooLong);
    const std::vector<GreenElement> pieces(piece, GreenElement(shared));
    EXPECT_THROW(GreenNode::make(SyntaxKind::document, pieces), TextTooLong);
}
