/*
 * Builds a plain-text label on the palette's alternate background, so markup characters in a
 * buffer's name are shown literally.
 */
#include "Quivane/ModeLine.h"

#include <QLabel>

namespace quivane {

QLabel* makeModeLine(QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("modeLine"));
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(8, 3, 8, 3);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::AlternateBase);
    return line;
}

} // namespace quivane
