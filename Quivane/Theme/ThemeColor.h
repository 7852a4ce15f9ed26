#pragma once

#include <optional>
#include <string_view>

#include <QColor>
#include <QObject>
#include <QPalette>

#include "OrgPresentation/Theme/ThemeColors.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

class QWidget;

namespace quivane {

// A theme colour as a widget paints it: resolved against the palette of the
// moment it is drawn, so a switch between light and dark changes it without
// anything being built again.
class ThemeColor {
  public:
    ThemeColor() = default;
    explicit ThemeColor(FaceColor face) : face_(std::move(face)) {}

    static std::optional<ThemeColor> color(const ThemeSpec& theme, std::u16string_view face);
    static ThemeColor keywordColor(const ThemeSpec& theme, std::u16string_view keyword, bool done);
    static ThemeColor system(SystemColor color, double opacity = 1) {
        return ThemeColor(ThemeColors::system(color, opacity));
    }
    // The face's colour, else the given system colour.
    static ThemeColor face(const ThemeSpec& theme, std::u16string_view face, SystemColor fallback);

    ThemeColor withOpacity(double factor) const { return ThemeColor(face_.withOpacity(factor)); }
    QColor resolve(const QPalette& palette) const;

    // Dark when the palette's window colour has a lightness below 128;
    // QUIVANE_APPEARANCE ("light" or "dark") decides instead when set.
    static bool isDark(const QPalette& palette);
    static QColor systemColor(SystemColor color, const QPalette& palette);
    static QColor toQColor(const RGBA& rgba);

  private:
    FaceColor face_ = ThemeColors::system(SystemColor::label);
};

// The theme of one window: found by walking up from a widget, the built-in
// default where none is set. Views repaint on `themeChanged`, which is told
// only when the theme really changes.
class ThemeHost : public QObject {
    Q_OBJECT
  public:
    explicit ThemeHost(QWidget* window);
    const ThemeSpec& theme() const { return theme_; }
    // Tints the window with the theme's "accent" when it has one.
    void setTheme(ThemeSpec theme);
    static const ThemeSpec& of(const QWidget* widget);

  Q_SIGNALS:
    void themeChanged();

  private:
    void tint();

    QWidget* window_;
    ThemeSpec theme_ = ThemeSpec::defaults();
};

} // namespace quivane
