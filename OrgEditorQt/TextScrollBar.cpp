#include "OrgEditorQt/TextScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace quivane {

TextScrollBar::TextScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

TextScrollBar::Look TextScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() <= minimum(), value() >= maximum()};
}

void TextScrollBar::sliderChange(SliderChange change) {
    // A change of range, steps or value that leaves the bar looking as it
    // was last painted needs no paint; the base class only asks for one.
    if (painted_ && *painted_ == look()) return;
    QScrollBar::sliderChange(change);
}

void TextScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = look();
    QScrollBar::paintEvent(event);
}

} // namespace quivane
