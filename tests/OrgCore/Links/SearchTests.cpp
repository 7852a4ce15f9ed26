/*
 * Checks how a link's search option finds its place in an Org text, and how code references in
 * blocks are numbered and resolved. The search tests parse a text into a tree, search with both,
 * and expect an offset in UTF-16 units, a failure message or a regexp. In the coderef tests, block
 * reads lines into switches and a body, locs gives the line count that precedes each numbered
 * block, and resolve turns a label into a line number or leaves it a label.
 */
#include <limits>

#include <gtest/gtest.h>

#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Links/Search/LinkSearch.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

using namespace quivane;

namespace {

// The tree must come from the same text that is searched, since results are offsets into it.
Links::SearchResult searchIn(const std::u16string& text, std::u16string_view option) {
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    return Links::search(option, text, tree);
}

// The piece must occur in the text: a miss turns npos into -1, which is no valid place. With
// several matches the first one counts.
std::int64_t offsetOf(const std::u16string& text, std::u16string_view piece) {
    return static_cast<std::int64_t>(text.find(piece));
}

} // namespace

TEST(LinkSearch, OptionsFindTheirPlace) {
    const std::u16string text =
        quivane::testing::fixtureText(u"* Tasks\n"
                                      u"* Tasks\n:PROPERTIES:\n:custom_id: intro\n:END:\n"
                                      u"* Other\n:PROPERTIES:\n:CUSTOM_ID: dup\n:END:\n"
                                      u"* Again\n:PROPERTIES:\n:CUSTOM_ID: dup\n:END:\n"
                                      u"see <<my   target>> here and <<<radio words>>>\n"
                                      u"#+name: results  table\n| 1 |\n"
                                      u"** [1/3] Weekly   review :work:\n"
                                      u"* COMMENT Notes\n"
                                      u"* a b\n"
                                      u"#+begin_src sh\necho 1   (ref:init)\n#+end_src\n");
    // The first Tasks heading has no drawer, so the piece runs on into :PROP to reach the second.
    // It spans a line end and therefore goes through fixtureText, as the text did.
    const auto second = offsetOf(text, quivane::testing::fixtureText(u"* Tasks\n:PROP"));
    EXPECT_EQ(searchIn(text, u"#intro"), Links::SearchResult::found(second));
    // The property's name matches in either case, as custom_id did above, but its value must match
    // exactly.
    EXPECT_EQ(searchIn(text, u"#Intro"), Links::SearchResult::failed(u"No match for custom ID: Intro"));
    // Two headings share this ID, and the first in the text wins.
    EXPECT_EQ(searchIn(text, u"#dup"), Links::SearchResult::found(offsetOf(text, u"* Other")));
    EXPECT_EQ(searchIn(text, u"*Tasks"), Links::SearchResult::found(0));
    EXPECT_EQ(searchIn(text, u"  "), Links::SearchResult::failed(u"Invalid search string \"  \""));
    EXPECT_EQ(searchIn(text, u"My Target"), Links::SearchResult::found(offsetOf(text, u"<<my")));
    // A plain search passes over radio targets; searchRadio is what finds them.
    EXPECT_EQ(searchIn(text, u"radio words"), Links::SearchResult::failed(u"No match for fuzzy expression: radio words"));
    EXPECT_EQ(searchIn(text, u"Results table"), Links::SearchResult::found(offsetOf(text, u"#+name")));
    // The leading star limits the search to headings, so the table name that matched just above no
    // longer does.
    EXPECT_EQ(searchIn(text, u"*Results table"), Links::SearchResult::failed(u"No match for fuzzy expression: *Results table"));
    // The progress cookie, the tag and the run of spaces in the heading are all ignored in the
    // comparison.
    EXPECT_EQ(searchIn(text, u"*Weekly review"), Links::SearchResult::found(offsetOf(text, u"** [1/3]")));
    EXPECT_EQ(searchIn(text, u"weekly review"), Links::SearchResult::found(offsetOf(text, u"** [1/3]")));
    EXPECT_EQ(searchIn(text, u"Notes"), Links::SearchResult::found(offsetOf(text, u"* COMMENT")));
    EXPECT_EQ(searchIn(text, u"a\n   b"), Links::SearchResult::found(offsetOf(text, u"* a b")));
    // Text between slashes is handed back as a regexp for the caller to run, not as a place. A
    // lone slash has no closing one and is searched for as ordinary text.
    EXPECT_EQ(searchIn(text, u"/foo bar/"), Links::SearchResult::occur(u"foo bar"));
    EXPECT_EQ(searchIn(text, u"/"), Links::SearchResult::failed(u"No match for fuzzy expression: /"));
    EXPECT_EQ(searchIn(text, u"(init)"), Links::SearchResult::found(offsetOf(text, u"(ref:init)")));
    EXPECT_EQ(searchIn(text, u"(none)"), Links::SearchResult::failed(u"No match for coderef: none"));
}

TEST(LinkSearch, RadioTargetsAndRegexpLinks) {
    const std::u16string text = quivane::testing::fixtureText(u"Text <<<quick  Brown>>> here\n");
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    // Offset 5 is the first angle bracket, right after "Text " with its five units. Case and the
    // double space do not matter.
    EXPECT_EQ(Links::searchRadio(u"Quick brown", tree), Links::SearchResult::found(5));
    EXPECT_EQ(Links::searchRadio(u"slow", tree), Links::SearchResult::failed(u"No match for radio target: slow"));
    EXPECT_EQ(Links::regexpSearch(Links::parseBracket(u"file:a.org::/foo.*bar/", {})), u"foo.*bar");
    EXPECT_EQ(Links::regexpSearch(Links::parsePlain(u"/foo.*bar/")), u"foo.*bar");
    // The same text gave a regexp as a plain link, but in brackets it gives none.
    EXPECT_FALSE(Links::regexpSearch(Links::parseBracket(u"/foo.*bar/", {})));
}

TEST(Coderefs, Switches) {
    using S = Coderef::Switches;
    EXPECT_EQ(S(std::nullopt), S());
    EXPECT_EQ(S(u"-n").numberLines, (S::Numbering{false, 0}));
    // The value kept is the number of lines before the first one, so a typed 10 is stored as 9.
    // The flag tells +n, which continues earlier numbering, from -n, which starts afresh.
    EXPECT_EQ(S(u"+n 10").numberLines, (S::Numbering{true, 9}));
    EXPECT_FALSE(S(u"-nx").numberLines);
    const S r(u"-r");
    EXPECT_FALSE(r.retainLabels);
    EXPECT_FALSE(r.useLabels);
    const S k(u"-k");
    EXPECT_TRUE(k.retainLabels);
    EXPECT_FALSE(k.useLabels);
    // With numbering on, -k keeps the labels in spite of -r. Without numbering, as in the -r -k
    // case below, -r wins and they are removed.
    const S nrk(u"-n -r -k");
    EXPECT_TRUE(nrk.retainLabels);
    EXPECT_FALSE(nrk.useLabels);
    EXPECT_FALSE(S(u"-r -k").retainLabels);
    EXPECT_EQ(S(u"-l \"((%s))\"").labelFormat, u"((%s))");
}

TEST(Coderefs, BlocksLabelsAndNumbers) {
    EXPECT_EQ(Coderef::block({u"#+BEGIN_SRC sh -n -r", u"x", u"#+END_SRC"})->switches, Coderef::Switches(u" -n -r"));
    // Switches count only before the first header argument, so this -n is not read as one.
    EXPECT_EQ(Coderef::block({u"#+begin_src sh :results output -n", u"x"})->switches, Coderef::Switches());
    EXPECT_TRUE(Coderef::block({u"#+begin_example -n 5", u"x"})->switches.numberLines);
    EXPECT_FALSE(Coderef::block({u"#+begin_quote", u"x"}));
    // One protecting comma is removed from each line, after any indentation, so ",,x" keeps its
    // second comma.
    EXPECT_EQ(Coderef::block({u"#+begin_src", u",* heading", u"  ,#+begin", u",,x", u"#+end_src"})->body,
              (std::vector<std::u16string>{u"* heading", u"  #+begin", u",x"}));

    // Plain ASCII begin and end lines are read by hand, the rest by the
    // patterns; both readings give the same blocks.
    struct Begin {
        std::u16string_view line;
        bool block;
        bool numbered;
    };
    const Begin begins[] = {
        {u"  \t#+Begin_Src python :results output", true, false},
        {u"#+BEGIN_EXAMPLE", true, false},
        {u"#+begin_srcx", true, false}, // the keyword only has to start the line
        {u"#+begin_src emacs-lisp -n", true, true},
        {u"#+begin_example +n 3", true, true},
        {u"#+begin_src c -n \u00E9", true, true},
        {u"#+begin_src \u00E9", true, false},
        {u"#+begin_quote", false, false},
        {u"# +begin_src", false, false},
        {u"x #+begin_src", false, false},
    };
    for (const auto& c : begins) {
        const auto b = Coderef::block({std::u16string(c.line), u"x", u"#+END_src"});
        ASSERT_EQ(b.has_value(), c.block) << utf16ToUtf8(c.line);
        // Lines that begin no block have nothing more to compare, and b must not be dereferenced
        // when empty.
        if (!b) continue;
        EXPECT_EQ(b->switches.numberLines.has_value(), c.numbered) << utf16ToUtf8(c.line);
        EXPECT_EQ(b->body, std::vector<std::u16string>{u"x"}) << utf16ToUtf8(c.line);
    }
    struct End {
        std::u16string_view line;
        bool dropped;
    };
    const End ends[] = {{u"  #+End_Src", true},         {u"\t#+END_EXAMPLE", true}, {u"#+end_src \u00E9", true},
                        {u"#+end", false},              {u"x #+end_src", false},    {u"#+endsrc", false}};
    // The body holds just x when the last line is taken as the end, and two lines when that line
    // stays as text.
    for (const auto& c : ends)
        EXPECT_EQ(Coderef::block({u"#+begin_src", u"x", std::u16string(c.line)})->body.size(), c.dropped ? 1u : 2u)
            << utf16ToUtf8(c.line);

    const auto unravelled = Coderef::unravel({u"x = 1 (ref:init)", u"(ref:init) x = 1", u"y (ref:my label)\t", u"(ref:)"},
                                             Coderef::defaultFormat);
    EXPECT_EQ(unravelled.refs, (std::map<std::int64_t, std::u16string>{{1, u"init"}, {3, u"my label"}}));
    EXPECT_EQ(unravelled.code[0], u"x = 1");

    std::vector<Coderef::Block> numbered;
    for (const auto& lines : std::vector<std::vector<std::u16string>>{
             {u"#+begin_src sh -n", u"a", u"b", u"c", u"#+end_src"},
             {u"#+begin_src sh", u"a"},
             {u"#+begin_src sh +n", u"a", u"b", u"#+end_src"},
             {u"#+begin_src sh +n 5", u"a"}})
        numbered.push_back(*Coderef::block(lines));
    // The unnumbered block adds nothing to the count. The third block continues after 3 lines; the
    // fourth follows 3 + 2 = 5 lines and skips 4 more for its typed 5, which gives 9.
    EXPECT_EQ(Coderef::locs(numbered), (std::vector<std::optional<std::int64_t>>{0, std::nullopt, 3, 9}));

    const std::vector<std::vector<std::u16string>> blocks = {
        {u"#+begin_src sh -r", u"", u"a (ref:x)", u"b (ref:x)", u"#+end_src"},
        {u"#+begin_src sh", u"c (ref:x)", u"d (ref:y)", u"#+end_src"}};
    EXPECT_EQ(Coderef::resolve(u"x", blocks), u"2");
    EXPECT_EQ(Coderef::resolve(u"y", blocks), u"y");
    EXPECT_FALSE(Coderef::resolve(u"z", blocks));
    // The reference replaces %s; a description without %s is used as it stands, and an empty one
    // gives way to the reference.
    EXPECT_EQ(Coderef::linkText(u"12", u"line %s"), u"line 12");
    EXPECT_EQ(Coderef::linkText(u"12", u"see here"), u"see here");
    EXPECT_EQ(Coderef::linkText(u"12", u""), u"12");
}

// Numbers typed at the edge of the 64-bit range stay at its end instead of
// wrapping around, and a label past the end has no line number.
TEST(Coderefs, NumbersAtTheEdgeOfTheRange) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::vector<std::u16string>> blocks = {
        {u"#+begin_src sh -n 9223372036854775807 -r", u"a (ref:first)", u"b (ref:second)", u"#+end_src"},
        {u"#+begin_src sh +n -r", u"c (ref:third)", u"#+end_src"},
        {u"#+begin_src sh +n 9223372036854775807 -r", u"d", u"#+end_src"},
        {u"#+begin_src sh -n 99999999999999999999 -r", u"e (ref:wide)", u"#+end_src"}};
    std::vector<Coderef::Block> parsed;
    for (const auto& lines : blocks) parsed.push_back(*Coderef::block(lines));
    // The first block starts after top - 1 lines, and its two lines would pass the range, so the
    // next count stops at top. A number too wide for 64 bits is dropped and counts as a plain -n,
    // giving 0.
    EXPECT_EQ(Coderef::locs(parsed), (std::vector<std::optional<std::int64_t>>{top - 1, top, top, 0}));
    EXPECT_EQ(Coderef::resolve(u"first", blocks), u"9223372036854775807");
    // The first label lands on top - 1 + 1 = top, which still fits; this one would need top + 1.
    EXPECT_EQ(Coderef::resolve(u"second", blocks), std::nullopt);
    EXPECT_EQ(Coderef::resolve(u"third", blocks), std::nullopt);
    EXPECT_EQ(Coderef::resolve(u"wide", blocks), u"1");
}
