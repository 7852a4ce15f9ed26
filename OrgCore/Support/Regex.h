#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/UserError.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quivane {

// A pattern that does not compile, or a match that ran past its limits.
class RegexError : public UserError {
public:
    using UserError::UserError;
};

// ICU regular expressions, compiled once per process and shared. Matchers are
// made per use, so a Regex may be used from any thread.
class Regex {
public:
    enum Flags : std::uint32_t {
        none = 0,
        caseInsensitive = 1u << 0,
        multiline = 1u << 1, // ^ and $ match at line ends
        dotAll = 1u << 2,
    };

    struct Match {
        // [start, end) per group in UTF-16 offsets; a group that did not
        // take part is {-1, -1}. Group 0 is the whole match.
        std::vector<std::pair<std::int64_t, std::int64_t>> groups;

        std::int64_t start(size_t g = 0) const { return g < groups.size() ? groups[g].first : -1; }
        std::int64_t end(size_t g = 0) const { return g < groups.size() ? groups[g].second : -1; }
        bool matched(size_t g) const { return g < groups.size() && groups[g].first >= 0; }
        std::u16string_view group(std::u16string_view text, size_t g = 0) const;
    };

    // Compiles through the shared cache; throws RegexError with ICU's reason
    // when the pattern is malformed. Failures are never cached.
    explicit Regex(std::u16string_view pattern, std::uint32_t flags = none);
    static std::optional<Regex> tryCompile(std::u16string_view pattern, std::uint32_t flags = none);

    // First match at or after `from`; lookbehind sees the text before `from`.
    std::optional<Match> search(std::u16string_view text, std::int64_t from = 0) const;
    // A match that starts exactly at `at` (looking-at), with the text around
    // it visible to lookaround and without anchoring ^ at `at`.
    std::optional<Match> matchAt(std::u16string_view text, std::int64_t at) const;
    // The whole text matches.
    bool matchesWhole(std::u16string_view text) const;
    bool contains(std::u16string_view text) const { return search(text).has_value(); }
    std::vector<Match> findAll(std::u16string_view text) const;
    // Replaces every match; `replacement` uses ICU's "$1" group syntax.
    std::u16string replaceAll(std::u16string_view text, std::u16string_view replacement) const;

    const std::u16string& source() const { return source_; }
    std::uint32_t flags() const { return flags_; }

    // Limits applied to every matcher: ICU's time-limit units (about a
    // millisecond each, 0 for none) and the backtracking stack in bytes.
    static void setDefaultLimits(std::int32_t timeLimit, std::int32_t stackLimitBytes);

    // For code that drives ICU directly: a matcher with the limits applied,
    // over `input`, which must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const;
    // The same over a UText (a text read a chunk at a time); the matcher
    // holds a shallow clone of `input`.
    std::unique_ptr<icu::RegexMatcher> matcher(UText* input) const;

private:
    std::shared_ptr<const icu::RegexPattern> pattern_;
    std::u16string source_;
    std::uint32_t flags_ = none;
};

} // namespace quivane
