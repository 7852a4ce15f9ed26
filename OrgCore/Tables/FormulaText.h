#pragma once

// The small text scanners and checks that the parts of the formula engine
// share: field texts, the reference patterns ("@2$3", "$-1"), bounded integer
// reading and the Lisp reading of numbers. For the formula engine's own
// sources only.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane::Tables::formula_text {

using UserError = EmacsBuffer::UserError;

inline std::u16string num(std::int64_t value) { return decimalText(value); }

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isNameChar(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'_'; }

// Spaces, tabs and the other space separators (not line breaks).
inline bool isHorizontalSpace(char16_t c) {
    if (c == u' ' || c == u'\t') return true;
    if (c < 0x80) return false;
    return isWhiteSpaceScalar(c) && !isLineBreakScalar(c) && c != 0x85;
}

inline std::u16string_view trimHorizontal(std::u16string_view text) {
    size_t a = 0;
    size_t b = text.size();
    while (a < b && isHorizontalSpace(text[a])) ++a;
    while (b > a && isHorizontalSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

inline bool isBlankText(std::u16string_view text) {
    for (char16_t c : text)
        if (!(isHorizontalSpace(c) || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C)) return false;
    return true;
}

inline bool isName(std::u16string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    return std::all_of(text.begin(), text.end(), isNameChar);
}

[[noreturn]] inline void unsupported(const std::string& reason) { throw Calc::Unsupported(reason); }

inline std::u16string lispPrinted(const Sexp& value) { return Elisp::printed(value, false); }

// The Lisp reading of a field as a number, printed.
inline std::u16string numberText(std::u16string_view text) {
    return lispPrinted(Elisp::stringToNumber(text));
}

inline double lispNumber(std::u16string_view text) {
    const Sexp value = Elisp::stringToNumber(text);
    return value.isFloat() ? value.real() : static_cast<double>(value.number());
}

// One match of the reference pattern
// "@([-+]?I*[-+]?[0-9]*)(\$[-+]?[0-9]+)?(\.\.@?([-+]?I*[-+]?[0-9]*)(\$[-+]?[0-9]+)?)?"
// starting at an "@".
struct RefMatch {
    size_t start = 0, end = 0;
    std::u16string row1;
    std::optional<std::u16string> col1;
    bool range = false;
    std::u16string row2;
    std::optional<std::u16string> col2;
};

inline size_t scanRowPart(std::u16string_view s, size_t i) {
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    while (i < s.size() && s[i] == u'I') ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

// "\$[-+]?[0-9]+" at i; the end, or nothing.
inline std::optional<size_t> scanColumnPart(std::u16string_view s, size_t i) {
    if (i >= s.size() || s[i] != u'$') return std::nullopt;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) ++j;
    const size_t digits = j;
    while (j < s.size() && isDigit(s[j])) ++j;
    if (j == digits) return std::nullopt;
    return j;
}

inline RefMatch matchRefAt(std::u16string_view s, size_t at) {
    RefMatch m;
    m.start = at;
    size_t i = at + 1;
    size_t e = scanRowPart(s, i);
    m.row1 = std::u16string(s.substr(i, e - i));
    i = e;
    if (auto c = scanColumnPart(s, i)) {
        m.col1 = std::u16string(s.substr(i, *c - i));
        i = *c;
    }
    if (i + 1 < s.size() && s[i] == u'.' && s[i + 1] == u'.') {
        m.range = true;
        i += 2;
        if (i < s.size() && s[i] == u'@') ++i;
        e = scanRowPart(s, i);
        m.row2 = std::u16string(s.substr(i, e - i));
        i = e;
        if (auto c = scanColumnPart(s, i)) {
            m.col2 = std::u16string(s.substr(i, *c - i));
            i = *c;
        }
    }
    m.end = i;
    return m;
}

inline std::optional<RefMatch> findRef(std::u16string_view s, size_t from = 0) {
    const size_t at = s.find(u'@', from);
    if (at == std::u16string_view::npos) return std::nullopt;
    return matchRefAt(s, at);
}

// "\$(([-+])?[0-9]+)" at i: the signed flag, the number text and the end.
struct ColumnRef {
    size_t start = 0, end = 0;
    bool sign = false;
    std::u16string number;
};
inline std::optional<ColumnRef> columnRefAt(std::u16string_view s, size_t i) {
    auto end = scanColumnPart(s, i);
    if (!end) return std::nullopt;
    ColumnRef r;
    r.start = i;
    r.end = *end;
    r.sign = s[i + 1] == u'-' || s[i + 1] == u'+';
    r.number = std::u16string(s.substr(i + 1, *end - i - 1));
    return r;
}

// Reads a signed or unsigned decimal text as Swift's Int does: one optional
// sign, digits only, no overflow.
inline std::optional<std::int64_t> readInt(std::u16string_view text) {
    if (!text.empty() && text[0] == u'+') {
        if (text.size() > 1 && (text[1] == u'+' || text[1] == u'-')) return std::nullopt;
        text.remove_prefix(1);
    }
    return parseInt64(text);
}

// Adds `delta` to a walked line or column, refusing what leaves the 64-bit range.
inline std::int64_t addChecked(std::int64_t a, std::int64_t b) {
    return checkedAdd(a, b, [] { return Calc::Unsupported("number size"); });
}

inline std::u16string replaceAllRegex(const Regex& pattern, std::u16string_view text,
                                      std::u16string_view replacement) {
    return pattern.replaceAll(text, replacement);
}

inline void checkLength(const std::u16string& formula) {
    if (formula.size() > maxExpandedFormula)
        throw UserError(u"The formula grows beyond 1,000,000 characters when its references are filled in");
}

inline std::int64_t columnOf(const std::optional<std::u16string>& part, std::int64_t col) {
    if (!part) return col;
    const std::u16string_view rest = std::u16string_view(*part).substr(1);
    auto n = readInt(rest);
    if (!n || *n == 0) return col;
    if (rest[0] == u'-' || rest[0] == u'+') return addChecked(col, *n);
    return *n;
}

inline bool whiteOnly(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return isHorizontalSpace(c) || c == u'\n'; });
}

} // namespace quivane::Tables::formula_text
