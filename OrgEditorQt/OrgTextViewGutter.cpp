/*
 * Numbers the lines beside the text. updateGutter turns the line count into a width and has the
 * text laid out again when the inset changes. During a repaint, gutterRows works out which rows
 * the dirty rectangle meets and what each displays, and paintGutter compares them with the rows of
 * the kept picture to redraw nothing, the changed bands or the whole strip. paintGutterRows draws
 * the labels from a cache shared by both ways of painting. Rows stay in viewport coordinates
 * throughout, so a painter on the picture is shifted up by the dirty top.
 */
#include "OrgEditorQt/OrgTextView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "OrgEditorQt/OrgEditor.h"

// The view's gutter: the line numbers beside the text (absolute, relative
// or visual), their width and font, and the rows they are painted in.

namespace quivane {

void OrgTextView::setShowsLineNumbers(bool show) {
    if (show == showsLineNumbers_) return;
    showsLineNumbers_ = show;
    updateGutter();
}

void OrgTextView::setLineNumbersType(LineNumbersType type) {
    if (type == lineNumbersType_) return;
    // The gutter's width depends on the line count and the font, not on the type, so a repaint is
    // enough.
    lineNumbersType_ = type;
    viewport()->update();
}

void OrgTextView::setTextWidth(double width) {
    width = std::max(width, 0.0);
    if (width == textWidth_) return;
    textWidth_ = width;
    updateGutter();
}

void OrgTextView::setBlockCursor(bool block) {
    if (block == blockCursor_) return;
    blockCursor_ = block;
    viewport()->update();
}

void OrgTextView::setLineNumberFont(const QFont& font) {
    lineNumberFont_ = font;
    // The cached labels were shaped with the old font.
    gutterLabels_.clear();
    updateGutter();
}

// Room for the digits of the highest line number, at least two, plus 16 for margins: 1234 lines
// with a 7.2 wide zero give ceil(4 * 7.2 + 16) = 45. An empty count yields no digits and is raised
// to two as well, so going from 9 to 10 lines does not shift the text.
double OrgTextView::gutterWidth(std::int64_t lines) const {
    if (!showsLineNumbers_) return 0;
    int digits = 0;
    for (std::int64_t v = lines; v > 0; v /= 10) ++digits;
    digits = std::max(digits, 2);
    double w = QFontMetricsF(lineNumberFont_).horizontalAdvance(QLatin1Char('0'));
    return std::ceil(digits * w + 16);
}

void OrgTextView::updateGutter() {
    const double gutter = gutterWidth(editor_.editorText().lines().count());
    const double inset = insetFor(gutter);
    gutter_ = gutter;
    // Laying out again is costly, so it happens only when the inset really moves, for instance
    // when the count passes from 99 to 100 and a digit is added.
    if (inset != inset_) {
        inset_ = inset;
        updateLayoutWidth();
        viewport()->update();
    }
}

void OrgTextView::redrawGutter() {
    if (!showsLineNumbers_) return;
    ++gutterRepaints_;
    viewport()->update(QRect(0, 0, static_cast<int>(std::ceil(inset_)), viewport()->height()));
}

std::vector<OrgTextView::GutterRow> OrgTextView::gutterRows(const QRect& dirty) {
    std::vector<GutterRow> rows;
    const auto& lines = editor_.editorText().lines();
    // The caret may lie past the end of the text, so it is clamped before its line is looked up.
    std::int64_t caret = std::min<std::int64_t>(caret_, editor_.editorText().length());
    std::int64_t caretLine = lines.line(caret);
    double top = textTop();
    // Layout y is viewport y less textTop; a dirty rectangle starting above the text begins at
    // layout y 0.
    std::int64_t first = layout_->lineAt(std::max(0.0, dirty.top() - top));
    for (std::int64_t l = first; l <= layout_->lineCount(); l = layout_->nextVisible(l)) {
        if (top + layout_->top(l) > dirty.bottom()) break;
        if (layout_->isHidden(l)) continue;
        // A long line's pieces that show; its number goes by its first row.
        const auto placed = layout_->blocksIn(l, QRectF(-1e9, dirty.top() - top, 2e9, dirty.height()));
        for (const ViewLayout::Placed& p : placed) {
            ViewLayout::Block& b = *p.block;
            double y = top + p.origin.y();
            int count = b.layout.lineCount();
            // A block without laid-out rows still gets a number, placed over the block's own
            // height.
            if (count == 0) {
                if (b.startsLine) rows.push_back({y, b.height, l, l, l == caretLine});
                continue;
            }
            // Outside visual mode a logical line has one number, so its later blocks are passed
            // over and only the first row of its first block counts.
            if (lineNumbersType_ != LineNumbersType::visual && !b.startsLine) continue;
            int considered = lineNumbersType_ == LineNumbersType::visual ? count : 1;
            for (int i = 0; i < considered; ++i) {
                QTextLine tl = b.layout.lineAt(i);
                bool current = l == caretLine;
                if (lineNumbersType_ == LineNumbersType::visual) {
                    std::int64_t s = b.start + tl.textStart(), e = s + tl.textLength();
                    // A caret on a wrap boundary belongs to the row it starts: with rows [0,40)
                    // and [40,70), offset 40 marks the second. Offset 70 lies in neither, so the
                    // last row of the line's last block claims it.
                    current = (s <= caret && caret < e) || (caret == e && i + 1 == count && b.endsLine);
                }
                rows.push_back({y + tl.y(), tl.height(), l, l, current});
            }
        }
    }
    // With no current row among those gathered, this is rows.size(), which the next line tests.
    auto currentIndex = std::find_if(rows.begin(), rows.end(), [](const GutterRow& r) { return r.current; }) - rows.begin();
    bool found = currentIndex < static_cast<std::ptrdiff_t>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        GutterRow& r = rows[i];
        if (r.current || lineNumbersType_ == LineNumbersType::absolute) continue;
        if (lineNumbersType_ == LineNumbersType::relative || !found) r.shown = std::abs(r.number - caretLine);
        else r.shown = std::abs(static_cast<std::int64_t>(i) - currentIndex);
    }
    return rows;
}

void OrgTextView::paintGutter(QPainter& painter, const QRect& dirty) {
    if (!showsLineNumbers_ || dirty.left() >= inset_) return;
    QColor normal = palette().color(QPalette::PlaceholderText);
    QColor currentColor = palette().color(QPalette::Text);
    if (auto c = editor_.theme().color(u"line-number")) normal = Theme::toQColor(c->resolved(layout_->dark()));
    if (auto c = editor_.theme().color(u"line-number-current")) currentColor = Theme::toQColor(c->resolved(layout_->dark()));
    std::vector<GutterRow> rows = gutterRows(dirty);
    const QColor background = backgroundColor();
    // The labels are drawn over the background fill in the picture as on
    // the viewport, so both give the same pixels; beneath a see-through
    // background they would not, and the labels are drawn straight.
    if (background.alpha() != 255) {
        paintGutterRows(painter, rows, normal, currentColor);
        return;
    }
    GutterPicture& p = gutterPicture_;
    const int width = static_cast<int>(std::ceil(inset_));
    const qreal ratio = viewport()->devicePixelRatioF();
    // The picture covers just the dirty rectangle's vertical span, so its top and height must
    // match too. When the frame and the rows are both unchanged, neither branch below runs and the
    // picture is drawn as it stands.
    const bool sameFrame = p.drawn && p.top == dirty.top() && p.height == dirty.height() && p.width == width &&
                           p.ratio == ratio && p.normal == normal && p.current == currentColor &&
                           p.background == background && p.font == lineNumberFont_;
    if (sameFrame && p.rows != rows) {
        // Only the rows that changed are drawn again: after a Return or a
        // BackSpace the rows below keep their numbers and places, and the
        // whole strip was a fifth of such a key's time.
        // A row's band of whole pixels.
        const auto band = [width](const GutterRow& r) {
            // Rounds outwards so that no partly covered pixel is missed: y 10.4 with height 17.2
            // gives pixels 10 up to 28.
            const int from = static_cast<int>(std::floor(r.y)), to = static_cast<int>(std::ceil(r.y + r.height));
            return QRect(0, from, width, std::max(1, to - from));
        };
        QRegion changed;
        for (std::size_t i = 0; i < std::max(rows.size(), p.rows.size()); ++i) {
            // Rows are compared by position. A changed row adds both its old band, to wipe the old
            // label, and its new one.
            if (i < rows.size() && i < p.rows.size() && rows[i] == p.rows[i]) continue;
            if (i < rows.size()) changed += band(rows[i]);
            if (i < p.rows.size()) changed += band(p.rows[i]);
        }
        // Rounded bands of neighbouring rows can overlap, so an unchanged row touching the wiped
        // area is drawn again as well. The clip keeps its label from being blended a second time
        // over the pixels that were not wiped.
        std::vector<GutterRow> meeting;
        for (const GutterRow& r : rows)
            if (changed.intersects(band(r))) meeting.push_back(r);
        QPainter picture(&p.image);
        picture.translate(0, -dirty.top());
        picture.setClipRegion(changed);
        for (const QRect& rect : changed)
            picture.fillRect(rect, background);
        paintGutterRows(picture, meeting, normal, currentColor);
        picture.end();
        p.rows = std::move(rows);
    } else if (!sameFrame) {
        // The picture's memory is kept while its size is: a key that moves
        // lines makes it again at every repaint.
        const QSize size = QSize(width, dirty.height()) * ratio;
        if (p.image.size() != size) p.image = QImage(size, QImage::Format_RGB32);
        p.image.setDevicePixelRatio(ratio);
        p.image.fill(background);
        QPainter picture(&p.image);
        picture.translate(0, -dirty.top());
        paintGutterRows(picture, rows, normal, currentColor);
        picture.end();
        p.rows = std::move(rows);
        p.top = dirty.top();
        p.height = dirty.height();
        p.width = width;
        p.ratio = ratio;
        p.normal = normal;
        p.current = currentColor;
        p.background = background;
        p.font = lineNumberFont_;
        p.drawn = true;
    }
    painter.drawImage(QPointF(0, dirty.top()), p.image);
}

void OrgTextView::paintGutterRows(QPainter& painter, const std::vector<GutterRow>& rows, const QColor& normal,
                                  const QColor& currentColor) {
    QFontMetricsF metrics(lineNumberFont_);
    painter.setFont(lineNumberFont_);
    // A view scrolled through a long file would keep every number it met.
    if (gutterLabels_.size() > 2048) gutterLabels_.clear();
    for (const auto& r : rows) {
        // Keyed by the displayed number, not the line, so a label serves whichever row shows that
        // number. Colour is left to the pen, which lets current and other rows share it.
        auto [at, made] = gutterLabels_.try_emplace(r.shown);
        QStaticText& label = at->second;
        if (made) {
            label.setText(QString::number(r.shown));
            label.setTextFormat(Qt::PlainText);
            label.prepare(QTransform(), lineNumberFont_);
        }
        painter.setPen(r.current ? currentColor : normal);
        // Right-aligned 8 short of the inset and centred in the row: with an inset of 45, a label
        // 15 wide starts at x 22.
        painter.drawStaticText(QPointF(inset_ - label.size().width() - 8, r.y + (r.height - metrics.height()) * 0.5), label);
    }
}

} // namespace quivane
