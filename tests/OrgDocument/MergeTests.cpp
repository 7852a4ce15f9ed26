#include "OrgDocument/Merge.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

using Kind = DiffLine::Kind;

TEST(ThreeWayMerge, SimpleCasesTakeTheChangedSide) {
    struct Case {
        std::u16string base, ours, theirs, merged;
    } cases[] = {
        {u"a\nb\n", u"x\n", u"x\n", u"x\n"},                     // both made the same change
        {u"a\nb\n", u"a\nb\n", u"a\nB\n", u"a\nB\n"},            // only theirs changed
        {u"a\nb\n", u"A\nb\n", u"a\nb\n", u"A\nb\n"},            // only ours changed
        {u"1\n2\n3\n4\n5\n", u"1\nTWO\n3\n4\n5\n", u"1\n2\n3\nFOUR\n5\n", u"1\nTWO\n3\nFOUR\n5\n"},
        {u"a\nb", u"x\na\nb", u"a\nb", u"x\na\nb"},              // no final line feed stays absent
        {u"a\nb", u"a\nb", u"a\nb\n", u"a\nb\n"},                // theirs added the final line feed
        {u"", u"", u"new\n", u"new\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threeWayMerge(c.base, c.ours, c.theirs), MergeResult::merged(c.merged)) << std::string(c.merged.begin(), c.merged.end());
    }
}

TEST(ThreeWayMerge, NeighbouringChangesConflictAsOneHunk) {
    auto r = threeWayMerge(u"1\n2\n3\n4\n5\n", u"1\nTWO\n3\n4\n5\n", u"1\n2\nTHREE\n4\n5\n");
    EXPECT_EQ(r, MergeResult::conflict({{u"2\n3\n", u"TWO\n3\n", u"2\nTHREE\n"}}));
}

TEST(ThreeWayMerge, ConflictsAtTheEndAndFromAnEmptyBase) {
    EXPECT_EQ(threeWayMerge(u"a\n", u"a\nours\n", u"a\ntheirs\n"),
              MergeResult::conflict({{u"", u"ours\n", u"theirs\n"}}));
    EXPECT_EQ(threeWayMerge(u"", u"x\n", u"y\n"), MergeResult::conflict({{u"", u"x\n", u"y\n"}}));
    // Two separate conflicts are listed in text order.
    auto r = threeWayMerge(u"a\nk\nb\n", u"A\nk\nB\n", u"a1\nk\nb1\n");
    ASSERT_FALSE(r.isMerged());
    ASSERT_EQ(r.conflicts.size(), 2u);
    EXPECT_EQ(r.conflicts[0], (MergeConflict{u"a\n", u"A\n", u"a1\n"}));
    EXPECT_EQ(r.conflicts[1], (MergeConflict{u"b\n", u"B\n", u"b1\n"}));
}

TEST(ThreeWayMerge, NormalisationOnlyChangeIsAChange) {
    // "é" precomposed in base and theirs, decomposed in ours: ours changed the
    // line and theirs did not, so ours wins and no byte is lost.
    std::u16string pre = u"caf\u00e9\n", dec = u"cafe\u0301\n";
    EXPECT_EQ(threeWayMerge(pre, dec, pre), MergeResult::merged(dec));
}

TEST(MergeWithMarkers, BlockLinesAreExact) {
    // The conflicting hunk: ours "a" without a line feed, theirs empty.
    auto out = mergeWithMarkers(std::u16string(u"k\nb"), u"k\na", u"k\n", u"mine", u"disk");
    EXPECT_EQ(out, u"k\n<<<<<<< mine\na\n=======\n>>>>>>> disk\n");
    auto both = mergeWithMarkers(std::u16string(u"1\n2\n3\n"), u"1\nX\n3\n", u"1\nY\n3\n", u"ours", u"theirs");
    EXPECT_EQ(both, u"1\n<<<<<<< ours\nX\n=======\nY\n>>>>>>> theirs\n3\n");
    // A clean merge has no markers.
    EXPECT_EQ(mergeWithMarkers(std::u16string(u"1\n2\n3\n"), u"0\n2\n3\n", u"1\n2\n4\n", u"o", u"t"), u"0\n2\n4\n");
}

TEST(MergeWithMarkers, WithoutBaseEveryDifferenceIsABlock) {
    EXPECT_EQ(mergeWithMarkers(std::nullopt, u"a\nb\n", u"a\nb\n", u"o", u"t"), u"a\nb\n");
    EXPECT_EQ(mergeWithMarkers(std::nullopt, u"a\nb\nc\n", u"a\nB\nc\nd\n", u"o", u"t"),
              u"a\n<<<<<<< o\nb\n=======\nB\n>>>>>>> t\nc\n<<<<<<< o\n=======\nd\n>>>>>>> t\n");
}

TEST(LineDiff, KeptRemovedAndAdded) {
    EXPECT_EQ(lineDiff(u"a\nb\n", u"a\nb\n"), (std::vector<DiffLine>{{Kind::same, u"a\n"}, {Kind::same, u"b\n"}}));
    EXPECT_EQ(lineDiff(u"", u"x\ny"), (std::vector<DiffLine>{{Kind::added, u"x\n"}, {Kind::added, u"y"}}));
    EXPECT_EQ(lineDiff(u"x\n", u""), (std::vector<DiffLine>{{Kind::removed, u"x\n"}}));
    EXPECT_EQ(lineDiff(u"a\nb\nc\n", u"a\nB\nc\n"),
              (std::vector<DiffLine>{{Kind::same, u"a\n"}, {Kind::removed, u"b\n"}, {Kind::added, u"B\n"}, {Kind::same, u"c\n"}}));
    // A carriage return stays inside its line.
    EXPECT_EQ(lineDiff(u"a\r\n", u"a\n"), (std::vector<DiffLine>{{Kind::removed, u"a\r\n"}, {Kind::added, u"a\n"}}));
}

} // namespace
} // namespace quivane
