#include "Quivane/Sidebar/SidebarBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "Quivane/Sidebar/SidebarModel.h"

namespace quivane {

SidebarBar::SidebarBar(std::function<bool()> showsAgenda, std::function<void(bool)> setShowsAgenda,
                       QWidget* parent)
    : QWidget(parent), showsAgenda_(std::move(showsAgenda)), setShowsAgenda_(std::move(setShowsAgenda)) {
    setObjectName(QStringLiteral("sidebarBar"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(10, 7, 10, 7);
    layout_->setSpacing(6);
    layout_->addStretch(1);
    switch_ = new QToolButton(this);
    switch_->setObjectName(QStringLiteral("sidebarSwitch"));
    style(switch_);
    layout_->addWidget(switch_);
    connect(switch_, &QToolButton::clicked, this, [this] {
        if (setShowsAgenda_) setShowsAgenda_(!(showsAgenda_ && showsAgenda_()));
        refresh();
    });
    refresh();
}

void SidebarBar::style(QWidget* control) const {
    if (auto* button = qobject_cast<QToolButton*>(control)) {
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(16, 16));
    }
    QFont font = control->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    control->setFont(font);
    // Built afresh, so that a theme without a sidebar colour gives the
    // system's back instead of keeping the last theme's.
    QPalette palette;
    if (foreground_) {
        palette.setColor(QPalette::ButtonText, *foreground_);
        palette.setColor(QPalette::WindowText, *foreground_);
    }
    control->setPalette(palette);
}

void SidebarBar::addControl(QWidget* control) {
    control->setParent(this);
    style(control);
    layout_->insertWidget(layout_->count() - 2, control);
}

void SidebarBar::refresh() {
    const bool agenda = showsAgenda_ && showsAgenda_();
    switch_->setText(agenda ? QStringLiteral("Show Files") : QStringLiteral("Show Agenda"));
    switch_->setAccessibleName(switch_->text());
    switch_->setToolTip(agenda ? QStringLiteral("Show the files") : QStringLiteral("Show the agenda"));
    switch_->setIcon(sidebarIcon(agenda ? QStringLiteral("folder") : QStringLiteral("calendar")));
    switch_->setProperty("symbol", agenda ? QStringLiteral("folder") : QStringLiteral("calendar"));
}

void SidebarBar::setColors(std::optional<QColor> foreground, std::optional<QColor> background) {
    foreground_ = std::move(foreground);
    background_ = std::move(background);
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) style(widget);
    }
    update();
}

void SidebarBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_ ? *background_ : palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
}

} // namespace quivane
