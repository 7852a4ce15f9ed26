/*
 * Exports short Org texts to HTML and compares the result with the exact markup expected, from
 * inline text up to whole pages. Texts take one of two routes: body() renders content under
 * default settings, while exportPage() and pageBody() build a page and so also obey the #+OPTIONS
 * lines in the text. Many tests are tables of source and expected output run through one loop that
 * prints the source of a failing row. Larger texts are checked for well-formed markup instead of
 * exact output, and the tests of links and confinement pass an ExportPolicy.
 */
#include "HTMLTesting.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "bench/OrgCorpus.h"
#include "tests/LineEndTesting.h"

using namespace quivane;

namespace {
// Settings come from OrgSettings::defaults() alone, so a test that depends on an #+OPTIONS line
// has to go through pageBody() or exportPage().
std::u16string body(std::u16string_view text) {
    return HTMLExport::body(quivane::testing::fixtureText(text), OrgSettings::defaults());
}
// The line put in front switches off the contents list, heading numbers and title, which leaves
// the content to compare. A test's own #+OPTIONS line comes after it and adds to it.
std::u16string pageBody(std::u16string_view text) {
    return bodyOf(exportPage(u"#+OPTIONS: toc:nil num:nil title:nil\n" + std::u16string(text)));
}
} // namespace

// An unknown entity such as \qwerty stays as typed, and a plain <<target>> leaves nothing behind,
// hence the two blanks in "a  b". A time range on one day shows the date once, but both datetime
// values carry it in full. An inline source block shows its result by default, and :exports code
// swaps that for the code. The last row splits its literal after \x01 because a hex escape would
// otherwise take the letter b as another digit.
TEST(HTMLInline, TextEntitiesScriptsAndMath) {
    struct Case {
        std::u16string_view org, html;
    } cases[] = {
        {u"a < b & c \"q\" it's", u"<p>a &lt; b &amp; c &quot;q&quot; it's</p>\n"},
        {u"H_2O and E = mc^2 and x^{a+b}", u"<p>H<sub>2O</sub> and E = mc<sup>2</sup> and x<sup>a+b</sup></p>\n"},
        {u"\\alpha and \\alpha{} and \\qwerty", u"<p>α and α and \\qwerty</p>\n"},
        {u"=a<b= ~x_1~ =\\alpha=", u"<p><code class=\"verbatim\">a&lt;b</code> <code>x_1</code> "
                                   u"<code class=\"verbatim\">\\alpha</code></p>\n"},
        {u"*b* /i/ _u_ +s+", u"<p><strong>b</strong> <em>i</em> <u>u</u> <del>s</del></p>\n"},
        {u"$x+1$ and \\(y\\)", u"<p>\\(x+1\\) and \\(y\\)</p>\n"},
        {u"@@html:<b>@@bold@@html:</b>@@ @@latex:\\\\@@", u"<p><b>bold</b></p>\n"},
        {u"a <<target>> b <<<radio>>> c\\\\\nd", u"<p>a  b <a id=\"radio\">radio</a> c<br>\n\nd</p>\n"},
        {u"<2024-03-05 Tue 10:00-12:30>", u"<p><time class=\"timestamp\" datetime=\"2024-03-05T10:00\">2024-03-05 "
                                          u"10:00</time>–<time class=\"timestamp\" datetime=\"2024-03-05T12:30\">12:30"
                                          u"</time></p>\n"},
        {u"[2024-03-05 Tue]--[2024-03-07 Thu]", u"<p><time class=\"timestamp\" datetime=\"2024-03-05\">2024-03-05"
                                                u"</time>–<time class=\"timestamp\" datetime=\"2024-03-07\">2024-03-07"
                                                u"</time></p>\n"},
        {u"[1/3] src_sh{echo 1} {{{results(=42=)}}}", u"<p>[1/3]  <code class=\"verbatim\">42</code></p>\n"},
        {u"src_sh[:exports code]{echo 1} {{{results(=42=)}}}", u"<p><code>echo 1</code></p>\n"},
        {u"a\x01" u"b\uFFFE", u"<p>a\uFFFDb\uFFFD</p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.org), c.html) << utf16ToUtf8(c.org);
    EXPECT_EQ(body(u"#+OPTIONS: ^:nil\nH_2O"), u"<p>H<sub>2O</sub></p>\n"); // body reads no options
    // With ^:nil the underscore is plain text, and with tex:nil both fragments vanish together
    // with the blanks before them.
    EXPECT_EQ(pageBody(u"#+OPTIONS: ^:nil tex:nil\nH_2O $x$ \\(y\\)"), u"<p>H_2O</p>\n");
    // The value {} asks for braces: H_2O stays literal while H_{2}O gets its subscript.
    EXPECT_EQ(pageBody(u"#+OPTIONS: ^:{}\nH_2O H_{2}O"), u"<p>H_2O H<sub>2</sub>O</p>\n");
}

// A link to an .org file points to the .html page beside it. A heading search becomes a fragment
// (*Tasks gives #tasks), a #custom id is kept as it is, and a search for plain words is dropped,
// leaving the page alone. Images are known by their extension in any case, even with a query
// behind it, and take the last part of the path as alt text. A regular expression search has no
// target, so its description stands without a link. The percent sign in 100%.txt is not encoded
// again.
TEST(HTMLInline, LinksAndImages) {
    struct Case {
        std::u16string_view org, html;
    } cases[] = {
        {u"[[https://example.org/a?b=1&c][Example]]",
         u"<p><a href=\"https://example.org/a?b=1&amp;c\">Example</a></p>\n"},
        {u"[[file:notes.org::*Tasks][Tasks]] [[../a/notes.org]]",
         u"<p><a href=\"notes.html#tasks\">Tasks</a> <a href=\"../a/notes.html\">../a/notes.org</a></p>\n"},
        {u"[[file:../a/notes.org::#setup][s]] [[file:notes.org::some words][w]]",
         u"<p><a href=\"../a/notes.html#setup\">s</a> <a href=\"notes.html\">w</a></p>\n"},
        {u"[[./img/cat.PNG]]", u"<p><img src=\"./img/cat.PNG\" alt=\"cat.PNG\"></p>\n"},
        {u"[[https://x.org/p.jpg?s=2]]", u"<p><img src=\"https://x.org/p.jpg?s=2\" alt=\"p.jpg?s=2\"></p>\n"},
        {u"[[*My Heading]] [[#custom]] [[id:abc]] [[target]]",
         u"<p><a href=\"#my-heading\">*My Heading</a> <a href=\"#custom\">#custom</a> <a "
         u"href=\"#abc\">abc</a> "
         u"<a href=\"#target\">target</a></p>\n"},
        {u"https://x.org/a <mailto:me@x.org>", u"<p><a href=\"https://x.org/a\">https://x.org/a</a> "
                                               u"<a href=\"mailto:me@x.org\">mailto:me@x.org</a></p>\n"},
        {u"[[/x+y/][search]]", u"<p>search</p>\n"},
        // What no URL may hold is percent-encoded in the target, never in the text shown.
        {u"[[doom-module::tools lsp]] [[file:my notes.org][n]]",
         u"<p><a href=\"doom-module::tools%20lsp\">doom-module::tools lsp</a> <a "
         u"href=\"my%20notes.html\">n</a></p>\n"},
        {u"[[https://e.org/q?a=<b>&c=\"d\"][q]] [[https://e.org/{x}`y`][r]] [[file:100%.txt]]",
         u"<p><a href=\"https://e.org/q?a=%3Cb%3E&amp;c=%22d%22\">q</a> <a "
         u"href=\"https://e.org/%7Bx%7D%60y%60\">r</a> "
         u"<a href=\"100%.txt\">100%.txt</a></p>\n"},
        {u"[[./my pic.png]]", u"<p><img src=\"./my%20pic.png\" alt=\"my pic.png\"></p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.org), c.html) << utf16ToUtf8(c.org);
    // Attributes turn a lone image into a figure. The given alt replaces the one made from the
    // file name, and :src is dropped so that it cannot compete with the link's own target.
    EXPECT_EQ(body(u"#+ATTR_HTML: :width 300 :alt \"A cat\" :src x\n[[./img/cat.png]]"),
              u"<figure>\n<img src=\"./img/cat.png\" width=\"300\" alt=\"A cat\">\n</figure>\n");
    // Without quotes the value ends at the first blank, so "A cat" gives only "A".
    EXPECT_EQ(body(u"#+ATTR_HTML: :alt A cat\n[[./c.png]]"), u"<figure>\n<img src=\"./c.png\" alt=\"A\">\n</figure>\n");
    // Only captioned images that stand alone are numbered, here 1 and 2. The third image shares
    // its paragraph with text, so it stays inline and its caption is not shown.
    EXPECT_EQ(body(u"#+CAPTION: A cat\n[[./a.png]]\n\n#+CAPTION: Two\n[[./b.png]]\n\n#+CAPTION: Text\nsee [[./c.png]]"),
              u"<figure>\n<img src=\"./a.png\" alt=\"a.png\">\n<figcaption>Figure 1: A cat</figcaption>\n</figure>\n"
              u"<figure>\n<img src=\"./b.png\" alt=\"b.png\">\n<figcaption>Figure 2: Two</figcaption>\n</figure>\n"
              u"<p>see <img src=\"./c.png\" alt=\"c.png\"></p>\n");
}

TEST(HTMLElements, ListsTablesAndDrawers) {
    // A change between numbered and bulleted markers ends the list, so three items at one level
    // give three lists.
    EXPECT_EQ(body(u"1. a\n- b\n2. c\n"), u"<ol>\n<li>a</li>\n</ol>\n<ul>\n<li>b</li>\n</ul>\n<ol>\n<li>c</li>\n</ol>\n");
    EXPECT_EQ(body(u"- [X] done\n- [-] half\n- [ ] open\n"),
              u"<ul>\n<li class=\"on\"><code>[X]</code> done</li>\n<li class=\"trans\"><code>[-]</code> half</li>\n"
              u"<li class=\"off\"><code>[&nbsp;]</code> open</li>\n</ul>\n");
    // The counter [@3] sets the value of the first item. The second item would be number 4 anyway,
    // and its [@4] adds no attribute.
    EXPECT_EQ(body(u"3. [@3] x\n4. [@4] [X] y\n"),
              u"<ol>\n<li value=\"3\">x</li>\n<li class=\"on\"><code>[X]</code> y</li>\n</ol>\n");
    // The blank line makes the item hold two paragraphs, each in its own <p>; the tight items
    // above have none.
    EXPECT_EQ(body(u"- one\n\n  two\n"), u"<ul>\n<li><p>one</p>\n<p>two</p>\n</li>\n</ul>\n");
    // The first item has a term, which makes this a description list; the item without one gets a
    // placeholder so that <dt> and <dd> stay paired.
    EXPECT_EQ(body(u"- term :: body\n- plain\n"), u"<dl>\n<dt>term</dt>\n<dd>body</dd>\n<dt>(no term)</dt>\n<dd>plain</dd>\n</dl>\n");
    EXPECT_EQ(body(u"- a\n  - b\n"), u"<ul>\n<li>a<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n");
    // The rule above the first row is ignored, and the first one after it closes the head. The
    // doubled rule and the later one between body rows open no further section, so there is one
    // <tbody>, and the #+TBLFM line is not shown.
    EXPECT_EQ(body(u"#+CAPTION: T\n|-\n| a | b |\n|---+---|\n|---|\n| 1 | *2* |\n|---|\n| 3 | 4 |\n#+TBLFM: $1=1\n"),
              u"<table>\n<caption>T</caption>\n<thead>\n<tr><th>a</th><th>b</th></tr>\n</thead>\n<tbody>\n"
              u"<tr><td>1</td><td><strong>2</strong></td></tr>\n<tr><td>3</td><td>4</td></tr>\n</tbody>\n</table>\n");
    EXPECT_EQ(body(u"| x |\n"), u"<table>\n<tbody>\n<tr><td>x</td></tr>\n</tbody>\n</table>\n");
    EXPECT_EQ(body(u"|---|\n"), u"<table>\n</table>\n");
    // The last row is drawn without the inner border, so its one cell spans both columns.
    EXPECT_EQ(body(u"+---+---+\n| a | b |\n+---+---+\n|  c    |\n+-------+\n"),
              u"<table class=\"table-el\">\n<tr><td>a</td><td>b</td></tr>\n<tr><td colspan=\"2\">c</td></tr>\n</table>\n");
    // The text row is six characters wide and the borders five, so the drawing is not a readable
    // grid and is shown as typed.
    EXPECT_EQ(body(u"+---+\n| ab |\n+---+\n"), u"<pre class=\"example\">+---+\n| ab |\n+---+</pre>\n");
    // Drawers and comments leave no output, and a first-level heading is written as <h2>.
    EXPECT_EQ(body(u"* H\n:PROPERTIES:\n:A: b\n:END:\n:LOGBOOK:\nx\n:END:\n# comment\n-----\n"),
              u"<h2 id=\"h\">H</h2>\n<hr>\n");
}

TEST(HTMLBlocks, CodeExportsAndListings) {
    EXPECT_EQ(body(u"#+begin_src sh :exports both\necho 42\n#+end_src\n\n#+RESULTS:\n: 42\n"),
              u"<pre><code class=\"language-sh\">echo 42</code></pre>\n<pre class=\"example\">42</pre>\n");
    EXPECT_EQ(body(u"#+begin_src sh :exports code\necho\n#+end_src\n#+RESULTS:\n: 42\n"),
              u"<pre><code class=\"language-sh\">echo</code></pre>\n");
    // The same block and result as in the first check, with only the result kept.
    EXPECT_EQ(body(u"#+begin_src sh :exports results\necho\n#+end_src\n#+RESULTS:\n: 42\n"),
              u"<pre class=\"example\">42</pre>\n");
    // A dot block shows results unless told otherwise, and it has none here. The second block's
    // :exports none also hides the result that follows it.
    EXPECT_EQ(body(u"#+begin_src dot\ndigraph{}\n#+end_src\n#+begin_src sh :exports none\necho\n#+end_src\n#+RESULTS:\n: 1\n"),
              u"");
    // A result with no block or call before it belongs to nothing and is left out.
    EXPECT_EQ(body(u"#+RESULTS:\n: 42\n"), u"");
    // A call line has no code of its own, so even "both" shows just the result.
    EXPECT_EQ(body(u"#+CALL: f() :exports both\n\n#+RESULTS:\n: 7\n"), u"<pre class=\"example\">7</pre>\n");
    // The smallest indentation, two blanks, comes off both lines, leaving two before the second.
    // The comma that protects the star is removed as well.
    EXPECT_EQ(body(u"#+BEGIN_SRC\n  a<b\n    ,* not a heading\n#+END_SRC\n"),
              u"<pre><code>a&lt;b\n  * not a heading</code></pre>\n");
    const std::u16string numbered = u"#+begin_src c -n\nint a;\nfor (;;) (ref:loop)\n#+end_src\n"
                                    u"#+begin_example +n 7\n1\n2\n3\n#+end_example\n[[(loop)]] [[(loop)][line %s]]\n";
    EXPECT_EQ(body(numbered),
              u"<pre><code class=\"language-c\"><span class=\"linenr\">1: </span>int a;\n<span id=\"coderef-loop\" "
              u"class=\"coderef-off\"><span class=\"linenr\">2: </span>for (;;) (loop)</span></code></pre>\n"
              u"<pre><span class=\"linenr\"> 9: </span>1\n<span class=\"linenr\">10: </span>2\n<span class=\"linenr\">"
              u"11: </span>3</pre>\n"
              u"<p><a href=\"#coderef-loop\" class=\"coderef\">loop</a> <a href=\"#coderef-loop\" class=\"coderef\">line "
              u"loop</a></p>\n");
    // The -r switch takes the label out of the code, so the link shows the line number, 1, in
    // place of a label the reader could not find.
    EXPECT_EQ(body(u"#+begin_src c -n -r\nx (ref:a)\n#+end_src\n[[(a)]]\n"),
              u"<pre><code class=\"language-c\"><span id=\"coderef-a\" class=\"coderef-off\"><span class=\"linenr\">1: "
              u"</span>x</span></code></pre>\n<p><a href=\"#coderef-a\" class=\"coderef\">1</a></p>\n");
}

// A listing in a language whose results are shown instead of its code is
// known by the language its begin line names, whatever the blanks and case.
TEST(HTMLBlocks, LanguageOfTheBeginLine) {
    // The blocks have no results, so empty output shows that the language was recognised as one
    // whose code is hidden. The last row holds a long s, which Unicode case folding would turn
    // into a plain s; the class must keep it as written.
    struct Case {
        std::u16string_view begin, html;
    } cases[] = {
        {u"#+BEGIN_SRC\tdot", u""},
        {u"  #+begin_src   dot  :x 1", u""},
        {u"#+BEGIN_src plantuml", u""},
        {u"#+begin_src ", u"<pre><code>x</code></pre>\n"},
        // A no-break space parts words on a begin line as everywhere else the line is read.
        {u"#+begin_src dot\u00A0x", u""},
        {u"#+begin_src \u017Fh", u"<pre><code class=\"language-\u017Fh\">x</code></pre>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(body(std::u16string(c.begin) + u"\nx\n#+end_src\n"), c.html) << utf16ToUtf8(c.begin);
}

// Header arguments set outside begin lines, in any case, decide a block's
// exports; a document that only says "header" elsewhere is read by the
// begin lines alone.
TEST(HTMLBlocks, ExportsFromHeaderArguments) {
    // A header-args property covers the blocks of the document, header-args:sh only those in sh,
    // and #+HEADER the block below it. In the inline row the code appears only because the
    // property says "both", as the default would show the result alone. In the last row the
    // property silences the call line too, so its result disappears with the block.
    struct Case {
        std::u16string_view org, html;
    } cases[] = {
        {u"#+PROPERTY: header-args :exports none\n#+begin_src sh\necho\n#+end_src\n", u""},
        {u"#+HEADER: :exports none\n#+begin_src sh\necho\n#+end_src\n", u""},
        {u"#+PROPERTY: HEADER-ARGS:sh :exports results\n#+begin_src sh\necho\n#+end_src\n#+RESULTS:\n: 1\n",
         u"<pre class=\"example\">1</pre>\n"},
        {u"A header line.\n#+begin_src sh :exports none\necho\n#+end_src\n", u"<p>A header line.</p>\n"},
        // Inline blocks and call lines follow the properties where they stand too.
        {u"#+PROPERTY: header-args :exports both\nSee src_sh{echo 1} {{{results(=1=)}}}.\n",
         u"<p>See <code>echo 1</code> <code class=\"verbatim\">1</code>.</p>\n"},
        {u"#+PROPERTY: header-args :exports none\n#+name: f\n#+begin_src sh\necho\n#+end_src\n#+CALL: f()\n\n"
         u"#+RESULTS:\n: 1\n",
         u""},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.org), c.html) << utf16ToUtf8(c.org);
}

// First line numbers are handed out by listing text, in document order:
// listings written alike take their numbers in turn, and a listing without
// numbers leaves the count where it was.
TEST(HTMLBlocks, LineNumbersOfListingsWrittenAlike) {
    // The number goes in as given, without padding, which suits these cases because the numbers
    // within each listing have equal width.
    const auto line = [](std::u16string_view number, std::u16string_view code) {
        return u"<span class=\"linenr\">" + std::u16string(number) + u": </span>" + std::u16string(code);
    };
    const auto src = [](std::u16string_view lines) {
        return u"<pre><code class=\"language-c\">" + std::u16string(lines) + u"</code></pre>\n";
    };
    // In the first row +n carries on from 1 to 2, while -n 10 starts at 10 both times. The third
    // row carries the count over from a source block to an example block, past a listing without
    // numbers. The last starts at the largest signed 64-bit value, so its second line needs a
    // number that type cannot hold.
    struct Case {
        std::u16string org, html;
    } cases[] = {
        {u"#+begin_src c +n\nx\n#+end_src\n#+begin_src c +n\nx\n#+end_src\n",
         src(line(u"1", u"x")) + src(line(u"2", u"x"))},
        {u"#+begin_src c -n 10\nx\n#+end_src\n#+begin_src c -n 10\nx\n#+end_src\n",
         src(line(u"10", u"x")) + src(line(u"10", u"x"))},
        {u"#+begin_src c -n\na\n#+end_src\n#+begin_src c\nb\n#+end_src\n#+begin_example "
         u"+n\nc\n#+end_example\n",
         src(line(u"1", u"a")) + src(u"b") + u"<pre>" + line(u"2", u"c") + u"</pre>\n"},
        {u"#+begin_src c -n\na\n#+end_src\n#+begin_src c\na\n#+end_src\n#+begin_src c -n\na\n#+end_src\n",
         src(line(u"1", u"a")) + src(u"a") + src(line(u"1", u"a"))},
        // Numbers at the edge of the 64-bit range are written out, not wrapped or restarted.
        {u"#+begin_src c -n 9223372036854775807\na\nb\n#+end_src\n",
         src(line(u"9223372036854775807", u"a\n") + line(u"9223372036854775808", u"b"))},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.org), c.html) << utf16ToUtf8(c.org);
}

TEST(HTMLBlocks, OtherBlocks) {
    // Any other block name becomes the class of a <div>, in lower case: NOTE gives "note".
    EXPECT_EQ(body(u"#+begin_quote\n*q*\n#+end_quote\n#+begin_center\nc\n#+end_center\n#+begin_NOTE\nn\n#+end_NOTE\n"),
              u"<blockquote>\n<p><strong>q</strong></p>\n</blockquote>\n<div class=\"center\">\n<p>c</p>\n</div>\n"
              u"<div class=\"note\">\n<p>n</p>\n</div>\n");
    // Line breaks and leading blanks matter in verse: three blanks become three &nbsp;, and <br>
    // ends each line but the last.
    EXPECT_EQ(body(u"#+begin_verse\n   indented\n*b*\n#+end_verse\n"),
              u"<p class=\"verse\">\n&nbsp;&nbsp;&nbsp;indented<br>\n<strong>b</strong>\n</p>\n");
    // Only the block meant for html passes through, and it does so unescaped.
    EXPECT_EQ(body(u"#+begin_export html\n<b>raw</b>\n#+end_export\n#+begin_export latex\n\\x\n#+end_export\n"
                   u"#+begin_comment\nc\n#+end_comment\n"),
              u"<b>raw</b>\n");
    EXPECT_EQ(body(u": a\n:   b<\n"), u"<pre class=\"example\">a\n  b&lt;</pre>\n");
    EXPECT_EQ(body(u"#+print_bibliography:\n#+TITLE: x\n"), u"");
    // The environment is kept for a math renderer in the browser, but its text is still escaped,
    // since a bare < could open a tag.
    EXPECT_EQ(body(u"\\begin{equation}\nx<1\n\\end{equation}\n"), u"\\begin{equation}\nx&lt;1\n\\end{equation}\n");
    EXPECT_EQ(body(u"#+BEGIN: clocktable\n*inner*\n#+END:\n"), u"<p><strong>inner</strong></p>\n");
}

// Special blocks of distinct names nest without end in the source; past the
// bound the export is refused by name, and before it the levels all render.
TEST(HTMLBlocks, DeepNestingIsRefusedByName) {
    // Each level has its own name, b0, b1 and so on, and the end lines run backwards so that every
    // block closes inside its parent.
    const auto nested = [](int levels) {
        std::u16string text;
        for (int i = 0; i < levels; ++i) text += u"#+begin_b" + ExportText::decimal(i) + u"\n";
        text += u"x\n";
        for (int i = levels - 1; i >= 0; --i) text += u"#+end_b" + ExportText::decimal(i) + u"\n";
        return text;
    };
    // Names count from 0, so maxNesting - 1 levels end at b(maxNesting - 2). Finding b198 around
    // the text therefore also fixes the bound at 200; change both together.
    const auto fine = body(nested(HTMLExport::maxNesting - 1));
    EXPECT_NE(fine.find(u"<div class=\"b198\">\n<p>x</p>\n</div>\n"), std::u16string::npos);
    // The smaller count is just past the bound, the larger far beyond it, and both entry points
    // have to refuse.
    for (const int levels : {HTMLExport::maxNesting + 1, 2000}) {
        EXPECT_THROW(body(nested(levels)), HTMLExport::NestingTooDeep) << levels;
        EXPECT_THROW(exportPage(nested(levels)), HTMLExport::NestingTooDeep) << levels;
    }
    // Catching the base type shows that callers who handle UserError get this message. The throw
    // itself is already asserted above, so the block needs no failure branch.
    try {
        body(nested(2000));
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Nesting too deep to export");
    }
}

// Alternating emphasis markers nest as deep as the line is long; the page is
// written, the innermost word included, instead of running out of stack.
TEST(HTMLInline, MarkupNestedWithoutEndExports) {
    // This opens 100,000 markers, strong and emphasis in turn, and closes them in mirrored order
    // around a single letter.
    std::u16string text;
    for (int i = 0; i < 50000; ++i) text += u"*/";
    text += u"x";
    for (int i = 0; i < 50000; ++i) text += u"/*";
    const auto html = body(text + u"\n");
    EXPECT_NE(html.find(u"<strong><em><strong>"), std::u16string::npos);
    // None of the tags written here contains an x, so a match can only be the innermost word.
    EXPECT_NE(html.find(u"x"), std::u16string::npos);
}

TEST(HTMLBlocks, HighlightedCodeKeepsSpansPerLine) {
    // The callback returns half-open ranges of code units with a class for each. For py the range
    // runs from the first quote to the end of the code, here 4 to 9, across the line feed at 6.
    HTMLCodeStyle style(u".org-string { color: #00f; }\n", [](std::u16string_view lang, std::u16string_view code) {
        std::vector<HTMLCodeStyle::ClassedRange> out;
        if (lang != u"py") return out;
        const auto q = code.find(u'"');
        if (q != std::u16string_view::npos) out.push_back({{static_cast<std::int64_t>(q), static_cast<std::int64_t>(code.size())}, u"org-string"});
        return out;
    });
    // The span has to close before the line feed and open again after the next line number, or the
    // number would take the string's colour. The text block gets no ranges and is written plain.
    const auto page = HTMLExport::page(u"#+begin_src py -n\nx = \"a\nb\"\n#+end_src\n#+begin_src text\n\"t\"\n#+end_src\n",
                                       u"T", OrgSettings::defaults(), std::nullopt, {}, true, style, u"en");
    EXPECT_EQ(page, u"<pre><code class=\"language-py\"><span class=\"linenr\">1: </span>x = <span class=\"org-string\">&quot;a"
                    u"</span>\n<span class=\"linenr\">2: </span><span class=\"org-string\">b&quot;</span></code></pre>\n"
                    u"<pre><code class=\"language-text\">&quot;t&quot;</code></pre>\n");
    // For "abcd" two touching ranges of one class merge into one span. For "wxyz" the later range
    // wins where it overlaps, splitting the first around x, and the ranges -3 to 0 and 9 to 20 lie
    // outside the text and add nothing.
    HTMLCodeStyle ranges(u"", [](std::u16string_view, std::u16string_view code) {
        std::vector<HTMLCodeStyle::ClassedRange> out;
        if (code == u"abcd") out = {{{0, 2}, u"k"}, {{2, 4}, u"k"}};
        if (code == u"wxyz") out = {{{0, 4}, u"s"}, {{1, 2}, u"k"}, {{-3, 0}, u"z"}, {{9, 20}, u"z"}};
        if (code.empty()) out = {{{0, 1}, u"k"}};
        return out;
    });
    EXPECT_EQ(ranges.html(u"x", u"abcd"), u"<span class=\"k\">abcd</span>");
    EXPECT_EQ(ranges.html(u"x", u"wxyz"), u"<span class=\"s\">w</span><span class=\"k\">x</span><span class=\"s\">yz</span>");
    EXPECT_EQ(ranges.html(u"x", u""), u"");
    // No ranges at all gives nullopt, which a caller can tell from the empty string returned above
    // for empty code that did get a range.
    EXPECT_EQ(ranges.html(u"x", u"none"), std::nullopt);
}

// Numbers follow the first reference: fn:1 is 1, the two unnamed notes are 2 and 3, fn:z is 4 and
// fn:n is 5. A repeated reference reuses its number but carries no id, since ids must be unique
// and the back link goes to the first. The first text given for fn:z holds, fn:y has no definition
// and stays as typed, and the unused definition is not listed.
TEST(HTMLFootnotes, NumbersAndSection) {
    const auto out = pageBody(u"See[fn:1] and[fn:1] and [fn:y] and [fn::a] [fn::b] [fn:z:first] [fn:z:other]"
                              u"[fn:n].\n\n[fn:1] A note.\n[fn:n] Refers[fn:deep].\n[fn:deep] Deep.\n[fn:unused] U.\n");
    EXPECT_EQ(out,
              u"<p>See<sup class=\"footnote-ref\"><a id=\"fnr-1\" href=\"#fn-1\">1</a></sup> and<sup "
              u"class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup> and [fn:y] and <sup class=\"footnote-ref\"><a "
              u"id=\"fnr-2\" href=\"#fn-2\">2</a></sup> <sup class=\"footnote-ref\"><a id=\"fnr-3\" "
              u"href=\"#fn-3\">3</a></sup> <sup class=\"footnote-ref\"><a id=\"fnr-4\" href=\"#fn-4\">4</a></sup> <sup "
              u"class=\"footnote-ref\"><a href=\"#fn-4\">4</a></sup><sup class=\"footnote-ref\"><a id=\"fnr-5\" "
              u"href=\"#fn-5\">5</a></sup>.</p>\n"
              u"<section class=\"footnotes\" aria-label=\"Footnotes\">\n<hr>\n<ol>\n"
              u"<li id=\"fn-1\"><p>A note.</p>\n <a class=\"footnote-back\" href=\"#fnr-1\" aria-label=\"Back to "
              u"reference 1\">&#8617;</a></li>\n"
              u"<li id=\"fn-2\">a\n <a class=\"footnote-back\" href=\"#fnr-2\" aria-label=\"Back to reference "
              u"2\">&#8617;</a></li>\n"
              u"<li id=\"fn-3\">b\n <a class=\"footnote-back\" href=\"#fnr-3\" aria-label=\"Back to reference "
              u"3\">&#8617;</a></li>\n"
              u"<li id=\"fn-4\">first\n <a class=\"footnote-back\" href=\"#fnr-4\" aria-label=\"Back to reference "
              u"4\">&#8617;</a></li>\n"
              u"<li id=\"fn-5\"><p>Refers<sup class=\"footnote-ref\"><a id=\"fnr-6\" href=\"#fn-6\">6</a></sup>.</p>\n "
              u"<a class=\"footnote-back\" href=\"#fnr-5\" aria-label=\"Back to reference 5\">&#8617;</a></li>\n"
              u"</ol>\n</section>\n");
    // Without a reference there is no note to list, so the whole section is left out.
    EXPECT_EQ(pageBody(u"[fn:1] only a definition\n"), u"");
    EXPECT_NE(exportPage(u"#+LANGUAGE: fr\nx[fn::y]\n").find(u"aria-label=\"Notes de bas de page\""), std::u16string::npos);
}

// An id: link reaches its heading's anchor: on this page by the heading's
// custom id or title, on another file's page when the caller knows the file.
TEST(HTMLInline, IdLinksReachTheAnchorOfTheirHeading) {
    // The first heading is reached through its title, the second through its CUSTOM_ID; its :id:
    // key is in lower case to show that case does not matter.
    const std::u16string text =
        u"* Meetings\n:PROPERTIES:\n:ID: a3\n:END:\n* Other\n:PROPERTIES:\n:CUSTOM_ID: own\n"
        u":id: b4\n:END:\nSee [[id:a3][m]], [[id:b4][o]], [[id:far][f]], [[id:up][u]] and [[id:zz][z]].\n";
    ExportPolicy policy;
    // The answer for a3 is a decoy: that heading is on the page itself, and the local one has to
    // win. An id unknown to both, zz, falls back to a fragment of its own name.
    policy.headingWithID = [](std::u16string_view id) -> std::optional<ExportPolicy::LinkedHeading> {
        if (id == u"far") return ExportPolicy::LinkedHeading{u"/w/notes/meetings.org", u"Builder visit"};
        if (id == u"up") return ExportPolicy::LinkedHeading{u"/w/journal.org", u"Day one"};
        if (id == u"a3") return ExportPolicy::LinkedHeading{u"/w/elsewhere.org", u"Not this one"};
        return std::nullopt;
    };
    // Targets are written relative to the folder of this path, so /w/notes/meetings.org becomes
    // meetings.html and /w/journal.org becomes ../journal.html.
    const auto page = bodyOf(exportPage(text, u"/w/notes/house.org", false, policy));
    EXPECT_NE(page.find(u"<h2 id=\"meetings\">"), std::u16string::npos) << utf16ToUtf8(page);
    EXPECT_NE(page.find(u"<h2 id=\"own\">"), std::u16string::npos) << utf16ToUtf8(page);
    EXPECT_NE(
        page.find(u"See <a href=\"#meetings\">m</a>, <a href=\"#own\">o</a>, "
                  u"<a href=\"meetings.html#builder-visit\">f</a>, <a href=\"../journal.html#day-one\">u</a> "
                  u"and <a href=\"#zz\">z</a>."),
        std::u16string::npos)
        << utf16ToUtf8(page);
}

TEST(HTMLPage, EveryFixtureIsWellFormed) {
    // The radio target and the heading "Radio" both ask for the id "radio", and some headings skip
    // a level, so unique ids and balanced nesting are put to the test along with the ordinary
    // elements.
    const std::u16string doc =
        u"#+TITLE: All <kinds> [fn::in title]\n#+OPTIONS: toc:3\n"
        u"Intro with =snake_case= H_2O x^{a+b} \\alpha $x+1$ <2024-03-05 Tue 10:00-12:30> a\x01b.\n\n"
        u"* DONE [#B] Ship [[https://x.org][it]] :work:\nSee[fn:1] and[fn:1] [[file:notes.org::*Tasks][Tasks]] "
        u"<<<radio>>> radio.\n#+CAPTION: A cat\n[[./img/cat.PNG]]\n\n"
        u"1. a\n- b\n2. c\n\n- [X] done\n- [ ] open\n\n- term :: body\n\n"
        u"| a | b |\n|---+---|\n| 1 | 2 |\n\n+---+\n| g |\n+---+\n\n"
        u"#+begin_src sh -n :exports both\necho 1 (ref:loop)\n#+end_src\n\n#+RESULTS:\n: 42\n\n"
        u"#+begin_quote\nq\n#+end_quote\n#+begin_verse\n  v\n#+end_verse\n#+begin_note\nn\n#+end_note\n"
        u"*** Deep [fn:2]\n[[(loop)][line %s]]\n"
        u"* Radio\n* Table of Contents\n*** Jump\n* Other\n[fn:1] A note.\n[fn:2] Two.\n";
    EXPECT_WELL_FORMED(exportPage(doc));
    // The document begins at level three and then rises, so the outline cannot assume that a
    // parent came first.
    EXPECT_WELL_FORMED(exportPage(u"*** Start deep\n* Then shallow\n** Middle\n"));
    // The check itself sees the faults it is there for.
    EXPECT_FALSE(htmlProblems(u"<!DOCTYPE html>\n<html><body><ul><li>a</li></li></ul><p id=\"x\"></p><p id=\"x\"></p>"
                              u"</body></html>")
                     .empty());
}

TEST(HTMLPage, ConfinedPreview) {
    TempFolder dir;
    // The document's folder is doc, which puts part.org inside it and secret.txt one level above.
    dir.write("doc/part.org", "inside\n");
    dir.write("secret.txt", "secret\n");
    const auto doc = u"#+HTML_HEAD: <script>x()</script>\n#+INCLUDE: \"part.org\"\n#+INCLUDE: \"../secret.txt\"\n"
                     u"$x$ @@html:<script>@@ [[javascript:alert(1)][go]]\n#+begin_export html\n<script>y()</script>\n"
                     u"#+end_export\n#+ATTR_HTML: :onerror alert(1) :width 3\n[[./p.png]]\n";
    ExportPolicy policy;
    policy.confined = true;
    // The text is passed in directly and doc/a.org is never written; its path only sets the folder
    // that includes are resolved against.
    const auto page = exportPage(doc, dir.file("doc/a.org"), false, policy);
    EXPECT_EQ(page.find(u"<script"), std::u16string::npos) << utf16ToUtf8(page);
    // The word is also in the include line, so this checks that neither the file's content nor its
    // name reaches the page.
    EXPECT_EQ(page.find(u"secret"), std::u16string::npos);
    EXPECT_EQ(page.find(u"onerror"), std::u16string::npos);
    EXPECT_NE(page.find(u"inside"), std::u16string::npos);
    EXPECT_NE(page.find(u"<a href=\"#\">go</a>"), std::u16string::npos);
    // The same text without the policy does include the outer file, which proves that the
    // confinement kept it out above and not a wrong path.
    const auto open = exportPage(doc, dir.file("doc/a.org"));
    EXPECT_NE(open.find(u"secret"), std::u16string::npos);
    // Neither file exists, and both come back as full paths in the folder of a.org.
    EXPECT_EQ(HTMLExport::unreadableFiles(u"#+INCLUDE: \"gone.org\"\n[cite:@a]\n#+BIBLIOGRAPHY: refs.bib\n", dir.file("a.org")),
              (std::vector<std::u16string>{dir.file("gone.org"), dir.file("refs.bib")}));
}

TEST(HTMLPage, GeneratedCorpusIsWellFormed) {
    const auto text = utf8ToUtf16(bench::OrgCorpus().generate(150'000));
    EXPECT_WELL_FORMED(exportPage(text));
}

TEST(HTMLPage, IllFormedCharactersBecomeReplacements) {
    // The four bad characters are each a single unit, so the length stays the same up to here.
    std::u16string html = u"a\x01" u"b\x7F\uFDD0\uFFFF";
    // The pair is added unit by unit and becomes one replacement, so the text behind it moves back
    // by one: 13 units go in and 12 come out.
    html += char16_t(0xD83F); // U+1FFFF, a noncharacter
    html += char16_t(0xDFFF);
    html += u"\U0001F600";
    html += char16_t(0xD800); // lone
    html += u"\t\n";
    HTMLExport::makeWellFormed(html);
    EXPECT_EQ(html, u"a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\U0001F600\uFFFD\t\n");
}
