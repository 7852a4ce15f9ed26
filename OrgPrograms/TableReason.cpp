#include "OrgPrograms/TableReason.h"

#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgPrograms/ProgramLookup.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quivane::TableReason {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Localizable plain(const std::string& text) {
    return {text, {}, text};
}

Localizable prefixed(std::string_view prefix, const std::string& reason) {
    const std::string rest = reason.substr(prefix.size());
    return {std::string(prefix) + "%1", {rest}, reason};
}

// "A" + middle + "B" split at the first middle.
std::optional<Localizable> split(const std::string& reason, std::string_view head, std::string_view middle) {
    const std::string rest = reason.substr(head.size());
    const auto at = rest.find(middle);
    if (at == std::string::npos) return std::nullopt;
    return Localizable{std::string(head) + "%1" + std::string(middle) + "%2",
                       {rest.substr(0, at), rest.substr(at + middle.size())},
                       reason};
}

constexpr std::array<std::string_view, 34> fixedReasons{"arguments",
                                                        "calc precision",
                                                        "Calc constants",
                                                        "chained comparison",
                                                        "comparison with nan",
                                                        "complex result",
                                                        "condition",
                                                        "constants that refer to themselves",
                                                        "date arithmetic",
                                                        "date syntax",
                                                        "dates in calc blocks",
                                                        "daylight saving time",
                                                        "division by zero",
                                                        "duration size",
                                                        "empty vector",
                                                        "formula range",
                                                        "formula syntax",
                                                        "infinite result",
                                                        "integer size",
                                                        "logarithm domain",
                                                        "number",
                                                        "number size",
                                                        "numeric :prologue or :epilogue",
                                                        "range outside row",
                                                        "reference outside table",
                                                        "remote table name from a range",
                                                        "row out of range",
                                                        "symbolic arithmetic",
                                                        "symbolic mode",
                                                        "table position",
                                                        "variance of one value",
                                                        "vector argument",
                                                        "vector arithmetic",
                                                        "vector result"};

constexpr std::array<std::string_view, 6> tablePrefixes{"function ",    "variable ",      "number size ",
                                                        "format flag ", "stack command ", "value of :var "};

constexpr std::array<std::string_view, 17> lispPhrases{"a closure as a list",
                                                       "capitalize past ASCII",
                                                       "case folding past ASCII",
                                                       "cl-loop destructuring",
                                                       "cl-loop with collect and sum",
                                                       "cl-loop without for",
                                                       "float times",
                                                       "float-time of picoseconds",
                                                       "org-time-string-to-absolute with a day",
                                                       "random with a seed",
                                                       "regexp classes on text past ASCII",
                                                       "replace-match case past ASCII",
                                                       "replace-match in a buffer",
                                                       "replace-regexp-in-string from the end",
                                                       "seq-uniq with a test",
                                                       "sort on a string",
                                                       "the data of this error"};

constexpr std::array<std::string_view, 14> lispPrefixes{"function ",
                                                        "time value ",
                                                        "date number ",
                                                        "date-to-time of ",
                                                        "date ",
                                                        "time string ",
                                                        "format-time-string zone ",
                                                        "format-time-string ",
                                                        "cl-loop ",
                                                        "condition-case on ",
                                                        "pcase pattern ",
                                                        "variable ",
                                                        "let-alist ",
                                                        "string-width of "};

constexpr std::array<std::string_view, 4> lispSuffixes{" on a place", " on a closure",
                                                       " on a list another value shares", " in a buffer"};

} // namespace

bool fixed(const std::string& reason) {
    return std::find(fixedReasons.begin(), fixedReasons.end(), reason) != fixedReasons.end();
}

std::optional<Localizable> lisp(const std::string& rest) {
    if (rest == "integer size") return plain(rest);
    if (std::find(lispPhrases.begin(), lispPhrases.end(), rest) != lispPhrases.end()) return plain(rest);
    for (auto prefix : lispPrefixes)
        if (startsWith(rest, prefix)) return prefixed(prefix, rest);
    if (startsWith(rest, "regexp "))
        if (auto parts = split(rest, "regexp ", " in ")) return parts;
    if (startsWith(rest, "value< on "))
        if (auto parts = split(rest, "value< on ", " and ")) return parts;
    for (auto suffix : lispSuffixes)
        if (endsWith(rest, suffix))
            return Localizable{
                "%1" + std::string(suffix), {rest.substr(0, rest.size() - suffix.size())}, rest};
    if (auto parts = split(rest, "", " with ")) return parts;
    return std::nullopt;
}

std::optional<Localizable> translated(const std::string& reason) {
    if (startsWith(reason, "Lisp ")) {
        auto inner = lisp(reason.substr(5));
        if (!inner) return std::nullopt;
        return Localizable{"Lisp %1", {inner->text}, "Lisp " + inner->text};
    }
    if (fixed(reason)) return plain(reason);
    for (auto prefix : tablePrefixes)
        if (startsWith(reason, prefix)) return prefixed(prefix, reason);
    return std::nullopt;
}

std::string localized(const std::string& reason) {
    auto found = translated(reason);
    return found ? found->text : reason;
}

std::string calcRefusal(const std::string& reason) {
    return "This calc block can't be calculated here: " + localized(reason) + ".";
}

BabelOutput calcBlock(const BabelJob& job) {
    try {
        return Babel::evaluateCalc(job);
    } catch (const Calc::Unsupported& unsupported) {
        throw BabelRunner::Failure(calcRefusal(unsupported.reason()));
    }
}

} // namespace quivane::TableReason
