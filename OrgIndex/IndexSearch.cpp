#include <algorithm>

#include "OrgCore/Support/Utf.h"
#include "OrgIndex/IndexStore.h"
#include "OrgIndex/IndexStoreAccess.h"
#include "OrgIndex/SearchTerms.h"
#include "OrgIndex/SearchText.h"

namespace quivane {

namespace {

constexpr std::int64_t snippetWidth = 160;

struct RankedHit {
    HeadingLocation location;
    double rank = 0;
    // The snippet's text: excerpted only for the hits that are returned.
    std::u16string body;
    // A hit ranked in memory reads its text only when it is returned: a
    // file's body is the whole file.
    std::optional<std::int64_t> unreadRow;
    bool file = false;
};

// The best matches of a one-phrase search in a table, or none when the
// ranking must be left to SQL. A few matches read their own sizes; more read
// them from the copy of every row's, made again when the index changed.
std::optional<std::vector<RankedRow>> rankStored(Sqlite::Connection& db, SearchSizes& sizes,
                                                 const SearchSizes::State& state, SearchTable table,
                                                 const std::string& match, std::int64_t limit) {
    const auto matches = PhraseMatches::find(db, table, match);
    std::optional<std::vector<std::int32_t>> tokens;
    const std::size_t matched = matches.rowids.size();
    // The copy's cost is that of the headings' rows; their table is ranked first.
    if (table == SearchTable::headings) sizes.headingRows = matches.tableRows;
    const auto budget = static_cast<std::size_t>(std::max<std::int64_t>(sizes.headingRows / 10, 0));
    const bool alone = sizes.fewMatches ? matched <= *sizes.fewMatches : sizes.readAlone + matched <= budget;
    if (sizes.state != state && alone) {
        tokens = matches.tokens(db, table);
        sizes.readAlone += matched;
    } else {
        if (sizes.state != state) {
            sizes.state.reset();
            sizes.headings = SearchRowSizes::read(db, SearchTable::headings);
            sizes.files = SearchRowSizes::read(db, SearchTable::files);
            sizes.state = state;
            sizes.readAlone = 0;
        }
        tokens = matches.tokens(table == SearchTable::headings ? sizes.headings : sizes.files);
    }
    if (!tokens) return std::nullopt;
    return matches.ranked(*tokens, limit);
}

HeadingLocation fileLocation(const std::string& path, const std::optional<std::u16string>& title,
                             const std::string& hash) {
    auto location = HeadingLocation::file(path, hash);
    if (title && !title->empty()) location.title = *title;
    return location;
}

} // namespace

// The state of the index a read sees. Reads take their connection's lock,
// and every read takes the same connection, so one read at a time uses the
// copy of the row sizes.
SearchSizes::State IndexStore::searchState(Sqlite::Connection& db) {
    std::int64_t dataVersion = 0;
    auto q = db.query("PRAGMA data_version");
    if (q.next()) dataVersion = q.integer(0);
    return {generation_.load(), commits_.load(), dataVersion};
}

std::vector<std::u16string> IndexStore::words(std::u16string_view text) {
    return searchWords(text);
}

bool IndexStore::awaitSearchTerms() {
    return searchTerms_->await();
}

std::size_t IndexStore::searchTermBytes() {
    return searchTerms_->memoryBytes();
}

void IndexStore::copyRowSizesFrom(std::size_t matches) {
    std::lock_guard guard(reader_ ? reader_->lock : writer_.lock);
    searchSizes_->fewMatches = matches;
}

namespace {

// The matches in the open files' own records, files in path order.
std::vector<HeadingLocation> overlayMatches(const Overlay& overlay, const SearchQuery& parsed) {
    const auto& terms = parsed.terms;
    std::vector<HeadingLocation> results;
    for (const auto* record : overlayOrder(overlay)) {
        if (parsed.matches(record->preamble)) {
            auto location = fileLocation(record->path, record->title, record->hash);
            location.snippet = Snippet::excerpt(record->preamble, terms, snippetWidth);
            results.push_back(std::move(location));
        }
        for (const auto& heading : record->headings) {
            if (!parsed.matches(heading.title + u"\n" + heading.body)) continue;
            HeadingLocation location(record->path, heading.ordinal, heading.title, heading.start,
                                     record->hash);
            location.snippet = Snippet::excerpt(heading.body, terms, snippetWidth);
            results.push_back(std::move(location));
        }
    }
    return results;
}

// The heading hits: the rows ranked before (their texts read later, for the
// hits returned), else those SQL ranks, with their texts.
void headingHits(Sqlite::Connection& db, const std::optional<std::vector<RankedRow>>& headingRows,
                 const std::string& matchExpression, std::int64_t headingLimit, std::vector<RankedHit>& hits) {
    if (headingRows) {
        for (const auto& row : *headingRows) {
            auto q =
                db.query("SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset FROM headings h\n"
                         "JOIN files f ON f.id = h.file_id WHERE h.id = ?");
            q.bind(row.rowid);
            if (!q.next()) continue;
            RankedHit hit{HeadingLocation(q.text("path"), q.integer("ordinal"), q.text16("title"),
                                          q.integer("start_offset"), q.text("hash")),
                          row.rank};
            hit.unreadRow = row.rowid;
            hits.push_back(std::move(hit));
        }
    } else {
        // The matches are ranked and cut to the limit before anything else
        // is read: joining and carrying every match's body through the sort
        // costs several times the ranking. The rows are those of joining
        // first, since every full-text row has its heading and file.
        auto q = db.query(
            "SELECT f.path, f.hash, h.ordinal, h.title, h.start_offset, headings_fts.body, r.rank\n"
            "FROM (SELECT rowid AS id, bm25(headings_fts) AS rank FROM headings_fts\n"
            "      WHERE headings_fts MATCH ? ORDER BY rank LIMIT ?) AS r\n"
            "JOIN headings_fts ON headings_fts.rowid = r.id\n"
            "JOIN headings h ON h.id = r.id\n"
            "JOIN files f ON f.id = h.file_id\n"
            "ORDER BY r.rank");
        q.bind(matchExpression, headingLimit);
        while (q.next()) {
            RankedHit hit{HeadingLocation(q.text("path"), q.integer("ordinal"), q.text16("title"),
                                          q.integer("start_offset"), q.text("hash")),
                          q.real("rank")};
            hit.body = q.text16("body");
            hits.push_back(std::move(hit));
        }
    }
}

// The file hits, as `headingHits` makes the heading hits.
void fileHits(Sqlite::Connection& db, const std::optional<std::vector<RankedRow>>& fileRows,
              const std::string& matchExpression, std::int64_t fileLimit, std::vector<RankedHit>& hits) {
    if (fileRows) {
        for (const auto& row : *fileRows) {
            auto q = db.query("SELECT f.path, f.hash, f.title FROM files f WHERE f.id = ?");
            q.bind(row.rowid);
            if (!q.next()) continue;
            RankedHit hit{fileLocation(q.text("path"), q.optionalText16("title"), q.text("hash")),
                          row.rank};
            hit.unreadRow = row.rowid;
            hit.file = true;
            hits.push_back(std::move(hit));
        }
    } else {
        auto q = db.query("SELECT f.path, f.hash, f.title, files_fts.body, r.rank\n"
                          "FROM (SELECT rowid AS id, bm25(files_fts) AS rank FROM files_fts\n"
                          "      WHERE files_fts MATCH ? ORDER BY rank LIMIT ?) AS r\n"
                          "JOIN files_fts ON files_fts.rowid = r.id\n"
                          "JOIN files f ON f.id = r.id\n"
                          "ORDER BY r.rank");
        q.bind(matchExpression, fileLimit);
        while (q.next()) {
            RankedHit hit{fileLocation(q.text("path"), q.optionalText16("title"), q.text("hash")),
                          q.real("rank")};
            hit.body = q.text16("body");
            hits.push_back(std::move(hit));
        }
    }
}

// Reads the texts of the ranked hits that are returned after the `shown`
// matches of the open files, up to `limit`. A row without its full-text row
// is no hit, as the join of the other reads leaves it out.
void readReturnedTexts(Sqlite::Connection& db, const Overlay& overlay, std::int64_t shown, std::int64_t limit,
                       std::vector<RankedHit>& hits) {
    for (auto it = hits.begin(); it != hits.end() && shown < limit;) {
        if (overlay.contains(it->location.path)) {
            ++it;
            continue;
        }
        if (it->unreadRow) {
            auto body = it->file ? db.query("SELECT body FROM files_fts WHERE rowid = ?")
                                 : db.query("SELECT body FROM headings_fts WHERE rowid = ?");
            body.bind(*it->unreadRow);
            if (!body.next()) {
                it = hits.erase(it);
                continue;
            }
            it->body = body.text16("body");
            it->unreadRow.reset();
        }
        ++shown;
        ++it;
    }
}

} // namespace

std::vector<HeadingLocation> IndexStore::search(std::u16string_view query, const Overlay& overlay,
                                                std::int64_t limit) {
    const auto parsed = SearchQuery::parse(query);
    if (parsed.words.empty() || limit <= 0) return {};
    const auto& terms = parsed.terms;
    const auto overlayCount = static_cast<std::int64_t>(overlay.size());

    // Until the terms are ready, the matches of one piece, one phrase, are
    // ranked here (SearchRanking.h) and those of several in SQL.
    const bool onePhrase = parsed.words.size() == 1 && parsed.excluded.empty();
    // Taken before the read begins: the batches the read sees.
    const std::uint64_t seen = searchTerms_->position();

    // The open files' own matches come first; the index fills the rest.
    std::vector<HeadingLocation> results = overlayMatches(overlay, parsed);
    auto stored = read([&](Sqlite::Connection& db) {
        std::vector<RankedHit> hits;
        const std::int64_t headingLimit = limit + 10 * overlayCount;
        const std::int64_t fileLimit = limit + overlayCount;
        std::optional<std::vector<RankedRow>> headingRows, fileRows;
        // Every search ranks from the terms in memory when they are ready.
        if (auto ranked = searchTerms_->rank(db, seen, SearchTermCache::phrases(db, parsed.words),
                                             SearchTermCache::phrases(db, parsed.excluded), headingLimit,
                                             fileLimit)) {
            headingRows = std::move(ranked->headings);
            fileRows = std::move(ranked->files);
        }
        if (onePhrase && !headingRows) {
            const auto state = searchState(db);
            headingRows = rankStored(db, *searchSizes_, state, SearchTable::headings, parsed.matchExpression,
                                     headingLimit);
            fileRows =
                rankStored(db, *searchSizes_, state, SearchTable::files, parsed.matchExpression, fileLimit);
        }
        headingHits(db, headingRows, parsed.matchExpression, headingLimit, hits);
        fileHits(db, fileRows, parsed.matchExpression, fileLimit, hits);
        // Equal ranks keep heading hits before file hits.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const RankedHit& a, const RankedHit& b) { return a.rank < b.rank; });
        readReturnedTexts(db, overlay, static_cast<std::int64_t>(results.size()), limit, hits);
        return hits;
    });

    for (auto& hit : stored) {
        if (static_cast<std::int64_t>(results.size()) >= limit) break;
        if (overlay.contains(hit.location.path)) continue;
        hit.location.snippet = Snippet::excerpt(hit.body, terms, snippetWidth);
        results.push_back(std::move(hit.location));
    }
    if (static_cast<std::int64_t>(results.size()) > limit) results.resize(static_cast<std::size_t>(limit));
    return results;
}

} // namespace quivane
