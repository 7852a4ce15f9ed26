/*
 * Resolves theme faces and system colours to concrete RGBA values. The builders pair a
 * per-appearance function with a fallback SystemColor, and nothing is decided until fixed() runs:
 * it asks the function, then the standard table, then scales alpha. A palette-following fallback
 * yields nothing there, which leaves the choice to the caller.
 */
#include "OrgPresentation/Theme/ThemeColors.h"

#include <string>

namespace quivane {

std::optional<RGBA> FaceColor::fixed(bool dark) const {
    // Colours made by system() hold an empty function, and calling one would throw, so it is
    // tested first.
    std::optional<RGBA> c = value ? value(dark) : std::nullopt;
    if (!c) c = ThemeColors::standardColor(fallback, dark);
    if (c) c->alpha *= opacity;
    return c;
}

namespace ThemeColors {

namespace {

RGBA hex(const char16_t* text) {
    // The result is dereferenced unchecked, so the text must be a literal that fromHex accepts.
    return *RGBA::fromHex(text);
}

} // namespace

std::optional<FaceColor> color(const ThemeSpec& theme, std::u16string_view face) {
    const std::optional<RGBA> light = theme.color(face, false);
    const std::optional<RGBA> dark = theme.color(face, true);
    if (!light && !dark) return std::nullopt;
    // Both colours are captured by copy, so the FaceColor outlives the theme it came from. If only
    // the light table has the face, the dark call returns nothing and fixed() moves on to the
    // system colour.
    return FaceColor{[light, dark](bool isDark) { return isDark ? dark : light; }, systemColor(face)};
}

FaceColor keywordColor(const ThemeSpec& theme, std::u16string_view keyword, bool done) {
    if (auto it = theme.todo.find(keyword); it != theme.todo.end()) {
        const RGBA own = it->second;
        return FaceColor{[own](bool) { return std::optional<RGBA>(own); }, SystemColor::label};
    }
    // Reached only without an entry for the keyword exactly as written; the lookup does not fold
    // case.
    if (std::optional<FaceColor> face = color(theme, done ? u"done" : u"todo")) return *face;
    return system(done ? SystemColor::green : SystemColor::red);
}

FaceColor dynamic(SystemColor fallback, std::function<std::optional<RGBA>(bool dark)> value) {
    return FaceColor{std::move(value), fallback};
}

FaceColor system(SystemColor color, double opacity) {
    return FaceColor{{}, color, opacity};
}

SystemColor systemColor(std::u16string_view face) {
    if (face == u"sidebar-background" || face == u"modeline-background") return SystemColor::windowBackground;
    if (face == u"agenda-background" || face == u"background") return SystemColor::textBackground;
    if (face == u"sidebar-header" || face == u"modeline-foreground" || face == u"agenda-time" ||
        face == u"agenda-category" || face == u"tags")
        return SystemColor::secondaryLabel;
    if (face == u"accent") return SystemColor::accent;
    return SystemColor::label;
}

std::optional<RGBA> standardColor(SystemColor color, bool dark) {
    switch (color) {
    case SystemColor::clear:
        return RGBA{0, 0, 0, 0};
    case SystemColor::green:
        return hex(dark ? u"#30d158" : u"#28a745");
    case SystemColor::red:
        return hex(dark ? u"#ff453a" : u"#d70015");
    case SystemColor::orange:
        return hex(dark ? u"#ff9f0a" : u"#c93400");
    case SystemColor::purple:
        return hex(dark ? u"#bf5af2" : u"#8944ab");
    case SystemColor::blue:
        return hex(dark ? u"#0a84ff" : u"#0066cc");
    case SystemColor::yellow:
        return hex(dark ? u"#ffd60a" : u"#c69c00");
    // The palette-following colours end here, since their values belong to the desktop and not to
    // this table.
    default:
        return std::nullopt;
    }
}

} // namespace ThemeColors
} // namespace quivane
