/*
 * Checks plain-text export by comparing exact strings, so a change in spacing, rules or box
 * characters shows up as a failure. The static helpers of ASCIIText, such as fill and timestamp,
 * are called directly on short inputs. Elements go through render, which passes Org text and a
 * width to nested on a renderer from plain. Tests that need other options copy
 * ExportOptions::org(), change one field and build their own renderer.
 */
#include "ExportTesting.h"
#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Parser.h"

using namespace quivane;

namespace {

// The map goes from a heading's title to its section number. Left empty, it gives links to
// headings no number to print.
ASCIIText plain(std::map<std::u16string, std::u16string> numbers = {}) {
    return ASCIIText(ExportOptions::org(), std::move(numbers));
}

// The document's top-level elements rendered as one run.
std::u16string render(std::u16string_view text, std::int64_t width = 72, const ASCIIText& renderer = plain()) {
    return renderer.nested(text, width);
}

} // namespace

// A line end after a sentence becomes two spaces, while a single space typed there stays single
// and is not a place to break. So "Dr. Smith" stays on one line at width 8 although it takes 9
// columns.
TEST(ASCIIText, FillTable) {
    struct Case {
        std::u16string text;
        std::int64_t width;
        std::u16string filled;
    };
    // Continuation lines repeat a quote prefix but only hang under a list marker: two spaces under
    // "- ", one under a leading star. Trailing blank lines are dropped, yet a text of blanks alone
    // comes back unchanged.
    const Case cases[] = {
        {u"The quick brown fox jumps", 10, u"The quick\nbrown fox\njumps"},
        {u"see Dr. Smith now", 8, u"see\nDr. Smith\nnow"},
        {u"One.  Two", 72, u"One.  Two"},
        {u"One. Two", 72, u"One. Two"},
        {u"One.\nTwo", 72, u"One.  Two"},
        // Runs of blanks become one space, or two after a sentence, wherever
        // they stand in a line.
        {u"x   y.   z  w", 72, u"x y.  z w"},
        {u"aa  bb cc   dd ee", 8, u"aa bb cc\ndd ee"},
        {u"(see below.)\nNext", 72, u"(see below.)  Next"},
        {u"Wait\u2026\nNext", 72, u"Wait\u2026 Next"},
        {u"a\u0001b", 72, u"a\nb"},
        {u"> quoted text that is long\n> more", 12, u"> quoted\n> text that\n> is long\n> more"},
        {u"- item text that runs on", 12, u"- item text\n  that runs\n  on"},
        {u"*bold* text that runs on", 12, u"*bold* text\n that runs\n on"},
        {u"  two spaces keep on", 10, u"  two\n  spaces\n  keep on"},
        {u"  a\n b", 72, u"  a b"},
        {u"   ", 72, u"   "},
        {u"", 72, u""},
        {u"Trailing\n\n  \n", 72, u"Trailing"},
        {u"tab\tinside", 72, u"tab inside"},
        {u"\u00E9t\u00E9 caf\u00E9 na\u00EFve", 9, u"\u00E9t\u00E9 caf\u00E9\nna\u00EFve"},
        {u"e\u0301t\u00E9 caf\u00E9 na\u00EFve", 9, u"e\u0301t\u00E9 caf\u00E9\nna\u00EFve"},
        // Wide characters take two columns, wherever they stand in the text.
        {u"abcdefghij \u65E5\u672C", 13, u"abcdefghij\n\u65E5\u672C"},
        {u"\u65E5\u672C\u8A9E \u65E5\u672C\u8A9E \u65E5\u672C\u8A9E", 13,
         u"\u65E5\u672C\u8A9E \u65E5\u672C\u8A9E\n\u65E5\u672C\u8A9E"},
    };
    for (const auto& c : cases) EXPECT_EQ(ASCIIText::fill(c.text, c.width), c.filled) << utf16ToUtf8(c.text);
}

TEST(ASCIIText, IndentationHelpers) {
    // Lines that are empty or blank get no added indentation.
    EXPECT_EQ(ASCIIText::indent(u"a\n\n  \nb", 2), u"  a\n\n  \n  b");
    // Only the indentation shared by the lines goes: with 4 and 2 spaces, 2 are removed from each.
    // A tab and a space share nothing, so the next case is unchanged.
    EXPECT_EQ(ASCIIText::removeIndentation(u"    a\n  b"), u"  a\nb");
    EXPECT_EQ(ASCIIText::removeIndentation(u"    a\n\tb"), u"    a\n\tb");
    // Trailing blank space shrinks to exactly one newline, and empty text gains one.
    EXPECT_EQ(ASCIIText::normalized(u"x \n\t\n"), u"x\n");
    EXPECT_EQ(ASCIIText::normalized(u""), u"\n");
    // Counts the newlines from the first offset up to, but not including, the second: offsets 1, 2
    // and 3 here. A reversed range gives 0, and an end past the text is cut to its length.
    EXPECT_EQ(ASCIIText::blankLines(u"a\n\n\nb", 1, 4), 3);
    EXPECT_EQ(ASCIIText::blankLines(u"a\n\n\nb", 4, 1), 0);
    EXPECT_EQ(ASCIIText::blankLines(u"a\n", 0, 99), 1);
    EXPECT_EQ(ASCIIText::fillPrefix({u"> a", u"> b"}), u"> ");
    EXPECT_EQ(ASCIIText::fillPrefix({u"# a", u"> b"}), u"");
    // The result is a length to delete: two blanks plus the two units of the prefix make 4.
    // Without the prefix only the leading blanks count.
    EXPECT_EQ(ASCIIText::deletedPrefix(u"  > x", u"> "), 4);
    EXPECT_EQ(ASCIIText::deletedPrefix(u"  x", u"> "), 2);
    // Prefixes count characters, not units: a mark on a prefix character
    // makes it another character, and text after the prefix may be any.
    EXPECT_EQ(ASCIIText::fillPrefix({u">\u0301 a", u">\u0301 b"}), u"");
    EXPECT_EQ(ASCIIText::fillPrefix({u"> \u00E9t\u00E9", u"> e\u0301"}), u"> ");
    EXPECT_EQ(ASCIIText::deletedPrefix(u" \u0301> x", u"> "), 0);
    EXPECT_EQ(ASCIIText::deletedPrefix(u"  >\u0301 x", u"> "), 2);
    EXPECT_EQ(ASCIIText::deletedPrefix(u"  > e\u0301", u"> "), 4);
}

TEST(ASCIIText, ElementsAndBlankLines) {
    EXPECT_EQ(render(u"One\n\n\nTwo\n"), u"One\n\n\nTwo\n");
    // A skipped element leaves no blank lines of its own.
    EXPECT_EQ(render(u"One\n\n#+TITLE: x\n\nTwo\n"), u"One\n\nTwo\n");
    EXPECT_EQ(render(u"#+ascii:   value  \n"), u"value\n");
    std::u16string rule;
    // A horizontal rule fills the width given to the renderer, so 72 columns need 72 characters.
    // At width 0 not even a newline is written.
    for (int i = 0; i < 72; ++i) rule += u"\u2015";
    EXPECT_EQ(render(u"-----\n", 72), rule + u"\n");
    EXPECT_EQ(render(u"-----\n", 0), u"");
    EXPECT_EQ(render(u": a\n:\n:   b\n"), u"\u250C\u2500\u2500\u2500\u2500\n\u2502 a\n\u2502 \n\u2502   b\n\u2514\u2500\u2500\u2500\u2500\n");
    // The logbook drawer is left out whole, while another drawer loses only its begin and end
    // lines.
    EXPECT_EQ(render(u":logbook:\n- x\n:END:\nText\n"), u"Text\n");
    EXPECT_EQ(render(u":NOTES:\nInside\n:END:\n"), u"Inside\n");
    EXPECT_EQ(ASCIIText::box(u""), u"\u250C\u2500\u2500\u2500\u2500\n\u2502 \n\u2514\u2500\u2500\u2500\u2500");
}

TEST(ASCIIText, Blocks) {
    const std::u16string top = u"\u250C\u2500\u2500\u2500\u2500\n", bottom = u"\u2514\u2500\u2500\u2500\u2500\n";
    // The comma that keeps a star from starting a heading inside a block is removed on output.
    EXPECT_EQ(render(u"#+begin_src text\n,* not a heading\n#+end_src\n"), top + u"\u2502 * not a heading\n" + bottom);
    EXPECT_EQ(render(u"#+begin_src text\n#+end_src\nAfter\n"), u"After\n");
    const std::u16string words = u"word word word word word word word word word word word word word word";
    // The quote is indented by 6 and filled to 60 columns, which is 72 less 6 on either side.
    // Twelve words take 12 * 4 + 11 = 59 columns, so the newline from fill sits at offset 59,
    // where replace adds the second line's indentation. The escaped heading line adds nothing to
    // the expected text.
    const auto quoted = render(u"#+begin_quote\n" + words + u"\n,* Heading inside\n#+end_quote\n");
    EXPECT_EQ(quoted, u"      " + ASCIIText::fill(words, 60).replace(59, 1, u"\n      ") + u"\n");
    EXPECT_EQ(render(u"#+begin_export html\n<b>x</b>\n#+end_export\n"), u"");
    // Shared indentation is removed, but the blanks inside the line stay, as raw text is not
    // filled.
    EXPECT_EQ(render(u"#+begin_export ascii\n  raw   text\n#+end_export\n"), u"raw   text\n");
    EXPECT_EQ(render(u"#+begin_center\nshort\n#+end_center\n"), u"short\n");
    EXPECT_EQ(render(u"#+begin_comment\nx\n#+end_comment\n"), u"");
    // Verse keeps its line breaks and blank line, with its own indentation replaced by the block's
    // six columns.
    EXPECT_EQ(render(u"#+begin_verse\n  Roses are red\n  violets blue\n\n  end\n#+end_verse\n"),
              u"      Roses are red\n      violets blue\n\n      end\n");
}

TEST(ASCIIText, InlineObjects) {
    auto para = [](std::u16string_view text, const ASCIIText& r = plain()) { return render(text, 72, r); };
    EXPECT_EQ(para(u"*bold* /it/ _u_ +s+ =v= ~c~\n"), u"*bold* /it/ _u_ +s+ `v' `c'\n");
    EXPECT_EQ(para(u"a -- b --- c... d\n"), u"a \u2013 b \u2014 c\u2026 d\n");
    auto options = ExportOptions::org();
    options.specialStrings = false;
    EXPECT_EQ(para(u"a -- b\n", ASCIIText(options, {})), u"a -- b\n");
    // A described link is followed by its target in parentheses. A blank description counts as
    // none, leaving just the target in angle brackets.
    EXPECT_EQ(para(u"[[file:/tmp/a.txt][Site]] [[file:/tmp/a.txt]] [[https://x.org][ ]]\n"),
              u"[Site] (<file:/tmp/a.txt>) <file:/tmp/a.txt> <https://x.org>\n");
    // "Intro" is in the map, so its link prints 2.1, or refers to that section after a
    // description. "Other" is not, so its own name is printed.
    const auto numbered = plain({{u"Intro", u"2.1"}});
    EXPECT_EQ(para(u"[[*Intro][see]] [[*Intro]] [[*Other]]\n", numbered), u"[see] (See section 2.1) 2.1 Other\n");
    EXPECT_EQ(para(u"[[./notes.org]] [[~/x]] [[notes.org]] [[(ref)]] [[(ref)][line]]\n"),
              u"<./notes.org> <~/x> notes.org ref line\n");
    EXPECT_EQ(para(u"<file:/tmp/a.txt>\n"), u"<file:/tmp/a.txt>\n");
    EXPECT_EQ(para(u"\\alpha{} \\nosuch x\n"), u"\u03B1 \\nosuch x\n");
    // Snippets for another backend vanish together with one of the spaces around them, and the
    // backend name matches in either case.
    EXPECT_EQ(para(u"@@ascii:text@@ @@html:<b>@@ @@ASCII:more@@ x\n"), u"text more x\n");
    EXPECT_EQ(para(u"Run src_sh{ls -l} now\n"), u"Run `ls -l' now\n");
    EXPECT_EQ(para(u"One\\\\\nTwo\n"), u"One\nTwo\n");
}

TEST(ASCIIText, Timestamps) {
    struct Case {
        std::u16string text, written;
    };
    // The weekday is worked out from the date, so a wrong "Sun" becomes "Tue". Two stamps on the
    // same day merge into one time range, but a range over several days keeps both stamps.
    const Case cases[] = {
        {u"<2024-03-05 10:00>", u"<2024-03-05 Tue 10:00>"},
        {u"[2024-03-05 Sun]", u"[2024-03-05 Tue]"},
        {u"<2024-03-05 Tue 10:00-12:00 +1w>", u"<2024-03-05 Tue 10:00-12:00 +1w>"},
        {u"<2024-03-05 Tue 10:00>--<2024-03-05 Tue 12:00>", u"<2024-03-05 Tue 10:00-12:00>"},
        {u"<2024-03-05 Tue .+1d/3d -2d>", u"<2024-03-05 Tue .+1d/3d -2d>"},
        {u"<2024-03-05 Tue ++1w --2d>", u"<2024-03-05 Tue ++1w --2d>"},
        {u"<2024-03-05 Tue>--<2024-03-07 Thu>", u"<2024-03-05 Tue>--<2024-03-07 Thu>"},
        {u"see <2024-03-05 Tue>", u"see <2024-03-05 Tue>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ASCIIText::timestamp(c.text), c.written) << utf16ToUtf8(c.text);

    // Inside a paragraph the double hyphen of a range becomes an en dash; timestamp itself leaves
    // it alone.
    EXPECT_EQ(render(u"<2024-03-05 Tue>--<2024-03-07 Thu>\n"), u"<2024-03-05 Tue>\u2013<2024-03-07 Thu>\n");
    auto options = ExportOptions::org();
    options.timestamps = u"active";
    const ASCIIText active(options, {});
    // The active setting drops inactive stamps only from a paragraph made up of timestamps. With
    // other words beside it, as in the next case, the stamp stays.
    EXPECT_EQ(render(u"[2024-03-05 Tue] <2024-03-06 Wed>\n", 72, active), u" <2024-03-06 Wed>\n");
    EXPECT_EQ(render(u"Due [2024-03-05 Tue]\n", 72, active), u"Due [2024-03-05 Tue]\n");
    EXPECT_EQ(plain().inlineString(u"  Call *Bob* -- now  "), u"Call *Bob* \u2013 now");
    // The input is read as inline text, so a leading star does not start a heading.
    EXPECT_EQ(plain().inlineString(u"* Heading"), u"* Heading");
}

TEST(ASCIIText, Lists) {
    EXPECT_EQ(render(u"- [X] done\n- [ ] open\n- [-] partial\n"),
              u"\u2022 \u2611 done\n\u2022 \u2610 open\n\u2022 \u2612 partial\n");
    EXPECT_EQ(render(u"+ a\n+ b\n"), u"\u2043 a\n\u2043 b\n");
    EXPECT_EQ(render(u"- a\n\n- b\n"), u"\u2022 a\n\n\u2022 b\n");
    // An item with a term has no bullet, and its text moves to a line of its own indented by 6.
    EXPECT_EQ(render(u"- [X] term :: text\n"), u"\u2611 term\n      text\n");
    EXPECT_EQ(render(u"- term :: text\n"), u"term\n      text\n");
    // Numbers are counted afresh from 1, whatever the source says. Only a [@5] cookie sets the
    // counter, and the items after it go on from there.
    EXPECT_EQ(render(u"1. x\n1. y\n"), u"1. x\n2. y\n");
    EXPECT_EQ(render(u"1. x\n2. [@5] y\n3. z\n"), u"1. x\n5. y\n6. z\n");
    EXPECT_EQ(render(u"3) x\n3) y\n3) z\n"), u"1) x\n2) y\n3) z\n");
    EXPECT_EQ(render(u"- outer\n  - inner\n"), u"\u2022 outer\n  \u2022 inner\n");
    EXPECT_EQ(render(u"-\n  - inner\n"), u"\u2022 \n  \u2022 inner\n");
    // The bullet and its space take 2 of the 14 columns, so the text is filled to 12 and later
    // lines are indented by 2.
    EXPECT_EQ(render(u"- a long item text that wraps", 14), u"\u2022 a long item\n  text that\n  wraps\n");
}

TEST(ASCIIText, Tables) {
    // The returned rule ends in a newline, so tests can join it directly to rows.
    const auto heavy = [](int n) {
        std::u16string r;
        for (int i = 0; i < n; ++i) r += u"\u2501";
        return r + u"\n";
    };
    const auto light = [](int n) {
        std::u16string r;
        for (int i = 0; i < n; ++i) r += u"\u2500";
        return r + u"\n";
    };
    // Each column is its widest cell plus a blank on either side: (4 + 2) + (3 + 2) = 11. The
    // column of numbers is set to the right.
    EXPECT_EQ(render(u"| Name | Qty |\n|------+-----|\n| a | 1 |\n| bb | 22 |\n"),
              heavy(11) + u" Name  Qty \n" + light(11) + u" a       1 \n bb     22 \n" + heavy(11));
    // The cookie row is not written but still counts for widths: (10 + 2) + (3 + 2) = 17, the 3
    // being the length of "<r>".
    EXPECT_EQ(render(u"| <10> | <r> |\n| x | y |\n"), u" x           y   \n" + heavy(17));
    EXPECT_EQ(render(u"| 1 |\n| x |\n|   |\n"), heavy(3) + u" 1 \n x \n   \n" + heavy(3));
    EXPECT_EQ(render(u"| 1 |\n| x |\n| y |\n"), heavy(3) + u" 1 \n x \n y \n" + heavy(3));
    EXPECT_EQ(render(u"|---|\n|---|\n"), u"");
    // The two wide characters take 4 columns, giving (4 + 2) + (1 + 2) = 9.
    EXPECT_EQ(render(u"| \u65E5\u672C | x |\n| a | y |\n"),
              heavy(9) + u" \u65E5\u672C  x \n a     y \n" + heavy(9));
    // A cookie past the cap widens nothing beyond its own text; a closing
    // cookie row draws no rule below.
    EXPECT_EQ(render(u"| x | y |\n| <2000000000> | |\n"), heavy(17) + u" x             y\n");
}

TEST(ASCIIText, DeepNestingIsBounded) {
    std::u16string text;
    // Each level has its own block name, so an end line can close only the block it belongs to.
    for (int i = 0; i < 400; ++i) text += u"#+begin_b" + ExportText::decimal(i) + u"\n";
    text += u"x\n";
    for (int i = 399; i >= 0; --i) text += u"#+end_b" + ExportText::decimal(i) + u"\n";
    // Past the bound the rest is written as its source text.
    EXPECT_NE(render(text).find(u"#+begin_b2"), std::u16string::npos);
}
