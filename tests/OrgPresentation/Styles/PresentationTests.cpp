/*
 * Tests what the presentation layer derives from a parsed Org document: style runs, indents,
 * outline sections, shaded blocks, hidden ranges and heading positions. Most tests parse a short
 * literal, find the expected offsets in it by text search, and compare whole result lists, so
 * order counts as well as content. The style tests turn runs into strings first and put a
 * recording fake in place of a real code highlighter. The larger tests instead compare an
 * incremental, windowed or merged answer with one reached in a plainer way: a fresh parse, a
 * shifted small result or a simple sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/OutlineWalk.h"
#include "OrgPresentation/Styles/Presentation.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;
using R = StyleRole::Kind;

namespace {

OrgTree parse(std::u16string_view text) { return OrgParser::parse(text, OrgSettings::defaults()); }

// Gives the first occurrence, so a piece must not also appear earlier, even inside a longer one:
// "* B" would match within "** B1" if that heading came first. A missing piece fails the test but
// does not stop it.
std::int64_t at(std::u16string_view text, std::u16string_view piece) {
    const auto p = text.find(piece);
    EXPECT_NE(p, std::u16string_view::npos) << utf16ToUtf8(piece);
    return static_cast<std::int64_t>(p);
}

TextRange whole(std::u16string_view text) { return {0, static_cast<std::int64_t>(text.size())}; }

// Each run as its role and the text it covers, line feeds written as "\n".
std::vector<std::string> show(const std::vector<StyleRun>& runs, std::u16string_view text) {
    std::vector<std::string> out;
    for (const StyleRun& r : runs) {
        std::string covered = utf16ToUtf8(text.substr(static_cast<std::size_t>(r.range.start),
                                                      static_cast<std::size_t>(r.range.length())));
        std::string escaped;
        for (char c : covered) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        // Runs are not clipped or merged here, so a nested run repeats text that its parent has
        // already shown.
        out.push_back(describe(r.role) + " " + escaped);
    }
    return out;
}

// Records what it was asked and answers with fixed tokens.
struct FakeHighlighter : CodeHighlighter {
    // Holds one language and code pair for each call, in call order, so that tests can check both
    // how often and with what the highlighter was asked.
    std::vector<std::pair<std::u16string, std::u16string>> asked;
    // Returned unchanged for each request, whatever the code. The offsets count from the start of
    // the code passed in, not from the start of the document.
    std::vector<CodeHighlight> answer;
    // The greatest code length, in UTF-16 units, that the fake claims to colour; by default there
    // is no practical limit.
    std::size_t longest = std::numeric_limits<std::size_t>::max();
    std::vector<CodeHighlight> highlights(std::u16string_view language, std::u16string_view code) override {
        asked.emplace_back(language, code);
        return answer;
    }
    std::size_t longestColoured() const override { return longest; }
};

} // namespace

// A heading's run covers its whole line with the line feed, and the runs for its pieces follow it.
// Three stars give "leadingStars **", all but the last; a level 1 heading has no leading stars and
// so no such run.
TEST(Styles, HeadingRunsFollowStarsKeywordsAndSettings) {
    const std::u16string text = u"*** TODO [#A] Title :work:\n* DONE one\n";
    EXPECT_EQ(show(Presentation::styles(parse(text), whole(text), nullptr), text),
              (std::vector<std::string>{"heading(3) *** TODO [#A] Title :work:\\n", "leadingStars **", "todo TODO",
                                        "priority [#A]", "tags :work:", "heading(1) * DONE one\\n", "done DONE"}));

    // The same word is a done state only where the document's settings say so.
    const std::u16string custom = u"#+TODO: TODO | FIXED\n* FIXED a\n* DONE b\n";
    const auto runs = show(Presentation::styles(parse(custom), whole(custom), nullptr), custom);
    // States after the bar are done states, so FIXED is one here. The custom line replaces the
    // default keywords rather than adding to them, and DONE becomes ordinary title text.
    EXPECT_NE(std::find(runs.begin(), runs.end(), "done FIXED"), runs.end());
    EXPECT_EQ(std::find(runs.begin(), runs.end(), "done DONE"), runs.end());
    EXPECT_EQ(std::find(runs.begin(), runs.end(), "todo DONE"), runs.end()); // DONE is no keyword there
}

TEST(Styles, InlineObjectsNestInPreOrder) {
    const std::u16string text = u"* A *bold* head\n"
                                u"Some ~code~ and =verb= by [[https://x.org][the link]] or [[file:y]]\n"
                                u"on <2024-01-02 Tue> [1/2] with a note[fn:1].\n";
    // Each object comes before its own markers, and the heading before the bold text inside it. A
    // link with a description marks its brackets and its address as linkMarkup; [[file:y]] has no
    // description, so only the brackets are marked and the address keeps the link role alone.
    EXPECT_EQ(show(Presentation::styles(parse(text), whole(text), nullptr), text),
              (std::vector<std::string>{
                  "heading(1) * A *bold* head\\n", "bold *bold*", "markup *", "markup *", "code ~code~", "markup ~",
                  "markup ~", "verbatim =verb=", "markup =", "markup =", "link [[https://x.org][the link]]",
                  "linkMarkup [[", "linkMarkup https://x.org", "linkMarkup ][", "linkMarkup ]]", "link [[file:y]]",
                  "linkMarkup [[", "linkMarkup ]]", "timestamp <2024-01-02 Tue>", "cookie [1/2]",
                  "footnote [fn:1]"}));
}

TEST(Styles, ElementsAndBlocks) {
    const std::u16string text = u"#+TITLE: x\n"
                                u"* H\n"
                                u"SCHEDULED: <2024-01-02 Tue>\n"
                                u":PROPERTIES:\n:ID: 1\n:END:\n"
                                u"# a comment\n"
                                u"| a | b |\n"
                                u"-----\n"
                                u"#+begin_example\nx\n#+end_example\n"
                                u"- tag :: desc\n";
    // Planning lines and property drawers are both metadata, and the timestamp inside SCHEDULED
    // still gets its own run. A block's run takes in its final line feed, while the delimiter runs
    // stop before theirs. The tag of a description item is styled as bold.
    EXPECT_EQ(show(Presentation::styles(parse(text), whole(text), nullptr), text),
              (std::vector<std::string>{"keyword #+TITLE: x\\n", "heading(1) * H\\n",
                                        "metadata SCHEDULED: <2024-01-02 Tue>\\n", "timestamp <2024-01-02 Tue>",
                                        "metadata :PROPERTIES:\\n:ID: 1\\n:END:\\n", "comment # a comment\\n",
                                        "table | a | b |\\n", "rule -----\\n",
                                        "block #+begin_example\\nx\\n#+end_example\\n",
                                        "blockDelimiter #+begin_example", "blockDelimiter #+end_example",
                                        "bold tag"}));
}

TEST(Styles, SourceBlocksAskTheHighlighterOnceAndShiftItsTokens) {
    const std::u16string text = u"Text.\n#+BEGIN_SRC Python :results none\nx = 1\ny\n#+END_SRC\n";
    FakeHighlighter h;
    h.answer = {{{0, 1}, SyntaxCategory::variable}, {{4, 5}, SyntaxCategory::number}};
    const auto runs = Presentation::styles(parse(text), whole(text), &h);
    ASSERT_EQ(h.asked.size(), 1u);
    EXPECT_EQ(h.asked[0].first, u"Python");
    EXPECT_EQ(h.asked[0].second, u"x = 1\ny\n");
    // The code starts at 39: 6 units for "Text.\n" and 33 for the opening line. The token 4..5,
    // the digit in "x = 1", therefore lands at 43..44.
    const std::int64_t code = at(text, u"x = 1");
    EXPECT_EQ(runs.size(), 5u);
    // Places 0 to 2 hold the block and its two delimiters, so the tokens start at 3. The paragraph
    // before the block yields no run.
    EXPECT_EQ(runs[3], (StyleRun{{code, code + 1}, StyleRole::syntax(SyntaxCategory::variable)}));
    EXPECT_EQ(runs[4], (StyleRun{{code + 4, code + 5}, StyleRole::syntax(SyntaxCategory::number)}));

    // No language, an example block and an empty body ask nothing.
    for (std::u16string_view other : {u"#+begin_src\nx\n#+end_src\n", u"#+begin_example python\nx\n#+end_example\n",
                                      u"#+begin_src c\n#+end_src\n", u"#+begin_src c\n"}) {
        FakeHighlighter none;
        // The fake would answer if it were asked, so a wrong request would show up twice: in the
        // recorded calls and as syntax runs.
        none.answer = h.answer;
        const auto plain = show(Presentation::styles(parse(other), whole(other), &none), other);
        EXPECT_TRUE(none.asked.empty()) << utf16ToUtf8(other);
        for (const auto& r : plain) EXPECT_FALSE(r.starts_with("syntax")) << r;
    }
}

TEST(Styles, CodeLongerThanTheHighlighterColoursIsNotAskedFor) {
    // The code is "ab\ncd\n", six units; the delimiters are styled either way.
    const std::u16string text = u"#+begin_src c\nab\ncd\n#+end_src\n";
    // The two sides of the limit: with 5 the six units are too many, with 6 they just fit, so a
    // length equal to the limit is still coloured.
    for (const std::size_t longest : {5u, 6u}) {
        FakeHighlighter h;
        h.longest = longest;
        h.answer = {{{0, 1}, SyntaxCategory::keyword}};
        const auto runs = show(Presentation::styles(parse(text), whole(text), &h), text);
        const bool asked = longest >= 6;
        EXPECT_EQ(h.asked.size(), asked ? 1u : 0u) << longest;
        std::vector<std::string> expected{"block #+begin_src c\\nab\\ncd\\n#+end_src\\n", "blockDelimiter #+begin_src c",
                                          "blockDelimiter #+end_src"};
        if (asked) expected.push_back("syntax(keyword) a");
        EXPECT_EQ(runs, expected) << longest;
        // sourceRuns can be called for a single block without going through styles, and it has to
        // keep to the same limit by itself. A second fake keeps its calls apart from those counted
        // above.
        FakeHighlighter one;
        one.longest = longest;
        const OrgTree tree = parse(text);
        // Kept in a variable because the iterator found below points into it.
        const auto nodes = tree.root().descendants();
        const auto block = std::find_if(nodes.begin(), nodes.end(), [](const SyntaxNode& n) {
            return n.kind() == SyntaxKind::block;
        });
        ASSERT_NE(block, nodes.end());
        Presentation::sourceRuns(*block, one);
        EXPECT_EQ(one.asked.size(), asked ? 1u : 0u) << longest;
    }
}

TEST(Styles, CodeRunsOfSeveralBlocksFollowTheirOwnDelimiters) {
    // The blocks are coloured together once the walk is over; each block's
    // tokens still come right after its delimiters, before what follows.
    const std::u16string text = u"* H\n#+begin_src c\nab\n#+end_src\nSome *bold*.\n"
                                u"** K\n#+begin_src sh\ncd\n#+end_src\n";
    FakeHighlighter h;
    h.answer = {{{0, 1}, SyntaxCategory::keyword}};
    // Both blocks get the same answer, a token at 0..1. It shows as "a" in the first and "c" in
    // the second, which proves that each block's tokens are shifted by the start of its own code.
    EXPECT_EQ(show(Presentation::styles(parse(text), whole(text), &h), text),
              (std::vector<std::string>{"heading(1) * H\\n", "block #+begin_src c\\nab\\n#+end_src\\n",
                                        "blockDelimiter #+begin_src c", "blockDelimiter #+end_src",
                                        "syntax(keyword) a", "bold *bold*", "markup *", "markup *",
                                        "heading(2) ** K\\n", "leadingStars *",
                                        "block #+begin_src sh\\ncd\\n#+end_src\\n", "blockDelimiter #+begin_src sh",
                                        "blockDelimiter #+end_src", "syntax(keyword) c"}));
    // Requests come in document order, one for each block, and the code is passed with its last
    // line feed.
    ASSERT_EQ(h.asked.size(), 2u);
    EXPECT_EQ(h.asked[0], (std::pair<std::u16string, std::u16string>{u"c", u"ab\n"}));
    EXPECT_EQ(h.asked[1], (std::pair<std::u16string, std::u16string>{u"sh", u"cd\n"}));
}

TEST(Styles, TheTokenShiftStartsOnePastTheOpeningLine) {
    // The opening line ends at offset 40, so a token at 0..3 lands at 41..44.
    const std::u16string text = u"#+begin_src emacs-lisp :tangle yes     x\n(defun f ())\n#+end_src\n";
    // Guards the fixture: the expected offsets below are written as plain numbers and hold only
    // while the opening line is 40 units long.
    ASSERT_EQ(text.find(u'\n'), 40u);
    FakeHighlighter h;
    h.answer = {{{0, 3}, SyntaxCategory::keyword}};
    const auto runs = Presentation::styles(parse(text), whole(text), &h);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(), (StyleRun{{41, 44}, StyleRole::syntax(SyntaxCategory::keyword)}));
    EXPECT_EQ(h.asked.at(0).first, u"emacs-lisp");
}

TEST(Styles, AWindowGetsTheRunsOfNodesThatMeetItUnclipped) {
    const std::u16string text = u"* Head\nfirst line\n\nlater *line*\n* Next\n";
    const OrgTree tree = parse(text);
    const std::int64_t later = at(text, u"later");
    // The window covers only plain paragraph text. The bold object starts one unit after its end,
    // and neither heading reaches it.
    EXPECT_TRUE(Presentation::styles(tree, {later, later + 5}, nullptr).empty());
    // The window opens at offset 2, inside the heading line, yet the run is given from the first
    // star.
    EXPECT_EQ(show(Presentation::styles(tree, {at(text, u"Head"), later + 5}, nullptr), text),
              (std::vector<std::string>{"heading(1) * Head\\n"}));
    // Covers only the opening star and one letter, 25 to 27. The closing star at 30 lies outside,
    // but its run is given too, since the bold node as a whole meets the window.
    const TextRange bold{at(text, u"*line*"), at(text, u"*line*") + 2};
    EXPECT_EQ(show(Presentation::styles(tree, bold, nullptr), text),
              (std::vector<std::string>{"bold *line*", "markup *", "markup *"}));
}

TEST(Indents, HeadingLinesThenBodies) {
    const std::u16string text = u"Intro\n* One\nbody one\n** Two\nbody two\n";
    const auto runs = Presentation::indents(parse(text), whole(text));
    const std::int64_t one = at(text, u"* One"), two = at(text, u"** Two");
    const std::int64_t oneBody = at(text, u"body one"), twoBody = at(text, u"body two");
    // The two numbers are the indents of the first and the wrapped lines. At level n a heading
    // starts at 0 and wraps to n + 1, the width of its stars and the space, while its body uses n
    // + 1 for both: 2 under "* One", 3 under "** Two". The intro belongs to no heading and gets no
    // run.
    EXPECT_EQ(runs, (std::vector<IndentRun>{{{one, oneBody}, 0, 2},
                                            {{oneBody, two}, 2, 2},
                                            {{two, twoBody}, 0, 3},
                                            {{twoBody, whole(text).end}, 3, 3}}));
    // A window on the second body only still passes through the first heading's section.
    const auto window = Presentation::indents(parse(text), {twoBody, twoBody + 1});
    // The section of "* One" runs to the end of the text and holds "** Two", so both sections meet
    // the window. Each gives its heading and body runs in full, even those that lie before the
    // window.
    EXPECT_EQ(window.size(), 4u);
    EXPECT_TRUE(Presentation::indents(parse(text), {0, 3}).empty());
}

// A window's sections are those of a walk over the whole outline that meet
// the window, whichever tree was asked about before.
TEST(OutlineWalk, AWindowFindsTheSectionsOfItsOwnTree) {
    const std::u16string first = u"Intro\n* One\nbody one\n** Two\nbody two\n* Three\nbody three\n";
    const std::u16string second = u"* X\nx\n* Y\ny body\n* Z\n";
    const OrgTree trees[] = {parse(first), parse(second)};
    // Walks the whole outline and keeps the sections that overlap the window, then walks again
    // with the window passed in; both lists must agree. Returning the windowed starts lets each
    // case check the count as well.
    const auto starts = [](const OrgTree& tree, const std::optional<TextRange>& window) {
        std::vector<std::int64_t> out;
        Presentation::walkOutline(tree, [&](const Presentation::OutlineSection& s) {
            if (!window || TextRange{s.headingStart, s.end}.overlaps(*window)) out.push_back(s.headingStart);
        });
        std::vector<std::int64_t> windowed;
        if (window)
            Presentation::walkOutline(
                tree, [&](const Presentation::OutlineSection& s) { windowed.push_back(s.headingStart); },
                window);
        EXPECT_EQ(windowed, out);
        return windowed;
    };
    struct Case {
        int tree;
        TextRange window;
        std::size_t sections;
    };
    // The cases switch between the trees, so sections remembered from the previous tree would give
    // a wrong answer. In the third case the window 28 to 38 meets One (6 to 37), Two (21 to 37)
    // and Three (from 37). The intro belongs to no section, and the empty window of the last case
    // meets none.
    const Case cases[] = {
        {0, {at(first, u"body three"), at(first, u"body three") + 2}, 1},
        {1, {at(second, u"y body"), at(second, u"y body") + 1}, 1},
        {0, {at(first, u"body two"), at(first, u"* Three") + 1}, 3},
        {1, {0, 3}, 1},
        {0, {0, 3}, 0},
        {1, {at(second, u"x"), at(second, u"* Z") + 1}, 3},
        {0, {at(first, u"dy one"), at(first, u"dy one")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tree << " [" << c.window.start << ", " << c.window.end << ")");
        EXPECT_EQ(starts(trees[c.tree], c.window).size(), c.sections);
    }
}

TEST(ShadedBlocks, BlocksWithoutTrailingSpaceInOrderNotInsideDrawers) {
    const std::u16string text = u"#+begin_src c\nx\n#+end_src  \n\n"
                                u"- item\n  #+begin_quote\n  q\n  #+end_quote\n"
                                u":NOTES:\n#+begin_example\nhidden\n#+end_example\n:END:\n"
                                u": fixed\n: width\n";
    const OrgTree tree = parse(text);
    const auto ranges = Presentation::shadedBlocks(tree);
    const auto q = at(text, u"  #+begin_quote");
    // The spaces after the first closing line are left out, but the indent before the quote block
    // is kept, so that range starts at the line's first column. The 11 is the length of
    // "#+end_quote". Adjacent fixed-width lines form one range, which ends before the last line
    // feed.
    EXPECT_EQ(ranges, (std::vector<TextRange>{{0, at(text, u"  \n\n- item")},
                                              {q, at(text, u"#+end_quote") + 11},
                                              {at(text, u": fixed"), whole(text).end - 1}}));
    // The same tree is answered from the cache; another tree is computed anew.
    EXPECT_EQ(Presentation::shadedBlocks(tree), ranges);
    EXPECT_TRUE(Presentation::shadedBlocks(parse(u"text\n")).empty());
    EXPECT_EQ(Presentation::shadedBlocks(tree), ranges);
}

// After an edit the sections the new tree shares are answered from the last
// answer, moved by the edit; the result is that of a fresh parse.
TEST(ShadedBlocks, FollowEditsAsAFreshParseGivesThem) {
    const std::u16string text = u"* A\n#+begin_src c\na\n#+end_src\n* B\nplain\n* C\n: fixed\n* D\n"
                                u"#+begin_quote\nd\n#+end_quote\n";
    struct Case {
        const char16_t* what;
        // Located by its first occurrence in the old text; removed then counts units from there.
        // "* C" with 12 takes out the heading line (4) and ": fixed" with its line feed (8).
        std::u16string_view before; // the edit goes at the start of this text
        std::int64_t removed;
        std::u16string inserted;
    };
    const Case cases[] = {
        {u"a line in the first block", u"a\n#+end_src", 0, u"more\n"},
        {u"a block made in a section without one", u"plain", 5, u"#+begin_example\nx\n#+end_example"},
        {u"a section taken out", u"* C", 12, u""},
        {u"a new section at the start", u"* A", 0, u"* Z\n: z\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.what));
        const OrgTree before = parse(text);
        // Besides checking the fixture, this call produces the answer that the edited tree can
        // build on, so it has to come before the reparse is asked about.
        ASSERT_EQ(Presentation::shadedBlocks(before).size(), 3u);
        const std::int64_t start = at(text, c.before);
        const TextEdit edit{{start, start + c.removed}, c.inserted};
        // The text after the edit, put together by hand, so that the fresh parse does not depend
        // on the incremental one.
        const std::u16string after = text.substr(0, static_cast<std::size_t>(start)) + c.inserted +
                                     text.substr(static_cast<std::size_t>(start + c.removed));
        const OrgTree edited = OrgParser::reparse(before, text, edit, OrgSettings::defaults());
        // Asked before the fresh tree is, so that the last answer at this point is still the one
        // for the tree before the edit.
        const std::vector<TextRange> followed = Presentation::shadedBlocks(edited);
        EXPECT_EQ(followed, Presentation::shadedBlocks(parse(after)));
    }
    // Many sections taken out or put in at once, further than the parts
    // after them are looked for in the last answer; in a document of
    // enough sections for its root to hold them in groups, within a group
    // and across many.
    struct Many {
        // Sections from up to but not including to are cut out and later put back. Section to must
        // exist, because its start marks the end of the cut.
        int sections, from, to;
        bool grouped;
    };
    for (const Many m : {Many{60, 10, 40, false}, Many{2000, 10, 40, true}, Many{2000, 100, 1500, true}}) {
        SCOPED_TRACE(testing::Message() << m.sections << " sections, " << m.from << " to " << m.to);
        // The number makes each section unique, and the line feed after it keeps a search for
        // section 10 from stopping at section 100.
        const auto section = [](int k) { return u"* S\n: fixed " + utf8ToUtf16(std::to_string(k)) + u"\n"; };
        std::u16string many;
        for (int k = 0; k < m.sections; ++k) many += section(k);
        const std::int64_t from = at(many, section(m.from)), to = at(many, section(m.to));
        const std::u16string cut =
            many.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        const OrgTree full = parse(many);
        // The callback does nothing; only the result is of use, which tells whether the root holds
        // its sections in groups. This makes sure that each case runs on the tree shape it is
        // meant for.
        ASSERT_EQ(full.green()->forEachGroup([](const GreenNode&) {}), m.grouped);
        // Each section's fixed-width line is a band, without its line feed.
        std::vector<TextRange> bands;
        // The 4 skips "* S\n" and the 1 drops the line feed: section 0 has 14 units and gives 4 to
        // 13, section 1 starts at 14 and gives 18 to 27. The step adds the size of section k
        // before k grows, so start stays in line with k.
        for (int k = 0, start = 0; k < m.sections; start += static_cast<int>(section(k).size()), ++k)
            bands.push_back({start + 4, start + static_cast<std::int64_t>(section(k).size()) - 1});
        const auto count = static_cast<std::size_t>(m.sections);
        ASSERT_EQ(Presentation::shadedBlocks(full), bands);
        const OrgTree shorter =
            OrgParser::reparse(full, many, TextEdit{{from, to}, u""}, OrgSettings::defaults());
        const std::u16string shortText =
            many.substr(0, static_cast<std::size_t>(from)) + many.substr(static_cast<std::size_t>(to));
        EXPECT_EQ(Presentation::shadedBlocks(shorter), Presentation::shadedBlocks(parse(shortText)));
        // Puts the cut sections back at the same place. The text is then that of the full tree
        // again, so the two answers must be equal.
        const OrgTree again =
            OrgParser::reparse(shorter, shortText, TextEdit{{from, from}, cut}, OrgSettings::defaults());
        ASSERT_EQ(Presentation::shadedBlocks(again).size(), count);
        EXPECT_EQ(Presentation::shadedBlocks(again), Presentation::shadedBlocks(full));
    }
}

TEST(HiddenRanges, FoldsBodyFoldsAndNestedWrappers) {
    const std::u16string text = u"* A\na body\n:LOG:\nx\n:END:\n** A1\nsub\n* B\nb body\n** B1\nb1\n* C\nc\n";
    const OrgTree tree = parse(text);
    const std::int64_t a = at(text, u"* A"), b = at(text, u"* B"), b1 = at(text, u"** B1"), c = at(text, u"* C");
    const std::int64_t drawer = at(text, u":LOG:");
    const std::int64_t end = whole(text).end;

    // With nothing folded, nothing is hidden, although the document has a drawer.
    EXPECT_TRUE(Presentation::hiddenRanges(tree, {}, {}, std::set<std::int64_t>{}).empty());

    // A folded heading hides its subtree, and a folded drawer inside it disappears.
    EXPECT_EQ(Presentation::hiddenRanges(tree, {a}, {}, std::set<std::int64_t>{drawer}),
              (std::vector<TextRange>{{a + 4, b}}));
    // A body fold hides up to the first sub-heading and goes on into it.
    EXPECT_EQ(Presentation::hiddenRanges(tree, {b1}, {b}, std::set<std::int64_t>{}),
              (std::vector<TextRange>{{b + 4, b1}, {b1 + 6, c}}));
    // A drawer alone hides from its second line; an offset where no wrapper starts is ignored.
    const auto drawerOnly = Presentation::hiddenRanges(tree, {}, {}, std::set<std::int64_t>{drawer, drawer + 1});
    // The offset drawer + 1 lies inside the drawer's first line, where no wrapper starts, so only
    // one range comes back. It begins after the 6 units of ":LOG:\n", which leaves the drawer's
    // name visible.
    ASSERT_EQ(drawerOnly.size(), 1u);
    EXPECT_EQ(drawerOnly[0].start, drawer + 6);
    // Overlapping but not nested ranges both stay, sorted.
    EXPECT_EQ(Presentation::hiddenRangesWithWrapperRanges(tree, {c}, {}, {{b, c + 2}, {a, a + 2}}),
              (std::vector<TextRange>{{a, a + 2}, {b, c + 2}, {c + 4, end}}));
    // Equal starts keep the longer range only.
    EXPECT_EQ(Presentation::hiddenRangesWithWrapperRanges(tree, {}, {}, {{3, 5}, {3, 9}, {4, 9}}),
              (std::vector<TextRange>{{3, 9}}));
}

// A window of a large document is walked in stretches side by side, each
// writing into room sized by the folds among its parts: the ranges are those
// of the parts walked one by one, across the stretches' seams, with headings
// in both lists, folds inside folded headings, and a window that starts
// inside a part.
TEST(HiddenRanges, ALargeWindowsRangesAreThoseOfOneWalk) {
    const std::u16string part = u"* A\na\n** A1\nx\n*** A1x\ny\n** A2\nz\n* B\nb\n";
    const std::u16string intro = u"Intro\n";
    std::size_t parts = 0;
    const std::u16string text = largeRepeat(intro, part, parts);
    const OrgTree small = parse(part), large = parse(text);
    const std::int64_t a = at(part, u"* A"), a1 = at(part, u"** A1"), a1x = at(part, u"*** A1x"),
                       b = at(part, u"* B");
    const auto len = static_cast<std::int64_t>(part.size()), base = static_cast<std::int64_t>(intro.size());
    // A body-folded, its A1 folded over a folded A1x, B both folded and body-folded.
    const std::vector<std::int64_t> folds{a1, a1x, b}, bodyFolds{a, b};
    const std::vector<TextRange> one = Presentation::hiddenRangesIn(small, whole(part), folds, bodyFolds, {});
    // In numbers: 4 to 6, 12 to 24 and 36 to 38. A's body fold hides only its own text and leaves
    // A1 and A2 showing. A1's fold swallows the folded A1x, which adds no range, and B gives one
    // range although it stands in both lists.
    ASSERT_EQ(one, (std::vector<TextRange>{{a + 4, a1}, {a1 + 6, at(part, u"** A2")}, {b + 4, len}}));
    // Moves the starts of one part to their place in each repeat. They ascend within a part and
    // each part lies after the one before, so the full lists ascend too.
    const auto repeated = [&](const std::vector<std::int64_t>& starts) {
        std::vector<std::int64_t> all;
        for (std::size_t k = 0; k < parts; ++k)
            for (const std::int64_t s : starts) all.push_back(base + static_cast<std::int64_t>(k) * len + s);
        return all;
    };
    const std::vector<std::int64_t> allFolds = repeated(folds), allBodyFolds = repeated(bodyFolds);
    for (const std::size_t firstPart : {std::size_t{0}, std::size_t{3}}) {
        // For part 3 the window starts at 6 + 3 * 38 + 5 = 125, inside that part's first hidden
        // range, 124 to 126. The expected list keeps this range whole, so ranges are not cut at
        // the window's edge.
        const TextRange window{firstPart == 0 ? 0 : base + static_cast<std::int64_t>(firstPart) * len + 5,
                               whole(text).end};
        std::vector<TextRange> expected;
        for (std::size_t k = firstPart; k < parts; ++k)
            for (const TextRange& r : one) {
                const std::int64_t shift = base + static_cast<std::int64_t>(k) * len;
                expected.push_back({r.start + shift, r.end + shift});
            }
        const std::vector<TextRange> found = Presentation::hiddenRangesIn(large, window, allFolds, allBodyFolds, {});
        // Sizes are compared first, then the contents as one truth value, so a failure names the
        // first part instead of printing the ranges.
        ASSERT_EQ(found.size(), expected.size()) << "from part " << firstPart;
        EXPECT_TRUE(found == expected) << "from part " << firstPart;
    }
}

TEST(HiddenRanges, WrapperRangesMergeAsASortOfBothWould) {
    // Folds and wrapper ranges of every shape (nested, overlapping, equal,
    // sharing a start or an end, in order or not) against the plain way:
    // both lists sorted together, a range within the one kept before it dropped.
    const std::u16string text = u"* A\na\n** A1\na1\n* B\nb\n* C\nc\n** C1\nc1\n*** C2\nc2\n* D\nd\n";
    const OrgTree tree = parse(text);
    const std::vector<std::int64_t> heads = Presentation::headings(tree);
    const auto length = static_cast<std::int64_t>(text.size());
    // A fixed seed makes each run draw the same rounds, so a failing round number can be
    // reproduced.
    std::uint64_t seed = 7;
    const auto next = [&](std::int64_t n) {
        // Unsigned arithmetic wraps, which the generator relies on. The shift keeps the upper 31
        // bits, and the result lies in 0 to n - 1, so n must be above zero.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::int64_t>((seed >> 33) % static_cast<std::uint64_t>(n));
    };
    for (int round = 0; round < 400; ++round) {
        std::set<std::int64_t> folds, bodyFolds;
        for (const std::int64_t h : heads) {
            // The two draws are independent, so a heading can end up in both lists, in one or in
            // neither.
            if (next(3) == 0) folds.insert(h);
            if (next(3) == 0) bodyFolds.insert(h);
        }
        std::vector<TextRange> wrappers;
        for (std::int64_t k = next(6); k > 0; --k) {
            // The start is at most length - 1 and the end lies between s + 1 and length, so a
            // wrapper range is never empty and never leaves the text.
            const std::int64_t s = next(length);
            wrappers.push_back({s, s + 1 + next(length - s)});
        }
        // About one round in four leaves the wrappers in the order they were drawn, so input that
        // is out of order is covered as well.
        if (next(4) != 0)
            std::sort(wrappers.begin(), wrappers.end(), [](const TextRange& x, const TextRange& y) {
                return x.start != y.start ? x.start < y.start : x.end > y.end;
            });
        // The fold ranges come from the function under test, called without wrappers. The
        // comparison therefore checks how wrappers are merged in, not the fold ranges themselves.
        std::vector<TextRange> all = Presentation::hiddenRangesWithWrapperRanges(tree, folds, bodyFolds, {});
        all.insert(all.end(), wrappers.begin(), wrappers.end());
        std::stable_sort(all.begin(), all.end(), [](const TextRange& x, const TextRange& y) {
            // For equal starts the longer range comes first, so the shorter one is found to lie
            // within it in the pass below.
            return x.start != y.start ? x.start < y.start : x.end > y.end;
        });
        std::vector<TextRange> expected;
        // Starts no longer decrease here, and the range kept last has the greatest end so far, so
        // a range that does not end later lies within it. From 3..9, 3..5 and 4..9 only the first
        // stays, while 5..12 after 3..9 is kept.
        for (const TextRange& r : all)
            if (expected.empty() || r.end > expected.back().end) expected.push_back(r);
        EXPECT_EQ(Presentation::hiddenRangesWithWrapperRanges(tree, folds, bodyFolds, wrappers), expected)
            << "round " << round;
    }
}

TEST(Headings, StartsInOrderAndTheHeadingLineHoldingAnOffset) {
    const std::u16string text = u"intro\n* A\n** A1\ntext\n* B\n";
    const OrgTree tree = parse(text);
    const std::int64_t a = at(text, u"* A"), a1 = at(text, u"** A1"), b = at(text, u"* B");
    EXPECT_EQ(Presentation::headings(tree), (std::vector<std::int64_t>{a, a1, b}));
    // Any offset within the heading's line gives that heading's start. Body text and the intro
    // give nothing, even where a heading stands above them.
    EXPECT_EQ(Presentation::headingContaining(a1 + 3, tree), a1);
    EXPECT_EQ(Presentation::headingContaining(at(text, u"text") + 1, tree), std::nullopt);
    EXPECT_EQ(Presentation::headingContaining(1, tree), std::nullopt);
}
