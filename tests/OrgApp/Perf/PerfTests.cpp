/*
 * Checks how durations are reported: short ones are dropped, long ones go to a sink, a watchdog
 * reports a blocked main thread, and a signpost file records intervals whatever their length.
 * Sink, watchdog and signpost file belong to the whole process and not to one test. A test
 * therefore installs its Capture before it reports anything, and the order of the tests matters.
 */
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgCore/Support/Numbers.h"

namespace quivane {
namespace {

using namespace std::chrono_literals;

// Collects the reported lines for as long as it lives. The sink may be called from the watchdog's
// thread, hence the mutex. The sink keeps a pointer to this object, so the object must stay where
// it was built, and the mutex member already rules out copying.
struct Capture {
    std::mutex mutex;
    std::vector<std::pair<Perf::Level, std::string>> lines;
    Capture() {
        Perf::setSink([this](Perf::Level level, const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.emplace_back(level, line);
        });
    }
    // This runs before the members are destroyed, so no later report reaches a vector that is
    // gone.
    ~Capture() { Perf::setSink({}); }
};

TEST(Perf, ReportsOnlyFromSixteenMilliseconds) {
    Capture capture;
    // 15.9 ms stays under the limit and is dropped, while exactly 16 ms is reported. 1999.9 ms is
    // cut to 1999, not rounded up. An empty detail still leaves the space after ms.
    Perf::report("a", 15900us, "x");
    Perf::report("b", 16ms, "3 files");
    Perf::report("c", 1999900us, "");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].second, "b took 16 ms 3 files");
    EXPECT_EQ(capture.lines[1].second, "c took 1999 ms ");
    EXPECT_EQ(capture.lines[1].first, Perf::Level::notice);

    const Perf::Interval quick = Perf::begin("quick");
    bool computed = false;
    // The detail comes from a callable so that its cost is paid just when a line is written. This
    // relies on begin and end lying less than 16 ms apart.
    quick.end([&] {
        computed = true;
        return std::string("detail");
    });
    EXPECT_FALSE(computed);
    // The start is set 20 ms in the past, which makes the interval long enough without sleeping.
    // The exact figure varies, so just the text around it is compared.
    Perf::Interval slow{"slow", std::chrono::steady_clock::now() - 20ms};
    slow.end();
    EXPECT_EQ(capture.lines.back().second.substr(0, 10), "slow took ");
    EXPECT_TRUE(capture.lines.back().second.ends_with(" ms "));
}

TEST(Perf, TheWatchdogStartsOnceAndReportsStalls) {
    Capture capture;
    std::binary_semaphore reported(0);
    int posts = 0;
    // The first answer comes 150 ms late; later ones never come, which parks
    // the watchdog for the rest of the test program.
    const bool started = Perf::watchMainThread(100ms, [&](std::function<void()> block) {
        if (++posts == 1) {
            std::this_thread::sleep_for(150ms);
            block();
            return;
        }
        reported.release();
    });
    EXPECT_TRUE(started);
    EXPECT_FALSE(Perf::watchMainThread(100ms, [](std::function<void()> block) { block(); }));
    // The second post comes after the first stall was dealt with, so its line has been captured
    // once this returns. Reading earlier could find nothing.
    reported.acquire();
    const std::lock_guard lock(capture.mutex);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].first, Perf::Level::error);
    const std::string& line = capture.lines[0].second;
    ASSERT_TRUE(line.starts_with("main thread blocked for ") && line.ends_with(" ms")) << line;
    // The opening words take 24 characters and the closing " ms" 3, so 27 are taken off to leave
    // the digits. Text that does not parse counts as 0 and fails the check.
    EXPECT_GE(parseInt64(std::string_view(line).substr(24, line.size() - 27)).value_or(0), 150) << line;
}

// Last in this program: the signpost file, once open, stays open for the
// rest of the process.
TEST(Perf, TheSignpostFileGetsEveryIntervalAndEveryLogLine) {
    Capture capture;
    // The process id keeps test programs running at the same time from sharing a file. One left by
    // an earlier process with the same id is removed first.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quivane-signposts-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(file);
    ASSERT_TRUE(Perf::recordSignposts(file.string()));
    EXPECT_TRUE(Perf::signposting());
    Perf::signpost("fast", 1500us, "x");
    // The detail is computed here even for a short interval, because the file records it. Without
    // signposting the callable would not run.
    Perf::Interval{"quick", std::chrono::steady_clock::now()}.end([] { return std::string("computed"); });
    Perf::report("slow", 20ms, "d");
    // The file is read while the recorder still has it open, so each line must have been written
    // out by the time its call returns.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "interval fast 1.500 ms x");
    EXPECT_TRUE(lines[1].starts_with("interval quick 0.") && lines[1].ends_with(" ms computed")) << lines[1];
    EXPECT_EQ(lines[2], "log slow took 20 ms d");
    // The ordinary report still goes to the sink, alone.
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].second, "slow took 20 ms d");
}

} // namespace
} // namespace quivane
