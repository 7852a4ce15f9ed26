/*
 * Builds small green trees by hand with GreenBuilder, without a parser, and checks how SyntaxNode
 * and OrgTree view them. A green tree stores kinds and texts, so a node's offset follows from the
 * start offset given to the root plus the lengths of what precedes it. The tests then cover lookup
 * by offset or kind, link text, release of a very deep chain of views, and the text that copies of
 * one tree share.
 */
#include <gtest/gtest.h>

#include <thread>

#include "OrgCore/Syntax/SyntaxNode.h"

using namespace quivane;

namespace {

// "* a\n" as the parser shapes it: section > heading (stars, whitespace, title, newline), then a blank line.
GreenNodePtr headingTree() {
    GreenBuilder b;
    // Each start needs its own finish before takeRoot. The text is six units long: heading [0,4),
    // the blank line's newline [4,5), paragraph [5,6).
    b.start(SyntaxKind::document);
    b.start(SyntaxKind::section);
    b.start(SyntaxKind::heading);
    b.token(SyntaxKind::stars, u"*");
    b.token(SyntaxKind::whitespace, u" ");
    b.start(SyntaxKind::title);
    b.token(SyntaxKind::text, u"a");
    b.finish();
    b.token(SyntaxKind::newline, u"\n");
    b.finish();
    b.token(SyntaxKind::newline, u"\n");
    b.start(SyntaxKind::paragraph);
    b.token(SyntaxKind::text, u"b");
    b.finish();
    b.finish();
    b.finish();
    return b.takeRoot();
}

} // namespace

TEST(SyntaxNode, PositionsComeFromSiblingLengths) {
    const SyntaxNode root(headingTree(), 0);
    const auto section = root.children().at(0);
    const auto heading = section.children().at(0);
    EXPECT_EQ(heading.kind(), SyntaxKind::heading);
    const std::vector<SyntaxToken> expected = {
        {SyntaxKind::stars, u"*", {0, 1}},
        {SyntaxKind::whitespace, u" ", {1, 2}},
        {SyntaxKind::newline, u"\n", {3, 4}},
    };
    EXPECT_EQ(heading.tokens(), expected);
    ASSERT_EQ(heading.children().size(), 1u);
    EXPECT_EQ(heading.children()[0].range(), (TextRange{2, 3}));
    EXPECT_EQ(heading.children()[0].parent()->kind(), SyntaxKind::heading);
    // Elements count tokens and child nodes together: three tokens and the title.
    EXPECT_EQ(heading.elements().size(), 4u);
    EXPECT_EQ(section.children()[1].range(), (TextRange{5, 6}));
    EXPECT_EQ(root.text(), u"* a\n\nb");
}

TEST(SyntaxNode, Navigation) {
    const SyntaxNode root(headingTree(), 0);
    const auto section = *root.firstChild(SyntaxKind::section);
    // Ranges are half-open, so offset 4 belongs to the newline token and not to the heading, and
    // 6, the section's end, is in no child.
    EXPECT_EQ(section.childContaining(0)->kind(), SyntaxKind::heading);
    EXPECT_EQ(section.childContaining(4), std::nullopt); // the blank line's token
    EXPECT_EQ(section.childContaining(5)->kind(), SyntaxKind::paragraph);
    EXPECT_EQ(section.childContaining(6), std::nullopt);
    EXPECT_EQ(section.childContaining(-1), std::nullopt);
    EXPECT_EQ(section.firstChild(SyntaxKind::table), std::nullopt);

    std::vector<SyntaxKind> kinds;
    for (const auto& n : root.descendants()) kinds.push_back(n.kind());
    EXPECT_EQ(kinds, (std::vector<SyntaxKind>{SyntaxKind::document, SyntaxKind::section, SyntaxKind::heading,
                                              SyntaxKind::title, SyntaxKind::paragraph}));
    const auto leaf = *section.firstChild(SyntaxKind::paragraph);
    EXPECT_EQ(leaf.descendants().size(), 1u);

    // An empty range overlaps nothing, even inside the heading.
    EXPECT_TRUE(section.childrenOverlapping({2, 2}).empty());
    EXPECT_TRUE(section.childrenOverlapping({4, 5}).empty());
    // [3,6) takes the heading's last unit and the whole paragraph.
    const auto overlapping = section.childrenOverlapping({3, 6});
    ASSERT_EQ(overlapping.size(), 2u);
    EXPECT_EQ(overlapping[1].kind(), SyntaxKind::paragraph);
}

TEST(SyntaxNode, LinkPathJoinsBrokenLines) {
    GreenBuilder b;
    b.start(SyntaxKind::link);
    b.token(SyntaxKind::marker, u"[[");
    // The CR LF and the blanks around it become one space, while a lone CR stays as it is.
    b.token(SyntaxKind::linkPath, u"a \r\n  b\rc");
    b.finish();
    EXPECT_EQ(SyntaxNode(b.takeRoot(), 0).linkPath(), u"a b\rc");
    // The same builder starts a new tree after takeRoot.
    b.start(SyntaxKind::link);
    b.token(SyntaxKind::marker, u"[[");
    b.finish();
    EXPECT_EQ(SyntaxNode(b.takeRoot(), 0).linkPath(), std::nullopt);
}

TEST(SyntaxNode, DeepViewChainsAreReleasedWithoutRecursion) {
    GreenBuilder b;
    constexpr int depth = 200000;
    for (int i = 0; i < depth; ++i) b.start(SyntaxKind::item), b.token(SyntaxKind::bullet, u"-");
    for (int i = 0; i < depth; ++i) b.finish();
    std::optional<SyntaxNode> view = SyntaxNode(b.takeRoot(), 0);
    for (int i = 1; i < depth; ++i) view = view->firstChild(SyntaxKind::item);
    // Each level puts one "-" before its child, so the innermost of 200,000 items starts at
    // 199,999.
    EXPECT_EQ(view->offset(), depth - 1);
    // This drops the last view of the chain; releasing it by recursion could exhaust the stack at
    // this depth.
    view.reset();
}

TEST(OrgTree, TextIsBuiltOnceAndSharedByCopies) {
    const OrgTree tree(headingTree(), OrgSettings::defaults());
    const OrgTree copy = tree;
    const std::u16string* a = nullptr;
    const std::u16string* c = nullptr;
    std::thread t1([&] { a = &tree.text(); });
    std::thread t2([&] { c = &copy.text(); });
    t1.join();
    t2.join();
    // Equal addresses show that both threads got one string, not two equal ones.
    EXPECT_EQ(a, c);
    EXPECT_EQ(*a, u"* a\n\nb");
    EXPECT_EQ(tree.root().kind(), SyntaxKind::document);
    EXPECT_EQ(tree.settings(), OrgSettings::defaults());
}
