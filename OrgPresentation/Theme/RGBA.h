#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// A colour: red, green, blue and alpha, each meant to lie in 0...1. Nothing
// clamps the stored components; two colours are equal when all four are.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // "#rrggbb" or "#rrggbbaa" (hex digits of either case), blanks around it
    // allowed; nothing for any other text. Six digits give alpha exactly 1.
    static std::optional<RGBA> fromHex(std::u16string_view text);
    // Hue in degrees (any finite value), saturation, lightness and alpha in 0...1.
    static RGBA fromHSL(double hue, double saturation, double lightness, double alpha);

    // "#rrggbb" in lower case, with "aa" appended when alpha is below 1.
    std::u16string hex() const;

    bool operator==(const RGBA&) const = default;
};

} // namespace quivane

template <>
struct std::hash<quivane::RGBA> {
    std::size_t operator()(const quivane::RGBA& c) const noexcept {
        std::size_t h = std::hash<double>{}(c.red);
        for (double x : {c.green, c.blue, c.alpha}) h = h * 1000003u ^ std::hash<double>{}(x);
        return h;
    }
};
