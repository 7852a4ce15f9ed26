/*
 * Writes Org blocks as OpenDocument XML. `block` takes a block apart with `blockParts` and then
 * chooses by its type: source and example bodies become one paragraph per line through `dedent`
 * and `numberedLines`, while quotes, annotations, text boxes and unknown types have their body
 * parsed and rendered again by `blocks`. Positions handed on are document offsets, made from the
 * node's offset, `base` and the body's own offset. Rendering has side effects: it uses up entries
 * of `blockLocs`, raises `frameCount` and switches `container` for a while, so rendering a block
 * twice isn't neutral.
 */
#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Export/ODTSourceModes.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

// The key is the block's lines, its begin and end lines included, joined by line feeds without
// CRs; whatever fills the map has to build it the same way. With an empty map the join is saved,
// and a miss parses the lines afresh.
std::optional<Coderef::Block> ODTRenderer::parsedBlock(const std::vector<std::u16string>& lines) const {
    if (!parsedBlocks_.empty()) {
        std::vector<std::u16string_view> views(lines.begin(), lines.end());
        if (const auto found = parsedBlocks_.find(join(views, u"\n")); found != parsedBlocks_.end())
            return found->second;
    }
    return Coderef::block(lines);
}

// "#+BEGIN_SRC python -n" gives the type "src" and the parameters "python -n". When the first line
// is no such line, the type stays empty, which `block` takes as nothing to write.
ODTRenderer::BlockParts ODTRenderer::blockParts(const SyntaxNode& node) {
    BlockParts parts;
    const auto text = node.text();
    for (const auto l : splitLines(text))
        parts.lines.emplace_back(l);
    // Without this the last entry would be the empty piece after the closing line feed, and the
    // body loop, which leaves out the last entry, would take the end line for body text.
    if (!parts.lines.empty() && parts.lines.back().empty()) parts.lines.pop_back();
    // A CR of a CR LF line end is no part of a line.
    for (auto& l : parts.lines)
        if (l.ends_with(u'\r')) l.pop_back();
    static const Regex begin(uR"re(^[ \t]*#\+(?i:begin)_(\S+)[ \t]*(.*)$)re");
    if (parts.lines.empty()) return parts;
    const auto& first = parts.lines.front();
    const auto m = begin.matchAt(first, 0);
    if (!m || m->end() != static_cast<std::int64_t>(first.size())) return parts;
    parts.type = toLowerFull(m->group(first, 1));
    parts.parameters = m->group(first, 2);
    static const Regex comma(uR"re(^([ \t]*),([,*]|#\+))re");
    std::vector<std::u16string> body;
    for (std::size_t i = 1; i + 1 < parts.lines.size(); ++i) {
        // Only a line whose first unit after its blanks is a comma can be
        // escaped; the others are taken as they are.
        const auto& line = parts.lines[i];
        // One comma of an escape is removed: ",* a" becomes "* a" and ",,* a" becomes ",* a", but
        // ", a" keeps its comma because no "*", "," or "#+" follows.
        const auto first = line.find_first_not_of(u" \t");
        if (first == std::u16string::npos || line[first] != u',')
            body.push_back(line);
        else
            body.push_back(comma.replaceAll(line, u"$1$2"));
    }
    parts.body.text = join(body, u"\n");
    // Offsets count the document's own units, a CR included.
    parts.body.offset = static_cast<std::int64_t>(splitLines(text).front().size()) + 1;
    return parts;
}

// Removes the indentation that the non-blank lines share. Just spaces count, so a line beginning
// with a tab makes the shared width 0. Lines indented by 4 and 2 end up at 2 and 0; a blank line
// has no say in the width but loses up to that many spaces.
std::vector<std::u16string> ODTRenderer::dedent(const std::vector<std::u16string>& lines) {
    std::optional<std::size_t> m;
    for (const auto& l : lines) {
        if (trimSpace(l).empty()) continue;
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ')
            ++n;
        m = m ? std::min(*m, n) : n;
    }
    std::vector<std::u16string> out;
    for (const auto& l : lines) {
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ' && n < m.value_or(0))
            ++n;
        out.push_back(l.substr(n));
    }
    return out;
}

// `lines` is the whole block and serves as the key into `blockLocs`; `code` is the dedented body
// that is written.
std::u16string ODTRenderer::numberedLines(const std::vector<std::u16string>& lines,
                                          const std::vector<std::u16string>& code, bool fontified,
                                          const std::optional<Coderef::Block>& block) {
    std::u16string format = std::u16string(Coderef::defaultFormat);
    bool retain = true, numberSwitch = false;
    if (block) {
        format = block->switches.labelFormat;
        retain = block->switches.retainLabels;
        numberSwitch = block->switches.numberLines.has_value();
    }
    const auto unravelled =
        Coderef::mayHoldLabel(code, format) ? Coderef::unravel(code, format) : Coderef::Unravelled{code, {}};
    std::optional<std::int64_t> start;
    {
        // Blocks with the same text share a key, so the first number is taken out and the next
        // identical block finds its own. It is taken even when the block has no number switch,
        // which keeps the rest in step.
        std::vector<std::u16string_view> views(lines.begin(), lines.end());
        const auto found = blockLocs.find(join(views, u"\n"));
        if (found != blockLocs.end() && !found->second.empty()) {
            start = found->second.front();
            found->second.erase(found->second.begin());
        }
    }
    const bool isNumbered = numberSwitch && start.has_value();
    const std::u16string style = fontified ? u"OrgSrcBlock" : u"OrgFixedWidthBlock";
    const auto& cleaned = unravelled.code;
    std::vector<std::u16string_view> views(cleaned.begin(), cleaned.end());
    // `q` leaves an empty first and an empty last line out of the count, and lines from index q -
    // 1 on get the LastLine style. For "a", "b" and an empty line q is 2, so "b" and the empty
    // line both get it.
    auto q = static_cast<std::int64_t>(cleaned.size());
    if (cleaned.size() > 1 && cleaned.front().empty()) --q;
    if (cleaned.size() > 1 && cleaned.back().empty()) --q;
    std::u16string out;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        auto line = cleaned[i];
        // The labels are keyed by line number from 1. A retained label joins the line before
        // escaping, so it is escaped along with the code.
        const auto label = unravelled.refs.find(static_cast<std::int64_t>(i) + 1);
        if (label != unravelled.refs.end() && retain) line += u" (" + label->second + u")";
        std::u16string text;
        if (fontified) {
            text = escapeBlanks(line);
        } else {
            text = encodeSpaces(escape(line, false));
        }
        if (label != unravelled.refs.end()) text = target(text, u"coderef-" + escape(label->second, true));
        const bool last = q > 0 && static_cast<std::int64_t>(i) >= q - 1;
        auto paragraph = u"\n<text:p text:style-name=\"" + style + (last ? u"LastLine" : u"") + u"\">" +
                         text + u"</text:p>";
        if (isNumbered) paragraph = u"\n<text:list-item>" + paragraph + u"\n</text:list-item>";
        out += paragraph;
    }
    if (!isNumbered) return out;
    // A start of 0 begins the numbering anew, any other value carries it on from the list before.
    // `start` has a value here, as `isNumbered` requires one.
    return u"\n<text:list text:style-name=\"OrgSrcBlockNumberedLine\" text:continue-numbering=\"" +
           std::u16string(*start == 0 ? u"false" : u"true") + u"\">" + out + u"</text:list>";
}

namespace {
// `to_chars` ignores the locale, so the decimal sign is a point as XML needs: 2.5 gives "2.50cm".
std::u16string centimetres(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    return utf8ToUtf16(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer))) + u"cm";
}
} // namespace

std::u16string ODTRenderer::block(const SyntaxNode& node) {
    const auto parts = blockParts(node);
    const auto pos = node.offset() + base;
    if (parts.lines.empty() || parts.type.empty()) return u"";
    std::vector<std::u16string> body;
    // A block with no body line and one with a single blank line both have empty body text; the
    // line count, 2 against 3, tells them apart.
    if (!(parts.lines.size() <= 2 && parts.body.text.empty()))
        for (const auto l : splitLines(parts.body.text))
            body.emplace_back(l);
    const auto attributeText = affiliated.find(u"ATTR_ODT");
    const auto attrs = attributeText == affiliated.end() ? std::map<std::u16string, std::u16string>{}
                                                         : attributes(attributeText->second);
    const auto& type = parts.type;
    if (type == u"src") {
        const auto captionValue = affiliated.find(u"CAPTION");
        const auto caption = label(pos, captionValue == affiliated.end()
                                            ? std::nullopt
                                            : std::optional<std::u16string>(captionValue->second));
        const auto captionParagraph =
            caption ? u"\n<text:p text:style-name=\"Listing\">" + *caption + u"</text:p>" : u"";
        const auto w = ExportText::words(parts.parameters);
        std::optional<std::u16string> language;
        // A first word such as "-n" or ":results" is a switch or a header argument. The block then
        // has no language and counts as fontified.
        if (!w.empty() && !w[0].starts_with(u"-") && !w[0].starts_with(u":")) language = std::u16string(w[0]);
        const auto block = parsedBlock(parts.lines);
        if (!(block && block->switches.preserveIndent))
            for (auto& l : body)
                if (trimSpacesTabs(l).empty()) l.clear();
        const bool fontified = language ? ODTSourceModes::fontified(*language) : true;
        const auto code = numberedLines(parts.lines, dedent(body), fontified, block);
        const auto box = attrs.find(u"textbox");
        // Any value but "nil" asks for the frame. Its number comes from the counter that textbox
        // blocks use too, so the two don't share names.
        if (box != attrs.end() && box->second != u"nil") {
            const auto n = ++frameCount;
            return captionParagraph +
                   u"\n<text:p text:style-name=\"Text_20_body\">\n<draw:frame draw:style-name=\"nil\" "
                   u"text:anchor-type=\"paragraph\" draw:name=\"Frame" +
                   decimal(n) + u"\">\n\n<draw:text-box  fo:min-height=\"0.20cm\" fo:min-width=\"0.20cm\">" +
                   code + u"\n</draw:text-box>\n</draw:frame></text:p>";
        }
        return captionParagraph + code;
    }
    if (type == u"example") return numberedLines(parts.lines, dedent(body), true, parsedBlock(parts.lines));
    if (type == u"quote" || type == u"center") {
        // Paragraphs read `container` for their style while the body is rendered. Putting the
        // saved value back lets a quote inside a centred block return to centred text.
        const auto saved = container;
        container = type == u"quote" ? Container::quote : Container::center;
        auto out = blocks(parts.body.text, pos + parts.body.offset);
        container = saved;
        return out;
    }
    if (type == u"verse") {
        static const Regex trailing(uR"re([ \t]+$)re");
        std::u16string text;
        for (const auto& l : body)
            text += trailing.replaceAll(inlineString(l, true), u"") + u"<text:line-break/>";
        std::size_t lead = 0;
        while (lead < text.size() && (text[lead] == u' ' || text[lead] == u'\t'))
            ++lead;
        // White space at the start of a paragraph is dropped by OpenDocument readers, so leading
        // blanks of the first line are encoded.
        if (lead) text = encodeSpaces(std::u16string_view(text).substr(0, lead)) + text.substr(lead);
        return u"\n<text:p text:style-name=\"OrgVerse\">" + text + u"</text:p>";
    }
    if (type == u"export") {
        const auto w = ExportText::words(parts.parameters);
        if (w.empty() || asciiLower(w[0]) != u"odt") return u"";
        // The body goes into the XML as it stands, without escaping, and so has to be well-formed
        // in that place.
        return join(dedent(body), u"\n");
    }
    if (type == u"comment") return u"";

    if (type == u"annotation") {
        // This is tested before the body is rendered, so a refused annotation leaves counters and
        // block numbers untouched.
        if (attrs.count(u"date") || dated) {
            fail(u"ODT export doesn't support dated annotations");
            return u"";
        }
        const auto contents = blocks(parts.body.text, pos + parts.body.offset);
        std::optional<std::u16string> who;
        if (const auto a = attrs.find(u"author"); a != attrs.end())
            who = escape(a->second, false);
        else
            who = author;
        std::u16string out = u"\n<text:p><office:annotation>\n";
        if (who) out += u"<dc:creator>" + *who + u"</dc:creator>";
        return out + contents + u"\n</office:annotation></text:p>";
    }
    // The body comes before the frame number is taken, so a text box within another gets the lower
    // number: the inner one is Frame1, the outer one Frame2.
    const auto contents = blocks(parts.body.text, pos + parts.body.offset);
    if (type == u"textbox") {
        const auto width = attributeNumber(u"width", attrs), height = attributeNumber(u"height", attrs);
        const auto style = attrs.find(u"style"), extra = attrs.find(u"extra"), anchor = attrs.find(u"anchor");
        const auto n = ++frameCount;
        std::u16string out = u"\n<text:p text:style-name=\"Text_20_body\">\n<draw:frame draw:style-name=\"" +
                             (style == attrs.end() ? u"nil" : escape(style->second, true)) + u"\"";
        if (width) out += u" svg:width=\"" + centimetres(*width) + u"\"";
        if (extra != attrs.end()) out += extra->second;
        out += u" text:anchor-type=\"" +
               (anchor == attrs.end() ? u"paragraph" : escape(anchor->second, true)) +
               u"\" draw:name=\"Frame" + decimal(n) + u"\">\n";
        // The height is just a minimum, 0.20cm when none is given, so the box can grow with its
        // text. A minimum width is written when no fixed width is.
        out += u"\n<draw:text-box  fo:min-height=\"" + centimetres(height.value_or(0.2)) + u"\"";
        if (!width) out += u" fo:min-width=\"0.20cm\""sv;
        out += u">" + contents + u"\n</draw:text-box>\n</draw:frame></text:p>";
        return out;
    }
    // A block of any other type leaves no wrapper, just its rendered contents.
    return contents;
}

} // namespace quivane
