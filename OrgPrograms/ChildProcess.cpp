/*
 * Starts children as leaders of their own process groups and follows them to their end, and
 * supplies the small file and random helpers that runs need. An object owns its pipe ends, a
 * descriptor that becomes readable when the child exits, and the exit status, which the system
 * hands out once and which is therefore remembered. Waiting works in short steps against a
 * deadline and a stop token. Stopping addresses the whole group and collects the child. A child
 * whose owner goes away uncollected is passed to a background thread, so destruction doesn't block
 * and leaves no zombie.
 */
#include "OrgPrograms/ChildProcess.h"

#include "OrgCore/Compute/BabelJob.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quivane {

namespace {

using Clock = std::chrono::steady_clock;
// The longest single wait. A stop request doesn't wake a poll, so this bounds how late it is
// noticed.
constexpr std::chrono::milliseconds checkInterval{30};

// A write to a pipe whose reader has gone must fail with EPIPE, not kill the
// application; children get the default disposition back at spawn.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Replaced just where the default action is in force, so a handler the application
        // installed stays.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    });
}

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // The shell's convention: a child ended by SIGKILL, signal 9, reports 137.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return 128;
}

int openPidfd(pid_t pid) {
    // -1 when the kernel refuses; callers then fall back to checking on a timer.
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Resetting the variable makes a second call harmless. Closing the old number again could hit
    // a descriptor opened since.
    fd = -1;
}

// Waits until `fd` is readable or `timeout` passed; EINTR counts as a wake-up.
void waitReadable(int fd, std::chrono::milliseconds timeout) {
    if (fd < 0) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
}

std::chrono::milliseconds until(Clock::time_point deadline, std::chrono::milliseconds cap) {
    // The cast cuts off fractions, so 0.4 ms left would become 0 and the caller would spin; the
    // extra millisecond makes it 1. Five seconds left is capped, and a deadline already passed
    // gives 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
                std::chrono::milliseconds(1);
    return std::clamp(left, std::chrono::milliseconds(0), cap);
}

void killGroup(pid_t pid, int signal) {
    // A negative pid addresses the group. For 0 that would be the caller's own group and for 1
    // every process it may signal, so both are shut out.
    if (pid > 1) ::kill(-pid, signal);
}

// Children whose owners let go: stopped as a group when asked, then reaped.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }

    void adopt(pid_t pid, int pidfd, bool terminate) {
        // TERM goes out at once and the thread sends KILL after the grace period. Without
        // terminate the entry starts as killed, so the thread signals nothing and merely collects
        // the child.
        if (terminate) killGroup(pid, SIGTERM);
        {
            std::lock_guard lock(state_->mutex);
            state_->pending.push_back({pid, pidfd, Clock::now() + ChildProcess::defaultGrace, !terminate});
        }
        // Wakes the thread so that its next poll includes the new child's descriptor and deadline.
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
    }

private:
    struct Entry {
        pid_t pid;
        int pidfd;
        Clock::time_point killAt;
        // No KILL is owed any more: it was sent, or the owner didn't ask for a stop.
        bool killed;
    };
    struct State {
        std::mutex mutex;
        std::vector<Entry> pending;
        int wake = -1;
    };

    Reaper() : state_(std::make_shared<State>()) {
        state_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The thread shares the state, so it outlives this object at exit.
        std::thread([state = state_] { run(*state); }).detach();
    }

    static void run(State& state) {
        for (;;) {
            std::vector<pollfd> fds{{state.wake, POLLIN, 0}};
            // The longest wait between two turns; it also makes sure that children without an exit
            // descriptor are checked.
            int timeout = 100;
            {
                // Descriptors and deadlines are gathered under the lock and the poll runs without
                // it, so adopt isn't held up by a sleeping thread.
                std::lock_guard lock(state.mutex);
                const auto now = Clock::now();
                for (auto& entry : state.pending) {
                    if (entry.pidfd >= 0) fds.push_back({entry.pidfd, POLLIN, 0});
                    if (!entry.killed) {
                        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(entry.killAt - now).count();
                        // Shrinks the wait to the nearest deadline: with 40 ms and 10 ms left, it
                        // goes from 100 to 41 and then to 11.
                        timeout = static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, timeout));
                    }
                }
            }
            ::poll(fds.data(), fds.size(), timeout);
            std::uint64_t count = 0;
            // Clears the wake-up count, or the next poll would return at once. The descriptor
            // doesn't block, so this is harmless when something else ended the poll.
            [[maybe_unused]] auto got = ::read(state.wake, &count, sizeof count);
            std::lock_guard lock(state.mutex);
            const auto now = Clock::now();
            for (auto it = state.pending.begin(); it != state.pending.end();) {
                int raw = 0;
                if (::waitpid(it->pid, &raw, WNOHANG) == it->pid) {
                    // The child ended within its grace period, but processes it started can still
                    // be in the group.
                    if (!it->killed) killGroup(it->pid, SIGKILL);
                    closeFd(it->pidfd);
                    it = state.pending.erase(it);
                    continue;
                }
                if (!it->killed && now >= it->killAt) {
                    killGroup(it->pid, SIGKILL);
                    // The entry stays in the list, because the killed child must still be
                    // collected on a later turn.
                    it->killed = true;
                }
                ++it;
            }
        }
    }

    std::shared_ptr<State> state_;
};

// Frees the spawn actions on each way out of the constructor, a throw included; the attributes
// below work alike.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Attributes {
public:
    Attributes() { posix_spawnattr_init(&attributes_); }
    ~Attributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace

SpawnError::SpawnError(std::string program, int code)
    : std::runtime_error("Can't start " + program + ": " + std::strerror(code)), program_(std::move(program)),
      code_(code) {}

// The bare system reason, without the "Can't start" prefix, for callers that word their own
// sentence.
std::string SpawnError::description() const { return std::strerror(code_); }

ChildProcess::ChildProcess(const SpawnOptions& options) {
    if (options.argv.empty()) throw SpawnError("the program", ENOENT);
    ignoreBrokenPipes();
    FileActions actions;
    Attributes attributes;
    // The parent's ends of the pipes, and the child's ends closed after the spawn.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    // A constructor that throws doesn't get its destructor run, so the pipes opened so far must be
    // closed by hand.
    auto cleanup = [&] {
        for (auto& p : pipes) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    const Stream* streams[3] = {&options.input, &options.output, &options.error};
    for (int fd = 0; fd < 3; ++fd) {
        const Stream& stream = *streams[fd];
        const bool reading = fd == 0;
        switch (stream.kind) {
        case Stream::Kind::null:
            posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", reading ? O_RDONLY : O_WRONLY, 0);
            break;
        case Stream::Kind::file:
            posix_spawn_file_actions_addopen(actions.get(), fd, stream.path.c_str(),
                                             reading ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC), 0644);
            break;
        case Stream::Kind::pipe:
            // Close-on-exec keeps these ends out of a child that another thread spawns at the same
            // moment; a stray write end there would hold off the end of file. The dup2 below makes
            // a copy without the flag.
            if (::pipe2(pipes[fd], O_CLOEXEC) != 0) {
                const int code = errno;
                cleanup();
                throw SpawnError(options.argv.front(), code);
            }
            posix_spawn_file_actions_adddup2(actions.get(), reading ? pipes[fd][0] : pipes[fd][1], fd);
            break;
        }
    }
    // The actions run in the order they were added. Stream files are opened before the folder
    // changes, so their relative paths count from the parent's folder, and closing from 3 up comes
    // last because the dup2 steps still need the pipe ends.
    if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.directory.c_str());
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // Ignored signals and the signal mask survive an exec, so the child would inherit the parent's
    // ignored SIGPIPE and any blocked signals. Both are reset.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                       SIGTTIN, SIGTTOU, SIGXFSZ})
        sigaddset(&defaults, signal);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &mask);
    // A new session makes the child the leader of a group whose id is its pid, which killGroup
    // relies on.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // These arrays hold pointers into options and envStrings, so both must stay unchanged until
    // the spawn has returned.
    std::vector<char*> argv;
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto envStrings = environmentStrings(options.environment);
    std::vector<char*> envp;
    for (const auto& entry : envStrings) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // The error number is the return value, not errno, and the first argument is used as a path
    // without a search.
    const int result = posix_spawn(&pid_, argv.front(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (result != 0) {
        cleanup();
        pid_ = -1;
        throw SpawnError(options.argv.front(), result);
    }
    // Keep the parent's ends; the child's ends belong to the child now.
    input_ = std::exchange(pipes[0][1], -1);
    output_ = std::exchange(pipes[1][0], -1);
    error_ = std::exchange(pipes[2][0], -1);
    cleanup();
    // The child hasn't been collected yet, so its pid can't have passed to another process even if
    // it has already ended.
    pidfd_ = openPidfd(pid_);
}

ChildProcess::~ChildProcess() {
    closeFd(input_);
    closeFd(output_);
    closeFd(error_);
    // Waiting here could block the owner, so a child not yet collected goes to the reaper together
    // with its exit descriptor.
    if (pid_ > 0 && !reaped_) {
        release(true);
        return;
    }
    closeFd(pidfd_);
}

void ChildProcess::closeInput() { closeFd(input_); }

std::optional<int> ChildProcess::poll() {
    // Once collected, the pid may belong to another process and must not be waited for again.
    // After a release it is -1, which waitpid would take as any child of the application.
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = decodeStatus(raw);
        reaped_ = true;
    }
    return status_;
}

std::optional<int> ChildProcess::waitUntil(Clock::time_point deadline, std::stop_token stop) {
    for (;;) {
        // Asked before stop and deadline, so a child that has already ended reports its status
        // even when time is up too.
        if (auto status = poll()) return status;
        if (stop.stop_requested()) throw Cancelled();
        if (Clock::now() >= deadline) return std::nullopt;
        waitReadable(pidfd_, until(deadline, checkInterval));
    }
}

int ChildProcess::stopGroup(std::chrono::milliseconds grace) {
    // A second call sends no signals and returns the known status, or 137 if there is none.
    if (pid_ <= 0 || groupGone_) return status_.value_or(128 + SIGKILL);
    if (!poll()) {
        killGroup(pid_, SIGTERM);
        const auto deadline = Clock::now() + grace;
        while (!poll() && Clock::now() < deadline) waitReadable(pidfd_, until(deadline, checkInterval));
    }
    // Whatever is left of the group (the child, or what it started) goes now.
    killGroup(pid_, SIGKILL);
    groupGone_ = true;
    if (!status_) {
        int raw = 0;
        // Blocks until the killed child is collected; a signal to this thread merely restarts the
        // wait.
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        status_ = decodeStatus(raw);
        reaped_ = true;
    }
    return *status_;
}

void ChildProcess::killLeftovers() {
    // Sends KILL without collecting the child. The mark makes a later stopGroup return without
    // signalling.
    if (pid_ > 0 && !groupGone_) killGroup(pid_, SIGKILL);
    groupGone_ = true;
}

void ChildProcess::release(bool terminate) {
    if (pid_ <= 0 || reaped_) return;
    // The descriptor changes owner here and the pid is forgotten, so neither the destructor nor
    // poll touches the child again.
    Reaper::instance().adopt(pid_, std::exchange(pidfd_, -1), terminate);
    pid_ = -1;
}

std::optional<int> drainUntilExit(ChildProcess& child, Drained& into, Clock::time_point deadline,
                                  std::stop_token stop, std::size_t limit) {
    int fds[2] = {child.outputFd(), child.errorFd()};
    std::string* sinks[2] = {&into.output, &into.error};
    bool* cut[2] = {&into.outputCut, &into.errorCut};
    // Streams that aren't pipes have descriptor -1 and count as closed from the start.
    bool open[2] = {fds[0] >= 0, fds[1] >= 0};
    char buffer[16384];
    // Reads what is ready now from each open pipe; false once nothing was.
    auto readReady = [&](int timeoutMs) {
        std::vector<pollfd> entries;
        std::vector<int> which;
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                entries.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        if (child.exitFd() >= 0 && timeoutMs > 0) entries.push_back({child.exitFd(), POLLIN, 0});
        if (entries.empty()) {
            // With nothing to poll, the sleep keeps the caller's loop from spinning until the
            // child ends.
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return false;
        }
        if (::poll(entries.data(), entries.size(), timeoutMs) <= 0) return false;
        bool any = false;
        for (std::size_t k = 0; k < which.size(); ++k) {
            if (entries[k].revents == 0) continue;
            const int i = which[k];
            const auto got = ::read(fds[i], buffer, sizeof buffer);
            // 0 means that the last writer has closed the pipe. Errors other than an interruption
            // also end the reading of this pipe for good.
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                open[i] = false;
                continue;
            }
            any = true;
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
            // Keeps the end of the text. Cutting at twice the limit saves moving the text on each
            // read: with a limit of 1000 it may grow to 2000 before it drops to its last 1000
            // bytes. The trim after the exit brings it to the limit itself.
            if (sinks[i]->size() > 2 * limit) {
                sinks[i]->erase(0, sinks[i]->size() - limit);
                *cut[i] = true;
            }
        }
        return any;
    };
    for (;;) {
        if (auto status = child.poll()) {
            // What the child wrote before it ended; holders it left behind are not waited for.
            while (readReady(0)) {
            }
            for (int i = 0; i < 2; ++i)
                if (sinks[i]->size() > limit) {
                    sinks[i]->erase(0, sinks[i]->size() - limit);
                    *cut[i] = true;
                }
            return status;
        }
        if (stop.stop_requested()) throw Cancelled();
        // The child is still running at this point and the text read so far stays in the result;
        // stopping it is up to the caller.
        if (Clock::now() >= deadline) return std::nullopt;
        readReady(static_cast<int>(until(deadline, checkInterval).count()));
    }
}

const Environment& startupEnvironment() {
    // Taken at the first call and kept, so later changes to the application's environment don't
    // show.
    static const Environment snapshot = [] {
        Environment result;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            std::string_view text(*entry);
            const auto equals = text.find('=');
            // Entries without a name or an equals sign are skipped. The split is at the first
            // sign, so "A=b=c" gives A the value "b=c".
            if (equals == std::string_view::npos || equals == 0) continue;
            result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
        return result;
    }();
    return snapshot;
}

std::vector<std::string> environmentStrings(const Environment& environment) {
    std::vector<std::string> result;
    result.reserve(environment.size());
    for (const auto& [name, value] : environment) result.push_back(name + "=" + value);
    return result;
}

std::string randomUUID() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // May deliver fewer bytes than asked or be interrupted, hence the loop.
        const auto got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // The fixed bits of a random UUID, version 4: 0xFF in these two bytes becomes 0x4F and 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string makeWorkFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path();
    fs::create_directories(root);
    // mkdir fails on a name that exists, so the folder returned is one this call made, and it has
    // its narrow mode from the start.
    const fs::path folder = root / (prefix + randomUUID());
    // Private: the folder holds the document's text and the block's code.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Can't make a work folder", folder, std::error_code(errno, std::generic_category()));
    return folder.string();
}

void writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    namespace fs = std::filesystem;
    // Beside the target, because a rename replaces a file in one step just within one file system.
    // A reader sees the old file or the complete new one.
    const std::string temporary = path + ".quivane-" + randomUUID();
    // The code is passed by value, since the unlink may change errno before the exception is
    // built.
    auto fail = [&](int code) {
        ::unlink(temporary.c_str());
        throw fs::filesystem_error("Can't write the file", fs::path(path), std::error_code(code, std::generic_category()));
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            fail(code);
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The file stays closed to others until its content is complete. Unlike the mode given to
    // open, this one isn't narrowed by the umask, so 0755 arrives whole.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::close(fd) != 0) fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

// A missing file gives nothing and an empty one an empty string, which lets a run tell a block
// without a result file from one that wrote nothing into it.
std::optional<std::string> readFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace quivane
