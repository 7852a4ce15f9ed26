/*
 * Sends code blocks, table recalculation and Lisp links either to outside programs or to runners
 * inside the application. runBabel tries the job as a process, then as a session, and treats what
 * is left as batch Emacs. For processes and sessions an in-process runner stands in for a missing
 * program, while Calc jobs try the built-in calculator before Emacs. A runner that returns nothing
 * passes the job to the next step. The installed() checks and the child processes share env_, so
 * both work from the same search path.
 */
#include "OrgPrograms/Programs.h"

#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Babel/BabelLisp.h"
#include "OrgCore/Babel/BabelSbe.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelRunner.h"
#include "OrgPrograms/EmacsRunner.h"
#include "OrgPrograms/JavaScriptBlocks.h"
#include "OrgPrograms/SQLiteBlocks.h"
#include "OrgPrograms/TableReason.h"

#include <unicode/uchar.h>

namespace quivane {

namespace {

// Decodes to scalars first, so a character outside the BMP is tested whole, not as two surrogates.
// Unicode's White_Space counts, which takes in the no-break space as well as ASCII blanks.
bool hasWhiteSpace(const std::u16string& text) {
    for (char32_t c : toScalars(text))
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
    return false;
}

// Strips ASCII blanks only; text of blanks alone comes out empty. For a space, "ok" and a newline,
// start stops at 1 and end at 3, so substr(1, 2) gives "ok".
std::u16string trimmed(const std::u16string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; };
    while (start < end && space(text[start])) ++start;
    while (end > start && space(text[end - 1])) --end;
    return text.substr(start, end - start);
}

} // namespace

Programs::Programs(std::function<std::optional<std::string>()> emacs, InProcessRunners runners, ProgramEnvironment env)
    : emacs_(std::move(emacs)), runners_(std::move(runners)), env_(std::move(env)) {}

Programs::Programs()
    : Programs(
          [] {
              // Runs at each call of emacs_, so an Emacs installed meanwhile can be found without
              // a restart.
              const auto env = ProgramEnvironment::current();
              return EmacsRunner::executable(env.base, env.emacsCandidates);
          },
          [] {
              // diagram stays empty here, so dot and mermaid blocks go to their programs,
              // installed or not, unless the constructor below fills it in.
              InProcessRunners runners;
              runners.lisp = [](const BabelJob& job) { return Babel::evaluateNatively(job); };
              runners.calc = [](const BabelJob& job) { return Babel::evaluateCalc(job); };
              runners.sqlite = SQLiteBlocks::run;
              runners.javaScript = [](const BabelJob& job, const std::string& directory,
                                      InProcessRunners::Seconds timeout, std::stop_token stop) {
                  return JavaScriptBlocks::run(job, directory, timeout, stop);
              };
              return runners;
          }(),
          ProgramEnvironment::current()) {
    // Formulas run their JavaScript blocks synchronously, within five seconds.
    TableBlocks::install(
        [](const BabelJob& job) { return JavaScriptBlocks::runHere(job, JavaScriptBlocks::Seconds(5)); });
}

Programs::Programs(decltype(InProcessRunners::diagram) diagram) : Programs() {
    runners_.diagram = std::move(diagram);
}

BabelOutput Programs::external(const BabelJob& job, const std::string& directory, std::stop_token stop) const {
    return BabelRunner::run(job, directory, blockLimit, stop, env_);
}

BabelOutput Programs::runBabel(const BabelJob& job, const std::u16string& fileDirectory, std::stop_token stop) {
    const std::string directory = utf16ToUtf8(fileDirectory);
    if (auto process = job.runnerAs<BabelJob::Process>()) {
        if (job.language == u"js" || job.language == u"javascript") {
            // Only a bare program name can be stood in for: "node" gives one word, while "node
            // --check" gives two and a command with a pipe gives none, so both of these go to the
            // child process.
            const auto words = BabelRunner::words(utf16ToUtf8(process->executable), env_);
            if (words.size() == 1 && !BabelRunner::installed(words.front(), env_) && runners_.javaScript)
                if (auto output = runners_.javaScript(job, directory, blockLimit, stop)) return *output;
            return external(job, directory, stop);
        }
        if (job.language == u"sqlite") {
            // The shell's emulation when the sqlite3 program is missing.
            if (!BabelRunner::installed("sqlite3", env_) && runners_.sqlite)
                if (auto output = runners_.sqlite(job, directory, blockLimit, stop)) return *output;
            return external(job, directory, stop);
        }
        if (job.diagram) {
            const std::string program = job.language == u"dot" ? "dot" : "mmdc";
            if (!BabelRunner::installed(program, env_) && runners_.diagram)
                if (auto output = runners_.diagram(job, directory)) return *output;
            return external(job, directory, stop);
        }
        return external(job, directory, stop);
    }
    if (auto session = job.runnerAs<BabelJob::Session>()) {
        // An executable with white space is a command line, not a name that installed() could look
        // up, so it goes out without that check.
        if (hasWhiteSpace(session->executable) || BabelRunner::installed(utf16ToUtf8(session->executable), env_))
            return external(job, directory, stop);
        if (runners_.javaScript)
            if (auto output = runners_.javaScript(job, directory, blockLimit, stop)) return *output;
        return external(job, directory, stop);
    }
    // Batch Emacs.
    if (job.calc && runners_.calc) {
        // Calc runs in process even where Emacs is installed. Only Calc::Unsupported leads on to
        // Emacs; another exception passes through to the caller.
        try {
            return runners_.calc(job);
        } catch (const Calc::Unsupported& unsupported) {
            if (!emacs_())
                throw BabelRunner::Failure(TableReason::calcRefusal(unsupported.reason()));
            auto output = external(job, directory, stop);
            // A failed Emacs run becomes a Failure here, whereas the other branches return what
            // external gives without looking at its status.
            if (output.status != 0) throw BabelRunner::Failure(utf16ToUtf8(trimmed(output.stderrText)));
            return output;
        }
    }
    // For Lisp the order is the reverse of Calc's: Emacs first, the interpreter only without it.
    if (emacs_()) return external(job, directory, stop);
    if (runners_.lisp)
        if (auto output = runners_.lisp(job)) return *output;
    throw BabelRunner::Failure("This block uses Emacs Lisp that runs only in Emacs, and Emacs isn't installed.");
}

std::u16string Programs::recalculateTable(const std::u16string& text, const std::u16string& directory,
                                          TextRange table, std::int64_t point, const std::u16string& form,
                                          std::stop_token stop) {
    return EmacsRunner::recalculateTable(text, utf16ToUtf8(directory), table, point, form, emacsLimit, stop, env_);
}

std::optional<std::u16string> Programs::evaluateLisp(const std::u16string& lisp, const std::u16string& text,
                                                     std::int64_t point, const std::u16string& directory,
                                                     std::stop_token stop) {
    // No value means there is no Emacs, which the caller can tell from a result that is empty
    // text.
    if (!emacs_()) return std::nullopt;
    return EmacsRunner::evaluate(lisp, text, point, utf16ToUtf8(directory), emacsLimit, stop, env_);
}

} // namespace quivane
