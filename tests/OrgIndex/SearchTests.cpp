/*
 * Checks how a typed query is taken apart, how the index and unsaved text are searched with it,
 * and how an excerpt is cut around a hit. The store tests write small Org texts under made-up
 * paths into a fresh IndexStore, so no test leans on another's data. Unsaved text goes in as an
 * Overlay keyed by path, handed to each search call rather than written to the store. Hits are
 * mostly compared as "path#ordinal" strings, which checks which records were found and their order
 * in one step.
 */
#include <gtest/gtest.h>

#include "OrgIndex/IndexStore.h"
#include "OrgIndex/SearchText.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// The ordinal is -1 for the text before a file's first heading and counts headings from 0. A hit
// in the preamble of /w/z.org therefore reads "/w/z.org#-1", and one under its first heading
// "/w/z.org#0".
std::vector<std::string> paths(const std::vector<HeadingLocation>& locations) {
    std::vector<std::string> out;
    for (const auto& l : locations)
        out.push_back(l.path + "#" + std::to_string(l.ordinal));
    return out;
}

// Cuts with the width of 160 that the window arithmetic below relies on. A missing snippet is
// recorded as a failure and replaced by an empty one, so the caller's comparisons fail in turn
// instead of reading an empty optional.
Snippet excerpt(std::u16string_view text, std::vector<std::u16string> prefixes) {
    auto snippet = Snippet::excerpt(text, prefixes, 160);
    EXPECT_TRUE(snippet);
    return snippet.value_or(Snippet());
}

} // namespace

TEST(SearchQuery, WordsExpressionAndTerms) {
    const auto q = SearchQuery::parse(u"Tag:work   plan");
    EXPECT_EQ(q.words, (std::vector<std::u16string>{u"Tag:work", u"plan"}));
    // Each word is quoted, so the colon is text to the match engine and not a column filter. The
    // star after the closing quote makes it a prefix match.
    EXPECT_EQ(q.matchExpression, R"("Tag:work"* "plan"*)");
    // Terms are finer than words: lower case and split at punctuation, so the one word "Tag:work"
    // gives two terms.
    EXPECT_EQ(q.terms, (std::vector<std::u16string>{u"tag", u"work", u"plan"}));
    // A quote inside a word is doubled. A single one would end the quoted string early and leave
    // the rest to be read as match syntax.
    EXPECT_EQ(SearchQuery::parse(u"a\"b").matchExpression, R"("a""b"*)");
    // A NUL separates words like white space.
    const auto nul = SearchQuery::parse(std::u16string(u"plan\0x", 6));
    EXPECT_EQ(nul.matchExpression, R"("plan"* "x"*)");
    // The em space, U+2003, separates words too, so this query holds none.
    EXPECT_TRUE(SearchQuery::parse(u" \n\t\u2003").words.empty());
}

TEST(SearchQuery, Words) {
    // Words are lower-cased and split at the comma and the hyphen, while digits stay joined to
    // letters as in "x2". Umlauts and the sharp s are kept, not folded to plain letters.
    EXPECT_EQ(IndexStore::words(u"Straße, x2-Ünï 42"),
              (std::vector<std::u16string>{u"straße", u"x2", u"ünï", u"42"}));
    // The letter e followed by a combining accent comes out as the single composed character, so
    // both spellings of the same word compare equal.
    EXPECT_EQ(IndexStore::words(u"e\u0301t\u00E9!"), (std::vector<std::u16string>{u"\u00E9t\u00E9"}));
    EXPECT_TRUE(IndexStore::words(u"-- ... !!").empty());
}

TEST(Search, HostileWordsRunWithoutError) {
    IndexStore store;
    store.write(record("/w/a.org", "Intro plan text.\n* Plan work\nTag work near plan or a\"b.\n"));
    // Column names, operators, brackets, carets and stars all mean something in match syntax.
    // Quoted as words they are plain text, so no search may throw on them.
    const std::u16string queries[] = {
        u"Tag:work", u"title:plan", u"NEAR(plan", u"OR", u"a\"b",    u"-x",  u"^plan",
        u"plan*)",   u"-",          u"...",       u"*",  u"AND NOT", u"(\"", u"body:x OR title:y"};
    for (const auto& query : queries)
        EXPECT_NO_THROW(store.search(query, {}, 50)) << utf16ToUtf8(query);
    EXPECT_NO_THROW(store.search(std::u16string(u"plan\0x", 6), {}, 50));
    // The NUL splits the word: both pieces must occur.
    EXPECT_EQ(store.search(std::u16string(u"plan\0wor", 8), {}, 50).size(), 1u);
    // Read as a column filter this would find the heading "Plan work". Read as text it needs the
    // word "title", which the record does not hold, so nothing is found.
    EXPECT_EQ(paths(store.search(u"title:plan", {}, 50)), std::vector<std::string>{});
    // The body under the first heading has "Tag work" side by side, which satisfies the quoted
    // phrase although the text has a space where the query has a colon.
    EXPECT_EQ(paths(store.search(u"Tag:work", {}, 50)), std::vector<std::string>{"/w/a.org#0"});
}

// A word with a leading "-" is one a hit must not hold: one found nowhere
// leaves out nothing, in the index and in unsaved text alike.
TEST(Search, WordsLeftOut) {
    const auto q = SearchQuery::parse(u"the -zzzqqx -a\"b - -! x");
    // A "-" leaves something out when a letter or digit comes after it. The lone "-" and "-!" have
    // none, so they stay among the wanted words.
    EXPECT_EQ(q.words, (std::vector<std::u16string>{u"the", u"-", u"-!", u"x"}));
    EXPECT_EQ(q.excluded, (std::vector<std::u16string>{u"zzzqqx", u"a\"b"}));
    // The wanted words must all occur, while the left-out ones are joined with OR under a single
    // NOT, so holding any one of them is enough to drop a hit.
    EXPECT_EQ(q.matchExpression, R"(("the"* "-"* "-!"* "x"*) NOT ("zzzqqx"* OR "a""b"*))");
    EXPECT_FALSE(q.onlyExcluded());
    EXPECT_TRUE(SearchQuery::parse(u"-plan  -the").onlyExcluded());

    IndexStore store;
    store.write(record("/w/a.org", "* The plan\nthe body\n* The draft\nthe other\n"));
    store.write(record("/w/b.org", "* The end\n"));
    // The baseline for the checks below: two headings of a.org and one of b.org hold "the".
    const auto all = paths(store.search(u"the", {}, 50));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(paths(store.search(u"the -zzzqqx", {}, 50)), all);
    // "-!!" has no letter or digit, so it counts as a wanted word, yet it narrows nothing and the
    // hits stay the same.
    EXPECT_EQ(paths(store.search(u"the -zzzqqx -!!", {}, 50)), all);
    // Left-out words match as prefixes as well: "-dra" drops "The draft" and "-plan" drops "The
    // plan", which leaves the heading of b.org.
    EXPECT_EQ(paths(store.search(u"the -plan -dra", {}, 50)), std::vector<std::string>{"/w/b.org#0"});
    // With no wanted word there is nothing to start from, so the result is empty rather than every
    // record without "plan".
    EXPECT_TRUE(store.search(u"-plan", {}, 50).empty());
    Overlay overlay;
    overlay["/w/c.org"] = record("/w/c.org", "* The plan\n* The rest\n");
    // The same rule holds in unsaved text: "The plan" of c.org goes and "The rest" stays, ahead of
    // the stored hit.
    EXPECT_EQ(paths(store.search(u"the -plan -draft", overlay, 50)),
              (std::vector<std::string>{"/w/c.org#1", "/w/b.org#0"}));
    // Two headings from the overlay and the three stored ones.
    EXPECT_EQ(paths(store.search(u"the -zzzqqx", overlay, 50)).size(), 5u);
}

TEST(Search, EmptyQueriesAndLimits) {
    IndexStore store;
    store.write(record("/w/a.org", "* Plan\n"));
    // No words, nothing but white space, or a limit of 0 each give an empty result without an
    // error. The last check shows that the record itself can be found.
    EXPECT_TRUE(store.search(u"", {}, 50).empty());
    EXPECT_TRUE(store.search(u"  \n ", {}, 50).empty());
    EXPECT_TRUE(store.search(u"plan", {}, 0).empty());
    EXPECT_EQ(store.search(u"plan", {}, 50).size(), 1u);
}

TEST(Search, OverlayComesFirstAndReplacesItsPath) {
    IndexStore store;
    store.write(record("/w/a.org", "* Plan stored\n"));
    store.write(record("/w/b.org", "* Plan other\nplan plan plan\n"));
    store.write(record("/w/c.org", "* Plan third\n"));
    Overlay overlay;
    // a.org's unsaved text no longer matches: its stored hit disappears.
    overlay["/w/a.org"] = record("/w/a.org", "* Nothing here\n");
    // Put in before e.org, yet listed after it below: overlay hits come in path order and, within
    // a file, in text order with the preamble first. The heading "Other" does not match and is
    // left out.
    overlay["/w/z.org"] = record("/w/z.org", "plan in the preamble\n* Plan unsaved\nbody\n* Other\n");
    // Matches because "plan" is looked for as a prefix.
    overlay["/w/e.org"] = record("/w/e.org", "* planning\n");
    const auto results = store.search(u"plan", overlay, 50);
    EXPECT_EQ(paths(results), (std::vector<std::string>{"/w/e.org#0", "/w/z.org#-1", "/w/z.org#0",
                                                        "/w/b.org#0", "/w/c.org#0"}));
    // Overlay hits never make room for stored ones beyond the limit.
    EXPECT_EQ(paths(store.search(u"plan", overlay, 3)),
              (std::vector<std::string>{"/w/e.org#0", "/w/z.org#-1", "/w/z.org#0"}));
}

TEST(Search, PreambleAndHeadingBothHitAndTiesPutHeadingsFirst) {
    IndexStore store;
    // The heading has an empty title and the same one-word body as the preamble, so the heading
    // does not come first through having more matching text.
    store.write(record("/w/notitle.org", "zebra\n* \nzebra\n"));
    const auto results = store.search(u"zebra", {}, 50);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].ordinal, 0);
    EXPECT_EQ(results[1].ordinal, HeadingLocation::fileOrdinal);
    // A file without a title goes by the last part of its path.
    EXPECT_EQ(results[1].title, u"notitle.org");
    EXPECT_EQ(results[1].start, 0);
    store.write(record("/w/titled.org", "#+TITLE: Stripes\nzebra\n"));
    // A title line with nothing after it counts as no title, so this file also falls back to its
    // name.
    store.write(record("/w/empty.org", "#+TITLE:\nzebra\n"));
    std::vector<std::u16string> titles;
    for (const auto& r : store.search(u"zebra", {}, 50))
        if (r.ordinal == HeadingLocation::fileOrdinal) titles.push_back(r.title);
    // Sorted because the order of the hits is not what is checked here. Capitals sort before small
    // letters, which puts "Stripes" first.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Stripes", u"empty.org", u"notitle.org"}));
}

TEST(Search, DiacriticsFoldInTheIndexButNotInUnsavedText) {
    IndexStore store;
    store.write(record("/w/stored.org", "* Visit\nThe caf\xc3\xa9 opens.\n"));
    EXPECT_EQ(store.search(u"caf", {}, 50).size(), 1u);
    // The stored word ends in an accented letter, and the index still finds it by the plain
    // spelling.
    EXPECT_EQ(store.search(u"cafe", {}, 50).size(), 1u);
    const auto stored = store.search(u"cafe", {}, 50);
    ASSERT_TRUE(stored[0].snippet);
    EXPECT_EQ(stored[0].snippet->text, u"The caf\u00E9 opens.");
    // Ranges count UTF-16 units and leave out their end: "The " takes units 0 to 3 and the
    // four-letter word units 4 to 7.
    EXPECT_EQ(stored[0].snippet->matches, (std::vector<TextRange>{{4, 8}}));

    Overlay overlay;
    overlay["/w/open.org"] = record("/w/open.org", "* Visit\nThe caf\xc3\xa9 opens.\n");
    const auto byCaf = store.search(u"caf", overlay, 50);
    EXPECT_EQ(paths(byCaf), (std::vector<std::string>{"/w/open.org#0", "/w/stored.org#0"}));
    ASSERT_TRUE(byCaf[0].snippet);
    // The query was three letters long, but the whole word is marked, not just the typed prefix.
    EXPECT_EQ(byCaf[0].snippet->matches, (std::vector<TextRange>{{4, 8}}));
    // Unsaved text is compared with its accents in place, so "cafe" is no prefix of the word
    // there. The stored copy is the one hit left.
    EXPECT_EQ(paths(store.search(u"cafe", overlay, 50)), (std::vector<std::string>{"/w/stored.org#0"}));
}

TEST(Search, SnippetsComeFromBodiesOnly) {
    IndexStore store;
    store.write(record("/w/a.org", "* Quartz title\nnothing related\n"));
    // The word stands in the title alone. The heading is still a hit, but its body has nothing to
    // cut an excerpt around.
    const auto results = store.search(u"quartz", {}, 50);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].snippet);
    EXPECT_EQ(results[0].title, u"Quartz title");
}

TEST(Search, PunctuationQueryMatchesEveryOverlayRecordWithoutSnippets) {
    IndexStore store;
    Overlay overlay;
    overlay["/w/a.org"] = record("/w/a.org", "intro\n* A\n* B\n");
    // The query has no letter or digit and so yields no term a record could lack. That lets the
    // preamble and both headings through, and also leaves nothing to mark in an excerpt.
    const auto results = store.search(u"--", overlay, 50);
    EXPECT_EQ(paths(results), (std::vector<std::string>{"/w/a.org#-1", "/w/a.org#0", "/w/a.org#1"}));
    for (const auto& r : results)
        EXPECT_FALSE(r.snippet);
}

TEST(Snippet, Windows) {
    // A hit near the start: the excerpt starts at 0.
    const auto start = excerpt(u"alpha beta\n\n  gamma  ", {u"GAM"});
    // Each run of white space becomes one space, and the blanks at the end are dropped.
    EXPECT_EQ(start.text, u"alpha beta gamma");
    // The range counts in the flattened text, where "alpha beta " takes 11 units. The upper-case
    // prefix matches regardless of case, and the whole word is marked.
    EXPECT_EQ(start.matches, (std::vector<TextRange>{{11, 16}}));

    // A hit further in: the excerpt starts at a word at most 50 units before it.
    std::u16string middle;
    // The zero in front of one-digit numbers makes each word four units with its space, so the
    // thirty words fill units 0 to 119 and "target" starts at 120.
    for (int i = 0; i < 30; ++i)
        middle += u"w" + std::u16string(i < 10 ? u"0" : u"") + utf8ToUtf16(std::to_string(i)) + u" ";
    middle += u"target rest";
    const auto mid = excerpt(middle, {u"targ"});
    // 50 units before 120 is 70, which falls inside the word at 68, so the excerpt starts at the
    // next word, at 72. With the ellipsis in front, the target begins at 1 + 120 - 72 = 49.
    EXPECT_EQ(mid.text, u"\u2026" + middle.substr(72));
    EXPECT_EQ(mid.matches, (std::vector<TextRange>{{49, 55}}));

    // A long text is cut after the last whole word that fits.
    std::u16string longText = u"target";
    for (int i = 0; i < 40; ++i)
        longText += u" fillers";
    const auto cut = excerpt(longText, {u"target"});
    // "target" takes 6 units and each " fillers" 8. Nineteen of them reach 6 + 152 = 158, and a
    // twentieth would pass 160. The ellipsis is added on top of the cut text.
    EXPECT_EQ(cut.text, longText.substr(0, 158) + u"\u2026");
    EXPECT_EQ(cut.matches, (std::vector<TextRange>{{0, 6}}));

    // The text is flattened only as far as the excerpt reads: white space
    // after the last word adds nothing, so a text of exactly the width ends
    // without an ellipsis and one unit more cuts it.
    for (const std::size_t length : {159, 160, 161}) {
        // "target " is 7 units, so the filling makes the text exactly as long as the loop says. At
        // 161 the second word no longer fits, and the cut goes back to the end of the first.
        const std::u16string words = u"target " + std::u16string(length - 7, u'y');
        const auto edge = excerpt(words + u"  \n ", {u"target"});
        EXPECT_EQ(edge.text, length <= 160 ? words : u"target\u2026") << length;
    }

    // A first word longer than the width is cut inside it and not marked.
    const std::u16string huge = u"target" + std::u16string(200, u'x') + u" more";
    const auto inside = excerpt(huge, {u"target"});
    EXPECT_EQ(inside.text, huge.substr(0, 160) + u"\u2026");
    EXPECT_TRUE(inside.matches.empty());
}

TEST(Snippet, NoSnippet) {
    // Without prefixes there is nothing to cut around. The checks below cover text of white space
    // alone and a word that does not occur.
    EXPECT_FALSE(Snippet::excerpt(u"alpha", {}, 160));
    EXPECT_FALSE(Snippet::excerpt(u"alpha", {u"--"}, 160)); // folds to itself, but no word begins with it
    EXPECT_FALSE(Snippet::excerpt(u" \n ", {u"a"}, 160));
    EXPECT_FALSE(Snippet::excerpt(u"alpha beta", {u"gamma"}, 160));
}

TEST(Snippet, CutsNeverSplitACharacter) {
    // A letter outside the BMP takes two units; the width falls between them.
    std::u16string text = u"targets";
    for (int i = 0; i < 100; ++i)
        text += u"\U0001D400";
    const auto snippet = excerpt(text, {u"target"});
    // After the 7 units of "targets" the pairs start at odd offsets, and one of them covers units
    // 159 and 160. A cut at 160 would leave half a character, so it moves back to 159.
    EXPECT_EQ(snippet.text, text.substr(0, 159) + u"\u2026");
}

TEST(Snippet, AttributedSkipsRangesInsideCharacters) {
    // The combining accent is no letter: the word "cafe" ends inside "é".
    const auto snippet = excerpt(u"cafe\u0301 au lait", {u"cafe", u"lait"});
    // The accent is unit 4, just behind the first range. The blanks at 5 and 8 put "lait" at 9.
    EXPECT_EQ(snippet.matches, (std::vector<TextRange>{{0, 4}, {9, 13}}));
    // Bold from 0 to 4 would end between the letter e and its accent, so that range is left out
    // here, while matches still holds it.
    EXPECT_EQ(snippet.attributed().bold, (std::vector<TextRange>{{9, 13}}));
    EXPECT_EQ(snippet.attributed().text, snippet.text);
}

TEST(HeadingLocation, EqualityIgnoresSnippet) {
    HeadingLocation a("/w/a.org", 2, u"T", 10, "h");
    HeadingLocation b = a;
    b.snippet = Snippet(u"x", {});
    EXPECT_EQ(a, b);
    // Locations that compare equal must hash equal, or hashed containers would hold the same place
    // twice. The hash must therefore not depend on the snippet either.
    EXPECT_EQ(std::hash<HeadingLocation>()(a), std::hash<HeadingLocation>()(b));
    // The location for a whole file takes its title from the last part of the path, and its
    // ordinal is the one used for preamble hits.
    EXPECT_EQ(HeadingLocation::file("/w/x/notes.org", "h").title, u"notes.org");
    EXPECT_EQ(HeadingLocation::file("/w/x/notes.org", "h").ordinal, -1);
}
