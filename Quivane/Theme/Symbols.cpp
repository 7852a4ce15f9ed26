#include "Quivane/Theme/Symbols.h"

#include <map>

#include <QPainter>
#include <QSvgRenderer>

namespace quivane::Symbols {

namespace {

// Drawn on a 24-unit grid in black; the colour comes from tinting.
const std::map<QString, QByteArray>& drawings() {
    static const std::map<QString, QByteArray> table = {
        {QStringLiteral("calendar"),
         "<rect x='3' y='5' width='18' height='16' rx='3' fill='none' stroke='#000' stroke-width='2'/>"
         "<rect x='3' y='5' width='18' height='5' rx='2' fill='#000'/>"
         "<rect x='7' y='2' width='2' height='5' fill='#000'/><rect x='15' y='2' width='2' height='5' "
         "fill='#000'/>"},
        {QStringLiteral("clock"),
         "<circle cx='12' cy='12' r='9' fill='none' stroke='#000' stroke-width='2'/>"
         "<path d='M12 7v5.5l3.5 2' fill='none' stroke='#000' stroke-width='2' stroke-linecap='round'/>"},
        {QStringLiteral("flag.fill"),
         "<path d='M5 21V3h2v1.5c3-1.5 5 1 8 0s4-1 4-1v10s-1 0-4 1-5-1.5-8 0V21z' fill='#000'/>"},
        {QStringLiteral("repeat"),
         "<path d='M4 11V9a3 3 0 0 1 3-3h11M15 3l3 3-3 3M20 13v2a3 3 0 0 1-3 3H6M9 21l-3-3 3-3' fill='none' "
         "stroke='#000' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>"},
        {QStringLiteral("circle"),
         "<circle cx='12' cy='12' r='8' fill='none' stroke='#000' stroke-width='2'/>"},
        {QStringLiteral("circle.fill"), "<circle cx='12' cy='12' r='9' fill='#000'/>"},
        // Filled circles with the mark cut out (even-odd), so tinting keeps the hole.
        {QStringLiteral("checkmark.circle.fill"),
         "<path fill-rule='evenodd' fill='#000' d='M12 2a10 10 0 1 0 0.001 0z "
         "M6.3 12.4l1.6-1.6 2.6 2.6 5.6-5.6 1.6 1.6-7.2 7.2z'/>"},
        {QStringLiteral("exclamationmark.circle.fill"),
         "<path fill-rule='evenodd' fill='#000' d='M12 2a10 10 0 1 0 0.001 0z "
         "M10.8 6h2.4v8.2h-2.4z M10.7 16h2.6v2.6h-2.6z'/>"},
        {QStringLiteral("plus"),
         "<path d='M12 4v16M4 12h16' stroke='#000' stroke-width='2.5' stroke-linecap='round'/>"},
        {QStringLiteral("chevron.left"),
         "<path d='M15 4l-8 8 8 8' fill='none' stroke='#000' stroke-width='2.5' stroke-linecap='round' "
         "stroke-linejoin='round'/>"},
        {QStringLiteral("chevron.right"),
         "<path d='M9 4l8 8-8 8' fill='none' stroke='#000' stroke-width='2.5' stroke-linecap='round' "
         "stroke-linejoin='round'/>"},
        {QStringLiteral("folder"),
         "<path d='M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z' "
         "fill='none' stroke='#000' stroke-width='2'/>"},
        {QStringLiteral("arrow.triangle.branch"),
         "<path d='M6 21V10a4 4 0 0 1 4-4h8M15 3l3 3-3 3M6 13a6 6 0 0 0 6 6h2' fill='none' stroke='#000' "
         "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>"},
    };
    return table;
}

} // namespace

bool has(const QString& name) {
    return drawings().contains(name);
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal ratio) {
    const auto it = drawings().find(name);
    if (it == drawings().end() || size <= 0) return {};
    const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + it->second + "</svg>";
    QSvgRenderer renderer(svg);
    const int pixels = qMax(1, qRound(size * ratio));
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace quivane::Symbols
