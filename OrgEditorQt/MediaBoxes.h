#pragma once

#include <memory>

#include <QImage>

#include "OrgPresentation/Display/LatexPreview.h"

namespace quivane {

// The picture of an image line, drawn over the line or, on the caret's
// line, under it; its size in points.
struct InlineImageBox {
    QImage image;
    double width = 0;
    double height = 0;
    bool below = false;
};

// A typeset formula drawn over its collapsed (inline) or transparent
// (environment) source.
struct LatexBox {
    std::shared_ptr<const LatexPreview::Rendering> rendering;
    QImage image; // over the rendering's pixels, which it shares
    bool environment = false;

    LatexBox(std::shared_ptr<const LatexPreview::Rendering> r, bool env);
};

} // namespace quivane
