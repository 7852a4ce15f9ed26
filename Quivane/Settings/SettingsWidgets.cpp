#include "Quivane/Settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quivane {

QLabel* settingsFooter(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("footer"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 4);
    column_->setSpacing(4);
    auto* box = new QGroupBox(header, this);
    form_ = new QFormLayout(box);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column_->addWidget(box);
}

void SettingsSection::add(QWidget* widget) {
    form_->addRow(widget);
}

QLabel* SettingsSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = settingsFooter(text, this);
        column_->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

} // namespace quivane
