/*
 * Hands the program a table of two functions, one for diagrams and one for PDF printing. The first
 * call of the entry point sets the script addresses and builds the table; later calls return the
 * same pointer.
 */
#include "Quivane/Program/WebModule.h"

#include "OrgWeb/DiagramBlocks.h"
#include "OrgWeb/PDFExport.h"
#include "OrgWeb/WebResources.h"

namespace {

void printPDF(const std::u16string& html, const std::u16string& directory,
              const quivane::PDFExportOptions& options,
              std::function<void(std::vector<std::uint8_t>, std::optional<std::u16string>)> done) {
    // The result is split into its two parts, so the table's signature doesn't depend on
    // PDFExport::Result.
    quivane::PDFExport::pdf(html, directory, options,
                            [done = std::move(done)](quivane::PDFExport::Result result) {
                                done(std::move(result.bytes), std::move(result.failure));
                            });
}

} // namespace

// C linkage keeps the name unmangled, so that dlsym finds it.
extern "C" __attribute__((visibility("default"))) const quivane::WebModule* quivane_web_module() {
    static const quivane::WebModule module = [] {
        quivane::PDFExport::mathJaxURL = quivane::WebResources::file("MathJax/tex-svg-full.js");
        quivane::DiagramBlocks::vizURL = quivane::WebResources::file("Diagrams/viz-global.js");
        quivane::DiagramBlocks::mermaidURL = quivane::WebResources::file("Diagrams/mermaid.min.js");
        return quivane::WebModule{quivane::DiagramBlocks::run, printPDF};
    }();
    return &module;
}
