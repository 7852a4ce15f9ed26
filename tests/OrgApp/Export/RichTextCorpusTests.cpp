/*
 * Sends two Org strings, one of prose and one of structures, through an HTML page into Word, RTF
 * and clipboard output. For Word, part() pulls one XML file out of the package, paragraphs()
 * reduces it to paragraphs and runs, and the lookup helpers find the run or paragraph that holds a
 * given text. RTF is searched as raw text, with rtfGroupOf() giving the control words that apply
 * to a passage. The readers know just the tag spellings they compare with, so a change in how the
 * exporter writes its tags has to be followed here. Each test calls application() before it
 * exports and works in a Folder of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QGuiApplication>
#include <QImage>

#include "OrgApp/Export/RichTextExport.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Export/RichTextTesting.h"

// Small Org documents exported the way the window exports them (the HTML
// page, then Word, RTF and the clipboard's forms), checked for what a reader
// of the written file sees: the words in order, headings as headings,
// emphasis, lists, tables, links, code and pictures.

namespace quivane {
namespace {

namespace fs = std::filesystem;

using rich_testing::application;
using rich_testing::Folder;

// The file fixture.org is never written. Its path just tells the export which folder the text
// belongs to, so that a relative link such as dot.png has a place to start from. The default time
// point keeps the page the same on each run.
std::u16string page(const std::string& org, const fs::path& folder) {
    return HTMLExport::page(utf8ToUtf16(org), u"Fixture", OrgSettings::defaults(),
                            (folder / "fixture.org").u16string(), std::chrono::system_clock::time_point{},
                            false, std::nullopt, u"en");
}

// The parts of a package, read back with unzip.
std::string part(const std::vector<std::uint8_t>& docx, const fs::path& folder, const std::string& name) {
    // The package and the extracted part go to the same two names on each call, overwriting the
    // last ones. That works because the result is returned as a string and the calls in a test
    // follow one another.
    const fs::path file = folder / "out.docx";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(docx.data()), std::streamsize(docx.size()));
    const fs::path out = folder / "part";
    // A non-zero status, as when the package lacks the named part, gives an empty string. The
    // caller has to notice that, as the first Word test does before it parses.
    if (std::system(
            ("unzip -p " + file.string() + " '" + name + "' > " + out.string() + " 2>/dev/null").c_str()))
        return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a WordprocessingML body holds, as a reader sees it.
struct WordRun {
    // The properties are the raw XML between the w:rPr tags, left unparsed: tests search them for
    // a tag such as <w:b/>. The text is already unescaped, with tabs and line breaks as
    // characters.
    std::string properties, text;
    bool linked = false;
};
// The style is empty for a paragraph that names none, which is how body text looks. The text joins
// that of the runs, so a phrase split over several runs can still be found here.
struct WordParagraph {
    std::string style, text;
    bool inTable = false;
    std::vector<WordRun> runs;
};

// Finds the first opening mark at or after the start position and the next closing mark behind it.
// An empty result can mean a missing mark or nothing between the two. The end position is written
// only on success and lies just past the closing mark: for "<a>hi</a>" with "<a>" and "</a>" the
// result is "hi" and the end is 9.
std::string between(const std::string& s, std::size_t from, const std::string& open, const std::string& close,
                    std::size_t* end = nullptr) {
    const std::size_t a = s.find(open, from);
    if (a == std::string::npos) return {};
    const std::size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) return {};
    if (end) *end = b + close.size();
    return s.substr(a + open.size(), b - a - open.size());
}

// The ampersand comes last so that "&amp;lt;" becomes the text "&lt;" and not "<". Each
// replacement is one character long, so resuming one further on steps right over it.
std::string unescaped(std::string text) {
    for (const auto& [entity, c] :
         {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, entity.size(), c);
    return text;
}

// Walks from tag to tag and keeps two pieces of state, the table depth and whether a hyperlink is
// open, which it stamps on the paragraphs and runs it meets. This is a scan for known tags, not an
// XML parser.
std::vector<WordParagraph> paragraphs(const std::string& xml) {
    std::vector<WordParagraph> out;
    int tableDepth = 0;
    bool linked = false;
    for (std::size_t at = 0; (at = xml.find('<', at)) != std::string::npos;) {
        const std::size_t close = xml.find('>', at);
        const std::string tag = xml.substr(at, close - at + 1);
        // A depth rather than a flag, so leaving a table nested in a cell doesn't end the outer
        // one.
        if (tag.starts_with("<w:tbl>")) ++tableDepth;
        if (tag == "</w:tbl>") --tableDepth;
        // The opening tag carries attributes, so only its start is compared. The closing tag
        // begins with "</" and can't match that.
        if (tag.starts_with("<w:hyperlink")) linked = true;
        if (tag == "</w:hyperlink>") linked = false;
        // The whole tag is compared, as a prefix test would also take <w:pPr> and <w:pStyle> for
        // new paragraphs.
        if (tag == "<w:p>" || tag == "<w:p/>") {
            out.push_back({});
            out.back().inTable = tableDepth > 0;
        }
        if (tag.starts_with("<w:pStyle") && !out.empty())
            out.back().style = between(tag, 0, "w:val=\"", "\"");
        if (tag == "<w:r>" && !out.empty()) {
            WordRun run;
            std::size_t end = 0;
            // A run is read in one go, and the outer walk continues behind its closing tag. The
            // tags inside it are therefore handled here and not by the checks above.
            const std::string body = between(xml, at, "<w:r>", "</w:r>", &end);
            run.properties = between(body, 0, "<w:rPr>", "</w:rPr>");
            run.linked = linked;
            for (std::size_t t = 0; (t = body.find("<w:", t)) != std::string::npos;) {
                if (body.compare(t, 7, "<w:tab/") == 0) run.text += '\t';
                if (body.compare(t, 6, "<w:br/") == 0) run.text += '\n';
                // The character after "<w:t" separates text from longer names: <w:tab/> has an "a"
                // there, while a text tag has ">" or, before an attribute such as xml:space, a
                // blank.
                if (body.compare(t, 4, "<w:t") == 0 && (body[t + 4] == '>' || body[t + 4] == ' ')) {
                    std::size_t stop = 0;
                    // Searching for ">" from the start of the tag skips its attributes. The scan
                    // then goes on behind the closing tag, so the text itself isn't searched for
                    // tags.
                    run.text += unescaped(between(body, t, ">", "</w:t>", &stop));
                    t = stop;
                    continue;
                }
                ++t;
            }
            out.back().text += run.text;
            out.back().runs.push_back(std::move(run));
            at = end;
            continue;
        }
        at = close;
    }
    return out;
}

// Returns the first run that holds the text, or null. The text has to lie within a single run,
// since runs aren't joined here. The pointer leads into the given vector and is good only as long
// as that is alive and unchanged.
const WordRun* runWith(const std::vector<WordParagraph>& body, const std::string& text) {
    for (const WordParagraph& p : body)
        for (const WordRun& r : p.runs)
            if (r.text.find(text) != std::string::npos) return &r;
    return nullptr;
}

// The last paragraph holding the text: the table of contents comes first.
const WordParagraph* paragraphWith(const std::vector<WordParagraph>& body, const std::string& text) {
    for (auto p = body.rbegin(); p != body.rend(); ++p)
        if (p->text.find(text) != std::string::npos) return &*p;
    return nullptr;
}

// Every piece appears, each after the one before.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << piece << "\" missing (in order) from:\n" << text;
        // The next search starts behind this match, so a piece listed twice has to appear twice:
        // the two "2" entries in the Word test stand for the subscript in H2O and the superscript
        // in x2. Other text may lie between the pieces.
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

// The RTF group holding the last `text` (the table of contents comes first):
// the control words before it in its group.
std::string rtfGroupOf(const std::string& rtf, const std::string& text) {
    // For "{\b strong}" and the text "strong" this gives "{\b ", the nearest unescaped opening
    // brace and what follows it up to the text.
    const std::size_t at = rtf.rfind(text);
    if (at == std::string::npos) return {};
    std::size_t open = rtf.rfind('{', at);
    while (open != std::string::npos && open > 0 && rtf[open - 1] == '\\') // an escaped brace is text
        open = rtf.rfind('{', open - 1);
    return rtf.substr(open, at - open);
}

// Ends with a newline, so that structures can be appended and its first heading still has its star
// at the start of a line.
const std::string prose = "#+TITLE: The Fixture\n"
                          "Opening words before any heading.\n"
                          "* First heading\n"
                          "Some *strong* and /slanted/ and _underlined_ and +gone+ words, =verbatim= and "
                          "~inline code~, H_{2}O and x^{2}.\n"
                          "Visit [[https://example.com/a?b=1&c=2][the site]] today.\n"
                          "** Second level\n"
                          "Text under the second level.\n"
                          "*** Third level\n"
                          "Deep text.\n";

// The table comes out as three rows, since the line of dashes is a rule and not a row. The angle
// brackets in the example block need escaping in XML but not in RTF, and the braces in the code
// need it in RTF but not in XML.
const std::string structures = "* Lists\n"
                               "- apple\n"
                               "- banana\n"
                               "  - nested pear\n"
                               "1. one\n"
                               "2. two\n"
                               "- [X] checked box\n"
                               "Then terms:\n"
                               "- term :: its description\n"
                               "* Tables\n"
                               "| Name | Count |\n"
                               "|------+-------|\n"
                               "| ant  |     3 |\n"
                               "| bee  |    12 |\n"
                               "* Blocks\n"
                               "#+BEGIN_SRC c\n"
                               "int main(void) {\n"
                               "    return 0;\n"
                               "}\n"
                               "#+END_SRC\n"
                               "#+BEGIN_EXAMPLE\n"
                               "example line <one>\n"
                               "#+END_EXAMPLE\n"
                               "#+BEGIN_QUOTE\n"
                               "A quoted remark.\n"
                               "#+END_QUOTE\n"
                               "A note[fn:1] here.\n\n"
                               "[fn:1] The footnote's text.\n";

TEST(RichTextCorpus, WordKeepsProseHeadingsEmphasisAndLinks) {
    application();
    Folder f;
    const std::vector<std::uint8_t> docx = RichTextExport::docx(page(prose, f.path), f.path.u16string());
    const std::string xml = part(docx, f.path, "word/document.xml");
    ASSERT_FALSE(xml.empty());
    const std::vector<WordParagraph> body = paragraphs(xml);
    // One line per paragraph, so that the order can be checked across paragraph bounds.
    std::string all;
    for (const WordParagraph& p : body)
        all += p.text + "\n";
    EXPECT_TRUE(inOrder(all, {"The Fixture",
                              "Opening words before any heading.",
                              "First heading",
                              "strong",
                              "slanted",
                              "underlined",
                              "gone",
                              "verbatim",
                              "inline code",
                              "H",
                              "2",
                              "O",
                              "x",
                              "2",
                              "Visit ",
                              "the site",
                              " today.",
                              "Second level",
                              "Text under the second level.",
                              "Third level",
                              "Deep text."}));
    // These two bytes begin the UTF-8 form of U+E000 to U+E03F, at the start of the private use
    // area. Searching for them catches any of those 64 characters with one test.
    EXPECT_EQ(xml.find("\xEE\x80"), std::string::npos) << "a private marker reached the document";

    // A text that isn't found gives "(none)", which differs from the empty style of a body
    // paragraph. Without that, the check on "Deep text." would also pass if the paragraph were
    // gone.
    const auto styleOf = [&](const std::string& text) {
        const WordParagraph* p = paragraphWith(body, text);
        return p ? p->style : "(none)";
    };
    EXPECT_EQ(styleOf("The Fixture"), "Title");
    EXPECT_EQ(styleOf("First heading"), "Heading1");
    EXPECT_EQ(styleOf("Second level"), "Heading2");
    EXPECT_EQ(styleOf("Third level"), "Heading3");
    EXPECT_EQ(styleOf("Deep text."), "");

    const auto props = [&](const std::string& text) {
        const WordRun* r = runWith(body, text);
        return r ? r->properties : "(none)";
    };
    EXPECT_NE(props("strong").find("<w:b/>"), std::string::npos);
    // Bold must not bring italics along. The check before it has shown that the run exists, so
    // this one can't pass on a missing run.
    EXPECT_EQ(props("strong").find("<w:i/>"), std::string::npos);
    EXPECT_NE(props("slanted").find("<w:i/>"), std::string::npos);
    EXPECT_NE(props("underlined").find("<w:u w:val=\"single\"/>"), std::string::npos);
    EXPECT_NE(props("gone").find("<w:strike/>"), std::string::npos);
    EXPECT_NE(props("inline code").find("w:ascii=\"Menlo\""), std::string::npos);
    EXPECT_NE(props("verbatim").find("w:ascii=\"Menlo\""), std::string::npos);
    // Sets the monospace checks against ordinary prose: the code face must not have spread to the
    // text around it.
    EXPECT_EQ(props("Opening words").find("Menlo"), std::string::npos);
    EXPECT_NE(props("Opening words").find("w:ascii=\"Helvetica Neue\""), std::string::npos);
    // Both raised and lowered digits are the text "2", and runWith() would return the first of
    // them for either kind. So the search goes over all runs for one that has both the text and
    // the property.
    const auto scripted = [&](const std::string& kind) {
        for (const WordParagraph& p : body)
            for (const WordRun& r : p.runs)
                if (r.text == "2" && r.properties.find(kind) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(scripted("<w:vertAlign w:val=\"subscript\"/>"));
    EXPECT_TRUE(scripted("<w:vertAlign w:val=\"superscript\"/>"));

    const WordRun* site = runWith(body, "the site");
    ASSERT_TRUE(site);
    EXPECT_TRUE(site->linked);
    // The words before the link must stay outside it, although they share its paragraph.
    EXPECT_FALSE(runWith(body, "Visit")->linked);
    // The document body refers to an outside address by an id, and the address itself stands in
    // this relationships part. It is an XML attribute there, so its "&" is written as "&amp;".
    const std::string rels = part(docx, f.path, "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\""),
              std::string::npos)
        << rels;
}

TEST(RichTextCorpus, WordKeepsListsTablesBlocksAndPictures) {
    application();
    Folder f;
    // The size matters: the extent checked at the end of the test is worked out from these 40 by
    // 20 pixels.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The picture has to be on disk, in the folder handed to the export, before the Word file is
    // made.
    ASSERT_TRUE(image.save(QString::fromStdString((f.path / "dot.png").string()), "PNG"));
    const std::string org = structures + "* Picture\n[[file:dot.png]]\n";
    const std::vector<std::uint8_t> docx = RichTextExport::docx(page(org, f.path), f.path.u16string());
    const std::string xml = part(docx, f.path, "word/document.xml");
    const std::vector<WordParagraph> body = paragraphs(xml);
    std::string all;
    for (const WordParagraph& p : body)
        all += p.text + "\n";

    // List items keep their markers, nesting indents further.
    EXPECT_TRUE(inOrder(all, {"\u2022\tapple", "\u2022\tbanana", "nested pear", "1.\tone", "2.\ttwo",
                              "checked box", "term", "its description"}));
    EXPECT_NE(xml.find("<w:ind w:left="), std::string::npos);

    // The table: one row per table row, the cells in order.
    ASSERT_NE(xml.find("<w:tbl>"), std::string::npos);
    // The closing tag ends the slice, so rows of a later table would not be counted. The exact
    // "<w:tr>" leaves out row properties, which begin with "<w:trPr".
    const std::string table = between(xml, 0, "<w:tbl>", "</w:tbl>");
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = table.find("<w:tr>", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, 3u);
    // Empty paragraphs are passed over, and each other one is closed with a bar. The padding that
    // lines up the numbers in the Org source must be gone, so the cell is "3" and not "    3".
    std::string cells;
    for (const WordParagraph& p : body)
        if (p.inTable && !p.text.empty()) cells += p.text + "|";
    EXPECT_EQ(cells, "Name|Count|ant|3|bee|12|");
    EXPECT_FALSE(paragraphWith(body, "apple")->inTable);

    // Code and example lines keep their line breaks and a monospace face.
    EXPECT_TRUE(inOrder(all, {"int main(void) {", "\n", "    return 0;", "\n", "}", "example line <one>",
                              "A quoted remark.", "A note", "1", "here.", "The footnote's text."}));
    // The code block's face is looked up by a run, so "return 0;" has to come out unsplit.
    EXPECT_NE(runWith(body, "return 0;")->properties.find("Menlo"), std::string::npos);
    EXPECT_NE(runWith(body, "example line")->properties.find("Menlo"), std::string::npos);

    EXPECT_NE(xml.find("<w:drawing>"), std::string::npos);
    // Word measures drawings in EMU, 914400 to the inch. At 96 pixels to the inch a pixel is 9525,
    // so 40 by 20 pixels make 381000 by 190500.
    EXPECT_NE(xml.find("<wp:extent cx=\"381000\" cy=\"190500\"/>"), std::string::npos);
    // A PNG file starts with one byte outside ASCII and then the letters PNG, hence the offset of
    // 1.
    EXPECT_EQ(part(docx, f.path, "word/media/image1.png").substr(1, 3), "PNG");
}

TEST(RichTextCorpus, RtfKeepsTheSameContent) {
    application();
    Folder f;
    const std::string rtf = RichTextExport::rtf(page(prose + structures, f.path), f.path.u16string());
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl"));
    EXPECT_TRUE(inOrder(rtf, {"The Fixture",
                              "First heading",
                              "strong",
                              "slanted",
                              "underlined",
                              "gone",
                              "inline code",
                              "the site",
                              "Second level",
                              "Deep text.",
                              "apple",
                              "nested pear",
                              "1.",
                              "one",
                              "Name",
                              "Count",
                              "ant",
                              "bee",
                              "12",
                              "int main(void) \\{",
                              "return 0;",
                              "example line <one>",
                              "A quoted remark.",
                              "The footnote's text."}));
    // The lookup takes the last place where the word stands and then searches the control words in
    // front of it, so formatting on an earlier copy doesn't count.
    EXPECT_NE(rtfGroupOf(rtf, "strong").find("\\b"), std::string::npos);
    EXPECT_NE(rtfGroupOf(rtf, "slanted").find("\\i"), std::string::npos);
    EXPECT_NE(rtfGroupOf(rtf, "underlined").find("\\ul"), std::string::npos);
    EXPECT_NE(rtfGroupOf(rtf, "gone").find("\\strike"), std::string::npos);
    // The counterpart to the checks around it: body text must not be bold.
    EXPECT_EQ(rtfGroupOf(rtf, "Deep text.").find("\\b"), std::string::npos);
    EXPECT_NE(rtfGroupOf(rtf, "First heading").find("\\b"), std::string::npos);
    // The address stands in the field instruction with a plain "&", as RTF gives that character no
    // meaning. In the Word relationships it had to be escaped.
    EXPECT_NE(rtf.find("{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a?b=1&c=2\"}}{\\fldrslt "),
              std::string::npos);
    // Code is in a monospace face of the font table.
    const std::string code = rtfGroupOf(rtf, "return 0;");
    // The font number is whatever lies between "\f" and "\fs". If the group starts "{\f1\fs24 ",
    // that is "\f1", and the font table must then hold "{\f1\fmodern ", which marks the face as
    // monospace. The size has to follow the font for this to work.
    ASSERT_NE(code.find("\\fs"), std::string::npos) << code;
    const std::string font = code.substr(code.find("\\f"), code.find("\\fs") - code.find("\\f"));
    EXPECT_NE(rtf.find("{" + font + "\\fmodern "), std::string::npos) << code;
    // One table of three rows, two cells each.
    std::size_t rows = 0, cellEnds = 0;
    for (std::size_t at = 0; (at = rtf.find("\\row\n", at)) != std::string::npos; ++at)
        ++rows;
    // The newline is part of the search so that "\cellx", which sets a cell's right edge, isn't
    // counted as the end of a cell.
    for (std::size_t at = 0; (at = rtf.find("\\cell\n", at)) != std::string::npos; ++at)
        ++cellEnds;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(cellEnds, 6u);
    // RTF is a 7-bit format, so bullets and other characters beyond ASCII have to be written as
    // escapes. The loop variable is unsigned because a signed char would hold such a byte as a
    // negative number, which would pass the comparison.
    for (unsigned char c : rtf)
        ASSERT_LT(c, 0x80);
}

TEST(RichTextCorpus, ClipboardFormsAgreeWithTheFiles) {
    application();
    Folder f;
    const std::u16string html = page(prose + structures, f.path);
    const RichTextExport::ClipboardForms forms = RichTextExport::clipboardForms(html, f.path.u16string());
    // The HTML form is the page as it was given, and the RTF form equals what rtf() returns for
    // the same page and folder. A difference between pasting and exporting would show here.
    EXPECT_EQ(forms.html, html);
    EXPECT_EQ(forms.rtf, RichTextExport::rtf(html, f.path.u16string()));
    const std::string plain = utf16ToUtf8(forms.plain);
    EXPECT_TRUE(plain.starts_with("The Fixture\n")) << plain;
    // Markup is gone and the text reads on: the link leaves its words without the address, list
    // items keep bullet and tab, each table cell takes a line of its own, and code keeps its
    // indentation.
    EXPECT_TRUE(
        inOrder(plain, {"Opening words before any heading.\n", "First heading\n",
                        "Some strong and slanted and underlined and gone words, verbatim and inline code",
                        "Visit the site today.\n", "\u2022\tapple\n", "Name\nCount\nant\n3\n",
                        "int main(void) {\n    return 0;\n}\n", "The footnote's text."}));
    EXPECT_TRUE(plain.ends_with("\n"));
}

} // namespace
} // namespace quivane
