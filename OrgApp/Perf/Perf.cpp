/*
 * Times operations, reports slow ones and watches the main thread for stalls. An ended interval
 * goes to signpost, which writes to the file if one is open, and to report, which passes on only
 * durations at or over the threshold. Log lines from report and the watchdog are copied to that
 * file first and then reach the installed sink or the default one. The sink and the file each have
 * their own mutex, since lines can come from several threads.
 */
#include "OrgApp/Perf/Perf.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include <pthread.h>
#include <syslog.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace quivane::Perf {

namespace {

// A local static is built on first use, so logging also works from another file's static
// initialiser.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

Sink& installedSink() {
    static Sink sink;
    return sink;
}

void defaultSink(Level level, const std::string& line) {
    // The terminal shows the intervals only to someone who asked for them.
    static const bool asked = std::getenv("QUIVANE_PERF") != nullptr;
    if (asked) {
        std::fprintf(stderr, "quivane perf: %s\n", line.c_str());
    }
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("quivane", LOG_PID, LOG_USER); });
    syslog(level == Level::error ? LOG_ERR : LOG_NOTICE, "dulvo.quivane perf: %s", line.c_str());
}

std::mutex& signpostMutex() {
    static std::mutex m;
    return m;
}

// Written under signpostMutex; read without it only to skip work when none is open.
std::atomic<std::FILE*> signpostFile{nullptr};

// The first read is a cheap way out. The pointer goes from null to a file once and is never reset,
// so the second read, under the lock, cannot find null. The lock spans text, newline and flush,
// which keeps lines from different threads whole.
void appendSignpost(const std::string& line) {
    if (signpostFile.load(std::memory_order_relaxed) == nullptr) return;
    const std::lock_guard lock(signpostMutex());
    std::FILE* file = signpostFile.load(std::memory_order_relaxed);
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

void log(Level level, const std::string& line) {
    appendSignpost("log " + line);
    Sink sink;
    {
        // The sink is copied under the lock and called outside it, so a sink may itself call
        // setSink without deadlock. A line already under way can still reach the sink just
        // replaced.
        const std::lock_guard lock(sinkMutex());
        sink = installedSink();
    }
    if (sink) {
        sink(level, line);
    } else {
        defaultSink(level, line);
    }
}

std::int64_t wholeMilliseconds(Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::atomic<bool> watching{false};

} // namespace

void setSink(Sink sink) {
    const std::lock_guard lock(sinkMutex());
    installedSink() = std::move(sink);
}

Interval begin(const char* name) {
    return Interval{name, std::chrono::steady_clock::now()};
}

void Interval::end() const {
    end(std::string_view());
}

void Interval::end(std::string_view detail) const {
    // Measured once, before any writing, so both outputs show the same duration and their own cost
    // is left out.
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    signpost(name, elapsed, detail);
    report(name, elapsed, detail);
}

bool recordSignposts(const std::string& path) {
    const std::lock_guard lock(signpostMutex());
    if (signpostFile.load() != nullptr) return true;
    // Append mode keeps what earlier runs wrote.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    signpostFile.store(file);
    return true;
}

bool signposting() {
    return signpostFile.load(std::memory_order_relaxed) != nullptr;
}

void signpost(std::string_view name, Duration duration, std::string_view detail) {
    if (!signposting()) return;
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    char number[32];
    // 1234 microseconds print as 1.234 and 5 as 0.005; the zero padding keeps the fraction at
    // three digits.
    std::snprintf(number, sizeof number, "%lld.%03lld", static_cast<long long>(micro / 1000),
                  static_cast<long long>(micro % 1000));
    appendSignpost("interval " + std::string(name) + " " + number + " ms " + std::string(detail));
}

void report(std::string_view name, Duration duration, std::string_view detail) {
    if (duration < threshold) return;
    log(Level::notice, std::string(name) + " took " + std::to_string(wholeMilliseconds(duration)) + " ms " +
                           std::string(detail));
}

bool watchMainThread(Duration limit, MainPoster post) {
    // The exchange lets one caller through even when several arrive at once; the flag is never
    // cleared.
    if (watching.exchange(true)) return false;
    if (!post) {
        post = [](std::function<void()> block) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                // A queued call waits its turn in the event loop, so the time to the answer shows
                // how long the loop was busy. With no application the block runs on the watchdog
                // thread and answers at once.
                QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
            } else {
                block();
            }
        };
    }
    std::thread([limit, post = std::move(post)] {
        // At most 15 characters, so the name fits the kernel's limit.
        pthread_setname_np(pthread_self(), "Perf.watchMain");
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            // Shared ownership keeps the semaphore alive while release is still returning on the
            // main thread, even if this loop has already moved on.
            auto answered = std::make_shared<std::binary_semaphore>(0);
            post([answered] { answered->release(); });
            // Waits without a timeout, so a long stall gives one line, after it ends. Time is
            // counted from the post: a 130 ms stall that began 20 ms before it shows as about 110.
            answered->acquire();
            const Duration elapsed = std::chrono::steady_clock::now() - start;
            if (elapsed >= limit) {
                log(Level::error,
                    "main thread blocked for " + std::to_string(wholeMilliseconds(elapsed)) + " ms");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).detach();
    return true;
}

void watchMainThreadIfAsked(MainPoster post) {
    if (const char* value = std::getenv("QUIVANE_PERF")) {
        // Opened before the watchdog starts so that its lines reach the file. The result is
        // ignored: a path that cannot be opened still leaves the watchdog running.
        if (*value != '\0') recordSignposts(value);
        watchMainThread(std::chrono::milliseconds(100), std::move(post));
    }
}

} // namespace quivane::Perf
