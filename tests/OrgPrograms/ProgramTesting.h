/*
 * Shared helpers for tests that start programs: temporary folders, a redirected TMPDIR, process
 * checks, and ready-made environments and jobs. The folder types clean up in their destructors, so
 * a test has to keep them in scope for as long as it uses their paths.
 */
#pragma once

#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/ProgramLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace quivane {

inline void PrintTo(const std::u16string& text, std::ostream* os) { *os << '"' << utf16ToUtf8(text) << '"'; }

namespace testing_programs {

namespace fs = std::filesystem;

// A fresh folder removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so it needs a writable buffer
        // and not a constant.
        std::string pattern = (fs::temp_directory_path() / "quivane-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code remove_all doesn't throw on a file system error, which would end the
        // program if it came out of a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text, fs::perms mode = fs::perms(0644)) const {
        // The stream is a temporary and closes at the end of this statement. The mode is set
        // afterwards, independent of the umask, and a script is no longer open for writing when a
        // test runs it.
        std::ofstream(file(name), std::ios::binary) << text;
        fs::permissions(file(name), mode);
    }

private:
    std::string path_;
};

// Points TMPDIR at a private folder for the test, so that what runs leave
// behind there can be listed.
class PrivateTmp {
public:
    // The folder member is built before this body runs, so it is created under the old TMPDIR.
    PrivateTmp() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~PrivateTmp() {
        // An unset variable has to be unset again, since an empty TMPDIR is not the same as none.
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // A TempFolder made while TMPDIR is redirected lands in here as well, and its prefix keeps
        // it out of the list.
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            if (entry.path().filename().string().rfind("quivane-test-", 0) != 0) names.push_back(entry.path().filename());
        return names;
    }

private:
    TempFolder folder_;
    std::optional<std::string> old_;
};

// True while a process of that id exists and is not a zombie.
inline bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The process name may itself contain parentheses or blanks, so the last closing one is taken.
    // In "7 (a) b) S 1" the state S stands two characters after it.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Gives 0 when the file can't be read or doesn't start with a number.
inline pid_t readPid(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

inline std::string standin() { return std::string(QUIVANE_FIXTURES) + "/bin/emacs-standin"; }

// The application's environment plus `extra`, the Linux search folders, and no Emacs candidates.
inline ProgramEnvironment environmentWith(const Environment& extra = {}) {
    ProgramEnvironment env = ProgramEnvironment::current();
    for (const auto& [name, value] : extra) env.base[name] = value;
    // Clearing the candidates keeps an Emacs installed on the machine from changing a test's
    // outcome.
    env.emacsCandidates.clear();
    return env;
}

inline bool onPath(const std::string& program) { return BabelRunner::installed(program, environmentWith()); }

inline BabelJob processJob(std::u16string executable, std::u16string input = u"") {
    BabelJob job;
    job.language = u"sh";
    job.runner = BabelJob::Process{std::move(executable), {}};
    job.input = std::move(input);
    return job;
}

} // namespace testing_programs
} // namespace quivane
