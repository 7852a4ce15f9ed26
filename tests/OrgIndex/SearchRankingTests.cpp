#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OrgIndex/IndexStore.h"
#include "OrgIndex/SearchRanking.h"
#include "OrgIndex/SearchTerms.h"
#include "OrgIndex/SearchText.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

using Hits = std::vector<std::string>;

Hits names(const std::vector<HeadingLocation>& locations) {
    Hits out;
    for (const auto& l : locations)
        out.push_back(l.path + "#" + std::to_string(l.ordinal));
    return out;
}

// A workspace whose one-word searches meet many equal ranks (identical
// headings in several files, preambles as short as headings), words that
// share prefixes, folded diacritics and a piece that is a phrase of two words.
void writeWorkspace(IndexStore& store) {
    store.write(record("/w/a.org", "plan\n* Plan\n* Plan\n* Planet plank\nplan plan\n* The café\n"));
    store.write(record("/w/b.org", "* Plan\n* planning the plan\nthe the the\n* Tag:work\nthe tag work\n"));
    store.write(record("/w/c.org", "plan\n* Plan\n* cafe planet\n* Other\nwords and more words the end\n"));
    store.write(
        record("/w/d.org", "* The long one\nplan " + std::string(400, 'x') + " plan the tag: work p\n"));
}

const std::u16string oneWordQueries[] = {u"p",       u"pl",      u"plan", u"planet",   u"PLAN", u"the",
                                         u"t",       u"caf",     u"café", u"tag:work", u"work", u"x",
                                         u"nothing", u"\"the\"", u"p-",   u"tag:",     u"CAFÉ", u"planning"};

// The search as it ranks in SQL: ORDER BY bm25() of each full-text table,
// cut to the limit, heading hits before file hits of equal rank.
Hits plainRanking(const std::string& database, std::u16string_view query, std::int64_t limit) {
    Sqlite::Connection::Options options;
    options.readOnly = true;
    Sqlite::Connection db(database, options);
    const auto match = SearchQuery::parse(query).matchExpression;
    struct Row {
        std::string name;
        double rank;
    };
    std::vector<Row> rows;
    {
        auto q = db.query("SELECT f.path || '#' || h.ordinal AS name, r.rank FROM\n"
                          "(SELECT rowid AS id, bm25(headings_fts) AS rank FROM headings_fts\n"
                          " WHERE headings_fts MATCH ? ORDER BY rank LIMIT ?) AS r\n"
                          "JOIN headings h ON h.id = r.id JOIN files f ON f.id = h.file_id ORDER BY r.rank");
        q.bind(match, limit);
        while (q.next())
            rows.push_back({q.text("name"), q.real("rank")});
    }
    {
        auto q = db.query("SELECT f.path || '#-1' AS name, r.rank FROM\n"
                          "(SELECT rowid AS id, bm25(files_fts) AS rank FROM files_fts\n"
                          " WHERE files_fts MATCH ? ORDER BY rank LIMIT ?) AS r\n"
                          "JOIN files f ON f.id = r.id ORDER BY r.rank");
        q.bind(match, limit);
        while (q.next())
            rows.push_back({q.text("name"), q.real("rank")});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.rank < b.rank; });
    Hits out;
    for (const auto& row : rows)
        if (static_cast<std::int64_t>(out.size()) < limit) out.push_back(row.name);
    return out;
}

} // namespace

// Every match's rank is bm25()'s to the last bit, and the order is SQL's:
// by rank, equal ranks by row id.
TEST(SearchRanking, RanksAreThoseOfBm25) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    {
        IndexStore store(database);
        writeWorkspace(store);
    }
    Sqlite::Connection db(database);
    addSearchFunctions(db);
    const auto sizes = SearchRowSizes::read(db, SearchTable::headings);
    for (const auto& query : oneWordQueries) {
        const auto match = SearchQuery::parse(query).matchExpression;
        std::vector<RankedRow> expected;
        auto q =
            db.query("SELECT rowid, bm25(headings_fts) AS rank FROM headings_fts WHERE headings_fts MATCH ?\n"
                     "ORDER BY rank, rowid");
        q.bind(match);
        while (q.next())
            expected.push_back({q.integer("rowid"), q.real("rank")});
        const auto matches = PhraseMatches::find(db, SearchTable::headings, match);
        // The sizes from the copy and row by row are the same.
        const auto tokens = matches.tokens(sizes);
        ASSERT_TRUE(tokens) << utf16ToUtf8(query);
        EXPECT_EQ(matches.tokens(db, SearchTable::headings), tokens) << utf16ToUtf8(query);
        const auto ranked = matches.ranked(*tokens, 1000);
        ASSERT_EQ(ranked.size(), expected.size()) << utf16ToUtf8(query);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ranked[i].rowid, expected[i].rowid) << utf16ToUtf8(query) << " #" << i;
            EXPECT_EQ(ranked[i].rank, expected[i].rank) << utf16ToUtf8(query) << " #" << i;
        }
    }
    // A row the copy does not know leaves the ranking to SQL.
    EXPECT_FALSE(PhraseMatches::find(db, SearchTable::headings, "\"plan\"*").tokens(SearchRowSizes{}));
}

class SearchRankingWays : public ::testing::TestWithParam<std::size_t> {};

// Each with the matches' own sizes and with the copy of every row's.
INSTANTIATE_TEST_SUITE_P(Sizes, SearchRankingWays, ::testing::Values(std::size_t{1000}, std::size_t{0}));

TEST_P(SearchRankingWays, OneWordSearchesKeepTheOrderOfRankingInSql) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    IndexStore store(database);
    store.copyRowSizesFrom(GetParam());
    writeWorkspace(store);
    for (const auto& query : oneWordQueries)
        for (const std::int64_t limit : {1, 2, 3, 50})
            EXPECT_EQ(names(store.search(query, {}, limit)), plainRanking(database, query, limit))
                << utf16ToUtf8(query) << " limit " << limit;

    // After a batch the sizes of the new state rank: a heading whose body
    // grew falls behind the one it tied with, and rows of a removed file are
    // gone even where a new row takes their row id.
    store.write(record("/w/a.org", "plan\n* Plan\nmuch longer body now, five more words\n* Plan\n"));
    IndexChange removal;
    removal.removals = {"/w/d.org"};
    store.apply(removal);
    store.write(record("/w/e.org", "* Plan plan plan\n"));
    for (const auto& query : oneWordQueries)
        EXPECT_EQ(names(store.search(query, {}, 50)), plainRanking(database, query, 50))
            << utf16ToUtf8(query);
}

// A store in memory has no second connection whose data version would say
// that a batch was written: the copy of the row sizes must follow the
// store's own commits.
TEST_P(SearchRankingWays, SizesFollowEveryBatchOfAStoreInMemory) {
    IndexStore store;
    store.copyRowSizesFrom(GetParam());
    store.write(record("/w/a.org", "* Plan\nplan\n"));
    store.write(record("/w/b.org", "* Plan\nfoo bar\n"));
    EXPECT_EQ(names(store.search(u"plan", {}, 50)), (Hits{"/w/a.org#0", "/w/b.org#0"}));
    IndexChange removal;
    removal.removals = {"/w/a.org", "/w/b.org"};
    store.apply(removal);
    // The new headings take the freed row ids, in the other order of size.
    store.write(record("/w/c.org", "* Plan\none two three four five six seven\n"));
    store.write(record("/w/d.org", "* Plan\nshort\n"));
    EXPECT_EQ(names(store.search(u"plan", {}, 50)), (Hits{"/w/d.org#0", "/w/c.org#0"}));
    EXPECT_EQ(names(store.search(u"pla", {}, 1)), (Hits{"/w/d.org#0"}));
}

// The terms kept in memory rank as SQL does once they are ready, and follow
// every later batch: rewritten and new headings, a removed file whose row
// ids new rows take again, a preamble that changes, and a batch touching
// more rows than a search reads again itself (the terms are built anew).
TEST(SearchRanking, TermsInMemoryFollowEveryBatch) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    IndexStore store(database);
    writeWorkspace(store);
    ASSERT_TRUE(store.awaitSearchTerms());
    EXPECT_GT(store.searchTermBytes(), 0u);
    const auto check = [&](const char* when) {
        for (const auto& query : oneWordQueries)
            for (const std::int64_t limit : {1, 3, 50})
                EXPECT_EQ(names(store.search(query, {}, limit)), plainRanking(database, query, limit))
                    << when << ": " << utf16ToUtf8(query) << " limit " << limit;
    };
    check("built");

    store.write(record("/w/a.org", "the plan\n* Plan\nmuch longer body now, five more words\n* Plan\n"));
    store.write(record("/w/c.org", "* Plan\n* cafe planet\n"));
    IndexChange removal;
    removal.removals = {"/w/d.org"};
    store.apply(removal);
    store.write(record("/w/e.org", "plan p\n* Plan plan plan\n* The long one\nplan the tag: work p\n"));
    check("edited");

    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "* Plan " + std::to_string(i % 7) + "\nthe p" +
                std::string(static_cast<std::size_t>(i % 5), 'l') + "\n";
    store.write(record("/w/many.org", many));
    check("many rows, in SQL");
    ASSERT_TRUE(store.awaitSearchTerms());
    check("many rows, built again");
}

// A store in memory builds its terms in the first search's read and builds
// them again when a batch touched too many rows to read again.
TEST(SearchRanking, TermsOfAStoreInMemoryFollowLargeBatches) {
    IndexStore store;
    store.write(record("/w/a.org", "* Plan\nplan\n"));
    EXPECT_EQ(names(store.search(u"pla", {}, 50)), (Hits{"/w/a.org#0"}));
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "* Other " + std::to_string(i) + "\n";
    many += "* Plan\nplan plan\n";
    store.write(record("/w/b.org", many));
    EXPECT_EQ(names(store.search(u"pla", {}, 50)), (Hits{"/w/b.org#5000", "/w/a.org#0"}));
}

// A short prefix that many terms share ranks from one list of its rows with
// their counts summed, made when the terms are built: the rows rank as SQL
// ranks them, with counts of four and more, identical rows of equal rank,
// and after batches that rewrite rows of those terms, add a term of the
// prefix and remove rows.
TEST(SearchRanking, PrefixesOfManyTermsRankAsSqlAfterEveryBatch) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    IndexStore store(database);
    for (int f = 0; f < 6; ++f) {
        std::string text = "pa pb pc\n";
        for (int h = 0; h < 8; ++h) {
            text += "* Pa pb pc pd " + std::to_string(h % 3) + "\n";
            text += std::string(static_cast<std::size_t>(h % 4), 'x') + " pe pf pa pa pa pa pb\n";
        }
        text += "* Other words\nqa qb\n";
        store.write(record("/w/f" + std::to_string(f) + ".org", text));
    }
    ASSERT_TRUE(store.awaitSearchTerms());
    const std::u16string queries[] = {u"p", u"pa", u"pb", u"q", u"o", u"x", u"pz"};
    const auto check = [&](const char* when) {
        for (const auto& query : queries)
            for (const std::int64_t limit : {1, 5, 200})
                EXPECT_EQ(names(store.search(query, {}, limit)), plainRanking(database, query, limit))
                    << when << ": " << utf16ToUtf8(query) << " limit " << limit;
    };
    check("built");

    store.write(record("/w/f1.org", "pa\n* Pa pa pz\n* Pb pg pg pg pg pg\nqa\n"));
    store.write(record("/w/new.org", "* Pz pa\npb pc pd pe pf pg ph\n"));
    IndexChange removal;
    removal.removals = {"/w/f3.org"};
    store.apply(removal);
    check("edited");
}

namespace {

// Headings whose words make phrases, some across the title and the body
// (which no phrase crosses), repeated phrases that overlap, words that share
// prefixes, letters of any case and diacritics, and dates.
void writePhraseWorkspace(IndexStore& store) {
    writeWorkspace(store);
    store.write(record("/w/p.org", "the plan of the tag work, me me me, über café 2024-06-01\n* Work plan tag\nwork the plan, me me me\n"
                                   "* Tag\nwork\n* Über café\nnaïve plan über café über-cafés\n"
                                   "* Dates <2024-06-10 Mon>\n2024-06-11 and 2024-07-01, tag:work\n"
                                   "* The plan the plan\nthe plan, the planet: the plank\n"));
    store.write(record("/w/q.org", "tag:work the plan-the end\n* Tag:Workers\nthe end of the plan-the\n* Me me\nme me, the me\n"
                                   "* Planning\nplanning the planning of the plan\n"));
}

// Queries of two or more words, words that are phrases of several tokens
// (the last a prefix), words with a leading "-", double quotes, "OR", "*"
// or nothing but punctuation (which the syntax reads as plain words or
// leaves out), letters of any case and diacritics.
const std::u16string queryTable[] = {
    u"plan the",      u"the plan",   u"p t",          u"plan planet",  u"café plan",   u"the the",
    u"PLAN The",      u"pl ca",      u"nothing plan", u"x plan",       u"t a c",       u"me me",
    u"tag:work",      u"tag:w",      u"tag:",         u"the-tag",      u"work-p",      u"2024-06",
    u"2024-06-1",     u"me-me",      u"me-me-me",     u"über-café",    u"UBER-CAFE",   u"planning-the",
    u"the-plan the",  u"plan-the p", u"\"the plan\"", u"-plan the",    u"plan -the",   u"plan OR café",
    u"- plan",        u"*** the",    u"pl* the",      u"- ***",        u"work tag:w",  u"end-of-the",
    u"naïve über",    u"plan-nothing", u"p",          u"tag:work the", u"the-plan-the",
    // Words left out: found nowhere, in some rows, as a phrase, several.
    u"the -zzzqqx",   u"p -tag:work", u"the -plan-the", u"t -plan -café", u"plan --the", u"the -!!"};

std::vector<RankedRow> bm25Rows(Sqlite::Connection& db, SearchTable table, std::u16string_view query) {
    auto q = table == SearchTable::headings
                 ? db.query("SELECT rowid, bm25(headings_fts) AS rank FROM headings_fts\n"
                            "WHERE headings_fts MATCH ? ORDER BY rank, rowid")
                 : db.query("SELECT rowid, bm25(files_fts) AS rank FROM files_fts\n"
                            "WHERE files_fts MATCH ? ORDER BY rank, rowid");
    q.bind(SearchQuery::parse(query).matchExpression);
    std::vector<RankedRow> out;
    while (q.next())
        out.push_back({q.integer("rowid"), q.real("rank")});
    return out;
}

} // namespace

// Every query's matches ranked from the terms in memory are bm25()'s, to the
// last bit, in SQL's order, in both tables.
TEST(SearchRanking, QueriesOfSeveralWordsAndPhrasesRankInMemoryAsBm25) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    {
        IndexStore store(database);
        writePhraseWorkspace(store);
    }
    Sqlite::Connection db(database);
    FullTextTokenizer tokenizer(db);
    for (const SearchTable table : {SearchTable::headings, SearchTable::files}) {
        auto terms = SearchTerms::build(db, table, tokenizer, nullptr);
        ASSERT_TRUE(terms);
        for (const auto& query : queryTable) {
            const auto expected = bm25Rows(db, table, query);
            const auto parsed = SearchQuery::parse(query);
            const auto phrases = SearchTermCache::phrases(db, parsed.words);
            const auto excluded = SearchTermCache::phrases(db, parsed.excluded);
            for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{1000}}) {
                const auto ranked = terms->ranked(phrases, excluded, limit);
                const auto count = std::min<std::size_t>(expected.size(), static_cast<std::size_t>(limit));
                ASSERT_EQ(ranked.size(), count) << utf16ToUtf8(query) << " limit " << limit;
                for (std::size_t i = 0; i < count; ++i) {
                    EXPECT_EQ(ranked[i].rowid, expected[i].rowid) << utf16ToUtf8(query) << " #" << i;
                    EXPECT_EQ(ranked[i].rank, expected[i].rank) << utf16ToUtf8(query) << " #" << i;
                }
            }
        }
    }
}

// Through the store: the same hits in the same order as ranking in SQL once
// the terms are ready, and after batches that rewrite rows, add new terms and
// remove a file whose row ids new rows take again; and in a store in memory.
TEST(SearchRanking, QueriesOfSeveralWordsKeepTheOrderOfRankingInSqlAfterEveryBatch) {
    TempDir dir;
    const auto database = dir / "index.sqlite";
    IndexStore store(database);
    writePhraseWorkspace(store);
    ASSERT_TRUE(store.awaitSearchTerms());
    const auto check = [&](const char* when) {
        for (const auto& query : queryTable)
            for (const std::int64_t limit : {1, 3, 50})
                EXPECT_EQ(names(store.search(query, {}, limit)), plainRanking(database, query, limit))
                    << when << ": " << utf16ToUtf8(query) << " limit " << limit;
    };
    check("built");

    store.write(record("/w/p.org", "the tag work\n* Tag work tag work\nthe plan the plan\n"
                                   "* Zebra-crossing the plan\nzebras me me\n"));
    IndexChange removal;
    removal.removals = {"/w/q.org"};
    store.apply(removal);
    store.write(record("/w/r.org", "* Tag:Work zebra\nthe plan-the plan 2024-06-12\n* Me me me\n"));
    check("edited");

    // A store in memory ranks its first search's terms alike: the same
    // batches give the same rows as in a file written the same way.
    const auto same = dir / "same.sqlite";
    {
        IndexStore written(same);
        writePhraseWorkspace(written);
    }
    IndexStore memory;
    writePhraseWorkspace(memory);
    for (const auto& query : queryTable)
        EXPECT_EQ(names(memory.search(query, {}, 50)), plainRanking(same, query, 50)) << utf16ToUtf8(query);
}
