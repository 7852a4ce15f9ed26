#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The bytes of an Org file and the text decoded from them. The bytes are kept
// exactly as read, so that an unchanged text is written back byte for byte.
struct SourceText {
    std::vector<std::uint8_t> originalBytes;
    bool hasBOM = false;      // the bytes begin with EF BB BF
    bool isValidUTF8 = true;  // the bytes after the mark are valid UTF-8
    std::u16string text;      // the decoded text, without the mark

    SourceText() = default;
    explicit SourceText(std::vector<std::uint8_t> bytes);
    // From a string's UTF-8 form, as if those bytes had been read; a leading
    // U+FEFF becomes the mark.
    explicit SourceText(std::u16string_view string);

    // A source that is not valid UTF-8 is never re-encoded from a changed text.
    bool isEditable() const { return isValidUTF8; }

    // The bytes to write for a text: the original bytes when the text is
    // unchanged (compared code unit by code unit, so that a normalisation-only
    // edit still counts as a change), else the mark if there was one followed
    // by the UTF-8 of the text. Callers check isEditable() before encoding a
    // changed text.
    std::vector<std::uint8_t> encode(std::u16string_view newText) const;

    static constexpr std::uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
};

} // namespace quivane
