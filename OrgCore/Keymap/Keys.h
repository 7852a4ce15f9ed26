#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quivane {

// A set of modifier flags; union is bitwise or, the empty set is 0.
struct KeyModifiers {
    std::int64_t rawValue = 0;

    static const KeyModifiers control; // "C"
    static const KeyModifiers meta;    // "M"
    static const KeyModifiers shift;   // "S"
    static const KeyModifiers command; // "s" (Super on Linux)

    constexpr bool contains(KeyModifiers m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr KeyModifiers operator|(KeyModifiers m) const { return KeyModifiers{rawValue | m.rawValue}; }
    constexpr KeyModifiers without(KeyModifiers m) const { return KeyModifiers{rawValue & ~m.rawValue}; }
    constexpr bool operator==(const KeyModifiers&) const = default;
};

inline constexpr KeyModifiers KeyModifiers::control{1};
inline constexpr KeyModifiers KeyModifiers::meta{2};
inline constexpr KeyModifiers KeyModifiers::shift{4};
inline constexpr KeyModifiers KeyModifiers::command{8};

// One key press with its modifiers. Built only through the normalising
// constructor, so a key event and the text form of the same press always give
// equal chords.
struct KeyChord {
    using Modifiers = KeyModifiers;

    std::u16string key;
    Modifiers modifiers;

    // Normalises: alias spellings become their canonical names, "<backtab>"
    // becomes shift+"TAB", and shift on a single lower-case letter folds into
    // the upper-case letter when that is still a single character.
    KeyChord(std::u16string_view key, Modifiers modifiers = {});

    // The chord a text form such as "C-M-x" spells, or nothing.
    static std::optional<KeyChord> parse(std::u16string_view text);

    // Modifier prefixes in the order "C-", "M-", "S-", "s-", then the key.
    std::u16string description() const;

    // Multi-character names accepted without angle brackets.
    static const std::unordered_set<std::u16string>& named();
    // Alternative spellings and their canonical names.
    static const std::unordered_map<std::u16string, std::u16string>& aliases();

    bool operator==(const KeyChord&) const = default;
};

// Whole sequences: chords separated by spaces.
namespace KeySequence {
// Nothing when the text holds no chord or any chord is invalid.
std::optional<std::vector<KeyChord>> parse(std::u16string_view text);
// Descriptions joined by single spaces; "" for no chords.
std::u16string format(const std::vector<KeyChord>& chords);
} // namespace KeySequence

} // namespace quivane

template <> struct std::hash<quivane::KeyChord> {
    size_t operator()(const quivane::KeyChord& c) const noexcept {
        return std::hash<std::u16string>{}(c.key) * 31u + static_cast<size_t>(c.modifiers.rawValue);
    }
};
