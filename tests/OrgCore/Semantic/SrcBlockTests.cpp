/*
 * Checks how a source block's header arguments are split into pairs, layered and tagged with the
 * place each value came from. The tokeniser is tested alone first. Whole documents then go through
 * modelOf(), and the resulting blocks are compared with values built by the from... helpers, so a
 * right value from the wrong source still fails. The layers seen here run from defaults through
 * file and heading properties to the block's own lines.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/DocumentModel.h"
#include "tests/OrgCore/Semantic/ModelTestSupport.h"

using namespace quivane;
using quivane::testing::modelOf;
using Pair = HeaderArguments::Pair;

namespace {

using Args = std::map<std::u16string, Resolved<std::u16string>>;

Resolved<std::u16string> fromDefaults(std::u16string v) { return {std::move(v), ValueSource::defaults()}; }
Resolved<std::u16string> fromFile(std::u16string v) { return {std::move(v), ValueSource::file()}; }
Resolved<std::u16string> fromHeading(std::u16string v, std::int64_t h) { return {std::move(v), ValueSource::heading(h)}; }
Resolved<std::u16string> fromElement(std::u16string v) { return {std::move(v), ValueSource::element()}; }

// A missing key gives nullopt, so a comparison with an expected value fails cleanly instead of
// reading past the end of the map.
std::optional<Resolved<std::u16string>> arg(const SrcBlockInfo& b, const std::u16string& key) {
    const auto it = b.headerArguments.find(key);
    if (it == b.headerArguments.end()) return std::nullopt;
    return it->second;
}

} // namespace

TEST(HeaderArguments, Tokeniser) {
    struct Case {
        std::u16string text;
        std::vector<Pair> pairs;
    };
    // Keys are lower-cased, runs of blanks and line breaks in a value become one space, and
    // repeated keys stay as separate pairs in order. Quotes do not protect anything: in s="a  b
    // :c" the word :c" starts a new key. A colon alone is an ordinary word, and words before the
    // first key are dropped.
    const Case cases[] = {
        {u"", {}},
        {u"only values here", {}},
        {u":RESULTS output  silent :var", {{u":results", u"output silent"}, {u":var", u""}}},
        {u":var x=1 :var y=2", {{u":var", u"x=1"}, {u":var", u"y=2"}}},
        {u":var s=\"a  b :c\"", {{u":var", u"s=\"a b"}, {u":c\"", u""}}},
        {u"pre : :x\n\ty", {{u":x", u"y"}}},
        {u":a : b", {{u":a", u": b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(HeaderArguments::parse(c.text), c.pairs);
    EXPECT_EQ(HeaderArguments::defaults().size(), 7u);
    EXPECT_EQ(HeaderArguments::defaults().at(u":results"), u"replace");
}

TEST(SrcBlock, BlockLineBodyAndAffiliatedLines) {
    // The affiliated lines mix upper and lower case and repeat both the name and the header
    // keyword, so the order in which they are applied shows in the result.
    const std::u16string text = u"#+name: first\n#+NAME: second\n#+CAPTION: c\n#+header: :var x=1 :results file\n"
                                u"#+HEADER: :var x=2\n"
                                u"  #+BEGIN_SRC Python -n -r :results output :exports both\n"
                                u"  print(1)\r\n\tx = 2\n"
                                u"  #+END_SRC\n"
                                u"#+name: separated\n\n#+begin_src\n#+end_src\n"
                                u"#+begin_src :tangle yes\n#+end_src\n";
    const auto m = modelOf(text);
    ASSERT_EQ(m.srcBlocks.size(), 3u);
    const auto& a = m.srcBlocks[0];
    const auto begin = static_cast<std::int64_t>(text.find(u"  #+BEGIN_SRC"));
    // The range starts at the indentation of the begin line, leaving out the affiliated lines
    // above, and runs through the line break after the end line.
    EXPECT_EQ(a.range, (TextRange{begin, static_cast<std::int64_t>(text.find(u"#+name: separated"))}));
    EXPECT_EQ(a.heading, std::nullopt);
    // Of two name lines, the later one wins.
    EXPECT_EQ(a.name, u"second");
    EXPECT_EQ(a.language, u"Python");
    EXPECT_EQ(a.switches, (std::vector<std::u16string>{u"-n", u"-r"}));
    // The body keeps its indentation, tab and CR LF exactly as written.
    EXPECT_EQ(a.body(), u"  print(1)\r\n\tx = 2\n");
    // Header lines outrank the block line, the later header line strongest.
    const Args expected{
        {u":session", fromDefaults(u"none")},  {u":results", fromElement(u"file")},
        {u":exports", fromElement(u"both")},   {u":cache", fromDefaults(u"no")},
        {u":noweb", fromDefaults(u"no")},      {u":hlines", fromDefaults(u"no")},
        {u":tangle", fromDefaults(u"no")},     {u":var", fromElement(u"x=2")},
    };
    EXPECT_EQ(a.headerArguments, expected);

    // A blank line breaks the run of affiliated lines; an empty block has no body.
    const auto& b = m.srcBlocks[1];
    EXPECT_EQ(b.name, std::nullopt);
    EXPECT_EQ(b.language, std::nullopt);
    EXPECT_EQ(b.body(), u"");
    // Seven is the number of defaults, so nothing leaked in from the block above.
    EXPECT_EQ(b.headerArguments.size(), 7u);

    // A first word starting with ":" is no language and no switch.
    const auto& c = m.srcBlocks[2];
    EXPECT_EQ(c.language, std::nullopt);
    EXPECT_TRUE(c.switches.empty());
    EXPECT_EQ(arg(c, u":tangle"), fromElement(u"yes"));
}

TEST(SrcBlock, PropertyLayers) {
    struct Case {
        const char* name;
        std::u16string text;
        std::map<std::u16string, Resolved<std::u16string>> expected; // a subset of the map
    };
    // The block's language is R, while one property below is written for lower-case r, so the two
    // must match regardless of case.
    const std::u16string block = u"#+begin_src R\n#+end_src\n";
    // Heading sources carry the heading's index in document order, 0 for the outer and 1 for the
    // inner. A plain heading property drops what the file set, so :session falls back to none; the
    // form with a plus keeps the file's a. A property for the language wins over a general one
    // even when the general one stands closer to the block.
    const Case cases[] = {
        {"plain heading property replaces the file's",
         u"#+PROPERTY: header-args :session a\n* h\n:PROPERTIES:\n:header-args: :results output\n:END:\n" + block,
         {{u":session", fromDefaults(u"none")}, {u":results", fromHeading(u"output", 0)}}},
        {"additive heading property extends the file's",
         u"#+PROPERTY: header-args :session a\n* h\n:PROPERTIES:\n:header-args+: :results output\n:END:\n" + block,
         {{u":session", fromFile(u"a")}, {u":results", fromHeading(u"output", 0)}}},
        {"language property at file level outranks the general one on the heading",
         u"#+PROPERTY: HEADER-ARGS:r :results value\n* h\n:PROPERTIES:\n:header-args: :results output\n:END:\n" +
             block,
         {{u":results", fromFile(u"value")}}},
        {"ancestors count, outermost first",
         u"* a\n:PROPERTIES:\n:header-args: :cache yes :noweb yes\n:END:\n** b\n:PROPERTIES:\n"
         u":header-args+: :noweb strip\n:END:\n" +
             block,
         {{u":cache", fromHeading(u"yes", 0)}, {u":noweb", fromHeading(u"strip", 1)}}},
        {"file keyword after the block still applies", block + u"#+PROPERTY: header-args :hlines yes\n",
         {{u":hlines", fromFile(u"yes")}}},
        {"block line outranks every property",
         u"#+PROPERTY: header-args:R :results value\n#+begin_src R :results silent\n#+end_src\n",
         {{u":results", fromElement(u"silent")}}},
    };
    for (const auto& c : cases) {
        const auto m = modelOf(c.text);
        ASSERT_EQ(m.srcBlocks.size(), 1u) << c.name;
        // Only the listed keys are looked up, so a case need not spell out the remaining defaults.
        for (const auto& [key, value] : c.expected) EXPECT_EQ(arg(m.srcBlocks[0], key), value) << c.name;
    }
}
