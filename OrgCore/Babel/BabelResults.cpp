/*
 * Turns what a finished run left behind (its output text and result file) into a scalar or table
 * value, and writes that value into the Org text under a results line or as an inline macro.
 * `finish` is the way in for writing: it finds the block again, checks the output, builds the
 * value through `value` and `rawValue`, then edits a private `EmacsBuffer` copy and returns the
 * differences as edits. `value` must come before insertion, because the kind of value decides
 * between list, table, fixed-width and block forms. The writing helpers share the buffer's point
 * and two markers, so the order of their insertions matters. `varValue` reuses the same reading
 * path to feed a result to another block, and `fileResult` yields text to be stored in a file
 * instead.
 */
#include "OrgCore/Babel/BabelResults.h"

#include "OrgCore/Babel/BabelCompiled.h"
#include "OrgCore/Babel/BabelSQLite.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "OrgCore/Tables/TableText.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quivane::Babel {

namespace {

// Compares whole words exactly, case included, so a header word has to be spelled in lower case to
// match the literals used in this file.
bool has(const std::vector<std::u16string>& words, std::u16string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Gives an empty string when there is no non-empty line. For "done\n0\n" the result is "0", which
// is how an exit status is picked out from behind ordinary output.
std::u16string lastNonEmptyLine(std::u16string_view text) {
    std::u16string last;
    for (auto& line : splitLines(text))
        if (!line.empty()) last = line;
    return last;
}

// The two extra arguments turn off exceptions, so malformed text comes back as a discarded value.
// Valid JSON that isn't an object is refused as well, which lets callers fall back to the plain
// output with a single test.
std::optional<nlohmann::json> jsonObject(std::u16string_view text) {
    auto parsed = nlohmann::json::parse(utf16ToUtf8(text), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// A missing key and a value of another type both give nullopt, so a number under `key` is not
// converted to text.
std::optional<std::u16string> jsonString(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return utf8ToUtf16(found->get<std::string>());
}

// Horizontal blanks only: line feeds and carriage returns are not in the set, so trimming a cell
// never removes a line end from it.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0xA0 || c == 0x3000 ||
                                  (c >= 0x2000 && c <= 0x200A) || c == 0x1680 || c == 0x202F || c == 0x205F; }

std::u16string trimBlanks(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return std::u16string(text.substr(start, end - start));
}

// Python-style literals: lists, strings and atoms.
struct Node {
    enum class Kind { atom, string, list };
    Kind kind = Kind::atom;
    // Holds the content of atoms and strings, with quotes and escapes already resolved. It stays
    // empty for a list, whose content is in `items`.
    std::u16string text;
    std::vector<Node> items;
};

// A recursive descent reader over one view of the text. `i_` is the shared cursor: a successful
// `parse` leaves it just after the literal, so `onlyBlanksLeft` is meaningful only afterwards. The
// view is not copied, so the text must outlive the reader.
class LiteralReader {
public:
    LiteralReader(std::u16string_view text, bool braces) : text_(text), braces_(braces) {}

    // Reads one literal and returns nullopt for anything malformed; a failure in a nested item
    // fails the whole literal. The caller then keeps the original text, so a half-read list is
    // never shown.
    std::optional<Node> parse(int depth = 0) {
        // Bounds the recursion, since nesting comes from program output and each level uses a
        // stack frame. Deeper text is treated as unreadable.
        if (depth > 500) return std::nullopt;
        skipBlanks();
        if (i_ >= text_.size()) return std::nullopt;
        const char16_t c = text_[i_];
        if (c == u'[' || c == u'(' || (braces_ && c == u'{')) {
            const char16_t close = c == u'[' ? u']' : c == u'(' ? u')' : u'}';
            ++i_;
            Node list{Node::Kind::list, {}, {}};
            skipBlanks();
            // The empty list is handled first, because the loop below demands an item before it
            // looks for a closing bracket.
            if (i_ < text_.size() && text_[i_] == close) {
                ++i_;
                return list;
            }
            for (;;) {
                auto item = parse(depth + 1);
                if (!item) return std::nullopt;
                list.items.push_back(std::move(*item));
                skipBlanks();
                if (i_ >= text_.size()) return std::nullopt;
                if (text_[i_] == u',') {
                    ++i_;
                    skipBlanks();
                    // A closing bracket may follow a comma, so the one-element tuple "(1,)" reads
                    // as a list holding 1.
                    if (i_ < text_.size() && text_[i_] == close) {
                        ++i_;
                        return list;
                    }
                    continue;
                }
                if (text_[i_] == close) {
                    ++i_;
                    return list;
                }
                return std::nullopt;
            }
        }
        if (c == u'\'' || c == u'"') {
            ++i_;
            std::u16string out;
            while (i_ < text_.size() && text_[i_] != c) {
                if (text_[i_] == u'\\') {
                    // A backslash as the last character has nothing to escape and is kept. The
                    // string is then unterminated, and the check after the loop rejects it.
                    if (i_ + 1 >= text_.size()) {
                        out += u'\\';
                        ++i_;
                        continue;
                    }
                    const char16_t next = text_[i_ + 1];
                    out += next == u'n' ? u'\n' : next == u't' ? u'\t' : next;
                    i_ += 2;
                    continue;
                }
                out += text_[i_++];
            }
            if (i_ >= text_.size()) return std::nullopt;
            ++i_;
            return Node{Node::Kind::string, out, {}};
        }
        std::u16string atom;
        while (i_ < text_.size()) {
            const char16_t d = text_[i_];
            // An atom runs up to a separator or a closing bracket, which is left for the enclosing
            // list to read. A closing brace ends an atom only when braces count as brackets;
            // otherwise it belongs to the atom.
            if (d == u',' || d == u')' || d == u']' || d == u' ' || d == u'\n' || (braces_ && d == u'}')) break;
            atom += d;
            ++i_;
        }
        // Nothing was consumed, as in "[,1]" where a comma stands in place of an item. Returning
        // here keeps an empty atom from entering the list.
        if (atom.empty()) return std::nullopt;
        if (auto n = number(atom)) atom = *n;
        return Node{Node::Kind::atom, atom, {}};
    }

    // Used after `parse` to reject trailing text: "[1] [2]" starts and ends with brackets but
    // isn't one list, and the reader stops after the first.
    bool onlyBlanksLeft() {
        skipBlanks();
        return i_ >= text_.size();
    }

private:
    void skipBlanks() {
        while (i_ < text_.size() && (text_[i_] == u' ' || text_[i_] == u'\n')) ++i_;
    }
    std::u16string_view text_;
    bool braces_;
    std::size_t i_ = 0;
};

// Flattens a node into the text of one cell. A list nested too deeply to be a row is printed in
// parentheses, so [1, [2, 3]] inside a row becomes "(1 (2 3))".
std::u16string nodeText(const Node& node) {
    if (node.kind != Node::Kind::list) return node.text;
    std::vector<std::u16string> parts;
    for (const auto& item : node.items) parts.push_back(nodeText(item));
    return u"(" + join(parts, u" ") + u")";
}

// Puts back the row and column names held in `finish`. Row names go first, so the column names are
// compared with rows that already include the name column.
Value reassemble(Value value, const BabelJob::Finish& finish) {
    if (value.kind != Value::Kind::table) return value;
    // Names are added only when their count equals the number of rows, rules included. Otherwise
    // they can't be matched to rows and the table is left as it is.
    if (finish.rownames && finish.rownames->size() == value.rows.size()) {
        std::size_t next = 0;
        for (auto& row : value.rows) {
            // A rule has no cells and takes no name, so `next` advances on real rows only.
            if (!row) continue;
            row->insert(row->begin(), next < finish.rownames->size() ? (*finish.rownames)[next] : u"");
            ++next;
        }
    }
    if (finish.colnames && !value.rows.empty() && value.rows.front() &&
        value.rows.front()->size() == finish.colnames->size()) {
        // Both insertions are at the front, so the rule goes in first and the header before it.
        // Rows [1, 2] with names [a, b] become [a, b], a rule, [1, 2].
        value.rows.insert(value.rows.begin(), std::nullopt);
        value.rows.insert(value.rows.begin(), *finish.colnames);
    }
    return value;
}

} // namespace

// The result as plain text, before it is read as a table. A result file that doesn't exist counts
// as an empty result, and the JSON kinds fall back to the whole output when it isn't an object.
std::u16string rawResult(const BabelJob::Finish& finish, const BabelOutput& output) {
    const auto& kind = finish.kind;
    if (auto shell = std::get_if<BabelJob::Finish::Shell>(&kind))
        return shell->valueIsExitStatus ? lastNonEmptyLine(output.stdoutText) : output.stdoutText;
    if (auto script = std::get_if<BabelJob::Finish::Script>(&kind)) {
        // JavaScript outside a session is read from standard output whether or not `finish.output`
        // is set; other scripts use the result file unless output was asked for.
        if (script->js && !script->session) return output.stdoutText;
        return finish.output ? output.stdoutText : output.resultFile.value_or(u"");
    }
    if (std::holds_alternative<BabelJob::Finish::Python>(kind))
        return finish.output ? output.stdoutText : output.resultFile.value_or(u"");
    if (std::holds_alternative<BabelJob::Finish::EmacsLisp>(kind) ||
        std::holds_alternative<BabelJob::Finish::Calc>(kind)) {
        auto object = jsonObject(output.stdoutText);
        if (!object) return output.stdoutText;
        return jsonString(*object, std::holds_alternative<BabelJob::Finish::Calc>(kind) ? "value" : "s").value_or(u"");
    }
    if (std::holds_alternative<BabelJob::Finish::Compiled>(kind)) return compiledResult(finish, output);
    return output.stdoutText;
}

// Reads the output as a value according to the kind of run, without the names that `reassemble`
// adds. When `resultCondScalar` holds, the kinds that could be split into tables are kept as one
// piece of text.
Value rawValue(const BabelJob::Finish& finish, const BabelOutput& output) {
    const auto& words = finish.params;
    // The file word comes before the kind: the value is a link, whatever the program printed.
    // Without a file name in `finish`, the raw result serves as the path. An empty description
    // repeats the path, so plot.png gives [[file:plot.png][plot.png]].
    if (has(words, u"file")) {
        const std::u16string path = finish.file.value_or(rawResult(finish, output));
        std::u16string link = u"[[file:" + path + u"]";
        if (finish.fileDescription)
            link += u"[" + (finish.fileDescription->empty() ? path : *finish.fileDescription) + u"]";
        return Value::scalar(link + u"]");
    }
    const bool scalar = resultCondScalar(words);
    const auto& kind = finish.kind;
    if (auto shell = std::get_if<BabelJob::Finish::Shell>(&kind)) {
        const std::u16string text = shell->valueIsExitStatus ? lastNonEmptyLine(output.stdoutText) : output.stdoutText;
        return scalar ? Value::scalar(text) : importTable(text);
    }
    if (auto script = std::get_if<BabelJob::Finish::Script>(&kind)) {
        const std::u16string raw = rawResult(finish, output);
        if (scalar) return Value::scalar(raw);
        // The scripts differ in their spelling of a rule and in brackets: here a bare nil stands
        // for a rule and braces are read as lists, while the Python kind below uses None and
        // leaves braces as text.
        return script->js ? jsValue(raw) : pythonValue(raw, u"nil", true);
    }
    if (std::holds_alternative<BabelJob::Finish::Python>(kind)) {
        const std::u16string text = finish.output ? output.stdoutText : output.resultFile.value_or(u"");
        return scalar ? Value::scalar(text) : pythonValue(text, u"None", false);
    }
    if (std::holds_alternative<BabelJob::Finish::Generic>(kind)) return Value::scalar(output.stdoutText);
    if (std::holds_alternative<BabelJob::Finish::EmacsLisp>(kind)) {
        // The printed result arrives as an object: "s" and "S" hold two textual forms, "string"
        // marks a string value and "rows" holds a table. Output that isn't such an object is shown
        // as it stands.
        auto object = jsonObject(output.stdoutText);
        if (!object) return Value::scalar(output.stdoutText);
        if (scalar)
            return Value::scalar(
                jsonString(*object, has(words, u"scalar") || has(words, u"verbatim") ? "S" : "s").value_or(u""));
        // A string is settled before the rows and the nil test below, so a string whose text is
        // nil stays a scalar and doesn't become the empty value.
        if (auto s = object->find("string"); s != object->end() && s->is_boolean() && s->get<bool>())
            return Value::scalar(jsonString(*object, "s").value_or(u""));
        if (auto rows = object->find("rows"); rows != object->end() && rows->is_array()) {
            std::vector<std::optional<std::vector<std::u16string>>> table;
            for (const auto& element : *rows) {
                // The string "hline" in place of a row is a rule. Other elements that aren't
                // arrays give a row without cells, and cells that aren't strings are left out.
                if (element.is_string() && element.get<std::string>() == "hline") {
                    table.emplace_back(std::nullopt);
                    continue;
                }
                std::vector<std::u16string> cells;
                if (element.is_array())
                    for (const auto& c : element)
                        if (c.is_string()) cells.push_back(utf8ToUtf16(c.get<std::string>()));
                table.emplace_back(std::move(cells));
            }
            return Value::table(std::move(table));
        }
        const std::u16string printed = jsonString(*object, "S").value_or(u"");
        // A bare nil means no value at all. The empty kind inserts neither text nor a table,
        // unlike a scalar holding the word nil.
        return printed == u"nil" ? Value::empty() : Value::scalar(printed);
    }
    if (std::holds_alternative<BabelJob::Finish::Calc>(kind)) {
        auto object = jsonObject(output.stdoutText);
        if (!object) return Value::scalar(output.stdoutText);
        // Rows take precedence over "value" here, and unlike the Lisp branch no element is read as
        // a rule.
        if (auto rows = object->find("rows"); rows != object->end() && rows->is_array()) {
            std::vector<std::optional<std::vector<std::u16string>>> table;
            for (const auto& row : *rows) {
                std::vector<std::u16string> cells;
                if (row.is_array())
                    for (const auto& c : row)
                        if (c.is_string()) cells.push_back(utf8ToUtf16(c.get<std::string>()));
                table.emplace_back(std::move(cells));
            }
            return Value::table(std::move(table));
        }
        return Value::scalar(jsonString(*object, "value").value_or(u""));
    }
    if (auto sqlite = std::get_if<BabelJob::Finish::SQLite>(&kind))
        return sqliteValue(output.stdoutText, sqlite->csv, sqlite->headers, scalar);
    if (std::holds_alternative<BabelJob::Finish::Compiled>(kind)) return compiledValue(finish, output, scalar);
    return scalar ? Value::scalar(output.stdoutText) : importTable(output.stdoutText);
}

// The complete value: raw reading first, then the names, then a last adjustment for the two kinds
// that compute tables.
Value value(const BabelJob::Finish& finish, const BabelOutput& output) {
    Value result = reassemble(rawValue(finish, output), finish);
    // These kinds can return a single scalar even when a table was asked for. With vector or table
    // among the words, and output not among them, the scalar 42 becomes a table of one row and one
    // cell.
    const bool tableKind = std::holds_alternative<BabelJob::Finish::SQLite>(finish.kind) ||
                           std::holds_alternative<BabelJob::Finish::Calc>(finish.kind);
    if (tableKind && result.kind == Value::Kind::scalar && !has(finish.params, u"output") &&
        (has(finish.params, u"vector") || has(finish.params, u"table")))
        return Value::table({std::vector<std::u16string>{result.text}});
    return result;
}

// Splits one line at commas outside quotes. Quote characters switch the state and are not kept, so
// the line a, "b,c" gives the fields a and b,c. A line always yields at least one field, and a
// trailing comma adds an empty one.
std::vector<std::u16string> csvFields(std::u16string_view line) {
    std::vector<std::u16string> fields;
    std::u16string field;
    bool inQuotes = false;
    for (char16_t c : line) {
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (c == u',' && !inQuotes) {
            fields.push_back(trimBlanks(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(trimBlanks(field));
    return fields;
}

// Guesses the separator from the whole text: tabs when each non-empty line has one, else commas on
// the same condition, else runs of spaces. One line without a common separator stays whole, so
// "hello world" is a scalar and not two cells.
Value importTable(std::u16string_view text) {
    if (text.empty()) return Value::empty();
    auto lines = splitLines(text);
    // The line end that closes the output would otherwise add a row holding one empty cell.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    bool allTabs = true;
    bool allCommas = true;
    for (const auto& line : lines) {
        // Blank lines don't vote on the separator, so a gap between tab-separated lines doesn't
        // turn the text into space-separated cells.
        if (line.empty()) continue;
        if (line.find(u'\t') == std::u16string::npos) allTabs = false;
        if (line.find(u',') == std::u16string::npos) allCommas = false;
    }
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& line : lines) {
        std::vector<std::u16string> cells;
        if (allTabs) {
            std::size_t start = 0;
            for (;;) {
                auto tab = line.find(u'\t', start);
                // Every tab ends a cell, so adjacent tabs keep an empty cell between them and the
                // columns stay in step. "a\t\tb" gives a, an empty cell and b.
                cells.push_back(line.substr(start, tab == std::u16string::npos ? std::u16string::npos : tab - start));
                if (tab == std::u16string::npos) break;
                start = tab + 1;
            }
        } else if (allCommas) {
            cells = csvFields(line);
        } else if (lines.size() == 1) {
            cells.push_back(line);
        } else {
            std::size_t i = 0;
            while (i < line.size() && line[i] == u' ') ++i;
            std::u16string cell;
            bool any = false;
            for (; i < line.size(); ++i) {
                if (line[i] == u' ') {
                    if (!cell.empty()) cells.push_back(std::move(cell));
                    // The string may just have been moved from, so it is cleared before more
                    // characters are added.
                    cell.clear();
                } else {
                    cell += line[i];
                    any = true;
                }
            }
            if (!cell.empty()) cells.push_back(std::move(cell));
            // A line of spaces gets one empty cell, so it still stands as a row and not as a row
            // without cells.
            if (!any) cells = {std::u16string()};
        }
        for (auto& c : cells) {
            c = trimBlanks(c);
            // Needs at least one character between the quotes, so a cell of two bare quotes keeps
            // them. Quotes go before the number test, which means a quoted 12 is read as a number
            // too.
            if (c.size() >= 3 && c.front() == u'"' && c.back() == u'"') c = c.substr(1, c.size() - 2);
            if (auto n = number(c)) c = *n;
        }
        rows.push_back(std::move(cells));
    }
    // A single cell isn't a table: output "42\n" becomes the scalar 42, and so follows the scalar
    // path when it is written.
    if (rows.size() == 1 && rows.front().size() == 1) return Value::scalar(rows.front().front());
    std::vector<std::optional<std::vector<std::u16string>>> table(rows.begin(), rows.end());
    return Value::table(std::move(table));
}

// Reads a printed literal as a value. `none` is the bare word that stands for a rule, and `braces`
// tells whether {...} counts as a list. Text that looks like a list but can't be read to its end
// stays a scalar with its original characters.
Value pythonValue(std::u16string_view text, std::u16string_view none, bool braces) {
    const bool bracketed = text.size() >= 2 && ((text.front() == u'[' && text.back() == u']') ||
                                                (text.front() == u'(' && text.back() == u')') ||
                                                (braces && text.front() == u'{' && text.back() == u'}'));
    if (bracketed) {
        LiteralReader reader(text, braces);
        auto node = reader.parse();
        if (!node || !reader.onlyBlanksLeft() || node->kind != Node::Kind::list) return Value::scalar(std::u16string(text));
        if (node->items.empty()) return Value::table({});
        // The shape decides between many rows and one: all items must be lists or the rule word.
        // "[[1, 2], None, [3, 4]]" gives two rows with a rule between them.
        const bool allRows = std::all_of(node->items.begin(), node->items.end(), [&](const Node& item) {
            return item.kind == Node::Kind::list || (item.kind == Node::Kind::atom && item.text == none);
        });
        std::vector<std::optional<std::vector<std::u16string>>> rows;
        if (allRows) {
            for (const auto& item : node->items) {
                if (item.kind != Node::Kind::list) {
                    rows.emplace_back(std::nullopt);
                    continue;
                }
                std::vector<std::u16string> cells;
                for (const auto& c : item.items) cells.push_back(nodeText(c));
                rows.emplace_back(std::move(cells));
            }
        } else {
            // A flat or mixed list becomes a single row. A rule can't stand inside a row, so the
            // rule word becomes the text hline: "[1, None]" gives the cells 1 and hline.
            std::vector<std::u16string> cells;
            for (const auto& item : node->items)
                cells.push_back(item.kind == Node::Kind::atom && item.text == none ? u"hline" : nodeText(item));
            rows.emplace_back(std::move(cells));
        }
        return Value::table(std::move(rows));
    }
    if (text.empty()) return Value::scalar(u"");
    // Only the outer quotes go; escapes inside are left alone, unlike those in strings read within
    // a list. A pair of quotes with nothing between them is kept.
    if (text.size() > 2 && ((text.front() == u'\'' && text.back() == u'\'') || (text.front() == u'"' && text.back() == u'"')))
        return Value::scalar(std::u16string(text.substr(1, text.size() - 2)));
    if (auto n = number(text)) return Value::scalar(*n);
    return Value::scalar(std::u16string(text));
}

// Arrays go through the Python reader with braces kept as ordinary characters. Other text is a
// scalar and, unlike in `pythonValue`, is not passed through the number test.
Value jsValue(std::u16string_view text) {
    if (!text.empty() && text.front() == u'[' && text.back() == u']') return pythonValue(text, u"\u0000", false);
    // A leading single quote marks a symbol: the word ends at white space, a parenthesis, a quote
    // or a semicolon, and the rest is dropped. Thus 'abc' and 'abc def both give abc.
    if (!text.empty() && text.front() == u'\'') {
        std::u16string word;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (isWhiteSpaceScalar(c) || c == u'(' || c == u')' || c == u'"' || c == u'\'' || c == u';') break;
            word += c;
        }
        return Value::scalar(word);
    }
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return Value::scalar(std::u16string(text.substr(1, text.size() - 2)));
    return Value::scalar(std::u16string(text));
}

// Turns a result into what a :var reference can hold. Numeric text becomes a number, rules are
// kept as missing rows, and the empty value becomes an empty scalar, so the variable is still
// defined.
VarValue varValue(const BabelJob::Finish& finish, const BabelOutput& output) {
    const Value v = value(finish, output);
    if (v.kind == Value::Kind::scalar) {
        if (auto n = number(v.text)) return VarValue::number(*n);
        return VarValue::scalar(v.text);
    }
    if (v.kind == Value::Kind::table) {
        std::vector<std::optional<std::vector<Cell>>> rows;
        for (const auto& row : v.rows) {
            if (!row) {
                rows.emplace_back(std::nullopt);
                continue;
            }
            std::vector<Cell> cells;
            for (const auto& c : *row) cells.push_back(cell(c));
            rows.emplace_back(std::move(cells));
        }
        return VarValue::table(std::move(rows));
    }
    return VarValue::scalar(u"");
}

// --- Writing back ---

std::optional<std::int64_t> existingResults(const std::optional<std::u16string>& name, TextRange block,
                                            std::u16string_view text) {
    // A named result may stand anywhere in the text, so `block` plays no part here and the first
    // matching line wins. The name is escaped so that its punctuation isn't read as a pattern.
    if (name) {
        const Regex pattern(u"^[ \\t]*#\\+results(\\[[^\\]]*\\])?:[ \\t]*" + EmacsBuffer::regexEscape(*name) +
                                u"[ \\t]*$",
                            Regex::caseInsensitive | Regex::multiline);
        if (auto match = pattern.search(text)) return match->start();
        return std::nullopt;
    }
    static const Regex anonymous(u"^[ \\t]*#\\+results(\\[[^\\]]*\\])?:[ \\t]*\\r?\\n?$",
                                 Regex::caseInsensitive);
    std::size_t at = static_cast<std::size_t>(std::clamp<std::int64_t>(block.end, 0, text.size()));
    // An end inside a line moves back to that line's start, because the pattern has to match a
    // whole line.
    if (at > 0 && text[at - 1] != u'\n') {
        auto previous = text.rfind(u'\n', at - 1);
        at = previous == std::u16string_view::npos ? 0 : previous + 1;
    }
    while (at < text.size()) {
        auto end = text.find(u'\n', at);
        const std::size_t next = end == std::u16string_view::npos ? text.size() : end + 1;
        const std::u16string_view line = text.substr(at, next - at);
        // Blank lines between the block and its results are skipped. The first other line decides:
        // a results line without a name belongs to the block, and anything else means there are
        // none, so results further down are never claimed.
        if (trimWhite(line).empty()) {
            at = next;
            continue;
        }
        if (anonymous.matchesWhole(line)) return static_cast<std::int64_t>(at);
        return std::nullopt;
    }
    return std::nullopt;
}

// Reads the hash from the results line around `at`, which may be at any place in that line.
// "#+RESULTS[ab12]: x" gives ab12, and a time stamp in parentheses before the hash is passed over.
std::optional<std::u16string> resultsHash(std::int64_t at, std::u16string_view text) {
    const auto position = static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, text.size()));
    // The search starts one character back, so a position at the start of a line finds the line
    // feed just before it. Position 0 is treated apart because the subtraction would wrap round.
    auto start = position == 0 ? std::u16string_view::npos : text.rfind(u'\n', position - 1);
    start = start == std::u16string_view::npos ? 0 : start + 1;
    auto end = text.find(u'\n', position);
    if (end == std::u16string_view::npos) end = text.size();
    static const Regex pattern(
        u"^[ \\t]*#\\+results\\[(?:\\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\) )?([0-9a-f]+)\\]:",
        Regex::caseInsensitive);
    const std::u16string_view line = text.substr(start, end - start);
    if (auto match = pattern.matchAt(line, 0)) return std::u16string(match->group(line, 1));
    return std::nullopt;
}

namespace {

// Looks from `at` to the end of the line, not at what stands before it. A carriage return counts
// as blank only when it ends the line or the text.
bool lineBlankAt(EmacsBuffer& buffer, std::int64_t at) {
    const auto text = buffer.text();
    auto i = static_cast<std::size_t>(at);
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i < text.size() && text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] == u'\n')) ++i;
    return i >= text.size() || text[i] == u'\n';
}

// On a last line without a line feed this is the end of the buffer, so callers can get a position
// that isn't the start of a line.
std::int64_t nextLineStart(EmacsBuffer& buffer, std::int64_t at) {
    const std::int64_t end = buffer.lineEnd(at);
    return end < buffer.length() ? end + 1 : buffer.length();
}

std::u16string indentationOf(EmacsBuffer& buffer, std::int64_t at) {
    const auto text = buffer.text();
    auto i = static_cast<std::size_t>(buffer.lineStart(at));
    std::u16string indent;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) indent += text[i++];
    return indent;
}

std::u16string resultsLineText(const std::u16string& indent, const BabelJob::Finish& finish) {
    return indent + u"#+RESULTS" + (finish.hash ? u"[" + *finish.hash + u"]" : u"") + u":" +
           (finish.name ? u" " + *finish.name : u"") + u"\n";
}

// Leaves an empty line at point when text follows directly, with point before it. The result goes
// in there, and `resultEnd` then finds nothing to replace; otherwise a table that happened to
// follow a new results line could be taken for its old result.
void makeRoom(EmacsBuffer& buffer) {
    if (lineBlankAt(buffer, buffer.point())) return;
    const std::int64_t at = buffer.point();
    buffer.insert(u"\n");
    buffer.setPoint(at);
}

// Returns the start of the results line, making or renewing it when needed. A line is reused as it
// is when this run has no hash or the same hash; a different hash replaces both the line and its
// old result.
std::int64_t resultsLine(const BabelJob::Finish& finish, TextRange block, EmacsBuffer& buffer) {
    const auto existing = existingResults(finish.name, block, buffer.text());
    if (existing && !finish.hash) return *existing;
    if (existing && resultsHash(*existing, buffer.text()) == finish.hash) return *existing;
    if (existing) {
        const std::int64_t r = *existing;
        const std::u16string indent = indentationOf(buffer, r);
        buffer.setPoint(nextLineStart(buffer, r));
        const std::int64_t from = buffer.point();
        // The old result is measured from point, so point must stand on the line after the results
        // line. The maximum keeps the region from running backwards.
        const std::int64_t to = std::max(from, resultEnd(buffer));
        // The body goes before the line above it, so `r` and `from` still hold for the second
        // deletion.
        buffer.deleteRegion(from, to);
        buffer.deleteRegion(r, from);
        buffer.setPoint(r);
        buffer.insert(resultsLineText(indent, finish));
        makeRoom(buffer);
        return r;
    }
    // Nothing exists yet, so the line goes after the block's last non-blank character, whatever
    // number of blank lines the range includes. For "#+end_src\nText" this gives the block, an
    // empty line, #+RESULTS:, an empty line and then Text.
    std::int64_t at = std::clamp<std::int64_t>(block.end, 0, buffer.length());
    const auto text = buffer.text();
    while (at > 0 && (text[at - 1] == u' ' || text[at - 1] == u'\t' || text[at - 1] == u'\n' || text[at - 1] == u'\r'))
        --at;
    buffer.setPoint(nextLineStart(buffer, at));
    // When the block closes the text without a line feed, one is added first; otherwise the
    // results line would continue the block's last line.
    if (buffer.point() != 0 && buffer.text()[buffer.point() - 1] != u'\n') buffer.insert(u"\n");
    const std::u16string indent = indentationOf(buffer, std::clamp<std::int64_t>(block.start, 0, buffer.length()));
    buffer.insert(u"\n");
    const std::int64_t r = buffer.point();
    buffer.insert(resultsLineText(indent, finish));
    makeRoom(buffer);
    return r;
}

// Puts a comma before lines that Org would read as a heading or keyword, so that program output
// can't close the block around it. Lines already protected get one more: "* a" becomes ",* a", and
// ",* a" becomes ",,* a". The comma goes after the indentation.
void escapeCode(EmacsBuffer& buffer, std::int64_t from, std::int64_t to) {
    static const Regex codeLine(u"^[ \\t]*(,*(\\*|#\\+))");
    // A marker, since each comma added moves the end of the region; a plain position would stop
    // the loop too early.
    auto end = buffer.marker(to, false);
    buffer.setPoint(from);
    while (buffer.point() < end->position) {
        const std::int64_t start = buffer.point();
        const std::int64_t lineEnd = buffer.lineEnd(start);
        const std::u16string line(buffer.slice(start, lineEnd));
        if (auto match = codeLine.matchAt(line, 0)) {
            buffer.setPoint(start + match->start(1));
            buffer.insert(u",");
        }
        // Measured again from point, because a comma may have lengthened the line since `lineEnd`
        // was taken.
        const std::int64_t next = buffer.lineEnd(buffer.point());
        if (next >= buffer.length()) break;
        buffer.setPoint(next + 1);
    }
    buffer.release(end);
}

void examplify(EmacsBuffer& buffer, const EmacsBuffer::MarkerRef& start, const EmacsBuffer::MarkerRef& end) {
    const std::u16string region(buffer.slice(start->position, end->position));
    if (region.empty()) return;
    // Counts lines, not line feeds: "a\nb\n" has two feeds, so 3 less 1 for the closing one, while
    // "a\nb" has one feed and also counts as 2.
    auto count = static_cast<std::int64_t>(std::count(region.begin(), region.end(), u'\n')) + 1;
    if (region.back() == u'\n') --count;
    // Ten lines or more go into an example block, where they need escaping; shorter results get ":
    // " before each line, which already keeps them from being read as headings or keywords.
    if (count >= 10) {
        buffer.setPoint(start->position);
        buffer.insert(u"#+begin_example\n");
        escapeCode(buffer, buffer.point(), end->position);
        buffer.setPoint(end->position);
        if (buffer.point() > 0 && buffer.text()[buffer.point() - 1] != u'\n') buffer.insert(u"\n");
        buffer.insert(u"#+end_example");
        // If the rest of the line is empty, its own line feed ends the closing line, so another
        // would leave an extra blank line.
        if (!buffer.eolp()) buffer.insert(u"\n");
        return;
    }
    std::int64_t line = start->position;
    // Goes by the line count and not by a position, since each prefix moves the end of the region.
    for (std::int64_t i = 0; i < count; ++i) {
        buffer.setPoint(line);
        buffer.insert(u": ");
        line = nextLineStart(buffer, buffer.point());
    }
}

// Draws rows without regard to column width, as `insertTable` aligns them afterwards. A rule is
// "|-", and a row without cells still gets one blank cell so that it remains a table line.
std::u16string tableText(const Value& value) {
    std::u16string text;
    for (const auto& row : value.rows) {
        if (!row) {
            text += u"|-\n";
            continue;
        }
        std::u16string cells;
        for (const auto& c : *row) cells += u"| " + c + u" ";
        text += row->empty() ? u"|  |\n" : cells + u" |\n";
    }
    return text;
}

std::u16string trimTrailing(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\r' || text.back() == u'\t' || text.back() == u'\n'))
        text.pop_back();
    return text;
}

} // namespace

// Finds where the result starting at point ends, without moving point. When nothing there is
// recognised as a result, it returns point itself, so ordinary text after a results line is not
// removed. Callers must first put point at the start of the line after the results line.
std::int64_t resultEnd(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    if (lineBlankAt(buffer, point)) return point;
    static const Regex link(u"^[ \\t]*\\[\\[[^\\]]+\\](\\[[^\\]]*\\])?\\][ \\t]*$");
    const std::int64_t lineEnd = buffer.lineEnd(point);
    // A link line is tested before parsing, because to the parser it is part of a paragraph and
    // paragraphs are not among the kinds accepted below.
    if (link.matchesWhole(buffer.slice(point, lineEnd))) return nextLineStart(buffer, point);
    const std::u16string text(buffer.text());
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    SyntaxNode node = tree.root();
    // Goes down the tree towards point and stops at the first element of these kinds that begins
    // exactly there. An element that merely contains point, such as a surrounding drawer, is
    // passed through, so its contents aren't taken for the result.
    for (;;) {
        auto child = node.childContaining(point);
        if (!child) return point;
        const SyntaxKind kind = child->kind();
        if (child->range().start == point &&
            (kind == SyntaxKind::drawer || kind == SyntaxKind::plainList || kind == SyntaxKind::table ||
             kind == SyntaxKind::block || kind == SyntaxKind::dynamicBlock || kind == SyntaxKind::fixedWidth ||
             kind == SyntaxKind::latexFragment)) {
            // The element's range can include the blank lines after it. They are left out, so
            // replacing a result keeps the gap before the next text.
            std::int64_t end = child->range().end;
            while (end > point && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\r' ||
                                   text[end - 1] == u'\n'))
                --end;
            return nextLineStart(buffer, end);
        }
        node = *child;
    }
}

namespace {

using MarkerRef = EmacsBuffer::MarkerRef;

// A scalar value as it goes in: as a list when asked for, else as text
// ending in a line feed.
void insertScalar(const Value& value, bool list, bool tableKind, EmacsBuffer& buffer) {
    if (!list) {
        std::u16string text = value.text;
        // Text that is empty or only white space gets no line feed, so an empty result adds no
        // line of its own.
        if (!trimWhite(text).empty() && text.back() != u'\n') text += u"\n";
        buffer.insert(text);
        return;
    }
    std::vector<std::u16string> items;
    for (const auto& piece : splitLines(value.text))
        if (!piece.empty()) items.push_back(u"- " + piece);
    std::u16string text = join(items, u"\n");
    if (tableKind) {
        text = trimTrailing(text);
        // For the table kinds a list without items inserts nothing, while the other branch still
        // writes a line feed.
        if (!text.empty()) buffer.insert(text + u"\n");
    } else {
        buffer.insert(text + u"\n");
    }
}

// A table value as it goes in: as a list when asked for (a table kind's
// rows as items of their fields), else as an aligned table.
void insertTable(const Value& value, bool list, bool tableKind, EmacsBuffer& buffer, const MarkerRef& start,
                 const MarkerRef& end) {
    // The first field is the item and the others follow as its indented lines: the row [a, b]
    // gives "- a" and then "  b". A rule appears as the item hline.
    if (list && tableKind) {
        std::u16string text;
        for (const auto& row : value.rows) {
            if (!row) {
                text += u"- hline\n";
                continue;
            }
            text += u"- " + (row->empty() ? u"" : row->front()) + u"\n";
            for (std::size_t i = 1; i < row->size(); ++i) text += u"  " + (*row)[i] + u"\n";
        }
        buffer.insert(trimTrailing(text) + u"\n");
    } else if (list) {
        std::vector<std::u16string> items;
        // One row is a flat list and gives an item for each cell, while several rows give an item
        // for each row: [[1, 2]] becomes two items, and [[1, 2], [3, 4]] becomes "1 2" and "3 4".
        // Rules are dropped.
        if (value.rows.size() == 1) {
            if (value.rows.front())
                for (const auto& c : *value.rows.front()) items.push_back(c);
        } else {
            for (const auto& row : value.rows)
                if (row) items.push_back(join(*row, u" "));
        }
        for (auto& item : items) item = u"- " + item;
        buffer.insert(join(items, u"\n") + u"\n");
    } else {
        buffer.insert(tableText(value));
        buffer.setPoint(start->position);
        Tables::tableAlign(buffer);
        buffer.setPoint(start->position);
        // Aligning rewrites the table and changes its length, so the end is set again from the
        // table itself. Wrapping and indenting rely on this position.
        end->position = Tables::tableEnd(buffer);
    }
}

// The result between `start` and `end` wrapped as the header arguments ask:
// in a block, a drawer, or as fixed-width lines or an example.
void wrapResult(const Value& value, const BabelJob::Finish& finish, bool list, EmacsBuffer& buffer,
                const MarkerRef& start, const MarkerRef& end) {
    const auto& words = finish.params;
    // Adds the closing line first, while the end of the result is still known, then the opening
    // line. Afterwards the markers enclose both lines, so a later indentation covers them too.
    auto wrapBetween = [&](const std::u16string& begin, const std::u16string& finishLine, bool escape) {
        buffer.setPoint(end->position);
        buffer.insert(finishLine + u"\n");
        buffer.setPoint(start->position);
        buffer.insert(begin + u"\n");
        const std::int64_t innerStart = buffer.point();
        // The end marker has moved past the closing line, so its length and line feed are taken
        // off again. With ":results:" and ":end:" around "ab\n" at 100, the end is 119, the inner
        // region is 110 to 113 and the start is 100.
        const std::int64_t innerEnd = end->position - static_cast<std::int64_t>(finishLine.size()) - 1;
        // The begin line went in before the region's start marker.
        start->position = innerStart - static_cast<std::int64_t>(begin.size()) - 1;
        if (escape) escapeCode(buffer, innerStart, innerEnd);
    };
    // An explicit wrap overrides the format words below. The opening line takes the whole text and
    // the closing line only its first word: "src python" gives #+begin_src python and #+end_src.
    // The words nil and no leave the result bare, without trying the other forms.
    if (finish.wrap) {
        const std::u16string w = finish.wrap->empty() ? u"results" : *finish.wrap;
        const auto words2 = splitWhite(w);
        const std::u16string k = words2.empty() ? u"results" : words2.front();
        const std::u16string lowerK = toLowerFull(k);
        // Only these three kinds have their content escaped, since it is meant to be literal; in
        // other blocks it remains Org text.
        if (lowerK != u"nil" && lowerK != u"no")
            wrapBetween(u"#+begin_" + w, u"#+end_" + k, lowerK == u"src" || lowerK == u"example" || lowerK == u"export");
    } else if (has(words, u"html")) {
        wrapBetween(u"#+begin_export html", u"#+end_export", true);
    } else if (has(words, u"latex")) {
        wrapBetween(u"#+begin_export latex", u"#+end_export", true);
    } else if (has(words, u"org")) {
        wrapBetween(u"#+begin_src org", u"#+end_src", true);
    } else if (has(words, u"code")) {
        wrapBetween(u"#+begin_src " + (finish.language.empty() ? u"none" : finish.language), u"#+end_src", true);
    } else if (has(words, u"raw") || has(words, u"file")) {
    } else if (has(words, u"drawer")) {
        // Reached only when neither raw nor file is among the words, as those leave the result
        // bare. The content isn't escaped, so Org markup in a drawer stays live.
        wrapBetween(u":results:", u":end:", false);
    } else if (value.kind != Value::Kind::table && !list) {
        // A list asked for stays a list; only plain text becomes fixed-width lines or an example.
        examplify(buffer, start, end);
    }
}

// Every line of the result that is not empty indented by `width` spaces.
void indentResult(EmacsBuffer& buffer, const MarkerRef& start, const MarkerRef& end, std::int64_t width) {
    std::int64_t line = start->position;
    const std::u16string spaces(static_cast<std::size_t>(width), u' ');
    while (line < end->position) {
        const std::int64_t lineEnd2 = buffer.lineEnd(line);
        // Empty lines stay empty, so that no trailing spaces are added.
        if (lineEnd2 > line) {
            buffer.setPoint(line);
            buffer.insert(spaces);
        }
        const std::int64_t next = buffer.lineEnd(line);
        if (next >= buffer.length()) break;
        line = next + 1;
    }
}

} // namespace

// Writes a block's result below its results line. The steps depend on each other: find or make the
// line, deal with the old result, insert the value, wrap it, and indent last so that the wrapping
// lines are indented as well.
void insertResult(const Value& value, const BabelJob::Finish& finish, TextRange block, EmacsBuffer& buffer) {
    const std::int64_t r = resultsLine(finish, block, buffer);
    buffer.setPoint(r);
    const std::int64_t width = static_cast<std::int64_t>(indentationOf(buffer, r).size());
    const std::int64_t lineEnd = buffer.lineEnd(r);
    if (lineEnd < buffer.length()) {
        buffer.setPoint(lineEnd + 1);
    } else {
        buffer.setPoint(lineEnd);
        // The results line may close the text without a line feed; the result needs a line of its
        // own to start on.
        buffer.insert(u"\n");
    }
    const auto& words = finish.params;
    // Replacing removes the old result, and appending moves past it. With neither word, the new
    // value goes directly below the results line, before whatever is there.
    if (has(words, u"replace")) {
        const std::int64_t from = buffer.point();
        const std::int64_t to = std::max(from, resultEnd(buffer));
        buffer.deleteRegion(from, to);
        buffer.setPoint(from);
    } else if (has(words, u"append")) {
        buffer.setPoint(std::max(buffer.point(), resultEnd(buffer)));
    }
    // The start marker stays in front of text inserted at its position and the end marker moves
    // behind it, so the pair grows around the value. Both must be released at the end.
    auto start = buffer.marker(buffer.point(), false);
    auto end = buffer.marker(buffer.point(), true);
    const bool list = has(words, u"list");
    const bool tableKind = std::holds_alternative<BabelJob::Finish::SQLite>(finish.kind) ||
                           std::holds_alternative<BabelJob::Finish::Calc>(finish.kind);
    if (value.kind == Value::Kind::scalar)
        insertScalar(value, list, tableKind, buffer);
    else if (value.kind == Value::Kind::table)
        insertTable(value, list, tableKind, buffer, start, end);
    // Also runs for the empty value, which inserted nothing: a drawer or block asked for is then
    // written with no content, while plain output leaves no trace.
    wrapResult(value, finish, list, buffer, start, end);
    // The indentation is that of the results line. A table being appended is left out of this
    // step.
    if (width > 0 && !(value.kind == Value::Kind::table && !list && has(words, u"append")))
        indentResult(buffer, start, end, width);
    buffer.release(start);
    buffer.release(end);
}

// Writes the result directly after the inline block, within its paragraph, so it must come down to
// one piece of text. Tables are accepted only with a single cell once rules are dropped; other
// shapes throw, and `finish` turns that into a failure.
void insertInlineResult(const Value& value, const BabelJob::Finish& finish, TextRange at, EmacsBuffer& buffer) {
    std::u16string text;
    if (value.kind == Value::Kind::scalar) {
        text = value.text;
    } else if (value.kind == Value::Kind::table) {
        std::vector<std::vector<std::u16string>> rows;
        for (const auto& row : value.rows)
            if (row) rows.push_back(*row);
        if (rows.size() != 1 || rows.front().size() != 1)
            throw Failure(u"Inline source block results can't be tables or lists");
        text = rows.front().front();
    }
    const std::int64_t position = std::clamp<std::int64_t>(at.end, 0, buffer.length());
    static const Regex earlier(u"[ \\t]*\\{\\{\\{results\\(.*?\\)\\}\\}\\}");
    // An earlier result macro directly after the block is removed together with the blanks before
    // it, so a repeated run replaces the value and doesn't add a second one.
    if (auto match = earlier.matchAt(buffer.text(), position)) buffer.deleteRegion(position, match->end());
    buffer.setPoint(position);
    // A run's final line feed would break the paragraph the result stands in.
    if (!text.empty() && text.back() == u'\n') text.pop_back();
    // Raw text goes in without the macro and before the one-line test, so it may span several
    // lines.
    if (has(finish.params, u"raw")) {
        buffer.insert(u" " + text);
        return;
    }
    if (text.find(u'\n') != std::u16string::npos) throw Failure(u"Inline source block results must be one line");
    // The value is set as verbatim text in a results macro, as in {{{results(=42=)}}}, the form
    // that the pattern above recognises on the next run.
    buffer.insert(u" {{{results(=" + text + u"=)}}}");
}

// Returns edits against `text` or a failure, and never changes `text` itself. The text may have
// been edited during the run, so the block is located again before anything is written.
FinishResult finish(const BabelJob& job, const BabelOutput& output, std::u16string_view text,
                    const OrgSettings& settings) {
    TextRange block = job.block;
    // The range is checked against the current length before the comparison, because `substr`
    // would throw on a start beyond the end.
    const bool inPlace = block.start >= 0 && block.end >= block.start &&
                         static_cast<std::int64_t>(text.size()) >= block.end &&
                         text.substr(static_cast<std::size_t>(block.start),
                                     static_cast<std::size_t>(block.end - block.start)) == job.blockText;
    if (!inPlace) {
        // The block has moved, so its text is searched for. It must occur exactly once; with two
        // identical blocks there is no telling which one ran, and the result could land under the
        // wrong one.
        const auto first = text.find(job.blockText);
        if (job.blockText.empty() || first == std::u16string_view::npos ||
            text.find(job.blockText, first + job.blockText.size()) != std::u16string_view::npos)
            return Failure(u"The block changed while it ran; the result wasn't written.");
        block = {static_cast<std::int64_t>(first), static_cast<std::int64_t>(first + job.blockText.size())};
    }
    // Replacement characters would stand in the document for what the program wrote.
    if (!output.invalidUtf8.empty())
        return Failure(u"The block's " + output.invalidUtf8.front() +
                       u" wasn't valid UTF-8, so the results weren't written.");
    if (auto unreadable = sqliteFailure(job.finish, output)) return Failure(*unreadable);
    const Value result = value(job.finish, output);
    const auto& words = job.finish.params;
    // Tested after the checks above, so a silent block still reports unreadable output. An empty
    // list of edits means success with nothing to write.
    if (has(words, u"silent") || has(words, u"none") || has(words, u"discard")) return std::vector<TextEdit>{};
    EmacsBuffer buffer(std::u16string(text), 0, settings);
    // Insertion may throw after it has already changed the buffer. That buffer is a copy, so a
    // failure leaves the document as it was.
    try {
        if (job.finish.isInline)
            insertInlineResult(result, job.finish, block, buffer);
        else
            insertResult(result, job.finish, block, buffer);
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        return Failure(utf8ToUtf16(error.what()));
    }
    // Only the differences are returned, not a whole new text. The inserted lines end in plain
    // line feeds, so in a document with CRLF line ends the edits are converted before they are
    // returned.
    auto edits = TextEdit::between(text, buffer.text());
    if (usesCRLF(text)) {
        std::int64_t unused = 0;
        for (auto& edit : edits)
            endLinesInCRLF(text, edit, unused);
    }
    return edits;
}

// The file name and content that the caller is to store. It gives nullopt without the file word,
// without a name, or when `writesFile` is set. The content is the raw result, since `value` would
// give the link to the file instead.
std::optional<FileResult> fileResult(const BabelJob& job, const BabelOutput& output) {
    if (!has(job.finish.params, u"file") || !job.finish.file || job.finish.writesFile) return std::nullopt;
    return FileResult{*job.finish.file, rawResult(job.finish, output)};
}

} // namespace quivane::Babel
