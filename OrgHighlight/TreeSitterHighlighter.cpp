#include "OrgHighlight/TreeSitterHighlighter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <tree_sitter/api.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgHighlight/Grammars.h"
#include "OrgHighlight/HighlightQueries.h"
#include "OrgHighlight/QueryPredicates.h"

namespace quivane {

namespace {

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

} // namespace

struct TreeSitterHighlighter::Grammar {
    const TSLanguage* language = nullptr;
    TSQuery* query = nullptr;
    // Reused by every run (runs are serialised by the lock); a parse always
    // starts afresh, with no earlier tree.
    TSParser* parser = nullptr;
    TSQueryCursor* cursor = nullptr;
    std::vector<std::optional<SyntaxCategory>> categories; // by capture id
    std::optional<QueryPredicates> predicates;

    ~Grammar() {
        if (cursor) ts_query_cursor_delete(cursor);
        if (parser) ts_parser_delete(parser);
        if (query) ts_query_delete(query);
    }
};

TreeSitterHighlighter::TreeSitterHighlighter() = default;
TreeSitterHighlighter::~TreeSitterHighlighter() = default;

std::optional<std::string_view> TreeSitterHighlighter::grammarName(std::u16string_view language) {
    // Every known word is ASCII; ICU's case mapping is needed only for others.
    std::u16string word(language);
    bool ascii = true;
    for (char16_t& c : word) {
        if (c >= 0x80) ascii = false;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    if (!ascii) word = toLowerFull(language);
    for (const LanguageWord& w : languageWords)
        if (w.word == word) return w.grammar;
    return std::nullopt;
}

const TreeSitterHighlighter::Grammar* TreeSitterHighlighter::grammar(std::string_view name) {
    if (auto it = grammars_.find(std::string(name)); it != grammars_.end()) return it->second.get();
    std::unique_ptr<Grammar> g;
    const auto& linked = Grammars::linked();
    auto entry = std::find_if(linked.begin(), linked.end(), [&](const Grammars::Entry& e) { return e.name == name; });
    const auto& queries = HighlightQueries::source();
    auto text = queries.find(std::string(name));
    if (entry != linked.end() && text != queries.end()) {
        g = std::make_unique<Grammar>();
        g->language = entry->language();
        std::uint32_t errorOffset = 0;
        TSQueryError error = TSQueryErrorNone;
        g->query = ts_query_new(g->language, text->second.data(), static_cast<std::uint32_t>(text->second.size()),
                                &errorOffset, &error);
        if (g->query) {
            g->parser = ts_parser_new();
            g->cursor = ts_query_cursor_new();
            if (!g->parser || !g->cursor || !ts_parser_set_language(g->parser, g->language)) g.reset();
        }
        if (!g || !g->query) {
            g.reset();
        } else {
            const std::uint32_t captures = ts_query_capture_count(g->query);
            for (std::uint32_t i = 0; i < captures; ++i) {
                std::uint32_t length = 0;
                const char* captureName = ts_query_capture_name_for_id(g->query, i, &length);
                g->categories.push_back(syntaxCategoryFromCapture(std::string_view(captureName, length)));
            }
            g->predicates.emplace(g->query);
        }
    }
    const Grammar* result = g.get();
    grammars_.emplace(std::string(name), std::move(g));
    return result;
}

std::vector<CodeHighlight> TreeSitterHighlighter::highlights(std::u16string_view language, std::u16string_view code) {
    const auto name = grammarName(language);
    if (!name) return {};
    std::lock_guard guard(lock_);

    std::u16string key = utf8ToUtf16(*name);
    key += u'\0';
    key += code;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    const Grammar* g = grammar(*name);
    if (!g) return {};
    if (code.size() > std::numeric_limits<std::uint32_t>::max() / 2) return {};

    constexpr TSInputEncoding encoding =
        std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;
    ts_parser_reset(g->parser);
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string_encoding(g->parser, nullptr, reinterpret_cast<const char*>(code.data()),
                                        static_cast<std::uint32_t>(code.size() * 2), encoding),
        &ts_tree_delete);
    if (!tree) return {};
    ++parses_;

    ts_query_cursor_exec(g->cursor, g->query, ts_tree_root_node(tree.get()));
    std::vector<CodeHighlight> found;
    std::unordered_set<std::uint64_t> seen;
    TSQueryMatch match;
    while (ts_query_cursor_next_match(g->cursor, &match)) {
        if (!g->predicates->holds(match, code)) continue;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const TSQueryCapture& c = match.captures[i];
            const auto category = g->categories[c.index];
            if (!category) continue;
            const std::uint32_t start = ts_node_start_byte(c.node) / 2, end = ts_node_end_byte(c.node) / 2;
            // The first entry for a range wins.
            if (seen.insert(std::uint64_t(start) << 32 | end).second)
                found.push_back({{std::int64_t(start), std::int64_t(end)}, *category});
        }
    }
    std::reverse(found.begin(), found.end());

    const std::size_t bytes = entryBytes(key, found);
    if (cache_.size() > maxCachedEntries || cachedBytes_ + bytes > cacheByteBudget) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    if (bytes <= cacheByteBudget) {
        cachedBytes_ += bytes;
        cache_.emplace(std::move(key), found);
    }
    return found;
}

TreeSitterHighlighter::Statistics TreeSitterHighlighter::statistics() const {
    std::lock_guard guard(lock_);
    return {parses_, grammars_.size(), cache_.size(), cachedBytes_};
}

} // namespace quivane
