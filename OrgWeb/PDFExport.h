#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPageLayout>

#include "OrgApp/Export/PDFExportOptions.h"
#include "OrgCore/Support/UserError.h"
#include "OrgWeb/SandboxedPage.h"

namespace quivane {

// Prints a page file to PDF. Behind this interface sits the web engine, so
// that the rest of the PDF export does not depend on how the page is drawn.
class HtmlToPdf {
  public:
    virtual ~HtmlToPdf() = default;
    // Loads the page, waits until its math is typeset, prints it with
    // `layout`; `done` gets the bytes or the failure, on the main thread.
    virtual void print(const std::filesystem::path& pageFile, const QPageLayout& layout,
                       std::function<void(PageOutcome)> done) = 0;
};

// The page in a confined headless page of Qt WebEngine (the page's scripts
// run; it reads no file and reaches no network), stopped after 60 seconds.
class WebEngineHtmlToPdf : public HtmlToPdf {
  public:
    void print(const std::filesystem::path& pageFile, const QPageLayout& layout,
               std::function<void(PageOutcome)> done) override;
};

// An exported HTML page as the bytes of a PDF document: math script inlined,
// local pictures inlined, a print style added, printed on A4 or Letter (by
// the user's region) with the chosen margin, and each page numbered.
namespace PDFExport {

using Options = PDFExportOptions;
using Bytes = std::vector<std::uint8_t>;

class Failure : public UserError {
  public:
    using UserError::UserError;
};

inline constexpr const char* mathJaxMissing = "MathJax is missing from the app.";
inline constexpr const char* notMade = "The PDF couldn't be made.";

// MathJax 3's TeX-to-SVG script, set once at start-up; nothing means missing.
extern std::optional<std::filesystem::path> mathJaxURL;

struct Result {
    Bytes bytes;
    std::optional<std::u16string> failure;
};

// The export. `directory` is the document's folder, against which relative
// pictures resolve. `done` is called once on the main thread. The work folder
// ("quivane-pdf-" and a UUID, 0700) is gone when `done` is called.
void pdf(const std::u16string& html, const std::optional<std::u16string>& directory, const Options& options,
         std::function<void(Result)> done, HtmlToPdf* printer = nullptr);

// The same, waiting in a local event loop; throws Failure.
Bytes pdfWaiting(const std::u16string& html, const std::optional<std::u16string>& directory,
                 const Options& options, HtmlToPdf* printer = nullptr);

// The print style element, with the font rule last when a font is given.
std::u16string css(const Options& options);

// The page with HTMLExport's MathJax script element replaced by the script
// itself. Throws Failure when the page needs MathJax and there is none.
std::u16string bundlingMathJax(const std::u16string& html);

// A4, or Letter where the user's region prints on it, portrait, the margin
// (below 0 as 0) on every side, in points.
QPageLayout pageLayout(int margin);

// Each page's number in a box 80 by 14 points, centred, above the page's
// foot; the bytes unchanged when Poppler can't read or write them.
Bytes numberPages(const Bytes& pdf, int margin);

} // namespace PDFExport
} // namespace quivane
