#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quivane {

// The fixed vocabulary of Org entities ("\alpha", "\rarr", "\nbsp", ...) and
// the forms each name takes on screen, in LaTeX and in plain text. Keys are
// bare names: no backslash, no trailing "{}", compared case-sensitively.
//
// Each table is built on its first read (thread-safe, once) and is immutable
// afterwards, so it may be read from any thread without locking.
namespace OrgEntities {

struct LatexForm {
    std::u16string code;
    // True when the code is math-mode code that must stand inside a formula.
    bool math = false;
    bool operator==(const LatexForm&) const = default;
};

struct TextForms {
    std::u16string ascii;  // pure 7-bit ASCII
    std::u16string latin1; // within ISO 8859-1 where possible
    std::u16string utf8;   // the Unicode form, equal to the display text
    bool operator==(const TextForms&) const = default;
};

// Lets the tables be searched with a view, without building a key string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const noexcept {
        return std::hash<std::u16string_view>{}(name);
    }
};

template <typename Value> using Table = std::unordered_map<std::u16string, Value, NameHash, std::equal_to<>>;

// Name to the Unicode text shown for it. Its keys are the known entity names.
const Table<std::u16string>& display();
// Name to LaTeX code and math flag.
const Table<LatexForm>& latex();
// Name to the plain-text forms; every display name except "setminus".
const Table<TextForms>& text();

// Single lookups; nothing when the name is not an entity of that table.
std::optional<std::u16string_view> displayFor(std::u16string_view name);
std::optional<LatexForm> latexFor(std::u16string_view name);
std::optional<TextForms> textFor(std::u16string_view name);

} // namespace OrgEntities
} // namespace quivane
