#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// A change below a watched folder. `changed`: something at the path was
// created, modified, removed or moved. `rescan`: changes below the folder may
// have been lost, or the watched folder itself changed; the consumer treats
// the whole folder as changed.
struct WatchEvent {
    enum class Kind { changed, rescan };

    Kind kind = Kind::changed;
    std::string path; // standardised

    static WatchEvent changed(std::string path) { return {Kind::changed, std::move(path)}; }
    static WatchEvent rescan(std::string path) { return {Kind::rescan, std::move(path)}; }

    bool operator==(const WatchEvent&) const = default;
};

// The watched folder that a lost-events signal for `eventPath` belongs to:
// the first root, in the given order, that is the path or holds it by whole
// components (/a/notes2 is not below /a/notes); the event path itself when
// no root holds it.
std::string rescanTarget(std::string_view eventPath, const std::vector<std::string>& roots);

// Gathers events into batches: the first event after a quiet period goes out
// at once; later ones wait until `latency` has passed since the last
// delivery. Equal events are kept once per batch, in order of first arrival.
// Time is passed in, so batching is tested without waiting.
class WatchBatcher {
  public:
    using Clock = std::chrono::steady_clock;

    explicit WatchBatcher(Clock::duration latency) : latency_(latency) {}

    void add(WatchEvent event, Clock::time_point now);
    // When the pending batch is due; nothing when no event is pending.
    std::optional<Clock::time_point> dueAt() const;
    // The pending batch when it is due at `now`, else nothing.
    std::vector<WatchEvent> take(Clock::time_point now);

  private:
    Clock::duration latency_;
    std::vector<WatchEvent> pending_;
    std::optional<Clock::time_point> firstArrival_;
    std::optional<Clock::time_point> lastDelivery_;
};

// Reports changes below a set of folders as batches of WatchEvent, over
// inotify on a thread of its own, which also runs the handler: batches arrive
// one at a time and in order. The handler must hand work on without waiting
// for the thread that calls stop().
//
// Every folder below a root gets a watch; folders created or moved in get
// theirs as they appear, renamed folders keep theirs under the new path. The
// kernel's queue overflowing gives a rescan of every root; a root (or a folder
// above it) moved or deleted gives a rescan of that root. When the system's
// limit of watches is reached, the root that could not be watched whole is
// rescanned periodically instead, and the notice says so once.
// The name is that of the macOS service it stands in for; the watching here is
// inotify's, one descriptor per watcher. Every folder above a root is watched
// for being moved or deleted only.
class FSEventsWatcher {
  public:
    using Handler = std::function<void(std::vector<WatchEvent>)>;

    struct Options {
        // Folders not to watch (by name); none by default.
        std::function<bool(std::string_view name)> skipsFolder;
        // Receives, once, the sentence saying that a root is rescanned
        // periodically for want of watches.
        std::function<void(const std::string&)> notice;
        std::chrono::milliseconds periodicRescan{std::chrono::minutes(1)};
    };

    FSEventsWatcher(std::vector<std::string> roots, double latency, Handler handler);
    FSEventsWatcher(std::vector<std::string> roots, double latency, Handler handler, Options options);
    ~FSEventsWatcher();
    FSEventsWatcher(const FSEventsWatcher&) = delete;
    FSEventsWatcher& operator=(const FSEventsWatcher&) = delete;

    // Starts watching; only changes from now on are reported. Does nothing
    // when already started; when inotify is not available nothing is
    // reported and a later start tries again.
    void start();
    // Stops; after it returns the handler is not called again. Does nothing
    // when not started.
    void stop();
    bool isRunning() const { return session_ != nullptr; }
    // Whether every change made before the call has been handed to the
    // handler: the watcher runs with every folder of its roots watched, the
    // kernel holds no event for it, and its thread holds none (read, or
    // waiting in a batch). A consumer that trusts it to skip looking at files
    // must also have taken in every batch handed over, and treat any rescan
    // (the kernel's queue overflowing among them) as a change of everything.
    // Asked on the thread that starts and stops the watcher; false whenever
    // not sure.
    bool settled() const;

    const std::vector<std::string>& paths() const { return paths_; }
    double latency() const { return latency_; }

  private:
    struct Session;

    std::vector<std::string> paths_;
    double latency_;
    Handler handler_;
    Options options_;
    std::shared_ptr<Session> session_;
};

} // namespace quivane
