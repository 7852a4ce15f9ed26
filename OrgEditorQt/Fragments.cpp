#include "OrgEditorQt/Fragments.h"

#include <algorithm>

#include <QTextLine>

namespace quivane::Fragments {

FragmentKind choose(bool folded, bool startsShaded, bool hasImage, bool hasLatex, bool hasEntity) {
    if (folded) return FragmentKind::foldedHeading;
    if (startsShaded) return FragmentKind::shaded;
    if (hasImage) return FragmentKind::image;
    if (hasLatex) return FragmentKind::latex;
    if (hasEntity) return FragmentKind::entity;
    return FragmentKind::plain;
}

QRectF band(const ViewLayout::Block& block, double containerWidth, double padding) {
    double height = block.height;
    int count = block.layout.lineCount();
    if (count > 0) {
        QTextLine last = block.layout.lineAt(count - 1);
        height = last.y() + last.height();
    }
    return QRectF(-padding, 0, containerWidth + 2 * padding, height);
}

namespace {

void paintSelection(QPainter& painter, ViewLayout::Block& block, const PaintContext& c, bool fullHeight,
                    double bandHeight) {
    std::int64_t s = std::max(c.selection.start, block.start);
    // The line feed after the line counts: selecting it paints to the edge.
    std::int64_t e = std::min(c.selection.end, block.start + block.length + 1);
    if (c.selection.empty() || s >= e) return;
    for (int i = 0; i < block.layout.lineCount(); ++i) {
        QTextLine tl = block.layout.lineAt(i);
        std::int64_t ls = block.start + tl.textStart();
        std::int64_t le = ls + tl.textLength();
        bool lastLine = i + 1 == block.layout.lineCount();
        if (e <= ls || (s >= le && !(lastLine && s == le && e > le))) continue;
        double x1 = tl.cursorToX(static_cast<int>(std::max(s, ls) - block.start));
        double x2 = e > le ? c.containerWidth : tl.cursorToX(static_cast<int>(std::min(e, le) - block.start));
        if (x2 <= x1) continue;
        QRectF r(x1, tl.y(), x2 - x1, tl.height());
        if (fullHeight) r = QRectF(x1, 0, x2 - x1, bandHeight);
        painter.fillRect(r.translated(c.origin), c.selectionColor);
    }
}

void paintExtras(QPainter& painter, ViewLayout::Block& block, const PaintContext& c) {
    for (const auto& extra : block.extras) {
        auto pos = static_cast<int>(extra.offset - block.start);
        QTextLine tl = block.layout.lineForTextPosition(pos);
        if (!tl.isValid()) continue;
        painter.setFont(extra.format.font());
        painter.setPen(c.textColor);
        painter.drawText(QPointF(tl.cursorToX(pos), tl.y() + tl.ascent()) + c.origin, extra.text);
    }
}

} // namespace

void paint(QPainter& painter, ViewLayout::Block& block, FragmentKind kind, const PaintContext& c) {
    if (kind == FragmentKind::shaded) {
        QRectF b = band(block, c.containerWidth, c.padding);
        if (c.bandColor.alpha() > 0) painter.fillRect(b.translated(c.origin), c.bandColor);
        paintSelection(painter, block, c, block.layout.lineCount() == 1, b.height());
    } else {
        paintSelection(painter, block, c, false, 0);
    }
    painter.setPen(c.textColor);
    block.layout.draw(&painter, c.origin);
    if (kind == FragmentKind::foldedHeading || kind == FragmentKind::entity || kind == FragmentKind::latex)
        paintExtras(painter, block, c);
    if (kind == FragmentKind::foldedHeading && block.layout.lineCount() > 0) {
        QTextLine first = block.layout.lineAt(0);
        painter.setFont(c.ellipsisFont);
        painter.setPen(c.ellipsisColor);
        painter.drawText(QPointF(first.x() + first.naturalTextWidth(), first.y() + first.ascent()) + c.origin,
                         QStringLiteral(" \u2026"));
    }
}

} // namespace quivane::Fragments
