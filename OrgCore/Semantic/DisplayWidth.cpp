#include "OrgCore/Semantic/DisplayWidth.h"

#include <unicode/uchar.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {
namespace {

bool isWideScalar(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // East Asian wide and full-width blocks.
    constexpr Range wide[] = {
        {0x1100, 0x115F},   // Hangul Jamo leading consonants
        {0x2E80, 0x303E},   // CJK radicals ... CJK symbols and punctuation
        {0x3041, 0xA4CF},   // Hiragana ... Yi radicals, unified ideographs included
        {0xAC00, 0xD7A3},   // Hangul syllables
        {0xF900, 0xFAFF},   // CJK compatibility ideographs
        {0xFE30, 0xFE4F},   // CJK compatibility forms
        {0xFF00, 0xFF60},   // full-width forms
        {0xFFE0, 0xFFE6},   // full-width signs
        {0x20000, 0x3FFFD}, // supplementary and tertiary ideographic planes
    };
    for (const auto& range : wide)
        if (c >= range.first && c <= range.last) return true;
    return false;
}

bool isControlShownWide(char32_t c) {
    return c <= 0x08 || (c >= 0x0B && c <= 0x1F) || c == 0x7F;
}

} // namespace

std::int64_t displayWidthOf(std::u16string_view character) {
    if (character.empty()) return 0;
    std::size_t units = 0;
    const char32_t first = scalarAt(character, 0, &units);
    if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI_PRESENTATION)) return 2;
    if (isControlShownWide(first)) return units == character.size() ? 2 : 1;
    return isWideScalar(first) ? 2 : 1;
}

std::int64_t displayWidth(std::u16string_view text) {
    // Printable ASCII is one cell per unit; most texts measured are that.
    bool printableAscii = true;
    for (char16_t c : text) {
        if (c < 0x20 || c > 0x7E) {
            printableAscii = false;
            break;
        }
    }
    if (printableAscii) return static_cast<std::int64_t>(text.size());

    std::int64_t width = 0;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        width += displayWidthOf(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        return true;
    });
    return width;
}

} // namespace quivane
