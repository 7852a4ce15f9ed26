/*
 * Evaluates a small subset of Lisp on parsed forms and turns some of the resulting values into
 * fonts, tag lists and agenda file lists. The public evaluate and backquote start at depth 0 and
 * hand over to helpers that call one another, passing along the variables in env and a depth that
 * ends the recursion at a fixed limit. A part that can't be evaluated empties the whole result, so
 * a caller gets a complete value or nothing. The conversions don't evaluate: they expect values or
 * text that have been through that step. agendaFiles alone depends on the machine, as it looks at
 * the disk and, in its shorter form, at the home folder.
 */
#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace fs = std::filesystem;

namespace {

// Two characters, a backslash and a backquote. evaluateAt and unquote both compare a form's head
// with this symbol, so it must match the way backquoted forms are parsed.
constexpr std::u16string_view backquoteName = u"\\`";

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// One path component after another with exactly one "/" between them.
std::u16string appendingPathComponent(std::u16string base, std::u16string_view component) {
    // Leading slashes go first, so an absolute-looking component still lands below the base:
    // "/org/" and "/a" give "/org/a".
    while (!component.empty() && component.front() == u'/')
        component.remove_prefix(1);
    if (base.empty()) return std::u16string(component);
    // The loop stops at one character, which keeps the root "/" from becoming empty; the root then
    // gets no second slash below.
    while (base.size() > 1 && base.back() == u'/')
        base.pop_back();
    if (component.empty()) return base;
    if (base != u"/") base.push_back(u'/');
    base += component;
    return base;
}

std::optional<std::vector<std::u16string>> evaluatedStrings(std::span<const Sexp> args,
                                                            const EmacsImport::Values& env, int depth);

std::optional<Sexp> evaluateAt(const Sexp& form, const EmacsImport::Values& env, int depth);

// Copies a template and fills in its comma forms. With b = 1 and c = (2 3), the template (a ,b
// ,@c) gives (a 1 2 3). Atoms, vectors included, are returned as they stand.
std::optional<Sexp> backquoteAt(const Sexp& templ, const EmacsImport::Values& env, int depth) {
    if (depth > EmacsImport::maxEvaluationDepth) return std::nullopt;
    if (templ.isList()) {
        const auto xs = templ.items();
        // A comma form is a two-element list whose first element is the symbol ",". The test comes
        // before the loop, which would otherwise copy the comma as an ordinary symbol.
        if (xs.size() == 2 && xs[0].isSymbolNamed(u",")) return evaluateAt(xs[1], env, depth + 1);
        std::vector<Sexp> out;
        out.reserve(xs.size());
        for (const auto& x : xs) {
            // The splice has to be caught in the enclosing list, because it adds any number of
            // elements to out, even none. A value that has no elements to splice ends the whole
            // expansion.
            if (x.isList() && x.size() == 2 && x.items()[0].isSymbolNamed(u",@")) {
                auto spliced = evaluateAt(x.items()[1], env, depth + 1);
                if (!spliced) return std::nullopt;
                auto elements = spliced->elements();
                if (!elements) return std::nullopt;
                out.insert(out.end(), elements->begin(), elements->end());
                continue;
            }
            auto expanded = backquoteAt(x, env, depth + 1);
            if (!expanded) return std::nullopt;
            out.push_back(std::move(*expanded));
        }
        return Sexp::list(std::move(out));
    }
    if (templ.isDotted()) {
        std::vector<Sexp> out;
        for (const auto& x : templ.items()) {
            auto expanded = backquoteAt(x, env, depth + 1);
            if (!expanded) return std::nullopt;
            out.push_back(std::move(*expanded));
        }
        // The tail is a template too, so a comma form in that place is evaluated like one in the
        // list.
        auto tail = backquoteAt(templ.tail(), env, depth + 1);
        if (!tail) return std::nullopt;
        return Sexp::dotted(std::move(out), std::move(*tail));
    }
    return templ;
}

// Evaluates one form without side effects. Nothing is returned for an unbound variable, an unknown
// function, a wrong argument type or too deep a nesting, and that result passes up through the
// callers unchanged.
std::optional<Sexp> evaluateAt(const Sexp& form, const EmacsImport::Values& env, int depth) {
    if (depth > EmacsImport::maxEvaluationDepth) return std::nullopt;
    switch (form.kind()) {
    case Sexp::Kind::symbol: {
        const auto& name = form.text();
        // t, nil and keywords such as :family stand for themselves and are tested before env, so
        // an entry of that name in env has no effect.
        if (name == u"t" || name == u"nil" || startsWith(name, u":")) return form;
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    }
    case Sexp::Kind::string:
    case Sexp::Kind::integer:
    case Sexp::Kind::floating:
    case Sexp::Kind::character:
    case Sexp::Kind::vector:
        return form;
    case Sexp::Kind::dotted:
        return std::nullopt;
    case Sexp::Kind::list:
        break;
    }
    const auto head = form.head();
    if (!head) return std::nullopt;
    const auto args = form.items().subspan(1);
    // The argument is returned unevaluated; further arguments are ignored.
    if (*head == u"quote" || *head == u"function") {
        if (args.empty()) return std::nullopt;
        return args[0];
    }
    if (*head == backquoteName) {
        if (args.empty()) return std::nullopt;
        return backquoteAt(args[0], env, depth + 1);
    }
    if (*head == u"list") {
        std::vector<Sexp> values;
        for (const auto& arg : args) {
            auto value = evaluateAt(arg, env, depth + 1);
            if (!value) return std::nullopt;
            values.push_back(std::move(*value));
        }
        return Sexp::list(std::move(values));
    }
    if (*head == u"concat") {
        // depth is passed on without adding one, because evaluatedStrings adds it for each
        // argument.
        auto strings = evaluatedStrings(args, env, depth);
        if (!strings) return std::nullopt;
        std::u16string joined;
        for (const auto& s : *strings)
            joined += s;
        return Sexp::string(std::move(joined));
    }
    if (*head == u"expand-file-name" || *head == u"file-name-concat") {
        auto strings = evaluatedStrings(args, env, depth);
        if (!strings || strings->empty()) return std::nullopt;
        const auto& first = strings->front();
        if (*head == u"file-name-concat") {
            std::u16string path = first;
            for (std::size_t i = 1; i < strings->size(); ++i)
                path = appendingPathComponent(std::move(path), (*strings)[i]);
            return Sexp::string(std::move(path));
        }
        // "~" is not expanded and ".." not resolved: the value stays as the
        // user would read it.
        if (strings->size() == 1 || startsWith(first, u"/") || startsWith(first, u"~"))
            return Sexp::string(first);
        // The folder is the second argument, so the order is turned round: "notes.org" and
        // "/home/org" give "/home/org/notes.org". Arguments after the second are evaluated but not
        // used.
        return Sexp::string(appendingPathComponent((*strings)[1], first));
    }
    if (*head == u"file-name-as-directory") {
        if (args.empty()) return std::nullopt;
        auto value = evaluateAt(args[0], env, depth + 1);
        if (!value || !value->isString()) return std::nullopt;
        std::u16string path = value->text();
        if (path.empty() || path.back() != u'/') path.push_back(u'/');
        return Sexp::string(std::move(path));
    }
    return std::nullopt;
}

// Evaluates the arguments in order and demands strings: a single number or symbol among them makes
// the whole call fail, so concat doesn't return partly joined text.
std::optional<std::vector<std::u16string>> evaluatedStrings(std::span<const Sexp> args,
                                                            const EmacsImport::Values& env, int depth) {
    std::vector<std::u16string> strings;
    for (const auto& arg : args) {
        auto value = evaluateAt(arg, env, depth + 1);
        if (!value || !value->isString()) return std::nullopt;
        strings.push_back(value->text());
    }
    return strings;
}

// Digits after an optional plus sign, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::u16string_view text) {
    if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::string ascii;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

// A float rounded to the nearest integer, halves away from zero; nothing
// for a value that is not finite or falls outside 64 bits.
std::optional<std::int64_t> roundedSize(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 is exact as a double; everything below it converts safely.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// Unicode scalar values run from 0 to 0x10FFFF without the surrogates 0xD800 to 0xDFFF, which
// can't stand for a character alone.
bool isValidScalar(std::int64_t c) {
    return c >= 0 && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
}

// Normalises by text alone, without following links: "/a/b/../c/" becomes "/a/c". The trailing
// slash has to go because agendaFiles compares such paths character by character.
std::string standardisedPath(const std::u16string& text) {
    std::string path = fs::path(utf16ToUtf8(text)).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Takes off one layer of quoting and evaluates nothing, so comma forms inside a backquoted
// template are still there in the result. Nothing is returned for a value that isn't quoted.
std::optional<Sexp> EmacsImport::unquote(const Sexp& value) {
    if (auto elements = value.elements(); elements && elements->size() == 2) {
        const auto& first = (*elements)[0];
        if (first.isSymbolNamed(u"quote") || first.isSymbolNamed(u"function")) return (*elements)[1];
        if (first.isSymbolNamed(backquoteName)) return (*elements)[1];
    }
    return std::nullopt;
}

std::optional<Sexp> EmacsImport::evaluate(const Sexp& form, const Values& env) {
    return evaluateAt(form, env, 0);
}

std::optional<Sexp> EmacsImport::backquote(const Sexp& templ, const Values& env) {
    return backquoteAt(templ, env, 0);
}

// Reads "NAME-SIZE" text or a (font-spec ...) form. "Fira Mono-12" gives the family "Fira Mono"
// and the size 12, while "Fira-Mono" has no number at the end and is taken whole as the family.
std::optional<EmacsImport::Font> EmacsImport::fontSpec(const Sexp& value) {
    if (value.isString()) {
        std::vector<std::u16string_view> pieces;
        std::u16string_view rest = value.text();
        while (true) {
            const auto dash = rest.find(u'-');
            const auto piece = rest.substr(0, dash);
            // Empty pieces are dropped, so doubled dashes count as one: "Mono--12" still gives
            // "Mono" and 12.
            if (!piece.empty()) pieces.push_back(piece);
            if (dash == std::u16string_view::npos) break;
            rest.remove_prefix(dash + 1);
        }
        if (pieces.size() >= 2) {
            if (auto size = decimalInteger(pieces.back())) {
                std::u16string family;
                for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                    if (i) family += u"-";
                    family += pieces[i];
                }
                return Font{std::move(family), *size};
            }
        }
        return Font{value.text(), std::nullopt};
    }
    if (value.head() != u"font-spec") return std::nullopt;
    const auto args = value.items().subspan(1);
    if (args.size() < 2) return std::nullopt;
    Font font;
    // Walks over key and value pairs. A last key without a value is left out, and a pair whose key
    // isn't a symbol is skipped as a pair, which keeps the later ones aligned.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (!args[i].isSymbol()) continue;
        const auto& key = args[i].text();
        const auto& arg = args[i + 1];
        if (key == u":family") {
            font.family = arg.isString() ? std::optional(arg.text()) : std::nullopt;
        } else if (key == u":size") {
            if (arg.isFloat()) {
                // A size of 12.5 becomes 13. If the float can't be rounded into 64 bits, a size
                // read earlier stays.
                if (auto size = roundedSize(arg.real())) font.size = size;
            } else if (arg.isInteger()) {
                font.size = arg.number();
            }
        }
    }
    if (!font.family && !font.size) return std::nullopt;
    return font;
}

// Writes tags in the form Org uses on a #+TAGS line: ("work" . ?w) becomes "work(w)", and group
// marks become brackets. One entry of another shape makes the whole result empty, whereas an empty
// list gives empty text.
std::optional<std::u16string> EmacsImport::tagAlist(std::span<const Sexp> entries) {
    // Starts with one line, so lines.back() is valid before the first :newline is met.
    std::vector<std::vector<std::u16string>> lines(1);
    for (const auto& entry : entries) {
        std::optional<std::u16string> keyword;
        if (entry.isSymbol())
            keyword = entry.text();
        else if (auto elements = entry.elements();
                 elements && !elements->empty() && (*elements)[0].isSymbol())
            keyword = (*elements)[0].text();
        if (keyword) {
            static const std::vector<std::pair<std::u16string_view, std::u16string_view>> marks{
                {u":startgroup", u"{"},
                {u":endgroup", u"}"},
                {u":startgrouptag", u"["},
                {u":endgrouptag", u"]"},
                {u":grouptags", u":"}};
            auto mark =
                std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first == *keyword; });
            if (mark != marks.end()) {
                lines.back().emplace_back(mark->second);
                continue;
            }
            if (*keyword == u":newline") {
                lines.emplace_back();
                continue;
            }
        }
        if (entry.isDotted() && entry.size() == 1 && entry.items()[0].isString()) {
            std::u16string item = entry.items()[0].text();
            const auto& tail = entry.tail();
            // A character that isn't a valid scalar is left out, and the tag itself is kept
            // without a key.
            if (tail.isCharacter() && isValidScalar(tail.number())) {
                item += u"(";
                appendScalar(item, static_cast<char32_t>(tail.number()));
                item += u")";
            }
            lines.back().push_back(std::move(item));
        } else if (entry.isString()) {
            lines.back().push_back(entry.text());
        } else {
            return std::nullopt;
        }
    }
    std::u16string text;
    for (const auto& line : lines) {
        // Skipping empty lines means that repeated or trailing :newline entries leave no blank
        // lines.
        if (line.empty()) continue;
        if (!text.empty()) text += u"\n";
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i) text += u" ";
            text += line[i];
        }
    }
    return text;
}

std::optional<std::u16string>
EmacsImport::agendaFiles(std::u16string_view text, const std::map<std::u16string, fs::path>& chosenFolders,
                         bool keepingOriginals) {
    return agendaFiles(text, chosenFolders, keepingOriginals, OrgPaths::home());
}

// Rewrites a list of one path a line for the folders the user chose. Two lists grow side by side:
// rewritten holds what should be used now, kept also retains the entries as they were written.
// With "~/org" mapped to "/data/org", the entry "~/org/a.org" becomes "/data/org/a.org", and kept
// gets both.
std::optional<std::u16string>
EmacsImport::agendaFiles(std::u16string_view text, const std::map<std::u16string, fs::path>& chosenFolders,
                         bool keepingOriginals, std::u16string_view home) {
    struct Move {
        std::string from, to;
    };
    std::vector<Move> moves;
    for (const auto& [key, url] : chosenFolders) {
        std::string to = url.lexically_normal().string();
        while (to.size() > 1 && to.back() == '/')
            to.pop_back();
        moves.push_back({standardisedPath(OrgPaths::expandingTilde(key, home)), std::move(to)});
    }
    // Longest first, so that a folder inside another chosen folder wins.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const Move& a, const Move& b) { return a.from.size() > b.from.size(); });

    std::vector<std::u16string> rewritten, kept;
    std::u16string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find(u'\n');
        const std::u16string entry(rest.substr(0, end));
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (entry.empty()) continue;
        const std::u16string expanded = OrgPaths::expandingTilde(entry, home);
        // Relative entries can't be matched with a chosen folder, so they go into both lists as
        // they are.
        if (expanded.empty() || expanded.front() != u'/') {
            rewritten.push_back(entry);
            kept.push_back(entry);
            continue;
        }
        const std::string path = standardisedPath(expanded);
        // A match must end at a path separator: "/home/org" covers "/home/org/a.org" but not
        // "/home/organ".
        auto move = std::find_if(moves.begin(), moves.end(), [&](const Move& m) {
            return path == m.from ||
                   (path.size() > m.from.size() && path.compare(0, m.from.size(), m.from) == 0 &&
                    (path[m.from.size()] == '/' || m.from == "/"));
        });
        if (move != moves.end()) {
            const std::u16string mapped = utf8ToUtf16(move->to + path.substr(move->from.size()));
            rewritten.push_back(mapped);
            kept.push_back(entry);
            // Where the mapping changes nothing, the path isn't added a second time.
            if (mapped != utf8ToUtf16(path)) kept.push_back(mapped);
            continue;
        }
        std::error_code ec;
        // The error code overload keeps an unreadable path from throwing; such a path counts as
        // absent. An absent entry is missing from rewritten but stays in kept.
        if (fs::exists(fs::status(fs::path(path), ec))) rewritten.push_back(entry);
        kept.push_back(entry);
    }
    // Decided by rewritten even when the originals are wanted, so a list without one usable entry
    // gives nothing.
    if (rewritten.empty()) return std::nullopt;
    const auto& lines = keepingOriginals ? kept : rewritten;
    std::u16string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += u"\n";
        joined += lines[i];
    }
    return joined;
}

std::u16string EmacsImport::printedPrefix(const Sexp& value, std::size_t count) {
    // A grapheme rarely takes more than a handful of code units; the budget
    // leaves room for long ones without printing a huge value whole.
    const std::u16string printed = value.description(count * 16 + 64);
    // bounds[count] is taken as the end of the first count graphemes, so the cut doesn't split
    // one. With count + 1 boundaries or fewer there is nothing to cut.
    const auto bounds = graphemeBoundaries(printed);
    if (bounds.size() <= count + 1) return printed;
    return printed.substr(0, static_cast<std::size_t>(bounds[count]));
}

} // namespace quivane
