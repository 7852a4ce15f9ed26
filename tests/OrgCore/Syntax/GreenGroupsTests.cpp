#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SectionChange.h"

using namespace quivane;

// A document root with many children holds them in groups; these tests read
// such roots only through the node's own interface and compare them with a
// root of the same children held directly.

namespace {

// A section of a heading line, of a few lengths.
GreenNodePtr section(std::size_t i) {
    const std::u16string line = u"* S" + std::u16string(i % 7, u'x') + u"\n";
    return GreenNode::make(SyntaxKind::section, {GreenElement(GreenToken(SyntaxKind::text, line))});
}

// Sections with a token between some of them: blank lines (held in their
// slot) and longer texts (held in the node's text buffer), so that groups
// split both kinds of storage.
std::vector<GreenElement> children(std::size_t count, std::size_t seed = 0) {
    std::vector<GreenElement> out;
    for (std::size_t i = 0; out.size() < count; ++i) {
        if ((i + seed) % 5 == 3)
            out.emplace_back(GreenToken(SyntaxKind::newline, u"\n"));
        else if ((i + seed) % 11 == 4)
            out.emplace_back(GreenToken(SyntaxKind::text, u"loose text " + std::u16string(i % 4, u'y') + u"\n"));
        else
            out.emplace_back(section(i + seed));
    }
    return out;
}

GreenNodePtr built(const std::vector<GreenElement>& elements) {
    GreenBuilder b;
    b.start(SyntaxKind::document);
    for (const auto& e : elements) {
        if (e.isNode())
            b.node(e.node());
        else
            b.token(e.token().kind, e.token().text);
    }
    b.finish();
    return b.takeRoot();
}

// The same children held directly by the root.
GreenNodePtr direct(const std::vector<GreenElement>& elements) { return GreenNode::make(SyntaxKind::document, elements); }

// Every way of reading a root gives these children in this order: the same
// node objects, the same token texts.
::testing::AssertionResult readsAs(const GreenNode& root, const std::vector<GreenElement>& expected) {
    if (root.childCount() != expected.size())
        return ::testing::AssertionFailure() << root.childCount() << " children against " << expected.size();
    const auto same = [&](const GreenNode::Child& c, const GreenElement& e) {
        if (c.isNode() != e.isNode()) return false;
        if (c.isNode()) return c.node == e.node().get();
        return c.kind == e.token().kind && c.text == e.token().text;
    };
    std::size_t k = 0;
    std::int64_t offset = 0;
    std::vector<std::int64_t> offsets;
    for (const auto c : root.children()) {
        if (!same(c, expected[k])) return ::testing::AssertionFailure() << "child " << k << " differs";
        offsets.push_back(offset);
        offset += c.length;
        ++k;
    }
    if (offset != root.length()) return ::testing::AssertionFailure() << "lengths do not add up";
    std::size_t back = expected.size();
    bool backOk = true;
    root.forEachChildFromEnd([&](const GreenNode::Child& c) {
        backOk = backOk && same(c, expected[--back]);
        return backOk;
    });
    if (!backOk || back != 0) return ::testing::AssertionFailure() << "read from the end, child " << back << " differs";
    for (std::size_t i = 0; i < expected.size(); i += 1 + i / 8) {
        if (!same(root.childAt(i), expected[i])) return ::testing::AssertionFailure() << "childAt " << i;
        const auto at = root.locate(i);
        if (!at || at->index != i || at->offset != offsets[i] || !same(at->child(), expected[i]))
            return ::testing::AssertionFailure() << "locate " << i;
        const std::int64_t length = expected[i].length();
        const auto found = root.childEndingAfter(offsets[i] + length - 1);
        if (!found || found->index != i || found->offset != offsets[i])
            return ::testing::AssertionFailure() << "childEndingAfter the last unit of child " << i;
        // Reading on from a found child goes on through the following groups.
        auto it = found->at;
        for (std::size_t j = i; j < expected.size() && j < i + 300; ++j, ++it)
            if (!same(*it, expected[j])) return ::testing::AssertionFailure() << "reading on from " << i << " at " << j;
    }
    if (root.locate(expected.size()) || root.childEndingAfter(root.length()))
        return ::testing::AssertionFailure() << "a child past the last";
    if (!(root == *direct(expected)) || !(*direct(expected) == root))
        return ::testing::AssertionFailure() << "not equal to the root holding them directly";
    if (root.text() != direct(expected)->text()) return ::testing::AssertionFailure() << "text differs";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(GreenGroups, ALargeRootReadsLikeOneHoldingItsChildrenDirectly) {
    for (const std::size_t count : {100u, 600u, 5000u}) {
        const auto elements = children(count);
        const auto root = built(elements);
        EXPECT_TRUE(readsAs(*root, elements)) << count;
        // The root's own block is its list of groups, a fraction of its children.
        if (count >= 5000) {
            EXPECT_LT(root->allocatedBytes(), count * sizeof(std::uint64_t) / 8);
        }
    }
    // One token changed anywhere makes the roots differ.
    auto other = children(5000);
    other[2777] = GreenElement(GreenToken(SyntaxKind::newline, u"\r\n"));
    EXPECT_FALSE(*built(children(5000)) == *built(other));
    EXPECT_FALSE(*built(children(5000)) == *direct(other));
}

// Replacing a run of children gives the children of the edited list, shares
// every child outside the run, and keeps the root a list of groups however
// the run lies across them.
TEST(GreenGroups, ReplacingChildrenGivesTheEditedList) {
    struct Case {
        const char* name;
        std::size_t from, to, inserted;
    };
    const Case cases[] = {
        {"one replaced in the middle", 1500, 1501, 1},
        {"one inserted", 1500, 1500, 1},
        {"one removed", 1500, 1501, 0},
        {"the first replaced", 0, 1, 1},
        {"the last replaced", 2999, 3000, 1},
        {"appended", 3000, 3000, 3},
        {"a run across many groups replaced", 100, 2500, 7},
        {"all but a few removed", 50, 3000, 0},
        {"everything removed", 0, 3000, 0},
        {"many inserted", 1000, 1000, 4000},
    };
    const auto elements = children(3000);
    const auto root = built(elements);
    for (const auto& c : cases) {
        const auto with = children(c.inserted, 1);
        auto expected = std::vector<GreenElement>(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(c.from));
        expected.insert(expected.end(), with.begin(), with.end());
        expected.insert(expected.end(), elements.begin() + static_cast<std::ptrdiff_t>(c.to), elements.end());
        const auto replaced = root->replacingChildren(c.from, c.to, with);
        EXPECT_TRUE(readsAs(*replaced, expected)) << c.name;
        EXPECT_TRUE(*replaced == *built(expected)) << c.name;
        if (expected.size() >= 3000) {
            EXPECT_LT(replaced->allocatedBytes(), expected.size() * sizeof(std::uint64_t) / 8) << c.name;
        }
    }
    // The old root is untouched.
    EXPECT_TRUE(readsAs(*root, elements));
    EXPECT_THROW((void)root->replacingChildren(10, 3001, {}), std::out_of_range);
    EXPECT_THROW((void)root->replacingChildren(11, 10, {}), std::out_of_range);
}

// Editing the text of one token, in a root of groups and in a node of a few
// children, gives the children with that token edited, as replacing it by
// the edited token does; the token may become one short enough for its slot.
TEST(GreenGroups, EditingATokensTextGivesTheEditedList) {
    struct Case {
        const char* name;
        std::size_t from, to;
        std::u16string units;
    };
    const Case cases[] = {
        {"a letter typed", 3, 3, u"x"},
        {"letters removed", 2, 5, u""},
        {"a word replaced at the start", 0, 5, u"lost"},
        {"appended", 11, 11, u"more"},
        {"cut to two units", 2, 11, u""},
    };
    for (const std::size_t count : {std::size_t{3000}, std::size_t{20}}) {
        const auto elements = children(count);
        const auto root = count > 20 ? built(elements) : direct(elements);
        // The first long token and the last.
        std::size_t last = count - 1;
        while (elements[last].isNode() || elements[last].token().text.size() < 11) --last;
        for (const std::size_t index : {std::size_t{4}, last}) {
            ASSERT_FALSE(elements[index].isNode());
            const std::u16string text = elements[index].token().text;
            for (const auto& c : cases) {
                if (c.to > text.size()) continue;
                auto expected = elements;
                const std::u16string edited = text.substr(0, c.from) + c.units + text.substr(c.to);
                expected[index] = GreenElement(GreenToken(SyntaxKind::text, edited));
                const auto replaced = root->replacingTokenText(index, c.from, c.to, c.units);
                EXPECT_TRUE(readsAs(*replaced, expected)) << c.name << " of " << count;
                EXPECT_TRUE(*replaced == *built(expected)) << c.name << " of " << count;
            }
        }
        EXPECT_TRUE(readsAs(*root, elements));
        EXPECT_THROW((void)root->replacingTokenText(0, 0, 0, u"x"), std::out_of_range); // a section
        EXPECT_THROW((void)root->replacingTokenText(4, 2, 1, u"x"), std::out_of_range);
        EXPECT_THROW((void)root->replacingTokenText(4, 0, 100, u"x"), std::out_of_range);
    }
    // A root of so many children that each of its groups holds more than a
    // node held directly may: the group is made again as it was held.
    {
        const auto elements = children(300000);
        const auto root = built(elements);
        std::size_t index = elements.size() / 2;
        while (elements[index].isNode() || elements[index].token().text.size() < 11) ++index;
        auto expected = elements;
        const std::u16string text = elements[index].token().text;
        expected[index] = GreenElement(GreenToken(SyntaxKind::text, text.substr(0, 2) + u"x" + text.substr(2)));
        const auto replaced = root->replacingTokenText(index, 2, 2, u"x");
        EXPECT_TRUE(readsAs(*replaced, expected));
        EXPECT_TRUE(*replaced == *built(expected));
    }
    // Tokens of a few units are held in their slots, outside the node's
    // text, which may then be empty: a unit removed from one of them, one
    // grown past its slot, and one left with no text, which goes.
    const std::vector<GreenElement> shortOnes{GreenElement(GreenToken(SyntaxKind::text, u"c9x")),
                                              GreenElement(GreenToken(SyntaxKind::newline, u"\n"))};
    const auto small = direct(shortOnes);
    struct ShortCase {
        const char* name;
        std::size_t from, to;
        std::u16string units;
        std::vector<GreenElement> expected;
    };
    const ShortCase shortCases[] = {
        {"a unit removed", 2, 3, u"", {GreenElement(GreenToken(SyntaxKind::text, u"c9")), shortOnes[1]}},
        {"grown past its slot", 1, 1, u"long", {GreenElement(GreenToken(SyntaxKind::text, u"clong9x")), shortOnes[1]}},
        {"left with no text", 0, 3, u"", {shortOnes[1]}},
    };
    for (const auto& c : shortCases) {
        const auto replaced = small->replacingTokenText(0, c.from, c.to, c.units);
        EXPECT_TRUE(readsAs(*replaced, c.expected)) << c.name;
        EXPECT_TRUE(*replaced == *direct(c.expected)) << c.name;
    }
}

// A token cut in two around a line feed, and two tokens and the line feed
// between them made one, given as views: the list replacingChildren makes
// of the same tokens, in a root of groups, in a node of a few children and
// in one that the two more children take past those held directly.
TEST(GreenGroups, TokensGivenAsViewsGiveTheReplacedList) {
    for (const std::size_t count : {std::size_t{3000}, std::size_t{20}, std::size_t{512}}) {
        const auto elements = children(count);
        const auto root = count == 3000 ? built(elements) : direct(elements);
        std::size_t index = count / 2;
        while (elements[index].isNode() || elements[index].token().text.size() < 11) ++index;
        const std::u16string text = elements[index].token().text;
        const std::u16string_view view = root->locate(index)->child().text;
        auto expected = elements;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(index),
                        {GreenElement(GreenToken(SyntaxKind::text, text.substr(0, 4))),
                         GreenElement(GreenToken(SyntaxKind::newline, u"\n")),
                         GreenElement(GreenToken(SyntaxKind::text, text.substr(4)))});
        const auto split = root->replacingChildrenWithTokens(
            index, index + 1,
            {{SyntaxKind::text, view.substr(0, 4), {}}, {SyntaxKind::newline, u"\n", {}}, {SyntaxKind::text, view.substr(4), {}}});
        EXPECT_TRUE(readsAs(*split, expected)) << count;
        EXPECT_TRUE(*split == *built(expected)) << count;
        // Joined again.
        const std::u16string_view a = split->locate(index)->child().text, b = split->locate(index + 2)->child().text;
        const auto joined = split->replacingChildrenWithTokens(index, index + 3, {{SyntaxKind::text, a, b}});
        EXPECT_TRUE(readsAs(*joined, elements)) << count;
        EXPECT_TRUE(*joined == *root) << count;
        EXPECT_THROW((void)root->replacingChildrenWithTokens(2, 1, {}), std::out_of_range);
        EXPECT_THROW((void)root->replacingChildrenWithTokens(0, count + 1, {}), std::out_of_range);
    }
}

// A long stream of small insertions and removals at scattered places keeps
// the children right and the groups about as many as at the start: a root
// left holding many tiny groups, or a few huge ones, costs every later edit.
TEST(GreenGroups, ManyEditsKeepTheGroupsEven) {
    auto elements = children(3000);
    auto root = built(elements);
    const std::size_t startBytes = root->allocatedBytes();
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int k = 0; k < 3000; ++k) {
        const std::size_t at = next() % (elements.size() + 1);
        const std::size_t removed = std::min<std::size_t>(next() % 4, elements.size() - at);
        const auto with = children(next() % 4, static_cast<std::size_t>(k));
        root = root->replacingChildren(at, at + removed, with);
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at),
                       elements.begin() + static_cast<std::ptrdiff_t>(at + removed));
        elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
    }
    EXPECT_TRUE(readsAs(*root, elements));
    // The root's block is its list of groups: as long as at the start within
    // a factor, neither split into slivers nor merged into a few.
    EXPECT_LT(root->allocatedBytes(), 2 * startBytes);
    EXPECT_GT(root->allocatedBytes(), startBytes / 2);
}

// What two versions of a root share at their ends: exactly the children
// outside the replaced run, found without reading the groups both hold.
TEST(GreenGroups, SharedEndsAreTheChildrenOutsideTheChange) {
    struct Case {
        const char* name;
        std::size_t from, to, inserted;
    };
    const Case cases[] = {
        {"one replaced in the middle", 1500, 1501, 1},
        {"one inserted", 700, 700, 1},
        {"a run removed", 100, 2500, 0},
        {"the first replaced", 0, 1, 1},
        {"the last replaced", 2999, 3000, 1},
        {"many inserted", 1000, 1000, 4000},
    };
    // Sections only: shared tokens are not known to be the same children.
    std::vector<GreenElement> elements;
    for (std::size_t i = 0; i < 3000; ++i) elements.emplace_back(section(i));
    const auto root = built(elements);
    const auto lengthOf = [&](std::size_t from, std::size_t to) {
        std::int64_t n = 0;
        for (std::size_t i = from; i < to; ++i) n += elements[i].length();
        return n;
    };
    for (const auto& c : cases) {
        std::vector<GreenElement> with;
        for (std::size_t i = 0; i < c.inserted; ++i) with.emplace_back(section(i + 3));
        const auto replaced = root->replacingChildren(c.from, c.to, with);
        const auto shared = GreenNode::sharedEnds(*root, *replaced);
        EXPECT_EQ(shared.frontCount, c.from) << c.name;
        EXPECT_EQ(shared.backCount, 3000 - c.to) << c.name;
        EXPECT_EQ(shared.front, lengthOf(0, c.from)) << c.name;
        EXPECT_EQ(shared.back, lengthOf(c.to, 3000)) << c.name;
        const auto change = changedSections(*root, *replaced);
        ASSERT_TRUE(change) << c.name;
        EXPECT_EQ(change->start, lengthOf(0, c.from)) << c.name;
        EXPECT_EQ(change->oldEnd, lengthOf(0, c.to)) << c.name;
        EXPECT_EQ(change->newEnd - change->start, replaced->length() - root->length() + lengthOf(c.from, c.to))
            << c.name;
    }
    // Against a root of the same children held directly, nothing is shared by identity but the sections.
    const auto plain = direct(elements);
    const auto shared = GreenNode::sharedEnds(*root, *plain);
    EXPECT_EQ(shared.frontCount, 3000u);
    EXPECT_FALSE(changedSections(*root, *root));
}
