/*
 * The constructor opens a process-wide pipe, watches its read end with a notifier, and only then
 * installs the handler, so the handler never runs before the pipe exists. If the pipe can't be
 * opened, both signals keep their previous disposition.
 */
#include "Quivane/QuitSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace quivane {

namespace {

int pipeEnds[2] = {-1, -1};

} // namespace

void QuitSignals::handle(int) {
    // Only async-signal-safe work here: one byte down the pipe.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The read end is non-blocking, so this loop ends once the pipe is empty; signals that
        // piled up share one callback.
        while (::read(pipeEnds[0], buffer, sizeof buffer) > 0) {
        }
        if (onQuit_) {
            onQuit_();
        }
    });
    struct sigaction action {};
    action.sa_handler = &QuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
}

} // namespace quivane
