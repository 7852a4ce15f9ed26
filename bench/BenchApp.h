#pragma once

// What the benchmarks of windows and models share: one offscreen
// application, and an executor that keeps the worker's time apart.

#include <chrono>
#include <cstdlib>
#include <functional>

#include <QApplication>

#include "OrgApp/Support/Scheduler.h"

namespace quivane::bench {

// The process's one application, offscreen unless QT_QPA_PLATFORM says
// otherwise; `name` is its program name and must outlive it.
inline QApplication& application(char* name) {
    static int argc = 1;
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the work at once but keeps its time apart, so that the main
// thread's own share can be told from the worker's.
class TimedExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        const auto start = std::chrono::steady_clock::now();
        work();
        worker += std::chrono::steady_clock::now() - start;
        then();
    }
    std::chrono::steady_clock::duration worker{};
};

} // namespace quivane::bench
