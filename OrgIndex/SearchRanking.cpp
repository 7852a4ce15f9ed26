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

} // namespace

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
        const auto bytes = q.textView(1).value_or(std::string_view());
        // xColumnSize(-1) adds the columns' sizes as ints.
        int total = 0;
        for (std::size_t at = 0; at < bytes.size();)
            total += static_cast<int>(readVarint(bytes, at));
        out.rowids.push_back(q.integer(0));
        out.tokens.push_back(total);
    }
    return out;
}

std::optional<std::int32_t> SearchRowSizes::tokensOf(std::int64_t rowid) const {
    const auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
    if (it == rowids.end() || *it != rowid) return std::nullopt;
    return tokens[static_cast<std::size_t>(it - rowids.begin())];
}

// The expressions and constants are those of FTS5's bm25 (fts5_aux.c), in
// the same order, so that every rounding is the same.
double bm25Rank(double hits, double tokens, double averageTokens, double idf) {
    const double k1 = 1.2;
    const double b = 0.75;
    double score = 0.0;
    score += idf * ((hits * (k1 + 1.0)) / (hits + k1 * (1 - b + b * tokens / averageTokens)));
    return -1.0 * score;
}

double bm25Idf(std::int64_t rows, std::int64_t matched) {
    double idf = std::log((rows - matched + 0.5) / (matched + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    return idf;
}

std::optional<std::vector<RankedRow>> rankOnePhrase(Sqlite::Connection& db, SearchTable table,
                                                    const SearchRowSizes& sizes, const std::string& match,
                                                    std::int64_t limit) {
    struct Match {
        std::int64_t rowid;
        int hits;
        std::int32_t tokens;
    };
    std::vector<Match> matches;
    Totals totals;
    {
        auto q = table == SearchTable::headings
                     ? db.query("SELECT rowid, quivane_phrase_hits(headings_fts, ?2) FROM headings_fts\n"
                                "WHERE headings_fts MATCH ?1")
                     : db.query("SELECT rowid, quivane_phrase_hits(files_fts, ?2) FROM files_fts\n"
                                "WHERE files_fts MATCH ?1");
        q.bind(match);
        q.bindPointer(2, &totals, totalsType);
        // The matches come in increasing row id, as the sizes are kept.
        std::size_t at = 0;
        while (q.next()) {
            const std::int64_t rowid = q.integer(0);
            while (at < sizes.rowids.size() && sizes.rowids[at] < rowid)
                ++at;
            if (at == sizes.rowids.size() || sizes.rowids[at] != rowid) return std::nullopt;
            matches.push_back({rowid, static_cast<int>(q.integer(1)), sizes.tokens[at]});
        }
    }
    if (matches.empty()) return std::vector<RankedRow>{};
    if (!totals.known) return std::nullopt;

    // One phrase: the rows that hold it are the matches.
    const double idf = bm25Idf(totals.rows, static_cast<std::int64_t>(matches.size()));
    const double averageTokens = static_cast<double>(totals.tokens) / static_cast<double>(totals.rows);
    std::vector<RankedRow> ranked;
    ranked.reserve(matches.size());
    for (const auto& m : matches)
        ranked.push_back({m.rowid, bm25Rank(m.hits, m.tokens, averageTokens, idf)});
    const auto better = [](const RankedRow& a, const RankedRow& b) {
        return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
    };
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, std::ssize(ranked)));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(),
                      better);
    ranked.resize(kept);
    return ranked;
}

} // namespace quivane
