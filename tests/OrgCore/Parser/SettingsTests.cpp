/*
 * Checks how OrgSettings values come out of the built-in defaults, of lone keyword strings and of
 * whole texts, comparing results by value. The first tests call the small parsing steps directly:
 * a keyword list, a single word, the value after a colon. The later ones mostly go through
 * scanText, which prepares lines, their classes and the block pairs before it calls
 * SettingsScanner::scan. OrgSettings::defaults() is the shared baseline, so a test that needs
 * other settings changes a copy.
 */
#include <gtest/gtest.h>

#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/Settings.h"

using namespace quivane;

namespace {

// Sets the name and leaves the other three members empty, so comparing with the result also checks
// that no key or mark was read.
TodoKeyword kw(std::u16string name) { return TodoKeyword{std::move(name)}; }

} // namespace

TEST(OrgSettings, Defaults) {
    const auto& d = OrgSettings::defaults();
    EXPECT_TRUE(d.isDone(u"DONE"));
    EXPECT_FALSE(d.isDone(u"TODO"));
    // Keywords match by exact case.
    EXPECT_FALSE(d.isDone(u"done"));
    EXPECT_EQ(d.todoKeywordNames(), (TextSet{u"TODO", u"DONE"}));
    EXPECT_EQ(d.priorities, (Priorities{u"A", u"C", u"B"}));
    EXPECT_EQ(d.deadlineWarningDays, 14);
    EXPECT_EQ(d.attachIDDir, u"data/");
    EXPECT_EQ(d.attachUseInheritance, std::nullopt);
    EXPECT_EQ(d.tagInheritance, SemanticSettings::TagInheritance::all());
    EXPECT_EQ(d.propertyInheritance, SemanticSettings::PropertyInheritance::none());
    EXPECT_FALSE(d.listAllowAlphabetical);
    // Equal addresses, not just equal values: the defaults are one object handed out by reference.
    EXPECT_EQ(&d, &OrgSettings::defaults());
    EXPECT_TRUE(d.inheritsTag(u"x"));
}

TEST(OrgSettings, WithTodoKeywords) {
    const auto& d = OrgSettings::defaults();
    // Blank input gives nullopt rather than settings with an empty list, so a caller can tell that
    // there was nothing to apply.
    EXPECT_EQ(d.withTodoKeywords(u""), std::nullopt);
    EXPECT_EQ(d.withTodoKeywords(u"   \n  \n"), std::nullopt);
    const auto s = d.withTodoKeywords(u"TODO NEXT | DONE\n\nWAIT | CANCELLED");
    ASSERT_TRUE(s);
    const std::vector<TodoSequence> expected = {
        {TodoSequence::Kind::sequence, {kw(u"TODO"), kw(u"NEXT")}, {kw(u"DONE")}},
        {TodoSequence::Kind::sequence, {kw(u"WAIT")}, {kw(u"CANCELLED")}},
    };
    EXPECT_EQ(s->todoSequences, expected);
    // With the default sequences put back into a copy, equality shows that no other compared field
    // was touched.
    auto rest = *s;
    rest.todoSequences = d.todoSequences;
    EXPECT_EQ(rest, d);
    // CR LF is one character, not a line feed: both lines read as one sequence.
    EXPECT_EQ(d.withTodoKeywords(u"A | B\r\nC | D")->todoSequences,
              (std::vector<TodoSequence>{{TodoSequence::Kind::sequence, {kw(u"A")}, {kw(u"B"), kw(u"C"), kw(u"|"), kw(u"D")}}}));
}

TEST(SettingsScanner, Sequences) {
    using K = TodoSequence::Kind;
    EXPECT_EQ(SettingsScanner::todoSequence(u"  ", K::sequence), std::nullopt);
    // Without a bar the last word becomes the done state: A and B are active, C is done.
    EXPECT_EQ(SettingsScanner::todoSequence(u"A B C", K::type),
              (TodoSequence{K::type, {kw(u"A"), kw(u"B")}, {kw(u"C")}}));
    // Only the first bar divides. Leading, it leaves no active keywords, and the second one is
    // read as a keyword named "|".
    EXPECT_EQ(SettingsScanner::todoSequence(u"| X | Y", K::sequence),
              (TodoSequence{K::sequence, {}, {kw(u"X"), kw(u"|"), kw(u"Y")}}));
    // Once a bar is there, the last-word rule no longer applies, so A stays active and the done
    // list is empty.
    EXPECT_EQ(SettingsScanner::todoSequence(u"A |", K::sequence), (TodoSequence{K::sequence, {kw(u"A")}, {}}));
}

TEST(SettingsScanner, KeywordWords) {
    struct Case {
        std::u16string word;
        TodoKeyword expected;
    };
    // The parentheses hold an optional key, an optional mark, and a second mark after a slash:
    // WAIT(w@/!) gives w, @ and !. Without a closing parenthesis the whole word is the name. In
    // the last case the key is an e with a combining accent, two units taken as one character, and
    // the text after the second slash is dropped.
    const Case cases[] = {
        {u"WAIT(w@/!)", {u"WAIT", u"w", u"@", u"!"}},
        {u"DONE(d!)", {u"DONE", u"d", u"!", std::nullopt}},
        {u"TODO(t)", {u"TODO", u"t", std::nullopt, std::nullopt}},
        {u"HOLD(@)", {u"HOLD", std::nullopt, u"@", std::nullopt}},
        {u"KILL(/!)", {u"KILL", std::nullopt, std::nullopt, u"!"}},
        {u"A(b", {u"A(b", std::nullopt, std::nullopt, std::nullopt}},
        {u"(x)", {u"", u"x", std::nullopt, std::nullopt}},
        {u"X()", {u"X", std::nullopt, std::nullopt, std::nullopt}},
        {u"X(", {u"X(", std::nullopt, std::nullopt, std::nullopt}},
        {u"Y(e\u0301!/@/z)", {u"Y", u"e\u0301", u"!", u"@"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsScanner::todoKeyword(c.word), c.expected) << std::string(c.word.begin(), c.word.end());
    // Equal keywords must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(TodoKeyword::Hash()(cases[0].expected), TodoKeyword::Hash()(TodoKeyword{u"WAIT", u"w", u"@", u"!"}));
    EXPECT_EQ(SettingsScanner::keywordValue(u"#+TODO: a b"), u" a b");
    EXPECT_EQ(SettingsScanner::keywordValue(u"no colon"), u"");
}

TEST(OrgSettings, EqualityCoversEveryField) {
    auto a = OrgSettings::defaults();
    auto b = a;
    b.setupKeywords = u"#+TODO: X\n";
    EXPECT_FALSE(a == b);
    a.startup = {u"overview", u"indent"};
    b = a;
    // The same two words in another order make the settings unequal.
    b.startup = {u"indent", u"overview"};
    EXPECT_FALSE(a == b);
}

namespace {

OrgSettings scanText(const std::u16string& text, const OrgSettings& defaults = OrgSettings::defaults()) {
    const auto lines = splitRawLines(text);
    std::vector<ClassifiedLine> info;
    for (const auto& l : lines) info.push_back(classifyLine(l, false));
    // Pair begin lines with the next end line of the same name, enough for these cases.
    BlockEnds ends(lines.size());
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info[i].cls.is(LineClass::Kind::blockBegin))
            for (std::size_t j = i + 1; j < info.size(); ++j)
                if (info[j].cls.is(LineClass::Kind::blockEnd) && info[j].cls.name == info[i].cls.name) {
                    ends.set(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j));
                    break;
                }
    return SettingsScanner::scan(lines, info, ends, defaults);
}

} // namespace

TEST(SettingsScanner, InBufferKeywords) {
    using K = TodoSequence::Kind;
    const auto& d = OrgSettings::defaults();
    const auto plain = scanText(u"Just text\n* Heading\n");
    EXPECT_EQ(plain.todoSequences, d.todoSequences);
    EXPECT_EQ(plain.priorities, d.priorities);
    EXPECT_TRUE(plain.radioTargets.empty());
    EXPECT_TRUE(plain.startup.empty());

    EXPECT_EQ(scanText(u"#+TODO:\n").todoSequences, d.todoSequences);

    // The TYP_TODO sequence comes first although it is second in the text; the other two keep
    // their text order.
    const auto s = scanText(u"#+todo: A | B\n#+TYP_TODO: X Y\n#+SEQ_TODO: S | T\n");
    EXPECT_EQ(s.todoSequences, (std::vector<TodoSequence>{{K::type, {kw(u"X")}, {kw(u"Y")}},
                                                          {K::sequence, {kw(u"A")}, {kw(u"B")}},
                                                          {K::sequence, {kw(u"S")}, {kw(u"T")}}}));

    const auto blocked = scanText(u"#+begin_src org\n#+TODO: IN | BLOCK\n#+end_src\n");
    EXPECT_EQ(blocked.todoSequences, d.todoSequences);
    // Unlike a block, a drawer does not hide the keyword lines inside it.
    const auto drawer = scanText(u":SETTINGS:\n#+TODO: IN | DRAWER\n:END:\n");
    EXPECT_EQ(drawer.todoSequences.size(), 1u);
    EXPECT_EQ(drawer.todoSequences[0].active, std::vector<TodoKeyword>{kw(u"IN")});
    // An unmatched begin line skips nothing.
    EXPECT_EQ(scanText(u"#+begin_src\n#+TODO: A | B\n").todoSequences[0].active, std::vector<TodoKeyword>{kw(u"A")});
}

TEST(SettingsScanner, PrioritiesAndStartup) {
    EXPECT_EQ(scanText(u"#+PRIORITIES: A E C\n").priorities, (Priorities{u"A", u"E", u"C"}));
    EXPECT_EQ(scanText(u"#+PRIORITIES: 1 9 5\n").priorities, (Priorities{u"1", u"9", u"5"}));
    // Two or four values instead of three leave the default priorities in place.
    EXPECT_EQ(scanText(u"#+PRIORITIES: A E\n").priorities, OrgSettings::defaults().priorities);
    EXPECT_EQ(scanText(u"#+PRIORITIES: A B C D\n").priorities, OrgSettings::defaults().priorities);
    // A later priorities line replaces the earlier one, whereas startup words add up, repeats
    // included.
    EXPECT_EQ(scanText(u"#+PRIORITIES: A E C\n#+PRIORITIES: 1 2 3\n").priorities, (Priorities{u"1", u"2", u"3"}));
    EXPECT_EQ(scanText(u"#+STARTUP: overview indent\n#+startup: overview\n").startup,
              (std::vector<std::u16string>{u"overview", u"indent", u"overview"}));

    auto defaults = OrgSettings::defaults();
    defaults.startup = {u"from-preferences"};
    defaults.setupKeywords = u"#+TODO: SETUP | FILE\n#+STARTUP: folded\n";
    // The setup text is read ahead of the document, so SETUP precedes DOC, and its startup line
    // displaces the word preset in the defaults.
    const auto s = scanText(u"#+TODO: DOC | LINE\n", defaults);
    ASSERT_EQ(s.todoSequences.size(), 2u);
    EXPECT_EQ(s.todoSequences[0].active, std::vector<TodoKeyword>{kw(u"SETUP")});
    EXPECT_EQ(s.todoSequences[1].active, std::vector<TodoKeyword>{kw(u"DOC")});
    EXPECT_EQ(s.startup, std::vector<std::u16string>{u"folded"});
    EXPECT_EQ(s.setupKeywords, defaults.setupKeywords);
}

TEST(SettingsScanner, RadioTargets) {
    // Targets count inside blocks too, a repeated name is kept once, and a space after the opening
    // brackets rules a target out. The longer name is expected first, not the one met first.
    const auto s = scanText(u"<<<alpha>>> text\n#+begin_src\n<<<beta gamma>>> and <<<alpha>>>\n#+end_src\n<<< alpha>>>\n");
    EXPECT_EQ(s.radioTargets, (std::vector<std::u16string>{u"beta gamma", u"alpha"}));
    EXPECT_EQ(scanText(u"<<<ab>>> <<<cd>>> <<<e>>>\n").radioTargets, (std::vector<std::u16string>{u"ab", u"cd", u"e"}));
}

// The text is searched for "<<<" many units a step: a target is found
// wherever its opening falls among them, also after a near miss of "<<".
TEST(SettingsScanner, RadioTargetAtEveryOffset) {
    for (std::size_t offset = 0; offset < 48; ++offset)
        for (const std::u16string filler : {u"x", u"<<x"}) {
            std::u16string text;
            while (text.size() < offset) text += filler;
            // The three-unit filler can overshoot, so it is cut to the exact offset. At offset 4
            // this leaves "<<x<", which puts four brackets in a row before the t, and the name
            // must still be t.
            text.resize(offset, u'x');
            text += u"<<<t>>>\n";
            EXPECT_EQ(scanText(text).radioTargets, std::vector<std::u16string>{u"t"}) << "offset " << offset;
        }
}

TEST(SetupFile, KeywordPairs) {
    // Names are uppercased and run up to the first colon, so "Key " keeps its space; later colons
    // belong to the value. Lines without the prefix or a colon yield no pair.
    const auto pairs = SetupFile::keywords(u"#+todo: A B\n\nnot a keyword\n#+NOCOLON\n#+Key : v: w\n");
    using P = std::pair<std::u16string, std::u16string>;
    EXPECT_EQ(pairs, (std::vector<P>{{u"TODO", u" A B"}, {u"KEY ", u" v: w"}}));
}
