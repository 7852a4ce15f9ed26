#pragma once

// The value a finished run's output is read into, apart from the reading and
// writing of results, so that the readers of each language's output need not
// see the writer of #+RESULTS that calls them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quivane::Babel {

// A result: one text, rows of cells (a nullopt row is a rule), or nothing.
struct Value {
    enum class Kind { scalar, table, empty };
    Kind kind = Kind::empty;
    std::u16string text;
    std::vector<std::optional<std::vector<std::u16string>>> rows;

    static Value scalar(std::u16string t) { return {Kind::scalar, std::move(t), {}}; }
    static Value table(std::vector<std::optional<std::vector<std::u16string>>> r) {
        return {Kind::table, {}, std::move(r)};
    }
    static Value empty() { return {}; }
    bool operator==(const Value&) const = default;
};

// Whether the :results words ask for the output as one text rather than
// read into a table.
bool resultCondScalar(const std::vector<std::u16string>& words);

} // namespace quivane::Babel
