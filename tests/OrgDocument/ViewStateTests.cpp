/*
 * Checks how a view's selection and folds survive changes to the text. Mapping carries stored
 * offsets across edits, and pruning then drops folds that no longer sit on a foldable element of
 * the parsed tree. The last test chains the two in that order, since pruning needs offsets that
 * already match the new text.
 */
#include "OrgDocument/ViewState.h"

#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"

namespace quivane {
namespace {

TextEdit edit(std::int64_t s, std::int64_t e, std::u16string r) { return TextEdit{{s, e}, std::move(r)}; }

TEST(ViewState, OffsetsFollowEditsAtTheirBoundaries) {
    // An offset at an edit's start stays put, while one inside the replaced text moves to the end
    // of the replacement: with 5 to 8 replaced by two units, 5 stays 5, and 6, 7 and 8 all become
    // 7. A pure insertion pushes an offset at its own position along, so 5 becomes 8 after three
    // units.
    struct Case {
        std::vector<TextEdit> edits;
        std::int64_t from, to;
    } cases[] = {
        {{edit(5, 8, u"xy")}, 5, 5}, {{edit(5, 8, u"xy")}, 6, 7}, {{edit(5, 8, u"xy")}, 7, 7},
        {{edit(5, 8, u"xy")}, 8, 7}, {{edit(5, 8, u"xy")}, 9, 8}, {{edit(5, 5, u"abc")}, 5, 8},
        {{edit(5, 5, u"abc")}, 4, 4}, {{edit(2, 4, u"")}, 3, 2},   {{edit(2, 4, u"")}, 10, 8},
        {{edit(1, 2, u"AA"), edit(6, 7, u"")}, 9, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(ViewState::mapOffset(c.from, c.edits), c.to) << c.from;
}

TEST(ViewState, MappingSortsEditsAndMergesFolds) {
    ViewState v{{{3, 9}}, {0, 10, 14}, {10}, {20}};
    const std::vector<TextEdit> ascending{edit(1, 2, u"AA"), edit(11, 13, u"")};
    const std::vector<TextEdit> descending{edit(11, 13, u""), edit(1, 2, u"AA")};
    EXPECT_EQ(v.mapped(ascending), v.mapped(descending));
    // The first edit adds one unit and the second removes two, so fold 14 lands on 13, while fold
    // 10 lies before the second edit and becomes 11.
    const ViewState m = v.mapped(ascending);
    EXPECT_EQ(m.selection, (std::vector<TextRange>{{4, 10}}));
    EXPECT_EQ(m.folds, (std::set<std::int64_t>{0, 11, 13}));
    // Two folds whose text between them is deleted become one.
    ViewState two{{}, {4, 6}, {}, {}};
    EXPECT_EQ(two.mapped({edit(3, 7, u"")}).folds, (std::set<std::int64_t>{3}));
    EXPECT_EQ(ViewState{}.mapped({edit(0, 0, u"x")}), ViewState{});
}

TEST(ViewState, PruningKeepsOnlyFoldsOnHeadingsAndWrappers) {
    const std::u16string text = u"intro\n* One\nbody\n:LOGBOOK:\nx\n:END:\n** Two\n#+begin_src sh\nls\n#+end_src\n";
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const auto at = [&](std::u16string_view s) { return static_cast<std::int64_t>(text.find(s)); };
    // Each set mixes valid positions with strays: plain text, the start of the intro and the end
    // of the text.
    ViewState v{{{1, 2}}, {at(u"* One"), at(u"** Two"), at(u"body"), 0, static_cast<std::int64_t>(text.size())},
                {at(u"** Two"), at(u"x\n")}, {at(u":LOGBOOK:"), at(u"#+begin_src"), at(u"ls")}};
    const ViewState p = v.pruned(tree, true);
    EXPECT_EQ(p.selection, v.selection);
    EXPECT_EQ(p.folds, (std::set<std::int64_t>{at(u"* One"), at(u"** Two")}));
    EXPECT_EQ(p.bodyFolds, (std::set<std::int64_t>{at(u"** Two")}));
    EXPECT_EQ(p.wrapperFolds, (std::set<std::int64_t>{at(u":LOGBOOK:"), at(u"#+begin_src")}));
    // With false, wrapper folds come back unchanged, even the stray one on ls.
    EXPECT_EQ(v.pruned(tree, false).wrapperFolds, v.wrapperFolds);
    EXPECT_EQ(ViewState{}.pruned(tree, true), ViewState{});

    // A heading turned into body text loses its fold; a fold mapped along
    // with its moved heading keeps it.
    const std::u16string after = u"intro\nOne\nbody\n";
    // Offset 6 is where the heading One starts, right after the six units of the intro line.
    ViewState folded{{}, {6}, {}, {}};
    EXPECT_TRUE(folded.pruned(OrgParser::parse(after, OrgSettings::defaults()), false).folds.empty());
    const ViewState moved = folded.mapped({edit(0, 0, u"new\n")});
    EXPECT_EQ(moved.pruned(OrgParser::parse(u"new\n" + text.substr(0, 12), OrgSettings::defaults()), false).folds,
              (std::set<std::int64_t>{10}));
}

} // namespace
} // namespace quivane
