/*
 * Checks the commands on headings: priorities, promotion and demotion, moving subtrees, motion
 * between headings and inserting new ones. Most cases write the text with "|" for the caret, run a
 * command on it and compare the edited text, caret included; failures and prompts come back as
 * prefixed strings. Two groups also run the commands on a context that counts how often the whole
 * text is made, comparing it with an ordinary one, because these commands must work on large files
 * by reading only the lines they need.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/HeadingCommands.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Builds the context by hand because hidden ranges have to be passed in. The ranges are offsets
// into the unmarked text, so the caret sign does not count. Failure and prompt are tested first,
// leaving only steps that can be applied to the fixture.
std::u16string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {},
                   std::vector<TextRange> hidden = {}) {
    auto m = unmark(fixture);
    auto text = std::make_shared<const std::u16string>(m.text);
    const EditContext context(o.revision, text, parseDocument(m.text, o.settings), m.selection, fixedNow(),
                              CalendarContext::utc(), o.answers, std::move(hidden), o.options);
    const auto step = command.run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

// The arguments are the highest, lowest and default priority, in that order.
ContextOptions withPriorities(std::u16string hi, std::u16string lo, std::u16string d) {
    ContextOptions o;
    o.settings.priorities = Priorities{std::move(hi), std::move(lo), std::move(d)};
    return o;
}

TEST(Priority, RaiseAndLowerWithinTheRange) {
    const PriorityUp up;
    const PriorityDown down;
    EXPECT_EQ(run(up, u"* |Title"), u"* |[#B] Title"); // the caret stays before the insertion
    EXPECT_EQ(run(up, u"* Ti|tle"), u"* [#B] Ti|tle");
    EXPECT_EQ(run(up, u"* TODO |Title"), u"* TODO [#B] |Title");
    EXPECT_EQ(run(up, u"* [#B] Title|"), u"* [#A] Title|");
    // Stepping past either end removes the cookie instead of wrapping: up from A and down from C
    // both leave none.
    EXPECT_EQ(run(up, u"* TODO [#A] Title|"), u"* TODO Title|");
    EXPECT_EQ(run(down, u"* [#C] Title|"), u"* Title|");
    // A cookie outside the range A to C is removed as well.
    EXPECT_EQ(run(down, u"* [#5] Title|"), u"* Title|");
    EXPECT_EQ(run(up, u"* Title\nbody|"), u"failed: Not on a heading");

    // With numbers the smaller value is the higher priority, so raising 3 gives 2.
    const auto numeric = withPriorities(u"1", u"5", u"3");
    EXPECT_EQ(run(up, u"* [#3] x|", numeric), u"* [#2] x|");
    EXPECT_EQ(run(up, u"* x|", numeric), u"* [#3] x|");
    EXPECT_EQ(run(up, u"* [#1] x|", numeric), u"* x|");
    // "AB" is neither one letter nor a number, so it cannot be the end of a range.
    EXPECT_EQ(run(up, u"* x|", withPriorities(u"AB", u"C", u"B")), u"failed: Unsupported priority range");
    EXPECT_EQ(run(up, u"* x|", withPriorities(u"1", u"5000", u"3")), u"failed: Unsupported priority range");
    // A thousand values or more is no range to walk or offer.
    EXPECT_EQ(run(up, u"* x|", withPriorities(u"1", u"1000", u"3")), u"failed: Unsupported priority range");
    EXPECT_EQ(run(SetPriority(), u"* x|", withPriorities(u"1", u"1000", u"3")), u"failed: Unsupported priority range");
    // 1 to 999 is the widest range from 1 that still works.
    EXPECT_EQ(run(up, u"* x|", withPriorities(u"1", u"999", u"3")), u"* [#3] x|");
}

TEST(Priority, NumbersAtTheIntegerLimitAreOutOfRange) {
    // The low end is the largest signed 64-bit value. Lowering from it must notice the end without
    // computing the next number, which would overflow, and so removes the cookie as any low end
    // does.
    const auto wide = withPriorities(u"9223372036854775000", u"9223372036854775807", u"9223372036854775000");
    EXPECT_EQ(run(PriorityDown(), u"* [#9223372036854775807] x|", wide), u"* x|");
}

TEST(Priority, SetByAnswerOrValue) {
    ContextOptions b;
    // A lower-case answer is raised to upper case before it is checked against the range.
    b.answers[u"priority"] = u"b";
    EXPECT_EQ(run(SetPriority(), u"* x|", b), u"* [#B] x|");
    ContextOptions d;
    d.answers[u"priority"] = u"D";
    EXPECT_EQ(run(SetPriority(), u"* |x", d), u"failed: Priority must be between `A' and `C'");
    // A space as the value means removal, and that fails when there is no cookie to remove.
    EXPECT_EQ(run(SetPriority(U' '), u"* |x"), u"failed: No priority cookie found in line");
    EXPECT_EQ(run(SetPriority(U' '), u"* [#A] |x"), u"* |x");
    EXPECT_EQ(run(SetPriority(U'A'), u"* x|"), u"* [#A] x|");
    // The id carries the value in lower case, so each preset value has its own id; without a value
    // the title ends in an ellipsis, as the command will ask.
    EXPECT_EQ(SetPriority(U'A').id(), u"org.priority.set-a");
    EXPECT_EQ(SetPriority().title(), u"Set Priority\u2026");

    auto numeric = withPriorities(u"1", u"20", u"10");
    // Blanks around a typed number are ignored. Text that is no number gets a message naming the
    // numeric bounds instead of the letters.
    numeric.answers[u"priority"] = u" 7 ";
    EXPECT_EQ(run(SetPriority(), u"* x|", numeric), u"* [#7] x|");
    numeric.answers[u"priority"] = u"x";
    EXPECT_EQ(run(SetPriority(), u"* x|", numeric), u"failed: Priority must be a number between `1' and `20'");
}

TEST(Priority, PromptOffersTheRange) {
    const auto context = makeContext(u"* |x");
    const auto step = SetPriority().run(context);
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->message, u"Priority A-C, SPC to remove:");
    ASSERT_TRUE(step.promptValue()->fast);
    const auto options = step.promptValue()->fast->options();
    // Three letters and the entry for removal. The keys are lower case while the names shown are
    // upper case.
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0], (FastSelection::KeyedName{U'a', u"A"}));
    EXPECT_EQ(options[3], (FastSelection::KeyedName{U' ', u"remove"}));

    const auto wide = makeContext(u"* |x", withPriorities(u"1", u"20", u"10"));
    // From 10 on a value takes two digits and cannot be picked with one key, so this range has no
    // fast selection and the answer must be typed.
    EXPECT_FALSE(SetPriority().run(wide).promptValue()->fast);
}

TEST(PromoteDemote, OneLine) {
    EXPECT_EQ(run(PromoteHeading(), u"*** Ti|tle\n"), u"** Ti|tle\n");
    EXPECT_EQ(run(DemoteHeading(), u"*** Ti|tle\n"), u"**** Ti|tle\n");
    // A caret among the stars goes to the start of the line, since the stars are rewritten.
    EXPECT_EQ(run(DemoteHeading(), u"*|** Title\n"), u"|**** Title\n");
    EXPECT_EQ(run(PromoteHeading(), u"* Ti|tle\n"), u"failed: Cannot promote to level 0");
    // A heading that ends in its keyword gets a space after it, and a caret right behind the
    // keyword moves past that space.
    EXPECT_EQ(run(DemoteHeading(), u"* TODO|"), u"** TODO |");
    EXPECT_EQ(run(DemoteHeading(), u"* TODO| Title"), u"** TODO |Title");
    // Only the line itself changes; the child keeps its level, unlike with the subtree commands
    // below.
    EXPECT_EQ(run(PromoteHeading(), u"** A|\n*** child\n"), u"* A|\n*** child\n");

    ContextOptions o;
    // A negative column makes the tags end there: "* A" with 12 spaces and five characters of tag
    // is 20 wide, and one more star takes one space away. With column 0 a single space is left.
    o.options.tagsColumn = -20;
    EXPECT_EQ(run(DemoteHeading(), u"* A|            :tag:", o), u"** A|           :tag:");
    EXPECT_EQ(run(PromoteHeading(), u"** A|           :tag:", o), u"* A|            :tag:");
    o.options.tagsColumn = 0;
    EXPECT_EQ(run(DemoteHeading(), u"* A| :tag:", o), u"** A| :tag:");
}

// A change of one heading line reads that line alone: on a text held in
// chunks it gives what it gives on the whole text and never makes it whole,
// LF and CR LF.
TEST(PromoteDemote, ReadTheLineAlone) {
    // The fixtures put the heading in the middle, at the start and at the end without a line feed.
    // The second one is at level 1, so promoting it compares two failures.
    for (const std::u16string_view fixture :
         {u"intro\n** A|  :tag:\nbody\n* B\n", u"* TODO| x\n** y\n", u"para\n*** deep|"})
        for (const bool crlf : {false, true}) {
            std::u16string text(fixture);
            if (crlf)
                for (std::size_t at = text.find(u'\n'); at != std::u16string::npos; at = text.find(u'\n', at + 2))
                    text.insert(at, 1, u'\r');
            const EditContext eager = makeContext(text);
            int made = 0;
            const EditContext lazy = madeOnRead(eager, made);
            EXPECT_EQ(PromoteHeading().run(lazy), PromoteHeading().run(eager)) << utf8(text);
            EXPECT_EQ(DemoteHeading().run(lazy), DemoteHeading().run(eager)) << utf8(text);
            EXPECT_EQ(made, 0) << utf8(text);
        }
}

TEST(SubtreeMoves, UpAndDown) {
    // The blank line after the body belongs to the subtree and moves with it, and B takes its
    // child along.
    EXPECT_EQ(run(MoveSubtreeDown(), u"* A|\nbody\n\n* B\n** B1\n* C\n"), u"* B\n** B1\n* A|\nbody\n\n* C\n");
    EXPECT_EQ(run(MoveSubtreeUp(), u"* A\n* B|\nx\n"), u"* B|\nx\n* A\n");
    // B has no final line feed, so one is added; without it the two headings would run together on
    // one line.
    EXPECT_EQ(run(MoveSubtreeDown(), u"* A|\n* B"), u"* B\n* A|\n");
    // A subtree trades places only with a sibling under the same parent, in both directions.
    EXPECT_EQ(run(MoveSubtreeUp(), u"* P\n** A|\n"), u"failed: Cannot move past superior level or buffer limit");
    EXPECT_EQ(run(MoveSubtreeDown(), u"* P\n** A|\n* Q\n"), u"failed: Cannot move past superior level or buffer limit");
}

TEST(SubtreeLevels, ChildrenFollow) {
    EXPECT_EQ(run(DemoteSubtree(), u"* A|\n** B\ntext\n* C\n"), u"** A|\n*** B\ntext\n* C\n");
    EXPECT_EQ(run(PromoteSubtree(), u"** A|\n*** B\n* C\n"), u"* A|\n** B\n* C\n");
    // The check covers the heading at the top: at level 1 the whole command fails, and the child
    // is not promoted alone.
    EXPECT_EQ(run(PromoteSubtree(), u"* A|\n** B\n"), u"failed: Cannot promote to level 0.  UNDO to recover if necessary");
    EXPECT_EQ(run(DemoteSubtree(), u"* TODO|\n"), u"** TODO |\n");
    // Again a caret among the stars goes to the start of the line.
    EXPECT_EQ(run(DemoteSubtree(), u"*| A\n"), u"|** A\n");
}

TEST(Navigation, MovesBetweenHeadings) {
    const std::u16string doc = u"intro\n* A\n** A1\n** A2\n* B\n";
    EXPECT_EQ(run(NextHeading(), u"* A|\n** A1\n* B\n"), u"* A\n|** A1\n* B\n");
    // The hidden range covers the start of "** A1", so the motion skips that heading as folded.
    EXPECT_EQ(run(NextHeading(), u"* A|\n** A1\n* B\n", {}, {{4, 10}}), u"* A\n** A1\n|* B\n");
    // Without a next heading the caret goes to the end of the text.
    EXPECT_EQ(run(NextHeading(), u"* B|\n"), u"* B\n|");
    EXPECT_EQ(run(PreviousHeading(), u"* A\nx\n* B|\n"), u"|* A\nx\n* B\n");
    EXPECT_EQ(run(ForwardSameLevel(), u"* A\n** A1|\n** A2\n* B\n"), u"* A\n** A1\n|** A2\n* B\n");
    // With no further sibling the caret goes to the start of its own heading instead of on to B,
    // which has another level.
    EXPECT_EQ(run(ForwardSameLevel(), u"* A\n** A1\n** A2|\n* B\n"), u"* A\n** A1\n|** A2\n* B\n");
    EXPECT_EQ(run(BackwardSameLevel(), u"* A\n** A1|\n"), u"* A\n|** A1\n");
    // Before the first heading there is no level to keep: forwards leads to the first heading,
    // backwards to the start of the text.
    EXPECT_EQ(run(ForwardSameLevel(), u"in|tro\n* A\n"), u"intro\n|* A\n");
    EXPECT_EQ(run(BackwardSameLevel(), u"in|tro\n* A\n"), u"|intro\n* A\n");
    EXPECT_EQ(run(UpHeading(), u"* A\n** A1\n*** x|\n"), u"* A\n|** A1\n*** x\n");
    EXPECT_EQ(run(UpHeading(), u"* A|\n"), u"failed: Already at top level of the outline");
    EXPECT_EQ(run(UpHeading(), u"x|\n* A\n"), u"failed: before first heading");
    // A level 2 heading without a parent is not at the top level, so the caret goes to the start
    // of the text and nothing fails.
    EXPECT_EQ(run(UpHeading(), u"x\n** A|\n"), u"|x\n** A\n");
}

// Moving to the next or previous heading reads the lines it passes and
// never the whole text, which a large file held in chunks would make as one
// string at each key: the same caret as with the text at hand, over
// stretches longer than one read and with folded headings passed over.
TEST(Navigation, HeadingMotionReadsOnlyTheLinesPassed) {
    // 70,000 units is more than the 65,536 of one read, so the search has to continue into a
    // second stretch.
    const std::u16string body = std::u16string(70'000, u'x') + u"\n";
    // "**no heading" lacks the space after its stars and "*" stands alone, so neither is a heading
    // and both must be passed over.
    const std::u16string big = u"* A\n" + body + u"**no heading\n*\n* B\n" + body + u"* C\n";
    const auto at = [&](std::u16string_view part) { return static_cast<std::int64_t>(big.find(part)); };
    // Each case names the direction, the caret, the hidden ranges and the expected caret. From
    // inside a body "previous" means the heading of that body, and from the first heading it stays
    // at 0.
    const struct {
        const char* name;
        bool next;
        std::int64_t caret;
        std::vector<TextRange> hidden;
        std::int64_t expected;
    } cases[] = {
        {"next over a long body", true, 1, {}, at(u"* B")},
        {"next past a folded heading", true, 1, {{at(u"* B"), at(u"* C")}}, at(u"* C")},
        {"next from the last heading", true, at(u"* C") + 1, {}, static_cast<std::int64_t>(big.size())},
        {"previous over a long body", false, at(u"* C") + 2, {}, at(u"* B")},
        {"previous from the middle of a body", false, at(u"* B") + 40'000, {}, at(u"* B")},
        {"previous past a folded heading", false, at(u"* C"), {{at(u"* B"), at(u"* C")}}, 0},
        {"previous from the first heading", false, 2, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditContext eager(1, std::make_shared<const std::u16string>(big), parseDocument(big),
                                {{c.caret, c.caret}}, fixedNow(), CalendarContext::utc(), {}, c.hidden,
                                EditingOptions::org());
        int made = 0;
        const EditContext lazy = madeOnRead(eager, made);
        for (const EditContext* context : {&eager, &lazy}) {
            const CommandStep step =
                c.next ? NextHeading().run(*context) : PreviousHeading().run(*context);
            ASSERT_TRUE(step.editResult());
            // A motion sets the selection and must not edit the text.
            EXPECT_TRUE(step.editResult()->edits.empty());
            EXPECT_EQ(step.editResult()->selection->front(), (TextRange{c.expected, c.expected}));
        }
        // Checked after both contexts have run: the lazy one must have found its heading without
        // the whole text being made.
        EXPECT_EQ(made, 0);
    }
}

// The motion looks only at lines that begin with a star, found a stretch at a
// time: a star inside a line, an indented one and units that share the
// star's low byte are passed over, and a heading that begins a stretch is
// found although its line feed ends the stretch before (the stretches are
// read from the caret's line, so these bodies put "* B" at the start of one).
TEST(Navigation, HeadingMotionFindsOnlyStarsThatBeginLines) {
    const std::u16string pattern = u"x*y \u2A2A\u262A\u012A\n *z\n";
    // Appends whole patterns until there are enough, then cuts to exactly n units. The exact
    // length matters, because the positions of the headings relative to the stretches depend on
    // it.
    const auto filler = [&](std::size_t n) {
        std::u16string out;
        while (out.size() < n)
            out += pattern;
        out.resize(n);
        return out;
    };
    // The two lengths differ because the stretches start at different places. Forwards, "A", its
    // line feed, 65,533 units and one more line feed fill 65,536 units, so "* B" begins the next
    // stretch.
    const std::u16string text =
        u"intro\n* A\n" + filler(65'533) + u"\n* B\n" + filler(65'532) + u"\n* C\n";
    const auto at = [&](std::u16string_view part) { return static_cast<std::int64_t>(text.find(part)); };
    // Forwards the first stretch begins after the caret; backwards the
    // second ends two units before the caret's line.
    ASSERT_EQ(at(u"* B"), at(u"* A") + 2 + 65'536);
    // These assertions check only the layout of the text. If the length of a read changes, the
    // fillers and these numbers must change too, or the cases still pass without testing a heading
    // at a border.
    ASSERT_EQ(at(u"* C") - 2 - at(u"* B"), 65'536 - 1);
    const struct {
        const char* name;
        bool next;
        std::int64_t caret;
        std::int64_t expected;
    } cases[] = {
        {"next to a heading that begins a stretch", true, at(u"* A") + 1, at(u"* B")},
        {"next over stars inside lines", true, at(u"* B") + 1, at(u"* C")},
        {"previous to a heading that begins a stretch", false, at(u"* C") + 1, at(u"* B")},
        {"previous over stars inside lines", false, at(u"* B") + 1, at(u"* A")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditContext eager(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                {{c.caret, c.caret}}, fixedNow(), CalendarContext::utc(), {},
                                std::vector<TextRange>{}, EditingOptions::org());
        int made = 0;
        const EditContext lazy = madeOnRead(eager, made);
        for (const EditContext* context : {&eager, &lazy}) {
            const CommandStep step = c.next ? NextHeading().run(*context) : PreviousHeading().run(*context);
            ASSERT_TRUE(step.editResult());
            EXPECT_EQ(step.editResult()->selection->front(), (TextRange{c.expected, c.expected}));
        }
    }
}

TEST(HeadingInsertion, AtTheCaret) {
    const InsertHeading insert;
    // With the caret at the start of a heading the new one goes above it.
    EXPECT_EQ(run(insert, u"* A\n|* B\n"), u"* A\n* |\n* B\n");
    ContextOptions tight;
    tight.options.tagsColumn = 0;
    // Splitting moves the text behind the caret to the new heading, while the tags stay on the old
    // one. The space before "bar" is kept, hence the two spaces.
    EXPECT_EQ(run(insert, u"* Foo| bar :x:\n", tight), u"* Foo :x:\n*  bar|\n");
    // A caret inside the tags splits nothing; the new heading goes on the next line.
    EXPECT_EQ(run(insert, u"* Foo :x|:\nbody\n"), u"* Foo :x:\n* |\nbody\n");
    // At the start of an ordinary line no line is added: the line itself becomes the heading.
    EXPECT_EQ(run(insert, u"* A\n|text\n"), u"* A\n* |text\n");
    EXPECT_EQ(run(insert, u"|text\n"), u"* |text\n");
    ContextOptions noSplit;
    // With this option off the line stays whole and an empty heading follows it.
    noSplit.options.metaReturnMaySplitLine = false;
    EXPECT_EQ(run(insert, u"* Foo| bar\n", noSplit), u"* Foo bar\n* |\n");
}

TEST(HeadingInsertion, BlankLinesFollowTheDocument) {
    const InsertHeading insert;
    // The headings here are set apart by blank lines, so the new one gets a blank line before it
    // as well.
    EXPECT_EQ(run(insert, u"* A\n\n* B|\n\n* C\n"), u"* A\n\n* B\n\n* |\n\n* C\n");
    EXPECT_EQ(run(InsertHeadingAfterSubtree(), u"* A|\n** A1\n* B\n"), u"* A\n** A1\n* |\n* B\n");
    EXPECT_EQ(run(InsertHeadingAfterSubtree(), u"* A|\n** A1"), u"* A\n** A1\n* |\n");
    // Before the first heading there is no subtree, so the new heading goes just ahead of the
    // first one.
    EXPECT_EQ(run(InsertHeadingAfterSubtree(), u"intro|\n* A\n"), u"intro\n* |\n\n* A\n");
    // Blank lines at the end of the text are dropped, leaving the heading directly below it.
    EXPECT_EQ(run(InsertHeadingAfterSubtree(), u"te|xt\n\n\n"), u"text\n* |\n");
    // The fixture without its caret sign, so that offsets can be counted in it; 4 to 9 is the body
    // line. As the body is folded, the new heading goes after it.
    const std::u16string_view selected = u"* A\nbody\n* B\n";
    EXPECT_EQ(run(insert, u"* A|\nbody\n* B\n", {}, {{crlfOffset(selected, 4), crlfOffset(selected, 9)}}),
              u"* A\nbody\n* |\n* B\n");
}

// At the end of a heading's line, a fold beginning on that line hides its
// body only when another fold begins at the next line: the new heading goes
// after the subtree then, and right below the heading otherwise (an empty
// range hides nothing).
TEST(HeadingInsertion, FoldsBeginningAtTheHeadingsEnd) {
    const InsertHeading insert;
    const std::u16string_view text = u"* A\nbody\n* B\n";
    // Counted with single line feeds, 3 is the end of the first line, 4 the start of the body and
    // 9 the start of "* B"; crlfOffset turns these into offsets in the text the command sees.
    const TextRange fromLineEnd{crlfOffset(text, 3), crlfOffset(text, 9)};
    const TextRange fromNextLine{crlfOffset(text, 4), crlfOffset(text, 9)};
    EXPECT_EQ(run(insert, u"* A|\nbody\n* B\n", {}, {fromLineEnd}), u"* A\n* |\nbody\n* B\n");
    EXPECT_EQ(run(insert, u"* A|\nbody\n* B\n", {}, {fromLineEnd, fromNextLine}), u"* A\nbody\n* |\n* B\n");
    EXPECT_EQ(run(insert, u"* A|\nbody\n* B\n", {}, {fromLineEnd, {fromNextLine.start, fromNextLine.start}}),
              u"* A\n* |\nbody\n* B\n");
}

TEST(HeadingInsertion, TodoHeadings) {
    EXPECT_EQ(run(InsertTodoHeading(), u"* TODO A|\n"), u"* TODO A\n* TODO |\n");
    EXPECT_EQ(run(InsertTodoHeading(), u"* DONE A|\n"), u"* DONE A\n* TODO |\n");
    EXPECT_EQ(run(InsertTodoHeading(), u"|"), u"* TODO |");
}

} // namespace
} // namespace quivane
