/*
 * Runs JavaScript blocks in child processes that answer each block with one JSON line, and turns
 * that answer into a BabelOutput or an exception. A process block goes through runMain, which
 * starts a child, makes one exchange and sees the child end; a session block reuses the child kept
 * in a process-wide table. The table's lock covers just the map, while each session's own lock
 * covers a whole block. exchange does the waiting and kills the child at the time limit or on a
 * stop request, so its callers only have to forget the session. runHere also remembers the sources
 * that ran out of time.
 */
#include "OrgPrograms/JavaScriptBlocks.h"

#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelRunner.h"
#include "OrgPrograms/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace quivane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using JavaScriptBlocks::Seconds;
using JavaScriptBlocks::Stopped;

namespace {

using Failure = BabelRunner::Failure;

// Limits the raw bytes buffered while waiting for an answer, whatever the child itself reports
// about the block's output.
constexpr std::size_t answerCap = Bounds::javaScriptAnswer;

std::string tooMuchOutput() {
    return "The block wrote more than " + Bounds::sizeText(static_cast<std::int64_t>(Bounds::javaScriptOutput)) +
           " of output.";
}

// One parsed answer line. The refusal and the flags become failures in assembled; an absent result
// is kept apart from an empty one.
struct Answer {
    std::string stdoutText;
    std::string stderrText;
    int status = 0;
    std::optional<std::string> result;
    std::optional<std::string> refused;
    bool tooMuch = false;
    bool unshowable = false;
    bool outOfMemory = false;
};

std::string stoppedSentence(Seconds timeout) {
    return "The block took longer than " + JavaScriptBlocks::durationText(timeout) + " and was stopped.";
}

// Signals the group led by the child, then the child itself, and allows five seconds for it to
// end. SIGKILL can't be caught, so a block stuck in a loop can't hold it off.
void killNow(ChildProcess& child) {
    ::kill(-child.pid(), SIGKILL);
    ::kill(child.pid(), SIGKILL);
    child.waitUntil(Clock::now() + std::chrono::seconds(5));
}

std::unique_ptr<ChildProcess> start(bool session, Seconds timeout) {
    SpawnOptions options;
    char seconds[32];
    // to_chars ignores the locale, so 1.5 is passed as "1.5" even where the decimal sign is a
    // comma.
    auto [end, ec] = std::to_chars(seconds, seconds + sizeof seconds, timeout.count());
    options.argv = {JavaScriptBlocks::program(), session ? "session" : "main",
                    ec == std::errc() ? std::string(seconds, end) : std::string("300")};
    options.input = Stream::pipe();
    options.output = Stream::pipe();
    // The child's own error stream is dropped; the block's error output arrives in the "stderr"
    // field of the answer.
    options.error = Stream::null();
    try {
        return std::make_unique<ChildProcess>(options);
    } catch (const SpawnError& error) {
        throw Failure("Can't start quivane-jsrun: " + error.description());
    }
}

// A pipe may take fewer bytes than offered, so the loop goes on from the count accepted. A write
// interrupted by a signal is tried again.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("quivane-jsrun stopped before it read the block.");
        done += static_cast<std::size_t>(n);
    }
}

// Sends one block and waits for its answer line until `deadline`. Kills the
// child and throws Stopped or Cancelled when the wait is given up.
Answer exchange(ChildProcess& child, std::string& buffer, const std::string& source, bool value,
                bool closeAfter, Clock::time_point deadline, Seconds timeout, std::stop_token stop) {
    const nlohmann::json request = {{"source", source}, {"value", value}};
    // Without indentation the JSON is a single line: line breaks in the source are escaped, so the
    // added newline marks the end of the request. Invalid UTF-8 is replaced rather than making
    // dump throw.
    writeAll(child.inputFd(), request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    // End of input tells a one-block child that nothing more will come. A session's pipe has to
    // stay open for its next block.
    if (closeAfter) child.closeInput();
    for (;;) {
        // The buffer is looked at before the stop request and the deadline, so an answer that has
        // already arrived is still returned. Bytes after the newline stay in the caller's buffer.
        const auto newline = buffer.find('\n');
        if (newline != std::string::npos) {
            const std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            // With exceptions turned off, bad JSON gives a discarded value, which is reported as a
            // Failure like the others here.
            const auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object())
                throw Failure("quivane-jsrun gave an answer it can't read.");
            Answer answer;
            answer.stdoutText = parsed.value("stdout", "");
            answer.stderrText = parsed.value("stderr", "");
            answer.status = parsed.value("status", 0);
            answer.tooMuch = parsed.value("tooMuch", false);
            answer.unshowable = parsed.value("unshowable", false);
            answer.outOfMemory = parsed.value("outOfMemory", false);
            // A missing or null result leaves the field empty instead of failing the conversion to
            // a string.
            if (parsed.contains("result") && parsed["result"].is_string()) answer.result = parsed["result"];
            if (parsed.contains("refused") && parsed["refused"].is_string())
                answer.refused = parsed["refused"];
            return answer;
        }
        if (stop.stop_requested()) {
            killNow(child);
            throw Cancelled();
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            killNow(child);
            throw Stopped(stoppedSentence(timeout));
        }
        // The wait is cut into slices of at most 20 ms so that a stop request is noticed soon. The
        // cast rounds down, so 1 is added: with 0.4 ms left, poll waits 1 ms instead of returning
        // at once and spinning until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{child.outputFd(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left + 1, 20)));
        if (ready < 0 && errno != EINTR) throw Failure("quivane-jsrun can't be read.");
        // A slice that ran out or was interrupted goes back to the stop and deadline checks.
        if (ready <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(child.outputFd(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // The pipe closed before a full line arrived, so there is no answer to wait for.
        if (n <= 0) {
            killNow(child);
            throw Failure("quivane-jsrun ended without finishing the block.");
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (buffer.size() > answerCap) {
            killNow(child);
            throw Failure(tooMuchOutput());
        }
    }
}

// The checks run in order and the first that applies names the failure. A nonzero status is not a
// failure here; it is passed on with the output.
BabelOutput assembled(const Answer& answer) {
    if (answer.refused) throw Failure("This block uses " + *answer.refused + ", which runs only in node.");
    if (answer.tooMuch) throw Failure(tooMuchOutput());
    if (answer.outOfMemory)
        throw Failure("The block used more than " + Bounds::sizeText(Bounds::javaScriptMemory) +
                      " of memory.");
    if (answer.unshowable) throw Failure("This block's error can't be shown as node shows it.");
    BabelOutput output;
    output.stdoutText = BabelRunner::decodeNoting(answer.stdoutText, u"output", output.invalidUtf8);
    output.stderrText = BabelRunner::decodeNoting(answer.stderrText, u"error output", output.invalidUtf8);
    output.status = answer.status;
    if (answer.result) output.resultFile = utf8ToUtf16(*answer.result);
    return output;
}

bool isJavaScript(const BabelJob& job) {
    return job.language == u"js" || job.language == u"javascript";
}

// A prepared script takes precedence over the plain input. Session blocks don't come through here;
// run sends their input directly.
std::string source(const BabelJob& job) {
    return utf16ToUtf8(job.script ? *job.script : job.input);
}

Answer runMain(const std::string& text, Seconds timeout, std::stop_token stop) {
    // The deadline is set before the child starts, so its starting time counts against the limit.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    auto child = start(false, timeout);
    std::string buffer;
    Answer answer = exchange(*child, buffer, text, false, true, deadline, timeout, stop);
    // The answer is already complete, so a child that lingers for more than two seconds is killed
    // without affecting the result.
    child->waitUntil(Clock::now() + std::chrono::seconds(2));
    if (child->running()) killNow(*child);
    return answer;
}

// One long-lived quivane-jsrun for a session key.
struct Session {
    std::mutex lock; // a whole block of the session
    // Empty until the session's first block starts it.
    std::unique_ptr<ChildProcess> child;
    // Bytes read past the last answer line. Cleared with each new child, so leftovers of an old
    // one can't be taken for its answer.
    std::string buffer;
};

// The lock guards the map alone. Entries are shared pointers, so a run that is still using a
// Session keeps it alive after it has left the map.
struct Sessions {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Session>> engines;

    // The caller must hold the table's lock. The pointer is compared because dropSessions may have
    // emptied the table during the run and another block may have put a new Session under the same
    // key, which must stay.
    void drop(const std::string& key, const std::shared_ptr<Session>& engine) {
        auto found = engines.find(key);
        if (found != engines.end() && found->second == engine) engines.erase(found);
    }
};

Sessions& sessions() {
    static Sessions table;
    return table;
}

// Sources of synchronous runs that were given up. Their process was killed,
// so they never end on their own: the text stays refused.
struct Abandoned {
    std::mutex lock;
    // Counts the abandoned runs by source text. Having an entry is what refuses a block, and
    // entries are not removed.
    std::map<std::string, int> running;
};

Abandoned& abandoned() {
    static Abandoned table;
    return table;
}

// Normalizes the text of the path so that spellings of one folder share a session key: "/docs"
// with a :dir of "../img/" gives "/img/", then "/img". Symbolic links are not followed, and the
// root keeps its slash.
std::string folderOf(const BabelJob& job, const std::string& directory) {
    if (!job.directory) return directory;
    fs::path dir(utf16ToUtf8(*job.directory));
    fs::path joined = dir.is_absolute() ? dir : fs::path(directory) / dir;
    std::string normal = joined.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

std::string JavaScriptBlocks::durationText(Seconds duration) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, duration.count());
    std::string number = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    // Whole numbers come out of to_chars without a fraction, so 300 gets ".0"; text with a point
    // or an exponent is left as it is.
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    return number + " seconds";
}

std::string JavaScriptBlocks::program() {
    // A variable that is set but empty counts as unset.
    if (const char* given = std::getenv("QUIVANE_JSRUN"); given && *given) return given;
    std::error_code ignored;
    // On an error the path is empty, and the search moves on to the fallback.
    const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    if (!self.empty()) {
        const fs::path beside = self.parent_path() / "quivane-jsrun";
        if (fs::exists(beside, ignored)) return beside.string();
    }
#ifdef QUIVANE_JSRUN_BUILT
    return QUIVANE_JSRUN_BUILT;
#else
    return "/usr/libexec/quivane/quivane-jsrun";
#endif
}

std::optional<BabelOutput> JavaScriptBlocks::run(const BabelJob& job, const std::string& directory,
                                                 Seconds timeout, std::stop_token stop) {
    if (!isJavaScript(job)) return std::nullopt;
    const auto* session = job.runnerAs<BabelJob::Session>();
    if (!job.runnerAs<BabelJob::Process>() && !(session && session->kind == SessionKind::node))
        return std::nullopt;
    const std::string folder = folderOf(job, directory);
    std::error_code missing;
    if (!fs::exists(folder, missing)) throw Failure("No folder " + folder + " for :dir.");
    if (!session) return assembled(runMain(source(job), timeout, stop));

    // The separator keeps folder and name apart: "/a" with "bc" and "/ab" with "c" would otherwise
    // both give "/abc".
    const std::string key = folder + '\x01' + utf16ToUtf8(session->name);
    auto& table = sessions();
    std::shared_ptr<Session> engine;
    {
        // Held just long enough to find or create the entry, so a long block in one session
        // doesn't hold up the others.
        std::lock_guard guard(table.lock);
        auto& slot = table.engines[key];
        if (!slot) slot = std::make_shared<Session>();
        engine = slot;
    }
    // Blocks of one session run one at a time. The deadline is set after this wait, so time spent
    // queuing is not charged to the block.
    std::unique_lock running(engine->lock);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    try {
        // A child that has ended is replaced, and the block then starts with none of the earlier
        // state.
        if (!engine->child || !engine->child->running()) {
            engine->child = start(true, timeout);
            engine->buffer.clear();
        }
        return assembled(exchange(*engine->child, engine->buffer, utf16ToUtf8(job.input), !job.finish.output,
                                  false, deadline, timeout, stop));
    } catch (const Stopped&) {
        // Here the table's lock is taken while the session's is held. No code may wait for a
        // session's lock while holding the table's, or the two could deadlock.
        std::lock_guard guard(table.lock);
        table.drop(key, engine);
        throw;
    } catch (const Cancelled&) {
        std::lock_guard guard(table.lock);
        table.drop(key, engine);
        throw;
    } catch (const BabelRunner::Failure& failure) {
        // A refusal leaves the session as it was; a process that went away takes its state with it.
        if (engine->child && !engine->child->running()) {
            std::lock_guard guard(table.lock);
            table.drop(key, engine);
        }
        throw;
    }
}

std::optional<BabelOutput> JavaScriptBlocks::runHere(const BabelJob& job, Seconds timeout) {
    if (!isJavaScript(job) || !job.runnerAs<BabelJob::Process>()) return std::nullopt;
    const std::string text = source(job);
    auto& given = abandoned();
    {
        std::lock_guard guard(given.lock);
        // Without this, repeating a block that ran out of time would cost the whole limit again.
        if (given.running.count(text)) throw Stopped("The block took too long before and is still running.");
    }
    try {
        // The empty stop token can't request a stop, so this wait ends with an answer, a failure
        // or the time limit.
        return assembled(runMain(text, timeout, {}));
    } catch (const Stopped& stopped) {
        std::lock_guard guard(given.lock);
        ++given.running[text];
        throw Stopped(stopped.description());
    }
}

void JavaScriptBlocks::dropSessions() {
    auto& table = sessions();
    std::map<std::string, std::shared_ptr<Session>> engines;
    {
        std::lock_guard guard(table.lock);
        // The map is emptied under its lock and the children are ended after the lock is released,
        // which keeps the lock order that run depends on.
        engines.swap(table.engines);
    }
    for (auto& [key, engine] : engines) {
        // Waits for a block in progress to finish before its child is ended.
        std::lock_guard running(engine->lock);
        if (engine->child && engine->child->running()) killNow(*engine->child);
    }
}

// Counts table entries, including a session whose child has ended by itself and has not been
// replaced yet.
std::size_t JavaScriptBlocks::sessionCount() {
    auto& table = sessions();
    std::lock_guard guard(table.lock);
    return table.engines.size();
}

} // namespace quivane
