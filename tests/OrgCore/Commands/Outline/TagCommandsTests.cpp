#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

using Tags = std::vector<std::u16string>;

ContextOptions tight(std::map<std::u16string, std::u16string> answers = {}) {
    ContextOptions o;
    o.options.tagsColumn = 0;
    o.answers = std::move(answers);
    return o;
}

std::u16string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = tight()) {
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

TEST(SetTags, WritesTheTagGroup) {
    EXPECT_EQ(run(SetTags(), u"* Title|\n", tight({{u"tags", u"a, b c:d"}})), u"* Title| :a:b:c:d:\n");
    EXPECT_EQ(run(SetTags(), u"* Title| :x:\n", tight({{u"tags", u""}})), u"* Title|\n");
    EXPECT_EQ(run(SetTags(), u"* :x:|\n", tight({{u"tags", u""}})), u"* |\n");
    EXPECT_EQ(run(SetTags(), u"*| Title\n", tight({{u"tags", u"a"}})), u"* |Title :a:\n");
    EXPECT_EQ(run(SetTags(), u"* Title|    :a:\n", tight({{u"tags", u"a"}})), u"* Title| :a:\n");
    EXPECT_EQ(run(SetTags(), u"x|\n* A\n"), u"failed: Setting file tags is not supported yet");
    EXPECT_EQ(SetTags::tagsFrom(u"a-b.c, d"), (Tags{u"a", u"b", u"c", u"d"}));
}

TEST(SetTags, TypedPromptOffersKnownTags) {
    auto o = tight();
    const auto context = makeContext(u"#+FILETAGS: :f:g:\n* A :x:\n* B| :y:\n", o);
    const auto step = SetTags().run(context);
    ASSERT_TRUE(step.isPrompt());
    const auto& prompt = *step.promptValue();
    EXPECT_EQ(prompt.message, u"Tags:");
    EXPECT_EQ(prompt.initial, u":y:");
    EXPECT_EQ(prompt.choices, (Tags{u"x", u"y", u"f", u"g"}));
    EXPECT_EQ(prompt.completionSeparator, U':');
    EXPECT_FALSE(prompt.fast);
}

TEST(SetTags, FastSelectionWithExclusiveGroups) {
    const std::u16string doc = u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A|\n";
    const auto context = makeContext(doc, tight());
    const auto step = SetTags().run(context);
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->message, u"Tags: [a-z..]:toggle [SPC]:clear [RET]:accept [TAB]:edit [!] groups");
    ASSERT_TRUE(step.promptValue()->fast);
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"hwl"}})), u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A| :@work:laptop:\n");
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"!hw"}})), u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A| :@home:@work:\n");
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"h\a"}})), u"failed: Quit");
}

// Tags are split by whole characters, judged by their base: a decomposed
// accent stays with its letter. Toggling compares tags under canonical
// equivalence and keeps the written form.
TEST(SetTags, AccentsInAnyFormStayWithTheirTag) {
    const std::u16string decomposed = u"cafe\u0301";
    EXPECT_EQ(SetTags::tagsFrom(decomposed + u" x"), (Tags{decomposed, u"x"}));
    EXPECT_EQ(SetTags::tagsFrom(u"a\u0301-b"), (Tags{u"a\u0301", u"b"}));
    EXPECT_EQ(SetTags::tagsFrom(u"\u0301a"), (Tags{u"a"}));
    EXPECT_EQ(run(SetTags(), u"* Title|\n", tight({{u"tags", decomposed}})), u"* Title| :" + decomposed + u":\n");
    EXPECT_EQ(run(ToggleTag(u"caf\u00e9", true), u"* A| :" + decomposed + u":\n"), u"* A| :" + decomposed + u":\n");
    EXPECT_EQ(run(ToggleTag(u"caf\u00e9", false), u"* A| :" + decomposed + u":b:\n"), u"* A| :b:\n");
    EXPECT_EQ(run(ToggleTag(decomposed, false), u"* A| :caf\u00e9:b:\n"), u"* A| :b:\n");
}

TEST(ToggleTag, AddsAndRemoves) {
    EXPECT_EQ(run(ToggleTag(u"b", true), u"* A| :a:\n"), u"* A| :a:b:\n");
    EXPECT_EQ(run(ToggleTag(u"a", true), u"* A|    :a:\n"), u"* A| :a:\n");
    EXPECT_EQ(run(ToggleTag(u"a", false), u"* A| :a:b:\n"), u"* A| :b:\n");
    EXPECT_EQ(run(ToggleTag(u"a", false), u"x|\n"), u"failed: Before first headline");
    EXPECT_EQ(ToggleTag(u"a", false).title(), u"Remove Tag");
}

using Item = FastSelection::Item;

TEST(FastSelection, TagTables) {
    const auto table = FastSelection::tagTable(u"#+TAGS: { @home(h) @work(w) } laptop(l)\n");
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (std::vector<Item>{FastSelection::startGroup(), FastSelection::option(U'h', u"@home"),
                                         FastSelection::option(U'w', u"@work"), FastSelection::endGroup(),
                                         FastSelection::option(U'l', u"laptop")}));
    const auto two = *FastSelection::tagTable(u"#+TAGS: a(a) b\n#+tags: c\n");
    EXPECT_EQ(two, (std::vector<Item>{FastSelection::option(U'a', u"a"), FastSelection::option(0, u"b"),
                                      FastSelection::newline(), FastSelection::option(0, u"c")}));
    const auto menu = *FastSelection::tags(two, {}, {});
    EXPECT_EQ(menu.options()[1].key, U'b');
    EXPECT_EQ(menu.options()[2].key, U'c');
    EXPECT_EQ(FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: work(w) wiki"), {}, {})->options()[1].key, U'a');
    EXPECT_FALSE(FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: a b"), {}, {}));
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: a(x) a")->size(), 1u);
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: a(x) [ Project : a b ]")->size(), 7u);
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: [ Project : a b ] a(x)")->size(), 6u);
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: foo(bar) x-y ok")->size(), 1u);
    EXPECT_FALSE(FastSelection::tagTable(u"no tags"));
    EXPECT_TRUE(FastSelection::tagTable(u"#+TAGS:")->empty());
}

TEST(FastSelection, AnswersAndInputs) {
    using Input = FastSelection::Input;
    const std::vector<Input> inputs{Input::pressed(U'a'), Input::typedText(u"xy"), Input::pressed(U'b')};
    EXPECT_EQ(FastSelection::encode(inputs), u"a\txy\nb");
    EXPECT_EQ(FastSelection::decode(u"a\txy\nb"), inputs);

    const auto menu = *FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: a(a) b(b)"), {u"zz", u"b"}, {});
    EXPECT_EQ(menu.tags({Input::typedText(u"  ")}), (Tags{u"zz", u"b"})); // skipped, not even sorted
    EXPECT_EQ(menu.tags({Input::typedText(u"new")}), (Tags{u"b", u"new", u"zz"}));
    EXPECT_EQ(menu.tags({Input::pressed(U' ')}), (Tags{}));
    EXPECT_FALSE(menu.tags({Input::pressed(U'q')}));
    EXPECT_FALSE(menu.tags({Input::pressed(U'\a')}));
    const auto withQ = *FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: quux(q)"), {}, {});
    EXPECT_EQ(withQ.tags({Input::pressed(U'q')}), (Tags{u"quux"}));
}

TEST(FastSelection, TodoMenus) {
    auto settings = *OrgSettings::defaults().withTodoKeywords(u"TODO(t) NEXT | DONE(d) CANCELLED\nWAIT HOLD | GONE tt");
    const auto menu = FastSelection::todo(settings);
    ASSERT_TRUE(menu);
    const auto options = menu->options();
    const std::vector<FastSelection::KeyedName> expected{{U't', u"TODO"}, {U'n', u"NEXT"}, {U'd', u"DONE"},
                                                         {U'c', u"CANCELLED"}, {U'w', u"WAIT"}, {U'h', u"HOLD"},
                                                         {U'g', u"GONE"}, {U'0', u"tt"}};
    EXPECT_EQ(options, expected);
    EXPECT_EQ(menu->groups().size(), 2u);
    const auto none = menu->keyword(U' ', u"TODO");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(menu->keyword(U'z', std::nullopt));
    EXPECT_FALSE(FastSelection::todo(OrgSettings::defaults()));

    const auto twice = *FastSelection::todo(*OrgSettings::defaults().withTodoKeywords(u"A(x) | B\nC(x) | D"));
    EXPECT_EQ(twice.keyword(U'x', u"D"), std::optional<std::optional<std::u16string>>(u"C"));
    EXPECT_EQ(twice.keyword(U'x', std::nullopt), std::optional<std::optional<std::u16string>>(u"A"));
}

TEST(FastSelection, TodoCyclingAsksAndSets) {
    ContextOptions o;
    o.options.fastTodoSelection = true;
    o.settings = *OrgSettings::defaults().withTodoKeywords(u"TODO(t) | DONE(d)");
    EXPECT_EQ(run(TodoCycle(), u"* |a\n", o), u"prompt: todo TODO state: [a-z..]:Set [SPC]:clear");
    o.answers[u"todo"] = u"d";
    EXPECT_EQ(run(TodoCycle(), u"* |a\n", o), u"* DONE |a\n");
    o.answers[u"todo"] = u" ";
    EXPECT_EQ(run(TodoCycle(), u"* DONE |a\n", o), u"* |a\n");
    o.answers[u"todo"] = u"z";
    EXPECT_EQ(run(TodoCycle(), u"* |a\n", o), u"failed: Quit");
    ContextOptions plain;
    plain.options.fastTodoSelection = true;
    EXPECT_EQ(run(TodoCycle(), u"* |a\n", plain), u"* TODO |a\n");
}

} // namespace
} // namespace quivane
