/*
 * Exercises the footnote model, the functions that write footnotes and the FootnoteAction command
 * on small Org texts in which a bar marks the caret. Model tests read references, definitions and
 * labels from a buffer and compare offsets. Creation tests edit a buffer directly or through
 * runBody, while the maintenance tests answer the menu prompt through the menu helper and compare
 * the whole resulting text. The helpers at the top hide whether the fixtures are run with LF or CR
 * LF, so expectations are written in LF. The last two tests use no marker: they walk the caret
 * over every offset of one larger text.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Text/FootnoteCommands.h"
#include "OrgCore/Commands/Text/Footnotes.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;
using testing::runBody;
using testing::utf8;

// The caret goes where the fixture has its bar; a fixture without one starts with point at 0,
// which the References test relies on.
std::unique_ptr<EmacsBuffer> buffer(std::u16string_view fixture) { return testing::bufferFor(fixture); }

// A needle that is not in the text gives -1, since npos turns negative in the cast. An expectation
// with a mistyped needle therefore fails on -1 instead of matching by chance.
std::int64_t at(std::u16string_view text, std::u16string_view needle) {
    return static_cast<std::int64_t>(text.find(needle));
}

// Where `needle`, written in LF, is in a buffer's text.
std::int64_t in(const EmacsBuffer& b, std::u16string_view needle) {
    // The needle goes through the same conversion as the fixture. Without it a needle holding a
    // line break would not be found in a CR LF run.
    return at(b.text(), testing::fixtureText(needle));
}

// The buffer's text as the commit leaves it (the lines a body added end like
// the document's), in the LF form of the run.
std::string committed(const std::u16string& before, const EmacsBuffer& b) {
    // The line end style is read from `before`, not from the edited text, because lines a body has
    // just added may still end in a bare LF. So `before` has to be a copy taken ahead of the edit.
    return utf8(testing::resultText(endLinesInCRLF(before, b.text(), usesCRLF(before))));
}

// Four of the five candidates count. The one with neither label nor text, `[fn:]`, is skipped, and
// the brackets inside `[x]` do not close the footnote around them.
TEST(FootnoteModel, References) {
    const std::u16string text = u"A [fn:1] b [fn:a:Some [x] text] c [fn::Some text] d [fn:e:] f [fn:] g\n";
    auto b = buffer(text);
    const auto refs = footnoteReferences(*b);
    ASSERT_EQ(refs.size(), 4u);
    // The end is exclusive: `[fn:1]` starts at 2 and takes six characters, so its end is 8, the
    // offset of the blank before b. A plain reference has no contents and, outside a definition,
    // no definition label.
    EXPECT_EQ(refs[0], (FootnoteReference{u"1", at(text, u"[fn:1]"), at(text, u" b "), {}, {}}));
    EXPECT_EQ(refs[1].label, u"a");
    EXPECT_EQ(utf8(b->slice(*refs[1].contents)), "Some [x] text");
    EXPECT_EQ(refs[2].label, std::nullopt);
    EXPECT_EQ(utf8(b->slice(*refs[2].contents)), "Some text");
    EXPECT_EQ(refs[3].label, u"e");
    // An inline footnote with nothing after its second colon has contents that are present but
    // empty. That differs from a plain reference, whose contents are absent.
    EXPECT_TRUE(refs[3].contents && refs[3].contents->empty());
    // Collecting references leaves point where it was, so callers need not save it.
    EXPECT_EQ(b->point(), 0);
}

// A definition runs to the next heading, the next definition, two blank lines in a row or the end
// of the text, whichever comes first. Trailing blank lines are not part of it, as the case without
// contents shows.
TEST(FootnoteModel, DefinitionExtents) {
    struct Case {
        const char16_t* text;
        const char16_t* contentsFrom; // nullptr: no contents
        const char16_t* endAt;        // nullptr: the end of the text
    };
    const Case cases[] = {
        // One blank line does not end a definition; two do.
        {u"[fn:1] One.\n\nMore.\nx\n", u"One", nullptr},
        {u"[fn:1] One.\n\n\nAfter.\n", u"One", u"\n\n\nAfter"},
        {u"[fn:1] One.\n* H\n", u"One", u"* H"},
        {u"[fn:1] One.\n[fn:2] Two.\n", u"One", u"[fn:2]"},
        {u"[fn:1]\n\n\n* H\n", nullptr, u"\n\n\n* H"},
        // Contents on a later line start at that line's start.
        {u"[fn:1]\n  Indented.\n", u"  Indented", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        auto b = buffer(c.text);
        const auto defs = footnoteDefinitions(*b);
        ASSERT_FALSE(defs.empty());
        EXPECT_EQ(defs[0].label, u"1");
        EXPECT_EQ(defs[0].begin, 0);
        // A definition whose label is followed only by blank lines reports no contents at all,
        // rather than an empty range at its end.
        if (c.contentsFrom)
            EXPECT_EQ(defs[0].contentsBegin, in(*b, c.contentsFrom));
        else
            EXPECT_EQ(defs[0].contentsBegin, std::nullopt);
        // Where the needle opens with line breaks, it is found at the line end of the definition's
        // last line, and the expected end lies one break further. For `[fn:1] One.` followed by
        // two blank lines the needle is at 11, so the end is 12 with LF and 13 with CR LF.
        std::int64_t end = c.endAt ? in(*b, c.endAt) : b->length();
        // After the last non-blank line's line end.
        if (c.endAt && c.endAt[0] == u'\n') end += testing::crlfRun() ? 2 : 1;
        EXPECT_EQ(defs[0].end, end);
    }
    // A reference inside a definition's text knows its definition.
    auto b = buffer(u"Text [fn:1].\n\n[fn:1] See [fn:2].\n[fn:2] Two.\n");
    // Only the reference in running text or in a definition's text counts here. The labels that
    // open the two definition lines are not references, hence two results and not four.
    const auto refs = footnoteReferences(*b);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].definition, std::nullopt);
    EXPECT_EQ(refs[1].definition, u"1");
}

TEST(FootnoteModel, LabelsAndDefinitionStart) {
    auto b = buffer(u"See [fn:b] and [fn:a].\n[fn:a] x\n[fn:c] y\n");
    // Labels come in the order of their first appearance and without repeats: a is both referenced
    // and defined but is listed once, after b.
    EXPECT_EQ(footnoteLabels(*b), (std::vector<std::u16string>{u"b", u"a", u"c"}));

    // A line opening with an inline footnote is no definition of its label.
    auto inlineAtStart = buffer(u"[fn:q:inline] first\nx [fn:z:zed]\n");
    // What follows the label decides: a closing bracket at the start of a line makes a definition,
    // a second colon makes an inline reference.
    EXPECT_TRUE(footnoteDefinitions(*inlineAtStart).empty());
    // The two inline footnotes differ in place only. The one that opens its line is not found as
    // the start of a definition, while the one further along its line is.
    EXPECT_EQ(footnoteDefinitionStart(*inlineAtStart, u"q"), std::nullopt);
    EXPECT_EQ(footnoteDefinitionStart(*inlineAtStart, u"z"), in(*inlineAtStart, u"[fn:z:zed]"));
    const std::u16string both = u"x [fn:a:early] y\n\n[fn:a] Late.\n";
    // With both an inline text and a separate definition for one label, the earlier in the text
    // wins. Here that is the inline one at offset 2; in the next fixture it is the definition at
    // 0.
    auto b2 = buffer(both);
    EXPECT_EQ(footnoteDefinitionStart(*b2, u"a"), 2);
    const std::u16string defFirst = u"[fn:a] Early.\n\nx [fn:a:late]\n";
    auto b3 = buffer(defFirst);
    EXPECT_EQ(footnoteDefinitionStart(*b3, u"a"), 0);
}

TEST(FootnoteModel, WhereAReferenceMayGo) {
    struct Case {
        const char16_t* fixture;
        bool allowed;
    };
    const Case cases[] = {
        {u"|Text\n", false},
        {u"Text\n|more\n", false},
        {u"Some te|xt here\n", true},
        {u"Some text|", true},
        {u"Some ~co|de~ x\n", false},
        {u"Some =ve|rb= x\n", false},
        {u"See *bo|ld* x\n", true},
        {u"See [[http://x.org][de|sc]] x\n", false},
        {u"See [[http://x.org][*b|old*]] x\n", false},
        {u"* TODO Title| :tag:\n", true},
        {u"* TO|DO Title :tag:\n", false},
        {u"*| Title\n", false},
        {u"* Title :t|ag:\n", false},
        {u"* Title :tag:|\n", false},
        {u"#+begin_verse\n v|erse\n#+end_verse\n", true},
        {u"#+BEGIN_VERSE\n v|erse\n#+END_VERSE\n", false},
        {u"#+TITLE: x|\n", false},
        {u"[fn:1]| Def\n", true},
        {u"[fn:|1] Def\n", false},
        {u"[fn:1] De|f\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.fixture));
        auto b = buffer(c.fixture);
        // The check is a pure question: it may look around in the buffer but must put point back,
        // since the caller goes on to insert at that very place.
        const auto before = b->point();
        EXPECT_EQ(footnoteReferenceAllowed(*b), c.allowed);
        EXPECT_EQ(b->point(), before);
    }
}

// The result is the smallest positive number not yet taken, not the highest plus one: with 2 and 3
// in use it is 1. Labels that are not numbers, such as x, do not matter.
TEST(FootnoteCreation, UniqueLabels) {
    EXPECT_EQ(footnoteUniqueLabel({u"1", u"2", u"x"}), u"3");
    EXPECT_EQ(footnoteUniqueLabel({u"2", u"3"}), u"1");
    EXPECT_EQ(footnoteUniqueLabel({}), u"1");
}

TEST(FootnoteCreation, DefinitionsGoIntoTheSection) {
    auto b = buffer(u"Te|xt");
    // The value returned is where the new definition starts. Text takes 0 to 3, two line breaks 4
    // and 5, the heading 6 to 16 and two more breaks 17 and 18, which puts `[fn:1]` at 19. Point
    // itself stays in the text, as the next line checks.
    EXPECT_EQ(createFootnoteDefinition(*b, u"1"), 19);
    EXPECT_EQ(utf8(testing::marked(*b)), "Te|xt\n\n* Footnotes\n\n[fn:1] \n");
    // The section exists now, so no second heading is made. The new definition goes directly below
    // the heading, ahead of the older one.
    createFootnoteDefinition(*b, u"2");
    EXPECT_EQ(utf8(b->text()), "Text\n\n* Footnotes\n[fn:2] \n\n[fn:1] \n");

    // A tab after the stars still names the section.
    auto tab = buffer(u"*\tFootnotes\n[fn:1] x\n");
    // Copied before the edit because `committed` needs the document's own line ends, and the
    // buffer's text changes below.
    const std::u16string tabBefore(tab->text());
    createFootnoteDefinition(*tab, u"2");
    EXPECT_EQ(committed(tabBefore, *tab), "*\tFootnotes\n\n[fn:2] \n[fn:1] x\n");

    // Past the section's meta data.
    auto meta = buffer(u"* Footnotes\n:PROPERTIES:\n:A: 1\n:END:\n\n[fn:1] x\n");
    const std::u16string metaBefore(meta->text());
    // The definition goes right after the drawer's end line and before the blank line. Placed
    // above the drawer, it would part the properties from their heading.
    createFootnoteDefinition(*meta, u"2");
    EXPECT_EQ(committed(metaBefore, *meta), "* Footnotes\n:PROPERTIES:\n:A: 1\n:END:\n[fn:2] \n\n[fn:1] x\n");
}

// Planning line, property drawer, blank line and logbook are all passed in the first case. A
// drawer that is never closed is not meta data, so in the second case point stops in front of it
// instead of running into the next entry.
TEST(FootnoteCreation, EndOfMetaData) {
    struct Case {
        const char16_t* fixture;
        const char16_t* stop; // where point ends
    };
    const Case cases[] = {
        {u"* |H\nSCHEDULED: <2024-01-01 Mon>\n:PROPERTIES:\n:A: 1\n:END:\n\n:LOGBOOK:\nx\n:END:\nText\n", u"Text"},
        {u"* |H\n:LOGBOOK:\nx\n* Next\n", u":LOGBOOK:"},
        {u"* |H\n* I\n", u"* I"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.fixture));
        auto b = buffer(c.fixture);
        endOfMetaDataFull(*b);
        EXPECT_EQ(b->point(), at(b->text(), c.stop));
    }
}

TEST(FootnoteCreation, ClearingTheSection) {
    // Clearing drops the old section up to the next heading and puts an empty one at the end of
    // the document. The three line breaks after y shrink to a single blank line, and point ends
    // after the new heading, ready for definitions to be written.
    auto b = buffer(u"Text\n* Footnotes\n[fn:1] x\n* Later\ny\n\n\n");
    const std::u16string before(b->text());
    clearFootnoteSection(*b);
    EXPECT_EQ(committed(before, *b), "Text\n* Later\ny\n\n* Footnotes\n");
    EXPECT_EQ(b->point(), b->length());
    // A document of blanks only loses them all but for one line break ahead of the new heading.
    auto empty = buffer(u"  \n\n");
    const std::u16string emptyBefore(empty->text());
    clearFootnoteSection(*empty);
    EXPECT_EQ(committed(emptyBefore, *empty), "\n* Footnotes\n");
}

TEST(FootnoteCreation, NewFootnoteAndNavigation) {
    // The label is inserted at the caret, the definition is created in the section, and the caret
    // ends just after the definition's label and before the blank.
    EXPECT_EQ(utf8(runBody(u"Text|", newFootnote)), "Text[fn:1]\n\n* Footnotes\n\n[fn:1]| \n");
    // Label 1 is taken, so 2 is used. The existing definition outside the section stays where it
    // is; only the new one goes below the heading.
    EXPECT_EQ(utf8(runBody(u"A[fn:1] b|\n\n[fn:1] x\n", newFootnote)),
              "A[fn:1] b[fn:2]\n\n[fn:1] x\n\n* Footnotes\n\n[fn:2]| \n");
    EXPECT_EQ(utf8(runBody(u"|Text", newFootnote)), "failed: Cannot insert a footnote here");

    // Wraps the call as a body for runBody. The label is held as a view, which is fine for the
    // literals passed below but would dangle for a temporary string.
    auto back = [](std::u16string_view label) {
        return [label](EmacsBuffer& b) { gotoPreviousFootnoteReference(b, label); };
    };
    // From the end of the text the nearest reference before the caret is chosen, not the first in
    // the text.
    EXPECT_EQ(utf8(runBody(u"A[fn:1] B[fn:1]|", back(u"1"))), "A[fn:1] B|[fn:1]");
    // With no reference before the caret, the search goes on to one after it. It fails only if the
    // label has no reference at all, as the next check shows.
    EXPECT_EQ(utf8(runBody(u"|A[fn:1] B[fn:1]", back(u"1"))), "A|[fn:1] B[fn:1]");
    EXPECT_EQ(utf8(runBody(u"A[fn:1] |B", back(u"2"))), "failed: Cannot find reference of footnote \"2\"");
}

// Runs the menu with its prompt already answered and folds the outcome into one string: the text
// with its caret, then " => " and each message, or "failed: " and the reason.
std::u16string menu(std::u16string_view fixture, std::u16string answer) {
    ContextOptions o;
    o.answers = {{u"footnote", std::move(answer)}};
    const auto context = makeContext(fixture, o);
    const auto step = FootnoteAction(true).run(context);
    // Failures have to leave here, because the lines below need an edit result, which a failed
    // step does not supply.
    if (auto m = step.failureMessage()) return u"failed: " + *m;
    std::u16string out = testing::applyStep(context, step);
    for (const auto& e : step.editResult()->effects)
        if (auto m = e.as<Effect::Message>()) out += u" => " + m->text;
    return out;
}

TEST(FootnoteMaintenance, Renumbering) {
    // Numbers follow the order of first reference: 3 becomes 1 and 1 becomes 2, both in one pass,
    // so the new 1 is not mistaken for the old. The label x is no number and stays. The
    // unreferenced 7 comes last and becomes 3, and no definition is moved.
    EXPECT_EQ(utf8(menu(u"|A[fn:3] B[fn:1] C[fn:3] D[fn:x].\n\n[fn:3] three\n\n[fn:1] one\n\n[fn:7] seven\n", u"r")),
              "|A[fn:1] B[fn:2] C[fn:1] D[fn:x].\n\n[fn:1] three\n\n[fn:2] one\n\n[fn:3] seven\n");
    // Without any reference the definitions are numbered in the order they stand in.
    EXPECT_EQ(utf8(menu(u"|[fn:5] five\n[fn:9] nine\n", u"r")), "|[fn:1] five\n[fn:2] nine\n");
}

TEST(FootnoteMaintenance, Sorting) {
    // Even a text without footnotes gets the section heading, since the section is cleared and
    // rewritten in any case.
    EXPECT_EQ(utf8(menu(u"Just |text.\n", u"s")), "Just |text.\n\n* Footnotes\n");
    // Definitions follow the reading order 2, 1, 3 and keep their labels. Footnote 3 has no
    // definition and gets a placeholder, the inline one stays in the text, and the unreferenced 9
    // goes last.
    EXPECT_EQ(utf8(menu(u"Te|xt[fn:2] and[fn:1] and [fn:3] and [fn:i:inline].\n\n[fn:1] one\n[fn:2] two\n[fn:9] nine\n",
                        u"s")),
              "Te|xt[fn:2] and[fn:1] and [fn:3] and [fn:i:inline].\n\n* Footnotes\n\n[fn:2] two\n\n[fn:1] one\n\n"
              "[fn:3] DEFINITION NOT FOUND.\n\n[fn:9] nine\n");
    // A reference only inside an unreferenced definition is not in the
    // reading order: that definition goes with the unreferenced ones.
    EXPECT_EQ(utf8(menu(u"|A[fn:1].\n\n[fn:1] one\n[fn:8] eight [fn:2]\n[fn:2] two\n", u"s")),
              "|A[fn:1].\n\n* Footnotes\n\n[fn:1] one\n\n[fn:2] two\n\n[fn:8] eight [fn:2]\n");
    // S renumbers first.
    EXPECT_EQ(utf8(menu(u"|A[fn:4] B[fn:2].\n\n[fn:2] two\n[fn:4] four\n", u"S")),
              "|A[fn:1] B[fn:2].\n\n* Footnotes\n\n[fn:1] four\n\n[fn:2] two\n");
}

TEST(FootnoteMaintenance, Normalising) {
    // Unlike renumbering, normalising gives every label a number, names and anonymous footnotes
    // included. Inline texts move into the section, and the second use of a becomes 1 like its
    // first.
    EXPECT_EQ(utf8(menu(u"|A[fn:a:Some text] B[fn:b] C[fn::x] D[fn:a].\n\n[fn:b] Bee.\n", u"n")),
              "|A[fn:1] B[fn:2] C[fn:3] D[fn:1].\n\n* Footnotes\n\n[fn:1] Some text\n\n[fn:2] Bee.\n\n[fn:3] x\n");
    // A reference without a definition still takes its number, with a placeholder as text. The
    // unused definition is kept and numbered after it.
    EXPECT_EQ(utf8(menu(u"|A[fn:b].\n\n[fn:z] Unused.\n", u"n")),
              "|A[fn:1].\n\n* Footnotes\n\n[fn:1] DEFINITION NOT FOUND.\n\n[fn:2] Unused.\n");
    // A label given both inline text and a separate definition: neither text
    // is lost; the one not written under the reference gets a fresh number.
    EXPECT_EQ(utf8(menu(u"|A[fn:a:Inline] B[fn:a].\n\n[fn:a] Separate.\n", u"n")),
              "|A[fn:1] B[fn:1].\n\n* Footnotes\n\n[fn:1] Inline\n\n[fn:2] Separate.\n");
}

// These actions rewrite the section as a whole, so anything in it that is not a footnote's one
// definition would be lost. They fail instead, and nothing is edited.
TEST(FootnoteMaintenance, RefusesToClearASectionHoldingOtherText) {
    // In turn: an introduction, a sub-heading, a property drawer, and a second definition of a
    // label already defined above the section.
    const char16_t* fixtures[] = {
        u"|A[fn:1].\n* Footnotes\nSome introduction.\n[fn:1] one\n",
        u"|A[fn:1].\n* Footnotes\n[fn:1] one\n** Sub-heading\n",
        u"|A[fn:1].\n* Footnotes\n:PROPERTIES:\n:ID: x\n:END:\n[fn:1] one\n",
        u"|A[fn:1].\n\n[fn:1] first\n* Footnotes\n[fn:1] duplicate\n",
    };
    for (const auto* fixture : fixtures)
        for (const auto* answer : {u"s", u"n", u"S"}) {
            SCOPED_TRACE(utf8(fixture) + " " + utf8(answer));
            EXPECT_EQ(utf8(menu(fixture, answer)),
                      "failed: The footnote section holds text that is not a footnote definition");
        }
    // Definitions and blank lines only: rewritten.
    EXPECT_EQ(utf8(menu(u"|A[fn:1].\n* Footnotes\n\n[fn:1] one\n\n", u"s")),
              "|A[fn:1].\n\n* Footnotes\n\n[fn:1] one\n");
}

TEST(FootnoteMaintenance, Deleting) {
    // On an anonymous footnote only that one goes, and the caret is left where it stood. The
    // references to 3 and its definition are untouched.
    EXPECT_EQ(utf8(menu(u"One[fn:3] two[fn:3] three[fn::an|on].\n\n[fn:3] Def.\n", u"d")),
              "One[fn:3] two[fn:3] three|.\n\n[fn:3] Def.\n => Anonymous footnote removed");
    // On a definition's label the definition and both references go together, along with the blank
    // line ahead of the definition. The message counts what was removed.
    EXPECT_EQ(utf8(menu(u"One[fn:3] two[fn:3] three.\n\n[fn:|3] Def.\n", u"d")),
              "One two three.\n| => 1 definition(s) of and 2 reference(s) of footnote 3 removed");
    EXPECT_EQ(utf8(menu(u"One |two.\n", u"d")), "failed: Don't know which footnote to remove");
    // The answer is checked by the command itself, so a key that is not in the menu fails with a
    // message naming it.
    EXPECT_EQ(utf8(menu(u"One |two.\n", u"x")), "failed: No such footnote command x");
}

// The blocks follow the order of the cases: a reference, a definition's label, a place that can
// take a reference, and last the menu. The same action object serves them all and keeps nothing
// between runs; answers come in through the context.
TEST(FootnoteAction, ActsByWhereTheCaretIs) {
    const FootnoteAction action;
    // On a reference with a definition: there, with a message.
    {
        const auto context = makeContext(u"A[fn:|1] b.\n\n[fn:1] Def.\n");
        const auto step = action.run(context);
        EXPECT_EQ(utf8(testing::applyStep(context, step)), "A[fn:1] b.\n\n[fn:1]| Def.\n");
        ASSERT_EQ(step.editResult()->effects.size(), 1u);
        EXPECT_EQ(step.editResult()->effects[0],
                  Effect::message(u"Edit definition and go back with `C-c C-c' or `C-c C-x f' on its label."));
        // Going to the definition only moves the caret. An edit here would leave a needless change
        // in the document.
        EXPECT_TRUE(step.editResult()->edits.empty());
    }
    // On an anonymous reference: to its text.
    {
        const auto context = makeContext(u"A[f|n::inline text] b.\n");
        EXPECT_EQ(utf8(testing::applyStep(context, action.run(context))), "A[fn::|inline text] b.\n");
    }
    // Without a definition: asks, and creates it on "yes".
    {
        // Run without an answer, the command stops at the prompt and has changed nothing. It is
        // then run anew from the same fixture with the answer under the prompt's key, so that key
        // must match the one used in `answers`.
        const auto step = testing::runCommand(action, u"A[fn:|x] b.");
        ASSERT_TRUE(step.isPrompt());
        const Prompt& p = *step.promptValue();
        EXPECT_EQ(p.key, u"create");
        EXPECT_EQ(utf8(p.message), "No definition for x.  Create one?");
        EXPECT_EQ(p.choices, (std::vector<std::u16string>{u"yes", u"no"}));
        EXPECT_TRUE(p.requireMatch);
        ContextOptions yes;
        yes.answers = {{u"create", u"yes"}};
        const auto context = makeContext(u"A[fn:|x] b.", yes);
        EXPECT_EQ(utf8(testing::applyStep(context, action.run(context))), "A[fn:x] b.\n\n* Footnotes\n\n[fn:x]| \n");
        ContextOptions no;
        no.answers = {{u"create", u"no"}};
        // Declining is a failed step with the text Quit, not a commit without edits.
        EXPECT_EQ(testing::runCommand(action, u"A[fn:|x] b.", no), CommandStep::failed(u"Quit"));
    }
    // On a definition's label: back to a reference.
    {
        const auto context = makeContext(u"A[fn:1] b.\n\n[fn|:1] Def.\n");
        EXPECT_EQ(utf8(testing::applyStep(context, action.run(context))), "A|[fn:1] b.\n\n[fn:1] Def.\n");
        // With no reference to go back to, the label is named in the message and the caret does
        // not move.
        EXPECT_EQ(testing::runCommand(action, u"A b.\n\n[fn|:1] Def.\n"),
                  CommandStep::failed(u"Cannot find reference of footnote \"1\""));
    }
    // Where a reference may go: a new footnote.
    {
        const auto context = makeContext(u"Some text| here.\n");
        EXPECT_EQ(utf8(testing::applyStep(context, action.run(context))),
                  "Some text[fn:1] here.\n\n* Footnotes\n\n[fn:1]| \n");
    }
    // Elsewhere: the menu.
    {
        // The start of a line cannot take a reference and holds no footnote, so the menu is all
        // that is left.
        const auto step = testing::runCommand(action, u"|Some text.\n");
        ASSERT_TRUE(step.isPrompt());
        const Prompt& p = *step.promptValue();
        EXPECT_EQ(p.key, u"footnote");
        EXPECT_EQ(utf8(p.message), "Footnotes: [s]ort | [r]enumber fn:N | [S]=r+s | [n]ormalize | [d]elete");
        ASSERT_TRUE(p.fast.has_value());
        EXPECT_EQ(*p.fast, FootnoteAction::menu());
        EXPECT_EQ(p.fast->items.size(), 5u);
        EXPECT_FALSE(p.fast->multiple);
    }
    EXPECT_EQ(FootnoteAction(false).id(), u"org.footnote.action");
    EXPECT_EQ(FootnoteAction(true).id(), u"org.footnote.menu");
    EXPECT_EQ(FootnoteAction(true).title(), u"Footnote Menu");
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// Every caret position of a document full of footnotes: the footnote command
// and each menu action commit, ask or fail with one of its own sentences.
TEST(FootnoteAction, BehavesAtEveryPosition) {
    // Mixes the constructs the command tells apart, with label 1 defined twice. The emoji takes
    // two UTF-16 units, so one caret position falls between its halves.
    const std::u16string text =
        u"* H[fn:1] :tag:\nA [fn:1] b [fn:a:in [x] line] c [fn::anon] *d [fn:2]* ~e~ \U0001F600.\n"
        u"#+begin_verse\n v [fn:3]\n#+end_verse\n\n[fn:1] One [fn:2].\n\n[fn:2]\n  Two.\n\n\n"
        u"* Footnotes\n[fn:3] Three.\n[fn:1] Dup.\n";
    const auto length = static_cast<std::int64_t>(text.size());
    const std::vector<std::u16string> known = {
        u"Cannot insert a footnote here", u"Don't know which footnote to remove", u"Quit",
        u"The footnote section holds text that is not a footnote definition"};
    // The message about a missing reference contains the label, so it is matched by its beginning;
    // the others must match in full.
    auto acceptable = [&](const CommandStep& step) {
        if (step.isCommit() || step.isPrompt()) return true;
        const auto* m = step.failureMessage();
        if (!m) return false;
        if (std::find(known.begin(), known.end(), *m) != known.end()) return true;
        return m->starts_with(u"Cannot find reference of footnote");
    };
    // The upper bound is included, as the caret may also stand after the last character.
    for (std::int64_t caret = 0; caret <= length; ++caret) {
        SCOPED_TRACE(caret);
        // The empty answer stands for the plain action with no answers given. The others open the
        // menu and also say yes to creating a definition.
        for (const auto* answer : {u"", u"s", u"r", u"S", u"n", u"d"}) {
            std::map<std::u16string, std::u16string> answers;
            if (*answer) answers = {{u"footnote", answer}, {u"create", u"yes"}};
            const EditContext context(1, std::make_shared<const std::u16string>(text), testing::parseDocument(text),
                                      {TextRange{caret, caret}}, testing::fixedNow(), CalendarContext::utc(), answers,
                                      {}, EditingOptions::org());
            const auto step = FootnoteAction(*answer != u'\0').run(context);
            ASSERT_TRUE(acceptable(step)) << utf8(answer) << " " << utf8(*step.failureMessage());
        }
    }
}

// The caret is on a footnote where the references and definitions of the
// whole text say so, at every offset of a text with footnotes before the
// first heading, in titles, in the body of nested entries, inline and as
// definitions with and without text; LF and CR LF.
TEST(Footnotes, AtTheCaretAsTheWholeTextTells) {
    const std::u16string lf =
        u"Intro[fn:1] text.\n"
        u"[fn:1] Before the first heading.\n"
        u"\n"
        u"* Title with [fn:t] a note\n"
        u"Body [fn:2] and [fn::inline text] and [fn:x:named inline].\n"
        u"** Child\n"
        u"[fn:2]   Defined here,\n"
        u"  and on.\n"
        u"\n"
        u"\n"
        u"after two blanks\n"
        u"[fn:e]\n"
        u"* Next\n"
        u"[fn:t] The title's note.\n"
        u"[fn:9]";
    // Built by hand from the LF text, so both forms are checked in every run.
    std::u16string crlf;
    for (const char16_t c : lf) {
        if (c == u'\n') crlf += u'\r';
        crlf += c;
    }
    for (const std::u16string& text : {lf, crlf}) {
        int on = 0;
        for (std::int64_t caret = 0; caret <= static_cast<std::int64_t>(text.size()); ++caret) {
            const auto shared = std::make_shared<const std::u16string>(text);
            const EditContext context(1, shared, testing::parseDocument(text), {TextRange{caret, caret}},
                                      testing::fixedNow(), CalendarContext::utc(), {}, {}, EditingOptions::org());
            // The reference result comes from scanning the whole text, against which the answer
            // for the single caret is compared.
            EmacsBuffer whole(shared, caret, context.tree().settings());
            bool expected = false;
            for (const auto& r : footnoteReferences(whole))
                if (r.begin <= caret && caret < r.end) expected = true;
            // A definition counts from its label up to where its contents begin, blanks between
            // included. One without contents counts up to its end. A caret inside the contents is
            // not on the footnote.
            for (const auto& d : footnoteDefinitions(whole))
                if (d.begin <= caret && caret < d.contentsBegin.value_or(d.end)) expected = true;
            on += expected;
            EXPECT_EQ(footnoteAtCaret(context), expected) << "at " << caret << (text == crlf ? " CR LF" : " LF");
        }
        // Keeps the comparison from passing with nothing found: were both sides false everywhere,
        // they would agree too. The two inline footnotes alone give 17 and 19 offsets.
        EXPECT_GT(on, 60);
    }
}

} // namespace
} // namespace quivane
