#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane {

// Colours source code through tree-sitter grammars and their highlight
// queries. One instance is shared by every editor and export: grammars load
// on first use, and results are remembered per grammar and code text. Every
// call runs under one lock, so it may come from any thread. Never fails: an
// unknown language or a grammar that cannot be had gives no colours.
class TreeSitterHighlighter final : public CodeHighlighter {
public:
    TreeSitterHighlighter();
    ~TreeSitterHighlighter() override;
    TreeSitterHighlighter(const TreeSitterHighlighter&) = delete;
    TreeSitterHighlighter& operator=(const TreeSitterHighlighter&) = delete;

    std::vector<CodeHighlight> highlights(std::u16string_view language, std::u16string_view code) override;
    // Pieces not remembered are parsed side by side on several threads, each
    // with parsers of its own; the results, the memory and the statistics
    // are those of asking for each piece in turn.
    std::vector<std::vector<CodeHighlight>> highlightAll(const std::vector<CodeRequest>& requests) override;
    std::size_t longestColoured() const override { return maxColouredUnits; }

    // Compiles the highlight query of every linked grammar on a thread of its
    // own, cheapest first. A grammar's query takes from microseconds to a
    // quarter of a second to compile, so the program starts this before any
    // file is open: a stretch that needs a language then seldom waits for it.
    // A grammar asked for before the thread reaches it is loaded by the asking
    // thread as usual. Results are the same either way; a second call does nothing.
    void preload();

    // The grammar for a language word as the user writes it after
    // "#+begin_src" (any letter case, no blanks): "py" gives "python".
    static std::optional<std::string_view> grammarName(std::u16string_view language);

    // Code longer than this is given no colours: every key typed in a block
    // parses the whole block again (a grammar's parse of the edited code
    // costs about what a fresh one does), about 7 ms per 100,000 units, so a
    // block of megabytes would hold each key for tenths of a second. The
    // block keeps the colours of a block without a language.
    static constexpr std::size_t maxColouredUnits = std::size_t(256) << 10;

    // Remembered results are dropped all at once before an insertion past
    // either limit; a result larger than the byte budget is not remembered.
    static constexpr std::size_t maxCachedEntries = 512;
    static constexpr std::size_t cacheByteBudget = std::size_t(64) << 20;

    // A request of this many units or more that names a stretch of its code
    // is parsed again from the tree of the last such piece of its grammar,
    // edited to the new code (one edit: the units between their common start
    // and end), and only the stretch is matched; the memory of results is
    // passed by. A block of megabytes styled a chunk at a time is then parsed
    // once, not once per chunk, and a key in it no longer matches and hands
    // on the tokens of the whole block. The parse after an edit still walks
    // a long run of top-level statements whole (tree-sitter re-balances it),
    // so it costs about what a fresh one does. Each kept tree costs about
    // ten times its code in memory: only the two latest pieces are kept.
    static constexpr std::size_t incrementalFrom = std::size_t(64) << 10;
    static constexpr std::size_t keptPieces = 2;

    struct Statistics {
        std::size_t parses = 0;       // runs that parsed (cache misses with a grammar)
        std::size_t grammarLoads = 0; // grammar names loaded or found absent
        std::size_t cachedEntries = 0;
        std::size_t cachedBytes = 0;
    };
    Statistics statistics() const;

private:
    struct Grammar;
    struct Kept;
    class Pool;
    class Preloader;
    Grammar* grammar(std::string_view name);
    // The cache's key for a piece of code in a grammar.
    static std::u16string cacheKey(std::string_view grammar, std::u16string_view code);
    // Remembers a fresh result, emptying the memory first when it is full.
    void remember(std::u16string key, const std::vector<CodeHighlight>& found);
    // The steps of highlightAll, under the lock: each request planned, the
    // grammars loaded while early pieces parse, the pieces coloured, and the
    // results remembered in request order.
    struct Batch;
    void planBatch(Batch& batch);
    std::size_t batchThreads(std::size_t pieces);
    void loadBatchGrammars(Batch& batch, std::size_t threads);
    void colourBatch(Batch& batch, std::size_t threads);
    void rememberBatch(Batch& batch);
    // A large request with a stretch, from the kept tree nearest its code.
    std::vector<CodeHighlight> colourFromKept(std::string_view name, Grammar& g, std::u16string_view code,
                                              TextRange within);

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<Grammar>> grammars_; // null: absent, never retried
    std::unordered_map<std::u16string, std::vector<CodeHighlight>> cache_;
    std::size_t cachedBytes_ = 0;
    std::size_t parses_ = 0;
    std::unique_ptr<Pool> pool_; // started by the first batch with pieces to share
    std::unique_ptr<Preloader> preloader_;
    std::vector<std::unique_ptr<Kept>> kept_; // the most recent first
};

} // namespace quivane
