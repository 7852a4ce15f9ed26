/*
 * Runs tree-sitter queries over small JSON arrays and checks which matches QueryPredicates lets
 * through. The helper kept() compiles a query, parses the code as UTF-16, walks the matches with a
 * cursor and returns the first captured text of each accepted match as UTF-8. Tree-sitter stores
 * the predicates of a query but leaves applying them to its caller, so without the call to holds()
 * every structural match would come back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "OrgCore/Support/Utf.h"
#include "OrgHighlight/Grammars.h"
#include "OrgHighlight/QueryPredicates.h"

using namespace quivane;

namespace {

// Null when no linked grammar has this name; kept() turns that into a test failure.
const TSLanguage* json() {
    for (const auto& e : Grammars::linked())
        if (e.name == "json") return e.language();
    return nullptr;
}

// The texts of the first capture of every match whose predicates hold.
std::vector<std::string> kept(const std::string& querySource, std::u16string_view code) {
    const TSLanguage* language = json();
    if (!language) {
        ADD_FAILURE() << "the JSON grammar is not linked";
        return {};
    }
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    // Declared before the tree, the cursor and the predicates, so it is destroyed after all of
    // them.
    std::unique_ptr<TSQuery, decltype(&ts_query_delete)> query(
        ts_query_new(language, querySource.data(), static_cast<std::uint32_t>(querySource.size()), &offset, &error),
        &ts_query_delete);
    if (!query) {
        ADD_FAILURE() << "query does not compile: " << querySource;
        return {};
    }
    std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(), &ts_parser_delete);
    ts_parser_set_language(parser.get(), language);
    // The length is in bytes, two for each UTF-16 unit, and node positions come back in bytes as
    // well.
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string_encoding(parser.get(), nullptr, reinterpret_cast<const char*>(code.data()),
                                        static_cast<std::uint32_t>(code.size() * 2), TSInputEncodingUTF16LE),
        &ts_tree_delete);
    std::unique_ptr<TSQueryCursor, decltype(&ts_query_cursor_delete)> cursor(ts_query_cursor_new(),
                                                                             &ts_query_cursor_delete);
    ts_query_cursor_exec(cursor.get(), query.get(), ts_tree_root_node(tree.get()));
    const QueryPredicates predicates(query.get());
    std::vector<std::string> out;
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
        // A match may capture nothing, so the count is checked before captures[0] is read.
        if (!predicates.holds(match, code) || match.capture_count == 0) continue;
        const TSNode node = match.captures[0].node;
        // Halving turns bytes into units: the a in ["a"] lies at bytes 4 to 6, which is substr(2,
        // 1).
        out.push_back(utf16ToUtf8(code.substr(ts_node_start_byte(node) / 2,
                                              (ts_node_end_byte(node) - ts_node_start_byte(node)) / 2)));
    }
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(QueryPredicates, TextConditionsAndTheirNegations) {
    // The emoji takes two UTF-16 units, so the last string is three units long; a slip between
    // units and characters would cut it.
    const std::u16string code = u"[\"a\", \"bb\", \"Cc\", \"\U0001F600x\"]";
    struct Case {
        std::string query;
        Texts kept;
    } cases[] = {
        {R"(((string_content) @s (#eq? @s "bb")))", {"bb"}},
        {R"(((string_content) @s (#not-eq? @s "bb")))", {"a", "Cc", "\U0001F600x"}},
        {R"(((string_content) @s (#any-of? @s "a" "Cc" "zz")))", {"a", "Cc"}},
        {R"(((string_content) @s (#not-any-of? @s "a" "Cc")))", {"bb", "\U0001F600x"}},
        // A search, not a whole-text match: anchors are written where needed.
        {R"(((string_content) @s (#match? @s "b")))", {"bb"}},
        {R"(((string_content) @s (#match? @s "^[A-Z]")))", {"Cc"}},
        {R"(((string_content) @s (#match? @s "x$")))", {"\U0001F600x"}},
        {R"(((string_content) @s (#not-match? @s "^[a-z]+$")))", {"Cc", "\U0001F600x"}},
        // Two captures compared with each other.
        {R"(((array (string (string_content) @a) . (string (string_content) @b)) (#eq? @a @b)))", {}},
        // Conditions this highlighter does not know impose none.
        {R"(((string_content) @s (#is-not? local) (#set! priority 1) (#lua-match? @s "^b")))",
         {"a", "bb", "Cc", "\U0001F600x"}},
        // A pattern that does not compile never matches.
        {R"(((string_content) @s (#match? @s "(")))", {}},
        {R"(((string_content) @s (#not-match? @s "(")))", {"a", "bb", "Cc", "\U0001F600x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kept(c.query, code), c.kept) << c.query;

    // The neighbouring pairs are (q, q) and (q, r). The equality keeps the first and its negation
    // the second; both report "q" because only @a, the first capture, is returned.
    const std::u16string twins = u"[\"q\", \"q\", \"r\"]";
    EXPECT_EQ(kept(R"(((array (string (string_content) @a) . (string (string_content) @b)) (#eq? @a @b)))", twins),
              (Texts{"q"}));
    EXPECT_EQ(kept(R"(((array (string (string_content) @a) . (string (string_content) @b)) (#not-eq? @a @b)))", twins),
              (Texts{"q"})); // the pair "q", "r"
}
