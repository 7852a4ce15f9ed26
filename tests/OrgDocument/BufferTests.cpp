/*
 * Runs small commands on a StateBuffer and checks what becomes of its text, revision and
 * selection. perform gives the command a context made from the buffer's document, selection and
 * options, then takes up a commit, or passes back a prompt or failure with the buffer unchanged.
 * update works on the DocumentState itself.
 */
#include "OrgDocument/Buffer.h"

#include <gtest/gtest.h>

#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using testing::bytes;
using testing::LambdaCommand;

StateBuffer buffer(std::string_view s) { return StateBuffer(DocumentState(bytes(s), OrgSettings::defaults())); }

// The base is a parameter so that a test can commit against a revision other than the current one.
CommandStep commitWith(const EditContext& c, std::int64_t base, std::vector<TextEdit> edits,
                       std::optional<std::vector<TextRange>> selection) {
    (void)c;
    return CommandStep::commit(EditResult{base, std::move(edits), std::move(selection), {}});
}

TEST(StateBuffer, StartsWithACaretAtZeroAndTheDefaultOptions) {
    auto b = buffer("* A\n");
    EXPECT_EQ(b.selection(), (std::vector<TextRange>{{0, 0}}));
    EXPECT_EQ(b.options(), EditingOptions::org());
    // Starts false so that a command that was never run fails the test too.
    bool sawDefaults = false;
    LambdaCommand look([&](const EditContext& c) {
        sawDefaults = c.options() == EditingOptions::org() && c.caret() == 0 && c.hidden().empty();
        return CommandStep::failed(u"nothing");
    });
    EXPECT_TRUE(b.perform(look, Instant{}, {}).isFailed());
    EXPECT_TRUE(sawDefaults);
}

TEST(StateBuffer, CommitsMoveTextAndSelection) {
    auto b = buffer("* A\n");
    auto insert = testing::insertAtCaret();
    b.setSelection({{2, 2}});
    EXPECT_TRUE(b.perform(insert, Instant{}, {}).isPrompt());
    EXPECT_EQ(b.document().revision(), 0);
    EXPECT_EQ(b.selection(), (std::vector<TextRange>{{2, 2}}));
    // The caret at 2 moves past the four inserted units to 6.
    EXPECT_TRUE(b.perform(insert, Instant{}, {{u"what", u"Big "}}).isCommit());
    EXPECT_EQ(b.document().text(), u"* Big A\n");
    EXPECT_EQ(b.selection(), (std::vector<TextRange>{{6, 6}}));

    // A commit without edits only moves the selection.
    LambdaCommand move([](const EditContext& c) { return commitWith(c, c.revision(), {}, {{{1, 3}}}); });
    EXPECT_TRUE(b.perform(move, Instant{}, {}).isCommit());
    // The revision stays at 1 for a commit without edits, whereas DocumentState::apply counts even
    // an empty group.
    EXPECT_EQ(b.document().revision(), 1);
    EXPECT_EQ(b.selection(), (std::vector<TextRange>{{1, 3}}));
}

TEST(StateBuffer, EditErrorsBecomeFailedSteps) {
    auto b = buffer("* A\n");
    LambdaCommand stale([](const EditContext& c) {
        return commitWith(c, c.revision() - 1, {TextEdit{{0, 0}, u"x"}}, {{{0, 0}}});
    });
    // This caret differs from the {0, 0} the refused commit carries, so a selection taken up
    // despite the error would show.
    b.setSelection({{1, 1}});
    EXPECT_EQ(b.perform(stale, Instant{}, {}), CommandStep::failed(u"staleRevision"));
    EXPECT_EQ(b.document().text(), u"* A\n");
    EXPECT_EQ(b.selection(), (std::vector<TextRange>{{1, 1}}));

    LambdaCommand overlap([](const EditContext& c) {
        return commitWith(c, c.revision(), {TextEdit{{0, 2}, u"x"}, TextEdit{{1, 3}, u"y"}}, {});
    });
    EXPECT_EQ(b.perform(overlap, Instant{}, {}), CommandStep::failed(u"overlappingEdits"));

    // The byte FF cannot occur in UTF-8, which makes the document read-only.
    auto readOnly = buffer("\xFF\n");
    LambdaCommand edit([](const EditContext& c) { return commitWith(c, c.revision(), {TextEdit{{0, 0}, u"x"}}, {}); });
    EXPECT_EQ(readOnly.perform(edit, Instant{}, {}), CommandStep::failed(u"readOnly"));
}

TEST(StateBuffer, UpdateRunsOnTheLiveState) {
    auto b = buffer("a long first line\nb\n");
    DocumentBuffer& shared = b;
    const auto change = shared.update([](DocumentState& s) { return s.diskChanged(bytes("x\n")); });
    EXPECT_EQ(change, DocumentState::ExternalChange::reloaded({TextEdit{{0, 20}, u"x\n"}}));
    EXPECT_EQ(b.document().text(), u"x\n");
    shared.update([](DocumentState& s) { s.setDefaults(OrgSettings::defaults()); });
    EXPECT_EQ(b.document().revision(), 2);
    // An EditError leaves update as an exception, where perform turns it into a failed step; 99 is
    // not the current revision, 2.
    EXPECT_THROW(shared.update([](DocumentState& s) { s.apply({}, 99); }), DocumentState::EditError);

    // A selection left beyond the shorter text still runs commands, within the text.
    b.setSelection({{15, 18}});
    std::vector<TextRange> seen;
    LambdaCommand look([&](const EditContext& c) {
        seen = c.selection();
        return CommandStep::failed(u"");
    });
    b.perform(look, Instant{}, {});
    // The text is two units long, so 15 and 18 are both pulled back to 2.
    EXPECT_EQ(seen, (std::vector<TextRange>{{2, 2}}));
}

} // namespace
} // namespace quivane
