#include "OrgIndex/FSEventsWatcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "OrgIndex/Discovery.h"
#include "OrgIndex/InotifyTree.h"

namespace quivane {

std::string rescanTarget(std::string_view eventPath, const std::vector<std::string>& roots) {
    for (const auto& root : roots)
        if (isWithinFolder(eventPath, root)) return standardizedPath(root);
    return standardizedPath(eventPath);
}

// Batching.

void WatchBatcher::add(WatchEvent event, Clock::time_point now) {
    if (pending_.empty()) firstArrival_ = now;
    if (std::find(pending_.begin(), pending_.end(), event) == pending_.end())
        pending_.push_back(std::move(event));
}

std::optional<WatchBatcher::Clock::time_point> WatchBatcher::dueAt() const {
    if (pending_.empty() || !firstArrival_) return std::nullopt;
    if (!lastDelivery_) return *firstArrival_;
    return std::max(*firstArrival_, *lastDelivery_ + latency_);
}

std::vector<WatchEvent> WatchBatcher::take(Clock::time_point now) {
    const auto due = dueAt();
    if (!due || now < *due) return {};
    lastDelivery_ = now;
    firstArrival_.reset();
    return std::exchange(pending_, {});
}

// The watcher's thread and what it owns.

struct FSEventsWatcher::Session {
    InotifyTree tree;
    int wake = -1;
    std::atomic<bool> stopping{false};
    // Set before the thread reads the descriptor and cleared only once what
    // it read has been handed to the handler: an event taken from the kernel
    // is always either counted here or already delivered.
    std::atomic<bool> holding{false};
    // Some folder could not be watched: changes there are found by rescans.
    std::atomic<bool> degraded{false};
    std::thread thread;
    Handler handler;
    Options options;
    WatchBatcher batcher;
    std::set<std::string> announced;
    std::optional<WatchBatcher::Clock::time_point> nextPeriodic;

    Session(const std::vector<std::string>& roots, double latency, Handler handler, Options options)
        : tree(roots, options.skipsFolder), handler(std::move(handler)), options(std::move(options)),
          batcher(std::chrono::duration_cast<WatchBatcher::Clock::duration>(
              std::chrono::duration<double>(latency))) {}

    ~Session() {
        if (wake >= 0) ::close(wake);
    }

    void announceDegradedRoots() {
        for (const auto& root : tree.degradedRoots()) {
            if (!announced.insert(root).second) continue;
            if (options.notice)
                options.notice(
                    "Quivane can't watch every folder of " + root +
                    " (the system's limit of watched folders is reached); it looks for changes there "
                    "every " +
                    std::to_string(std::max<std::int64_t>(1, options.periodicRescan.count() / 1000)) +
                    " seconds instead.");
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "quivane.fsevent");
        announceDegradedRoots();
        while (!stopping.load()) {
            const auto now = WatchBatcher::Clock::now();
            auto deadline = batcher.dueAt();
            if (!tree.degradedRoots().empty()) {
                if (!nextPeriodic) nextPeriodic = now + options.periodicRescan;
                deadline = deadline ? std::min(*deadline, *nextPeriodic) : *nextPeriodic;
            }
            int timeout = -1;
            if (deadline) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
                timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
            }
            pollfd fds[2] = {{tree.fd(), POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) break;
            if (stopping.load() || (fds[1].revents & POLLIN)) break;
            const auto after = WatchBatcher::Clock::now();
            if (fds[0].revents & POLLIN) {
                holding.store(true);
                for (auto& event : tree.readEvents())
                    batcher.add(std::move(event), after);
            }
            if (!tree.degradedRoots().empty()) degraded.store(true);
            announceDegradedRoots();
            if (nextPeriodic && after >= *nextPeriodic) {
                for (const auto& root : tree.degradedRoots())
                    batcher.add(WatchEvent::rescan(root), after);
                nextPeriodic = after + options.periodicRescan;
            }
            auto batch = batcher.take(after);
            if (!batch.empty() && !stopping.load()) handler(std::move(batch));
            holding.store(batcher.dueAt().has_value());
        }
    }
};

FSEventsWatcher::FSEventsWatcher(std::vector<std::string> roots, double latency, Handler handler)
    : FSEventsWatcher(std::move(roots), latency, std::move(handler), Options{}) {}

FSEventsWatcher::FSEventsWatcher(std::vector<std::string> roots, double latency, Handler handler,
                                 Options options)
    : latency_(latency), handler_(std::move(handler)), options_(std::move(options)) {
    for (auto& root : roots)
        paths_.push_back(standardizedPath(root));
}

FSEventsWatcher::~FSEventsWatcher() {
    stop();
}

void FSEventsWatcher::start() {
    if (session_) return;
    auto session = std::make_shared<Session>(paths_, latency_, handler_, options_);
    if (!session->tree.open()) return;
    session->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->wake < 0) return;
    session->tree.watchAll();
    session->degraded.store(!session->tree.degradedRoots().empty());
    // The thread holds the session too, so that a handler that stops its own
    // watcher finds everything still in place until it returns.
    session->thread = std::thread([session] { session->run(); });
    session_ = std::move(session);
}

void FSEventsWatcher::stop() {
    if (!session_) return;
    auto session = std::move(session_);
    session->stopping.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(session->wake, &one, sizeof one);
    if (session->thread.get_id() == std::this_thread::get_id())
        session->thread.detach(); // called from the handler: the thread ends after it returns
    else
        session->thread.join();
}

bool FSEventsWatcher::settled() const {
    const std::shared_ptr<Session> session = session_;
    if (!session || session->stopping.load() || session->degraded.load()) return false;
    // The kernel's queue first, then the thread's hold: an event that left
    // the queue in between was taken under the hold, which the thread drops
    // only after handing the event over.
    int waiting = 0;
    if (::ioctl(session->tree.fd(), FIONREAD, &waiting) != 0 || waiting != 0) return false;
    return !session->holding.load();
}

} // namespace quivane
