/*
 * Evaluates a Lisp form for a block, either as a script for Emacs or with the built-in
 * interpreter. Both routes describe the value in the same JSON object: printed without and with
 * quoting, whether it is a string, and as table rows. An empty answer from the built-in route
 * means it can't handle the form, while a Failure means the Lisp itself signalled an error.
 */
#include "OrgCore/Babel/BabelLisp.h"

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/ElispSyntax.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/CalendarContext.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace quivane::Babel {

namespace {

// nil counts as a list too, as it is the empty list in Lisp.
bool properList(const Sexp& value) { return value.isList() || value.isNilSymbol(); }

// The value as table rows: a list of atoms and proper lists, else null.
nlohmann::json rows(const Sexp& value) {
    if (!value.isList() || value.isEmptyList()) return nullptr;
    const auto items = value.items();
    for (const auto& item : items)
        if (item.isDotted()) return nullptr;
    // When each item is a list or hline, each becomes a row: ((1 2) hline (3 4)) gives ["1","2"],
    // "hline", ["3","4"]. One other atom makes the whole list a single row, so (a (b c)) gives one
    // row with the cells "a" and "(b c)".
    bool allRows = true;
    for (const auto& item : items)
        if (!(item.isSymbolNamed(u"hline") || properList(item))) allRows = false;
    auto printedCell = [](const Sexp& cell) { return utf16ToUtf8(Elisp::printed(cell, false)); };
    nlohmann::json result = nlohmann::json::array();
    if (allRows) {
        for (const auto& item : items) {
            if (item.isSymbolNamed(u"hline")) {
                result.push_back("hline");
                continue;
            }
            nlohmann::json row = nlohmann::json::array();
            if (item.isList())
                for (const auto& cell : item.items()) row.push_back(printedCell(cell));
            result.push_back(row);
        }
        return result;
    }
    nlohmann::json row = nlohmann::json::array();
    for (const auto& item : items) row.push_back(printedCell(item));
    result.push_back(row);
    return result;
}

} // namespace

// The form is pasted in as text and evaluated first, so whatever it prints comes before the JSON.
// The print limits are bound to nil after it, so long or deep values are written in full. The row
// rules must stay the same as in rows above.
std::u16string emacsScript(std::u16string_view form) {
    return u";;; -*- lexical-binding: t -*-\n(require 'cl-lib)\n(require 'json)\n"
           u"(let* ((result " +
           std::u16string(form) +
           u")\n       (print-level nil)\n       (print-length nil)\n"
           u"       (cell (lambda (x) (if (stringp x) x (format \"%s\" x))))\n"
           u"       (tabulable (and (proper-list-p result)\n"
           u"                       (cl-every (lambda (e) (or (atom e) (proper-list-p e))) result)))\n"
           u"       (rows (when (and tabulable result)\n"
           u"               (if (cl-every (lambda (e) (or (eq e 'hline) (listp e))) result)\n"
           u"                   (mapcar (lambda (e) (if (eq e 'hline) \"hline\" (apply #'vector (mapcar cell e))))\n"
           u"                           result)\n"
           u"                 (list (apply #'vector (mapcar cell result)))))))\n"
           u"  (princ (json-encode\n"
           u"          (list (cons 's (format \"%s\" result))\n"
           u"                (cons 'S (format \"%S\" result))\n"
           u"                (cons 'string (if (stringp result) t :json-false))\n"
           u"                (cons 'rows (if rows (apply #'vector rows) :json-null))))))\n";
}

std::optional<BabelOutput> evaluateNatively(const BabelJob& job) {
    if (!job.lispForm) return std::nullopt;
    Sexp form;
    try {
        // Only the first form is read, and text that can't be read gives nothing, not a Failure.
        form = LispReader::readFirst(*job.lispForm).first;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Elisp elisp;
    // Matches the lexical-binding line at the top of the Emacs script, so closures behave alike on
    // both routes.
    elisp.lexical = true;
    elisp.syntax = ElispSyntax::emacsLisp();
    elisp.regexes.clear();
    const auto calendar = CalendarContext::systemZone();
    elisp.standardTime(
        [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); },
        calendar);
    Sexp result;
    try {
        result = elisp.eval(form);
    } catch (const Elisp::Unsupported&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        throw Failure(utf8ToUtf16(error.what()));
    }
    // A result with a closure anywhere in it is turned down, not printed.
    if (Elisp::containsClosure(result)) return std::nullopt;
    nlohmann::json object;
    object["s"] = utf16ToUtf8(Elisp::printed(result, false));
    object["S"] = utf16ToUtf8(Elisp::printed(result, true));
    object["string"] = result.isString();
    object["rows"] = rows(result);
    std::string json;
    try {
        // The strict handler throws on text that isn't valid UTF-8, and the result is then given
        // up as a whole instead of being altered.
        json = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    BabelOutput output;
    // The same order as in the script: the form's own output first, the JSON last.
    output.stdoutText = elisp.standardOutput() + utf8ToUtf16(json);
    output.stderrText = elisp.messages;
    return output;
}

} // namespace quivane::Babel
