#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Reminders/ReminderCenter.h"

namespace quivane {

// Keeps the waiting "quivane." requests of a centre equal to a wanted list of
// reminders. Runs on the main thread; a reconciliation or clearing started
// while another runs waits for it, so two runs never add the same id at once.
class ReminderScheduler : public QObject {
    Q_OBJECT
  public:
    explicit ReminderScheduler(std::shared_ptr<ReminderCenter> center, QObject* parent = nullptr);

    // The latest event time of the last successful reconciliation's list.
    const std::optional<Instant>& scheduledThrough() const { return scheduledThrough_; }
    bool isAuthorized() const { return isAuthorized_; }
    ReminderCenter& center() const { return *center_; }

    // Whether a reminder may be posted now; those it refuses are held back
    // (the desktop's notifications filter nothing themselves). None: all.
    std::function<bool(const Reminder&)> shows;

    // `done`, when given, runs once the run has finished.
    void reconcile(std::vector<Reminder> wanted, std::function<void()> done = {});
    // Removes the waiting "quivane." requests and forgets what was added.
    void clear(std::function<void()> done = {});

  Q_SIGNALS:
    void scheduledThroughChanged();
    void isAuthorizedChanged();

  private:
    void enqueue(std::function<void(std::function<void()>)> run, std::function<void()> done);
    void next();
    void runReconcile(const std::vector<Reminder>& wanted, std::function<void()> finished);
    void runClear(std::function<void()> finished);
    void setScheduledThrough(std::optional<Instant> value);
    void setAuthorized(bool value);

    std::shared_ptr<ReminderCenter> center_;
    std::optional<Instant> scheduledThrough_;
    bool isAuthorized_ = true;
    std::set<std::u16string> scheduled_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
};

} // namespace quivane
