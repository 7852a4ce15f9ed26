#pragma once

// Ranking the matches of a one-phrase search in our own code, with the same
// result as ordering them by FTS5's bm25() in SQL.
//
// Ordering by bm25() makes FTS5 read every matching row's size from its
// docsize table, one lookup per row, and SQLite sort every match: a short
// prefix or a common word matches most rows of the index, and those two
// steps were most of its time. Here FTS5 only counts each row's matches; the
// sizes of many matches come from a copy of every row's, made at most once
// per state of the index (a few matches read their own), and the score is
// bm25's own arithmetic, operation for operation, so that equal
// ranks stay equal and the order (rank, then row id, as SQLite's sort leaves
// equal ranks) is the same to the last bit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgIndex/Sqlite.h"

struct fts5_api;
struct sqlite3;

namespace quivane {

// The FTS5 interface of a connection, or null where FTS5 is missing.
fts5_api* ftsApi(sqlite3* db);

// The full-text tables that searches rank.
enum class SearchTable { headings, files };

// The token count of every row of a full-text table (all its columns), by
// row id: what FTS5 keeps in its docsize table.
struct SearchRowSizes {
    std::vector<std::int64_t> rowids; // ascending
    std::vector<std::int32_t> tokens;

    static SearchRowSizes read(Sqlite::Connection& db, SearchTable table);
};

// A full-text table's row count and token count (all columns), from FTS5's
// own record of them: the totals bm25() reads.
struct SearchTotals {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;

    static SearchTotals read(Sqlite::Connection& db, SearchTable table);
};

struct RankedRow {
    std::int64_t rowid = 0;
    double rank = 0; // bm25(): lower is better
};

// Adds the SQL function the ranking reads the matches with to a connection.
void addSearchFunctions(Sqlite::Connection& db);

// bm25() of a row of a one-phrase query, computed as FTS5 computes it: the
// phrase's `hits` in the row, the row's `tokens`, the table's average row
// size and the phrase's inverse document frequency.
double bm25Rank(double hits, double tokens, double averageTokens, double idf);
// One phrase's share of bm25() of a row: bm25() of a query of several
// phrases is -1 times the sum of theirs, added in the query's order.
double bm25Share(double hits, double tokens, double averageTokens, double idf);
// The inverse document frequency bm25() gives a phrase found in `matched`
// of the table's `rows`.
double bm25Idf(std::int64_t rows, std::int64_t matched);

// The rows of a one-phrase MATCH expression, in increasing row id, with the
// phrase's matches in each, and the table's totals that bm25() reads.
struct PhraseMatches {
    std::vector<std::int64_t> rowids;
    std::vector<int> hits;
    std::int64_t tableRows = 0;
    std::int64_t tableTokens = 0;

    static PhraseMatches find(Sqlite::Connection& db, SearchTable table, const std::string& match);

    // The matching rows' token counts from the copy, or none when it lacks
    // one of them.
    std::optional<std::vector<std::int32_t>> tokens(const SearchRowSizes& sizes) const;
    // The same read row by row from the table: cheaper than a copy of every
    // row's for a few matches.
    std::optional<std::vector<std::int32_t>> tokens(Sqlite::Connection& db, SearchTable table) const;

    // The `limit` best matches, given their token counts, in the order of
    // `ORDER BY bm25(table) LIMIT limit`.
    std::vector<RankedRow> ranked(const std::vector<std::int32_t>& tokens, std::int64_t limit) const;
};

} // namespace quivane
