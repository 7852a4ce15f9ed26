/*
 * Covers block templates from the list of keys to the inserted text. User templates are merged
 * into the defaults and grouped by first letter; a group holding several templates leads to a
 * second menu, and Tab leads to a typed type. Each step reads its answer from the context and
 * returns the next prompt while one is missing, so the tests replay a dialogue by supplying
 * answers up front. The last two tests check the layout of the insertion and the escaping of
 * lines.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/StructureTemplates.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

using Templates = std::vector<StructureTemplate>;

// Merges as part of the setup, so the command sees the user's templates together with the
// defaults.
ContextOptions withTemplates(const Templates& user, std::map<std::u16string, std::u16string> answers = {}) {
    ContextOptions o;
    o.options.structureTemplates = StructureTemplate::merged(user);
    o.answers = std::move(answers);
    return o;
}

std::vector<std::pair<char32_t, std::u16string>> menuOf(const CommandStep& step) {
    std::vector<std::pair<char32_t, std::u16string>> out;
    // A step without a prompt, or a prompt without a key menu, gives an empty list, so callers
    // need no check of their own.
    if (!step.promptValue() || !step.promptValue()->fast) return out;
    for (const auto& o : step.promptValue()->fast->options())
        out.emplace_back(o.key, o.name);
    return out;
}

// Bypasses the menus and calls the insertion directly. A bare caret is passed as no region, since
// an empty selection must not be wrapped.
std::u16string insert(std::u16string_view fixture, std::u16string_view type) {
    return runBody(fixture, [&](EmacsBuffer& b) {
        const auto context = makeContext(fixture);
        std::optional<TextRange> region;
        if (!context.selection().empty() && !context.selection().front().empty())
            region = context.selection().front();
        insertStructureTemplate(b, type, region);
    });
}

} // namespace

TEST(StructureTemplate, MergeReplacesDefaultsInPlaceAndAppendsTheRest) {
    const auto& d = StructureTemplate::defaults();
    ASSERT_EQ(d.size(), 10u);
    EXPECT_EQ(d.front(), (StructureTemplate{u"a", u"export ascii"}));
    EXPECT_EQ(d.back(), (StructureTemplate{u"v", u"verse"}));
    EXPECT_EQ(StructureTemplate::merged({}), d);

    // The first "s" takes over the default's slot 8 and the second "s" is dropped. Both "z"
    // entries are new and both are appended, hence 10 + 2 = 12. Duplicate new keys therefore
    // survive the merge and only fail later, when second keys are assigned.
    const auto m = StructureTemplate::merged({{u"z", u"one"}, {u"s", u"sidebar"}, {u"s", u"second s"}, {u"z", u"two"}});
    ASSERT_EQ(m.size(), 12u);
    EXPECT_EQ(m[8], (StructureTemplate{u"s", u"sidebar"}));
    EXPECT_EQ(m[10], (StructureTemplate{u"z", u"one"}));
    EXPECT_EQ(m[11], (StructureTemplate{u"z", u"two"}));
}

TEST(StructureTemplate, GroupsAndSecondKeys) {
    // Grouping is case-sensitive and follows first appearance: "s", "C", "c". The template with
    // the empty key has no letter and is skipped, and "sn" joins "src" although "comment" stands
    // between them.
    const auto groups = InsertStructureTemplate::groups({{u"", u"skip"}, {u"s", u"src"}, {u"C", u"comment"},
                                                         {u"sn", u"snippet"}, {u"c", u"center"}});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].letter, U's');
    EXPECT_EQ(groups[0].templates.size(), 2u);
    EXPECT_EQ(groups[1].letter, U'C');
    EXPECT_EQ(groups[2].letter, U'c');

    using Keys = std::optional<std::vector<char32_t>>;
    // "ab" can only offer "b", so "abc" has to use its "c".
    EXPECT_EQ(InsertStructureTemplate::secondKeys({{u"abc", u"x"}, {u"ab", u"y"}}), (Keys{{U'c', U'b'}}));
    // A key of one letter has nothing left after the group letter and gets Tab. That is why two
    // templates on "z" can't be told apart.
    EXPECT_EQ(InsertStructureTemplate::secondKeys({{u"s", u"x"}, {u"sn", u"y"}}), (Keys{{U'\t', U'n'}}));
    EXPECT_EQ(InsertStructureTemplate::secondKeys({{u"z", u"x"}, {u"z", u"y"}}), std::nullopt);
    EXPECT_EQ(InsertStructureTemplate::secondKeys({{u"ab", u"x"}, {u"ab", u"y"}}), std::nullopt);
    // A long key with every pair taken finds no free try.
    EXPECT_EQ(InsertStructureTemplate::secondKeys({{u"ab", u"x"}, {u"abb", u"y"}}), std::nullopt);
}

TEST(StructureTemplate, FirstMenuShowsEveryGroupThenOther) {
    const auto command = Commands::command(u"org.structure-template");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->title(), u"Insert Structure Template");
    const auto step = command->run(makeContext(u"|"));
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->key, u"template");
    EXPECT_EQ(step.promptValue()->message, u"Insert block: [key] or Tab to type one");
    EXPECT_TRUE(step.promptValue()->requireMatch);
    const auto menu = menuOf(step);
    // Ten defaults with ten different first letters, plus the Tab entry.
    ASSERT_EQ(menu.size(), 11u);
    EXPECT_EQ(menu[1], (std::pair<char32_t, std::u16string>{U'c', u"center"}));
    EXPECT_EQ(menu[2], (std::pair<char32_t, std::u16string>{U'C', u"comment"}));
    EXPECT_EQ(menu.back(), (std::pair<char32_t, std::u16string>{U'\t', u"other (Tab)"}));

    // The three join "src" in the "s" group at index 8. The label shows three names and shortens
    // the rest to "...".
    const Templates many{{u"s1", u"one"}, {u"s2", u"two"}, {u"s3", u"three"}};
    EXPECT_EQ(menuOf(InsertStructureTemplate().run(makeContext(u"|", withTemplates(many))))[8].second,
              u"src, one, two, ...");
}

// "sidebar" replaces "src" under "s" and "snippet" is appended under "sn", so the letter "s" alone
// is ambiguous and needs the second question.
TEST(StructureTemplate, SecondMenuAndItsAnswers) {
    const Templates user{{u"s", u"sidebar"}, {u"sn", u"snippet"}};
    const InsertStructureTemplate command;
    EXPECT_EQ(menuOf(command.run(makeContext(u"|", withTemplates(user))))[8].second, u"sidebar, snippet");

    const auto second = command.run(makeContext(u"|", withTemplates(user, {{u"template", u"s"}})));
    ASSERT_TRUE(second.isPrompt());
    EXPECT_EQ(second.promptValue()->key, u"template2");
    EXPECT_EQ(second.promptValue()->message, u"Insert block: [key]");
    EXPECT_EQ(menuOf(second), (std::vector<std::pair<char32_t, std::u16string>>{{U'\t', u"sidebar"}, {U'n', u"snippet"}}));

    EXPECT_EQ(runCommandText(command, u"|", withTemplates(user, {{u"template", u"s"}, {u"template2", u"n"}})),
              "#+begin_snippet\n|#+end_snippet\n");
    // An answer that matches no menu entry ends the command with "Quit", in the second menu as in
    // the first.
    EXPECT_EQ(runCommandText(command, u"|", withTemplates(user, {{u"template", u"s"}, {u"template2", u"x"}})),
              "failed: Quit");
    EXPECT_EQ(runCommandText(command, u"|", withTemplates({}, {{u"template", u"x"}})), "failed: Quit");
    EXPECT_EQ(runCommandText(command, u"|", withTemplates({{u"z", u"a"}, {u"z", u"b"}}, {{u"template", u"z"}})),
              "failed: Could not make unique key for `z'");
}

// The opening line keeps the typed text as it is, double space included, while the closing line
// uses just its first word: "src  c" ends with "#+end_src".
TEST(StructureTemplate, TypedType) {
    const InsertStructureTemplate command;
    const auto ask = command.run(makeContext(u"|", withTemplates({}, {{u"template", u"\t"}})));
    ASSERT_TRUE(ask.isPrompt());
    EXPECT_EQ(ask.promptValue()->key, u"type");
    EXPECT_EQ(ask.promptValue()->message, u"Structure type:");
    EXPECT_FALSE(ask.promptValue()->fast);
    EXPECT_EQ(runCommandText(command, u"|", withTemplates({}, {{u"template", u"\t"}, {u"type", u""}})),
              "failed: Empty structure type");
    EXPECT_EQ(runCommandText(command, u"x|", withTemplates({}, {{u"template", u"\t"}, {u"type", u"src  c"}})),
              "x\n#+begin_src  c\n|#+end_src\n");
    // A region of the context is wrapped.
    EXPECT_EQ(runCommandText(command, u"|* a\n|", withTemplates({}, {{u"template", u"e"}})),
              "#+begin_example\n|,* a\n#+end_example\n");
}

// A bare "src" or "export" gets a trailing space and the caret after it, ready for an argument;
// other types put the caret on the line below. The case of the type sets the case of begin and
// end. Indentation before the caret or region is repeated on the block's lines. Text after the
// caret moves to a line of its own, and blank lines at the end of a region stay outside the block.
TEST(StructureTemplate, InsertionLayouts) {
    struct Case {
        const char* name;
        std::u16string_view fixture;
        // The type also decides on escaping: example and export contents get commas before "*" and
        // "#+", quote contents stay as they are because they are still parsed as Org.
        std::u16string_view type;
        std::u16string_view expected;
    } cases[] = {
        {"empty text, extended src", u"|", u"src", u"#+begin_src |\n#+end_src\n"},
        {"upper case", u"|", u"SRC", u"#+BEGIN_SRC |\n#+END_SRC\n"},
        {"export alone is extended", u"|", u"export", u"#+begin_export |\n#+end_export\n"},
        {"splits the line", u"foo |bar", u"quote", u"foo \n#+begin_quote\n|#+end_quote\nbar"},
        {"blank line before point", u"  |\n", u"quote", u"  #+begin_quote\n  |#+end_quote\n"},
        {"region ending mid-line", u"|abc|def", u"quote", u"#+begin_quote\n|abc\n#+end_quote\ndef"},
        {"indented region from line start", u"|  foo\n|", u"quote", u"  #+begin_quote\n  |foo\n  #+end_quote\n"},
        {"indented region after indentation", u"  |foo|\n", u"quote", u"  #+begin_quote\n  |foo\n  #+end_quote\n"},
        {"region trailing blank lines", u"|a\n\n\n|x", u"quote", u"#+begin_quote\n|a\n#+end_quote\n\n\nx"},
        {"export html escapes", u"|#+x\n|", u"export html", u"#+begin_export html\n|,#+x\n#+end_export\n"},
        {"verbatim escapes", u"|* not a heading\n#+TITLE: x\n  ,* done\n|", u"example",
         u"#+begin_example\n|,* not a heading\n,#+TITLE: x\n  ,,* done\n#+end_example\n"},
        {"quote does not escape", u"|* not a heading\n#+TITLE: x\n|", u"quote",
         u"#+begin_quote\n|* not a heading\n#+TITLE: x\n#+end_quote\n"},
        {"trailing blanks after end are dropped", u"a|   ", u"verse", u"a\n#+begin_verse\n|#+end_verse\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(insert(c.fixture, c.type)), utf8(c.expected)) << c.name;
}

// A line that already has a comma gets one more, so ",#+b" becomes ",,#+b" and removing one comma
// restores the original.
TEST(StructureTemplate, EscapeCodeMarksEachLineOnce) {
    QUIVANE_LF_ONLY();
    auto b = bufferFor(u"*a\n ,#+b\nplain\n#+c");
    // Offset 12 falls inside "plain", so "#+c", which starts at 15, is outside the range and stays
    // unescaped.
    escapeCode(*b, 0, 12);
    EXPECT_EQ(utf8(b->text()), ",*a\n ,,#+b\nplain\n#+c");
}
