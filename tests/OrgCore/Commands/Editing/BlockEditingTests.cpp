/*
 * Tests editing a block's body apart from its document: EditSpecial hands out a BlockEdit for the
 * block at the caret, and ReplaceBlockLines writes the edited text back. The BlockEdit carries the
 * body's range and original text, by which a save can tell that the document has changed since.
 * The body is shown with its protecting commas taken off and saved with them put back. The tests
 * go through finding blocks, titles, escaping, empty bodies, conflicting changes and CR LF line
 * ends.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// The edit EditSpecial hands out for a fixture, or nothing when it fails.
std::optional<BlockEdit> editAt(const EditContext& context) {
    // The step must be an external request, of the EditBlock kind, and hold a block; otherwise
    // there is no edit. The block is returned by value, so it outlives the step.
    const auto step = EditSpecial().run(context);
    const auto* request = step.request();
    if (!request) return std::nullopt;
    const auto* block = request->as<ExternalRequest::EditBlock>();
    if (!block || !block->block) return std::nullopt;
    return *block->block;
}

// Opens the block at the caret, saves `content` over it and gives the text
// after the commit.
std::string saveBlock(std::u16string_view fixture, std::u16string_view content) {
    // The same context serves for opening and saving, so the block can't have changed in between.
    // The content goes through fixtureText as the fixture does, which gives both the same line
    // ends.
    const auto context = makeContext(fixture);
    const auto edit = editAt(context);
    if (!edit) return "no block";
    const auto step = ReplaceBlockLines(*edit, fixtureText(content)).run(context);
    if (const auto* m = step.failureMessage()) return "failed: " + utf8(*m);
    return utf8(applyStep(context, step));
}

} // namespace

TEST(BlockEdit, FindsSourceExampleAndExportBlocks) {
    const struct {
        std::u16string_view fixture;
        std::optional<std::u16string> kind;
        std::optional<std::u16string> language;
        std::u16string title;
    } cases[] = {
        {u"#+BEGIN_SRC emacs-lisp :tangle yes|\n(setq x 1)\n#+END_SRC\n", u"src", u"emacs-lisp",
         u"Editing emacs-lisp src block"},
        {u"#+begin_src\nbody|\n#+end_src\n", u"src", std::nullopt, u"Editing src block"},
        {u"#+begin_export html\n<b>\n|#+end_export\n", u"export", std::nullopt, u"Editing export block"},
        {u"* H\n  #+begin_example\n  |x\n  #+end_example\n", u"example", std::nullopt, u"Editing example block"},
        {u"#+begin_src sh\necho\n#+end_src\n|after\n", std::nullopt, std::nullopt, u""},
        {u"#+begin_quote\n|quoted\n#+end_quote\n", std::nullopt, std::nullopt, u""},
        {u"plain |text\n", std::nullopt, std::nullopt, u""},
    };
    for (const auto& c : cases) {
        const auto context = makeContext(c.fixture);
        const auto edit = editAt(context);
        // applies has to agree with what run does, so it is checked for the fixtures that fail
        // too.
        EXPECT_EQ(EditSpecial().applies(context), c.kind.has_value()) << utf8(c.fixture);
        if (!c.kind) {
            EXPECT_EQ(runCommandText(EditSpecial(), c.fixture), "failed: No special environment to edit here");
            continue;
        }
        ASSERT_TRUE(edit) << utf8(c.fixture);
        EXPECT_EQ(edit->kind, *c.kind);
        EXPECT_EQ(edit->language, c.language);
        EXPECT_EQ(edit->title(), c.title);
        // original is the document's own text, commas included, unlike content, which is
        // unescaped.
        EXPECT_EQ(edit->original, context.text().substr(edit->range.start, edit->range.length()));
        // Neither is set for a block; a table field's edit, as in the next test, has both.
        EXPECT_FALSE(edit->point || edit->coordinate);
    }
    ASSERT_TRUE(Commands::command(u"org.edit-special"));
    EXPECT_EQ(Commands::command(u"org.edit-special")->title(), u"Edit Block");
}

TEST(BlockEdit, TitlesOfTheTableEditors) {
    BlockEdit formulas{{0, 0}, u"", u"", std::nullopt, u"formulas", std::nullopt, std::nullopt};
    EXPECT_EQ(formulas.title(), u"Editing table formulas");
    BlockEdit field{{0, 0}, u"", u"", std::nullopt, u"field", 12, u"@2$3"};
    EXPECT_EQ(field.title(), u"Editing field @2$3");
    // Without a coordinate the title keeps its trailing space.
    field.coordinate.reset();
    EXPECT_EQ(field.title(), u"Editing field ");
}

TEST(BlockEdit, CommaEscapingBothWays) {
    // A comma goes in after the indentation and before a star or "#+", also where commas already
    // stand there, so ",* kept" gets a second one. A star further along the line or a "#" without
    // "+" needs none.
    EXPECT_EQ(BlockEdit::escape(u"* item\n  #+TITLE: x\n,* kept\nplain * star\n#not\n"),
              u",* item\n  ,#+TITLE: x\n,,* kept\nplain * star\n#not\n");
    // Takes off one comma at most, and only where a star or "#+" follows it after any further
    // commas; ",plain" keeps its own. This makes it the reverse of escape.
    EXPECT_EQ(BlockEdit::unescape(u",* item\n  ,#+TITLE: x\n,,* kept\n,plain\n"),
              u"* item\n  #+TITLE: x\n,* kept\n,plain\n");
    // Shown unescaped, written back escaped: an unchanged save changes nothing.
    const auto context = makeContext(u"#+begin_src org\n|,* item\n,#+TITLE: x\n#+end_src\n");
    const auto edit = editAt(context);
    ASSERT_TRUE(edit);
    EXPECT_EQ(resultText(edit->content), u"* item\n#+TITLE: x\n");
    const auto step = ReplaceBlockLines(*edit, edit->content).run(context);
    ASSERT_TRUE(step.editResult());
    EXPECT_EQ(applyStep(context, step), resultText(context.text()));
    // Unescaped, these lines would be read as a heading and the start of another block once they
    // are in the document.
    EXPECT_EQ(saveBlock(u"#+begin_src org\n|old\n#+end_src\n", u"* new\n#+begin_src\n"),
              "#+begin_src org\n,* new\n,#+begin_src\n#+end_src\n");
}

TEST(BlockEdit, SavingEmptyAndUnterminatedTexts) {
    // An empty text takes the body lines out altogether and leaves no blank line behind.
    EXPECT_EQ(saveBlock(u"#+begin_src\n|a\nb\n#+end_src\n", u""), "#+begin_src\n#+end_src\n");
    // The missing line end is added; without it the end line would be joined on as "x#+end_src".
    EXPECT_EQ(saveBlock(u"#+begin_src\n|a\n#+end_src\n", u"x"), "#+begin_src\nx\n#+end_src\n");
    // An empty block has an empty body range; the edit still exists.
    const auto context = makeContext(u"#+begin_example\n|#+end_example\n");
    const auto edit = editAt(context);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->range.empty());
    EXPECT_EQ(edit->content, u"");
    // With an empty range the save is a pure insertion in front of the end line.
    EXPECT_EQ(saveBlock(u"#+begin_example\n|#+end_example\n", u"y"), "#+begin_example\ny\n#+end_example\n");
    // The result is one edit of the body's range, the selection left alone.
    const auto step = ReplaceBlockLines(*edit, u"y").run(context);
    ASSERT_TRUE(step.editResult());
    EXPECT_EQ(step.editResult()->edits.size(), 1u);
    EXPECT_FALSE(step.editResult()->selection);
    EXPECT_TRUE(step.editResult()->effects.empty());
}

TEST(BlockEdit, ABlockChangedMeanwhileIsNotOverwrittenAndTheTextIsKept) {
    const auto before = makeContext(u"#+begin_src\n|a\n#+end_src\n");
    const auto edit = editAt(before);
    ASSERT_TRUE(edit);
    const std::string message =
        "The block changed while you edited it; its edit wasn't saved. Your text is on the clipboard.";
    // In LF form the body "a\n" is at 12 to 14. In the first text it has moved by two units and
    // that range holds "c\n"; in the second the range holds other text; the third is only 12 units
    // long, so the range runs past its end.
    for (const std::u16string_view changed : {u"x\n#+begin_src\n|a\n#+end_src\n", u"#+begin_src\n|b\n#+end_src\n",
                                              u"#+begin_src\n|"}) {
        const auto after = makeContext(changed);
        const auto step = ReplaceBlockLines(*edit, u"edited\n").run(after);
        // The refusal is a commit without edits rather than a failed step, and carries two
        // effects, the copy before the message that speaks of it.
        ASSERT_TRUE(step.editResult()) << utf8(changed);
        EXPECT_TRUE(step.editResult()->edits.empty());
        ASSERT_EQ(step.editResult()->effects.size(), 2u);
        EXPECT_EQ(step.editResult()->effects[0], Effect::copy(u"edited\n"));
        EXPECT_EQ(step.editResult()->effects[1], Effect::message(utf8ToUtf16(message)));
    }
    // An edit elsewhere that leaves the body's offsets and text alone does not stop it.
    EXPECT_EQ(utf8(applyStep(makeContext(u"#+begin_src\n|a\n#+end_src\nmore\n"),
                             ReplaceBlockLines(*edit, u"b").run(makeContext(u"#+begin_src\n|a\n#+end_src\nmore\n")))),
              "#+begin_src\nb\n#+end_src\nmore\n");
}

TEST(BlockEdit, LinesWrittenIntoACRLFDocumentEndInCRLF) {
    const std::u16string text = u"#+begin_src sh\r\na\r\n#+end_src\r\n";
    // Built by hand, since makeContext would pass the text through fixtureText. The begin line
    // takes 16 units with its CR LF, so 17 puts the caret in the body, just after "a".
    const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text), {{17, 17}},
                              fixedNow(), CalendarContext::utc(), {}, {}, EditingOptions::org());
    const auto edit = editAt(context);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->language, u"sh");
    EXPECT_EQ(edit->content, u"a\r\n");
    const auto step = ReplaceBlockLines(*edit, u"* x\ny").run(context);
    // The bare LF and the missing last line end both come out as CR LF, and the star is escaped.
    // applyEdits is used directly because resultText would give the LF form and hide the CRs.
    EXPECT_EQ(utf8(applyEdits(text, step.editResult()->edits)), "#+begin_src sh\r\n,* x\r\ny\r\n#+end_src\r\n");
}
