#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>

#include "QuivaneWidgets/QuivaneWidgets.h"
#include "QuivaneWidgets/WidgetPainter.h"

namespace quivane {

// One widget on the desktop. We are its host: it shows the timeline entry
// with the latest date not after now, wakes precisely at the next entry's
// date and also checks once a minute (timers do not count time asleep),
// asks for a new timeline after the last entry and whenever the widgets
// folder changes (the program replaces its files by renaming). It only
// reads.
class WidgetWindow : public QWidget {
    Q_OBJECT
  public:
    using Clock = std::function<Instant()>;
    using UrlOpener = std::function<void(const QString&)>;

    struct Options {
        WidgetKind kind = WidgetKind::today;
        WidgetFamily family = WidgetFamily::medium;
        QuivaneWidgets::Source source = QuivaneWidgets::Source::timeline;
        std::filesystem::path folder;
        std::optional<ColorScheme> scheme; // none: follow the palette
        CalendarContext calendar = CalendarContext::systemZone();
    };

    WidgetWindow(Options options, Clock clock, UrlOpener opener, QWidget* parent = nullptr);

    const WidgetView& view() const;
    ColorScheme scheme() const;
    // Reads the folder again and shows what is current.
    void reload();
    // The rows that link somewhere of their own, as last painted.
    const std::vector<WidgetPainter::Target>& targets() const { return targets_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showCurrent();
    void watch();

    Options options_;
    Clock clock_;
    UrlOpener opener_;
    std::vector<QuivaneWidgets::Dated> entries_;
    std::size_t current_ = 0;
    std::vector<WidgetPainter::Target> targets_;
    QTimer next_;
    QTimer minute_;
    QTimer settle_;
    QFileSystemWatcher watcher_;
};

} // namespace quivane
