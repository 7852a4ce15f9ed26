#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Export/AttributedText.h"

namespace quivane {

// Word documents (.docx, Office Open XML transitional) from attributed text.
// The body writer turns paragraphs, runs, tables, links and pictures into
// WordprocessingML; the package writer wraps it with the fixed parts in a
// stored ZIP archive. Neither fails: what can't be used is passed over.
//
// Private-use markers in the text carry what attributes can't:
//   U+E002 d U+E003   the paragraph is a heading (d = 0: the title, 1 to 6: levels);
//   U+E004 n U+E005   the picture at index n of the images;
//   U+E000 n U+E001   (the whole paragraph) the pre-rendered table XML at index n.
namespace DocxWriter {

struct Image {
    std::vector<std::uint8_t> data; // the file's bytes
    std::u16string ext;             // "png", "jpeg" or "gif", also the media subtype
    std::int64_t width = 0;         // pixels
    std::int64_t height = 0;
    // An SVG picture's own bytes, beside `data`, its PNG drawing: Word shows
    // the SVG, and a reader that knows no SVG the PNG.
    std::vector<std::uint8_t> svg;
    friend bool operator==(const Image&, const Image&) = default;
};

// Text widths passed for the two pages, in twips.
inline constexpr std::int64_t letterTextWidth = 9972;
inline constexpr std::int64_t a4TextWidth = 9638;

// The body: everything inside <w:body> before the section properties. Link
// targets are appended to `links`; the n-th (from 1) is relationship "link<n>".
std::u16string paragraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                          const std::vector<Image>& images, std::int64_t maxWidth,
                          std::vector<std::u16string>& links);
// The same body as UTF-8, handed to `sink` a paragraph or table at a time,
// so that a package writer need not hold all of it twice. The body is
// written as UTF-8 from the start: it is tens of megabytes for a long text,
// and most of it is markup.
void writeParagraphs(const AttributedText& text, const std::vector<std::u16string>& tables,
                     const std::vector<Image>& images, std::int64_t maxWidth,
                     std::vector<std::u16string>& links, const std::function<void(std::string_view)>& sink);
// The same body in up to `parts` pieces, written side by side by a few
// threads taking them in turn; joined in order they are the body
// writeParagraphs() writes, and `links` gets the same targets. A piece
// starts at a paragraph outside any table, so a long text of one table goes
// as one piece.
std::vector<std::string> paragraphParts(const AttributedText& text, const std::vector<std::u16string>& tables,
                                        const std::vector<Image>& images, std::int64_t maxWidth,
                                        std::vector<std::u16string>& links, std::size_t parts);
// One paragraph element for `range`.
std::u16string paragraph(const AttributedText& text, AttributedText::Range range,
                         const RichShared<RichParagraphStyle>& style, const std::vector<Image>& images,
                         std::int64_t maxWidth, std::vector<std::u16string>& links);
// One run element.
std::u16string run(std::u16string_view text, const RichAttributes& attributes,
                   const std::vector<Image>& images, std::int64_t maxWidth);
// One table element of `columns` cells a row.
std::u16string table(const std::vector<std::vector<std::u16string>>& rows, std::int64_t columns);
// One inline picture, numbered index + 1.
std::u16string drawing(const Image& image, std::size_t index, std::int64_t maxWidth);

// "&", "<", ">" and the double quote as entities, and what XML cannot hold
// mended (see WellFormed); nothing else changes.
std::u16string escaped(std::u16string_view text);
// The same as UTF-8, appended to `out`.
void appendEscaped(std::string& out, std::u16string_view text);

// The whole "word/styles.xml".
const std::u16string& styles();

// The .docx bytes, on Letter or A4 paper as the region says (the current
// locale's region when none is given).
std::vector<std::uint8_t> data(const AttributedText& text, const std::vector<std::u16string>& tables,
                               const std::vector<Image>& images);
std::vector<std::uint8_t> data(const AttributedText& text, const std::vector<std::u16string>& tables,
                               const std::vector<Image>& images, const std::optional<std::u16string>& region);

} // namespace DocxWriter
} // namespace quivane
