#include "QuivaneWidgets/WidgetPainter.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QTextLayout>

namespace quivane::WidgetPainter {

namespace {

QColor qcolor(const RGBA& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

QString qtext(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

// Sizes on the scale of a 13-point body text.
QFont font(TextStyle style) {
    QFont f = QGuiApplication::font();
    const auto set = [&](double pixels, QFont::Weight weight) {
        f.setPixelSize(static_cast<int>(pixels));
        f.setWeight(weight);
    };
    switch (style) {
    case TextStyle::caption:
        set(11, QFont::Normal);
        break;
    case TextStyle::captionSemibold:
        set(11, QFont::DemiBold);
        break;
    case TextStyle::caption2:
        set(10, QFont::Normal);
        break;
    case TextStyle::caption2Medium:
        set(10, QFont::Medium);
        break;
    case TextStyle::caption2Semibold:
        set(10, QFont::DemiBold);
        break;
    case TextStyle::subheadlineSemibold:
        set(12, QFont::DemiBold);
        break;
    case TextStyle::headline:
        set(14, QFont::DemiBold);
        break;
    case TextStyle::body:
        set(13, QFont::Normal);
        break;
    case TextStyle::title2Semibold:
        set(18, QFont::DemiBold);
        break;
    case TextStyle::badge:
        set(9, QFont::Bold);
        break;
    }
    return f;
}

double lineHeight(TextStyle style) {
    return QFontMetricsF(font(style)).height();
}

double textWidth(const StyledText& t) {
    return QFontMetricsF(font(t.style)).horizontalAdvance(qtext(t.text));
}

// Lays the text out in `width`, at most `maxLines` lines (0: any), the last
// one elided; draws it when `draw` and returns the height taken.
double drawText(QPainter* p, const StyledText& t, QPointF at, double width,
                Qt::Alignment align = Qt::AlignLeft) {
    const QFont f = font(t.style);
    const QFontMetricsF metrics(f);
    const QString text = qtext(t.text);
    if (t.maxLines == 1) {
        const QString line = metrics.elidedText(text, Qt::ElideRight, width);
        if (p) {
            p->setFont(f);
            p->setPen(qcolor(t.color));
            p->drawText(QRectF(at.x(), at.y(), width, metrics.height()),
                        int(align | Qt::AlignTop) | Qt::TextSingleLine, line);
        }
        return metrics.height();
    }
    QTextLayout layout(text, f);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    std::vector<std::pair<int, int>> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines.emplace_back(line.textStart(), line.textLength());
        y += line.height();
    }
    layout.endLayout();
    const int limit = t.maxLines > 0 ? t.maxLines : static_cast<int>(lines.size());
    double height = 0;
    if (p) {
        p->setFont(f);
        p->setPen(qcolor(t.color));
    }
    for (int i = 0; i < std::min<int>(limit, static_cast<int>(lines.size())); ++i) {
        QString piece = text.mid(lines[static_cast<size_t>(i)].first, lines[static_cast<size_t>(i)].second);
        if (i == limit - 1 && i + 1 < static_cast<int>(lines.size()))
            piece = metrics.elidedText(text.mid(lines[static_cast<size_t>(i)].first), Qt::ElideRight, width);
        if (p)
            p->drawText(QRectF(at.x(), at.y() + height, width, metrics.height()),
                        int(align | Qt::AlignTop) | Qt::TextSingleLine, piece.trimmed());
        height += metrics.height();
    }
    return std::max(height, lines.empty() ? metrics.height() : 0.0);
}

double rowHeight(const RowView& row, double width) {
    if (row.compact) return drawText(nullptr, row.gutter, {}, width) + lineHeight(TextStyle::caption);
    return std::max({lineHeight(TextStyle::caption2Medium), lineHeight(TextStyle::caption), 14.0});
}

void drawRow(QPainter& p, const RowView& row, QPointF at, double width) {
    if (row.compact) {
        const double h = drawText(&p, row.gutter, at, width);
        drawText(&p, row.title, {at.x(), at.y() + h}, width);
        return;
    }
    const double height = rowHeight(row, width);
    const auto middle = [&](double h) { return at.y() + (height - h) / 2; };
    double x = at.x();
    const double spacing = 6;
    drawText(&p, row.gutter, {x, middle(lineHeight(row.gutter.style))}, 72);
    x += 72 + spacing;
    if (row.todo) {
        const double w = textWidth(*row.todo) + 8, h = lineHeight(TextStyle::badge) + 2;
        QRectF chip(x, middle(h), w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(WidgetColors::withOpacity(row.todo->color, 0.14)));
        p.drawRoundedRect(chip, h / 2, h / 2);
        drawText(&p, *row.todo, {x + 4, middle(h) + 1}, w - 8);
        x += w + spacing;
    }
    if (row.priority) {
        QRectF ring(x, middle(14), 14, 14);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(qcolor(row.priority->color), 1));
        p.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
        StyledText t = *row.priority;
        drawText(&p, t, {x, middle(lineHeight(TextStyle::badge))}, 14, Qt::AlignHCenter);
        x += 14 + spacing;
    }
    const double dot = 6;
    const double titleWidth = std::max(0.0, at.x() + width - dot - spacing - x);
    drawText(&p, row.title, {x, middle(lineHeight(row.title.style))}, titleWidth);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(row.categoryColor));
    p.drawEllipse(QRectF(at.x() + width - dot, middle(dot), dot, dot));
}

void drawCells(QPainter& p, const HabitRowView& habit, QPointF at) {
    double x = at.x();
    for (const CellView& c : habit.cells) {
        const QRectF cell(x, at.y(), habit.cellWidth, habit.cellHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(c.fill));
        p.drawRoundedRect(cell, 1.5, 1.5);
        if (c.dot) {
            const double d = 0.6 * std::min(habit.cellWidth, habit.cellHeight);
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.9f));
            p.drawEllipse(QRectF(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d));
        } else if (c.border) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(qcolor(habit.borderColor), 1));
            p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
        }
        x += habit.cellWidth + 1;
    }
}

double stripWidth(const HabitRowView& habit) {
    return habit.cells.empty() ? 0 : habit.cells.size() * (habit.cellWidth + 1) - 1;
}

double itemHeight(const ViewItem& item, double width) {
    switch (item.kind) {
    case ViewItem::Kind::text:
        return drawText(nullptr, item.text, {}, width);
    case ViewItem::Kind::divider:
        return 1;
    case ViewItem::Kind::row:
        return rowHeight(item.row, width);
    case ViewItem::Kind::habit:
        return item.habit.compact ? lineHeight(TextStyle::caption) + 2 + item.habit.cellHeight
                                  : std::max(lineHeight(TextStyle::caption), item.habit.cellHeight);
    }
    return 0;
}

void drawItem(QPainter& p, const ViewItem& item, QPointF at, double width, Qt::Alignment align) {
    switch (item.kind) {
    case ViewItem::Kind::text:
        drawText(&p, item.text, at, width, align);
        break;
    case ViewItem::Kind::divider:
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(item.dividerColor));
        p.drawRect(QRectF(at.x(), at.y(), width, 1));
        break;
    case ViewItem::Kind::row:
        drawRow(p, item.row, at, width);
        break;
    case ViewItem::Kind::habit: {
        const HabitRowView& h = item.habit;
        const double strip = stripWidth(h);
        if (h.compact) {
            drawText(&p, h.title, at, width);
            drawCells(p, h, {at.x(), at.y() + lineHeight(TextStyle::caption) + 2});
        } else {
            const double height = itemHeight(item, width);
            drawText(&p, h.title, {at.x(), at.y() + (height - lineHeight(TextStyle::caption)) / 2},
                     std::max(0.0, width - strip - 8));
            drawCells(p, h, {at.x() + width - strip, at.y() + (height - h.cellHeight) / 2});
        }
        break;
    }
    }
}

} // namespace

QSizeF size(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return {170, 170};
    case WidgetFamily::medium:
        return {364, 170};
    case WidgetFamily::large:
        return {364, 382};
    case WidgetFamily::inlineAccessory:
        return {260, 24};
    case WidgetFamily::circular:
        return {76, 76};
    }
    return {170, 170};
}

std::vector<Target> paint(QPainter& p, const WidgetView& view, WidgetFamily family, const QRectF& bounds,
                          bool rounded) {
    std::vector<Target> targets;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(view.background));
    if (family == WidgetFamily::circular && rounded)
        p.drawEllipse(bounds);
    else if (rounded && family != WidgetFamily::inlineAccessory)
        p.drawRoundedRect(bounds, 20, 20);
    else
        p.drawRect(bounds);
    if (view.plate) {
        p.setBrush(qcolor(*view.plate));
        p.drawEllipse(bounds.adjusted(2, 2, -2, -2));
    }
    const double pad = family == WidgetFamily::inlineAccessory ? 4
                       : family == WidgetFamily::circular      ? 6
                                                               : 14;
    const QRectF inner = bounds.adjusted(pad, pad, -pad, -pad);
    p.setClipRect(bounds);
    if (view.message) {
        const double h = drawText(nullptr, *view.message, {}, inner.width(), Qt::AlignHCenter);
        drawText(&p, *view.message, {inner.x(), inner.center().y() - h / 2}, inner.width(), Qt::AlignHCenter);
        p.restore();
        return targets;
    }
    double total = 0;
    if (view.centred) {
        for (const ViewItem& item : view.items)
            total += itemHeight(item, inner.width()) + view.spacing;
        total -= view.spacing;
    }
    double y = view.centred ? inner.center().y() - total / 2 : inner.y();
    if (view.header) {
        const ViewHeader& h = *view.header;
        double right = inner.right();
        double height = lineHeight(h.leading.style);
        const double baseline = QFontMetricsF(font(h.leading.style)).ascent();
        for (auto it = h.trailing.rbegin(); it != h.trailing.rend(); ++it) {
            const double w = textWidth(*it) + 1;
            const double top = y + baseline - QFontMetricsF(font(it->style)).ascent();
            drawText(&p, *it, {right - w, top}, w, Qt::AlignRight);
            right -= w + 6;
            height = std::max(height, top - y + lineHeight(it->style));
        }
        drawText(&p, h.leading, {inner.x(), y}, std::max(0.0, right - inner.x()));
        y += height + view.spacing;
    }
    for (const ViewItem& item : view.items) {
        const double h = itemHeight(item, inner.width());
        drawItem(p, item, {inner.x(), y}, inner.width(), view.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        if (item.url) targets.push_back({QRectF(inner.x(), y, inner.width(), h), qtext(*item.url)});
        y += h + view.spacing;
    }
    p.restore();
    return targets;
}

QImage render(const WidgetView& view, WidgetFamily family, qreal scale) {
    const QSizeF points = size(family);
    QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, view, family, QRectF(QPointF(0, 0), points), true);
    return image;
}

} // namespace quivane::WidgetPainter
