#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quivane {

// Pictures drawn with a line (Fragments.h); held by pointer so that this
// header and the attribute store need no image types.
struct InlineImageBox;
struct LatexBox;

// A colour that follows the appearance: one packed 0xRRGGBBAA value for light
// and one for dark. An unset colour means "the view's own colour for this".
struct ColorRef {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;
    bool set = false;

    static ColorRef rgba(std::uint32_t light, std::uint32_t dark) { return {light, dark, true}; }
    static ColorRef same(std::uint32_t value) { return {value, value, true}; }
    static ColorRef clear() { return {0, 0, true}; }
    std::uint32_t resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }
    bool operator==(const ColorRef&) const = default;
};

// Which face a run is drawn in; the view resolves it against the theme's fonts.
enum class FontRole : std::uint8_t { body, fixedPitch, systemMono };

// The display attributes of a stretch of text. Never part of the text or of
// its undo history; interned by AttributeStore so that runs hold small ids.
struct TextAttributes {
    FontRole font = FontRole::body;
    float pixelSize = 0; // logical pixels; 0: the role's own size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeThrough = false;
    // Present in the text but taking no room and no ink (hidden markup).
    bool collapsed = false;
    ColorRef foreground;
    ColorRef background;
    float baselineOffset = 0; // logical pixels, positive raises
    // Drawn over this unit in place of the entity that ends here.
    std::u16string entityDisplay;
    // Marked by the spell checker.
    bool misspelled = false;
    // Extra room after this unit, in logical pixels.
    float kern = 0;
    // The picture of an image line, on the line's first unit.
    std::shared_ptr<const InlineImageBox> image;
    // A typeset formula, on the first unit of its source.
    std::shared_ptr<const LatexBox> latex;

    bool operator==(const TextAttributes&) const = default;
};

// The indentation and spacing of a paragraph, in columns of the fixed-pitch
// font and logical pixels; interned like the character attributes.
struct ParagraphStyle {
    std::int32_t firstLine = 0;
    std::int32_t wrapped = 0;
    float lineSpacing = 0;
    // Room after the paragraph's last line, and the least height of each line.
    float paragraphSpacing = 0;
    float minimumLineHeight = 0;

    bool operator==(const ParagraphStyle&) const = default;
};

struct TextAttributesHash {
    std::size_t operator()(const TextAttributes& a) const noexcept;
};

} // namespace quivane
