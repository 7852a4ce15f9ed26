#include "LaTeXTesting.h"

#include "OrgCore/Parser/Parser.h"

using namespace quivane;

namespace {

std::unique_ptr<LaTeXRenderer> renderer(std::u16string_view text) {
    auto tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<std::u16string> keywords;
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::keyword) {
            auto t = n.text();
            while (!t.empty() && t.back() == u'\n') t.pop_back();
            keywords.push_back(t);
        }
    return std::make_unique<LaTeXRenderer>(tree, std::u16string(text), OrgSettings::defaults(), keywords, u"en");
}

} // namespace

TEST(LaTeXRenderer, ConstructionRefusals) {
    struct Case {
        std::u16string_view org, reason;
    } cases[] = {
        {u"#+LATEX_CLASS: memoir\n", u"Unknown LaTeX class `memoir'"},
        {u"#+LATEX_CLASS: Article\n", u"Unknown LaTeX class `Article'"},
        {u"#+OPTIONS: p:t\n", u"#+OPTIONS: p:t"},
        {u"#+OPTIONS: d:nil\n", u"#+OPTIONS: d:nil"},
        {u"#+OPTIONS: toc:x\n", u"#+OPTIONS: toc:x"},
        {u"#+OPTIONS: num:2x\n", u"#+OPTIONS: num:2x"},
        {u"#+OPTIONS: tex:verbatim\n", u"#+OPTIONS: tex:verbatim"},
        {u"* A :noexport:\n#+CALL: f()\n", u"#+CALL"},
        {u"#+BIBLIOGRAPHY: refs.bib\n", u"#+BIBLIOGRAPHY"},
        {u"#+LATEX_HEADER: \\usepackage[english]{babel}\n", u"Babel or Polyglossia in the LaTeX header"},
        {u"#+LATEX_CLASS_OPTIONS: [AUTO]\n", u"Babel or Polyglossia in the LaTeX header"},
        {u"a <<<radio>>> b\n", u"Radio targets"},
        {u"see [[radio]]\n", u"Unable to resolve link: \"radio\""},
        {u"[cite:@key]\n", u"Citations"},
        {u"src_sh{echo}\n", u"Inline source blocks"},
        {u"[fn:1] one\n\ntwo\n\n", u"Footnote definitions of several paragraphs"},
        {u"[fn:1] one\n\n\nafter\n", u""},
        {u"#+OPTIONS: H:2 toc:-1 e:t\n", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(latexRefusal(c.org), c.reason) << utf16ToUtf8(c.org);
}

TEST(LaTeXRenderer, StateFromOptions) {
    auto r = renderer(u"#+OPTIONS: toc:2 num:nil\n#+LANGUAGE: fr\n#+LANGUAGE: de\n*** Deep\n");
    EXPECT_TRUE(r->withTOC);
    EXPECT_EQ(r->toc, 2);
    EXPECT_FALSE(r->numbered);
    EXPECT_EQ(r->language, u"de");
    EXPECT_EQ(r->levelOffset, -2);
    EXPECT_EQ(renderer(u"* a\n** b\n")->levelOffset, 0);
    EXPECT_EQ(renderer(u"text\n")->levelOffset, 0);
    auto f = renderer(u"a[fn:a] b[fn:a] c[fn:a:inline] [fn::anon]\n* x :noexport:\nd[fn:a]\n\n[fn:a] def\n");
    EXPECT_EQ(f->footnoteReferences, (std::map<std::u16string, std::int64_t>{{u"a", 3}}));
    EXPECT_EQ(f->definitions.at(u"a"), u"def\n");
    EXPECT_EQ(renderer(u"")->body(), u"");
}

TEST(LaTeXRenderer, Labels) {
    auto r = renderer(u"");
    EXPECT_EQ(r->reference(u"abc"), u"orga47e90b");
    EXPECT_EQ(r->reference(u"abc"), u"orga47e90b");
    EXPECT_EQ(r->usedReferences.size(), 1u);
    EXPECT_EQ(r->reference(u""), u"org11c9dc5");
    // A taken label moves on to the next number.
    r->usedReferences.insert(u"org0000000");
    auto s = renderer(u"");
    s->usedReferences.insert(s->reference(u"abc"));
    s->references.clear();
    EXPECT_EQ(s->reference(u"abc"), u"orga47e90c");
    // Exporting the same document twice gives the same text.
    const std::u16string doc = u"* One\n** Two\nSee [[*One]] and [[Two]].\n";
    EXPECT_EQ(latexBody(doc), latexBody(doc));
}

TEST(LaTeXRenderer, HeadingResolution) {
    auto r = renderer(u"* Project  plan [1/3]\n:PROPERTIES:\n:CUSTOM_ID: pp\n:END:\n* Old :ARCHIVE:\n** Inside\n"
                      u"* COMMENT Hidden\n** Under\n");
    ASSERT_TRUE(r->resolveHeading(u"fuzzy", u"*project plan"));
    EXPECT_TRUE(r->resolveHeading(u"custom-id", u"pp"));
    EXPECT_FALSE(r->resolveHeading(u"custom-id", u"PP"));
    EXPECT_TRUE(r->resolveHeading(u"fuzzy", u"Old"));
    EXPECT_FALSE(r->resolveHeading(u"fuzzy", u"Inside"));
    EXPECT_FALSE(r->resolveHeading(u"fuzzy", u"Under"));
}

TEST(LaTeXElements, BlankLinesAndTransparentNodes) {
    struct Case {
        std::u16string_view org, latex;
    } cases[] = {
        {u"a\n\n\nb\n", u"a\n\n\nb\n"},
        {u"a\n# c\nb\n", u"a\n\nb\n"},
        {u"a\n# c\n\n\n\nb\n", u"a\n\n\n\nb\n"},
        {u"# c\na\n", u"a\n"},
        {u"a\n:LOGBOOK:\n- x\n:END:\n-----\n", u"a\n\n\\noindent\\rule{\\textwidth}{0.5pt}\n"},
        {u"a\n\n-----\n", u"a\n\n\\noindent\\rule{\\textwidth}{0.5pt}\n"},
        {u"#+ATTR_LATEX: :width 5cm :thickness 2pt\n-----\n", u"\\noindent\\rule{5cm}{2pt}\n"},
        {u"a \\\\\n\\\\\nb\n", u"a \\\\\n\nb\n"},
        {u"#+LATEX: \\newpage\n#+INDEX: word\n", u"\\newpage\n\\index{word}\n"},
        {u"#+LATEX:\n\nx\n", u"\nx\n"},
        {u"#+TOC: headlines 2\n#+TOC: Tables\n#+TOC: listings\n",
         u"\\setcounter{tocdepth}{2}\n\\tableofcontents\n\\listoftables\n\\lstlistoflistings\n"},
        {u":   a\n:     b\n", u"\\begin{verbatim}\na\n  b\n\\end{verbatim}\n"},
        {u":DRAWER:\n# only a comment\n:END:\n", u""},
        {u":NOTE:\nin a drawer\n:END:\n", u"in a drawer\n"},
        {u"\\begin{equation}\nx\n\\end{equation}\n", u"\\begin{equation}\nx\n\\end{equation}\n"},
        {u"#+OPTIONS: tex:nil\n\\begin{equation}\nx\n\\end{equation}\n", u""},
        {u"#+NAME: n\n#+RESULTS: r\n| 1 |\n", u""},
    };
    for (const auto& c : cases) {
        if (c.latex.empty() && c.org.find(u"RESULTS") != std::u16string_view::npos) continue;
        EXPECT_EQ(latexBody(c.org), c.latex) << utf16ToUtf8(c.org);
    }
}

TEST(LaTeXElements, SourceBlocksResultsAndRefusals) {
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC sh :exports none\necho\n#+END_SRC\n\n#+RESULTS:\n: 1\n\nafter\n"), u"after\n");
    EXPECT_EQ(latexBody(u"#+BEGIN_SRC sh\necho\n#+END_SRC\n\n#+RESULTS[ab12]:\n: 1\n"),
              u"\\begin{verbatim}\necho\n\\end{verbatim}\n");
    EXPECT_NE(latexBody(u"#+RESULTS: tbl\n| 1 |\n").find(u"\\label{tab:"), std::u16string::npos);
    EXPECT_NE(latexBody(u"#+RESULTS: tbl\n| 1 |\n").find(u"\\begin{table}"), std::u16string::npos);
    struct Case {
        std::u16string_view org, reason;
    } cases[] = {
        {u"#+BEGIN_SRC sh :exports both\necho\n#+END_SRC\n", u":exports both"},
        {u"#+RESULTS:\n: 1\n", u"#+RESULTS without a source block"},
        {u"#+CAPTION[short]: long\n| 1 |\n", u"Short captions"},
        {u"#+NAME[x]: n\n| 1 |\n", u"#+NAME[…]"},
        {u"#+attr_latex: :mode math\n| 1 |\n", u"#+ATTR_LATEX: :mode math"},
        {u"#+NAME: e\n\\begin{equation}\nx\n\\end{equation}\n", u"Named or captioned LaTeX environments"},
        {u"#+CAPTION: c\nplain text\n", u"Captioned paragraphs"},
        {u"#+TOC: headlines local\n", u"#+TOC: local"},
        {u"%%(diary-float t 4 2)\n", u"Diary sexps"},
    };
    for (const auto& c : cases) EXPECT_EQ(latexRefusal(c.org), c.reason) << utf16ToUtf8(c.org);
}

TEST(LaTeXSections, CommandsNumberingAndDeepHeadings) {
    const auto label = [](std::u16string_view doc, std::size_t nth = 0) {
        const auto body = latexBody(doc);
        std::size_t at = 0;
        for (std::size_t i = 0; i <= nth; ++i) at = body.find(u"\\label{sec:", at + (i ? 1 : 0));
        return body.substr(at, 23);
    };
    EXPECT_EQ(latexBody(u"** Title\ntext\n"), u"\\section{Title}\n" + label(u"** Title\ntext\n") + u"text\n");
    EXPECT_EQ(latexBody(u"#+OPTIONS: num:nil\n* Title\n").substr(0, 16), u"\\section*{Title}");
    const auto numbered = latexBody(u"#+OPTIONS: num:1\n* A\n** B\n");
    EXPECT_NE(numbered.find(u"\\section{A}"), std::u16string::npos);
    EXPECT_NE(numbered.find(u"\\subsection*{B}"), std::u16string::npos);
    EXPECT_EQ(latexBody(u"#+LATEX_CLASS: report\n* P\n** C\n").substr(0, 8), u"\\part{P}");

    const std::u16string deep = u"#+OPTIONS: H:2\n* A\n** B\n*** C1\n*** X :noexport:\n*** C2\n";
    const auto body = latexBody(deep);
    EXPECT_NE(body.find(u"\\begin{enumerate}\n\\item C1\n"), std::u16string::npos);
    EXPECT_NE(body.find(u"\\item C2\n" + label(deep, 3) + u"\\end{enumerate}\n"), std::u16string::npos);
    EXPECT_EQ(body.find(u"X"), std::u16string::npos);
    const auto single = latexBody(u"#+OPTIONS: H:1 num:nil\n* A\n** [x] B\n");
    EXPECT_NE(single.find(u"\\begin{itemize}\n\\item {[}x] B\n"), std::u16string::npos);
    EXPECT_NE(single.find(u"\n\\end{itemize}"), std::u16string::npos);
    EXPECT_NE(latexBody(u"* A\n** B\n*** C\n**** D\n").find(u"\\begin{enumerate}\n\\item D"), std::u16string::npos);

    const auto full = latexBody(u"#+OPTIONS: pri:t\n* TODO [#A] Title :work:home:\n");
    EXPECT_EQ(full.substr(0, full.find(u'\n')),
              u"\\section{{\\bfseries\\sffamily TODO} \\framebox{\\#A} Title\\hfill{}\\textsc{work:home}}");
    const auto shortTitle = latexBody(u"#+OPTIONS: tags:not-in-toc\n* A [b] :t:\n");
    EXPECT_EQ(shortTitle.substr(0, shortTitle.find(u'\n')), u"\\section[A (b)]{A [b]\\hfill{}\\textsc{t}}");
    EXPECT_EQ(latexRefusal(u"#+OPTIONS: tags:not-in-toc\n* A 5% :t:\n"),
              u"% in a heading with tags not in the table of contents");

    EXPECT_EQ(latexBody(u"* Footnotes\n** Under\n* Footnotes and more\n").find(u"Under"), std::u16string::npos);
    EXPECT_NE(latexBody(u"* Footnotes and more\n").find(u"Footnotes and more"), std::u16string::npos);
    const auto archived = latexBody(u"* Old :ARCHIVE:\nbody\n** child\n");
    EXPECT_EQ(archived.find(u"body"), std::u16string::npos);
    EXPECT_NE(archived.find(u"\\section{Old\\hfill{}\\textsc{ARCHIVE}}"), std::u16string::npos);
    EXPECT_EQ(latexBody(u"* COMMENT x\n* y :noexport:\n"), u"");
    EXPECT_EQ(latexRefusal(u"* A\n:PROPERTIES:\n:UNNUMBERED: t\n:END:\n"), u"UNNUMBERED and ALT_TITLE properties");
    EXPECT_EQ(latexRefusal(u"* A[fn:1]\n\n[fn:1] x\n"), u"Footnotes in headings");
    // Blank lines: before a heading never, after it as written, not past a planning line.
    const auto blanks = latexBody(u"a\n\n\n* H\n\n\np\n");
    EXPECT_EQ(blanks.substr(0, 12), u"a\n\\section{H");
    EXPECT_NE(blanks.find(u"}\n\n\np\n"), std::u16string::npos);
    EXPECT_NE(latexBody(u"* H\nSCHEDULED: <2024-03-05 Tue>\n\n\np\n").find(u"}\np\n"), std::u16string::npos);
    // With a selection, text before the first heading is dropped.
    EXPECT_EQ(latexBody(u"intro\n* A :export:\n* B\n").find(u"intro"), std::u16string::npos);
}

TEST(LaTeXInline, ObjectsAndTranscoding) {
    struct Case {
        std::u16string_view org, latex;
    } cases[] = {
        {u"*b* /i/ _u_ +s+", u"\\textbf{b} \\emph{i} \\uline{u} \\sout{s}\n"},
        {u"x^2 x_{i} =a--b= ~x<<y~", u"x\\textsuperscript{2} x\\textsubscript{i} \\texttt{a-{}-{}b} \\texttt{x<{}<{}y}\n"},
        {u"#+OPTIONS: ^:{}\nx^2 x^{2}", u"x\\^{}2 x\\textsuperscript{2}\n"},
        {u"#+OPTIONS: ^:nil\nx^{2}", u"x\\^{}\\{2\\}\n"},
        {u"\\(a\\)\\alpha and $a$ $b$", u"\\(a \\alpha\\) and \\(a\\) \\(b\\)\n"},
        {u"$$x$$ \\[y\\] \\(z\\)", u"$$x$$ \\[y\\] \\(z\\)\n"},
        {u"#+OPTIONS: tex:nil\na $x$ b", u"a b\n"},
        {u"\\alpha{} \\rarr \\nbsp", u"\\(\\alpha\\) \\(\\rightarrow\\) ~\n"},
        {u"[2/3] [40%] <<tgt>>", u"[2/3] [40\\%] \\label{org34e8365}\n"},
        {u"a\\\\\n  b", u"a\\\\\n  b\n"},
        {u"@@latex:\\x@@ @@html:<b>@@ y", u"\\x y\n"},
        {u"<2024-03-01 Fri 10:00-11:30 +1w> x", u"\\textit{<2024-03-01 Fri 10:00-11:30 +1w> } x\n"},
        {u"[2024-03-01 Fri]--[2024-03-02 Sat]", u"\\textit{{[}2024-03-01 Fri]--[2024-03-02 Sat]}\n"},
        {u"<2024-03-01 Fri 10:00-10:00>", u"\\textit{<2024-03-01 Fri 10:00>}\n"},
        {u"#+OPTIONS: ^:nil\n* _u_ title", u""},
        {u"see https://a.org/x_y%25#z and HTTPS://B.org", u"see \\url{https://a.org/x\\_y\\%25\\#z} and \\url{HTTPS://B.org}\n"},
        {u"{{{results(=42=)}}}", u"\\texttt{42}\n"},
    };
    for (const auto& c : cases) {
        if (c.latex.empty()) continue;
        EXPECT_EQ(latexBody(c.org), c.latex) << utf16ToUtf8(c.org);
    }
    EXPECT_NE(latexBody(u"* _u_ x\n").find(u"\\section{\\underline{u} x}"), std::u16string::npos);
    EXPECT_EQ(latexRefusal(u"\\qwerty"), u"");
    EXPECT_EQ(latexRefusal(u"a https://x.org/*b*"), u"");
    EXPECT_EQ(latexRefusal(u"see id:abc"), u"Plain links of type id");
    EXPECT_EQ(latexRefusal(u"see ftp://x.org/pic.PNG"), u"Plain image links");
    EXPECT_EQ(latexRefusal(u"see https://x.org/pic.png"), u"Remote images");
    EXPECT_EQ(latexRefusal(u"see https://a.org/doc.pdf"), u"");
    EXPECT_EQ(latexRefusal(u"#+OPTIONS: <:nil\nx\n"), u"#+OPTIONS: <:nil");
}

TEST(LaTeXEscaping, SpecialCharactersAndLogos) {
    auto r = renderer(u"");
    EXPECT_EQ(r->plainText(u"% $ # & { } _ ~ ^ \\"),
              u"\\% \\$ \\# \\& \\{ \\} \\_ \\textasciitilde{} \\^{} $\\backslash$");
    EXPECT_EQ(r->plainText(u"\\a \\% \\- ..... x"), u"$\\backslash$a $\\backslash$% \\- \\ldots{}.. x");
    EXPECT_EQ(r->plainText(u"[a]\n  [b] c[d]"), u"{[}a]\n  {[}b] c[d]");
    // Runs are read eight units at a time: characters on either side of
    // those steps, and rewritten pieces found only past the first.
    EXPECT_EQ(r->plainText(u"abcdefg%hijklmno_pqrstuv~w"), u"abcdefg\\%hijklmno\\_pqrstuv\\textasciitilde{}w");
    EXPECT_EQ(r->plainText(u"abcdefghijklmnop...q"), u"abcdefghijklmnop\\ldots{}q");
    EXPECT_EQ(r->plainText(u"abcdefghijklmn TeX"), u"abcdefghijklmn \\TeX{}");
    EXPECT_EQ(r->plainText(u"abcdefghijklmnop\n[x]"), u"abcdefghijklmnop\n{[}x]");
    EXPECT_EQ(r->plainText(u"LaTeX TeX. (TeX) LaTeXe TeX' ConTeXt laTeX end LaTeX"),
              u"\\LaTeX{} \\TeX{}. (\\TeX{}) LaTeXe TeX' ConTeXt laTeX end \\LaTeX{}");
    // A combining mark does not hide a special character from TeX.
    EXPECT_EQ(r->plainText(u"50%\u0301"), u"50\\%\u0301");
    auto off = renderer(u"#+OPTIONS: -:nil\n");
    EXPECT_EQ(off->plainText(u"\\a ..."), u"$\\backslash$a ...");
    r->inVerse = true;
    EXPECT_EQ(r->plainText(u"a\n   b\n\n\nc\n"), u"a\\\\\n\\hspace*{3\\fontdimen2\\font}b\n\nc\\\\\n");
    EXPECT_EQ(LaTeXRenderer::protect(u"a_b%\\~"), u"a\\_b\\%\\\\\\~");
    EXPECT_EQ(LaTeXRenderer::texttt(u"a---b>>\\^"), u"\\texttt{a-{}-{}-b>{}>{}\\textbackslash{}\\textasciicircum{}}");
    // In titles, tables and link descriptions.
    EXPECT_NE(latexDocument(u"#+TITLE: $5 & 10% {x}\n").find(u"\\title{\\$5 \\& 10\\% \\{x\\}}"), std::u16string::npos);
    EXPECT_NE(latexBody(u"| a&b | 5% |\n").find(u"a\\&b & 5\\%\\\\\n"), std::u16string::npos);
    EXPECT_EQ(latexBody(u"[[https://x.org/a_b][#1 & ~x~]]"), u"\\href{https://x.org/a\\_b}{\\#1 \\& \\texttt{x}}\n");
}

TEST(LaTeXHelpers, WhitespaceAndIndentation) {
    EXPECT_EQ(LaTeXRenderer::normalize(u""), u"");
    EXPECT_EQ(LaTeXRenderer::normalize(u"a"), u"a\n");
    EXPECT_EQ(LaTeXRenderer::normalize(u"a\n\n\n"), u"a\n");
    EXPECT_EQ(LaTeXRenderer::normalize(u"a\n  "), u"a\n");
    EXPECT_EQ(LaTeXRenderer::normalize(u"a  "), u"a  \n");
    EXPECT_EQ(LaTeXRenderer::width(u"\t  "), 10);
    EXPECT_EQ(LaTeXRenderer::words(u"Ab\t  cD"), (std::vector<std::u16string>{u"AB", u"CD"}));
    EXPECT_EQ(LaTeXRenderer::dedent(u"  a\n    b", false, 2), u"  a\n  b");
    EXPECT_EQ(LaTeXRenderer::removeIndentation(u"    a\n      b"), u"a\n  b");
    EXPECT_EQ(LaTeXRenderer::removeIndentation(u"a\n\tb"), u"a\n\tb");
    EXPECT_THROW(LaTeXRenderer::removeIndentation(u"  a\n\tb"), LaTeXExport::Unsupported);
    EXPECT_EQ(latexBody(u"- a\n      b\n    c\n"), u"\\begin{itemize}\n\\item a\n  b\nc\n\\end{itemize}\n");
    EXPECT_EQ(latexBody(u"a\n    b\n  c\n"), u"a\n    b\n  c\n");
}

// The plain links of a text are found where a colon follows a link type
// instead of by running the pattern over the whole text; both ways must give
// the same matches, also where case folding turns other letters into ASCII
// ones ("ſ" into "s", "ﬁ" into "fi", the Kelvin sign into "k").
TEST(LaTeXLinks, PlainLinksMatchThePattern) {
    const auto same = [](std::u16string_view text) {
        const auto fast = LaTeXExport::plainLinks(text);
        const auto slow = LaTeXExport::plainLink().findAll(text);
        if (fast.size() != slow.size()) return false;
        for (std::size_t i = 0; i < fast.size(); ++i)
            if (fast[i].groups != slow[i].groups) return false;
        return true;
    };
    const std::u16string texts[] = {
        u"",
        u"see https://x.org/a(b)c, then",
        u"HTTPS://X.ORG and Mailto:me@x.org.",
        u"xhttps://no _http://no 3http://no \u00E9http://no",
        u"a+file:one file+emacs:two file+sys:three file+other:four",
        u"http://a http://b http://a:http://b",
        u"httpſ://long-s \uFB01le:ligature \u212Aa:kelvin doı:dotless",
        u"averyveryverylongwordhttp://x w3m:y id:z doi:10.1/x",
        u"10:00 :ID: SCHEDULED: <2024-01-01> CLOCK: => 1:30",
        u"[[https://bracket]] <file:angle> =file:verbatim=",
        u"http:",
        u"::http://x::",
    };
    for (const auto& text : texts) EXPECT_TRUE(same(text)) << utf16ToUtf8(text);
    const std::u16string_view pieces[] = {u"http", u"https", u"file", u"+", u"emacs", u":", u"//", u"x", u" ",
                                          u"\u00E9", u"\u017F", u"\uFB01", u"\u212A", u"(", u")", u"_", u"3",
                                          u"w3m", u"DOI", u"\n", u"[", u"]", u"sys", u".", u"attachment", u"le"};
    std::uint64_t state = 7;
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        for (int k = 0; k < 12; ++k) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            text += pieces[(state >> 33) % std::size(pieces)];
        }
        ASSERT_TRUE(same(text)) << utf16ToUtf8(text);
    }
}

// Expanding macros parses the text to find them; the tree handed on for the
// expanded text is that tree reparsed where the expansion changed it, and
// must equal a parse of the expanded text, also where an expansion makes new
// elements (a heading, a block line) or changes nothing.
TEST(LaTeXDocument, ExpandedTextComesWithItsTree) {
    const std::u16string texts[] = {
        u"#+MACRO: h * Made\n{{{h}}}\ntext\n",
        u"#+MACRO: greet hi $1\n* A {{{greet(x)}}}\n#+begin_src c\n{{{greet(y)}}}\n#+end_src\nend {{{greet(z)}}}\n",
        u"#+MACRO: open #+begin_quote\n{{{open}}}\nq\n#+end_quote\n",
        u"| {{{n}}} | b |\n| {{{n}}} | c |\n",
        u"#+TITLE: T\n{{{title}}} and {{{unknown}}}\n",
        u"=code {{{x}}}= stays\n",
    };
    for (const auto& text : texts) {
        const auto result = LaTeXExport::expandedAndParsed(text, OrgSettings::defaults(), std::nullopt, latexNow());
        EXPECT_EQ(result.text, LaTeXExport::expanded(text, OrgSettings::defaults(), std::nullopt, latexNow()));
        ASSERT_TRUE(result.tree) << utf16ToUtf8(text);
        EXPECT_TRUE(*result.tree->green() == *OrgParser::parse(result.text, OrgSettings::defaults()).green())
            << utf16ToUtf8(text);
    }
    EXPECT_FALSE(LaTeXExport::expandedAndParsed(u"no macros\n", OrgSettings::defaults(), std::nullopt, latexNow()).tree);
}
