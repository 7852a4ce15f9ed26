#include "OrgHighlight/TreeSitterHighlighter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <tree_sitter/api.h>

#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgHighlight/Grammars.h"
#include "OrgHighlight/HighlightQueries.h"
#include "OrgHighlight/LispHighlighters.h"
#include "OrgHighlight/QueryPredicates.h"

namespace quivane {

namespace {

// Clojure and Scheme: a linear scan, cheaper than a lookup, so never remembered.
std::optional<std::vector<CodeHighlight>> lispColours(std::string_view grammar, std::u16string_view code) {
    if (grammar == "clojure") return LispHighlighters::clojure(code);
    if (grammar == "scheme") return LispHighlighters::scheme(code);
    return std::nullopt;
}

struct LanguageWord {
    std::u16string_view word;
    std::string_view grammar;
};

constexpr LanguageWord languageWords[] = {
    {u"sh", "bash"},          {u"bash", "bash"},     {u"shell", "bash"},     {u"zsh", "bash"},
    {u"python", "python"},    {u"python3", "python"}, {u"py", "python"},     {u"emacs-lisp", "elisp"},
    {u"elisp", "elisp"},      {u"c", "c"},           {u"c++", "cpp"},        {u"cpp", "cpp"},
    {u"r", "r"},              {u"js", "javascript"}, {u"javascript", "javascript"}, {u"node", "javascript"},
    {u"java", "java"},        {u"scheme", "scheme"}, {u"clojure", "clojure"}, {u"clj", "clojure"},
    {u"haskell", "haskell"},  {u"rust", "rust"},     {u"go", "go"},          {u"ruby", "ruby"},
    {u"json", "json"},        {u"yaml", "yaml"},     {u"yml", "yaml"},       {u"toml", "toml"},
    {u"conf-toml", "toml"},   {u"lua", "lua"},
};

std::size_t entryBytes(const std::u16string& key, const std::vector<CodeHighlight>& value) {
    return key.size() * sizeof(char16_t) + value.size() * sizeof(CodeHighlight) + 64;
}

// What one thread needs to colour code of one grammar. A parse always
// starts afresh, with no earlier tree, so a worker can be reused by any run.
struct GrammarWorker {
    TSParser* parser = nullptr;
    TSQueryCursor* cursor = nullptr;
    std::optional<QueryPredicates> predicates; // holds matchers of its own

    ~GrammarWorker() {
        if (cursor) ts_query_cursor_delete(cursor);
        if (parser) ts_parser_delete(parser);
    }
};

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

// A fresh parse of `code`, with no earlier tree; null when the parser gives none.
TreePtr parse(TSParser* parser, std::u16string_view code) {
    constexpr TSInputEncoding encoding =
        std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;
    ts_parser_reset(parser);
    return TreePtr(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(code.data()),
                                                   static_cast<std::uint32_t>(code.size() * 2), encoding));
}

// The language of a grammar that is linked and has a highlight query:
// what a grammar that is not loaded yet can already parse with.
const TSLanguage* loadableLanguage(std::string_view name) {
    const auto& linked = Grammars::linked();
    auto entry = std::find_if(linked.begin(), linked.end(), [&](const Grammars::Entry& e) { return e.name == name; });
    if (entry == linked.end() || !HighlightQueries::source().count(std::string(name))) return nullptr;
    return entry->language();
}

TSQuery* compileQuery(const TSLanguage* language, std::string_view text) {
    std::uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    return ts_query_new(language, text.data(), static_cast<std::uint32_t>(text.size()), &errorOffset, &error);
}

std::unique_ptr<GrammarWorker> makeWorker(const TSLanguage* language, const TSQuery* query) {
    auto w = std::make_unique<GrammarWorker>();
    w->parser = ts_parser_new();
    w->cursor = ts_query_cursor_new();
    if (!w->parser || !w->cursor || !ts_parser_set_language(w->parser, language)) return nullptr;
    w->predicates.emplace(query);
    return w;
}

// The point of offset `to` of a text, from the point of an earlier offset:
// rows by line feeds, columns in bytes of UTF-16 as the parser counts them.
TSPoint pointAfter(std::u16string_view text, std::size_t from, TSPoint at, std::size_t to) {
    const std::u16string_view piece = text.substr(from, to - from);
    const std::size_t last = piece.rfind(u'\n');
    if (last == std::u16string_view::npos)
        return {at.row, at.column + static_cast<std::uint32_t>((to - from) * 2)};
    const auto rows = static_cast<std::uint32_t>(std::count(piece.begin(), piece.end(), u'\n'));
    return {at.row + rows, static_cast<std::uint32_t>((piece.size() - last - 1) * 2)};
}

// At most this many threads, the caller's included, colour one batch; more
// gain little on the blocks of one stretch of a document.
constexpr std::size_t maxBatchThreads = 8;

} // namespace

struct TreeSitterHighlighter::Grammar {
    const TSLanguage* language = nullptr;
    TSQuery* query = nullptr; // shared by the workers: a query is only read while matching
    std::vector<std::optional<SyntaxCategory>> categories; // by capture id
    // The first serves single calls and the first thread of a batch.
    std::vector<std::unique_ptr<GrammarWorker>> workers;

    ~Grammar() {
        workers.clear(); // their cursors point into the query
        if (query) ts_query_delete(query);
    }

    // Workers up to `count`, made when missing; how many there are.
    std::size_t ensureWorkers(std::size_t count) {
        while (workers.size() < count) {
            auto w = makeWorker(language, query);
            if (!w) break;
            workers.push_back(std::move(w));
        }
        return std::min(count, workers.size());
    }

    // The tokens of `code`; nothing when the parser gives no tree.
    std::optional<std::vector<CodeHighlight>> colour(GrammarWorker& w, std::u16string_view code) const {
        const TreePtr tree = parse(w.parser, code);
        if (!tree) return std::nullopt;
        return tokens(w, *tree, code);
    }

    // The tokens the query finds in a tree parsed from `code`; with a
    // stretch, those that meet it. The cursor then visits only the matches
    // that meet the stretch, which hold every capture of a token in it, in
    // the order of a visit of the whole tree.
    std::vector<CodeHighlight> tokens(GrammarWorker& w, const TSTree& tree, std::u16string_view code,
                                      std::optional<TextRange> within = std::nullopt) const {
        if (within && within->empty()) return {};
        if (within)
            ts_query_cursor_set_byte_range(w.cursor, static_cast<std::uint32_t>(within->start * 2),
                                           static_cast<std::uint32_t>(within->end * 2));
        else
            ts_query_cursor_set_byte_range(w.cursor, 0, std::numeric_limits<std::uint32_t>::max());
        ts_query_cursor_exec(w.cursor, query, ts_tree_root_node(&tree));
        std::vector<CodeHighlight> found;
        std::unordered_set<std::uint64_t> seen;
        TSQueryMatch match;
        while (ts_query_cursor_next_match(w.cursor, &match)) {
            if (!w.predicates->holds(match, code)) continue;
            for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                const TSQueryCapture& c = match.captures[i];
                const auto category = categories[c.index];
                if (!category) continue;
                const std::uint32_t start = ts_node_start_byte(c.node) / 2, end = ts_node_end_byte(c.node) / 2;
                // The first entry for a range wins.
                if (seen.insert(std::uint64_t(start) << 32 | end).second)
                    found.push_back({{std::int64_t(start), std::int64_t(end)}, *category});
            }
        }
        std::reverse(found.begin(), found.end());
        return meeting(std::move(found), within);
    }
};

// A large piece parsed lately, with its tree, to parse the next version of
// it from.
struct TreeSitterHighlighter::Kept {
    std::string_view name; // the grammar's, from the table of language words
    std::u16string code;
    TreePtr tree;
};

// Threads that help colour batches, asleep between them. They are kept
// because starting threads for every batch costs more than a small batch
// when the machine is busy: the caller would wait for threads that have not
// yet run only to find nothing left. Here the caller waits for the pieces,
// never for a helper that has not taken the batch.
class TreeSitterHighlighter::Pool {
public:
    explicit Pool(std::size_t helpers) {
        try {
            for (std::size_t t = 1; t <= helpers; ++t) threads_.emplace_back([this, t] { serve(t); });
        } catch (const std::system_error&) {
            // Fewer helpers: the caller takes what they leave.
        }
    }

    ~Pool() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // Helpers started; helper t uses workers of index t, the caller index 0.
    std::size_t helpers() const { return threads_.size(); }

    // Calls piece(t, k) once for each k in [0, count), on the calling thread
    // and on helpers, and returns when all are done. The first exception is
    // thrown again at the end.
    // `first`, when given, runs on the calling thread before it takes pieces.
    void run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& piece,
             const std::function<void()>& first = {}) {
        Job job{&piece, count};
        {
            std::lock_guard guard(lock_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        if (first) {
            try {
                first();
            } catch (...) {
                std::lock_guard guard(lock_);
                if (!job.failure) job.failure = std::current_exception();
            }
        }
        drain(0, job);
        std::unique_lock held(lock_);
        finished_.wait(held, [&] { return job.done.load() == count && active_ == 0; });
        job_ = nullptr;
        if (job.failure) std::rethrow_exception(job.failure);
    }

private:
    struct Job {
        const std::function<void(std::size_t, std::size_t)>* piece;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::exception_ptr failure;
    };

    void drain(std::size_t t, Job& job) {
        for (std::size_t k = job.next++; k < job.count; k = job.next++) {
            try {
                (*job.piece)(t, k);
            } catch (...) {
                std::lock_guard guard(lock_);
                if (!job.failure) job.failure = std::current_exception();
            }
            if (++job.done == job.count) {
                std::lock_guard guard(lock_);
                finished_.notify_all();
            }
        }
    }

    void serve(std::size_t t) {
        std::unique_lock held(lock_);
        std::uint64_t seen = 0;
        for (;;) {
            wake_.wait(held, [&] { return stop_ || (job_ && generation_ != seen); });
            if (stop_) return;
            seen = generation_;
            Job& job = *job_;
            ++active_;
            held.unlock();
            drain(t, job);
            held.lock();
            if (--active_ == 0) finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    Job* job_ = nullptr; // the batch on offer, cleared once it is done
    std::uint64_t generation_ = 0;
    std::size_t active_ = 0; // helpers inside the batch on offer
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

namespace {

bool tooLong(std::u16string_view code) { return code.size() > TreeSitterHighlighter::maxColouredUnits; }

// Preloading order: by the time their queries take to compile (measured on
// the pinned grammars), so that most languages are ready within tens of
// milliseconds; C++, Ruby, Rust and above all Haskell take far longer.
constexpr std::string_view preloadOrder[] = {"json", "toml", "lua",  "elisp",      "go", "bash", "c",    "yaml",
                                             "python", "java", "javascript", "r", "rust", "ruby", "cpp", "haskell"};

} // namespace

// Compiles queries ahead on one thread. Each query goes to whoever takes it
// first: the thread, or a caller that needs it before the thread got there
// (and so never waits for a compile it could do itself).
class TreeSitterHighlighter::Preloader {
public:
    Preloader() {
        std::vector<std::string_view> names(std::begin(preloadOrder), std::end(preloadOrder));
        for (const auto& entry : Grammars::linked())
            if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
        for (const auto name : names) {
            const TSLanguage* language = loadableLanguage(name);
            if (!language) continue;
            auto item = std::make_unique<Item>();
            item->name = name;
            item->language = language;
            item->text = HighlightQueries::source().at(std::string(name));
            item->ready = item->done.get_future();
            items_.push_back(std::move(item));
        }
        thread_ = std::thread([this] { run(); });
    }

    ~Preloader() {
        stop_ = true;
        thread_.join();
        for (auto& item : items_)
            if (item->query) ts_query_delete(item->query);
    }

    // The compiled query of `name` when this preloader has it or is compiling
    // it (waiting for the compile); null when the caller is to compile it.
    // Called under the highlighter's lock, once per name.
    TSQuery* take(std::string_view name) {
        for (auto& item : items_) {
            if (item->name != name) continue;
            if (!item->taken.exchange(true)) return nullptr;
            item->ready.wait();
            return std::exchange(item->query, nullptr);
        }
        return nullptr;
    }

private:
    struct Item {
        std::string_view name;
        const TSLanguage* language = nullptr;
        std::string_view text;
        std::atomic<bool> taken{false};
        TSQuery* query = nullptr; // written before `done` is set; handed over by take()
        std::promise<void> done;
        std::future<void> ready;
    };

    void run() {
        for (auto& item : items_) {
            if (stop_) return;
            if (item->taken.exchange(true)) continue;
            item->query = compileQuery(item->language, item->text);
            item->done.set_value();
        }
    }

    std::vector<std::unique_ptr<Item>> items_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TreeSitterHighlighter::TreeSitterHighlighter() = default;
TreeSitterHighlighter::~TreeSitterHighlighter() = default;

void TreeSitterHighlighter::preload() {
    std::lock_guard guard(lock_);
    if (preloader_) return;
    try {
        preloader_ = std::make_unique<Preloader>();
    } catch (const std::system_error&) {
        // No thread to be had: every grammar loads when first asked for.
    }
}

std::optional<std::string_view> TreeSitterHighlighter::grammarName(std::u16string_view language) {
    const std::u16string word = toLowerFull(language);
    for (const LanguageWord& w : languageWords)
        if (w.word == word) return w.grammar;
    return std::nullopt;
}

TreeSitterHighlighter::Grammar* TreeSitterHighlighter::grammar(std::string_view name) {
    if (auto it = grammars_.find(std::string(name)); it != grammars_.end()) return it->second.get();
    std::unique_ptr<Grammar> g;
    if (const TSLanguage* language = loadableLanguage(name)) {
        g = std::make_unique<Grammar>();
        g->language = language;
        g->query = preloader_ ? preloader_->take(name) : nullptr;
        if (!g->query) g->query = compileQuery(language, HighlightQueries::source().at(std::string(name)));
        if (!g->query || g->ensureWorkers(1) == 0) {
            g.reset();
        } else {
            const std::uint32_t captures = ts_query_capture_count(g->query);
            for (std::uint32_t i = 0; i < captures; ++i) {
                std::uint32_t length = 0;
                const char* captureName = ts_query_capture_name_for_id(g->query, i, &length);
                g->categories.push_back(syntaxCategoryFromCapture(std::string_view(captureName, length)));
            }
        }
    }
    Grammar* result = g.get();
    grammars_.emplace(std::string(name), std::move(g));
    return result;
}

std::u16string TreeSitterHighlighter::cacheKey(std::string_view grammar, std::u16string_view code) {
    std::u16string key = utf8ToUtf16(grammar);
    key += u'\0';
    key += code;
    return key;
}

void TreeSitterHighlighter::remember(std::u16string key, const std::vector<CodeHighlight>& found) {
    const std::size_t bytes = entryBytes(key, found);
    if (cache_.size() > maxCachedEntries || cachedBytes_ + bytes > cacheByteBudget) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    if (bytes <= cacheByteBudget) {
        cachedBytes_ += bytes;
        cache_.emplace(std::move(key), found);
    }
}

std::vector<CodeHighlight> TreeSitterHighlighter::highlights(std::u16string_view language, std::u16string_view code) {
    const auto name = grammarName(language);
    if (!name || tooLong(code)) return {};
    if (auto lexical = lispColours(*name, code)) return std::move(*lexical);
    std::lock_guard guard(lock_);

    std::u16string key = cacheKey(*name, code);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    Grammar* g = grammar(*name);
    if (!g || tooLong(code)) return {};
    auto found = g->colour(*g->workers.front(), code);
    if (!found) return {};
    ++parses_;
    remember(std::move(key), *found);
    return std::move(*found);
}

// One batch of requests as highlightAll works through it. What each request
// needs is decided in order as single calls would: a remembered result, a
// piece to colour, or the piece of an earlier request with the same key.
struct TreeSitterHighlighter::Batch {
    struct Plan {
        std::u16string key;      // empty: no colours
        bool remembered = false; // answered from the memory, already in `out`
        std::size_t piece = 0;   // index into pieces otherwise
    };
    struct Piece {
        std::string_view name;
        Grammar* grammar;                // null while its grammar is still to load
        const TSLanguage* early;         // the language to parse with meanwhile
        std::u16string_view code;
        TreePtr tree;                    // parsed while the grammar loaded
        bool parsed = false;
        std::optional<std::vector<CodeHighlight>> found;
    };

    explicit Batch(const std::vector<CodeRequest>& r) : requests(r), out(r.size()), plans(r.size()), apart(r.size()) {}

    const std::vector<CodeRequest>& requests;
    std::vector<std::vector<CodeHighlight>> out;
    std::vector<Plan> plans;
    std::vector<bool> apart; // answered from the kept trees, outside the batch
    std::vector<Piece> pieces;
    std::unordered_map<std::u16string_view, std::size_t> pieceOfKey;
    std::vector<std::string_view> toLoad; // grammars first asked for by this batch, loadable ones
};

void TreeSitterHighlighter::planBatch(Batch& batch) {
    const auto& requests = batch.requests;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (batch.apart[i]) continue;
        const auto name = grammarName(requests[i].language);
        if (!name) continue;
        Batch::Plan& plan = batch.plans[i];
        plan.key = cacheKey(*name, requests[i].code);
        if (auto it = cache_.find(plan.key); it != cache_.end()) {
            plan.remembered = true;
            batch.out[i] = it->second;
            continue;
        }
        Grammar* g = nullptr;
        const TSLanguage* early = nullptr;
        if (auto it = grammars_.find(std::string(*name)); it != grammars_.end()) {
            g = it->second.get();
        } else if ((early = loadableLanguage(*name))) {
            // Loaded below, while the helpers already parse its pieces.
            if (std::find(batch.toLoad.begin(), batch.toLoad.end(), *name) == batch.toLoad.end())
                batch.toLoad.push_back(*name);
        } else {
            g = grammar(*name); // cannot be had: recorded as absent
        }
        if ((!g && !early) || tooLong(requests[i].code)) {
            plan.key.clear();
            continue;
        }
        auto [at, added] = batch.pieceOfKey.emplace(plan.key, batch.pieces.size());
        if (added) batch.pieces.push_back({*name, g, early, requests[i].code, nullptr, false, std::nullopt});
        plan.piece = at->second;
    }
}

std::size_t TreeSitterHighlighter::batchThreads(std::size_t pieces) {
    if (pieces < 2) return 1;
    if (!pool_) {
        const auto cores = static_cast<std::size_t>(std::thread::hardware_concurrency());
        pool_ = std::make_unique<Pool>(std::min(cores, maxBatchThreads) - std::min<std::size_t>(cores, 1));
    }
    return pool_->helpers() + 1;
}

// Compiling a grammar's query takes milliseconds, about as long as a
// stretch's worth of blocks: the helpers parse its pieces meanwhile,
// each with parsers of its own made for the batch.
void TreeSitterHighlighter::loadBatchGrammars(Batch& batch, std::size_t threads) {
    auto& pieces = batch.pieces;
    const auto loadAll = [&] {
        for (const auto name : batch.toLoad) grammar(name);
    };
    std::vector<std::size_t> early;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (!pieces[k].grammar) early.push_back(k);
    if (!batch.toLoad.empty() && threads >= 2 && !early.empty()) {
        std::vector<std::vector<std::pair<const TSLanguage*, ParserPtr>>> parsers(threads);
        const auto parseEarly = [&](std::size_t t, std::size_t j) {
            Batch::Piece& piece = pieces[early[j]];
            auto& own = parsers[t];
            auto it = std::find_if(own.begin(), own.end(), [&](const auto& p) { return p.first == piece.early; });
            if (it == own.end()) {
                ParserPtr parser(ts_parser_new());
                if (!parser) return;
                const bool set = ts_parser_set_language(parser.get(), piece.early);
                own.emplace_back(piece.early, std::move(parser));
                if (!set) return;
                it = own.end() - 1;
            }
            piece.tree = parse(it->second.get(), piece.code);
            piece.parsed = true;
        };
        pool_->run(early.size(), parseEarly, loadAll);
    } else {
        loadAll();
    }
    for (Batch::Piece& piece : pieces)
        if (!piece.grammar) piece.grammar = grammars_.at(std::string(piece.name)).get(); // null: absent after all
}

// Each thread takes the next piece with workers of its own.
void TreeSitterHighlighter::colourBatch(Batch& batch, std::size_t threads) {
    auto& pieces = batch.pieces;
    const auto colourPiece = [&](std::size_t t, std::size_t k) {
        Batch::Piece& piece = pieces[k];
        if (!piece.grammar) return;
        GrammarWorker& w = *piece.grammar->workers[t];
        if (!piece.parsed)
            piece.found = piece.grammar->colour(w, piece.code);
        else if (piece.tree)
            piece.found = piece.grammar->tokens(w, *piece.tree, piece.code);
    };
    const bool shared = threads >= 2 && std::all_of(pieces.begin(), pieces.end(), [&](const Batch::Piece& p) {
                            return !p.grammar || p.grammar->ensureWorkers(threads) == threads;
                        });
    if (shared) {
        pool_->run(pieces.size(), colourPiece);
    } else {
        for (std::size_t k = 0; k < pieces.size(); ++k) colourPiece(0, k);
    }
}

// Results join the memory in request order, so that it ends as after
// single calls, a key met again being answered from it.
void TreeSitterHighlighter::rememberBatch(Batch& batch) {
    for (std::size_t i = 0; i < batch.requests.size(); ++i) {
        Batch::Plan& plan = batch.plans[i];
        if (plan.key.empty()) continue;
        if (auto it = cache_.find(plan.key); it != cache_.end()) {
            if (!plan.remembered) batch.out[i] = it->second;
            continue;
        }
        if (plan.remembered) {
            // Emptied by an insertion before it: a single call would colour
            // the piece again, to the same result.
            ++parses_;
            remember(std::move(plan.key), batch.out[i]);
            continue;
        }
        const Batch::Piece& piece = batch.pieces[plan.piece];
        if (!piece.grammar) continue; // its grammar could not be loaded
        const auto& found = piece.found;
        if (!found) continue;
        ++parses_;
        batch.out[i] = *found;
        remember(std::move(plan.key), *found);
    }
}

std::vector<std::vector<CodeHighlight>> TreeSitterHighlighter::highlightAll(const std::vector<CodeRequest>& requests) {
    // Languages a scanner of our own colours are answered apart; the rest go
    // through the grammars as a batch.
    std::vector<std::optional<std::vector<CodeHighlight>>> lexical(requests.size());
    bool anyLexical = false;
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (auto name = grammarName(requests[i].language); name && !tooLong(requests[i].code))
            if ((lexical[i] = lispColours(*name, requests[i].code))) anyLexical = true;
    if (anyLexical) {
        std::vector<CodeRequest> rest = requests;
        for (std::size_t i = 0; i < rest.size(); ++i)
            if (lexical[i]) rest[i].language = {};
        auto out = highlightAll(rest);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (lexical[i]) out[i] = std::move(*lexical[i]);
        return out;
    }
    Batch batch(requests);
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CodeRequest& r = requests[i];
        if (!r.within || r.code.size() < incrementalFrom || tooLong(r.code)) continue;
        const auto name = grammarName(r.language);
        Grammar* g = name ? grammar(*name) : nullptr;
        if (!g) continue;
        batch.out[i] = colourFromKept(*name, *g, r.code, *r.within);
        batch.apart[i] = true;
    }
    planBatch(batch);
    const std::size_t threads = batchThreads(batch.pieces.size());
    loadBatchGrammars(batch, threads);
    colourBatch(batch, threads);
    rememberBatch(batch);
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (!batch.apart[i]) batch.out[i] = meeting(std::move(batch.out[i]), requests[i].within);
    return std::move(batch.out);
}

std::vector<CodeHighlight> TreeSitterHighlighter::colourFromKept(std::string_view name, Grammar& g,
                                                                 std::u16string_view code, TextRange within) {
    GrammarWorker& w = *g.workers.front();
    // The kept piece of the grammar that shares most with the code at its
    // start and end; the units between are the edit.
    std::size_t best = kept_.size(), prefix = 0, suffix = 0;
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        if (kept_[k]->name != name) continue;
        const std::u16string_view old = kept_[k]->code;
        const std::size_t p = commonPrefix(old, code);
        const std::size_t s = commonSuffix(old, code, std::min(old.size(), code.size()) - p);
        if (best == kept_.size() || p + s > prefix + suffix) {
            best = k;
            prefix = p;
            suffix = s;
        }
    }
    constexpr TSInputEncoding encoding =
        std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;
    std::unique_ptr<Kept> entry;
    if (best < kept_.size() && prefix == code.size() && prefix == kept_[best]->code.size()) {
        // The same code, styled a stretch at a time: its tree as it is.
        entry = std::move(kept_[best]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    } else if (best < kept_.size()) {
        entry = std::move(kept_[best]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
        const std::u16string_view old = entry->code;
        const std::size_t oldEnd = old.size() - suffix, newEnd = code.size() - suffix;
        const TSPoint start = pointAfter(old, 0, {0, 0}, prefix);
        const TSInputEdit edit{static_cast<std::uint32_t>(prefix * 2),
                               static_cast<std::uint32_t>(oldEnd * 2),
                               static_cast<std::uint32_t>(newEnd * 2),
                               start,
                               pointAfter(old, prefix, start, oldEnd),
                               pointAfter(code, prefix, start, newEnd)};
        ts_tree_edit(entry->tree.get(), &edit);
        ts_parser_reset(w.parser);
        entry->tree = TreePtr(ts_parser_parse_string_encoding(w.parser, entry->tree.get(),
                                                              reinterpret_cast<const char*>(code.data()),
                                                              static_cast<std::uint32_t>(code.size() * 2), encoding));
        entry->code.replace(prefix, oldEnd - prefix, code.substr(prefix, newEnd - prefix));
        ++parses_;
    } else {
        entry = std::make_unique<Kept>();
        entry->name = name;
        entry->code = std::u16string(code);
        entry->tree = parse(w.parser, code);
        ++parses_;
    }
    if (!entry->tree) return {};
    auto found = g.tokens(w, *entry->tree, code, within);
    kept_.insert(kept_.begin(), std::move(entry));
    if (kept_.size() > keptPieces) kept_.pop_back();
    return found;
}

TreeSitterHighlighter::Statistics TreeSitterHighlighter::statistics() const {
    std::lock_guard guard(lock_);
    return {parses_, grammars_.size(), cache_.size(), cachedBytes_};
}

} // namespace quivane
