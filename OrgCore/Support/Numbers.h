#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Checked steps for numbers that come from text. An overflow throws what
// `error()` returns, so each caller reports it in its own words; the result
// is never a wrapped value.
template <typename MakeError>
std::int64_t checkedAdd(std::int64_t a, std::int64_t b, MakeError&& error) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw error();
    return r;
}
template <typename MakeError>
std::int64_t checkedSub(std::int64_t a, std::int64_t b, MakeError&& error) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw error();
    return r;
}
template <typename MakeError>
std::int64_t checkedMul(std::int64_t a, std::int64_t b, MakeError&& error) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw error();
    return r;
}

// Division rounding toward negative infinity, and the remainder that goes
// with it: what calendar arithmetic needs for days and times before an epoch.
// `b` is not zero; floorMod expects it positive.
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}
inline std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Decimal text of a value, zero-padded to `width` characters with the sign
// counted: printf's "%0*lld", whatever the process locale.
inline std::u16string decimalText(std::int64_t value, std::size_t width = 0) {
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t used = digits.size() + (negative ? 1 : 0);
    if (used < width) digits.insert(0, width - used, u'0');
    return negative ? u"-" + digits : digits;
}

} // namespace quivane
