#include <gtest/gtest.h>

#include <random>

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

// What the key does by the plain reading of the text from its start for
// every question, in the form press() gives.
std::string readFromStart(char16_t key, std::u16string_view fixture) {
    const Marked m = unmark(fixture);
    const TextRange selection = m.selection.front();
    auto [typed, caret] = ElectricPair::typeReadingFromStart(key, m.text, selection);
    std::u16string plain(m.text);
    plain.replace(size_t(selection.start), size_t(selection.length()), 1, key);
    if (typed == plain && caret == selection.start + 1) return "plain";
    return utf8(resultText(mark(typed, caret)));
}

std::u16string marked(std::u16string_view text, TextRange selection) {
    std::u16string fixture(text);
    if (!selection.empty()) fixture.insert(size_t(selection.end), u"|");
    return fixture.insert(size_t(selection.start), u"|");
}

} // namespace

// The key keeps what it learns of the text's state between its questions;
// it must answer as the fresh reading from the text's start does.
TEST(ElectricPair, SameAsReadingFromTheStart) {
    const std::u16string far = u"\"open\n" + std::u16string(3000, u'x') + u"\n";
    const struct {
        std::u16string text;
        std::int64_t caret;
    } cases[] = {
        {u"say \"a\" and b", 4},     {u"say \"a\" and b", 6},   {u"say \"a\" and b", 7},
        {u"(a [b {c} d] e)", 6},      {u"(a [b {c} d] e)", 12},   {u"((([", 4},
        {u"a]]) b", 1},               {u"\"(a\" )", 3},            {u"x \"<y\" z", 4},
        {u"(a\r\n)\r\n\"b\"", 2},     {u"\"a\r\n b\r\n\" c", 3},  {u"\"a\r\n b\r\n\" c", 10},
        {far + u"close\" (x)", std::int64_t(far.size()) + 2},
        {far + u"close\" (x)", std::int64_t(far.size()) + 9},
        {far + u"[a b", std::int64_t(far.size()) + 2},
    };
    for (const auto& c : cases) {
        for (const std::u16string& key : ElectricPairKey::characters()) {
            const TextRange at{c.caret, c.caret};
            SCOPED_TRACE(utf8(key) + " in " + utf8(marked(c.text, at)).substr(0, 80));
            EXPECT_EQ(press(key, marked(c.text, at)), readFromStart(key.front(), marked(c.text, at)));
        }
    }
    // Random texts of quotes, brackets, escapes and both line ends, with pair
    // keys typed at random carets and over random selections.
    static const std::u16string_view pieces[] = {u"\"", u"(", u")", u"[", u"]", u"{", u"}", u"<", u">",
                                                 u"\\", u"a", u" ", u"\n", u"\r\n", u"\u201C", u"\u201D"};
    std::mt19937 random(22);
    const auto& keys = ElectricPairKey::characters();
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        auto a = std::int64_t(random() % (text.size() + 1)), b = a;
        if (random() % 4 == 0) b = std::int64_t(random() % (text.size() + 1));
        const TextRange selection{std::min(a, b), std::max(a, b)};
        const std::u16string& key = keys[random() % keys.size()];
        SCOPED_TRACE(utf8(key) + " in " + utf8(marked(text, selection)));
        ASSERT_EQ(press(key, marked(text, selection)), readFromStart(key.front(), marked(text, selection)));
    }
}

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
