#include "ODTTesting.h"
#include "OrgCore/Export/GridTable.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Export/ODTSourceModes.h"
#include "OrgCore/Parser/Parser.h"

using namespace quivane;

namespace {
// A real two-pixel PNG, and the header of a 960 by 480 one.
const std::string tinyPNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
                          "\x00\x00\x00\x01\x08\x02\x00\x00"
                          "\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
                          "\x44\x00\x08\xfe\x01\xff\xc6\x9e"
                          "\x79\xf7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                          70);
std::string pngHeader(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    for (auto v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            b += static_cast<char>((v >> s) & 0xFF);
    return b + std::string("\x08\x02\x00\x00\x00", 5);
}

const char* const richDocument = "#+TITLE: Rich\n#+OPTIONS: toc:2\n"
                                 "* TODO [#A] First :work:home:\n"
                                 "Text with a note[fn:a] and again[fn:a] and [[*Second][a link]].\n\n"
                                 "1. one\n2. [@7] [X] two\n   - nested\n- term :: described\n\n"
                                 "#+CAPTION: Numbers\n#+NAME: tab\n| a | b |\n|---+---|\n| 1 | 2 |\n\n"
                                 "#+begin_src python -n -r\nprint(1)  (ref:one)\n#+end_src\n\n"
                                 "See [[(one)]] and [[tab]].\n\n"
                                 "#+begin_quote\nQuoted.\n#+end_quote\n\n"
                                 "#+begin_verse\n  Verse one\nVerse two\n#+end_verse\n\n"
                                 "[[./pic.png]]\n\n"
                                 "* Second\n** Deeper\n*** Deepest\n**** List heading\n"
                                 "[fn:a] The note.\n";
} // namespace

TEST(ODTStructure, ARichDocumentGivesAValidPackage) {
    TempFolder dir;
    dir.write("pic.png", tinyPNG);
    const auto zip = odt(richDocument, dir.file("doc.org"));
    expectValidPackage(zip);
    const auto p = unpack(zip);
    EXPECT_EQ(p.size(), 6u);
    EXPECT_EQ(p[4].first, "Images/0001.png");
    EXPECT_EQ(p[4].second, tinyPNG);
    EXPECT_TRUE(has(entry(p, "META-INF/manifest.xml"),
                    "manifest:media-type=\"image/png\" manifest:full-path=\"Images/0001.png\""));
}

TEST(ODTStructure, LibreOfficeReadsTablesListingsAndPictures) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "libreoffice is not installed";
    TempFolder dir;
    dir.write("pic.png", tinyPNG);
    const auto zip = odt(richDocument, dir.file("doc.org"));
    dir.write("doc.odt", std::string(zip.begin(), zip.end()));
    const auto command = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
                         "' libreoffice --headless --convert-to txt:Text doc.odt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path / "doc.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* piece : {"First", "print(1)", "Quoted.", "Verse two", "Numbers", "two", "described"})
        EXPECT_TRUE(has(text, piece)) << piece << "\n" << text;
}

namespace {
// A renderer that has rendered the text, for the collected tables.
struct Rendered {
    std::optional<ODTRenderer> r;
    std::string out;
    explicit Rendered(const std::string& text, const std::string& options = "") {
        const auto full = utf8ToUtf16(options + text);
        r.emplace(OrgSettings::defaults(), ExportOptions::parse(full, ExportOptions::org()), u"/");
        ODTExport::read(full, *r);
        out = utf16ToUtf8(r->document(full));
    }
    std::vector<std::vector<std::int64_t>> numbers() const {
        std::vector<std::vector<std::int64_t>> n;
        for (const auto key : r->headingOrder)
            n.push_back(r->headings.at(key).number.value_or(std::vector<std::int64_t>{}));
        return n;
    }
};
} // namespace

TEST(ODTStructure, HeadingsAreNumberedByRelativeLevel) {
    using N = std::vector<std::vector<std::int64_t>>;
    EXPECT_EQ(Rendered("* a\n** b\n** c\n* d\n** e\n").numbers(), (N{{1}, {1, 1}, {1, 2}, {2}, {2, 1}}));
    EXPECT_EQ(Rendered("* a\n*** b\n").numbers(), (N{{1}, {1, 0, 1}}));
    EXPECT_EQ(Rendered("** a\n** b\n").numbers(), (N{{1}, {2}}));
    // Numbering stops below num:2 without moving the counters.
    EXPECT_EQ(Rendered("* a\n** b\n*** c\n** d\n", "#+OPTIONS: num:2\n").numbers(),
              (N{{1}, {1, 1}, {}, {1, 2}}));
    EXPECT_EQ(Rendered("* a\n** b\n", "#+OPTIONS: num:nil\n").numbers(), (N{{}, {}}));
    // UNNUMBERED is inherited; "nil" numbers a heading again.
    EXPECT_EQ(Rendered("* a\n* b\n:PROPERTIES:\n:UNNUMBERED: t\n:END:\n** c\n** "
                       "d\n:PROPERTIES:\n:UNNUMBERED: nil\n:END:\n* e\n")
                  .numbers(),
              (N{{1}, {}, {}, {1, 1}, {2}}));

    const Rendered ids("<<here>> text\n* a\n* b\n");
    EXPECT_EQ(ids.r->targets.at(0).reference, u"orge3779b1"); // targets first, then headings
    EXPECT_EQ(ids.r->headings.at(ids.r->headingOrder[0]).reference, u"orgc6ef362");
}

// A line of fifteen asterisks may begin an inline task, whose property drawer
// belongs to the heading around it: the heading facts are then read from the
// document model instead of the heading lines, and must come out the same.
TEST(ODTStructure, HeadingFactsAreTheSameWhereAnInlineTaskMayStand) {
    const std::string outline =
        "See [[#own]] and [[*Planned]].\n"
        "* Planned\nSCHEDULED: <2024-01-01 Mon>\n:PROPERTIES:\n:UNNUMBERED: t\n:CUSTOM_ID: own\n:END:\n"
        "** Below\n:PROPERTIES:\n:ID: below-id\n:END:\n"
        "* Archived :ARCHIVE:\n:PROPERTIES:\n:UNNUMBERED: t\n:END:\n* Last\n";
    const std::string stars = "#+begin_example\n*************** not a task\n#+end_example\n";
    const auto plain = body(outline), withStars = body(stars + outline);
    EXPECT_TRUE(has(plain, "ID-below-id")) << plain;
    // The custom id names the first heading.
    EXPECT_TRUE(has(plain, "See <text:bookmark-ref text:reference-format=\"text\" "
                           "text:ref-name=\"OrgXref.orge3779b1\">Planned</text:bookmark-ref>"))
        << plain;
    const auto cut = withStars.find("See ");
    ASSERT_NE(cut, std::string::npos) << withStars;
    EXPECT_EQ(withStars.substr(cut), plain.substr(plain.find("See ")));
    using N = std::vector<std::vector<std::int64_t>>;
    EXPECT_EQ(Rendered(stars + outline).numbers(), (N{{}, {}, {}, {1}}));
}

TEST(ODTStructure, CaptionNumbersCountWithinTheirChapter) {
    const Rendered doc("* one\n** two\n#+CAPTION: x\n| 1 |\n\n#+NAME: named\n| 2 |\n\n| plain |\n* "
                       "three\n#+CAPTION: y\n| 3 |\n");
    std::vector<std::u16string> sequences;
    for (const auto& e : doc.r->enumerables)
        sequences.push_back(doc.r->labels.at(e.key).sequence);
    EXPECT_EQ(sequences, (std::vector<std::u16string>{u"1.1.1", u"1.1.2", u"2.1"}));
    EXPECT_FALSE(doc.r->labels.at(doc.r->enumerables[0].key).reference);
    EXPECT_TRUE(doc.r->labels.at(doc.r->enumerables[1].key).reference);
    EXPECT_TRUE(has(doc.out,
                    "<text:p text:style-name=\"Table\">\n<text:bookmark text:name=\"nil\"/>Table "
                    "<text:sequence text:ref-name=\"nil\" text:name=\"Table\" text:formula=\"ooow:Table+1\" "
                    "style:num-format=\"1\">1.1.1</text:sequence>: x</text:p>"))
        << doc.out;
}

TEST(ODTStructure, HeadlinesCarryTheirKeywordPriorityAndTags) {
    const auto out = body("#+OPTIONS: p:nil pri:t\n* DONE [#B] Title :a:b:\n:PROPERTIES:\n:UNNUMBERED: "
                          "t\n:END:\n* TODO Next\n");
    EXPECT_TRUE(has(
        out,
        "<text:h text:style-name=\"Heading_20_1_unnumbered\" text:outline-level=\"1\" "
        "text:is-list-header=\"true\">\n<text:bookmark-start text:name=\"OrgXref.orge3779b1\"/>\n"
        "<text:bookmark text:name=\"orge3779b1\"/><text:span text:style-name=\"OrgDone\">DONE</text:span> "
        "<text:span text:style-name=\"OrgPriority-B\">[#B]</text:span> Title<text:tab/><text:span "
        "text:style-name=\"OrgTags\">[<text:span text:style-name=\"OrgTag\">a</text:span> : <text:span "
        "text:style-name=\"OrgTag\">b</text:span>]</text:span>\n"
        "<text:bookmark-end text:name=\"OrgXref.orge3779b1\"/></text:h>"))
        << out;
    EXPECT_TRUE(has(
        out,
        "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\" text:is-list-header=\"false\">"));
    EXPECT_TRUE(has(out, "<text:span text:style-name=\"OrgTodo\">TODO</text:span> Next"));
    EXPECT_FALSE(has(body("#+OPTIONS: tags:nil\n* T :a:\n"), "OrgTags"));
}

TEST(ODTStructure, HeadingsBelowTheHeadlineLevelsBecomeLists) {
    const auto out = body("#+OPTIONS: H:1\n* Top\n** a\n*** deep\n** b\n** c\n");
    EXPECT_EQ(count(out, "<text:list text:style-name=\"OrgNumberedList\" text:continue-numbering=\"false\">"),
              1u)
        << out;
    EXPECT_EQ(count(out, "<text:list text:style-name=\"OrgNumberedList\" text:continue-numbering=\"true\">"),
              1u);
    EXPECT_EQ(count(out, "<text:list-item>"), 4u);
    EXPECT_EQ(count(out, "</text:list>"), 2u);
    EXPECT_TRUE(has(out, "</text:list-item></text:list>\n</text:list-item>\n<text:list-item>"));
    // Siblings on both sides of the headline levels still close their lists.
    expectValidPackage(odt("#+OPTIONS: H:2\n* P\n*** low\n** mid\n*** under mid\n** mid2\n*** a\n*** b\n"));
}

TEST(ODTStructure, TablesOfContentsListTheExportedHeadings) {
    const auto out = body("#+OPTIONS: toc:2\n* DONE One\n** Sub\n*** Too deep\n* "
                          "Hidden\n:PROPERTIES:\n:UNNUMBERED: notoc\n:END:\n"
                          "* Two\n#+TOC: headlines 1 local\n** Local\n");
    EXPECT_EQ(count(out, "<text:table-of-content "), 2u) << out;
    EXPECT_TRUE(has(
        out,
        "<text:p text:style-name=\"Contents_20_1\"><text:a xlink:type=\"simple\" xlink:href=\"#orge3779b1\">"
        "1. <text:span text:style-name=\"OrgTodo\">DONE</text:span> One</text:a></text:p>"));
    EXPECT_TRUE(has(out, "1.1. Sub</text:a>"));
    EXPECT_FALSE(has(out, "Too deep</text:a>"));
    EXPECT_FALSE(has(out, "Hidden</text:a>"));
    // The local one lists only the headings below its own, without a title.
    const auto local = out.substr(out.rfind("<text:table-of-content "));
    EXPECT_TRUE(has(local, "2.1. Local</text:a>")) << local;
    EXPECT_FALSE(has(local, "Table of Contents1_Head"));
    EXPECT_EQ(body("#+OPTIONS: toc:nil\n* A\n#+TOC: headlines\n"),
              body("#+OPTIONS: toc:nil\n* A\n#+TOC: headlines\n"));
    EXPECT_FALSE(has(body("#+OPTIONS: toc:nil\n* A\n"), "table-of-content"));
}

TEST(ODTStructure, ListsKeepTheirKindCountersAndCheckboxes) {
    const auto numbered = body("1. a\n2. [@7] [X] b\n3. [ ] c\n   - inner\n");
    EXPECT_TRUE(
        has(numbered,
            "<text:list text:style-name=\"OrgNumberedList\" text:continue-numbering=\"false\">\n"
            "\n<text:list-item>\n\n<text:p text:style-name=\"Text_20_body\">a</text:p>\n</text:list-item>"))
        << numbered;
    EXPECT_TRUE(
        has(numbered,
            "<text:list-item text:start-value=\"7\">\n\n<text:p text:style-name=\"Text_20_body\"><text:span "
            "text:style-name=\"OrgCode\">[&#x2713;] </text:span>b</text:p>"));
    EXPECT_TRUE(has(numbered, "<text:span text:style-name=\"OrgCode\">[ ] </text:span>c"));
    EXPECT_TRUE(
        has(numbered, "<text:list text:style-name=\"OrgBulletedList\" text:continue-numbering=\"true\">"));

    const auto description = body("- term :: text\n- untagged\n  - inner :: nested\n");
    EXPECT_TRUE(
        has(description,
            "<text:p text:style-name=\"Text_20_body_20_bold\">term</text:p>\n<text:list "
            "text:style-name=\"OrgDescriptionList\" text:continue-numbering=\"true\">\n\n<text:list-item>"
            "\n\n<text:p text:style-name=\"Text_20_body\">text</text:p>"))
        << description;
    EXPECT_TRUE(has(description, ">(no term)</text:p>"));
    EXPECT_TRUE(has(description, ">inner</text:p>"));
    EXPECT_TRUE(has(body("1. term :: text\n"), "OrgNumberedList"));
}

TEST(ODTStructure, TablesFollowTheirCookiesGroupsAndAttributes) {
    const auto wide = body("| <r> | <10> |\n| 1 | x |\n|---+---|\n| 2 | y |\n");
    EXPECT_EQ(count(wide, "<table:table-column "), 12u) << wide; // 1 + 11
    EXPECT_EQ(count(wide, "table:number-columns-spanned=\"11\""), 2u);
    EXPECT_EQ(count(wide, "<table:covered-table-cell/>"), 20u);
    EXPECT_TRUE(has(wide, "<table:table-header-rows>"));
    EXPECT_TRUE(has(wide, "<text:p text:style-name=\"OrgTableHeadingRight\">1</text:p>"));
    EXPECT_EQ(count(body("| <999999999> |\n| a |\n"), "<table:covered-table-cell/>"), 0u);

    const auto one = body("| a | b |\n");
    EXPECT_TRUE(has(one, "<table:table-cell table:style-name=\"OrgTblCellTB\">")) << one;
    EXPECT_EQ(count(one, "<table:table-cell table:style-name=\"OrgTblCellTB\">"), 2u);
    // Column groups come from the markers of a "/" row.
    const auto grouped = body("| / |   | < | > |   |\n|   | a | b | c | d |\n");
    EXPECT_EQ(count(grouped, "OrgTblCellTBL\""), 2u) << grouped;
    EXPECT_TRUE(
        has(one, "\n<text:section text:style-name=\"OrgIndentedSection-Level-0\" text:name=\"Section1\">\n"));

    const auto aligned = body("| 1 | x |\n|   | y |\n| 3 | 2 |\n| x | z |\n");
    EXPECT_EQ(count(aligned, "OrgTableContentsRight"), 4u) << aligned;
    EXPECT_EQ(count(aligned, "OrgTableContentsLeft"), 4u);

    const auto styled = body("| a |\n\n#+ATTR_ODT: :rel-width 50\n| b |\n");
    EXPECT_TRUE(has(styled, "table:style-name=\"OrgTable2\""));
    const auto content = entry(package("| a |\n\n#+ATTR_ODT: :rel-width 50\n| b |\n"), "content.xml");
    EXPECT_TRUE(has(
        content, "<style:style style:name=\"OrgTable2\" style:family=\"table\">\n  <style:table-properties "
                 "style:rel-width=\"50%\""));
    EXPECT_EQ(failure("#+ATTR_ODT: :style Fancy\n| a |\n"),
              "ODT export doesn't support table templates (#+ATTR_ODT: :style)");
    EXPECT_EQ(failure("- item\n  #+begin_quote\n  | a |\n  #+end_quote\n"),
              "ODT export doesn't support a table in a block inside a list");
    const auto inList = body("- item\n  | a |\n");
    EXPECT_TRUE(has(inList, "</text:list-item></text:list>\n<text:section "
                            "text:style-name=\"OrgIndentedSection-Level-1\""))
        << inList;
}

TEST(ODTStructure, ListingsKeepTheirStylesNumbersAndReferences) {
    EXPECT_TRUE(ODTSourceModes::fontified(u"python"));
    EXPECT_TRUE(ODTSourceModes::fontified(u"elisp"));
    EXPECT_TRUE(ODTSourceModes::fontified(u"zsh"));
    EXPECT_FALSE(ODTSourceModes::fontified(u"rust"));
    EXPECT_FALSE(ODTSourceModes::fontified(u"Python"));
    EXPECT_EQ(ODTSourceModes::modeCount(), 511u);

    const auto plain = body("#+begin_src rust\nlet  x = 1;\n\n#+end_src\n");
    EXPECT_TRUE(has(
        plain,
        "<text:p text:style-name=\"OrgFixedWidthBlockLastLine\">let <text:s text:c=\"1\"/>x = 1;</text:p>"))
        << plain;
    EXPECT_EQ(count(plain, "LastLine"), 2u);
    const auto styled = body("#+begin_src python\n    a = 1\n  b\n#+end_src\n");
    EXPECT_TRUE(has(styled, ">a<text:s/>=<text:s/>1</text:p>")) << styled;
    EXPECT_TRUE(has(styled, "<text:p text:style-name=\"OrgSrcBlockLastLine\">b</text:p>"));

    const auto numbered =
        body("#+begin_src sh -n\na\nb\n#+end_src\n\n#+begin_src sh +n -r\nc (ref:here)\n#+end_src\n\n"
             "Line [[(here)]].\n");
    EXPECT_TRUE(
        has(numbered,
            "<text:list text:style-name=\"OrgSrcBlockNumberedLine\" text:continue-numbering=\"false\">"));
    EXPECT_TRUE(has(
        numbered, "<text:list text:style-name=\"OrgSrcBlockNumberedLine\" text:continue-numbering=\"true\">"))
        << numbered;
    EXPECT_TRUE(has(numbered, "<text:bookmark-start text:name=\"OrgXref.coderef-here\"/>"));
    EXPECT_EQ(failure("#+begin_src sh -n\nc (ref:here)\n#+end_src\n\n[[(here)]]\n"),
              "ODT export only resolves code references to numbered lines: here");
    EXPECT_EQ(failure("[[(nowhere)]]\n"), "Unable to resolve code reference: nowhere");

    const auto quoted = body("#+begin_quote\nq\n#+end_quote\n#+begin_center\nc\n#+end_center\n#+begin_"
                             "verse\n  a\nb\n#+end_verse\n");
    EXPECT_TRUE(has(quoted, "<text:p text:style-name=\"Quotations\">q</text:p>"));
    EXPECT_TRUE(has(quoted, "<text:p text:style-name=\"OrgCenter\">c</text:p>"));
    EXPECT_TRUE(has(quoted, "<text:p text:style-name=\"OrgVerse\"> <text:s text:c=\"1\"/>a<text:line-break/>b"
                            "<text:line-break/></text:p>"))
        << quoted;
    EXPECT_EQ(body("#+begin_export ODT\n<raw/>\n#+end_export\n#+begin_export html\n<b/>\n#+end_export\n"),
              "<raw/>");
    const auto box = body("#+ATTR_ODT: :width 5\n#+begin_textbox\nIn a box.\n#+end_textbox\n");
    EXPECT_TRUE(has(box,
                    "<draw:frame draw:style-name=\"nil\" svg:width=\"5.00cm\" text:anchor-type=\"paragraph\" "
                    "draw:name=\"Frame1\">\n\n<draw:text-box  fo:min-height=\"0.20cm\">"))
        << box;
    EXPECT_EQ(failure("#+DATE: today\n#+begin_annotation\nA note.\n#+end_annotation\n"),
              "ODT export doesn't support dated annotations");
    EXPECT_TRUE(has(body("#+ATTR_ODT: :author A&B\n#+begin_annotation\nA note.\n#+end_annotation\n"),
                    "<dc:creator>A&amp;B</dc:creator>"));
}

TEST(ODTStructure, PicturesAreMeasuredEmbeddedAndFramed) {
    TempFolder dir;
    dir.write("wide.png", pngHeader(960, 480));
    const auto doc = dir.file("doc.org");
    const auto p =
        package("[[./wide.png]]\n\n#+CAPTION: Wide\n[[file:wide.png]]\n\nInline [[./wide.png]] here.\n", doc);
    const auto& content = entry(p, "content.xml");
    EXPECT_TRUE(
        has(content,
            "<draw:frame draw:style-name=\"OrgDisplayImage\" svg:width=\"17.00cm\" svg:height=\"8.50cm\" "
            "text:anchor-type=\"paragraph\" draw:name=\"Frame1\">\n\n<draw:image "
            "xlink:href=\"Images/0001.png\" xlink:type=\"simple\" xlink:show=\"embed\" "
            "xlink:actuate=\"onLoad\"/>\n</draw:frame>"))
        << content;
    EXPECT_TRUE(has(content, "draw:name=\"Frame2\""));
    EXPECT_TRUE(has(content, "<draw:frame draw:style-name=\"OrgImageCaptionFrame\" svg:width=\"17.00cm\" "
                             "text:anchor-type=\"paragraph\" draw:name=\"Frame3\">"));
    EXPECT_TRUE(
        has(content,
            ">Figure <text:sequence text:ref-name=\"nil\" text:name=\"Illustration\" "
            "text:formula=\"ooow:Illustration+1\" style:num-format=\"1\">1</text:sequence>: Wide</text:p>"));
    EXPECT_TRUE(
        has(content,
            "OrgInlineImage\" svg:width=\"17.00cm\" svg:height=\"8.50cm\" text:anchor-type=\"as-char\""));
    EXPECT_EQ(entry(p, "Images/0003.png"), pngHeader(960, 480));
    EXPECT_TRUE(has(entry(p, "META-INF/manifest.xml"),
                    "full-path=\"Images/\"/>\n<manifest:file-entry "
                    "manifest:media-type=\"image/png\" manifest:full-path=\"Images/0001.png\""));
    EXPECT_EQ(ODTExport::imageFiles(u"[[./wide.png]] [[./a/b.GIF][x]] [[https://x/y.png]]",
                                    OrgSettings::defaults(), doc),
              (std::vector<std::u16string>{dir.file("wide.png")}));

    const auto sized = body("#+ATTR_ODT: :width 10\n[[./wide.png]]\n", doc);
    EXPECT_TRUE(has(sized, "svg:width=\"10.00cm\" svg:height=\"5.00cm\"")) << sized;
    EXPECT_TRUE(has(body("#+ATTR_ODT: :scale 0.5\n[[./wide.png]]\n", doc),
                    "svg:width=\"12.70cm\" svg:height=\"6.35cm\""));
    EXPECT_EQ(ODTRenderer::pixelSize(std::string("GIF89a\x10\x00\x20\x00", 10)), (std::pair{16.0, 32.0}));
    EXPECT_EQ(ODTRenderer::pixelSize("<svg xmlns='x' width=\"2in\" height='96px'>"),
              (std::pair{192.0, 96.0}));
    EXPECT_EQ(ODTRenderer::pixelSize("<svg width=\"50%\" height=\"1\">"), std::nullopt);
    EXPECT_EQ(ODTRenderer::pixelSize(
                  std::string("\xFF\xD8\xFF\xC4\x00\x02\xFF\xC0\x00\x08\x08\x00\x30\x00\x40", 15)),
              (std::pair{64.0, 48.0}));

    EXPECT_EQ(failure("[[./missing.png]]\n", doc),
              "Opening input file: No such file or directory, " + dir.path.string() + "/missing.png");
    // A picture name that leads out of the folder is a link, not a picture.
    dir.write("x.png/placeholder", "");
    const auto escaped = package("[[./x.png/../../secret]]\n", doc);
    EXPECT_EQ(escaped.size(), 5u);
    EXPECT_TRUE(has(entry(escaped, "content.xml"), "xlink:href=\".././x.png/../../secret\""));
    ASSERT_EQ(::mkfifo((dir.path / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(failure("[[./pipe.png]]\n", doc),
              "Opening input file: No such file or directory, " + dir.path.string() + "/pipe.png");
    EXPECT_EQ(failure("#+NAME: n\nText [[./wide.png]].\n", doc),
              "Don't know how to format label for an image inside text");
}

TEST(ODTStructure, LinksBecomeHyperlinksReferencesAndFields) {
    TempFolder dir;
    dir.write("logo.png", pngHeader(96, 96));
    const auto out =
        body("* Target heading\n:PROPERTIES:\n:ID: abc\n:CUSTOM_ID: custom\n:END:\n<<spot>> and <<<radio "
             "word>>>.\n"
             "[[file:notes.org::*H][notes]] [[/etc/hosts]] [[https://x.org/?a=1&b=\"2\"]] [[id:abc]] "
             "[[#custom][by id]] [[spot][to spot]] radio word "
             "[[https://x.org][file:./logo.png]] [[*Target heading]]\n",
             dir.file("doc.org"));
    for (const char* piece : {
             "<text:a xlink:type=\"simple\" xlink:href=\"../notes.org\">notes</text:a>",
             "<text:a xlink:type=\"simple\" xlink:href=\"file:///etc/hosts\">file:///etc/hosts</text:a>",
             "<text:a xlink:type=\"simple\" "
             "xlink:href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">https://x.org/?a=1&amp;b=\"2\""
             "</text:a>",
             "<text:bookmark-ref text:reference-format=\"chapter\" "
             "text:ref-name=\"OrgXref.orgaa66d13\">1</text:bookmark-ref>",
             "<text:a xlink:type=\"simple\" xlink:href=\"#orgaa66d13\">by id</text:a>",
             "<text:a xlink:type=\"simple\" xlink:href=\"#orge3779b1\">to spot</text:a>",
             "<text:bookmark-ref text:reference-format=\"text\" text:ref-name=\"OrgXref.orgc6ef362\">radio "
             "word</text:bookmark-ref>",
             "<text:bookmark text:name=\"ID-abc\"/>",
             "\n<draw:a xlink:type=\"simple\" xlink:href=\"https://x.org\">\n\n<draw:frame "
             "draw:style-name=\"OrgInlineImage\" svg:width=\"2.54cm\" svg:height=\"2.54cm\"",
         })
        EXPECT_TRUE(has(out, piece)) << piece << "\n" << out;

    const std::pair<const char*, const char*> failures[] = {
        {"[[nowhere]]\n", "Unable to resolve link: \"nowhere\""},
        {"[[roam:x]]\n", "Unable to resolve link: \"roam:x\""},
        {"[[id:none]]\n", "Unable to resolve link: \"none\""},
        {"<<spot>> [[spot]]\n", "ODT export doesn't number links to targets without a description: spot"},
        {"#+NAME: para\nText.\n\n[[para]]\n", "FIXME: Unable to resolve para"},
        {"#+OPTIONS: H:1\n* A\n** B\n*** C\n* D\n[[*C]]\n",
         "ODT export doesn't number links to items under a heading deeper than H"},
    };
    for (const auto& [text, message] : failures)
        EXPECT_EQ(failure(text), message) << text;
    const std::string huge(1'000'000, 'x');
    EXPECT_EQ(failure("[[" + huge + "]]\n"), "Unable to resolve link: \"" + huge.substr(0, 79) + "\u2026\"");
}

TEST(ODTStructure, InternalLinksPreferNamesThenTargetsThenHeadings) {
    const Rendered doc("* Same [2/3]\n* Same\n#+NAME: Same\n| a |\n\n<<same>>\n");
    const auto named = doc.r->resolve(u"Same");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->kind, ODTRenderer::Destination::Kind::element);
    EXPECT_EQ(doc.r->resolve(u"same")->kind, ODTRenderer::Destination::Kind::target);
    const Rendered upper("* Same\n#+NAME: SAME\n| a |\n");
    EXPECT_EQ(upper.r->resolve(u"same")->kind, ODTRenderer::Destination::Kind::element);
    // The later of two equal headings wins, and cookies are no part of a title.
    const auto heading = doc.r->resolve(u"*same");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->heading.key, doc.r->headingOrder[1]);
    const Rendered cookie("* Tasks [2/3]\n");
    EXPECT_TRUE(cookie.r->resolve(u"*  tasks"));
    EXPECT_FALSE(cookie.r->resolve(u"*Tasks [2/3]"));
    EXPECT_TRUE(
        has(body("#+NAME: tab\n| a |\n\n[[tab]]\n"), "<text:sequence-ref text:reference-format=\"value\" "));
    // A decomposed accent in the link finds the composed one of the target.
    EXPECT_TRUE(
        has(body("<<caf\xC3\xA9>> [[cafe\xCC\x81][there]]\n"), "xlink:href=\"#orge3779b1\">there</text:a>"));
}

TEST(ODTStructure, FootnotesAreNumberedByFirstReference) {
    const auto out =
        body("One[fn:b] two[fn:a] three[fn:b][fn::anonymous]\n\n[fn:a] First a.\n\n[fn:b] Bee.\n\n"
             "Still bee.\n\n\n[fn:a] Last a.\n");
    EXPECT_TRUE(has(
        out,
        "<text:note text:id=\"fn1\" text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
        "<text:note-body><text:p text:style-name=\"Footnote\">Bee.</text:p>\n<text:p "
        "text:style-name=\"Footnote\">Still bee.</text:p></text:note-body></text:note>"))
        << out;
    EXPECT_TRUE(has(out, "<text:p text:style-name=\"Footnote\">Last a.</text:p>"));
    EXPECT_TRUE(has(
        out, "three<text:span text:style-name=\"OrgSuperscript\"><text:note-ref text:note-class=\"footnote\" "
             "text:reference-format=\"text\" text:ref-name=\"fn1\">1</text:note-ref></text:span><text:span "
             "text:style-name=\"OrgSuperscript\">,</text:span><text:note text:id=\"fn3\""));
    EXPECT_FALSE(has(out, "First a."));
    EXPECT_FALSE(has(out, "Still bee.</text:p>\n<text:p text:style-name=\"Text_20_body\">"));
    EXPECT_EQ(failure("Text[fn:a].\n"), "Definition not found for footnote a");
    const auto inlineNotes = body("A[fn:x:one] and b[fn:x:two]\n");
    EXPECT_TRUE(has(inlineNotes, "<text:p text:style-name=\"Footnote\">two</text:p>")) << inlineNotes;
}

// The numbering render passes by what cannot hold a reference; each fixture
// is one way a reference is reached from elsewhere (a heading's title through
// a link, a caption, a definition, a nested block), and the numbers and the
// body must come out as a render of everything gives them.
TEST(ODTStructure, LightNumberingMatchesTheFullNumberingRender) {
    const std::vector<std::string> fixtures{
        richDocument,
        "One[fn:b] two[fn:a] three[fn:b][fn::anonymous]\n\n[fn:a] First a.\n\n[fn:b] Bee.\n\n"
        "Still bee.\n\n\n[fn:a] Last a.\n",
        "#+OPTIONS: num:nil\nSee [[#l]].\n\n* Intro\nText[fn:b].\n* Later[fn:a]\n:PROPERTIES:\n"
        ":CUSTOM_ID: l\n:END:\n\n[fn:a] A.\n\n[fn:b] B.\n",
        "#+CAPTION: Cap[fn:c]\n| a |\n\nText[fn:d].\n\n[fn:c] C.\n\n[fn:d] D.\n",
        "Plain words.\n\n- item[fn:e]\n  - deeper\n\n| x[fn:f] |\n\n#+begin_quote\nq[fn:g]\n#+end_quote\n\n"
        ":NOTES:\nin a drawer[fn:i]\n:END:\n\n"
        "[fn:e] E[fn:h].\n\n[fn:f] F.\n\n[fn:g] G.\n\n[fn:h] H.\n\n[fn:i] I.\n",
        "* Heading[fn:j] :tag:\nBody[fn:k:inline text].\n** Sub\n[fn:j] J[fn:k].\n",
        // Sections that hold only labels already met are passed by; a label
        // first met late, or only inside a definition, still counts.
        "* One\nA[fn:1] b[fn:2].\n* Two\nC[fn:2] d[fn:1].\n\n[fn:2] Two[fn:4].\n\n"
        "* Three\nE[fn:1].\n* Four\nLate[fn:3] and [fn:1].\n\n[fn:1] One.\n\n[fn:3] Three.\n\n"
        "[fn:4] Four[fn:5].\n\n[fn:5] Five.\n",
        "* A\nX[fn:1].\n:NOTES:\nIn a drawer[fn:2].\n:END:\n* B\n#+begin_quote\nQ[fn:3][fn:1]\n#+end_quote\n"
        "* C\n[fn:1] One.\n\n[fn:2] Two.\n\n[fn:3] Three.\n",
    };
    for (const auto& fixture : fixtures) {
        const auto text = utf8ToUtf16(fixture);
        const auto options = ExportOptions::parse(text, ExportOptions::org());
        ODTRenderer light(OrgSettings::defaults(), options, u"/"),
            full(OrgSettings::defaults(), options, u"/");
        full.lightNumbering = false;
        ODTExport::read(text, light);
        ODTExport::read(text, full);
        const auto lightBody = light.document(text), fullBody = full.document(text);
        EXPECT_EQ(light.footnoteNumbers, full.footnoteNumbers) << fixture;
        EXPECT_FALSE(light.footnoteNumbers.empty()) << fixture;
        EXPECT_EQ(utf16ToUtf8(lightBody), utf16ToUtf8(fullBody)) << fixture;
    }
}

TEST(ODTStructure, CitationsRenderWithTheirBibliography) {
    TempFolder dir;
    dir.write("refs.bib", "@book{a, author = {Smith, John}, title = {A Title}, year = 2020}\n");
    const auto out =
        body("#+BIBLIOGRAPHY: refs.bib\nSee [cite:@a].\n\n#+PRINT_BIBLIOGRAPHY:\n", dir.file("doc.org"));
    EXPECT_TRUE(has(out, "See (Smith, John, 2020).")) << out;
    EXPECT_TRUE(has(out, "<text:p text:style-name=\"Text_20_body\">Smith, John (2020). <text:span "
                         "text:style-name=\"Emphasis\">A Title</text:span>.</text:p>"));
}

// Blocks of distinct names nest without end in the source; past the bound of
// the other back-ends the export fails by name instead of running out of stack.
TEST(ODTStructure, DeepNestingIsRefusedByName) {
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "#+begin_b" + std::to_string(i) + "\n";
        text += "x\n";
        for (int i = levels - 1; i >= 0; --i)
            text += "#+end_b" + std::to_string(i) + "\n";
        return text;
    };
    EXPECT_EQ(body(nested(HTMLExport::maxNesting - 1)),
              "\n<text:p text:style-name=\"Text_20_body\">x</text:p>");
    for (const int levels : {HTMLExport::maxNesting + 1, 2000})
        EXPECT_EQ(failure(nested(levels)), "Nesting too deep to export") << levels;
}

TEST(ODTStructure, AFileThatIncludesItselfStopsAtTheIncludeBudget) {
    TempFolder dir;
    std::string self;
    for (int i = 0; i < 10; ++i)
        self += "#+INCLUDE: \"loop.org\"\n";
    dir.write("loop.org", self + "Line.\n");
    const auto out = body(self + "Line.\n", dir.file("doc.org"));
    EXPECT_TRUE(has(out, "Line.")) << out.size();
}
