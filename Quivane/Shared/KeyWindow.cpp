#include "Quivane/Shared/KeyWindow.h"

#include <QApplication>
#include <QWidget>

namespace quivane {

namespace {

bool isEditorWindow(const QWidget* window) {
    return window && window->isVisible() && window->objectName() == QStringLiteral("editor");
}

} // namespace

QWidget* keyWindow(QWidget* main) {
    // The focus widget first: a window being activated just now (the main
    // window opened to run the request) is not yet where the keys were.
    if (const QWidget* focus = QApplication::focusWidget(); focus && isEditorWindow(focus->window())) {
        return focus->window();
    }
    if (QWidget* active = QApplication::activeWindow(); isEditorWindow(active)) {
        return active;
    }
    return main;
}

} // namespace quivane
