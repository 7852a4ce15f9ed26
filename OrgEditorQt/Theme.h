#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>

#include "OrgEditorQt/AttributeStore.h"
#include "OrgEditorQt/TextAttributes.h"
#include "OrgPresentation/Styles/StyleRole.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// The editor's view of a theme specification: its two fonts (the fixed-pitch
// `font` and the `body` font of prose) and the attributes that style roles
// add to the text.
class Theme {
public:
    // From the built-in default theme.
    Theme();
    explicit Theme(ThemeSpec spec);

    const ThemeSpec& spec() const { return spec_; }
    const QFont& font() const { return font_; }
    const QFont& body() const { return body_; }
    // The gutter's numbers: the system's fixed-pitch font two pixels under
    // the editor font, never under 8.
    QFont lineNumberFont() const;
    double lineSpacing() const { return spec_.lineSpacing < 0 ? 0 : spec_.lineSpacing; }
    // A separate body font: the fixed-pitch roles switch face.
    bool separateBody() const { return separateBody_; }

    // A slot's colour for both appearances: each appearance's table, then the
    // default theme's, then the other appearance's; nothing when either stays missing.
    std::optional<ColorRef> color(std::u16string_view slot) const;

    // What every restyled range starts from: the body font in the theme's foreground.
    TextAttributes base() const;
    // Text that is present but takes no room and no ink.
    static TextAttributes hidden();
    // Adds the attributes of one role to a range; `text` is the document text
    // (a TODO keyword's colour depends on its words).
    void apply(const StyleRole& role, AttributeStore& store, const LineIndex& lines, std::u16string_view text,
               TextRange range) const;
    // The same from the range's own units and the text's length, for a
    // caller that holds only the lines around the range.
    void apply(const StyleRole& role, AttributeStore& store, const LineIndex& lines, std::int64_t length,
               std::u16string_view units, TextRange range) const;

    // The width of "0" in the fixed-pitch font: one column.
    double columnWidth() const;
    ParagraphStyle paragraphStyle(int firstLine, int wrapped) const;
    // The width of the text column in logical pixels, 0 for the whole width.
    double textColumnWidth() const { return spec_.textWidth > 0 ? spec_.textWidth * columnWidth() : 0; }

    static QColor toQColor(std::uint32_t rgba);
    static std::uint32_t pack(const RGBA& color);

private:
    // A slot's colour straight from the tables, by name.
    std::optional<ColorRef> resolve(std::u16string_view slot) const;
    // The ink a role draws in, before TODO keywords' own colours.
    const std::optional<ColorRef>& ink(const StyleRole& role) const;

    ThemeSpec spec_;
    QFont font_;
    QFont body_;
    bool separateBody_ = false;
    // Every slot resolved once, in the order of ThemeSpec::slots(): a restyle
    // asks for colours run by run, and the theme never changes under it.
    std::vector<std::optional<ColorRef>> slotColors_;
    // The same by role: the index is the kind, the heading level or the category.
    std::array<std::optional<ColorRef>, static_cast<std::size_t>(StyleRole::Kind::syntax) + 1> kindInk_;
    std::array<std::optional<ColorRef>, 8> headingInk_;
    std::array<std::optional<ColorRef>, allSyntaxCategories.size()> syntaxInk_;
    std::array<std::optional<ColorRef>, 5> todoClassInk_;
    std::optional<ColorRef> inlineBackground_;
};

} // namespace quivane
