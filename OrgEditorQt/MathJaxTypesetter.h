#pragma once

#include <memory>
#include <string>

#include "OrgPresentation/Display/LatexPreview.h"

namespace quivane {

// Formulas typeset by MathJax (TeX input, SVG output, its light DOM) in
// JavaScriptCore, one machine on a worker thread of its own, and painted
// with Qt SVG. The components load only from the MathJax folder given.
class MathJaxTypesetter : public LatexPreview::MathTypesetter {
  public:
    explicit MathJaxTypesetter(std::string folder);
    ~MathJaxTypesetter() override;

    std::optional<Typeset> typeset(std::u16string_view latex, bool display, double fontSize,
                                   const RGBA& color) override;
    std::optional<LatexPreview::Bitmap> paint(const Typeset& typeset, int pixelWidth,
                                              int pixelHeight) override;

    // The folder the build unpacked MathJax's components into; empty when absent.
    static std::string bundledFolder();
    // Installs a MathJax typesetter for previews when the components are there.
    static void installBundled();

    // Reads width, height and vertical-align (in ex) of an <svg> element.
    static std::optional<Typeset> measure(std::string svg, double fontSize);

  private:
    struct Machine;
    std::unique_ptr<Machine> machine_;
};

} // namespace quivane
