#pragma once

// The one way this program starts another: posix_spawn with an explicit argv
// and environment (never a command string), a new session and process group,
// default signal dispositions, an empty signal mask, and nothing inherited but
// descriptors 0 to 2. A child is stopped as a group: TERM, a grace period, then
// KILL. Every child is reaped, by its owner or by the process-wide reaper.
// Deadlines are on the monotonic clock, so a wait does not count time the
// machine slept. SIGPIPE is ignored from the first spawn on, so a write to an
// interpreter that died fails with EPIPE instead of ending this program.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quivane {

using Environment = std::map<std::string, std::string>;

// A child that could not be started: `code` is the errno of the failure.
class SpawnError : public std::runtime_error {
public:
    SpawnError(std::string program, int code);
    int code() const { return code_; }
    const std::string& program() const { return program_; }
    std::string description() const; // the system's sentence for `code`

private:
    std::string program_;
    int code_;
};

// Where a standard stream of the child comes from or goes to.
struct Stream {
    enum class Kind { null, file, pipe };
    Kind kind = Kind::null;
    std::string path; // file: opened read-only for stdin, truncated for output

    static Stream null() { return {}; }
    static Stream file(std::string p) { return {Kind::file, std::move(p)}; }
    static Stream pipe() { return {Kind::pipe, {}}; }
};

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is an absolute path, run without a search
    Environment environment;
    std::string directory; // empty: the application's own
    Stream input;
    Stream output;
    Stream error;
};

class ChildProcess {
public:
    static constexpr std::chrono::milliseconds defaultGrace{2000};

    // Starts the child; throws SpawnError (also when the program can't be run).
    explicit ChildProcess(const SpawnOptions& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running when its owner lets go is stopped as a group by the reaper.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The parent's ends of the pipes asked for, or -1.
    int inputFd() const { return input_; }
    int outputFd() const { return output_; }
    int errorFd() const { return error_; }
    void closeInput();
    // A descriptor that becomes readable when the child ends (a pidfd), or -1.
    int exitFd() const { return pidfd_; }

    // The exit status once the child has ended (reaping it): the exit code, or
    // 128 plus the signal number for a child killed by a signal.
    std::optional<int> poll();
    bool running() { return !poll().has_value(); }
    // Waits for the end until `deadline`; nothing when the deadline passed first.
    // Throws Cancelled on a stop request (the child keeps running).
    std::optional<int> waitUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});
    // TERM to the group, up to `grace` for the child to end, KILL to the group, reap.
    int stopGroup(std::chrono::milliseconds grace = defaultGrace);
    // Hands the child to the reaper, which stops the group (when `terminate`) and reaps it.
    void release(bool terminate);
    // KILL to every process left in the child's group (the child itself already ended).
    void killLeftovers();

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::optional<int> status_;
    bool reaped_ = false;
    bool groupGone_ = false;
};

// Reads the standard output and error pipes of a child while it runs, so that
// no pipe fills up, keeping at most `limit` bytes of each (the latest ones).
struct Drained {
    std::string output;
    std::string error;
    bool outputCut = false;
    bool errorCut = false;
};

// Drains until the child ends or `deadline`; nothing when the deadline passed
// first. Throws Cancelled on a stop request.
std::optional<int> drainUntilExit(ChildProcess& child, Drained& into, std::chrono::steady_clock::time_point deadline,
                                  std::stop_token stop = {}, std::size_t limit = 64 * 1024);

// The application's environment as it was at start-up (read once).
const Environment& startupEnvironment();
std::vector<std::string> environmentStrings(const Environment& environment);

// A fresh random UUID in upper-case text (36 characters).
std::string randomUUID();
// Makes "<temporary folder>/<prefix><UUID>" with mode 0700; throws std::filesystem_error.
std::string makeWorkFolder(const std::string& prefix);
// Writes bytes to a file atomically (temporary name beside it, then rename); throws std::filesystem_error.
void writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// The bytes of a file, or nothing when it can't be read.
std::optional<std::string> readFileBytes(const std::string& path);

} // namespace quivane
