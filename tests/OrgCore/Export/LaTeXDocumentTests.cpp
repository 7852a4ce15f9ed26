#include "LaTeXTesting.h"

using namespace quivane;

TEST(LaTeXDocument, SkeletonForDefaultOptions) {
    const std::u16string expected = u"% Created 2024-03-05 Tue 14:07\n"
                                    u"% Intended LaTeX compiler: pdflatex\n"
                                    u"\\documentclass[11pt]{article}\n"
                                    u"\n"
                                    u"\\usepackage[utf8]{inputenc}\n"
                                    u"\\usepackage[T1]{fontenc}\n"
                                    u"\\usepackage{graphicx}\n"
                                    u"\\usepackage{longtable}\n"
                                    u"\\usepackage{wrapfig}\n"
                                    u"\\usepackage{rotating}\n"
                                    u"\\usepackage[normalem]{ulem}\n"
                                    u"\\usepackage{amsmath}\n"
                                    u"\\usepackage{amssymb}\n"
                                    u"\\usepackage{capt-of}\n"
                                    u"\\usepackage{hyperref}\n"
                                    u"\\author{Ada Lovelace}\n"
                                    u"\\date{\\today}\n"
                                    u"\\title{Notes \\& 100\\%}\n"
                                    u"\\hypersetup{\n"
                                    u" pdfauthor={Ada Lovelace},\n"
                                    u" pdftitle={Notes \\& 100\\%},\n"
                                    u" pdfkeywords={},\n"
                                    u" pdfsubject={},\n"
                                    u" pdfcreator={},\n"
                                    u" pdflang={English}}\n"
                                    u"\\begin{document}\n"
                                    u"\n"
                                    u"\\maketitle\n"
                                    u"\\tableofcontents\n"
                                    u"\n"
                                    u"Hello.\n"
                                    u"\\end{document}\n";
    EXPECT_EQ(latexDocument(u"#+TITLE: Notes & 100%\nHello.\n", u"Ada Lovelace"), expected);
}

TEST(LaTeXDocument, PackagesPerCompiler) {
    auto packages = [](std::u16string_view header) {
        const auto doc = latexDocument(std::u16string(header) + u"\nx\n");
        std::u16string out;
        for (const auto line : ExportText::splitLines(doc))
            if (line.rfind(u"\\usepackage", 0) == 0 || line.rfind(u"% Intended", 0) == 0) out += std::u16string(line) + u"\n";
        return out;
    };
    EXPECT_EQ(packages(u"#+LATEX_COMPILER: xelatex"),
              u"% Intended LaTeX compiler: xelatex\n\\usepackage{amsmath}\n\\usepackage{fontspec}\n"
              u"\\usepackage{graphicx}\n\\usepackage{longtable}\n\\usepackage{wrapfig}\n\\usepackage{rotating}\n"
              u"\\usepackage[normalem]{ulem}\n\\usepackage{capt-of}\n\\usepackage{hyperref}\n");
    // A compiler written in other case selects its packages but is not named.
    EXPECT_EQ(packages(u"#+LATEX_COMPILER: XeLaTeX"), packages(u"#+LATEX_COMPILER: xelatex").substr(35));
    // An unknown compiler gets every package, both amsmath lines included.
    EXPECT_EQ(packages(u"#+LATEX_COMPILER: latex"),
              u"\\usepackage{amsmath}\n\\usepackage{fontspec}\n\\usepackage[utf8]{inputenc}\n"
              u"\\usepackage[T1]{fontenc}\n\\usepackage{graphicx}\n\\usepackage{longtable}\n\\usepackage{wrapfig}\n"
              u"\\usepackage{rotating}\n\\usepackage[normalem]{ulem}\n\\usepackage{amsmath}\n"
              u"\\usepackage{amssymb}\n\\usepackage{capt-of}\n\\usepackage{hyperref}\n");
}

TEST(LaTeXDocument, TitleBlockOptions) {
    const auto plain = latexDocument(u"x\n");
    EXPECT_NE(plain.find(u"\\title{}\n"), std::u16string::npos);
    EXPECT_NE(plain.find(u"\\date{\\today}\n"), std::u16string::npos);
    EXPECT_EQ(plain.find(u"\\author"), std::u16string::npos);
    EXPECT_EQ(plain.find(u"\\maketitle"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+OPTIONS: tex:nil\nx\n").find(u"\\date{}\n"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+OPTIONS: date:nil\n#+DATE: May\nx\n").find(u"\\date{}\n"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+TITLE: T\n#+SUBTITLE: S\nx\n").find(u"\\title{T\\\\\\medskip\n\\large S}\n"),
              std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+TITLE: T\n#+SUBTITLE:\nx\n").find(u"\\title{T}\n"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+OPTIONS: toc:2 num:1\nx\n").find(u"\\setcounter{tocdepth}{2}\n\\tableofcontents\n"),
              std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+OPTIONS: num:1\nx\n").find(u"\\usepackage{hyperref}\n\\setcounter{secnumdepth}{1}\n"),
              std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+LANGUAGE: pt-br\nx\n").find(u"pdflang={Portuges}}"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+LANGUAGE: xx\nx\n").find(u"pdflang={Xx}}"), std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+LATEX_CLASS: report\n#+LATEX_CLASS_OPTIONS: [a4paper]\nx\n")
                  .find(u"\\documentclass[a4paper]{report}\n"),
              std::u16string::npos);
    EXPECT_NE(latexDocument(u"#+LATEX_HEADER: \\usepackage{x}\nx\n").find(u"\\usepackage{hyperref}\n\\usepackage{x}\n"),
              std::u16string::npos);
    EXPECT_EQ(latexDocument(u"#+OPTIONS: timestamp:nil\nx\n").rfind(u"% Intended", 0), 0u);
    EXPECT_EQ(LaTeXRenderer::capitalize(u"brazilian portuguese x-tra"), u"Brazilian Portuguese X-Tra");
    EXPECT_EQ(latexRefusal(u"#+AUTHOR: a\n#+AUTHOR:\nx\n"), u"");
    EXPECT_THROW(latexDocument(u"#+AUTHOR: a\n#+AUTHOR:\nx\n"), LaTeXExport::Unsupported);
}

TEST(LaTeXDocument, EntryPreprocessing) {
    // Line ends, body only, one final line feed.
    EXPECT_EQ(latexBody(u"a\r\n\r\nb\r\n"), latexBody(u"a\n\nb\n"));
    EXPECT_EQ(latexBody(u"a\n"), u"a\n");
    EXPECT_EQ(LaTeXExport::document(u"", OrgSettings::defaults(), std::nullopt, latexNow(), true, u"", u"en", u"UTC",
                                    true),
              u"");
    // Macros expand outside code, not inside it.
    EXPECT_EQ(latexBody(u"#+MACRO: m mac\n{{{m}}} ={{{m}}}=\n"), u"mac \\texttt{\\{\\{\\{m\\}\\}\\}}\n");
    EXPECT_EQ(latexBody(u"#+MACRO: m mac\n#+BEGIN_EXAMPLE\n{{{m}}}\n#+END_EXAMPLE\n"),
              u"\\begin{verbatim}\n{{{m}}}\n\\end{verbatim}\n");
    EXPECT_EQ(latexRefusal(u"{{{m}}}\uE000"), u"U+E000 in the text");
    EXPECT_EQ(latexRefusal(u"x\uE000"), u"");
    EXPECT_EQ(latexRefusal(u"#+MACRO: m x\nsee doi:10.1/a{{{m}}}\n"), u"Plain links running into other objects");
}
