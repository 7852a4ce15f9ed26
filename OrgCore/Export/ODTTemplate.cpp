/*
 * Assembles the fixed XML of an OpenDocument text package by plain concatenation of UTF-16 text.
 * `styles` writes the named styles, `contentHead` writes the automatic styles and opens the body,
 * and `contentTail` closes what it opened; the `content` overloads and `frameContent` put the
 * rendered text between those two. `manifest` lists the package's parts and pictures. Text passed
 * in is not escaped on the way, so it must already be valid XML for the place where it lands.
 * Style names tie these texts together: a name changed here must change in each reference to it.
 */
#include "OrgCore/Export/ODTTemplate.h"

#include <charconv>
#include <optional>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane::ODTTemplate {

using namespace std::string_view_literals;

namespace {

// The longest 64-bit value takes 20 characters with its sign, so the buffer always suffices and
// the error code needs no look. Digits and the minus sign are ASCII, so widening each char gives
// the right UTF-16 unit.
std::u16string number(std::int64_t n) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::u16string(buffer, r.ptr);
}

// Writes one paragraph style on a line of its own. Without `display` the name serves as display
// name too, and without `parent` the attribute is left out. Empty `properties` or `text` leave out
// the whole element, so a style that only inherits, such as Table_20_Contents, has no children.
// Both are ready-made attribute lists, put in as they stand.
std::u16string paragraph(std::u16string_view name, std::optional<std::u16string_view> display,
                         std::optional<std::u16string_view> parent, std::u16string_view properties,
                         std::u16string_view text) {
    std::u16string out = u"  <style:style style:name=\"";
    out += name;
    out += u"\" style:display-name=\""sv;
    out += display ? *display : name;
    out += u"\" style:family=\"paragraph\""sv;
    if (parent) {
        out += u" style:parent-style-name=\""sv;
        out += *parent;
        out += u"\""sv;
    }
    out += u">"sv;
    if (!properties.empty()) {
        out += u"<style:paragraph-properties "sv;
        out += properties;
        out += u"/>"sv;
    }
    if (!text.empty()) {
        out += u"<style:text-properties "sv;
        out += text;
        out += u"/>"sv;
    }
    out += u"</style:style>\n"sv;
    return out;
}

// Gives a list level a hanging indent: the text margin and the tab stop after the label share one
// position, and the label starts 0.635 cm to its left. Level 1 has text at 0.635cm and its label
// at the margin; level 3 has text at 1.905cm and its label at 1.270cm.
std::u16string position(std::int64_t level) {
    const auto p = thousandths(level * 635) + u"cm";
    return u"<style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
           u"<style:list-level-label-alignment text:label-followed-by=\"listtab\" "
           u"text:list-tab-stop-position=\"" +
           p + u"\" fo:text-indent=\"-0.635cm\" fo:margin-left=\"" + p +
           u"\"/></style:list-level-properties>";
}

// Shared by source and fixed-width blocks. The zero margins let the shaded lines of a block, each
// a paragraph, join without gaps; the styles ending in LastLine bring the space below back.
constexpr std::u16string_view srcParagraph =
    u"fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:background-color=\"#f0f0f0\"";
// Used for both kinds of block and for the inline OrgCode style, so a change here reaches all
// three.
constexpr std::u16string_view srcText = u"fo:font-family=\"Courier, monospace\" fo:font-size=\"10pt\"";
constexpr std::u16string_view displayImage =
    u"style:wrap=\"none\" style:vertical-pos=\"top\" style:vertical-rel=\"paragraph\" "
    u"style:horizontal-pos=\"center\" "
    u"style:horizontal-rel=\"paragraph\"";
constexpr std::u16string_view underline =
    u"style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
    u"style:text-underline-color=\"font-color\"";

} // namespace

// The sign is written apart from the digits because the whole part may be zero and would lose it:
// -635 becomes "-", "0", "." and "635".
std::u16string thousandths(std::int64_t value) {
    std::u16string out;
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    out += number(value / 1000);
    out += u'.';
    const auto fraction = number(value % 1000);
    // The remainder has one to three digits, so the count cannot go below zero. For 1005 the
    // remainder is "5", two zeros are added, and the result is "1.005"; without them it would read
    // "1.5".
    out.append(3 - fraction.size(), u'0');
    out += fraction;
    return out;
}

// Built on the first call and kept until the program ends, so the reference stays valid. Callers
// append it straight after the root element's name and write the closing `>` themselves.
const std::u16string& namespaces() {
    static const std::u16string block =
        u"    xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
        u"    xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"\n"
        u"    xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
        u"    xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"\n"
        u"    xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"\n"
        u"    xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"\n"
        u"    xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
        u"    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        u"    xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"\n"
        u"    xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"\n"
        u"    xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"\n"
        u"    xmlns:ooow=\"http://openoffice.org/2004/writer\"\n"
        u"    office:version=\"1.2\"";
    return block;
}

// Appends the whole of styles.xml to one string, section by section: paragraph, text, graphic and
// list styles, then the outline, the footnote settings and the page. The lambdas below write into
// that same `out`, so the order of the calls is the order in the file.
std::u16string styles(std::int64_t numbered) {
    std::u16string out = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles\n";
    out += namespaces();
    out += u">\n  <office:styles>\n"sv;
    out += u"  <style:default-style style:family=\"paragraph\"><style:paragraph-properties "
           u"style:tab-stop-distance=\"1.251cm\"/><style:text-properties fo:font-size=\"12pt\" "
           u"fo:language=\"en\" "
           u"fo:country=\"US\"/></style:default-style>\n"
           u"  <style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>\n";
    // A style name may not hold a space, so it is written as _20_ and the readable form goes in as
    // display name. Names without a space pass `std::nullopt`.
    out += paragraph(u"Text_20_body", u"Text body", u"Standard",
                     u"fo:margin-top=\"0cm\" fo:margin-bottom=\"0.212cm\"", u"");
    out += paragraph(u"Text_20_body_20_bold", u"Text body bold", u"Text_20_body", u"",
                     u"fo:font-weight=\"bold\"");
    out += paragraph(u"Heading", std::nullopt, u"Standard",
                     u"fo:margin-top=\"0.423cm\" fo:margin-bottom=\"0.212cm\" fo:keep-with-next=\"always\"",
                     u"fo:font-size=\"14pt\"");
    // One size for each of the ten heading levels, taken relative to the parent style Heading with
    // its 14pt: level 1 comes to 18.2pt. The loop below reads `sizes[n - 1]`, so the array and the
    // loop bound must change together.
    static const std::u16string_view sizes[] = {u"130%", u"115%", u"101%", u"95%", u"85%",
                                                u"85%",  u"75%",  u"75%",  u"65%", u"65%"};
    for (int n = 1; n <= 10; ++n) {
        const auto k = number(n);
        // Written out here rather than through `paragraph`, which has no place for the outline
        // level, the following style or the class.
        out += u"  <style:style style:name=\"Heading_20_" + k + u"\" style:display-name=\"Heading " + k +
               u"\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
               u"style:next-style-name=\"Text_20_body\" style:default-outline-level=\"" +
               k + u"\" style:class=\"text\"><style:text-properties fo:font-size=\"" +
               std::u16string(sizes[n - 1]) + u"\" fo:font-weight=\"bold\"/></style:style>\n";
        // The unnumbered twin takes its look from the numbered heading of the same level but names
        // no outline level of its own.
        out += u"  <style:style style:name=\"Heading_20_" + k +
               u"_unnumbered\" style:display-name=\"Heading " + k +
               u" unnumbered\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_" + k +
               u"\" style:class=\"text\"/>\n";
    }
    out += paragraph(u"OrgTitle", std::nullopt, u"Standard",
                     u"fo:text-align=\"center\" fo:margin-bottom=\"0.212cm\"",
                     u"fo:font-size=\"24pt\" fo:font-weight=\"bold\"");
    out += paragraph(u"OrgSubtitle", std::nullopt, u"Standard",
                     u"fo:text-align=\"center\" fo:margin-bottom=\"0.212cm\"", u"fo:font-size=\"14pt\"");
    out += paragraph(u"Quotations", std::nullopt, u"Text_20_body",
                     u"fo:margin-left=\"1cm\" fo:margin-right=\"1cm\"", u"");
    out += paragraph(u"OrgCenter", std::nullopt, u"Text_20_body", u"fo:text-align=\"center\"", u"");
    out += paragraph(u"OrgVerse", std::nullopt, u"Text_20_body", u"fo:margin-left=\"1cm\"", u"");
    out += paragraph(u"OrgSrcBlock", std::nullopt, u"Standard", srcParagraph, srcText);
    // Only the bottom margin differs; the shading and font come from the parent style.
    out +=
        paragraph(u"OrgSrcBlockLastLine", std::nullopt, u"OrgSrcBlock", u"fo:margin-bottom=\"0.212cm\"", u"");
    out += paragraph(u"OrgFixedWidthBlock", std::nullopt, u"Standard", srcParagraph, srcText);
    out += paragraph(u"OrgFixedWidthBlockLastLine", std::nullopt, u"OrgFixedWidthBlock",
                     u"fo:margin-bottom=\"0.212cm\"", u"");
    out += paragraph(u"Footnote", std::nullopt, u"Standard",
                     u"fo:margin-left=\"0.5cm\" fo:text-indent=\"-0.5cm\"", u"fo:font-size=\"10pt\"");
    out += paragraph(u"OrgFootnoteCenter", std::nullopt, u"Footnote", u"fo:text-align=\"center\"", u"");
    out += paragraph(u"OrgFootnoteQuotations", std::nullopt, u"Footnote",
                     u"fo:margin-left=\"1cm\" fo:margin-right=\"1cm\"", u"");
    out += paragraph(u"Table_20_Contents", u"Table Contents", u"Standard", u"", u"");
    // Only the first element spells out `std::pair`, and the list takes its type from it. Each
    // round writes a contents and a heading style, six in all, from OrgTableContentsLeft to
    // OrgTableHeadingCenter.
    for (const auto& [a, alignment] :
         {std::pair{u"Left"sv, u"start"sv}, {u"Right"sv, u"end"sv}, {u"Center"sv, u"center"sv}}) {
        const auto properties = u"fo:text-align=\"" + std::u16string(alignment) + u"\"";
        out += paragraph(u"OrgTableContents" + std::u16string(a), std::nullopt, u"Table_20_Contents",
                         properties, u"");
        out += paragraph(u"OrgTableHeading" + std::u16string(a), std::nullopt, u"Table_20_Contents",
                         properties, u"fo:font-weight=\"bold\"");
    }
    out += paragraph(u"Contents_20_Heading", u"Contents Heading", u"Heading", u"",
                     u"fo:font-size=\"16pt\" fo:font-weight=\"bold\"");
    for (int n = 1; n <= 10; ++n) {
        const auto k = number(n);
        // Each level of the table of contents is set in by another 0.499 cm: level 1 at 0.000cm,
        // level 2 at 0.499cm, level 10 at 4.491cm.
        out += paragraph(u"Contents_20_" + k, u"Contents " + k, u"Standard",
                         u"fo:margin-left=\"" + thousandths((n - 1) * 499) + u"cm\"", u"");
    }
    out += paragraph(u"Horizontal_20_Line", u"Horizontal Line", u"Standard",
                     u"fo:margin-bottom=\"0.5cm\" fo:border-bottom=\"0.002cm solid #808080\"", u"");
    out += paragraph(u"Caption", std::nullopt, u"Standard",
                     u"fo:margin-top=\"0.212cm\" fo:margin-bottom=\"0.212cm\"",
                     u"fo:font-style=\"italic\" fo:font-size=\"10pt\"");
    for (auto name : {u"Illustration"sv, u"Table"sv, u"Listing"sv})
        out += paragraph(name, std::nullopt, u"Caption", u"", u"");

    // The counterpart of `paragraph` for character styles. It always writes the properties element
    // and names no parent, so `properties` should not be empty.
    const auto textStyle = [&](std::u16string_view name, std::u16string_view display,
                               std::u16string_view properties) {
        ExportText::appendAll(out, u"  <style:style style:name=\""sv, name, u"\" style:display-name=\""sv,
                              display, u"\" style:family=\"text\"><style:text-properties "sv, properties,
                              u"/></style:style>\n"sv);
    };
    const std::pair<std::u16string_view, std::u16string_view> texts[] = {
        {u"Emphasis", u"fo:font-style=\"italic\""},
        {u"Bold", u"fo:font-weight=\"bold\""},
        {u"Underline", underline},
        {u"Strikethrough", u"style:text-line-through-style=\"solid\""},
        {u"OrgCode", srcText},
        {u"OrgSubscript", u"style:text-position=\"sub 58%\""},
        {u"OrgSuperscript", u"style:text-position=\"super 58%\""},
        {u"OrgTodo", u"fo:color=\"#b00000\" fo:font-weight=\"bold\""},
        {u"OrgDone", u"fo:color=\"#008000\" fo:font-weight=\"bold\""},
        {u"OrgTags", u"fo:font-size=\"85%\""},
        {u"OrgTag", u"fo:font-weight=\"bold\""},
        {u"OrgPriority", u"fo:font-weight=\"bold\""},
        {u"OrgPriority-A", u"fo:font-weight=\"bold\""},
        {u"OrgPriority-B", u"fo:font-weight=\"bold\""},
        {u"OrgPriority-C", u"fo:font-weight=\"bold\""},
        {u"OrgActiveTimestamp", u"fo:color=\"#555555\""},
        {u"OrgInactiveTimestamp", u"fo:color=\"#888888\""},
    };
    // None of the names in the table holds a space, so each can be its own display name. The link
    // style below has one and is added apart.
    for (const auto& [name, properties] : texts)
        textStyle(name, name, properties);
    textStyle(u"Internet_20_link", u"Internet link", u"fo:color=\"#000080\" " + std::u16string(underline));

    const auto graphic = [&](std::u16string_view name, std::u16string_view properties) {
        out += u"  <style:style style:name=\""sv;
        out += name;
        out += u"\" style:family=\"graphic\"><style:graphic-properties "sv;
        out += properties;
        out += u"/></style:style>\n"sv;
    };
    graphic(u"OrgDisplayImage", displayImage);
    graphic(u"OrgInlineImage", u"style:vertical-pos=\"middle\" style:vertical-rel=\"text\"");
    graphic(u"OrgCaptionedImage", displayImage);
    // Keeps the placement of a display image and adds its own attributes; the leading space parts
    // them from the last one in `displayImage`.
    graphic(u"OrgImageCaptionFrame",
            std::u16string(displayImage) + u" fo:padding=\"0cm\" fo:border=\"none\"");

    // Writes a list style with ten levels, all of the same `element`, which must be spelled alike
    // in the opening and closing tag. `attributes` follows directly on the closing quote of the
    // level and so has to begin with a space.
    const auto list = [&](std::u16string_view name, std::u16string_view element,
                          std::u16string_view attributes) {
        out += u"  <text:list-style style:name=\""sv;
        out += name;
        out += u"\">\n"sv;
        for (int l = 1; l <= 10; ++l) {
            out += u"    <"sv;
            out += element;
            out += u" text:level=\"" + number(l) + u"\"";
            out += attributes;
            out += u">" + position(l) + u"</";
            out += element;
            out += u">\n"sv;
        }
        out += u"  </text:list-style>\n"sv;
    };
    list(u"OrgBulletedList", u"text:list-level-style-bullet", u" text:bullet-char=\"\u2022\"");
    list(u"OrgNumberedList", u"text:list-level-style-number",
         u" style:num-suffix=\".\" style:num-format=\"1\"");
    list(u"OrgDescriptionList", u"text:list-level-style-number", u" style:num-format=\"\"");
    list(u"OrgSrcBlockNumberedLine", u"text:list-level-style-number",
         u" style:num-suffix=\" \" style:num-format=\"1\"");

    out += u"  <text:outline-style style:name=\"Outline\">\n"sv;
    for (int l = 1; l <= 10; ++l) {
        out += u"    <text:outline-level-style text:level=\"" + number(l) + u"\" ";
        // With `numbered` at 3, levels 1 to 3 take this branch and levels 4 to 10 the other.
        // Showing as many levels as the depth gives a third-level heading its full number, such as
        // "2.1.4.".
        if (l <= numbered)
            out +=
                u"style:num-format=\"1\" style:num-suffix=\".\" text:display-levels=\"" + number(l) + u"\"";
        else
            out += u"style:num-format=\"\""sv;
        out += u"><style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
               u"<style:list-level-label-alignment "
               u"text:label-followed-by=\"space\"/></style:list-level-properties>"
               u"</text:outline-level-style>\n";
    }
    out += u"  </text:outline-style>\n"sv;
    out += u"  <text:notes-configuration text:note-class=\"footnote\" style:num-format=\"1\" "
           u"text:start-value=\"0\" "
           u"text:footnotes-position=\"page\" text:start-numbering-at=\"document\"/>\n";
    // The master page finds the page layout by the name OrgPage, so the two must agree. An A4 page
    // with 2 cm margins leaves a text area of 17 by 25.7 cm.
    out +=
        u"  </office:styles>\n  <office:automatic-styles>\n"
        u"    <style:page-layout style:name=\"OrgPage\"><style:page-layout-properties fo:page-width=\"21cm\" "
        u"fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\" fo:margin-top=\"2cm\" "
        u"fo:margin-bottom=\"2cm\" "
        u"fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>\n"
        u"  </office:automatic-styles>\n  <office:master-styles>\n"
        u"    <style:master-page style:name=\"Standard\" style:page-layout-name=\"OrgPage\"/>\n"
        u"  </office:master-styles>\n</office:document-styles>\n";
    return out;
}

// Passes the body on as a single piece. The view points into the caller's string, which outlives
// the call, so the text is copied only once, into the result.
std::u16string content(const std::u16string& automaticStyles, const std::u16string& body) {
    return content(automaticStyles, {std::u16string_view(body)});
}

namespace {

// What content.xml holds before the body.
std::u16string contentHead(const std::u16string& automaticStyles, std::size_t room) {
    std::u16string out;
    // Reserves for the text written here, the automatic styles and `room`, what the caller will
    // append afterwards, so that a large body should not force the string to move. It is an
    // estimate only: a longer text still fits, at the cost of growing.
    out.reserve(room + automaticStyles.size() + 16384);
    out += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content\n"sv;
    out += namespaces();
    out += u">\n  <office:automatic-styles>\n"sv;
    const auto style = [&](std::u16string_view name, std::u16string_view family, std::u16string_view element,
                           const std::u16string& properties) {
        ExportText::appendAll(out, u"    <style:style style:name=\""sv, name, u"\" style:family=\""sv, family,
                              u"\">\n      <style:"sv, element, u" "sv, properties,
                              u"/>\n    </style:style>\n"sv);
    };
    style(
        u"OrgTable", u"table", u"table-properties",
        u"style:rel-width=\"96%\" fo:margin-top=\"0cm\" fo:margin-bottom=\"0.20cm\" table:align=\"center\"");
    style(u"OrgTableColumn", u"table-column", u"table-column-properties", u"style:rel-column-width=\"1*\"");
    style(u"OrgIndexSection", u"section", u"section-properties",
          u"fo:background-color=\"#c0c0c0\" style:editable=\"false\"");
    // The letters name the sides that have a line: top, bottom and left, in that order, which
    // makes eight combinations. OrgTblCellTL has a line above and to the left and none below. The
    // right side never has one.
    for (auto suffix : {u""sv, u"T"sv, u"B"sv, u"L"sv, u"TB"sv, u"TL"sv, u"BL"sv, u"TBL"sv}) {
        // Returns views of literals, which stay valid after the lambda is done.
        const auto side = [&](char16_t letter) {
            return suffix.find(letter) != std::u16string_view::npos ? u"0.002cm solid #000000"sv : u"none"sv;
        };
        style(u"OrgTblCell" + std::u16string(suffix), u"table-cell", u"table-cell-properties",
              u"style:vertical-align=\"top\" fo:padding=\"0.159cm\" fo:border-top=\"" +
                  std::u16string(side(u'T')) + u"\" fo:border-bottom=\"" + std::u16string(side(u'B')) +
                  u"\" fo:border-left=\"" + std::u16string(side(u'L')) + u"\" fo:border-right=\"none\"");
    }
    // Level 0 stays at the margin, and from level 1 on the indent is one step more than the level:
    // 1.270cm for level 1, 6.985cm for level 10.
    for (int l = 0; l <= 10; ++l)
        style(u"OrgIndentedSection-Level-" + number(l), u"section", u"section-properties",
              u"fo:margin-left=\"" + thousandths(l == 0 ? 0 : (l + 1) * 635) +
                  u"cm\" fo:margin-right=\"0cm\" style:editable=\"false\"");
    style(u"Sect1", u"section", u"section-properties", u"style:editable=\"false\"");
    // Goes inside the element still open here, so it has to consist of complete style elements.
    out += automaticStyles;
    out += u"  </office:automatic-styles>\n  <office:body>\n    <office:text>\n\n<text:sequence-decls>\n"sv;
    bool first = true;
    for (auto name : {u"Table"sv, u"Illustration"sv, u"Text"sv, u"Equation"sv, u"Listing"sv}) {
        // Puts the line break between the declarations only; the closing tag brings its own.
        if (!first) out += u'\n';
        first = false;
        out += u"<text:sequence-decl text:display-outline-level=\"2\" text:name=\""sv;
        out += name;
        out += u"\"/>"sv;
    }
    out += u"\n</text:sequence-decls>"sv;
    return out;
}

// Closes in reverse order the three elements `contentHead` leaves open. A change to the nesting
// there must be matched here.
constexpr std::u16string_view contentTail =
    u"\n</office:text>\n  </office:body>\n</office:document-content>\n";

} // namespace

std::u16string content(const std::u16string& automaticStyles,
                       std::initializer_list<std::u16string_view> body) {
    // Adds up the lengths first, so that the head can reserve room for the body and the tail in
    // one allocation. An empty list gives a valid frame with nothing in it.
    std::size_t size = 0;
    for (const auto piece : body)
        size += piece.size();
    std::u16string out = contentHead(automaticStyles, size + contentTail.size());
    for (const auto piece : body)
        out += piece;
    out += contentTail;
    return out;
}

// Turns `body` from the rendered text into the whole of content.xml, so it must be called once for
// a body. The head passes no `room`, as the UTF-16 string is only converted and then dropped.
void frameContent(const std::u16string& automaticStyles, std::initializer_list<std::u16string_view> before,
                  std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> head;
    appendUtf8(head, contentHead(automaticStyles, 0));
    for (const auto piece : before)
        appendUtf8(head, piece);
    // Everything that goes in front is gathered in `head` first, so the body's bytes shift once
    // rather than once for each piece. Spare capacity in `body` for the head and the tail avoids a
    // reallocation.
    body.insert(body.begin(), head.begin(), head.end());
    appendUtf8(body, contentTail);
}

std::u16string manifest(const std::vector<std::u16string>& images) {
    std::vector<std::u16string> entries{
        u"<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" "
        u"manifest:full-path=\"/\" "
        u"manifest:version=\"1.2\"/>",
        u"<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>",
        u"<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>",
        u"<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>"};
    // The folder gets an entry only when there are pictures; without them the manifest has just
    // the four fixed entries.
    if (!images.empty())
        entries.push_back(u"<manifest:file-entry manifest:media-type=\"\" manifest:full-path=\"Images/\"/>");
    for (const auto& name : images) {
        // The extension as written: the package keeps "image/jpg" for a .jpg.
        const auto slash = name.rfind(u'/');
        const auto dot = name.rfind(u'.');
        // A dot counts only after the last slash, so one in a folder name is not taken for an
        // extension: "Images/a.png" gives "png", "Images/v1.2/pic" gives an empty extension.
        const std::u16string extension =
            dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                ? name.substr(dot + 1)
                : u"";
        entries.push_back(u"<manifest:file-entry manifest:media-type=\"image/" + extension +
                          u"\" manifest:full-path=\"" + name + u"\"/>");
    }
    std::u16string out =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        u"xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += u'\n';
        out += entries[i];
    }
    out += u"\n</manifest:manifest>\n"sv;
    return out;
}

} // namespace quivane::ODTTemplate
