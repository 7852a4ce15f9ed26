#include <gtest/gtest.h>

#include "tests/OrgCore/Commands/CommandTesting.h"
#include "OrgCore/Commands/Text/Fill.h"
#include "OrgCore/Commands/Text/FillCommands.h"

namespace quivane {
namespace {

using testing::ContextOptions;
using testing::makeContext;
using testing::utf8;

ContextOptions column(std::int64_t fc) {
    ContextOptions o;
    o.options.fillColumn = fc;
    return o;
}

// Runs a command on a fixture ("|" marks the caret; tables are avoided) and
// gives the text with the caret marked.
std::u16string run(const OrgCommand& command, std::u16string_view fixture, std::int64_t fc = 20) {
    const auto context = makeContext(fixture, column(fc));
    const auto step = command.run(context);
    EXPECT_TRUE(step.isCommit());
    return testing::applyStep(context, step);
}

std::u16string fill(std::u16string_view fixture, std::int64_t fc = 20) { return run(FillParagraph(), fixture, fc); }

TEST(FillParagraph, ParagraphsAndWhatIsNeverFilled) {
    struct Case {
        const char16_t* before;
        const char16_t* after;
    };
    const Case cases[] = {
        // Wrapped at the last blank before column 20; the caret keeps its word.
        {u"* H\nOne two three four five six seven eight |nine ten.\n",
         u"* H\nOne two three four\nfive six seven eight\n|nine ten.\n"},
        // A paragraph that fits becomes one line.
        {u"Short\nlines |here\nend.\n", u"Short lines |here\nend.\n"},
        // On the blank line between two paragraphs: the one below.
        {u"aaa\nbbb\n|\nccc\nddd\n", u"aaa\nbbb\n|\nccc ddd\n"},
        // Headings, source blocks and keywords are left as they are.
        {u"* A very long heading |that runs past the column\n",
         u"* A very long heading |that runs past the column\n"},
        {u"#+begin_src sh\necho one two three four |five six seven\n#+end_src\n",
         u"#+begin_src sh\necho one two three four |five six seven\n#+end_src\n"},
        {u"#+TITLE: one two three four |five six seven\n", u"#+TITLE: one two three four |five six seven\n"},
        // A quote block's paragraph is filled, its own lines are not.
        {u"#+begin_quote\none two three four five |six\n#+end_quote\n",
         u"#+begin_quote\none two three four\nfive |six\n#+end_quote\n"},
        // Spacing: tabs and runs of spaces become one space, sentence ends too.
        {u"|One.   Two\tthree  four.\n", u"|One. Two three four.\n"},
        // The line ending in "\\" stays the last line of its piece.
        {u"|aa bb\ncc \\\\\ndd\nee\n", u"|aa bb cc \\\\\ndd ee\n"},
        // A footnote definition's text is filled, the label staying first.
        {u"[fn:1] One two three four |five six.\n", u"[fn:1] One two three\nfour |five six.\n"},
        {u"[fn:1] a\nb |c\n\nNext\n", u"[fn:1] a b |c\n\nNext\n"},
        // A long word stays whole on its line.
        {u"|x abcdefghijklmnopqrstuvwxyz y\n", u"|x\nabcdefghijklmnopqrstuvwxyz\ny\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.before));
        EXPECT_EQ(utf8(fill(c.before)), utf8(c.after));
    }
}

TEST(FillParagraph, TablesAreNotFilled) {
    // The caret marker is a bar, so this one is built by hand.
    const std::u16string text = u"| one two three four five six seven eight |\n";
    EmacsBuffer buffer(text, 5, OrgSettings::defaults());
    fillParagraph(buffer);
    EXPECT_EQ(buffer.text(), text);
    EXPECT_EQ(buffer.point(), 5);
}

TEST(FillParagraph, ListItemsHangUnderTheirBullet) {
    EXPECT_EQ(utf8(fill(u"- one two three four |five six seven\n- next\n")),
              utf8(u"- one two three four\n  |five six seven\n- next\n"));
    EXPECT_EQ(utf8(fill(u"1. one two three four |five six seven\n")),
              utf8(u"1. one two three\n   four |five six\n   seven\n"));
    EXPECT_EQ(utf8(fill(u"  10. one two |three four five six\n")),
              utf8(u"  10. one two |three\n      four five six\n"));
}

TEST(FillParagraph, Comments) {
    // Filled between the empty comment lines around the caret, each line with
    // the leader of the caret's line.
    EXPECT_EQ(utf8(fill(u"  # top\n  #\n  # one two three four |five\n  # six seven\n  #\n  # end\n")),
              utf8(u"  # top\n  #\n  # one two three\n  # four |five six\n  # seven\n  #\n  # end\n"));
    EXPECT_EQ(utf8(fill(u"# - one two three |four five six\n")), utf8(u"# - one two three\n# - |four five six\n"));
    // Inside a comment block only the run of lines around the caret.
    EXPECT_EQ(utf8(fill(u"#+begin_comment\naa bb\n|cc\n\ndd\nee\n#+end_comment\n")),
              utf8(u"#+begin_comment\naa bb |cc\n\ndd\nee\n#+end_comment\n"));
    // Its first line is never filled.
    EXPECT_EQ(utf8(fill(u"#+begin_|comment\naa\nbb\n#+end_comment\n")),
              utf8(u"#+begin_|comment\naa\nbb\n#+end_comment\n"));
}

TEST(FillParagraph, AdaptivePrefixes) {
    // Two lines starting with "> " share that prefix.
    EXPECT_EQ(utf8(fill(u"> one two three |four five\n> six seven\n")),
              utf8(u"> one two three |four\n> five six seven\n"));
    // A bold first word offers no "*" as a prefix.
    EXPECT_EQ(utf8(fill(u"*Bold* one two three |four five six\n")),
              utf8(u"*Bold* one two three\n|four five six\n"));
}

// Filling reads the paragraph around the caret: beside a line of 300,000
// units, and in a paragraph holding a long line (its sentence ends found
// where they may begin), no pattern runs out of time and the fill is the
// usual one.
TEST(FillParagraph, BesideAndInsideAHugeLine) {
    using namespace quivane::testing;
    const std::u16string huge = wordsLine(300000);
    const std::u16string inside = wordsLine(30000);
    const FillParagraph fill;
    for (const std::u16string& fixture :
         {u"* N\n" + huge + u"\n\nshort para| here.  And\nsecond line\n",
          u"* N\nshort para| here\nsecond line\n\n" + huge + u"\n",
          u"* N\nshort para| here.  Then\n" + inside + u" Last.\n", u"- item| text\n  " + inside + u"\n"}) {
        const CommandStep step = stepInBriefMatches(fill, fixture);
        ASSERT_TRUE(step.editResult()) << ::testing::PrintToString(step);
        EXPECT_FALSE(step.editResult()->edits.empty());
    }
    // A paragraph of megabytes would take hours to break into lines.
    const CommandStep refused = stepInBriefMatches(fill, u"* N\nshort| para\n" + huge + u"\n");
    ASSERT_TRUE(refused.failureMessage());
    EXPECT_EQ(*refused.failureMessage(), u"The paragraph is longer than the 262,144 characters filled at once");
}

TEST(FillPrefix, JudgedFromTheFirstTwoLines) {
    struct Case {
        const char16_t* text;
        std::optional<std::u16string> prefix;
    };
    const Case cases[] = {
        {u"> a\n> b\n", u"> "},
        {u">> a\n> b\n", u"> "},   // the second line's prefix fits inside the first's
        {u"> a\n; b\n", std::nullopt}, // nothing in common
        {u">; a\n>> b\n", u">"},      // only the common leading part
        {u"  one line\n", u"  "},
        {u"-- one line\n", u"   "},    // neither blank nor a comment leader: spaces as wide
        {u"# one line\n", std::nullopt}, // would itself start a paragraph
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EmacsBuffer buffer(std::u16string(c.text), 0, OrgSettings::defaults());
        EXPECT_EQ(contextPrefix(buffer, 0, buffer.length(), true), c.prefix);
        EXPECT_EQ(buffer.point(), 0);
    }
    EmacsBuffer item(std::u16string(u"  12. [ ] text\n"), 0, OrgSettings::defaults());
    EXPECT_EQ(itemBodyColumn(item, 0), 6);
}

TEST(FillParagraph, NeverBreaksBeforeWhatWouldStartAnElement) {
    struct Case {
        const char16_t* before;
        const char16_t* after;
    };
    const Case cases[] = {
        // The break at column 20 would start a line with "- ".
        {u"|aaaa bbbb cccc ddd - eeee\n", u"|aaaa bbbb cccc\nddd - eeee\n"},
        {u"|aaaa bbbb cccc ddd # eeee\n", u"|aaaa bbbb cccc\nddd # eeee\n"},
        {u"|aaaa bbbb cccc ddd [fn:1] eeee\n", u"|aaaa bbbb cccc\nddd [fn:1] eeee\n"},
        // Nor inside a timestamp.
        {u"|aaaa bbbb <2024-03-05 Tue> cc\n", u"|aaaa bbbb\n<2024-03-05 Tue> cc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.before));
        EXPECT_EQ(utf8(fill(c.before, 19)), utf8(c.after));
    }
}

TEST(FillParagraph, SelectionFillsEveryElementBackwards) {
    EXPECT_EQ(utf8(fill(u"|aa\nbb\n\n# cc\n# dd\n\nee\nff|\n")), utf8(u"|aa bb\n\n# cc dd\n\nee ff\n"));
    // The caret of the commit is where `point` was in the text.
    const auto context = makeContext(u"|aa\nbb\n\ncc\ndd|\n", column(20));
    const auto step = FillParagraph(testing::crlfOffset(u"aa\nbb\n\ncc\ndd\n", 8)).run(context);
    EXPECT_EQ(utf8(testing::applyStep(context, step)), utf8(u"aa bb\n\nc|c dd\n"));
}

TEST(FillRegion, OnlyInsideTheRegionAndWithoutRespacing) {
    // The first paragraph lies outside the region; the double space stays.
    const auto context = makeContext(u"aa\nbb\n\n|cc.  dd\nee|\n", column(20));
    const std::u16string_view lf = u"aa\nbb\n\ncc.  dd\nee\n";
    const FillRegion region({testing::crlfOffset(lf, 7), testing::crlfOffset(lf, 17)});
    EXPECT_EQ(utf8(testing::applyStep(context, region.run(context))), utf8(u"aa\nbb\n\n|cc.  dd ee\n"));
    // With `keep`, point stays on its character.
    const auto kept = makeContext(u"one two three four five six|\n", column(10));
    EXPECT_EQ(utf8(testing::applyStep(kept, FillRegion({0, 27}, 10).run(kept))),
              utf8(u"one two\nth|ree four\nfive six\n"));
    // Without it, the caret lands on the first non-blank of the last line.
    EXPECT_EQ(utf8(testing::applyStep(kept, FillRegion({0, 28}).run(kept))),
              utf8(u"one two\nthree four\n|five six\n"));
}

TEST(AutoFillSpace, BreaksPastTheFillColumn) {
    struct Case {
        const char16_t* before;
        const char16_t* after;
    };
    const AutoFillSpace command;
    const Case cases[] = {
        {u"one two|", u"one two |"},
        {u"one two three four five|", u"one two three four\nfive |"},
        {u"- one two three four five|", u"- one two three four\n  five |"},
        {u"  # one two three four five|", u"  # one two three\n  # four five |"},
        {u"* heading one two three four five|", u"* heading one two three four five |"},
        {u"abcdefghijklmnopqrstuvwxyz|", u"abcdefghijklmnopqrstuvwxyz |"},
        // The typed space replaces the selection first.
        {u"one two three four five|XXX|six", u"one two three four\nfive |six"},
        // The break point lies before the caret's word.
        {u"one two three four five|six", u"one two three four\nfive |six"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.before));
        const auto context = makeContext(c.before, column(20));
        const auto step = command.run(context);
        ASSERT_TRUE(step.isCommit());
        EXPECT_LE(step.editResult()->edits.size(), 1u);
        EXPECT_TRUE(step.editResult()->effects.empty());
        EXPECT_EQ(utf8(testing::applyStep(context, step)), utf8(c.after));
    }
}

TEST(AutoFillSpace, InATableOnlyTheSpace) {
    const std::u16string text = u"| one two three four five six |\n";
    ContextOptions o = column(20);
    const EditContext context(1, std::make_shared<const std::u16string>(text), testing::parseDocument(text),
                              {TextRange{28, 28}}, testing::fixedNow(), CalendarContext::utc(), {}, {}, o.options);
    const auto step = AutoFillSpace().run(context);
    ASSERT_TRUE(step.isCommit());
    EXPECT_EQ(step.editResult()->edits, (std::vector<TextEdit>{{{28, 28}, u" "}}));
    EXPECT_EQ(step.editResult()->selection, (std::vector<TextRange>{{29, 29}}));
}

TEST(AutoFill, GivesUpWhereABreakWouldLeaveOnlyACommentLeader) {
    EmacsBuffer buffer(std::u16string(u"# abcdefghijklmnopqrstuvwxyz"), 28, OrgSettings::defaults(),
                       [] {
                           auto o = EditingOptions::org();
                           o.fillColumn = 10;
                           return o;
                       }());
    autoFill(buffer);
    EXPECT_EQ(buffer.text(), u"# abcdefghijklmnopqrstuvwxyz");
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

std::vector<std::u16string> words(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string word;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// Every caret position of a varied document: the fill commands always commit
// (a fault inside them would surface as a failed step).
TEST(FillCommands, CommitAtEveryPosition) {
    const std::u16string text =
        u"#+TITLE: t\n* H :tag:\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:A: 1\n:END:\n"
        u"Para \U0001F600 wide \u4E2D\u6587 text with *bold* and [[x][link]]\\\\\nmore\r\n\n"
        u"- item one two three\n  1. [X] nested item four five\n\n"
        u"| a | b |\n#+TBLFM: $2=1\n# c one\n#\n# c two\n"
        u"#+begin_quote\nq one two\n\n#+end_quote\n#+begin_comment\nc1 c2\n\nc3\n#+end_comment\n"
        u"[fn:1] def one two\n** Sub\n\t\ttabbed   line.  End\n\n";
    ContextOptions o;
    o.options.fillColumn = 8;
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t caret = 0; caret <= length; ++caret) {
        SCOPED_TRACE(caret);
        const auto context = EditContext(1, std::make_shared<const std::u16string>(text),
                                         testing::parseDocument(text), {TextRange{caret, caret}},
                                         testing::fixedNow(), CalendarContext::utc(), {}, {}, o.options);
        const auto a = FillParagraph().run(context);
        ASSERT_TRUE(a.isCommit()) << utf8(a.failureMessage() ? *a.failureMessage() : u"");
        // Filling moves words between lines; it never loses or changes one.
        EXPECT_EQ(words(applyEdits(text, a.editResult()->edits)), words(text));
        const auto b = AutoFillSpace().run(context);
        ASSERT_TRUE(b.isCommit()) << utf8(b.failureMessage() ? *b.failureMessage() : u"");
    }
    const auto all = EditContext(1, std::make_shared<const std::u16string>(text), testing::parseDocument(text),
                                 {TextRange{0, length}}, testing::fixedNow(), CalendarContext::utc(), {}, {},
                                 o.options);
    EXPECT_TRUE(FillParagraph().run(all).isCommit());
    EXPECT_TRUE(FillRegion({0, length}).run(all).isCommit());
}

} // namespace
} // namespace quivane
