#include <gtest/gtest.h>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Tables/TableText.h"
#include "TableTesting.h"

using namespace quivane;
using namespace quivane::Tables;
using namespace quivane::tabletesting;

namespace {

std::string aligned(std::u16string_view fixture) {
    auto buffer = tableBuffer(fixture);
    tableAlign(*buffer);
    if (fixture.find(caret) == std::u16string_view::npos)
        return utf8(quivane::testing::resultText(buffer->text()));
    return utf8(withCaret(*buffer));
}

TEST(TableAlign, NumbersTextWideCharactersEmptyCellsAndRules) {
    EXPECT_EQ(aligned(u"  | name | qty |  note |\n"
                      u"|-\n"
                      u"| 日本 | 12 | |\n"
                      u"| x | 3.5 | ▮y\n"
                      u"after\n"),
              "  | name | qty | note |\n"
              "  |------+-----+------|\n"
              "  | 日本 |  12 |      |\n"
              "  | x    | 3.5 | ▮y    |\n"
              "after\n");
}

TEST(TableAlign, Cases) {
    struct Case {
        std::u16string input;
        std::string expected;
    } cases[] = {
        // A cookie below the first rows centres the whole column.
        {u"| abc |\n| <c> |\n| abcdef |\n", "|  abc   |\n|  <c>   |\n| abcdef |\n"},
        {u"| <l10> |\n| 1 |\n", "| <l10> |\n| 1     |\n"},
        {u"| <10> |\n| 1 |\n| 2 |\n", "| <10> |\n|    1 |\n|    2 |\n"},
        // Two numbers among four filled fields: right; one among three: left.
        {u"| 1 |\n| a |\n| |\n| 2 |\n| b |\n", "| 1 |\n| a |\n|   |\n| 2 |\n| b |\n"},
        {u"| 10 |\n| a |\n| b |\n", "| 10 |\n| a  |\n| b  |\n"},
        {u"| a | | b |\n| c |\n", "| a |   | b |\n| c |   |   |\n"},
        {u"| abc |\n|-|\n", "| abc |\n|-----|\n"},
        {u"|---+----|\n", "|---+---|\n"},
        {u"|\n", "||\n"},
        {u"| -\n|-- x\n", "| - |\n|---|\n"},
        {u" | a |\n   | bb |\n", " | a  |\n | bb |\n"},
        {u"| aa |\n| b |", "| aa |\n| b  |\n"},
        // A CR LF table's last line without an ending gets one of its kind.
        {u"| aa |\r\n| b |", utf8(quivane::testing::resultText(u"| aa |\r\n| b  |\r\n"))},
        // CRLF endings stay; the carriage return is no field.
        {u"| a | bb |\r\n| ccc | d |\r\n",
         utf8(quivane::testing::resultText(u"| a   | bb |\r\n| ccc | d  |\r\n"))},
        {u"| [[https://example.com][ab]] |\n| abc |\n", "| [[https://example.com][ab]]  |\n| abc |\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(aligned(c.input), c.expected) << utf8(c.input);
}

TEST(TableAlign, AnAlignedTableMakesNoEdit) {
    for (std::u16string text : {std::u16string(u"| a | 1 |\n|---+---|\n| b | 2 |\n"),
                                std::u16string(u"| a | 1 |\r\n| b | 2 |\r\n")}) {
        EmacsBuffer buffer(text, 3, OrgSettings::defaults());
        tableAlign(buffer);
        EXPECT_EQ(buffer.text(), text);
        EXPECT_EQ(buffer.unchangedPrefix(), buffer.length());
    }
}

TEST(TableAlign, OnlyTheStretchOfChangedLinesIsReplaced) {
    for (std::u16string_view end : {u"\n", u"\r\n"}) {
        auto line = [&](std::u16string_view content) { return std::u16string(content) + std::u16string(end); };
        const std::u16string first = line(u"| aa | 1 |"), last = line(u"| cc | 3 |");
        EmacsBuffer buffer(first + line(u"| b | 2 |") + last, 0, OrgSettings::defaults());
        tableAlign(buffer);
        EXPECT_EQ(buffer.text(), first + line(u"| b  | 2 |") + last);
        EXPECT_EQ(buffer.unchangedPrefix(), static_cast<std::int64_t>(first.size()));
        EXPECT_EQ(buffer.unchangedSuffix(), static_cast<std::int64_t>(last.size()));
    }
}

TEST(TableAlign, CaretKeepsItsColumn) {
    EXPECT_EQ(aligned(u"| a | b |   c▮c |\n| dddd | e | f |\n"), "| a    | b | ▮cc |\n| dddd | e | f  |\n");
    EXPECT_EQ(aligned(u"▮ | a |\n| bb |\n"), "▮ | a  |\n | bb |\n");
    EXPECT_EQ(aligned(u"| 1 | ▮2 |\n| 333 | 4444 |\n"), "|   1 | ▮   2 |\n| 333 | 4444 |\n");
}

TEST(TableText, LineClassesAndFields) {
    EXPECT_TRUE(isHline(u"  |-"));
    EXPECT_FALSE(isHline(u"| -"));
    EXPECT_TRUE(isDataLine(u"|"));
    EXPECT_FALSE(isTableLine(u"+--+"));
    EXPECT_FALSE(isTableLine(u"   "));
    EXPECT_EQ(lineFields(u"| a | b"), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(lineFields(u"| a | b |  "), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(lineFields(u"|a||b|"), (std::vector<std::u16string>{u"a", u"", u"b"}));
    for (auto n : {u"1", u"-2.5e3", u"0x1F", u"16#ff", u"nan", u"-inf", u"12:30", u"45%", u">3"})
        EXPECT_TRUE(isNumberField(n)) << utf8(n);
    for (auto n : {u"1,5", u"abc", u"<10>", u"", u"1\r"}) EXPECT_FALSE(isNumberField(n)) << utf8(n);
}

// The number test reads fields by hand; it must agree with the pattern that
// states which fields are numbers, over every short field of the units that
// pattern names.
TEST(TableText, NumberFieldsAgreeWithTheirPattern) {
    const Regex number(u"^([<>]?[-+^.0-9]*[0-9][-+^.0-9eEdDx()%:]*|[<>]?[-+]?0[xX][0-9a-fA-F.]+|"
                       u"[<>]?[-+]?[0-9]+#[0-9a-zA-Z.]+|nan|[-+u]?inf)$");
    const std::u16string units = u"<>-+^.07xX#eDfgZ:%()";
    std::u16string field;
    const auto check = [&](auto& self, size_t length) -> void {
        if (!field.empty()) {
            ASSERT_EQ(isNumberField(field), number.matchesWhole(field)) << utf8(field);
        }
        if (length == 0) return;
        for (char16_t c : units) {
            field.push_back(c);
            self(self, length - 1);
            field.pop_back();
        }
    };
    check(check, 4);
    for (auto n : {u"1x2b", u"0x1g", u"+0X.f", u"12#", u"#1", u"2#z.Z", u"<-3", u">>3", u"inf", u"uinf", u"1 2"})
        EXPECT_EQ(isNumberField(n), number.matchesWhole(n)) << utf8(n);
}

TEST(TableText, BeginEndRowsAndPosition) {
    auto buffer = tableBuffer(u"text\n| a | b |\n|---|\n| c ▮| d |\n+--+\n");
    const auto lf = [&](std::int64_t p) { return quivane::testing::lfOffset(buffer->text(), p); };
    EXPECT_EQ(lf(tableBegin(*buffer)), 5);
    EXPECT_EQ(lf(tableEnd(*buffer)), 31);
    EXPECT_EQ(lf(buffer->point()), 25);
    EXPECT_EQ(tableCurrentColumn(*buffer), 1);
    EXPECT_EQ(tableCurrentDataLine(*buffer), 2);
    const auto rows = tableToLisp(*buffer);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[1].has_value());
    EXPECT_EQ(*rows[2], (std::vector<std::u16string>{u"c", u"d"}));

    // A table at the end of the text without a final line feed.
    auto last = tableBuffer(u"x\n| a ▮|");
    EXPECT_EQ(quivane::testing::lfOffset(last->text(), tableBegin(*last)), 2);
    EXPECT_EQ(quivane::testing::lfOffset(last->text(), tableEnd(*last)), 7);
}

TEST(TableText, GotoColumn) {
    auto onDelim = tableBuffer(u"| a | b |");
    tableGotoColumn(*onDelim, 3, true, false);
    EXPECT_EQ(onDelim->point(), 8);
    auto forced = tableBuffer(u"| a |");
    tableGotoColumn(*forced, 3, false, true);
    EXPECT_EQ(utf8(withCaret(*forced)), "| a | |  ▮| ");
    auto plain = tableBuffer(u"| a | b |\n");
    tableGotoColumn(*plain, 2, false, false);
    EXPECT_EQ(plain->point(), 6);
}

TEST(TableText, CleanTableLine) {
    auto buffer = tableBuffer(u"");
    EXPECT_EQ(utf8(cleanTableLine(*buffer, u"| ab | 日本 |")), "|    |      |");
    EXPECT_EQ(utf8(cleanTableLine(*buffer, u"|---+---|")), "|   |   |");
    EXPECT_EQ(utf8(cleanTableLine(*buffer, u"| a | b")), "|   | b");
    EXPECT_EQ(utf8(cleanTableLine(*buffer, u"|a||b|")), "| || |");
}

TEST(TableText, FieldSetting) {
    std::u16string line = u"| a | b";
    lineSetField(line, 6, u"x|y\nz");
    EXPECT_EQ(utf8(line), "| a | x\\verty\\nz |");
    EXPECT_EQ(utf8(lineField(u"|  | x |", 1)), "");
    EXPECT_EQ(utf8(lineField(u"|  | x |", 2)), " x ");
}

} // namespace

TEST(TableAlign, ATableThatWouldGrowPastItsLimitIsLeftAsItIs) {
    // One long field pads every row of its column: 200 rows of a
    // 400,000-character column would be 80 million characters.
    std::u16string table = u"| " + std::u16string(400'000, u'x') + u" |\n";
    for (int i = 0; i < 199; ++i) table += u"| 1 |\n";
    auto buffer = tableBuffer(table);
    try {
        tableAlign(*buffer);
        ADD_FAILURE() << "aligned";
    } catch (const EmacsBuffer::UserError& error) {
        EXPECT_EQ(utf8(error.message()), "This table is too wide to align: aligned, it would hold 80,000,800 characters");
    }
    EXPECT_TRUE(quivane::testing::resultText(buffer->text()) == table);
    // Below the limit the same kind of table is aligned.
    auto small = tableBuffer(u"| " + std::u16string(1000, u'x') + u" |\n| 1 |\n");
    tableAlign(*small);
    EXPECT_EQ(quivane::testing::resultText(small->text()).size(), 2u * 1005);
}
