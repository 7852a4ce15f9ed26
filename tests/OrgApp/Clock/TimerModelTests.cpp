/*
 * Drives TimerModel through a recording reminder centre, a wait that fires only when a test calls
 * it, and a clock frozen at one instant, so spans and call order compare exactly. Each set passes
 * through the harness, which gathers the calls, finished messages and change signals that the
 * tests then read. The last test instead runs BootClockWait on a real Qt event loop.
 */
#include <chrono>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "OrgApp/Clock/TimerModel.h"
#include "OrgApp/Reminders/ReminderCenter.h"

namespace quivane {
namespace {

using namespace std::chrono_literals;

const Instant now0{std::chrono::seconds(1714640400)};

// Records what the model asks of the centre, in order; permission answers
// wait until `grant` when `deferred` is set.
struct RecordingCenter : ReminderCenter {
    std::vector<std::string> calls;
    std::vector<Reminder> added;
    bool deferred = false;
    std::vector<std::function<void(bool)>> asked;
    void authorize(std::function<void(bool)> done) override {
        if (deferred)
            asked.push_back(std::move(done));
        else
            done(true);
    }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder& r, std::function<void(bool)> done) override {
        calls.push_back("add");
        added.push_back(r);
        done(true);
    }
    void remove(const std::vector<std::u16string>& ids) override {
        // A failed ASSERT leaves only this function, so a wrong id also shows up as a missing
        // "remove" in calls.
        ASSERT_EQ(ids, std::vector<std::u16string>{u"dulvo.quivane.org-timer"});
        calls.push_back("remove");
    }
};

// Holds just the latest callback and span; no time passes here, so a test ends a countdown by
// calling done itself.
struct FakeWait : CountdownWait {
    int waits = 0;
    std::chrono::milliseconds span{};
    std::function<void()> done;
    void wait(std::chrono::milliseconds s, std::function<void()> d) override {
        ++waits;
        span = s;
        done = std::move(d);
    }
    // The empty callback is how a test sees a cancel. A copy taken earlier stays callable and
    // plays the late wake-up.
    void cancel() override { done = nullptr; }
};

struct Harness {
    // The model's unique_ptr owns this object; the raw pointer is for looking in. It must stay
    // declared before model, since members are initialised in declaration order.
    FakeWait* wait = new FakeWait;
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    TimerModel model{std::unique_ptr<CountdownWait>(wait), [] { return now0; }};
    std::vector<std::u16string> done;
    int changes = 0;
    Harness() {
        model.setCenter(center);
        // Both callbacks capture this, so a Harness must stay where it was built.
        model.onDone = [this](const std::u16string& m) { done.push_back(m); };
        QObject::connect(&model, &TimerModel::timerChanged, [this] { ++changes; });
    }
};

// A negative span gives a countdown that ended before now0.
OrgTimer countdown(Instant::duration left, std::optional<std::u16string> title = u"Tea") {
    return OrgTimer{now0 + left, std::nullopt, true, std::move(title)};
}

TEST(TimerModel, ARunningCountdownIsAnnouncedOnceAndEndsInTheProgram) {
    Harness h;
    const OrgTimer tea = countdown(400ms);
    h.model.set(tea);
    EXPECT_EQ(h.center->calls, (std::vector<std::string>{"remove", "add"}));
    ASSERT_EQ(h.center->added.size(), 1u);
    EXPECT_EQ(h.center->added[0].id, u"dulvo.quivane.org-timer");
    EXPECT_EQ(h.center->added[0].title, u"Tea: time out");
    // Less than a second left still gets a notification a second away.
    EXPECT_EQ(h.center->added[0].fireDate - now0, 1s);
    // The wait gets the true 400 ms, while the notification was raised to 1 s.
    EXPECT_EQ(h.wait->span, 400ms);
    EXPECT_EQ(h.model.timer(), tea);

    // Copied first, because the model may clear or replace wait->done while it runs, and the same
    // callback is called again below.
    std::function<void()> fire = h.wait->done;
    fire();
    EXPECT_EQ(h.done, std::vector<std::u16string>{u"Tea: time out"});
    EXPECT_EQ(h.model.timer(), std::nullopt);
    // One change for the set and one for the return to no timer.
    EXPECT_EQ(h.changes, 2);
    // Ending withdraws nothing: the notification fires at the same moment.
    EXPECT_EQ(h.center->calls.size(), 2u);
    // A repeated wake-up after the end must not report a second time.
    fire();
    EXPECT_EQ(h.done.size(), 1u);
}

TEST(TimerModel, ALaterSetWinsAndStoppingNeverEnds) {
    Harness h;
    h.center->deferred = true;
    h.model.set(countdown(5min));
    // Saved now because the second set overwrites wait->done.
    std::function<void()> first = h.wait->done;
    h.model.set(countdown(10min, std::nullopt));
    EXPECT_EQ(h.wait->waits, 2);
    // The first permission answer comes after the second set: only the
    // second countdown's request is added.
    for (auto& answer : h.center->asked)
        answer(true);
    ASSERT_EQ(h.center->added.size(), 1u);
    EXPECT_EQ(h.center->added[0].title, u"nil: time out");
    EXPECT_EQ(h.center->added[0].fireDate - now0, 10min);
    first(); // a stale wake-up of the replaced countdown
    EXPECT_TRUE(h.done.empty());

    h.model.set(std::nullopt);
    EXPECT_EQ(h.wait->done, nullptr);
    EXPECT_EQ(h.center->calls.back(), "remove");
    EXPECT_TRUE(h.done.empty());
    EXPECT_EQ(h.model.timer(), std::nullopt);
}

TEST(TimerModel, CountingUpPausedAndPastCountdowns) {
    struct Case {
        const char* name;
        OrgTimer timer;
        int waits;
        size_t adds;
    };
    const std::vector<Case> cases = {
        {"counting up", OrgTimer{now0 - 1min, std::nullopt, false, std::nullopt}, 0, 0},
        {"paused countdown", OrgTimer{now0 + 1min, now0, true, std::nullopt}, 0, 0},
        {"countdown already past", countdown(-5s), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.model.set(c.timer);
        // Even a timer that adds nothing first withdraws the earlier notification.
        EXPECT_EQ(h.center->calls.front(), "remove");
        EXPECT_EQ(h.wait->waits, c.waits);
        EXPECT_EQ(h.center->added.size(), c.adds);
        if (c.waits) {
            // Five seconds past is clamped to a zero wait, not passed on as -5 s.
            EXPECT_EQ(h.wait->span, 0ms);
        }
        EXPECT_EQ(h.model.timer(), c.timer);
    }
}

TEST(TimerModel, EqualValuesAreNotAnnouncedAsChanges) {
    Harness h;
    const OrgTimer up{now0, std::nullopt, false, std::nullopt};
    h.model.set(up);
    h.model.set(up);
    EXPECT_EQ(h.changes, 1);
}

TEST(BootClockWait, CallsBackAfterTheSpanOnlyForTheLatestWait) {
    // QCoreApplication keeps referring to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "timer-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    BootClockWait wait;
    int first = 0, second = 0;
    wait.wait(20ms, [&] { ++first; });
    wait.wait(60ms, [&] { ++second; });
    QElapsedTimer clock;
    clock.start();
    // The five-second limit turns a lost callback into a failed expectation.
    while (second == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // The clock starts after the waits, so a little under 60 ms may be measured; 40 is still well
    // beyond the replaced 20 ms wait.
    EXPECT_GE(clock.elapsed(), 40);
}

} // namespace
} // namespace quivane
