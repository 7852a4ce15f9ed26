#include "OrgApp/Shell/ShellClock.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>
#include <QTimer>

namespace quivane {

namespace {

class EventLoopClock : public ShellClock {
public:
    void after(std::int64_t milliseconds, std::function<void()> work) override {
        QTimer::singleShot(static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX)),
                           QCoreApplication::instance(), std::move(work));
    }
};

} // namespace

std::shared_ptr<ShellClock> ShellClock::eventLoop() { return std::make_shared<EventLoopClock>(); }

} // namespace quivane
