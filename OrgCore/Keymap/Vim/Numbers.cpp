/*
 * Adds an amount to a number given as text and writes the sum in the same style. adding picks base
 * 16, 2 or 10 by the prefix, reads the digits with readDigits, sums in unsigned 64 bits and
 * formats with write, keeping the prefix, hex capitals and zero padding. Digits that can't be read
 * count as 0.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "OrgCore/Keymap/Vim/VimBuffer.h"

namespace quivane::Vim {

namespace {

std::optional<std::uint64_t> readDigits(std::u16string_view digits, unsigned base) {
    if (digits.empty() || digits.size() > 64)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char16_t c : digits) {
        unsigned d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'z')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'Z')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        // Dividing first tests v * base + d against the 64-bit limit without forming a product
        // that could wrap.
        if (d >= base || v > (UINT64_MAX - d) / base)
            return std::nullopt;
        v = v * base + d;
    }
    return v;
}

std::u16string write(std::uint64_t v, unsigned base) {
    std::u16string out;
    do {
        unsigned d = static_cast<unsigned>(v % base);
        out.push_back(static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10));
        v /= base;
    } while (v);
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

std::u16string adding(std::int64_t amount, std::u16string_view t) {
    // A negative amount wraps to a large unsigned value, and the modular sum still comes out
    // right: -1 added to 5 gives 4.
    const auto delta = static_cast<std::uint64_t>(amount);
    if (t.size() >= 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X' || t[1] == u'b' || t[1] == u'B')) {
        unsigned base = (t[1] == u'x' || t[1] == u'X') ? 16 : 2;
        auto digits = t.substr(2);
        auto out = write(readDigits(digits, base).value_or(0) + delta, base);
        if (std::any_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'A' && c <= u'F'; }))
            std::transform(out.begin(), out.end(), out.begin(),
                           [](char16_t c) { return c >= u'a' && c <= u'f' ? char16_t(c - 32) : c; });
        if (out.size() < digits.size())
            out.insert(0, digits.size() - out.size(), u'0');
        return std::u16string(t.substr(0, 2)) + out;
    }
    bool negative = !t.empty() && t[0] == u'-';
    auto digits = negative ? t.substr(1) : t;
    auto magnitude = readDigits(digits, 10);
    std::uint64_t value = 0;
    // 2^63 is accepted only after a minus sign, where it is the lowest signed 64-bit value.
    if (magnitude && (*magnitude <= static_cast<std::uint64_t>(INT64_MAX) || (negative && *magnitude == (1ULL << 63))))
        value = negative ? (0 - *magnitude) : *magnitude;
    auto sum = value + delta; // two's-complement wrap-around
    bool resultNegative = static_cast<std::int64_t>(sum) < 0;
    std::uint64_t mag = resultNegative ? (0 - sum) : sum;
    auto out = write(mag, 10);
    // Pads to the old width if the digits began with 0: 007 plus 1 gives 008.
    if (digits.size() > 1 && digits[0] == u'0' && out.size() < digits.size())
        out.insert(0, digits.size() - out.size(), u'0');
    return (resultNegative ? u"-" : u"") + out;
}

} // namespace quivane::Vim
