#pragma once

#include <cstdint>

#include <QColor>
#include <QPainter>
#include <QPointF>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgEditorQt/ViewLayout.h"

namespace quivane {

// How one line of the text is drawn beyond plain text.
enum class FragmentKind {
    plain,
    foldedHeading, // an ellipsis after the heading
    shaded,        // a band behind a block line, with its own selection highlight
    image,         // an inline image over or under the line
    latex,         // typeset formulas over their hidden source
    entity,        // replacement strings over entities
};

namespace Fragments {

// The first rule that fits: a folded heading, a line starting inside a
// shaded block, then by the attributes the line carries.
FragmentKind choose(bool folded, bool startsShaded, bool hasImage, bool hasLatex, bool hasEntity);

// What drawing one line needs besides its layout.
struct PaintContext {
    QPointF origin;          // viewport position of the layout's (0, 0) for this line
    double containerWidth;   // the layout width
    double padding;          // the container's padding on each side
    TextRange selection;     // in text offsets
    QColor selectionColor;
    QColor bandColor;        // transparent: no band
    QColor textColor;        // for entity replacements
    QColor ellipsisColor;
    QFont ellipsisFont;
};

// The band of a shaded line in layout coordinates: the whole container wide,
// from the line's top to the bottom of its last line.
QRectF band(const ViewLayout::Block& block, double containerWidth, double padding);

// Paints one line: band, selection, text, then extras by kind.
void paint(QPainter& painter, ViewLayout::Block& block, FragmentKind kind, const PaintContext& context);

} // namespace Fragments
} // namespace quivane
