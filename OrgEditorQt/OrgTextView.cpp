#include "OrgEditorQt/OrgTextView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QRegion>
#include <QUrl>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include "OrgCore/Syntax/LineEnds.h"
#include "OrgEditorQt/Accessibility.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/TextScrollBar.h"

namespace quivane {

namespace {

// Whether the text's first line ends in CR LF, read from the chunks.
bool usesCRLF(const ChunkedText& text) {
    const std::size_t lf = text.find(u'\n', 0);
    return lf != ChunkedText::npos && lf > 0 && text.at(lf - 1) == u'\r';
}

// Where the text of the 1-based line `l` ends: before its LF, and before
// the CR of a CR LF, which ends a line as an LF does.
std::int64_t textEndOfLine(const EditorText& et, std::int64_t l) {
    const auto& lines = et.lines();
    std::int64_t e = lines.end(l, et.length());
    const std::int64_t start = lines.start(l);
    if (e > start && l < lines.count()) --e;
    const ChunkedText& text = et.content();
    if (e > start && text.at(static_cast<std::size_t>(e - 1)) == u'\r' &&
        static_cast<std::size_t>(e) < text.size() && text.at(static_cast<std::size_t>(e)) == u'\n')
        --e;
    return e;
}

} // namespace

namespace {

constexpr double padding = 5;   // the container's padding on each side
constexpr double topMargin = 4; // space above the first line

// The kill buffer of the text-view actions: what the last kill removed.
std::u16string& killBuffer() {
    static std::u16string buffer;
    return buffer;
}

bool isWordUnit(char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_' || QChar::isSurrogate(c); }

} // namespace

OrgTextView::OrgTextView(OrgEditor& editor, QWidget* parent, bool layOut)
    : QAbstractScrollArea(parent), editor_(editor),
      layout_(std::make_unique<ViewLayout>(editor.editorText(), editor.sharedTheme(), false)),
      lineNumbersType_(LineNumbersType::absolute) {
    setVerticalScrollBar(new TextScrollBar(this));
    layout_->setHiddenTest([&editor](std::int64_t start, std::int64_t end) { return editor.hidden().covers(start, end); });
    layout_->setHiddenLinesTest([&editor](const LineIndex& lines, std::size_t first, std::size_t last,
                                          std::int64_t length, std::vector<char>& out) {
        editor.hidden().coverLines(lines, first, last, length, out);
    });
    if (layOut) layout_->reset();
    AccessibleTextView::install();
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lineNumberFont_ = editor.theme().lineNumberFont();
    // Asked of the platform's theme through variants: once, not at every key.
    flashTime_ = QGuiApplication::styleHints()->cursorFlashTime();
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            [this](int ms) { flashTime_ = ms; });
    resize(600, 400);
    updateLayoutWidth();
    updateOpaquePainting();
}

OrgTextView::~OrgTextView() = default;

void OrgTextView::setTheme(std::shared_ptr<const Theme> theme) {
    layout_->setTheme(std::move(theme));
    updateOpaquePainting();
    updateScrollBars();
    viewport()->update();
}

double OrgTextView::textLeft() const {
    return inset_ + padding - (truncates_ ? horizontalScrollBar()->value() : 0);
}

void OrgTextView::setTruncatesLines(bool on) {
    if (on == truncates_) return;
    truncates_ = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!on) horizontalScrollBar()->setValue(0);
    layout_->setWrap(!on);
    updateScrollBars();
    viewport()->update();
}
double OrgTextView::textTop() const { return topMargin - verticalScrollBar()->value(); }

double OrgTextView::layoutWidthWith(double inset) const {
    double width = viewport()->width() - 2 * inset - 2 * padding;
    if (textWidth_ > 0) width = std::min(width, textWidth_);
    return std::max(width, 20.0);
}

double OrgTextView::layoutWidth(std::int64_t lines) const { return layoutWidthWith(insetFor(gutterWidth(lines))); }

void OrgTextView::updateLayoutWidth() {
    layout_->setWidth(layoutWidthWith(inset_));
    updateScrollBars();
}

void OrgTextView::updateScrollBars() {
    double total = layout_->totalHeight() + 2 * topMargin;
    int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(static_cast<int>(layout_->lineHeightEstimate()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(total)) - page));
    if (truncates_) {
        // As wide as the widest line laid out so far.
        double widest = layout_->widestLine();
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(widest + 2 * padding + inset_)) - viewport()->width()));
    }
}

void OrgTextView::setSelection(std::int64_t anchor, std::int64_t caret) {
    std::int64_t n = editor_.editorText().length();
    anchor = std::clamp<std::int64_t>(anchor, 0, n);
    caret = std::clamp<std::int64_t>(caret, 0, n);
    if (anchor == anchor_ && caret == caret_) return;
    anchor_ = anchor;
    caret_ = caret;
    // A caret put anywhere else than by Up and Down, which keep their goal
    // across their own moves, takes the next one's column from where it is.
    goalX_.reset();
    restartBlink();
    viewport()->update();
    editor_.selectionChanged(this);
}

QRectF OrgTextView::caretRect(std::int64_t offset) {
    return layout_->caretRect(offset).translated(textLeft(), textTop());
}

std::int64_t OrgTextView::offsetAt(QPoint p) {
    return layout_->offsetAt(QPointF(p.x() - textLeft(), p.y() - textTop()));
}

bool OrgTextView::drawsFocused() const { return hasFocus() && isActiveWindow(); }

FragmentKind OrgTextView::fragmentKind(std::int64_t line) {
    const auto& lines = editor_.editorText().lines();
    std::int64_t start = lines.start(line);
    bool shaded = editor_.inShadedBlock(start);
    ViewLayout::Block& b = layout_->block(line);
    return Fragments::choose(editor_.isFoldedHeading(start), shaded, b.image != nullptr, !b.formulas.empty(),
                             !b.extras.empty());
}

QRectF OrgTextView::settledCaretRect(std::int64_t offset) {
    QRectF r = layout_->caretRect(offset);
    // The pieces of long lines are laid out as they show, and their heights
    // move what is below them: what a page above the caret shows is laid out
    // first, so that painting it does not move the caret off the page. Each
    // round lays out the page above where the caret now is, until the caret
    // stays: a line of links lays out at a tenth of its estimate with their
    // markup hidden, and at ten times that once the caret comes onto it and
    // the markup shows, so that each round moves the caret by most of a page
    // and brings more of the line into the page above it (three rounds left
    // the caret pages off, until it moved again). A round that moves the
    // caret laid out a block whose height was not yet known, and a page
    // holds at most its rows of them, so the rounds end; the bound, twice
    // that, only guards against a layout that never settles.
    const double page = viewport()->height();
    if (layout_->takeLowestChange() < shortPage_.caret) shortPage_.known = false;
    const int rounds = 4 + 2 * static_cast<int>(page / std::max(1.0, layout_->lineHeightEstimate()));
    for (int round = 0; round < rounds; ++round) {
        const std::int64_t caretLine = layout_->lineAt(std::max(0.0, r.top()));
        const std::int64_t pageTop = layout_->lineAt(std::max(0.0, r.top() - page));
        bool anyLong = layout_->isLong(caretLine);
        // Only lines that show take room: the folded ones between are skipped,
        // thousands in a page of folded headings.
        if (!shortPage_.known || shortPage_.caret != caretLine || pageTop < shortPage_.top)
            for (std::int64_t l = pageTop; l < caretLine && !anyLong; l = layout_->nextVisible(l))
                anyLong = layout_->isLong(l);
        if (!anyLong) {
            shortPage_ = {pageTop, caretLine, true};
            return r;
        }
        for (std::int64_t l = layout_->lineAt(std::max(0.0, r.top() - page)); l <= caretLine;
             l = layout_->nextVisible(l))
            layout_->blocksIn(l, QRectF(-1e9, r.top() - page, 2e9, page + r.height()));
        const QRectF now = layout_->caretRect(offset);
        if (now == r) return r;
        r = now;
    }
    return r;
}

void OrgTextView::scrollToCaret() {
    QRectF r = settledCaretRect(caret_);
    // What was laid out for it may have changed the range.
    updateScrollBars();
    int top = verticalScrollBar()->value();
    int page = viewport()->height();
    double y = r.top() + topMargin;
    if (y < top) verticalScrollBar()->setValue(static_cast<int>(y));
    else if (y + r.height() > top + page) verticalScrollBar()->setValue(static_cast<int>(y + r.height() - page + topMargin));
}

void OrgTextView::scrollToOffset(std::int64_t offset) {
    QRectF r = settledCaretRect(std::clamp<std::int64_t>(offset, 0, editor_.editorText().length()));
    // What was laid out for it may have changed the range.
    updateScrollBars();
    int top = verticalScrollBar()->value();
    int page = viewport()->height();
    double y = r.top() + topMargin;
    if (y < top) verticalScrollBar()->setValue(static_cast<int>(y));
    else if (y + r.height() > top + page) verticalScrollBar()->setValue(static_cast<int>(y + r.height() - page + topMargin));
}

double OrgTextView::scrollTop() const { return verticalScrollBar()->value() - topMargin; }

void OrgTextView::setScrollTop(double y) {
    updateScrollBars();
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y + topMargin)));
    viewport()->update();
}

void OrgTextView::hiddenLinesChanged(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) {
    // Within an edit (a Return that opens a fold) the lines join those the
    // edit changed, with the heights they had: the page below them then
    // moves instead of painting again.
    if (editDepth_ > 0)
        for (const auto& [first, last] : spans) markLines(first, last, 0);
    layout_->hiddenChanged(spans);
    updateScrollBars();
    if (editDepth_ == 0) viewport()->update();
}

// ---- Edits from the editor ----

void OrgTextView::textReplaced(std::int64_t start, std::int64_t oldEnd, std::int64_t newEnd, std::int64_t firstLine,
                               std::int64_t oldLines, std::int64_t newLines) {
    const bool firstChange = editDepth_ > 0 && !changed_ && !changedAll_;
    if (editDepth_ > 0) markLines(firstLine, firstLine + oldLines - 1, newLines - oldLines);
    layout_->linesReplaced(firstLine, oldLines, newLines, ViewLayout::Edit{start, oldEnd, newEnd});
    // A key within a long line lays out the piece it falls in again and
    // leaves the other pieces, and what was painted of them, as they were.
    if (firstChange && oldLines == 1 && newLines == 1 && layout_->piecesFit(firstLine))
        changed_->stretch = TextRange{start, newEnd};
    // Selection bounds follow the edit: before it unchanged, after it shifted,
    // inside it (or at an insertion point) to the end of the new text.
    auto map = [&](std::int64_t p) {
        if (p < start) return p;
        if (p == start && oldEnd > start) return p;
        if (p >= oldEnd && p > start) return p + (newEnd - oldEnd);
        return newEnd;
    };
    anchor_ = map(anchor_);
    caret_ = map(caret_);
    goalX_.reset();
    updateScrollBars();
    if (editDepth_ == 0) viewport()->update();
}

void OrgTextView::textReloaded(std::optional<ViewLayout::HeightMap> heights) {
    if (heights)
        layout_->reset(std::move(*heights));
    else
        layout_->reset();
    std::int64_t n = editor_.editorText().length();
    anchor_ = std::min(anchor_, n);
    caret_ = std::min(caret_, n);
    updateGutter();
    updateScrollBars();
    viewport()->update();
}

void OrgTextView::invalidateStretch(std::int64_t line, std::int64_t from, std::int64_t to) {
    if (editDepth_ > 0) {
        if (!layout_->piecesFit(line)) {
            invalidateLines(line, line);
        } else if (layout_->invalidateStretch(line, from, to)) {
            markStretch(line, from, to);
        }
        return;
    }
    // A stretch of a huge line restyled between events is seldom the part
    // shown: the window is painted again only when a piece laid out (one
    // shown lately) meets it.
    if (layout_->invalidateStretch(line, from, to)) viewport()->update();
}

void OrgTextView::invalidateLines(std::int64_t first, std::int64_t last) {
    if (editDepth_ > 0) {
        markLines(first, last, 0);
    } else if (last >= layout_->lineAt(std::max(0.0, scrollTop())) &&
               first <= layout_->lineAt(std::max(0.0, scrollTop() + viewport()->height()))) {
        // Only lines in the window show what changed (the others are laid
        // out again, at their old heights, once they come into sight): the
        // background styling of a large file restyles lines out of sight
        // between every two keys, and painting the whole window for each of
        // its chunks kept the main thread painting half the time while a
        // person typed.
        viewport()->update();
    }
    layout_->invalidateLines(first, last);
}

void OrgTextView::relayoutAll() {
    layout_->invalidateAll();
    updateScrollBars();
    viewport()->update();
}

double OrgTextView::heightOf(std::int64_t first, std::int64_t last) const {
    return last < first ? 0 : layout_->top(last + 1) - layout_->top(first);
}

void OrgTextView::markLines(std::int64_t first, std::int64_t oldLast, std::int64_t delta) {
    if (changedAll_) return;
    first = std::max<std::int64_t>(first, 1);
    oldLast = std::min(oldLast, layout_->lineCount());
    if (oldLast < first && delta <= 0) return;
    // Heights as they are before this change: lines already gathered were
    // counted before the first change that reached them.
    if (!changed_) {
        changed_ = ChangedLines{first, oldLast, heightOf(first, oldLast)};
    } else {
        ChangedLines& c = *changed_;
        const std::int64_t lo = std::min(c.first, first);
        const std::int64_t hi = std::max(c.last, oldLast);
        c.oldHeight += heightOf(lo, c.first - 1) + heightOf(c.last + 1, hi);
        c.first = lo;
        c.last = hi;
    }
    changed_->last += delta;
    changed_->stretch.reset();
}

void OrgTextView::markStretch(std::int64_t line, std::int64_t from, std::int64_t to) {
    if (changedAll_) return;
    if (!changed_) {
        changed_ = ChangedLines{line, line, heightOf(line, line), TextRange{from, to}};
    } else if (changed_->first == line && changed_->last == line && changed_->stretch) {
        changed_->stretch = TextRange{std::min(changed_->stretch->start, from), std::max(changed_->stretch->end, to)};
    } else {
        markLines(line, line, 0);
    }
}

void OrgTextView::beginEdit() {
    if (editDepth_++ > 0) return;
    changed_.reset();
    changedAll_ = false;
    caretBefore_ = caretRect(caret_);
}

void OrgTextView::repaintAll() {
    if (editDepth_ > 0) changedAll_ = true;
    else viewport()->update();
}

void OrgTextView::endEdit() {
    if (editDepth_ == 0 || --editDepth_ > 0) return;
    const std::optional<ChangedLines> lines = changed_;
    const bool all = changedAll_;
    changed_.reset();
    changedAll_ = false;
    if (all) {
        viewport()->update();
        return;
    }
    if (!lines) return;
    const int width = viewport()->width();
    const int height = viewport()->height();
    const double top = textTop();
    const std::int64_t count = layout_->lineCount();
    const std::int64_t first = std::clamp<std::int64_t>(lines->first, 1, std::max<std::int64_t>(count, 1));
    const std::int64_t last = std::min(lines->last, count);
    const double y = top + layout_->top(first);
    QRegion region;
    if (y < height) {
        // The changed lines that show are laid out now, which tells whether
        // the lines after them moved. A long stretch from above the view
        // is not worth it: everything paints again.
        constexpr std::int64_t mostLaidOut = 300;
        std::int64_t laidOut = 0;
        bool pastBottom = false;
        for (std::int64_t l = layout_->isHidden(first) ? layout_->nextVisible(first) : first; l <= last;
             l = layout_->nextVisible(l)) {
            if (top + layout_->top(l) >= height) {
                pastBottom = true;
                break;
            }
            if (++laidOut > mostLaidOut) {
                viewport()->update();
                return;
            }
            layout_->blocksIn(l, QRectF(-1e9, -top, 2e9, height));
        }
        const double newHeight = heightOf(first, last);
        QRectF dirty;
        if (!pastBottom && std::abs(newHeight - lines->oldHeight) < 0.01) {
            dirty = QRectF(0, y, width, newHeight);
            // Of a long line, only the rows its changed stretch may have
            // wrapped anew paint again.
            if (lines->stretch && first == last && layout_->piecesFit(first))
                if (const auto area = layout_->stretchArea(first, *lines->stretch))
                    dirty = QRectF(0, top + area->top(), width, area->height());
        } else if (y < 0) {
            // Lines above the top changed height: everything shown moved.
            viewport()->update();
            return;
        } else {
            dirty = QRectF(0, y, width, height - y);
            // The lines after the change only moved: by whole pixels, what
            // was painted of them moves with them, and only the changed
            // lines and what comes into sight paint again. The line numbers
            // stay, since they all paint again after every edit.
            const double after = y + lines->oldHeight;
            const double shift = newHeight - lines->oldHeight;
            const int dy = static_cast<int>(std::lround(shift));
            const int from = static_cast<int>(std::ceil(after));
            const int left = showsLineNumbers_ ? static_cast<int>(std::ceil(inset_)) : 0;
            if (!pastBottom && std::abs(shift - dy) < 1e-6 && from + std::abs(dy) < height && left < width) {
                // Pixels move within the rectangle: it holds where they go too.
                const int moving = std::min(from, from + dy);
                viewport()->scroll(0, dy, QRect(left, moving, width - left, height - moving));
                dirty = QRectF(0, y, width, from + dy - y);
            }
        }
        region += dirty.toAlignedRect().adjusted(0, -1, 0, 1);
    }
    // The caret where it was and where it is.
    const double caretWidth = QFontMetricsF(editor_.theme().body()).horizontalAdvance(QLatin1Char('x')) + 2;
    region += caretBefore_.adjusted(-1, -1, caretWidth, 1).toAlignedRect();
    region += caretRect(caret_).adjusted(-1, -1, caretWidth, 1).toAlignedRect();
    viewport()->update(region.intersected(viewport()->rect()));
}

double OrgTextView::insetFor(double gutter) const {
    if (textWidth_ <= 0) return gutter;
    return std::max(gutter, std::floor((viewport()->width() - textWidth_ - 2 * padding) * 0.5));
}

// ---- Painting ----

void OrgTextView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter painter(viewport());
    QRect dirty = event->rect();
    painter.fillRect(dirty, backgroundColor());
    paintGutter(painter, dirty);
    painter.setClipRect(dirty.intersected(QRect(static_cast<int>(inset_), 0, viewport()->width(), viewport()->height())));

    Fragments::PaintContext context{};
    context.containerWidth = layout_->width();
    context.padding = padding;
    context.selection = selectedRange();
    QColor selection = palette().color(QPalette::Active, QPalette::Highlight);
    if (auto c = editor_.theme().color(u"selection")) selection = Theme::toQColor(c->resolved(layout_->dark()));
    context.selectionColor = drawsFocused() ? selection : palette().color(QPalette::Inactive, QPalette::Highlight);
    if (context.selectionColor == selection && !drawsFocused()) context.selectionColor = selection.lighter(130);
    context.bandColor = Qt::transparent;
    if (auto c = editor_.theme().color(u"block-background")) context.bandColor = Theme::toQColor(c->resolved(layout_->dark()));
    context.textColor = palette().color(QPalette::Text);
    context.ellipsisColor = palette().color(QPalette::PlaceholderText);
    context.ellipsisFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    double top = textTop();
    // The lines under the parts of the region that reach the text, each
    // painted once: an edit's region is the gutter's strip and the band of
    // the lines it changed, not everything between them.
    std::vector<std::pair<int, int>> spans;
    for (const QRect& r : event->region())
        if (r.right() >= inset_) spans.emplace_back(r.top(), r.bottom());
    std::sort(spans.begin(), spans.end());
    std::int64_t painted = 0; // lines up to this one are done
    linesPainted_ = 0;
    for (const auto& [from, to] : spans) {
        std::int64_t l = std::max(layout_->lineAt(std::max(0.0, from - top)), painted + 1);
        for (; l <= layout_->lineCount(); l = layout_->nextVisible(l)) {
            if (top + layout_->top(l) > to) break;
            painted = l;
            if (layout_->isHidden(l)) continue;
            const std::int64_t start = editor_.editorText().lines().start(l);
            const bool folded = editor_.isFoldedHeading(start);
            const bool shaded = editor_.inShadedBlock(start);
            // Of a long line, only the pieces in the region.
            const QRectF area(inset_ - textLeft(), from - top, viewport()->width(), to - from + 1);
            for (const ViewLayout::Placed& p : layout_->blocksIn(l, area)) {
                ViewLayout::Block& b = *p.block;
                FragmentKind kind = Fragments::choose(folded && b.startsLine, shaded, b.image != nullptr,
                                                      !b.formulas.empty(), !b.extras.empty());
                context.origin = QPointF(textLeft(), top) + p.origin;
                Fragments::paint(painter, b, kind, context);
            }
            ++linesPainted_;
        }
    }

    if (hasFocus() && (caretOn_ || !blink_.isActive())) {
        QRectF r = caretRect(caret_);
        QColor color = palette().color(QPalette::Text);
        if (auto c = editor_.theme().color(u"cursor")) color = Theme::toQColor(c->resolved(layout_->dark()));
        if (blockCursor_) {
            double w = std::max(r.width(), QFontMetricsF(editor_.theme().body()).horizontalAdvance(QLatin1Char('x')));
            color.setAlphaF(0.45f);
            painter.fillRect(QRectF(r.x(), r.y(), w, r.height()), color);
        } else {
            painter.fillRect(QRectF(r.x(), r.y(), 1.5, r.height()), color);
        }
    }
    // Heights learnt while painting may change the scroll range.
    updateScrollBars();
}

QColor OrgTextView::backgroundColor() const {
    if (auto c = editor_.theme().color(u"background")) return Theme::toQColor(c->resolved(layout_->dark()));
    return palette().color(QPalette::Base);
}

void OrgTextView::updateOpaquePainting() {
    // Every paint starts by filling its rectangle: with an opaque colour the
    // viewport's own background fill beneath it would only be painted over.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, backgroundColor().alpha() == 255);
}

bool OrgTextView::viewportEvent(QEvent* event) { return QAbstractScrollArea::viewportEvent(event); }

void OrgTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (textWidth_ > 0) updateGutter();
    updateLayoutWidth();
}

void OrgTextView::scrollContentsBy(int, int) {
    viewport()->update();
    if (onScroll) onScroll();
}

void OrgTextView::restartBlink() {
    caretOn_ = true;
    const int flash = flashTime_;
    if (flash > 0 && hasFocus()) blink_.start(flash / 2, this);
    else blink_.stop();
}

void OrgTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caretOn_ = !caretOn_;
    updateCaret();
}

void OrgTextView::updateCaret() {
    QRectF r = caretRect(caret_);
    double w = QFontMetricsF(editor_.theme().body()).horizontalAdvance(QLatin1Char('x'));
    viewport()->update(r.adjusted(-1, 0, w + 2, 0).toAlignedRect());
}

// ---- Pasted and dropped media ----

std::vector<std::u16string> OrgTextView::files(const QMimeData* data) {
    std::vector<std::u16string> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdU16String());
    return out;
}

std::optional<std::pair<QByteArray, std::u16string>> OrgTextView::image(const QMimeData* data) {
    if (!data || data->hasText()) return std::nullopt;
    for (const auto& [type, extension] : {std::pair{"image/png", u"png"}, std::pair{"image/jpeg", u"jpeg"},
                                          std::pair{"image/gif", u"gif"}}) {
        if (data->hasFormat(QString::fromLatin1(type))) {
            const QByteArray bytes = data->data(QString::fromLatin1(type));
            if (!bytes.isEmpty()) return std::pair{bytes, std::u16string(extension)};
        }
    }
    if (!data->hasImage()) return std::nullopt;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    if (picture.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return std::nullopt;
    return std::pair{png, std::u16string(u"png")};
}

bool OrgTextView::takeMedia(const QMimeData* data) {
    if (!editable_ || !data) return false;
    if (const std::vector<std::u16string> found = files(data); !found.empty())
        return onFiles && onFiles(found);
    if (const auto picture = image(data)) return onImage && onImage(picture->first, picture->second);
    return false;
}

void OrgTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (editable_ && (!files(event->mimeData()).empty() || image(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QAbstractScrollArea::dragEnterEvent(event);
}

void OrgTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (editable_ && (!files(event->mimeData()).empty() || image(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QAbstractScrollArea::dragMoveEvent(event);
}

void OrgTextView::dropEvent(QDropEvent* event) {
    if (!editable_ || (files(event->mimeData()).empty() && !image(event->mimeData())))
        return QAbstractScrollArea::dropEvent(event);
    // The caret goes where the drop lands, so the links go in there.
    setFocus(Qt::OtherFocusReason);
    setCaret(offsetAt(event->position().toPoint())); // viewport coordinates: the viewport got the event
    if (takeMedia(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- Focus ----

void OrgTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
    if (onFocusChange) onFocusChange();
}

void OrgTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
    if (onFocusChange) onFocusChange();
}

void OrgTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        viewport()->update();
        if (onFocusChange) onFocusChange();
    } else if (event->type() == QEvent::PaletteChange) {
        layout_->setDark(palette().color(QPalette::Window).lightnessF() < 0.5);
        updateOpaquePainting();
        viewport()->update();
    }
}

// ---- Keys ----

bool OrgTextView::event(QEvent* event) {
    // Qt turns an unmodified Tab or Backtab into a focus move before
    // keyPressEvent sees it; in the editor they are keys like any other.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (preedit_.isEmpty()) {
            auto chord = KeyEvents::chord(*key, editor_.optionAsMeta(), altSide_);
            if (chord && editor_.wantsChord(*chord)) {
                event->accept();
                return true;
            }
        }
    }
    return QAbstractScrollArea::event(event);
}

void OrgTextView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_AltGr) altSide_ = KeyEvents::AltSide::left;
    QAbstractScrollArea::keyReleaseEvent(event);
}

void OrgTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_AltGr) {
        // X11 and evdev scan code 108 is the right Alt key; anything else counts as left.
        altSide_ = event->nativeScanCode() == 108 ? KeyEvents::AltSide::right : KeyEvents::AltSide::left;
        return;
    }
    restartBlink();
    // An Alt that acts as Meta makes a command key, which types nothing when
    // no command has it: its text is the bare letter, so an unbound M-g g
    // would put "gg" into the file.
    bool meta = false;
    if (preedit_.isEmpty() && keyHandler) {
        auto chord = KeyEvents::chord(*event, editor_.optionAsMeta(), altSide_);
        meta = chord && chord->modifiers.contains(KeyModifiers::meta);
        // The key may close this view's buffer, pane or window: after the
        // handler the view is touched only while it still stands, and
        // scrolled only while it still shows.
        QPointer<OrgTextView> alive(this);
        const bool handled = chord && keyHandler(*chord);
        if (!alive) return;
        if (handled) {
            event->accept();
            if (isVisible()) {
                scrollToCaret();
                // A key taken shows the caret at once, solid, even one that
                // changes nothing (M-> at the end, C-e at a line's end): the
                // caret in its dark half of a blink would otherwise stay
                // hidden for a whole blink, as if the key had not come.
                updateCaret();
            }
            return;
        }
    }
    if (typeFallback(event, meta)) {
        event->accept();
        scrollToCaret();
        updateCaret();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// What an unbound key does in the view: the usual motions and deletions, else typing.
bool OrgTextView::typeFallback(QKeyEvent* event, bool meta) {
    bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    bool control = event->modifiers().testFlag(Qt::ControlModifier);
    auto motion = [&](const char16_t* plain) {
        std::u16string sel = plain;
        if (shift) sel = sel.substr(0, sel.size() - 1) + u"AndModifySelection:";
        return doCommand(sel);
    };
    switch (event->key()) {
    case Qt::Key_Left: return motion(control ? u"moveWordBackward:" : u"moveBackward:");
    case Qt::Key_Right: return motion(control ? u"moveWordForward:" : u"moveForward:");
    case Qt::Key_Up: return motion(u"moveUp:");
    case Qt::Key_Down: return motion(u"moveDown:");
    case Qt::Key_Home:
        return motion(control ? u"moveToBeginningOfDocument:" : u"moveToBeginningOfParagraph:");
    case Qt::Key_End: return motion(control ? u"moveToEndOfDocument:" : u"moveToEndOfParagraph:");
    case Qt::Key_PageUp: return motion(u"pageUp:");
    case Qt::Key_PageDown: return motion(u"pageDown:");
    case Qt::Key_Backspace: return doCommand(u"deleteBackward:");
    case Qt::Key_Delete: return doCommand(u"deleteForward:");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A new line of a CR LF document ends as its other lines do.
        insertText(usesCRLF(editor_.editorText().content()) ? u"\r\n" : u"\n");
        return true;
    case Qt::Key_Tab: insertText(u"\t"); return true;
    default: break;
    }
    if (control || meta || event->modifiers().testFlag(Qt::MetaModifier)) return false;
    QString text = event->text();
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    insertText(text.toStdU16String());
    return true;
}

void OrgTextView::insertText(const std::u16string& text) {
    if (!editable_) {
        editor_.messageUser(editor_.readOnlyMessage());
        return;
    }
    TextRange sel = selectedRange();
    editor_.viewActivated(this);
    if (editor_.replaceText(sel.start, sel.end, text, true)) setCaret(sel.start + static_cast<std::int64_t>(text.size()));
}

// ---- Input methods ----

void OrgTextView::inputMethodEvent(QInputMethodEvent* event) {
    TextRange sel = selectedRange();
    QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        std::int64_t start = sel.start, end = sel.end;
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            start = std::clamp<std::int64_t>(sel.start + event->replacementStart(), 0, editor_.editorText().length());
            end = std::clamp<std::int64_t>(start + event->replacementLength(), start, editor_.editorText().length());
            if (sel.end > end) end = sel.end;
        }
        editor_.viewActivated(this);
        std::u16string text = commit.toStdU16String();
        if (editor_.replaceText(start, end, text, true)) setCaret(start + static_cast<std::int64_t>(text.size()));
    }
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const auto& a : event->attributes())
        if (a.type == QInputMethodEvent::Cursor) preeditCursor_ = a.start;
    layout_->setPreedit(caret_, preedit_);
    viewport()->update();
    event->accept();
}

QVariant OrgTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* self = const_cast<OrgTextView*>(this);
    const auto& lines = editor_.editorText().lines();
    std::int64_t line = lines.line(caret_);
    std::int64_t ls = lines.start(line);
    switch (query) {
    case Qt::ImEnabled: return editable_;
    case Qt::ImCursorRectangle: return self->caretRect(caret_).toRect();
    case Qt::ImFont: return editor_.theme().body();
    case Qt::ImCursorPosition: return static_cast<int>(caret_ - ls);
    case Qt::ImAnchorPosition: return static_cast<int>(std::clamp<std::int64_t>(anchor_ - ls, 0, caret_ - ls + 100000));
    case Qt::ImSurroundingText: {
        // The input method asks at every caret move: the caret's line only,
        // read from the chunks.
        std::int64_t le = lines.end(line, editor_.editorText().length());
        const std::u16string text =
            editor_.editorText().content().substr(static_cast<std::size_t>(ls), static_cast<std::size_t>(le - ls));
        return QString::fromStdU16String(text);
    }
    case Qt::ImCurrentSelection: {
        TextRange r = selectedRange();
        const std::u16string text = editor_.editorText().content().substr(static_cast<std::size_t>(r.start),
                                                                          static_cast<std::size_t>(r.length()));
        return QString::fromStdU16String(text);
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse ----

void OrgTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    std::int64_t offset = offsetAt(event->position().toPoint());
    auto mods = event->modifiers();
    // Super-click is the window manager's on most desktops: Control-click is the command click.
    if ((mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier)) && onCommandClick &&
        onCommandClick(offset))
        return;
    if (onMouseDown) onMouseDown();
    if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && onClick &&
        onClick(offset))
        return;
    setFocus(Qt::MouseFocusReason);
    editor_.viewActivated(this);
    editor_.undoManager().breakCoalescing();
    goalX_.reset();
    if (mods.testFlag(Qt::ShiftModifier)) setSelection(anchor_, offset);
    else setSelection(offset, offset);
    dragging_ = true;
}

void OrgTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    setSelection(anchor_, offsetAt(event->position().toPoint()));
    scrollToCaret();
}

void OrgTextView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void OrgTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    std::int64_t offset = offsetAt(event->position().toPoint());
    std::int64_t start = wordStep(std::min(offset + 1, editor_.editorText().length()), -1);
    std::int64_t end = wordStep(start, 1);
    setSelection(start, end);
}

// ---- Text-view actions ----

std::int64_t OrgTextView::graphemeStep(std::int64_t from, int direction) const {
    const ChunkedText& text = editor_.editorText().content();
    auto n = static_cast<std::int64_t>(text.size());
    if (direction > 0 && from >= n) return n;
    if (direction < 0 && from <= 0) return 0;
    // Boundaries within a window around the offset: graphemes never span lines but CRLF.
    std::int64_t lo = std::max<std::int64_t>(0, from - 64), hi = std::min<std::int64_t>(n, from + 64);
    const std::u16string units = text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    QString window(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<qsizetype>(from - lo));
    qsizetype next = direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (next < 0) return direction > 0 ? std::min(from + 1, n) : std::max<std::int64_t>(from - 1, 0);
    return lo + next;
}

std::int64_t OrgTextView::wordStep(std::int64_t from, int direction) const {
    const ChunkedText& text = editor_.editorText().content();
    auto n = static_cast<std::int64_t>(text.size());
    std::int64_t p = std::clamp<std::int64_t>(from, 0, n);
    if (direction > 0) {
        while (p < n && !isWordUnit(text.at(static_cast<std::size_t>(p)))) ++p;
        while (p < n && isWordUnit(text.at(static_cast<std::size_t>(p)))) ++p;
    } else {
        while (p > 0 && !isWordUnit(text.at(static_cast<std::size_t>(p - 1)))) --p;
        while (p > 0 && isWordUnit(text.at(static_cast<std::size_t>(p - 1)))) --p;
    }
    return p;
}

bool OrgTextView::moveCaret(std::int64_t to, bool extend) {
    editor_.undoManager().breakCoalescing();
    setSelection(extend ? anchor_ : to, to);
    scrollToCaret();
    return true;
}

void OrgTextView::deleteRange(std::int64_t start, std::int64_t end) {
    if (start >= end) return;
    if (!editable_) {
        editor_.messageUser(editor_.readOnlyMessage());
        return;
    }
    editor_.viewActivated(this);
    if (editor_.replaceText(start, end, u"", false)) setCaret(start);
}

std::optional<bool> OrgTextView::doMoveCommand(const std::u16string& name, bool extend) {
    const auto& et = editor_.editorText();
    const auto& lines = et.lines();
    std::int64_t n = et.length();
    TextRange sel = selectedRange();
    auto keepGoal = [&] {
        if (!goalX_) goalX_ = layout_->caretRect(caret_).x();
    };
    if (name == u"moveForward:") {
        goalX_.reset();
        if (!extend && !sel.empty()) return moveCaret(sel.end, false);
        return moveCaret(graphemeStep(caret_, 1), extend);
    }
    if (name == u"moveBackward:") {
        goalX_.reset();
        if (!extend && !sel.empty()) return moveCaret(sel.start, false);
        return moveCaret(graphemeStep(caret_, -1), extend);
    }
    if (name == u"moveDown:" || name == u"moveUp:") {
        keepGoal();
        int dir = name == u"moveDown:" ? 1 : -1;
        auto target = layout_->verticalMove(caret_, *goalX_, dir);
        double goal = *goalX_;
        moveCaret(target ? *target : (dir > 0 ? n : 0), extend);
        goalX_ = goal;
        return true;
    }
    if (name == u"moveToBeginningOfParagraph:") return moveCaret(lines.start(lines.line(caret_)), extend);
    if (name == u"moveToEndOfParagraph:") {
        return moveCaret(textEndOfLine(et, lines.line(caret_)), extend);
    }
    if (name == u"moveWordForward:") return moveCaret(wordStep(caret_, 1), extend);
    if (name == u"moveWordBackward:") return moveCaret(wordStep(caret_, -1), extend);
    if (name == u"moveToBeginningOfDocument:") return moveCaret(0, extend);
    if (name == u"moveToEndOfDocument:") return moveCaret(n, extend);
    if (name == u"pageDown:" || name == u"pageUp:") {
        int dir = name == u"pageDown:" ? 1 : -1;
        QRectF r = layout_->caretRect(caret_);
        double page = std::max(viewport()->height() - layout_->lineHeightEstimate(), layout_->lineHeightEstimate());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(dir * page));
        std::int64_t target = layout_->offsetAt(QPointF(r.x(), std::max(0.0, r.center().y() + dir * page)));
        return moveCaret(target, extend);
    }
    if (name == u"centerSelectionInVisibleArea:") {
        QRectF r = layout_->caretRect(caret_);
        verticalScrollBar()->setValue(static_cast<int>(r.center().y() - viewport()->height() / 2.0));
        return true;
    }
    return std::nullopt;
}

std::optional<bool> OrgTextView::doDeleteCommand(const std::u16string& name) {
    const auto& et = editor_.editorText();
    const auto& lines = et.lines();
    std::int64_t n = et.length();
    TextRange sel = selectedRange();
    if (name == u"deleteForward:") {
        if (!sel.empty()) deleteRange(sel.start, sel.end);
        else deleteRange(caret_, graphemeStep(caret_, 1));
        return true;
    }
    if (name == u"deleteBackward:") {
        if (!sel.empty()) deleteRange(sel.start, sel.end);
        else deleteRange(graphemeStep(caret_, -1), caret_);
        return true;
    }
    if (name == u"deleteWordForward:" || name == u"deleteWordBackward:" || name == u"deleteToEndOfParagraph:") {
        std::int64_t a = caret_, b;
        if (name == u"deleteWordForward:") {
            b = wordStep(caret_, 1);
        } else if (name == u"deleteWordBackward:") {
            b = a;
            a = wordStep(caret_, -1);
        } else {
            // The kill takes the rest of the line's text; at its end (or
            // between a CR and its LF), the line break itself, CR LF whole.
            const std::int64_t l = lines.line(caret_);
            b = textEndOfLine(et, l);
            if (b <= caret_) b = lines.end(l, n);
        }
        if (!sel.empty()) {
            a = sel.start;
            b = sel.end;
        }
        if (a < b) {
            killBuffer() = et.content().substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
            deleteRange(a, b);
        }
        return true;
    }
    return std::nullopt;
}

std::optional<bool> OrgTextView::doClipboardCommand(const std::u16string& name) {
    const auto& et = editor_.editorText();
    std::int64_t n = et.length();
    TextRange sel = selectedRange();
    if (name == u"yank:" || name == u"paste:") {
        // A picture or files on the clipboard go to the editor's handlers;
        // a kill of our own still comes first for a plain yank.
        if ((name == u"paste:" || killBuffer().empty()) && takeMedia(QGuiApplication::clipboard()->mimeData()))
            return true;
        std::u16string text = killBuffer();
        if (name == u"paste:" || text.empty()) text = QGuiApplication::clipboard()->text().toStdU16String();
        if (!text.empty()) {
            editor_.undoManager().breakCoalescing();
            insertText(text);
            editor_.undoManager().breakCoalescing();
        }
        return true;
    }
    if (name == u"selectAll:") {
        setSelection(0, n);
        return true;
    }
    if (name == u"copy:" || name == u"cut:") {
        if (sel.empty()) return true;
        std::u16string text = et.content().substr(static_cast<std::size_t>(sel.start), static_cast<std::size_t>(sel.length()));
        QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
        killBuffer() = text;
        if (name == u"cut:") deleteRange(sel.start, sel.end);
        return true;
    }
    return std::nullopt;
}

bool OrgTextView::transposeAtCaret() {
    const auto& et = editor_.editorText();
    const auto& lines = et.lines();
    std::int64_t n = et.length();
    if (n < 2) return true;
    std::int64_t p = caret_;
    std::int64_t l = lines.line(p);
    std::int64_t lineEnd = lines.end(l, n);
    if (lineEnd > lines.start(l) && et.content().at(static_cast<std::size_t>(lineEnd - 1)) == u'\n') --lineEnd;
    if (p >= lineEnd) p = graphemeStep(p, -1);
    if (p <= 0) return true;
    std::int64_t a = graphemeStep(p, -1), b = graphemeStep(p, 1);
    if (b <= p) return true;
    std::u16string left = et.content().substr(static_cast<std::size_t>(a), static_cast<std::size_t>(p - a));
    std::u16string right = et.content().substr(static_cast<std::size_t>(p), static_cast<std::size_t>(b - p));
    if (editor_.replaceText(a, b, right + left, false)) setCaret(b);
    return true;
}

bool OrgTextView::doCommand(const std::u16string& selector) {
    const std::u16string suffix = u"AndModifySelection:";
    bool extend = selector.size() > suffix.size() && selector.compare(selector.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::u16string name = extend ? selector.substr(0, selector.size() - suffix.size()) + u":" : selector;
    if (auto done = doMoveCommand(name, extend)) return *done;
    if (auto done = doDeleteCommand(name)) return *done;
    if (auto done = doClipboardCommand(name)) return *done;
    if (name == u"undo:") return editor_.undo(), true;
    if (name == u"redo:") return editor_.redo(), true;
    if (name == u"transpose:") return transposeAtCaret();
    return false;
}
} // namespace quivane
