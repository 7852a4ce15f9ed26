#include "OrgEditorQt/Fragments.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTextLine>
#include <QTextOption>

namespace quivane {

LatexBox::LatexBox(std::shared_ptr<const LatexPreview::Rendering> r, bool env)
    : rendering(std::move(r)), environment(env) {
    if (rendering && rendering->image) {
        const auto& b = *rendering->image;
        image = QImage(b.pixels.data(), b.width, b.height, b.width * 4, QImage::Format_RGBA8888_Premultiplied);
    }
}

} // namespace quivane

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
    // The line feed after the line counts: selecting it paints to the edge,
    // as a selection that goes on past a row does (into a long line's next
    // piece too); only the line's last row paints the line feed alone.
    std::int64_t e = std::min(c.selection.end, block.start + block.length + 1);
    if (c.selection.empty() || s >= e) return;
    for (int i = 0; i < block.layout.lineCount(); ++i) {
        QTextLine tl = block.layout.lineAt(i);
        std::int64_t ls = block.start + tl.textStart();
        std::int64_t le = ls + tl.textLength();
        bool lastLine = i + 1 == block.layout.lineCount() && block.endsLine;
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

// The picture 2 points below the line's top, or 2 points under its bottom
// when it is drawn under the caret's line.
void paintImage(QPainter& painter, ViewLayout::Block& block, const PaintContext& c) {
    const InlineImageBox& box = *block.image;
    if (box.image.isNull() || box.width <= 0 || box.height <= 0 || block.layout.lineCount() == 0) return;
    QTextLine first = block.layout.lineAt(0);
    QTextLine last = block.layout.lineAt(block.layout.lineCount() - 1);
    double y = box.below ? last.y() + last.height() + 2 : first.y() + 2;
    QRectF target(first.x(), y, box.width, box.height);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target.translated(c.origin), box.image);
    painter.restore();
}

// Each formula at its source's place: an environment from 2 points below the
// line's top, inline math with its baseline on the text's, never above the line.
void paintFormulas(QPainter& painter, ViewLayout::Block& block, const PaintContext& c) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& [offset, box] : block.formulas) {
        if (!box || box->image.isNull() || !box->rendering) continue;
        const auto& r = *box->rendering;
        auto pos = static_cast<int>(std::clamp<std::int64_t>(offset - block.start, 0, block.length));
        QTextLine tl = block.layout.lineForTextPosition(pos);
        if (!tl.isValid()) continue;
        QRectF target;
        if (box->environment)
            target = QRectF(tl.x(), tl.y() + 2, r.width, r.height);
        else
            target = QRectF(tl.cursorToX(pos), std::max(tl.y(), tl.y() + tl.ascent() - r.ascent), r.width, r.height);
        painter.drawImage(target.translated(c.origin), box->image);
    }
    painter.restore();
}

// The " …" after a folded heading, shaped once for its font: a page of the
// folded overview draws it on every line, and shaping it afresh each time
// was a good part of the page's paint. Dropped with the application, whose
// fonts it holds.
struct Ellipsis {
    QFont font;
    QTextLayout layout;
};

Ellipsis*& ellipsisHolder() {
    static Ellipsis* held = nullptr;
    return held;
}

const QTextLayout& ellipsis(const QFont& font) {
    Ellipsis*& held = ellipsisHolder();
    if (!held) {
        held = new Ellipsis;
        qAddPostRoutine([] {
            delete ellipsisHolder();
            ellipsisHolder() = nullptr;
        });
    }
    if (held->layout.lineCount() == 0 || held->font != font) {
        held->font = font;
        held->layout.clearLayout();
        held->layout.setText(QStringLiteral(" \u2026"));
        held->layout.setFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        held->layout.setTextOption(option);
        held->layout.beginLayout();
        held->layout.createLine();
        held->layout.endLayout();
    }
    return held->layout;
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
    if (kind == FragmentKind::image && block.image) paintImage(painter, block, c);
    if (kind == FragmentKind::latex || (kind == FragmentKind::image && !block.formulas.empty()))
        paintFormulas(painter, block, c);
    if (kind == FragmentKind::foldedHeading && block.layout.lineCount() > 0 && block.startsLine) {
        QTextLine first = block.layout.lineAt(0);
        const QTextLayout& dots = ellipsis(c.ellipsisFont);
        painter.setPen(c.ellipsisColor);
        // On the heading's baseline, as text drawn at that point would be.
        dots.draw(&painter, QPointF(first.x() + first.naturalTextWidth(),
                                    first.y() + first.ascent() - dots.lineAt(0).ascent()) +
                                c.origin);
    }
}

} // namespace quivane::Fragments
