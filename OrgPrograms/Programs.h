#pragma once

// The application's external programs as the core's ProgramRunning: decides
// for every code-block job whether it runs as a child process, a session or
// batch Emacs, or in process (calc first, the others only when their program is
// missing), and forwards
// table recalculation and Lisp links to batch Emacs.

#include "OrgCore/Compute/BabelJob.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quivane {

// Runners inside the application. A runner that returns nothing declines the
// job; an empty function declines every job.
struct InProcessRunners {
    using Seconds = std::chrono::duration<double>;
    std::function<std::optional<BabelOutput>(const BabelJob&, const std::string& directory, Seconds timeout,
                                             std::stop_token)>
        javaScript;
    std::function<std::optional<BabelOutput>(const BabelJob&, const std::string& directory, Seconds timeout,
                                             std::stop_token)>
        sqlite;
    std::function<std::optional<BabelOutput>(const BabelJob&, const std::string& directory)> diagram;
    // The built-in calculator; throws Calc::Unsupported for what only Emacs's Calc does.
    std::function<BabelOutput(const BabelJob&)> calc;
    // The built-in Lisp interpreter; nothing when the block needs Emacs.
    std::function<std::optional<BabelOutput>(const BabelJob&)> lisp;
};

class Programs : public ProgramRunning {
public:
    using Seconds = std::chrono::duration<double>;
    static constexpr Seconds blockLimit{300};
    static constexpr Seconds emacsLimit{60};

    // `emacs` finds the Emacs executable; asked afresh for every decision.
    Programs(std::function<std::optional<std::string>()> emacs, InProcessRunners runners, ProgramEnvironment env);
    // The application's own environment and Emacs search; Emacs Lisp in process with the core's interpreter.
    Programs();
    // The same, with dot and mermaid blocks drawn by `diagram` when their programs are missing.
    explicit Programs(decltype(InProcessRunners::diagram) diagram);

    BabelOutput runBabel(const BabelJob& job, const std::u16string& fileDirectory, std::stop_token stop) override;
    std::u16string recalculateTable(const std::u16string& text, const std::u16string& directory, TextRange table,
                                    std::int64_t point, const std::u16string& form, std::stop_token stop) override;
    std::optional<std::u16string> evaluateLisp(const std::u16string& lisp, const std::u16string& text,
                                               std::int64_t point, const std::u16string& directory,
                                               std::stop_token stop) override;

    // Where runBabel would send the job (for tests and the trust sheet's wording).
    BabelOutput external(const BabelJob& job, const std::string& directory, std::stop_token stop) const;

private:
    std::function<std::optional<std::string>()> emacs_;
    InProcessRunners runners_;
    ProgramEnvironment env_;
};

} // namespace quivane
