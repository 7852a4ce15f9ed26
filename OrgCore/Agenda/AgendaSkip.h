#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivane {

struct AgendaSource;

// Skip conditions of agenda views, as the argument list of
// org-agenda-skip-entry-if / org-agenda-skip-subtree-if.
struct AgendaSkip {
    struct Keywords {
        enum class Kind { list, open, done, any };
        Kind kind = Kind::list;
        std::vector<std::u16string> list;
        friend bool operator==(const Keywords&, const Keywords&) = default;
    };
    struct Condition {
        enum class Kind { regexp, notRegexp, todo, notTodo, scheduled, notScheduled, deadline, notDeadline, timestamp, notTimestamp };
        Kind kind = Kind::scheduled;
        std::u16string pattern; // regexp, notRegexp
        Keywords keywords;      // todo, notTodo
        friend bool operator==(const Condition&, const Condition&) = default;
    };
    struct Failure {
        std::u16string message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    bool subtree = false;
    std::vector<Condition> conditions;

    friend bool operator==(const AgendaSkip&, const AgendaSkip&) = default;

    static std::variant<AgendaSkip, Failure> parse(std::u16string_view text, bool subtree);
    // The conditions written back as an argument list (subtree not written).
    std::u16string lisp() const;
    // Where skipping ends when a condition holds for heading `heading`.
    std::optional<std::int64_t> skipEnd(const AgendaSource& source, std::int64_t heading, bool caseFold) const;
    // The pattern finding a heading with one of the keywords; none for an
    // empty keyword list.
    static std::optional<std::u16string> todoRegex(const AgendaSource& source, const Keywords& keywords);
};

// Carries skip decisions from heading to heading within one source.
struct Skipper {
    const AgendaSkip* skip = nullptr;
    const AgendaSource* source = nullptr;
    bool caseFold = false;
    std::int64_t until = 0;

    // Whether the entry at `position` of heading `heading` is skipped.
    bool skips(std::int64_t position, std::int64_t heading);
};

} // namespace quivane
