/*
 * Exercises moving subtrees: copying and pasting them in a buffer, refiling them within one text,
 * and refiling them into another. Pasting and refiling change the number of stars to fit the
 * destination, and the tests follow that change along with the place of insertion. Refiling within
 * a text yields the edits of a single step, whereas refiling into another text yields edits for
 * the source and one edit for the target, which are applied and checked separately. Expected
 * offsets are counted in LF text and converted with crlfOffset before use.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OrgCore/Commands/Outline/Refile.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;
using testing::runBody;

TEST(SubtreeClipboardTest, CopyAndRange) {
    const std::u16string_view lf = u"* A\n** B\ntext\n\n*** C\n** D\n";
    auto b = testing::bufferFor(u"* A\n** B|\ntext\n\n*** C\n** D\n");
    EXPECT_EQ(testing::resultText(copySubtree(*b)), u"** B\ntext\n\n*** C\n");
    // In the LF text "** B" starts at 4, after "* A" and its line feed, and the subtree with its
    // child C ends at 21, where "** D" starts.
    EXPECT_EQ(subtreeRange(*b), (TextRange{testing::crlfOffset(lf, 4), testing::crlfOffset(lf, 21)}));
    // Copying leaves the point where it was, at the end of "** B".
    EXPECT_EQ(b->point(), testing::crlfOffset(lf, 8));
    // The position in the message counts from 1: the caret is at offset 2, reported as 3.
    EXPECT_EQ(runBody(u"in|tro\n* A\n", [](EmacsBuffer& buffer) { copySubtree(buffer); }),
              u"failed: Before first headline at position 3 in buffer");
}

TEST(SubtreeClipboardTest, PasteAtLevel) {
    // The level is meant for the first heading of the tree, and the others shift by the same
    // amount: "** A" pasted at level 4 gains two stars, so "*** B" gets five. The tree goes in
    // before the next heading unless a limit comes sooner; limit 6 falls inside "body" and splits
    // that line. In the last case a shift of -1 would leave "* B" without stars, so the paste
    // fails.
    struct Case {
        std::u16string fixture;
        std::int64_t level;
        std::u16string tree;
        std::optional<std::int64_t> limit;
        std::u16string expected;
    } cases[] = {
        {u"* X\nbo|dy\n* Y\n", 4, u"** A\n*** B\n", {}, u"* X\nbody\n|**** A\n***** B\n* Y\n"},
        {u"* X\n|* Y\n", 1, u"*** A\n**** B", {}, u"* X\n|* A\n** B\n* Y\n"},
        {u"* X\nbo|dy\n", 1, u"plain text", {}, u"* X\nbody\n|plain text\n"},
        {u"* X\nbo|dy\nmore\n* Y\n", 2, u"** A\n", 6, u"* X\nbo\n|** A\ndy\nmore\n* Y\n"},
        {u"* X|", 2, u"* A :tag:\n", {}, u"* X\n|** A :tag:\n"},
        {u"* X|\n", 1, u"** A\n* B\n", {}, u"failed: Cannot promote to level 0.  UNDO to recover if necessary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.fixture + u" <- " + c.tree));
        std::optional<std::int64_t> limit;
        // Limits in the table are LF offsets and need the same conversion as other positions. An
        // absent limit stays unset.
        if (c.limit) limit = testing::crlfOffset(c.fixture, *c.limit);
        auto result = runBody(c.fixture, [&](EmacsBuffer& b) { pasteSubtree(b, c.level, c.tree, limit); });
        // Tags are realigned; compare without the run of spaces before them.
        if (c.tree.find(u":tag:") != std::u16string::npos) {
            const auto tag = result.find(u":tag:");
            auto start = tag;
            while (start > 0 && result[start - 1] == u' ') --start;
            result.replace(start, tag - start, u" ");
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST(RefileTest, WithinBuffer) {
    // The headings start at 0, 4, 10, 14 and 20. The subtree being moved, B1, covers 14 up to 20,
    // so 20 is already a valid target while 14 and 15 lie inside it. Offset 15 is no heading start
    // either, but is reported as inside the tree, and 3 is merely the end of A's line.
    const std::u16string doc = u"* A\n** A1\n* B\n** B1\n* C\n";
    struct Case {
        std::u16string answer;
        std::u16string expected;
    } cases[] = {
        {u"0", u"* A\n** A1\n** B1\n* B\n* C\n"},        // under A, after its child
        {u"", u"* A\n** A1\n* B\n* C\n* B1\n"},          // the top level
        {u"x", u"* A\n** A1\n* B\n* C\n* B1\n"},         // no number: the top level
        {u"20", u"* A\n** A1\n* B\n* C\n** B1\n"},       // under C, at the end of the text
        {u"14", u"failed: Cannot refile to position inside the tree or region"},
        {u"15", u"failed: Cannot refile to position inside the tree or region"},
        {u"3", u"failed: Can't find the refile target; try again."},
        {u"99", u"failed: Can't find the refile target; try again."},
        {u"-1", u"failed: Can't find the refile target; try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.answer));
        ContextOptions o;
        // A typed target is an offset into the text as it is, CR LF pairs counted.
        std::u16string answer = c.answer;
        // Only answers made up of digits are converted. The others must reach the command as
        // typed, and stoll would throw on "x".
        if (!answer.empty() &&
            std::all_of(answer.begin(), answer.end(), [](char16_t u) { return u >= u'0' && u <= u'9'; }))
            answer = utf8ToUtf16(std::to_string(testing::crlfOffset(doc, std::stoll(testing::utf8(answer)))));
        o.answers = {{u"refile", answer}};
        auto fixture = doc;
        fixture.insert(16, u"|"); // in "** B1"
        const auto context = makeContext(fixture, o);
        const auto step = RefileWithinFile(false).run(context);
        // The edits are applied without the caret, so this compares the text alone.
        std::u16string got = step.failureMessage()
                                 ? u"failed: " + *step.failureMessage()
                                 : testing::resultText(applyEdits(context.text(), step.editResult()->edits));
        EXPECT_EQ(got, c.expected);
    }
    // Under the heading just before it: the subtree becomes its last child.
    ContextOptions o;
    o.answers = {{u"refile", u"0"}};
    // B already follows A's last child, so its lines keep their place and it only gains a star.
    const auto context = makeContext(u"* A\n** A1\n* |B\nb\n* C\n", o);
    EXPECT_EQ(testing::resultText(
                  applyEdits(context.text(), RefileWithinFile(false).run(context).editResult()->edits)),
              u"* A\n** A1\n** B\nb\n* C\n");
    // With true the original stays and a copy is filed, so B appears twice. The context can be
    // reused because the earlier result was only computed from it.
    EXPECT_EQ(testing::resultText(
                  applyEdits(context.text(), RefileWithinFile(true).run(context).editResult()->edits)),
              u"* A\n** A1\n** B\nb\n* B\nb\n* C\n");
    const auto prompt = RefileWithinFile(false).run(makeContext(u"* |A\n"));
    EXPECT_EQ(prompt.promptValue()->message, u"Refile to:");
    EXPECT_TRUE(prompt.promptValue()->requireMatch);
}

TEST(RefileTest, IntoAnotherText) {
    using testing::resultText;
    const auto source = makeContext(u"* Keep\n* Mo|ve :x:\nbody\n");
    // The target has no line feed at its end, which matters below when something is added after
    // T2.
    const std::u16string target = testing::fixtureText(u"* T1\n** Child\n* T2");
    auto moved = Refile::toOtherFile(source, target, 0, false);
    ASSERT_TRUE(moved);
    EXPECT_EQ(resultText(applyEdits(source.text(), moved->source.edits)), u"* Keep\n");
    // The comparison stops after the title, at 22 characters, because the width of the gap before
    // the tag depends on alignment. The next check covers the rest from the tag on.
    EXPECT_EQ(resultText(moved->target.apply(target)).substr(0, 22), u"* T1\n** Child\n** Move ");
    EXPECT_TRUE(resultText(moved->target.apply(target)).ends_with(u":x:\nbody\n* T2"));

    // Without a target position the subtree goes to the end at the top level. Keeping the original
    // means no source edits, and T2's line is ended first so that the new heading starts on its
    // own line.
    auto kept = Refile::toOtherFile(source, target, std::nullopt, true);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->source.edits.empty());
    EXPECT_EQ(resultText(kept->target.apply(target)).substr(0, 25), u"* T1\n** Child\n* T2\n* Move");

    auto intoEmpty = Refile::toOtherFile(makeContext(u"** Dee|p\n"), u"", std::nullopt, false);
    ASSERT_TRUE(intoEmpty);
    // At the top level "** Deep" loses a star, and in an empty text the edit is an insertion at 0.
    EXPECT_EQ(intoEmpty->target, (TextEdit{{0, 0}, testing::fixtureText(u"* Deep\n")}));

    // The moved lines take the line ends of the text they move into.
    const auto windows = makeContext(u"* Mo|ve\r\nbody\r\n");
    auto intoUnix = Refile::toOtherFile(windows, u"* T\n", std::nullopt, false);
    ASSERT_TRUE(intoUnix);
    // The result is compared as it is, without resultText, so that the line ends themselves are
    // checked.
    EXPECT_EQ(intoUnix->target.apply(u"* T\n"), u"* T\n* Move\nbody\n");
    auto intoWindows = Refile::toOtherFile(makeContext(u"* Mo|ve\nbody\n"), u"* T\r\n", std::nullopt, false);
    ASSERT_TRUE(intoWindows);
    EXPECT_EQ(intoWindows->target.apply(u"* T\r\n"), u"* T\r\n* Move\r\nbody\r\n");

    // Inserted in front of a heading, the lines go in at its line's start,
    // not after its first star, so that what marks the heading stays on it.
    const std::u16string shed = testing::fixtureText(u"* Shed\nTools.\n* Bench\nNotes.\n");
    // Position 0 is Shed, whose section ends where Bench starts. Compost already has the two stars
    // of a child there and keeps them.
    auto beforeBench = Refile::toOtherFile(makeContext(u"* Top\n** Com|post\nweekly\n"), shed, 0, false);
    ASSERT_TRUE(beforeBench);
    EXPECT_EQ(beforeBench->target.range.start, static_cast<std::int64_t>(shed.find(u"* Bench")));
    EXPECT_TRUE(beforeBench->target.range.empty());
    EXPECT_EQ(resultText(beforeBench->target.apply(shed)),
              u"* Shed\nTools.\n** Compost\nweekly\n* Bench\nNotes.\n");

    // With the caret before the first heading there is no subtree to move, so there is no result.
    EXPECT_FALSE(Refile::toOtherFile(makeContext(u"in|tro\n* A\n"), target, std::nullopt, false));
    EXPECT_FALSE(Refile::toOtherFile(source, target, 2, false)); // not a heading start
}

} // namespace
} // namespace quivane
