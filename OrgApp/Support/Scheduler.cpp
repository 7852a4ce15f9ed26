/*
 * Work and its Handle share one flag, which cancelling clears; the queued entry stays until it is
 * due and then does nothing. A caller must therefore keep the Handle, as dropping it cancels the
 * work.
 */
#include "OrgApp/Support/Scheduler.h"

#include <QTimer>

#include "OrgApp/Support/BackgroundJobs.h"

namespace quivane {

Scheduler::Handle EventLoopScheduler::after(Duration delay, std::function<void()> work) {
    auto alive = std::make_shared<bool>(true);
    QTimer::singleShot(delay, [alive, work = std::move(work)] {
        if (*alive) {
            *alive = false;
            work();
        }
    });
    return Handle(alive);
}

Scheduler::Handle VirtualScheduler::after(Duration delay, std::function<void()> work) {
    auto alive = std::make_shared<bool>(true);
    // The sequence number keeps work due at the same moment in the order it was scheduled: (50, 0)
    // runs before (50, 1).
    queue_.emplace(std::make_pair(now_ + delay, sequence_++), Item{alive, std::move(work)});
    return Handle(alive);
}

void VirtualScheduler::advance(Duration span) {
    const Duration end = now_ + span;
    while (!queue_.empty() && queue_.begin()->first.first <= end) {
        // Taken out before it runs, since the work may add entries to the queue.
        auto node = queue_.extract(queue_.begin());
        now_ = node.key().first;
        if (*node.mapped().alive) {
            *node.mapped().alive = false;
            node.mapped().work();
        }
    }
    now_ = end;
}

std::size_t VirtualScheduler::pending() const {
    std::size_t n = 0;
    for (const auto& [when, item] : queue_)
        n += *item.alive ? 1 : 0;
    return n;
}

void ThreadExecutor::run(std::function<void()> work, std::function<void()> then) {
    // Counted, so that the program waits for the job before it quits.
    BackgroundJobs::program()->start(std::move(work), std::move(then));
}

} // namespace quivane
