#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "OrgCore/Support/LineError.h"

namespace quivane {

// The one reader of configuration text: a small, strict subset of TOML
// (tables, arrays of tables, key/value lines with string, boolean or integer
// values). Names are never interpreted; callers decide which tables and keys
// they know and report their own problems against the tables' line numbers.
namespace TOML {

struct Value {
    std::variant<std::u16string, bool, std::int64_t> payload;

    Value(std::u16string s) : payload(std::move(s)) {}
    Value(const char16_t* s) : payload(std::u16string(s)) {}
    Value(bool b) : payload(b) {}
    Value(std::int64_t i) : payload(i) {}

    // Each is empty when the value is of another kind.
    std::optional<std::u16string> string() const;
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;

    bool operator==(const Value&) const = default;
};

struct Table {
    std::u16string name;         // as written between the brackets, trimmed; "" for the root table
    bool isArrayElement = false; // written with double brackets
    std::unordered_map<std::u16string, Value> values;
    std::int64_t line = 0;            // line of the header, 1-based; 0 for the root table
    std::vector<std::u16string> keys; // in written order

    bool operator==(const Table&) const = default;
};

// The first error in a text. what() is "line N: message".
class ParseError : public LineError {
  public:
    using LineError::LineError;
};

// The tables in written order, the root table first (always present). Throws
// ParseError at the first error; there is never a partial result.
std::vector<Table> parse(std::u16string_view text);

// A basic string that parse reads back as `value`: in double quotes, with
// backslashes and double quotes escaped, line feeds and tabs as \n and \t,
// and every other control character as \uXXXX.
std::u16string quoted(std::u16string_view value);

// Whether a key may be written bare: letters and numbers of any script (a
// combining mark continuing one), "_" and "-".
bool isBareKey(std::u16string_view key);

} // namespace TOML
} // namespace quivane
