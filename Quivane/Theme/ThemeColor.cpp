#include "Quivane/Theme/ThemeColor.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QWidget>

namespace quivane {

std::optional<ThemeColor> ThemeColor::color(const ThemeSpec& theme, std::u16string_view face) {
    if (std::optional<FaceColor> c = ThemeColors::color(theme, face)) return ThemeColor(std::move(*c));
    return std::nullopt;
}

ThemeColor ThemeColor::keywordColor(const ThemeSpec& theme, std::u16string_view keyword, bool done) {
    return ThemeColor(ThemeColors::keywordColor(theme, keyword, done));
}

ThemeColor ThemeColor::face(const ThemeSpec& theme, std::u16string_view face, SystemColor fallback) {
    if (std::optional<ThemeColor> c = color(theme, face)) return *c;
    return system(fallback);
}

QColor ThemeColor::toQColor(const RGBA& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

bool ThemeColor::isDark(const QPalette& palette) {
    if (const char* forced = std::getenv("QUIVANE_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0) return true;
        if (std::strcmp(forced, "light") == 0) return false;
    }
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor ThemeColor::systemColor(SystemColor color, const QPalette& palette) {
    const auto faded = [&](double alpha) {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(float(c.alphaF() * alpha));
        return c;
    };
    switch (color) {
    case SystemColor::windowBackground:
        return palette.color(QPalette::Window);
    case SystemColor::textBackground:
        return palette.color(QPalette::Base);
    case SystemColor::label:
        return palette.color(QPalette::WindowText);
    case SystemColor::secondaryLabel:
        return faded(0.55);
    case SystemColor::tertiaryLabel:
        return faded(0.30);
    case SystemColor::accent:
        return palette.color(QPalette::Highlight);
    case SystemColor::separator:
        return faded(0.10);
    default:
        break;
    }
    return toQColor(*ThemeColors::standardColor(color, isDark(palette)));
}

QColor ThemeColor::resolve(const QPalette& palette) const {
    const bool dark = isDark(palette);
    QColor out;
    if (std::optional<RGBA> own = face_.value ? face_.value(dark) : std::nullopt) {
        out = toQColor(*own);
    } else {
        out = systemColor(face_.fallback, palette);
    }
    if (face_.opacity != 1) out.setAlphaF(float(out.alphaF() * face_.opacity));
    return out;
}

ThemeHost::ThemeHost(QWidget* window) : QObject(window), window_(window) {
    tint();
}

void ThemeHost::setTheme(ThemeSpec theme) {
    if (theme == theme_) return;
    theme_ = std::move(theme);
    tint();
    Q_EMIT themeChanged();
}

const ThemeSpec& ThemeHost::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* host = w->findChild<ThemeHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host->theme();
    }
    return ThemeSpec::defaults();
}

void ThemeHost::tint() {
    // Only the window's own highlight changes; the palette it inherits for
    // the rest keeps following the application's light or dark palette. A
    // theme without an accent gives the window the system's again.
    QPalette own;
    if (std::optional<ThemeColor> accent = ThemeColor::color(theme_, u"accent")) {
        own.setColor(QPalette::Highlight, accent->resolve(QApplication::palette(window_)));
    }
    window_->setPalette(own);
}

} // namespace quivane
