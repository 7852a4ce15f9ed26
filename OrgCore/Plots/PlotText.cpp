#include "OrgCore/Plots/PlotText.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "OrgCore/Support/Utf.h"

namespace quivane::TablePlot::detail {

namespace {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

std::optional<double> readDouble(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text) {
        // White space anywhere (strtod would skip it in front) and anything
        // beyond ASCII make the text no number.
        if (c >= 0x80 || c == u' ' || (c >= u'\t' && c <= u'\r')) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    char* end = nullptr;
    const double value = strtod_l(ascii.c_str(), &end, cLocale());
    if (end != ascii.c_str() + ascii.size()) return std::nullopt;
    return value;
}

std::u16string cFormat(const char* format, double value) {
    const locale_t c = cLocale();
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    std::array<char, 512> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, value);
    if (c) uselocale(previous);
    if (n < 0) return u"";
    return utf8ToUtf16(
        std::string_view(buffer.data(), std::min<size_t>(static_cast<size_t>(n), buffer.size() - 1)));
}

std::u16string shortestText(double value) {
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Plain decimals in the everyday range, exponent form beyond it.
    const auto format = magnitude >= 1e-4 && magnitude < 9007199254740992.0 ? std::chars_format::fixed
                                                                            : std::chars_format::scientific;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    if (ec != std::errc()) return u"";
    return utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())));
}

std::optional<std::int64_t> truncated(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

} // namespace quivane::TablePlot::detail
