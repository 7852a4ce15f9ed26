#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quivane {

// Reads a whole text as a decimal integer: an optional "+" or "-", then one or
// more ASCII digits and nothing else. Overflow or any other character gives
// nothing. Never depends on the process locale.
template <typename Char>
std::optional<std::int64_t> parseInt64(std::basic_string_view<Char> text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const auto c = text[i];
        if (c < Char('0') || c > Char('9')) return std::nullopt;
        const int digit = static_cast<int>(c - Char('0'));
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, digit, &value)) return std::nullopt; // accumulate negatively
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

inline std::optional<std::int64_t> parseInt64(std::u16string_view text) {
    return parseInt64<char16_t>(text);
}
inline std::optional<std::int64_t> parseInt64(std::string_view text) { return parseInt64<char>(text); }

// Digits only, no sign: the form dates, counts and cookies use.
inline std::optional<std::int64_t> parseDigits(std::u16string_view text) {
    if (text.empty() || text[0] == u'+' || text[0] == u'-') return std::nullopt;
    return parseInt64(text);
}

} // namespace quivane
