#pragma once

// SQLite blocks in process, when the sqlite3 program isn't installed: the
// block's body runs as the script of a small emulation of the sqlite3 shell.
// The header arguments' option words set the shell up, a few dot commands
// change it or import CSV, and every statement's rows print in the shell's
// mode. What the emulation can't reproduce exactly is refused with a
// sentence naming it; nothing is approximated.
//
// The connection is defensive: no extensions, no two-argument fts3
// tokenizer, an untrusted schema; a progress handler stops a run at its time
// limit, when the caller cancels or past its memory bound, and the output is
// capped at 64 MiB. Every file the connection opens goes through the
// block's own VFS (SQLiteBlockFiles.h): relative names are the block's
// folder's, the data folder and the index's files are refused however they
// are reached, and temporary files stay under a bound. An authorizer keeps
// ATTACH and VACUUM INTO out of the data folder before anything opens, and
// refuses the pragmas that would set memory or folders for the whole
// program, and "file:" names that pick another VFS.
// Table variables become CSV files in a private scratch folder (0700, under
// $XDG_RUNTIME_DIR, else TMPDIR or /tmp), each created 0600 exclusively and
// never through a link; the folder goes when the run ends.

#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Bounds.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quivane::SQLiteBlocks {

using Seconds = std::chrono::duration<double>;

// A block runs inside the program, beside its own index, so what one block
// may take is bounded here rather than by SQLite's process-wide heap limit,
// which would stop the index too. The bounds and their reasons are those of
// OrgCore/Support/Bounds.h.
namespace Bounds {
inline constexpr std::int64_t memory = quivane::Bounds::sqliteMemory;
inline constexpr int valueLength = quivane::Bounds::sqliteValueLength;
inline constexpr std::size_t output = quivane::Bounds::sqliteOutput;
inline constexpr std::int64_t temporary = quivane::Bounds::sqliteTemporary;
// Statement steps between two checks of the time, the caller and the memory.
inline constexpr int checkEvery = 100;
} // namespace Bounds

enum class Mode { list, csv, column, html, line };
std::optional<Mode> modeFromRaw(std::string_view raw);

// Why a block can't run here.
struct Reason {
    enum class Kind {
        dotCommand,
        shell,
        blob,
        control,
        width,
        explain,
        newTable,
        importRows,
        encoding,
        echo,
        pragma,
        folderPragma
    };
    Kind kind = Kind::shell;
    std::string name; // dotCommand: "." and the command word; pragma: its name
    std::string text() const;
    bool operator==(const Reason&) const = default;
};

class Refusal : public std::runtime_error {
  public:
    explicit Refusal(Reason reason, bool partly = false);
    const Reason& reason() const { return reason_; }
    bool partly() const { return partly_; }
    // "This sqlite block can't run here: " + the reason + "." or ". The statements before it ran."
    std::string message() const;
    Refusal again(bool ran) const { return Refusal(reason_, partly_ || ran); }

  private:
    Reason reason_;
    bool partly_;
};

// One value of a row: its text (none for NULL) and whether it is a number.
struct Cell {
    std::optional<std::string> text;
    bool numeric = false;
};

// One unit of a script: text that runs nothing, a dot command, or SQL
// starting on the 1-based `line`.
struct Item {
    enum class Kind { echo, dot, sql };
    Kind kind = Kind::echo;
    std::string text;
    std::vector<std::string> words;
    std::int64_t line = 0;
    bool operator==(const Item&) const = default;
};

// Where a run stops early.
struct Limits {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::stop_token stop;
    Seconds timeout{300};
    std::int64_t memory = Bounds::memory;
    std::int64_t temporary = Bounds::temporary; // the bytes its temporary files may hold
    bool timedOut = false;
    bool cancelled = false;
    bool tooMuchMemory = false;
    sqlite3* db = nullptr; // the connection whose memory is checked
};

// "The block used more than 1 GB of memory", for a bound of `bytes`.
std::string memorySentence(std::int64_t bytes);
// "The block used more than 1 GiB of temporary storage", for a bound of `bytes`.
std::string temporarySentence(std::int64_t bytes);

struct Shell {
    Mode mode = Mode::list;
    bool header = false;
    std::optional<bool> headerFlag;
    std::string separator = "|";
    std::string rowSeparator = "\n";
    std::string nullValue;
    bool echo = false;
    bool bail = false;
    bool readonly = false;
    std::optional<std::string> database;

    Shell() = default;
    // The option words the planner made from the header arguments; throws
    // the shell refusal for a word it doesn't know.
    explicit Shell(const std::vector<std::string>& arguments);

    void change(Mode to);
    // The words of a dot command line, the command first; throws the
    // dotCommand refusal for anything outside the subset.
    static std::vector<std::string> dotArguments(const std::string& line);
    // Runs an accepted dot command; true when it failed as the shell reports it.
    bool dot(const std::vector<std::string>& words, sqlite3* db, std::string& error,
             const std::string& folder);
    bool importFile(const std::vector<std::string>& words, sqlite3* db, std::string& error,
                    const std::string& folder);
    static std::vector<std::vector<std::string>> csvRows(const std::string& bytes, char separator);

    static std::vector<Item> items(const std::string& script);
    static bool isAllWhitespace(std::string_view text);

    // Steps a prepared statement, printing its rows; true when stepping
    // ended with an error.
    bool output(sqlite3_stmt* statement, sqlite3* db, std::string& out) const;
    static void check(std::string_view text);
    static std::string html(std::string_view text);
    void column(const std::vector<std::string>& names, const std::vector<std::vector<Cell>>& rows,
                std::string& out) const;

    // Runs a script; `folder` resolves a relative database and .import path.
    BabelOutput run(const std::string& script, const std::string& folder, Limits& limits) const;
};

// The run of an sqlite job in `directory` (the block's file's folder);
// nothing for any other job. Throws BabelRunner::Failure for refusals and
// for what it reports in words, Cancelled when `stop` is requested.
std::optional<BabelOutput> run(const BabelJob& job, const std::string& directory, Seconds timeout,
                               std::stop_token stop);

} // namespace quivane::SQLiteBlocks
