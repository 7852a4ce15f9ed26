#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quivane {

// Deferred work on the main thread. The program's clock runs callbacks from
// the Qt event loop; tests step a manual clock so that time-outs are checked
// without sleeping.
class ShellClock {
public:
    virtual ~ShellClock() = default;
    // Runs `work` once on the main thread after `milliseconds`.
    virtual void after(std::int64_t milliseconds, std::function<void()> work) = 0;

    // The event-loop clock (QTimer, monotonic time).
    static std::shared_ptr<ShellClock> eventLoop();
};

} // namespace quivane
