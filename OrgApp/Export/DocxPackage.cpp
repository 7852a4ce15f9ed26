#include <algorithm>
#include <exception>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "OrgApp/Export/DocxWriter.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgApp/Export/PaperSize.h"
#include "OrgCore/Export/ZipWriter.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane::DocxWriter {

namespace {

constexpr std::u16string_view declaration =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
#define QUIVANE_OOXML u"http://schemas.openxmlformats.org"
constexpr std::u16string_view wordNS = QUIVANE_OOXML "/wordprocessingml/2006/main";
constexpr std::u16string_view relationshipsNS = QUIVANE_OOXML "/officeDocument/2006/relationships";
constexpr std::u16string_view drawingNS = QUIVANE_OOXML "/drawingml/2006/wordprocessingDrawing";
constexpr std::u16string_view drawingMainNS = QUIVANE_OOXML "/drawingml/2006/main";
constexpr std::u16string_view pictureNS = QUIVANE_OOXML "/drawingml/2006/picture";
constexpr std::u16string_view contentTypesNS = QUIVANE_OOXML "/package/2006/content-types";
constexpr std::u16string_view packageRelationshipsNS = QUIVANE_OOXML "/package/2006/relationships";
constexpr std::u16string_view officeDocumentType =
    QUIVANE_OOXML "/officeDocument/2006/relationships/officeDocument";
constexpr std::u16string_view stylesType = QUIVANE_OOXML "/officeDocument/2006/relationships/styles";
constexpr std::u16string_view hyperlinkType = QUIVANE_OOXML "/officeDocument/2006/relationships/hyperlink";
constexpr std::u16string_view imageType = QUIVANE_OOXML "/officeDocument/2006/relationships/image";
#undef QUIVANE_OOXML

std::u16string s(std::u16string_view text) {
    return std::u16string(text);
}

std::u16string count(std::size_t n) {
    return utf8ToUtf16(std::to_string(n));
}

std::u16string buildStyles() {
    std::u16string out =
        s(declaration) + u"<w:styles xmlns:w=\"" + s(wordNS) +
        u"\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Helvetica Neue\" "
        u"w:hAnsi=\"Helvetica Neue\" w:cs=\"Helvetica Neue\"/><w:sz w:val=\"22\"/></w:rPr>"
        u"</w:rPrDefault><w:pPrDefault/></w:docDefaults>"
        u"<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
        u"w:val=\"Normal\"/><w:qFormat/></w:style>"
        u"<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
        u"w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/></w:pPr>"
        u"<w:rPr><w:b/><w:sz w:val=\"40\"/></w:rPr></w:style>";
    for (int k = 1; k <= 6; ++k) {
        const std::u16string level = count(std::size_t(k)), outline = count(std::size_t(k - 1));
        out += u"<w:style w:type=\"paragraph\" w:styleId=\"Heading" + level + u"\"><w:name w:val=\"heading " +
               level +
               u"\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/>"
               u"<w:qFormat/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"" +
               outline + u"\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>";
    }
    return out + u"</w:styles>";
}

// Units of text a piece of the body is given at the least, and the most
// pieces: a few threads take them in turn, and pieces of about a megabyte of
// XML keep them all busy to the end while each piece's own cost stays small.
constexpr std::size_t unitsPerPart = std::size_t(1) << 16;
constexpr std::size_t maxParts = 64;

std::size_t partsFor(std::size_t units) {
    return std::clamp<std::size_t>(units / unitsPerPart, 1, maxParts);
}

// The relationships of links `from` to `to` (from 0; a link's number is
// one more than its place), appended to `out`.
void writeLinks(std::string& out, const std::vector<std::u16string>& links, const std::string& linkType,
                std::size_t from, std::size_t to) {
    std::size_t targets = 0;
    for (std::size_t n = from; n < to; ++n)
        targets += links[n].size();
    // Each link's element is some 150 bytes besides its target.
    LargeBuffers::reserve(out, (to - from) * 160 + targets * 3);
    for (std::size_t n = from + 1; n <= to; ++n) {
        out += "<Relationship Id=\"link";
        out += std::to_string(n);
        out += "\" Type=\"";
        out += linkType;
        out += "\" Target=\"";
        appendEscaped(out, links[n - 1]);
        out += "\" TargetMode=\"External\"/>";
    }
}

} // namespace

const std::u16string& styles() {
    static const std::u16string sheet = buildStyles();
    return sheet;
}

std::vector<std::uint8_t> data(const AttributedText& text, const std::vector<std::u16string>& tables,
                               const std::vector<Image>& images) {
    return data(text, tables, images, PaperSize::currentRegion());
}

std::vector<std::uint8_t> data(const AttributedText& text, const std::vector<std::u16string>& tables,
                               const std::vector<Image>& images,
                               const std::optional<std::u16string>& region) {
    const bool letter = PaperSize::usesLetter(region);
    std::vector<std::u16string> links;
    // The document part is written as UTF-8 from the start, its body in
    // pieces side by side: a long text's body is tens of megabytes. The
    // pieces are copied once, into the archive.
    const std::string head = utf16ToUtf8(s(declaration) + u"<w:document xmlns:w=\"" + s(wordNS) +
                                         u"\" xmlns:r=\"" + s(relationshipsNS) + u"\" xmlns:wp=\"" +
                                         s(drawingNS) + u"\" xmlns:a=\"" + s(drawingMainNS) +
                                         u"\" xmlns:pic=\"" + s(pictureNS) + u"\"><w:body>");
    // Room for the archive, as a guess from the text (markup makes a body
    // some fourteen times longer) and the pictures; its pages are touched
    // while the body is written, so that copying the body in finds them there.
    std::size_t guess = text.text().size() * 16 + std::size_t(256 * 1024);
    for (const Image& image : images)
        guess += image.data.size();
    std::vector<std::uint8_t> buffer;
    LargeBuffers::reserve(buffer, guess);
    std::vector<std::string> body;
    {
        // A few threads beside the body's writers: one alone falls behind them.
        const LargeBuffers::Prefault prefault(buffer.data(), buffer.capacity(), 3);
        body = paragraphParts(text, tables, images, letter ? letterTextWidth : a4TextWidth, links,
                              partsFor(text.text().size()));
    }
    const std::string tail = utf16ToUtf8(
        s(u"<w:sectPr>") +
        (letter ? u"<w:pgSz w:w=\"12240\" w:h=\"15840\"/>" : u"<w:pgSz w:w=\"11906\" w:h=\"16838\"/>") +
        u"<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"0\" "
        u"w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>");
    std::vector<std::string_view> document{head};
    document.insert(document.end(), body.begin(), body.end());
    document.push_back(tail);

    // A long text links to hundreds of thousands of places: its relationships
    // are megabytes, written as UTF-8 from the start, a stretch of the links
    // a thread, and handed to the archive as pieces.
    const std::string linkType = utf16ToUtf8(hyperlinkType);
    const std::size_t stretches = links.size() < 4096 ? 1 : 2 * std::min<std::size_t>(coreCount(), 8);
    std::vector<std::string> relationships(stretches + 2);
    appendUtf8(relationships.front(),
               s(declaration) + u"<Relationships xmlns=\"" + s(packageRelationshipsNS) +
                   u"\"><Relationship Id=\"styles\" Type=\"" + s(stylesType) + u"\" Target=\"styles.xml\"/>");
    std::vector<std::exception_ptr> failures(stretches);
    forEachOnThreads(stretches, std::min<std::size_t>(coreCount(), 8), [&](std::size_t k) {
        try {
            writeLinks(relationships[k + 1], links, linkType, links.size() / stretches * k,
                       k + 1 == stretches ? links.size() : links.size() / stretches * (k + 1));
        } catch (...) {
            failures[k] = std::current_exception(); // thrown here once every stretch is done
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::string& last = relationships.back();
    for (std::size_t n = 1; n <= images.size(); ++n) {
        appendUtf8(last, u"<Relationship Id=\"img" + count(n) + u"\" Type=\"" + s(imageType) +
                             u"\" Target=\"media/image" + count(n) + u"." + escaped(images[n - 1].ext) +
                             u"\"/>");
        if (!images[n - 1].svg.empty())
            appendUtf8(last, u"<Relationship Id=\"svg" + count(n) + u"\" Type=\"" + s(imageType) +
                                 u"\" Target=\"media/image" + count(n) + u".svg\"/>");
    }
    last += "</Relationships>";
    const std::vector<std::string_view> relationshipPieces(relationships.begin(), relationships.end());

    std::u16string types = s(declaration) + u"<Types xmlns=\"" + s(contentTypesNS) +
                           u"\"><Default Extension=\"rels\" "
                           u"ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                           u"<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    std::set<std::u16string> extensions;
    for (const Image& image : images) {
        extensions.insert(image.ext);
        if (!image.svg.empty()) extensions.insert(u"svg");
    }
    for (const std::u16string& ext : extensions)
        types += u"<Default Extension=\"" + escaped(ext) + u"\" ContentType=\"image/" +
                 (ext == u"svg" ? std::u16string(u"svg+xml") : escaped(ext)) + u"\"/>";
    types +=
        u"<Override PartName=\"/word/document.xml\" "
        u"ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        u"<Override PartName=\"/word/styles.xml\" "
        u"ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></"
        u"Types>";

    const std::u16string packageRelationships =
        s(declaration) + u"<Relationships xmlns=\"" + s(packageRelationshipsNS) +
        u"\"><Relationship Id=\"rId1\" Type=\"" + s(officeDocumentType) +
        u"\" Target=\"word/document.xml\"/></Relationships>";

    // Room for the whole archive in one buffer, when the guess fell short:
    // the small UTF-16 parts count three bytes a unit at most.
    std::size_t room =
        (types.size() + packageRelationships.size() + styles().size()) * 3 + std::size_t(64 * 1024);
    for (const std::string_view piece : relationshipPieces)
        room += piece.size();
    for (const std::string_view piece : document)
        room += piece.size();
    for (const Image& image : images)
        room += image.data.size() + image.svg.size();
    if (buffer.capacity() < room) LargeBuffers::reserve(buffer, room);

    ZipWriter zip(std::move(buffer));
    zip.add("[Content_Types].xml", types);
    zip.add("_rels/.rels", packageRelationships);
    zip.add("word/_rels/document.xml.rels", std::span<const std::string_view>(relationshipPieces));
    zip.add("word/document.xml", std::span<const std::string_view>(document));
    zip.add("word/styles.xml", styles());
    for (std::size_t n = 1; n <= images.size(); ++n) {
        zip.add(u"word/media/image" + count(n) + u"." + images[n - 1].ext, images[n - 1].data);
        if (!images[n - 1].svg.empty()) zip.add(u"word/media/image" + count(n) + u".svg", images[n - 1].svg);
    }
    return std::move(zip).data();
}

} // namespace quivane::DocxWriter
