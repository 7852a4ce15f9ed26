/*
 * Turns a block's SQL and parameters into a job for the sqlite3 shell, and the shell's output back
 * into a value. sqliteJob builds the arguments and fills the variables into the SQL, with table
 * variables written out by csvFile. It also records in finish.kind whether it fell back to csv,
 * and the reading side depends on that flag. sqliteFailure and sqliteValue both read output
 * through convertRegion, which rewrites it as table lines and lets tableRows cut them into cells.
 * babelRead then gives each cell its final text.
 */
#include "OrgCore/Babel/BabelSQLite.h"

#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#include <algorithm>

namespace quivane::Babel {

namespace {

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// The shell's output with every CR LF read as one line end: csv mode ends its
// rows in CR LF, which a cell trimmed of blanks would otherwise keep as a CR
// of its own. The results take the document's line ends when written.
std::u16string withLineFeeds(std::u16string_view output) {
    std::u16string out;
    out.reserve(output.size());
    // Only a CR directly before a line feed is dropped, so "a\r\nb\r" becomes "a\nb\r" with its
    // last CR kept.
    for (std::size_t i = 0; i < output.size(); ++i)
        if (output[i] != u'\r' || i + 1 >= output.size() || output[i + 1] != u'\n') out += output[i];
    return out;
}

// Folds A to Z only, one unit to one unit, so substitute can compare text and needle position by
// position.
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Every "$name", found without regard to case, replaced by `by`.
std::u16string substitute(std::u16string text, const std::u16string& name, const std::u16string& by) {
    const std::u16string needle = u"$" + name;
    std::size_t at = 0;
    while (at + needle.size() <= text.size()) {
        bool same = true;
        for (std::size_t i = 0; i < needle.size() && same; ++i)
            same = asciiLower(text[at + i]) == asciiLower(needle[i]);
        if (!same) {
            ++at;
            continue;
        }
        text.replace(at, needle.size(), by);
        // Steps over the inserted text without searching it again. A value that contains its own
        // "$name" would otherwise be replaced without end.
        at += by.size();
    }
    return text;
}

// Table lines ("| a | b |") read into rows, up to the first line that isn't one.
std::vector<std::vector<std::u16string>> tableRows(std::u16string_view text) {
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& line : splitLines(text)) {
        std::size_t i = 0;
        while (i < line.size() && isSpaceOrTab(line[i])) ++i;
        if (i >= line.size() || line[i] != u'|') break;
        std::vector<std::u16string> cells;
        std::size_t start = i + 1;
        for (;;) {
            const auto bar = line.find(u'|', start);
            std::u16string_view piece = std::u16string_view(line).substr(start, bar == std::u16string::npos
                                                                                    ? std::u16string::npos
                                                                                    : bar - start);
            std::size_t a = 0;
            std::size_t b = piece.size();
            while (a < b && isSpaceOrTab(piece[a])) ++a;
            while (b > a && isSpaceOrTab(piece[b - 1])) --b;
            // Text after the last bar counts as a cell only when it isn't blank, so "| a | b |"
            // and "| a | b" both give the cells a and b. commaTable and convertRegion rely on
            // this, since they can leave a line without its closing bar.
            if (bar == std::u16string::npos) {
                if (b > a) cells.emplace_back(piece.substr(a, b - a));
                break;
            }
            cells.emplace_back(piece.substr(a, b - a));
            start = bar + 1;
        }
        rows.push_back(std::move(cells));
    }
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.size());
    // Short rows are filled up with empty cells, so every row has the width of the longest.
    for (auto& row : rows) row.resize(width);
    return rows;
}

// Comma-separated text rewritten into table lines, with quoted fields taken in
// whole (their line feeds become spaces, a doubled quote leaves one).
std::u16string commaTable(std::u16string s) {
    // The string is edited in place while p moves forward, with everything before p already
    // converted. "a,b\nc" becomes "| a | b |\n| c".
    std::size_t p = 0;
    auto blanksEnd = [&](std::size_t from) {
        while (from < s.size() && isSpaceOrTab(s[from])) ++from;
        return from;
    };
    while (p < s.size()) {
        if (p == 0 || s[p - 1] == u'\n') {
            s.insert(p, u"| ");
            p += 2;
            continue;
        }
        const std::size_t q = blanksEnd(p);
        // The end of a field's line, blanks included, becomes the closing bar. Stepping past the
        // line feed is what makes the next round see a line start.
        if (q >= s.size() || s[q] == u'\n') {
            s.replace(p, q - p, u" |");
            p += 2;
            if (p < s.size()) ++p; // past the line feed
            continue;
        }
        if (s[q] == u'"') {
            const auto close = s.find(u'"', q + 1);
            if (close != std::u16string::npos) {
                std::u16string inner = s.substr(q + 1, close - q - 1);
                // A line feed left inside the field would split the row in two when tableRows cuts
                // the text into lines.
                std::replace(inner.begin(), inner.end(), u'\n', u' ');
                s.replace(p, close + 1 - p, inner);
                p += inner.size();
                // A quote right after the closing one is a doubled quote. One quote is inserted as
                // text and p is left on the other, which opens the rest of the field: "a""b" in
                // quotes ends up as a"b.
                if (p < s.size() && s[p] == u'"') {
                    s.insert(p, u"\"");
                    ++p;
                }
                continue;
            }
        }
        // Unquoted text is passed over unchanged up to the next comma or line feed. A field whose
        // opening quote is never closed also lands here and keeps that quote.
        if (s[p] != u',' && s[p] != u'\n') {
            while (p < s.size() && s[p] != u',' && s[p] != u'\n') ++p;
            continue;
        }
        if (q < s.size() && s[q] == u',') {
            s.replace(p, q + 1 - p, u" | ");
            p += 3;
            continue;
        }
        const auto next = s.find(u'\n', p);
        p = next == std::u16string::npos ? s.size() : next + 1;
    }
    return s;
}

} // namespace

// Fills in the given job and returns it. A variable that can't be passed on throws Failure, so no
// job comes back and nothing is run.
BabelJob sqliteJob(const std::u16string& body, const Variables& vars, const Params& params, BabelJob job) {
    const auto* separator = params.get(u":separator");
    const auto* nullvalue = params.get(u":nullvalue");
    const auto* db = params.get(u":db");
    const bool headers = params.get(u":colnames") && *params.get(u":colnames") == u"yes";
    std::vector<std::u16string> others;
    for (const char16_t* key : {u":header", u":echo", u":bail", u":column", u":csv", u":html", u":line", u":list"})
        if (params.has(key)) others.emplace_back(key);
    // A separator or one of the output modes turns off the default -csv below. :header, :echo and
    // :bail are passed on but don't count as a mode.
    bool modeChosen = separator != nullptr;
    for (const auto& key : others)
        if (key == u":csv" || key == u":column" || key == u":line" || key == u":list" || key == u":html")
            modeChosen = true;

    // The command line as a user reads it, and the same words one by one: the
    // runner hands them over as they are, so no value is ever read by a shell.
    std::vector<std::u16string> arguments{headers ? u"-header" : u"-noheader"};
    if (separator) arguments.insert(arguments.end(), {u"-separator", *separator});
    if (nullvalue) arguments.insert(arguments.end(), {u"-nullvalue", *nullvalue});
    for (const auto& key : others) arguments.push_back(u"-" + key.substr(1));
    if (!modeChosen) arguments.emplace_back(u"-csv");
    if (params.get(u":readonly") && *params.get(u":readonly") == u"yes") arguments.emplace_back(u"-readonly");
    // The database goes last, after the options. A name such as "-x.db" is passed as "./-x.db",
    // because sqlite3 would read a leading dash as an option.
    if (db && !db->empty()) arguments.push_back(db->front() == u'-' ? u"./" + *db : *db);
    std::u16string command = u"sqlite3";
    for (const auto& argument : arguments) command += u" " + argument;

    std::u16string sql = body;
    static const Regex plainName(u"^[A-Za-z0-9_-]+$");
    std::int64_t files = 0;
    for (const auto& [name, value] : vars) {
        if (!plainName.matchesWhole(name))
            throw Failure(u":var " + name + u" isn't a variable name sqlite can take; nothing was run.");
        std::u16string replacement;
        switch (value.kind) {
        case VarValue::Kind::list:
            throw Failure(u":var " + name + u" is a list, which sqlite blocks can't take; nothing was run.");
        case VarValue::Kind::table: {
            replacement = dataFileToken(files++);
            // The same token stands in the SQL and is the key of the file's contents, which ties
            // the two together. The running number gives each table variable a token of its own.
            job.dataFiles[replacement] = csvFile(value.rows, name);
            break;
        }
        case VarValue::Kind::scalar:
        case VarValue::Kind::number: replacement = value.text; break;
        }
        sql = substitute(std::move(sql), name, replacement);
    }
    const auto* prologue = params.get(u":prologue");
    const auto* epilogue = params.get(u":epilogue");
    // Each part ends in its own line feed, so a prologue or epilogue can't run into the SQL. With
    // neither, "select 1;" is sent as "\nselect 1;\n\n".
    job.input = (prologue ? *prologue : u"") + u"\n" + sql + u"\n" + (epilogue ? *epilogue : u"") + u"\n";
    job.language = u"sqlite";
    job.runner = BabelJob::Process{u"sqlite3", arguments};
    // The first flag is true only when -csv was added by default. An explicit :csv leaves it
    // false, and convertRegion then works out the separator from the output.
    job.finish.kind = BabelJob::Finish::SQLite{!modeChosen, headers};
    job.finish.writesFile = false;
    job.finish.colnames.reset();
    job.finish.rownames.reset();
    job.sqlite = SQLiteCommand{command, arguments};
    return job;
}

// Rows without cells are skipped, and the last line gets no line feed. Refusing cells that hold a
// line feed keeps each row on one line.
std::u16string csvFile(const std::vector<std::optional<std::vector<Cell>>>& rows, const std::u16string& name) {
    static const Regex markup(u"[\\[\\]{}<>@\\\\\\n\\t]|src_|call_");
    std::vector<std::u16string> lines;
    for (const auto& row : rows) {
        if (!row) continue;
        std::vector<std::u16string> cells;
        for (const auto& cell : *row) {
            const std::u16string& text = cell.value;
            const bool padded = !text.empty() && (isWhiteSpaceScalar(text.front()) || isWhiteSpaceScalar(text.back()));
            if (padded || markup.contains(text))
                throw Failure(u":var " + name + u" has a cell the Org exporter may change; nothing was run.");
            // Only a cell with a quote or comma is quoted, with its quotes doubled: a"b is written
            // as "a""b", while plain text goes out bare.
            if (text.find_first_of(u"\",") != std::u16string::npos) {
                std::u16string quoted = u"\"";
                for (char16_t c : text) quoted += c == u'"' ? std::u16string(u"\"\"") : std::u16string(1, c);
                cells.push_back(quoted + u"\"");
            } else {
                cells.push_back(text);
            }
        }
        lines.push_back(join(cells, u","));
    }
    return join(lines, u"\n");
}

// With csv set the text is always read as comma-separated and a table always comes back. Otherwise
// nullopt means the region ended on an empty line, as "a\n\n" does once its last line feed is
// removed.
std::optional<std::vector<std::vector<std::u16string>>> convertRegion(std::u16string_view text, bool csv) {
    std::u16string region = withLineFeeds(text);
    if (!region.empty() && region.back() == u'\n') region.pop_back();
    enum class Sep { comma, tab, spaces };
    Sep sep = Sep::comma;
    if (!csv) {
        bool allTabs = true;
        bool allCommas = true;
        for (const auto& line : splitLines(region)) {
            if (line.empty()) continue;
            if (line.find(u'\t') == std::u16string::npos) allTabs = false;
            if (line.find(u',') == std::u16string::npos) allCommas = false;
        }
        // Tabs win if every non-empty line has one, then commas by the same test, and spaces are
        // the fallback. Output such as "1|2" falls to spaces, and its own bar then separates the
        // cells in tableRows.
        sep = allTabs ? Sep::tab : allCommas ? Sep::comma : Sep::spaces;
    }
    if (sep == Sep::comma) return tableRows(commaTable(std::move(region)));

    std::u16string out;
    std::size_t i = 0;
    bool lineStart = true;
    for (;;) {
        if (lineStart) {
            // A line that starts at the very end: the region ended on an empty line.
            if (i >= region.size()) return std::nullopt;
            out += u"| ";
            if (sep == Sep::spaces)
                while (i < region.size() && region[i] == u' ') ++i;
            lineStart = false;
            continue;
        }
        if (i >= region.size()) break;
        const char16_t c = region[i];
        if (c == u'\n') {
            out += c;
            ++i;
            lineStart = true;
            continue;
        }
        // Each tab ends a cell, so "a\t\tb" keeps an empty cell in the middle.
        if (sep == Sep::tab) {
            out += c == u'\t' ? std::u16string(u"| ") : std::u16string(1, c);
            ++i;
            continue;
        }
        // A run of spaces, with at most one tab in it, is a single separator: "a  b" gives two
        // cells, not three.
        if (c == u' ' || c == u'\t') {
            std::size_t j = i;
            while (j < region.size() && region[j] == u' ') ++j;
            if (j < region.size() && region[j] == u'\t') {
                ++j;
                while (j < region.size() && region[j] == u' ') ++j;
            } else if (c == u'\t') {
                j = i + 1;
                while (j < region.size() && region[j] == u' ') ++j;
            }
            out += u"| ";
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return tableRows(out);
}

std::u16string babelRead(std::u16string_view cell) {
    if (trimWhite(cell).empty()) return std::u16string(cell);
    if (auto n = number(cell)) return *n;
    const std::u16string trimmed = trimWhite(cell);
    if (trimmed.size() > 1 && trimmed.front() == u'"' && trimmed.back() == u'"') {
        try {
            const auto [form, taken] = LispReader::readFirst(trimmed);
            // The string must take up the whole cell, measured in graphemes as the reader counts
            // them. A cell like "a" "b" also starts and ends with quotes, but holds two strings
            // and stays as it is.
            if (form.isString() && taken == graphemeCount(trimmed)) return form.text();
        } catch (const std::exception&) {
            // Not one Lisp string: the cell stays as it is.
        }
    }
    return std::u16string(cell);
}

Value sqliteValue(std::u16string_view output, bool csv, bool headers, bool scalar) {
    if (scalar) return Value::scalar(withLineFeeds(output));
    if (output.empty()) return Value::scalar(u"");
    auto rows = convertRegion(output, csv);
    if (!rows) return Value::empty();
    std::vector<std::optional<std::vector<std::u16string>>> table;
    for (auto& row : *rows) {
        for (auto& cell : row) cell = babelRead(cell);
        table.emplace_back(std::move(row));
    }
    // The empty entry is the rule under the header row. It has to go in before the size test
    // below, so that a lone header cell stays a table and isn't returned as a scalar.
    if (headers && !table.empty()) table.insert(table.begin() + 1, std::nullopt);
    if (table.size() == 1 && table.front() && table.front()->size() == 1)
        return Value::scalar(table.front()->front());
    return Value::table(std::move(table));
}

// Repeats the conversion only to see whether it fails, and returns the message if so. Scalar,
// discarded or empty results never count as a failure here.
std::optional<std::u16string> sqliteFailure(const BabelJob::Finish& finish, const BabelOutput& output) {
    const auto* kind = std::get_if<BabelJob::Finish::SQLite>(&finish.kind);
    if (!kind) return std::nullopt;
    const auto& words = finish.params;
    if (resultCondScalar(words) || std::find(words.begin(), words.end(), u"discard") != words.end() ||
        output.stdoutText.empty())
        return std::nullopt;
    if (!convertRegion(output.stdoutText, kind->csv)) return u"Invalid search bound (wrong side of point)";
    return std::nullopt;
}

} // namespace quivane::Babel
