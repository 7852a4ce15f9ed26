/*
 * Brings the centre's waiting reminders into line with a wanted list, one run at a time. reconcile
 * and clear put jobs on a queue, and each job is handed a callback that it must call once when
 * finished, which starts the next job. A reconciliation goes through authorization, the waiting
 * ids, removal of stale ones and the delivered ids before it adds what is lacking. scheduled_
 * remembers ids added earlier, so a reminder that has fired and been dismissed isn't posted again.
 */
#include "OrgApp/Reminders/ReminderScheduler.h"

#include <algorithm>

namespace quivane {

namespace {

bool ours(const std::u16string& id) {
    return id.starts_with(reminderPrefix);
}

} // namespace

ReminderScheduler::ReminderScheduler(std::shared_ptr<ReminderCenter> center, QObject* parent)
    : QObject(parent), center_(std::move(center)) {}

// Stores the value before emitting, so slots read the new one, and stays silent when nothing
// changed.
void ReminderScheduler::setScheduledThrough(std::optional<Instant> value) {
    if (scheduledThrough_ == value) return;
    scheduledThrough_ = value;
    Q_EMIT scheduledThroughChanged();
}

void ReminderScheduler::setAuthorized(bool value) {
    if (isAuthorized_ == value) return;
    isAuthorized_ = value;
    Q_EMIT isAuthorizedChanged();
}

// Wraps run and done into one job. If run never calls its callback, running_ stays true and later
// jobs wait for good.
void ReminderScheduler::enqueue(std::function<void(std::function<void()>)> run, std::function<void()> done) {
    queue_.push_back([this, run = std::move(run), done = std::move(done)] {
        run([this, done] {
            // Cleared before done runs, so done may start another run itself. The job at the front
            // of the queue still goes first, and the next() below does nothing if one is already
            // running.
            running_ = false;
            if (done) done();
            next();
        });
    });
    if (!running_) next();
}

void ReminderScheduler::next() {
    if (running_ || queue_.empty()) return;
    running_ = true;
    // Taken off the queue before it is called, since a job that finishes at once re-enters next()
    // from inside run().
    std::function<void()> run = std::move(queue_.front());
    queue_.pop_front();
    run();
}

void ReminderScheduler::reconcile(std::vector<Reminder> wanted, std::function<void()> done) {
    enqueue([this, wanted = std::move(wanted)](
                std::function<void()> finished) { runReconcile(wanted, std::move(finished)); },
            std::move(done));
}

void ReminderScheduler::clear(std::function<void()> done) {
    enqueue([this](std::function<void()> finished) { runClear(std::move(finished)); }, std::move(done));
}

void ReminderScheduler::runReconcile(const std::vector<Reminder>& wanted, std::function<void()> finished) {
    std::vector<Reminder> shown = wanted;
    // The filter is asked when the job runs, not when it was queued.
    if (shows) std::erase_if(shown, [this](const Reminder& r) { return !shows(r); });
    auto list = std::make_shared<const std::vector<Reminder>>(std::move(shown));
    center_->authorize([this, list, finished](bool authorized) {
        setAuthorized(authorized);
        if (!authorized) {
            // A refusal leaves the waiting requests and scheduled_ untouched and only withdraws
            // the reported time.
            setScheduledThrough(std::nullopt);
            finished();
            return;
        }
        center_->pendingIDs([this, list, finished](std::vector<std::u16string> pending) {
            std::set<std::u16string> wantedIDs;
            for (const Reminder& r : *list)
                wantedIDs.insert(r.id);
            auto mine = std::make_shared<std::set<std::u16string>>();
            for (std::u16string& id : pending) {
                // Other notifications stay out of the comparison: "quivane-effort" lacks the dot
                // of "quivane." and so is never taken for stale.
                if (ours(id)) mine->insert(std::move(id));
            }
            std::vector<std::u16string> stale;
            for (const std::u16string& id : *mine) {
                if (!wantedIDs.contains(id)) stale.push_back(id);
            }
            if (!stale.empty()) center_->remove(stale);
            // Forgetting the stale ids lets the same reminders be added again if a later list
            // wants them.
            for (const std::u16string& id : stale)
                scheduled_.erase(id);
            center_->deliveredIDs([this, list, mine, finished](std::vector<std::u16string> deliveredList) {
                auto delivered =
                    std::make_shared<std::set<std::u16string>>(deliveredList.begin(), deliveredList.end());
                // Adds one at a time in the caller's order; each id is marked
                // before its add so a later duplicate is skipped.
                // The pending add holds the only strong reference to the step,
                // so the chain frees itself after the last add.
                auto step = std::make_shared<std::function<void(std::size_t)>>();
                std::weak_ptr<std::function<void(std::size_t)>> weak = step;
                *step = [this, list, mine, delivered, finished, weak](std::size_t i) {
                    while (i < list->size()) {
                        const Reminder& r = (*list)[i];
                        // Skips what is waiting, was added earlier or is still shown. A wanted id
                        // that occurs twice is added once.
                        if (mine->contains(r.id) || scheduled_.contains(r.id) || delivered->contains(r.id)) {
                            ++i;
                            continue;
                        }
                        scheduled_.insert(r.id);
                        center_->add(r, [strong = weak.lock(), i](bool) { (*strong)(i + 1); });
                        // The callback of add carries on with i + 1, so the loop must not go on
                        // here.
                        return;
                    }
                    // Covers the whole filtered list, skipped reminders included: events at 10:00
                    // and 12:00 give 12:00. An empty list gives no time.
                    std::optional<Instant> latest;
                    for (const Reminder& r : *list) {
                        if (!latest || r.eventDate > *latest) latest = r.eventDate;
                    }
                    setScheduledThrough(latest);
                    finished();
                };
                (*step)(0);
            });
        });
    });
}

// Needs no authorization.
void ReminderScheduler::runClear(std::function<void()> finished) {
    center_->pendingIDs([this, finished](std::vector<std::u16string> pending) {
        std::vector<std::u16string> mine;
        for (std::u16string& id : pending) {
            if (ours(id)) mine.push_back(std::move(id));
        }
        if (!mine.empty()) center_->remove(mine);
        // Emptying the record lets a later reconciliation add these ids again, except those the
        // centre still lists as delivered.
        scheduled_.clear();
        setScheduledThrough(std::nullopt);
        finished();
    });
}

} // namespace quivane
