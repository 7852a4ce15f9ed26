#pragma once

#include <vector>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "QuivaneWidgets/WidgetView.h"

namespace quivane {

// Draws a widget view; the texts are plain text whatever they hold.
namespace WidgetPainter {

struct Target {
    QRectF rect;
    QString url;
};

// The size of a family in points.
QSizeF size(WidgetFamily family);
// Paints the view into `bounds` and returns the rows that link somewhere of
// their own. `rounded`: the widget's corners are cut (for a PNG); a window
// is filled to its edges.
std::vector<Target> paint(QPainter& painter, const WidgetView& view, WidgetFamily family,
                          const QRectF& bounds, bool rounded);
// The view alone on a transparent image of the family's size.
QImage render(const WidgetView& view, WidgetFamily family, qreal scale = 2);

} // namespace WidgetPainter

} // namespace quivane
