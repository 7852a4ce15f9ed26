/*
 * Gives the agenda code its basic text operations on UTF-16: escaping, trimming, strict number
 * parsing, and counting or cutting by grapheme cluster. The functions keep no state. Those that
 * return a view point into the caller's text, which must outlive the result. Where ASCII input
 * allows it, the counting and upper-case helpers take a short path that avoids the full Unicode
 * work.
 */
#include "OrgCore/Agenda/AgendaText.h"

#include <algorithm>
#include <limits>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::AgendaText {

// "a.b" becomes "a\.b". A hyphen is not escaped, so the result is meant for use outside a
// bracketed character class.
std::u16string escaped(std::u16string_view text) {
    static constexpr std::u16string_view meta = u"\\^$.|?*+()[]{}";
    std::u16string out;
    out.reserve(text.size() + 8);
    for (const char16_t c : text) {
        if (meta.find(c) != std::u16string_view::npos) out += u'\\';
        out += c;
    }
    return out;
}

std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

std::u16string_view trimWhite(std::u16string_view text) {
    auto white = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> integer(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // A negative number may reach one further than a positive one, 9223372036854775808 against
    // 9223372036854775807.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const std::uint64_t digit = c - u'0';
        // Tests before multiplying, so value never overflows. With value 922337203685477580 and
        // the positive limit, the digit 7 still passes, while 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The magnitude of the minimum has no positive int64 counterpart to negate, so it is returned
    // directly.
    if (negative) return value == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(value);
    return std::int64_t(value);
}

std::vector<std::u16string> longestFirst(std::vector<std::u16string> keywords) {
    std::stable_sort(keywords.begin(), keywords.end(), [](const auto& a, const auto& b) {
        return characters(a) > characters(b);
    });
    return keywords;
}

std::int64_t characters(std::u16string_view text) {
    // A carriage return rules out the short path because CR LF is a single cluster; in other ASCII
    // text each unit is one character.
    bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80 && c != u'\r'; });
    return ascii ? static_cast<std::int64_t>(text.size()) : graphemeCount(text);
}

std::u16string_view prefixCharacters(std::u16string_view text, std::int64_t n) {
    if (n <= 0) return text.substr(0, 0);
    // "abc" has the boundaries 0, 1, 2 and 3, so n = 2 cuts at offset 2, and n = 4 gives the whole
    // text.
    const auto bounds = graphemeBoundaries(text);
    // bounds holds every boundary, the start included.
    if (static_cast<std::int64_t>(bounds.size()) <= n) return text;
    return text.substr(0, static_cast<size_t>(bounds[static_cast<size_t>(n)]));
}

std::u16string number(std::int64_t value) { return u16(std::to_string(value)); }

bool upperIs(std::u16string_view text, std::u16string_view upper) {
    bool ascii = true;
    for (const char16_t u : text)
        ascii = ascii && u < 0x80;
    // This comes before the length test because a full upper-case mapping can change the length,
    // as when "ß" becomes "SS".
    if (!ascii) return toUpperFull(text) == upper;
    if (text.size() != upper.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char16_t u = text[k];
        if ((u >= u'a' && u <= u'z' ? char16_t(u - 32) : u) != upper[k]) return false;
    }
    return true;
}

} // namespace quivane::AgendaText
