/*
 * Checks folder watching at three levels. Choosing a rescan root and batching are tested with
 * plain paths and made-up times, so they need neither files nor waiting. InotifyTree works on real
 * temporary folders but on the test's own thread: open, then watchAll, then a change on disk, then
 * readEvents or translate. FSEventsWatcher is tested as a whole, delivering to a handler while the
 * test thread waits, so those tests share state under a mutex and bound their waits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/inotify.h>
#include <thread>

#include "OrgIndex/FSEventsWatcher.h"
#include "OrgIndex/InotifyTree.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;
using namespace std::chrono_literals;

namespace {

// Collects the batches a watcher delivers and lets a test wait for an event.
class Inbox {
  public:
    // The returned function keeps a pointer to this inbox, so the inbox must outlive the watcher.
    // The tests declare it before the watcher, which means it is destroyed after it.
    FSEventsWatcher::Handler handler() {
        return [this](std::vector<WatchEvent> batch) {
            std::lock_guard guard(lock_);
            ++batches_;
            events_.insert(events_.end(), batch.begin(), batch.end());
            changed_.notify_all();
        };
    }
    // Waits (at most a generous while, for a loaded machine) for the event.
    bool waitFor(const WatchEvent& event) {
        std::unique_lock guard(lock_);
        // The condition is checked before the first sleep and again after each wake-up, with the
        // lock held, so an event that came before the call is found at once.
        return changed_.wait_for(guard, 20s, [&] { return contains(event); });
    }
    // Takes no lock itself: waitFor and seen call it with lock_ already held, and locking the same
    // std::mutex again on one thread is not allowed.
    bool contains(const WatchEvent& event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    // The same, for a test reading while the watcher delivers.
    bool seen(const WatchEvent& event) {
        std::lock_guard guard(lock_);
        return contains(event);
    }
    std::size_t size() {
        std::lock_guard guard(lock_);
        return events_.size();
    }
    void clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }

  private:
    std::mutex lock_;
    // Signalled once per delivered batch, after its events are stored, and waited on in waitFor.
    std::condition_variable changed_;
    // Everything delivered since the last clear, in the order of delivery. An event that comes in
    // two batches is kept twice.
    std::vector<WatchEvent> events_;
    int batches_ = 0;
};

// Builds the bytes a read from an inotify descriptor would give for one event: the fixed header
// and, if there is a name, the name padded with NULs. This lets a test feed events that are hard
// to provoke, such as a queue overflow.
std::string rawEvent(int wd, std::uint32_t mask, std::uint32_t cookie = 0, std::string_view name = {}) {
    inotify_event event{};
    event.wd = wd;
    event.mask = mask;
    event.cookie = cookie;
    // Rounds up to a multiple of 16 with at least one NUL after the name: "x.org" takes 16 bytes,
    // and a name of 16 characters would take 32. Without a name the length is 0 and the header
    // stands alone.
    const std::size_t padded = name.empty() ? 0 : (name.size() / 16 + 1) * 16;
    event.len = static_cast<std::uint32_t>(padded);
    // The string starts out filled with NULs, so copying just the name's characters leaves the
    // padding in place.
    std::string bytes(sizeof event + padded, '\0');
    std::memcpy(bytes.data(), &event, sizeof event);
    if (!name.empty()) std::memcpy(bytes.data() + sizeof event, name.data(), name.size());
    return bytes;
}

} // namespace

TEST(Watching, RescanTargetComparesWholeComponents) {
    // The first root is a textual prefix of the second. A comparison by characters could pick
    // "/a/notes" for a path under "/a/notes2" and rescan the wrong folder.
    const std::vector<std::string> roots = {"/a/notes", "/a/notes2"};
    EXPECT_EQ(rescanTarget("/a/notes2/x/y.org", roots), "/a/notes2");
    EXPECT_EQ(rescanTarget("/a/notes/x", roots), "/a/notes");
    EXPECT_EQ(rescanTarget("/a/notes", roots), "/a/notes");
    // A path under none of the roots comes back as its own target, with the "." component removed.
    EXPECT_EQ(rescanTarget("/b/./c", roots), "/b/c");
    // With one root inside another, the inner one, listed first here, is the answer for its own
    // path.
    EXPECT_EQ(rescanTarget("/a/notes/sub", {"/a/notes/sub", "/a/notes"}), "/a/notes/sub");
}

TEST(Watching, BatchingFollowsTheLatency) {
    using Clock = WatchBatcher::Clock;
    // The batcher is given the time with each call instead of reading a clock, so the test can
    // step through the latency exactly and without sleeping.
    WatchBatcher batcher(300ms);
    const Clock::time_point t0{};
    // With nothing waiting there is no due time, and taking gives an empty batch.
    EXPECT_FALSE(batcher.dueAt());
    EXPECT_TRUE(batcher.take(t0).empty());

    // After a quiet period the first event goes out at once.
    batcher.add(WatchEvent::changed("/r/a"), t0);
    EXPECT_EQ(batcher.dueAt(), t0);
    EXPECT_EQ(batcher.take(t0), std::vector<WatchEvent>{WatchEvent::changed("/r/a")});

    // Later ones wait for the latency since that delivery, kept once each.
    batcher.add(WatchEvent::changed("/r/b"), t0 + 10ms);
    batcher.add(WatchEvent::changed("/r/b"), t0 + 20ms);
    batcher.add(WatchEvent::rescan("/r"), t0 + 30ms);
    batcher.add(WatchEvent::changed("/r/b"), t0 + 40ms);
    // The 300 ms count from the delivery at t0, not from the first waiting event at 10 ms, and
    // later events do not push the time back.
    EXPECT_EQ(batcher.dueAt(), t0 + 300ms);
    // Asking one millisecond early gives nothing and also loses nothing, as the next take still
    // gets both events. The path added three times is there once, at the place of its first add.
    EXPECT_TRUE(batcher.take(t0 + 299ms).empty());
    EXPECT_EQ(batcher.take(t0 + 300ms),
              (std::vector<WatchEvent>{WatchEvent::changed("/r/b"), WatchEvent::rescan("/r")}));

    // An event well after the last delivery is due when it arrives.
    batcher.add(WatchEvent::changed("/r/c"), t0 + 2s);
    // The last delivery was at 300 ms, so the latency ran out at 600 ms and an event at 2 s has
    // nothing to wait for.
    EXPECT_EQ(batcher.dueAt(), t0 + 2s);
    EXPECT_EQ(batcher.take(t0 + 2s).size(), 1u);
}

TEST(Watching, OverflowRescansEveryRoot) {
    TempDir a, b;
    // No skip function is given here, while the tests with a .git folder pass one.
    InotifyTree tree({a.str(), b.str()}, nullptr);
    ASSERT_TRUE(tree.open());
    tree.watchAll();
    // A folder whose creation was not read (as if lost) is watched after
    // the overflow.
    std::filesystem::create_directories(b / "unseen");
    // An overflow belongs to no single watch, so its descriptor is -1 and it has no name. Any
    // folder may have lost events, which is why each root has to be rescanned.
    const auto overflow = rawEvent(-1, IN_Q_OVERFLOW);
    EXPECT_EQ(tree.translate(overflow.data(), overflow.size()),
              (std::vector<WatchEvent>{WatchEvent::rescan(a.str()), WatchEvent::rescan(b.str())}));
    std::vector<std::string> expected = {a.str(), b.str(), b / "unseen"};
    // The names of temporary folders come in no fixed order, while watchedFolders returns its
    // paths sorted, so the expected list is sorted as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree.watchedFolders(), expected);
    // An event for a watch that is not known is dropped.
    const auto unknown = rawEvent(987654, IN_MODIFY, 0, "x.org");
    EXPECT_TRUE(tree.translate(unknown.data(), unknown.size()).empty());
}

TEST(Watching, RenamedFoldersKeepReportingTheirPaths) {
    TempDir dir;
    dir.write("old/deep/x.org", "");
    dir.write(".git/objects/o", "");
    // The skip function is asked with a folder's bare name. Skipping .git leaves out what lies
    // below it too, so .git/objects has no watch either.
    InotifyTree tree({dir.str()}, [](std::string_view name) { return name == ".git"; });
    ASSERT_TRUE(tree.open());
    tree.watchAll();
    EXPECT_EQ(tree.watchedFolders(), (std::vector<std::string>{dir.str(), dir / "old", dir / "old/deep"}));

    // An inotify watch follows the folder itself, not its path. After the rename the old watches
    // still report, and the tree has to change the path it keeps for the folder and for each
    // folder below it.
    std::filesystem::rename(dir / "old", dir / "new");
    auto events = tree.readEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), WatchEvent::changed(dir / "old")), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), WatchEvent::changed(dir / "new")), events.end());
    // The subfolder had no event of its own, so its new path must come from that of its parent.
    EXPECT_EQ(tree.watchedFolders(), (std::vector<std::string>{dir.str(), dir / "new", dir / "new/deep"}));

    // Shows that the renamed watch still works: the event has to carry the new path, although the
    // watch was set under the old one.
    dir.write("new/deep/y.org", "y");
    events = tree.readEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), WatchEvent::changed(dir / "new/deep/y.org")),
              events.end());

    // A folder made and filled at once is watched as soon as it is seen.
    std::filesystem::create_directories(dir / "made/inner");
    // "inner" can be made before a watch on "made" exists, and then no event tells of it. The tree
    // must look through a new folder itself when it meets it.
    events = tree.readEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), WatchEvent::changed(dir / "made")), events.end());
    EXPECT_EQ(tree.watchedFolders(), (std::vector<std::string>{dir.str(), dir / "made", dir / "made/inner",
                                                               dir / "new", dir / "new/deep"}));

    // Moved out: its watches go.
    TempDir outside;
    // The target folder is not watched, so the tree sees the folder leave but no matching arrival.
    // It must then drop the watches for "new" and "new/deep", or they would go on reporting under
    // paths that no longer exist.
    std::filesystem::rename(dir / "new", outside / "gone");
    tree.readEvents();
    EXPECT_EQ(tree.watchedFolders(), (std::vector<std::string>{dir.str(), dir / "made", dir / "made/inner"}));
}

TEST(Watching, AFolderMovedInReportsWhatItHolds) {
    TempDir dir;
    TempDir outside;
    // These files exist before the tree is opened and lie outside it, so the rename of their
    // parent is the one change the tree can notice.
    outside.write("moved/a.org", "a");
    outside.write("moved/sub/b.org", "b");
    outside.write("moved/.git/o", "");
    InotifyTree tree({dir.str()}, [](std::string_view name) { return name == ".git"; });
    ASSERT_TRUE(tree.open());
    tree.watchAll();
    std::filesystem::rename(outside / "moved", dir / "moved");
    auto events = tree.readEvents();
    // Sorted by path because the order of the events is not checked. Comparing the whole list
    // still catches a missing, doubled or extra event.
    std::sort(events.begin(), events.end(),
              [](const WatchEvent& a, const WatchEvent& b) { return a.path < b.path; });
    // Its files made no events of their own inside the tree; a skipped folder stays unreported.
    EXPECT_EQ(events, (std::vector<WatchEvent>{WatchEvent::changed(dir / "moved"),
                                               WatchEvent::changed(dir / "moved/a.org"),
                                               WatchEvent::changed(dir / "moved/sub"),
                                               WatchEvent::changed(dir / "moved/sub/b.org")}));
    EXPECT_EQ(tree.watchedFolders(), (std::vector<std::string>{dir.str(), dir / "moved", dir / "moved/sub"}));
}

TEST(Watching, SavedFileArrivesAsChanged) {
    TempDir dir;
    Inbox inbox;
    // The second argument is the latency in seconds: batches are at least 50 ms apart.
    FSEventsWatcher watcher({dir.str()}, 0.05, inbox.handler());
    watcher.start();
    watcher.start(); // a second start changes nothing
    ASSERT_TRUE(watcher.isRunning());
    // The path goes through "sub/..", but the event is expected under the plain path of the file.
    dir.write("sub/../a.org", "* A\n");
    EXPECT_TRUE(inbox.waitFor(WatchEvent::changed(dir / "a.org")));
    watcher.stop();
    // Stopping twice is allowed, just as starting twice is.
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());

    // Nothing arrives after stop.
    inbox.clear();
    dir.write("b.org", "* B\n");
    // Four times the latency, so a batch still on its way would have arrived by the time the size
    // is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(Watching, RenamedRootGivesRescan) {
    TempDir dir;
    dir.write("notes/a.org", "");
    // The name begins with that of the other root, so this also checks in the whole watcher that
    // roots are told apart by full components.
    dir.write("notes2/b.org", "");
    Inbox inbox;
    FSEventsWatcher watcher({dir / "notes", dir / "notes2"}, 0.05, inbox.handler());
    watcher.start();
    std::filesystem::rename(dir / "notes2", dir / "renamed");
    // The rescan names the root by the path it was given at the start, not by its new name. The
    // other root did not change and must not be rescanned.
    EXPECT_TRUE(inbox.waitFor(WatchEvent::rescan(dir / "notes2")));
    EXPECT_FALSE(inbox.contains(WatchEvent::rescan(dir / "notes")));
}

TEST(Watching, HandlerMayStopItsOwnWatcher) {
    TempDir dir;
    std::mutex lock;
    std::condition_variable done;
    bool stopped = false;
    // The handler needs the watcher, which does not exist yet while the handler is being made. The
    // pointer is filled in before start, so it is set by the time the handler can run.
    FSEventsWatcher* self = nullptr;
    auto watcher = std::make_unique<FSEventsWatcher>(std::vector<std::string>{dir.str()}, 0.05,
                                                     [&](std::vector<WatchEvent>) {
                                                         // The call comes from inside the handler, so stop
                                                         // has to return without waiting for this same
                                                         // handler call to end. Otherwise it would wait for
                                                         // itself.
                                                         self->stop();
                                                         std::lock_guard guard(lock);
                                                         // Set under the lock and before the signal, so the
                                                         // waiting test cannot miss it between checking the
                                                         // flag and going to sleep.
                                                         stopped = true;
                                                         done.notify_all();
                                                     });
    self = watcher.get();
    watcher->start();
    dir.write("a.org", "");
    std::unique_lock guard(lock);
    EXPECT_TRUE(done.wait_for(guard, 20s, [&] { return stopped; }));
    // The handler's stop counts as a full stop, seen from the test's thread as well.
    EXPECT_FALSE(watcher->isRunning());
}

// Whenever the watcher says it is settled, every file written before has
// reached the handler: checked right after each of many quick writes, which
// meet the event in the kernel's queue, in the thread's hands, waiting in a
// batch and delivered. A handler still running holds it unsettled.
TEST(Watching, SettledOnlyOnceEveryChangeIsHandedOver) {
    TempDir dir;
    Inbox inbox;
    std::mutex lock;
    std::condition_variable released;
    bool blocking = true;
    bool entered = false;
    // The handler works as a gate. It reports that it was entered, then holds the batch until the
    // test clears the blocking flag, which keeps the watcher in the middle of a delivery for as
    // long as the check needs.
    FSEventsWatcher watcher({dir.str()}, 0.2, [&](std::vector<WatchEvent> batch) {
        {
            std::unique_lock guard(lock);
            entered = true;
            released.notify_all();
            // Waiting gives the lock back, so the test can take it to read entered and later to
            // clear blocking. Later batches find blocking false and pass straight through.
            released.wait(guard, [&] { return !blocking; });
        }
        inbox.handler()(std::move(batch));
    });
    // A watcher that is not running is never settled, since it cannot vouch for any change. The
    // last check finds the same after stop.
    EXPECT_FALSE(watcher.settled());
    watcher.start();
    EXPECT_TRUE(watcher.settled());

    dir.write("first.org", "* A\n");
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(released.wait_for(guard, 20s, [&] { return entered; }));
    }
    EXPECT_FALSE(watcher.settled()); // the handler has the batch but has not returned
    {
        std::lock_guard guard(lock);
        blocking = false;
    }
    // One condition variable serves both directions: the handler signals that it was entered, and
    // the test that it may go on. Each side checks its own flag after waking.
    released.notify_all();
    ASSERT_TRUE(inbox.waitFor(WatchEvent::changed(dir / "first.org")));

    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i) + ".org";
        dir.write(name, i % 2 ? "* B\r\n" : "* B\n");
        // A false answer is always allowed and proves nothing, so it is passed over. A true one
        // promises that the file just written has been delivered, and this is checked at once,
        // without waiting.
        if (watcher.settled()) {
            EXPECT_TRUE(inbox.seen(WatchEvent::changed(dir / name))) << name;
        }
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Polls with an end time, so a watcher that never settles fails the test instead of hanging
    // it.
    while (!watcher.settled() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watcher.settled());
    // The last file has nothing written after it that could have carried it along, so it must have
    // been delivered for its own sake.
    EXPECT_TRUE(inbox.seen(WatchEvent::changed(dir / "f299.org")));

    watcher.stop();
    EXPECT_FALSE(watcher.settled());
}
