/*
 * Shows windows at a place remembered per scene while this object lives, and keeps them inside a
 * screen's available area. A hidden window goes through present to place, which computes the
 * target with fitted and watches the window. The event filter then writes its moves, resizes and
 * closing back to left_, where the next placing of that scene finds them. Targets and remembered
 * places are frame rectangles, so the frame's margins come off before a resize.
 */
#include "Quivane/WindowPlaces.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quivane {

namespace {

// A window manager's frame before the window has one of its own to measure:
// a title bar and thin borders.
const QMargins usualFrame(1, 28, 1, 1);

// Null margins mean there is nothing to measure: the window is hidden or has no frame. The place
// method then falls back to usualFrame.
QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    if (!window.isVisible() || frame == inner) return {};
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

} // namespace

WindowPlaces::WindowPlaces(std::function<QWidget*()> main) : main_(std::move(main)) {}

QRect WindowPlaces::fitted(QSize size, const QRect* left, const QRect& over, const QRect& area,
                           const QMargins& frame) {
    // The size is the framed one, cut to the area. A window of 800 by 600 with margins 1, 28, 1
    // and 1 takes 802 by 629; in an area 600 high it is cut to 802 by 600.
    const int width = std::min(size.width() + frame.left() + frame.right(), area.width());
    const int height = std::min(size.height() + frame.top() + frame.bottom(), area.height());
    QRect out(0, 0, width, height);
    if (left) {
        // Only the corner of the remembered rectangle counts; the size is the window's present
        // one.
        out.moveTopLeft(left->topLeft());
    } else {
        out.moveCenter(over.center());
    }
    // Width and height were cut above, so the upper bound is never below the lower one, as
    // std::clamp demands. In an area from 0, 1280 wide, a frame of 802 may start at 478 at most.
    out.moveLeft(std::clamp(out.left(), area.left(), area.left() + area.width() - width));
    out.moveTop(std::clamp(out.top(), area.top(), area.top() + area.height() - height));
    return out;
}

void WindowPlaces::present(QWidget* window, const std::string& scene) {
    if (!window) return;
    // Placed before it is shown, so it doesn't jump. A window already visible stays where it is
    // and is only raised.
    if (!window->isVisible()) place(window, scene);
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowPlaces::fitOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize framed = window->size().grownBy(usualFrame);
    if (framed.width() <= area.width() && framed.height() <= area.height()) return;
    // With no remembered corner and the area as the thing to centre over, the window lands in the
    // middle of the screen.
    const QRect target = fitted(window->size(), nullptr, area, area, usualFrame);
    window->resize(target.size().shrunkBy(usualFrame));
    window->move(target.topLeft());
}

void WindowPlaces::place(QWidget* window, const std::string& scene) {
    // The filter and the connection are made once per window, however often it is placed. Erasing
    // on destruction matters because the loop below casts and reads every key.
    if (scenes_.emplace(window, scene).second) {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this](QObject* gone) { scenes_.erase(gone); });
    }
    QWidget* main = main_ ? main_() : nullptr;
    // A window can't be placed over itself, and a hidden main window gives no useful position.
    // Both cases use the primary screen and its centre.
    if (main == window || (main && !main->isVisible())) main = nullptr;
    QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = main ? frameOf(*main) : QMargins();
    const QMargins around = frame.isNull() ? usualFrame : frame;
    const QRect over = main ? main->frameGeometry() : area;
    const auto found = left_.find(scene);
    const QRect* left = found == left_.end() ? nullptr : &found->second;
    QRect target = fitted(window->size(), left, over, area, around);
    // A second window of the scene (another editor) steps aside from one
    // still open at that place, so that both show.
    for (int step = 0; step < 8; ++step) {
        const bool taken = std::any_of(scenes_.begin(), scenes_.end(), [&](const auto& other) {
            const auto* open = static_cast<const QWidget*>(other.first);
            return other.first != window && other.second == scene && open->isVisible() &&
                   open->frameGeometry().topLeft() == target.topLeft();
        });
        if (!taken) break;
        // Steps add up: from 100, 100 to 126, 126, then 152, 152. At the area's edge fitted pushes
        // the window back, so a free place may never come; the count of eight ends the loop then.
        const QRect stepped = target.translated(26, 26);
        target = fitted(window->size(), &stepped, over, area, around);
    }
    const QSize inner(target.width() - around.left() - around.right(),
                      target.height() - around.top() - around.bottom());
    if (inner != window->size()) window->resize(inner);
    // A top-level widget's position is its frame's.
    window->move(target.topLeft());
}

void WindowPlaces::remember(QWidget* window) {
    const auto scene = scenes_.find(window);
    if (scene != scenes_.end()) left_[scene->second] = window->frameGeometry();
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // Only where the window manager shows it: a move before it shows is our own.
        if (window && window->isVisible()) remember(window);
        break;
    // No test for visibility here, since a window being hidden may already count as not visible
    // and its last place would be lost.
    case QEvent::Close:
    case QEvent::Hide:
        if (window) remember(window);
        break;
    default:
        break;
    }
    // The events are only observed: the base class returns false, so the window still gets them.
    return QObject::eventFilter(watched, event);
}

} // namespace quivane
