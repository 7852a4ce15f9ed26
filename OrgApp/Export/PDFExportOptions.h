#pragma once

#include <string>

namespace quivane {

// How a PDF export lays out its pages: the margin on every side in points,
// the body font family (empty: the system's sans-serif) and whether each page
// gets its number. It lives apart from the PDF writer, which runs in a web
// engine, so that settings and sheets can build it without linking one.
struct PDFExportOptions {
    int margin = 50;
    std::u16string font;
    bool pageNumbers = true;

    friend bool operator==(const PDFExportOptions&, const PDFExportOptions&) = default;
};

}  // namespace quivane
