/*
 * Follows an HTML page through the exporter: marking headings and pictures, reading the page as
 * attributed text, then writing that text out as plain text, a Word file or RTF. The small string
 * helpers are tested first, then whole pages, then the clipboard, and the RTF writer by itself
 * last. Tests that read whole pages, pictures or the clipboard call application() first, so that
 * Qt's GUI application exists before its classes are used. Several long inputs are there because
 * the work is split into stretches or parts, and the result has to be the same as without the
 * split.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "OrgApp/Export/RichTextExport.h"
#include "OrgApp/Export/RtfWriter.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Export/RichTextTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

using rich_testing::application;
using rich_testing::Folder;

// Wraps a body in a full document. Lines about dark mode are dropped whole, so head has to end
// with a line feed: otherwise "</head>" would share its last line and could be dropped along with
// it.
std::string page(const std::string& body, const std::string& head = "") {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n" + head + "</head>\n<body>\n" + body +
           "\n</body>\n</html>\n";
}

// Decoding is a single pass: "&amp;lt;" becomes "&lt;" and stops there. A reference that names no
// character stays as written: a lone surrogate (D800), a number past 10FFFF or too large to hold,
// a letter among decimal digits, no digits at all. The hexadecimal form is known by a small x, so
// "&#X41;" stays too.
TEST(RichTextExport, Decode) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    for (const Case& c : {
             Case{u"&#x41;&#65;&#xD800;&amp;lt;", u"AA&#xD800;&lt;"},
             Case{u"a&lt;b&gt;&quot;&#39;&nbsp;", u"a<b>\"'\u00A0"},
             Case{u"&#x1F600;&#X41;&#1A;&#x110000;&#99999999999;",
                  u"\U0001F600&#X41;&#1A;&#x110000;&#99999999999;"},
             Case{u"&amp;#65; &#;", u"&#65; &#;"},
         })
        EXPECT_EQ(RichTextExport::decode(c.in), c.out) << utf16ToUtf8(c.in);
}

// The decoded bytes are read as UTF-8, so %C3%A9 is the one character U+00E9, with hex digits in
// either case. There is no result when an escape is cut short or isn't hex, or when the bytes
// aren't UTF-8: in "%C3(" a lead byte is followed by a bracket, and FF occurs nowhere in UTF-8.
TEST(RichTextExport, PercentDecoding) {
    struct Case {
        const char16_t* in;
        std::optional<std::u16string> out;
    };
    for (const Case& c :
         {Case{u"pic%20one.png", u"pic one.png"}, Case{u"%C3%A9t%c3%a9", u"\u00E9t\u00E9"},
          Case{u"plain \u00E9", u"plain \u00E9"}, Case{u"100%", std::nullopt}, Case{u"%2", std::nullopt},
          Case{u"%zz", std::nullopt}, Case{u"%C3(", std::nullopt}, Case{u"%FF", std::nullopt}})
        EXPECT_EQ(RichTextExport::percentDecoded(c.in), c.out) << utf16ToUtf8(c.in);
}

// Whitespace is trimmed at both ends of the text and one line feed is put back, so even an empty
// text gives "\n".
TEST(RichTextExport, PlainText) {
    EXPECT_EQ(RichTextExport::plain(AttributedText(u"  Hello\u2028World\n\n")), u"Hello\nWorld\n");
    EXPECT_EQ(RichTextExport::plain(AttributedText()), u"\n");
    // Line separators at the ends are trimmed as the line feeds they become.
    EXPECT_EQ(RichTextExport::plain(AttributedText(u"\u2028 a\u2028b \u2028\u2028")), u"a\nb\n");
}

TEST(RichTextExport, HeadingMarkers) {
    const auto marked = [](const char16_t* html) {
        return RichTextExport::markingHeadingsAndImages(html, {}).html;
    };
    EXPECT_EQ(marked(u"<H3 id=\"x\">T</H3>"), u"<h3 id=\"x\">\uE0022\uE003T</H3>");
    EXPECT_EQ(
        marked(u"<h1 class=\"title\">A</h1><h2>B</h2><h7>C</h7><h8>D</h8><hr><header>"),
        u"<h1 class=\"title\">\uE0020\uE003A</h1><h2>\uE0021\uE003B</h2><h7>\uE0026\uE003C</h7><h8>D</h8>"
        u"<hr><header>");
}

// A page of a megabyte or more is searched and marked in stretches side by
// side: it is marked as its blocks are, one by one, though stretches start
// inside long heading tags whose attributes hold what looks like more tags.
TEST(RichTextExport, HeadingMarkersOnALongPage) {
    const auto marked = [](const std::u16string& html) {
        return RichTextExport::markingHeadingsAndImages(html, {}).html;
    };
    // A block is 6,074 units long and its h2 tag alone takes 6,031 of them, so a stretch that
    // starts at an arbitrary place almost surely starts inside that tag. The "<h3" and "<img" in
    // the title must not be taken for tags there. The h5 has a line feed before its ">", which
    // still makes it a heading.
    const std::u16string block = u"<H2 title=\"" + std::u16string(3000, u'a') + u" <h3 x <img src=y " +
                                 std::u16string(3000, u'b') +
                                 u"\">T</H2>\n<p>words <h4>U</h4></p>\n<h5\n>V</h5>\n";
    std::u16string page, expected;
    // Marking one block alone gives the expected piece. Blocks can be joined like this because
    // each closes its last tag, so nothing carries over into the next.
    const std::u16string one = marked(block);
    // Three times 2^20 units takes 518 blocks, well past the length at which the page is split.
    while (page.size() < (std::size_t(3) << 20)) {
        page += block;
        expected += one;
    }
    EXPECT_EQ(marked(page), expected);
}

TEST(RichTextExport, PicturesForWord) {
    application();
    Folder f;
    // The ASSERT inside picture() returns from picture() alone, so after a failed save the test
    // goes on and later checks fail as well.
    f.picture("pic one.png", 600, 400, "PNG");
    // Qt writes no GIF: a 4 × 3 one by hand (its header is all a reader needs for the size).
    std::ofstream(f.path / "a.gif", std::ios::binary)
        << std::string("GIF89a\x04\0\x03\0\x80\0\0\xFF\xFF\xFF\0\0\0\x21\xF9\x04\x01\0\0\0\0\x2C\0\0\0\0"
                       "\x04\0\x03\0\0\x02\x02\x44\x01\0\x3B",
                       43);
    f.picture("b.tif", 5, 2, "TIFF");
    std::ofstream(f.path / "c.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";

    // The marks U+E004 and U+E005 enclose a picture's index in images. Pictures left out take no
    // number, so the last a.gif is 4 although three that can't be carried come before it.
    // /dev/zero has no end, so the test would never finish if the exporter tried to read it whole.
    const auto marked = RichTextExport::markingHeadingsAndImages(
        u"<img src=\"pic%20one.png\" width=\"300\"><IMG SRC=\"a.gif\"/><img src=\"b.tif\" "
        u"width=\"99999999999999999999\">"
        u"<img src=\"c.svg\"><img src=\"https://e.com/x.png\"><img src=\"data:image/png;base64,AA==\">"
        u"<img src=\"/dev/zero\"><img alt=\"none\"><img src=\"a.gif\" width=\"8\">",
        f.dir());
    // A picture that can't be carried leaves its file's name, and is named
    // among those left out; an image without a source is no picture.
    EXPECT_EQ(marked.html, u"\uE0040\uE005\uE0041\uE005\uE0042\uE005\uE0043\uE005x.pngzero<img alt=\"none\">"
                           u"\uE0044\uE005");
    // The names stand in page order. A data: source has no file name, so it is listed under a
    // general description and leaves nothing in the page: "x.png" and "zero" stand side by side
    // there.
    EXPECT_EQ(marked.leftOut, (std::vector<std::u16string>{u"x.png", u"an inline picture", u"zero"}));
    // An ASSERT, because the lines below index up to images[4].
    ASSERT_EQ(marked.images.size(), 5u);
    EXPECT_EQ(marked.images[0].ext, u"png");
    // The tag gives a width alone and the height follows the file's proportions: 300 × 400 / 600 =
    // 200.
    EXPECT_EQ(std::pair(marked.images[0].width, marked.images[0].height),
              std::pair(std::int64_t(300), std::int64_t(200)));
    const std::string gif = f.read("a.gif");
    // With no width in the tag the GIF keeps its own size of 4 × 3, and its bytes go through
    // unchanged.
    EXPECT_EQ(marked.images[1], (DocxWriter::Image{{gif.begin(), gif.end()}, u"gif", 4, 3}));
    // TIFF becomes PNG; a width past 64 bits is no width.
    EXPECT_EQ(marked.images[2].ext, u"png");
    // The extension alone would not show that the data was converted, so the first four bytes are
    // compared with the PNG signature.
    EXPECT_EQ(std::string(marked.images[2].data.begin(), marked.images[2].data.begin() + 4), "\x89PNG");
    EXPECT_EQ(std::pair(marked.images[2].width, marked.images[2].height),
              std::pair(std::int64_t(5), std::int64_t(2)));
    // An SVG keeps its bytes beside a PNG drawn at twice its size.
    const std::string svg = f.read("c.svg");
    EXPECT_EQ(marked.images[3].svg, std::vector<std::uint8_t>(svg.begin(), svg.end()));
    EXPECT_EQ(marked.images[3].ext, u"png");
    // The stated size stays 10 × 10 although the PNG has twice the pixels each way, so the picture
    // takes no more room in the document.
    EXPECT_EQ(std::pair(marked.images[3].width, marked.images[3].height),
              std::pair(std::int64_t(10), std::int64_t(10)));
    QImage drawn;
    ASSERT_TRUE(drawn.loadFromData(marked.images[3].data.data(), int(marked.images[3].data.size()), "PNG"));
    EXPECT_EQ(drawn.size(), QSize(20, 20));
    // The same file as images[1], scaled by its tag: 8 × 3 / 4 = 6.
    EXPECT_EQ(std::pair(marked.images[4].width, marked.images[4].height),
              std::pair(std::int64_t(8), std::int64_t(6)));
    // A description stands in for a picture that has one.
    EXPECT_EQ(
        RichTextExport::markingHeadingsAndImages(u"<img src=\"gone.png\" alt=\"A &amp; B\">", f.dir()).html,
        u"A &amp; B");

    // Without a folder only absolute and file: sources are found.
    EXPECT_FALSE(RichTextExport::image(u"a.gif", {}, std::nullopt));
    EXPECT_TRUE(RichTextExport::image(u"file://" + f.dir() + u"/a.gif", {}, std::nullopt));
    EXPECT_TRUE(RichTextExport::image(f.dir() + u"/a.gif", {}, std::nullopt));
}

TEST(RichTextExport, ReadingAPage) {
    application();
    // Both the stylesheet and the picture point at /dev/zero, which has no end: a reader that
    // loaded either one whole would never return.
    const std::string html = page(
        "<h1 class=\"title\">Report</h1>\n<p>Plain <b>bold</b> <i>it</i> <code>x</code> "
        "<a href=\"https://e.com/?a&amp;b\">link</a><br>next</p>\n"
        "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>\n"
        "<p><img src=\"/dev/zero\"> after</p>",
        "<style>\n@media (prefers-color-scheme: dark) { body { color: #fff; background: #000; } }\n</style>\n"
        "<link rel=\"stylesheet\" href=\"/dev/zero\">\n");
    const AttributedText text = RichTextExport::attributed(utf8ToUtf16(html), std::nullopt);
    // U+FFFC is the character that stands for an embedded object in text. A picture that wasn't
    // loaded must not leave one behind.
    EXPECT_EQ(text.text().find(u'\uFFFC'), std::u16string::npos);
    EXPECT_EQ(RichTextExport::plain(text), u"Report\nPlain bold it x link\nnext\na\nb\nc\nd\n\n after\n");
    // Looks at the first place the word occurs, so a search word has to be in the text and must
    // not turn up earlier in some other role.
    const auto at = [&](std::u16string_view word) {
        return text.attributesAt(std::int64_t(text.text().find(word)));
    };
    EXPECT_TRUE(at(u"bold").font->bold);
    EXPECT_TRUE(at(u"it").font->italic);
    EXPECT_TRUE(at(u"x l").font->monospace);
    EXPECT_EQ(at(u"link").link, u"https://e.com/?a&b");
    EXPECT_EQ(at(u"Plain").font->family, u"Helvetica Neue");
    EXPECT_EQ(at(u"Plain").font->pointSize, 12);
    // The light colours, not the dark rule's.
    EXPECT_NEAR(at(u"Plain").foreground->red, 0x22 / 255.0, 1e-6);
    // The line feed is part of the search: a bare "a" would be found in "Plain" and a bare "d" in
    // "bold", both outside the table.
    const std::vector<RichTableCell> a = at(u"a\n").paragraph->cells, d = at(u"d\n").paragraph->cells;
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    // Cells point to their table, and both must point to the same one, not to two tables that look
    // alike. Rows and columns count from 0, so d is at (1, 1).
    EXPECT_EQ(a[0].table, d[0].table);
    EXPECT_EQ(a[0].table->columns, 2);
    EXPECT_EQ(std::pair(d[0].row, d[0].column), std::pair(1, 1));
}

// The reader never sees a dark-mode line, wherever it stands, and finds
// the light style before every "</head>"; the Word document, whose marked
// page is made light in place, reads the same page.
TEST(RichTextExport, DarkLinesAndTheLightStyle) {
    application();
    const std::string darkRule =
        "<style>\n@media (prefers-color-scheme: dark) { p { color: #fff } }\n</style>\n";
    // The dark line is dropped with everything on it, also when it is the last line and has no
    // line feed, or when lines end in CR LF. Without a "</head>" there is no place for the light
    // style, so the colour stays the default. A stray "</head>" within a paragraph reads as a
    // space: "a b".
    struct Case {
        std::string html;
        const char16_t* plain;
        bool lightStyle; // whether the text has the light style's colour
    } cases[] = {
        {page("<p>one</p>", darkRule), u"one\n", true},
        {page("<p>one</p>\n<p>two prefers-color-scheme: dark</p>\n<p>three</p>", darkRule), u"one\nthree\n",
         true},
        {"<html><head></head><body>\n<p>one</p>\n<p>last prefers-color-scheme: dark</p>", u"one\n", true},
        {"<p>no head at all</p>\r\n<p>prefers-color-scheme: dark</p>\r\n<p>after</p>\r\n",
         u"no head at all\nafter\n", false},
        {page("<p>a</head>b</p>\n<p>c</p>"), u"a b\nc\n", true},
        {"<p>nothing to change</p>", u"nothing to change\n", false},
    };
    for (const Case& c : cases) {
        const std::u16string html = utf8ToUtf16(c.html);
        const AttributedText text = RichTextExport::attributed(html, std::nullopt);
        EXPECT_EQ(RichTextExport::plain(text), c.plain) << c.html;
        EXPECT_NEAR(text.attributesAt(0).foreground.value_or(RichColor{}).red,
                    c.lightStyle ? 0x22 / 255.0 : 0, 1e-6)
            << c.html;
        // Goes through the Word path by hand: mark the page, read the marked page, write the text
        // with its images. The comparison is byte for byte, so the writer must give the same file
        // for the same input, with nothing in it that changes from run to run.
        const RichTextExport::Marked marked = RichTextExport::markingHeadingsAndImages(html, std::nullopt);
        EXPECT_EQ(RichTextExport::docx(html, std::nullopt),
                  DocxWriter::data(RichTextExport::attributed(marked.html, std::nullopt), {}, marked.images))
            << c.html;
    }
}

// The last dark-mode line of a long page is found though it lies across
// the middle, where the page's search is cut into stretches.
TEST(RichTextExport, ADarkLineInTheMiddleOfALongPage) {
    application();
    constexpr std::size_t size = std::size_t(1) << 21;
    const std::u16string dark = u"prefers-color-scheme: dark";
    std::u16string html = utf8ToUtf16(page(""));
    // Cuts off the end of the page so that lines can be added inside the body.
    html.resize(html.find(u"</body>"));
    std::u16string expected;
    // Adds paragraphs of 12 units each while they fit, then pads with fewer than 12 spaces so that
    // the page is exactly `to` units long. The page must not be longer than that already, as the
    // unsigned subtraction would wrap round.
    const auto fill = [&](std::size_t to) {
        while (html.size() + 12 <= to) {
            html += u"<p>word</p>\n";
            expected += u"word\n";
        }
        html.append(to - html.size(), u' ');
    };
    fill(size / 2 - 20);
    // The dark text is 26 units long. The page is 20 units short of the middle here; the line feed
    // and "<p>" take 4 and the x's 3, so the text starts 13 units before the middle and ends 13
    // after it. The leading line feed keeps the padding before it out of the dropped line.
    html += u"\n<p>" + std::u16string(20 - 4 - dark.size() / 2, u'x') + dark + u"</p>\n";
    fill(size);
    EXPECT_EQ(RichTextExport::plain(html, std::nullopt), expected);
}

TEST(RichTextExport, AnEmptyCellKeepsItsPlace) {
    application();
    const AttributedText text = RichTextExport::attributed(
        utf8ToUtf16(page("<table><tr><td>a</td><td></td><td>c</td></tr></table>")), std::nullopt);
    std::vector<std::pair<std::u16string, int>> cells;
    // A paragraph's range includes its line feed, so even an empty cell has length 1 and p moves
    // on each round.
    for (std::int64_t p = 0; p < std::int64_t(text.text().size());) {
        const AttributedText::Range r = text.paragraphRange(p);
        p = r.end();
        const auto style = text.attributesAt(r.start).paragraph;
        if (style && !style->cells.empty())
            cells.emplace_back(text.text().substr(std::size_t(r.start), std::size_t(r.length)),
                               style->cells.back().column);
    }
    // The empty cell is a paragraph of just a line feed, and c stays in column 2 instead of moving
    // up to column 1.
    EXPECT_EQ(cells, (std::vector<std::pair<std::u16string, int>>{{u"a\n", 0}, {u"\n", 1}, {u"c\n", 2}}));
}

TEST(RichTextExport, ListItemsShowTheirMarkers) {
    application();
    const std::string html = page("<ul><li>one</li></ul><ol><li>first</li><li>second</li></ol>"
                                  "<ul style=\"list-style-type: none\"><li>bare</li></ul>");
    // The first marker has no tab before it as the numbers do, because plain() trims the start of
    // the whole text but not of each line. A list styled with no marker gets neither marker nor
    // tabs.
    EXPECT_EQ(RichTextExport::plain(utf8ToUtf16(html), std::nullopt),
              u"\u2022\tone\n\t1.\tfirst\n\t2.\tsecond\nbare\n");
}

TEST(RichTextExport, WordFromAPage) {
    application();
    Folder f;
    f.picture("p.png", 20, 10, "PNG");
    const std::string html = page("<h1 class=\"title\">Report</h1><h2 id=\"s\">Part</h2><h7>Deep</h7>"
                                  "<p><img src=\"p.png\"> and <a href=\"https://e.com\">a link</a></p>"
                                  "<table><tr><td>a</td><td>b</td></tr></table>");
    const std::vector<std::uint8_t> docx = RichTextExport::docx(utf8ToUtf16(html), f.dir());
    const fs::path file = f.path / "out.docx";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before unzip opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(docx.data()), std::streamsize(docx.size()));
    // Needs an unzip program on the path. With -t it checks each entry's checksum, so a broken
    // archive ends the test before its XML is read.
    ASSERT_EQ(std::system(("unzip -tq " + file.string() + " > /dev/null").c_str()), 0);
    ASSERT_EQ(
        std::system(
            ("unzip -p " + file.string() + " word/document.xml > " + (f.path / "d.xml").string()).c_str()),
        0);
    const std::string document = f.read("d.xml");
    const auto has = [&](const std::string& part) { return document.find(part) != std::string::npos; };
    EXPECT_TRUE(has("<w:pStyle w:val=\"Title\"/>")) << document;
    // The title takes the Title style, so h2 becomes Heading1 and h7 becomes Heading6.
    EXPECT_TRUE(has("<w:pStyle w:val=\"Heading1\"/>"));
    EXPECT_TRUE(has("<w:pStyle w:val=\"Heading6\"/>"));
    // These three bytes are U+E002, the mark that opens a heading's level, in UTF-8.
    EXPECT_FALSE(has("\xEE\x80\x82")); // no marker reaches the text
    // Word measures in units of 914,400 to the inch, or 9,525 to a pixel at 96 to the inch: 20 ×
    // 9,525 = 190,500 and 10 × 9,525 = 95,250.
    EXPECT_TRUE(has("<wp:extent cx=\"190500\" cy=\"95250\"/>"));
    EXPECT_TRUE(has("<w:hyperlink r:id=\"link1\">"));
    EXPECT_TRUE(has("<w:tbl>"));
    EXPECT_TRUE(has(">Report</w:t>"));
}

TEST(RichTextExport, CopyPutsEveryForm) {
    application();
    const std::u16string html =
        utf8ToUtf16(page("<p>Hi <b>there</b> {\\}</p>",
                         "<style>\n@media (prefers-color-scheme: dark) { p { color: #fff } }\n</style>\n"));
    RichTextExport::copy(html, std::nullopt);
    // The clipboard owns this object, so the test must not delete it.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->html().toStdU16String(), html); // the page as it was, dark rule included
    const QByteArray rtf = mime->data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
    // The closing brace right after the word ends the group, so the bold doesn't run on into the
    // text that follows.
    EXPECT_TRUE(rtf.contains("\\b\\cf1 there}"));
    // Programs ask for RTF under either name, so the same bytes are offered under both.
    EXPECT_EQ(mime->data(QStringLiteral("application/rtf")), rtf);
    EXPECT_EQ(mime->text(), QStringLiteral("Hi there {\\}\n"));
}

// Plain ASCII goes eight units a step: what needs an escape must get it
// wherever it falls against those steps.
TEST(RtfWriter, EscapesAtEveryPlaceInLongText) {
    struct Case {
        std::u16string text;
        std::string written;
    };
    // The special characters sit on both sides of the steps: the first brace is at index 8, the
    // start of a step, and the backslash at index 7, the end of one. The emoji's two halves fall
    // at 15 and 16, in different steps. RTF writes units as signed 16-bit numbers, so D83D is
    // 55357 - 65536 = -10179, and the "?" is for readers without Unicode.
    for (const Case& c : {
             Case{u"abcdefgh{ijklmnop}", "abcdefgh\\{ijklmnop\\}"},
             Case{u"1234567\\89abcdefg", "1234567\\\\89abcdefg"},
             Case{u"12345678\t9abcdefgh\u2028", "12345678\\tab 9abcdefgh\\line "},
             Case{u"1234567\u00E9"
                  u"89abcdef",
                  "1234567\\u233?89abcdef"},
             Case{u"123456789abcdef\U0001F600x", "123456789abcdef\\u-10179?\\u-8704?x"},
             Case{u"\u0001bcdefgh12345678", "\\u1?bcdefgh12345678"},
         }) {
        // The match runs from the size (\fs24, 12 points in half points) to the end of the
        // paragraph, so nothing extra can stand before or after the expected text.
        const std::string rtf = RtfWriter::write(AttributedText(c.text + u"\n"));
        EXPECT_NE(rtf.find("\\fs24 " + c.written + "}\\par"), std::string::npos) << rtf;
    }
}

TEST(RtfWriter, EscapesAndStructure) {
    AttributedText text;
    RichAttributes link;
    link.link = u"https://e.com/\"q\"";
    text.append(u"{a}\\ \u00E9\U0001F600\tb\u2028c\n", {});
    text.append(u"l", link);
    const std::string rtf = RtfWriter::write(text);
    EXPECT_TRUE(rtf.find(" \\{a\\}\\\\ \\u233?\\u-10179?\\u-8704?\\tab b\\line c}\\par") != std::string::npos)
        << rtf;
    // A quote within the address is written by its hex code, \'22, so it isn't mistaken for the
    // quote that closes the address.
    EXPECT_TRUE(
        rtf.find(
            "{\\field{\\*\\fldinst{HYPERLINK \"https://e.com/\\'22q\\'22\"}}{\\fldrslt {\\f0\\fs24 l}}}") !=
        std::string::npos)
        << rtf;
    EXPECT_EQ(rtf.back(), '}');
    // The unsigned type matters: where char is signed, a byte of 0x80 or more would be negative
    // and pass the check.
    for (unsigned char c : rtf)
        EXPECT_LT(c, 0x80);
}

// A long text written in parts side by side is the document one writer
// writes: the same font and colour tables, in the order one writer meets
// them (a look only line ends have is in neither), and tables kept whole.
TEST(RtfWriter, PartsWriteTheOneDocument) {
    const auto look = [](const char16_t* family, bool mono, std::optional<RichColor> fg,
                         std::optional<RichColor> bg) {
        RichAttributes a;
        a.font = RichFont{};
        a.font->family = std::u16string(family);
        a.font->monospace = mono;
        a.foreground = fg;
        a.background = bg;
        return a;
    };
    const RichAttributes plain = look(u"Body", false, std::nullopt, std::nullopt);
    const RichAttributes code = look(u"Mono", true, RichColor{0.5, 0, 0, 1}, RichColor{0, 0, 0, 0.5});
    const RichAttributes faint = look(u"Body", false, RichColor{0, 0.5, 0, 1}, RichColor{0, 0, 0, 0.01});
    RichAttributes linked = plain;
    linked.link = u"https://e.com/x";
    // Given to line feeds alone, so its font must stay out of the font table.
    RichAttributes endsOnly = look(u"Never shown", false, RichColor{0, 0, 1, 1}, std::nullopt);
    const auto table = std::make_shared<const RichTable>(RichTable{2});
    AttributedText text;
    // A round adds 37 units, and each seventh one 20 more for a table, so there are about 2,500
    // rounds and k does reach 2000.
    for (int k = 0; text.text().size() < 100'000; ++k) {
        RichAttributes styled = plain;
        RichParagraphStyle style;
        style.spacingBefore = k % 3;
        styled.paragraph = style;
        text.append(u"some words {braced} ", styled);
        text.append(u"code\u00E9", code);
        text.append(u" and ", faint);
        text.append(u"a link", linked);
        text.append(u"\n", endsOnly);
        if (k % 7 == 0)
            for (int cell = 0; cell < 4; ++cell) {
                RichAttributes inCell = plain;
                RichParagraphStyle cellStyle;
                // Cells 0 to 3 go to (0, 0), (0, 1), (1, 0) and (1, 1), all pointing to the one
                // table.
                cellStyle.cells.push_back({table, cell / 2, cell % 2});
                inCell.paragraph = cellStyle;
                text.append(u"cell\n", inCell);
            }
        // A font and colour first met about four fifths of the way through. A part that starts
        // after the beginning must still number them after those met earlier.
        if (k == 2000) text.append(u"late font\n", look(u"Late", false, RichColor{1, 1, 0, 1}, std::nullopt));
    }
    const std::string one = RtfWriter::writeInParts(text, 1);
    EXPECT_EQ(one.find("Never shown"), std::string::npos);
    // The text itself says "late" with a small l, so this finds the name in the font table.
    EXPECT_NE(one.find("Late"), std::string::npos);
    // With 64 parts each has some 1,560 units, so there are many cuts, and many chances for one to
    // fall at a table.
    for (const std::size_t parts : {2u, 5u, 64u})
        EXPECT_EQ(RtfWriter::writeInParts(text, parts), one) << parts << " parts";
}

} // namespace
} // namespace quivane
