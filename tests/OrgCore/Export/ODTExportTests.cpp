#include <clocale>

#include "ODTTesting.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Export/ODTTemplate.h"
#include "OrgCore/Parser/Parser.h"

using namespace quivane;

TEST(ODTExport, APlainDocumentGivesFiveEntriesWithTheMimetypeStoredFirst) {
    const auto zip = odt("Hello.\n");
    const auto p = unpack(zip);
    std::vector<std::string> names;
    for (const auto& [n, d] : p)
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "content.xml", "styles.xml", "meta.xml",
                                               "META-INF/manifest.xml"}));
    const std::string bytes(zip.begin(), zip.end());
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 39), "application/vnd.oasis.opendocument.text");
    const auto& meta = entry(p, "meta.xml");
    for (const char* empty :
         {"<dc:creator></dc:creator>", "<meta:initial-creator></meta:initial-creator>",
          "<meta:keyword></meta:keyword>", "<dc:subject></dc:subject>", "<dc:title></dc:title>"})
        EXPECT_TRUE(has(meta, empty)) << empty;
    EXPECT_TRUE(has(meta, "<meta:creation-date>2024-03-05T14:30:15</meta:creation-date>")) << meta;
    EXPECT_TRUE(has(meta, "<dc:date>2024-03-05T14:30:15</dc:date>"));
    EXPECT_EQ(count(entry(p, "META-INF/manifest.xml"), "<manifest:file-entry"), 4u);
    EXPECT_TRUE(has(entry(p, "content.xml"),
                    "\n<text:p text:style-name=\"Text_20_body\">Hello.</text:p>\n</office:text>"));
    expectValidPackage(zip);
}

TEST(ODTExport, NumberedOutlineLevelsFollowTheNumOption) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"#+OPTIONS: num:nil\n", 0},
        {"#+OPTIONS: num:2\n", 2},
        {"#+OPTIONS: num:t\n", 10},
        {"#+OPTIONS: num:25\n", 10},
        {"", 10},
    };
    for (const auto& [options, levels] : cases) {
        const auto styles = entry(package(std::string(options) + "* A\n"), "styles.xml");
        EXPECT_EQ(count(styles, "style:num-format=\"1\" style:num-suffix=\".\" text:display-levels="), levels)
            << options;
        EXPECT_EQ(count(styles, "<text:outline-level-style"), 10u);
    }
    const auto two = ODTTemplate::styles(2);
    EXPECT_TRUE(
        has(utf16ToUtf8(two),
            "text:level=\"2\" style:num-format=\"1\" style:num-suffix=\".\" text:display-levels=\"2\""));
    EXPECT_TRUE(has(utf16ToUtf8(two), "text:level=\"3\" style:num-format=\"\">"));
}

TEST(ODTExport, TemplatesKeepTheirFixedStylesByteForByte) {
    const auto styles = utf16ToUtf8(ODTTemplate::styles(0));
    EXPECT_TRUE(has(
        styles, "  <style:style style:name=\"Contents_20_10\" style:display-name=\"Contents 10\" "
                "style:family=\"paragraph\" style:parent-style-name=\"Standard\"><style:paragraph-properties "
                "fo:margin-left=\"4.491cm\"/></style:style>\n"));
    EXPECT_TRUE(
        has(styles,
            "    <text:list-level-style-bullet text:level=\"10\" text:bullet-char=\"\xE2\x80\xA2\">"
            "<style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
            "<style:list-level-label-alignment text:label-followed-by=\"listtab\" "
            "text:list-tab-stop-position=\"6.350cm\" fo:text-indent=\"-0.635cm\" "
            "fo:margin-left=\"6.350cm\"/></style:list-level-properties></text:list-level-style-bullet>\n"));
    EXPECT_TRUE(
        has(styles,
            "  <style:style style:name=\"Heading_20_3\" style:display-name=\"Heading 3\" "
            "style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
            "style:next-style-name=\"Text_20_body\" style:default-outline-level=\"3\" "
            "style:class=\"text\"><style:text-properties fo:font-size=\"101%\" "
            "fo:font-weight=\"bold\"/></style:style>\n  <style:style style:name=\"Heading_20_3_unnumbered\" "
            "style:display-name=\"Heading 3 unnumbered\" style:family=\"paragraph\" "
            "style:parent-style-name=\"Heading_20_3\" style:class=\"text\"/>\n"));
    // Nothing but the outline style depends on the document.
    auto numbered = utf16ToUtf8(ODTTemplate::styles(10));
    EXPECT_EQ(styles.substr(0, styles.find("<text:outline-style")),
              numbered.substr(0, numbered.find("<text:outline-style")));

    const auto content = utf16ToUtf8(ODTTemplate::content(u"", u""));
    for (const char* piece :
         {"fo:margin-left=\"0.000cm\" fo:margin-right=\"0cm\"",
          "OrgIndentedSection-Level-1\" style:family=\"section\">\n      <style:section-properties "
          "fo:margin-left=\"1.270cm\"",
          "OrgIndentedSection-Level-10\" style:family=\"section\">\n      <style:section-properties "
          "fo:margin-left=\"6.985cm\"",
          "<style:style style:name=\"OrgTblCellBL\" style:family=\"table-cell\">\n      "
          "<style:table-cell-properties style:vertical-align=\"top\" fo:padding=\"0.159cm\" "
          "fo:border-top=\"none\" fo:border-bottom=\"0.002cm solid #000000\" fo:border-left=\"0.002cm "
          "solid #000000\" fo:border-right=\"none\"/>\n    </style:style>\n",
          "    <office:text>\n\n<text:sequence-decls>\n<text:sequence-decl "
          "text:display-outline-level=\"2\" text:name=\"Table\"/>\n",
          "text:name=\"Listing\"/>\n</text:sequence-decls>\n</office:text>\n  </office:body>\n"
          "</office:document-content>\n"})
        EXPECT_TRUE(has(content, piece)) << piece;

    const auto manifest = utf16ToUtf8(ODTTemplate::manifest({u"Images/0001.jpg", u"Images/0002.svg"}));
    EXPECT_EQ(count(manifest, "<manifest:file-entry"), 7u);
    EXPECT_TRUE(has(
        manifest, "full-path=\"meta.xml\"/>\n<manifest:file-entry manifest:media-type=\"\" "
                  "manifest:full-path=\"Images/\"/>\n<manifest:file-entry manifest:media-type=\"image/jpg\" "
                  "manifest:full-path=\"Images/0001.jpg\"/>\n<manifest:file-entry "
                  "manifest:media-type=\"image/svg\" manifest:full-path=\"Images/0002.svg\"/>\n"
                  "</manifest:manifest>\n"));
}

TEST(ODTExport, RefusedOptionsFailAtOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"#+OPTIONS: p:t\n", "ODT export doesn't support #+OPTIONS: p:t"},
        {"#+OPTIONS: c:t arch:nil\n", "ODT export doesn't support #+OPTIONS: arch:nil"},
        {"#+OPTIONS: arch:headline stat:t\n", ""},
        {"#+OPTIONS: tex:verbatim\n", "ODT export doesn't support #+OPTIONS: tex:verbatim"},
        {"#+OPTIONS: d:(\"LOGBOOK\" \"NOTES\")\n", "ODT export doesn't support #+OPTIONS: d:(\"LOGBOOK\""},
        {"#+options: p:t\n* H\n#+OPTIONS: p:nil\n", ""},
        // An options line starts after blanks at any line start (a form feed
        // ends a line too), and ends at the next line end of any kind.
        {"Words.\n  #+OPTIONS: p:t\n", "ODT export doesn't support #+OPTIONS: p:t"},
        {"Words.\f#+OPTIONS: p:t\n", "ODT export doesn't support #+OPTIONS: p:t"},
        {"#+OPTIONS: toc:nil\fp:t\n", ""},
        {"Words #+OPTIONS: p:t\n", ""},
        // A refusal wins over a construct the renderer would have recorded.
        {"#+OPTIONS: email:t\n* H\n*** Task\n", "ODT export doesn't support #+OPTIONS: email:t"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(failure(text), message) << text;
}

TEST(ODTExport, OptionsLinesOverrideEachOtherByKey) {
    const auto zip = [](const std::string& text) {
        ODTRenderer r(OrgSettings::defaults(), ExportOptions::org(), u"/");
        ODTExport::read(utf8ToUtf16(text), r);
        return r;
    };
    const auto r = zip("#+OPTIONS: f:nil |:nil\n#+OPTIONS: f:t \\n:t e:nil d:t num:3\n");
    EXPECT_TRUE(r.withFootnotes);
    EXPECT_FALSE(r.withTables);
    EXPECT_FALSE(r.withEntities);
    EXPECT_TRUE(r.preserveBreaks);
    EXPECT_EQ(r.drawers, true);
    EXPECT_EQ(r.numbered, 3);
    const auto fresh = zip("");
    EXPECT_EQ(fresh.numbered, ODTRenderer::all);
    EXPECT_EQ(fresh.drawers, std::nullopt);
    EXPECT_FALSE(fresh.preserveBreaks);
}

TEST(ODTExport, MetadataComesFromTheKeywordsBeforeTheFirstHeading) {
    const auto p = package("#+TITLE: The *plan*\n#+SUBTITLE: A *bold* [[https://x.org][link]]\n"
                           "#+DESCRIPTION: one\n#+DESCRIPTION: two\n#+KEYWORDS: a & b\n#+KEYWORDS: c\n"
                           "#+DATE: <2024-03-05 Tue>\n#+AUTHOR: Ann\n* H\n#+KEYWORDS: late\n");
    const auto& meta = entry(p, "meta.xml");
    EXPECT_TRUE(has(meta, "<dc:subject>one\ntwo</dc:subject>")) << meta;
    EXPECT_TRUE(has(meta, "<meta:keyword>a &amp; b c</meta:keyword>"));
    EXPECT_TRUE(has(meta, "<dc:date>2024-03-05T00:00:00</dc:date>\n<meta:creation-date>2024-03-05T00:00:00"));
    EXPECT_TRUE(has(meta, "<dc:title>The plan</dc:title>"));
    EXPECT_TRUE(has(meta, "<meta:user-defined meta:name=\"subtitle\">A bold link</meta:user-defined>"));
    EXPECT_TRUE(has(meta, "<dc:creator>Ann</dc:creator>\n<meta:initial-creator>Ann</meta:initial-creator>"));
    const auto& content = entry(p, "content.xml");
    EXPECT_TRUE(
        has(content, "<text:title>The <text:span text:style-name=\"Bold\">plan</text:span></text:title>"));
    EXPECT_TRUE(has(content, "<text:initial-creator>Ann</text:initial-creator>"));
    EXPECT_TRUE(
        has(content, "text:name=\"subtitle\">\nA <text:span text:style-name=\"Bold\">bold</text:span>"));

    const std::pair<const char*, const char*> dates[] = {
        {"#+DATE: <2024-03-05 Tue 14:30>\n", "2024-03-05T14:30:00"},
        {"#+DATE: some day\n", "2024-03-05T14:30:15"},
        {"#+DATE: <2024-03-05 Tue> and more\n", "2024-03-05T14:30:15"},
    };
    for (const auto& [text, date] : dates)
        EXPECT_TRUE(has(entry(package(text), "meta.xml"), std::string("<dc:date>") + date + "</dc:date>"))
            << text;

    const auto undated = package("#+DATE: <2024-03-05 Tue>\n#+OPTIONS: date:nil\nText.\n");
    EXPECT_FALSE(has(entry(undated, "meta.xml"), "date>"));
    EXPECT_FALSE(has(entry(undated, "content.xml"), "2024-03-05"));
    EXPECT_TRUE(has(entry(package("#+DATE: <2024-03-05 Tue>\n"), "content.xml"),
                    "<text:p text:style-name=\"OrgSubtitle\"><text:span "
                    "text:style-name=\"OrgActiveTimestamp\">&lt;2024-03-05 "
                    "Tue&gt;</text:span></text:p><text:p text:style-name=\"OrgSubtitle\"/>"));
}

TEST(ODTExport, AuthorAndTitleFlagsHideTheBodyLinesOnly) {
    const auto hidden =
        package("#+TITLE: T\n#+SUBTITLE: S\n#+AUTHOR: Ann\n#+OPTIONS: author:nil title:nil\nText.\n");
    EXPECT_FALSE(has(entry(hidden, "content.xml"), "OrgTitle"));
    EXPECT_FALSE(has(entry(hidden, "content.xml"), "initial-creator"));
    EXPECT_TRUE(has(entry(hidden, "meta.xml"), "<dc:creator>Ann</dc:creator>"));
    EXPECT_TRUE(has(entry(hidden, "meta.xml"), "<dc:title>T</dc:title>"));
    EXPECT_TRUE(has(entry(hidden, "meta.xml"), "meta:name=\"subtitle\">S<"));

    // An empty author keyword wins over the author the caller passes.
    const auto anonymous = package("#+AUTHOR:\nText.\n", std::nullopt, u"Fallback");
    EXPECT_FALSE(has(entry(anonymous, "content.xml"), "initial-creator"));
    EXPECT_TRUE(has(entry(anonymous, "meta.xml"), "<dc:creator></dc:creator>"));
    EXPECT_TRUE(has(entry(package("Text.\n", std::nullopt, u"Fallback"), "meta.xml"),
                    "<dc:creator>Fallback</dc:creator>"));

    // A subtitle needs a title to show in the body; an empty title shows nothing.
    const auto untitled = package("#+TITLE:\n#+SUBTITLE: S\nText.\n");
    EXPECT_FALSE(has(entry(untitled, "content.xml"), "OrgTitle"));
    EXPECT_FALSE(has(entry(untitled, "content.xml"), "OrgSubtitle"));
    EXPECT_TRUE(has(entry(untitled, "meta.xml"), "<dc:title></dc:title>"));
}

TEST(ODTExport, EscapingDropsWhatXMLCannotHold) {
    EXPECT_EQ(ODTRenderer::escape(u"a<b & \"c\"", false), u"a&lt;b &amp; \"c\"");
    EXPECT_EQ(ODTRenderer::escape(u"a<b & \"c\"", true), u"a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(ODTRenderer::escape(u"a\fb\tc\uFFFEd\uFFFF'", false), u"ab\tcd'");
    EXPECT_EQ(ODTRenderer::escape(std::u16string(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDC00), false),
              u"x\uFFFDy\uFFFD");
    EXPECT_EQ(ODTRenderer::escape(u"\U0001F600", false), u"\U0001F600");
    EXPECT_EQ(ODTRenderer::encodeSpaces(u"a  b"), u"a <text:s text:c=\"1\"/>b");
    EXPECT_EQ(ODTRenderer::encodeSpaces(u"a   b\tc d"), u"a <text:s text:c=\"2\"/>b<text:tab/>c d");
    ODTRenderer r(OrgSettings::defaults(), ExportOptions::org(), u"/");
    EXPECT_EQ(r.plain(u"a--"), u"a--"); // a dash run at the very end stays
    EXPECT_EQ(r.plain(u"a\\-b"), u"a&#x00ad;b");
    EXPECT_EQ(ODTRenderer::bookmark(1), u"orge3779b1");
    EXPECT_EQ(ODTRenderer::bookmark(2), u"orgc6ef362");
    // Nor does a whole package hold them, wherever they stand: xmllint reads every part.
    const auto parts =
        package("#+TITLE: T\x01itle\n#+KEYWORDS: k\x02\n* Head\x1F\n"
                "Text\x0C [[https://e.com/a\x02]] [[https://e.com/b\x03][d\x04]] =v\x05= a[fn:1]\n\n"
                "| c\x06 |\n\n#+begin_src sh\necho\x07\n#+end_src\n\n[fn:1] n\x08\n");
    for (const auto& [name, data] : parts) {
        if (!name.ends_with(".xml")) continue;
        EXPECT_EQ(data.find_first_of(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0C\x1F")),
                  std::string::npos)
            << name;
    }
}

// The body is encoded in runs of ASCII taken many units at once: characters
// of two, three and four bytes at every place in such a run come out whole.
TEST(ODTExport, TheBodyIsUTF8WhereverItsCharactersFall) {
    std::vector<std::string> lines;
    std::string text;
    for (std::size_t lead = 0; lead < 34; ++lead) {
        lines.push_back(std::string(lead, 'a') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" +
                        std::string(40, 'b'));
        text += lines.back() + "\n\n";
    }
    const auto out = body(text);
    for (const auto& line : lines)
        EXPECT_TRUE(has(out, "\"Text_20_body\">" + line + "</text:p>")) << line;
}

TEST(ODTExport, InlineMarkupBecomesSpans) {
    const auto p = [](const std::string& text) { return body(text); };
    const std::pair<const char*, const char*> cases[] = {
        {"a---b a--b wait...\n", ">a&#x2014;b a&#x2013;b wait&#x2026;<"},
        {"one\ntwo\n", ">one two<"},
        {"#+OPTIONS: \\n:t\none  \ntwo\n", ">one<text:line-break/>two<"},
        {"x $x$ y\n", ">x <text:span text:style-name=\"OrgCode\">$x$</text:span> y<"},
        {"#+OPTIONS: tex:nil\nx $x$ y\n", ">x  y<"},
        {"*b* /i/ _u_ +s+ =v  w= ~c~\n",
         "<text:span text:style-name=\"Bold\">b</text:span> <text:span "
         "text:style-name=\"Emphasis\">i</text:span> "
         "<text:span text:style-name=\"Underline\">u</text:span> <text:span "
         "text:style-name=\"Strikethrough\">s</text:span> <text:span text:style-name=\"OrgCode\">v "
         "<text:s text:c=\"1\"/>w</text:span> <text:span text:style-name=\"OrgCode\">c</text:span>"},
        // A name the entity table lacks is a LaTeX fragment.
        {"\\alpha and \\beta{} \\nosuch\n",
         ">\xCE\xB1 and \xCE\xB2 <text:span text:style-name=\"OrgCode\">\\nosuch</text:span><"},
        {"#+OPTIONS: tex:nil\n\\nosuch \\alpha\n", ">\xCE\xB1<"},
        {"#+OPTIONS: e:nil\n\\alpha\n", ">\\alpha<"},
        {"<2024-03-05 Tue> [2024-03-06 Wed]\n",
         "<text:span text:style-name=\"OrgActiveTimestamp\">&lt;2024-03-05 Tue&gt;</text:span> <text:span "
         "text:style-name=\"OrgInactiveTimestamp\">[2024-03-06 Wed]</text:span>"},
        {"x @@odt:<text:span/>@@ @@html:<b>@@ @@ODT:<text:s/>@@\n", ">x <text:span/>  <text:s/><"},
        {"[2/3] done\n", "<text:span text:style-name=\"OrgCode\">[2/3]</text:span> done"},
        {"a\\\\\nb\n", ">a<text:line-break/>b<"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_TRUE(has(p(text), expected)) << text << "\n" << p(text);
}

TEST(ODTExport, ScriptsFollowTheCaretOption) {
    const char* sub = "<text:span text:style-name=\"OrgSubscript\">2</text:span>";
    const char* sup = "<text:span text:style-name=\"OrgSuperscript\">2</text:span>";
    struct Case {
        const char* option;
        bool braced, bare;
    } cases[] = {{"^:t", true, true}, {"^:{}", true, false}, {"^:nil", false, false}};
    for (const auto& c : cases) {
        const auto out = body(std::string("#+OPTIONS: ") + c.option + "\nH_{2} x^{2} H_2\n");
        EXPECT_EQ(count(out, sub), (c.braced ? 1u : 0u) + (c.bare ? 1u : 0u)) << c.option << out;
        EXPECT_EQ(count(out, sup), c.braced ? 1u : 0u) << c.option;
        if (!c.bare) {
            EXPECT_TRUE(has(out, "H_2<")) << c.option;
        }
        if (!c.braced) {
            EXPECT_TRUE(has(out, "H_{2}")) << c.option;
        }
    }
}

TEST(ODTExport, UnsupportedConstructsFailAfterRendering) {
    EXPECT_EQ(failure("Run src_sh[:exports both]{echo 1} now.\n"),
              "ODT export doesn't support inline source blocks");
    EXPECT_EQ(failure("Run src_sh{echo 1} now.\n"), "");
    EXPECT_EQ(failure("* H\n*************** Task\n*************** END\n"),
              "ODT export doesn't support inline tasks");
    // The first one recorded wins.
    EXPECT_EQ(failure("src_sh[:exports code]{a}\n*************** Task\n"),
              "ODT export doesn't support inline source blocks");
    EXPECT_EQ(failure("#+TOC: headlines 2 :target x\n"), "ODT export doesn't support #+TOC with :target");
}

TEST(ODTExport, ResultsFollowTheExportsOfTheirCode) {
    const auto out = body(
        "#+begin_src sh :exports code\necho a\n#+end_src\n\n#+RESULTS:\n: hidden-a\n\n"
        "#+begin_src sh :exports both\necho b\n#+end_src\n\n#+RESULTS:\nshown-b\n\n#+RESULTS:\nhidden-c\n\n"
        "#+begin_src sh :exports none\necho d\n#+end_src\n");
    EXPECT_FALSE(has(out, "hidden-a"));
    EXPECT_TRUE(has(out, "shown-b")) << out;
    EXPECT_FALSE(has(out, "hidden-c"));
    // An inline call always shows its results, whatever its header says.
    EXPECT_TRUE(has(body("A call_f()[:exports both] {{{results(shown-e)}}}.\n"), "shown-e"));
}

TEST(ODTExport, ElementsKeepTheirShape) {
    const auto fixed = body(": a\n:\n:  b\n");
    EXPECT_TRUE(has(fixed, "\n<text:p text:style-name=\"OrgSrcBlock\">a</text:p>\n<text:p "
                           "text:style-name=\"OrgSrcBlock\"></text:p>\n<text:p "
                           "text:style-name=\"OrgSrcBlockLastLine\"><text:s/>b</text:p>"))
        << fixed;
    EXPECT_EQ(count(body(": a\n:\n"), "OrgSrcBlockLastLine"), 2u);
    EXPECT_EQ(body("-----\n"), "\n<text:p text:style-name=\"Horizontal_20_Line\"></text:p>");
    const auto latex = body("\\begin{equation}\n  x = 1\n\\end{equation}\n");
    EXPECT_TRUE(has(
        latex, "<text:p text:style-name=\"OrgSrcBlock\"><text:s/><text:s/>x<text:s/>=<text:s/>1</text:p>"))
        << latex;
    EXPECT_TRUE(has(latex, "<text:p text:style-name=\"OrgSrcBlockLastLine\"></text:p>"));
    EXPECT_EQ(body("#+OPTIONS: tex:nil\n\\begin{equation}\nx\n\\end{equation}\n"), "");
    EXPECT_EQ(body("#+ODT: <text:p>raw &amp; ready</text:p>\n"), "<text:p>raw &amp; ready</text:p>");
    EXPECT_EQ(body("#+PRINT_BIBLIOGRAPHY:\n#+TOC: tables\n"), "");
}

TEST(ODTExport, AnAffiliatedKeywordAppliesToTheNextElementOnly) {
    ODTRenderer r(OrgSettings::defaults(), ExportOptions::org(), u"/");
    const auto tree = OrgParser::parse(u"#+NAME: n\n: fixed\n\nParagraph.\n", OrgSettings::defaults());
    std::vector<std::size_t> sizes;
    for (const auto& top : tree.root().children())
        for (const auto& c : top.children()) {
            r.element(c);
            sizes.push_back(r.affiliated.size());
        }
    // The name is held over the keyword line, then dropped after the fixed-width area.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 1u);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 0u);
}

TEST(ODTExport, CRLFTextExportsLikeLFText) {
    const std::string lf = "#+TITLE: T\n#+KEYWORDS: k\n: a\n:  b\n\none\ntwo\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(package(crlf), package(lf));
}

namespace {
// A locale that writes numbers with a decimal comma, made for the test when
// none is installed.
bool useCommaLocale(const TempFolder& dir) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    const auto command =
        "localedef -i de_DE -f UTF-8 '" + (dir.path / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.path.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}
} // namespace

TEST(ODTExport, TheUsersLocaleChangesNoByte) {
    const std::string text = "#+TITLE: Zahlen\n#+DATE: <2024-03-05 Tue 14:30>\n* A\n: 1.5\nText 0.635.\n";
    const auto before = odt(text);
    TempFolder dir;
    if (!useCommaLocale(dir)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    const auto after = odt(text);
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(after, before);
}

TEST(ODTExport, LibreOfficeReadsTheText) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "libreoffice is not installed";
    TempFolder dir;
    const auto zip = odt("#+TITLE: Checked\nFirst *bold* line with a\\alpha{}.\n\n: fixed\n");
    dir.write("doc.odt", std::string(zip.begin(), zip.end()));
    const auto command =
        "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
        "' libreoffice --headless --convert-to \"txt:Text (encoded):UTF8\" doc.odt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path / "doc.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(text, "Checked")) << text;
    EXPECT_TRUE(has(text, "First bold line with a\xCE\xB1.")) << text;
    EXPECT_TRUE(has(text, "fixed")) << text;
}
