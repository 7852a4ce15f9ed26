#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace quivane::Symbols {

// The bundled symbol drawings, by name: "calendar", "clock", "flag.fill",
// "repeat", "circle", "circle.fill", "checkmark.circle.fill",
// "exclamationmark.circle.fill", "plus", "chevron.left", "chevron.right",
// "folder", "arrow.triangle.branch". A square picture of the symbol in one
// colour, drawn for the device pixel ratio; empty for an unknown name.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1);
bool has(const QString& name);

} // namespace quivane::Symbols
