#pragma once

// Long-lived interpreters (shell, Python, Ruby, Node, R) that keep their state
// from one block to the next: one per working folder, interpreter and session
// name. A block's end is recognised by a marker line the interpreter is asked
// to print after it.

#include "OrgCore/Compute/BabelJob.h"
#include "OrgPrograms/ChildProcess.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace quivane {

class BabelSessions {
public:
    using Seconds = std::chrono::duration<double>;

    static BabelSessions& shared();

    // Runs the job's input in the session, starting it when needed. Throws
    // BabelRunner::Failure ("The session ended.", the time limit), SpawnError
    // as a Failure, Cancelled (the interpreter is ended).
    BabelOutput run(const BabelJob& job, const std::u16string& name, const std::u16string& executable,
                    SessionKind kind, const std::string& directory, const std::string& resultFile, Seconds timeout,
                    std::stop_token stop, const ProgramEnvironment& env);
    // Ends every interpreter and forgets them all.
    void stopAll();
    // How many sessions have a running interpreter.
    std::size_t runningCount();

    // The text written to the interpreter for one block.
    static std::string blockText(SessionKind kind, const std::string& input, const std::string& marker,
                                 const std::string& programFile, const std::string& resultFile, bool output);
    static std::vector<std::string> launchArguments(SessionKind kind);
    // The error text as a run returns it: empty lines and Python prompt lines dropped.
    static std::u16string cleanErrors(const std::u16string& text);

    class Session;

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
};

// One interpreter process and its pipe reader.
class BabelSessions::Session {
public:
    struct Result {
        std::string output;
        std::string error;
        std::int32_t status = 0;
    };

    Session(const std::vector<std::string>& argv, const std::string& directory, const Environment& environment);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool running();
    // Writes `text` and waits for `marker`; throws Failure "The session ended.",
    // nothing for a passed deadline (the caller stops the session), Cancelled.
    std::optional<Result> run(const std::string& text, const std::string& marker,
                              std::chrono::steady_clock::time_point deadline, std::stop_token stop);
    // Ends the interpreter and everything it started.
    void terminate();

private:
    struct Waiting {
        std::string marker;
        std::size_t scanFrom = 0;
        std::optional<Result> result;
        bool ended = false;
    };

    void readLoop();
    // Looks for the waiting run's marker in what standard output holds; true when the run is done.
    bool scan();
    void drainErrors();

    ChildProcess child_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    std::string error_;
    std::optional<Waiting> waiting_;
    bool ended_ = false;
    std::thread reader_;
};

} // namespace quivane
