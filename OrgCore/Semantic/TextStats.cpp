#include "OrgCore/Semantic/TextStats.h"

#include <algorithm>
#include <vector>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TextStats {
namespace {

std::u16string grouped(std::int64_t value, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(locale).formatInt(value, status).toString(status);
    if (U_FAILURE(status)) return decimalText(value);
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::int64_t columnWidth(std::u16string_view character, std::int64_t column) {
    if (character == u"\t") return (column / 8) * 8 + 8 - column;
    const char32_t first = scalarAt(character, 0);
    if (first < 0x20 || first == 0x7F) return 2;
    if (first >= 0x80 && first <= 0x9F) return 4;
    return displayWidthOf(character);
}

// A count of words reads every unit of a file of hundreds of megabytes, and
// looking each scalar's script and word class up by bisection of their
// ranges was most of its time. Those of the scalars of the Basic
// Multilingual Plane are read from a table made once from the same
// functions instead: the script number, with nonWordBit set for a scalar
// of no word. Surrogate halves are not scalars and never read it.
constexpr std::uint16_t nonWordBit = 0x8000;

const std::vector<std::uint16_t>& planeTable() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = static_cast<std::uint16_t>(script(c) | (isNonWordScalar(c) ? nonWordBit : 0));
        return t;
    }();
    return table;
}

// A new word begins at `current` after the word scalar `previous`, given
// both scripts: as boundary says, which within one script is only ever
// true after hiragana.
bool newWordAt(char32_t previous, std::uint16_t previousScript, char32_t current, std::uint16_t currentScript) {
    if (previousScript == currentScript && previous < 0x3040) return false;
    return boundary(previous, current);
}

} // namespace

Position position(std::u16string_view text, std::int64_t offset) {
    const std::size_t end =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    Position result;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == u'\n') {
            ++result.line;
            lineStart = i + 1;
        }
    }
    result.column = columnAfter(text.substr(lineStart, end - lineStart), 0);
    return result;
}

std::int64_t columnAfter(std::u16string_view line, std::int64_t column) {
    // The caret at the end of a line of megabytes asks this after every key:
    // a printable ASCII unit with an ASCII unit after it is a character of
    // one column by itself, and only the stretches between runs of those go
    // through the grapheme breaker. Two ASCII units, the first no CR, always
    // have a character boundary between them, so each stretch starts and
    // ends on one and is split as the whole line would be.
    const auto printable = [](char16_t u) { return u >= 0x20 && u < 0x7F; };
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && printable(line[i]) && (i + 1 == n || line[i + 1] < 0x80)) {
            ++column;
            ++i;
        }
        if (i == n) break;
        std::size_t j = i + 1;
        while (j < n && !(line[j - 1] < 0x80 && line[j - 1] != u'\r' && line[j] < 0x80)) ++j;
        const std::u16string_view stretch = line.substr(i, j - i);
        forEachGrapheme(stretch, [&](std::int64_t start, std::int64_t stop) {
            const auto character =
                stretch.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start));
            column += columnWidth(character, column);
            return true;
        });
        i = j;
    }
    return column;
}

std::int64_t words(std::u16string_view text) {
    const std::uint16_t* plane = planeTable().data();
    std::int64_t count = 0;
    bool separator = true;
    char32_t previous = 0;
    std::uint16_t previousScript = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t scalar = text[i];
        std::uint16_t entry = 0;
        if (scalar < 0xD800 || scalar >= 0xE000) {
            entry = plane[scalar];
            ++i;
        } else {
            std::size_t units = 1;
            scalar = scalarAt(text, i, &units);
            i += units;
            entry = static_cast<std::uint16_t>(script(scalar) | (isNonWordScalar(scalar) ? nonWordBit : 0));
        }
        if (entry & nonWordBit) {
            separator = true;
            continue;
        }
        const auto scriptOf = static_cast<std::uint16_t>(entry & ~nonWordBit);
        if (separator || newWordAt(previous, previousScript, scalar, scriptOf)) ++count;
        separator = false;
        previous = scalar;
        previousScript = scriptOf;
    }
    return count;
}

std::int64_t readingMinutes(std::int64_t words) {
    if (words <= 0) return (words + 229) / 230;
    return words / 230 + (words % 230 != 0 ? 1 : 0);
}

std::u16string summary(std::int64_t words, std::int64_t characters, const char* locale) {
    const icu::Locale where(locale);
    const std::int64_t minutes = readingMinutes(words);
    std::u16string out = grouped(words, where) + (words == 1 ? u" word" : u" words");
    out += u", " + grouped(characters, where) + (characters == 1 ? u" character" : u" characters");
    out += u", about " + decimalText(minutes) + (minutes == 1 ? u" minute" : u" minutes") + u" to read";
    return out;
}

Region region(std::u16string_view text) {
    Region r;
    char32_t last = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t units = 1;
        last = text[i];
        if (last >= 0xD800 && last < 0xE000) last = scalarAt(text, i, &units);
        i += units;
        ++r.characters;
        if (last == U'\n') ++r.lines;
    }
    if (!text.empty() && last != U'\n') ++r.lines;
    r.words = words(text);
    return r;
}

} // namespace quivane::TextStats
