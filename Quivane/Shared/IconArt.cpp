/*
 * Paints the icon from vector shapes on a grid of 100 by 100 units, without any image file. Both
 * public functions run the same two steps: colours turns an id and a variant into three colours,
 * and draw paints a tile, a page and a quill with them. The icons therefore differ in colour only,
 * never in shape.
 */
#include "Quivane/Shared/IconArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quivane::IconArt {

namespace {

// top and bottom are the ends of the tile's gradient; ink paints the quill and the text lines and,
// made faint, the page.
struct Colours {
    QColor top;
    QColor bottom;
    QColor ink;
};

Colours colours(std::u16string_view id, bool dark) {
    struct Entry {
        std::u16string_view id;
        const char* light[3];
        const char* dark[3];
    };
    // Each triple is in the order top, bottom, ink, which the lookup below relies on by index.
    static const Entry table[] = {
        {u"midnight", {"#3b4a8c", "#1d2550", "#f4f1e6"}, {"#141a38", "#05070f", "#c9d3ff"}},
        {u"paper", {"#fbf8ef", "#e8e0c8", "#3a3326"}, {"#5c5648", "#2f2b22", "#f2ead6"}},
        {u"org", {"#77aa99", "#3e6e5e", "#ffffff"}, {"#2f5247", "#142820", "#bfe8da"}},
        {u"sunset", {"#ffb26b", "#d9485f", "#fff6e8"}, {"#a3462e", "#3d1020", "#ffd2a6"}},
        {u"forest", {"#5f9e54", "#24532a", "#f0f7e8"}, {"#22401f", "#0b1a0c", "#a9d99b"}},
        {u"mono", {"#f2f2f2", "#c8c8c8", "#1a1a1a"}, {"#3a3a3a", "#101010", "#f0f0f0"}},
        {u"rainbow", {"#ff6f91", "#6f8cff", "#ffffff"}, {"#8c2f4b", "#2a3a8c", "#ffe8f0"}},
        {u"outline", {"#ffffff", "#f0f0f0", "#2d6cdf"}, {"#1e1e1e", "#121212", "#6fa0ff"}},
        {u"terminal", {"#2b2b2b", "#111111", "#48e06f"}, {"#0c0c0c", "#000000", "#33ff66"}},
        {u"unicorn", {"#c9a7ff", "#7d5cff", "#ffffff"}, {"#4b3691", "#1f1440", "#e7dbff"}},
        {u"unicorn-night", {"#5b3f9e", "#22154a", "#ffd9f5"}, {"#2a1b4d", "#0c0618", "#ff9ee6"}},
        {u"unicorn-pastel", {"#ffd6ec", "#c7e3ff", "#6b4f9e"}, {"#7a5a80", "#4a5f7a", "#ffe6f4"}},
    };
    for (const Entry& entry : table) {
        if (entry.id == id) {
            const char* const* c = dark ? entry.dark : entry.light;
            return {QColor(QLatin1String(c[0])), QColor(QLatin1String(c[1])), QColor(QLatin1String(c[2]))};
        }
    }
    // An id that matches no entry exactly, letter case included, ends here.
    return dark ? Colours{QColor(0x2d, 0x4a, 0x6e), QColor(0x10, 0x1c, 0x2c), QColor(0xe8, 0xf0, 0xff)}
                : Colours{QColor(0x5a, 0x9b, 0xe0), QColor(0x25, 0x5d, 0xa8), QColor(0xff, 0xff, 0xff)};
}

QImage draw(const Colours& c, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the margin and the tile's rounded corners are never
    // painted over.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 100.0 keeps the fraction. At size 48 the factor is 0.48, and the tile's edges at
    // 6 and 94 fall on 2.88 and 45.12.
    p.scale(size / 100.0, size / 100.0);
    // The tile.
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, c.top);
    fill.setColorAt(1, c.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(6, 6, 88, 88), 20, 20);
    // A page with three lines of text, headings first.
    QColor page = c.ink;
    // Changes a copy, so c.ink stays opaque for the lines and the quill.
    page.setAlphaF(0.22);
    p.setBrush(page);
    p.drawRoundedRect(QRectF(22, 20, 44, 60), 5, 5);
    p.setPen(QPen(c.ink, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(29, 34), QPointF(52, 34));
    p.drawLine(QPointF(33, 46), QPointF(56, 46));
    p.drawLine(QPointF(33, 58), QPointF(48, 58));
    // The quill across it.
    QPainterPath quill;
    // One curve runs up to the tip at (82, 18), the second comes back beside it, and closing the
    // path joins the two lower ends.
    quill.moveTo(36, 80);
    quill.cubicTo(48, 58, 66, 34, 82, 18);
    quill.cubicTo(80, 40, 66, 62, 40, 76);
    quill.closeSubpath();
    // Without this the pen of the text lines would outline the quill and thicken it.
    p.setPen(Qt::NoPen);
    p.setBrush(c.ink);
    p.drawPath(quill);
    // The shaft lies on the ink-coloured quill, so it takes the tile's lower colour to stand out.
    p.setPen(QPen(c.bottom, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 75), QPointF(76, 26));
    return image;
}

} // namespace

QImage appIcon(int size) {
    return draw(colours(u"", false), size);
}

QImage alternate(std::u16string_view id, bool dark, int size) {
    return draw(colours(id, dark), size);
}

} // namespace quivane::IconArt
