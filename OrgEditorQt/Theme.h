#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFont>

#include "OrgEditorQt/TextAttributes.h"

namespace quivane {

// The editor's view of a theme: its two fonts, its line spacing and the
// colours of its slots, and the attribute sets built from them.
class Theme {
public:
    using ColorLookup = std::function<std::optional<ColorRef>(std::u16string_view slot)>;

    // DejaVu Sans Mono (or the system's fixed font) at 11 points for both fonts, no colours.
    Theme();
    Theme(QFont font, QFont body, double lineSpacing, ColorLookup colors);

    const QFont& font() const { return font_; }
    const QFont& body() const { return body_; }
    double lineSpacing() const { return lineSpacing_; }
    bool separateBody() const { return !(font_ == body_); }

    // The colour of a slot, or nothing when the theme has none.
    std::optional<ColorRef> color(std::u16string_view slot) const;

    // What every restyled range starts from: the body font in the theme's foreground.
    TextAttributes base() const;
    // Text that is present but takes no room and no ink.
    static TextAttributes hidden();

    // The width of "0" in the fixed-pitch font: one column.
    double columnWidth() const;
    ParagraphStyle paragraphStyle(int firstLine, int wrapped) const;

    static QColor toQColor(std::uint32_t rgba);

private:
    QFont font_;
    QFont body_;
    double lineSpacing_ = 0;
    ColorLookup colors_;
};

} // namespace quivane
