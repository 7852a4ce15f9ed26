#pragma once

// The terms of the full-text tables in memory, so that a search of a short
// prefix, a very common word or several words answers in bounded time.
//
// FTS5 answers such a search by merging the row lists of every term the
// prefix covers (a thousand terms for one letter), walking every matching
// row and reading its size, and SQLite sorts every match by bm25(): most of a
// large index. The rank of a row depends only on how often each phrase of
// the query occurs in it, its own token count, the table's totals and how
// many rows hold each phrase, so the exact best rows follow from a list of
// rows, counts and positions per term, kept here in a compact form. The
// terms come from FTS5's own tokenizer and the row and token totals are
// checked against the table's before every use, so that the ranks are
// bm25()'s to the last bit.
//
// The lists are built from the tables' stored text on a thread of their own
// and follow every later batch: the writer notes which rows each committed
// batch touched, and the next search reads those rows again before it ranks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "OrgIndex/SearchRanking.h"
#include "OrgIndex/Sqlite.h"

struct Fts5Tokenizer;

namespace quivane {

// The tokenizer of the full-text tables (unicode61, diacritics removed), from
// the connection's FTS5: its tokens are the terms the tables hold.
class FullTextTokenizer {
  public:
    explicit FullTextTokenizer(Sqlite::Connection& db);
    ~FullTextTokenizer();
    FullTextTokenizer(const FullTextTokenizer&) = delete;
    FullTextTokenizer& operator=(const FullTextTokenizer&) = delete;

    // Calls `each(context, token)` for every token of the UTF-8 text, as the
    // table stores it (cut to FTS5's longest token).
    void tokenize(std::string_view text, void* context, void (*each)(void*, std::string_view));
    // The tokens of a text, copied.
    std::vector<std::string> tokens(std::string_view text);

  private:
    struct Api;
    std::unique_ptr<Api> api_;
    Fts5Tokenizer* tokenizer_ = nullptr;
};

// One phrase of a query as the full-text tables read it: its tokens in
// order, the last one a prefix (a word `tag:work` is `tag` then `work...`).
using SearchPhrase = std::vector<std::string>;

// The terms of one full-text table: for every term the rows holding it with
// the number of times and the positions, and every row's token count.
class SearchTerms {
  public:
    // Every row of the table as the connection's read sees it. Stops with
    // none when `abandoned` becomes true.
    static std::optional<SearchTerms> build(Sqlite::Connection& db, SearchTable table,
                                            FullTextTokenizer& tokenizer, const std::atomic<bool>* abandoned);

    // Reads the given rows again: a row the table no longer has goes, one it
    // has is taken as it is now.
    void reread(Sqlite::Connection& db, SearchTable table, FullTextTokenizer& tokenizer,
                std::vector<std::int64_t> rowids);

    // The rows and tokens counted here are the table's own (its totals as
    // bm25() reads them).
    bool agreesWith(const SearchTotals& totals) const;

    // The `limit` best rows of the one-term prefix query `term`, in the order
    // of `ORDER BY bm25(table) LIMIT limit`.
    std::vector<RankedRow> ranked(std::string_view term, std::int64_t limit);
    // The same for a query of phrases that a row must all hold (FTS5's
    // `"plan"* "tag work"*`), in the order of `ORDER BY bm25(table)`; a row
    // holding one of `excluded` is left out (FTS5's `(...) NOT (... OR ...)`).
    std::vector<RankedRow> ranked(const std::vector<SearchPhrase>& phrases, std::int64_t limit) {
        return ranked(phrases, {}, limit);
    }
    std::vector<RankedRow> ranked(const std::vector<SearchPhrase>& phrases, const std::vector<SearchPhrase>& excluded,
                                  std::int64_t limit);

    std::int64_t rows() const { return liveRows_; }
    // Rows added or removed since the lists were built.
    std::size_t changedRows() const { return changed_; }
    std::size_t memoryBytes() const;

  private:
    struct Postings {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> positions;
        std::uint32_t last = 0;
    };
    // The rows of one phrase of a query, in increasing slot, with the
    // phrase's number of occurrences in each.
    struct PhraseRows {
        std::vector<std::uint32_t> slots;
        std::vector<std::uint32_t> hits;
    };
    // A stretch of one term's postings and their positions.
    struct Segment {
        const std::uint8_t* postings;
        const std::uint8_t* postingsEnd;
        const std::uint8_t* positions;
    };

    std::string_view baseTerm(std::size_t i) const;
    std::optional<std::size_t> findBaseTerm(std::string_view term) const;
    // The first built term not before `term`.
    std::size_t firstBaseTermFrom(std::string_view term) const;
    std::optional<std::uint32_t> slotOf(std::int64_t rowid) const;
    void remove(std::int64_t rowid);
    // `tokens` are the row's in order, the first `firstColumn` of them its
    // first column's.
    void add(std::int64_t rowid, std::vector<std::string>& tokens, std::int32_t firstColumn);

    // The rows of the built terms that begin with `prefix` and their summed
    // counts, as one list, for the short prefixes that many terms share.
    void buildPrefixLists();
    // The matches of the slots in hits_ and touched_ and in matchSlots_ and
    // matchHits_ (emptied), ranked.
    std::vector<RankedRow> rankMatches(std::int64_t limit);
    // The postings of the terms that begin with `term` into matchSlots_ and
    // matchHits_ (a list taken as it is) and hits_ and touched_ (counted).
    void gather(std::string_view term);
    PhraseRows prefixRows(std::string_view term);
    // The segments of one term, built and added later, in increasing slot;
    // empty when no row holds it. With `prefix`, those of every term that
    // begins with it (each term's in increasing slot).
    std::vector<Segment> segments(std::string_view term, bool prefix) const;
    PhraseRows phraseRows(const SearchPhrase& phrase);

    // The lists as built: terms in byte order, their postings in one buffer.
    std::string baseText_;
    std::vector<std::uint32_t> baseTermEnd_;
    std::vector<std::uint8_t> basePostings_;
    std::vector<std::size_t> basePostingEnd_;
    // Every posting's positions in its row, in the postings' order: the
    // row's tokens are numbered across its columns.
    std::vector<std::uint8_t> basePositions_;
    std::vector<std::size_t> basePositionEnd_;
    // Merged lists of the built rows of short prefixes: a one-letter
    // prefix covers thousands of terms, whose lists together are several
    // times longer than the rows they name.
    struct PrefixList {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::map<std::string, PrefixList, std::less<>> prefixLists_;
    std::vector<std::uint8_t> prefixPostings_;
    // Rows added later, to terms built or new.
    std::unordered_map<std::uint32_t, Postings> baseTails_;
    std::map<std::string, Postings, std::less<>> newTerms_;
    // Rows by slot: the built rows in increasing row id, then the added ones.
    std::vector<std::int64_t> slotRowid_;
    std::vector<std::int32_t> slotTokens_;
    // The tokens of each row's first column: no phrase reaches across.
    std::vector<std::int32_t> slotFirstColumn_;
    std::vector<std::uint8_t> dead_;
    std::uint32_t baseSlots_ = 0;
    std::unordered_map<std::int64_t, std::uint32_t> laterSlots_;
    std::int64_t liveRows_ = 0;
    std::int64_t liveTokens_ = 0;
    std::size_t changed_ = 0;
    // Scratch of ranking.
    std::vector<std::uint32_t> hits_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint32_t> matchSlots_;
    std::vector<std::uint32_t> matchHits_;
    std::vector<double> rankMemo_;
    std::vector<std::uint32_t> slotMarks_;
};

// The terms of both tables for an IndexStore, built in the background and
// kept up to date with the store's batches.
class SearchTermCache {
  public:
    // `path` is the database file, read by a connection of the builder's
    // own; none for a store in memory, whose terms are built by the first
    // search that needs them.
    explicit SearchTermCache(std::optional<std::string> path);
    ~SearchTermCache();
    SearchTermCache(const SearchTermCache&) = delete;
    SearchTermCache& operator=(const SearchTermCache&) = delete;

    // The writer's side: the hook on the writing connection that notes the
    // rows a batch touches.
    void watch(Sqlite::Connection& writer);
    void beginBatch();
    void batchWritten(); // before the commit
    void batchCommitted();
    // The database was replaced: nothing built so far holds.
    void reset();
    // Around replacing the database file: `hold` abandons a build that runs
    // and waits until its connection of the file is closed, and no build
    // starts until `release`. A connection left on the old file would close
    // after the new one is made, and take the new file's log with it.
    void hold();
    void release();

    // The search's side. `seen` is `position()` taken before the read
    // began; the ranking runs in that read. None when the terms are not
    // ready: the caller ranks in SQL.
    struct Ranked {
        std::vector<RankedRow> headings;
        std::vector<RankedRow> files;
    };
    std::uint64_t position();
    std::optional<Ranked> rank(Sqlite::Connection& db, std::uint64_t seen,
                               const std::vector<SearchPhrase>& phrases,
                               const std::vector<SearchPhrase>& excluded, std::int64_t headingLimit,
                               std::int64_t fileLimit);
    // The phrases of a query's words, as FTS5 reads the match expression
    // of them: a word without tokens is left out, as FTS5 leaves out an
    // empty phrase of its expression.
    static std::vector<SearchPhrase> phrases(Sqlite::Connection& db, const std::vector<std::u16string>& words);

    // Starts building when nothing is built or building.
    void prepare();
    // Waits until the terms are built (a store in memory builds at its next
    // search); false when building failed.
    bool await();
    std::size_t memoryBytes();

  private:
    struct Touched {
        std::uint8_t table;
        std::int64_t rowid;
    };
    struct Built {
        std::optional<SearchTerms> headings, files;
    };

    void requestBuild(std::unique_lock<std::mutex>& held);
    void buildInBackground(std::uint64_t from);
    void trimLog();
    static void touched(void* cache, int table, std::int64_t rowid);

    const std::optional<std::string> path_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Rows touched by batches, from position logStart_ on; those before
    // committed_ are of committed batches.
    std::vector<Touched> log_;
    std::uint64_t logStart_ = 0;
    std::uint64_t committed_ = 0;
    // The writer's current batch.
    std::vector<Touched> pending_;
    // The terms in use: they hold every row as a read sees it that sees
    // the batches before the log's position livePosition_ (rows touched
    // from there on are read again by the next search).
    std::unique_ptr<Built> live_;
    std::uint64_t livePosition_ = 0;
    // A build of the state from buildPosition_ on, when one runs.
    bool building_ = false;
    std::uint64_t buildPosition_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> failedAt_;
    bool held_ = false;
    std::atomic<bool> abandoned_{false};
    std::thread builder_;
};

} // namespace quivane
