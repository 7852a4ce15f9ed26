#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// The text after the key (caret marked), or "plain" when the command leaves
// the key to ordinary typing.
std::string press(std::u16string key, std::u16string_view fixture, bool on = true) {
    ContextOptions o;
    o.options.electricPair = on;
    const ElectricPairKey command(std::move(key));
    const auto context = makeContext(fixture, o);
    if (!command.applies(context)) {
        EXPECT_EQ(command.run(context).failureMessage() ? *command.run(context).failureMessage() : u"?", u"");
        return "plain";
    }
    return utf8(applyStep(context, command.run(context)));
}

} // namespace

TEST(ElectricPair, PairsAndStepsByBalance) {
    const struct {
        const char* name;
        std::u16string key;
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {"an opener at the end", u"(", u"x |", "x (|)"},
        {"a closer before the same closer", u")", u"(|)", "()|"},
        {"an opener before an unmatched closer", u"(", u"|x)", "plain"},
        {"a closer with none after it", u")", u"(x|", "plain"},
        {"over blanks to the closer", u")", u"(a| )", "(a )|"},
        {"over a line end to the closer", u")", u"(a|\n)", "(a\n)|"},
        {"brackets and braces", u"[", u"|", "[|]"},
        {"angle brackets pair outside strings", u"<", u"a |", "a <|>"},
        {"angle brackets are plain inside strings", u"<", u"\"a |\"", "plain"},
        {"a quote outside strings", u"\"", u"say |", "say \"|\""},
        {"a quote before the closing one", u"\"", u"\"a|\"", "\"a\"|"},
        {"a quote closing an open string", u"\"", u"x |\"open", "plain"},
        {"a curly quote whatever the balance", u"\u201C", u"|x)", "\u201C|\u201Dx)"},
        {"a curly closer steps over its own", u"\u201D", u"\u201Ca| \u201D", "\u201Ca \u201D|"},
        {"a single curly quote", u"\u2018", u"|", "\u2018|\u2019"},
        {"a closer kept inside a string is plain", u")", u"\"(a|\"", "plain"},
        {"wrapping in parentheses", u"(", u"|word|", "(|word)"},
        {"wrapping with the closer", u")", u"|word|", "(word)|"},
        {"wrapping in quotes", u"\"", u"|word|", "\"word\"|"},
        {"other keys", u"a", u"(|)", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(press(c.key, c.fixture), c.expected) << c.name;
    EXPECT_EQ(press(u"(", u"x |", false), "plain");
}

// Each case also runs on a context whose text is made only when read, as a
// document held in chunks gives it: the same outcome, and a key that pairs
// nothing never makes the whole text.
TEST(ElectricPair, BackspaceAndReturnBetweenAPair) {
    const struct {
        std::u16string key;
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {u"DEL", u"f(|)", "f|"},          {u"DEL", u"\"|\"", "|"},           {u"DEL", u")|(", "plain"},
        {u"DEL", u"|()", "plain"},        {u"DEL", u"|(|)", "plain"},        {u"RET", u"{|}", "{\n|\n}"},
        {u"RET", u")|(", ")\n|\n("},      {u"RET", u"|{}", "plain"},         {u"RET", u"{}|", "plain"},
        {u"RET", u"a|b", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(std::u16string(c.fixture)));
        EXPECT_EQ(press(c.key, c.fixture), c.expected);
        ContextOptions o;
        o.options.electricPair = true;
        const auto eager = makeContext(c.fixture, o);
        int made = 0;
        const auto text = eager.sharedText();
        const EditContext lazy(
            eager.revision(), eager.length(), [&] { return ++made, text; },
            [&](std::int64_t from, std::int64_t to) {
                return text->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            },
            eager.tree(), eager.selection(), eager.now(), eager.calendar(), {}, {}, eager.options());
        const ElectricPairKey command(c.key);
        if (c.expected == "plain") {
            EXPECT_FALSE(command.applies(lazy));
            EXPECT_EQ(made, 0);
        } else {
            EXPECT_EQ(utf8(applyStep(lazy, command.run(lazy))), c.expected);
        }
    }
}

TEST(ElectricPair, PureOperations) {
    EXPECT_EQ(ElectricPair::type(u'(', u"", {0, 0}), (std::pair<std::u16string, std::int64_t>{u"()", 1}));
    EXPECT_EQ(ElectricPair::type(u'x', u"ab", {0, 1}), (std::pair<std::u16string, std::int64_t>{u"axb", 2}));
    EXPECT_EQ(ElectricPair::deletePair(u"[]", 1), (TextRange{0, 2}));
    EXPECT_FALSE(ElectricPair::deletePair(u"[]", 2));
    // Every pair goes together; mixed closers and markup inside a string do not.
    for (std::u16string pair : {u"()", u"[]", u"{}", u"<>", u"\"\"", u"\u2018\u2019", u"\u201C\u201D"}) {
        EXPECT_EQ(ElectricPair::deletePair(u"a" + pair + u"b", 2), (TextRange{1, 3})) << utf16ToUtf8(pair);
    }
    for (std::u16string_view text : {u"a(]b", u"a[)b", u"a\u2018\u201Db", u"ab", u"\"<>\""}) {
        EXPECT_FALSE(ElectricPair::deletePair(text, 2)) << utf16ToUtf8(std::u16string(text));
    }
    EXPECT_TRUE(ElectricPair::opensLine(u"[]", 1));
    EXPECT_FALSE(ElectricPair::opensLine(u"[)", 1));
    EXPECT_EQ(ElectricPairKey::characters().size(), 13u);
    EXPECT_EQ(ElectricPairKey(u"(").id(), u"internal.electric-pair");
}
