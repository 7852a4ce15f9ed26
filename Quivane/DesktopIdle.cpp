/*
 * Asks the X server how long the session has been without input, giving none as soon as a step
 * fails.
 */
#include "Quivane/DesktopIdle.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status, ...) stay inside this file.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quivane {

std::optional<double> desktopIdleSeconds() {
    // Null without an application object or when Qt runs on another platform plugin, such as
    // Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        // The extension counts in milliseconds: 2500 becomes 2.5 seconds.
        seconds = static_cast<double>(info->idle) / 1000.0;
    }
    XFree(info);
    return seconds;
}

} // namespace quivane
