#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Export/AttributedText.h"
#include "OrgApp/Export/DocxWriter.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

// An exported HTML page as rich text: read by Qt's HTML reader into our
// `AttributedText`, then written as RTF, plain text or a Word document, or
// put on the clipboard in all forms at once. `directory` is the exported
// document's folder, against which relative pictures and links resolve.
//
// The reader never loads anything itself (no picture, no style sheet): a
// picture reaches a Word document only through `markingHeadingsAndImages`,
// which reads regular files of at most 50 MiB and nothing from the network.
namespace RichTextExport {

class Failure : public UserError {
  public:
    using UserError::UserError;
};

AttributedText attributed(std::u16string_view html, const std::optional<std::u16string>& directory);

std::string rtf(const AttributedText& text);
std::string rtf(std::u16string_view html, const std::optional<std::u16string>& directory);

// The characters, line separators as line feeds, trimmed, with one final line feed.
std::u16string plain(const AttributedText& text);
std::u16string plain(std::u16string_view html, const std::optional<std::u16string>& directory);

// A Word document with the page's headings styled and its local pictures
// embedded; `leftOut` gets the names of the pictures that could not be.
std::vector<std::uint8_t> docx(std::u16string_view html, const std::optional<std::u16string>& directory,
                               std::vector<std::u16string>* leftOut = nullptr);
std::vector<std::uint8_t> docx(const AttributedText& text);

// The clipboard gets the page itself as "text/html", the RTF as "text/rtf"
// and "application/rtf", and the plain text. Nothing changes on failure.
void copy(std::u16string_view html, const std::optional<std::u16string>& directory);

// The same in two steps, for a caller that reads a long page off the main
// thread: the forms (any thread), then the clipboard (the main thread).
struct ClipboardForms {
    std::u16string html;
    std::string rtf;
    std::u16string plain;
};
ClipboardForms clipboardForms(std::u16string_view html, const std::optional<std::u16string>& directory);
void putOnClipboard(const ClipboardForms& forms);

struct Marked {
    std::u16string html;
    std::vector<DocxWriter::Image> images;
    // The description or file name of each picture that could not be
    // loaded, in order ("an inline picture" for a data: one without a description).
    std::vector<std::u16string> leftOut;
};
// Heading markers after every <h1>…<h7> start tag (h1, the title, carries
// 0) and an image marker in place of every picture that could be loaded;
// a picture that could not be leaves its description or its file's name.
Marked markingHeadingsAndImages(std::u16string_view html, const std::optional<std::u16string>& directory);

// &lt; &gt; &quot; &#39; &nbsp;, then numeric references (a surrogate or a
// number past U+10FFFF stays as written), then &amp; last.
std::u16string decode(std::u16string_view text);

// Percent escapes decoded as UTF-8; nothing when an escape is malformed or
// the bytes aren't UTF-8.
std::optional<std::u16string> percentDecoded(std::u16string_view text);

// The picture a source names: "file://" URLs and local paths (percent
// escapes decoded, relative ones against `directory`); never a network
// source or a data: URI. PNG, JPEG and GIF keep their bytes, other pictures
// become PNG, and an SVG keeps its bytes beside a PNG drawn from it. A
// requested width scales the height.
std::optional<DocxWriter::Image> image(std::u16string_view source, std::optional<std::int64_t> width,
                                       const std::optional<std::u16string>& directory);

} // namespace RichTextExport
} // namespace quivane
