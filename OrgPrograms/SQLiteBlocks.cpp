/*
 * Runs an Org sqlite block inside the process through the SQLite library, imitating the flags, dot
 * commands and output modes of the sqlite3 program. The free run turns a job into a Shell, writes
 * the job's data to scratch files and puts their paths in the script; Shell::run then splits the
 * script into items and feeds them to one connection in order. What can't be imitated exactly is
 * thrown as a Refusal and reaches the caller as a Failure, as do broken bounds and forbidden
 * files. Ordinary SQL errors aren't thrown: they gather as error text and give status 1. Settings
 * live in the Shell, while Limits and Guard carry the cause out of SQLite's callbacks, which can
 * only answer with a number.
 */
#include "OrgPrograms/SQLiteBlocks.h"

#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgPrograms/BabelRunner.h"
#include "OrgPrograms/ChildProcess.h"
#include "OrgPrograms/ProgramLookup.h"
#include "OrgPrograms/SQLiteBlockFiles.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quivane {

namespace fs = std::filesystem;

namespace SQLiteBlocks {

namespace {

using Failure = BabelRunner::Failure;
using Kind = Reason::Kind;

// Counted in bytes of UTF-8, before the output is decoded. Both append and the collecting of rows
// in column mode compare against it.
constexpr std::size_t outputCap = Bounds::output;

std::string outputSentence() {
    return "The block wrote more than " + quivane::Bounds::sizeText(static_cast<std::int64_t>(outputCap)) +
           " of output.";
}

[[noreturn]] void refuse(Kind kind, std::string name = {}) {
    throw Refusal(Reason{kind, std::move(name)});
}

// Space and the bytes 9 to 13 (tab, newline, vertical tab, form feed, CR), whatever the locale,
// which std::isspace would consult.
bool isSpace(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Strict decoding: overlong forms, surrogates, values past U+10FFFF and cut-off sequences all
// fail. The bytes E2 82 AC start with value 2, become 0x82 after the second byte and 0x20AC after
// the third, which is accepted. Empty input is valid.
bool validUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = bytes[i];
        std::size_t extra;
        char32_t value;
        if (c < 0x80) {
            ++i;
            // C0 and C1 fall through to the refusal because they could only begin an overlong
            // form. That is why two-byte sequences need no range check further down.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte would lie at i + extra, so a sequence cut off by the end of
        // the text is caught before anything past it is read.
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char d = bytes[i + k];
            if ((d & 0xC0) != 0x80) return false;
            value = (value << 6) | (d & 0x3F);
        }
        // Overlong forms and surrogates have well-formed bytes and show only in the decoded value:
        // E0 80 80 gives 0, below the 0x800 where three bytes start to be needed.
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Plain ASCII without the characters that break a padded layout.
bool plainAscii(std::string_view text, bool allowTabAndNewline) {
    // Once this holds, the number of bytes equals the number of characters, which lets the padded
    // modes use size() as a width.
    for (unsigned char c : text) {
        if (c >= 128) return false;
        if (!allowTabAndNewline && (c == '\t' || c == '\n')) return false;
    }
    return true;
}

// Empty text is quoted so that it differs from NULL, which the caller writes without quotes.
// Spaces, control characters, both quote characters and every byte above 126, so all non-ASCII
// text, force quotes as well. For example a"b becomes "a""b".
std::string csvQuoted(const std::string& text, const std::string& separator) {
    bool quote = text.empty() || (!separator.empty() && text.find(separator) != std::string::npos);
    for (unsigned char c : text)
        if (c < 32 || c == ' ' || c == '"' || c == '\'' || c > 126) quote = true;
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Escapes text for a quoted SQL string or identifier, as in it's to it''s. The surrounding quotes
// are left to the caller.
std::string doubled(const std::string& text, char quote) {
    std::string out;
    for (char c : text)
        out += c == quote ? std::string(2, c) : std::string(1, c);
    return out;
}

// The v2 close accepts a null handle, and with statements still unfinalized it puts off the
// release instead of failing.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// SQLite calls this at intervals of Bounds::checkEvery virtual machine steps, and a nonzero answer
// interrupts the running statement. SQLite then reports just an interruption, so the cause is left
// as a flag in Limits for checkLimits in Shell::run. The flags are never cleared here.
int progress(void* data) {
    auto* limits = static_cast<Limits*>(data);
    if (limits->stop.stop_requested())
        limits->cancelled = true;
    else if (std::chrono::steady_clock::now() >= limits->deadline)
        limits->timedOut = true;
    // Counts this connection's page cache alone. The figure arrives in an int, so a negative one
    // is taken as over the bound.
    if (limits->db) {
        int used = 0, highest = 0;
        sqlite3_db_status(limits->db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        if (used < 0 || used > limits->memory) limits->tooMuchMemory = true;
    }
    return limits->cancelled || limits->timedOut || limits->tooMuchMemory ? 1 : 0;
}

// Tested before adding, so the text never grows past the cap. The Failure ends the run, and what
// was printed until then is dropped with it.
void append(std::string& out, std::string_view text) {
    if (out.size() + text.size() > outputCap) throw Failure(outputSentence());
    out += text;
}

// Works on the text of the path without looking at the disk: ../x.db in /a/b becomes /a/x.db.
// Symbolic links stay unresolved here; inside follows them. Trailing slashes go, except for the
// root itself.
std::string resolved(const std::string& path, const std::string& folder) {
    fs::path p(path);
    fs::path joined = p.is_absolute() ? p : fs::path(folder) / p;
    std::string normal = joined.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Compares whole components after links are followed, so /a/data2 isn't inside /a/data as a
// comparison of prefixes would have it. The folder counts as inside itself.
bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code ignored;
    const fs::path a = fs::weakly_canonical(path, ignored);
    const fs::path b = fs::weakly_canonical(folder, ignored);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// The file a name given to ATTACH or VACUUM INTO opens, read both as the
// connection reads a "file:" URI and as a plain name, since either may be
// the one SQLite takes; none for a database in memory.
std::vector<std::string> attachedFiles(const std::string& name, const std::string& folder) {
    std::vector<std::string> files;
    if (name.empty() || name == ":memory:") return files;
    // For file:a%20b.db?mode=ro this keeps the name as it stands, and the part below adds "a b.db"
    // in the same folder. The caller must test both.
    files.push_back(resolved(name, folder));
    if (name.size() >= 5 && std::equal(name.begin(), name.begin() + 5, "file:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        // The path of a URI ends at the first ? or #. Without either, the length is larger than
        // the text and substr takes all the rest.
        std::string rest = name.substr(5, name.find_first_of("?#", 5) - 5);
        // Drops the host part of a URI: //localhost/tmp/x.db leaves /tmp/x.db, and a host with no
        // path leaves nothing.
        if (rest.starts_with("//")) {
            const auto slash = rest.find('/', 2);
            rest = slash == std::string::npos ? "" : rest.substr(slash);
        }
        std::string path;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            // A % without two hex digits after it is kept literally, so stoi is only ever given
            // digits it can read.
            if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) && hex(rest[i + 2])) {
                path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                path += rest[i];
            }
        }
        if (!path.empty() && path != ":memory:") files.push_back(resolved(path, folder));
    }
    return files;
}

// Whether a "file:" name picks the VFS SQLite opens it with, which would
// take it past the block's own (see SQLiteBlockFiles.h). The query is read
// with its escapes undone, and any mention of the word counts.
bool choosesVfs(const std::string& name) {
    if (name.size() < 5 || !std::equal(name.begin(), name.begin() + 5, "file:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return false;
    const auto question = name.find('?');
    if (question == std::string::npos) return false;
    // Undoing the escapes first matters: in file:x.db?%76fs=unix the word appears only once %76
    // has become v. Reading stops at #, where the query ends.
    std::string query;
    for (std::size_t i = question + 1; i < name.size() && name[i] != '#'; ++i) {
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) && hex(name[i + 2])) {
            query += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            query += name[i];
        }
    }
    for (char& c : query)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return query.find("vfs") != std::string::npos;
}

// Pragmas that set a folder for the whole process: every later block's
// and the index's temporary files would move there, and the setting would
// outlive the block.
bool setsProgramFolder(std::string_view pragma) {
    std::string name(pragma);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "temp_store_directory" || name == "data_store_directory";
}

// Pragmas whose setting reaches past the block: the heap limits are the
// whole program's, and the others move the memory of the block's sorting
// and temporary tables out of the page caches that its bound counts.
bool setsProgramMemory(std::string_view pragma) {
    std::string name(pragma);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "hard_heap_limit" || name == "soft_heap_limit" || name == "temp_store" ||
           name == "cache_size" || name == "cache_spill";
}

// What the authorizer refused, for the sentence the run ends with.
struct Guard {
    std::string folder;
    fs::path data;
    std::optional<std::string> refusal;
    std::optional<Reason> reason;
};

// SQLite asks this while it compiles a statement, and a denial makes the compiling fail with a
// general message; the precise sentence is therefore stored in the Guard first. It sees databases
// that a statement attaches, not the one the block opens at the start, which Shell::run tests by
// itself.
int authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
    auto* guard = static_cast<Guard*>(data);
    if (action == SQLITE_ATTACH) {
        // A name SQLite computes at run time can't be checked beforehand.
        if (!first) {
            guard->refusal = "This sqlite block can't attach a database whose name is computed.";
            return SQLITE_DENY;
        }
        if (choosesVfs(first)) {
            guard->refusal = "This sqlite block can't choose how SQLite opens a file (vfs= in a file: name).";
            return SQLITE_DENY;
        }
        // One reading of the name that lands in the data folder is enough to deny it.
        for (const std::string& file : attachedFiles(first, guard->folder))
            if (inside(file, guard->data)) {
                guard->refusal = "This sqlite block can't open quivane's own data folder.";
                return SQLITE_DENY;
            }
    }
    if (action == SQLITE_PRAGMA && first && setsProgramFolder(first)) {
        guard->reason = Reason{Kind::folderPragma, first};
        return SQLITE_DENY;
    }
    if (action == SQLITE_PRAGMA && first && second && setsProgramMemory(first)) {
        guard->reason = Reason{Kind::pragma, first};
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// A private scratch folder for the table variables' data files, removed
// with everything in it when the run ends, whatever the outcome.
class ScratchFolder {
  public:
    // Takes the first of the two variables that holds an absolute path to an existing folder, and
    // otherwise /tmp.
    ScratchFolder() {
        std::string root = "/tmp";
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            std::error_code ignored;
            if (value && *value == '/' && fs::is_directory(value, ignored)) {
                root = value;
                break;
            }
        }
        path_ = (fs::path(root) / ("quivane-sqlite-" + randomUUID())).string();
        // mkdir fails if the name is already taken, so the folder is new, and its mode gives
        // access to the owner alone. A throw here leaves nothing to remove, and the destructor
        // doesn't run.
        if (::mkdir(path_.c_str(), 0700) != 0)
            throw fs::filesystem_error("Can't make a scratch folder", path_,
                                       std::error_code(errno, std::generic_category()));
    }
    ~ScratchFolder() {
        // Errors are dropped because a destructor must not throw, least of all while another
        // exception is on its way out.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Returns the full path of the file it made. O_EXCL makes a second write under the same name
    // fail instead of replacing the first, so names must differ within a run.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "/" + name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        auto fail = [&] {
            // Saved before the close, which may overwrite errno.
            const int code = errno;
            if (fd >= 0) ::close(fd);
            throw fs::filesystem_error("Can't write a data file", file,
                                       std::error_code(code, std::generic_category()));
        };
        if (fd < 0) fail();
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the bytes, so the loop goes on from where it stopped.
            // An interrupted call is repeated, and one that writes nothing counts as a failure, so
            // the loop can't spin.
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            done += static_cast<std::size_t>(n);
        }
        // Some write errors appear only at the close. This doesn't go through fail, which would
        // close the same descriptor a second time.
        if (::close(fd) != 0) {
            const int code = errno;
            throw fs::filesystem_error("Can't write a data file", file,
                                       std::error_code(code, std::generic_category()));
        }
        return file;
    }

  private:
    std::string path_;
};

} // namespace

// Names must match exactly. Other modes give nothing, which both callers turn into a refusal: a
// flag such as -json as shell syntax, .mode json as a dot command.
std::optional<Mode> modeFromRaw(std::string_view raw) {
    if (raw == "list") return Mode::list;
    if (raw == "csv") return Mode::csv;
    if (raw == "column") return Mode::column;
    if (raw == "html") return Mode::html;
    if (raw == "line") return Mode::line;
    return std::nullopt;
}

// Each phrase completes the sentence that Refusal::message begins, hence the lower-case start and
// the lack of a full stop.
std::string Reason::text() const {
    switch (kind) {
    case Kind::dotCommand:
        return "the dot-command " + name;
    case Kind::shell:
        return "header arguments with shell syntax";
    case Kind::blob:
        return "BLOB values";
    case Kind::control:
        return "control characters in values";
    case Kind::width:
        return "text other than plain ASCII in column or line mode";
    case Kind::explain:
        return "EXPLAIN statements";
    case Kind::newTable:
        return ".import into a table that doesn't exist yet";
    case Kind::importRows:
        return ".import of rows that don't fit the table";
    case Kind::encoding:
        return "text that isn't UTF-8";
    case Kind::echo:
        return ":echo with a result that isn't text";
    case Kind::pragma:
        return "PRAGMA " + name + ", which sets memory for the whole program";
    case Kind::folderPragma:
        return "PRAGMA " + name + ", which sets a folder for the whole program";
    }
    return {};
}

// The base class is built before the members, so text() reads the reason while it is still whole;
// the move into reason_ comes after.
Refusal::Refusal(Reason reason, bool partly)
    : std::runtime_error(reason.text()), reason_(std::move(reason)), partly_(partly) {}

// With partly set, a BLOB reads as "This sqlite block can't run here: BLOB values. The statements
// before it ran." The second sentence warns that a database may already have changed.
std::string Refusal::message() const {
    return "This sqlite block can't run here: " + reason_.text() +
           (partly_ ? ". The statements before it ran." : ".");
}

// Options and dot commands.

Shell::Shell(const std::vector<std::string>& arguments) {
    // Words apply from left to right and a mode resets the separator, so "-csv -separator ;" keeps
    // the semicolon while "-separator ; -csv" ends with a comma. The first word without a dash is
    // the database; a second one, or an unknown flag, is refused.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Takes the word after the flag and moves the loop past it, so a value that begins with a
        // dash isn't read as a flag. A flag at the end with no value is refused.
        auto next = [&]() -> std::string {
            if (i + 1 >= arguments.size()) refuse(Kind::shell);
            return arguments[++i];
        };
        if (word == "-header") {
            header = true;
            headerFlag = true;
        } else if (word == "-noheader") {
            header = false;
            headerFlag = false;
        } else if (word == "-separator") {
            separator = next();
        } else if (word == "-nullvalue") {
            nullValue = next();
        } else if (word == "-echo") {
            echo = true;
        } else if (word == "-bail") {
            bail = true;
        } else if (word == "-readonly") {
            readonly = true;
        } else if (word.size() > 1 && word[0] == '-' && modeFromRaw(word.substr(1))) {
            // The block's :nullvalue comes before the mode word and is kept.
            const std::string kept = nullValue;
            change(*modeFromRaw(word.substr(1)));
            nullValue = kept;
            // The sqlite3 program ends -csv rows in a newline; only .mode csv uses CR LF.
            if (mode == Mode::csv) rowSeparator = "\n";
        } else if (!word.empty() && word[0] == '-') {
            refuse(Kind::shell);
        } else if (database) {
            refuse(Kind::shell);
        } else {
            database = word;
        }
    }
}

// Resets all that depends on the mode, so separators and null texts set earlier are lost:
// .nullvalue NA followed by .mode csv prints NULL as nothing.
void Shell::change(Mode to) {
    mode = to;
    switch (to) {
    case Mode::csv:
        separator = ",";
        break;
    case Mode::list:
        separator = "|";
        break;
    case Mode::line:
        separator = ": ";
        break;
    case Mode::column:
    case Mode::html:
        separator.clear();
        break;
    }
    rowSeparator = to == Mode::csv ? "\r\n" : "\n";
    nullValue.clear();
    // A header choice made by flag or dot command outlasts changes of mode. Without one, only
    // column and html show headers.
    header = headerFlag ? *headerFlag : (to == Mode::column || to == Mode::html);
}

// Called while the script is being split, before a database is opened, so an unsupported dot
// command stops the block with nothing run. The words come back without the leading dot, and dot
// relies on their number and form having been checked here.
std::vector<std::string> Shell::dotArguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Starts past the dot and runs one step beyond the end, which stores the last word.
    for (std::size_t i = 1; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += line[i];
        }
    }
    const std::string name = "." + (words.empty() ? std::string() : words[0]);
    // Quotes, backslashes, semicolons and CR would need the sqlite3 program's own rules of
    // quoting, so a line holding one is refused whatever its command.
    if (line.find_first_of("\"'\\\r;") != std::string::npos) refuse(Kind::dotCommand, name);
    if (words.empty()) refuse(Kind::dotCommand, name);
    const std::string& command = words[0];
    if (command == "header" || command == "headers") {
        static const std::vector<std::string> flags{"on", "off", "yes", "no", "1", "0", "true", "false"};
        if (words.size() == 2 && std::find(flags.begin(), flags.end(), words[1]) != flags.end()) return words;
    } else if (command == "mode") {
        if (words.size() == 2 && modeFromRaw(words[1])) return words;
    } else if (command == "separator" || command == "nullvalue") {
        if (words.size() == 2) return words;
    } else if (command == "import") {
        // The csv option may stand anywhere: ".import --csv data.csv t" leaves data.csv and t.
        // Exactly two words must remain.
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < words.size(); ++i)
            if (words[i] != "--csv" && words[i] != "-csv") rest.push_back(words[i]);
        if (rest.size() == 2) {
            const std::string& file = rest[0];
            const std::string& table = rest[1];
            // A leading dash would be an option and a leading | a command to run, so neither
            // passes as a file name. A table name with a dot, which could name a schema, is
            // refused too.
            const bool fileOk = file[0] != '-' && file[0] != '|' && file.rfind("<<", 0) != 0;
            const bool tableOk = table[0] != '-' && table.find('.') == std::string::npos;
            if (fileOk && tableOk) return words;
        }
    }
    refuse(Kind::dotCommand, name);
}

// Applies a command that dotArguments has accepted, which is why words[1] and the mode are used
// unchecked. True means that the command failed and its message is in error; only .import can do
// that.
bool Shell::dot(const std::vector<std::string>& words, sqlite3* db, std::string& error,
                const std::string& folder) {
    const std::string& command = words[0];
    if (command == "header" || command == "headers") {
        const std::string& w = words[1];
        // Only the eight accepted words get here, so whatever isn't one of these four means off.
        const bool on = w == "on" || w == "yes" || w == "1" || w == "true";
        header = on;
        headerFlag = on;
    } else if (command == "mode") {
        change(*modeFromRaw(words[1]));
    } else if (command == "separator") {
        separator = words[1];
    } else if (command == "nullvalue") {
        nullValue = words[1];
    } else if (command == "import") {
        return importFile(words, db, error, folder);
    }
    return false;
}

// Reads the whole file into rows before anything is inserted and refuses doubtful input instead of
// guessing. The line a,"b,c" gives two fields, a and b,c. A newline at the end adds no row, but an
// empty line is a row with one empty field.
std::vector<std::vector<std::string>> Shell::csvRows(const std::string& bytes, char separator) {
    std::vector<std::vector<std::string>> rows;
    const std::size_t n = bytes.size();
    std::size_t pos = 0;
    while (pos < n) {
        std::vector<std::string> row;
        for (;;) {
            std::string field;
            if (pos < n && bytes[pos] == '"') {
                ++pos;
                for (;;) {
                    // The file ended inside a quoted field.
                    if (pos >= n) refuse(Kind::importRows);
                    if (bytes[pos] == '"') {
                        // Two quotes in a row stand for one inside the field; a single one closes
                        // it.
                        if (pos + 1 < n && bytes[pos + 1] == '"') {
                            field += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    field += bytes[pos++];
                }
                // Only the separator, a newline or the end may follow a closing quote; a CR there
                // is refused too.
                if (pos < n && bytes[pos] != separator && bytes[pos] != '\n') refuse(Kind::importRows);
            } else {
                const std::size_t start = pos;
                while (pos < n && bytes[pos] != separator && bytes[pos] != '\n') {
                    if (bytes[pos] == '"') refuse(Kind::importRows);
                    ++pos;
                }
                field = bytes.substr(start, pos - start);
                // Drops the CR of a CR LF line end. A CR that ends the file without a newline
                // stays in the field.
                if (pos < n && bytes[pos] == '\n' && !field.empty() && field.back() == '\r') field.pop_back();
            }
            if (!validUtf8(field)) refuse(Kind::encoding);
            // A byte order mark at the start of the file would otherwise become part of the first
            // value.
            if (rows.empty() && row.empty() && field.rfind("\xEF\xBB\xBF", 0) == 0) refuse(Kind::encoding);
            row.push_back(std::move(field));
            // Goes round again even when the separator was the last byte, so "a," gives a and an
            // empty field.
            if (pos < n && bytes[pos] == separator) {
                ++pos;
                continue;
            }
            if (pos < n) ++pos; // the newline
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Everything that can be refused is settled before the first INSERT: the table, the file's place,
// its syntax and the width of each row. A refusal therefore leaves the table as it was. A missing
// file or a row that SQLite rejects is an ordinary error instead, added to error with a result of
// true.
bool Shell::importFile(const std::vector<std::string>& words, sqlite3* db, std::string& error,
                       const std::string& folder) {
    std::vector<std::string> rest;
    bool csvWord = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--csv" || words[i] == "-csv")
            csvWord = true;
        else
            rest.push_back(words[i]);
    }
    const std::string& file = rest[0];
    const std::string& table = rest[1];
    // Only the first byte of the separator splits fields: after .separator :: the line a::b has
    // three fields, the middle one empty. The csv option, an empty separator or a non-ASCII one
    // gives the comma.
    char separatorByte = ',';
    if (!csvWord && !separator.empty() && static_cast<unsigned char>(separator[0]) < 128)
        separatorByte = separator[0];

    int columns = 0;
    {
        const std::string count = "SELECT count(*) FROM pragma_table_info('" + doubled(table, '\'') + "')";
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, count.c_str(), -1, &raw, nullptr);
        Statement statement(raw);
        if (rc != SQLITE_OK || sqlite3_step(statement.get()) != SQLITE_ROW) refuse(Kind::newTable);
        columns = sqlite3_column_int(statement.get(), 0);
    }
    if (columns <= 0) refuse(Kind::newTable);

    // A relative path is the block's, as when the sqlite3 program runs in its
    // folder; the program's own files are no block's to read, however reached.
    const std::string path = resolved(file, folder);
    if (reachesDataFolder(path, dataDirectory().string()))
        throw Failure("This sqlite block can't open quivane's own data folder.");
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        error += "Error: cannot open \"" + file + "\"\n";
        return true;
    }
    const auto rows = csvRows(*bytes, separatorByte);
    for (const auto& row : rows)
        if (static_cast<int>(row.size()) != columns) refuse(Kind::importRows);

    // For a table t with three columns this builds INSERT INTO "t" VALUES(?,?,?). Fields are bound
    // as text, and the column's affinity decides whether 12 is stored as a number.
    std::string insert = "INSERT INTO \"" + doubled(table, '"') + "\" VALUES(";
    for (int i = 0; i < columns; ++i)
        insert += i > 0 ? ",?" : "?";
    insert += ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        // The statement has no owner yet and refuse throws, so it is finalized by hand.
        sqlite3_finalize(raw);
        refuse(Kind::newTable);
    }
    Statement statement(raw);
    // Autocommit is on only outside a transaction. If the script has opened one, the rows join it,
    // and ending it stays with the script.
    const bool began = sqlite3_get_autocommit(db) != 0;
    if (began) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool failed = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int i = 0; i < columns; ++i)
            sqlite3_bind_text(statement.get(), i + 1, rows[r][i].data(), static_cast<int>(rows[r][i].size()),
                              SQLITE_TRANSIENT);
        sqlite3_step(statement.get());
        // Resetting returns the error of the step before it, so the step's own result needn't be
        // looked at. The message has to be read before the next call on the connection replaces
        // it.
        if (sqlite3_reset(statement.get()) != SQLITE_OK) {
            error += file + ":" + std::to_string(r + 1) + ": INSERT failed: " + sqlite3_errmsg(db) + "\n";
            failed = true;
            // Without bail the remaining rows are still tried. In both cases the rows that went in
            // before the failure are committed below.
            if (bail) break;
        }
    }
    if (began) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return failed;
}

// Splitting a script.

bool Shell::isAllWhitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const auto end = text.find('\n', i);
            if (end == std::string_view::npos) return true;
            i = end + 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Cuts the script into text that is only echoed, dot commands and SQL. Several statements on one
// line stay a single item, and Shell::run steps through them. The line number kept for SQL is the
// first line of the item, counted from 1.
std::vector<Item> Shell::items(const std::string& script) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= script.size()) {
        const auto end = script.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(script.substr(start));
            break;
        }
        lines.push_back(script.substr(start, end - start));
        start = end + 1;
    }
    // A script that ends in a newline would otherwise yield an extra empty line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::vector<Item> items;
    std::string pending;
    std::int64_t pendingLine = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Dot commands and # lines count only between statements and only in the first column.
        // Inside an unfinished statement such a line is part of the SQL, for example in a string
        // that spans lines.
        if (pending.empty()) {
            if (isAllWhitespace(line)) {
                items.push_back({Item::Kind::echo, line, {}, 0});
                continue;
            }
            if (line[0] == '.') {
                items.push_back({Item::Kind::dot, line, dotArguments(line), 0});
                continue;
            }
            if (line[0] == '#') {
                items.push_back({Item::Kind::echo, line, {}, 0});
                continue;
            }
            std::size_t first = 0;
            while (first < line.size() && isSpace(static_cast<unsigned char>(line[first])))
                ++first;
            pending = line.substr(first);
            pendingLine = static_cast<std::int64_t>(i + 1);
        } else {
            pending += "\n" + line;
        }
        // sqlite3_complete knows strings, comments and trigger bodies, so SELECT ';' isn't taken
        // as finished. The search for a semicolon spares that scan for text that can't be
        // complete.
        if (pending.find(';') != std::string::npos && sqlite3_complete(pending.c_str())) {
            items.push_back({Item::Kind::sql, std::move(pending), {}, pendingLine});
            pending.clear();
        } else if (!pending.empty() && isAllWhitespace(pending)) {
            items.push_back({Item::Kind::echo, std::move(pending), {}, 0});
            pending.clear();
        }
    }
    // A last statement without a semicolon is still run; if it is unfinished, SQLite reports the
    // error.
    if (!pending.empty()) items.push_back({Item::Kind::sql, std::move(pending), {}, pendingLine});
    return items;
}

// Output modes.

void Shell::check(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 32 && c != '\t' && c != '\n') || c == 127) refuse(Kind::control);
}

// Working byte by byte can't split a character, as no byte of a multi-byte UTF-8 sequence equals
// one of these ASCII characters.
std::string Shell::html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Needs all rows at once, because a column's width depends on its longest cell. Names are checked
// even when the header is off, but only a shown header widens a column.
void Shell::column(const std::vector<std::string>& names, const std::vector<std::vector<Cell>>& rows,
                   std::string& out) const {
    auto printed = [&](const Cell& cell) -> const std::string& { return cell.text ? *cell.text : nullValue; };
    for (const auto& name : names)
        if (!plainAscii(name, false)) refuse(Kind::width);
    std::vector<std::size_t> widths(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (header) widths[i] = names[i].size();
        for (const auto& row : rows) {
            const std::string& text = printed(row[i]);
            if (!plainAscii(text, false)) refuse(Kind::width);
            widths[i] = std::max(widths[i], text.size());
        }
    }
    auto emit = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i)
            line += (i > 0 ? "  " : "") + cells[i];
        // Padding at the end of a line is removed, so a last column filled with spaces leaves none
        // behind.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        append(out, line + "\n");
    };
    if (header) {
        std::vector<std::string> centred, dashes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // An odd space goes to the right: id in a column of width 5 has 3 to spare and gets 1
            // before and 2 after.
            const std::size_t spare = widths[i] - names[i].size();
            centred.push_back(std::string(spare / 2, ' ') + names[i] + std::string(spare - spare / 2, ' '));
            dashes.push_back(std::string(widths[i], '-'));
        }
        emit(centred);
        emit(dashes);
    }
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& text = printed(row[i]);
            const std::string pad(widths[i] - text.size(), ' ');
            // Numbers are aligned to the right, everything else to the left.
            cells.push_back(row[i].numeric ? pad + text : text + pad);
        }
        emit(cells);
    }
}

// Steps one statement to its end and prints its rows in the current mode. True means that it
// stopped with an error, whose message the caller reads from the connection. A value that can't be
// shown throws at once, even after other rows were added.
bool Shell::output(sqlite3_stmt* statement, sqlite3*, std::string& out) const {
    const int count = sqlite3_column_count(statement);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        names.emplace_back(name ? name : "");
        check(names.back());
    }
    if (mode == Mode::line)
        for (const auto& name : names)
            if (!plainAscii(name, true)) refuse(Kind::width);
    std::vector<std::vector<Cell>> collected;
    std::size_t collectedBytes = 0;
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (count == 0) continue;
        std::vector<Cell> row;
        for (int i = 0; i < count; ++i) {
            // Read before the text is fetched, because that may convert the value and leave its
            // type undefined.
            const int type = sqlite3_column_type(statement, i);
            Cell cell;
            if (type == SQLITE_BLOB) refuse(Kind::blob);
            if (type != SQLITE_NULL) {
                const auto* text = sqlite3_column_text(statement, i);
                if (text) {
                    // The size is asked for after the text, so it counts the UTF-8 bytes just
                    // produced. Using it instead of a terminator keeps a zero byte inside the
                    // value, where check then refuses it.
                    std::string value(reinterpret_cast<const char*>(text),
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                    if (!validUtf8(value)) refuse(Kind::encoding);
                    check(value);
                    cell.text = std::move(value);
                    cell.numeric = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
                }
            }
            row.push_back(std::move(cell));
        }
        auto shown = [&](const Cell& cell) -> const std::string& {
            return cell.text ? *cell.text : nullValue;
        };
        switch (mode) {
        case Mode::list:
        case Mode::csv: {
            const bool csv = mode == Mode::csv;
            // The header goes out with the first row, so a result without rows prints nothing at
            // all.
            if (first && header) {
                std::string line;
                for (int i = 0; i < count; ++i)
                    line += (i > 0 ? separator : "") + (csv ? csvQuoted(names[i], separator) : names[i]);
                append(out, line + rowSeparator);
            }
            std::string line;
            for (int i = 0; i < count; ++i) {
                if (i > 0) line += separator;
                const Cell& cell = row[i];
                // Only text is quoted. An empty string prints as "" while NULL prints as the null
                // text, which keeps the two apart.
                line += csv && cell.text && !cell.numeric ? csvQuoted(*cell.text, separator) : shown(cell);
            }
            append(out, line + rowSeparator);
            break;
        }
        case Mode::html: {
            std::string text;
            if (first && header) {
                text += "<TR>\n";
                for (const auto& name : names)
                    text += "<TH>" + html(name) + "\n";
                text += "</TR>\n";
            }
            text += "<TR>\n";
            // NULL is the fixed word null here; the null text set for the block isn't used in this
            // mode.
            for (const auto& cell : row)
                text += "<TD>" + (cell.text ? html(*cell.text) : std::string("null")) + "\n";
            text += "</TR>\n";
            append(out, text);
            break;
        }
        case Mode::line: {
            std::size_t width = 0;
            for (const auto& name : names)
                width = std::max(width, name.size());
            // Records are separated by an empty line, so none comes before the first.
            std::string text = first ? "" : "\n";
            for (int i = 0; i < count; ++i) {
                std::vector<std::string> pieces;
                const std::string& value = shown(row[i]);
                std::size_t start = 0;
                for (;;) {
                    const auto end = value.find('\n', start);
                    pieces.push_back(
                        value.substr(start, end == std::string::npos ? std::string::npos : end - start));
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
                // A value that ends in a newline gives an empty last piece, which is dropped. One
                // piece always remains, as pieces[0] below needs.
                if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
                // Names are aligned to the right: with columns a and total the width is 5, so a
                // gets four spaces before it. Further lines of a value are indented by the width
                // plus the separator, 7 with ": ", to start under the first.
                text += std::string(width - names[i].size(), ' ') + names[i] + separator + pieces[0] + "\n";
                for (std::size_t k = 1; k < pieces.size(); ++k)
                    text += std::string(separator.size() + width, ' ') + pieces[k] + "\n";
            }
            append(out, text);
            break;
        }
        case Mode::column:
            // Printed at the end, padded: rows past the output's bound are never printed.
            for (const Cell& cell : row)
                collectedBytes += cell.text ? cell.text->size() : 0;
            // Counts only the text of the values; append tests the padded lines again when they
            // are printed.
            if (collectedBytes > outputCap) throw Failure(outputSentence());
            collected.push_back(std::move(row));
            break;
        }
        first = false;
    }
    // Rows collected before an error are still printed, as the other modes have already done with
    // theirs by then.
    if (mode == Mode::column && !collected.empty()) column(names, collected, out);
    return rc != SQLITE_DONE;
}

// Running a script.

BabelOutput Shell::run(const std::string& script, const std::string& folder, Limits& limits) const {
    // Splitting comes first, so a refused dot command throws before a database file could be
    // created.
    const std::vector<Item> split = items(script);
    // Dot commands change settings, so they act on a copy and this Shell keeps those of the
    // block's arguments.
    Shell shell = *this;
    std::string path = ":memory:";
    if (database) {
        path = resolved(*database, folder);
        if (inside(path, dataDirectory()))
            throw Failure("This sqlite block can't open quivane's own data folder.");
    }
    // Declared before the connection, so that it outlives it.
    BlockFiles files(folder, dataDirectory().string(), limits.temporary);
    sqlite3* raw = nullptr;
    const int flags = readonly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, files.vfsName());
    // SQLite usually hands back a handle even when opening fails, and it must be closed too. It is
    // owned before the lines below can throw or return.
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    // Comes before the general test of the result, which would hide the precise reason behind
    // "unable to open database".
    if (files.refusal()) throw Failure(*files.refusal());
    if (opened != SQLITE_OK) {
        const std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
        BabelOutput output;
        output.stderrText = utf8ToUtf16("Error: unable to open database \"" + database.value_or("") +
                                        "\": " + message + "\n");
        output.status = 1;
        return output;
    }
    // No extensions, no two-argument fts3_tokenizer (Debian's build leaves it
    // on), no writes that could corrupt the file, no functions trusted
    // because the schema names them.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Waits up to two seconds for a lock held by another connection before reporting the database
    // as busy.
    sqlite3_busy_timeout(db.get(), 2000);
    // A longer value fails with SQLITE_TOOBIG, which checkGuard turns into its sentence.
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, Bounds::valueLength);
    Guard guard{folder, dataDirectory(), std::nullopt, std::nullopt};
    sqlite3_set_authorizer(db.get(), authorize, &guard);
    // Set only now that the connection is open; progress skips the memory count while it is null.
    limits.db = db.get();
    sqlite3_progress_handler(db.get(), Bounds::checkEvery, progress, &limits);

    // Called after each statement is compiled and again after it ran, before its error is
    // reported: an interrupted statement looks like an ordinary failure, and only these flags tell
    // them apart. Cancelling wins over the other two.
    auto checkLimits = [&] {
        if (limits.cancelled) throw Cancelled();
        if (limits.timedOut) throw Failure(BabelRunner::timeoutSentence(limits.timeout));
        if (limits.tooMuchMemory) throw Failure(memorySentence(limits.memory));
    };
    // A statement the authorizer or a bound stopped ends the run with its sentence.
    auto checkGuard = [&](bool ran) {
        // Returns quietly if none of these stopped the statement, and the caller then reports a
        // plain SQL error. It must come before other calls on the connection, because
        // sqlite3_errcode speaks only of the latest one.
        if (guard.refusal) throw Failure(*guard.refusal);
        if (files.refusal()) throw Failure(*files.refusal());
        if (files.temporaryFull()) throw Failure(temporarySentence(files.temporaryBound()));
        if (guard.reason) throw Refusal(*guard.reason, ran);
        if (sqlite3_errcode(db.get()) == SQLITE_TOOBIG)
            throw Failure("The block made a value longer than " + std::to_string(Bounds::valueLength >> 20) +
                          " MiB.");
    };
    std::string out;
    std::string error;
    int failures = 0;
    bool ran = false;
    for (const Item& item : split) {
        if (failures > 0 && shell.bail) break;
        if (shell.echo) append(out, item.text + "\n");
        if (item.kind == Item::Kind::echo) continue;
        if (item.kind == Item::Kind::dot) {
            bool failed = false;
            try {
                failed = shell.dot(item.words, db.get(), error, folder);
            } catch (const Refusal& refusal) {
                throw refusal.again(ran);
            }
            ran = true;
            if (failed) ++failures;
            continue;
        }
        const char* next = item.text.c_str();
        // One item may hold several statements. SQLite compiles the first and returns the rest as
        // the tail, where the next round starts.
        while (*next) {
            sqlite3_stmt* prepared = nullptr;
            const char* tail = nullptr;
            const int rc = sqlite3_prepare_v2(db.get(), next, -1, &prepared, &tail);
            Statement statement(prepared);
            checkLimits();
            if (rc != SQLITE_OK) {
                checkGuard(ran);
                error += "Parse error near line " + std::to_string(item.line) + ": " +
                         sqlite3_errmsg(db.get()) + "\n";
                ++failures;
                ran = true;
                break;
            }
            next = tail;
            // Skips the white space after the semicolon, so the loop ends instead of compiling an
            // empty rest.
            while (*next && isSpace(static_cast<unsigned char>(*next)))
                ++next;
            // SQLite gives no statement for a piece that is only a comment or a lone semicolon,
            // and that isn't an error.
            if (!statement) continue;
            if (sqlite3_stmt_isexplain(statement.get()) != 0) throw Refusal(Reason{Kind::explain, {}}, ran);
            bool failed = false;
            try {
                failed = shell.output(statement.get(), db.get(), out);
            } catch (const Refusal& refusal) {
                throw refusal.again(ran);
            }
            checkLimits();
            // True even for the first statement, since the one that failed may itself have changed
            // something before it stopped.
            if (failed) checkGuard(true);
            // A statement that ran may have changed a database: later refusals say so.
            ran = true;
            if (failed) {
                error +=
                    "Error near line " + std::to_string(item.line) + ": " + sqlite3_errmsg(db.get()) + "\n";
                ++failures;
                // Gives up the rest of this item only. The next item still runs unless bail is
                // set.
                break;
            }
        }
    }
    BabelOutput output;
    output.stdoutText = BabelRunner::decodeNoting(out, u"output", output.invalidUtf8);
    output.stderrText = BabelRunner::decodeNoting(error, u"error output", output.invalidUtf8);
    output.status = failures > 0 ? 1 : 0;
    return output;
}

std::string temporarySentence(std::int64_t bytes) {
    return "The block used more than " + quivane::Bounds::sizeText(bytes) + " of temporary storage.";
}

// Whole multiples of 1 << 30 are given in GB and the rest in MB rounded down, but at least 1:
// 1610612736 bytes is 1.5 times 1 << 30 and reads as 1536 MB.
std::string memorySentence(std::int64_t bytes) {
    const bool gigabytes = bytes % (std::int64_t{1} << 30) == 0;
    return "The block used more than " +
           std::to_string(gigabytes ? bytes >> 30 : std::max<std::int64_t>(1, bytes >> 20)) +
           (gigabytes ? " GB" : " MB") + " of memory.";
}

// An empty result means that the job isn't an sqlite block this code handles. SQL errors come back
// in the output with status 1, and a Refusal leaves as a Failure with its full sentence. A
// relative job directory starts from the given one and must exist.
std::optional<BabelOutput> run(const BabelJob& job, const std::string& directory, Seconds timeout,
                               std::stop_token stop) {
    if (job.language != u"sqlite" || !job.sqlite) return std::nullopt;
    const std::string folder = job.directory ? resolved(utf16ToUtf8(*job.directory), directory) : directory;
    std::error_code missing;
    if (!fs::exists(folder, missing)) throw Failure("No folder " + folder + " for :dir.");
    try {
        if (!job.sqlite->arguments) refuse(Kind::shell);
        std::vector<std::string> words;
        for (const auto& word : *job.sqlite->arguments)
            words.push_back(utf16ToUtf8(word));
        const Shell shell(words);
        // Echoed SQL lands in the same text as the rows, so it is allowed only where
        // resultCondScalar holds for the result parameters.
        if (shell.echo && !Babel::resultCondScalar(job.finish.params)) refuse(Kind::echo);

        std::u16string script = job.input;
        // Made only if there are data files. It has to outlive the call to shell.run, because the
        // script reaches the files by their paths.
        std::optional<ScratchFolder> scratch;
        for (const auto& [token, text] : job.dataFiles) {
            if (!scratch) scratch.emplace();
            // The digits of the token name its file, so a token holding 12 gives sql-data-12. Two
            // tokens with the same digits would make the second write fail.
            std::string name = "sql-data-";
            for (char16_t c : token)
                if (c >= u'0' && c <= u'9') name += static_cast<char>(c);
            const std::string file = scratch->write(name, utf16ToUtf8(text));
            script = BabelRunner::replacing(std::move(script), token, utf8ToUtf16(file));
        }
        Limits limits;
        // One deadline covers the whole script, not each statement, and it starts after the data
        // files are written.
        limits.deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
        limits.stop = stop;
        limits.timeout = timeout;
        return shell.run(utf16ToUtf8(script), folder, limits);
    } catch (const Refusal& refusal) {
        throw Failure(refusal.message());
    }
}

} // namespace SQLiteBlocks

} // namespace quivane
