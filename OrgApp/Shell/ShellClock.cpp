#include "OrgApp/Shell/ShellClock.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include <QCoreApplication>
#include <QTimer>

namespace quivane {

namespace {

class EventLoopClock : public ShellClock {
public:
    void after(std::int64_t milliseconds, std::function<void()> work) override {
        // Precise: a wait of two seconds or more would otherwise be a coarse
        // timer, free to end a twentieth early or late, and the passes that
        // wait two seconds after the last edit would go out before it or
        // hand over late.
        QTimer::singleShot(std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX)),
                           Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
    }
};

} // namespace

std::shared_ptr<ShellClock> ShellClock::eventLoop() { return std::make_shared<EventLoopClock>(); }

} // namespace quivane
