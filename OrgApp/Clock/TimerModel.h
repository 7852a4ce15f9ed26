#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

class QSocketNotifier;

#include "OrgCore/Commands/Engine/EditingOptions.h"

namespace quivane {

class ReminderCenter;

// Calls back once after a span of time that goes on counting while the
// machine sleeps; a later `wait` or `cancel` drops the earlier call.
class CountdownWait {
  public:
    virtual ~CountdownWait() = default;
    virtual void wait(std::chrono::milliseconds span, std::function<void()> done) = 0;
    virtual void cancel() = 0;
};

// A `CountdownWait` on a timerfd of CLOCK_BOOTTIME read on the main thread.
class BootClockWait : public QObject, public CountdownWait {
    Q_OBJECT
  public:
    explicit BootClockWait(QObject* parent = nullptr);
    ~BootClockWait() override;
    void wait(std::chrono::milliseconds span, std::function<void()> done) override;
    void cancel() override;

  private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> done_;
};

// The program's one relative or countdown timer between the timer commands,
// which only hand a new value back. A running countdown ends in the program
// (the timer is cleared and `onDone` gets its done message) and, when a
// notification centre is set, as a notification "dulvo.quivane.org-timer" at
// the same moment. Main thread only.
class TimerModel : public QObject {
    Q_OBJECT
  public:
    using Now = std::function<Instant()>;

    // The one instance, on a boot-clock wait and the wall clock.
    static TimerModel& shared();

    TimerModel(std::unique_ptr<CountdownWait> wait, Now now, QObject* parent = nullptr);
    ~TimerModel() override;

    const std::optional<OrgTimer>& timer() const { return timer_; }
    // Where the countdown's notification goes; none: no notification.
    void setCenter(std::shared_ptr<ReminderCenter> center) { center_ = std::move(center); }

    // Replaces the timer: the waiting countdown and its pending notification
    // are dropped, and a running countdown waits and is announced anew.
    void set(std::optional<OrgTimer> timer);

    // Gets the done message of a countdown that ended.
    std::function<void(const std::u16string&)> onDone;

  Q_SIGNALS:
    void timerChanged();

  private:
    void assign(std::optional<OrgTimer> timer);

    std::optional<OrgTimer> timer_;
    std::unique_ptr<CountdownWait> wait_;
    Now now_;
    std::shared_ptr<ReminderCenter> center_;
    // Bumped by every `set`: a permission answer or a wake-up of an earlier
    // countdown finds it moved and does nothing.
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
