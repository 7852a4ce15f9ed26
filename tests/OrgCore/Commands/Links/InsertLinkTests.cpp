/*
 * Checks the link insertion command, which asks its questions one at a time. A run looks at the
 * answers present in the context and returns either the next prompt or the finished edit, so the
 * tests add an answer and run the command again from the start. The answers are keyed "link",
 * "special" and "description", and "special" is needed when the first answer is a bare link type.
 * The text around the caret decides whether a link is inserted, wrapped around a selection or
 * rewritten in place.
 */
#include "OrgCore/Commands/Links/InsertLink.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;

// The second link has no description, so it adds one choice to the first prompt where the other
// adds two.
const std::vector<StoredLink> stored{{u"file:~/a.org::*Tasks", u"Tasks"}, {u"id:x1", std::nullopt}};

ContextOptions answers(std::map<std::u16string, std::u16string> given) {
    ContextOptions o;
    o.answers = std::move(given);
    return o;
}

TEST(InsertLink, FirstPromptOffersStoredLinksDescriptionsAndTypes) {
    const InsertLink insert(stored, u"/Users/u/notes/n.org", u"/Users/u");
    const auto step = insert.run(makeContext(u"#+LINK: zz https://z/%s\n#+LINK: bug https://b/\n|"));
    const auto* prompt = step.promptValue();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->key, u"link");
    EXPECT_EQ(prompt->message, u"Insert link (default file:~/a.org::*Tasks):");
    EXPECT_FALSE(prompt->requireMatch);
    // The six choices copied below must exist, or the iterator range would run past the end.
    ASSERT_GE(prompt->choices.size(), 6u);
    // Stored links come first, then their descriptions, then the abbreviations from the LINK lines
    // in sorted order ("bug:" before "zz:", though the buffer has them the other way round), then
    // the link types.
    EXPECT_EQ(std::vector<std::u16string>(prompt->choices.begin(), prompt->choices.begin() + 6),
              (std::vector<std::u16string>{u"file:~/a.org::*Tasks", u"id:x1", u"Tasks", u"bug:", u"zz:", u"attachment:"}));
    EXPECT_EQ(prompt->choices.back(), u"elisp:");

    const InsertLink none({}, std::nullopt, u"/home/u");
    EXPECT_EQ(none.run(makeContext(u"|")).promptValue()->message, u"Insert link:");
    // With nothing stored there is no default to fall back on, so an empty or blank answer ends in
    // a failure.
    EXPECT_EQ(*none.run(makeContext(u"|", answers({{u"link", u""}}))).failureMessage(), u"No link selected");
    EXPECT_EQ(*none.run(makeContext(u"|", answers({{u"link", u" \t"}}))).failureMessage(), u"No link selected");
}

TEST(InsertLink, ADescriptionChoosesItsStoredLink) {
    const InsertLink insert(stored, u"/Users/u/notes/n.org", u"/Users/u");
    auto context = makeContext(u"See |.", answers({{u"link", u"Tasks"}}));
    const auto asked = insert.run(context);
    const auto* prompt = asked.promptValue();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->key, u"description");
    EXPECT_EQ(prompt->initial, u"Tasks");
    context = context.answering(u"description", u"Tasks");
    const auto step = insert.run(context);
    EXPECT_EQ(testing::applyStep(context, step), u"See [[file:~/a.org::*Tasks][Tasks]]|.");
    // The commit reports which stored link was used, by its target and not by the description that
    // was typed.
    ASSERT_EQ(step.editResult()->effects.size(), 1u);
    EXPECT_EQ(step.editResult()->effects[0], Effect::storedLinkUsed(u"file:~/a.org::*Tasks"));

    // An empty answer takes the first stored link.
    context = makeContext(u"|", answers({{u"link", u""}, {u"description", u""}}));
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"[[file:~/a.org::*Tasks]]|");
}

TEST(InsertLink, ABareTypeAsksForTheRest) {
    const InsertLink insert({}, std::nullopt, u"/home/u");
    // The type is recognised with or without its colon, and the follow-up prompt starts with the
    // colon in place.
    for (const char16_t* answer : {u"mailto:", u"mailto"}) {
        const auto asked = insert.run(makeContext(u"|", answers({{u"link", answer}})));
        const auto* prompt = asked.promptValue();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->key, u"special");
        EXPECT_EQ(prompt->message, u"Link (no completion support):");
        EXPECT_EQ(prompt->initial, u"mailto:");
    }
    const auto context =
        makeContext(u"|", answers({{u"link", u"mailto"}, {u"special", u"mailto:a@b.c"}, {u"description", u"mail"}}));
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"[[mailto:a@b.c][mail]]|");
}

TEST(InsertLink, ASelectionBecomesTheDescription) {
    const InsertLink insert({}, u"/Users/u/notes/n.org", u"/Users/u");
    auto context = makeContext(u"Read |the report| today", answers({{u"link", u"file:/Users/u/docs/r.pdf"}}));
    const auto asked = insert.run(context);
    const auto* prompt = asked.promptValue();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->initial, u"the report");
    context = context.answering(u"description", u"the report");
    // The path lies under the home directory given to the constructor, so "/Users/u/docs/r.pdf" is
    // written as "~/docs/r.pdf". The link replaces the selected words, which live on as its
    // description.
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"Read [[file:~/docs/r.pdf][the report]]| today");
    // A blank description gives a link without one.
    context = context.answering(u"description", u"  ");
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"Read [[file:~/docs/r.pdf]]| today");
}

TEST(InsertLink, TheLinkUnderTheCaretIsRewritten) {
    const InsertLink insert({}, u"/n/n.org", u"/home/u");
    auto context = makeContext(u"x [[file:a.org][O|ld]] y");
    const auto asked = insert.run(context);
    const auto* prompt = asked.promptValue();
    ASSERT_TRUE(prompt);
    // On an existing link the first prompt offers the current target and requires a match, unlike
    // the prompt for a new link. The old description is offered next.
    EXPECT_EQ(prompt->message, u"Link:");
    EXPECT_EQ(prompt->initial, u"file:a.org");
    EXPECT_TRUE(prompt->requireMatch);
    context = context.answering(u"link", u"file:b.org");
    EXPECT_EQ(insert.run(context).promptValue()->initial, u"Old");
    context = context.answering(u"description", u"New");
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"x [[file:b.org][New]]| y");

    // The backslashes that protect brackets in the buffer are removed before the target is shown
    // for editing.
    EXPECT_EQ(insert.run(makeContext(u"[[x\\[1\\]]|]")).promptValue()->initial, u"x[1]");

    // A plain URL counts as a link too and is replaced as a whole, including the part after the
    // caret.
    context = makeContext(u"go https://a.b/|c now", answers({{u"link", u"https://d.e/"}, {u"description", u""}}));
    EXPECT_EQ(testing::applyStep(context, insert.run(context)), u"go [[https://d.e/]]| now");
}

} // namespace
} // namespace quivane
