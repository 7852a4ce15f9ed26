/*
 * Pins the contract between commands, the context they read and the steps they return. A command
 * takes its input from an EditContext, so asking the user means returning a prompt step and being
 * run again on a context that carries the answer. Edits use the coordinates of the text the
 * context held and are tied to it by a revision. Ready-made edits are refused when that revision
 * or text no longer fits.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// A command that applies only on heading lines and reports where the caret is.
class CaretReport final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.test.caret"; }
    std::u16string title() const override { return u"Caret Report"; }
    // rfind with position 0 can match only at the start, so this is a prefix test on the whole
    // text.
    bool applies(const EditContext& c) const override { return c.text().rfind(u"* ", 0) == 0; }
    CommandStep run(const EditContext& c) const override {
        // run checks for itself, so a caller that skipped applies gets a failed step, not an edit.
        if (!applies(c)) return CommandStep::failed(u"Not on a heading");
        // The command object keeps no state between runs. The first run finds no answer and
        // prompts; the second finds it in the context and commits.
        auto note = c.answer(u"note");
        if (!note) return CommandStep::prompt(Prompt{u"note", u"Note: ", u"", {}, false, {}, {}, {}});
        EditResult r;
        r.baseRevision = c.revision();
        // An empty range at the caret makes this a pure insertion.
        r.edits.push_back({{c.caret(), c.caret()}, *note});
        return CommandStep::commit(r);
    }
};

} // namespace

// Two bars mark a selection, here 5 to 9, and the caret is its start. Without bars the caret is 0.
TEST(CommandContract, CaretIsTheStartOfTheFirstSelection) {
    EXPECT_EQ(makeContext(u"abc").caret(), 0);
    EXPECT_EQ(makeContext(u"abcde|fghi|jk").caret(), 5);
    EXPECT_EQ(makeContext(u"abcde|fghi|jk").selection().front(), (TextRange{5, 9}));
}

// Selection and hidden ranges obey the same rule: 0 <= start <= end <= length. With three units,
// {3, 3} at the very end is still valid, while {2, 5} runs past it and {2, 1} is reversed.
TEST(CommandContract, ContextRefusesRangesOutsideItsText) {
    auto text = std::make_shared<const std::u16string>(u"abc");
    auto make = [&](std::vector<TextRange> selection, std::vector<TextRange> hidden) {
        return EditContext(1, text, parseDocument(*text), selection, fixedNow(), CalendarContext::utc(), {}, hidden,
                           EditingOptions::org());
    };
    EXPECT_THROW(make({{2, 5}}, {}), InvalidPosition);
    EXPECT_THROW(make({{2, 1}}, {}), InvalidPosition);
    EXPECT_THROW(make({}, {{-1, 1}}), InvalidPosition);
    EXPECT_NO_THROW(make({{3, 3}}, {{0, 3}}));
    EXPECT_TRUE(make({}, {}).knownTags().empty());
}

TEST(CommandContract, PromptAnswerRunsAgainKeepingEarlierAnswers) {
    CaretReport command;
    ContextOptions o;
    o.answers[u"date"] = u"tomorrow";
    const auto first = makeContext(u"* He|llo", o);
    const auto step = command.run(first);
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->key, u"note");
    // answering yields a new context and leaves first as it was. The clock value is carried over,
    // so both runs of a command see the same time.
    const auto second = first.answering(u"note", u"X");
    EXPECT_EQ(second.answer(u"date"), u"tomorrow");
    EXPECT_EQ(second.now(), first.now());
    EXPECT_EQ(applyStep(second, command.run(second)), u"* HeXllo");
}

TEST(CommandContract, CommandThatDoesNotApplyFails) {
    CaretReport command;
    const auto step = runCommand(command, u"te|xt");
    EXPECT_EQ(step, CommandStep::failed(u"Not on a heading"));
}

// Both ranges are read against the original text, so the order in the list does not matter.
TEST(CommandContract, EditsOfOneCommitReferToTheBaseText) {
    const std::vector<TextEdit> forward = {{{0, 1}, u"X"}, {{5, 6}, u"Y"}};
    const std::vector<TextEdit> backward = {{{5, 6}, u"Y"}, {{0, 1}, u"X"}};
    EXPECT_EQ(applyEdits(u"abcdefgh", forward), u"XbcdeYgh");
    EXPECT_EQ(applyEdits(u"abcdefgh", backward), u"XbcdeYgh");
    // Overlapping ranges and ranges past the end fail with different exceptions: 1 to 3 and 2 to 3
    // share a unit, while 4 exceeds the length of 3.
    EXPECT_THROW(applyEdits(u"abc", {{{1, 3}, u""}, {{2, 3}, u""}}), std::invalid_argument);
    EXPECT_THROW(applyEdits(u"abc", {{{1, 4}, u""}}), std::out_of_range);
}

// Equality goes by the kind of step and then by its content, down to nested values. One extra
// effect, another tangle scope or a changed flag inside a prompt's date is enough to make two
// steps differ.
TEST(CommandContract, StepsCompareByCaseAndPayload) {
    EditResult a{3, {{{0, 1}, u"x"}}, std::vector<TextRange>{{1, 1}}, {Effect::message(u"hi")}};
    EditResult b = a;
    EXPECT_EQ(CommandStep::commit(a), CommandStep::commit(b));
    b.effects.push_back(Effect::copy(u"hi"));
    EXPECT_NE(CommandStep::commit(a), CommandStep::commit(b));
    EXPECT_NE(CommandStep::failed(u"x"), CommandStep::commit(a));
    EXPECT_EQ(CommandStep::external({ExternalRequest::Agenda{738950, 7}}),
              CommandStep::external({ExternalRequest::Agenda{738950, 7}}));
    EXPECT_NE(CommandStep::external({ExternalRequest::TangleBlocks{Tangle::Scope::all()}}),
              CommandStep::external({ExternalRequest::TangleBlocks{Tangle::Scope::block(4)}}));
    Prompt p{u"date", u"Date+time: ", u"", {}, false, {}, {}, Prompt::DateRead{{}, true}};
    Prompt q = p;
    q.date->inactive = false;
    EXPECT_NE(CommandStep::prompt(p), CommandStep::prompt(q));
}

// The stored edit is valid for revision 4 only. On revision 5 its positions could point at other
// text, so applies says no and run fails as well. On a match the result is handed on whole, with
// its effects and its missing selection.
TEST(CommandContract, PrecomputedEditChecksTheRevision) {
    EditResult result{4, {{{0, 0}, u"x"}}, std::nullopt, {Effect::fold(0)}};
    PrecomputedEdit command(result);
    EXPECT_EQ(command.id(), u"internal.precomputed");
    EXPECT_EQ(command.title(), u"Apply Edit");
    ContextOptions o;
    o.revision = 4;
    EXPECT_TRUE(command.applies(makeContext(u"abc", o)));
    EXPECT_EQ(runCommand(command, u"abc", o), CommandStep::commit(result));
    o.revision = 5;
    EXPECT_FALSE(command.applies(makeContext(u"abc", o)));
    EXPECT_EQ(runCommand(command, u"abc", o), CommandStep::failed(u"The file changed; try again."));
}

// The old text is compared, not a revision, and the commit takes its base revision from the
// context. Only the differing stretch is replaced: "one " is common, so the edit covers 4 to 7.
TEST(CommandContract, ReplaceTextChecksTheTextByCodeUnits) {
    ReplaceText command(u"one two", u"one 2");
    EXPECT_EQ(command.id(), u"internal.replace-text");
    ContextOptions o;
    o.revision = 9;
    const auto step = runCommand(command, u"one two", o);
    EXPECT_EQ(step, CommandStep::commit(EditResult{9, {{{4, 7}, u"2"}}, std::nullopt, {}}));
    // Canonically equal but not the same units: stale.
    ReplaceText composed(u"caf\u00e9", u"cafe");
    EXPECT_EQ(runCommand(composed, u"cafe\u0301"), CommandStep::failed(u"The file changed; try again."));
    ReplaceText same(u"abc", u"abc");
    EXPECT_EQ(runCommand(same, u"abc"), CommandStep::commit(EditResult{1, {}, std::nullopt, {}}));
}

// The emoji used here share the high surrogate D83D. A diff by single units would replace only the
// low half, 1 to 2 in the first such case, and cut the pair; the edit is widened to 0 to 2. Where
// text merely repeats, as from aa to aaa, the insertion lands at the end.
TEST(TextEdit, BetweenKeepsSurrogatePairsWhole) {
    struct Case {
        std::u16string from, to;
        std::vector<TextEdit> edits;
    };
    const Case cases[] = {
        {u"abc", u"abc", {}},
        {u"abc", u"aXc", {{{1, 2}, u"X"}}},
        {u"aa", u"aaa", {{{2, 2}, u"a"}}},
        {u"\U0001F600", u"\U0001F601", {{{0, 2}, u"\U0001F601"}}},
        {u"x\U0001F600", u"x\U0001F600\U0001F600", {{{3, 3}, u"\U0001F600"}}},
        {u"\U0001F600y", u"\U0001F601y", {{{0, 2}, u"\U0001F601"}}},
        {u"a\U0001F600b", u"a\U0001F680b", {{{1, 3}, u"\U0001F680"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEdit::between(c.from, c.to), c.edits) << utf8(c.from) << " -> " << utf8(c.to);
        EXPECT_EQ(applyEdits(c.from, TextEdit::between(c.from, c.to)), c.to);
    }
}
