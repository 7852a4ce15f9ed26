/*
 * Checks the WordprocessingML and the ZIP package that DocxWriter makes from attributed text. The
 * body tests compare markup for runs, paragraphs, links, tables and pictures, mostly through one
 * helper that turns the UTF-16 result into UTF-8. The package tests unpack the finished archive
 * with a small reader and look into its parts, and some hand the result to unzip or xmllint
 * through the shell. Link targets gathered while the body is written supply the numbered
 * relationships, so several tests check that list and its order together with the markup.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "OrgApp/Export/DocxWriter.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using DocxWriter::Image;

std::string body(const AttributedText& text, const std::vector<Image>& images = {},
                 std::vector<std::u16string>* links = nullptr) {
    // Takes the link targets when the caller passes no list, since paragraphs needs one to append
    // to.
    std::vector<std::u16string> own;
    return utf16ToUtf8(
        DocxWriter::paragraphs(text, {}, images, DocxWriter::a4TextWidth, links ? *links : own));
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The family is Georgia even when monospace is set; the run test shows that the flag wins and
// Menlo is written instead.
RichAttributes withFont(double size, bool monospace = false) {
    RichAttributes a;
    a.font = RichFont{u"Georgia", size, false, false, monospace};
    return a;
}

TEST(DocxBody, ParagraphsAndRuns) {
    // No text gives no paragraph at all, not an empty one.
    EXPECT_EQ(body(AttributedText()), "");
    // Plain attributes still write empty property elements, and a tab closes the text element, so
    // one run holds two texts with the tab between them.
    EXPECT_EQ(body(AttributedText(u"a\tb")),
              "<w:p><w:pPr></w:pPr><w:r><w:rPr></w:rPr><w:t xml:space=\"preserve\">a"
              "</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>");
    // A lone line feed is an empty paragraph; a zero style still writes its spacing.
    RichAttributes styled;
    styled.paragraph = RichParagraphStyle{};
    EXPECT_EQ(body(AttributedText(u"\n", styled)),
              "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr></w:p>");
    // Line separators and breaks inside a run; CR LF ends one paragraph.
    EXPECT_EQ(body(AttributedText(u"x\u2028y\r\nz")),
              "<w:p><w:pPr></w:pPr><w:r><w:rPr></w:rPr><w:t xml:space=\"preserve\">x</w:t><w:br/>"
              "<w:t xml:space=\"preserve\">y</w:t></w:r></w:p><w:p><w:pPr></w:pPr><w:r><w:rPr></w:rPr>"
              "<w:t xml:space=\"preserve\">z</w:t></w:r></w:p>");
    // Double quotes are escaped although this is element text, while the apostrophe stays as it
    // is.
    EXPECT_TRUE(has(body(AttributedText(u"&<>\"'")), ">&amp;&lt;&gt;&quot;'</w:t>"));
}

TEST(DocxBody, RunProperties) {
    // The expected string is the whole content of the run's property element, so the order of the
    // elements is checked as well as their presence.
    struct Case {
        RichAttributes attributes;
        std::string properties;
    };
    RichAttributes halfBlack, red, faintBack, shaded, raised, lowered, everything;
    // Alpha is blended over white: black at 0.5 gives about 127.5 of 255 in each channel, written
    // as 80 hex.
    halfBlack.foreground = RichColor{0, 0, 0, 0.5};
    red.foreground = RichColor{1, 0, 0, 1};
    // A background this faint writes no shading, whereas the opaque yellow below is written as
    // FFFF00.
    faintBack.background = RichColor{1, 1, 0, 0.05};
    shaded.background = RichColor{1, 1, 0, 1};
    // An offset of 3 becomes plain superscript and -3 subscript; the distance itself is not
    // written.
    raised.baselineOffset = 3;
    lowered.baselineOffset = -3;
    // Sizes are written in half points, so 11.25 becomes 22.5 and is rounded to 23. A font without
    // a family falls back to Helvetica Neue.
    everything.font = RichFont{std::nullopt, 11.25, true, true, false};
    everything.underline = true;
    everything.strikethrough = true;
    for (const Case& c : {
             Case{halfBlack, "<w:color w:val=\"808080\"/>"},
             Case{red, "<w:color w:val=\"FF0000\"/>"},
             Case{faintBack, ""},
             Case{shaded, "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/>"},
             Case{raised, "<w:vertAlign w:val=\"superscript\"/>"},
             Case{lowered, "<w:vertAlign w:val=\"subscript\"/>"},
             Case{withFont(12), "<w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\" w:cs=\"Georgia\"/>"
                                "<w:sz w:val=\"24\"/>"},
             Case{withFont(12, true), "<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>"
                                      "<w:sz w:val=\"24\"/>"},
             Case{everything,
                  "<w:rFonts w:ascii=\"Helvetica Neue\" w:hAnsi=\"Helvetica Neue\" w:cs=\"Helvetica "
                  "Neue\"/><w:b/><w:i/><w:sz w:val=\"23\"/><w:u w:val=\"single\"/><w:strike/>"},
         })
        EXPECT_EQ(utf16ToUtf8(DocxWriter::run(u"t", c.attributes, {}, DocxWriter::a4TextWidth)),
                  "<w:r><w:rPr>" + c.properties + "</w:rPr><w:t xml:space=\"preserve\">t</w:t></w:r>");
}

// The properties of recent looks are kept and reused: runs that take turns
// among more looks than are kept must each still get their own.
TEST(DocxBody, RunsTakingTurnsAmongManyLooksKeepTheirOwn) {
    AttributedText text;
    std::vector<int> sizes;
    for (int i = 0; i < 80; ++i) {
        // Since 7 and 20 share no factor, each block of twenty visits every size from 10 to 29
        // once. The i / 20 term shifts the next block by one: i = 0 gives 10, i = 20 gives 11.
        const int size = 10 + (i * 7 + i / 20) % 20; // twenty looks, in an order that keeps changing
        sizes.push_back(size);
        text.append(u"w\n", withFont(size));
    }
    const std::string xml = body(text);
    // Moves from run to run, so the nth properties found are compared with the nth size. A reused
    // entry from another look would show as a wrong size at that place.
    std::size_t at = 0;
    for (const int size : sizes) {
        const std::size_t open = xml.find("<w:rPr>", at);
        ASSERT_NE(open, std::string::npos);
        const std::size_t close = xml.find("</w:rPr>", open);
        // The opening tag is 7 characters long. Size 10 is expected as 20, in half points.
        EXPECT_EQ(xml.substr(open + 7, close - open - 7),
                  "<w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\" w:cs=\"Georgia\"/><w:sz w:val=\"" +
                      std::to_string(2 * size) + "\"/>");
        // The closing tag does not match the opening one, so searching from here finds the next
        // run.
        at = close;
    }
}

TEST(DocxBody, HeadingMarkersAndParagraphStyles) {
    EXPECT_EQ(body(AttributedText(u"\uE0020\uE003Report\n")),
              "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:rPr></w:rPr>"
              "<w:t xml:space=\"preserve\">Report</w:t></w:r></w:p>");
    // A space before the marker does not stop it from counting as the start of the paragraph.
    EXPECT_TRUE(has(body(AttributedText(u" \uE0022\uE003Part")), "<w:pStyle w:val=\"Heading2\"/>"));
    // In the middle of a paragraph a marker is only deleted.
    const std::string middle = body(AttributedText(u"a\uE0021\uE003b"));
    EXPECT_FALSE(has(middle, "pStyle"));
    EXPECT_TRUE(has(middle, ">ab</w:t>"));

    RichAttributes a;
    // Lengths in points are written as twentieths: 72.5 becomes 1450 and 12.05 becomes 241. The
    // first line starts at 9 and the rest at 18, so the difference of 9 is written as a hanging
    // indent of 180.
    a.paragraph = RichParagraphStyle{{36, 72.5}, 6, 12.05, 18, 9, RichParagraphStyle::Alignment::center, {}};
    EXPECT_TRUE(
        has(body(AttributedText(u"p", a)),
            "<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"left\" w:pos=\"1450\"/>"
            "</w:tabs><w:spacing w:before=\"120\" w:after=\"241\"/><w:ind w:left=\"360\" "
            "w:hanging=\"180\"/><w:jc w:val=\"center\"/></w:pPr>"));
    // Here the first line lies 18 points to the right of the rest, so the indent turns into
    // firstLine 360. The zero left indent is still written.
    a.paragraph = RichParagraphStyle{{}, 0, 0, 0, 18, RichParagraphStyle::Alignment::right, {}};
    EXPECT_TRUE(has(body(AttributedText(u"p", a)),
                    "<w:ind w:left=\"0\" w:firstLine=\"360\"/><w:jc w:val=\"right\"/>"));
}

TEST(DocxBody, LinksEachRunItsOwn) {
    AttributedText text;
    RichAttributes link, boldLink;
    link.link = u"https://e.com/?a=1&b=2";
    boldLink = link;
    // The different font keeps the two linked pieces from being one run.
    boldLink.font = RichFont{u"X", 12, true};
    text.append(u"see ", link);
    text.append(u"this", boldLink);
    std::vector<std::u16string> links;
    const std::string xml = body(text, {}, &links);
    // One target used by two runs is listed twice, because each run gets its own entry and the id
    // is its place in the list counted from one.
    EXPECT_EQ(links, (std::vector<std::u16string>{link.link.value(), link.link.value()}));
    EXPECT_TRUE(has(xml, "<w:hyperlink r:id=\"link1\"><w:r>"));
    EXPECT_TRUE(has(xml, "<w:hyperlink r:id=\"link2\"><w:r>"));
}

TEST(DocxBody, TablesFromCells) {
    const auto one = std::make_shared<RichTable>(RichTable{2});
    const auto two = std::make_shared<RichTable>(RichTable{1});
    AttributedText text;
    // Puts a paragraph into one cell. The shared pointer tells tables apart, so two cells belong
    // together only when they hold the same RichTable object.
    const auto in = [](const std::shared_ptr<RichTable>& table, int row, int column) {
        RichAttributes a;
        RichParagraphStyle style;
        style.cells = {RichTableCell{table, row, column}};
        a.paragraph = style;
        return a;
    };
    text.append(u"a\n", in(one, 0, 0));
    text.append(u"a2\n", in(one, 0, 0));
    // Column index 2 needs three columns although the table states two; the grid and the first row
    // must widen as well.
    text.append(u"b\n", in(one, 1, 2)); // wider than the table says
    text.append(u"c\n", in(two, 0, 0)); // another table follows at once
    text.append(u"out\n", {});
    text.append(u"d\n", in(one, 0, 0)); // the first table again: a new element
    const std::string xml = body(text);
    // Cell paragraphs carry a style with zero spacing, so unlike the plain "out" paragraph they
    // write a spacing element.
    const auto p = [](const std::string& t) {
        return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr><w:r><w:rPr></w:rPr><w:t "
               "xml:space=\"preserve\">" +
               t + "</w:t></w:r></w:p>";
    };
    const std::string borders =
        "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
        "w:color=\"A0A0A0\"/><w:left "
        "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/><w:bottom w:val=\"single\" w:sz=\"4\" "
        "w:space=\"0\" w:color=\"A0A0A0\"/><w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
        "w:color=\"A0A0A0\"/><w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
        "w:color=\"A0A0A0\"/><w:insideV "
        "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/></w:tblBorders><w:tblCellMar><w:left "
        "w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>";
    // An unused cell still holds an empty paragraph, since Word expects at least one in every
    // cell.
    const std::string cell = "<w:tc><w:tcPr/>", end = "</w:tc>", empty = "<w:tc><w:tcPr/><w:p/></w:tc>";
    // The paragraphs a and a2 share row 0, column 0, so they land in one cell, and gaps in both
    // rows are filled with empty cells. When the first table comes back after "out" its grid has
    // two columns again: the widening for b belonged to the earlier element.
    EXPECT_EQ(
        xml, borders + "<w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + cell + p("a") +
                 p("a2") + end + empty + empty + "</w:tr><w:tr>" + empty + empty + cell + p("b") + end +
                 "</w:tr></w:tbl>" + borders + "<w:tblGrid><w:gridCol/></w:tblGrid><w:tr>" + cell + p("c") +
                 end + "</w:tr></w:tbl>" +
                 "<w:p><w:pPr></w:pPr><w:r><w:rPr></w:rPr><w:t xml:space=\"preserve\">out</w:t></w:r></w:p>" +
                 borders + "<w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + cell + p("d") + end +
                 empty + "</w:tr></w:tbl>");

    // A table placeholder paragraph is replaced by the given XML.
    std::vector<std::u16string> links;
    // The digit picks the second entry, and the spaces around the placeholder vanish with it. The
    // sixth character shows that the next paragraph follows directly.
    EXPECT_EQ(
        DocxWriter::paragraphs(AttributedText(u" \uE0001\uE001 \nx"), {u"<T0/>", u"<T1/>"}, {}, 9638, links)
            .substr(0, 6),
        u"<T1/><");
}

// The body written in pieces side by side joins to the body written in one
// go, whatever the cuts meet: links before and after them (one run linked
// across two paragraphs), tables that must stay whole, headings, a
// pre-rendered table, CR LF ends and links the caller already holds.
TEST(DocxBody, PiecesJoinToTheWholeBody) {
    // All six rounds below use this one table object; the text between the rounds is what
    // separates its appearances.
    const auto table = std::make_shared<const RichTable>(RichTable{2});
    RichAttributes link, other, cell, heading;
    link.link = u"https://example.org/a";
    other.link = u"https://example.org/b";
    RichParagraphStyle inCell;
    inCell.cells = {RichTableCell{table, 0, 1}};
    cell.paragraph = inCell;
    heading.font = RichFont{u"Georgia", 20, true, false, false};
    AttributedText text;
    for (int k = 0; k < 6; ++k) {
        // The level digit runs through 1, 2 and 3, so it is joined in separately from the marker
        // characters.
        text.append(u"\uE002" + std::u16string(1, char16_t(u'1' + k % 3)) + u"\uE003Title\n", heading);
        text.append(u"before ", {});
        text.append(u"linked\r\nacross\n", link);
        // A CR LF split between two links, a link of line ends alone, a paragraph separator.
        text.append(u"cut\r", other);
        text.append(u"\nhere\n\r\n", link);
        text.append(u"\n", other);
        text.append(u"one\u2029two\n", link);
        // Three paragraphs in one cell, so a cut between them would split the table.
        text.append(u"a\nb\nc\n", cell);
        // With the empty table list this index has no entry; the pieces must agree with the whole
        // body in that case too.
        text.append(u"\uE0000\uE001\n", {});
        text.append(u"\n\uE0041\uE005after\u2028\r\n", {});
    }
    const std::vector<Image> images{{{1}, u"png", 4, 4}, {{2}, u"gif", 8, 8}};
    // Without pre-rendered tables only the linked runs are read to count the links.
    for (const std::vector<std::u16string>& tables : {std::vector<std::u16string>{}, {u"<T0/>"}}) {
        // The two held links stay in front, so new ids have to start at 3, in the whole body and
        // in every piece.
        std::vector<std::u16string> whole{u"kept", u"kept too"};
        const std::u16string expected = DocxWriter::paragraphs(text, tables, images, 9638, whole);
        for (const std::size_t parts : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3),
                                        std::size_t(5), std::size_t(40), std::size_t(1000)}) {
            // Starts afresh for each number of parts, because the call appends to it.
            std::vector<std::u16string> links{u"kept", u"kept too"};
            std::string joined;
            const std::vector<std::string> pieces =
                DocxWriter::paragraphParts(text, tables, images, 9638, links, parts);
            // Asking for 0 parts is treated like asking for 1. Large requests may give fewer
            // pieces than asked, since a cut needs a suitable place.
            EXPECT_LE(pieces.size(), std::max<std::size_t>(parts, 1));
            // Without this a writer that never cuts would pass the comparison below trivially.
            if (parts >= 2) {
                EXPECT_GT(pieces.size(), 1u) << parts;
            }
            for (const std::string& piece : pieces)
                joined += piece;
            EXPECT_EQ(utf8ToUtf16(joined), expected) << parts << " " << tables.size();
            // Equal markup is not enough: the ids in it only point to the right targets if the
            // list has the same order.
            EXPECT_EQ(links, whole) << parts << " " << tables.size();
        }
    }
}

TEST(DocxBody, Pictures) {
    // At 9525 units a pixel, 2000 pixels are wider than the page text. The width is cut to 9638 *
    // 635 = 6120130 and the height follows in proportion, to half of that.
    const Image wide{{1, 2}, u"png", 2000, 1000};
    const std::string xml = utf16ToUtf8(DocxWriter::drawing(wide, 0, DocxWriter::a4TextWidth));
    EXPECT_TRUE(has(xml, "<wp:extent cx=\"6120130\" cy=\"3060065\"/>"));
    EXPECT_TRUE(has(xml, "<a:ext cx=\"6120130\" cy=\"3060065\"/>"));
    EXPECT_TRUE(has(xml, "<pic:cNvPr id=\"1\" name=\"image1.png\"/>"));
    EXPECT_TRUE(has(xml, "<a:blip r:embed=\"img1\"/>"));
    // This picture fits and keeps its size: 300 * 9525 = 2857500 and 200 * 9525 = 1905000. Index 1
    // is numbered 2 in the markup.
    EXPECT_TRUE(has(utf16ToUtf8(DocxWriter::drawing({{}, u"gif", 300, 200}, 1, 9638)),
                    "<wp:extent cx=\"2857500\" cy=\"1905000\"/><wp:docPr id=\"2\" name=\"Picture 2\"/>"));
    // A huge picture is clamped rather than wrapped.
    EXPECT_FALSE(
        has(utf16ToUtf8(DocxWriter::drawing({{}, u"png", INT64_MAX, INT64_MAX}, 0, 9638)), "cx=\"-"));

    // A marker inside a run places the picture there; an index past the list writes nothing.
    const std::string placed = body(AttributedText(u"a\uE0040\uE005b\uE0043\uE005c"), {wide, wide});
    EXPECT_TRUE(has(placed, ">a</w:t><w:drawing>"));
    // The marker with the unknown index disappears, but it still ends the text element, so b and c
    // stay separate.
    EXPECT_TRUE(has(placed, "</w:drawing><w:t xml:space=\"preserve\">b</w:t><w:t xml:space=\"preserve\">c"));
    // The first and the last match are the same, so exactly one drawing was written.
    EXPECT_EQ(placed.find("<w:drawing>"), placed.rfind("<w:drawing>"));
}

// The entries of a stored ZIP archive, by name, in order.
std::vector<std::pair<std::string, std::string>> entries(const std::vector<std::uint8_t>& zip) {
    // ZIP stores its numbers with the low byte first.
    const auto u16 = [&](std::size_t at) { return std::size_t(zip[at] | zip[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return std::size_t(u16(at) | u16(at + 2) << 16); };
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    // Each local header has 30 fixed bytes and begins with this signature. The central directory
    // after the last entry has another one, which ends the loop.
    while (at + 30 <= zip.size() && u32(at) == 0x04034b50) {
        // The size at offset 18 is the compressed one; it equals the content length only because
        // the entries are stored without compression.
        const std::size_t size = u32(at + 18), name = u16(at + 26), extra = u16(at + 28);
        const auto* base = reinterpret_cast<const char*>(zip.data());
        out.emplace_back(std::string(base + at + 30, name), std::string(base + at + 30 + name + extra, size));
        at += 30 + name + extra + size;
    }
    return out;
}

TEST(DocxPackage, PartsPicturesAndPaper) {
    AttributedText text;
    RichAttributes link;
    link.link = u"a&b";
    // Only the first picture is placed in the text, yet all three are expected in the package.
    text.append(u"one\uE0040\uE005\n", {});
    text.append(u"two\n", link);
    const std::vector<Image> images{
        {{'P', '1'}, u"png", 10, 10}, {{'G'}, u"gif", 5, 5}, {{'P', '3'}, u"png", 2, 2}};
    const std::vector<std::uint8_t> docx = DocxWriter::data(text, {}, images, u"GB");
    const auto parts = entries(docx);
    std::vector<std::string> names;
    std::map<std::string, std::string> part;
    for (const auto& [name, content] : parts) {
        names.push_back(name);
        part[name] = content;
    }
    // The order of the parts matters to the later tests, which pick them by index. Pictures are
    // numbered from one in list order, each with its own extension.
    EXPECT_EQ(names,
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                        "word/document.xml", "word/styles.xml", "word/media/image1.png",
                                        "word/media/image2.gif", "word/media/image3.png"}));
    EXPECT_EQ(part["word/media/image2.gif"], "G");
    const std::string& types = part["[Content_Types].xml"];
    // Two png pictures need a single default entry, and gif comes before png although a png is
    // first in the list.
    EXPECT_TRUE(has(types,
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"gif\" "
                    "ContentType=\"image/gif\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
                    "<Override "));
    // Relationships are ordered as styles, links, pictures. The ampersand in the target has to be
    // escaped here as well.
    const std::string& rels = part["word/_rels/document.xml.rels"];
    EXPECT_TRUE(
        has(rels, "<Relationship Id=\"styles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/styles\" Target=\"styles.xml\"/><Relationship Id=\"link1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                  "Target=\"a&amp;b\" TargetMode=\"External\"/><Relationship Id=\"img1\""));
    EXPECT_TRUE(has(rels, "Target=\"media/image3.png\"/></Relationships>"));
    // The XML declaration and its line feed are 56 characters long.
    EXPECT_EQ(part["_rels/.rels"].substr(0, 56),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    const std::string& document = part["word/document.xml"];
    // Page sizes are in twentieths of a point; 11906 by 16838 is A4.
    EXPECT_TRUE(has(document, "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\""));
    // The 10 pixel picture at 9525 units a pixel.
    EXPECT_TRUE(has(document, "<wp:extent cx=\"95250\" cy=\"95250\"/>"));
    EXPECT_TRUE(has(part["word/styles.xml"], "<w:style w:type=\"paragraph\" w:styleId=\"Heading6\"><w:name "
                                             "w:val=\"heading 6\"/>"));
    // Outline levels count from zero, so heading 6 has level 5. It is also the last style in the
    // part.
    EXPECT_TRUE(has(part["word/styles.xml"],
                    "<w:outlineLvl w:val=\"5\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
                    "</w:styles>"));

    // The text still holds a picture marker, but with no pictures in the list the package has
    // neither media parts nor image types. US paper is Letter, 12240 by 15840.
    const auto letter = entries(DocxWriter::data(text, {}, {}, u"US"));
    // Stops the test here if parts are missing, since the lines below index into the list.
    ASSERT_EQ(letter.size(), 5u);
    EXPECT_TRUE(has(letter[3].second, "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"));
    EXPECT_FALSE(has(letter[0].second, "image/"));
    // No region: A4, and an empty text still makes a whole package.
    const auto empty = entries(DocxWriter::data(AttributedText(), {}, {}, std::nullopt));
    // The section properties follow the body tag at once, so no paragraph was written.
    EXPECT_TRUE(has(empty[3].second, "<w:body><w:sectPr><w:pgSz w:w=\"11906\""));

    // A real ZIP reader accepts the archive.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quivane-docx-test.docx";
    // The unnamed stream closes at the end of this statement, so the file is complete before unzip
    // opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(docx.data()), std::streamsize(docx.size()));
    // A missing unzip gives a nonzero status too, so this test needs the tool installed.
    EXPECT_EQ(std::system(("unzip -tq " + file.string() + " > /dev/null").c_str()), 0);
    std::filesystem::remove(file);
}

// Thousands of links are numbered in order though their relationships are
// written a stretch a thread, and the pictures' follow them.
TEST(DocxPackage, ManyLinksInOrder) {
    AttributedText text;
    std::string expected;
    for (int n = 1; n <= 10'000; ++n) {
        RichAttributes link;
        // The trailing ampersand makes every target go through escaping, and the number shows
        // which link it came from.
        link.link = u"https://e.com/" + utf8ToUtf16(std::to_string(n)) + u"&";
        text.append(u"l", link);
        text.append(u" ", {});
        // Collected into one long string, so a single search proves that no entry is missing,
        // doubled, out of order or separated from its neighbours.
        expected +=
            "<Relationship Id=\"link" + std::to_string(n) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
            "Target=\"https://e.com/" +
            std::to_string(n) + "&amp;\" TargetMode=\"External\"/>";
    }
    text.append(u"\uE0040\uE005\n", {});
    const auto parts = entries(DocxWriter::data(text, {}, {{{'P'}, u"png", 1, 1}}, u"GB"));
    // Guards the index below; the document's relationships are the third part.
    ASSERT_GE(parts.size(), 3u);
    const std::string& rels = parts[2].second;
    EXPECT_TRUE(has(rels, "Target=\"styles.xml\"/>" + expected + "<Relationship Id=\"img1\""));
    EXPECT_TRUE(has(rels, "Target=\"media/image1.png\"/></Relationships>"));
}

// Word refuses a package holding one character XML cannot: control
// characters and lone surrogates in the text, or in a link's target, must not
// reach the parts. Each part is checked with xmllint as Word would read it.
TEST(DocxPackage, CharactersXMLCannotHoldNeverReachTheParts) {
    AttributedText text;
    RichAttributes link;
    link.link = u"https://e.com/a\u0002b";
    // These three control characters are dropped, leaving abcd without gaps.
    text.append(u"a\u0001b\u000Cc\u001Fd", {});
    // Lone surrogates are not dropped but replaced by U+FFFD, which is EF BF BD in UTF-8.
    text.append(std::u16string(u"e") + char16_t(0xD800) + u"f" + char16_t(0xDC00) + u"\n", {});
    text.append(u"see\u0003\n", link);
    const auto parts = entries(DocxWriter::data(text, {}, {}, u"GB"));
    std::map<std::string, std::string> part(parts.begin(), parts.end());
    // The expected text is split into two literals because an f directly after \xBD would be read
    // as another hex digit.
    EXPECT_TRUE(has(part["word/document.xml"], ">abcde\xEF\xBF\xBD"
                                               "f\xEF\xBF\xBD</w:t>"));
    EXPECT_TRUE(has(part["word/document.xml"], ">see</w:t>"));
    EXPECT_TRUE(has(part["word/_rels/document.xml.rels"], "Target=\"https://e.com/ab\""));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quivane-docx-xml-test";
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : parts) {
        if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
        // Drops the part's folder so that all files lie side by side; the file names of the XML
        // parts differ from one another.
        const auto file = folder / std::filesystem::path(name).filename();
        std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        // The single quotes keep the shell from treating the brackets in [Content_Types].xml as a
        // pattern. The tool's messages are discarded, so the part's name is what identifies a
        // failure.
        EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()), 0) << name;
    }
    std::filesystem::remove_all(folder);
}

// The body is written as UTF-8 directly, eight ASCII units a step: the bytes
// must be those of the UTF-16 escape, whichever unit falls on a step's edge.
TEST(DocxEscape, BytesAreTheUtf8OfTheEscapedText) {
    // The ampersand is the eighth unit, the last of the first step, and the < is the seventeenth,
    // the first of the third.
    const std::u16string edge = u"1234567&89abcdef<";
    // Two UTF-16 units that become four bytes. After seven x's, in the last case, the pair lies
    // across the edge between two steps.
    const std::u16string pair = u"\U0001F600";
    const std::u16string cases[] = {
        u"",
        u"plain words longer than sixteen units",
        u"a&b<c>d\"e'f",
        edge,
        u"1234567\u00E9abcdefgh",
        u"caf\u00E9 na\u00EFve \u65E5\u672C\u8A9E \u20AC",
        u"smile " + pair + u" after" + pair,
        std::u16string(u"lone ") + char16_t(0xD800) + u" and " + char16_t(0xDC00) + u" halves",
        u"tab\tcontrol\u0001gone\uFFFEgone\nline",
        std::u16string(7, u'x') + pair + std::u16string(9, u'y'),
    };
    for (const std::u16string& text : cases) {
        // The text already present must survive, since the function appends.
        std::string bytes = "kept:";
        DocxWriter::appendEscaped(bytes, text);
        // The expected bytes come from the UTF-16 escape converted afterwards, so the two ways of
        // escaping must change together.
        EXPECT_EQ(bytes, "kept:" + utf16ToUtf8(DocxWriter::escaped(text))) << utf16ToUtf8(text);
    }
}

} // namespace
} // namespace quivane
