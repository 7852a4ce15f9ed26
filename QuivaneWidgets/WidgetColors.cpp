#include "QuivaneWidgets/WidgetColors.h"

#include <charconv>
#include <cstdint>

namespace quivane::WidgetColors {

std::optional<RGBA> parse(std::u16string_view text) {
    if (text.empty() || text[0] != u'#') return std::nullopt;
    const std::u16string_view digits = text.substr(1);
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    char ascii[8];
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char16_t c = digits[i];
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return std::nullopt;
        ascii[i] = static_cast<char>(c);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + digits.size(), value, 16);
    if (error != std::errc() || end != ascii + digits.size()) return std::nullopt;
    if (digits.size() == 6) value = (value << 8) | 0xFF;
    const auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return RGBA{byte(24), byte(16), byte(8), byte(0)};
}

std::optional<RGBA> pick(const AgendaSnapshot::Hex& pair, ColorScheme scheme) {
    return parse(scheme == ColorScheme::dark ? pair.dark : pair.light);
}

std::optional<RGBA> color(const std::map<std::u16string, AgendaSnapshot::Hex>& colors,
                          std::u16string_view face, ColorScheme scheme) {
    const auto it = colors.find(std::u16string(face));
    if (it == colors.end()) return std::nullopt;
    return pick(it->second, scheme);
}

RGBA rowColor(const std::optional<AgendaSnapshot::Hex>& pair, ColorScheme scheme, RGBA fallback) {
    if (!pair) return fallback;
    return pick(*pair, scheme).value_or(system(System::primary, scheme));
}

RGBA system(System color, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const auto hex = [](std::u16string_view text) { return *parse(text); };
    switch (color) {
    case System::windowBackground:
        return hex(dark ? u"#1e1e20" : u"#f4f4f6");
    case System::primary:
        return hex(dark ? u"#f2f2f4" : u"#1d1d1f");
    case System::secondary:
        return hex(dark ? u"#98989d" : u"#6e6e73");
    case System::accent:
        return hex(dark ? u"#0a84ff" : u"#007aff");
    case System::red:
        return hex(dark ? u"#ff453a" : u"#ff3b30");
    case System::orange:
        return hex(dark ? u"#ff9f0a" : u"#ff9500");
    case System::yellow:
        return hex(dark ? u"#ffd60a" : u"#ffcc00");
    case System::green:
        return hex(dark ? u"#30d158" : u"#34c759");
    case System::blue:
        return hex(dark ? u"#0a84ff" : u"#007aff");
    case System::white:
        return hex(u"#ffffff");
    }
    return hex(u"#000000");
}

RGBA withOpacity(RGBA color, double opacity) {
    color.alpha *= opacity;
    return color;
}

} // namespace quivane::WidgetColors
