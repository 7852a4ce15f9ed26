/*
 * Runs calc blocks on a stack, either in process or through a script for Emacs. calcJob prepares
 * both ways at once: a CalcBlock with trimmed lines and converted variables, and the script from
 * calcScript. evaluateCalc passes the CalcBlock to calc, which works through the lines and prints
 * the top of the stack as JSON in the same shape the script prints. Calc::Unsupported means that
 * this evaluator doesn't cover the block, while Failure reports an error in the block itself, so
 * the two must not be mixed up.
 */
#include "OrgCore/Babel/BabelCalc.h"

#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcFormat.h"
#include "OrgCore/Compute/CalcParser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

namespace quivane::Babel {

namespace {

// Being noreturn, it lets calcValue end a switch case or the whole function without a return.
[[noreturn]] void refuse(const std::string& reason) { throw Calc::Unsupported(reason); }

// Looks into nested vectors as well, so a date inside a matrix is found.
bool containsDate(const Calc::Value& value) {
    if (value.isDate()) return true;
    if (value.isVector())
        for (const auto& element : value.elements())
            if (containsDate(element)) return true;
    return false;
}

// A decimal whole number within 64 bits: an optional sign and digits.
std::optional<std::int64_t> wholeNumber(const Cell& cell) {
    if (cell.kind != Cell::Kind::number) return std::nullopt;
    std::string text = utf16ToUtf8(cell.value);
    // Skips one sign. A text that is empty or just a sign has no digits left and is refused by the
    // next line, which also makes reading text[0] further down valid.
    std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (digits == text.size()) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // std::from_chars takes a minus sign but no plus sign.
    if (text[0] == '+') text.erase(0, 1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Catches overflow: 9223372036854775808 is one above the largest 64-bit value and gives
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The calculator's settings for one evaluation, restored on every way out.
struct Ambient {
    Calc::BindPrecision precision{calcModes().precision};
    Calc::BindFractions fractions{calcModes().preferFractions};
    Calc::BindSymbolicMode symbolic{calcModes().symbolic};
};

// Called before an Ambient is made. The fixed 12 digits of calcModes pass; the test matters if
// that setting is changed.
void checkPrecision() {
    if (calcModes().precision < 3 || calcModes().precision > 18) refuse("calc precision");
}

// A stack entry: a value stack commands can use, or a formula's printed result.
struct Printed {
    std::u16string text;
    // True when the formula could be evaluated without the block's variables but gave something
    // other than a number, such as a vector. False when that evaluation wasn't supported and the
    // values had to be put in first.
    bool known = false;
};
using Entry = std::variant<Calc::Value, Printed>;

// Takes the top entry off before looking at its kind. A printed entry ends the run: as a Failure
// if it was known, otherwise as Unsupported. The value returned can still be a vector, since a
// line with just a variable's name pushes its value whole.
Calc::Value popNumber(std::vector<Entry>& stack) {
    if (stack.empty()) throw Failure(u"Too few elements on stack");
    Entry entry = std::move(stack.back());
    stack.pop_back();
    if (auto printed = std::get_if<Printed>(&entry)) {
        if (printed->known) throw Failure(u"Invalid data object encountered");
        refuse("symbolic arithmetic");
    }
    return std::get<Calc::Value>(std::move(entry));
}

std::u16string lispString(std::u16string_view text) { return quotedString(text); }

} // namespace

// The one set of modes for converting variables, evaluating and printing, so the three agree. They
// match Calc's own defaults: 12 digits, plain float format, degrees, and floats rather than
// fractions.
const Calc::Modes& calcModes() {
    static const Calc::Modes modes = [] {
        Calc::Modes m;
        m.precision = 12;
        m.format = Calc::FloatFormat::floating(0);
        m.degrees = true;
        m.preferFractions = false;
        m.symbolic = false;
        // Leaves the evaluator without a current time.
        m.now.reset();
        return m;
    }();
    return modes;
}

// Hands the value back unchanged, so it can be wrapped around any evaluation whose result must not
// hold a date.
Calc::Value checked(const Calc::Value& value) {
    if (containsDate(value)) refuse("dates in calc blocks");
    return value;
}

// Returns a changed copy and leaves the given tree alone. Each value goes in as one finished node,
// so precedence holds: with x as -2, x^2 becomes (-2)^2, not -(2^2). Names without a value stay
// variables.
Calc::Node substituting(const Calc::Node& node, const std::map<std::u16string, Calc::Value>& values) {
    using Kind = Calc::Node::Kind;
    if (node.kind == Kind::variable) {
        auto found = values.find(node.name);
        return found != values.end() ? Calc::Node::number(found->second) : node;
    }
    if (node.kind == Kind::number) return node;
    Calc::Node copy = node;
    for (auto& argument : copy.args) argument = substituting(argument, values);
    return copy;
}

// Converts what can be carried over exactly and refuses the rest: texts, rule lines, empty rows,
// and cells that aren't whole 64-bit numbers. The name is checked first, since one that is also a
// constant or reserved word would be ambiguous in a formula.
Calc::Value calcValue(const VarValue& value, const std::u16string& name) {
    const std::string construct = "value of :var " + utf16ToUtf8(name);
    static const Regex plainName(u"^[A-Za-z][A-Za-z0-9]*$");
    if (!plainName.matchesWhole(name) || Calc::constants().count(name) || Calc::reserved().count(name))
        refuse(construct);
    switch (value.kind) {
    case VarValue::Kind::scalar: refuse(construct);
    case VarValue::Kind::number: {
        checkPrecision();
        Ambient ambient;
        std::u16string text = value.text;
        // Drops the plus sign of an exponent before parsing, so 1e+20 is read as 1e20.
        for (auto at = text.find(u"e+"); at != std::u16string::npos; at = text.find(u"e+", at)) text.erase(at + 1, 1);
        const Calc::Node node = Calc::Parser::parse(text);
        return Calc::Evaluator{calcModes()}.eval(node);
    }
    case VarValue::Kind::table: {
        if (value.rows.empty()) refuse(construct);
        std::vector<Calc::Value> rows;
        for (const auto& row : value.rows) {
            if (!row || row->empty()) refuse(construct);
            std::vector<Calc::Value> cells;
            for (const auto& cell : *row) {
                auto n = wholeNumber(cell);
                if (!n) refuse(construct);
                cells.push_back(Calc::Value::ofInt(*n));
            }
            rows.push_back(Calc::Value::ofVector(std::move(cells)));
        }
        // A table with one row becomes a flat vector: the row 1, 2 gives [1, 2], while two rows
        // give a vector of vectors.
        return rows.size() == 1 ? rows.front() : Calc::Value::ofVector(std::move(rows));
    }
    case VarValue::Kind::list: {
        // Lists with fewer than two items are left to the other way of running the block.
        if (value.items.size() < 2) refuse(construct);
        std::vector<Calc::Value> items;
        for (const auto& item : value.items) {
            auto n = wholeNumber(item);
            if (!n) refuse(construct);
            items.push_back(Calc::Value::ofInt(*n));
        }
        return Calc::Value::ofVector(std::move(items));
    }
    }
    refuse(construct);
}

// Builds an Emacs Lisp program that calls org-babel-execute:calc with the body and the arguments
// as a quoted list. It prints an object with "rows" for a list result and "value" for any other,
// with each cell as a string. An error is written as a message and ends Emacs with status 1.
std::u16string calcScript(const std::u16string& body, const Variables& vars, const Params& params,
                          const BabelJob::Finish& finish) {
    std::vector<std::u16string> entries;
    for (const auto& [name, value] : vars) entries.push_back(u"(:var . (" + name + u" . " + lispLiteral(value) + u"))");
    for (const std::u16string key : {u":prologue", u":epilogue"}) {
        const auto* v = params.get(key);
        if (!v) continue;
        // An unquoted number is passed as a Lisp number and anything else as a string. calcJob
        // tests for the same case to keep it away from the evaluator here.
        const bool bare = !params.quoted.count(key) && number(*v).has_value();
        entries.push_back(u"(" + key + u" . " + (bare ? *v : lispString(*v)) + u")");
    }
    std::vector<std::u16string> words;
    for (const auto& word : finish.params) words.push_back(lispString(word));
    entries.push_back(u"(:result-params . (" + join(words, u" ") + u"))");
    const std::vector<std::u16string> lines{
        u";;; -*- lexical-binding: t -*-",
        u"(require 'ob-calc)",
        u"(require 'json)",
        u"(condition-case err",
        u"    (let* ((inhibit-message t)",
        u"           (result (org-babel-execute:calc " + lispString(body) + u" '(" + join(entries, u" ") + u"))))",
        u"      (princ (json-encode",
        u"              (if (listp result)",
        u"                  `((rows . ,(vconcat (mapcar (lambda (row) (vconcat (mapcar (lambda (c) (format \"%s\" c)) "
        u"row))) result))))",
        u"                `((value . ,(format \"%s\" result)))))))",
        u"  (error (let ((inhibit-message nil)) (message \"%s\" (error-message-string err)))",
        u"         (kill-emacs 1)))",
    };
    return join(lines, u"\n");
}

BabelJob calcJob(const std::u16string& body, const Variables& vars, const Params& params, BabelJob job) {
    // The names go into the Emacs script as symbols, so only plain ones are taken.
    static const Regex symbolName(u"^[A-Za-z][A-Za-z0-9]*$");
    // Checked before any script text is built, because calcScript writes the names in without
    // quoting.
    for (const auto& [name, value] : vars)
        if (!symbolName.matchesWhole(name))
            throw Failure(u":var " + name + u" isn't a variable name calc can take; nothing was run.");
    std::u16string text;
    if (const auto* prologue = params.get(u":prologue")) text += *prologue + u"\n";
    text += body + u"\n";
    if (const auto* epilogue = params.get(u":epilogue")) text += *epilogue + u"\n";

    CalcBlock block;
    std::u16string piece;
    // A carriage return ends a line too, so a CRLF pair leaves an extra empty line, which calc
    // skips.
    for (char16_t c : text) {
        if (c == u'\n' || c == u'\r') {
            block.lines.push_back(trimWhite(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    block.lines.push_back(trimWhite(piece));

    for (const std::u16string key : {u":prologue", u":epilogue"}) {
        const auto* v = params.get(key);
        // calcScript hands such a value to Emacs as a number, not as text to put before or after
        // the body, so it can't be treated as a line here.
        if (v && !params.quoted.count(key) && number(*v)) {
            block.refusal = u"numeric :prologue or :epilogue";
            break;
        }
    }
    if (!block.refusal) {
        try {
            for (const auto& [name, value] : vars) block.vars.push_back({name, calcValue(value, name)});
        } catch (const Calc::Unsupported& unsupported) {
            // The refusal is stored, not thrown, so the job still gets its Emacs script. The
            // variables converted so far are dropped with it, which leaves no half-filled list.
            block.refusal = utf8ToUtf16(unsupported.reason());
            block.vars.clear();
        }
    }
    block.scalar = resultCondScalar(job.finish.params);

    job.language = u"calc";
    job.runner = BabelJob::Emacs{};
    job.finish.kind = BabelJob::Finish::Calc{};
    job.input = calcScript(body, vars, params, job.finish);
    job.calc = std::move(block);
    return job;
}

// Throws the refusal stored by calcJob before any line is run.
BabelOutput evaluateCalc(const BabelJob& job) {
    if (!job.calc) throw Failure(u"Not a calc block.");
    if (job.calc->refusal) throw Calc::Unsupported(utf16ToUtf8(*job.calc->refusal));
    try {
        return calc(*job.calc);
    } catch (const Calc::Failure& failure) {
        // Words a parse or evaluation error as Emacs does when it gets a position and a message in
        // place of a string. Position 3 with the reason "Syntax error" ends in (3 "Syntax error").
        throw Failure(u"Wrong type argument: stringp, (" + u16(std::to_string(failure.position())) + u" \"" +
                      utf8ToUtf16(failure.reason()) + u"\")");
    }
}

// Lines fall into three kinds: a variable's name pushes its value, a line starting with an
// apostrophe is a stack command, and the rest are formulas. The settings in Ambient have to stay
// bound until the result is printed.
BabelOutput calc(const CalcBlock& block) {
    checkPrecision();
    Ambient ambient;
    const Calc::Evaluator evaluator{calcModes()};
    const Calc::FloatFormat& format = calcModes().format;
    std::set<std::u16string> names;
    std::map<std::u16string, Calc::Value> values;
    for (const auto& variable : block.vars) {
        names.insert(variable.name);
        // If a name is given twice, the later value counts.
        values.insert_or_assign(variable.name, variable.value);
    }
    auto namesAny = [&](const Calc::Node& node) {
        for (const auto& name : node.variables())
            if (names.count(name)) return true;
        return false;
    };

    std::vector<Entry> stack;
    for (const auto& line : block.lines) {
        if (line.empty()) continue;
        if (auto found = values.find(line); found != values.end()) {
            stack.emplace_back(found->second);
            continue;
        }
        if (line.front() != u'\'') {
            const Calc::Node node = Calc::Parser::parse(line);
            for (const auto& name : node.variables())
                if (Calc::constants().count(name)) refuse("Calc constants");
            // The formula is tried without the variables first. A number, such as 3 from 1+2, is
            // pushed as a value that later commands can use. Anything else is evaluated again with
            // the variables put in and pushed as printed text, which popNumber won't take: with x
            // as 3, x+1 that way leaves the text 4.
            bool known = true;
            try {
                const Calc::Value v = checked(evaluator.eval(node));
                if (v.isNumber()) {
                    stack.emplace_back(v);
                    continue;
                }
            } catch (const Calc::Unsupported&) {
                // If the formula names none of the block's variables, putting them in can't help,
                // so the refusal goes on to the caller.
                if (!namesAny(node)) throw;
                known = false;
            }
            const Calc::Value substituted = checked(evaluator.eval(substituting(node, values)));
            std::u16string printed = Calc::format(substituted, format);
            std::erase(printed, u'\'');
            stack.emplace_back(Printed{std::move(printed), known});
            continue;
        }
        const std::u16string key = line.substr(1);
        Calc::Node formula;
        if (key.size() == 1 && std::u16string_view(u"+-*/^%\\").find(key[0]) != std::u16string_view::npos) {
            // Tested before either operand is taken off, so one entry alone gives this message
            // whatever its kind.
            if (stack.size() < 2) throw Failure(u"Too few elements on stack");
            // The right operand was pushed last and comes off first: 10, then 4, then '- gives 6.
            const Calc::Value right = popNumber(stack);
            const Calc::Value left = popNumber(stack);
            formula = Calc::Node::binary(key[0], Calc::Node::number(left), Calc::Node::number(right));
        } else if (key == u"n") {
            formula = Calc::Node::unary(u'-', Calc::Node::number(popNumber(stack)));
        } else if (key == u"&") {
            // The reciprocal: 4 becomes 0.25, since the modes prefer floats to fractions.
            formula = Calc::Node::binary(u'/', Calc::Node::number(Calc::Value::ofInt(1)),
                                         Calc::Node::number(popNumber(stack)));
        } else if (key == u"Q") {
            formula = Calc::Node::call(u"sqrt", {Calc::Node::number(popNumber(stack))});
        } else if (key == u"A") {
            formula = Calc::Node::call(u"abs", {Calc::Node::number(popNumber(stack))});
        } else {
            refuse("stack command '" + utf16ToUtf8(key));
        }
        stack.emplace_back(checked(evaluator.eval(formula)));
    }
    // Happens when the block holds nothing but blank lines.
    if (stack.empty()) throw Failure(u"Too few elements on stack");

    Calc::Value result;
    if (auto v = std::get_if<Calc::Value>(&stack.back()))
        result = *v;
    else
        result = checked(evaluator.eval(Calc::Parser::parse(std::get<Printed>(stack.back()).text)));

    nlohmann::json object = nlohmann::json::object();
    if (result.isVector() && !block.scalar) {
        const auto& elements = result.elements();
        // A matrix needs elements that are all vectors of one width above zero. [[1, 2], [3, 4]]
        // gives two rows, [1, 2, 3] gives one row of three cells, and [[1, 2], [3]] gives one row
        // whose two cells are printed vectors.
        bool matrix = !elements.empty();
        std::size_t width = 0;
        for (std::size_t i = 0; matrix && i < elements.size(); ++i) {
            if (!elements[i].isVector()) {
                matrix = false;
                break;
            }
            if (i == 0) width = elements[i].elements().size();
            if (elements[i].elements().size() != width || width == 0) matrix = false;
        }
        std::vector<std::vector<Calc::Value>> rows;
        if (matrix)
            for (const auto& row : elements) rows.push_back(row.elements());
        else
            rows.push_back(elements);
        nlohmann::json out = nlohmann::json::array();
        for (const auto& row : rows) {
            // An empty vector isn't a matrix and arrives here as one row without cells.
            if (row.empty()) refuse("empty vector");
            nlohmann::json cells = nlohmann::json::array();
            for (const auto& cell : row) cells.push_back(utf16ToUtf8(Calc::format(cell, format)));
            out.push_back(std::move(cells));
        }
        object["rows"] = std::move(out);
    } else {
        // Also taken for a vector when the block asks for a scalar result, which prints the whole
        // vector as one text.
        object["value"] = utf16ToUtf8(Calc::format(result, format));
    }
    BabelOutput output;
    // Filled in as if the Emacs script had printed it and ended normally, so both ways of running
    // give output of one form.
    output.stdoutText = utf8ToUtf16(object.dump());
    output.status = 0;
    return output;
}

} // namespace quivane::Babel
