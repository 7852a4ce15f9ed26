#pragma once

// What every runner of external programs shares: the error in words, the
// environment children get, whether a program is installed, splitting a
// command line into words without running it, and finding Emacs.

#include "OrgCore/Support/UserError.h"
#include "OrgPrograms/ChildProcess.h"

#include <optional>
#include <string>
#include <vector>

namespace quivane {

// The facts a run reads from the application: its environment (taken once at
// start-up), the folders added to the search path, and where Emacs may live.
// Tests make their own.
struct ProgramEnvironment {
    Environment base;
    std::vector<std::string> searchFolders;
    std::vector<std::string> emacsCandidates;

    static ProgramEnvironment current();
    // /usr/local/bin, /usr/bin, /bin, ~/.local/bin, /snap/bin.
    static std::vector<std::string> linuxSearchFolders();
    static std::vector<std::string> linuxEmacsCandidates();
};

namespace BabelRunner {

// A code-block run that failed, in one sentence.
class Failure : public UserError {
public:
    explicit Failure(const std::string& description) : UserError(description) {}
    std::string description() const { return what(); }
};

// The base environment with PATH extended by the search folders it lacks.
Environment environment(const ProgramEnvironment& env);
// True when `name` (a path when it holds "/", else looked up on the PATH of
// `environment(env)`) is an executable regular file.
bool installed(const std::string& name, const ProgramEnvironment& env);
// The words of a command line as the shell would split them, without running
// anything: quotes, backslashes, "~" and $NAME from the environment are
// understood; anything the shell would run, redirect or glob gives no words.
std::vector<std::string> words(const std::string& command, const ProgramEnvironment& env);

bool isExecutableFile(const std::string& path);

} // namespace BabelRunner

namespace EmacsRunner {
// QUIVANE_EMACS of `environment`, then the fixed candidates; the first
// executable file, as written. The search path is never consulted.
std::optional<std::string> executable(const Environment& environment, const std::vector<std::string>& candidates);
} // namespace EmacsRunner

} // namespace quivane
