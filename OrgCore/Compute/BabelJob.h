#pragma once

// The values that cross the boundary between code-block planning in the core
// and the application's runners: a planned run (`BabelJob`), what a runner
// hands back (`BabelOutput`), and the interface the runners implement
// (`ProgramRunning`). The core never starts a program itself.

#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivane {

// Thrown when the caller cancelled a run; not a UserError, so callers can tell
// a cancelled run from a failed one.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

namespace Babel {

// Placeholders a runner replaces with the paths of files in its run folder.
inline constexpr std::u16string_view resultFileToken = u"__QUIVANE_RESULT_FILE__";
inline constexpr std::u16string_view scriptFileToken = u"__QUIVANE_SCRIPT_FILE__";
// "__QUIVANE_DATA_FILE_" n "__": the keys of `BabelJob::dataFiles`.
std::u16string dataFileToken(std::int64_t n);

// A planning failure or a refusal: one sentence for the user.
class Failure : public UserError {
public:
    explicit Failure(std::u16string message);
    const std::u16string& message() const { return message_; }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

private:
    std::u16string message_;
};

struct Options {
    std::u16string python = u"python3";
    std::u16string shell = u"/bin/sh";
    std::optional<std::u16string> file;

    // The defaults: the shell is $SHELL of the application's environment, else /bin/sh.
    static Options defaults();
    bool operator==(const Options&) const = default;
};

// A cell of a table or list value: number cells hold normal-form number text.
struct Cell {
    enum class Kind { text, number };
    Kind kind = Kind::text;
    std::u16string value;

    static Cell text(std::u16string v) { return {Kind::text, std::move(v)}; }
    static Cell number(std::u16string v) { return {Kind::number, std::move(v)}; }
    bool operator==(const Cell&) const = default;
};

// The value of a `:var`: a text, a number (normal form), a table (a nullopt
// row is a horizontal rule) or a list.
struct VarValue {
    enum class Kind { scalar, number, table, list };
    Kind kind = Kind::scalar;
    std::u16string text;
    std::vector<std::optional<std::vector<Cell>>> rows;
    std::vector<Cell> items;

    static VarValue scalar(std::u16string t) { return {Kind::scalar, std::move(t), {}, {}}; }
    static VarValue number(std::u16string t) { return {Kind::number, std::move(t), {}, {}}; }
    static VarValue table(std::vector<std::optional<std::vector<Cell>>> r) { return {Kind::table, {}, std::move(r), {}}; }
    static VarValue list(std::vector<Cell> i) { return {Kind::list, {}, {}, std::move(i)}; }
    bool operator==(const VarValue&) const = default;
};

struct Diagram {
    std::u16string source;
    std::u16string file;
    std::optional<std::u16string> cmdline;
    bool operator==(const Diagram&) const = default;
};

// A calc block in the form the built-in calculator evaluates: its lines, its
// :var values as calculator values, whether the result is one value, and the
// construct that already keeps it from the built-in calculator.
struct CalcBlock {
    struct Variable {
        std::u16string name;
        Calc::Value value;
        bool operator==(const Variable&) const = default;
    };
    std::vector<std::u16string> lines;
    bool scalar = false;
    std::optional<std::u16string> refusal;
    std::vector<Variable> vars;
    bool operator==(const CalcBlock&) const = default;
};

// The sqlite3 command line, for running the block in process when sqlite3 is missing.
struct SQLiteCommand {
    std::u16string command;
    std::optional<std::vector<std::u16string>> arguments;
    bool operator==(const SQLiteCommand&) const = default;
};

} // namespace Babel

enum class SessionKind { shell, python, ruby, node, r };
std::optional<SessionKind> sessionKindFromRaw(std::u16string_view raw);
std::u16string_view rawValue(SessionKind kind);

struct BabelJob;

struct BabelNeed {
    std::u16string reference;
    std::shared_ptr<const BabelJob> job;
    bool operator==(const BabelNeed& other) const;
};

// How a job runs: a shell command line with extra words, a persistent
// interpreter, or batch Emacs loading `input`.
namespace BabelRun {
struct Process {
    std::u16string executable;
    std::vector<std::u16string> arguments;
    bool operator==(const Process&) const = default;
};
struct Session {
    std::u16string name;
    std::u16string executable;
    SessionKind kind = SessionKind::shell;
    bool operator==(const Session&) const = default;
};
struct Emacs {
    bool operator==(const Emacs&) const = default;
};

} // namespace BabelRun

// Which reader turns a run's output into the raw result.
namespace BabelFinishKind {
struct Shell {
    bool valueIsExitStatus = false;
    bool operator==(const Shell&) const = default;
};
struct Script {
    bool js = false;
    bool session = false;
    bool operator==(const Script&) const = default;
};
struct SQLite {
    bool csv = false;
    bool headers = false;
    bool operator==(const SQLite&) const = default;
};
struct Python {
    bool operator==(const Python&) const = default;
};
struct Generic {
    bool operator==(const Generic&) const = default;
};
struct EmacsLisp {
    bool operator==(const EmacsLisp&) const = default;
};
struct Compiled {
    bool operator==(const Compiled&) const = default;
};
struct Calc {
    bool operator==(const Calc&) const = default;
};
} // namespace BabelFinishKind

struct BabelJob {
    using Process = BabelRun::Process;
    using Session = BabelRun::Session;
    using Emacs = BabelRun::Emacs;
    using Runner = std::variant<Process, Session, Emacs>;

    // How the output becomes a result.
    struct Finish {
        using Shell = BabelFinishKind::Shell;
        using Script = BabelFinishKind::Script;
        using SQLite = BabelFinishKind::SQLite;
        using Python = BabelFinishKind::Python;
        using Generic = BabelFinishKind::Generic;
        using EmacsLisp = BabelFinishKind::EmacsLisp;
        using Compiled = BabelFinishKind::Compiled;
        using Calc = BabelFinishKind::Calc;
        using Kind = std::variant<Shell, Script, SQLite, Python, Generic, EmacsLisp, Compiled, Calc>;

        Kind kind;
        std::u16string language;
        std::vector<std::u16string> params;
        bool output = false;
        std::optional<std::u16string> wrap;
        std::optional<std::u16string> name;
        bool isInline = false;
        std::optional<std::u16string> file;
        std::optional<std::u16string> fileDescription;
        bool writesFile = false;
        std::optional<std::u16string> hash;
        std::optional<std::vector<std::u16string>> colnames;
        std::optional<std::vector<std::u16string>> rownames;

        bool operator==(const Finish&) const = default;
    };

    std::u16string language;
    Runner runner;
    std::u16string input;
    std::optional<std::u16string> directory;
    TextRange block;
    std::u16string blockText;
    bool alwaysAsk = false;
    Finish finish;
    std::vector<BabelNeed> needs;
    std::vector<std::u16string> approved;
    std::map<std::u16string, Babel::VarValue> resolved;
    std::int64_t caret = 0;
    Babel::Options options;
    std::optional<std::u16string> script;
    std::vector<std::vector<std::u16string>> programs;
    std::optional<std::u16string> lispForm;
    bool needsFile = false;
    std::optional<Babel::CalcBlock> calc;
    std::optional<Babel::SQLiteCommand> sqlite;
    std::optional<Babel::Diagram> diagram;
    std::map<std::u16string, std::u16string> dataFiles;
    // Everything that decides what runs (command, folder, header arguments of
    // every layer, input and script): what the user confirms and trusts.
    std::u16string trustText;
    // The block's text and every header argument in force, without the values
    // its variables resolve to: what each step of a chain of blocks confirmed
    // together is checked against.
    std::u16string chainText;

    template <typename T>
    const T* runnerAs() const {
        return std::get_if<T>(&runner);
    }

    bool operator==(const BabelJob&) const = default;
};

// What a runner hands back. Texts are decoded from UTF-8; `utf8Problem` names
// the streams whose bytes were not valid UTF-8 (they were decoded with U+FFFD).
struct BabelOutput {
    std::u16string stdoutText;
    std::optional<std::u16string> resultFile;
    std::u16string stderrText;
    std::int32_t status = 0;
    std::vector<std::u16string> invalidUtf8;

    // The one-line account of a failed or noisy run, or nothing.
    std::optional<std::u16string> problem() const;
    bool operator==(const BabelOutput&) const = default;
};

// The external programs, as the application provides them. Every call blocks
// its thread until the run ends; a stop request ends the run with Cancelled.
// Failures a user reads are UserErrors.
class ProgramRunning {
public:
    virtual ~ProgramRunning() = default;

    virtual BabelOutput runBabel(const BabelJob& job, const std::u16string& fileDirectory, std::stop_token stop) = 0;
    // The table's text as Emacs recalculated it.
    virtual std::u16string recalculateTable(const std::u16string& text, const std::u16string& directory,
                                            TextRange table, std::int64_t point, const std::u16string& form,
                                            std::stop_token stop) = 0;
    // The printed value of a Lisp link's form, or nothing when Lisp can't be evaluated here.
    virtual std::optional<std::u16string> evaluateLisp(const std::u16string& lisp, const std::u16string& text,
                                                       std::int64_t point, const std::u16string& directory,
                                                       std::stop_token stop);
};

// Which runner an operation uses, carried by every asynchronous step it
// takes (there are no task-local values to hold it). A caller puts its own
// runner in front of the shared one for one operation and all the work it
// starts; `stop` asks that work to end. The runner is looked up at each use.
struct ProgramContext {
    std::shared_ptr<ProgramRunning> programs;
    std::stop_token stop;

    // This context's runner, else the shared one; none when neither is set.
    std::shared_ptr<ProgramRunning> resolve(const std::shared_ptr<ProgramRunning>& shared) const {
        return programs ? programs : shared;
    }
};

} // namespace quivane
