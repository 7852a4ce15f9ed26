/*
 * Shows the icon catalogue as checkable cells and keeps their check marks in step with the stored
 * "appIcon" value. A click writes the setting, applies the icon and then sets the marks; the
 * binder's follow callback sets them from the store. Cells are positioned by hand: one column
 * formula drives both the height reported to a parent layout and the placement on resize, so the
 * two agree.
 */
#include "Quivane/Settings/AppIconGrid.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgPresentation/Theme/AppIcons.h"
#include "Quivane/Shared/DockIcon.h"
#include "Quivane/Settings/SettingsBinder.h"

// The pictures drawn at build time, packed as resources of the library.
static void loadIconPreviews() {
    static const bool loaded = [] {
        // Q_INIT_RESOURCE can't be used inside a namespace, which is why this function sits at
        // file scope.
        Q_INIT_RESOURCE(IconPreviews);
        return true;
    }();
    (void)loaded;
}

namespace quivane {

namespace {

constexpr int minimumColumn = 72;
constexpr int spacing = 12;
// Tile, gap and caption, 84 in all. paintEvent repeats the 64 and the 68 as literals, so they must
// change together.
constexpr int cellHeight = 64 + 4 + 16;

} // namespace

AppIconCell::AppIconCell(std::u16string id, QPixmap picture, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)), picture_(std::move(picture)) {
    setObjectName(QString::fromStdU16String(id_));
    setCheckable(true);
    setText(QString::fromStdU16String(AppIcons::name(id_)));
    setAccessibleName(text());
    setFocusPolicy(Qt::TabFocus);
}

QSize AppIconCell::sizeHint() const {
    return {minimumColumn, cellHeight};
}

void AppIconCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile((width() - 64) / 2.0, 0, 64, 64);
    if (isChecked()) {
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.25f);
        QPainterPath rounded;
        rounded.addRoundedRect(tile, 10, 10);
        painter.fillPath(rounded, tint);
    }
    // The inset of 4 leaves 56 by 56 for the picture, the size the window icon fallback asks for.
    painter.drawPixmap(tile.adjusted(4, 4, -4, -4).toRect(), picture_);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    painter.setFont(caption);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 68, width(), height() - 68), Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 10, 10);
    }
}

QPixmap AppIconGrid::preview(const QString& pictures, std::u16string_view id) {
    loadIconPreviews();
    const QString file = pictures + QLatin1Char('/') + QString::fromStdU16String(std::u16string(id)) +
                         QStringLiteral("-light.png");
    if (QFileInfo::exists(file)) {
        const QPixmap picture(file);
        if (!picture.isNull()) return picture;
    }
    return QApplication::windowIcon().pixmap(56, 56);
}

AppIconGrid::AppIconGrid(SettingsBinder& binder, QString pictures, QWidget* parent)
    : QWidget(parent), binder_(binder) {
    setObjectName(QStringLiteral("appIcons"));
    for (std::u16string_view id : AppIcons::ids()) {
        auto* cell = new AppIconCell(std::u16string(id), preview(pictures, id), this);
        cells_.push_back(cell);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] {
            // The same id again still applies again.
            binder_.write("appIcon", cell->id());
            DockIcon::apply(binder_.store());
            // A checkable button toggles itself when clicked, so clicking the chosen cell would
            // uncheck it; this loop checks it again.
            for (AppIconCell* other : cells_)
                other->setChecked(other == cell);
        });
    }
    binder_.follow(
        {"appIcon"},
        [this] {
            const std::u16string chosen = SettingsKeys::string(binder_.store(), "appIcon");
            for (AppIconCell* cell : cells_) {
                // Keeps setChecked from emitting toggled while the store is mirrored. An id that
                // matches no cell leaves them all unchecked.
                const QSignalBlocker quiet(cell);
                cell->setChecked(cell->id() == chosen);
            }
        },
        this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int AppIconGrid::columnsFor(int width) const {
    // n columns have only n - 1 gaps, hence the one spacing added to the width: 240 gives 252 / 84
    // = 3, while 239 gives 2. The minimum of 1 keeps callers from dividing by zero.
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

int AppIconGrid::columns() const {
    return columnsFor(width());
}

int AppIconGrid::heightForWidth(int width) const {
    const int perRow = columnsFor(width);
    // Rounds up, so a part-filled row counts: 7 cells at 3 per row make 3 rows, 3 * 84 + 2 * 12 =
    // 276 high.
    const int rows = (static_cast<int>(cells_.size()) + perRow - 1) / perRow;
    return rows * cellHeight + std::max(0, rows - 1) * spacing;
}

QSize AppIconGrid::sizeHint() const {
    return {540, heightForWidth(540)};
}
QSize AppIconGrid::minimumSizeHint() const {
    return {minimumColumn, heightForWidth(minimumColumn)};
}

void AppIconGrid::resizeEvent(QResizeEvent*) {
    place();
}

void AppIconGrid::place() {
    const int perRow = columns();
    // Columns stretch to share the width; a remainder stays empty at the right. At 250 with 3
    // columns each gets 226 / 3 = 75, leaving 1 pixel.
    const int column = (width() - spacing * (perRow - 1)) / perRow;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const int row = static_cast<int>(i) / perRow;
        const int at = static_cast<int>(i) % perRow;
        cells_[i]->setGeometry(at * (column + spacing), row * (cellHeight + spacing), column, cellHeight);
    }
}

} // namespace quivane
