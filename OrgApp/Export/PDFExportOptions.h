#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// How the window has a page printed without linking the web engine: the HTML
// page, the folder its relative pictures resolve against and the options;
// `done` gets the PDF's bytes or the failure's sentence, on the main thread.
using PDFWriter = std::function<void(
    const std::u16string& html, const std::u16string& directory, const PDFExportOptions& options,
    std::function<void(std::vector<std::uint8_t> bytes, std::optional<std::u16string> failure)> done)>;

}  // namespace quivane
