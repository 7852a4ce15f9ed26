/*
 * Checks the LaTeX export by feeding it small Org texts and comparing what comes out, either whole
 * or by a telling fragment. Body text comes from latexBody, the preamble from latexDocument, and
 * constructs the exporter turns down go through latexRefusal, which hands back the reason as text.
 * Generated labels are not spelled out: labelOf asks a separate renderer for them, and the
 * expected strings are built around the answer. Two tests step below whole exports, to attribute
 * reading and to the pdflatex character check.
 */
#include "LaTeXTesting.h"

#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Parser/Parser.h"

using namespace quivane;

namespace {

// The label the export gives a key, asked in a fresh export of an empty text.
std::u16string labelOf(std::u16string_view key) {
    // The expected strings rely on a label depending on its key alone. If it came to depend on the
    // document's text or on the order of requests, this empty export would give other labels than
    // the tested one. Keys carry their kind as a prefix, such as name:, target: or fn:.
    LaTeXRenderer r(OrgParser::parse(u"", OrgSettings::defaults()), u"", OrgSettings::defaults(), {}, u"en");
    return r.reference(key);
}

} // namespace

// Covers how a column's letter is chosen, what turns a plain tabular into a float, and which
// tables are refused.
TEST(LaTeXTables, AlignmentRulesAndDecoration) {
    EXPECT_EQ(latexBody(u"| 1 | a |\n"), u"\\begin{center}\n\\begin{tabular}{rl}\n1 & a\\\\\n\\end{tabular}\n\\end{center}\n");
    // A table of rules alone has no cells, so the column specification is empty and just the
    // \hline remains.
    EXPECT_EQ(latexBody(u"|---|\n"), u"\\begin{center}\n\\begin{tabular}{}\n\\hline\n\\end{tabular}\n\\end{center}\n");
    // The bare "|" line leaves nothing in the output, and the blank last cell still gets its "&".
    EXPECT_EQ(latexBody(u"| a | b |\n|---+---|\n| 1 | x |\n|\n| 2 |   |\n"),
              u"\\begin{center}\n\\begin{tabular}{rl}\na & b\\\\\n\\hline\n1 & x\\\\\n2 & \\\\\n\\end{tabular}\n"
              u"\\end{center}\n");
    // A column goes right when at least half of its cells are numbers: "x,1" has one of two. Blank
    // cells count in the total, so "1,x,," has one of four and goes left. NaN, -INF, hexadecimal
    // and "<5" pass as numbers, "50%" does not.
    struct Case {
        std::u16string_view column;
        char16_t letter;
    } columns[] = {{u"1,,2,x", u'r'}, {u"1,x,,", u'l'}, {u"x,1", u'r'}, {u",a,b", u'l'}, {u"NaN,-INF,1.5e3,0x1F", u'r'},
                   {u"<5,x", u'r'}, {u"50%,x", u'l'}};
    for (const auto& c : columns) {
        std::u16string table = u"| ";
        // A comma in the column text starts a new row, so "x,1" becomes the rows "| x |" and "| 1
        // |".
        for (const char16_t ch : c.column) table += ch == u',' ? std::u16string(u" |\n| ") : std::u16string(1, ch);
        table += u" |\n";
        const auto out = latexBody(table);
        EXPECT_NE(out.find(std::u16string(u"{tabular}{") + c.letter + u"}"), std::u16string::npos)
            << utf16ToUtf8(c.column) << "\n"
            << utf16ToUtf8(out);
    }
    // A given :align replaces the computed letters as it stands, and :options lands in the
    // optional argument before it.
    EXPECT_NE(latexBody(u"#+ATTR_LATEX: :align |l|c| :options t\n| a | b |\n").find(u"\\begin{tabular}[t]{|l|c|}"),
              std::u16string::npos);
    EXPECT_NE(latexBody(u"#+ATTR_LATEX: :environment tabularx :width \\textwidth\n| a |\n")
                  .find(u"\\begin{tabularx}{\\textwidth}{l}"),
              std::u16string::npos);
    // Unlike tabularx above, a plain tabular has no width argument, so :width leaves no trace.
    EXPECT_NE(latexBody(u"#+ATTR_LATEX: :width 3cm\n| a |\n").find(u"\\begin{tabular}{l}"), std::u16string::npos);
    // A caption turns the center environment into a floating table. The caption stands above the
    // tabular, carries the label, and has its "&" escaped.
    const auto named = latexBody(u"#+NAME: t1\n#+CAPTION: Sums & more\n| 1 |\n");
    EXPECT_EQ(named, u"\\begin{table}[htbp]\n\\caption{\\label{tab:" + labelOf(u"name:t1") +
                         u"}Sums \\& more}\n\\centering\n\\begin{tabular}{r}\n1\\\\\n\\end{tabular}\n\\end{table}\n");
    // Without a float \caption has nothing to belong to, so the caption becomes \captionof inside
    // center.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :float nil\n#+CAPTION: C\n| 1 |\n"),
              u"\\begin{center}\n\\captionof{table}{C}\n\\begin{tabular}{r}\n1\\\\\n\\end{tabular}\n\\end{center}\n");
    // The braces keep \small from reaching the text after the table; :center nil drops the
    // environment that would otherwise surround it.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :font \\small :center nil\n| 1 |\n"),
              u"{\\small\n\\begin{tabular}{r}\n1\\\\\n\\end{tabular}}\n");
    EXPECT_NE(latexBody(u"#+ATTR_LATEX: :float figure\n| 1 |\n").find(u"\\begin{figure}[htbp]\n\\centering\n"),
              std::u16string::npos);
    // A :caption attribute is written raw, so its \emph survives, and the table's name then yields
    // no \label.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :caption A \\emph{b}\n#+NAME: x\n| 1 |\n"),
              u"\\begin{table}[htbp]\nA \\emph{b}\n\\centering\n\\begin{tabular}{r}\n1\\\\\n\\end{tabular}\n"
              u"\\end{table}\n");
    EXPECT_NE(latexBody(u"| a | b |\n| 1 | 2 | 3 |\n").find(u"{tabular}{rr}\na & b\\\\\n1 & 2 & 3\\\\\n"),
              std::u16string::npos);

    // An empty reason marks a table that must export. These sit beside refused ones that differ
    // slightly: :booktabs nil beside :booktabs t, a lone cookie with ordinary text beside a row of
    // cookies, a blank first column beside one with "#".
    struct Refusal {
        std::u16string_view org, reason;
    } refusals[] = {
        {u"| a[fn:1] |\n\n[fn:1] x\n", u"Footnotes in tables"},
        {u"#+ATTR_LATEX: :environment longtable :booktabs t\n| a |\n", u"#+ATTR_LATEX: :environment longtable"},
        {u"#+ATTR_LATEX: :booktabs t\n| a |\n", u"Booktabs tables"},
        {u"#+ATTR_LATEX: :booktabs nil :mode\n| a |\n", u""},
        {u"| <l> | <r5> |\n| a | b |\n", u"Tables with alignment cookies or special columns"},
        {u"| <l> | x |\n", u""},
        {u"| # | 1 |\n|   | 2 |\n", u"Tables with alignment cookies or special columns"},
        {u"|   | 1 |\n|   | 2 |\n", u""},
        {u"#+ATTR_LATEX: :environment tabu :width 5cm\n| a |\n", u"tabu tables"},
        {u"#+ATTR_LATEX: :environment tabu\n| a |\n", u""},
    };
    for (const auto& c : refusals) EXPECT_EQ(latexRefusal(c.org), c.reason) << utf16ToUtf8(c.org);
    // The message must not carry the whole million characters. It keeps 79 of the target, the "#"
    // and 78 of the x's, and ends with an ellipsis.
    const std::u16string huge(1'000'000, u'x');
    EXPECT_EQ(latexRefusal(u"[[#" + huge + u"]]"),
              u"Unable to resolve link: \"#" + huge.substr(0, 78) + u"\u2026\"");
}

// An attribute has three outcomes: not written, written without a value or as nil, and written
// with a value. Callers need the difference, since ":float nil" turns off a float that a missing
// :float leaves to the defaults.
TEST(LaTeXAffiliated, AttributeReading) {
    LaTeXRenderer::Affiliated a;
    // The stray leading word is skipped, and of the two :width entries the first one, 10cm, wins.
    // The colon in a:b does not begin a new key because it stands inside a word.
    a.attr = {u"word :width 10cm :float nil :center", u":caption \"\" :quoted \"A b\" :url a:b :Width 3cm :width 5cm"};
    EXPECT_EQ(a.attribute(u"width"), LaTeXRenderer::Affiliated::Attribute(u"10cm"));
    // The outer value is present and the inner one is empty; a key that was not written, like
    // height below, gives an empty outer value instead.
    EXPECT_EQ(a.attribute(u"float"), LaTeXRenderer::Affiliated::Attribute(std::optional<std::u16string>()));
    EXPECT_EQ(a.attribute(u"center"), LaTeXRenderer::Affiliated::Attribute(std::optional<std::u16string>()));
    // A pair of quotes with nothing between them reads as an empty string, while quotes around
    // text stay part of the value.
    EXPECT_EQ(a.attribute(u"caption"), LaTeXRenderer::Affiliated::Attribute(u""));
    EXPECT_EQ(a.attribute(u"quoted"), LaTeXRenderer::Affiliated::Attribute(u"\"A b\""));
    EXPECT_EQ(a.attribute(u"url"), LaTeXRenderer::Affiliated::Attribute(u"a:b"));
    EXPECT_FALSE(a.attribute(u"height"));
    EXPECT_FALSE(LaTeXRenderer::Affiliated{}.attribute(u"width"));
}

// Covers verbatim listings with their numbers and labels, then the environments that hold ordinary
// Org content.
TEST(LaTeXBlocks, ListingsAndEnvironments) {
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC python\nx = 1\n#+END_SRC\n"), u"\\begin{verbatim}\nx = 1\n\\end{verbatim}\n");
    // Unlike plain text, LaTeX leaves a tab in code as it is.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c\nx\n \ty\n#+END_SRC\n"), u"\\begin{verbatim}\nx\n \ty\n\\end{verbatim}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC python -n\nx = 1\n#+END_SRC\n\n#+BEGIN_SRC python +n\ny\n#+END_SRC\n"),
              u"\\begin{verbatim}\n1  x = 1\n\\end{verbatim}\n\n\\begin{verbatim}\n2  y\n\\end{verbatim}\n");
    // A continued block counts on from the numbered blocks the export shows:
    // an unnumbered block and a source block not exported add nothing.
    const auto continued = latexBody(u"#+BEGIN_SRC c -n\na\n#+END_SRC\n\n#+BEGIN_EXAMPLE\nb\nc\n#+END_EXAMPLE\n\n"
                                     u"#+BEGIN_SRC c -n :exports none\nz\n#+END_SRC\n\n#+BEGIN_SRC c +n\nd\n#+END_SRC\n");
    // Line a takes number 1 and the lines b, c and z take none, which leaves 2 for d.
    EXPECT_NE(continued.find(u"\n2  d\n"), std::u16string::npos) << utf16ToUtf8(continued);
    std::u16string twelve = u"#+BEGIN_SRC c -n\n";
    for (int i = 0; i < 12; ++i) twelve += u"l\n";
    twelve += u"#+END_SRC\n";
    const auto numbered = latexBody(twelve);
    // Numbers are padded to the width of the largest, so with twelve lines the 9 gets a leading
    // space and the code stays aligned.
    EXPECT_NE(numbered.find(u"\n 9  l\n10  l\n"), std::u16string::npos);
    // Labels: a column six places right of the longest line, gutter included.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c -n -k\nint x;\nf(); (ref:call)\n#+END_SRC\n"),
              u"\\begin{verbatim}\n1  int x;\n2  f();        (call)\n\\end{verbatim}\n");
    // -r takes the label out of the listing altogether, along with the padding before it.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c -n -r\nint x;\nf(); (ref:call)\n#+END_SRC\n"),
              u"\\begin{verbatim}\n1  int x;\n2  f();\n\\end{verbatim}\n");
    // Without numbers there is no gutter to count: 4 characters of code plus 6 spaces.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c -k\nf(); (ref:call)\n#+END_SRC\n"),
              u"\\begin{verbatim}\nf();      (call)\n\\end{verbatim}\n");
    // The indentation the lines share, four spaces here, is removed and the deeper line keeps its
    // extra two. With -i below, all of it stays.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c\n    a\n      b\n#+END_SRC\n"), u"\\begin{verbatim}\na\n  b\n\\end{verbatim}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c -i\n    a\n#+END_SRC\n"), u"\\begin{verbatim}\n    a\n\\end{verbatim}\n");
    // A block holding nothing but blanks leaves no empty verbatim environment behind.
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC c\n  \n#+END_SRC\n"), u"");
    // The listing is not a float, so its caption is a \captionof set below the code, with a label
    // prefixed lst.
    const auto captioned = latexBody(u"#+NAME: l1\n#+CAPTION: Code\n#+BEGIN_SRC c\nx\n#+END_SRC\n");
    EXPECT_EQ(captioned, u"\\begin{verbatim}\nx\n\\end{verbatim}\n\\captionof{figure}{\\label{lst:" +
                             labelOf(u"name:l1") + u"}Code}\n");
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :environment lstlisting\n#+BEGIN_EXAMPLE\nx\n#+END_EXAMPLE\n"),
              u"\\begin{lstlisting}\nx\n\\end{lstlisting}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_QUOTE\nSaid *so*.\n#+END_QUOTE\n"), u"\\begin{quote}\nSaid \\textbf{so}.\n\\end{quote}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_QUOTE\n#+END_QUOTE\n"), u"\\begin{quote}\n\\end{quote}\n");
    // A blank line opening the quote comes out as two empty lines, whereas a comment alone, as
    // below, leaves the environment empty.
    EXPECT_EQ(latexBody(u"#+BEGIN_QUOTE\n\nx\n#+END_QUOTE\n"), u"\\begin{quote}\n\n\nx\n\\end{quote}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_QUOTE\n# c\n#+END_QUOTE\n"), u"\\begin{quote}\n\\end{quote}\n");
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :options [x]\n#+BEGIN_QUOTE\na\n#+END_QUOTE\n"),
              u"\\begin{quote}[x]\na\n\\end{quote}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_CENTER\na\n#+END_CENTER\n"), u"\\begin{center}\na\n\\end{center}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_Warning\na\n#+END_Warning\n"), u"\\begin{Warning}\na\n\\end{Warning}\n");
    // The backend name matches in any case, the shared two spaces of indentation go, and the block
    // meant for HTML is dropped.
    EXPECT_EQ(latexBody(u"#+BEGIN_EXPORT LaTeX\n  \\x\n    \\y\n#+END_EXPORT\n#+BEGIN_EXPORT html\n<b>\n#+END_EXPORT\n"),
              u"\\x\n  \\y\n");
    // Past the shared indentation, "are red" keeps two spaces, written as a space of twice the
    // font's word space because TeX would swallow plain ones. A stanza's last line before a gap
    // takes no \\, and the two blank lines become one.
    EXPECT_EQ(latexBody(u"#+BEGIN_VERSE\n  Roses\n    are red\n\n\n  Violets\n#+END_VERSE\n"),
              u"\\begin{verse}\nRoses\\\\\n\\hspace*{2\\fontdimen2\\font}are red\n\nViolets\\\\\n\\end{verse}\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_COMMENT\nx\n#+END_COMMENT\n"), u"");
    // Verbatim text cannot contain its own closing line, as TeX would end the environment there.
    // That is refused for example blocks, source blocks and fixed-width lines alike, but not when
    // :environment names lstlisting, which ends on a different line.
    struct Refusal {
        std::u16string_view org, reason;
    } refusals[] = {
        {u"#+ATTR_LATEX: :float nil\n#+BEGIN_SRC c\nx\n#+END_SRC\n", u"Floating source blocks"},
        {u"#+BEGIN_QUOTE\n  \nx\n#+END_QUOTE\n", u"A line of spaces opening a quote block"},
        {u"#+ATTR_LATEX: :x y\n#+BEGIN_VERSE\nx\n#+END_VERSE\n", u"#+ATTR_LATEX on verse blocks"},
        {u"#+NAME: n\n#+BEGIN_Warning\nx\n#+END_Warning\n", u"Captioned special blocks"},
        {u"#+BEGIN_QUOTE\n,* H\n#+END_QUOTE\n", u"Headings inside blocks"},
        {u"#+BEGIN_VERSE\n- a\n#+END_VERSE\n", u"Verse blocks with more than text"},
        {u"#+BEGIN_VERSE\n#+END_VERSE\n", u"Verse blocks with more than text"},
        {u"#+BEGIN_QUOTE\n#+BEGIN_SRC c -n\nx\n#+END_SRC\n#+END_QUOTE\n", u"Numbered blocks inside other blocks"},
        {u"#+BEGIN_QUOTE\n#+BEGIN_SRC c\nx\n#+END_SRC\n#+END_QUOTE\n", u""},
        {u"#+BEGIN_SRC c\n  a\n\tb\n#+END_SRC\n", u"Tabs in indented code"},
        {u"#+BEGIN_EXAMPLE\n\\end{verbatim}\n#+END_EXAMPLE\n", u"\\end{verbatim} inside verbatim text"},
        {u"#+BEGIN_SRC c :exports code\n\\end{verbatim}\n#+END_SRC\n", u"\\end{verbatim} inside verbatim text"},
        {u": \\end{verbatim}\n", u"\\end{verbatim} inside verbatim text"},
        {u"#+ATTR_LATEX: :environment lstlisting\n#+BEGIN_EXAMPLE\n\\end{verbatim}\n#+END_EXAMPLE\n", u""},
    };
    for (const auto& c : refusals) EXPECT_EQ(latexRefusal(c.org), c.reason) << utf16ToUtf8(c.org);
}

// Covers the three list environments, what may go into an item's optional argument, and counters.
TEST(LaTeXLists, ItemsCountersAndCheckboxes) {
    EXPECT_EQ(latexBody(u"- a\n- b\n"), u"\\begin{itemize}\n\\item a\n\\item b\n\\end{itemize}\n");
    EXPECT_EQ(latexBody(u"1. a\n2. b\n"), u"\\begin{enumerate}\n\\item a\n\\item b\n\\end{enumerate}\n");
    EXPECT_EQ(latexBody(u"- x :: y\n"), u"\\begin{description}\n\\item[{x}] y\n\\end{description}\n");
    // The checkbox takes the place of the item's label, and a tag shares the brackets with it. The
    // list stays an itemize although its second item has a tag.
    EXPECT_EQ(latexBody(u"- [X] done\n- [-] half :: t\n- [ ] open\n"),
              u"\\begin{itemize}\n\\item[{$\\boxtimes$}] done\n\\item[{$\\boxminus$ half}] t\n"
              u"\\item[{$\\square$}] open\n\\end{itemize}\n");
    // \item raises the counter before printing it, so a start of 5 is set as 4 and a start of 2 as
    // 1. The nested list uses the second level's counter, enumii.
    EXPECT_EQ(latexBody(u"1. [@5] five\n   1. [@2] inner\n"),
              u"\\begin{enumerate}\n\\setcounter{enumi}{4}\n\\item five\n\\begin{enumerate}\n\\setcounter{enumii}{1}\n"
              u"\\item inner\n\\end{enumerate}\n\\end{enumerate}\n");
    // A bracket right after \item would be read as its optional argument; the braces keep it as
    // text.
    EXPECT_EQ(latexBody(u"- [see below] more\n"), u"\\begin{itemize}\n\\item {[}see below] more\n\\end{itemize}\n");
    // The blank line between the items is kept, the one after the last item is not.
    EXPECT_EQ(latexBody(u"- a\n\n- b\n\n"), u"\\begin{itemize}\n\\item a\n\n\\item b\n\\end{itemize}\n");
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :environment compactitem :options [x]\n- a\n"),
              u"\\begin{compactitem}[x]\n\\item a\n\\end{compactitem}\n");
    EXPECT_EQ(latexBody(u"-\n"), u"\\begin{itemize}\n\\item \n\\end{itemize}\n");
    EXPECT_EQ(latexRefusal(u"- [@3] x\n"), u"Counters outside ordered lists");
    EXPECT_EQ(latexRefusal(u"1. [@c] x\n"), u"Alphabetical counters");
    // The start is the largest signed 64-bit number, so line b has no number left. In the next
    // case the first block just fits and the continued one goes over. The Markdown export writes
    // such numbers out instead.
    EXPECT_EQ(latexRefusal(u"#+BEGIN_SRC c -n 9223372036854775807\na\nb\n#+END_SRC\n"), u"Line numbers out of range");
    EXPECT_EQ(latexRefusal(u"#+BEGIN_SRC c -n 9223372036854775807\na\n#+END_SRC\n#+BEGIN_SRC c +n\nb\n#+END_SRC\n"),
              u"Line numbers out of range");
    EXPECT_EQ(latexRefusal(u"- a[fn:1] :: b\n\n[fn:1] n\n"), u"Footnotes in item tags");
    EXPECT_EQ(latexRefusal(u"- a\n  #+NAME: n\n  | 1 |\n"), u"Affiliated keywords in list items");
}

// Covers how a link finds its destination, and what it shows with and without a description.
TEST(LaTeXLinks, ExternalInternalAndRefusals) {
    const auto heading = latexBody(u"* Project plan\n:PROPERTIES:\n:CUSTOM_ID: pp\n:END:\nSee [[#pp]], [[*Project plan][it]].\n");
    const auto h = labelOf(u"heading@0");
    // The custom id and the title lead to the same heading and so to one label. A bare link prints
    // the section's number through \ref; a description becomes the text of \hyperref.
    EXPECT_NE(heading.find(u"See \\ref{sec:" + h + u"}, \\hyperref[sec:" + h + u"]{it}."), std::u16string::npos);
    const auto unnumbered = latexBody(u"#+OPTIONS: num:nil\n* Plan /x/\n[[Plan /x/]]\n");
    // Skips the 11 characters of "\label{sec:" and takes the next ten, so this holds only while
    // labels are ten characters long.
    const auto label = unnumbered.substr(unnumbered.find(u"\\label{sec:") + 11, 10);
    // An unnumbered heading offers \ref no number to print, so the bare link shows the heading's
    // title, markup included.
    EXPECT_NE(unnumbered.find(u"\n\\hyperref[sec:" + label + u"]{Plan \\emph{x}}\n"), std::u16string::npos);
    EXPECT_EQ(latexBody(u"[[https://a.org/a_b%#c]] [[https://x.org][X_]]"),
              u"\\url{https://a.org/a\\_b\\%\\#c} \\href{https://x.org}{X\\_}\n");
    EXPECT_EQ(latexBody(u"[[./notes.txt]] [[/abs/f.txt]] [[file:a.txt::*H]] [[elisp:(foo)]]"),
              u"\\url{./notes.txt} \\url{file:///abs/f.txt} \\url{a.txt} \\url{elisp:(foo)}\n");
    // Matching ignores case and runs of spaces, yet the label is keyed by the target's text as
    // written, three spaces included.
    EXPECT_EQ(latexBody(u"<<some   target>> and [[Some Target]]"),
              u"\\label{" + labelOf(u"target:some   target") + u"} and \\ref{" + labelOf(u"target:some   target") + u"}\n");
    const auto named = latexBody(u"#+NAME: FIG1\n#+CAPTION: Cat\n[[./cat.png]]\n\nSee [[fig1]].\n");
    // The name is found whatever its case, and the label takes the prefix fig because the named
    // element is an image.
    EXPECT_NE(named.find(u"See \\ref{fig:" + labelOf(u"name:FIG1") + u"}."), std::u16string::npos);
    // While labels stay in the listing, a code reference prints the label. Once -r has removed it
    // there is nothing to look for, so the last case prints line number 2.
    const auto coderef =
        latexBody(u"#+BEGIN_SRC c -n\nint x;\nf(); (ref:call)\n#+END_SRC\n\nLine [[(call)]], [[(call)][see (call)]].\n");
    EXPECT_EQ(coderef.substr(coderef.find(u"Line")), u"Line call, see call.\n");
    EXPECT_NE(latexBody(u"#+BEGIN_SRC c -n -r\nint x;\nf(); (ref:call)\n#+END_SRC\n\nLine [[(call)]].\n").find(u"Line 2."),
              std::u16string::npos);
    // "ratio:3" is taken for a link standing as the description and is refused like a real
    // address; "Note: see", with a space after its colon, is ordinary text and passes.
    struct Refusal {
        std::u16string_view org, reason;
    } refusals[] = {
        {u"[[#nope]]", u"Unable to resolve link: \"#nope\""},
        {u"[[id:abc]]", u"Unable to resolve link: \"id:abc\""},
        {u"[[attachment:x.png]]", u"attachment: links"},
        {u"[[~/x.txt]]", u"File links under ~"},
        {u"[[(nope)]]", u"Unable to resolve code reference: nope"},
        {u"[[https://x.org][https://y.org]]", u"Images as link descriptions"},
        {u"[[https://x.org][ratio:3]]", u"Images as link descriptions"},
        {u"[[https://x.org][Note: see]]", u""},
    };
    for (const auto& c : refusals) EXPECT_EQ(latexRefusal(c.org), c.reason) << utf16ToUtf8(c.org);
}

// Covers when an image becomes a float, which size options win, and which links count as images at
// all.
TEST(LaTeXImages, FiguresAndOptions) {
    // Here the caption follows the picture, where a table has it on top.
    EXPECT_EQ(latexBody(u"#+CAPTION: A cat\n#+NAME: cat\n[[./img/cat.png]]\n"),
              u"\\begin{figure}[htbp]\n\\centering\n\\includegraphics[width=.9\\linewidth]{./img/cat.png}\n"
              u"\\caption{\\label{fig:" +
                  labelOf(u"name:cat") + u"}A cat}\n\\end{figure}\n");
    EXPECT_EQ(latexBody(u"[[./a.png]]"), u"\\begin{center}\n\\includegraphics[width=.9\\linewidth]{./a.png}\n\\end{center}\n");
    // A given size replaces the default width of .9\linewidth instead of being added to it.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :width 5cm :height 3cm :center nil\n[[./a.png]]"),
              u"\\includegraphics[width=5cm,height=3cm]{./a.png}\n");
    // :scale wins over :width, and the file type is recognised in capitals too.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :scale 0.5 :width 5cm :center nil\n[[file:IMG.PNG]]"),
              u"\\includegraphics[scale=0.5]{IMG.PNG}\n");
    // A wrapped figure has a width of its own, just under the half of the text it occupies, and
    // :scale does not change it.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :float wrap :scale 2\n[[./a.png]]"),
              u"\\begin{wrapfigure}{l}{0.5\\textwidth}\n\\centering\n\\includegraphics[width=0.48\\textwidth]{./a.png}\n"
              u"\\end{wrapfigure}\n");
    // The brackets around :options are taken off so that its content can join the default width in
    // one list, and the .svg ending is dropped from the path.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :options [angle=90] :center nil\n[[./pic.svg]]"),
              u"\\includesvg[angle=90,width=.9\\linewidth]{./pic}\n");
    // 23 characters are exactly the first line with its line end, which shows that :placement adds
    // nothing after this environment.
    EXPECT_EQ(latexBody(u"#+ATTR_LATEX: :float sideways :placement [H]\n[[./a.png]]").substr(0, 23),
              u"\\begin{sidewaysfigure}\n");
    // A slash after the ending makes this a plain link, and so does a description in the next
    // case.
    EXPECT_EQ(latexBody(u"[[./a.png/]]"), u"\\url{./a.png/}\n");
    EXPECT_EQ(latexBody(u"[[./a.png][A]]"), u"\\href{./a.png}{A}\n");
    EXPECT_EQ(latexRefusal(u"[[/abs/a.png]]"), u"Images with absolute paths");
    EXPECT_EQ(latexRefusal(u"[[./a.tikz]]"), u"TikZ images");
    EXPECT_EQ(latexRefusal(u"#+ATTR_LATEX: :comment-include t\n[[./a.png]]"), u":comment-include");
}

// \includesvg is the svg package's: the preamble loads it, after graphicx,
// only for a document that includes an SVG, and leaves it to a header that
// loads it itself.
TEST(LaTeXImages, AnSVGBringsTheSvgPackage) {
    // Looks for the package without options, so a header that loads it with options does not match
    // and a second, added line would show.
    const auto loads = [](const std::u16string& tex) {
        return tex.find(u"\\usepackage{svg}") != std::u16string::npos;
    };
    EXPECT_NE(latexDocument(u"[[./pic.svg]]").find(u"\\usepackage{graphicx}\n\\usepackage{svg}\n"),
              std::u16string::npos);
    // A PNG and a described link to an SVG both leave the package out, since neither includes an
    // SVG.
    EXPECT_FALSE(loads(latexDocument(u"[[./pic.png]] [[./pic.svg][a link to it]]")));
    EXPECT_FALSE(
        loads(latexDocument(u"#+LATEX_HEADER: \\usepackage[inkscapelatex=false]{svg}\n[[./pic.svg]]")));
    EXPECT_TRUE(loads(latexDocument(u"#+LATEX_COMPILER: lualatex\n[[./pic.svg]]")));
}

// The characters pdflatex takes with the default preamble, and the first it
// doesn't.
TEST(LaTeXCompile, CharactersBeyondPdflatex) {
    // The emoji takes two UTF-16 units, so the check must join them to report 0x1F600. It stands
    // before another character out of range, which shows that the first one found is returned.
    struct Case {
        std::u16string_view tex;
        std::optional<std::uint32_t> beyond;
    } cases[] = {
        {u"plain \\LaTeX{} text\n\ttab", std::nullopt},
        {u"caf\u00E9 \u0141\u00F3d\u017A \u201Cquoted\u201D \u2014 \u2026 \u20AC \u00A0", std::nullopt},
        {u"a\u200Bb", 0x200B},
        {u"emoji \U0001F600 then \u4E2D", 0x1F600},
        {u"\u0416 Cyrillic", 0x416},
    };
    for (const auto& c : cases) {
        const auto beyond = LaTeXExport::beyondPdflatex(c.tex);
        EXPECT_EQ(beyond ? std::optional<std::uint32_t>(*beyond) : std::nullopt, c.beyond)
            << utf16ToUtf8(std::u16string(c.tex));
    }
}

// Covers where a note's text is written, how repeated references point back to it, and which
// places refuse notes.
TEST(LaTeXFootnotes, ReferencesLabelsAndRefusals) {
    EXPECT_EQ(latexBody(u"a[fn:1]\n\n[fn:1] Note.\n"), u"a\\footnote{Note.}\n");
    const auto l = labelOf(u"fn:1");
    // The first reference carries the note, and it gets a label just because others follow; the
    // single reference above has none. The later ones print its number through \ref, since a
    // second \footnote would repeat the text under a new number.
    EXPECT_EQ(latexBody(u"a[fn:1] b[fn:1] c[fn:1]\n\n[fn:1] Note.\n"),
              u"a\\footnote{Note.\\label{" + l + u"}} b\\textsuperscript{\\ref{" + l + u"}} c\\textsuperscript{\\ref{" +
                  l + u"}}\n");
    // The raised comma keeps two neighbouring note numbers from reading as one.
    EXPECT_EQ(latexBody(u"a[fn:1] [fn:2]\n\n[fn:1] One.\n\n[fn:2] Two.\n"),
              u"a\\footnote{One.} \\textsuperscript{,}\\,\\footnote{Two.}\n");
    // Inline notes without a name are not merged, even when their text is the same.
    EXPECT_EQ(latexBody(u"x[fn::Inline /note/] y[fn::Inline /note/]"),
              u"x\\footnote{Inline \\emph{note}} y\\footnote{Inline \\emph{note}}\n");
    EXPECT_EQ(latexRefusal(u"a[fn:missing]"), u"Definition not found for footnote missing");
    // The Markdown export accepts this nesting and numbers the inner note.
    EXPECT_EQ(latexRefusal(u"a[fn:1]\n\n[fn:1] See[fn:2].\n\n\n[fn:2] x\n"), u"Footnotes inside footnotes");
    EXPECT_EQ(latexRefusal(u"* Title[fn:1]\n\n[fn:1] x\n"), u"Footnotes in headings");
}

TEST(LaTeXNesting, DeepInputIsRefusedNotOverflowed) {
    std::u16string deep;
    // Each block has a name of its own, Q0 to Q299, so that every end line closes one particular
    // begin line. The second loop therefore counts down.
    for (int i = 0; i < 300; ++i) deep += u"#+BEGIN_Q" + ExportText::decimal(i) + u"\n";
    deep += u"x\n";
    for (int i = 299; i >= 0; --i) deep += u"#+END_Q" + ExportText::decimal(i) + u"\n";
    EXPECT_EQ(latexRefusal(deep), u"Nesting too deep to export");
}

// Half-written and empty constructs must end in some text or in an Unsupported exception. The
// output is discarded; what fails the test is a crash or an exception of another type.
TEST(LaTeXNesting, OddInputEndsInTextOrARefusal) {
    const std::u16string_view inputs[] = {
        u"*", u"* ", u"**\n", u"[fn:", u"[fn:]", u"#+BEGIN_SRC\n", u"#+BEGIN_SRC c\n#+END_SRC\n", u"|", u"|-", u"- ",
        u"1. [@", u"#+CAPTION:\n", u"#+ATTR_LATEX:\n-----\n", u"<2024-02-30 Fri>", u"[[]]", u"[[#]]", u"[[*]]",
        u"\\", u"$", u"\\(\\)", u"x^{}", u"#+TITLE:\n#+TITLE:\n", u":DRAWER:\n", u"#+BEGIN: x\n#+END:\n",
        u"#+BEGIN_VERSE\n\\\\\n#+END_VERSE\n", u"{{{results()}}}", u"\t\t* x", u"- a\n  - b\n    - c\n",
    };
    for (const auto input : inputs) {
        try {
            latexDocument(input);
            MarkdownExport::document(input, OrgSettings::defaults(), std::nullopt, latexNow(), false);
        } catch (const LaTeXExport::Unsupported&) {
        }
    }
}
