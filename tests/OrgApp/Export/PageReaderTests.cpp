/*
 * Tests the reader that turns an HTML page into attributed text, together with the style sheet
 * matching it rests on. Small pages are first compared as plain paragraphs, then by the font,
 * colour, link, list and table attributes found at chosen words. A run-by-run comparison of two
 * readings then serves to show that a page cut into pieces reads the same as one read whole, and
 * that joined texts equal appended ones. The last tests ask the style sheet directly, where
 * answers kept from earlier elements must not leak into later ones.
 */
#include <gtest/gtest.h>

#include <map>

#include "OrgApp/Export/PageReader.h"
#include "OrgApp/Export/PageStyle.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// The paragraphs as text, "|" between them, line separators as "/".
std::string paragraphs(const AttributedText& text) {
    std::string out;
    // Each UTF-16 unit is converted by itself, so the cases keep to characters that take a single
    // unit.
    for (char16_t c : text.text())
        out += c == u'\n'       ? std::string("|")
               : c == u'\u2028' ? std::string("/")
                                : utf16ToUtf8(std::u16string(1, c));
    return out;
}

// No base folder is given, so these cases are about text and structure only.
std::string read(const std::string& html) {
    return paragraphs(PageReader::read(utf8ToUtf16(html), std::nullopt));
}

TEST(PageReader, ParagraphsAndWhiteSpace) {
    // List items show their marker between two tabs, so an ordered list with start 3 gives "3."
    // and a roman one with value 9 gives "ix.". A bullet one level deeper changes its sign.
    // Unknown entities and the surrogate &#xD800; stay as written, while &#65; and &#x42; become A
    // and B.
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<p>  one \n two  </p>\n\n<p>three</p>", "one two|three"},
        {"<p>a<p>b<div>c</div>d", "a|b|c|d"},                    // implied ends
        {"a <b>b</b> <i> c</i>", "a b c"},                       // one space between elements
        {"<pre>\nx  y\r\n\tz\n\n</pre>after", "x  y/\tz|after"}, // CR LF, no trailing breaks
        {"<p>line<br>next<br/></p>", "line/next/"},
        {"&lt;&amp;&#65;&#x42;&nbsp;&bogus; &#xD800; &", "<&AB\u00A0&bogus; &#xD800; &"},
        {"<!-- <p>no</p> --><p>yes</p><!unterminated", "yes"},
        {"<head><title>T</title><style>p{}</style></head><script>x<y</script>body", "body"},
        {"<p>un<span>closed", "unclosed"},
        {"</p></div>stray ends<", "stray ends<"},
        {"<ul><li>a<li>b<ol start=\"3\"><li>c</ol></ul>", "\t\u2022\ta|\t\u2022\tb|\t3.\tc"},
        {"<ol type=\"i\"><li>x<li value=\"9\">y</ol><ul><ul><li>z</ul></ul>", "\ti.\tx|\tix.\ty|\t\u25E6\tz"},
        {"<table><tr><td>a<td>b<tr><td colspan=\"2\">c</table>x", "a|b|c||x"},
        // A term closes the term before it, and a table's section the section before it.
        {"<dl><dt>t<dd>d</dt>x</dl>", "t|dx"},
        {"<table><thead><tr><td>h<tbody><tr><td>b</thead>c</table>", "h|bc|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.html), c.expected) << c.html;
}

TEST(PageReader, StyleSheetsAndAttributes) {
    // The folder /notes is the base for relative links. The dark colour scheme rule sits in the
    // sheet to show that it doesn't override the body's colour.
    const AttributedText text =
        PageReader::read(u"<style>body { font: 16px/1.5 \"Fancy Sans\", serif; color: #102030 }\n"
                         u"@media (prefers-color-scheme: dark) { body { color: #fff } }\n"
                         u".todo { color: rgb(255, 0, 0); } #toc ul { list-style: none }\n"
                         u".tag { background: rgba(0, 0, 0, 0.5) }</style>"
                         u"<body><p class=\"x todo\">red</p><div id=\"toc\"><ul><li>bare</li></ul></div>"
                         u"<p style=\"text-align: center\"><span class=\"tag\">t</span> <code>c</code> "
                         u"<a href=\"sub/x.html\">l</a> <sup>2</sup></p>"
                         u"<h2>Head</h2></body>",
                         u"/notes");
    // Looks up the first occurrence of a word, so the page is written to make that the intended
    // one: "red" and "bare" come first and contain no t, c or l.
    const auto at = [&](std::u16string_view word) {
        return text.attributesAt(std::int64_t(text.text().find(word)));
    };
    EXPECT_EQ(at(u"bare").font->family, u"Fancy Sans");
    // CSS pixels are 96 to the inch and points 72, so 16px is 16 * 0.75 = 12 points.
    EXPECT_EQ(at(u"bare").font->pointSize, 12);
    // The list item has no colour of its own; it inherits the one set on body.
    EXPECT_EQ(at(u"bare").foreground, (RichColor{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1}));
    EXPECT_EQ(at(u"red").foreground, (RichColor{1, 0, 0, 1}));
    EXPECT_EQ(text.text().find(u'\u2022'), std::u16string::npos); // the contents list has no bullets
    // Removing the bullets leaves the list's indent in place.
    EXPECT_GT(at(u"bare").paragraph->headIndent, 0);
    EXPECT_EQ(at(u"t").background, (RichColor{0, 0, 0, 0.5}));
    // Alignment is set on the paragraph and reaches the span inside it.
    EXPECT_EQ(at(u"t").paragraph->alignment, RichParagraphStyle::Alignment::center);
    // No rule in the sheet mentions code, so the fixed-width font is the reader's own default for
    // that element.
    EXPECT_TRUE(at(u"c").font->monospace);
    EXPECT_FALSE(at(u"t").font->monospace);
    EXPECT_EQ(at(u"l").link, u"file:///notes/sub/x.html");
    EXPECT_TRUE(at(u"l").underline);
    EXPECT_EQ(at(u"2").baselineOffset, 1);
    EXPECT_TRUE(at(u"Head").font->bold);
    // The heading is one and a half times the body size: 12 * 1.5 = 18.
    EXPECT_EQ(at(u"Head").font->pointSize, 18);
}

// An item's marker has its paragraph's attributes, not those of the element
// its first text is in: a link, bold text or code that begins an item leaves
// the marker plain.
TEST(PageReader, AMarkerHasItsParagraphsAttributes) {
    const AttributedText text = PageReader::read(
        u"<ul><li><a href=\"https://e.org/\">link</a> first</li><li><b>bold</b> second</li></ul>"
        u"<ol><li><code>code</code> third</li></ol><ul><li><a href=\"#x\">in</a></li></ul>",
        std::nullopt);
    const std::u16string& all = text.text();
    std::size_t markers = 0;
    // Every marker has a tab on both sides. The inner search finds the closing tab, and the outer
    // one goes on from there to the opening tab of the next marker.
    for (std::size_t at = all.find(u'\t'); at != std::u16string::npos;
         at = all.find(u'\t', all.find(u'\t', at + 1) + 1)) {
        ++markers;
        const RichAttributes marker = text.attributesAt(std::int64_t(at));
        EXPECT_FALSE(marker.link) << at;
        EXPECT_FALSE(marker.underline) << at;
        EXPECT_FALSE(marker.font->bold) << at;
        EXPECT_FALSE(marker.font->monospace) << at;
        // After a bullet, at + 3 is the first letter of the item. After "1." it is the closing
        // tab, which belongs to the same paragraph, so the comparison holds for both.
        EXPECT_EQ(marker.paragraph, text.attributesAt(std::int64_t(at + 3)).paragraph);
    }
    // Without the count, a page that yielded no markers would pass the loop unnoticed. The lists
    // have two, one and one items.
    EXPECT_EQ(markers, 4u);
    EXPECT_EQ(text.attributesAt(std::int64_t(all.find(u"link"))).link, u"https://e.org/");
    EXPECT_TRUE(text.attributesAt(std::int64_t(all.find(u"bold"))).font->bold);
    EXPECT_TRUE(text.attributesAt(std::int64_t(all.find(u"in"))).link);
}

TEST(PageReader, TablesInTables) {
    const AttributedText text = PageReader::read(
        u"<table><tr><td>out<table><tr><td>in</td></tr></table></td><td>next</td></tr></table>",
        std::nullopt);
    // The cells of a paragraph run from the outermost table to the innermost, one entry per level
    // of nesting.
    const auto cells = [&](std::u16string_view word) {
        return text.attributesAt(std::int64_t(text.text().find(word))).paragraph->cells;
    };
    ASSERT_EQ(cells(u"in").size(), 2u);
    // Tables are compared by pointer: text of the inner table shares the outer table object with
    // its neighbours and adds a second one.
    EXPECT_EQ(cells(u"in")[0].table, cells(u"out")[0].table);
    EXPECT_NE(cells(u"in")[1].table, cells(u"in")[0].table);
    // Columns count from 0, so the second cell is column 1 of 2.
    EXPECT_EQ(cells(u"next")[0].column, 1);
    EXPECT_EQ(cells(u"next")[0].table->columns, 2);
}

TEST(PageReader, DeepNestingIsBounded) {
    std::u16string html;
    // This opens 200,000 elements and closes none. A reader that took a stack frame for each level
    // could run out of stack here, and the text at the bottom must still come through.
    for (int k = 0; k < 100'000; ++k)
        html += u"<div><span>";
    html += u"deep";
    const AttributedText text = PageReader::read(html, std::nullopt);
    EXPECT_EQ(text.text(), u"deep");
}

// Whether two readings are the same text with the same runs. Tables are
// told apart by identity, so a table of one reading must stand wherever its
// counterpart stands in the other.
::testing::AssertionResult sameReading(const AttributedText& a, const AttributedText& b) {
    if (a.text() != b.text()) return ::testing::AssertionFailure() << "the texts differ";
    // Equal run counts are settled before the loop, since it uses one index for both lists.
    if (a.runs().size() != b.runs().size())
        return ::testing::AssertionFailure() << a.runs().size() << " runs against " << b.runs().size();
    // Maps each table of the first reading to the table it was first met with in the second.
    std::map<const RichTable*, const RichTable*> tables;
    for (std::size_t r = 0; r < a.runs().size(); ++r) {
        const AttributedText::Run &x = a.runs()[r], &y = b.runs()[r];
        RichAttributes p = x.attributes, q = y.attributes;
        bool same =
            x.start == y.start && x.length == y.length && p.paragraph.has_value() == q.paragraph.has_value();
        if (same && p.paragraph) {
            RichParagraphStyle ps = *p.paragraph, qs = *q.paragraph;
            same = ps.cells.size() == qs.cells.size();
            for (std::size_t c = 0; same && c < ps.cells.size(); ++c) {
                // emplace leaves an existing entry alone, so "it" holds the first pairing. If a
                // table was paired with one counterpart and now stands opposite another, the
                // comparison with it->second fails.
                const auto [it, fresh] = tables.emplace(ps.cells[c].table.get(), qs.cells[c].table.get());
                same = it->second == qs.cells[c].table.get() &&
                       ps.cells[c].table->columns == qs.cells[c].table->columns;
                // Once paired, the pointer in the copy is replaced by the other reading's, so the
                // comparison of the styles below judges everything except table identity.
                ps.cells[c].table = qs.cells[c].table;
            }
            same = same && ps == qs;
            // The paragraphs have been compared by now and may still hold different pointers in p
            // and q. Clearing them leaves font, colours, link and the like for the last
            // comparison.
            p.paragraph.reset();
            q.paragraph.reset();
        }
        if (!same || !(p == q))
            return ::testing::AssertionFailure()
                   << "run " << r << " differs, at " << x.start << " ("
                   << utf16ToUtf8(a.text().substr(std::size_t(x.start),
                                                  std::size_t(std::min<std::int64_t>(x.length, 40))))
                   << ")";
    }
    return ::testing::AssertionSuccess();
}

// A page read in pieces side by side is the page read in one: where the
// state between two sections is what the first heading found, and where it
// is not (an open paragraph, list or cell, a style element or a comment over
// a heading's line), from there on.
TEST(PageReader, PiecesReadAsOne) {
    const std::u16string head =
        u"<!DOCTYPE html>\n<html><head><style>h2 { color: #c00 } .tag { font-size: 0.75em }\n"
        u"body { font-family: \"Fancy Sans\" } code { font-family: Menlo }</style></head>"
        u"<body>\n<h1 class=\"title\">Title</h1>\n";
    const std::u16string section =
        u"<h2 id=\"s\">Section <span class=\"tag\">t</span></h2>\n<p>some <b>bold</b> and <a "
        u"href=\"x.html\">a link</a></p>\n<ul>\n<li>one<ul><li>two</li></ul></li>\n</ul>\n<ol "
        u"start=\"4\"><li>four</li></ol>\n"
        u"<table><tr><th>h</th><td>c</td></tr></table>\n<pre>code\n  kept</pre>\n<h3>Sub</h3>\n<p>last</p>\n";
    // Each body puts something different at the places where a page may be cut, and "what" names
    // it in a failure.
    struct Case {
        const char* what;
        std::u16string body;
    } cases[] = {
        {"sections", section + section + section + section + section},
        {"headings only, runs joining over the cuts",
         u"<h2>a</h2>\n<h2>a</h2>\n<h2>a</h2>\n<h2>a</h2>\n<h2>a</h2>\n"},
        {"a paragraph left open", section + u"<p>open\n" + section + u"loose text\n" + section + section},
        {"a heading's line inside a list and a cell",
         section + u"<ul><li>item\n<h2>in an item</h2>\n</li></ul>\n" + section +
             u"<table><tr><td>\n<h3>in a cell</h3>\n</td></tr></table>\n" + section},
        {"a style element between sections",
         section + u"<style>p { color: #00f }</style>\n" + section + section},
        {"a comment over a heading's line", section + u"<!--\n<h2>commented</h2>\n-->\n" + section + section},
        {"a container around the sections",
         u"<div id=\"content\">\n" + section + section + section + u"</div>\n<p>after</p>\n"},
        {"CR LF line ends", u"<h2>x</h2>\r\n<p>y</p>\r\n<h2>z</h2>\r\n<p>w</p>\r\n<h2>v</h2>\r\n"},
    };
    for (const Case& c : cases) {
        const std::u16string html = head + c.body + u"</body></html>\n";
        // Reading in one piece gives the reference the other readings are held against.
        const AttributedText whole = PageReader::readInPieces(html, u"/notes", 1);
        // With 40, more pieces are asked for than a body with five headings has headings, so the
        // reader has to cope with fewer places to cut.
        for (const std::size_t pieces : {2u, 3u, 7u, 40u})
            EXPECT_TRUE(sameReading(whole, PageReader::readInPieces(html, u"/notes", pieces)))
                << c.what << ", in " << pieces << " pieces";
    }
    // A page long enough to be cut by read() itself.
    std::u16string html = head;
    // Sections are added until the page holds at least 3 * 1,048,576 = 3,145,728 UTF-16 units.
    while (html.size() < (std::size_t(3) << 20))
        html += section;
    EXPECT_TRUE(
        sameReading(PageReader::readInPieces(html, std::nullopt, 1), PageReader::read(html, std::nullopt)));
}

TEST(AttributedText, JoinedAsAppended) {
    RichAttributes plain, bold;
    bold.font = RichFont{};
    bold.font->bold = true;
    // Builds a text by appending each piece with its look, so the same helper makes both the parts
    // and the expected whole.
    const auto part =
        [](std::initializer_list<std::pair<std::u16string_view, const RichAttributes*>> pieces) {
            AttributedText text;
            for (const auto& [piece, look] : pieces)
                text.append(piece, *look);
            return text;
        };
    std::vector<AttributedText> parts;
    parts.push_back(part({{u"ab", &plain}, {u"c", &bold}}));
    // An empty part in the middle must not stop the runs on either side of it from merging.
    parts.push_back(part({}));
    parts.push_back(part({{u"d", &bold}}));                 // extends "c"
    parts.push_back(part({{u"e", &bold}, {u"f", &plain}})); // extends it again
    parts.push_back(part({{u"g", &plain}}));
    const AttributedText joined = AttributedText::joined(std::move(parts));
    const AttributedText appended =
        part({{u"ab", &plain}, {u"c", &bold}, {u"d", &bold}, {u"e", &bold}, {u"f", &plain}, {u"g", &plain}});
    EXPECT_TRUE(sameReading(joined, appended));
    // Runs with equal attributes merge across parts: "ab" is plain, "cde" bold and "fg" plain. The
    // bold run therefore starts at 2 and is 3 long, though it came from three parts.
    ASSERT_EQ(joined.runs().size(), 3u);
    EXPECT_EQ(joined.runs()[1].start, 2);
    EXPECT_EQ(joined.runs()[1].length, 3);
}

TEST(PageStyle, Colors) {
    // In the short form each digit is doubled, so #abc means #aabbcc.
    EXPECT_EQ(PageStyle::parseColor(u"#abc"), (RichColor{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1}));
    // Surrounding spaces and upper case are accepted, and the fourth value is kept as the alpha.
    EXPECT_EQ(PageStyle::parseColor(u" RGBA(127, 127, 127, 0.12) ")->alpha, 0.12);
    EXPECT_EQ(PageStyle::parseColor(u"navy"), (RichColor{0, 0, 128 / 255.0, 1}));
    // These fail for a wrong number of digits, letters that aren't hexadecimal, missing
    // components, an unknown name and an empty string.
    for (const char16_t* bad : {u"#abcd1", u"#ggg", u"rgb(1)", u"nocolor", u""})
        EXPECT_FALSE(PageStyle::parseColor(bad)) << utf16ToUtf8(bad);
}

// Answers are kept by an element's names and reused: an id only counts where
// a rule names it, and a rule that looks at ancestors is asked every time.
TEST(PageStyle, KeptAnswersFollowIdsAndAncestors) {
    // One sheet serves all the cases, so answers kept from one are there for the next and the
    // order of the cases matters.
    PageStyle::Sheet sheet;
    sheet.add(u"#a { color: red } div.c { font-weight: bold } #b span { font-style: italic }");
    const PageStyle::Element noAncestor{};
    struct Case {
        PageStyle::Element element;
        PageStyle::Element ancestor;
        bool red, bold, italic;
    };
    // The ids x, a, y, a alternate on otherwise equal elements, so an answer reused without regard
    // to #a would turn up as a wrong colour. The last three cases do the same for ancestors: the
    // same span is italic under #b, not under #z, and italic again under #b.
    for (const Case& c : {
             Case{{u"div", u"x", {u"c"}}, noAncestor, false, true, false},
             Case{{u"div", u"a", {u"c"}}, noAncestor, true, true, false},
             Case{{u"div", u"y", {u"c"}}, noAncestor, false, true, false},
             Case{{u"div", u"a", {u"c"}}, noAncestor, true, true, false},
             Case{{u"div", u"a", {}}, noAncestor, true, false, false},
             Case{{u"span", u"", {}}, {u"div", u"b", {}}, false, false, true},
             Case{{u"span", u"", {}}, {u"div", u"z", {}}, false, false, false},
             Case{{u"span", u"", {}}, {u"div", u"b", {}}, false, false, true},
         }) {
        std::vector<PageStyle::Element> ancestors;
        // An empty tag marks a case without an ancestor, and the list then stays empty.
        if (!c.ancestor.tag.empty()) ancestors.push_back(c.ancestor);
        const PageStyle::Declarations d = sheet.match(c.element, ancestors);
        const std::string what =
            utf16ToUtf8(std::u16string(c.element.tag) + u"#" + std::u16string(c.element.id));
        // Only the rule for #a sets a colour, so its presence alone tells whether that rule
        // matched.
        EXPECT_EQ(d.color.has_value(), c.red) << what;
        EXPECT_EQ(d.bold.value_or(false), c.bold) << what;
        EXPECT_EQ(d.italic.value_or(false), c.italic) << what;
    }
}

} // namespace
} // namespace quivane
