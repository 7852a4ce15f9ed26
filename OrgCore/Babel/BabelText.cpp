/*
 * Cuts text into trimmed pieces, words and lines, and decides which texts count as numbers and how
 * those are spelled. It works on UTF-16 code units and keeps no state between calls apart from two
 * patterns built once. A cell goes through trimWhite to look for quotes and then through number,
 * which hands a text with a fraction or exponent on to emacsFloat, so that 1.50 and 1.5 come out
 * alike.
 */
#include "OrgCore/Babel/BabelText.h"

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

#include <charconv>
#include <cmath>

namespace quivane::Babel {

std::u16string trimWhite(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isWhiteSpaceScalar(text[start])) ++start;
    while (end > start && isWhiteSpaceScalar(text[end - 1])) --end;
    return std::u16string(text.substr(start, end - start));
}

std::vector<std::u16string> splitWhite(std::u16string_view text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : text) {
        if (isWhiteSpaceScalar(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no promised contents, so it is cleared before the next word
            // starts.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::vector<std::u16string> splitLines(std::u16string_view text) {
    // There is at least one piece in the answer: empty text gives one empty line, and a text
    // ending in a line feed gives an empty last line.
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::u16string join(const std::vector<std::u16string>& pieces, std::u16string_view separator) {
    std::u16string out;
    std::size_t size = 0;
    for (const auto& piece : pieces)
        size += piece.size() + separator.size();
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

std::u16string emacsFloat(double value) {
    char buffer[64];
    std::to_chars_result result;
    const double magnitude = std::fabs(value);
    // 3 gives 3.0 here, while 1e16 falls to the scientific form as 1e+16 and 0.25 to the last one
    // as 0.25.
    if (std::isfinite(value) && std::trunc(value) == value && magnitude < 1e16)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    else if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16))
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Texts with an e or n, such as 1e+16, inf and nan, must not get a decimal part.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return utf8ToUtf16(text);
}

std::optional<std::u16string> number(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    const std::u16string_view t = text.substr(start, end - start);
    if (t.empty()) return std::nullopt;
    for (char16_t c : t)
        if (!((c >= u'0' && c <= u'9') || c == u'e' || c == u'.' || c == u'+' || c == u'-')) return std::nullopt;
    static const Regex integer(u"^[-+]?[0-9]+\\.?$");
    static const Regex floating(
        u"^[-+]?([0-9]+\\.[0-9]+|[0-9]*\\.[0-9]+|[0-9]+(\\.[0-9]*)?e[-+]?[0-9]+|[0-9]*\\.[0-9]+e[-+]?[0-9]+)$");
    if (integer.matchesWhole(t)) {
        // Integers stay digit text and are never converted, so a long one can't overflow: -007.
        // becomes -7, and both +0 and -0 become 0.
        std::u16string digits(t);
        if (digits.back() == u'.') digits.pop_back();
        const bool negative = digits.front() == u'-';
        if (digits.front() == u'-' || digits.front() == u'+') digits.erase(0, 1);
        const auto first = digits.find_first_not_of(u'0');
        if (first == std::u16string::npos) return u"0";
        return (negative ? u"-" : u"") + digits.substr(first);
    }
    if (!floating.matchesWhole(t)) return std::nullopt;
    std::string ascii = utf16ToUtf8(t);
    // from_chars accepts a leading minus but not a plus.
    if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A value outside the range of double, such as 1e999, sets ec and so counts as no number.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return std::nullopt;
    return emacsFloat(value);
}

Cell cell(std::u16string_view text) {
    std::u16string value(text);
    const std::u16string trimmed = trimWhite(text);
    // A bare pair of quotes is left as it is. Quotes don't keep a number as text: "12" loses them
    // and then becomes the number 12.
    if (trimmed.size() > 2 && trimmed.front() == u'"' && trimmed.back() == u'"')
        value = trimmed.substr(1, trimmed.size() - 2);
    if (auto n = number(value)) return Cell::number(*n);
    return Cell::text(value);
}

} // namespace quivane::Babel
