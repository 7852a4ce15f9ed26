/*
 * Checks the plain-text export by running small Org texts through ASCIIExport::document and
 * comparing the output character by character, blank lines included. One helper exports with
 * default settings and a fixed time; a second runs the same export and turns a refusal into its
 * reason. The expected strings follow from a page 72 columns wide, so their runs of spaces and
 * rule marks are computed widths. Some tests also call the fill, indent and justify functions
 * directly, either to build an expectation or to check them alone.
 */
#include "ExportTesting.h"
#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Unicode.h"
#include "tests/LineEndTesting.h"

using namespace quivane;
using Charset = ASCIIExport::Charset;

namespace {

// Exports the body alone in UTF-8 unless told otherwise. The fixed time keeps the output
// independent of the clock, and the author argument stands for a name from outside the document.
std::u16string ascii(std::u16string_view text, Charset charset = Charset::utf8, bool bodyOnly = true,
                     std::u16string_view author = u"") {
    return ASCIIExport::document(quivane::testing::fixtureText(text), OrgSettings::defaults(), std::nullopt,
                                 std::chrono::system_clock::time_point(std::chrono::seconds(1709647620)),
                                 charset, bodyOnly, author, u"en", true);
}

// Returns the reason of a refused export, or an empty string when the export succeeds, so
// comparing with u"" means "this passes". The exception type is the one declared by the LaTeX
// export; anything else escapes and fails the test.
std::u16string refusal(std::u16string_view text, Charset charset = Charset::utf8, bool bodyOnly = true) {
    try {
        ascii(text, charset, bodyOnly);
    } catch (const LaTeXExport::Unsupported& e) {
        return e.reason();
    }
    return u"";
}

// Builds rules and long lines of an exact length; zero or a negative count gives an empty string.
std::u16string times(std::u16string_view piece, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

} // namespace

TEST(ASCIIExport, RefusalsNameTheConstruct) {
    struct Case {
        std::u16string text, reason;
    };
    // Each row holds one construct and the exact reason expected. The 9223372036854775807 rows sit
    // at the largest signed 64-bit value: one item or line may still carry it, but the next would
    // need a number that does not exist. That also holds when the next line is in a later block
    // continued with +n. The "#intro" row shows that custom ids are matched with case.
    const Case cases[] = {
        {u"#+OPTIONS: e:nil\n", u"#+OPTIONS: e:nil"},
        {u"#+OPTIONS: num:x\n", u"#+OPTIONS: num:x"},
        {u"#+OPTIONS: tex:verbatim\n", u"#+OPTIONS: tex:verbatim"},
        {u"#+BIBLIOGRAPHY: r.bib\n", u"#+BIBLIOGRAPHY"},
        {u"#+CALL: f()\n", u"#+CALL"},
        {u"See <<<radio>>> radio.\n", u"Radio targets"},
        {u"[cite:@key]\n", u"Citations"},
        {u"*************** Task\n", u"Inline tasks"},
        {u"src_sh{ls}\n", u"Inline source blocks"},
        {u"call_f()\n", u"Inline calls"},
        {u"+---+\n| a |\n+---+\n", u"table.el tables"},
        {u"%%(diary-float t 4 2)\n", u"Diary sexps"},
        {u"\u65E5\u672C\n", u"Wide or combining characters"},
        {u"e\u0301\n", u"Wide or combining characters"},
        {u"a\tb\n", u"Tabs outside code"},
        {u"x[fn:1]\n\n[fn:1] Def\n\n| a |\n", u"Footnote definitions of several paragraphs"},
        {u"* H\n:PROPERTIES:\n:UNNUMBERED: t\n:END:\n", u"UNNUMBERED and ALT_TITLE properties"},
        // Refusals met while rendering.
        {u"#+TITLE: a\n#+TITLE:\n", u"Repeated keywords with an empty value"},
        {u"#+TITLE: x[fn::y]\n", u"Footnotes in keywords and captions"},
        {u"* H[fn::x]\n", u"Footnotes in headings"},
        {u"#+BEGIN_SRC c\n\tx\n#+END_SRC\n", u"Tabs in indented code"},
        {u"[[doi:10.1/x]]\n", u"Links of type doi"},
        {u"doi:10.1/x\n", u"Plain links of type doi"},
        {u"[[nowhere]]\n", u"Unable to resolve link: \"nowhere\""},
        {u"[[#intro]]\n* H\n:PROPERTIES:\n:CUSTOM_ID: Intro\n:END:\n", u"Unable to resolve link: \"#intro\""},
        {u"<<tgt>> [[tgt]]\n", u"Links to targets and named elements"},
        {u"[[(nolabel)]]\n", u"Unable to resolve code reference: nolabel"},
        {u"x[fn:nope]\n", u"Definition not found for footnote nope"},
        {u"#+CAPTION: a\n#+CAPTION: b\n| x |\n", u"Several captions"},
        {u"#+CAPTION[s]: a\n| x |\n", u"Short captions"},
        {u"| / | a |\n", u"Tables with special columns or column groups"},
        {u"- \n", u"Empty list items"},
        {u"1. [@b] x\n", u"Alphabetical counters"},
        {u"1. [@9223372036854775807] x\n2. y\n", u"List counters out of range"},
        {u"#+BEGIN_SRC c -n 9223372036854775807\na\nb\n#+END_SRC\n", u"Line numbers out of range"},
        {u"#+BEGIN_SRC c -n 9223372036854775807\na\n#+END_SRC\n#+BEGIN_SRC c +n\nb\n#+END_SRC\n",
         u"Line numbers out of range"},
        {u"#+TOC: tables\n", u"#+TOC: tables"},
        {u"#+BEGIN_QUOTE\n\nx\n#+END_QUOTE\n", u"Blocks opening with a blank line"},
        {u"#+BEGIN_VERSE\n- a\n#+END_VERSE\n", u"Verse blocks with more than text"},
        {u"#+RESULTS:\n: x\n", u"#+RESULTS without a source block"},
    };
    // These rows export the whole document rather than the body alone, so the title block and
    // contents are rendered as well.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text, Charset::utf8, false), c.reason) << utf16ToUtf8(c.text);
    // Construction checks run in a fixed order, and a refused export gives no text.
    EXPECT_EQ(refusal(u"#+OPTIONS: e:nil\n#+CALL: f()\n<<<r>>>\n\u65E5\ta\n"), u"#+OPTIONS: e:nil");
    // From here each input drops the construct that was just refused, which brings out the next
    // check: keywords, then radio targets, then characters. The last input shows that characters
    // are checked before tabs.
    EXPECT_EQ(refusal(u"#+CALL: f()\n<<<r>>>\n\u65E5\ta\n"), u"#+CALL");
    EXPECT_EQ(refusal(u"<<<r>>>\n\u65E5\ta\n"), u"Radio targets");
    EXPECT_EQ(refusal(u"\u65E5\ta\n"), u"Wide or combining characters");
    // This character takes two UTF-16 units, so looking at single units in the range of wide
    // letters would not be enough to find it.
    EXPECT_EQ(refusal(u"\U0001F600\n"), u"Wide or combining characters");
    // A zero-width space takes no column and is refused under the same reason, since widths are
    // counted by character.
    EXPECT_EQ(refusal(u"a\u200Bb\n"), u"Wide or combining characters");
    // Latin letters pass; a combining mark after one, even far into a long
    // line, does not; nor does a wide character after Latin-1 text.
    EXPECT_EQ(refusal(u"Caf\u00E9 na\u00EFve \u00FCber \u00A9 \u00FF\r\nx\n"), u"");
    EXPECT_EQ(refusal(std::u16string(500, u'a') + u" \u00E9t\u00E9 u\u0308\n"), u"Wide or combining characters");
    EXPECT_EQ(refusal(u"\u00FC\u0308\n"), u"Wide or combining characters");
    EXPECT_EQ(refusal(u"\u00E9\u00E9\u65E5\n"), u"Wide or combining characters");
    EXPECT_EQ(refusal(u"Page\n\f\nbreak\n"), u"");
    // The broken link stands in the last section, after text that could be rendered, and the whole
    // export is still refused.
    EXPECT_EQ(refusal(u"Fine text.\n* H\nMore.\n* Late\n[[nowhere]]\n"), u"Unable to resolve link: \"nowhere\"");
    // A target of a megabyte is named by its start.
    const std::u16string huge(1'000'000, u'a');
    // Names are cut to 79 characters plus an ellipsis, 80 in all. The closing quote comes after
    // the ellipsis and is not counted.
    EXPECT_EQ(refusal(u"[[" + huge + u"]]\n"),
              u"Unable to resolve link: \"" + huge.substr(0, 79) + u"\u2026\"");
    EXPECT_EQ(refusal(u"[[(" + huge + u")]]\n"),
              u"Unable to resolve code reference: " + huge.substr(0, 79) + u"\u2026");
    // What passes: a tab in code, an option outside the fixed list, a well-spaced definition.
    EXPECT_EQ(refusal(u"#+OPTIONS: H:2 e:t\n#+BEGIN_SRC c -i\n\tx\n#+END_SRC\nx[fn:1]\n\n[fn:1] Def\n\n\n| a |\n"),
              u"");
}

TEST(ASCIIExport, TitleBlockAndContents) {
    // The title "A Title" has 7 characters and its rule two more, 9. Centred on 72 columns the
    // rule starts after (72 - 9) / 2 = 31 spaces, rounded down. By the same sum the title starts
    // after 32, "Me" after 35 and "2024" after 34.
    const auto rule = [](std::u16string_view mark, int n) { return std::u16string(31, u' ') + times(mark, n); };
    // The part that is the same in both charsets. It stops before the heading's underline because
    // the mark differs.
    const std::u16string tocTail = u"\n1. One\n\n\n1 One\n";
    EXPECT_EQ(ascii(u"#+TITLE: A Title\n#+AUTHOR: Me\n#+DATE: 2024\n* One\n", Charset::utf8, false),
              rule(u"\u2501", 9) + u"\n" + std::u16string(32, u' ') + u"A TITLE\n\n" + std::u16string(35, u' ') +
                  u"Me\n" + rule(u"\u2501", 9) + u"\n\n\n" + std::u16string(34, u' ') +
                  u"2024\n\n\nTable of Contents\n" + times(u"\u2500", 17) + u"\n" + tocTail + times(u"\u2550", 5) +
                  u"\n");
    // Besides using other marks, ASCII puts a blank line between the upper rule and the title,
    // which UTF-8 does not.
    EXPECT_EQ(ascii(u"#+TITLE: A Title\n#+AUTHOR: Me\n#+DATE: 2024\n* One\n", Charset::ascii, false),
              rule(u"_", 9) + u"\n\n" + std::u16string(32, u' ') + u"A TITLE\n\n" + std::u16string(35, u' ') +
                  u"Me\n" + rule(u"_", 9) + u"\n\n\n" + std::u16string(34, u' ') +
                  u"2024\n\n\nTable of Contents\n" + times(u"_", 17) + u"\n" + tocTail + u"=====\n");
    // A title longer than 48 characters is filled to 48 and ruled at 50.
    const auto longTitle = ascii(u"#+TITLE: " + times(u"word ", 12) + u"\n#+OPTIONS: toc:nil\n", Charset::ascii, false);
    // A rule of 50 leaves (72 - 50) / 2 = 11 spaces on the left.
    EXPECT_NE(longTitle.find(std::u16string(11, u' ') + times(u"_", 50) + u"\n"), std::u16string::npos);
    // Without a title, author and date share a line; a date alone is flush right.
    EXPECT_EQ(ascii(u"#+AUTHOR: Me\n#+DATE: Today\n#+OPTIONS: toc:nil\n", Charset::utf8, false),
              u"Me" + std::u16string(65, u' ') + u"Today\n\n\n");
    // 67 spaces and the five letters of "Today" make 72. With "Me" in front, as above, 65 spaces
    // remain.
    EXPECT_EQ(ascii(u"#+DATE: Today\n#+OPTIONS: toc:nil\n", Charset::utf8, false), std::u16string(67, u' ') + u"Today\n\n\n");
    // The document has no author keyword, so the name passed in by the caller is used.
    EXPECT_EQ(ascii(u"#+OPTIONS: toc:nil\n", Charset::utf8, false, u"Ann"), u"Ann\n\n\n");
    // An empty document: nothing with the body alone, the contents title otherwise.
    EXPECT_EQ(ascii(u""), u"");
    EXPECT_EQ(ascii(u"", Charset::ascii, false), u"Table of Contents\n_________________\n\n\n\n\n");
    // Select tags drop the text before the first heading.
    EXPECT_EQ(ascii(u"Intro.\n* A :export:\nx\n* B\ny\n"),
              u"1 A " + std::u16string(60, u' ') + u":export:\n\u2550\u2550\u2550\n\n  x\n");
}

TEST(ASCIIExport, HeadlinesNumbersUnderlinesAndBullets) {
    const std::u16string text = u"* One :tag:\nText.\n** Sub\n*** Deep\n**** Four\n***** Five\n******* Seven\n* Two\n";
    EXPECT_EQ(ascii(text), u"1 One" + std::u16string(62, u' ') + u":tag:\n\u2550\u2550\u2550\u2550\u2550\n\n  Text.\n\n\n"
                           u"1.1 Sub\n" + times(u"\u2500", 7) + u"\n\n1.1.1 Deep\n" + times(u"\u254C", 10) + u"\n\n"
                           u"\u25CA 1.1.1.1 Four\n\n  \u25CA 1.1.1.1.1 Five\n\n    \u25CA 1.1.1.1.1.0.1 Seven\n\n\n"
                           u"2 Two\n\u2550\u2550\u2550\u2550\u2550\n");
    EXPECT_EQ(ascii(text, Charset::ascii), u"1 One" + std::u16string(62, u' ') + u":tag:\n=====\n\n  Text.\n\n\n"
                                           u"1.1 Sub\n~~~~~~~\n\n1.1.1 Deep\n----------\n\n"
                                           u"* 1.1.1.1 Four\n\n  + 1.1.1.1.1 Five\n\n    * 1.1.1.1.1.0.1 Seven\n\n\n"
                                           u"2 Two\n=====\n");
    // Latin-1 has bullet marks of its own, which differ between the first and second bulleted
    // level.
    EXPECT_NE(ascii(text, Charset::latin1).find(u"\u00A7 1.1.1.1 Four\n\n  \u00B6 1.1.1.1.1 Five"), std::u16string::npos);
    // A skipped level counts as 0; the TODO keyword and priority follow the number.
    EXPECT_EQ(ascii(u"#+OPTIONS: pri:t\n* One\n*** TODO [#A] Deep\n"),
              u"1 One\n\u2550\u2550\u2550\u2550\u2550\n\n1.0.1 TODO (#A) Deep\n" + times(u"\u254C", 20) + u"\n");
    // Five underlined levels in UTF-8 when the limit allows; three in the others.
    EXPECT_NE(ascii(u"#+OPTIONS: H:5\n* a\n** b\n*** c\n**** d\n***** e\n").find(u"1.1.1.1.1 e\n" + times(u"\u2508", 11)),
              std::u16string::npos);
    const auto four = ascii(u"#+OPTIONS: H:5\n* a\n** b\n*** c\n**** d\n", Charset::ascii);
    EXPECT_EQ(four.substr(four.size() - 10), u"1.1.1.1 d\n");
    // Numbering and contents options; the shallowest heading is level 1.
    EXPECT_EQ(ascii(u"#+OPTIONS: toc:nil num:1\n* A\n** B\n* C\n", Charset::utf8, false),
              u"1 A\n\u2550\u2550\u2550\n\nB\n\u2500\n\n\n2 C\n\u2550\u2550\u2550\n");
    // The heading has two stars but is the shallowest one, so it gets the underline of level 1.
    EXPECT_EQ(ascii(u"#+OPTIONS: num:nil\n** A\n"), u"A\n\u2550\n");
    // Comparing the position with 0 requires the contents to open the output. C lies below the
    // limit of two levels and is missing from the contents, so the blank lines come right after B.
    EXPECT_EQ(ascii(u"#+OPTIONS: H:2\n* A\n** B\n*** C\n", Charset::utf8, false)
                  .find(u"Table of Contents\n" + times(u"\u2500", 17) + u"\n\n1. A\n.. 1. B\n\n\n1 A"),
              0u);
    // Archived headings show their title only; "Footnotes" headings vanish.
    EXPECT_EQ(ascii(u"* Old :ARCHIVE:\nbody\n** Child\n* Footnotes\n** Gone\n* New\n"),
              u"1 Old" + std::u16string(58, u' ') + u":ARCHIVE:\n\u2550\u2550\u2550\u2550\u2550\n\n\n2 New\n" +
                  times(u"\u2550", 5) + u"\n");
}

TEST(ASCIIExport, TagsEndInColumn72) {
    const auto out = ascii(u"#+OPTIONS: H:2\n* A :x:\n** B :y:\n*** C :z:\n**** D :w:\n" + times(u"* ", 1) +
                               times(u"long ", 14) + u":t:\n",
                           Charset::utf8, false);
    for (const auto line : ExportText::splitLines(out)) {
        // Picks the tagged headings by their last character. With H:2 they include bulleted ones,
        // whose indentation and bullet must be taken off the space before the tags.
        if (line.empty() || line.back() != u':') continue;
        if (line.find(u"long") != std::u16string_view::npos) {
            // Number and title fill 2 + 69 = 71 columns, which leaves no room for the tag. It then
            // follows after a single space and the line runs past 72.
            EXPECT_GT(graphemeCount(line), 72);
            EXPECT_NE(line.find(u"long :t:"), std::u16string_view::npos);
        } else {
            EXPECT_EQ(graphemeCount(line), 72) << utf16ToUtf8(line);
        }
    }
}

TEST(ASCIIExport, FillingAndJustification) {
    const std::u16string words = times(u"word ", 20);
    const std::u16string filled = ascii(words + u"\n* H\n" + words + u"\n");
    // Text below a heading is indented by 2, so it is filled to 70 and its lines still end by
    // column 72.
    EXPECT_EQ(filled, ASCIIText::fill(words, 72) + u"\n\n\n1 H\n\u2550\u2550\u2550\n\n" +
                          ASCIIText::indent(ASCIIText::fill(words, 70), 2) + u"\n");
    // Lines of a paragraph are joined, with two spaces after a full stop; the double backslash
    // forces a line break that filling must keep.
    EXPECT_EQ(ascii(u"One.\nTwo\\\\\nThree\n"), u"One.  Two\nThree\n");
    // Leading space is written with tabs of eight columns. Three tabs and 7 spaces give 31, which
    // is (72 - 10) / 2 for the centred line; eight tabs and 3 spaces give 67, which is 72 - 5 for
    // the right one. Only the upper-case JUSTIFYRIGHT moves its text.
    EXPECT_EQ(ascii(u"#+BEGIN_CENTER\nshort line\n#+END_CENTER\n\n#+BEGIN_JUSTIFYRIGHT\nright\n#+END_JUSTIFYRIGHT\n"
                    u"\n#+begin_justifyright\nleft\n#+end_justifyright\n\n#+BEGIN_QUOTE\nquoted\n#+END_QUOTE\n"),
              u"\t\t\t       short line\n\n\t\t\t\t\t\t\t\t   right\n\nleft\n\n      quoted\n");
    // The block moves as one piece, by the room its longest line leaves. "  c" is 3 wide, so both
    // lines shift by 6 - 3 = 3 and keep their relative indentation.
    EXPECT_EQ(ASCIIRenderer::justifyBlock(u"ab\n  c", {6, ASCIIRenderer::Justify::right}), u"   ab\n     c");
    EXPECT_EQ(ASCIIRenderer::justifyBlock(u"abcdef", {6, ASCIIRenderer::Justify::center}), u"abcdef");
    // One spare column halves to 0, so nothing moves.
    EXPECT_EQ(ASCIIRenderer::justifyBlock(u"abcde", {6, ASCIIRenderer::Justify::center}), u"abcde");
    EXPECT_EQ(ASCIIRenderer::spaced(u"x\n \n"), u"x\n\n\n");
    // A comment line leaves no text but still separates the paragraphs around it.
    EXPECT_EQ(ascii(u"Para one\n# comment\nPara two\n"), u"Para one\n\nPara two\n");
    // A rule narrower than the page is centred: (72 - 20) / 2 = 26 spaces.
    EXPECT_EQ(ascii(u"-----\n#+ATTR_ASCII: :width 20\n-----\n"),
              times(u"\u2015", 72) + u"\n" + std::u16string(26, u' ') + times(u"\u2015", 20) + u"\n");
}

TEST(ASCIIExport, ListsAndCheckboxes) {
    EXPECT_EQ(ascii(u"- [X] done\n- [ ] open\n- [-] half\n+ plus\n"),
              u"\u2022 \u2611 done\n\u2022 \u2610 open\n\u2022 \u2612 half\n\u2043 plus\n");
    EXPECT_EQ(ascii(u"- [X] done\n- [ ] open\n- [-] half\n", Charset::ascii), u"- [X] done\n- [ ] open\n- [-] half\n");
    // A counter such as [@5] sets the number of its item, and the following items count on from
    // there, whatever the source says.
    EXPECT_EQ(ascii(u"1. a\n2. [@5] b\n3. c\n"), u"1. a\n5. b\n6. c\n");
    // In a description list the checkbox stands before the term without a bullet, and the text
    // goes on its own line, six columns in.
    EXPECT_EQ(ascii(u"- [X] term :: text\n- other :: more\n"), u"\u2611 term\n      text\nother\n      more\n");
    EXPECT_EQ(ascii(u"- a\n  - nested\n\n- b\n"), u"\u2022 a\n  \u2022 nested\n\n\u2022 b\n");
    // An item holding only a block is not empty. The bullet keeps its line and the block starts
    // below it, indented to the item's text.
    EXPECT_EQ(ascii(u"- \n  #+BEGIN_EXAMPLE\n  x\n  #+END_EXAMPLE\n"),
              u"\u2022 \n  \u250C\u2500\u2500\u2500\u2500\n  \u2502 x\n  \u2514\u2500\u2500\u2500\u2500\n");
    // The item text is filled to 72 - 2 = 70 and indented by 2. The substr call removes that
    // indentation from the first line, where the bullet and its space take its place.
    EXPECT_EQ(ascii(u"- " + times(u"word ", 16) + u"\n"),
              u"\u2022 " + ASCIIText::indent(ASCIIText::fill(times(u"word ", 16), 70), 2).substr(2) + u"\n");
}

TEST(ASCIIExport, Listings) {
    // The label is taken out of the code and shown behind it as "(x)", and a link to it reads as
    // the bare label.
    EXPECT_EQ(ascii(u"#+CAPTION: Code\n#+BEGIN_SRC c -n\nint x; (ref:x)\n#+END_SRC\n\nSee [[(x)]].\n"),
              u"\u250C\u2500\u2500\u2500\u2500\n\u2502 1  int x;      (x)\n\u2514\u2500\u2500\u2500\u2500\n"
              u"Listing 1: Code\n\nSee x.\n");
    // With -r the label is dropped from the listing, so a link has to name the line instead: "(x)"
    // inside the description becomes 1.
    EXPECT_EQ(ascii(u"#+BEGIN_SRC c -n -r\nint x; (ref:x)\n#+END_SRC\n[[(x)][line (x)]]\n", Charset::ascii),
              u",----\n| 1  int x;\n`----\nline 1\n");
    // Numbers are padded to the widest one in the block, hence " 8" beside "10". The +n block
    // continues after the last number, at 11.
    EXPECT_EQ(ascii(u"#+BEGIN_SRC sh -n 8\na\nb\nc\n#+END_SRC\n#+BEGIN_SRC sh +n\nd\n#+END_SRC\n"),
              u"\u250C\u2500\u2500\u2500\u2500\n\u2502  8  a\n\u2502  9  b\n\u2502 10  c\n\u2514\u2500\u2500\u2500\u2500\n"
              u"\u250C\u2500\u2500\u2500\u2500\n\u2502 11  d\n\u2514\u2500\u2500\u2500\u2500\n");
    // The comma that protects a leading star is removed, and so are the two columns both lines
    // share; "y" keeps its other two.
    EXPECT_EQ(ascii(u"#+BEGIN_EXAMPLE\n  ,* x\n    y\n#+END_EXAMPLE\n", Charset::latin1), u",----\n| * x\n|   y\n`----\n");
    // A tab still indenting a line of code once the common indentation is
    // off becomes spaces up to the next multiple of eight; an example's stays.
    EXPECT_EQ(ascii(u"#+BEGIN_SRC c\nx\n \ty\n#+END_SRC\n", Charset::ascii), u",----\n| x\n|         y\n`----\n");
    EXPECT_EQ(ascii(u"#+BEGIN_EXAMPLE\nx\n\ty\n#+END_EXAMPLE\n", Charset::ascii), u",----\n| x\n| \ty\n`----\n");
    // Header arguments set outside the begin line decide as well.
    EXPECT_EQ(ascii(u"#+PROPERTY: header-args :exports none\n#+BEGIN_SRC sh\necho\n#+END_SRC\nText.\n"), u"Text.\n");
    EXPECT_EQ(ascii(u"#+BEGIN_SRC sh :exports none\necho\n#+END_SRC\nText.\n"), u"Text.\n");
    // The hidden block leaves no blank line behind, and an export block for ascii is copied with
    // its leading space.
    EXPECT_EQ(ascii(u"#+BEGIN_SRC c :exports none\nx\n#+END_SRC\n#+BEGIN_EXPORT ascii\n raw\n#+END_EXPORT\n"),
              u" raw\n");
    // Verse lines are not joined, and "red" stays two columns to the right of "Roses". The blank
    // line carries no indentation.
    EXPECT_EQ(ascii(u"#+BEGIN_VERSE\n  Roses\n    red\n\n  end\n#+END_VERSE\n"),
              u"      Roses\n        red\n\n      end\n");
}

TEST(ASCIIExport, TablesPerCharset) {
    const std::u16string table = u"| a | b |\n|---+---|\n| 1 | 2 |\n";
    // Each column is one character wide plus a blank on either side, so two columns need a rule of
    // 6. Only UTF-8 adds rules above and below the table.
    EXPECT_EQ(ascii(table, Charset::ascii), u" a  b \n------\n 1  2 \n");
    EXPECT_EQ(ascii(table, Charset::latin1), u" a  b \n------\n 1  2 \n");
    EXPECT_EQ(ascii(table), times(u"\u2501", 6) + u"\n a  b \n" + times(u"\u2500", 6) + u"\n 1  2 \n" +
                                times(u"\u2501", 6) + u"\n");
    // Cookies: the first width wins, the last letter; two rules make one.
    EXPECT_EQ(ascii(u"| <r> | <5> |\n| x | 1 |\n|---+---|\n|---+---|\n| yy | 22 |\n", Charset::ascii),
              u"  x      1 \n-----------\n yy     22 \n");
    // Width 3 comes from the first cookie and right alignment from the last one: a blank, "x"
    // padded to 3 and a blank. Rows made only of cookies are not printed.
    EXPECT_EQ(ascii(u"| <l3> |\n| <r6> |\n| x |\n", Charset::ascii), u"   x \n");
    // Numbers: an empty cell after a number counts with it.
    EXPECT_EQ(ascii(u"| 1 |\n|   |\n| 22 |\n| x |\n", Charset::ascii), u"  1 \n    \n 22 \n  x \n");
    // The table without a caption takes no number, so the third table is called Table 2.
    EXPECT_EQ(ascii(u"#+CAPTION: First\n| a |\n\n| b |\n\n#+CAPTION: Second\n| c |\n", Charset::ascii),
              u" a \nTable 1: First\n\n b \n\n c \nTable 2: Second\n");
}

TEST(ASCIIExport, LinkNotesAndFootnotes) {
    // A described link shows its label in brackets and gets a note after the section's text. The
    // note appears once although the link is used twice, and the plain link needs none.
    EXPECT_EQ(ascii(u"Plain https://x.org/a and [[https://x.org/a][A]] twice [[https://x.org/a][A]].\n"),
              u"Plain <https://x.org/a> and [A] twice [A].\n\n\n[A] <https://x.org/a>\n");
    // In the title block a link carries its target and makes no list.
    EXPECT_NE(ascii(u"#+TITLE: [[https://x.org][Site]]\n#+OPTIONS: toc:nil\n", Charset::ascii, false)
                  .find(u"[SITE] (<HTTPS://X.ORG>)\n"),
              std::u16string::npos);
    // Without a description the link turns into the section number, which needs no note. With one,
    // the note points to the section.
    EXPECT_EQ(ascii(u"See [[*Two][there]] and [[*Two]] and [[*Three]].\n* Two\n** Three\n", Charset::utf8),
              u"See [there] and 1 and 1.1.\n\n\n[there] See section 1\n\n\n1 Two\n\u2550\u2550\u2550\u2550\u2550\n\n"
              u"1.1 Three\n" + times(u"\u2500", 9) + u"\n");
    // Without numbers there is nothing to cite, so the link shows the heading's title.
    EXPECT_EQ(ascii(u"#+OPTIONS: num:nil\n[[*Two /it/]]\n* Two /it/\n"), u"Two /it/\n\n\nTwo /it/\n" + times(u"\u2550", 8) + u"\n");
    // Notes are numbered by first reference, and the second use of "a" repeats 1. An inline note
    // takes its number in the same sequence, and the definitions move to the end of the document.
    EXPECT_EQ(ascii(u"Text[fn:a] and[fn::inline] again[fn:a].\n\n[fn:a] The /note/.\n\n\n* H\n"),
              u"Text[1] and[2] again[1].\n\n\n1 H\n\u2550\u2550\u2550\n\n\n\nFootnotes\n" + times(u"\u2500", 9) +
                  u"\n\n[1] The /note/.\n\n[2] inline\n");
    // A long definition under a deep heading fills to the width of its section.
    const auto deep = ascii(u"* A\n** B\n*** C\n**** D\nx[fn:d]\n\n[fn:d] " + times(u"word ", 14) + u"\n", Charset::ascii);
    // The label counts towards the width. The fourteen words alone are 69 wide and would fit in
    // 70, but "[1] " makes it 73, so the last word wraps.
    EXPECT_NE(deep.find(u"[1] " + ASCIIText::fill(u"[1] " + times(u"word ", 14), 70).substr(4)), std::u16string::npos);
    // ASCII leaves dashes and periods as typed and spells an entity as a word. The soft hyphen
    // marker vanishes.
    EXPECT_EQ(ascii(u"a -- b --- c... \\alpha \\-x\n", Charset::ascii), u"a -- b --- c... alpha x\n");
    EXPECT_EQ(ascii(u"a -- b --- c... \\alpha =v=\n"), u"a \u2013 b \u2014 c\u2026 \u03B1 `v'\n");
}

TEST(ASCIIExport, SpecialStringsReadRunsOfDashesAndPeriodsInThrees) {
    // A soft hyphen goes before the dashes around it are read.
    const struct {
        // A run is read from the left in threes, and the remainder decides its tail. Four dashes
        // give an em dash and a plain one; five give an em dash and an en dash. Periods pair up
        // with nothing shorter than three, so a fourth one stays.
        std::u16string_view text, utf8;
    } cases[] = {
        {u"a----b", u"a\u2014-b"},     {u"a-----b", u"a\u2014\u2013b"}, {u"a------b", u"a\u2014\u2014b"},
        {u"x-\\--y", u"x\u2013y"},    {u"wait....", u"wait\u2026."},  {u"so......", u"so\u2026\u2026"},
        {u"p--.--q", u"p\u2013.\u2013q"}, {u"a.-.b", u"a.-.b"},
        // Single dashes and pairs of periods are left as they are before and
        // after a run that is read; a run may start at any unit.
        {u"one.. two - three ------ four... five", u"one.. two - three \u2014\u2014 four\u2026 five"},
        {u"abcdefg--h", u"abcdefg\u2013h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ascii(std::u16string(c.text) + u"\n"), std::u16string(c.utf8) + u"\n") << utf16ToUtf8(c.text);
    // Latin-1 keeps the runs as typed, yet the soft hyphen is still removed.
    EXPECT_EQ(ascii(u"a\\-b----c...\n", Charset::latin1), u"ab----c...\n");
}

TEST(ASCIIExport, DeepNestingIsRefusedNotOverflowed) {
    std::u16string text;
    // Special blocks of distinct names nest without end in the source.
    for (int i = 0; i < 300; ++i) text += u"#+begin_b" + ExportText::decimal(i) + u"\n";
    text += u"x\n";
    // The end lines come in reverse order, so each block closes inside the one around it.
    for (int i = 299; i >= 0; --i) text += u"#+end_b" + ExportText::decimal(i) + u"\n";
    EXPECT_EQ(refusal(text), u"Nesting too deep to export");
    // The smallest signed 64-bit value as heading limit must not upset the level arithmetic; the
    // export simply passes.
    EXPECT_EQ(refusal(u"#+OPTIONS: H:-9223372036854775808\n* a\n** b\n"), u"");
    // Alternating emphasis markers nest as deep as the line is long.
    std::u16string markup;
    for (int i = 0; i < 50000; ++i) markup += u"*/";
    markup += u"x";
    for (int i = 0; i < 50000; ++i) markup += u"/*";
    // One hundred thousand markers on a line are accepted, unlike the nested blocks above, so
    // depth of markup alone must neither overflow the stack nor cause a refusal.
    EXPECT_EQ(refusal(markup + u"\n"), u"");
}

TEST(ASCIIExport, CRLFFilesExportAsTheirLFForm) {
    const std::u16string text = u"#+TITLE: T\n* One\nFirst line.\nSecond line.\n\n- a\n- b\n";
    std::u16string crlf;
    // Puts a CR before each LF, so both inputs differ in nothing but their line ends.
    for (const char16_t c : text) crlf += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
    EXPECT_EQ(ascii(crlf, Charset::ascii, false), ascii(text, Charset::ascii, false));
}

TEST(ASCIIExport, KeywordsAndDrawers) {
    // The exporter's own keyword is copied as it stands, stars included, and the one meant for
    // HTML is dropped.
    EXPECT_EQ(ascii(u"#+ASCII: raw *text*\n#+HTML: <b>\n"), u"raw *text*\n");
    // The keyword places contents in the body even though no title block is asked for. Its depth
    // of 1 leaves B out of the list, but B is still exported as a section.
    EXPECT_EQ(ascii(u"#+TOC: headlines 1\n* A\n** B\n"),
              u"Table of Contents\n" + times(u"\u2500", 17) + u"\n\n1. A\n\n\n1 A\n\u2550\u2550\u2550\n\n1.1 B\n" +
                  times(u"\u2500", 5) + u"\n");
    EXPECT_EQ(refusal(u"#+TOC: headlines local\n"), u"#+TOC: headlines local");
    // Properties and logbook are left out, whereas the content of any other drawer, such as NOTES
    // here, is kept without its markers.
    EXPECT_EQ(ascii(u"* H\n:PROPERTIES:\n:ID: x\n:END:\n:LOGBOOK:\n- note\n:END:\n:NOTES:\nkept\n:END:\n"),
              u"1 H\n\u2550\u2550\u2550\n\n  kept\n");
    // Only the colon and one blank after it are markup, so "width" keeps two of its three spaces.
    EXPECT_EQ(ascii(u": fixed\n:   width\n", Charset::ascii), u",----\n| fixed\n|   width\n`----\n");
}
