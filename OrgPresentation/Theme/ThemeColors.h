#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "OrgPresentation/Theme/RGBA.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// The colours a view falls back to where the theme sets none. The first six
// follow the desktop's palette; the standard colours are one fixed table of
// light and dark pairs (`standardColor`).
enum class SystemColor {
    windowBackground,
    textBackground,
    label,
    secondaryLabel,
    tertiaryLabel,
    accent,
    separator,
    clear,
    green,
    red,
    orange,
    purple,
    blue,
    yellow,
};

// A colour that is decided each time it is drawn, light or dark: the value
// asked for that appearance, else the fallback system colour; the result's
// alpha is then multiplied by `opacity`. The value captures only values, so
// the colour may be resolved on any thread.
struct FaceColor {
    std::function<std::optional<RGBA>(bool dark)> value;
    SystemColor fallback = SystemColor::label;
    double opacity = 1;

    FaceColor withOpacity(double factor) const {
        FaceColor copy = *this;
        copy.opacity *= factor;
        return copy;
    }
    // The colour for one appearance, with the fallback left to the caller
    // when the value gives none.
    std::optional<RGBA> fixed(bool dark) const;
};

// The theme's colours as the windows draw them, without any toolkit.
namespace ThemeColors {

// The face's colour, none when neither appearance table has the face. An
// appearance whose table lacks it takes the face's system colour.
std::optional<FaceColor> color(const ThemeSpec& theme, std::u16string_view face);
// The keyword's own entry (the same in both appearances), else the "done" or
// "todo" face, else the standard green or red.
FaceColor keywordColor(const ThemeSpec& theme, std::u16string_view keyword, bool done);
FaceColor dynamic(SystemColor fallback, std::function<std::optional<RGBA>(bool dark)> value);
// The system colour of a face the theme leaves unset in an appearance.
SystemColor systemColor(std::u16string_view face);
// The fixed standard colours; none for the colours that follow the palette.
std::optional<RGBA> standardColor(SystemColor color, bool dark);
FaceColor system(SystemColor color, double opacity = 1);

} // namespace ThemeColors
} // namespace quivane
