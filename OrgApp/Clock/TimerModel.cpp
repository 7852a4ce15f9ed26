/*
 * Runs a countdown on a kernel timer and keeps the one timer value the commands share. Setting a
 * timer cancels the earlier wait and notification, then starts a new wait and asks the
 * notification centre for leave to announce the end. Both answers come back later, so each checks
 * the generation number it was started with before it acts.
 */
#include "OrgApp/Clock/TimerModel.h"

#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "OrgApp/Reminders/ReminderCenter.h"
#include "OrgCore/Commands/Time/Timer.h"

namespace quivane {

BootClockWait::BootClockWait(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // The monotonic clock is the fallback where the boot clock is refused; on Linux it stands
    // still during suspend.
    if (fd_ < 0) fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        // Reading takes the expiry off the descriptor, which would otherwise stay readable and
        // wake the notifier again.
        while (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
        // The callback is moved out first because it may call `wait` again, which replaces `done_`
        // while the callback is still running.
        std::function<void()> done = std::move(done_);
        done_ = nullptr;
        if (done) done();
    });
}

BootClockWait::~BootClockWait() {
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void BootClockWait::wait(std::chrono::milliseconds span, std::function<void()> done) {
    cancel();
    done_ = std::move(done);
    if (fd_ < 0) return;
    // A zero value would disarm the timer: the shortest wait is a nanosecond.
    const std::int64_t ms = std::max<std::int64_t>(span.count(), 0);
    // The interval stays zero, so the timer fires once; 1500 ms become 1 s and 500000000 ns.
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    spec.it_value.tv_nsec = ms > 0 ? static_cast<long>((ms % 1000) * 1000000) : 1;
    ::timerfd_settime(fd_, 0, &spec, nullptr);
}

void BootClockWait::cancel() {
    done_ = nullptr;
    if (fd_ < 0) return;
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

TimerModel& TimerModel::shared() {
    // Never deleted, so no destructor runs for it at exit.
    static TimerModel* model = new TimerModel(std::make_unique<BootClockWait>(), [] {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    });
    return *model;
}

TimerModel::TimerModel(std::unique_ptr<CountdownWait> wait, Now now, QObject* parent)
    : QObject(parent), wait_(std::move(wait)), now_(std::move(now)) {}

TimerModel::~TimerModel() {
    *alive_ = false;
}

void TimerModel::assign(std::optional<OrgTimer> timer) {
    // An equal value sends no signal, yet `set` still restarts its countdown.
    if (timer_ == timer) return;
    timer_ = std::move(timer);
    Q_EMIT timerChanged();
}

void TimerModel::set(std::optional<OrgTimer> t) {
    assign(t);
    const std::uint64_t generation = ++generation_;
    if (wait_) wait_->cancel();
    if (center_) center_->remove({std::u16string(timerReminderID)});
    if (!t || !t->isCountdown || t->paused) return;

    const Instant now = now_();
    // A countdown's `start` is the moment it ends; one already past waits zero time.
    const auto left = std::max(t->start - now, Instant::duration::zero());
    const OrgTimer value = *t;
    std::weak_ptr<bool> alive = alive_;
    if (wait_) {
        wait_->wait(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                    [this, alive, value, generation] {
                        if (alive.expired() || generation != generation_ || timer_ != value) return;
                        // Cleared before `onDone` runs, so the handler finds no timer and may set
                        // the next; the message comes from the captured copy.
                        assign(std::nullopt);
                        if (onDone) onDone(Timer::doneMessage(value));
                    });
    }
    if (!center_) return;
    Reminder reminder;
    reminder.id = std::u16string(timerReminderID);
    // At least a second ahead: with 200 ms left it fires at now + 1 s, while `eventDate` keeps the
    // true end.
    reminder.fireDate = now + std::max<Instant::duration>(left, std::chrono::seconds(1));
    reminder.eventDate = value.start;
    reminder.title = Timer::doneMessage(value);
    // A weak pointer, so an unanswered permission request doesn't keep the centre alive.
    std::weak_ptr<ReminderCenter> weakCenter = center_;
    center_->authorize([this, alive, weakCenter, reminder, generation](bool granted) {
        // Only the latest countdown's request may stay waiting.
        if (!granted || alive.expired() || generation != generation_) return;
        if (std::shared_ptr<ReminderCenter> center = weakCenter.lock()) center->add(reminder, [](bool) {});
    });
}

} // namespace quivane
