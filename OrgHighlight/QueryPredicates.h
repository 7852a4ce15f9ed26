#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "OrgCore/Support/Regex.h"

namespace quivane {

// The text predicates of a highlight query, which the tree-sitter runtime
// leaves to its caller: "#match?", "#eq?" and "#any-of?", each also negated
// with "not-" after the "#". Every other predicate or directive ("#is-not?
// local" among them) imposes no condition. A "#match?" pattern goes through
// the shared regex cache and is searched with its time limit; one that does
// not compile, or a search that runs out of time, counts as no match.
// Matchers are kept between calls, so one value serves one thread at a time.
class QueryPredicates {
public:
    explicit QueryPredicates(const TSQuery* query);

    // Whether the match's pattern's predicates hold over `code`, the text the
    // tree was parsed from (UTF-16). A predicate holds when it holds for every
    // node of its capture in the match.
    bool holds(const TSQueryMatch& match, std::u16string_view code) const;

private:
    struct Predicate {
        enum class Kind { match, eq, anyOf };
        Kind kind = Kind::eq;
        bool negated = false;
        std::uint32_t capture = 0;
        std::optional<std::uint32_t> otherCapture; // eq? against another capture
        std::vector<std::u16string> strings;       // eq? string, any-of? list, match? pattern
        std::optional<Regex> regex;
        // Made on first use and reset for each text; `input` aliases the text.
        mutable std::unique_ptr<icu::RegexMatcher> matcher;
        mutable icu::UnicodeString input;
    };
    static std::optional<Predicate> read(const TSQuery* query, const TSQueryPredicateStep* steps, std::uint32_t count);
    static bool search(const Predicate& p, std::u16string_view text);
    static bool holdsFor(const Predicate& p, std::u16string_view text, std::u16string_view other, bool haveOther);
    static bool holds(const Predicate& p, const TSQueryMatch& match, std::u16string_view code);

    std::vector<std::vector<Predicate>> byPattern_;
};

} // namespace quivane
