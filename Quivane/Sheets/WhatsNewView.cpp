#include "Quivane/Sheets/WhatsNewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quivane {

namespace {

struct Drawing {
    const char* name;
    const char* theme; // the freedesktop icon of the same meaning
    const char* body;  // SVG elements on a 24 by 24 grid, drawn in "C"
};

// Line drawings in the spirit of the symbols the notes name.
const Drawing drawings[] = {
    {"square.and.arrow.up", "document-send", "<path d='M8 9H6v12h12V9h-2'/><path d='M12 15V3M8 7l4-4 4 4'/>"},
    {"play.rectangle", "media-playback-start",
     "<rect x='2' y='5' width='20' height='14' rx='3'/>"
     "<path d='M10 9v6l5-3z' fill='C'/>"},
    {"tablecells", "x-office-spreadsheet",
     "<rect x='3' y='4' width='18' height='16' rx='2'/>"
     "<path d='M3 9.5h18M3 14.5h18M9 4v16M15 4v16'/>"},
    {"chart.xyaxis.line", "x-office-presentation", "<path d='M4 3v17h17'/><path d='M7 16l4-5 3 3 5-7'/>"},
    {"point.3.connected.trianglepath.dotted", "applications-graphics",
     "<path d='M12 5L5 18M12 5l7 13M5 18h14' stroke-dasharray='2 2'/>"
     "<circle cx='12' cy='5' r='2.2' fill='C'/><circle cx='5' cy='18' r='2.2' fill='C'/>"
     "<circle cx='19' cy='18' r='2.2' fill='C'/>"},
    {"circle.hexagongrid", "network-workgroup",
     "<circle cx='12' cy='12' r='9.5'/>"
     "<g fill='C' stroke='none'><circle cx='12' cy='12' r='1.6'/>"
     "<circle cx='12' cy='6.5' r='1.6'/><circle cx='12' cy='17.5' r='1.6'/>"
     "<circle cx='7.2' cy='9.2' r='1.6'/><circle cx='16.8' cy='9.2' r='1.6'/>"
     "<circle cx='7.2' cy='14.8' r='1.6'/><circle cx='16.8' cy='14.8' r='1.6'/></g>"},
    {"function", "accessories-calculator",
     "<path d='M15 4c-3-1-5 0-5.5 3L7 20c-.5 2-2 2.5-4 2'/><path d='M7 10h7'/>"
     "<path d='M15 12l6 7M21 12l-6 7'/>"},
    {"sidebar.left", "view-list",
     "<rect x='2' y='4' width='20' height='16' rx='2'/><path d='M9 4v16'/>"
     "<path d='M4.5 8h2.5M4.5 11h2.5M4.5 14h2.5'/>"},
    {"menubar.rectangle", "preferences-desktop",
     "<rect x='2' y='4' width='20' height='16' rx='2'/>"
     "<path d='M2 9h20'/><path d='M5 6.5h4' stroke-width='1.2'/>"},
};

} // namespace

QIcon WhatsNewView::icon(const QString& systemImage, const QColor& color) {
    for (const Drawing& drawing : drawings) {
        if (systemImage != QLatin1String(drawing.name)) {
            continue;
        }
        QString body = QString::fromLatin1(drawing.body);
        body.replace(QLatin1String("'C'"), QLatin1Char('\'') + color.name() + QLatin1Char('\''));
        const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96' "
                                           "viewBox='0 0 24 24' fill='none' stroke='%1' stroke-width='1.6' "
                                           "stroke-linecap='round' stroke-linejoin='round'>%2</svg>")
                                .arg(color.name(), body);
        QPixmap pixmap;
        if (pixmap.loadFromData(svg.toUtf8(), "SVG")) {
            return QIcon(pixmap);
        }
        return QIcon::fromTheme(QLatin1String(drawing.theme));
    }
    return {};
}

WhatsNewView::WhatsNewView(const ReleaseNotes& notes, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("whatsNew"));
    setWindowTitle(QStringLiteral("What's New"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    auto* title =
        new QLabel(QStringLiteral("What's New in quivane ") + QString::fromStdU16String(notes.version));
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);

    auto* items = new QVBoxLayout;
    items->setSpacing(16);
    QFont headline = font();
    headline.setBold(true);
    QFont subheadline = font();
    subheadline.setPointSizeF(subheadline.pointSizeF() * 0.9);
    const QColor accent = palette().color(QPalette::Highlight);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    const int iconSize = QFontMetrics(titleFont).height();
    for (const ReleaseNotes::Item& item : notes.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* image = new QLabel;
        image->setFixedWidth(32);
        image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        image->setPixmap(
            icon(QString::fromStdU16String(item.systemImage), accent).pixmap(iconSize, iconSize));
        image->setAccessibleName(QString()); // decoration only
        row->addWidget(image, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(QString::fromStdU16String(item.title));
        name->setObjectName(QStringLiteral("whatsNewItem"));
        name->setFont(headline);
        name->setWordWrap(true);
        auto* sentence = new QLabel(QString::fromStdU16String(item.text));
        sentence->setFont(subheadline);
        sentence->setPalette(secondary);
        sentence->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(sentence);
        row->addLayout(texts, 1);
        items->addLayout(row);
    }
    column->addLayout(items);

    auto* button = new QPushButton(QStringLiteral("Continue"));
    button->setDefault(true);
    button->setAutoDefault(true);
    button->setMinimumHeight(button->sizeHint().height() + 8);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(button);
    // The wrapped lines decide the height at the fixed width.
    const int height = column->totalHeightForWidth(460);
    setFixedHeight(height > 0 ? height : sizeHint().height());
}

} // namespace quivane
