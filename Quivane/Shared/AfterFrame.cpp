#include "Quivane/Shared/AfterFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace quivane {

namespace {

QEvent::Type frameFollowed() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A window's update is posted at low priority: one step lower comes after
// it, whenever either was posted.
constexpr int afterUpdates = Qt::LowEventPriority - 1;

} // namespace

AfterFrame::AfterFrame(QObject* parent) : QObject(parent) {}

void AfterFrame::post(std::function<void()> work) {
    const bool posted = bool(work_);
    work_ = std::move(work);
    if (!posted) QCoreApplication::postEvent(this, new QEvent(frameFollowed()), afterUpdates);
}

bool AfterFrame::event(QEvent* event) {
    if (event->type() != frameFollowed()) return QObject::event(event);
    // Taken first: the work may post again.
    if (std::function<void()> work = std::move(work_)) {
        work_ = nullptr;
        work();
    }
    return true;
}

void markModifiedAfterFrame(QWidget& window, AfterFrame*& slot, std::function<bool()> modified) {
    const auto mark = [&window, modified = std::move(modified)] {
        const bool now = modified();
        if (now != window.isWindowModified()) window.setWindowModified(now);
    };
    if (!window.isVisible()) {
        mark();
        return;
    }
    if (!slot) slot = new AfterFrame(&window);
    slot->post(mark);
}

} // namespace quivane
