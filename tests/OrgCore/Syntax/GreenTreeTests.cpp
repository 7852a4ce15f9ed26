#include <gtest/gtest.h>

#include <string>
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
