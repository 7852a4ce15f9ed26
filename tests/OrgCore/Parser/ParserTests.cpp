/*
 * Checks the Org parser as a whole and at its seams: UTF-16 text goes in, and the green tree that
 * comes back is compared as a dump, as a value or by node identity. dumpTree pins the exact shape,
 * while losslessProblem reports whether the tokens still spell the input, so many tests use the
 * two together. Where a literal answer is impractical, the expected one comes from a second route:
 * a slow matcher written from the rules, a run on one thread, a copied text, or a cell or line
 * read alone. The static helpers for headings, tags, cookies and line pairs are also called
 * directly. Random tests start from fixed seeds, and the tests hand nothing to one another, though
 * the parser may reuse the settings object of a thread's previous parse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/TextPieces.h"
#include "tests/OrgCore/Parser/TreeDump.h"

using namespace quivane;
using quivane::testing::dumpTree;
using quivane::testing::losslessProblem;

namespace {

// Goes through the overload that takes a view. The overload that takes shared units is called by
// its full name where a test needs it, so the two ways in stay distinct.
OrgTree parse(std::u16string_view text, const OrgSettings& settings = OrgSettings::defaults()) {
    return OrgParser::parse(text, settings);
}

} // namespace

// The exact tree shapes of the block parser on small documents, one per rule.
TEST(Parser, TreeShapes) {
    // In a dump a node is its kind with its children in parentheses, and a token is its kind
    // followed by its quoted text, with line ends written as escapes. The name serves only to
    // label a failure.
    struct Case {
        const char* name;
        std::u16string text;
        std::string tree;
    };
    // The raw strings need the delimiter x because a dump can hold a closing parenthesis followed
    // by a quote, as in text"%%(diary)", which would end a plain raw string. Section nesting is by
    // relative depth: in section-levels, *** b sits directly under * a though a level is skipped,
    // ** c then becomes its sibling, and * d closes them both.
    const Case cases[] = {
        {"empty", u"",
         R"x(document())x"},
        {"heading-todo-title-tags", u"* TODO Buy milk :home:\n",
         R"x(document(section(heading(stars"*" whitespace" " todoKeyword"TODO" whitespace" " title(text"Buy milk") whitespace" " tags":home:" newline"\n"))))x"},
        {"heading-todo-at-end", u"* TODO",
         R"x(document(section(heading(stars"*" whitespace" " todoKeyword"TODO"))))x"},
        {"heading-todo-tab", u"* TODO\tx",
         R"x(document(section(heading(stars"*" whitespace" " title(text"TODO\tx")))))x"},
        {"priorities", u"* [#A] a\n* [#10] b\n* [#a] c\n* [#AB] d\n* [#A]x e\n",
         R"x(document(section(heading(stars"*" whitespace" " priority"[#A]" whitespace" " title(text"a") newline"\n")) section(heading(stars"*" whitespace" " priority"[#10]" whitespace" " title(text"b") newline"\n")) section(heading(stars"*" whitespace" " title(text"[#a] c") newline"\n")) section(heading(stars"*" whitespace" " title(text"[#AB] d") newline"\n")) section(heading(stars"*" whitespace" " title(text"[#A]x e") newline"\n"))))x"},
        {"tags", u"* a :a:b:\n* b :a::b:\n* c ::\n* :tag:\n* d :x: \n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"a") whitespace" " tags":a:b:" newline"\n")) section(heading(stars"*" whitespace" " title(text"b :a::b:") newline"\n")) section(heading(stars"*" whitespace" " title(text"c ::") newline"\n")) section(heading(stars"*" whitespace" " tags":tag:" newline"\n")) section(heading(stars"*" whitespace" " title(text"d") whitespace" " tags":x:" whitespace" " newline"\n"))))x"},
        {"zeroth-comment-properties", u"\n\n# c\n:PROPERTIES:\n:A: 1\n:END:\nx\n",
         R"x(document(zerothSection(newline"\n" newline"\n" comment(text"# c" newline"\n") propertyDrawer(text":PROPERTIES:" newline"\n" nodeProperty(text":A: 1" newline"\n") text":END:" newline"\n") paragraph(text"x" newline"\n"))))x"},
        {"keyword-before-drawer", u"#+TITLE: t\n:PROPERTIES:\n:A: 1\n:END:\n",
         R"x(document(zerothSection(keyword(text"#+TITLE: t" newline"\n") drawer(text":PROPERTIES:" newline"\n" paragraph(text":A: 1" newline"\n") text":END:" newline"\n"))))x"},
        {"property-drawer-after-blank", u"* h\n\n:PROPERTIES:\n:A: 1\n:END:\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"h") newline"\n") newline"\n" drawer(text":PROPERTIES:" newline"\n" paragraph(text":A: 1" newline"\n") text":END:" newline"\n"))))x"},
        // The drawer's name in any case; a name of the same length that is
        // not it makes a plain drawer.
        {"property-drawer-lower-case", u"* h\n:Properties:\n:A: 1\n:END:\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"h") newline"\n") propertyDrawer(text":Properties:" newline"\n" nodeProperty(text":A: 1" newline"\n") text":END:" newline"\n"))))x"},
        {"drawer-like-properties", u"* h\n:PROPERTIEZ:\n:A: 1\n:END:\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"h") newline"\n") drawer(text":PROPERTIEZ:" newline"\n" paragraph(text":A: 1" newline"\n") text":END:" newline"\n"))))x"},
        {"planning-and-second-planning", u"* h\nSCHEDULED: <x>\nDEADLINE: <y>\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"h") newline"\n") planning(text"SCHEDULED: <x>" newline"\n") paragraph(text"DEADLINE: <y>" newline"\n"))))x"},
        {"section-levels", u"* a\n*** b\n** c\n* d\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"a") newline"\n") section(heading(stars"***" whitespace" " title(text"b") newline"\n")) section(heading(stars"**" whitespace" " title(text"c") newline"\n"))) section(heading(stars"*" whitespace" " title(text"d") newline"\n"))))x"},
        {"block-case", u"#+BEGIN_SRC x\ny\n#+end_src\n",
         R"x(document(zerothSection(block(text"#+BEGIN_SRC x" newline"\n" text"y" newline"\n" text"#+end_src" newline"\n"))))x"},
        {"block-past-heading", u"#+begin_src\n* h\n#+end_src\n",
         R"x(document(zerothSection(paragraph(text"#+begin" subscript(text"_src") newline"\n")) section(heading(stars"*" whitespace" " title(text"h") newline"\n") paragraph(text"#+end" subscript(text"_src") newline"\n"))))x"},
        {"latex-one-line", u"\\begin{a}x\\end{a}\n\\begin{a}\\end{a}\n\\begin{b}\nbody\n\\end{b}\n",
         R"x(document(zerothSection(latexEnvironment(text"\begin{a}x\end{a}" newline"\n") latexEnvironment(text"\begin{a}\end{a}" newline"\n") latexEnvironment(text"\begin{b}" newline"\n" text"body" newline"\n" text"\end{b}" newline"\n"))))x"},
        {"two-paragraphs", u"a\nb\n\nc\n",
         R"x(document(zerothSection(paragraph(text"a" newline"\n" text"b" newline"\n") newline"\n" paragraph(text"c" newline"\n"))))x"},
        {"paragraph-then-list", u"a\n- b\n",
         R"x(document(zerothSection(paragraph(text"a" newline"\n") plainList(item(bullet"-" whitespace" " paragraph(text"b" newline"\n"))))))x"},
        {"paragraph-unmatched-begin", u"a\n#+begin_quote\nb\n",
         R"x(document(zerothSection(paragraph(text"a" newline"\n" text"#+begin" subscript(text"_quote") newline"\n" text"b" newline"\n"))))x"},
        {"list-single-blanks", u"- a\n\n- b\n\n- c\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " paragraph(text"a" newline"\n") newline"\n") item(bullet"-" whitespace" " paragraph(text"b" newline"\n") newline"\n") item(bullet"-" whitespace" " paragraph(text"c" newline"\n"))))))x"},
        {"list-double-blank", u"- a\n\n\n- b\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " paragraph(text"a" newline"\n"))) newline"\n" newline"\n" plainList(item(bullet"-" whitespace" " paragraph(text"b" newline"\n"))))))x"},
        {"nested-list", u"- a\n  - b\n  - c\n- d\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " paragraph(text"a" newline"\n") plainList(item(whitespace"  " bullet"-" whitespace" " paragraph(text"b" newline"\n")) item(whitespace"  " bullet"-" whitespace" " paragraph(text"c" newline"\n")))) item(bullet"-" whitespace" " paragraph(text"d" newline"\n"))))))x"},
        {"bullet-only-item", u"-\n  text\n",
         R"x(document(zerothSection(plainList(item(bullet"-" paragraph(newline"\n" text"  text" newline"\n"))))))x"},
        {"counter-checkbox", u"1. [@3] [X] done\n",
         R"x(document(zerothSection(plainList(item(bullet"1." whitespace" " counter"[@3]" whitespace" " checkbox"[X]" whitespace" " paragraph(text"done" newline"\n"))))))x"},
        {"checkbox-bad", u"- [y] a\n- [x]b\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " paragraph(text"[y] a" newline"\n")) item(bullet"-" whitespace" " paragraph(text"[x]b" newline"\n"))))))x"},
        {"description", u"- term :: def\n- wide  term :: d\n1. no :: tag\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " itemTag(text"term") whitespace" " marker"::" whitespace" " paragraph(text"def" newline"\n")) item(bullet"-" whitespace" " itemTag(text"wide  term") whitespace" " marker"::" whitespace" " paragraph(text"d" newline"\n")) item(bullet"1." whitespace" " paragraph(text"no :: tag" newline"\n"))))))x"},
        {"table-cells", u"| a || b\n|-+-|\n",
         R"x(document(zerothSection(table(tableRow(marker"|" tableCell(text" a ") marker"|" tableCell() marker"|" tableCell(text" b") newline"\n") tableRow(text"|-+-|" newline"\n")))))x"},
        {"table-formulas", u"| 1 |\n#+TBLFM: $1=1\n#+tblfm: $2=2\n",
         R"x(document(zerothSection(table(tableRow(marker"|" tableCell(text" 1 ") marker"|" newline"\n") tableFormula(text"#+TBLFM: $1=1" newline"\n") tableFormula(text"#+tblfm: $2=2" newline"\n")))))x"},
        {"drawer-with-block", u":NOTE:\n#+begin_src\nx\n#+end_src\n:END:\n",
         R"x(document(zerothSection(drawer(text":NOTE:" newline"\n" block(text"#+begin_src" newline"\n" text"x" newline"\n" text"#+end_src" newline"\n") text":END:" newline"\n"))))x"},
        {"footnote-definition", u"[fn:1] a\nb\n\nc\n",
         R"x(document(zerothSection(footnoteDefinition(marker"[fn:1]" text" a" newline"\n" text"b" newline"\n") newline"\n" paragraph(text"c" newline"\n"))))x"},
        {"elements", u"#+NAME: n\n#+ATTR_HTML: x\n#+KEY: v\n# c1\n# c2\n: f1\n: f2\n-----\n%%(diary)\nCLOCK: [x]\n#+BEGIN: clocktable\n#+END:\n",
         R"x(document(zerothSection(affiliatedKeyword(text"#+NAME: n" newline"\n") affiliatedKeyword(text"#+ATTR_HTML: x" newline"\n") keyword(text"#+KEY: v" newline"\n") comment(text"# c1" newline"\n" text"# c2" newline"\n") fixedWidth(text": f1" newline"\n" text": f2" newline"\n") horizontalRule(text"-----" newline"\n") diarySexp(text"%%(diary)" newline"\n") clock(text"CLOCK: [x]" newline"\n") dynamicBlock(text"#+BEGIN: clocktable" newline"\n" text"#+END:" newline"\n"))))x"},
        {"table-el", u"+--+\n|a |\n+--+\n#+TBLFM: x\n+--+\n|b\n",
         R"x(document(zerothSection(tableEl(text"+--+" newline"\n" text"|a |" newline"\n" text"+--+" newline"\n" tableFormula(text"#+TBLFM: x" newline"\n")) paragraph(strikeThrough(marker"+" text"--" marker"+") newline"\n") table(tableRow(marker"|" tableCell(text"b") newline"\n")))))x"},
        {"inline-task", u"*************** task\nSCHEDULED: <x>\nbody\n*************** END\nafter\n*************** lone\ntext\n",
         R"x(document(zerothSection(inlineTask(heading(stars"***************" whitespace" " title(text"task") newline"\n") planning(text"SCHEDULED: <x>" newline"\n") paragraph(text"body" newline"\n") heading(stars"***************" whitespace" " title(text"END") newline"\n")) paragraph(text"after" newline"\n") inlineTask(heading(stars"***************" whitespace" " title(text"lone") newline"\n")) paragraph(text"text" newline"\n"))))x"},
        // A blank that a mark extends is another character: the whitespace
        // before it ends there.
        {"blank-with-mark", u"*  \u0301t\n-  \u0301x\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text" ́t") newline"\n") plainList(item(bullet"-" whitespace" " paragraph(text" ́x" newline"\n"))))))x"},
        {"crlf", u"* h\r\n- a\r\n\r\nb\r\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"h") newline"\r\n") plainList(item(bullet"-" whitespace" " paragraph(text"a" newline"\r\n"))) newline"\r\n" paragraph(text"b" newline"\r\n"))))x"},
        {"item-blank-then-deeper", u"- a\n\n  more\n- b\n",
         R"x(document(zerothSection(plainList(item(bullet"-" whitespace" " paragraph(text"a" newline"\n") newline"\n" paragraph(text"  more" newline"\n")) item(bullet"-" whitespace" " paragraph(text"b" newline"\n"))))))x"},
        {"item-blank-then-left", u"  - a\n\nx\n",
         R"x(document(zerothSection(plainList(item(whitespace"  " bullet"-" whitespace" " paragraph(text"a" newline"\n"))) newline"\n" paragraph(text"x" newline"\n"))))x"},
        {"inline-everywhere", u"* TODO *Bold* [[https://x.org][site]] [2/3] :t:\nSCHEDULED: <2024-05-01 Wed> DEADLINE: <2024-05-03 Fri -2d>\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:00] =>  1:00\n:END:\n- /term/ :: see [fn:1] and \\alpha\n| =v= | x^{2} |\n[fn:1] Note with {{{macro}}} and <<target>>.\n",
         R"x(document(section(heading(stars"*" whitespace" " todoKeyword"TODO" whitespace" " title(bold(marker"*" text"Bold" marker"*") text" " link(marker"[[" linkPath"https://x.org" marker"][" linkDescription(text"site") marker"]]") text" " statisticsCookie(text"[2/3]")) whitespace" " tags":t:" newline"\n") planning(text"SCHEDULED: " timestamp(text"<2024-05-01 Wed>") text" DEADLINE: " timestamp(text"<2024-05-03 Fri -2d>") newline"\n") drawer(text":LOGBOOK:" newline"\n" clock(text"CLOCK: " timestamp(text"[2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:00]") text" =>  1:00" newline"\n") text":END:" newline"\n") plainList(item(bullet"-" whitespace" " itemTag(italic(marker"/" text"term" marker"/")) whitespace" " marker"::" whitespace" " paragraph(text"see " footnoteReference(text"[fn:1]") text" and " entity(text"\alpha") newline"\n"))) table(tableRow(marker"|" tableCell(text" " verbatim(marker"=" text"v" marker"=") text" ") marker"|" tableCell(text" x" superscript(marker"^{" text"2" marker"}") text" ") marker"|" newline"\n")) footnoteDefinition(marker"[fn:1]" text" Note with " macro(text"{{{macro}}}") text" and " target(text"<<target>>") text"." newline"\n"))))x"},
        // Words that begin like "call_", "src_" or "http" before the real one.
        {"word-starts-before-objects", u"* make some fine call_f()\ncan src\nsrc_sh{x} http\nhttp://x.org\n",
         R"x(document(section(heading(stars"*" whitespace" " title(text"make some fine " inlineBabelCall(text"call_f()")) newline"\n") paragraph(text"can src" newline"\n" inlineSourceBlock(text"src_sh{x}") text" http" newline"\n" link(text"http://x.org") newline"\n"))))x"},
    };
    // The checks are EXPECT, so one wrong shape does not hide the cases after it.
    for (const auto& c : cases) {
        const auto tree = parse(c.text);
        EXPECT_EQ(dumpTree(*tree.green()), c.tree) << c.name;
        // The dump is compared with a literal that could itself drop a character by mistake; this
        // second check ties the tree to the input text. An empty string means no problem was
        // found.
        EXPECT_EQ(losslessProblem(*tree.green(), c.text), "") << c.name;
    }
}

TEST(Parser, HeadingTokenPositions) {
    const auto tree = parse(u"* a\n");
    // The text opens with a heading, so the root's first section is the one wanted and there is no
    // zerothSection before it. Both lookups are dereferenced unchecked and rely on that.
    const auto heading = *tree.root().firstChild(SyntaxKind::section)->firstChild(SyntaxKind::heading);
    // Ranges are half-open and count UTF-16 units. The list jumps from 2 to 3 because tokens()
    // gives only the heading's own tokens, and the letter a belongs to the title node.
    const std::vector<SyntaxToken> expected = {
        {SyntaxKind::stars, u"*", {0, 1}},
        {SyntaxKind::whitespace, u" ", {1, 2}},
        {SyntaxKind::newline, u"\n", {3, 4}},
    };
    EXPECT_EQ(heading.tokens(), expected);
    // The title fills exactly the gap left between the whitespace token and the newline token.
    EXPECT_EQ(heading.firstChild(SyntaxKind::title)->range(), (TextRange{2, 3}));
    EXPECT_EQ(tree.text(), u"* a\n");
    // Two parses of one text give equal trees.
    EXPECT_TRUE(*parse(u"* a\n").green() == *tree.green());
    // The two trees have the same shape and lengths and differ in one letter, so equality has to
    // compare the token text too.
    EXPECT_FALSE(*parse(u"* b\n").green() == *tree.green());
}

TEST(Parser, InBufferSettingsReachTheTree) {
    // The radio target stands after the headings, so the settings must be gathered from the whole
    // text and not just from its first lines.
    const std::u16string text = u"#+TODO: NEXT | FINISHED\n#+PRIORITIES: 1 5 3\n* NEXT a\n* TODO b\n<<<Target>>>\n";
    const auto tree = parse(text);
    // FINISHED stands after the bar, which makes it a done state; NEXT, before the bar, is an
    // active one.
    EXPECT_TRUE(tree.settings().isDone(u"FINISHED"));
    EXPECT_EQ(tree.settings().priorities, (Priorities{u"1", u"5", u"3"}));
    EXPECT_EQ(tree.settings().radioTargets, std::vector<std::u16string>{u"Target"});
    std::vector<std::u16string> keywords;
    for (const auto& n : tree.root().descendants())
        for (const auto& t : n.tokens())
            if (t.kind == SyntaxKind::todoKeyword) keywords.push_back(t.text);
    // TODO is no longer a keyword of this document.
    EXPECT_EQ(keywords, std::vector<std::u16string>{u"NEXT"});

    // The alphabetical flag of the defaults decides list bullets.
    auto alphabetical = OrgSettings::defaults();
    // Changes a copy, so the shared defaults that other tests parse with stay as they were.
    alphabetical.listAllowAlphabetical = true;
    EXPECT_EQ(dumpTree(*parse(u"a. x\n", alphabetical).green()),
              R"(document(zerothSection(plainList(item(bullet"a." whitespace" " paragraph(text"x" newline"\n"))))))");

    // A parser over a piece of text takes the given settings as they are.
    auto given = OrgSettings::defaults();
    // The first inner list holds the active keywords and the second, empty here, the done ones.
    given.todoSequences = {TodoSequence{TodoSequence::Kind::sequence, {TodoKeyword{u"X"}}, {}}};
    // The text declares Y, but withSettings does not read that line: the settings still equal the
    // given ones after construction, and X is what the run recognises as a keyword.
    auto piece = Parser::withSettings(u"#+TODO: Y\n* X h\n", given);
    EXPECT_EQ(piece.settings, given);
    const auto pieceTree = piece.run();
    // Only the keyword token is looked for, so this check does not depend on how the rest of the
    // tree is dumped.
    EXPECT_NE(dumpTree(*pieceTree.green()).find(R"(todoKeyword"X")"), std::string::npos);
}

// A heading's first word is a keyword when it is one of the names as they
// stand, or its composed form is: a word of another length or case, or one
// a tab follows, is title; a name past sixty-three units is told as well.
TEST(Parser, HeadingKeywordsAreTheNamesExactly) {
    // Seventy units, which puts the name past the sixty-three mentioned above. The variants with
    // one K more (71 units) and one less (69) differ from it in length alone.
    const std::u16string longName(70, u'K');
    auto given = OrgSettings::defaults();
    // The accented name is stored composed, while one heading below spells it with a separate
    // combining accent.
    const std::vector<TodoKeyword> active{{u"TODO"}, {u"\u00C9TAT"}, {longName}};
    given.todoSequences = {TodoSequence{TodoSequence::Kind::sequence, active, {TodoKeyword{u"DONE"}}}};
    // The parser's own text is empty because splitHeading is given its line directly; the object
    // only supplies the keywords.
    const auto parser = Parser::withSettings(u"", given);
    const struct {
        std::u16string content;
        std::u16string_view todo;
    } cases[] = {
        {u"* TODO x", u"TODO"},
        {u"* DONE", u"DONE"},
        {u"* TODOX x", u""},
        {u"* TOD x", u""},
        {u"* todo x", u""},
        {u"* TODO\tx", u""},
        {u"* \u00C9TAT x", u"\u00C9TAT"},
        {u"* E\u0301TAT x", u"E\u0301TAT"},
        {u"* ETAT x", u""},
        {u"* " + longName + u" x", longName},
        {u"* " + longName + u"K x", u""},
        {u"* " + longName.substr(1) + u" x", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parser.splitHeading(c.content).todo, c.todo) << utf16ToUtf8(c.content);
}

// The drawer under a heading is its property drawer when its name is
// PROPERTIES in any letter case, as upper-casing it by the full rules gives
// it (a dotless i upper-cases to I); any other name of ten units is a drawer.
TEST(Parser, PropertyDrawerNamesInAnyCase) {
    // The near misses fail in different ways: one letter changed at either end, a unit too few or
    // too many, and a sharp s. The last has ten units, but upper-cases to two letters S, which
    // makes eleven, so the full upper-casing rules must turn it down.
    const struct {
        std::u16string_view name;
        bool properties;
    } cases[] = {
        {u"PROPERTIES", true},         {u"properties", true},  {u"pRoPeRtIeS", true},
        {u"PROPERT\u0131ES", true},    {u"PROPERTIEZ", false}, {u"QROPERTIES", false},
        {u"PROPERTIE\u00DF", false},   {u"PROPERTIE", false},  {u"PROPERTIESS", false},
    };
    for (const auto& c : cases) {
        // The drawer stands directly under the heading. With a blank line between them even the
        // right name would give a plain drawer, as the property-drawer-after-blank shape shows.
        const std::u16string text = u"* h\n:" + std::u16string(c.name) + u":\n:A: 1\n:END:\n";
        const std::string dump = dumpTree(*parse(text).green());
        // Searching with the opening parenthesis finds the node kind itself, and a plain drawer,
        // dumped as drawer(, does not match it.
        EXPECT_EQ(dump.find("propertyDrawer(") != std::string::npos, c.properties) << utf16ToUtf8(c.name);
    }
}

// A thread hands one parse after another the settings object of the parse
// before when they come out equal: each tree must still hold exactly what
// its own text and defaults give, whatever was parsed before it.
TEST(Parser, SettingsSharedBetweenParsesAreEachTextsOwn) {
    auto alphabetical = OrgSettings::defaults();
    alphabetical.listAllowAlphabetical = true;
    auto lowPriorities = OrgSettings::defaults();
    // These values equal what the line #+PRIORITIES: A E C sets, so some cases below reach the
    // same priorities by different routes: from the defaults, from the text, or from both.
    lowPriorities.priorities = Priorities{u"A", u"E", u"C"};
    struct Case {
        std::u16string text;
        // Not owned. It points at the shared defaults or at one of the two locals above, which
        // outlive the cases.
        const OrgSettings* defaults;
    };
    // The order matters, since what is tested is how one parse affects the next. Equal settings
    // return after different ones (A B | C, then plain defaults, then A B | C), neighbours differ
    // in one done word (C and D), and the same text is parsed under different defaults.
    const std::vector<Case> cases = {
        {u"* a\n", &OrgSettings::defaults()},
        {u"#+TODO: A B | C\n* A x\n", &OrgSettings::defaults()},
        {u"* b\n", &OrgSettings::defaults()},
        {u"#+TODO: A B | C\n* A y\n", &OrgSettings::defaults()},
        {u"#+TODO: A B | D\n* A y\n", &OrgSettings::defaults()},
        {u"#+STARTUP: content\n* c\n", &OrgSettings::defaults()},
        {u"* c\n", &alphabetical},
        {u"* c\n", &lowPriorities},
        {u"#+PRIORITIES: A E C\n* c\n", &OrgSettings::defaults()},
        {u"#+PRIORITIES: A E C\n* c\n", &lowPriorities},
        {u"<<<r>>> and r\n", &OrgSettings::defaults()},
        {u"<<<s>>> and s\n", &OrgSettings::defaults()},
        {u"* d\n", &OrgSettings::defaults()},
        // Keywords inside a block or a dynamic block are not the document's;
        // those after its end are.
        {u"#+begin_src sh\n#+TODO: X | Y\n#+end_src\n#+STARTUP: fold\n* X a\n", &OrgSettings::defaults()},
        {u"#+BEGIN: clocktable\n#+TODO: X | Y\n#+END:\n* s\n#+TODO: P | Q\n", &OrgSettings::defaults()},
        {u"#+begin_quote\n#+PRIORITIES: A E C\n* h\n#+end_quote\n", &OrgSettings::defaults()},
    };
    // The trees are kept until the end, so that a later parse changing a settings object still in
    // use by an earlier tree would show in the last loop.
    std::vector<OrgTree> trees;
    std::vector<OrgSettings> expected;
    for (const auto& c : cases) {
        // Built only for its line table: the lines, their classes and the block ends that the
        // scanner needs to skip keywords inside blocks.
        const auto table = Parser::withSettings(c.text, *c.defaults);
        // Calling the scanner directly gives an expectation that does not pass through the parse
        // being tested.
        expected.push_back(SettingsScanner::scan(table.lines, table.info, table.blockEnds, *c.defaults));
        trees.push_back(parse(c.text, *c.defaults));
        EXPECT_EQ(trees.back().settings(), expected.back()) << utf16ToUtf8(c.text);
    }
    // The trees made before are untouched by the parses after them.
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(trees[k].settings(), expected[k]) << utf16ToUtf8(cases[k].text);
    // Equal results in a row are one object.
    EXPECT_EQ(parse(u"* e\n").sharedSettings(), parse(u"* f\n").sharedSettings());
}

// TODO keywords and block names compare under canonical equivalence:
// composed and decomposed "ÉTÉ" are the same word.
TEST(Parser, KeywordsAndBlockNamesInEitherForm) {
    // The composed form has three units and the decomposed one five, so neither a comparison unit
    // by unit nor one of lengths would find them equal.
    const std::u16string composed = u"\u00C9T\u00C9";
    const std::u16string decomposed = u"E\u0301TE\u0301";
    // Both directions are tried, so it is not enough to normalise only the declared name or only
    // the written one.
    for (const auto& [declared, written] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
        const auto tree = parse(u"#+TODO: " + declared + u" | FINI\n* " + written + u" a\n");
        // The token must keep the spelling of the heading, since the tree has to give back the
        // text as it was; only the comparison treats the forms as equal.
        EXPECT_NE(dumpTree(*tree.green()).find("todoKeyword\"" + utf16ToUtf8(written) + "\""), std::string::npos)
            << dumpTree(*tree.green());
    }
    // A begin line without its end falls back to paragraph text, as in the
    // paragraph-unmatched-begin shape, so a dump without any paragraph shows that the two
    // spellings were paired.
    for (const auto& [begin, end] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
        const auto dump = dumpTree(*parse(u"#+BEGIN_" + begin + u"\nx\n#+END_" + end + u"\n").green());
        EXPECT_EQ(dump.find("paragraph"), std::string::npos) << dump;
    }
}

TEST(Parser, TokenHelpersAndCookies) {
    // These helpers look at the start of the given text and return just the piece they recognise,
    // without the blank after it. What follows must be a blank or the end of the text.
    EXPECT_EQ(Parser::priorityCookie(u"[#A] x"), u"[#A]");
    EXPECT_EQ(Parser::priorityCookie(u"[#12]"), u"[#12]");
    EXPECT_EQ(Parser::priorityCookie(u"[#\u00C9]\tx"), u"[#\u00C9]");
    // A lower-case letter is no priority, and neither are empty brackets or a cookie left open.
    EXPECT_EQ(Parser::priorityCookie(u"[#a]"), std::nullopt);
    EXPECT_EQ(Parser::priorityCookie(u"[#]"), std::nullopt);
    EXPECT_EQ(Parser::priorityCookie(u"[#A"), std::nullopt);
    // The counter's value may be a number or one single letter, with or without start: before it.
    // An empty value and two letters are refused.
    EXPECT_EQ(Parser::counter(u"[@start:12] x"), u"[@start:12]");
    EXPECT_EQ(Parser::counter(u"[@b]"), u"[@b]");
    EXPECT_EQ(Parser::counter(u"[@start:]"), std::nullopt);
    EXPECT_EQ(Parser::counter(u"[@bc]"), std::nullopt);
    EXPECT_EQ(Parser::checkbox(u"[-]"), u"[-]");
    EXPECT_EQ(Parser::checkbox(u"[ ]\tx"), u"[ ]");
    // Without a blank after the bracket the box is ordinary text, which the checkbox-bad shape
    // shows in a whole document.
    EXPECT_EQ(Parser::checkbox(u"[ ]x"), std::nullopt);
    EXPECT_TRUE(Parser::isTagString(u":a_1:b@#%:"));
    EXPECT_TRUE(Parser::isTagString(u":\u00E9t\u00E9:"));
    EXPECT_FALSE(Parser::isTagString(u":a-b:"));
    // Two colons enclose no name, so they are no tag string although they begin and end like one.
    EXPECT_FALSE(Parser::isTagString(u"::"));
    // The second line has a separator of its own that must not count. Within the first line the
    // last separator wins, so the tag is a :: b and c is left as the definition.
    const auto tag = Parser::descriptionTag(u"a :: b :: c\nd :: e");
    // Stops the test here on failure, because the lines below dereference the optional.
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->tag, u"a :: b");
    // The separator includes the blank before the colons but not the one after them.
    EXPECT_EQ(tag->separator, u" ::");
    EXPECT_EQ(Parser::descriptionTag(u"a ::b"), std::nullopt);
    // The separator is found by its colons: blanks on both sides (a tab
    // counts), the end of the line after it, the last one winning, and
    // nothing past a carriage return.
    const struct {
        // An absent tag and an empty one are different answers. In " :: a" the separator has its
        // blank before it and the term is empty; in ":: a" that blank is missing, so there is no
        // separator at all.
        std::u16string_view text;
        std::optional<std::u16string_view> tag;
    } tags[] = {
        {u"a\t::\tb", u"a"},       {u"a ::", u"a"},           {u"a ::: b", std::nullopt},
        {u":: a", std::nullopt},   {u" :: a", u""},           {u"a :: b\rc :: d", u"a"},
        {u"a :: b ::", u"a :: b"}, {u"a ::b :: c", u"a ::b"}, {u"x: y:: z", std::nullopt},
        {u"a\rb :: c", std::nullopt},
    };
    for (const auto& c : tags) {
        const auto found = Parser::descriptionTag(c.text);
        // Compares optional with optional, so that a missing separator is not mistaken for an
        // empty term.
        EXPECT_EQ(found ? std::optional(found->tag) : std::nullopt, c.tag) << utf16ToUtf8(c.text);
    }
}

// A heading's tags are told apart by its characters: every gap before them
// (tags aligned to a column sit after dozens of blanks), and candidates of
// ASCII alone or with other characters, split as the character rules say.
TEST(Parser, TagSplitsFollowTheCharacterRules) {
    // Lengths from one blank to thirty-seven, with tabs in different places, so that the backward
    // search for the gap meets short runs, long runs and mixed ones.
    const std::u16string gaps[] = {
        u" ", u"\t", u"   ", u"    ", u"     ", u" \t  ", u"\t    ", std::u16string(37, u' '),
    };
    // Some candidates look right unit by unit but not by characters: in ":a:" followed by U+0301
    // the mark joins the last colon, so the text no longer ends with a colon character. In the one
    // with the mark after a, the mark joins the letter instead and leaves the colons alone.
    const std::u16string candidates[] = {
        u":a:",      u":a_1:b@#%:", u":a-b:",   u"::",          u":a::b:",     u":a",           u"a:",
        u":\u00E9:", u":e\u0301:",  u":a:\u0301", u":a\u0301:b:", u":a\x7f:",     u":\u00E9t\u00E9:", u":a\u00A0b:",
    };
    for (const auto& gap : gaps)
        for (const auto& candidate : candidates)
            for (const std::u16string trailing : {u"", u" ", u"\t     "}) {
                // The title has a run of blanks of its own, so a split at the first gap instead of
                // the last would cut it short.
                const std::u16string title = u"Title  x";
                const std::u16string line = title + gap + candidate + trailing;
                const auto split = Parser::splitTags(line);
                const std::string name = utf16ToUtf8(line);
                // The rule spelled out with the slow character functions, as the reference for
                // splitTags. At least three characters are needed: "::" has two and fails, ":a:"
                // has three and passes.
                const bool tags = endsWithChar(candidate, u':') && characterCount(candidate) >= 3 &&
                                  isCharAt(candidate, 0, u':') && Parser::isTagString(candidate);
                // Trailing whitespace is split off whether or not tags are found, so this check
                // stands outside the branches.
                EXPECT_EQ(split.trailing, trailing) << name;
                if (tags) {
                    EXPECT_EQ(split.title, title) << name;
                    EXPECT_EQ(split.gap, gap) << name;
                    EXPECT_EQ(split.tags, candidate) << name;
                } else {
                    // Without tags the gap and the candidate stay in the title. For "Title  x
                    // :a-b:" the title is that whole text, and only the whitespace at its end is
                    // removed.
                    EXPECT_EQ(split.title, trimmingTrailingWhitespace(line)) << name;
                    EXPECT_TRUE(split.tags.empty()) << name;
                }
            }
}

namespace {

// The begin and end lines matchEnds pairs in a text, with the lines it was given.
struct EndsOfText {
    // Runs parallel to info: entry k of one describes entry k of the other, and the pairs hold
    // those same indexes.
    std::vector<RawLine> lines;
    std::vector<ClassifiedLine> info;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
};

EndsOfText endsOf(const std::u16string& text) {
    EndsOfText r{splitRawLines(text), {}, {}};
    for (const auto& l : r.lines) r.info.push_back(classifyLine(l, false));
    const auto e = Parser::matchEnds(r.info, r.lines);
    // Asks about the lines in rising order, so the pairs come out sorted by begin line, which the
    // comparisons rely on. Lines without an end are left out.
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(r.lines.size()); ++k)
        if (auto j = e.find(k)) r.pairs.emplace_back(k, *j);
    return r;
}

} // namespace

TEST(Parser, MatchEnds) {
    auto ends = [](const std::u16string& text) { return endsOf(text).pairs; };
    using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // The example block lies inside the source block, whose content is not parsed, so it gets no
    // pair of its own. Names match in any letter case.
    EXPECT_EQ(ends(u"#+BEGIN_SRC\n#+begin_example\n#+end_example\n#+End_Src\n"), (P{{0, 3}}));
    EXPECT_EQ(ends(u":A:\n:B:\n#+begin_x\n#+end_x\n:END:\n"), (P{{0, 4}, {1, 4}, {2, 3}}));
    // A heading cuts every search short, so a block cannot reach over it.
    EXPECT_EQ(ends(u"#+begin_x\n* h\n#+end_x\n"), P{});
    // Each begin line finds the next end of its own name, whatever other
    // names' ends lie before or after it.
    EXPECT_EQ(ends(u"#+begin_b\n#+end_a\n#+end_b\n#+begin_a\n#+end_c\n#+end_a\n#+end_a\n"), (P{{0, 2}, {3, 5}}));
    // The last begin line has no end after it and gets no pair.
    EXPECT_EQ(ends(u"#+BEGIN: t\n#+END:\n#+BEGIN:\n"), (P{{0, 1}}));
    // The end counts when it closes its line, with text allowed before it and blanks after it.
    EXPECT_EQ(ends(u"\\begin{eq}\nx \\end{eq}  \n"), (P{{0, 1}}));
    // An environment that opens and closes on one line is paired with itself, and the end on the
    // next line then belongs to nobody.
    EXPECT_EQ(ends(u"\\begin{a}\\end{a}\n\\end{a}\n"), (P{{0, 0}}));
    EXPECT_EQ(ends(u"\\begin{a}\n* h\n\\end{a}\n"), P{});
}

// The pairing by its rules, line by line and quadratic: each begin line in
// order, unless a block or dynamic block paired before it holds it, takes
// the first end of its kind (and name) before the next heading.
std::vector<std::pair<std::int64_t, std::int64_t>> pairsByRules(const std::vector<RawLine>& lines,
                                                                const std::vector<ClassifiedLine>& info) {
    using Kind = LineClass::Kind;
    const auto n = static_cast<std::int64_t>(lines.size());
    auto kind = [&](std::int64_t k) { return info[static_cast<std::size_t>(k)].cls.kind; };
    auto name = [&](std::int64_t k) { return std::u16string_view(info[static_cast<std::size_t>(k)].cls.name); };
    // Steps before it looks, so a heading at k itself does not count. Gives n when no heading
    // follows, which serves directly as the limit of a search.
    auto nextHeading = [&](std::int64_t k) {
        while (++k < n && kind(k) != Kind::heading) {}
        return k;
    };
    // Reads the environment name from the last \end{ of a line that closes with a brace. For "x
    // \end{e}  " the trimmed text has nine units and \end{ starts at 2, so the name is the one
    // unit from 7 up to 8.
    auto latexEnd = [&](std::int64_t k) -> std::optional<std::u16string_view> {
        const auto t = trimmingTrailingWhitespace(lines[static_cast<std::size_t>(k)].content());
        const auto at = t.rfind(u"\\end{");
        // The last condition turns down an empty name, where the closing brace follows \end{ at
        // once.
        if (t.empty() || t.back() != u'}' || at == std::u16string_view::npos || at + 5 >= t.size() - 1) return std::nullopt;
        return t.substr(at + 5, t.size() - 1 - (at + 5));
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    // The first line not held by a block paired so far. Lines before it are content and begin
    // nothing.
    std::int64_t next = 0;
    for (std::int64_t d = next; d < n; ++d) {
        if (d < next) continue;
        const Kind k = kind(d);
        if (k == Kind::latexBegin) {
            // Starts at the begin line itself, because an environment may end on it.
            for (std::int64_t j = d; j < n; ++j) {
                if (latexEnd(j) != name(d)) continue;
                const auto t = trimmingTrailingWhitespace(lines[static_cast<std::size_t>(d)].content());
                // The shortest line with both parts has 14 characters plus the name twice: seven
                // for \begin{, five for \end{ and two closing braces. With the name e that is 16,
                // just above the limit of 15 computed here.
                if (j == d && characterCount(t) <= 13 + 2 * characterCount(name(d))) continue;
                // The first end with the name decides: when it lies past the next heading the
                // search is over and no pair is made. An environment does not move next, so begin
                // lines inside it may still pair.
                if (j == d || j < nextHeading(d)) pairs.emplace_back(d, j);
                break;
            }
            continue;
        }
        // Plain doubles as the mark for a line that begins nothing, which the test below it skips.
        const Kind end = k == Kind::blockBegin     ? Kind::blockEnd
                         : k == Kind::dynamicBegin ? Kind::dynamicEnd
                         : k == Kind::drawerBegin  ? Kind::drawerEnd
                                                   : Kind::plain;
        if (end == Kind::plain) continue;
        // Only blocks compare names, and they compare them as the classifier stored them, with no
        // case folding here. Any :END: closes a drawer, and any dynamic end a dynamic block.
        for (std::int64_t j = d + 1; j < nextHeading(d); ++j)
            if (kind(j) == end && (k != Kind::blockBegin || name(j) == name(d))) {
                pairs.emplace_back(d, j);
                // A block or dynamic block hides its lines from later begin lines; a drawer does
                // not, which is why several drawers can share one end.
                if (k != Kind::drawerBegin) next = j + 1;
                break;
            }
    }
    return pairs;
}

TEST(Parser, MatchEndsFollowsTheRulesOnRandomLines) {
    // Few different lines make collisions frequent: ends without a begin, nested drawers, headings
    // inside blocks. The environment f has no end in the pool, so a begin line for it must stay
    // unpaired every time.
    const std::u16string pool[] = {u"* h",         u"#+begin_a",   u"#+begin_b", u"#+end_a",      u"#+END_B",
                                   u":D:",         u":END:",       u"#+BEGIN: x", u"#+END:",      u"\\begin{e}",
                                   u"\\end{e}",    u"x \\end{e}  ", u"\\begin{e}\\end{e}", u"\\begin{e}x\\end{e}",
                                   u"\\begin{f}", u"text",        u""};
    // The engine's output is fixed by the standard and is reduced by a plain remainder, so a
    // failing round comes back the same on any platform.
    std::mt19937 random(17);
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        for (int l = 0; l < 30; ++l) text += pool[random() % std::size(pool)] + u"\n";
        const EndsOfText e = endsOf(text);
        // Stops at the first difference and prints the text, since one document of thirty lines is
        // enough to work from.
        ASSERT_EQ(e.pairs, pairsByRules(e.lines, e.info)) << utf16ToUtf8(text);
    }
}

TEST(Parser, ReusableTableRowsAreShared) {
    const std::u16string text = u"| a | b |\n| c |\n";
    const auto first = parse(text);
    const auto table = *first.root().firstChild(SyntaxKind::zerothSection)->firstChild(SyntaxKind::table);
    // The green node of the first row, taken from a finished tree to be offered to another parse.
    const auto row = table.children().at(0).green();
    auto parser = Parser::withSettings(text, OrgSettings::defaults());
    // The key is the row's whole text, its newline included. Only the first of the two rows is
    // offered.
    parser.reusableRows.emplace(u"| a | b |\n", row);
    const auto second = parser.run();
    const auto again = *second.root().firstChild(SyntaxKind::zerothSection)->firstChild(SyntaxKind::table);
    // sameNode asks for identity, not equal content: the offered row must be taken over as the
    // very same node, while the second row, which was not offered, has to be a new one.
    EXPECT_TRUE(again.children().at(0).green().sameNode(row));
    EXPECT_FALSE(again.children().at(1).green().sameNode(table.children().at(1).green()));
    // Reuse must not show in the result: compared by value, the tree equals the one built without
    // it.
    EXPECT_TRUE(*second.green() == *first.green());
}

TEST(Parser, DescriptionTermKeepsAllButTheLastSpace) {
    // Of the two blanks before the colons only the last becomes the whitespace token; the other
    // stays in the term, whose text is therefore "a ".
    EXPECT_EQ(dumpTree(*parse(u"- a  :: b\n").green()),
              R"(document(zerothSection(plainList(item(bullet"-" whitespace" " itemTag(text"a ") whitespace" " marker"::" whitespace" " paragraph(text"b" newline"\n"))))))");
}

// Parses run on several threads at once over text that takes the slow,
// cluster-aware paths.
TEST(Parser, ConcurrentParsesAgree) {
    std::u16string text;
    // Accents, a decomposed letter, an emoji and a radio target are repeated so that the work is
    // long enough for the threads to overlap.
    for (int k = 0; k < 200; ++k)
        text += u"* TODO T\u00E2che e\u0301 :\u00E9t\u00E9:\n- [X] \U0001F600 item :: d\u00E9f\n| \u00E9 | x |\n<<<cible>>> cible\n";
    // Computed before any thread starts, as the answer of a parse running alone.
    const std::string expected = dumpTree(*parse(text).green());
    // Sized in advance, so each thread writes to an element of its own and the vector never
    // reallocates under them.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = dumpTree(*parse(text).green()); });
    // The results may be read only after the joins, which order the threads' writes before the
    // comparisons.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

// Pathological inputs stay linear and shallow.
TEST(Parser, PathologicalInputs) {
    // No begin line here has an end. If each one searched to the end of the text, that would come
    // to about 200 million line visits.
    std::u16string unmatched;
    for (int k = 0; k < 20000; ++k) unmatched += u"#+begin_x\n";
    std::u16string drawers;
    // The opposite case: all 20000 drawer lines find the same end, at the very bottom.
    for (int k = 0; k < 20000; ++k) drawers += u":X:\n";
    drawers += u":END:\n";
    // Border lines followed by a bar line and no closing border. In the table-el shape such a run
    // is not a tableEl, so each border line here could begin an attempt that fails only at the
    // end.
    std::u16string grid;
    for (int k = 0; k < 20000; ++k) grid += u"+--+\n";
    grid += u"|\n";
    // The same run inside a list item, where the lines are reached through the item's content
    // instead of the top level.
    std::u16string indentedGrid = u"- a\n";
    for (int k = 0; k < 20000; ++k) indentedGrid += u"  +--+\n";
    indentedGrid += u"  |\n";
    for (const auto* text : {&unmatched, &drawers, &grid, &indentedGrid}) {
        const auto tree = parse(*text);
        EXPECT_EQ(losslessProblem(*tree.green(), *text), "");
    }
    // Nesting far deeper than the list limit still parses (deeper levels as
    // paragraphs inside the deepest item) without exhausting the stack.
    std::u16string stairs;
    // Item k is indented by k blanks and so asks for one level more than the item before it. The
    // blanks alone come to 4498500 units.
    for (int k = 0; k < 3000; ++k) stairs += std::u16string(static_cast<std::size_t>(k), u' ') + u"- x\n";
    const auto tree = parse(stairs);
    EXPECT_EQ(losslessProblem(*tree.green(), stairs), "");
}

// Random documents made of Org-looking pieces: the tree always spells the
// text exactly, with no empty token and consistent lengths.
TEST(Parser, LosslessOnRandomInput) {
    // The pieces are meant to join into new constructs: a CR may meet an LF, a lone combining mark
    // may land on a colon or a star, and list markers may follow text. The lone surrogate is built
    // by a constructor because a literal cannot spell one.
    const std::u16string pieces[] = {
        u"*", u"* ", u"** ", u"*************** ", u"END", u"TODO ", u"DONE ", u"[#A] ", u":tag:", u" ",
        u"\t", u"\n", u"\r\n", u"\r", u"-", u"- ", u"+ ", u"1. ", u"a) ", u"[ ] ", u"[@3] ", u" :: ", u"|",
        u"|-", u"+--+", u"#+begin_src", u"#+end_src", u"#+BEGIN:", u"#+END:", u"#+TBLFM:", u"#+TITLE: ",
        u"#+TODO: A | B", u"# ", u": ", u":PROPERTIES:", u":END:", u":LOG:", u"\\begin{x}", u"\\end{x}",
        u"%%(", u"-----", u"[fn:1] ", u"CLOCK: ", u"SCHEDULED: ", u"<2024-01-01 Mon>", u"[[a][b]]",
        u"<<<r>>>", u"e\u0301", u"\U0001F600", u"\u00A0", u"x", u"word ", u"\uFEFF", u"\u0301",
        std::u16string(1, char16_t(0xD800)),
    };
    std::mt19937 rng(12345);
    // Both bounds are included, hence the minus one. The mapping from engine to range is left to
    // the standard library, so the same seed may give other documents with another library.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> len(0, 120);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        // May be zero, so empty documents are among those tested.
        const int n = len(rng);
        for (int k = 0; k < n; ++k) text += pieces[pick(rng)];
        const auto tree = parse(text);
        const auto problem = losslessProblem(*tree.green(), text);
        // The round number is enough to find the document again with the same library, but the
        // rounds before it must run too, because the generator carries on from one to the next.
        ASSERT_EQ(problem, "") << "round " << round;
        ASSERT_EQ(tree.green()->kind(), SyntaxKind::document);
    }
    // Arbitrary code units, too.
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    // Used in two ways: as a draw where ten values of thirteen choose a common character, and as
    // an index into the thirteen of them. A longer or shorter list needs this range changed with
    // it.
    std::uniform_int_distribution<int> small(0, 12);
    const char16_t common[] = {u'\n', u'*', u' ', u'-', u'|', u'#', u'+', u':', u'\r', u'[', u']', u'\t', u'1'};
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        const int n = len(rng);
        for (int k = 0; k < n; ++k)
            text += (small(rng) < 10) ? common[static_cast<std::size_t>(small(rng))] : char16_t(unit(rng));
        const auto tree = parse(text);
        ASSERT_EQ(losslessProblem(*tree.green(), text), "") << "round " << round;
    }
}

// Top-level sections parsed by several threads make the tree one thread
// makes: random documents whose sections start at every level, with blocks,
// drawers, lists, tables, footnotes and inline tasks cut off by the next
// heading, some lines ending in CR LF, and one document large enough for
// the parser to choose threads of its own.
TEST(Parser, SectionsOnSeveralThreadsMakeTheSameTree) {
    // Four of the 29 pieces start a heading, so a document of sixty has about eight. The "* "
    // without a line end takes the next piece into its title, and bold marks and link brackets
    // come in separate halves that may fall on different sides of a section.
    const std::u16string pieces[] = {
        u"* a\n", u"** b\r\n", u"*** c\n", u"* ", u"\n", u"\r\n", u"#+begin_src x\n", u"#+end_src\n",
        u":PROPERTIES:\n", u":LOGBOOK:\n", u":END:\n", u"- item\n", u"  more\n", u"\n\n", u"| a | b |\n",
        u"+--+\n", u"|x|\n", u"[fn:1] note\n", u"*************** task\n", u"*************** END\n",
        u"text *bold\n", u"tail* here\n", u"\\begin{eq}\n", u"\\end{eq}\n", u"#+TBLFM: $1=2\n",
        u"SCHEDULED: <2024-01-01 Mon>\n", u"#+TODO: A | B\n", u"plain [[a][b\n", u"]] words\n",
    };
    std::mt19937 rng(2026);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        for (int k = 0; k < 60; ++k) text += pieces[pick(rng)];
        // The reference: the same text run on one thread. A new parser is made for every run.
        const auto one = Parser(text, OrgSettings::defaults()).run(1);
        // Different counts divide the sections at different places, so a state carried wrongly
        // from one section to the next has several chances to show.
        for (unsigned workers : {2u, 3u, 7u}) {
            const auto several = Parser(text, OrgSettings::defaults()).run(workers);
            ASSERT_TRUE(*one.green() == *several.green()) << "round " << round << ", " << workers << " threads";
        }
    }
    // The opening line gives the document a zerothSection, which lies outside the sections to be
    // divided.
    std::u16string large = u"Before the first heading.\n";
    // Three times 2 to the 19th is 1572864 units, or 3 MiB of UTF-16. Pieces are added sixty at a
    // time, so the size is checked only between batches.
    while (large.size() < (std::size_t{3} << 19))
        for (int k = 0; k < 60; ++k) large += pieces[pick(rng)];
    // No count is given here, so the parser decides for itself how many threads to use.
    const auto chosen = Parser(large, OrgSettings::defaults()).run();
    EXPECT_TRUE(*chosen.green() == *Parser(large, OrgSettings::defaults()).run(1).green());
    EXPECT_EQ(losslessProblem(*chosen.green(), large), "");
}

// A row's cells are scanned with one search for object starts over the whole
// row: each cell must still read as the inline scanner reads it alone,
// whatever its neighbours (a marker right after a bar, a start letter at a
// cell's end before a cell that would complete it, cells long enough for the
// wide steps).
TEST(Parser, TableCellsReadAsTheScannerReadsThemAlone) {
    const std::u16string cells[] = {
        u"*b*", u"x *y*", u"h", u"ttp://x.org", u"f", u"ile:a", u" =v= ", u"/i/", u"a/", u" ",
        u"src_sh{x}", u"call_f()", u" s", u"~c~x", u"ordinary words that fill a cell past thirty-two units",
        u"words then a mark near the end of a long cell *here*", u"q", u"$x$", u"m", u"ailto:a@b", u"+s+",
        // Word starts passed over before an object, and ones cut off by the cell's end.
        u"can make call_f()", u"ca", u"ht", u"tp://x.org", u"some fine http://x.org", u"cal", u"l_f()",
    };
    // Reads a cell as a text of its own. The result is wrapped in a tableCell node, so its dump
    // can be compared directly with that of a cell from the parsed row.
    auto alone = [](std::u16string_view cell) {
        InlineScanner scanner(cell, {});
        GreenBuilder builder;
        builder.start(SyntaxKind::tableCell);
        scanner.scan({0, scanner.count()}, builder, false);
        builder.finish();
        return dumpTree(*builder.takeRoot());
    };
    // In an open row the last cell ends at the line end instead of at a bar.
    for (const bool closed : {true, false}) {
        std::u16string row = u"|";
        for (std::size_t k = 0; k < std::size(cells); ++k) row += cells[k] + (k + 1 < std::size(cells) || closed ? u"|" : u"");
        const auto tree = parse(row + u"\n");
        const GreenNode* table = nullptr;
        // Steps from the document into its first child and keeps the last node there, which is the
        // table, the only element. The pointer is not owned and stays valid because tree lives on
        // below.
        for (const auto c : (*tree.green()->children().begin()).node->children()) table = c.node;
        ASSERT_TRUE(table != nullptr && table->kind() == SyntaxKind::table);
        std::vector<std::string> read;
        // The row's children alternate between bars and cells, with a newline last; only the nodes
        // are cells.
        for (const auto c : (*table->children().begin()).node->children())
            if (c.isNode()) read.push_back(dumpTree(*c.node));
        // Without equal counts the loop below would index past the end or compare the wrong cells.
        ASSERT_EQ(read.size(), std::size(cells)) << closed;
        for (std::size_t k = 0; k < std::size(cells); ++k)
            EXPECT_EQ(read[k], alone(cells[k])) << "cell " << k << (closed ? " of a closed row" : " of an open row");
    }
}

// A parse of shared units makes a row of plain cells at once, and any other
// row cell by cell: every row reads as the parse of a copy reads it, which
// never takes that way, with LF and CR LF endings and without one at the end.
TEST(Parser, TableRowsReadAlikeFromSharedUnits) {
    // One row has twenty short cells, the other a single cell of about 4200 units, so both the
    // number of cells and the length of one go beyond what ordinary rows reach.
    std::u16string many = u"|", wide = u"| ";
    for (int k = 0; k < 20; ++k) many += u" c |";
    while (wide.size() < 4200) wide += u"word ";
    wide += u"|";
    // Rows of plain cells stand next to ones with marks, combining characters, empty cells, no
    // closing bar or text after the last bar. The list item near the end takes the indented row
    // after it into its content, so a table inside an item is covered too.
    const std::u16string rows[] = {
        u"| 0 | alpha | 42 | x |", u"|a|b|", u"| a | b", u"| *b* | c |", u"| c | h | =v= |", u"| a || b |",
        u"||", u"|", u"|-+-|", u"  | indented | row |", u"| e\u0301 | x |", u"|\u0301 a | b |",
        u"| can make | ca | http://x.org |", many, wide,
        u"|\ta\t|\tb\t|", u"| a | b |  ", u"| a | b |\t", u"|   | x |", u"| x |  y", u"|a|\U0001F600|",
        u"- item", u"  | in | item |", u"\t| tab | indented |",
    };
    for (const std::u16string nl : {u"\n", u"\r\n"}) {
        std::u16string text;
        for (const auto& row : rows) text += row + nl;
        // The second text lacks the last line end. The cut removes one unit for LF and two for CR
        // LF, so no stray CR is left behind.
        for (const std::u16string& whole : {text, text.substr(0, text.size() - nl.size())}) {
            SCOPED_TRACE(nl.size() == 2 ? "CR LF" : "LF");
            // Passing shared ownership instead of a view is what selects the other overload.
            const auto units = std::make_shared<const std::u16string>(whole);
            const auto shared = OrgParser::parse(units, OrgSettings::defaults());
            const auto copied = parse(whole);
            // The dump comes first because its difference can be read in a failure; the comparison
            // after it also covers what a dump might leave out.
            EXPECT_EQ(dumpTree(*shared.green()), dumpTree(*copied.green()));
            EXPECT_TRUE(*shared.green() == *copied.green());
            EXPECT_EQ(losslessProblem(*shared.green(), whole), "");
        }
    }
    // Pins one exact shape, since the comparisons above would also pass if both ways were wrong in
    // the same manner.
    const std::u16string one = u"| 0 | alpha |\r\n";
    EXPECT_EQ(dumpTree(*OrgParser::parse(std::make_shared<const std::u16string>(one), OrgSettings::defaults()).green()),
              R"x(document(zerothSection(table(tableRow(marker"|" tableCell(text" 0 ") marker"|" tableCell(text" alpha ") marker"|" newline"\r\n")))))x");
}

// A paragraph longer than a run that is cut into pieces is read line by line
// as the same lines are alone: each stretch of plain text between objects is
// one token however long the paragraph, with LF and CR LF endings alike, and
// a stretch as long as such a run is still cut into pieces.
TEST(Parser, LongParagraphsReadAsTheirLinesAlone) {
    // Held in a std::function so that the lambda can call itself for child nodes. Lengths are in
    // UTF-16 units.
    const std::function<std::size_t(const GreenNode&)> longestToken = [&](const GreenNode& node) {
        std::size_t most = 0;
        for (const auto c : node.children()) most = std::max(most, c.isNode() ? longestToken(*c.node) : c.text.size());
        return most;
    };
    // Plain text a little longer than the limit, so this one stretch has to be cut even though it
    // lies in a single line.
    const std::u16string words = [] {
        std::u16string s;
        while (s.size() < TextPieces::cutFrom + 10) s += u"alpha beta note ";
        return s;
    }();
    const std::u16string lines[] = {u"a *b* c [[x]] d =e= f", u"plain words only", u"a /b/ \U0001F600 c",
                                    u"*a* " + words + u" *b*"};
    for (const std::u16string nl : {u"\n", u"\r\n"}) {
        for (const auto& line : lines) {
            SCOPED_TRACE(std::string(nl.size() == 2 ? "CR LF " : "LF ") + utf16ToUtf8(line.substr(0, 20)));
            const std::string alone = dumpTree(*parse(line + nl).green());
            const std::string open = "document(zerothSection(paragraph(";
            // The cut in the next line is sound only when the line parsed alone is one paragraph,
            // so anything else stops the test here.
            ASSERT_EQ(alone.substr(0, open.size()), open);
            // Strips the opening and the three closing parentheses. For the line "plain words
            // only" this leaves its text token and its newline token, which can be repeated as
            // they stand.
            const std::string children = alone.substr(open.size(), alone.size() - open.size() - 3);
            std::u16string text;
            std::string expected = open;
            // Goes on to twice the limit, so the paragraph as a whole is long enough to be cut
            // while most of its stretches are not. Dumped siblings are separated by one space,
            // hence the space before all but the first.
            for (int k = 0; text.size() < 2 * TextPieces::cutFrom; ++k) {
                text += line + nl;
                expected += (k > 0 ? " " : "") + children;
            }
            expected += ")))";
            const OrgTree tree = parse(text);
            EXPECT_EQ(losslessProblem(*tree.green(), text), "");
            // Compared inside EXPECT_TRUE, which keeps a failure from printing two very long
            // strings.
            EXPECT_TRUE(dumpTree(*tree.green()) == expected);
            // For the line with the long words this shows that the cutting took place; for the
            // others it shows that lines were not joined into one long token.
            EXPECT_LT(longestToken(*tree.green()), TextPieces::cutFrom);
        }
    }
}

TEST(Parser, ParagraphsAfterAHugeOneReadAsTheyDoAlone) {
    // The stretch of a paragraph of megabytes leaves no scanner behind: the
    // paragraphs after it get one of their own, which must know the
    // document's radio targets as the first one did.
    std::u16string huge = u"<<<Target>>> ";
    while (huge.size() < (std::size_t(1) << 20) + 100) huge += u"a *b* Target [[x][y]] \U0001F600 ";
    // The word Target stands here without brackets and becomes a link only if the scanner knows
    // the radio target declared in the huge paragraph.
    const std::u16string after[] = {u"some *bold* and a Target here", u"=v= [[https://example.org]] /i/ Target"};
    for (const std::u16string nl : {u"\n", u"\r\n"}) {
        SCOPED_TRACE(nl.size() == 2 ? "CR LF" : "LF");
        std::u16string tail;
        // A line end on either side leaves a blank line between paragraphs; with only one they
        // would all run together.
        for (const auto& p : after) tail += nl + p + nl;
        // Dumps the paragraphs in document order, so the huge one comes first and can be dropped
        // by position.
        const auto paragraphs = [](const OrgTree& tree) {
            std::vector<std::string> dumps;
            for (const auto& n : tree.root().descendants())
                if (n.kind() == SyntaxKind::paragraph) dumps.push_back(dumpTree(*n.green()));
            return dumps;
        };
        const std::u16string text = huge + nl + tail;
        const OrgTree tree = parse(text);
        EXPECT_EQ(losslessProblem(*tree.green(), text), "");
        std::vector<std::string> got = paragraphs(tree);
        // The huge paragraph and the two after it. The count has to hold before the first is
        // erased and got[0] is read.
        ASSERT_EQ(got.size(), 3u);
        got.erase(got.begin());
        // The small document declares the same target in a paragraph of its own, so the two that
        // follow are read under equal conditions. That first paragraph is dropped as well.
        std::vector<std::string> alone = paragraphs(parse(u"<<<Target>>>" + nl + tail));
        ASSERT_EQ(alone.size(), 3u);
        alone.erase(alone.begin());
        EXPECT_EQ(got, alone);
        // Guards against both parses missing the target alike, which the comparison before it
        // would not notice.
        EXPECT_NE(got[0].find(R"(link(text"Target"))"), std::string::npos) << got[0];
    }
}
