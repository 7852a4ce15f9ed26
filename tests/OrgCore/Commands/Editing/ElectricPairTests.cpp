#include <gtest/gtest.h>

#include <map>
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

namespace {

// A context over a text held in chunks, as the editor gives one; the tree is
// of a plain text of the same length, which the keys never read.
EditContext chunkedContext(const ChunkedText& text, TextRange selection) {
    ContextOptions o;
    o.options.electricPair = true;
    static std::map<std::size_t, OrgTree> trees;
    auto tree = trees.find(text.size());
    if (tree == trees.end()) tree = trees.emplace(text.size(), parseDocument(std::u16string(text.size(), u'x'))).first;
    return EditContext(
        1, text, [text] { return std::make_shared<const std::u16string>(text.flat()); }, tree->second, {selection},
        fixedNow(), CalendarContext::utc(), {}, {}, o.options);
}

// What a key does: the text after it and its caret, or nothing when it
// leaves the key to ordinary typing. Read from the texts as they are (they
// hold both line ends themselves), not through the fixtures' line ends.
using Typed = std::optional<std::pair<std::u16string, std::int64_t>>;

// The key on a text in chunks with `memo`, asked first whether it applies
// and then run, as the editor does; `typed` gets the text after it.
Typed pressInChunks(char16_t key, const ChunkedText& text, TextRange selection,
                    const std::shared_ptr<ElectricPair::Memo>& memo, ChunkedText* typed = nullptr) {
    const ElectricPairKey command(std::u16string(1, key), memo);
    const EditContext context = chunkedContext(text, selection);
    if (!command.applies(context)) return std::nullopt;
    const CommandStep step = command.run(context);
    const EditResult* result = step.editResult();
    if (!result || result->edits.size() != 1 || !result->selection) return std::pair{u"no single edit", -1};
    const TextEdit& edit = result->edits.front();
    const ChunkedText after = text.replaced(size_t(edit.range.start), size_t(edit.range.end), edit.replacement);
    if (typed) *typed = after;
    return std::pair{after.flat(), result->selection->front().start};
}

Typed readFromStart(char16_t key, const std::u16string& text, TextRange selection) {
    auto [typed, caret] = ElectricPair::typeReadingFromStart(key, text, selection);
    std::u16string plain = text;
    plain.replace(size_t(selection.start), size_t(selection.length()), 1, key);
    if (typed == plain && caret == selection.start + 1) return std::nullopt;
    return std::pair{std::move(typed), caret};
}

} // namespace

// Texts longer than the stretch between the kept states, held in chunks:
// the first key learns the states, the second one on the same version reads
// them, and one after an edit before a kept state keeps only those before it.
TEST(ElectricPair, KeepsWhatItLearnsOfTheTextAcrossKeys) {
    std::u16string lines, crlf, nested;
    for (int i = 0; i < 3000; ++i) {
        lines += u"* TODO heading " + std::u16string(1, u'a' + i % 26) + u" <2027-01-04 Mon> [1/2]\n";
        crlf += u"- item (with [a] list) " + std::u16string(1, u'a' + i % 26) + u"\r\n";
    }
    for (int i = 0; i < 12000; ++i) nested += i % 2 ? u"{ [b (c" : u") d] }\n";
    const struct {
        const char* name;
        std::u16string text;
    } texts[] = {
        {"headings", lines},
        {"a quote far above", u"say \"open\n" + lines + u"close\" (x) and \"y\""},
        {"CR LF lines", u"(\r\n" + crlf + u"\")\r\n"},
        {"nested brackets", u"[(" + nested + u"x"},
    };
    const char16_t keys[] = {u'"', u'(', u')', u'[', u']', u'{', u'}', u'<', u'>'};
    for (const auto& t : texts) {
        const auto length = std::int64_t(t.text.size());
        for (const std::int64_t caret : {std::int64_t(3), length / 3, length / 2 + 1, length - 5, length}) {
            for (const char16_t key : keys) {
                SCOPED_TRACE(std::string(t.name) + ", key " + char(key) + " at " + std::to_string(caret));
                const auto memo = ElectricPair::newMemo();
                const ChunkedText text(t.text);
                const TextRange at{caret, caret};
                const Typed expected = readFromStart(key, t.text, at);
                EXPECT_TRUE(pressInChunks(key, text, at, memo) == expected);
                EXPECT_TRUE(pressInChunks(key, text, at, memo) == expected);
                // Farther along the same version, past the first key's caret.
                const TextRange end{length, length};
                EXPECT_TRUE(pressInChunks(key, text, end, memo) == readFromStart(key, t.text, end));
                // A quote typed near the start changes every state after it.
                const ChunkedText quoted = text.replaced(2, 2, u"\"");
                const TextRange later{caret + 1, caret + 1};
                EXPECT_TRUE(pressInChunks(key, quoted, later, memo) == readFromStart(key, quoted.flat(), later));
                const ChunkedText back = quoted.replaced(2, 3, u"");
                EXPECT_TRUE(pressInChunks(key, back, at, memo) == expected);
            }
        }
    }
}

// Pair keys and other edits at random places in a text of several kept
// states, the keys sharing one memo: each key as the plain reading from the
// text's start has it.
TEST(ElectricPair, RandomKeysAndEditsAsReadFromTheStart) {
    static const std::u16string_view pieces[] = {u"\"", u"(", u")", u"[", u"]", u"{", u"}", u"<", u">",
                                                 u"\\", u"\n", u"\r\n", u"\u201C", u"\u201D"};
    std::mt19937 random(23);
    std::u16string start;
    while (start.size() < 150'000) {
        start += u"some words ";
        if (random() % 3 == 0) start += pieces[random() % std::size(pieces)];
    }
    ChunkedText text(start);
    const auto memo = ElectricPair::newMemo();
    const auto& keys = ElectricPairKey::characters();
    for (int round = 0; round < 300; ++round) {
        const auto size = std::int64_t(text.size());
        // Most places near the end, after several kept states; some near the start.
        const auto place = [&] {
            return random() % 4 == 0 ? std::int64_t(random() % 200) : size - std::int64_t(random() % 90'000);
        };
        if (round % 2 == 1) {
            const std::int64_t at = std::clamp<std::int64_t>(place(), 0, size);
            if (random() % 3 == 0 && at + 3 <= size)
                text = text.replaced(size_t(at), size_t(at + 3), u"");
            else
                text = text.replaced(size_t(at), size_t(at), random() % 3 ? u"\"" : pieces[random() % std::size(pieces)]);
            continue;
        }
        std::int64_t a = std::clamp<std::int64_t>(place(), 0, size), b = a;
        if (random() % 5 == 0) b = std::min(size, a + std::int64_t(random() % 40));
        const TextRange selection{a, b};
        const char16_t key = keys[random() % keys.size()].front();
        SCOPED_TRACE("round " + std::to_string(round) + ", key " + utf8(std::u16string(1, key)) + " at " +
                     std::to_string(a) + "-" + std::to_string(b));
        // Now and then another key first, on the same version and caret.
        if (random() % 4 == 0) {
            const char16_t other = keys[random() % keys.size()].front();
            ASSERT_TRUE(pressInChunks(other, text, selection, memo) == readFromStart(other, text.flat(), selection));
        }
        ChunkedText typed = text;
        ASSERT_TRUE(pressInChunks(key, text, selection, memo, &typed) == readFromStart(key, text.flat(), selection));
        text = typed;
    }
}
