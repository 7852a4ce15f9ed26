/*
 * Fixes which small part of TOML the parser accepts and what it says about the rest. Good text is
 * checked as a list of tables in written order, led by an unnamed table for keys above the first
 * header. Single values go through valueOf and faulty texts through errorOf, which turns the
 * thrown error into its description. The last tests cover line endings, very long input and the
 * round trip through TOML::quoted.
 */
#include <gtest/gtest.h>

#include "OrgCore/Keymap/TOML.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;

namespace {

// The error description a text gives, or "" when it reads.
std::u16string errorOf(std::u16string_view text) {
    try {
        TOML::parse(text);
        return u"";
    } catch (const TOML::ParseError& e) {
        // Both forms of the message must agree, and this is checked for each error the tables
        // below produce. Exceptions of other types are not caught and fail the test.
        EXPECT_EQ(e.what(), utf16ToUtf8(e.description()));
        return e.description();
    }
}

// Meant for a line without a header, whose key lands in the unnamed first table. The key has to be
// "k", otherwise at() throws.
TOML::Value valueOf(std::u16string_view line) {
    const auto tables = TOML::parse(line);
    return tables.at(0).values.at(u"k");
}

} // namespace

TEST(TOML, ReadsTablesInWrittenOrder) {
    const auto tables = TOML::parse(u"# keymap\n"
                                    u"top = 1\n"
                                    u"\n"
                                    u"[[bind]]\n"
                                    u"keys = \"C-c C-t\"  # comment\n"
                                    u"command = 'org.todo.cycle'\n"
                                    u"[[bind]]\n"
                                    u"command = \"x\"\n"
                                    u"keys = \"a\"\n"
                                    u"[ theme.light ] # note\n"
                                    u"[x]\n"
                                    u"[x]\n"
                                    u"[a b]\n");
    // Six headers and the unnamed table in front make seven.
    ASSERT_EQ(tables.size(), 7u);
    EXPECT_EQ(tables[0].name, u"");
    EXPECT_EQ(tables[0].line, 0);
    EXPECT_EQ(tables[0].values.at(u"top"), TOML::Value(std::int64_t{1}));
    EXPECT_EQ(tables[1].name, u"bind");
    EXPECT_TRUE(tables[1].isArrayElement);
    EXPECT_EQ(tables[1].line, 4);
    EXPECT_EQ(tables[1].values.at(u"keys").string(), u"C-c C-t");
    EXPECT_EQ(tables[1].values.at(u"command").string(), u"org.todo.cycle");
    EXPECT_EQ(tables[2].line, 7);
    // Keys are listed as written, so "command" comes before "keys" here, the other way round from
    // the table above.
    EXPECT_EQ(tables[2].keys, (std::vector<std::u16string>{u"command", u"keys"}));
    EXPECT_EQ(tables[3].name, u"theme.light"); // dots are not interpreted
    EXPECT_FALSE(tables[3].isArrayElement);
    EXPECT_EQ(tables[4].name, u"x");
    EXPECT_EQ(tables[5].name, u"x"); // never merged
    EXPECT_EQ(tables[5].line, 12);
    EXPECT_EQ(tables[6].name, u"a b");

    const auto empty = TOML::parse(u"");
    // Even empty text yields the unnamed table, so the list always has a first element.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], TOML::Table{});
}

TEST(TOML, ReadsStringsBooleansAndIntegers) {
    struct Case {
        std::u16string line;
        TOML::Value value;
    };
    // Double quotes process escapes and single quotes keep backslashes as they are. Underscores in
    // a number are dropped, so "-1_000" is -1000. Both ends of the 64-bit range must fit; the
    // lowest value has no positive counterpart, so it cannot be read as a positive int64 and then
    // negated. A comment may touch the value, and a trailing carriage return counts as blank.
    const Case cases[] = {
        {u"k = \"plain\"", u"plain"},
        {u"k = \"\"", u""},
        {u"k = \"a \\\"q\\\" \\\\ \\n \\t\"", u"a \"q\" \\ \n \t"},
        {u"k = \"\\u00e9\"", u"é"},
        {u"k = \"\\U0001F600\"", u"\U0001F600"},
        {u"k = \"# not a comment\" # comment", u"# not a comment"},
        {u"k = 'C:\\path\\n'", u"C:\\path\\n"},
        {u"k = ''", u""},
        {u"k=\"tight\"", u"tight"},
        {u"k = true", true},
        {u"k = false", false},
        {u"k = 42", std::int64_t{42}},
        {u"k = -1_000", std::int64_t{-1000}},
        {u"k = +7", std::int64_t{7}},
        {u"k = 9223372036854775807", std::int64_t{INT64_MAX}},
        {u"k = -9223372036854775808", std::int64_t{INT64_MIN}},
        {u"k = 0#c", std::int64_t{0}},
        {u"\t k \t=\t 5 \r", std::int64_t{5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueOf(c.line), c.value) << utf16ToUtf8(c.line);
    }
    // An accessor of the wrong type gives nothing; values are not converted.
    EXPECT_EQ(TOML::Value(true).string(), std::nullopt);
    EXPECT_EQ(TOML::Value(true).boolean(), true);
    EXPECT_EQ(TOML::Value(u"x").integer(), std::nullopt);
    // Bare keys may hold letters beyond ASCII as well as digits, "_" and "-".
    EXPECT_EQ(TOML::parse(u"é_1-x = 1")[0].keys, std::vector<std::u16string>{u"é_1-x"});
    EXPECT_EQ(TOML::parse(u"日本 = 1")[0].keys, std::vector<std::u16string>{u"日本"});
}

TEST(TOML, ReportsEveryErrorWithItsLine) {
    struct Case {
        std::u16string text;
        std::u16string error;
    };
    const Case cases[] = {
        {u"[]", u"line 1: empty table name"},
        {u"\n\n[ ]", u"line 3: empty table name"},
        {u"[a", u"line 1: unclosed table header"},
        {u"[[a]", u"line 1: unclosed table header"},
        {u"[a]]", u"line 1: text after table header"},
        {u"[a] x", u"line 1: text after table header"},
        {u"just words", u"line 1: expected key = value"},
        {u"a.b = 1", u"line 1: bad key"},   // dotted keys are not part of the subset
        {u"\"a\" = 1", u"line 1: bad key"}, // nor are quoted keys
        {u"= 1", u"line 1: bad key"},
        {u"a b = 1", u"line 1: bad key"},
        {u"k =", u"line 1: unsupported value "},
        {u"k = # nothing", u"line 1: unsupported value "},
        {u"k = yes", u"line 1: unsupported value yes"},
        {u"k = True", u"line 1: unsupported value True"},
        {u"k = 1.5", u"line 1: unsupported value 1.5"}, // no floats
        {u"k = 1e3", u"line 1: unsupported value 1e3"},
        {u"k = 0x10", u"line 1: unsupported value 0x10"},
        {u"k = 9223372036854775808", u"line 1: unsupported value 9223372036854775808"},
        {u"k = [1, 2]", u"line 1: unsupported value [1,"}, // no arrays
        {u"k = {a = 1}", u"line 1: unsupported value {a"}, // no inline tables
        {u"k = 1979-05-27", u"line 1: unsupported value 1979-05-27"},
        {u"k = 1 2", u"line 1: text after value"},
        {u"k = \"a\" b", u"line 1: text after value"},
        {u"k = \"\"\"long\"\"\"", u"line 1: text after value"}, // no multi-line strings
        {u"k = '''long'''", u"line 1: text after value"},
        {u"k = \"open", u"line 1: unclosed string"},
        {u"k = \"", u"line 1: unclosed string"},
        {u"k = \"ends in \\", u"line 1: unclosed string"},
        {u"k = 'open", u"line 1: unclosed string"},
        {u"k = '", u"line 1: unclosed string"},
        {u"k = \"\\x\"", u"line 1: bad escape \\x"},
        {u"k = \"\\b\"", u"line 1: bad escape \\b"},
        {u"k = \"\\r\"", u"line 1: bad escape \\r"},
        {u"k = \"\\u00\"", u"line 1: bad unicode escape"},
        {u"k = \"\\ud800\"", u"line 1: bad unicode escape"},
        {u"k = \"\\U00110000\"", u"line 1: bad unicode escape"},
        {u"k = \"\\u00g0\"", u"line 1: bad unicode escape"},
        {u"[t]\ncommand = 1\n# c\n\ncommand = 2", u"line 5: duplicate key command"},
        {u"a = 1\r\nb = 2\r\nc = ?\r\n", u"line 3: unsupported value ?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text), c.error) << utf16ToUtf8(c.text);
}

TEST(TOML, KeysMayRepeatAcrossTablesAndLineEndingsDoNotMatter) {
    // Duplicates are judged within one table, so a repeated "[[bind]]" may use the same key again.
    EXPECT_EQ(errorOf(u"[[bind]]\nkeys = \"a\"\n[[bind]]\nkeys = \"b\"\n"), u"");
    const std::u16string lf = u"[[bind]]\nkeys = \"a\"\n\n[x]\nn = 1\n";
    const std::u16string crlf = u"[[bind]]\r\nkeys = \"a\"\r\n\r\n[x]\r\nn = 1\r\n";
    EXPECT_EQ(TOML::parse(lf), TOML::parse(crlf));
    // Nothing nests, so deep brackets are one more unsupported word, not a deep recursion.
    const std::u16string deep =
        u"\n\nk = " + std::u16string(100000, u'[') + u"1" + std::u16string(100000, u']');
    // The fixed part of the message takes 26 characters, so 28 show the first two brackets. The
    // bracketed word itself is 200001 characters long and is not compared.
    EXPECT_EQ(errorOf(deep).substr(0, 28), u"line 3: unsupported value [[");
    try {
        TOML::parse(u"a = 1\n[x]\nb = ");
        // Reached only when parse does not throw, so a silent success fails the test.
        FAIL();
    } catch (const UserError& e) { // a typed user-facing error
        EXPECT_STREQ(e.what(), "line 3: unsupported value ");
    }
}

namespace quivane {
namespace {

// Whatever quoted writes, the parser must accept and turn back into the same string. The parser
// refuses "\r" as an escape, so a carriage return has to be written some other way. Changing the
// escapes on one side therefore means checking the other.
TEST(TOMLQuoted, EveryStringReadsBackControlCharactersIncluded) {
    for (const std::u16string& value :
         {std::u16string(u"plain"), std::u16string(u"a\"b\\c"), std::u16string(u"line\nnext\ttab"),
          std::u16string(u"cr\rlf\x01\x7f")}) {
        const auto tables = TOML::parse(u"k = " + TOML::quoted(value) + u"\n");
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].values.at(u"k").string(), value);
    }
}

} // namespace
} // namespace quivane
