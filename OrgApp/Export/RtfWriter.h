#pragma once

#include <string>

#include "OrgApp/Export/AttributedText.h"

namespace quivane {

// RTF 1.x over attributed text: fonts, sizes, bold, italic, underline,
// strike-through, raised and lowered text, colours (composited over white),
// links as HYPERLINK fields, paragraph spacing, indents, alignment and tab
// stops, and tables rebuilt from their cells. Text outside ASCII is written
// as \uN? escapes of its UTF-16 units, so the output is plain ASCII.
namespace RtfWriter {

std::string write(const AttributedText& text);

// The same document, its body written in up to `parts` pieces side by side
// on a few threads (write() cuts a long text by itself), each cut before a
// paragraph outside any table. The font and colour tables are made first,
// in the order one writer would meet the looks.
std::string writeInParts(const AttributedText& text, std::size_t parts);

} // namespace RtfWriter
} // namespace quivane
