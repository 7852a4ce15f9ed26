#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QApplication>
#include <QString>

namespace quivane {

// The program's QApplication, which also times what a person waits for:
// "key.painted", from a key press (the X server's time of the event, so that
// the time it waited behind a busy main thread counts) to the end of the
// first window update that repainted an editor after it, with the key as its
// detail; "wheel.painted", the same from a wheel turn reaching a widget;
// and "start.painted", from the start of the process to the end of
// the first update that painted an editor showing text. Both go through
// `Perf`, so they cost two clock reads unless QUIVANE_PERF asks for them.
// "agenda.painted" runs from the agenda window's showing to the end of the
// first window update that painted rows of its list, its end on the steady
// clock as its detail ("at NANOSECONDS").
class PerfApplication : public QApplication {
  public:
    PerfApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    struct PendingKey {
        std::chrono::steady_clock::time_point start;
        QString name;
    };

    std::chrono::steady_clock::time_point processStart_;
    std::vector<PendingKey> pendingKeys_;
    std::vector<PendingKey> pendingWheels_;
    bool editorPainted_ = false;
    bool textPainted_ = false;
    bool startReported_ = false;
    std::optional<std::chrono::steady_clock::time_point> agendaShown_;
    bool agendaRowsPainted_ = false;
};

} // namespace quivane
