/*
 * Runs the subtree copy, cut and paste commands on small fixtures in which | marks the caret. Each
 * step is judged by its edits applied to the fixture, by its effects or by its failure message, so
 * a clipboard write is compared as a plain value. Paste gets its text through the constructor, not
 * from a clipboard.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/SubtreeClipboard.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::makeContext;

// A step without an edit result gives an empty list, so a failed command shows up as a mismatch
// and not as a null access.
std::vector<Effect> effects(const CommandStep& step) { return step.editResult() ? step.editResult()->effects : std::vector<Effect>{}; }

TEST(SubtreeClipboardCommandTest, CopyAndCut) {
    const auto context = makeContext(u"* A\n** B\nbo|dy\n*** C\n\n** D\n");
    const auto copy = CopySubtree(false).run(context);
    // A CR LF line end counts as one character, as it is one in the LF form.
    EXPECT_EQ(effects(copy),
              (std::vector<Effect>{Effect::copy(testing::fixtureText(u"** B\nbody\n*** C\n\n")),
                                   Effect::message(u"Copied: Subtree(s) with 17 characters")}));
    EXPECT_TRUE(copy.editResult()->edits.empty());
    // In LF form the caret is at 4 + 5 + 2 = 11, after "bo", and copying must leave it there.
    const auto caret = testing::crlfOffset(u"* A\n** B\nbody\n", 11);
    EXPECT_EQ(copy.editResult()->selection, (std::vector<TextRange>{{caret, caret}}));

    const auto last = makeContext(u"* A\n* B|\ne\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467");
    const auto cut = CopySubtree(true).run(last);
    EXPECT_EQ(testing::applyStep(last, cut), u"* A\n|");
    // Characters are grapheme clusters: "* B" is 3, the line end 1, the accented e 1, the space 1
    // and the joined family emoji 1, which makes 7.
    EXPECT_EQ(effects(cut).back(), Effect::message(u"Cut: Subtree(s) with 7 characters"));
    EXPECT_EQ(*CopySubtree(false).run(makeContext(u"in|tro\n* A\n")).failureMessage(), u"Before first headline");
}

TEST(SubtreeClipboardCommandTest, IsSubtree) {
    // Blank lines may come first, but the first text must be a star at the line start, and no
    // later heading may be shallower than the first.
    EXPECT_TRUE(isSubtree(u"\n \n** A\n*** B\n"));
    EXPECT_FALSE(isSubtree(u"text\n* A\n"));
    EXPECT_FALSE(isSubtree(u" * A\n"));
    EXPECT_FALSE(isSubtree(u"** A\n* B\n"));
    EXPECT_FALSE(isSubtree(u""));
}

// The caret decides the level, and all headings of the tree shift by the same amount: pasted at
// level 3, "* T" and "** U" become "*** T" and "**** U". A missing line feed is added before or
// after the tree, and the caret ends at its first star.
TEST(SubtreeClipboardCommandTest, PasteLevels) {
    struct Case {
        std::u16string fixture;
        std::u16string tree;
        std::u16string expected;
    } cases[] = {
        // A star line typed under a level-1 heading: level 3, the line goes.
        {u"* A\n*** |\n* B\n", u"* T\n** U\n", u"* A\n|*** T\n**** U\n* B\n"},
        {u"* A\n|** B\n", u"* T", u"* A\n|** T\n** B\n"},
        {u"* A\nbo|dy\n** B\n", u"* T\n", u"* A\nbody\n|** T\n** B\n"},
        {u"* A h|eading\n* B\n", u"*** T\n", u"* A heading\n|* T\n* B\n"},
        {u"* A\nbody|", u"** T\n", u"* A\nbody\n|* T\n"},
        {u"* A\n|", u"\n\n* T\n", u"* A\n\n\n|* T\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.fixture));
        const auto context = makeContext(c.fixture);
        const auto step = PasteSubtree(c.tree).run(context);
        EXPECT_EQ(testing::applyStep(context, step), c.expected);
    }
    const auto context = makeContext(u"* A\n*** |\n");
    EXPECT_EQ(effects(PasteSubtree(u"* T\n").run(context)),
              std::vector<Effect>{Effect::message(u"Clipboard pasted as level 3 subtree")});
    EXPECT_EQ(*PasteSubtree(u"** A\n* B\n").run(context).failureMessage(),
              u"The kill is not a (set of) tree(s).  Use `C-y' to yank anyway");
}

} // namespace
} // namespace quivane
