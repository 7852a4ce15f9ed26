/*
 * Runs the property commands on short outline texts, in which "|" marks the caret, and compares
 * the resulting text, prompt or failure with what is expected. Answers reach a command through a
 * map in its context, so a missing answer shows up as a prompt and a filled map takes the command
 * to its end. One helper folds these outcomes into a single string; tests that look at choices,
 * messages or empty edits run the command themselves and inspect the step.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;
using testing::utf8;

// The text after running a command, "failed: ..." or "prompt <key>: <message>".
std::u16string run(const OrgCommand& command, std::u16string_view fixture,
                   std::map<std::u16string, std::u16string> answers = {}) {
    ContextOptions o;
    o.answers = std::move(answers);
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    // Failures and prompts are turned into text first, so applyStep gets only a step that is
    // neither.
    if (auto m = step.failureMessage()) return u"failed: " + *m;
    if (auto p = step.promptValue()) return u"prompt " + p->key + u": " + p->message;
    return testing::applyStep(context, step);
}

std::vector<std::u16string> messages(const CommandStep& step) {
    std::vector<std::u16string> out;
    // A step without an edit result gives an empty list, and effects other than messages are
    // passed over.
    if (auto r = step.editResult())
        for (const auto& e : r->effects)
            if (auto m = e.as<Effect::Message>()) out.push_back(m->text);
    return out;
}

TEST(PropertyDrawerTest, FindsOnlyWellFormedDrawers) {
    auto at = [](std::u16string_view fixture) {
        auto b = testing::bufferFor(fixture);
        auto key = propertyAtPoint(*b);
        return key ? *key : u"-";
    };
    // The "+" that marks an appended value is not part of the key: ":Effort+:" gives "Effort".
    EXPECT_EQ(at(u"* A\n:PROPERTIES:\n:Eff|ort+: 1\n:END:\n"), u"Effort");
    // A planning line may stand between the heading and its drawer, and a property without a value
    // still counts.
    EXPECT_EQ(at(u"* A\nSCHEDULED: <2024-01-01>\n:PROPERTIES:\n|:X:\n:END:\n"), u"X");
    // A drawer before the first heading counts too, even after a comment line.
    EXPECT_EQ(at(u"# comment\n:PROPERTIES:\n|:F: 1\n:END:\n* A\n"), u"F");
    // One line that is no property spoils the whole drawer, so even the well-formed line at the
    // caret gives no key.
    EXPECT_EQ(at(u"* A\n:PROPERTIES:\n|:A: 1\nnot a property\n:END:\n"), u"-");
    // The drawer's opening line is not itself a property.
    EXPECT_EQ(at(u"* A\n|:PROPERTIES:\n:A: 1\n:END:\n"), u"-");
    // A blank line after the heading cuts the drawer off from it.
    EXPECT_EQ(at(u"* A\n\n:PROPERTIES:\n|:A: 1\n:END:\n"), u"-");
}

TEST(SetPropertyTest, SetsTodoAndRefusesBadInput) {
    // The drawer is created right below the heading. Values start at column 11: ":Effort:" is 8
    // characters wide, so 3 spaces follow it.
    EXPECT_EQ(run(SetProperty(u"Effort", u"1:00"), u"* A|\nBody\n"),
              u"* A|\n:PROPERTIES:\n:Effort:   1:00\n:END:\nBody\n");
    EXPECT_EQ(run(SetProperty(u"todo", u"DONE"), u"* TODO A|\n"), u"* DONE A|\n");
    EXPECT_EQ(run(SetProperty(u"Todo", u""), u"* TODO A|\n"), u"* A|\n");
    EXPECT_EQ(run(SetProperty(u"a:b", u"1"), u"* A|\n"), u"failed: Invalid property name: \"a:b\"");
    EXPECT_EQ(run(SetProperty(u"a b", u"1"), u"* A|\n"), u"failed: Invalid property name: \"a b\"");
    // A value has to stay on its own line; otherwise the rest of this one would be read as the
    // drawer's end and a new heading.
    EXPECT_EQ(run(SetProperty(u"X", u"1\n:END:\n* Injected"), u"* A|\n"),
              u"failed: Invalid property value: line breaks are not allowed");
    // U+2028, the Unicode line separator, counts as a line break just as a line feed does.
    EXPECT_EQ(run(SetProperty(u"X", u"1\u2028"), u"* A|\n"),
              u"failed: Invalid property value: line breaks are not allowed");
}

TEST(ReadAndSetPropertyTest, PromptsThenSets) {
    const std::u16string doc = u"* A\n:PROPERTIES:\n:Effort: 1:00|\n:END:\n";
    EXPECT_EQ(run(ReadAndSetProperty(), doc), u"prompt property: Property [Effort]:");
    // A blank answer takes the default in brackets, here the property at the caret, and the next
    // prompt offers that property's current value.
    EXPECT_EQ(run(ReadAndSetProperty(), doc, {{u"property", u" "}}), u"prompt value: Effort value [1:00]:");
    // Taking both defaults commits without edits, so the spacing of the existing line is not
    // normalised either.
    const auto unchanged = ReadAndSetProperty().run(makeContext(doc, {1, {{u"property", u""}, {u"value", u""}}}));
    ASSERT_TRUE(unchanged.isCommit());
    EXPECT_TRUE(unchanged.editResult()->edits.empty());
    // The answer is trimmed before it is written, and the caret goes to the start of the rewritten
    // line.
    EXPECT_EQ(run(ReadAndSetProperty(), doc, {{u"property", u""}, {u"value", u" 2:00 "}}),
              u"* A\n:PROPERTIES:\n|:Effort:   2:00\n:END:\n");

    // Runs the command up to its value prompt, with the given definition as the entry's own
    // Effort_ALL. The result is dereferenced unchecked, so the definition must lead to a prompt.
    auto choices = [](std::u16string_view definition) {
        const auto step = ReadAndSetProperty().run(
            makeContext(u"* A|\n:PROPERTIES:\n:Effort_ALL: " + std::u16string(definition) + u"\n:END:\n",
                        {1, {{u"property", u"Effort"}}}));
        return *step.promptValue();
    };
    // ":ETC" in a definition lets other values in; without it the answer must be one of the list.
    EXPECT_FALSE(choices(u"0 1 :ETC").requireMatch);
    EXPECT_TRUE(choices(u"0 1").requireMatch);
    EXPECT_EQ(choices(u"0 1").choices, (std::vector<std::u16string>{u"0", u"1"}));
    // Without allowed values, the values of the key in the text are offered.
    const auto inText = ReadAndSetProperty().run(
        makeContext(u"* A|\n* B\n:PROPERTIES:\n:Color: red\n:END:\n* C\n:PROPERTIES:\n:COLOR: blue \n:END:\n",
                    {1, {{u"property", u"Color"}}}));
    // The values come from other entries than the caret's, keys are compared without regard to
    // case, and the space after "blue" is trimmed.
    EXPECT_EQ(inText.promptValue()->choices, (std::vector<std::u16string>{u"red", u"blue"}));
    EXPECT_FALSE(inText.promptValue()->requireMatch);

    // A colon in the name is refused only once a value has been given, whereas a space is refused
    // before the value is asked for.
    EXPECT_EQ(run(ReadAndSetProperty(), u"* A|\n", {{u"property", u"a:b"}}), u"prompt value: a:b value:");
    EXPECT_EQ(run(ReadAndSetProperty(), u"* A|\n", {{u"property", u"a:b"}, {u"value", u"1"}}),
              u"failed: Invalid property name: \"a:b\"");
    EXPECT_EQ(run(ReadAndSetProperty(), u"* A|\n", {{u"property", u"a b"}}), u"failed: Invalid property name: \"a b\"");
}

TEST(DeletePropertyTest, OneEntry) {
    // With a single property there is nothing to choose, so it is deleted without a prompt, and
    // the emptied drawer goes with it.
    const auto single = makeContext(u"* A|\n:PROPERTIES:\n:Foo: 1\n:END:\nBody\n");
    const auto step = DeleteProperty(false).run(single);
    EXPECT_EQ(testing::applyStep(single, step), u"* A|\nBody\n");
    EXPECT_EQ(messages(step), std::vector<std::u16string>{u"Property \"Foo\" deleted"});

    const std::u16string two = u"* A|\n:PROPERTIES:\n:A: 1\n:B: 2\n:END:\n";
    const auto asked = DeleteProperty(false).run(makeContext(two));
    ASSERT_TRUE(asked.isPrompt());
    EXPECT_EQ(asked.promptValue()->message, u"Property:");
    EXPECT_EQ(asked.promptValue()->choices, (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_TRUE(asked.promptValue()->requireMatch);
    EXPECT_EQ(run(DeleteProperty(false), two, {{u"property", u"B"}}), u"* A|\n:PROPERTIES:\n:A: 1\n:END:\n");
    // Deleting a key takes its lines in whatever case, appended and valueless ones included; only
    // Bar is left.
    EXPECT_EQ(run(DeleteProperty(false), u"* A|\n:PROPERTIES:\n:Foo: 1\n:FOO+: 2\n:foo:\n:Bar: 3\n:END:\n",
                  {{u"property", u"Foo"}}),
              u"* A|\n:PROPERTIES:\n:Bar: 3\n:END:\n");

    // Having nothing to delete is a commit with a message and no edits, not a failure.
    const auto none = DeleteProperty(false).run(makeContext(u"* A|\nBody\n"));
    ASSERT_TRUE(none.isCommit());
    EXPECT_TRUE(none.editResult()->edits.empty());
    EXPECT_EQ(messages(none), std::vector<std::u16string>{u"No property to delete in this entry"});
}

TEST(DeletePropertyTest, Everywhere) {
    // Two lines look like the property but lie outside a drawer, one after B's :END: and one under
    // D, which has no drawer. Both must survive.
    const std::u16string doc = u"* A\n:PROPERTIES:\n:Foo: 1\n:END:\n"
                               u"* B\n:PROPERTIES:\n:foo: 2\n:Bar: x\n:END:\n:Foo: outside\n"
                               u"* C\n:PROPERTIES:\n:Foo: 3\n:FOO+: 4\n:END:\n* D\n:Foo: loose";
    const auto context = makeContext(doc, {1, {{u"property", u"Foo"}}});
    const auto step = DeleteProperty(true).run(context);
    EXPECT_EQ(testing::applyStep(context, step), u"* A\n* B\n:PROPERTIES:\n:Bar: x\n:END:\n:Foo: outside\n"
                                                 u"* C\n* D\n|:Foo: loose");
    // The count is of entries, not lines: four lines go, but C holds two of them, which makes 3.
    EXPECT_EQ(messages(step), std::vector<std::u16string>{u"Property \"Foo\" removed from 3 entries"});
    const auto asked = DeleteProperty(true).run(makeContext(doc));
    EXPECT_EQ(asked.promptValue()->message, u"Globally remove property:");
    // Unlike the deletion in one entry, this prompt also accepts a name that is not among its
    // choices.
    EXPECT_FALSE(asked.promptValue()->requireMatch);
    const auto nothing = DeleteProperty(true).run(makeContext(doc, {1, {{u"property", u"Nope"}}}));
    EXPECT_EQ(messages(nothing), std::vector<std::u16string>{u"Property \"Nope\" removed from 0 entries"});
}

TEST(PropertyActionTest, Dispatches) {
    const auto menu = PropertyAction().run(makeContext(u"* A|\n"));
    ASSERT_TRUE(menu.isPrompt());
    EXPECT_EQ(menu.promptValue()->message, u"Property Action:  [s]et  [d]elete  [D]elete globally");
    ASSERT_TRUE(menu.promptValue()->fast);
    EXPECT_EQ(menu.promptValue()->fast->options().size(), 3u);
    // The chosen action reads its own answers from the same map, so one run goes from the menu to
    // the finished edit.
    EXPECT_EQ(run(PropertyAction(), u"* A|\n", {{u"action", u"s"}, {u"property", u"X"}, {u"value", u"1"}}),
              u"* A|\n:PROPERTIES:\n:X:        1\n:END:\n");
    EXPECT_EQ(run(PropertyAction(), u"* A|\n", {{u"action", u"x"}}), u"failed: No such property action x");
}

TEST(NextAllowedValueTest, CyclesThroughAllowedValues) {
    const std::u16string defs = u"#+PROPERTY: Size_ALL S M L\n";
    // The line is given without a caret, which the loop puts at its end, while the expected line
    // has it at the start. The Size+ row also loses its plus sign when rewritten. Done has no
    // definition in the text, yet "[-]" steps forward to "[ ]" and backward to "[X]".
    struct Case {
        std::u16string line;
        bool previous;
        std::u16string expected;
    } cases[] = {
        {u":Size: S", false, u"|:Size:     M"},
        {u":Size: L", false, u"|:Size:     S"}, // wraps to the first
        {u":Size: S", true, u"|:Size:     L"},
        {u":Size: XL", true, u"|:Size:     L"}, // not in the list: the first of the reversed list
        {u":Size+: M", false, u"|:Size:     L"},
        {u":Done: [-]", false, u"|:Done:     [ ]"},
        {u":Done: [-]", true, u"|:Done:     [X]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.line));
        EXPECT_EQ(run(NextAllowedValue(c.previous), defs + u"* A\n:PROPERTIES:\n" + c.line + u"|\n:END:\n"),
                  defs + u"* A\n:PROPERTIES:\n" + c.expected + u"\n:END:\n");
    }
    EXPECT_EQ(run(NextAllowedValue(false), u"* A|\n"), u"failed: Not at a property");
    EXPECT_EQ(run(NextAllowedValue(false), u"* A\n:PROPERTIES:\n:X: 1|\n:END:\n"),
              u"failed: Allowed values for this property have not been defined");
    // The only allowed value is already set, so there is nothing to step to.
    EXPECT_EQ(run(NextAllowedValue(false), u"#+PROPERTY: X_ALL 1\n* A\n:PROPERTIES:\n:X: 1|\n:END:\n"),
              u"failed: Only one allowed value for this property");
    // A single allowed value is still a step when the current value differs from it: 2 becomes 1.
    EXPECT_EQ(run(NextAllowedValue(false), u"#+PROPERTY: X_ALL 1\n* A\n:PROPERTIES:\n:X: 2|\n:END:\n"),
              u"#+PROPERTY: X_ALL 1\n* A\n:PROPERTIES:\n|:X:        1\n:END:\n");
}

} // namespace
} // namespace quivane
