#pragma once

// What the benchmarks of windows and models share: one offscreen
// application, and an executor that keeps the worker's time apart.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>

#include "OrgApp/Shell/BufferRestore.h"
#include "OrgApp/Support/Scheduler.h"

namespace quivane::bench {

// A store of the open buffers' record that keeps nothing, so that a
// window made for a benchmark neither restores nor remembers buffers.
class NoTexts : public TextStore {
  public:
    std::optional<std::string> text(std::string_view) const override { return std::nullopt; }
    void setText(std::string_view, std::string) override {}
};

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
