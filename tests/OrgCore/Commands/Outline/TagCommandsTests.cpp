#include <gtest/gtest.h>

#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

using Tags = std::vector<std::u16string>;

// A tags column of 0 puts one space between title and tags, so expected lines need no padding. The
// answers are keyed by prompt, here "tags".
ContextOptions tight(std::map<std::u16string, std::u16string> answers = {}) {
    ContextOptions o;
    o.options.tagsColumn = 0;
    o.answers = std::move(answers);
    return o;
}

// Folds the three outcomes of a step into one string, so that a single comparison also shows why a
// command did not edit. Failure and prompt are looked at first because only what remains has edits
// to apply.
std::u16string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = tight()) {
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key + u" " + prompt->message;
    return applyStep(context, step);
}

TEST(SetTags, WritesTheTagGroup) {
    // Comma, space and colon all separate tags, so "a, b c:d" becomes four tags.
    EXPECT_EQ(run(SetTags(), u"* Title|\n", tight({{u"tags", u"a, b c:d"}})), u"* Title| :a:b:c:d:\n");
    EXPECT_EQ(run(SetTags(), u"* Title| :x:\n", tight({{u"tags", u""}})), u"* Title|\n");
    EXPECT_EQ(run(SetTags(), u"* :x:|\n", tight({{u"tags", u""}})), u"* |\n");
    // A caret between the star and the space is moved to the start of the title.
    EXPECT_EQ(run(SetTags(), u"*| Title\n", tight({{u"tags", u"a"}})), u"* |Title :a:\n");
    // Giving the same tags again still closes the gap from four spaces to one.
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
    // Heading tags come first in document order, then the file tags. The heading's own tag y is
    // offered too, and is also the initial text.
    EXPECT_EQ(prompt.choices, (Tags{u"x", u"y", u"f", u"g"}));
    EXPECT_EQ(prompt.completionSeparator, U':');
    // No #+TAGS line gives a key here, so the prompt is the typed one.
    EXPECT_FALSE(prompt.fast);
}

TEST(SetTags, FastSelectionWithExclusiveGroups) {
    const std::u16string doc = u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A|\n";
    const auto context = makeContext(doc, tight());
    const auto step = SetTags().run(context);
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->message, u"Tags: [a-z..]:toggle [SPC]:clear [RET]:accept [TAB]:edit [!] groups");
    ASSERT_TRUE(step.promptValue()->fast);
    // Keys are applied from left to right: h picks @home, w picks @work and drops @home because
    // both are in one exclusive group, and l adds laptop.
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"hwl"}})), u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A| :@work:laptop:\n");
    // The leading ! turns the group rule off, so h and w both stay.
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"!hw"}})), u"#+TAGS: { @home(h) @work(w) } laptop(l)\n* A| :@home:@work:\n");
    // A bell character quits and discards the h pressed before it.
    EXPECT_EQ(run(SetTags(), doc, tight({{u"tags", u"h\a"}})), u"failed: Quit");
}

// Tags are split by whole characters, judged by their base: a decomposed
// accent stays with its letter. Toggling compares tags under canonical
// equivalence and keeps the written form.
TEST(SetTags, AccentsInAnyFormStayWithTheirTag) {
    const std::u16string decomposed = u"cafe\u0301";
    EXPECT_EQ(SetTags::tagsFrom(decomposed + u" x"), (Tags{decomposed, u"x"}));
    EXPECT_EQ(SetTags::tagsFrom(u"a\u0301-b"), (Tags{u"a\u0301", u"b"}));
    // An accent with no letter before it has no base to belong to, so it is no part of a tag and
    // is dropped.
    EXPECT_EQ(SetTags::tagsFrom(u"\u0301a"), (Tags{u"a"}));
    EXPECT_EQ(run(SetTags(), u"* Title|\n", tight({{u"tags", decomposed}})), u"* Title| :" + decomposed + u":\n");
    // The composed tag equals the decomposed one already there, so nothing is added and the
    // heading keeps its own spelling.
    EXPECT_EQ(run(ToggleTag(u"caf\u00e9", true), u"* A| :" + decomposed + u":\n"), u"* A| :" + decomposed + u":\n");
    EXPECT_EQ(run(ToggleTag(u"caf\u00e9", false), u"* A| :" + decomposed + u":b:\n"), u"* A| :b:\n");
    EXPECT_EQ(run(ToggleTag(decomposed, false), u"* A| :caf\u00e9:b:\n"), u"* A| :b:\n");
}

// The tags offered are those of the document model's headings in order,
// each once, then the file's own: nested and grouped sections (more than 512
// top-level ones), tags on headings without a title or with a TODO keyword,
// a tags-like word inside a title and in a body; LF and CR LF.
TEST(SetTags, BufferTagsAreTheModelsHeadingTags) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"#+FILETAGS: :file:shared:" + eol + u"intro :notag:" + eol;
        // With 600 top-level headings the tree has to group its sections. The remainders by 26, 7,
        // 5 and 11 vary titles, tags and sub-headings without any random input.
        for (int k = 0; k < 600; ++k) {
            text += u"* TODO Entry " + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)) + u" :t" +
                    std::u16string(1, static_cast<char16_t>(u'a' + k % 7)) + u":shared:" + eol;
            if (k % 5 == 0) text += u"** :inner:deep:" + eol + u"body :nope: text" + eol;
            if (k % 11 == 0) text += u"*** Title with :word: inside x :last:" + eol;
        }
        const EditContext context = makeContext(text);
        std::vector<std::u16string> expected;
        // The set drops repeats while the vector keeps the order of first appearance, which a set
        // alone would lose.
        std::set<std::u16string> seen;
        for (const auto& heading : DocumentModel(context.tree()).headings)
            for (const auto& tag : heading.localTags)
                if (seen.insert(std::u16string(tag)).second) expected.emplace_back(tag);
        // FILETAGS also names "shared", but the headings have already given that one, so just
        // "file" is added at the end.
        expected.push_back(u"file");
        EXPECT_EQ(SetTags::bufferTags(context), expected);
    }
}

// The inherited tags read from the keyword lines and the caret's top-level
// section are those read from the whole text: FILETAGS first, later, after
// headings, indented, in lower case, twice (the first counts) or missing;
// ancestors of one to three stars, a first section of two stars, tags left
// out of inheritance; at the start and end of every line, LF and CR LF.
TEST(SetTags, InheritedTagsAreThoseOfTheWholeText) {
    const std::u16string body =
        u"intro #+FILETAGS: :no:\n"
        u"** First :f:\n"
        u"*** Deep :d:shared:\n"
        u"* Top :t:\n"
        u"** Mid :m:keep:\n"
        u"  #+filetags: :file:shared:\n"
        u"*** Low :l:\n"
        u"body\n"
        u"#+FILETAGS: :second:\n"
        u"* Other\n"
        u"** Under :u:";
    const std::u16string texts[] = {body, u"#+FILETAGS: :early:\n" + body, u"no keywords\n* A :a:\n** B\n"};
    // "keep" stands on the Mid heading, so with these settings the entry Low below it must not
    // inherit that tag.
    OrgSettings excluding = OrgSettings::defaults();
    excluding.tagsExcludedFromInheritance.insert(u"keep");
    for (const OrgSettings& settings : {OrgSettings::defaults(), excluding})
        for (const std::u16string& lf : texts)
            for (const std::u16string& text : {lf, toCRLF(lf)}) {
                const auto shared = std::make_shared<const std::u16string>(text);
                const OrgTree tree = parseDocument(text, settings);
                // The caret takes every offset up to and including the text's end, so with CR LF
                // it also stands between the CR and the LF. The tree does not depend on the caret
                // and is parsed once per text.
                for (std::int64_t caret = 0; caret <= static_cast<std::int64_t>(text.size()); ++caret) {
                    const EditContext context(1, shared, tree, {TextRange{caret, caret}}, fixedNow(),
                                              CalendarContext::utc(), {}, {}, EditingOptions::org());
                    // This buffer over the whole text is the reference. It takes its settings from
                    // the parsed tree, so both sides work from the same ones.
                    EmacsBuffer whole(shared, caret, tree.settings(), context.options());
                    EXPECT_EQ(SetTags::inheritedTags(context), quivane::tags(whole).inherited)
                        << "at " << caret << " in " << utf8(text);
                }
            }
}

TEST(ToggleTag, AddsAndRemoves) {
    EXPECT_EQ(run(ToggleTag(u"b", true), u"* A| :a:\n"), u"* A| :a:b:\n");
    // Adding a tag that is present leaves the tag list alone but still realigns it.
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
    // The keyword is matched in any case, and the tables of two lines are joined by a newline
    // item. A tag without a key has key 0 until a menu is built.
    const auto two = *FastSelection::tagTable(u"#+TAGS: a(a) b\n#+tags: c\n");
    EXPECT_EQ(two, (std::vector<Item>{FastSelection::option(U'a', u"a"), FastSelection::option(0, u"b"),
                                      FastSelection::newline(), FastSelection::option(0, u"c")}));
    // Building the menu hands out the missing keys, by first letter where it is free: b gets b and
    // c gets c. The options leave out the newline item, so index 2 is c.
    const auto menu = *FastSelection::tags(two, {}, {});
    EXPECT_EQ(menu.options()[1].key, U'b');
    EXPECT_EQ(menu.options()[2].key, U'c');
    // The w of wiki is taken by work, so wiki gets the free key a, although it is not a letter of
    // its name.
    EXPECT_EQ(FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: work(w) wiki"), {}, {})->options()[1].key, U'a');
    // If no tag has a key of its own, there is no menu at all.
    EXPECT_FALSE(FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: a b"), {}, {}));
    // A tag named again outside a group is dropped. Inside a group the repeat is kept, since the
    // group needs it: a, [, Project, :, a, b and ] make 7 items. With the group first, the later
    // a(x) is dropped and 6 remain.
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: a(x) a")->size(), 1u);
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: a(x) [ Project : a b ]")->size(), 7u);
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: [ Project : a b ] a(x)")->size(), 6u);
    // A key must be one character and a name may not hold a hyphen, so of the three words just
    // "ok" is kept.
    EXPECT_EQ(FastSelection::tagTable(u"#+TAGS: foo(bar) x-y ok")->size(), 1u);
    // No #+TAGS line gives no table, while an empty #+TAGS line gives a table without items;
    // callers can tell the two apart.
    EXPECT_FALSE(FastSelection::tagTable(u"no tags"));
    EXPECT_TRUE(FastSelection::tagTable(u"#+TAGS:")->empty());
}

// The tag table and the link abbreviations read from the keyword lines are
// those read from the whole text: lines anywhere, in any case, indented, at
// the end without a line feed, after a lone CR, beside "#+" that starts no
// keyword, a link name given twice, and read from chunks that break
// anywhere (a "#" and its "+" in two runs) or from the text in place.
TEST(FastSelection, TagTableFromTheKeywordLines) {
    std::u16string filler;
    for (int k = 0; k < 40; ++k) filler += u"* H #+ not a keyword\nbody # + text#\n";
    const std::u16string texts[] = {
        u"#+TAGS: a(a) b\n* H :a:\n#+tags: c\n#+LINK: a https://a/%s\n  #+link: a second\n",
        u"* H\n  #+TAGS: { x y } z\r\n#+TITLE: t\nx #+TAGS: no\n" + filler + u"#+TAGS: last(l)",
        u"one\r#+TAGS: after(c) cr\r#+LINK: cr https://cr\ntwo\n" + filler +
            u"#\n+TAGS: split\n#+TAGS: q\n#+LINK: last l\n#+TAGS: r",
        filler + u"no tag lines at all #+\n",
        std::u16string(95, u'x') + u"\n#+TAGS: edge(e)\n", // its "#" ends the first chunk
        u"",
    };
    // The setup text ends with a line feed, so the first line of the document stays a line of its
    // own when the two are joined.
    for (const std::u16string& setup : {std::u16string(), std::u16string(u"#+TAGS: setup(s)\n")})
        for (const std::u16string& text : texts) {
            const std::u16string written = text + u"|";
            const EditContext eager = makeContext(written);
            // The counter is handed to madeOnRead and must still be 0 at the end: reading the
            // keyword lines may not cause the whole text to be made.
            int made = 0;
            const EditContext chunked = madeOnRead(eager, made);
            const auto whole = FastSelection::tagTable(setup + eager.text());
            EXPECT_EQ(FastSelection::tagTable(setup + eager.keywordLines()), whole) << utf8(text);
            EXPECT_EQ(FastSelection::tagTable(setup + chunked.keywordLines()), whole) << utf8(text);
            EXPECT_EQ(FastSelection::tagTable(setup + Links::keywordLines(eager.text())), whole) << utf8(text);
            const auto abbreviations = Links::abbreviations(eager.text());
            EXPECT_EQ(Links::abbreviations(chunked.keywordLines()), abbreviations) << utf8(text);
            EXPECT_EQ(Links::abbreviations(Links::keywordLines(eager.text())), abbreviations) << utf8(text);
            EXPECT_EQ(made, 0);
        }
}

TEST(FastSelection, AnswersAndInputs) {
    using Input = FastSelection::Input;
    const std::vector<Input> inputs{Input::pressed(U'a'), Input::typedText(u"xy"), Input::pressed(U'b')};
    // Typed text is wrapped in a tab before and a line feed after, which sets it apart from single
    // key presses in the one answer string.
    EXPECT_EQ(FastSelection::encode(inputs), u"a\txy\nb");
    EXPECT_EQ(FastSelection::decode(u"a\txy\nb"), inputs);

    const auto menu = *FastSelection::tags(*FastSelection::tagTable(u"#+TAGS: a(a) b(b)"), {u"zz", u"b"}, {});
    EXPECT_EQ(menu.tags({Input::typedText(u"  ")}), (Tags{u"zz", u"b"})); // skipped, not even sorted
    // Typed text adds to the current tags, and a real change also puts the result in order: zz, b
    // and new come out as b, new, zz.
    EXPECT_EQ(menu.tags({Input::typedText(u"new")}), (Tags{u"b", u"new", u"zz"}));
    EXPECT_EQ(menu.tags({Input::pressed(U' ')}), (Tags{}));
    // An empty result means quit, unlike the empty tag list that the space key gives. The key q
    // quits unless a tag has claimed it, as quux does below.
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
    // The result is an optional in an optional: the outer one is empty when the key means nothing,
    // the inner one when the keyword is to be cleared. Space clears, so the outer has a value and
    // the inner has none.
    const auto none = menu->keyword(U' ', u"TODO");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(menu->keyword(U'z', std::nullopt));
    EXPECT_FALSE(FastSelection::todo(OrgSettings::defaults()));

    const auto twice = *FastSelection::todo(*OrgSettings::defaults().withTodoKeywords(u"A(x) | B\nC(x) | D"));
    // The key x stands for both A and C. The current keyword D is in the second sequence, so x
    // means C there; with no keyword the first sequence wins and x means A.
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
    // The default keywords have no keys, so there is no menu to ask with and the command cycles as
    // usual even with fast selection on.
    EXPECT_EQ(run(TodoCycle(), u"* |a\n", plain), u"* TODO |a\n");
}

} // namespace
} // namespace quivane
