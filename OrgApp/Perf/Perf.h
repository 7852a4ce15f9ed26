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
// main thread (started only when QUIVANE_PERF is in the environment).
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
// the environment, even empty.
void watchMainThreadIfAsked(MainPoster post = {});

template <typename DetailFn>
requires std::is_invocable_r_v<std::string, DetailFn>
void Interval::end(DetailFn detail) const {
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < threshold) return;
    report(name, elapsed, detail());
}

} // namespace Perf
} // namespace quivane
