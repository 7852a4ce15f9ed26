/*
 * Stacks an optional icon, a larger bold title and a wrapping description in the middle of the
 * widget, and reports a left press that reaches the widget as clicked().
 */
#include "Quivane/Shared/ContentUnavailable.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quivane {

ContentUnavailable::ContentUnavailable(const QIcon& icon, const QString& title, const QString& description,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the content
    // vertically centred.
    layout->addStretch(1);
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(48, 48));
        image->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
    }
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* text = new QLabel(description, this);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);
    layout->addStretch(1);
}

void ContentUnavailable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The signal comes on the press, without waiting for the release.
        Q_EMIT clicked();
    }
    QWidget::mousePressEvent(event);
}

} // namespace quivane
