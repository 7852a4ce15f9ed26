#include <gtest/gtest.h>

#include <random>

#include "OrgCore/Syntax/LineDiff.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::u16string letters(const char* s) {
    std::u16string out;
    for (; *s; ++s) {
        out += static_cast<char16_t>(*s);
        out += u'\n';
    }
    return out;
}

std::u16string applyAll(std::u16string text, const std::vector<TextEdit>& edits) {
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) text = it->apply(text);
    return text;
}

} // namespace

TEST(LineDiff, TextLinesKeepTheirLineFeeds) {
    using Lines = std::vector<std::u16string>;
    EXPECT_EQ(textLines(u""), Lines{});
    EXPECT_EQ(textLines(u"a\nb"), (Lines{u"a\n", u"b"}));
    EXPECT_EQ(textLines(u"a\n\n"), (Lines{u"a\n", u"\n"}));
    EXPECT_EQ(textLines(u"a\r\nb\r\n"), (Lines{u"a\r\n", u"b\r\n"}));
    EXPECT_EQ(textLines(u"a\rb\r\u2028c"), (Lines{u"a\rb\r\u2028c"}));
}

TEST(LineDiff, LineIdsAreHandedOutInOrderOfFirstSight) {
    LineIDs table;
    EXPECT_EQ(table.encode({u"a\n", u"b\n", u"a\n"}), (std::vector<std::int64_t>{0, 1, 0}));
    EXPECT_EQ(table.encode({u"b\n", u"a", u"c\n"}), (std::vector<std::int64_t>{1, 2, 3}));
    // Canonically equal but different code units: different lines.
    EXPECT_EQ(table.encode({u"caf\u00e9\n", u"cafe\u0301\n"}), (std::vector<std::int64_t>{4, 5}));
}

TEST(LineDiff, MatchingLines) {
    // A B C A B B A against C B A B A C.
    EXPECT_EQ(matchingLines({0, 1, 2, 0, 1, 1, 0}, {2, 1, 0, 1, 0, 2}), (Pairs{{2, 0}, {3, 2}, {4, 3}, {6, 4}}));
    EXPECT_EQ(matchingLines({1, 1}, {1}), (Pairs{{0, 0}}));
    EXPECT_EQ(matchingLines({}, {1}), Pairs{});
    EXPECT_EQ(matchingLines({5, 1, 2, 6}, {7, 1, 2, 8}), (Pairs{{1, 1}, {2, 2}}));
    EXPECT_EQ(matchingLines({0, 1}, {1, 0}), (Pairs{{1, 0}}));
}

// 10,000 lines in the middle give a budget of 999 steps: a script of 998
// steps is found, one of 1,002 is not (the whole middle counts as changed).
TEST(LineDiff, StepBudgetGivesUpOnLongScripts) {
    auto middle = [](std::int64_t every, bool alsoLast) {
        std::vector<std::int64_t> a(5000), b(5000);
        std::int64_t fresh = 10000;
        std::int64_t changed = 0;
        for (std::int64_t k = 0; k < 5000; ++k) {
            a[static_cast<std::size_t>(k)] = k;
            const bool change = (k % every == 0) || (alsoLast && k == 4999);
            b[static_cast<std::size_t>(k)] = change ? fresh++ : k;
            changed += change;
        }
        return std::make_tuple(a, b, changed);
    };
    {
        auto [a, b, changed] = middle(10, true); // 501 lines replaced: 1,002 steps
        ASSERT_EQ(changed, 501);
        EXPECT_TRUE(matchingLines(a, b).empty());
    }
    {
        auto [a, b, changed] = middle(9, false); // 556 replaced, first included, last kept
        ASSERT_EQ(changed, 556);
        // The suffix (lines 4996 to 4999) is matched outside the budget; the
        // middle of 9,992 lines has a budget of 1,000 steps and needs 1,112.
        EXPECT_EQ(matchingLines(a, b), (Pairs{{4996, 4996}, {4997, 4997}, {4998, 4998}, {4999, 4999}}));
    }
    {
        auto [a, b, changed] = middle(11, true); // 456 lines replaced: 912 steps
        EXPECT_EQ(static_cast<std::int64_t>(matchingLines(a, b).size()), 5000 - changed);
    }
}

TEST(LineDiff, LineEditsExamples) {
    struct Case {
        std::u16string from, to;
        std::vector<TextEdit> edits;
    };
    const Case cases[] = {
        {u"", u"", {}},
        {u"a\nb\n", u"a\nb\n", {}},
        {u"", u"abc", {{{0, 0}, u"abc"}}},
        {u"abc\n", u"", {{{0, 4}, u""}}},
        {u"a\nb", u"a\nb\n", {{{2, 3}, u"b\n"}}},
        {u"x\ny\n", u"y\nx\n", {{{0, 2}, u""}, {{4, 4}, u"x\n"}}},
        {letters("ABCABBA"), letters("CBABAC"),
         {{{0, 4}, u""}, {{6, 6}, u"B\n"}, {{10, 12}, u""}, {{14, 14}, u"C\n"}}},
        {u"a\r\nb\r\nc\r\n", u"a\r\nB\r\nc\r\n", {{{3, 6}, u"B\r\n"}}},
        {u"a\rb\rc", u"a\rB\rc", {{{0, 5}, u"a\rB\rc"}}},
        // A shared prefix that ends inside a line, and one that reaches into the suffix.
        {u"one\ntwo\nthree\n", u"one\ntwice\nthree\n", {{{4, 8}, u"twice\n"}}},
        {u"a\na\n", u"a\n", {{{2, 4}, u""}}},
    };
    for (const auto& c : cases) {
        const auto edits = lineEdits(c.from, c.to);
        EXPECT_EQ(edits, c.edits) << utf16ToUtf8(c.from) << " -> " << utf16ToUtf8(c.to);
        EXPECT_EQ(applyAll(c.from, edits), c.to);
    }
}

// The text-level shortcut for the common prefix and suffix gives exactly the
// edits of the whole line diff.
TEST(LineDiff, LineEditsAgreeWithTheFullLineDiff) {
    std::mt19937 rng(11);
    const std::u16string pieces[] = {u"a", u"b", u"\n", u"\r\n", u"ab\n"};
    auto randomText = [&] {
        std::u16string s;
        const auto n = rng() % 12;
        for (std::size_t k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::u16string from = randomText();
        std::u16string to = round % 3 ? from : randomText();
        if (round % 3) to.insert(rng() % (to.size() + 1), pieces[rng() % std::size(pieces)]);
        // The edits of the full algorithm, built directly from its pairs.
        const auto oldLines = textLines(from), newLines = textLines(to);
        LineIDs table;
        const auto a = table.encode(oldLines);
        const auto b = table.encode(newLines);
        auto pairs = matchingLines(a, b);
        pairs.emplace_back(oldLines.size(), newLines.size());
        std::vector<std::int64_t> starts{0};
        for (const auto& l : oldLines) starts.push_back(starts.back() + static_cast<std::int64_t>(l.size()));
        std::vector<TextEdit> expected;
        std::int64_t i = 0, j = 0;
        for (auto [x, y] : pairs) {
            if (i < x || j < y) {
                std::u16string r;
                for (auto k = j; k < y; ++k) r += newLines[static_cast<std::size_t>(k)];
                expected.push_back({{starts[static_cast<std::size_t>(i)], starts[static_cast<std::size_t>(x)]}, r});
            }
            i = x + 1;
            j = y + 1;
        }
        const auto edits = lineEdits(from, to);
        ASSERT_EQ(edits, expected) << utf16ToUtf8(from) << " -> " << utf16ToUtf8(to);
        ASSERT_EQ(applyAll(from, edits), to);
    }
}

TEST(LineDiff, SplitByLines) {
    struct Case {
        const char* name;
        std::u16string text;
        TextEdit edit;
        std::vector<TextEdit> expected; // empty: the edit itself
    };
    const Case cases[] = {
        {"within one line", u"ab\ncd\nef\n", {{3, 4}, u"X"}, {}},
        {"one whole line", u"ab\ncd\nef\n", {{3, 6}, u"XY\n"}, {}},
        {"no change", u"ab\ncd\nef\n", {{0, 9}, u"ab\ncd\nef\n"}, {}},
        {"middle of three", u"ab\ncd\nef\n", {{0, 9}, u"ab\nCD\nef\n"}, {{{{3, 6}, u"CD\n"}}}},
        {"partial ends", u"ab\ncd\nef\ngh", {{1, 10}, u"b\ncX\nef\ng"}, {{{{3, 6}, u"cX\n"}}}},
        {"two separate lines", u"a\nb\nc\nd\n", {{0, 8}, u"A\nb\nc\nD\n"}, {{{0, 2}, u"A\n"}, {{6, 8}, u"D\n"}}},
        // The span starts after a carriage return, which ends a line there.
        {"after a carriage return", u"x\ry\nz\nw\n", {{2, 8}, u"y\nZ\nw\n"}, {{{{4, 6}, u"Z\n"}}}},
    };
    for (const auto& c : cases) {
        const auto expected = c.expected.empty() ? std::vector<TextEdit>{c.edit} : c.expected;
        EXPECT_EQ(splitByLines(c.edit, c.text), expected) << c.name;
        EXPECT_EQ(applyAll(c.text, splitByLines(c.edit, c.text)), c.edit.apply(c.text)) << c.name;
    }
    EXPECT_THROW(splitByLines({{2, 9}, u""}, u"abc"), std::out_of_range);
}
