/*
 * Checks the emphasis command in its registered forms, its marker prompt and its text edits. A
 * marker comes either from the constructor or from the answer stored under "emphasis"; with
 * neither, the command returns a prompt instead of editing. The edit tests show how old markers
 * are stripped and where spaces are added around the new pair.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/Emphasis.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

TEST(Emphasize, RegisteredSevenTimes) {
    const std::pair<std::u16string_view, std::u16string_view> expected[] = {
        {u"org.emphasize", u"Emphasize\u2026"}, {u"org.emphasize.bold", u"Bold"},
        {u"org.emphasize.italic", u"Italic"},   {u"org.emphasize.underline", u"Underline"},
        {u"org.emphasize.verbatim", u"Verbatim"}, {u"org.emphasize.code", u"Code"},
        {u"org.emphasize.strike-through", u"Strike-Through"}};
    for (const auto& [id, title] : expected) {
        const auto command = Commands::command(id);
        ASSERT_TRUE(command) << utf8(id);
        EXPECT_EQ(command->title(), title);
    }
    // A marker without a variant of its own falls back to the general id.
    EXPECT_EQ(Emphasize(u'x').id(), u"org.emphasize");
}

TEST(Emphasize, AsksForAMarker) {
    const auto step = Emphasize().run(makeContext(u"a|"));
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->key, u"emphasis");
    EXPECT_EQ(step.promptValue()->message, u"Emphasis marker or tag: [*/_=~+]");
    const auto options = step.promptValue()->fast->options();
    // Six markers plus the space entry that removes emphasis.
    ASSERT_EQ(options.size(), 7u);
    EXPECT_EQ(options[5].name, u"strike-through");
    EXPECT_EQ(options[6].key, U' ');
    EXPECT_EQ(options[6].name, u"remove");

    // An empty answer counts as no answer and asks again, whereas an unknown marker ends in a
    // failure.
    ContextOptions empty;
    empty.answers[u"emphasis"] = u"";
    EXPECT_TRUE(Emphasize().run(makeContext(u"a|", empty)).isPrompt());
    ContextOptions wrong;
    wrong.answers[u"emphasis"] = u"x";
    EXPECT_EQ(runCommandText(Emphasize(), u"a|", wrong), "failed: No such emphasis marker: \"x\"");
}

TEST(Emphasize, WrapsStripsAndSpaces) {
    struct Case {
        const char* name;
        std::u16string_view fixture;
        std::u16string_view marker;
        std::string expected;
    } cases[] = {
        {"empty pair before a word", u"one |two", u"*", "one *|* two"},
        {"word between spaces", u"a |b| c", u"/", "a /b/| c"},
        {"existing markers stripped", u"a |*b*| c", u"/", "a /b/| c"},
        {"nested markers stripped", u"|*/b/*|", u"=", "=b=|"},
        {"a lone marker is wrapped", u"|*|", u"/", "/*/|"},
        {"space removes and spaces", u"a|*b*|c", u" ", "a b| c"},
        {"inside parentheses", u"(|word|)", u"_", "(_word_|)"},
        {"text start and end", u"|word|", u"+", "+word+|"},
        {"end of line before its line feed", u"x|\n", u"~", "x ~|~\n"},
        {"mid-word", u"ab|cd|ef", u"*", "ab *cd*| ef"},
        {"after a combined character", u"e\u0301|x|", u"*", "e\u0301 *x*|"},
    };
    // Each marker goes in as a prompt answer; the check after the loop passes it to the
    // constructor and expects the same result.
    for (const auto& c : cases) {
        ContextOptions o;
        o.answers[u"emphasis"] = std::u16string(c.marker);
        EXPECT_EQ(runCommandText(Emphasize(), c.fixture, o), c.expected) << c.name;
    }
    EXPECT_EQ(runCommandText(Emphasize(u'*'), u"one |two"), "one *|* two");
}
