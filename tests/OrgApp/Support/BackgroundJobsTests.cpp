#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "OrgApp/Support/BackgroundJobs.h"

namespace quivane {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A door a job's work waits at until the test opens it.
class Gate {
  public:
    void open() {
        {
            const std::lock_guard lock(lock_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(lock_);
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Serves the main thread's events until `done` holds; a minute at most.
bool serveUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Set when the thread that ran the work has ended: its thread-local values are gone.
struct ThreadEnd {
    std::atomic<bool>* ended = nullptr;
    ~ThreadEnd() {
        if (ended) ended->store(true);
    }
};
thread_local ThreadEnd threadEnd;

TEST(BackgroundJobs, ContinuationsRunOnTheMainThreadAndMayStartMoreWork) {
    application();
    auto jobs = std::make_shared<BackgroundJobs>();
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id workedOn, firstOn, secondOn;
    bool second = false;
    jobs->start([&] { workedOn = std::this_thread::get_id(); },
                [&] {
                    firstOn = std::this_thread::get_id();
                    jobs->start([] {},
                                [&] {
                                    secondOn = std::this_thread::get_id();
                                    second = true;
                                });
                });
    ASSERT_TRUE(serveUntil([&] { return second; }));
    EXPECT_NE(workedOn, main);
    EXPECT_EQ(firstOn, main);
    EXPECT_EQ(secondOn, main);
    EXPECT_TRUE(jobs->finish(60s));
    EXPECT_EQ(jobs->running(), 0u);
}

// Quitting while work runs: the work started by a continuation before the
// end, by running work, and by the event loop served while waiting is all
// waited for, each thread to its very end; no continuation runs any more,
// and what the continuations held is let go before `finish` returns.
TEST(BackgroundJobs, FinishWaitsForAllRunningWorkAndDropsTheContinuations) {
    application();
    auto jobs = std::make_shared<BackgroundJobs>();
    Gate fromContinuation, nested, fromBetween;
    std::atomic<bool> nestedStarted{false}, continuationJobDone{false}, nestedDone{false}, betweenDone{false};
    std::atomic<bool> threadsEnded[3] = {false, false, false};
    auto held = std::make_shared<int>(0);
    int continuationsRun = 0;
    bool started = false;

    // Before the end: a continuation starts work that is still running when
    // the program quits, and that work starts more.
    jobs->start([] {},
                [&] {
                    started = true;
                    jobs->start(
                        [&, held] {
                            threadEnd.ended = &threadsEnded[0];
                            jobs->start(
                                [&] {
                                    threadEnd.ended = &threadsEnded[1];
                                    nestedStarted = true;
                                    nested.pass();
                                    nestedDone = true;
                                },
                                [&, held] { ++continuationsRun; });
                            fromContinuation.pass();
                            continuationJobDone = true;
                        },
                        [&, held] { ++continuationsRun; });
                });
    ASSERT_TRUE(serveUntil([&] { return started && nestedStarted; }));

    int calls = 0;
    const bool finished = jobs->finish(60s, [&] {
        QCoreApplication::processEvents();
        if (++calls == 1) {
            // As a timer of the event loop would while the program waits.
            jobs->start(
                [&] {
                    threadEnd.ended = &threadsEnded[2];
                    fromBetween.pass();
                    betweenDone = true;
                },
                [&, held] { ++continuationsRun; });
            fromContinuation.open();
        } else if (continuationJobDone && !nestedDone) {
            nested.open();
        } else if (nestedDone) {
            fromBetween.open();
        }
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(continuationJobDone);
    EXPECT_TRUE(nestedDone);
    EXPECT_TRUE(betweenDone);
    for (const auto& ended : threadsEnded)
        EXPECT_TRUE(ended);
    EXPECT_EQ(jobs->running(), 0u);
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(continuationsRun, 0);
}

TEST(BackgroundJobs, ContinuationsWaitingOrHandedBackAfterTheEndAreDropped) {
    application();
    auto jobs = std::make_shared<BackgroundJobs>();
    bool ran = false;
    // Handed back, but the main thread has not taken it yet.
    jobs->start([] {}, [&] { ran = true; });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (jobs->running() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(jobs->running(), 0u);
    EXPECT_TRUE(jobs->finish(60s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    // Work started after the end still runs, and a second end waits for it.
    std::atomic<bool> worked{false};
    Gate gate;
    jobs->start(
        [&] {
            gate.pass();
            worked = true;
        },
        [&] { ran = true; });
    EXPECT_TRUE(jobs->isFinishing());
    EXPECT_TRUE(jobs->finish(60s, [&] { gate.open(); }));
    EXPECT_TRUE(worked);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// Work on a thread pool's threads counts while its hold is kept; stuck
// work outlasts the patience.
TEST(BackgroundJobs, HoldsCountAndStuckWorkOutlastsThePatience) {
    application();
    auto jobs = std::make_shared<BackgroundJobs>();
    Gate gate;
    jobs->start([&] { gate.pass(); }, [] {});
    BackgroundJobs::Hold hold = jobs->hold();
    BackgroundJobs::Hold copy = hold;
    EXPECT_EQ(jobs->running(), 2u);
    EXPECT_FALSE(jobs->finish(20ms));
    gate.open();
    hold.reset();
    // The work has ended or soon will; the copy still holds.
    EXPECT_FALSE(jobs->finish(20ms));
    EXPECT_GE(jobs->running(), 1u);
    copy.reset();
    EXPECT_TRUE(jobs->finish(60s));
}

} // namespace
} // namespace quivane
