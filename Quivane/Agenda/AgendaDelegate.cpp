// The agenda's rows as drawn: day and section headers, entry rows with their
// time gutter, chips and habit graph, and where a click on one lands.

#include "Quivane/Agenda/AgendaWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaRowStyle.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "Quivane/Theme/Symbols.h"

namespace quivane {

namespace {

using Kind = AgendaDisplayItem::Kind;

// Qt text is UTF-16 as well, so this copies code units without any re-encoding.
QString qt(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

// Starts from the application's font but replaces its size with one in pixels, the unit of the row
// heights and offsets below, so a different application point size does not push text out of the
// fixed rows.
QFont font(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// Digit-only texts use the fixed-pitch font, so their digits line up.
QFont digits(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// The palette decides the final colour, so this has to run at paint time with the palette of the
// item being drawn; a stored result would not follow a palette change.
QColor resolve(const FaceColor& c, const QPalette& palette) {
    return ThemeColor(c).resolve(palette);
}

// Side margin shared by painting and hit testing: captureRect and habitRect subtract it just as
// the paint methods do.
constexpr int margin = 16;
// Width of the time column. Entry rows, grid lines and the now line all reserve it after the same
// margin, which keeps their time texts in one column.
constexpr int gutterWidth = 92;

// The 4 extra pixels make room for the category line above the title. paintRow takes 6 pixels off
// the top and bottom, so the text block is centred in 36 pixels with a category and in 32 without.
int rowHeight(const AgendaDisplayItem& item) {
    return item.row && !item.row->category.empty() ? 48 : 44;
}

QColor faded(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// An invalid colour stands for "none", for the fill and the stroke alike. The painter keeps the
// pen and brush set here, so callers set their text pen after this call, not before.
void capsule(QPainter* p, const QRectF& r, const QColor& fill, const QColor& stroke = QColor(),
             qreal width = 0) {
    p->setPen(stroke.isValid() ? QPen(stroke, width) : Qt::NoPen);
    p->setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    // A stroke is centred on its path, so the shape is pulled in by half the pen's width to keep
    // the outline inside `r`: a 0.5 wide stroke insets each side by 0.25.
    const QRectF inner = stroke.isValid() ? r.adjusted(width / 2, width / 2, -width / 2, -width / 2) : r;
    // A radius of half the height makes both ends full half circles.
    p->drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

// A chip's width for its text.
int chipWidth(const QFont& f, const QString& text, int pad) {
    return QFontMetrics(f).horizontalAdvance(text) + 2 * pad;
}

// The time gutter of an entry row, in `box`: the time or state text and the
// symbol below it.
void paintGutter(QPainter* p, const AgendaRow& row, const AgendaRowStyle& style, const QPalette& palette,
                 const QRect& box, qreal ratio) {
    const QColor status = resolve(style.status, palette);
    const QFont f = digits(12, style.boldGutter ? QFont::DemiBold : QFont::Normal);
    p->setFont(f);
    p->setPen(status);
    const int textHeight = QFontMetrics(f).height();
    // Text and symbol are centred as one block: 3 pixels of gap and a 12 pixel slot are added when
    // there is a symbol. With text 15 high that is 30, so in a 36 high box the text starts 3
    // pixels down.
    const int block = textHeight + (style.symbol ? 3 + 12 : 0);
    const int top = box.top() + (box.height() - block) / 2;
    p->drawText(QRect(box.left(), top, gutterWidth, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f).elidedText(qt(row.gutter), Qt::ElideRight, gutterWidth));
    if (style.symbol) {
        const QPixmap icon =
            Symbols::pixmap(qt(*style.symbol), style.symbolSize, resolve(style.icon, palette), ratio);
        // The slot stays 12 high whatever the symbol's size, and a smaller symbol is centred in
        // it: one of size 10 moves down by 1.
        p->drawPixmap(QPoint(box.left(), top + textHeight + 3 + (12 - style.symbolSize) / 2), icon);
    }
}

// The title of an entry row and the chips after it (progress, detail, tags)
// on `line`: chips never shrink, the title is cut short instead.
void paintTitleAndChips(QPainter* p, const AgendaRow& row, const AgendaRowStyle& style,
                        const QPalette& palette, const QFont& titleFont, const QRect& line) {
    // Chips never shrink: measure them first.
    struct Chip {
        // Shown whole, never elided; the title gives up the room instead.
        QString text;
        // Selects the lighter font and the outlined capsule; the other chips are filled.
        bool tag;
    };
    std::vector<Chip> chips;
    // The order of insertion is the order on screen: progress, detail, then the tags.
    if (row.progress) chips.push_back({qt(*row.progress), false});
    if (row.detail) chips.push_back({qt(*row.detail), false});
    for (const std::u16string& tag : row.tags)
        chips.push_back({qt(tag), true});
    const QFont chipFont = font(10, QFont::DemiBold);
    const QFont tagFont = font(10, QFont::Medium);
    // Each chip counts its leading gap of 6 as well. Font and padding here must match those of the
    // drawing loop below, or the chips would run past the end of the line or leave a hole there.
    int chipsWidth = 0;
    for (const Chip& c : chips)
        chipsWidth += 6 + chipWidth(c.tag ? tagFont : chipFont, c.text, 6);
    // A blank stands in for an empty title, so the chips still start a little after the left edge.
    const QString title = row.title.empty() ? QStringLiteral(" ") : qt(row.title);
    const int left = line.left();
    const int y = line.top();
    const int titleHeight = line.height();
    // The title gets its natural width or what the chips leave, whichever is less. On a line of
    // 300 with chips of 80, a title of 280 is cut to 220 and one of 150 keeps its 150, with the
    // chips following right behind it. Chips wider than the line would make this negative, hence
    // the floor of 0.
    const int titleWidth =
        std::max(0, std::min(QFontMetrics(titleFont).horizontalAdvance(title), line.width() - chipsWidth));
    p->setFont(titleFont);
    p->setPen(resolve(style.title, palette));
    // The extra pixel is given to both the rectangle and the eliding, so a title that fits exactly
    // is not cut by rounding in the text measure.
    p->drawText(QRect(left, y, titleWidth + 1, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleWidth + 1));
    int x = left + titleWidth + 6;
    const QColor secondary = resolve(style.secondary, palette);
    const QColor tagColor = resolve(style.tags, palette);
    for (const Chip& c : chips) {
        const QFont& f = c.tag ? tagFont : chipFont;
        const int w = chipWidth(f, c.text, 6);
        // The chip is as tall as its own font plus 2 and is centred on the title's height, so it
        // may differ in height from the title without shifting the row.
        const int h = QFontMetrics(f).height() + 2;
        const QRectF chip(x, y + (titleHeight - h) / 2.0, w, h);
        if (c.tag) {
            // The stroke is faded but the text is drawn in the full tag colour, which is why the
            // pen is set again after the capsule.
            capsule(p, chip, QColor(), faded(tagColor, 0.35), 0.5);
            p->setPen(tagColor);
        } else {
            capsule(p, chip, faded(secondary, 0.14));
            p->setPen(secondary);
        }
        p->setFont(f);
        p->drawText(chip, Qt::AlignCenter, c.text);
        x += w + 6;
    }
}

} // namespace

// --- AgendaDelegate ---

AgendaDelegate::AgendaDelegate(AgendaView& view, const AgendaLines& lines, QObject* parent)
    : QStyledItemDelegate(parent), view_(view), lines_(lines), locale_(AgendaTexts::locale()) {}

// Heights here must agree with what paintItem draws for the same kind, since the drawing uses
// fixed offsets inside the rectangle. A row index without an item gets height 0 and so takes no
// room.
QSize AgendaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AgendaDisplayItem* item = lines_.item(index.row());
    // Every item spans the list's width.
    const auto* list = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport's width leaves out a visible scroll bar. Without an item view as the widget,
    // the width of the option's rectangle serves instead.
    const int width = list ? list->viewport()->width() : option.rect.width();
    if (!item) return {width, 0};
    switch (item->kind) {
    case Kind::header:
    case Kind::dayHeader:
        return {width, 30};
    case Kind::overdueHeader:
        return {width, 28};
    case Kind::overdueDivider:
        return {width, 9};
    case Kind::nothingScheduled:
        return {width, 36};
    case Kind::row:
        return {width, rowHeight(*item)};
    case Kind::grid:
    case Kind::now:
        return {width, 10};
    }
    return {width, 0};
}

void AgendaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    if (const AgendaDisplayItem* item = lines_.item(index.row())) {
        // Counts items drawn; an index with no item is neither drawn nor counted.
        ++painted_;
        paintItem(painter, option.rect, option.palette, *item);
    }
}

void AgendaDelegate::paintHeaderBar(QPainter* p, const QRect& r, const QPalette& palette) const {
    p->fillRect(
        r, ThemeColor::face(*theme_, u"agenda-background", SystemColor::textBackground).resolve(palette));
    // QRect::bottom() is the last pixel row inside the rectangle, so the separator covers the
    // bar's own bottom edge and does not spill into the next item.
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1),
                ThemeColor::systemColor(SystemColor::separator, palette));
}

// Where the plus button sits in a day header. Painting and the tooltip test both ask here, so they
// cannot drift apart. QRect::right() is left + width - 1, hence the + 1: in a header from 0 to 399
// the button covers 362 to 383 and leaves the margin of 16 free.
QRect AgendaDelegate::captureRect(const QRect& header) {
    return QRect(header.right() - margin - 22 + 1, header.top() + (header.height() - 22) / 2, 22, 22);
}

void AgendaDelegate::paintDayHeader(QPainter* p, const QRect& r, const QPalette& palette,
                                    const AgendaDisplayItem& item) const {
    paintHeaderBar(p, r, palette);
    const std::int64_t today = view_.agenda().today();
    QColor day;
    // Today is tested first, then days before it; what remains is the future, drawn in the theme's
    // date colour.
    if (item.isToday) {
        day = ThemeColor::face(*theme_, u"agenda-today", SystemColor::accent).resolve(palette);
    } else if (item.day < today) {
        day = ThemeColor::systemColor(SystemColor::secondaryLabel, palette);
    } else {
        day = ThemeColor::face(*theme_, u"agenda-date", SystemColor::label).resolve(palette);
    }
    int x = r.left() + margin;
    // Draws one piece and moves `x` past it plus a gap of 6. The pieces share `x` by reference, so
    // the order of the calls is their order on screen.
    const auto text = [&](const QString& s, const QFont& f, const QColor& c) {
        p->setFont(f);
        p->setPen(c);
        const int w = QFontMetrics(f).horizontalAdvance(s);
        p->drawText(QRect(x, r.top(), w + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
        x += w + 6;
    };
    // Days without a relative name show the date alone, without the separating dot.
    if (const std::optional<std::u16string> relative = AgendaTexts::relativeName(item.day, today)) {
        text(qt(*relative), font(13, QFont::Bold), day);
        text(QStringLiteral("\u00B7"), font(13),
             ThemeColor::systemColor(SystemColor::tertiaryLabel, palette));
    }
    text(qt(AgendaTexts::dateText(item.day, today, locale_)),
         font(13, item.isToday ? QFont::Bold : QFont::DemiBold), day);
    const QRect plus = captureRect(r);
    const QColor plusColor =
        item.isToday ? day : ThemeColor::systemColor(SystemColor::secondaryLabel, palette);
    // The symbol is made for the device's pixel density so it stays sharp on dense screens; a
    // painter without a device counts as density 1.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1;
    // Half of the 12 pixel symbol is taken off the button's centre to centre it.
    p->drawPixmap(plus.center() - QPoint(6, 6),
                  Symbols::pixmap(QStringLiteral("plus"), 12, plusColor, ratio));
}

QRect AgendaDelegate::habitRect(const QRect& row, const AgendaDisplayItem& item) {
    // A row without a habit gives an empty rectangle, which contains no point. helpEvent relies on
    // this before it reaches through the row to its habit.
    if (!item.row || !item.row->item || !item.row->item->habit) return {};
    const int width = HabitColors::width(Habit::precedingDays + 1 + Habit::followingDays - 1);
    int right = row.right() - margin - 18 - 12;
    if (item.row->todo) {
        right -= chipWidth(font(10, QFont::Bold), qt(*item.row->todo), 7) + 12;
    }
    return QRect(right - width + 1, row.top() + (row.height() - HabitColors::cellHeight) / 2, width,
                 HabitColors::cellHeight);
}

// Draws from both ends towards the middle: the gutter moves `left`, the fixed parts on the right
// move `right`, and the text gets what lies between. The item must have a row, as it is
// dereferenced at once.
void AgendaDelegate::paintRow(QPainter* p, const QRect& r, const QPalette& palette,
                              const AgendaDisplayItem& item) const {
    const AgendaRow& row = *item.row;
    // A row that yields no entry reference cannot count as marked.
    const std::optional<AgendaView::EntryRef> ref = AgendaView::EntryRef::of(row);
    const bool marked =
        ref && std::find(view_.marked().begin(), view_.marked().end(), *ref) != view_.marked().end();
    // Selection and hover are matched by line name with isLine, which compares without building
    // the name; this runs twice for each row painted.
    const AgendaRowStyle style(row, theme_, view_.selection() && item.isLine(*view_.selection()),
                               view_.hovered() && item.isLine(*view_.hovered()), marked);
    // Background and mark are drawn before the opacity is set below, so a dimmed entry keeps its
    // selection colour and mark at full strength.
    if (style.background) {
        p->setPen(Qt::NoPen);
        p->setBrush(resolve(*style.background, palette));
        p->drawRoundedRect(QRectF(r.adjusted(6, 0, -6, 0)), 6, 6);
    }
    if (style.mark) {
        p->setPen(Qt::NoPen);
        p->setBrush(resolve(*style.mark, palette));
        const QRectF bar(r.left() + 8, r.top() + 8, 3, r.height() - 16);
        p->drawRoundedRect(bar, 1.5, 1.5);
    }
    p->save();
    p->setOpacity(style.contentOpacity);
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1;
    const QRect content = r.adjusted(margin, 6, -margin, -6);
    int left = content.left();
    // Rows without a gutter, as in plain lists, start their text at the margin and gain 92 + 12
    // pixels.
    if (item.showsGutter) {
        paintGutter(p, row, style, palette, QRect(left, content.top(), gutterWidth, content.height()), ratio);
        left += gutterWidth + 12;
    }
    // From the right: the priority slot, the TODO badge, the habit graph.
    int right = content.right() + 1;
    // The priority slot is taken even when there is no priority, so the badges and graphs of all
    // rows line up. From here on `right` is exclusive: one past the last free pixel.
    right -= 18;
    if (style.priority) {
        const QColor c = resolve(*style.priority, palette);
        const QRectF circle(right, content.center().y() - 9 + 1, 18, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(faded(c, 0.14));
        p->drawEllipse(circle);
        p->setPen(QPen(faded(c, 0.6), 1));
        p->setBrush(Qt::NoBrush);
        // Inset by half the pen's width, which keeps the 1 pixel ring within the 18 pixel disc.
        p->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        p->setFont(font(10, QFont::Bold));
        p->setPen(c);
        p->drawText(circle, Qt::AlignCenter, qt(*row.priority));
    }
    right -= 12;
    // Without a badge nothing more is reserved, and the graph or the text moves right into its
    // place.
    if (row.todo && style.todo) {
        const QFont f = font(10, QFont::Bold);
        const QColor c = resolve(*style.todo, palette);
        const int w = chipWidth(f, qt(*row.todo), 7);
        const int h = QFontMetrics(f).height() + 4;
        const QRectF chip(right - w, content.center().y() - h / 2.0 + 0.5, w, h);
        capsule(p, chip, faded(c, 0.14));
        p->setFont(f);
        p->setPen(c);
        p->drawText(chip, Qt::AlignCenter, qt(*row.todo));
        right -= w + 12;
    }
    // The graph is asked for relative to the day the row is shown under, so the same habit can
    // show different cells on different days.
    if (row.item && row.item->habit) {
        const std::vector<Habit::Cell> cells =
            row.item->habit->graph(item.day, Habit::precedingDays, Habit::followingDays);
        const int w = HabitColors::width(cells.size());
        int x = right - w;
        const int y = content.center().y() - HabitColors::cellHeight / 2 + 1;
        QFont glyph = digits(9, QFont::Bold);
        p->setFont(glyph);
        for (const Habit::Cell& cell : cells) {
            const QRect box(x, y, HabitColors::cellWidth, HabitColors::cellHeight);
            p->fillRect(box, resolve(HabitColors::color(cell.face, *theme_), palette));
            // A blank glyph leaves a plain coloured cell.
            if (cell.glyph != u' ') {
                p->setPen(palette.color(QPalette::WindowText));
                p->drawText(box, Qt::AlignCenter, QString(QChar(cell.glyph)));
            }
            // Cells stand one pixel apart; helpEvent divides by this same step to find the cell
            // under the pointer.
            x += HabitColors::cellWidth + 1;
        }
        right -= w + 12;
    }
    right -= 8 - 12 < 0 ? 0 : 0;
    // The text column takes what is left; the title absorbs any shortage.
    const int width = std::max(0, right - left);
    const bool hasCategory = !row.category.empty();
    const QFont small = font(11);
    const QFont titleFont = [&] {
        QFont f = font(13);
        f.setStrikeOut(row.isDone);
        return f;
    }();
    const int titleHeight = QFontMetrics(titleFont).height();
    const int categoryHeight = hasCategory ? QFontMetrics(small).height() : 0;
    // Category line, a gap of 2 and the title are centred together; without a category the title
    // is centred alone.
    const int block = titleHeight + (hasCategory ? categoryHeight + 2 : 0);
    int y = content.top() + (content.height() - block) / 2;
    if (hasCategory) {
        p->setPen(Qt::NoPen);
        p->setBrush(resolve(style.categoryDot, palette));
        p->drawEllipse(QRectF(left, y + (categoryHeight - 6) / 2.0, 6, 6));
        p->setFont(small);
        p->setPen(resolve(style.categoryText, palette));
        int x = left + 6 + 5;
        const QString category = qt(row.category);
        // The category is cut to what remains after its dot. With left 120 and width 200 the text
        // starts at 131 and gets at most 189.
        const int cw =
            std::min(QFontMetrics(small).horizontalAdvance(category), std::max(0, left + width - x));
        p->drawText(QRect(x, y, cw + 1, categoryHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(category, Qt::ElideRight, cw + 1));
        x += cw + 5;
        // The detail is drawn if the category left any room. When the category took its full 189
        // in the example above, `x` is 131 + 189 + 5 = 325, past the end at 320, and the detail is
        // dropped. Otherwise it is elided in the middle, so both its ends stay readable.
        if (row.prefixDetail && x < left + width) {
            p->setPen(resolve(style.secondary, palette));
            p->drawText(
                QRect(x, y, left + width - x, categoryHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(qt(*row.prefixDetail), Qt::ElideMiddle, left + width - x));
        }
        y += categoryHeight + 2;
    }
    paintTitleAndChips(p, row, style, palette, titleFont, QRect(left, y, width, titleHeight));
    // Ends the content opacity, which would otherwise carry over to later drawing.
    p->restore();
}

void AgendaDelegate::paintItem(QPainter* p, const QRect& r, const QPalette& palette,
                               const AgendaDisplayItem& item) const {
    // Pen, font, opacity and render hints changed by any branch are undone at the end, so each
    // item starts from the state the view handed over.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (item.kind) {
    case Kind::header:
        paintHeaderBar(p, r, palette);
        p->setFont(font(13, QFont::DemiBold));
        p->setPen(palette.color(QPalette::WindowText));
        p->drawText(
            r.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(p->font()).elidedText(qt(item.text), Qt::ElideRight, r.width() - 2 * margin));
        break;
    case Kind::dayHeader:
        paintDayHeader(p, r, palette, item);
        break;
    case Kind::overdueHeader: {
        // The theme is asked for its overdue colour for a dark or light appearance when the colour
        // is resolved. The closure holds its own copy of `theme_`, not the delegate.
        const QColor c = ThemeColor(ThemeColors::dynamic(SystemColor::red, [theme = theme_](bool dark) {
                             return theme->color(u"agenda-overdue", dark);
                         })).resolve(palette);
        const QRect inner = r.adjusted(margin, 8, -margin, -4);
        const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1;
        const QPixmap chevron = Symbols::pixmap(QStringLiteral("chevron.right"), 10, c, ratio);
        p->save();
        // The origin moves to the centre of the 10 pixel chevron, so the quarter turn below spins
        // it in place; drawing at (-5, -5) then centres it there. Turned by 90 degrees the
        // right-pointing chevron points down, the sign that the overdue rows are shown.
        p->translate(inner.left() + 5, inner.center().y() + 1);
        if (view_.overdueShown()) p->rotate(90);
        p->drawPixmap(QPoint(-5, -5), chevron);
        p->restore();
        int x = inner.left() + 10 + 6;
        const QFont f = font(12, QFont::DemiBold);
        p->setFont(f);
        p->setPen(c);
        const QString label = QStringLiteral("Overdue");
        const int w = QFontMetrics(f).horizontalAdvance(label);
        p->drawText(QRect(x, inner.top(), w + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += w + 6;
        const QFont badge = digits(10, QFont::Bold);
        const QString count = QString::number(item.value);
        const int bw = chipWidth(badge, count, 6);
        const int bh = QFontMetrics(badge).height() + 2;
        const QRectF chip(x, inner.center().y() - bh / 2.0 + 0.5, bw, bh);
        capsule(p, chip, faded(c, 0.15));
        p->setFont(badge);
        p->setPen(c);
        p->drawText(chip, Qt::AlignCenter, count);
        break;
    }
    case Kind::overdueDivider:
        // The line lies at offset 4 of 9, with 4 pixels free on either side. It starts at the
        // margin but runs to the right edge of the list.
        p->fillRect(QRect(r.left() + margin, r.top() + 4, r.width() - margin, 1),
                    ThemeColor::systemColor(SystemColor::separator, palette));
        break;
    case Kind::nothingScheduled:
        p->setFont(font(12));
        p->setPen(ThemeColor::systemColor(SystemColor::secondaryLabel, palette));
        p->drawText(r.adjusted(margin, 10, -margin, -10), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Nothing scheduled"));
        break;
    case Kind::row:
        paintRow(p, r, palette, item);
        break;
    case Kind::grid:
    // Both kinds put a label in the gutter and a line after it; now has a dot and a solid line,
    // the grid a dashed one.
    case Kind::now: {
        const bool now = item.kind == Kind::now;
        const QColor c =
            now ? ThemeColor::face(*theme_, u"agenda-today", SystemColor::accent).resolve(palette)
                : ThemeColor::systemColor(SystemColor::tertiaryLabel, palette);
        const QRect inner = r.adjusted(margin, 0, -margin, 0);
        p->setFont(digits(10, now ? QFont::DemiBold : QFont::Normal));
        p->setPen(c);
        const QString label = now ? qt(AgendaTexts::nowLabel(view_.now(), view_.clock().calendar, locale_))
                                  : qt(AgendaTexts::gridLabel(item.value));
        p->drawText(QRect(inner.left(), inner.top(), gutterWidth, inner.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, label);
        int x = inner.left() + gutterWidth + 6;
        const int mid = inner.top() + inner.height() / 2;
        if (now) {
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            // The 6 pixel dot is centred on `mid`, the pixel row the solid line is drawn on.
            p->drawEllipse(QRectF(x, mid - 3, 6, 6));
            x += 6 + 6;
            // inner.right() is inclusive, so 1 is added for the line to reach the margin.
            p->fillRect(QRect(x, mid, inner.right() + 1 - x, 1), c);
        } else {
            QPen dash(c, 0.5);
            dash.setCapStyle(Qt::FlatCap);
            dash.setJoinStyle(Qt::MiterJoin);
            dash.setDashPattern({4, 6}); // 2 on, 3 off, in units of the pen's width
            p->setPen(dash);
            // The half pixel puts the thin line in the middle of pixel row `mid`, not on the
            // border between two rows.
            p->drawLine(QPointF(x, mid + 0.5), QPointF(inner.right() + 1, mid + 0.5));
        }
        break;
    }
    }
    p->restore();
}

// Finds the part under the pointer with the same rectangles painting uses. Where nothing has a
// tip, the base class decides.
bool AgendaDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    const AgendaDisplayItem* item = lines_.item(index.row());
    if (!item) return false;
    QString tip;
    if (item->kind == Kind::overdueHeader) {
        tip = view_.overdueShown() ? QStringLiteral("Hide entries from earlier days")
                                   : QStringLiteral("Show entries from earlier days");
    } else if (item->kind == Kind::dayHeader && captureRect(option.rect).contains(event->pos())) {
        tip = QStringLiteral("Capture an entry scheduled on this day (k)");
    } else if (item->kind == Kind::row) {
        const QRect habit = habitRect(option.rect, *item);
        if (habit.contains(event->pos())) {
            const std::vector<Habit::Cell> cells =
                item->row->item->habit->graph(item->day, Habit::precedingDays, Habit::followingDays);
            // A cell and the gap after it count as one step, so the gap belongs to the cell on its
            // left. With cells 9 wide, for example, an offset of 25 gives 25 / 10 = 2, the third
            // cell.
            const int cell = (event->pos().x() - habit.left()) / (HabitColors::cellWidth + 1);
            // The rectangle is sized from constants and the cells come from the graph itself, so
            // the index is checked against the actual count.
            if (cell >= 0 && cell < int(cells.size()))
                tip = qt(AgendaTexts::habitLabel(cells[std::size_t(cell)]));
        } else if (item->row->priority) {
            tip = QStringLiteral("Priority ") + qt(*item->row->priority);
        }
    }
    if (tip.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
    return true;
}

} // namespace quivane
