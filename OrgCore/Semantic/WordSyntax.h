#pragma once

#include <cstdint>
#include <span>

namespace quivane {

// Which scalars belong to words, and where a run of word scalars splits into
// two words because the writing system changes. Used for word counts.
namespace TextStats {

// A closed range of scalar values.
struct ScalarRange {
    std::uint32_t lower;
    std::uint32_t upper;
};

// Scalars from `first` up to the next row's first belong to `script`. The
// number only tells writing systems apart; it means nothing else.
struct ScriptRow {
    std::uint32_t first;
    std::uint16_t script;
    bool operator==(const ScriptRow&) const = default;
};

// Well-known script numbers of the table.
namespace Script {
inline constexpr std::uint16_t latin = 0;
inline constexpr std::uint16_t none = 1;
inline constexpr std::uint16_t symbols = 53;
inline constexpr std::uint16_t emoji = 54;
inline constexpr std::uint16_t han = 58;
inline constexpr std::uint16_t cjkSymbols = 60;
inline constexpr std::uint16_t kana = 61;
} // namespace Script

// The 112 ranges of non-word scalars, sorted and disjoint.
std::span<const ScalarRange> nonWord();
bool isNonWordScalar(char32_t scalar);

// The script table, sorted by first scalar; the first row starts at 0. Built
// once, on first use, from the Unicode block list and script property.
std::span<const ScriptRow> scripts();
std::uint16_t script(char32_t scalar);

// Whether a new word begins at `current` although it and `previous` are both
// word scalars: a change of writing system (marks and kanji followed by kana
// excepted), or hiragana followed by katakana.
bool boundary(char32_t previous, char32_t current);

} // namespace TextStats
} // namespace quivane
