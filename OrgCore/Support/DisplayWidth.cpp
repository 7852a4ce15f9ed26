/*
 * Measures text in grid cells by splitting it into graphemes and letting the first scalar of each
 * decide, so a combining mark after a letter adds nothing.
 */
#include "OrgCore/Support/DisplayWidth.h"

#include <unicode/uchar.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

bool isWideScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isWidthControl(char32_t c) { return c <= 0x08 || (c >= 0x0B && c <= 0x1F) || c == 0x7F; }

} // namespace

std::int64_t displayWidthOf(std::u16string_view character) {
    if (character.empty()) return 0;
    size_t units = 0;
    const char32_t first = scalarAt(character, 0, &units);
    // Needed beside the ranges in isWideScalar, which miss many emoji: U+1F600 lies below 0x20000
    // and gets its 2 here.
    if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI_PRESENTATION)) return 2;
    // A control that leads a longer cluster counts 1: CR LF is one grapheme of two units, while a
    // lone CR counts 2.
    if (isWidthControl(first)) return units == character.size() ? 2 : 1;
    if (isWideScalar(first)) return 2;
    return 1;
}

std::int64_t displayWidth(std::u16string_view text) {
    std::int64_t width = 0;
    forEachGrapheme(text, [&](std::int64_t start, std::int64_t end) {
        width += displayWidthOf(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        return true;
    });
    return width;
}

} // namespace quivane
