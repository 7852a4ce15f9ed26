/*
 * Runs each job on a thread of its own, queues its continuation to the application's thread and
 * lets a caller wait until nothing runs. A continuation is kept here under an id and only the id
 * is posted, so it can be dropped while its event still waits in the queue. One mutex guards the
 * workers, the count, the kept continuations and the finishing flag, which stays set once finish
 * has been called.
 */
#include "OrgApp/Support/BackgroundJobs.h"

#include <algorithm>

#include <QCoreApplication>
#include <QMetaObject>

namespace quivane {

namespace {

// How often a finish that waits calls back to its caller.
constexpr std::chrono::milliseconds slice{10};

} // namespace

const std::shared_ptr<BackgroundJobs>& BackgroundJobs::program() {
    static const std::shared_ptr<BackgroundJobs> jobs = std::make_shared<BackgroundJobs>();
    return jobs;
}

BackgroundJobs::~BackgroundJobs() {
    // Only a thread that has let go of these jobs is left, in the last steps
    // of its exit (the last hold may be its own).
    for (Worker& worker : workers_) {
        // Destroying a joinable thread object would terminate the program, and a thread can't join
        // itself.
        if (worker.thread.joinable()) worker.thread.detach();
    }
}

void BackgroundJobs::start(std::function<void()> work, std::function<void()> then) {
    joinEnded();
    const std::lock_guard lock(lock_);
    const auto worker = workers_.emplace(workers_.end());
    // Counted before the thread exists, so that finish can't see zero in between; the catch below
    // takes it back when no thread can be made.
    ++running_;
    try {
        // The thread can't mark itself ended before it is stored: that takes the lock held here.
        worker->thread = std::thread(
            [self = shared_from_this(), worker, work = std::move(work), then = std::move(then)]() mutable {
                work();
                // What the work held goes while the job still counts.
                work = nullptr;
                // Handed back before the job stops counting: once the count is zero, no job still
                // has a continuation to store.
                self->handBack(then);
                then = nullptr;
                self->ended(worker);
            });
    } catch (...) {
        workers_.erase(worker);
        --running_;
        throw;
    }
}

BackgroundJobs::Hold BackgroundJobs::hold() {
    {
        const std::lock_guard lock(lock_);
        ++running_;
    }
    // The pointer is null, yet its deleter still runs when the last copy goes: three copies of one
    // hold count as one job.
    return Hold(nullptr, [self = shared_from_this()](void*) {
        const std::lock_guard lock(self->lock_);
        if (--self->running_ == 0) self->idle_.notify_all();
    });
}

void BackgroundJobs::handBack(std::function<void()>& then) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (!then || !app) return;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(lock_);
        if (finishing_) return;
        id = nextID_++;
        kept_.emplace(id, std::move(then));
    }
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), id] {
            // Runs outside the lock, so the continuation may itself start jobs.
            if (const std::function<void()> next = self->take(id)) next();
        },
        Qt::QueuedConnection);
}

std::function<void()> BackgroundJobs::take(std::uint64_t id) {
    const std::lock_guard lock(lock_);
    if (finishing_) return {};
    auto node = kept_.extract(id);
    return node ? std::move(node.mapped()) : std::function<void()>();
}

void BackgroundJobs::ended(Workers::iterator worker) {
    const std::lock_guard lock(lock_);
    worker->ended = true;
    if (--running_ == 0) idle_.notify_all();
}

void BackgroundJobs::joinEnded() {
    Workers done;
    {
        const std::lock_guard lock(lock_);
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = workers_.begin(); it != workers_.end();) {
            // Taken before the splice, which moves the element into the other list and the
            // iterator with it.
            const auto next = std::next(it);
            if (it->ended && it->thread.get_id() != self) done.splice(done.end(), workers_, it);
            it = next;
        }
    }
    for (Worker& worker : done)
        worker.thread.join();
}

void BackgroundJobs::dropKept() {
    // Outlives the locked block, so the continuations are destroyed unlocked: one that holds the
    // last copy of a Hold takes the lock again as it goes.
    std::map<std::uint64_t, std::function<void()>> dropped;
    {
        const std::lock_guard lock(lock_);
        dropped.swap(kept_);
    }
}

std::size_t BackgroundJobs::running() const {
    const std::lock_guard lock(lock_);
    return running_;
}

bool BackgroundJobs::isFinishing() const {
    const std::lock_guard lock(lock_);
    return finishing_;
}

bool BackgroundJobs::finish(std::chrono::milliseconds patience, const std::function<void()>& between) {
    {
        const std::lock_guard lock(lock_);
        finishing_ = true;
    }
    dropKept();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        {
            std::unique_lock lock(lock_);
            // With a patience of 25 ms and a quick `between`, the waits end at about 10, 20 and 25
            // ms, and the last returns false. The count is checked before the deadline, so no
            // patience at all still succeeds when nothing runs.
            const auto until =
                between ? std::min(deadline, std::chrono::steady_clock::now() + slice) : deadline;
            idle_.wait_until(lock, until, [this] { return running_ == 0; });
            if (running_ == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        if (between) between();
        dropKept();
    }
    dropKept();
    joinEnded();
    return true;
}

} // namespace quivane
