/*
 * Turns links to picture files into ODT drawing frames and builds the numbered labels of captions.
 * picturePath() decides whether a link names a picture; image() then resolves the path, stores the
 * bytes in `images` under a numbered name, works out a size in centimetres and writes a frame that
 * refers to that name. The size comes from the attribute text or, through pixelSize(), from the
 * picture's own header. Renderer state set before the call (standalone, imageKey, imageCaption,
 * imageCaptioned) picks the kind of frame, and the order of calls decides the numbers.
 */
#include <charconv>
#include <cmath>

#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;

// Reads `:key value` pairs into a map with lower-case keys. An unquoted value cannot begin with a
// colon, so a key followed directly by another key stands alone and gets "t": `:Center :width 5`
// gives center=t and width=5. When a key is repeated, the last one wins.
std::map<std::u16string, std::u16string> ODTRenderer::attributes(std::u16string_view text) {
    static const Regex attribute(uR"re(:([A-Za-z_-]+)(?:[ \t]+("[^"]*"|[^:\s]\S*))?)re");
    std::map<std::u16string, std::u16string> out;
    for (const auto& m : attribute.findAll(text)) {
        std::u16string v = m.matched(2) ? std::u16string(m.group(text, 2)) : u"t";
        if (v.size() > 1 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
        out[asciiLower(m.group(text, 1))] = v;
    }
    return out;
}

// Gives a value only when the whole text is one finite number: "7.5" is 7.5, while "5cm" and the
// bare-key value "t" count as absent. from_chars would accept "5cm" up to its unit, and "inf" and
// "nan" too, hence the three tests at the end.
std::optional<double>
ODTRenderer::attributeNumber(std::u16string_view name,
                             const std::map<std::u16string, std::u16string>& attributes) {
    const auto a = attributes.find(std::u16string(name));
    if (a == attributes.end()) return std::nullopt;
    const auto text = utf16ToUtf8(a->second);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {
// Anchored at the end, so "x.png/../secret" names no picture.
const Regex& pictureExtension() {
    static const Regex pattern(uR"re(\.(jpe?g|png|gif|svg)$)re", Regex::caseInsensitive);
    return pattern;
}

std::u16string centimetres(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    return utf8ToUtf16(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer))) + u"cm";
}

// The casts stop bytes of 0x80 and above from being sign-extended where char is signed. No bounds
// are checked here; the caller makes sure the bytes exist.
std::uint32_t be16(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(const std::string& b, std::size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}
std::uint32_t le16(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) |
           std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}

// An SVG length in pixels: plain numbers and px, pt, cm, mm and in.
std::optional<double> svgLength(std::u16string_view text) {
    static const Regex length(uR"re(^\s*([0-9]*\.?[0-9]+)\s*(px|pt|cm|mm|in)?\s*$)re");
    const auto m = length.matchAt(text, 0);
    if (!m) return std::nullopt;
    const auto digits = utf16ToUtf8(m->group(text, 1));
    double v = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), v).ec != std::errc())
        return std::nullopt;
    // Converts at 96 pixels to the inch: "72pt" and "2.54cm" both give 96. A bare number is taken
    // as pixels already.
    const auto unit = m->matched(2) ? m->group(text, 2) : std::u16string_view(u"px");
    if (unit == u"pt")
        v *= 96.0 / 72.0;
    else if (unit == u"cm")
        v *= 96.0 / 2.54;
    else if (unit == u"mm")
        v *= 96.0 / 25.4;
    else if (unit == u"in")
        v *= 96.0;
    return v;
}
} // namespace

// Picks the format by the leading bytes, not by the file name. On nullopt, image() falls back to a
// fixed size.
std::optional<std::pair<double, double>> ODTRenderer::pixelSize(const std::string& b) {
    // The IHDR chunk follows the 8-byte signature: 4 bytes of length, 4 of type, then width at 16
    // and height at 20, big-endian. The 24-byte minimum covers both.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return std::pair{double(be32(b, 16)), double(be32(b, 20))};
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return std::pair{double(le16(b, 6)), double(le16(b, 8))};
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xD8) {
        std::size_t at = 2;
        // Steps from segment to segment until a frame header turns up. The condition guarantees
        // the marker and the two length bytes read below.
        while (at + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
            const auto marker = static_cast<unsigned char>(b[at + 1]);
            if (marker == 0xFF) {
                ++at; // fill byte
                continue;
            }
            // These markers stand alone with no length field, so the bytes after them must not be
            // read as one.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            const auto length = be16(b, at + 2);
            if (length < 2) return std::nullopt;
            // Start-of-frame markers, other than the huffman table, JPEG
            // extension and arithmetic conditioning markers.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (at + 9 > b.size()) return std::nullopt;
                // A frame header stores height before width, so the later offset is read first to
                // return width first.
                return std::pair{double(be16(b, at + 7)), double(be16(b, at + 5))};
            }
            // The length counts its own two bytes but not the marker's two: a segment at 2 with
            // length 16 is followed by one at 20.
            at += 2 + length;
        }
        return std::nullopt;
    }
    // SVG: the root element's width and height attributes.
    const auto head = utf8ToUtf16(std::string_view(b).substr(0, std::min<std::size_t>(b.size(), 65536)));
    static const Regex root(uR"re(<svg\b[^>]*>)re");
    const auto m = root.search(head);
    if (!m) return std::nullopt;
    const auto tag = m->group(head, 0);
    // The leading \s keeps an attribute such as stroke-width from being read as width.
    static const Regex width(uR"re(\swidth\s*=\s*["']([^"']*)["'])re");
    static const Regex height(uR"re(\sheight\s*=\s*["']([^"']*)["'])re");
    const auto w = width.search(tag), h = height.search(tag);
    if (!w || !h) return std::nullopt;
    const auto pw = svgLength(w->group(tag, 1)), ph = svgLength(h->group(tag, 1));
    if (!pw || !ph) return std::nullopt;
    return std::pair{*pw, *ph};
}

// Decides by name alone whether a link path means a picture, and returns it without its file:
// prefix and its `::` part. "file:a.png::3" gives "a.png"; a plain "a.png", with neither the
// prefix nor a leading path mark, is refused. The cut has to come before the extension test, which
// looks at the end of the text.
std::optional<std::u16string> ODTRenderer::picturePath(std::u16string_view path) {
    std::u16string p(path);
    if (p.starts_with(u"file:"))
        p = p.substr(5);
    else if (!(p.starts_with(u"/") || p.starts_with(u"./") || p.starts_with(u"../") || p.starts_with(u"~/")))
        return std::nullopt;
    if (const auto at = p.find(u"::"); at != std::u16string::npos) p.resize(at);
    if (!pictureExtension().contains(p)) return std::nullopt;
    return p;
}

// Returns the link when the paragraph holds nothing else but blank text, and the link has no
// description and leads to a picture.
std::optional<SyntaxNode> ODTRenderer::soleImage(const SyntaxNode& paragraph) const {
    // Read from the green node: most paragraphs hold text, and their tokens
    // need not be copied to find that out.
    const GreenNode* link = nullptr;
    std::int64_t linkOffset = 0;
    std::int64_t at = paragraph.offset();
    for (const auto c : paragraph.green()->children()) {
        const auto start = at;
        at += c.length;
        if (!c.isNode()) {
            if (!trimSpace(c.text).empty()) return std::nullopt;
            continue;
        }
        if (c.kind != SyntaxKind::link || link) return std::nullopt;
        link = c.node;
        linkOffset = start;
    }
    if (!link) return std::nullopt;
    SyntaxNode node(GreenNodePtr(link), linkOffset);
    if (node.firstChild(SyntaxKind::linkDescription)) return std::nullopt;
    const auto path = linkPath(node);
    if (!path || !picturePath(*path)) return std::nullopt;
    return node;
}

// Accepts a description that is itself a picture path, bare or in double brackets:
// "[[file:a.png]]" and "file:a.png" both give "a.png".
std::optional<std::u16string> ODTRenderer::describedImage(const SyntaxNode& description) {
    const auto whole = description.text();
    std::u16string_view text = trimSpacesTabs(whole);
    static const Regex bracket(uR"re(^\[\[(.*)\]\]$)re");
    std::u16string inside(text);
    if (const auto m = bracket.matchAt(text, 0); m && m->end() == static_cast<std::int64_t>(text.size()))
        inside = m->group(text, 1);
    return picturePath(inside);
}

// Returns the frame markup, or an empty string after fail(). Attribute sizes are centimetres, like
// the arithmetic below.
std::u16string ODTRenderer::image(std::u16string_view path) {
    std::u16string resolved(path);
    if (resolved == u"~" || resolved.starts_with(u"~/")) resolved = OrgPaths::home() + resolved.substr(1);
    resolved = OrgPaths::expandingTilde(resolved, OrgPaths::home());
    if (!resolved.starts_with(u"/")) resolved = standardized(directory + u"/" + resolved);
    // The resolved file must still be a picture by name, and a regular file.
    const auto bytes =
        pictureExtension().contains(resolved) ? ExportPreprocess::readRegularFile(resolved) : std::nullopt;
    if (!bytes) {
        fail(u"Opening input file: No such file or directory, " + resolved);
        return u"";
    }
    const auto dot = path.rfind(u'.');
    const auto slash = path.rfind(u'/');
    // The extension comes from the path as written, keeping its case. A dot before the last slash
    // belongs to a directory name and does not count.
    const std::u16string extension =
        dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash)
            ? std::u16string(path.substr(dot + 1))
            : u"";
    // Numbers are padded to four digits and grow past that: the first PNG picture is
    // Images/0001.png, a 10000th Images/10000.png. Counting from images.size() keeps names unique
    // as long as entries are only added.
    std::u16string number = decimal(static_cast<std::int64_t>(images.size()) + 1);
    if (number.size() < 4) number.insert(0, 4 - number.size(), u'0');
    const auto name = u"Images/" + number + u"." + extension;
    images.push_back({name, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});

    const auto attrs =
        imageAttributes ? attributes(*imageAttributes) : std::map<std::u16string, std::u16string>{};
    const auto scale = attributeNumber(u"scale", attrs), width = attributeNumber(u"width", attrs),
               length = attributeNumber(u"length", attrs);
    // Natural size at 96 pixels to the inch: 192 pixels make 5.08 cm. An unreadable or zero size
    // becomes 5 by 5 cm, which also keeps the divisions below from dividing by zero. With both
    // width and length given it is not called.
    const auto natural = [&] {
        const auto px = pixelSize(*bytes);
        if (!px || !(px->first > 0) || !(px->second > 0)) return std::pair{5.0, 5.0};
        return std::pair{px->first / 96 * 2.54, px->second / 96 * 2.54};
    };
    double w = 0, h = 0;
    // scale wins over width and length. With one of those two alone, the other side follows the
    // natural proportions: 200 by 100 pixels with width 10 comes out 10 by 5 cm.
    if (scale) {
        const auto n = natural();
        w = n.first * *scale;
        h = n.second * *scale;
    } else if (width && length) {
        w = *width;
        h = *length;
    } else if (width) {
        const auto n = natural();
        w = *width;
        h = n.second * *width / n.first;
    } else if (length) {
        const auto n = natural();
        h = *length;
        w = n.first * *length / n.second;
    } else {
        std::tie(w, h) = natural();
    }
    // Fits the frame into 17 by 20 cm with one factor for both sides, so the proportions hold: 34
    // by 10 has factors 0.5 and 2, takes the smaller and becomes 17 by 5.
    if (w > 17 || h > 20) {
        const double f = std::min(20 / h, 17 / w);
        w *= f;
        h *= f;
    }
    const auto W = centimetres(w), H = centimetres(h);
    const auto picture = u"\n<draw:image xlink:href=\"" + escape(name, true) +
                         u"\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
    // A captioned display image is two frames: the inner holds the picture, the outer a text box
    // with picture and caption. If label() finds no entry, control falls through to the plain
    // frame at the end.
    if (standalone && imageKey)
        if (const auto caption = label(*imageKey, imageCaption)) {
            const auto n1 = ++frameCount, n2 = ++frameCount;
            const auto inner =
                u"\n<draw:frame draw:style-name=\"OrgCaptionedImage\" svg:width=\"" + W +
                u"\" svg:height=\"" + H +
                u"\" style:rel-width=\"100%\" style:rel-height=\"scale\" text:anchor-type=\"paragraph\" "
                u"draw:name=\"Frame" +
                decimal(n1) + u"\">\n" + picture + u"\n</draw:frame>";
            const auto paragraph =
                u"\n<text:p text:style-name=\"Illustration\">" + inner + *caption + u"</text:p>";
            return u"\n<draw:frame draw:style-name=\"OrgImageCaptionFrame\" svg:width=\"" + W +
                   u"\" text:anchor-type=\"paragraph\" draw:name=\"Frame" + decimal(n2) +
                   u"\">\n\n<draw:text-box  fo:min-height=\"" + H + u"\">" + paragraph +
                   u"\n</draw:text-box>\n</draw:frame>";
        }
    if (!standalone && imageCaptioned) {
        fail(u"Don't know how to format label for an image inside text");
        return u"";
    }
    const auto n = ++frameCount;
    return u"\n<draw:frame draw:style-name=\"" +
           std::u16string(standalone ? u"OrgDisplayImage" : u"OrgInlineImage") + u"\" svg:width=\"" + W +
           u"\" svg:height=\"" + H + u"\" text:anchor-type=\"" + (standalone ? u"paragraph" : u"as-char") +
           u"\" draw:name=\"Frame" + decimal(n) + u"\">\n" + picture + u"\n</draw:frame>";
}

// Builds the caption line of a labelled element, or gives nullopt when `labels` has no entry for
// `key`. An entry without a reference is named "nil".
std::optional<std::u16string> ODTRenderer::label(std::int64_t key,
                                                 const std::optional<std::u16string>& caption) {
    const auto found = labels.find(key);
    if (found == labels.end()) return std::nullopt;
    const auto l = found->second;
    const auto r = l.reference ? *l.reference : u"nil";
    const auto field = u"<text:sequence text:ref-name=\"" + r + u"\" text:name=\"" + l.variable +
                       u"\" text:formula=\"ooow:" + l.variable + u"+1\" style:num-format=\"1\">" +
                       l.sequence + u"</text:sequence>";
    // The translated pattern sets the order of category, number and caption. The caption goes in
    // last, so a "%e" or "%n" written in it stays text.
    auto pattern = ExportDictionary::translate(u"%e %n: %c", language, ExportDictionary::Encoding::utf8);
    const auto category = ExportDictionary::translate(l.category, language, ExportDictionary::Encoding::utf8);
    replaceAll(pattern, u"%e", category);
    replaceAll(pattern, u"%n", field);
    replaceAll(pattern, u"%c", caption ? inlineString(*caption) : u"");
    return u"\n<text:bookmark text:name=\"" + r + u"\"/>" + pattern;
}

} // namespace quivane
