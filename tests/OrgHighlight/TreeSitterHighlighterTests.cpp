/*
 * Checks the colours TreeSitterHighlighter gives to code in many languages, and that its shortcuts
 * never change them. Code goes in with a language word and comes back as categories over ranges of
 * UTF-16 units, which show() turns into readable strings. Preloading, remembered results, batches
 * and stretches of edited code are each compared with plain single calls, usually on a second
 * highlighter. The counters from statistics() show whether a result was parsed or remembered, so
 * tests that read them use highlighters of their own instead of the shared one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OrgHighlight/HighlightQueries.h"
#include "OrgHighlight/TreeSitterHighlighter.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

namespace {

// Each token as its category and the code it covers.
std::vector<std::string> show(const std::vector<CodeHighlight>& tokens, std::u16string_view code) {
    // Keeps the order of the tokens, so callers can compare order as well as content. A number
    // token over the text 0 becomes "number 0".
    std::vector<std::string> out;
    for (const CodeHighlight& h : tokens)
        out.push_back(utf16ToUtf8(rawValue(h.category)) + " " +
                      utf16ToUtf8(code.substr(static_cast<std::size_t>(h.range.start),
                                              static_cast<std::size_t>(h.range.length()))));
    return out;
}

// Compares ranges alone: two categories on the same range count as a repeat, while a range nested
// in another does not.
bool hasRepeatedRange(const std::vector<CodeHighlight>& tokens) {
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const auto& t : tokens)
        if (!seen.emplace(t.range.start, t.range.end).second) return true;
    return false;
}

// Grammars load once per highlighter; the language table shares one.
TreeSitterHighlighter& shared() {
    // Built on first use and kept for the whole run, so its counters and remembered results depend
    // on which tests ran before.
    static TreeSitterHighlighter h;
    return h;
}

// A short program in each language with a grammar, and tokens each must give.
struct Program {
    // Views of string literals, which live as long as the program.
    std::u16string_view language, code;
    std::vector<std::string> tokens; // each must be among the results
};

const std::vector<Program>& shortPrograms() {
    static const std::vector<Program> programs = {
        {u"c", u"int main(void) { return 0; } // c\n",
         {"type int", "function main", "keyword return", "number 0", "comment // c"}},
        {u"c++", u"class A { public: int *x = nullptr; };\n", {"keyword class", "type A", "constant nullptr"}},
        {u"python", u"def f(x):\n    return \"s\"  # c\n",
         {"keyword def", "function f", "string \"s\"", "comment # c"}},
        {u"sh", u"echo $HOME # c\n", {"function echo", "property HOME", "comment # c"}},
        {u"javascript", u"const x = 1; function f() { return 'a'; }\n",
         {"keyword const", "number 1", "function f", "string 'a'"}},
        {u"go", u"package main\nfunc main() { x := 1 }\n", {"keyword func", "function main", "number 1"}},
        {u"haskell", u"main :: IO ()\nmain = putStrLn \"hi\"\n", {"type IO", "function putStrLn", "string \"hi\""}},
        {u"java", u"class A { int f() { return 1; } }\n", {"keyword class", "type A", "function f", "number 1"}},
        {u"json", u"{\"a\": [1, true, null]}\n", {"string \"a\"", "number 1", "constant true", "constant null"}},
        {u"lua", u"local x = 1 -- c\nfunction f() return x end\n", {"keyword local", "comment -- c", "function f"}},
        {u"r", u"f <- function(x) { if (TRUE) x + 1 }\n", {"keyword function", "keyword if", "constant TRUE"}},
        {u"ruby", u"def f(x)\n  :sym\nend\n", {"keyword def", "function f", "string :sym"}},
        {u"rust", u"fn main() { let x: u32 = 1; }\n", {"keyword fn", "function main", "type u32", "keyword let"}},
        {u"yaml", u"a: 1\nb: [true, \"s\"]\n", {"property a", "number 1", "constant true", "string \"s\""}},
        {u"toml", u"[server]\nport = 8080 # c\n", {"type server", "property port", "number 8080", "comment # c"}},
        {u"elisp", u"(defun f (a &optional b)\n  \"Doc.\"\n  (let ((x 1) y) (message \"%s\" :k nil)))\n",
         {"keyword defun", "function f", "variable a", "string \"Doc.\"", "keyword let", "variable x", "variable y",
          "constant :k", "constant nil"}},
    };
    return programs;
}

} // namespace

TEST(TreeSitterHighlighter, ColoursAShortProgramInEachAvailableLanguage) {
    for (const Program& c : shortPrograms()) {
        const auto tokens = shared().highlights(c.language, c.code);
        const auto shown = show(tokens, c.code);
        // Only the listed tokens are looked for; others, such as punctuation, may appear without
        // failing the test.
        for (const std::string& want : c.tokens)
            EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end())
                << utf16ToUtf8(c.language) << ": no " << want << " in " << ::testing::PrintToString(shown);
        EXPECT_FALSE(hasRepeatedRange(tokens)) << utf16ToUtf8(c.language);
    }
}

TEST(TreeSitterHighlighter, PreloadedGrammarsColourAsGrammarsLoadedWhenAsked) {
    // One highlighter loads grammars on demand and serves as the reference for the one that
    // preloads.
    TreeSitterHighlighter asked, preloaded;
    preloaded.preload();
    preloaded.preload(); // does nothing more
    // Haskell, preloaded last, is loaded here by the asking thread; the
    // others race the preloading thread or come from it.
    const std::u16string haskell = u"main = print 1\n";
    // Asked straight after preload() returns, before the other languages, so that the background
    // work is still likely to be under way.
    EXPECT_EQ(preloaded.highlights(u"haskell", haskell), asked.highlights(u"haskell", haskell));
    for (const Program& p : shortPrograms())
        EXPECT_EQ(preloaded.highlights(p.language, p.code), asked.highlights(p.language, p.code))
            << utf16ToUtf8(p.language);
    // Both have now been asked for every language in the table, so a grammar loaded by both the
    // preloading and the asking thread would show up as an extra load.
    EXPECT_EQ(preloaded.statistics().grammarLoads, asked.statistics().grammarLoads);

    // Dropped while it still compiles, it stops after the query at hand.
    TreeSitterHighlighter dropped;
    // The destructor runs right after this call, at the end of the test.
    dropped.preload();
}

TEST(TreeSitterHighlighter, RegexPredicatesDecideMatches) {
    // Only symbols starting with ":" are constants; "message" gets nothing.
    const std::u16string elisp = u"(message :k)\n";
    // The whole list is compared, so a token for "message" would fail the test. Tokens from a
    // grammar come last in the text first: the closing parenthesis, then :k, then the opening one.
    EXPECT_EQ(show(shared().highlights(u"elisp", elisp), elisp),
              (std::vector<std::string>{"punctuation )", "constant :k", "punctuation ("}));
}

// Clojure and Scheme have no grammar here: a scanner of our own colours them,
// without loading, parsing or remembering anything.
TEST(TreeSitterHighlighter, ClojureAndSchemeByTheirOwnScanner) {
    // A fresh highlighter, so the zero counts checked below cover just the Lisp calls.
    TreeSitterHighlighter h;
    struct Case {
        std::u16string_view language, code;
        std::vector<std::string> tokens;
    };
    // These lists are complete and in text order, the reverse of what the grammars give. What is
    // missing matters too: the regex #"re" gets no token, #; is coloured without the form it
    // skips, and the second define in the last case stays plain because it is not at the head of
    // its list.
    const Case cases[] = {
        {u"clojure", u"(defn f [x] 1 :k \"s\") ; c",
         {"number 1", "constant :k", "string \"s\"", "comment ; c"}},
        {u"clj", u"'(a `b ~c ~@d @e) nil true -2.5 1/2 \\a \\newline ::ns/k #\"re\" \"a\\\"b\"",
         {"operator '", "operator `", "operator ~", "operator ~@", "operator @", "constant nil", "constant true",
          "number -2.5", "number 1/2", "string \\a", "string \\newline", "constant ::ns/k", "string \"a\\\"b\""}},
        {u"scheme", u"(define (f x) #t 2 \"s\") ; c",
         {"keyword define", "constant #t", "number 2", "string \"s\"", "comment ; c"}},
        {u"scheme", u"(let* ((x #\\a)) `(,x ,@y '#f #x1F)) #| a #| nested |# b |# #;(skip) (f define)",
         {"keyword let*", "constant #\\a", "operator `", "operator ,", "operator ,@", "operator '", "constant #f",
          "number #x1F", "comment #| a #| nested |# b |#", "comment #;"}},
    };
    for (const auto& c : cases) {
        auto tokens = show(h.highlights(c.language, c.code), c.code);
        EXPECT_EQ(tokens, c.tokens) << utf16ToUtf8(c.code);
    }
    // "define" only counts at the head of a list; symbols get nothing.
    const std::u16string_view tail = u"(f define x)";
    // Here define is the second element, and parentheses get no token from the scanner either, so
    // nothing is left.
    EXPECT_TRUE(h.highlights(u"scheme", tail).empty());
    EXPECT_EQ(h.statistics().grammarLoads, 0u);
    // Read before the batch below, whose Python piece does load a grammar and leave an entry.
    EXPECT_EQ(h.statistics().cachedEntries, 0u);
    // A batch answers them as single calls do.
    std::vector<CodeRequest> batch{{u"python", u"x = 1\n"}, {u"scheme", cases[2].code}, {u"clojure", cases[0].code}};
    auto all = h.highlightAll(batch);
    EXPECT_EQ(all[1], h.highlights(u"scheme", cases[2].code));
    EXPECT_EQ(all[2], h.highlights(u"clojure", cases[0].code));
    EXPECT_FALSE(all[0].empty());
}

// Upper and lower case are treated alike, but spaces are not trimmed, so " python" is unknown. A
// word without a grammar gives nullopt, not an empty name.
TEST(TreeSitterHighlighter, LanguageWords) {
    struct Case {
        std::u16string_view word;
        std::optional<std::string_view> grammar;
    } cases[] = {
        {u"Python", "python"}, {u"PY", "python"},    {u"py", "python"},        {u"python3", "python"},
        {u"C++", "cpp"},       {u"zsh", "bash"},     {u"Emacs-Lisp", "elisp"}, {u"conf-toml", "toml"},
        {u"yml", "yaml"},      {u"node", "javascript"}, {u" python", std::nullopt}, {u"rs", std::nullopt},
        {u"ts", std::nullopt}, {u"sql", std::nullopt}, {u"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TreeSitterHighlighter::grammarName(c.word), c.grammar) << utf16ToUtf8(c.word);
    TreeSitterHighlighter h;
    // Unknown words must give an empty result without loading anything, which the count after the
    // loop confirms.
    for (std::u16string_view word : {u" python", u"rs", u"ts", u"sql", u""})
        EXPECT_TRUE(h.highlights(word, u"x = 1\n").empty());
    EXPECT_EQ(h.statistics().grammarLoads, 0u);
}

TEST(TreeSitterHighlighter, TomlKeysAndValuesInReverseCursorOrder) {
    TreeSitterHighlighter h;
    const std::u16string code = u"x = 1";
    // Vector equality fixes the order as well: the value at 4 comes first and the key at 0 last.
    EXPECT_EQ(h.highlights(u"toml", code),
              (std::vector<CodeHighlight>{{{4, 5}, SyntaxCategory::number},
                                          {{2, 3}, SyntaxCategory::operator_},
                                          {{0, 1}, SyntaxCategory::property}}));
}

TEST(TreeSitterHighlighter, ADocstringCapturedTwiceGivesOneEntry) {
    const std::u16string code = u"(defun f ()\n  \"Doc.\"\n  nil)\n";
    const auto tokens = shared().highlights(u"emacs-lisp", code);
    // The range includes both quotes. The opening one is at 14 and the closing one at 19, so the
    // range is 14 to 20, its end being exclusive.
    const TextRange doc{static_cast<std::int64_t>(code.find(u'"')), static_cast<std::int64_t>(code.rfind(u'"')) + 1};
    // Compares the range and ignores the category, so a second entry of another category would be
    // counted too.
    EXPECT_EQ(std::count_if(tokens.begin(), tokens.end(), [&](const CodeHighlight& t) { return t.range == doc; }), 1);
}

TEST(TreeSitterHighlighter, RangesCountUtf16Units) {
    const std::u16string code = u"s = \"\U0001F600\"  # \u00e9\n";
    const auto tokens = shared().highlights(u"python", code);
    // Slicing with the returned ranges gives whole texts only if they count UTF-16 units.
    EXPECT_EQ(show(tokens, code), (std::vector<std::string>{"comment # \u00e9", "string \"\U0001F600\"",
                                                           "operator =", "variable s"}));
    // The emoji fills units 5 and 6, which puts the # at 10 and the end of the comment at 13.
    // Counting characters would give 9 to 12.
    EXPECT_EQ(tokens.front().range, (TextRange{10, 13}));
}

TEST(TreeSitterHighlighter, RemembersResultsPerGrammarAndCode) {
    TreeSitterHighlighter h;
    const auto first = h.highlights(u"python", u"x = 1\n");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(h.highlights(u"python", u"x = 1\n"), first);
    EXPECT_EQ(h.highlights(u"py", u"x = 1\n"), first); // aliases share entries
    // Three asks, one parse: the entry is found by grammar and code, not by the word the caller
    // used.
    EXPECT_EQ(h.statistics().parses, 1u);
    EXPECT_EQ(h.statistics().grammarLoads, 1u);
    EXPECT_EQ(h.statistics().cachedEntries, 1u);
    // An empty result is remembered too.
    EXPECT_TRUE(h.highlights(u"toml", u"").empty());
    EXPECT_TRUE(h.highlights(u"toml", u"").empty());
    // One parse for Python and one for the empty TOML text. If empty results were not remembered,
    // the second ask would make it three.
    EXPECT_EQ(h.statistics().parses, 2u);
}

TEST(TreeSitterHighlighter, TheCacheEmptiesPastItsEntryCount) {
    TreeSitterHighlighter h;
    auto code = [](int i) { return u"x = " + utf8ToUtf16(std::to_string(i)); };
    // Counts from 0 to 512 inclusive, which makes 513 distinct texts.
    for (int i = 0; i <= 512; ++i) h.highlights(u"toml", code(i));
    // The memory may stand one past 512, because it is emptied when the next new text arrives and
    // not when the count is reached.
    EXPECT_EQ(h.statistics().cachedEntries, 513u);
    h.highlights(u"toml", code(0)); // a hit changes nothing
    EXPECT_EQ(h.statistics().cachedEntries, 513u);
    // The 514th distinct text empties the memory and is then stored, leaving itself as the only
    // entry.
    h.highlights(u"toml", code(513));
    EXPECT_EQ(h.statistics().cachedEntries, 1u);
    const auto parses = h.statistics().parses;
    // The very first text went with the rest, so asking for it costs one more parse.
    h.highlights(u"toml", code(0)); // recomputed on demand
    EXPECT_EQ(h.statistics().parses, parses + 1);
}

TEST(TreeSitterHighlighter, TheCacheStaysWithinItsByteBudget) {
    // Every distinct text of a big file would otherwise be kept whole: the
    // longest pieces coloured, more of them than the budget holds.
    TreeSitterHighlighter h;
    // Two units of comment start, the filling and a line break add up to exactly maxColouredUnits,
    // the longest code that still gets colours.
    std::u16string code = u"# " + std::u16string(TreeSitterHighlighter::maxColouredUnits - 3, u'x') + u"\n";
    // Twice as many pieces as the budget could hold if it counted nothing but their text, so the
    // memory has to let some go.
    const int pieces = static_cast<int>(2 * TreeSitterHighlighter::cacheByteBudget / (code.size() * sizeof(char16_t)));
    for (int i = 0; i < pieces; ++i) {
        // Two letters written in base 26 make each piece distinct: piece 27 gets b and b. Without
        // them every ask after the first would be a hit and the memory would not grow.
        code[2] = static_cast<char16_t>(u'a' + i % 26);
        code[3] = static_cast<char16_t>(u'a' + i / 26);
        EXPECT_EQ(h.highlights(u"sh", code).size(), 1u);
        // Checked after each piece, since the limit must hold all along and not just at the end.
        EXPECT_LE(h.statistics().cachedBytes, TreeSitterHighlighter::cacheByteBudget);
    }
    EXPECT_LT(h.statistics().cachedEntries, static_cast<std::size_t>(pieces));
    const auto parses = h.statistics().parses;
    // The last piece must have survived, so asking again leaves the parse count as it was.
    h.highlights(u"sh", code);
    EXPECT_EQ(h.statistics().parses, parses);
}

TEST(TreeSitterHighlighter, ABatchAnswersAsSingleCallsInTurn) {
    // Enough distinct pieces to be shared out, repeats within the batch and
    // with earlier calls, aliases, and languages without colours.
    std::vector<std::u16string> codes;
    // Every text differs by its number, so the 24 pieces need 24 separate entries.
    for (int i = 0; i < 24; ++i)
        codes.push_back(u"    v" + utf8ToUtf16(std::to_string(i)) + u" = len(\"x\") # n\n    print(" +
                        utf8ToUtf16(std::to_string(i)) + u")\n");
    std::vector<CodeRequest> requests;
    // The remainders spread the special requests unevenly through the batch. Index i / 2 is never
    // above i, so the extra Python request repeats a piece already asked for: at i = 10 it is
    // piece 5.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        requests.push_back({i % 3 == 0 ? u"py" : u"python", codes[i]});
        if (i % 5 == 0) requests.push_back({u"python", codes[i / 2]});
        if (i % 7 == 0) requests.push_back({u"scheme", codes[i]});
        if (i % 8 == 0) requests.push_back({u"no-such-language", codes[i]});
        if (i % 6 == 0) requests.push_back({u"toml", u"a = 1\n"});
    }
    // Both highlighters colour this piece beforehand, so the batch meets a text that is already
    // remembered.
    const std::u16string earlier = codes[3];

    TreeSitterHighlighter single;
    single.highlights(u"python", earlier);
    std::vector<std::vector<CodeHighlight>> expected;
    // Single calls in the order of the requests define the right answers and the right counts.
    for (const CodeRequest& r : requests) expected.push_back(single.highlights(r.language, r.code));

    TreeSitterHighlighter batch;
    batch.highlights(u"python", earlier);
    EXPECT_EQ(batch.highlightAll(requests), expected);
    // Equal results alone would not reveal wasted work. Single calls parse 24 Python texts and one
    // TOML text, and the batch may not parse a repeat twice.
    EXPECT_EQ(batch.statistics().parses, single.statistics().parses);
    EXPECT_EQ(batch.statistics().grammarLoads, single.statistics().grammarLoads);
    EXPECT_EQ(batch.statistics().cachedEntries, single.statistics().cachedEntries);
    EXPECT_EQ(batch.statistics().cachedBytes, single.statistics().cachedBytes);
    EXPECT_FALSE(expected.front().empty());

    // Grammars first needed by a batch load while its pieces are parsed.
    TreeSitterHighlighter cold, coldSingle;
    std::vector<std::vector<CodeHighlight>> coldExpected;
    for (const CodeRequest& r : requests) coldExpected.push_back(coldSingle.highlights(r.language, r.code));
    EXPECT_EQ(cold.highlightAll(requests), coldExpected);
    EXPECT_EQ(cold.statistics().parses, coldSingle.statistics().parses);
    EXPECT_EQ(cold.statistics().grammarLoads, coldSingle.statistics().grammarLoads);
    EXPECT_EQ(cold.statistics().cachedEntries, coldSingle.statistics().cachedEntries);

    // Asked again, everything comes from the memory.
    const auto parses = batch.statistics().parses;
    EXPECT_EQ(batch.highlightAll(requests), expected);
    EXPECT_EQ(batch.statistics().parses, parses);
    // An empty batch gives an empty list of answers.
    EXPECT_TRUE(batch.highlightAll({}).empty());
}

TEST(TreeSitterHighlighter, ABatchFollowsTheMemoryEmptyingAsSingleCallsWould) {
    // The memory fills up in the middle of the batch: pieces remembered
    // before it are coloured again, as single calls would colour them.
    auto code = [](int i) { return u"x = " + utf8ToUtf16(std::to_string(i)); };
    std::vector<std::u16string> texts;
    for (int i = 0; i < 520; ++i) texts.push_back(code(i));
    // The order matters: twenty new texts come first, then ten that are remembered when the batch
    // starts. Looking up the whole batch in advance would wrongly count those ten as hits.
    std::vector<CodeRequest> requests;
    for (int i = 500; i < 520; ++i) requests.push_back({u"toml", texts[static_cast<std::size_t>(i)]});
    for (int i = 0; i < 10; ++i) requests.push_back({u"toml", texts[static_cast<std::size_t>(i)]});

    TreeSitterHighlighter single, batch;
    // Leaves 500 entries in each. Texts 500 to 512 bring that to 513, and text 513 empties the
    // memory, so texts 0 to 9 are gone by the time their turn comes.
    for (int i = 0; i < 500; ++i) {
        single.highlights(u"toml", texts[static_cast<std::size_t>(i)]);
        batch.highlights(u"toml", texts[static_cast<std::size_t>(i)]);
    }
    std::vector<std::vector<CodeHighlight>> expected;
    for (const CodeRequest& r : requests) expected.push_back(single.highlights(r.language, r.code));
    EXPECT_EQ(batch.highlightAll(requests), expected);
    // Single calls parse 530 times: 500 before the batch, 20 new texts and the 10 that were
    // forgotten.
    EXPECT_EQ(batch.statistics().parses, single.statistics().parses);
    EXPECT_EQ(batch.statistics().cachedEntries, single.statistics().cachedEntries);
}

// A large piece asked for a stretch at a time, edited between the asks as a
// person types, gives the tokens of a fresh parse that meet each stretch:
// edits that change only their own line, a line broken and joined, and a
// quote that turns the rest of the code into a string and back.
TEST(TreeSitterHighlighter, StretchesOfALargePieceAfterEditsAsFromScratch) {
    std::u16string code;
    // The margin of 4000 units keeps the code above incrementalFrom through all the edits below,
    // which remove only a few units each.
    for (int i = 0; code.size() < TreeSitterHighlighter::incrementalFrom + 4000; ++i) {
        const std::u16string n = utf8ToUtf16(std::to_string(i));
        code += u"def f" + n + u"(x):\n    return x + " + n + u"  # note " + n + u"\n";
        // Every fiftieth function is followed by a string over two lines and a class, so the code
        // also has tokens that cross a line break.
        if (i % 50 == 0) code += u"s = \"\"\"doc\n  text \"\"\"\nclass C" + n + u":\n    pass\n";
    }
    // The position just after a line break near the half, so the first edit lands at the start of
    // a line.
    const std::size_t middle = code.find(u"\n", code.size() / 2) + 1;
    struct Edit {
        std::size_t at, removed;
        std::u16string inserted;
    };
    // The edits build on one another. The first seven type "y = 1", break and rejoin the line,
    // delete it, then open and remove a triple quote, which brings the text back to where it
    // began. The import then shifts everything after it by ten units.
    const std::vector<Edit> edits = {
        {middle, 0, u"y"},        {middle + 1, 0, u" = 1"}, {middle + 5, 0, u"\n"},    {middle + 5, 1, u""},
        {middle, 5, u""},         {middle, 0, u"\"\"\""},   {middle, 3, u""},          {0, 0, u"import os\n"},
        {code.size(), 0, u"z = 2\n"}, {middle, 0, u"    "},  {middle, 4, u""},
    };
    // Lives through all the edits, so it can carry state from one to the next; the one inside the
    // loop starts anew each time and gives the reference.
    TreeSitterHighlighter kept;
    for (const Edit& e : edits) {
        code.replace(e.at, e.removed, e.inserted);
        TreeSitterHighlighter fresh;
        const auto all = fresh.highlights(u"python", code);
        // An empty reference would make every comparison below pass without showing anything.
        ASSERT_FALSE(all.empty());
        const auto size = static_cast<std::int64_t>(code.size());
        const auto at = static_cast<std::int64_t>(e.at);
        // Stretches around the edit, at the start and at the end, and an empty one at the edit
        // itself. Near the ends of the code the first is clamped to the text.
        for (const TextRange within : {TextRange{std::max<std::int64_t>(at - 300, 0), std::min(at + 300, size)},
                                       TextRange{0, 2000}, TextRange{size - 1500, size}, TextRange{at, at}}) {
            const auto found = kept.highlightAll({{u"python", code, within}});
            // Must stop the test on failure, because the next line reads the first element.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0], meeting(all, within)) << "edit at " << e.at << ", stretch " << within.start;
        }
    }
    // A small piece with a stretch is answered from its whole colours.
    const std::u16string small = u"x = 1  # c\ny = 2\n";
    // Units 11 to 16 are the second line, "y = 2"; the comment ends at 10 and stays out.
    EXPECT_EQ(kept.highlightAll({{u"python", small, TextRange{11, 16}}})[0],
              meeting(kept.highlights(u"python", small), TextRange{11, 16}));
}

// Code past the limit gets no colours however it is asked for (alone, in a
// batch, for a stretch, by the Lisp scanner): a key in a block of megabytes
// would otherwise parse the block again.
TEST(TreeSitterHighlighter, CodePastTheLimitIsLeftPlain) {
    std::u16string code;
    while (code.size() < TreeSitterHighlighter::maxColouredUnits) code += u"x = 1  # n\n";
    // The loop may overshoot by part of a line, so the code is cut to exactly the limit, which is
    // still coloured.
    code.resize(TreeSitterHighlighter::maxColouredUnits);
    TreeSitterHighlighter h;
    EXPECT_FALSE(h.highlights(u"python", code).empty());
    // One more unit is enough to lose all colours.
    code += u"y";
    EXPECT_TRUE(h.highlights(u"python", code).empty());
    // The limit applies to the whole code, so a stretch of 100 units does not get round it.
    for (const auto& found : h.highlightAll({{u"python", code, TextRange{0, 100}}, {u"python", code, std::nullopt}}))
        EXPECT_TRUE(found.empty());
    // The division rounds down, and the added one makes four copies longer than the limit whatever
    // the remainder.
    const std::u16string lisp(TreeSitterHighlighter::maxColouredUnits / 4 + 1, u'(');
    EXPECT_TRUE(h.highlights(u"clojure", lisp + lisp + lisp + lisp).empty());
}

TEST(HighlightQueries, EmbeddedTexts) {
    const auto& source = HighlightQueries::source();
    // Clojure has a text here although its code is coloured by the scanner; Scheme has none.
    for (const char* name : {"bash", "c", "cpp", "elisp", "go", "haskell", "java", "javascript", "json", "lua",
                             "python", "r", "ruby", "rust", "toml", "yaml", "clojure"})
        EXPECT_TRUE(source.count(name)) << name;
    EXPECT_FALSE(source.count("scheme"));
    const std::string& c = source.at("c");
    // The C++ text starts with the whole C text and a blank line. The 2 covers the two line
    // breaks.
    EXPECT_EQ(source.at("cpp").substr(0, c.size() + 2), c + "\n\n");
    // Searched for literally, so even a change of spacing in the TOML text would fail here.
    EXPECT_NE(source.at("toml").find("(pair (dotted_key (bare_key) @property))"), std::string::npos);
}
