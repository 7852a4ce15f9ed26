/*
 * Reads environment variables that steer one run and, when asked, saves a picture of a window and
 * closes the program's windows. scheduleSnapshot() sets style and palette at once, then leaves a
 * single timer to call snapshot(), which picks the window, writes the PNG and queues the close.
 * The list readers share split(), and no value is cached between calls. The appearance and the
 * snapshot need a QApplication; the plain readers do not.
 */
#include "Quivane/Shared/DevelopmentHooks.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

namespace quivane::DevelopmentHooks {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // The value is copied, because getenv's pointer may not outlast a later change of the
    // environment.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    palette.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x38));
    palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9e));
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    return palette;
}

void snapshot(const QString& path) {
    std::vector<QWidget*> visible;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow()) {
            visible.push_back(window);
        }
    }
    // The first visible window stands in when no name is given or none matches.
    QWidget* target = visible.empty() ? nullptr : visible.front();
    if (const std::optional<std::string> wanted = windowToOpen()) {
        for (QWidget* window : visible) {
            // The object name is lowercased before the search, so "main" matches "mainWindow"; the
            // wanted text is compared as given.
            if (window->objectName().toLower().contains(QString::fromStdString(*wanted))) {
                target = window;
                break;
            }
        }
    }
    // With no visible window or an empty path no picture is taken, yet the close below still runs.
    if (target && !path.isEmpty()) {
        // A visible modal dialog over the window is what the user sees: it is captured instead.
        QWidget* captured = target;
        for (QWidget* child : target->findChildren<QWidget*>()) {
            if (child->isWindow() && child->isVisible() && child->isModal()) {
                captured = child;
                break;
            }
        }
        captured->grab().toImage().save(path, "PNG");
    }
    // Quitting goes through the main window's close, so the usual quit steps run.
    QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
}

} // namespace

std::optional<std::string> urlToOpen() { return variable("QUIVANE_URL"); }
std::optional<std::string> fileToOpen() { return variable("QUIVANE_OPEN"); }
std::optional<std::string> rootToAdd() { return variable("QUIVANE_ROOT"); }
std::optional<std::string> commandToRun() { return variable("QUIVANE_COMMAND"); }
std::optional<std::string> windowToOpen() { return variable("QUIVANE_WINDOW"); }

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "a,,b" the pieces are "a" and "b": the second comma sits right at start, so end equals
    // start and nothing is pushed. A trailing comma leaves start at the text's size, which adds no
    // piece either.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return pieces;
}

std::vector<std::string> answers() {
    const std::optional<std::string> value = variable("QUIVANE_ANSWERS");
    return value ? split(*value) : std::vector<std::string>{};
}

std::vector<std::string> commands() {
    const std::optional<std::string> value = commandToRun();
    return value ? split(*value) : std::vector<std::string>{};
}

std::int64_t snapshotDelay() {
    const std::optional<std::string> value = variable("QUIVANE_SNAPSHOT_DELAY");
    double seconds = 3;
    if (value) {
        double parsed = 0;
        const char* end = value->data() + value->size();
        const auto [at, error] = std::from_chars(value->data(), end, parsed);
        // The whole value must be a number: "1.5" gives 1500 ms, while "1.5s" stops before the end
        // and keeps the 3 seconds. "-2" becomes 0.
        if (error == std::errc() && at == end && std::isfinite(parsed)) {
            seconds = std::max(0.0, parsed);
        }
    }
    // The cap of one day, 86,400,000 ms, also keeps the result within the int that the timer call
    // casts it to.
    return static_cast<std::int64_t>(std::min(seconds, 86400.0) * 1000);
}

void scheduleSnapshot() {
    if (const std::optional<std::string> appearance = variable("QUIVANE_APPEARANCE")) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // The style is set first, because its standard palette is what a value other than "dark"
        // gets.
        QApplication::setPalette(*appearance == "dark" ? darkPalette() : QApplication::style()->standardPalette());
    }
    if (const std::optional<std::string> path = variable("QUIVANE_SNAPSHOT")) {
        QTimer::singleShot(static_cast<int>(snapshotDelay()), qApp,
                           [file = QString::fromStdString(*path)] { snapshot(file); });
    }
}

} // namespace quivane::DevelopmentHooks
