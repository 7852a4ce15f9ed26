#pragma once

#include <functional>
#include <map>
#include <string>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace quivane {

// Where the program's other windows open: wholly on the screen that holds
// the main window, centred over it the first time and where the person left
// it afterwards. A window manager left to itself may put a window anywhere,
// even partly below the screen; these windows come back where they were even
// when they were closed and made anew.
class WindowPlaces : public QObject {
  public:
    // `main` gives the main window of the moment, or nothing while it is closed.
    explicit WindowPlaces(std::function<QWidget*()> main);

    // Places `window` when it is not yet shown, then shows, raises and
    // activates it. `scene` names the kind of window: one place is kept per scene.
    void present(QWidget* window, const std::string& scene);

    // The main window opens where the window manager puts it, at its own
    // size, unless that size and a frame would not fit the screen (a small
    // laptop's): then it is shrunk to fit and moved wholly onto it, so that
    // its status line and lower edge are not below the screen.
    static void fitOnScreen(QWidget* window);

    // The frame rectangle a window of `size` (its own size, without frame)
    // takes: where the scene was left, or centred over `over`; moved, and
    // if need be shrunk, into `area`. `frame` is what the window manager adds
    // around a window.
    static QRect fitted(QSize size, const QRect* left, const QRect& over, const QRect& area,
                        const QMargins& frame);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place(QWidget* window, const std::string& scene);
    void remember(QWidget* window);

    std::function<QWidget*()> main_;
    // Each scene's last frame rectangle.
    std::map<std::string, QRect> left_;
    std::map<QObject*, std::string> scenes_;
};

} // namespace quivane
