#include "ExportTesting.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "tests/LineEndTesting.h"

using namespace quivane;

namespace {

std::u16string md(std::u16string_view text, bool bodyOnly = false) {
    return MarkdownExport::document(
        quivane::testing::fixtureText(text), OrgSettings::defaults(), std::nullopt,
        std::chrono::system_clock::time_point(std::chrono::seconds(1709647620)), bodyOnly);
}

} // namespace

TEST(Markdown, TitleAndDocument) {
    EXPECT_EQ(md(u""), u"\n");
    EXPECT_EQ(md(u"#+TITLE: The *big* one\n\n\nText.\n\n\n"), u"# The **big** one\n\nText.\n");
    EXPECT_EQ(md(u"#+TITLE: T\nText.\n", true), u"Text.\n");
    EXPECT_EQ(md(u"#+OPTIONS: title:nil\n#+TITLE: T\nText.\n"), u"Text.\n");
}

TEST(Markdown, HeadingsListsAndTables) {
    EXPECT_EQ(md(u"* TODO [#A] Title :work:home:\n** Sub\n******* Deep\n"),
              u"## TODO Title `work` `home`\n\n### Sub\n\n###### Deep\n");
    EXPECT_EQ(md(u"#+OPTIONS: pri:t\n* TODO [#A] Title\n"), u"## TODO [#A] Title\n");
    EXPECT_EQ(md(u"* Old :ARCHIVE:\nbody\n* COMMENT gone\nx\n* Kept\n"), u"## Old `ARCHIVE`\n\n## Kept\n");
    EXPECT_EQ(md(u"3. a\n4. b\n"), u"1. a\n2. b\n");
    EXPECT_EQ(md(u"- [X] done\n- [-] half\n- plain\n  more text\n\n  second\n"),
              u"- [x] done\n- [ ] half\n- plain\n  more text\n  second\n");
    EXPECT_EQ(md(u"- term :: text\n- a\n  - nested\n"), u"- **term**: text\n- a\n  - nested\n");
    EXPECT_EQ(md(u"| a | b |\n| 1 | 2 |\n|---+---|\n| 3 | 4 |\n"), u"|  |  |\n|---|---|\n| a | b |\n| 1 | 2 |\n| 3 | 4 |\n");
    EXPECT_EQ(md(u"|---|\n| h |\n|---|\n| x \\vert y |\n"), u"| h |\n|---|\n| x \\| y |\n");
    EXPECT_EQ(md(u"-----\n"), u"---\n");
}

TEST(Markdown, CodeBlocksAndFences) {
    EXPECT_EQ(md(u"#+BEGIN_SRC python -n :exports code\n    x = 1\n    ,* y\n#+END_SRC\n"),
              u"```python\n1  x = 1\n2  * y\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_EXAMPLE\n```\nin\n#+END_EXAMPLE\n"), u"````\n```\nin\n````\n");
    // Numbers at the edge of the 64-bit range are written out, not wrapped.
    EXPECT_EQ(md(u"#+BEGIN_SRC c -n 9223372036854775807\na\nb\n#+END_SRC\n"),
              u"```c\n9223372036854775807  a\n9223372036854775808  b\n```\n");
    EXPECT_EQ(
        md(u"#+BEGIN_SRC c -n 9223372036854775807\na\n#+END_SRC\n#+BEGIN_SRC c +n\nb\nc\n#+END_SRC\n"),
        u"```c\n9223372036854775807  a\n```\n\n```c\n9223372036854775808  b\n9223372036854775809  c\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_SRC c\nf(); (ref:call)\n#+END_SRC\n"), u"```c\nf(); (call)\n```\n");
    EXPECT_EQ(md(u": a\n:\n:  b\n"), u"```\na\n\n b\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_QUOTE\nOne.\n\nTwo.\n#+END_QUOTE\n"), u"> One.\n>\n> Two.\n");
    EXPECT_EQ(md(u"#+BEGIN_VERSE\nRoses *red*\n\nBlue\n#+END_VERSE\n"), u"Roses **red**  \n  \nBlue  \n");
    EXPECT_EQ(md(u"#+BEGIN_EXPORT html\n<b>x</b>\n#+END_EXPORT\n#+BEGIN_EXPORT latex\n\\x\n#+END_EXPORT\n"),
              u"<b>x</b>\n");
    // Results appear only when the block's setting asks for them.
    EXPECT_EQ(md(u"#+BEGIN_SRC sh :exports both\necho\n#+END_SRC\n\n#+RESULTS:\n: 1\n"), u"```sh\necho\n```\n\n```\n1\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_SRC sh\necho\n#+END_SRC\n\n#+RESULTS:\n: 1\n"), u"```sh\necho\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_SRC sh :exports results\necho\n#+END_SRC\n\n#+RESULTS:\n: 1\n"), u"```\n1\n```\n");
    EXPECT_EQ(md(u"#+BEGIN_SRC sh :exports none\necho\n#+END_SRC\n\n#+RESULTS:\n: 1\n"), u"\n");
    EXPECT_EQ(md(u"#+RESULTS:\n: 1\n"), u"\n");
    // An inline call always shows its results, whatever its header says.
    EXPECT_EQ(md(u"A call_f()[:exports both] {{{results(=42=)}}}.\n", true), u"A  `42`.\n");
}

// A "#+RESULTS[hash]:" line, as a cached run stamps it, marks results like
// "#+RESULTS:": what is below it is written only when the block asks for it,
// whatever its value holds.
TEST(Markdown, HashedResults) {
    struct Case {
        std::u16string_view org, markdown;
    } cases[] = {
        {u"#+BEGIN_SRC sh\necho\n#+END_SRC\n\n#+RESULTS[ab12]:\n: 1\n", u"```sh\necho\n```\n"},
        {u"#+BEGIN_SRC sh :exports both\necho\n#+END_SRC\n\n#+results[ab12]:\n: 1\n",
         u"```sh\necho\n```\n\n```\n1\n```\n"},
        {u"#+BEGIN_SRC sh :exports results\necho\n#+END_SRC\n#+NAME: out\n#+RESULTS[ab12]: out\n: 1\n",
         u"```\n1\n```\n"},
        // Only the element right below counts as results.
        {u"#+BEGIN_SRC sh\necho\n#+END_SRC\n#+RESULTS[ab12]:\n: 1\n\nAfter.\n", u"```sh\necho\n```\n\nAfter.\n"},
        // A results line whose value holds a form feed is one all the same.
        {u"#+BEGIN_SRC sh :exports code\necho\n#+END_SRC\n#+RESULTS: a\fb\n: 1\n", u"```sh\necho\n```\n"},
        {u"#+BEGIN_SRC sh\necho\n#+END_SRC\n#+RESULTS:\f\n: 1\n", u"```sh\necho\n```\n"},
        {u"#+BEGIN_SRC sh\necho\n#+END_SRC\n#+RESULTS[ab12]: a\fb\n: 1\n", u"```sh\necho\n```\n"},
        {u"#+BEGIN_SRC sh :exports both\necho\n#+END_SRC\n#+RESULTS: a\fb\n: 1\n",
         u"```sh\necho\n```\n\n```\n1\n```\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(md(c.org), c.markdown) << utf16ToUtf8(c.org);
}

TEST(Markdown, InlineObjectsAndLinks) {
    struct Case {
        std::u16string_view org, markdown;
    } cases[] = {
        {u"/a *b* c/ _u_ +s+ =x`y= ~z~", u"*a **b** c* <u>u</u> ~~s~~ `` x`y `` `z`\n"},
        {u"<2024-03-05 Tue 10:00-11:30 +1w> [2024-03-06 Wed]", u"2024-03-05 10:00–2024-03-05 11:30 2024-03-06\n"},
        {u"H_2O x^{ab} \\alpha \\qwerty", u"H<sub>2O</sub> x<sup>ab</sup> α \\qwerty\n"},
        {u"@@html:<i>@@x@@latex:\\y@@", u"<i>x\n"},
        {u"[[file:notes.org::*H][Notes]] [[file:P.PNG]] https://x.org/a [[other.org]] [[#id]]",
         u"[Notes](notes.md) ![](P.PNG) <https://x.org/a> [other.md](other.md) [#id](#id)\n"},
        {u"a\\\\\nb", u"a  \nb\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(md(c.org), c.markdown) << utf16ToUtf8(c.org);
    EXPECT_EQ(md(u"#+OPTIONS: ^:{}\nH_2O H_{2}O"), u"H_2O H<sub>2</sub>O\n");
}

// Plain text that a CommonMark reader would take as markup is escaped, so
// that it shows the words the HTML page shows; text without such characters
// is written as it was.
TEST(Markdown, PlainTextThatLooksLikeMarkup) {
    struct Case {
        std::u16string_view org, markdown;
    } cases[] = {
        {u"Press <localleader> or <help>; a < b, c > d, <3.",
         u"Press \\<localleader> or \\<help>; a < b, c > d, <3.\n"},
        {u"Two * three, a*b*c, a `tick`, [x] and [[plain]",
         u"Two \\* three, a\\*b\\*c, a \\`tick\\`, \\[x\\] and \\[\\[plain\\]\n"},
        {u"#+OPTIONS: ^:nil\nsnake_case, _ alone and a_ b", u"snake_case, \\_ alone and a\\_ b\n"},
        {u"&amp; &#35; &x AT&T", u"\\&amp; \\&#35; &x AT&T\n"},
        {u"C:\\dir\\ and \\* and ~/notes a~b", u"C:\\dir\\ and \\\\\\* and ~/notes a\\~b\n"},
        {u"one\n> not a quote\n#not a heading\n----\n-- nor this",
         u"one\n\\> not a quote\n\\#not a heading\n\\----\n-- nor this\n"},
        {u"#+BEGIN_VERSE\n> a verse\n#x too\n#+END_VERSE\n", u"\\> a verse  \n\\#x too  \n"},
        {u"* Ends in #\n* C #\n* C#\n", u"## Ends in \\#\n\n## C \\#\n\n## C#\n"},
        // Code and verbatim text show their characters as they are.
        {u"=*a* <b>= ~[c]_~", u"`*a* <b>` `[c]_`\n"},
        {u"Nothing here: plain words, 1. and - in the middle.",
         u"Nothing here: plain words, 1. and - in the middle.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md(c.org), c.markdown) << utf16ToUtf8(c.org);
}

// A target with a space, an angle bracket or an unbalanced parenthesis is
// written as a "<...>" destination, which CommonMark reads with them; other
// targets stay bare.
TEST(Markdown, LinkTargetsWithSpacesAndBrackets) {
    struct Case {
        std::u16string_view org, markdown;
    } cases[] = {
        {u"[[doom-module::tools lsp]]", u"[doom-module::tools lsp](<doom-module::tools lsp>)\n"},
        {u"[[file:my notes.org][My notes]] [[file:my notes.org]]",
         u"[My notes](<my notes.md>) [my notes.md](<my notes.md>)\n"},
        {u"[[https://e.com/a b][x]] [[https://e.com/a b]] [[https://e.com/q?<b>]]",
         u"[x](<https://e.com/a b>) [https://e.com/a b](<https://e.com/a b>) "
         u"[https://e.com/q?\\<b>](<https://e.com/q?\\<b\\>>)\n"},
        {u"[[https://w.org/Org_(x)][a]] [[file:odd)name.txt][b]] [[file:my pic.png]]",
         u"[a](https://w.org/Org_(x)) [b](<odd)name.txt>) ![](<my pic.png>)\n"},
        {u"[[*A heading][there]] [[https://e.com/x][with *bold* and [1] in]]",
         u"[there](<*A heading>) [with **bold** and \\[1\\] in](https://e.com/x)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md(c.org), c.markdown) << utf16ToUtf8(c.org);
}

TEST(Markdown, Footnotes) {
    EXPECT_EQ(md(u"a[fn:x] b[fn::anon] c[fn:x] d[fn:none]\n\n[fn:x] The /note/.\n\n[fn:unused] Never.\n"),
              u"a[^1] b[^2] c[^1] d[fn:none]\n\n[^1]: The *note*.\n[^2]: anon\n");
    // A footnote referenced from inside another gets a number of its own.
    EXPECT_EQ(md(u"a[fn:1]\n\n[fn:1] See[fn:2].\n\n[fn:2] Inner.\n"), u"a[^1]\n\n[^1]: See[^2].\n[^2]: Inner.\n");
}
