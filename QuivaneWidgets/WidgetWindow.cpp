/*
 * Keeps a list of dated views and shows the one that is due. reload() fills the list and hands
 * over to showCurrent(), which picks the entry, arms the next wake-up and asks for a repaint; the
 * timers, the folder's events and a palette change all lead back to one of these two. Painting
 * records the link areas that a later click is tested against, so a click is matched with what was
 * last on screen.
 */
#include "QuivaneWidgets/WidgetWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quivane {

WidgetWindow::WidgetWindow(Options options, Clock clock, UrlOpener opener, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), clock_(std::move(clock)), opener_(std::move(opener)) {
    const WidgetInfo& info = QuivaneWidgets::info(options_.kind);
    setWindowTitle(QString::fromStdU16String(std::u16string(info.displayName)));
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(WidgetPainter::size(options_.family).toSize());
    setCursor(Qt::PointingHandCursor);
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, &WidgetWindow::showCurrent);
    minute_.setInterval(60'000);
    connect(&minute_, &QTimer::timeout, this, &WidgetWindow::showCurrent);
    minute_.start();
    // A replacement is a few events (the temporary file, the rename): one read after them.
    settle_.setSingleShot(true);
    // Each event starts the timer again, so the read comes 100 ms after the last one: events at 0
    // and 40 ms give one read at 140 ms.
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &WidgetWindow::reload);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    reload();
}

ColorScheme WidgetWindow::scheme() const {
    if (options_.scheme) return *options_.scheme;
    return palette().color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

const WidgetView& WidgetWindow::view() const {
    return entries_.at(current_).view;
}

void WidgetWindow::watch() {
    // The folder may not be there until the program first writes it; its
    // parent is watched meanwhile.
    const QStringList wanted = {QString::fromStdString(options_.folder.string()),
                                QString::fromStdString(options_.folder.parent_path().string())};
    for (const QString& path : wanted)
        if (!watcher_.directories().contains(path)) watcher_.addPath(path);
    // QFileSystemWatcher drops a file that is renamed over or removed, and cannot add one that
    // does not exist. Every reload therefore tries again whatever is not in its list.
    for (const char* name : {"agenda.json", "habits.json"}) {
        const QString file = QString::fromStdString((options_.folder / name).string());
        if (!watcher_.files().contains(file)) watcher_.addPath(file);
    }
}

void WidgetWindow::reload() {
    watch();
    entries_ = QuivaneWidgets::views(options_.kind, options_.family, scheme(), options_.source,
                                     options_.folder, clock_(), options_.calendar);
    current_ = 0;
    showCurrent();
}

void WidgetWindow::showCurrent() {
    const Instant now = clock_();
    // A timeline of one entry is left out: with that entry already due, reload() and this method
    // would keep calling each other.
    if (options_.source == QuivaneWidgets::Source::timeline && !entries_.empty() &&
        entries_.back().date <= now && entries_.size() > 1) {
        // Past the last entry: the timeline is used up.
        reload();
        return;
    }
    current_ = QuivaneWidgets::current(entries_, now);
    setAccessibleName(QString::fromStdU16String(view().accessibleName));
    next_.stop();
    if (current_ + 1 < entries_.size()) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(entries_[current_ + 1].date - now);
        // A wait is cut to a minute, which also keeps it within an int: an entry five minutes away
        // gives 60,000 ms, and the wake-up then measures the rest afresh.
        next_.start(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000)));
    }
    update();
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    targets_ = WidgetPainter::paint(painter, view(), options_.family, QRectF(rect()), false);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    QString url = QString::fromStdU16String(view().url);
    // There is no break, so where areas overlap the last one painted wins.
    for (const WidgetPainter::Target& t : targets_)
        if (t.rect.contains(event->position())) url = t.url;
    opener_(url);
}

void WidgetWindow::changeEvent(QEvent* event) {
    // The colours are fixed when the views are made, so a repaint alone would keep the old scheme.
    if (event->type() == QEvent::PaletteChange && !options_.scheme) reload();
    QWidget::changeEvent(event);
}

} // namespace quivane
