/*
 * Checks how a source block's cached result is recognised. The header arguments, variables and
 * body become one canonical text, its SHA-1 is kept in the brackets of the results line, and a
 * later plan compares that hash with a fresh one. The tests go from the parts to the whole: the
 * canonical text, expanded bodies and reading stored results first, then a full cycle in which a
 * block is run, found current, edited and made unreadable.
 */
#include "BabelTesting.h"

#include "OrgCore/Babel/BabelCache.h"
#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Cell;
using Babel::VarValue;

Babel::Params paramsOf(const std::u16string& text) {
    // The last block of the text supplies the arguments, so the text must contain at least one.
    const DocumentModel model(OrgParser::parse(text, OrgSettings::defaults()));
    Babel::Params params(model.srcBlocks.back(), model, text, {}, {}, false);
    // Values in Lisp form are evaluated first, since the canonical text is built from the results.
    params.evaluateLisp(std::nullopt);
    return params;
}

// The block is always written as ruby; the language given here reaches only cacheInput(). Likewise
// "puts 1" is hashed and not the x inside the block.
std::u16string input(const std::u16string& header, std::u16string_view language = u"ruby", bool call = false,
                     const Babel::Tables& tables = {}) {
    return Babel::cacheInput(language, paramsOf(u"#+begin_src ruby " + header + u"\nx\n#+end_src\n"), tables, u"puts 1",
                             call);
}

TEST(BabelCache, TheCanonicalInputAndItsHash) {
    const std::u16string worked = input(u":cache yes :results output");
    // The values stand without their header names, and the body follows after a dash.
    EXPECT_EQ(worked, u"\"yes\":\"code\":\"no\":\"no\":(\"output\"):output:\"output\":\"none\":\"no\"-puts 1");
    EXPECT_EQ(worked.size(), 68u);
    EXPECT_EQ(Babel::sha1Hex(worked), u"8a870a02d805b3bebd96379156a143560ec526ac");
    EXPECT_EQ(Babel::sha1Hex(u""), u"da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // What can't change the result doesn't change the hash.
    EXPECT_EQ(input(u":results output :cache yes"), worked);
    // Words that only say where the result goes, such as append and replace, are left out of the
    // text.
    EXPECT_EQ(input(u":cache yes :results output append"), input(u":cache yes :results output replace"));
    EXPECT_EQ(input(u":exports code replace"), input(u":exports code"));
    EXPECT_NE(input(u":cache yes :results value"), worked);
    EXPECT_NE(input(u":exports both"), input(u":exports code"));
    // The same block hashes differently when it is run through a call.
    EXPECT_NE(input(u"", u"ruby", true), input(u"", u"ruby", false));
    EXPECT_EQ(input(u":exports none"), u"\"no\":\"\":\"no\":\"no\":value:\"\":\"none\":\"no\"-puts 1");
    // A number is written bare and a string in quotes, so 42 and "42" don't share a hash.
    EXPECT_EQ(input(u":n 42 :q \"42\""), u"\"no\":\"code\":\"no\":42:\"no\":\"42\":value:\"\":\"none\":\"no\"-puts 1");
    // The language brings its own defaults: dot exports results and writes a file. An explicit
    // :results table takes the place of "file".
    EXPECT_EQ(input(u"", u"dot"), u"\"no\":\"results\":\"no\":\"no\":(\"file\"):value:\"file\":\"none\":\"no\"-puts 1");
    EXPECT_EQ(input(u":results table", u"dot"),
              u"\"no\":\"results\":\"no\":\"no\":(\"table\"):value:\"table\":\"none\":\"no\"-puts 1");

    // A missing row stands for a rule and is written as hline; quotes inside a cell are escaped.
    // Column names come in the list near the front, the variables at the end.
    Babel::Tables tables;
    tables.vars = {{u"a", VarValue::number(u"1")},
                   {u"t", VarValue::table({std::vector{Cell::text(u"x\"y"), Cell::number(u"2")}, std::nullopt})}};
    tables.colnames = {{u"t", {Cell::text(u"k"), Cell::number(u"3")}}};
    EXPECT_EQ(input(u"", u"ruby", false, tables),
              u"\"no\":((t \"k\" 3)):\"code\":\"no\":\"no\":value:\"\":\"none\":\"no\":(a . 1):(t (\"x\\\"y\" 2) hline)"
              u"-puts 1");
    // Unlike the headers, variables keep their order, so swapping them changes the hash.
    std::swap(tables.vars[0], tables.vars[1]);
    EXPECT_NE(input(u"", u"ruby", false, tables).find(u"(t (\"x\\\"y\" 2) hline):(a . 1)"), std::u16string::npos);

    try {
        input(u":foo (car x)");
        // Reached only if nothing was thrown; without it a call that accepts the Lisp value would
        // pass unnoticed.
        FAIL();
    } catch (const Babel::Failure& failure) {
        EXPECT_EQ(failure.message().substr(0, 25), u":cache with :foo (car x) ");
    }
}

TEST(BabelCache, ExpandedBodies) {
    const Babel::Params none;
    EXPECT_EQ(Babel::expandedBody(u"emacs-lisp", {}, u"(f)", u"/bin/sh", none), u"(f)\n");
    // With variables the body is wrapped in a let that quotes their values; without them it only
    // gains a line end.
    EXPECT_EQ(Babel::expandedBody(u"elisp", {{u"x", VarValue::number(u"1")}}, u"(f)", u"/bin/sh", none),
              u"(let ((x '1))\n(f)\n)");
    // In sqlite the name matches in either case and also as the start of a longer one: $X gives 1
    // and $xy gives 1y.
    EXPECT_EQ(Babel::expandedBody(u"sqlite", {{u"x", VarValue::number(u"1")}}, u"select $X, $xy", u"/bin/sh", none),
              u"\nselect 1, 1y\n");
    // Substituted text isn't searched again, so a value that holds its own name stays as it is.
    EXPECT_EQ(Babel::expandedBody(u"sqlite", {{u"x", VarValue::scalar(u"$x")}}, u"$x", u"/bin/sh", none),
              u"\n$x\n");
    // Values are quoted for the target language: double quotes for python, single quotes for sh.
    EXPECT_EQ(Babel::expandedBody(u"python", {{u"x", VarValue::scalar(u"a")}}, u"x", u"/bin/sh", none), u"x=\"a\"\nx");
    EXPECT_EQ(Babel::expandedBody(u"sh", {{u"x", VarValue::scalar(u"a")}}, u"echo", u"/bin/sh", none), u"x='a'\necho");
    EXPECT_EQ(Babel::expandedBody(u"calc", {}, u"1+2", u"/bin/sh", paramsOf(u"#+begin_src calc :prologue p :epilogue e\nx\n#+end_src\n")),
              u"p\n1+2\ne\n");
}

TEST(BabelCache, StoredResultsReadBack) {
    struct Case {
        std::u16string below;
        // Empty when the text below the results line can't be taken as one stored value.
        std::optional<VarValue> value;
    };
    // Reading stops at the blank line after fixed-width text. In a table a quoted "1" still
    // becomes a number, a rule becomes a missing row and a lone bar an empty row. A list with
    // other text right after it isn't read, nor is anything that follows a blank line.
    const Case cases[] = {
        {u": 42\n", VarValue::number(u"42")},
        {u": hello\n: world\n\nlater\n", VarValue::scalar(u"hello\nworld")},
        {u"| a | \"1\" | 2 |\n|---|\n|\n", VarValue::table({std::vector{Cell::text(u"a"), Cell::number(u"1"),
                                                                         Cell::number(u"2")},
                                                             std::nullopt, std::vector<Cell>{}})},
        {u"- x\n- 3\n", VarValue::list({Cell::text(u"x"), Cell::number(u"3")})},
        {u"- x\ny\n", std::nullopt},
        {u"A paragraph.\n", std::nullopt},
        {u"\n| a |\n", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Babel::readResult(3, u"#+RESULTS[ab]:\n" + c.below), c.value) << utf16ToUtf8(c.below);
}

// The text after running the block at "^" with the output given.
std::u16string ranWith(const std::u16string& fixture, const std::u16string& output) {
    return runThrough(fixture, out(output));
}

TEST(BabelCache, HitAndMissByTheHash) {
    const std::u16string block = u"#+name: answer\n^#+begin_src sh :cache yes\necho 42\n#+end_src\n";
    const BabelJob first = planned(block);
    ASSERT_TRUE(first.finish.hash);
    // SHA-1 is 160 bits, which makes 40 hex digits.
    EXPECT_EQ(first.finish.hash->size(), 40u);
    const std::u16string stored = ranWith(block, u"42\n");
    EXPECT_EQ(stored, u"#+name: answer\n#+begin_src sh :cache yes\necho 42\n#+end_src\n\n#+RESULTS[" + *first.finish.hash +
                          u"]: answer\n: 42\n");

    // Current: the stored value is reported, nothing runs.
    std::u16string again = stored;
    // The stored text has no caret any more, so one is put back before the block to say what to
    // run.
    again.insert(again.find(u"#+begin_src"), u"^");
    EXPECT_EQ(planFailure(again), "Cached: 42");
    // A block that refers to it takes the stored value without a run.
    const std::u16string user = stored + u"\n^#+begin_src sh :var a=answer\necho $a\n#+end_src\n";
    // The value goes into the script as an assignment, just as if the block named answer had just
    // run.
    EXPECT_EQ(planned(user).input, u"a='42'\necho $a\n");

    // Stale: the body changed, so the hash differs and the block runs again.
    std::u16string edited = again;
    // The first match is the line in the block's body; the hash in the results line stays the old
    // one.
    edited.replace(edited.find(u"echo 42"), 7, u"echo 43");
    const BabelJob rerun = planned(edited);
    EXPECT_TRUE(rerun.needs.empty());
    ASSERT_TRUE(rerun.finish.hash);
    EXPECT_NE(*rerun.finish.hash, *first.finish.hash);
    std::u16string staleUser = user;
    staleUser.replace(staleUser.find(u"echo 42"), 7, u"echo 43");
    // The referring block now needs one other job first: the edited block whose stored hash no
    // longer fits.
    EXPECT_EQ(planned(staleUser).needs.size(), 1u);

    // A current hash over a result that can't be read: the block runs, its own cache check off.
    std::u16string unreadable = stored;
    // Only the result changes, not the body, so the stored hash still matches.
    unreadable.replace(unreadable.find(u": 42"), 4, u"Some words");
    // The caret goes into a copy, since the text is used again below with a caret of its own. Run
    // directly, the block still counts as cached, and the message has no value to show.
    EXPECT_EQ(planFailure(std::u16string(unreadable).insert(unreadable.find(u"#+begin_src"), u"^")),
              "Cached; nothing was run.");
    const BabelJob needed = planned(unreadable + u"\n^#+begin_src sh :var a=answer\necho $a\n#+end_src\n");
    ASSERT_EQ(needed.needs.size(), 1u);
    EXPECT_FALSE(needed.needs.front().job->finish.hash);

    // No hash without "replace", and none for other :cache values or inline runs.
    EXPECT_FALSE(planned(u"^#+begin_src sh :cache yes :results silent\necho\n#+end_src\n").finish.hash);
    // The value is compared case-sensitively: only a lower-case yes turns the cache on.
    EXPECT_FALSE(planned(u"^#+begin_src sh :cache Yes\necho\n#+end_src\n").finish.hash);
    EXPECT_FALSE(planned(u"x src_sh[:cache yes]{ec^ho 1} y\n").finish.hash);
}

} // namespace
} // namespace quivane
