#include "OrgEditorQt/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace quivane {

namespace {

QFont defaultFont() {
    QFont f = QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")) ? QFont(QStringLiteral("DejaVu Sans Mono"))
                                                                          : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(11);
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace

Theme::Theme() : font_(defaultFont()), body_(font_) {}

Theme::Theme(QFont font, QFont body, double lineSpacing, ColorLookup colors)
    : font_(std::move(font)), body_(std::move(body)), lineSpacing_(lineSpacing < 0 ? 0 : lineSpacing),
      colors_(std::move(colors)) {}

std::optional<ColorRef> Theme::color(std::u16string_view slot) const {
    if (!colors_) return std::nullopt;
    return colors_(slot);
}

TextAttributes Theme::base() const {
    TextAttributes a;
    if (auto fg = color(u"foreground")) a.foreground = *fg;
    return a;
}

TextAttributes Theme::hidden() {
    TextAttributes a;
    a.font = FontRole::systemMono;
    a.collapsed = true;
    a.foreground = ColorRef::clear();
    return a;
}

double Theme::columnWidth() const { return QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')); }

ParagraphStyle Theme::paragraphStyle(int firstLine, int wrapped) const {
    return ParagraphStyle{firstLine, wrapped, static_cast<float>(lineSpacing_)};
}

QColor Theme::toQColor(std::uint32_t rgba) {
    return QColor(static_cast<int>(rgba >> 24), static_cast<int>((rgba >> 16) & 0xff),
                  static_cast<int>((rgba >> 8) & 0xff), static_cast<int>(rgba & 0xff));
}

} // namespace quivane
