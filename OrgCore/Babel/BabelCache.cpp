/*
 * Decides whether a block's stored result can stand in for a new run. cacheState finds the block's
 * heading, has cacheExpansion build the code a run would use, has cacheInput print the header
 * arguments, the variables and that code as one text, and hashes the text with sha1Hex. If the
 * existing results line carries the same hash, readResult parses the lines below it back into a
 * value. A change of order, quoting or line breaks anywhere on the way to the hash makes results
 * stored earlier count as out of date.
 */
#include "OrgCore/Babel/BabelCache.h"

#include "OrgCore/Babel/BabelCompiled.h"
#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quivane::Babel {

namespace {

// Words of this group are left out of the hashed text, so adding, dropping or swapping one in
// :results or :exports keeps a stored result current. The index ties this to the order of the
// groups in Params::resultGroups().
const std::vector<std::u16string>& placementWords() { return Params::resultGroups()[2]; }

bool isPlacement(const std::u16string& word) {
    const auto& words = placementWords();
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Code-point order, which differs from code-unit order above U+FFFF.
bool scalarLess(std::u16string_view a, std::u16string_view b) {
    // For example, U+FF5E sorts before U+1F600 here, while by code units the emoji's first
    // surrogate, D83D, would come before FF5E. Two indexes are needed because a scalar takes one
    // or two units in either text.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t ua = 1;
        std::size_t ub = 1;
        const char32_t ca = scalarAt(a, i, &ua);
        const char32_t cb = scalarAt(b, j, &ub);
        if (ca != cb) return ca < cb;
        i += ua;
        j += ub;
    }
    // With no difference found, the shorter text comes first: "ab" is less than "abc". Equal texts
    // give false, as a sort's comparison must.
    return i == a.size() && j < b.size();
}

// Sorting makes the hashed text independent of the order in which the words were written.
void sortWords(std::vector<std::u16string>& words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const std::u16string& a, const std::u16string& b) { return scalarLess(a, b); });
}

// Prints a Lisp list with one inner list per entry: an entry t with the text cell a and the number
// cell 2 gives ((t "a" 2)). Numbers stay bare, so the number 2 and the text "2" hash differently.
std::u16string names(const std::vector<NamedCells>& entries) {
    std::vector<std::u16string> pairs;
    for (const auto& entry : entries) {
        std::u16string pair = u"(" + entry.name;
        for (const auto& c : entry.names)
            pair += u" " + (c.kind == Cell::Kind::number ? c.value : quotedString(c.value));
        pairs.push_back(pair + u")");
    }
    return u"(" + join(pairs, u" ") + u")";
}

// Takes in every Unicode space separator, such as the no-break space U+00A0, but not line feed or
// carriage return; readResult strips those itself.
bool isBlank(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::u16string trimBlanks(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return std::u16string(text.substr(start, end - start));
}

bool startsWith(std::u16string_view text, std::u16string_view start) {
    return text.substr(0, start.size()) == start;
}

// Quotes around a cell come off before the number test, so a cell written as "12" is tested as 12.
// The pattern needs at least one character between the quotes, so a cell of two bare quotes stays
// as it is.
Cell storedCell(std::u16string_view piece) {
    static const Regex quoted(u"^\\s*\"(.+)\"\\s*$", Regex::dotAll);
    std::u16string text(piece);
    // The match must reach the end of the piece, because $ can also match just before a final line
    // break.
    if (auto m = quoted.matchAt(piece, 0); m && m->end() == static_cast<std::int64_t>(piece.size()))
        text = std::u16string(m->group(piece, 1));
    if (auto n = number(text)) return Cell::number(*n);
    return Cell::text(text);
}

// Replaces "$name" without regard to letter case, never inside what was just inserted.
std::u16string substituted(std::u16string_view body, std::u16string_view name, std::u16string_view value) {
    // Scans once from left to right and copies whatever doesn't match. With the name id and the
    // value 7, "n = $ID" becomes "n = 7".
    const std::u16string needle = u"$" + std::u16string(name);
    std::u16string out;
    std::size_t i = 0;
    while (i < body.size()) {
        // The length test comes first and guards the loop below, which would otherwise read past
        // the end of the body.
        bool hit = i + needle.size() <= body.size();
        for (std::size_t k = 0; hit && k < needle.size(); ++k)
            hit = u_foldCase(body[i + k], U_FOLD_CASE_DEFAULT) == u_foldCase(needle[k], U_FOLD_CASE_DEFAULT);
        if (hit) {
            out += value;
            i += needle.size();
        } else {
            out += body[i++];
        }
    }
    return out;
}

} // namespace

// The text is hashed as UTF-8, so the digest doesn't depend on the byte order of UTF-16 in memory.
// SHA-1 gives 20 bytes and so 40 digits.
std::u16string sha1Hex(std::u16string_view text) {
    const std::string bytes = utf16ToUtf8(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw Failure(u"The block's hash couldn't be computed");
    static constexpr char16_t hex[] = u"0123456789abcdef";
    std::u16string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of each byte goes first: the byte A3 is written as "a3".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The exact line breaks of each branch are part of the hashed text. Python gets no break after the
// body, for example, while Emacs Lisp does, and evening them out would change the hash of every
// such block.
std::u16string expandedBody(std::u16string_view language, const Variables& vars, std::u16string_view body,
                            std::u16string_view shell, const Params& params) {
    const auto* prologue = params.get(u":prologue");
    const auto* epilogue = params.get(u":epilogue");
    if (shells().count(std::u16string(language))) {
        auto lines = shellAssignments(vars, shell, params);
        lines.emplace_back(body);
        return join(lines, u"\n");
    }
    if (language == u"python") {
        std::vector<std::u16string> lines;
        for (const auto& [name, value] : vars) lines.push_back(name + u"=" + pythonLiteral(value));
        lines.emplace_back(body);
        return join(lines, u"\n");
    }
    if (language == u"calc") {
        std::u16string out;
        if (prologue) out += *prologue + u"\n";
        out += body;
        if (epilogue) out += u"\n" + *epilogue + u"\n";
        return out;
    }
    if (language == u"sqlite") {
        // Replacements run one after another in the order of the variables, each over the text
        // left by the one before. Lists and tables are passed over, so their "$name" stays in the
        // body.
        std::u16string replaced(body);
        for (const auto& [name, value] : vars)
            if (value.kind == VarValue::Kind::scalar || value.kind == VarValue::Kind::number)
                replaced = substituted(replaced, name, value.text);
        // Both line breaks are added even without a prologue or epilogue: the body "select 1"
        // becomes a blank line, the statement and a final line break.
        return (prologue ? *prologue : u"") + u"\n" + replaced + u"\n" + (epilogue ? *epilogue : u"");
    }
    if (language == u"emacs-lisp" || language == u"elisp") {
        if (vars.empty()) return std::u16string(body) + u"\n";
        std::vector<std::u16string> bindings;
        // The quote before the value keeps Emacs Lisp from evaluating a list as a call. With x
        // bound to 1, the body (+ x 1) is wrapped in (let ((x '1)) and a closing parenthesis on
        // its own line.
        for (const auto& [name, value] : vars) bindings.push_back(u"(" + name + u" '" + lispLiteral(value) + u")");
        return u"(let (" + join(bindings, u"\n      ") + u")\n" + std::u16string(body) + u"\n)";
    }
    return std::u16string(body);
}

std::u16string cacheExpansion(std::u16string_view language, std::u16string_view body, const Tables& tables,
                              const Params& params, std::u16string_view shell, std::optional<std::int64_t> heading,
                              const DocumentModel& model) {
    // Compiled languages hash the whole program their body expands into.
    if (auto program = languageExpansion(std::u16string(body), std::u16string(language), tables.vars, tables.colnames,
                                         params, [&](const std::u16string& name) {
                                             return inheritedProperty(name, heading, model);
                                         }))
        return *program;
    // Reached when languageExpansion gives nothing for the language.
    return expandedBody(language, tables.vars, body, shell, params);
}

// Gathers key and value pairs, sorts them by key, then joins the values alone. The keys decide the
// order but aren't printed themselves, apart from the variable names inside the :var entries.
std::u16string cacheInput(std::u16string_view language, const Params& params, const Tables& tables,
                          std::u16string_view expanded, bool call) {
    // Such an argument has no value yet, and hashing its source text would miss a change in what
    // the Lisp returns, so the block is refused before anything is built.
    for (const auto& key : params.lisp) {
        if (params.evaluated.count(key)) continue;
        const auto* raw = params.get(key);
        throw Failure(u":cache with " + key + u" " + (raw ? *raw : std::u16string()) +
                      (quivane::Tables::EmacsFallback::offered() ? u" needs Emacs to evaluate the Lisp; nothing was run."
                                                : u" is Lisp that can't be evaluated here; nothing was run."));
    }
    const bool diagram = language == u"dot" || language == u"plantuml";
    // Defaults come first and the block's own arguments overwrite them below, so writing out a
    // default, such as :hlines no, gives the same hash as leaving it away.
    std::map<std::u16string, std::u16string> mapping{
        {u":session", u"none"}, {u":exports", call || diagram ? u"results" : u"code"},
        {u":cache", u"no"},     {u":noweb", u"no"},
        {u":hlines", u"no"},    {u":tangle", u"no"},
    };
    if (language == u"emacs-lisp" || language == u"elisp") mapping[u":lexical"] = u"no";
    for (const auto& [key, value] : params.single) mapping[key] = value;

    std::vector<std::pair<std::u16string, std::u16string>> entries;
    for (const auto& [key, value] : mapping) {
        // An evaluated argument is hashed by the value its Lisp gave, so a new value changes the
        // hash even when the source stays the same.
        if (auto evaluated = params.evaluated.find(key); evaluated != params.evaluated.end()) {
            entries.emplace_back(key, Elisp::printed(evaluated->second, true));
        } else if (value.empty()) {
            // An argument without a value adds nothing to the text.
            continue;
        } else if (key == u":exports") {
            auto words = splitWhite(value);
            std::erase_if(words, isPlacement);
            sortWords(words);
            // Extra spaces, word order and placement words are gone by now, so "results  code" and
            // "code results" print the same.
            entries.emplace_back(key, quotedString(join(words, u" ")));
        } else if (auto n = number(value); n && params.has(key) && !params.quoted.count(key)) {
            // An unquoted number from the block goes in bare and a quoted one as a string, so :x 5
            // and :x "5" hash differently. Defaults fail the has() test and are printed as
            // strings.
            entries.emplace_back(key, *n);
        } else {
            entries.emplace_back(key, quotedString(value));
        }
    }

    std::vector<std::u16string> words = params.results;
    const bool output = std::find(words.begin(), words.end(), u"output") != words.end();
    // A diagram that names no word of the first result group counts as one with "file", so
    // spelling that word out doesn't change the hash.
    if (diagram) {
        const auto& types = Params::resultGroups()[0];
        if (std::none_of(words.begin(), words.end(), [&](const std::u16string& w) {
                return std::find(types.begin(), types.end(), w) != types.end();
            }))
            words.emplace_back(u"file");
    }
    std::erase_if(words, isPlacement);
    sortWords(words);
    // The list of words is left out when empty, while :results further down is added in either
    // case.
    if (!words.empty()) {
        std::vector<std::u16string> quoted;
        for (const auto& word : words) quoted.push_back(quotedString(word));
        entries.emplace_back(u":result-params", u"(" + join(quoted, u" ") + u")");
    }
    entries.emplace_back(u":result-type", output ? u"output" : u"value");
    entries.emplace_back(u":results", quotedString(join(words, u" ")));
    if (params.wrap && !params.wrap->empty()) entries.emplace_back(u":wrap", quotedString(*params.wrap));
    if (!tables.colnames.empty()) entries.emplace_back(u":colname-names", names(tables.colnames));
    if (!tables.rownames.empty()) entries.emplace_back(u":rowname-names", names(tables.rownames));
    for (const auto& [name, value] : tables.vars) {
        // A pair whose second half is a list prints without the dot. The list 1 2 bound to x
        // becomes (x 1 2), made by dropping the literal's opening parenthesis, while the number 1
        // becomes (x . 1).
        const std::u16string literal = lispLiteral(value);
        if (value.kind == VarValue::Kind::table || value.kind == VarValue::Kind::list)
            entries.emplace_back(u":var", u"(" + name + u" " + literal.substr(1));
        else
            entries.emplace_back(u":var", u"(" + name + u" . " + literal + u")");
    }
    // All variables share the key :var, so the sort has to be stable to keep them in the order
    // given. Swapping two variables therefore changes the hash.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return scalarLess(a.first, b.first); });
    std::vector<std::u16string> printed;
    for (auto& entry : entries) printed.push_back(std::move(entry.second));
    // With :cache yes, :exports code and :hlines no, the text begins "yes":"code":"no". The dash
    // marks where the expanded code starts.
    return join(printed, u":") + u"-" + std::u16string(expanded);
}

// The hash is filled in whether or not the stored result is current. A current result of a form
// readResult doesn't know leaves value empty, so check both fields.
CacheState cacheState(std::u16string_view language, const Params& params, const Tables& tables,
                      std::u16string_view body, TextRange location, const std::optional<std::u16string>& name,
                      bool call, std::u16string_view text, const Options& options, const DocumentModel& model) {
    std::optional<std::int64_t> heading;
    // Walks back from the last heading, so the first hit is the nearest one at or before the
    // block. A block above every heading leaves this empty.
    for (auto i = static_cast<std::int64_t>(model.headings.size()) - 1; i >= 0; --i)
        if (model.headings[static_cast<std::size_t>(i)].headingRange.start <= location.start) {
            heading = i;
            break;
        }
    // expandedBody doesn't put tables into SQL, so this refusal comes before any expansion.
    if (language == u"sqlite")
        for (const auto& [varName, value] : tables.vars)
            if (value.kind == VarValue::Kind::table)
                throw Failure(u":cache with a table :var isn't supported for sqlite blocks; nothing was run.");
    const std::u16string expanded = cacheExpansion(language, body, tables, params, options.shell, heading, model);
    CacheState state;
    state.hash = sha1Hex(cacheInput(language, params, tables, expanded, call));
    if (auto results = existingResults(name, location, text); results && resultsHash(*results, text) == state.hash) {
        state.current = true;
        state.value = readResult(*results, text);
    }
    return state;
}

// Starts at the line after the one holding `after` and reads up to the first blank line or the end
// of the text. Nothing comes back if no line follows.
std::optional<VarValue> readResult(std::int64_t after, std::u16string_view text) {
    const auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(after, 0, text.size()));
    auto lineEnd = text.find(u'\n', from);
    if (lineEnd == std::u16string_view::npos) return std::nullopt;
    std::vector<std::u16string> lines;
    for (std::size_t at = lineEnd + 1; at < text.size();) {
        auto end = text.find(u'\n', at);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view raw = text.substr(at, end - at);
        at = end + 1;
        while (!raw.empty() && (raw.back() == u'\r' || raw.back() == u'\n')) raw.remove_suffix(1);
        while (!raw.empty() && (raw.front() == u'\r' || raw.front() == u'\n')) raw.remove_prefix(1);
        std::u16string line = trimBlanks(raw);
        if (line.empty()) break;
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return std::nullopt;

    // The bare ":" has to count too, because trimming has already cut an empty ": " line down to
    // it.
    const auto fixed = [](const std::u16string& line) { return line == u":" || startsWith(line, u": "); };
    if (fixed(lines.front())) {
        std::vector<std::u16string> kept;
        for (const auto& line : lines) {
            if (!fixed(line)) break;
            kept.push_back(line.size() > 2 ? line.substr(2) : std::u16string());
        }
        // A single line ": 42" comes back as a number; several lines come back as one text joined
        // by line breaks.
        const std::u16string value = trimWhite(join(kept, u"\n"));
        if (auto n = number(value)) return VarValue::number(*n);
        return VarValue::scalar(value);
    }
    if (startsWith(lines.front(), u"|")) {
        std::vector<std::optional<std::vector<Cell>>> rows;
        for (const auto& line : lines) {
            if (!startsWith(line, u"|")) break;
            if (startsWith(line, u"|-")) {
                // A rule line is kept as a row without cells, which sets it apart from a row that
                // has an empty list of cells.
                rows.emplace_back(std::nullopt);
                continue;
            }
            std::vector<std::u16string> pieces{std::u16string()};
            for (char16_t c : std::u16string_view(line).substr(1)) {
                if (c == u'|')
                    pieces.emplace_back();
                else
                    pieces.back() += c;
            }
            // The closing bar leaves an empty last piece: "|a|b|" splits into a, b and an empty
            // text, which is dropped. Without the closing bar, "|a|b" keeps b.
            if (line.size() > 1 && line.back() == u'|') pieces.pop_back();
            // A lone "|" would otherwise count as a row with one empty cell.
            if (line.size() == 1) pieces.clear();
            std::vector<Cell> cells;
            for (const auto& piece : pieces) cells.push_back(storedCell(trimBlanks(piece)));
            rows.emplace_back(std::move(cells));
        }
        return VarValue::table(std::move(rows));
    }
    // Unlike the two forms above, which stop at the first line that doesn't fit, a list needs
    // every line to be an item. Any other kind of result ends here with nothing.
    static const Regex item(u"^[-+*] (.*)$");
    std::vector<Cell> items;
    for (const auto& line : lines) {
        auto m = item.matchAt(line, 0);
        if (!m || m->end() != static_cast<std::int64_t>(line.size())) return std::nullopt;
        items.push_back(cell(m->group(line, 1)));
    }
    return VarValue::list(std::move(items));
}

} // namespace quivane::Babel
