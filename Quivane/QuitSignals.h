#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace quivane {

// SIGTERM and SIGHUP (a shutdown, a logout, `kill`) end the program without
// asking anyone; this turns them into one call on the main thread, through a
// pipe the signal handler writes a byte to, so that unsaved text is saved
// before the program goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals() override;

private:
    static void handle(int signal);

    std::function<void()> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quivane
