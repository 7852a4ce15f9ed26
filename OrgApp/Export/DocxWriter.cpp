#include "OrgApp/Export/DocxWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/WellFormed.h"

namespace quivane::DocxWriter {

namespace {

constexpr char16_t headingOpen = u'\uE002';
constexpr char16_t headingClose = u'\uE003';
constexpr char16_t imageOpen = u'\uE004';
constexpr char16_t imageClose = u'\uE005';
constexpr char16_t tableOpen = u'\uE000';
constexpr char16_t tableClose = u'\uE001';

std::u16string number(std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::u16string(buffer, end);
}

// Points to twips, truncated toward zero; lengths past the range are clamped.
std::int64_t twips(double points) {
    const double t = std::trunc(points * 20);
    if (!(t == t)) return 0;
    return std::int64_t(std::clamp(t, -1e15, 1e15));
}

std::optional<std::size_t> decimal(std::u16string_view digits) {
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::size_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + std::size_t(c - u'0');
    }
    return value;
}

bool isHeadingMarker(std::u16string_view text, std::size_t at) {
    return at + 2 < text.size() && text[at] == headingOpen && text[at + 1] >= u'0' && text[at + 1] <= u'9' &&
           text[at + 2] == headingClose;
}

std::u16string_view trimmed(std::u16string_view text) {
    std::size_t start = 0, end = text.size();
    while (start < end && isWhiteSpaceScalar(text[start]))
        ++start;
    while (end > start && isWhiteSpaceScalar(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

// A colour composited over white as "RRGGBB".
std::u16string rgb(const RichColor& color) {
    const double alpha = std::clamp(color.alpha, 0.0, 1.0);
    const auto channel = [&](double c) {
        return int(std::lround((std::clamp(c, 0.0, 1.0) * alpha + 1 - alpha) * 255));
    };
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const int c : {channel(color.red), channel(color.green), channel(color.blue)}) {
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
    }
    return out;
}

std::u16string tableXML(const RichTable& table,
                        const std::vector<std::map<int, std::vector<std::u16string>>>& rows) {
    std::int64_t widest = 1;
    for (const auto& row : rows)
        if (!row.empty()) widest = std::max<std::int64_t>(widest, row.rbegin()->first + 1);
    const std::int64_t columns = std::max<std::int64_t>(table.columns, widest);
    std::vector<std::vector<std::u16string>> cells;
    for (const auto& row : rows) {
        std::vector<std::u16string>& out = cells.emplace_back(std::size_t(columns));
        for (const auto& [column, paragraphs] : row)
            for (const std::u16string& xml : paragraphs)
                out[std::size_t(column)] += xml;
    }
    return DocxWriter::table(cells, columns);
}

// Calls f(start, length, attributes) for each run inside `range`, clipped to it.
template <typename F> void forEachRunIn(const AttributedText& text, AttributedText::Range range, F&& f) {
    for (const AttributedText::Run& run : text.runsOverlapping(range)) {
        const std::int64_t start = std::max(run.start, range.start);
        const std::int64_t end = std::min(run.start + run.length, range.end());
        if (start < end) f(start, end - start, run.attributes);
    }
}

void appendRun(std::u16string& out, std::u16string_view text, const RichAttributes& attributes,
               const std::vector<Image>& images, std::int64_t maxWidth);
void appendParagraph(std::u16string& out, const AttributedText& text, AttributedText::Range range,
                     const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                     std::int64_t maxWidth, std::vector<std::u16string>& links);

bool sameCharacters(const RichAttributes& a, const RichAttributes& b) {
    return a.font == b.font && a.foreground == b.foreground && a.underline == b.underline &&
           a.strikethrough == b.strikethrough && a.background == b.background &&
           a.baselineOffset == b.baselineOffset;
}

} // namespace

// Word's XML takes the same four entities as HTML.
std::u16string escaped(std::u16string_view text) {
    // Word refuses a whole package over one character XML cannot hold.
    if (WellFormed::firstFault(text, WellFormed::Markup::xml) == std::u16string_view::npos)
        return HTMLRenderer::escape(text);
    return HTMLRenderer::escape(WellFormed::mended(text, WellFormed::Markup::xml));
}

std::u16string paragraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                          const std::vector<Image>& images, std::int64_t maxWidth,
                          std::vector<std::u16string>& links) {
    std::u16string result;
    writeParagraphs(text, tables, images, maxWidth, links, [&](std::u16string_view xml) { result += xml; });
    return result;
}

void writeParagraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                     const std::vector<Image>& images, std::int64_t maxWidth,
                     std::vector<std::u16string>& links,
                     const std::function<void(std::u16string_view)>& result) {
    std::shared_ptr<const RichTable> open;
    std::vector<std::map<int, std::vector<std::u16string>>> rows;
    const auto flushTable = [&] {
        if (!open) return;
        result(tableXML(*open, rows));
        open.reset();
        rows.clear();
    };
    const std::u16string& all = text.text();
    std::u16string scratch;
    std::int64_t position = 0;
    while (position < std::int64_t(all.size())) {
        const AttributedText::Range range = text.paragraphRange(position);
        position = range.end();
        const std::u16string_view content =
            trimmed(std::u16string_view(all).substr(std::size_t(range.start), std::size_t(range.length)));
        if (!tables.empty() && content.size() >= 3 && content.front() == tableOpen &&
            content.back() == tableClose) {
            const std::u16string_view digits = content.substr(1, content.size() - 2);
            std::optional<std::size_t> index;
            for (std::size_t i = 0; i < tables.size() && !index; ++i)
                if (digits == number(std::int64_t(i))) index = i;
            if (index) {
                flushTable();
                result(tables[*index]);
                continue;
            }
        }
        static const RichShared<RichParagraphStyle> unstyled;
        const AttributedText::Run* first = text.runAt(range.start);
        const RichShared<RichParagraphStyle>& style = first ? first->attributes.paragraph : unstyled;
        if (style && !style->cells.empty() && style->cells.back().table) {
            std::u16string xml;
            appendParagraph(xml, text, range, style, images, maxWidth, links);
            const RichTableCell& cell = style->cells.back();
            if (open != cell.table) {
                flushTable();
                open = cell.table;
            }
            const int row = std::max(cell.row, 0);
            while (int(rows.size()) <= row)
                rows.emplace_back();
            rows[std::size_t(row)][std::max(cell.column, 0)].push_back(std::move(xml));
        } else {
            flushTable();
            // One buffer serves every paragraph outside a table.
            scratch.clear();
            appendParagraph(scratch, text, range, style, images, maxWidth, links);
            result(scratch);
        }
    }
    flushTable();
}

namespace {

void appendNumber(std::u16string& out, std::int64_t value) {
    char buffer[24];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    for (const char* c = buffer; c < end; ++c)
        out += char16_t(*c);
}

// The paragraph's properties: its heading style, tab stops, spacing, indents and alignment.
void appendParagraphProperties(std::u16string& out, std::u16string_view content,
                               const RichShared<RichParagraphStyle>& style) {
    std::size_t lead = 0;
    while (lead < content.size() && isWhiteSpaceScalar(content[lead]))
        ++lead;
    if (isHeadingMarker(content, lead)) {
        const char16_t digit = content[lead + 1];
        out += u"<w:pStyle w:val=\"";
        if (digit == u'0') {
            out += u"Title";
        } else {
            out += u"Heading";
            out += digit;
        }
        out += u"\"/>";
    }
    if (!style) return;
    if (!style->tabStops.empty()) {
        out += u"<w:tabs>";
        for (double stop : style->tabStops) {
            out += u"<w:tab w:val=\"left\" w:pos=\"";
            appendNumber(out, twips(stop));
            out += u"\"/>";
        }
        out += u"</w:tabs>";
    }
    out += u"<w:spacing w:before=\"";
    appendNumber(out, twips(style->spacingBefore));
    out += u"\" w:after=\"";
    appendNumber(out, twips(style->spacingAfter));
    out += u"\"/>";
    const std::int64_t left = twips(style->headIndent);
    const std::int64_t first = twips(style->firstLineHeadIndent - style->headIndent);
    if (left != 0 || first != 0) {
        out += u"<w:ind w:left=\"";
        appendNumber(out, left);
        out += first < 0 ? u"\" w:hanging=\"" : u"\" w:firstLine=\"";
        appendNumber(out, first < 0 ? -first : first);
        out += u"\"/>";
    }
    if (style->alignment == RichParagraphStyle::Alignment::center) out += u"<w:jc w:val=\"center\"/>";
    if (style->alignment == RichParagraphStyle::Alignment::right) out += u"<w:jc w:val=\"right\"/>";
}

// paragraph(), appended in place: a long document has hundreds of thousands of paragraphs.
void appendParagraph(std::u16string& out, const AttributedText& text, AttributedText::Range range,
                     const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                     std::int64_t maxWidth, std::vector<std::u16string>& links) {
    const std::u16string_view all = text.text();
    const std::u16string_view content = all.substr(std::size_t(range.start), std::size_t(range.length));
    out += u"<w:p><w:pPr>";
    appendParagraphProperties(out, content, style);
    out += u"</w:pPr>";
    thread_local std::u16string kept;
    forEachRunIn(text, range, [&](std::int64_t start, std::int64_t length, const RichAttributes& attributes) {
        std::u16string_view piece = all.substr(std::size_t(start), std::size_t(length));
        while (!piece.empty() && (piece.front() == u'\n' || piece.front() == u'\r'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == u'\n' || piece.back() == u'\r'))
            piece.remove_suffix(1);
        std::u16string_view shown = piece;
        if (piece.find(headingOpen) != std::u16string_view::npos) {
            kept.clear();
            for (std::size_t i = 0; i < piece.size(); ++i) {
                if (isHeadingMarker(piece, i)) {
                    i += 2;
                    continue;
                }
                kept += piece[i];
            }
            shown = kept;
        }
        if (shown.empty()) return;
        if (attributes.link) {
            links.push_back(*attributes.link);
            out += u"<w:hyperlink r:id=\"link";
            appendNumber(out, std::int64_t(links.size()));
            out += u"\">";
            appendRun(out, shown, attributes, images, maxWidth);
            out += u"</w:hyperlink>";
        } else {
            appendRun(out, shown, attributes, images, maxWidth);
        }
    });
    out += u"</w:p>";
}

} // namespace

std::u16string paragraph(const AttributedText& text, AttributedText::Range range,
                         const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                         std::int64_t maxWidth, std::vector<std::u16string>& links) {
    std::u16string out;
    appendParagraph(out, text, range, style, images, maxWidth, links);
    return out;
}

namespace {

// escaped(), appended in place.
void appendEscaped(std::u16string& out, std::u16string_view text) {
    if (WellFormed::firstFault(text, WellFormed::Markup::xml) == std::u16string_view::npos)
        HTMLRenderer::appendEscaped(out, text);
    else
        HTMLRenderer::appendEscaped(out, WellFormed::mended(text, WellFormed::Markup::xml));
}

// run(), appended in place: a long document has hundreds of thousands of runs.
void appendRun(std::u16string& out, std::u16string_view text, const RichAttributes& attributes,
               const std::vector<Image>& images, std::int64_t maxWidth) {
    // Neighbouring runs mostly differ in their paragraph or link alone: the
    // character properties of the last run are kept for the next.
    thread_local RichAttributes lastAttributes;
    thread_local std::u16string lastProperties;
    thread_local bool cached = false;
    const bool reuse = cached && sameCharacters(attributes, lastAttributes);
    std::u16string properties;
    if (reuse) {
    } else if (const auto& font = attributes.font) {
        const std::u16string family =
            escaped(font->monospace ? std::u16string(u"Menlo") : font->family.value_or(u"Helvetica Neue"));
        properties +=
            u"<w:rFonts w:ascii=\"" + family + u"\" w:hAnsi=\"" + family + u"\" w:cs=\"" + family + u"\"/>";
        if (font->bold) properties += u"<w:b/>";
        if (font->italic) properties += u"<w:i/>";
        const double half = std::clamp(font->pointSize * 2, -1e9, 1e9);
        properties += u"<w:sz w:val=\"" + number(std::llround(half == half ? half : 0)) + u"\"/>";
    }
    if (!reuse) {
        if (attributes.foreground) properties += u"<w:color w:val=\"" + rgb(*attributes.foreground) + u"\"/>";
        if (attributes.underline) properties += u"<w:u w:val=\"single\"/>";
        if (attributes.strikethrough) properties += u"<w:strike/>";
        if (attributes.background && attributes.background->alpha > 0.05)
            properties +=
                u"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + rgb(*attributes.background) + u"\"/>";
        if (attributes.baselineOffset > 0) properties += u"<w:vertAlign w:val=\"superscript\"/>";
        if (attributes.baselineOffset < 0) properties += u"<w:vertAlign w:val=\"subscript\"/>";
        // The character fields alone: the paragraph's style and the link are never compared.
        lastAttributes.font = attributes.font;
        lastAttributes.foreground = attributes.foreground;
        lastAttributes.underline = attributes.underline;
        lastAttributes.strikethrough = attributes.strikethrough;
        lastAttributes.background = attributes.background;
        lastAttributes.baselineOffset = attributes.baselineOffset;
        lastProperties = std::move(properties);
        cached = true;
    }
    out += u"<w:r><w:rPr>";
    out += lastProperties;
    out += u"</w:rPr>";

    std::u16string content, pending, digits;
    bool inImage = false;
    const auto flush = [&] {
        if (pending.empty()) return;
        content += u"<w:t xml:space=\"preserve\">" + escaped(pending) + u"</w:t>";
        pending.clear();
    };
    // Tabs, line feeds and line separators are control characters, each a
    // grapheme of its own (a CR LF pair stays one): without a picture marker
    // the units can be read as they come, at no cost of grapheme breaking.
    if (text.find(imageOpen) == std::u16string_view::npos) {
        std::size_t start = 0;
        const auto take = [&](std::size_t end) {
            if (end == start) return;
            out += u"<w:t xml:space=\"preserve\">";
            appendEscaped(out, text.substr(start, end - start));
            out += u"</w:t>";
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c != u'\t' && c != u'\u2028' && !(c == u'\n' && !(i > 0 && text[i - 1] == u'\r'))) continue;
            take(i);
            out += c == u'\t' ? u"<w:tab/>" : u"<w:br/>";
            start = i + 1;
        }
        take(text.size());
        out += u"</w:r>";
        return;
    }
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        const std::u16string_view g = text.substr(std::size_t(start), std::size_t(end - start));
        if (inImage) {
            if (g.size() == 1 && g[0] == imageClose) {
                if (const auto index = decimal(digits); index && *index < images.size())
                    content += drawing(images[*index], *index, maxWidth);
                digits.clear();
                inImage = false;
            } else {
                digits += g;
            }
        } else if (g.size() == 1 && g[0] == imageOpen) {
            flush();
            inImage = true;
        } else if (g == u"\t") {
            flush();
            content += u"<w:tab/>";
        } else if (g == u"\u2028" || g == u"\n") {
            flush();
            content += u"<w:br/>";
        } else {
            pending += g;
        }
        return true;
    });
    flush();
    out += content;
    out += u"</w:r>";
}

} // namespace

std::u16string run(std::u16string_view text, const RichAttributes& attributes,
                   const std::vector<Image>& images, std::int64_t maxWidth) {
    std::u16string out;
    appendRun(out, text, attributes, images, maxWidth);
    return out;
}

std::u16string table(const std::vector<std::vector<std::u16string>>& rows, std::int64_t columns) {
    std::u16string out = u"<w:tbl><w:tblPr><w:tblBorders>";
    for (const char16_t* side : {u"top", u"left", u"bottom", u"right", u"insideH", u"insideV"})
        out += u"<w:" + std::u16string(side) +
               u" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/>";
    out += u"</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" "
           u"w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
    for (std::int64_t c = 0; c < columns; ++c)
        out += u"<w:gridCol/>";
    out += u"</w:tblGrid>";
    for (const auto& row : rows) {
        out += u"<w:tr>";
        for (std::int64_t c = 0; c < columns; ++c) {
            const bool filled = std::size_t(c) < row.size() && !row[std::size_t(c)].empty();
            out +=
                u"<w:tc><w:tcPr/>" + (filled ? row[std::size_t(c)] : std::u16string(u"<w:p/>")) + u"</w:tc>";
        }
        out += u"</w:tr>";
    }
    return out + u"</w:tbl>";
}

std::u16string drawing(const Image& image, std::size_t index, std::int64_t maxWidth) {
    // 128-bit products: a huge picture is clamped, never wrapped.
    const auto clamp = [](__int128 v) {
        constexpr __int128 top = std::numeric_limits<std::int64_t>::max();
        return std::int64_t(std::clamp<__int128>(v, -top, top));
    };
    __int128 cx = __int128(image.width) * 9525;
    __int128 cy = __int128(image.height) * 9525;
    const __int128 limit = __int128(maxWidth) * 635;
    if (cx > limit && cx > 0) {
        cy = cy * limit / cx;
        cx = limit;
    }
    const std::u16string x = number(clamp(cx)), y = number(clamp(cy));
    const std::u16string n = number(std::int64_t(index) + 1);
    return u"<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + x +
           u"\" cy=\"" + y + u"\"/>" + u"<wp:docPr id=\"" + n + u"\" name=\"Picture " + n + u"\"/>" +
           u"<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">" +
           u"<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n + u"\" name=\"image" + n + u"." +
           escaped(image.ext) + u"\"/><pic:cNvPicPr/></pic:nvPicPr>" +
           u"<pic:blipFill><a:blip r:embed=\"img" + n +
           u"\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>" +
           u"<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + x + u"\" cy=\"" + y +
           u"\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>" +
           u"</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

} // namespace quivane::DocxWriter
