/*
 * Provides the building blocks of a settings page: a check box that wraps its text, a small footer
 * label and a section that stacks a form in a group box over an optional footer. The check box
 * measures and paints itself, and its size and paint methods share textLeft, so that the height a
 * layout reserves matches the lines drawn. The section makes its footer through settingsFooter
 * when one is first set.
 */
#include "Quivane/Settings/SettingsWidgets.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyleOption>
#include <QStylePainter>
#include <QVBoxLayout>

namespace quivane {

namespace {

constexpr int narrowest = 160; // the text's least width before it wraps no further

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect WrappingCheckBox::indicator() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box beside the first line, however many lines follow.
    option.rect = QRect(0, 0, std::max(width(), 1), fontMetrics().height());
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

int WrappingCheckBox::textLeft() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QSize WrappingCheckBox::sizeHint() const {
    // The two spare pixels keep a text without line breaks on one line at its preferred width. The
    // height is taken at that same width, so both halves of the hint agree.
    const int line = fontMetrics().horizontalAdvance(text());
    return {textLeft() + line + 2, heightForWidth(textLeft() + line + 2)};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    return {textLeft() + narrowest, fontMetrics().height()};
}

int WrappingCheckBox::heightForWidth(int width) const {
    // Below the least width the text is measured as if it had 160 pixels: with 20 for the box and
    // its gap, a width of 120 leaves 100, and 160 is used. The height therefore stops growing
    // there, in step with minimumSizeHint.
    const int room = std::max(narrowest, width - textLeft());
    const QRect text =
        fontMetrics().boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap | Qt::AlignLeft, this->text());
    QStyleOptionButton option;
    initStyleOption(&option);
    return std::max(text.height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this)) + 2;
}

// Draws box, text and focus frame one by one, because the text has to wrap. The left edge and the
// wrapping flags must stay the same as in heightForWidth, or lines would break elsewhere than
// measured and the last could be cut off.
void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = indicator();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
    const QRect text = rect().adjusted(textLeft(), 0, 0, 0);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, this->text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, this->text());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QLabel* settingsFooter(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("footer"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    // The size is relative to the label's own font, so 10 points become 8.5 and a larger system
    // font still gives a larger footer.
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

// The first call makes the label and puts it under the box; later calls only change its text, so
// the returned pointer stays valid for the section's life.
QLabel* SettingsSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = settingsFooter(text, this);
        column_->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

} // namespace quivane
