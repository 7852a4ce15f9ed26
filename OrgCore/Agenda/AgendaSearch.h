#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// A parsed tag, property and TODO match such as "+work-home|LEVEL<3/TODO|NEXT".
// Parsing never fails: what cannot be read is dropped from the first
// unreadable character on. Matching is a pure function of the heading facts.
// Those facts come from an agenda source for the agenda's matches and from
// the document model for sparse trees (SparseTree::matchHeadings); the match
// itself never reads a tree.
class TagsMatcher {
public:
    struct Term;
    struct Value {
        enum class Kind { regex, string, time, number };
        Kind kind = Kind::string;
        std::u16string text; // regex, string and time operands
        double number = 0;
        bool operator==(const Value&) const = default;
    };
    struct Term {
        enum class Kind { tag, tagRegex, property, negation };
        Kind kind = Kind::tag;
        std::u16string name; // tag name, tag pattern or property name (upper case)
        std::u16string op;
        Value value;
        bool needsValue = false;
        std::shared_ptr<const Term> inner; // of a negation
        bool operator==(const Term& other) const;
    };
    struct TodoTerm {
        bool regex = false;
        std::u16string keyword;
        bool negated = false;
        bool operator==(const TodoTerm&) const = default;
    };

    // The facts of one heading that a match reads.
    struct Heading {
        std::int64_t level = 0;
        std::u16string title;
        std::optional<std::u16string> priority;
        std::vector<std::u16string> localTags;
        std::map<std::u16string, std::u16string> matchProperties; // upper-case keys
        std::map<std::u16string, std::u16string> planning;        // SCHEDULED, DEADLINE, CLOSED
        std::optional<std::u16string> firstActive;
        std::optional<std::u16string> firstInactive;
        std::optional<std::u16string> todo;
        bool isDone = false;
        std::vector<std::pair<std::u16string, bool>> tags; // every tag, with its inherited flag
        std::u16string category;
    };
    struct Source {
        std::u16string path;
        std::u16string defaultPriority;
    };

    std::optional<std::vector<std::vector<Term>>> tags;
    std::optional<std::vector<std::vector<TodoTerm>>> todo;
    bool todoOnly = false;

    explicit TagsMatcher(std::u16string_view match, bool todoOnly = false);

    bool matches(const Heading& heading, const Source& source, Instant now, const CalendarContext& calendar) const;

    // The first date of a text in seconds since 1970 (local time of the
    // calendar), 0 when it holds none.
    static double seconds(std::u16string_view text, Instant now, const CalendarContext& calendar);
    // The moment an operand such as "<today>", "<-2w>" or "<2024-01-01>" stands for.
    static double matcherTime(std::u16string_view text, Instant now, const CalendarContext& calendar);
    // Alternatives separated by "|", an empty first and last piece dropped.
    static std::vector<std::u16string> split(std::u16string_view text);
    // The leading number of a text, 0 when there is none.
    static double number(std::u16string_view text);
    static bool compare(std::u16string_view op, const std::u16string& a, const std::u16string& b);
    static bool compare(std::u16string_view op, double a, double b);
};

} // namespace quivane
