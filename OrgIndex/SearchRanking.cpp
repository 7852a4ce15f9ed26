#include "OrgIndex/SearchRanking.h"

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

namespace quivane {

namespace {

constexpr const char* totalsType = "quivane_search_totals";

// What the first row of a ranking query reads of its table, for the average
// row size: the same totals bm25() reads.
struct Totals {
    bool known = false;
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
};

// quivane_phrase_hits(table, totals): the number of matches of the query's
// first phrase in the row, in every column; the table's totals are written
// into the bound Totals on the first row.
void phraseHits(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                sqlite3_value** values) {
    auto* totals = count > 0 ? static_cast<Totals*>(sqlite3_value_pointer(values[0], totalsType)) : nullptr;
    if (totals && !totals->known) {
        int rc = api->xRowCount(fts, &totals->rows);
        if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &totals->tokens);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        totals->known = true;
    }
    Fts5PhraseIter iterator;
    int column = 0, offset = 0;
    if (const int rc = api->xPhraseFirst(fts, 0, &iterator, &column, &offset); rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    int hits = 0;
    for (; column >= 0; api->xPhraseNext(fts, &iterator, &column, &offset))
        ++hits;
    sqlite3_result_int(context, hits);
}

// A varint of SQLite's record format, as FTS5 writes the column sizes.
std::uint64_t readVarint(std::string_view bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) break;
    }
    return value;
}

int tokenTotal(std::string_view sizes) {
    // xColumnSize(-1) adds the columns' sizes as ints.
    int total = 0;
    for (std::size_t at = 0; at < sizes.size();)
        total += static_cast<int>(readVarint(sizes, at));
    return total;
}

} // namespace

fts5_api* ftsApi(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

void addSearchFunctions(Sqlite::Connection& db) {
    fts5_api* api = ftsApi(db.handle());
    if (!api) throw Sqlite::Error(SQLITE_ERROR, "The index database failed: full-text search is missing.");
    if (const int rc = api->xCreateFunction(api, "quivane_phrase_hits", nullptr, phraseHits, nullptr);
        rc != SQLITE_OK)
        throw Sqlite::Error(rc, "The index database failed: " + std::string(sqlite3_errstr(rc)) + ".");
}

SearchRowSizes SearchRowSizes::read(Sqlite::Connection& db, SearchTable table) {
    SearchRowSizes out;
    auto q = table == SearchTable::headings ? db.query("SELECT id, sz FROM headings_fts_docsize ORDER BY id")
                                            : db.query("SELECT id, sz FROM files_fts_docsize ORDER BY id");
    while (q.next()) {
        out.rowids.push_back(q.integer(0));
        out.tokens.push_back(tokenTotal(q.textView(1).value_or(std::string_view())));
    }
    return out;
}

SearchTotals SearchTotals::read(Sqlite::Connection& db, SearchTable table) {
    // FTS5 keeps them in the row of its data table with id 1: the row
    // count, then each column's token count, as varints.
    SearchTotals out;
    auto q = table == SearchTable::headings ? db.query("SELECT block FROM headings_fts_data WHERE id = 1")
                                            : db.query("SELECT block FROM files_fts_data WHERE id = 1");
    if (!q.next()) return out;
    const auto block = q.textView(0).value_or(std::string_view());
    std::size_t at = 0;
    out.rows = static_cast<std::int64_t>(readVarint(block, at));
    while (at < block.size())
        out.tokens += static_cast<std::int64_t>(readVarint(block, at));
    return out;
}

// The expressions and constants are those of FTS5's bm25 (fts5_aux.c), in
// the same order, so that every rounding is the same.
double bm25Share(double hits, double tokens, double averageTokens, double idf) {
    const double k1 = 1.2;
    const double b = 0.75;
    return idf * ((hits * (k1 + 1.0)) / (hits + k1 * (1 - b + b * tokens / averageTokens)));
}

double bm25Rank(double hits, double tokens, double averageTokens, double idf) {
    double score = 0.0;
    score += bm25Share(hits, tokens, averageTokens, idf);
    return -1.0 * score;
}

double bm25Idf(std::int64_t rows, std::int64_t matched) {
    double idf = std::log((rows - matched + 0.5) / (matched + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    return idf;
}

PhraseMatches PhraseMatches::find(Sqlite::Connection& db, SearchTable table, const std::string& match) {
    PhraseMatches out;
    Totals totals;
    auto q = table == SearchTable::headings
                 ? db.query("SELECT rowid, quivane_phrase_hits(headings_fts, ?2) FROM headings_fts\n"
                            "WHERE headings_fts MATCH ?1")
                 : db.query("SELECT rowid, quivane_phrase_hits(files_fts, ?2) FROM files_fts\n"
                            "WHERE files_fts MATCH ?1");
    q.bind(match);
    q.bindPointer(2, &totals, totalsType);
    while (q.next()) {
        out.rowids.push_back(q.integer(0));
        out.hits.push_back(static_cast<int>(q.integer(1)));
    }
    out.tableRows = totals.rows;
    out.tableTokens = totals.tokens;
    return out;
}

std::optional<std::vector<std::int32_t>> PhraseMatches::tokens(const SearchRowSizes& sizes) const {
    std::vector<std::int32_t> out;
    out.reserve(rowids.size());
    // Both in increasing row id.
    std::size_t at = 0;
    for (const auto rowid : rowids) {
        while (at < sizes.rowids.size() && sizes.rowids[at] < rowid)
            ++at;
        if (at == sizes.rowids.size() || sizes.rowids[at] != rowid) return std::nullopt;
        out.push_back(sizes.tokens[at]);
    }
    return out;
}

std::optional<std::vector<std::int32_t>> PhraseMatches::tokens(Sqlite::Connection& db,
                                                               SearchTable table) const {
    std::vector<std::int32_t> out;
    out.reserve(rowids.size());
    for (const auto rowid : rowids) {
        auto q = table == SearchTable::headings ? db.query("SELECT sz FROM headings_fts_docsize WHERE id = ?")
                                                : db.query("SELECT sz FROM files_fts_docsize WHERE id = ?");
        q.bind(rowid);
        if (!q.next()) return std::nullopt;
        out.push_back(tokenTotal(q.textView(0).value_or(std::string_view())));
    }
    return out;
}

std::vector<RankedRow> PhraseMatches::ranked(const std::vector<std::int32_t>& tokens,
                                             std::int64_t limit) const {
    std::vector<RankedRow> out;
    if (rowids.empty() || tableRows <= 0) return out;
    // One phrase: the rows that hold it are the matches.
    const double idf = bm25Idf(tableRows, std::ssize(rowids));
    const double averageTokens = static_cast<double>(tableTokens) / static_cast<double>(tableRows);
    out.reserve(rowids.size());
    for (std::size_t i = 0; i < rowids.size(); ++i)
        out.push_back({rowids[i], bm25Rank(hits[i], tokens[i], averageTokens, idf)});
    // SQLite's sort leaves equal ranks in the order the matches came, which
    // is increasing row id.
    const auto better = [](const RankedRow& a, const RankedRow& b) {
        return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
    };
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, std::ssize(out)));
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(), better);
    out.resize(kept);
    return out;
}

} // namespace quivane
