/*
 * Runs an sqlite block's script inside the program through the SQLite library and hands back what
 * it printed, its error text and a status of 0 or 1. SqliteBlocks::run turns the option words into
 * a Shell, writes the data files, opens the database and gives both shell and connection to a
 * Runner, which reads the script line by line. Failed statements and dot commands become error
 * text and status 1, while bad options, a database that won't open and a timeout throw Failure,
 * and a stop request throws Cancelled. Limits is the state they share: progress raises its flags
 * from within SQLite, and checkLimits turns them into exceptions once SQLite's C code has
 * returned.
 */
#include "OrgPrograms/SqliteBlocks.h"

#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelRunner.h"
#include "OrgPrograms/ChildProcess.h"
#include "OrgPrograms/ProgramLookup.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace quivane {

namespace fs = std::filesystem;

namespace {

using Failure = BabelRunner::Failure;
using SqliteBlocks::Seconds;

// tabs and list print through the same code and differ only in the separator that .mode sets with
// them.
enum class Mode { list, csv, tabs, line, column, html };

// The option words give the starting values, and the dot commands then change the Runner's own
// copy. readOnly and database matter only when the connection is opened, so no dot command touches
// them.
struct Shell {
    Mode mode = Mode::list;
    std::string separator = "|";
    std::string nullValue;
    bool header = false;
    bool echo = false;
    bool bail = false;
    bool readOnly = false;
    std::optional<std::string> database;
};

// Reads the words from left to right, so a later option overrides an earlier one. The first word
// that is no option names the database, and a second one is refused.
Shell options(const std::vector<std::u16string>& arguments) {
    Shell shell;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string word = utf16ToUtf8(arguments[i]);
        // Moves i past the value, so the loop doesn't read it again as an option. With
        // "-separator" and "-x", the separator becomes "-x".
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) throw Failure("sqlite3's option " + word + " needs a value.");
            return utf16ToUtf8(arguments[++i]);
        };
        if (word == "-header") shell.header = true;
        else if (word == "-noheader") shell.header = false;
        else if (word == "-separator") shell.separator = value();
        else if (word == "-nullvalue") shell.nullValue = value();
        else if (word == "-echo") shell.echo = true;
        else if (word == "-bail") shell.bail = true;
        else if (word == "-readonly") shell.readOnly = true;
        else if (word == "-list") shell.mode = Mode::list;
        else if (word == "-line") shell.mode = Mode::line;
        else if (word == "-column") shell.mode = Mode::column;
        else if (word == "-html") shell.mode = Mode::html;
        else if (word == "-csv") {
            shell.mode = Mode::csv;
            // CSV brings its own separator, so the order counts: "-csv -separator ;" ends with
            // ";", while "-separator ; -csv" ends with ",".
            shell.separator = ",";
        } else if (!word.empty() && word[0] == '-') throw Failure("sqlite3's option " + word + " isn't supported here.");
        else if (!shell.database) shell.database = word;
        else throw Failure("sqlite3 takes one database, not " + *shell.database + " and " + word + ".");
    }
    return shell;
}

// sqlite3_close_v2 accepts a connection that still has unfinalized statements and puts off the
// real closing until they are gone.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Stops a statement at the deadline or on a stop request.
struct Limits {
    // Measured on the steady clock, so setting the system's time neither shortens nor lengthens a
    // run.
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
    // Once raised, neither flag is lowered again, so each later call of progress stops its
    // statement too.
    bool timedOut = false;
    bool cancelled = false;
};

// SQLite calls this while a statement runs, and a nonzero result makes that statement fail as
// interrupted. The flags keep the reason, which the SQLite error alone wouldn't tell. A stop
// request is looked at first, so it wins over a deadline that passed at the same time.
int progress(void* data) {
    auto* limits = static_cast<Limits*>(data);
    if (limits->stop.stop_requested()) limits->cancelled = true;
    else if (std::chrono::steady_clock::now() >= limits->deadline) limits->timedOut = true;
    return limits->cancelled || limits->timedOut ? 1 : 0;
}

// Doubling the inner quotes keeps a name from ending its identifier early: a"b becomes "a""b".
// Table and column names of an import come from the script and its files, so they go through here
// before they enter SQL.
std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The test below c < 0x21 takes in the space and the control characters, and c >= 0x7f any text
// outside ASCII. So "a b", "it's" and "é" are quoted, while "a-b" isn't unless the separator
// occurs in it.
bool needsCsvQuotes(const std::string& text, const std::string& separator) {
    // An empty string prints as two quotes, which tells it from a NULL, printed as the bare null
    // text.
    if (text.empty()) return true;
    for (unsigned char c : text)
        if (c < 0x21 || c == '"' || c == '\'' || c >= 0x7f) return true;
    return !separator.empty() && text.find(separator) != std::string::npos;
}

std::string csvField(const std::string& text, const std::string& separator) {
    if (!needsCsvQuotes(text, separator)) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Working byte by byte leaves UTF-8 intact, because the replaced characters are ASCII and no byte
// of a longer sequence falls in that range.
std::string htmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Counts code points by passing over UTF-8 continuation bytes, whose top bits are 10. "é" is two
// bytes but counts as 1, so columns with accented text still line up.
std::size_t width(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Text already wide enough is returned whole. Testing that first also keeps the unsigned to - w
// from wrapping round to a huge count.
std::string padded(const std::string& text, std::size_t to) {
    const std::size_t w = width(text);
    return w >= to ? text : text + std::string(to - w, ' ');
}

// Fields of one line of an imported file: CSV with quotes, or plain separators.
std::vector<std::vector<std::string>> importRows(const std::string& bytes, bool csv, const std::string& separator) {
    // In CSV, the line a,"x ""y""", gives three fields: a, then x "y", then an empty one after the
    // last comma.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    // True once a byte of the current row has been read outside quotes. It lets a last row made of
    // nothing but "" count as a row with one empty field.
    bool any = false;
    auto endField = [&] {
        row.push_back(field);
        field.clear();
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
        any = false;
    };
    // CSV import splits at commas even when the shell's separator is something else.
    const std::string sep = csv ? std::string(",") : separator;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Between quotes, separators and line ends are plain data, so one row may span several
        // lines of the file.
        if (csv && quoted) {
            // A doubled quote stands for one quote character. It has to be tested before the
            // single quote, which would end the quoted part.
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        // A quote opens a quoted part only at the start of a field; in ab"c it is kept as an
        // ordinary character.
        if (csv && c == '"' && field.empty()) {
            quoted = true;
        } else if (!sep.empty() && bytes.compare(i, sep.size(), sep) == 0) {
            endField();
            // The loop's own ++i steps over the separator's last byte, so a separator of three
            // bytes adds 2 here.
            i += sep.size() - 1;
        } else if (c == '\n') {
            // Drops the carriage return of a CRLF line end, which would otherwise stay in the
            // row's last field.
            if (!field.empty() && field.back() == '\r') field.pop_back();
            endRow();
        } else {
            field += c;
        }
    }
    // Closes a last line that has no line end. After "a\n" nothing is pending, so that file gives
    // one row and not two.
    if (any || !field.empty() || !row.empty()) endRow();
    return rows;
}

// Runs one script on an open connection and gathers its output and errors. It owns neither the
// connection nor the Limits, and both must outlive it.
class Runner {
public:
    Runner(Shell shell, sqlite3* db, std::string directory, Limits& limits, Seconds timeout)
        : shell_(std::move(shell)), db_(db), directory_(std::move(directory)), limits_(limits), timeout_(timeout) {}

    // Runs the input line by line as the shell reads it; the status is 1 when anything failed.
    int run(const std::string& input) {
        std::string sql;
        std::int64_t sqlLine = 0;
        std::int64_t lineNumber = 0;
        std::size_t start = 0;
        while (start < input.size()) {
            auto end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            const std::string line = input.substr(start, end - start);
            start = end + 1;
            ++lineNumber;
            // Dot commands and # lines are recognised only between statements. While SQL is
            // pending, a line starting with a dot belongs to it, for instance inside a string that
            // spans lines.
            if (sql.empty()) {
                const auto first = line.find_first_not_of(" \t\r");
                if (first == std::string::npos) continue;
                if (line[0] == '.' || line[0] == '#') {
                    // Echoed before the command runs, so ".echo off" still shows up while the
                    // first ".echo on" doesn't.
                    if (shell_.echo) output_ += line + "\n";
                    if (line[0] == '.' && !dotCommand(line) && shell_.bail) return 1;
                    continue;
                }
                sqlLine = lineNumber;
            }
            sql += line + "\n";
            // Lines are gathered until sqlite3_complete finds a closing semicolon outside strings,
            // comments and trigger bodies. One line can therefore hold several statements, which
            // execute takes apart.
            if (sqlite3_complete(sql.c_str())) {
                const bool ok = execute(sql, sqlLine);
                sql.clear();
                if (!ok && shell_.bail) return 1;
            }
        }
        if (sql.find_first_not_of(" \t\r\n") != std::string::npos) {
            error("Parse error near line " + std::to_string(sqlLine) + ": incomplete input");
        }
        return errors_ > 0 ? 1 : 0;
    }

    const std::string& output() const { return output_; }
    const std::string& errorOutput() const { return errorOutput_; }

private:
    // Each message counts towards the status, so a failure reported here makes the run end with 1
    // even when later statements succeed.
    void error(const std::string& message) {
        errorOutput_ += message + "\n";
        ++errors_;
    }

    // Reads only the flags and not the clock, so it reports what progress has noticed. Call it
    // after a failed SQLite call and before error(), or a timeout would be reported as an ordinary
    // SQL error.
    void checkLimits() {
        if (limits_.cancelled) throw Cancelled();
        if (limits_.timedOut) throw Failure(BabelRunner::timeoutSentence(timeout_));
    }

    // Prepares and runs one statement at a time, because a later one may need what an earlier one
    // made, as in "CREATE TABLE t(a); INSERT INTO t VALUES(1);". After a failure the rest of this
    // text is dropped, and run goes on with the next lines unless bail is set.
    bool execute(const std::string& sql, std::int64_t line) {
        const char* tail = sql.c_str();
        const char* end = sql.c_str() + sql.size();
        while (tail < end) {
            sqlite3_stmt* raw = nullptr;
            const char* next = nullptr;
            const int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &next);
            Statement statement(raw);
            checkLimits();
            if (rc != SQLITE_OK) {
                error("Parse error near line " + std::to_string(line) + ": " + sqlite3_errmsg(db_));
                return false;
            }
            if (!statement) break; // only comments or white space were left
            if (shell_.echo) output_ += std::string(tail, next) + "\n";
            tail = next;
            if (!step(statement.get())) {
                checkLimits();
                error("Runtime error near line " + std::to_string(line) + ": " + sqlite3_errmsg(db_));
                return false;
            }
        }
        return true;
    }

    // A NULL is the null text, written as it is even in CSV.
    std::optional<std::string> columnText(sqlite3_stmt* statement, int i) const {
        // The type has to be asked before sqlite3_column_text, which may convert the value and
        // leave its type undefined.
        if (sqlite3_column_type(statement, i) == SQLITE_NULL) return std::nullopt;
        const auto* text = sqlite3_column_text(statement, i);
        // The length comes from sqlite3_column_bytes, so text with a zero byte inside isn't cut
        // there.
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                    : std::string();
    }

    // Returns false when stepping ends in an error, leaving the message to be read from the
    // connection. A query without rows prints nothing, not even a header, in any mode.
    bool step(sqlite3_stmt* statement) {
        const int columns = sqlite3_column_count(statement);
        std::vector<std::string> names;
        // The names are copied before the first step, since SQLite may prepare the statement anew
        // there and free the strings it returned.
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            names.emplace_back(name ? name : "");
        }
        std::vector<std::vector<std::optional<std::string>>> table; // column mode lays out all rows at once
        std::int64_t count = 0;
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return false;
            std::vector<std::optional<std::string>> row;
            for (int i = 0; i < columns; ++i) row.push_back(columnText(statement, i));
            if (shell_.mode == Mode::column) {
                table.push_back(std::move(row));
                continue;
            }
            writeRow(names, row, count++);
        }
        if (shell_.mode == Mode::column && !table.empty()) writeColumns(names, table);
        return true;
    }

    std::string shown(const std::optional<std::string>& cell) const { return cell ? *cell : shell_.nullValue; }

    void writeRow(const std::vector<std::string>& names, const std::vector<std::optional<std::string>>& row,
                  std::int64_t index) {
        // Joins the cells of a header or a row. A NULL goes round csvField, so its null text stays
        // unquoted.
        auto joined = [&](const std::vector<std::optional<std::string>>& cells, bool csv) {
            std::string line;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) line += shell_.separator;
                line += csv && cells[i] ? csvField(*cells[i], shell_.separator) : shown(cells[i]);
            }
            return line + "\n";
        };
        // The names become cells that always hold text, so in CSV a header such as "full name" is
        // quoted like any value.
        const std::vector<std::optional<std::string>> header(names.begin(), names.end());
        switch (shell_.mode) {
        case Mode::list:
        case Mode::tabs:
        case Mode::csv:
            if (index == 0 && shell_.header) output_ += joined(header, shell_.mode == Mode::csv);
            output_ += joined(row, shell_.mode == Mode::csv);
            break;
        case Mode::line: {
            // Names are aligned to the right in a field of at least 5: a single column "id" prints
            // as "   id = 1".
            std::size_t w = 5;
            for (const auto& name : names) w = std::max(w, width(name));
            // A blank line comes between records but not before the first.
            if (index > 0) output_ += "\n";
            for (std::size_t i = 0; i < row.size(); ++i)
                output_ += std::string(w - std::min(w, width(names[i])), ' ') + names[i] + " = " + shown(row[i]) + "\n";
            break;
        }
        case Mode::html:
            if (index == 0 && shell_.header) {
                output_ += "<TR>";
                for (const auto& name : names) output_ += "<TH>" + htmlText(name) + "</TH>\n";
                output_ += "</TR>\n";
            }
            output_ += "<TR>";
            for (const auto& cell : row) output_ += "<TD>" + htmlText(shown(cell)) + "</TD>\n";
            output_ += "</TR>\n";
            break;
        case Mode::column: break;
        }
    }

    void writeColumns(const std::vector<std::string>& names,
                      const std::vector<std::vector<std::optional<std::string>>>& rows) {
        // A column is as wide as its longest shown value, the null text included, and its name
        // counts only when headers are on.
        std::vector<std::size_t> widths(names.size(), 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (shell_.header) widths[i] = width(names[i]);
            for (const auto& row : rows) widths[i] = std::max(widths[i], width(shown(row[i])));
        }
        // Takes a function from column index to text, so names, dashes and rows share one layout.
        // With headers, a row of 1 and Ann under id and name has widths 2 and 4 and prints as "1
        // Ann ", the last column being padded too.
        auto line = [&](auto cell) {
            std::string text;
            for (std::size_t i = 0; i < names.size(); ++i) text += padded(cell(i), widths[i]) + (i + 1 < names.size() ? "  " : "\n");
            output_ += text;
        };
        if (shell_.header) {
            line([&](std::size_t i) { return names[i]; });
            line([&](std::size_t i) { return std::string(widths[i], '-'); });
        }
        for (const auto& row : rows) line([&](std::size_t i) { return shown(row[i]); });
    }

    // Splits at blanks, and quotes of either kind group a word only when they open it. Backslashes
    // are ordinary characters. A pair of empty quotes gives an empty word, which is how .nullvalue
    // can be set back to nothing.
    std::vector<std::string> words(const std::string& line) const {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            if (i >= line.size()) break;
            std::string word;
            if (line[i] == '"' || line[i] == '\'') {
                const char quote = line[i++];
                while (i < line.size() && line[i] != quote) word += line[i++];
                // Steps over the closing quote. If there was none, i passes the end of the line,
                // which the loops' comparisons with size() allow for.
                ++i;
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
            }
            out.push_back(word);
        }
        return out;
    }

    static std::optional<bool> onOff(const std::string& word) {
        if (word == "on" || word == "yes" || word == "1" || word == "true") return true;
        if (word == "off" || word == "no" || word == "0" || word == "false") return false;
        return std::nullopt;
    }

    // One dot command; false when it failed.
    bool dotCommand(const std::string& line) {
        const auto w = words(line.substr(1));
        const std::string name = w.empty() ? std::string() : w[0];
        // Takes exactly one on/off word and leaves the setting as it was when the word isn't one.
        auto flag = [&](bool& into) {
            auto value = w.size() == 2 ? onOff(w[1]) : std::nullopt;
            if (!value) return usage(name);
            into = *value;
            return true;
        };
        if (name == "headers" || name == "header") return flag(shell_.header);
        if (name == "echo") return flag(shell_.echo);
        if (name == "bail") return flag(shell_.bail);
        if (name == "nullvalue") {
            if (w.size() != 2) return usage(name);
            shell_.nullValue = w[1];
            return true;
        }
        if (name == "separator") {
            if (w.size() < 2 || w.size() > 3) return usage(name);
            shell_.separator = w[1];
            return true;
        }
        if (name == "mode") {
            // A bare .mode selects list.
            const std::string mode = w.size() >= 2 ? w[1] : "list";
            if (mode == "list") {
                shell_.mode = Mode::list;
                // list, csv and tabs each set their own separator, so a .separator meant to last
                // has to follow .mode. The other modes leave it alone.
                shell_.separator = "|";
            } else if (mode == "csv") {
                shell_.mode = Mode::csv;
                shell_.separator = ",";
            } else if (mode == "tabs") {
                shell_.mode = Mode::tabs;
                shell_.separator = "\t";
            } else if (mode == "line" || mode == "lines") {
                shell_.mode = Mode::line;
            } else if (mode == "column" || mode == "columns") {
                shell_.mode = Mode::column;
            } else if (mode == "html") {
                shell_.mode = Mode::html;
            } else {
                error("Error: mode should be one of: column csv html line list tabs");
                return false;
            }
            return true;
        }
        if (name == "import") return import(w);
        error("Error: unknown command or invalid arguments:  \"" + name +
              "\". This sqlite block runs in Quivane, which takes .mode, .headers, .separator, .nullvalue, "
              ".import, .echo and .bail.");
        return false;
    }

    // Always returns false, so a command can report its misuse and fail in one return.
    bool usage(const std::string& name) {
        error("Usage error: ." + name + " was given the wrong arguments.");
        return false;
    }

    // Loads a file's rows into a table, making the table when it can't be read. Options may stand
    // before, between or after the file and the table, and a --skip with no number after it counts
    // as an ordinary word and so ends in the usage error.
    bool import(const std::vector<std::string>& w) {
        bool csv = shell_.mode == Mode::csv;
        std::int64_t skip = 0;
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "--csv") csv = true;
            else if (w[i] == "--skip" && i + 1 < w.size()) {
                const std::string& n = w[++i];
                auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), skip);
                // The whole word must be a number: "3x" is refused although its start would parse.
                if (ec != std::errc() || end != n.data() + n.size()) return usage("import");
            } else rest.push_back(w[i]);
        }
        if (rest.size() != 2) return usage("import");
        fs::path path(rest[0]);
        if (path.is_relative()) path = fs::path(directory_) / path;
        const auto bytes = readFileBytes(path.string());
        if (!bytes) {
            error("Error: cannot open \"" + rest[0] + "\"");
            return false;
        }
        auto rows = importRows(*bytes, csv, shell_.separator);
        // Skips parsed rows, not lines, so a quoted field with line breaks counts once. This comes
        // before the column names are taken: with --skip 1 and a new table, the file's second row
        // names the columns. A negative count skips nothing, and one past the end skips all rows.
        rows.erase(rows.begin(), rows.begin() + std::min<std::int64_t>(std::max<std::int64_t>(skip, 0),
                                                                        static_cast<std::int64_t>(rows.size())));
        const std::string table = quotedIdentifier(rest[1]);
        std::size_t columns = 0;
        {
            // Preparing this query without stepping it shows whether the table can be read and how
            // many columns it has. For an existing table the file's first row is data.
            const std::string probe = "SELECT * FROM " + table;
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(db_, probe.c_str(), -1, &raw, nullptr) == SQLITE_OK) {
                Statement statement(raw);
                columns = static_cast<std::size_t>(sqlite3_column_count(statement.get()));
            } else {
                sqlite3_finalize(raw);
                // No such table: the first row names the columns.
                if (rows.empty()) return true;
                std::string create = "CREATE TABLE " + table + "(";
                for (std::size_t i = 0; i < rows[0].size(); ++i)
                    create += (i > 0 ? ", " : "") + quotedIdentifier(rows[0][i]) + " TEXT";
                create += ")";
                if (!simple(create)) return false;
                columns = rows[0].size();
                // The row that named the columns must not be inserted as data as well.
                rows.erase(rows.begin());
            }
        }
        if (columns == 0) return true;
        std::string insert = "INSERT INTO " + table + " VALUES(";
        // One placeholder per column: three columns give VALUES(?,?,?).
        for (std::size_t i = 0; i < columns; ++i) insert += i > 0 ? ",?" : "?";
        insert += ")";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            error(std::string("Error: ") + sqlite3_errmsg(db_));
            return false;
        }
        Statement statement(raw);
        // Makes the inserts take effect together or not at all. Unlike BEGIN, a savepoint also
        // works inside a transaction the script has opened. A table made above was created before
        // it and so stays when the inserts are undone.
        if (!simple("SAVEPOINT quivane_import")) return false;
        for (const auto& row : rows) {
            // A statement that has been stepped must be reset before it takes new values.
            sqlite3_reset(statement.get());
            for (std::size_t i = 0; i < columns; ++i) {
                // Fields beyond the table's columns are ignored, and missing ones become NULL: for
                // three columns, a,b gives a, b and NULL.
                if (i < row.size())
                    sqlite3_bind_text(statement.get(), static_cast<int>(i + 1), row[i].data(),
                                      static_cast<int>(row[i].size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(statement.get(), static_cast<int>(i + 1));
            }
            if (sqlite3_step(statement.get()) != SQLITE_DONE) {
                checkLimits();
                // The message is read before the rollback, whose own SQL would replace it on the
                // connection.
                error(std::string("Error: ") + sqlite3_errmsg(db_));
                simple("ROLLBACK TO quivane_import");
                // ROLLBACK TO undoes the inserts but keeps the savepoint open, so it has to be
                // released too.
                simple("RELEASE quivane_import");
                return false;
            }
        }
        return simple("RELEASE quivane_import");
    }

    // For SQL whose rows nobody needs. A timeout or a stop request leaves as an exception, and any
    // other failure is reported and returned as false.
    bool simple(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
        checkLimits();
        error(std::string("Error: ") + (message ? message : sqlite3_errmsg(db_)));
        sqlite3_free(message);
        return false;
    }

    Shell shell_;
    sqlite3* db_;
    std::string directory_;
    Limits& limits_;
    Seconds timeout_;
    std::string output_;
    std::string errorOutput_;
    std::int64_t errors_ = 0;
};

// A relative folder is taken from the file's own folder, and dots are resolved in the text alone,
// without following links. With "/notes" and "../data/" the result is "/data"; a lone "/" keeps
// its slash.
std::string workingDirectory(const BabelJob& job, const std::string& fileDirectory) {
    if (!job.directory) return fileDirectory;
    fs::path dir = fs::path(utf16ToUtf8(*job.directory));
    fs::path joined = dir.is_absolute() ? dir : fs::path(fileDirectory) / dir;
    std::string normal = joined.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// A private folder for the block's data files, gone when the run ends.
class DataFolder {
public:
    DataFolder() : path_(makeWorkFolder("quivane-sqlite-")) {}
    ~DataFolder() {
        std::error_code ignored;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ignored);
    }
    // Copies are forbidden because the first one destroyed would remove the folder under the
    // other.
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::optional<BabelOutput> SqliteBlocks::run(const BabelJob& job, const std::string& fileDirectory, Seconds timeout,
                                             std::stop_token stop) {
    if (!job.sqlite) return std::nullopt;
    const std::vector<std::u16string> arguments =
        job.sqlite->arguments ? *job.sqlite->arguments : std::vector<std::u16string>{};
    Shell shell = options(arguments);
    const std::string directory = workingDirectory(job, fileDirectory);
    // With an error code, a missing or unreadable path gives false and ends in the Failure below
    // instead of a filesystem exception.
    std::error_code missing;
    if (!fs::is_directory(directory, missing)) throw Failure("No folder " + directory + " for :dir.");

    // Made only when the job has data files. It is declared before the connection, so it is
    // destroyed after it, and the files outlast the database's use of them, also when something
    // throws.
    std::optional<DataFolder> data;
    std::u16string input = job.input;
    for (const auto& [token, csv] : job.dataFiles) {
        if (!data) data.emplace();
        // The token's digits make the file name: one with 12 in it gives data-12.csv. Tokens of
        // one job must differ in their digits, or a later file would replace an earlier one.
        std::string name = "data-";
        for (char16_t c : token)
            if (c >= u'0' && c <= u'9') name += static_cast<char>(c);
        const std::string path = data->path() + "/" + name + ".csv";
        writeFileAtomically(path, utf16ToUtf8(csv), 0600);
        // The script names its data by token, so the path has to be put in before the Runner sees
        // the text.
        input = BabelRunner::replacing(std::move(input), token, utf8ToUtf16(path));
    }

    // Without a database word the block works on a database in memory that is gone when the
    // connection closes.
    std::string database = ":memory:";
    if (shell.database) {
        // Always a file name, never a "file:" URI with options of its own.
        fs::path path(*shell.database);
        database = path.is_relative() ? (fs::path(directory) / path).string() : path.string();
    }
    sqlite3* raw = nullptr;
    const int flags = shell.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLite's own locking can be left out because this connection is used on one thread, progress
    // included.
    const int opened = sqlite3_open_v2(database.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the result is tested, since a failed open usually still gives a handle that
    // holds the message and has to be closed.
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (opened != SQLITE_OK)
        throw Failure("Can't open the database " + shell.database.value_or(database) + ": " +
                      (raw ? sqlite3_errmsg(raw) : "out of memory") + ".");
    // No extensions, no writes that could corrupt the file, no functions
    // trusted because the schema names them.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db.get(), 2000);

    Limits limits;
    limits.deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    limits.stop = stop;
    // Has progress called about every 1000 virtual machine instructions, so even a statement that
    // returns no rows can be stopped. SQLite keeps the pointer, so limits must stay in place while
    // statements run.
    sqlite3_progress_handler(db.get(), 1000, progress, &limits);

    Runner runner(shell, db.get(), directory, limits, timeout);
    BabelOutput output;
    output.status = runner.run(utf16ToUtf8(input));
    // Looks at the flags once more, so a stop that progress noticed never passes as a finished run
    // with partial output.
    if (limits.cancelled) throw Cancelled();
    if (limits.timedOut) throw Failure(BabelRunner::timeoutSentence(timeout));
    output.stdoutText = BabelRunner::decodeNoting(runner.output(), u"output", output.invalidUtf8);
    output.stderrText = BabelRunner::decodeNoting(runner.errorOutput(), u"error output", output.invalidUtf8);
    return output;
}

} // namespace quivane
