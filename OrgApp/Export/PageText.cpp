/*
 * Writes list markers as text and decodes character references, keeping nothing between calls.
 * markerText picks a bullet or a counted form by style, with alphabetic and roman supplying the
 * letters to which it adds the period. decodeInto goes once through the raw text from left to
 * right: stretches without an ampersand are copied whole, numeric references are worked out in
 * place, and named ones are looked up by namedReference. Its output is not read again, so
 * "&amp;lt;" becomes "&lt;" and is decoded no further.
 */
#include "OrgApp/Export/PageText.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PageText {

using PageStyle::ListMarker;

namespace {

// Counts "a" to "z" for 1 to 26 and goes on with "aa" at 27; there is no letter for zero, hence
// the decrement before each division. For 28, 27 % 26 gives "b" and 27 / 26 leaves 1, which puts
// "a" in front: "ab". Zero or less gives an empty string, so the caller checks first.
std::u16string alphabetic(std::int64_t n, char16_t a) {
    std::u16string out;
    while (n > 0) {
        --n;
        out.insert(out.begin(), char16_t(a + n % 26));
        n /= 26;
    }
    return out;
}

std::u16string roman(std::int64_t n, bool upper) {
    if (n <= 0 || n >= 4000) return utf8ToUtf16(std::to_string(n));
    // Largest value first, with the subtractive pairs as entries of their own, so taking the
    // largest that fits is enough: 1994 goes as 1000, 900, 90 and 4 to "mcmxciv".
    static constexpr std::pair<int, std::u16string_view> digits[] = {
        {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
        {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
    std::u16string out;
    for (const auto& [value, letters] : digits)
        while (n >= value) {
            out += letters;
            n -= value;
        }
    if (upper)
        for (char16_t& c : out)
            c = char16_t(c - 32);
    return out;
}

// The named references a page is likely to hold; others stay as written.
std::optional<char32_t> namedReference(std::u16string_view name) {
    struct Named {
        std::u16string_view name;
        char32_t scalar;
    };
    static constexpr Named names[] = {
        {u"amp", u'&'},     {u"lt", u'<'},      {u"gt", u'>'},      {u"quot", u'"'},     {u"apos", u'\''},
        {u"nbsp", 0xA0},    {u"ndash", 0x2013}, {u"mdash", 0x2014}, {u"hellip", 0x2026}, {u"lsquo", 0x2018},
        {u"rsquo", 0x2019}, {u"ldquo", 0x201C}, {u"rdquo", 0x201D}, {u"laquo", 0xAB},    {u"raquo", 0xBB},
        {u"copy", 0xA9},    {u"reg", 0xAE},     {u"trade", 0x2122}, {u"times", 0xD7},    {u"middot", 0xB7},
        {u"bull", 0x2022},  {u"shy", 0xAD},     {u"ensp", 0x2002},  {u"emsp", 0x2003},   {u"thinsp", 0x2009},
        {u"zwnj", 0x200C},  {u"zwj", 0x200D},   {u"deg", 0xB0},     {u"plusmn", 0xB1},   {u"para", 0xB6},
        {u"sect", 0xA7},    {u"larr", 0x2190},  {u"rarr", 0x2192},  {u"uarr", 0x2191},   {u"darr", 0x2193},
        {u"harr", 0x2194},  {u"minus", 0x2212}, {u"euro", 0x20AC},  {u"pound", 0xA3},    {u"yen", 0xA5},
        {u"cent", 0xA2},    {u"iexcl", 0xA1},   {u"iquest", 0xBF},  {u"frac12", 0xBD}};
    for (const Named& n : names)
        if (n.name == name) return n.scalar;
    return std::nullopt;
}

} // namespace

std::u16string markerText(ListMarker marker, std::int64_t number) {
    switch (marker) {
    case ListMarker::disc:
        return u"\u2022";
    case ListMarker::circle:
        return u"\u25E6";
    case ListMarker::square:
        return u"\u25AA";
    case ListMarker::decimal:
        return utf8ToUtf16(std::to_string(number)) + u".";
    case ListMarker::lowerAlpha:
        return (number > 0 ? alphabetic(number, u'a') : utf8ToUtf16(std::to_string(number))) + u".";
    case ListMarker::upperAlpha:
        return (number > 0 ? alphabetic(number, u'A') : utf8ToUtf16(std::to_string(number))) + u".";
    case ListMarker::lowerRoman:
        return roman(number, false) + u".";
    case ListMarker::upperRoman:
        return roman(number, true) + u".";
    // The unset and none styles give an empty text, without even the period.
    default:
        return {};
    }
}

void decodeInto(std::u16string& out, std::u16string_view raw) {
    for (std::size_t i = 0; i < raw.size();) {
        const char16_t c = raw[i];
        if (c != u'&') {
            // The stretch up to the next reference, at once.
            const std::size_t next = std::min(findUnit(raw, u'&', i), raw.size());
            out.append(raw.substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t j = i + 1;
        if (j < raw.size() && raw[j] == u'#') {
            ++j;
            const bool hex = j < raw.size() && (raw[j] == u'x' || raw[j] == u'X');
            if (hex) ++j;
            const std::size_t digits = j;
            std::uint32_t value = 0;
            bool ok = true;
            // Eight digits at most, so the value cannot overflow 32 bits in either base. A ninth
            // digit means no semicolon at j, and the reference stays as written, even if the extra
            // digits are leading zeros.
            for (; j < raw.size() && j - digits < 8; ++j) {
                const char16_t d = raw[j];
                int v = -1;
                if (d >= u'0' && d <= u'9')
                    v = d - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    v = d - u'a' + 10;
                else if (hex && d >= u'A' && d <= u'F')
                    v = d - u'A' + 10;
                if (v < 0) break;
                value = value * (hex ? 16 : 10) + std::uint32_t(v);
            }
            ok = j > digits && j < raw.size() && raw[j] == u';';
            // Zero, surrogate halves and values past 0x10FFFF are not decoded: "&#xD800;" falls
            // through and stays as written.
            if (ok && value > 0 && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF)) {
                appendScalar(out, char32_t(value));
                i = j + 1;
                continue;
            }
        } else {
            while (j < raw.size() && j - i <= 10 && isNameUnit(raw[j]))
                ++j;
            if (j < raw.size() && raw[j] == u';')
                if (const auto scalar = namedReference(raw.substr(i + 1, j - i - 1))) {
                    appendScalar(out, *scalar);
                    i = j + 1;
                    continue;
                }
        }
        // Only the ampersand is written here; the units after it are read again as ordinary text,
        // so in "&foo&amp;" the second reference is still found.
        out += c;
        ++i;
    }
}

} // namespace quivane::PageText
