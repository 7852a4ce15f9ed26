#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quivane {

// Cheap instruments for finding slow work: named intervals, logged when an
// operation takes 16 ms or more, and a watchdog that logs every stall of the
// main thread (started only when QUIVANE_PERF is in the environment). When
// QUIVANE_PERF names a file, every interval, however short, is also appended
// there, so that a benchmark can read whole distributions rather than only
// the slow tail.
namespace Perf {

using Duration = std::chrono::steady_clock::duration;

enum class Level { notice, error };

// Where log lines go: by default standard error and the system log
// (identifier "quivane", subsystem "dulvo.quivane", category "perf").
using Sink = std::function<void(Level level, const std::string& line)>;
// Replaces the sink; an empty function restores the default. For tests.
void setSink(Sink sink);

inline constexpr Duration threshold = std::chrono::milliseconds(16);

struct Interval {
    const char* name;
    std::chrono::steady_clock::time_point start;

    // The detail is computed only here, when the operation has ended.
    void end() const;
    void end(std::string_view detail) const;
    template <typename DetailFn>
    requires std::is_invocable_r_v<std::string, DetailFn>
    void end(DetailFn detail) const;
};

// `name` must be a string with static storage.
Interval begin(const char* name);

// Opens the signpost file: every ended interval appends one line
// "interval NAME N.NNN ms DETAIL" (microsecond resolution) and every log line
// is copied as "log LINE". Lines are flushed as they are written. Returns
// whether the file could be opened; a second call changes nothing.
bool recordSignposts(const std::string& path);
// Whether a signpost file is open.
bool signposting();
// Appends an interval's line to the signpost file, if one is open.
void signpost(std::string_view name, Duration duration, std::string_view detail);

// "NAME took N ms DETAIL" when the duration reaches the threshold; N is the
// duration in whole milliseconds, truncated.
void report(std::string_view name, Duration duration, std::string_view detail);

// Runs `block` on the main thread soon; the block only signals the watchdog.
using MainPoster = std::function<void(std::function<void()> block)>;

// Starts the watchdog thread once per process: it posts a block to the main
// thread, waits for it, logs "main thread blocked for N ms" at error level
// when the answer took `limit` or longer, sleeps 50 ms and repeats. Returns
// whether this call started it. Without a poster the block is posted to the
// Qt application's event loop.
bool watchMainThread(Duration limit, MainPoster post = {});

// Starts the watchdog with a 100 ms limit when QUIVANE_PERF is present in
// the environment, even empty; a value that is not empty is also the path of
// the signpost file.
void watchMainThreadIfAsked(MainPoster post = {});

template <typename DetailFn>
requires std::is_invocable_r_v<std::string, DetailFn>
void Interval::end(DetailFn detail) const {
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    if (signposting()) {
        const std::string text = detail();
        signpost(name, elapsed, text);
        report(name, elapsed, text);
        return;
    }
    if (elapsed < threshold) return;
    report(name, elapsed, detail());
}

} // namespace Perf
} // namespace quivane
