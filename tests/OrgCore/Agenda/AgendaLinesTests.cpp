#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/AgendaLines.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using namespace agenda_lines;
using Times = std::optional<std::pair<std::u16string, std::u16string>>;

Times owned(std::optional<std::pair<std::u16string_view, std::u16string_view>> found) {
    if (!found) return std::nullopt;
    return std::pair{std::u16string(found->first), std::u16string(found->second)};
}

// "(H?H:MM)\].*?(H?H:MM)" read at every place in turn, the longer hour first:
// what the reader, which only tries the places before a "]", must find.
Times everyPlace(std::u16string_view text) {
    auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
    auto timeAt = [&](std::size_t at) -> std::size_t {
        for (const std::size_t hour : {std::size_t(2), std::size_t(1)}) {
            bool ok = at + hour + 3 <= text.size() && text[at + hour] == u':' && digit(at + hour + 1) &&
                      digit(at + hour + 2);
            for (std::size_t k = 0; k < hour; ++k) ok = ok && digit(at + k);
            if (ok) return hour + 3;
        }
        return 0;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t first = timeAt(at);
        if (first == 0 || at + first >= text.size() || text[at + first] != u']') continue;
        for (std::size_t next = at + first + 1; next < text.size(); ++next) {
            if (const std::size_t second = timeAt(next))
                return std::pair{std::u16string(text.substr(at, first)), std::u16string(text.substr(next, second))};
            if (text[next] == u'\n' || text[next] == u'\r') break;
        }
    }
    return std::nullopt;
}

TEST(AgendaLines, ClockTimesAfterTheClosingBracket) {
    struct Case {
        const char16_t* text;
        Times expected;
    };
    const Case cases[] = {
        {u"--[2024-05-03 Fri 11:30] =>  1:30", std::pair{std::u16string(u"11:30"), std::u16string(u"1:30")}},
        {u"--[2024-05-03 Fri 9:05] =>  0:45", std::pair{std::u16string(u"9:05"), std::u16string(u"0:45")}},
        // Three hour digits: the time is the last two of them.
        {u"x 123:45] 7:00", std::pair{std::u16string(u"23:45"), std::u16string(u"7:00")}},
        // A time not closed by "]" is no first time; the next one is.
        {u"10:00 11:00] 2:15", std::pair{std::u16string(u"11:00"), std::u16string(u"2:15")}},
        // No second time on the line: a later closing time is tried.
        {u"1:00] none\n2:00] 3:00", std::pair{std::u16string(u"2:00"), std::u16string(u"3:00")}},
        {u"1:00] none\r\n", std::nullopt},
        {u"]]] 1:00", std::nullopt},
        {u"12:30]]4:45", std::pair{std::u16string(u"12:30"), std::u16string(u"4:45")}},
        {u"", std::nullopt},
        {u"5:3] 1:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owned(clockTimesIn(c.text)), c.expected) << utf16ToUtf8(c.text);
        EXPECT_EQ(everyPlace(c.text), c.expected) << utf16ToUtf8(c.text);
    }
}

// Lines of digits, colons, brackets, blanks and line ends, where times and
// closing brackets crowd each other: the reader finds what every place finds.
TEST(AgendaLines, ClockTimesAsEveryPlaceReadsThem) {
    const std::u16string alphabet = u"0123456789:::]]] -\n\r[";
    std::mt19937 random(20261231);
    for (int round = 0; round < 20000; ++round) {
        std::u16string text(std::size_t(random() % 24), u' ');
        for (char16_t& u : text)
            u = alphabet[random() % alphabet.size()];
        EXPECT_EQ(owned(clockTimesIn(text)), everyPlace(text)) << utf16ToUtf8(text);
    }
}

// The lines holding one of the progress scan's needles, told by looking at
// every line for every needle: the one pass over their key units finds the
// same lines, in order and each once, wherever on a line (or in the vector
// step) a needle or a lone key unit falls.
TEST(AgendaLines, LinesHoldingNeedlesAsEveryLineTells) {
    using Lines = std::vector<std::pair<std::size_t, std::size_t>>;
    const auto everyLine = [](std::u16string_view text) {
        Lines out;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(u'\n', start);
            if (end == std::u16string_view::npos) end = text.size();
            const auto line = text.substr(start, end - start);
            if (line.find(u"CLOSED:") != line.npos || line.find(u"CLOCK:") != line.npos ||
                line.find(u"State \"") != line.npos)
                out.emplace_back(start, end);
            start = end + 1;
        }
        return out;
    };
    const auto found = [](std::u16string_view text) {
        return linesHolding(text, {{u"CLOSED:", 5}, {u"CLOCK:", 4}, {u"State \"", 6}});
    };
    const std::u16string_view cases[] = {
        u"CLOCK: [2024-05-01 Wed 10:00]",
        u"x\nCLOSED: [2024-05-01 Wed]\r\n- State \"DONE\" from \"TODO\"\r\nCLOCK:",
        u"CLOCK: CLOSED: and State \"x\" on one line\nKD\"\n",
        u"\n\n\nCLOC\nK:\nCLOSED\n:State\"",
        u"",
    };
    for (const auto text : cases)
        EXPECT_EQ(found(text), everyLine(text)) << utf16ToUtf8(text);
    const std::u16string_view pieces[] = {u"CLOCK:", u"CLOSED:", u"State \"", u"CLO", u"K", u"D", u"\"", u":",
                                          u"\n",     u"\r\n",    u"xyzw",     u" ",   u"State", u"ED:"};
    std::mt19937 random(20261231);
    for (int round = 0; round < 5000; ++round) {
        std::u16string text;
        for (std::size_t n = random() % 30; n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        EXPECT_EQ(found(text), everyLine(text)) << utf16ToUtf8(text);
    }
}

} // namespace
} // namespace quivane
