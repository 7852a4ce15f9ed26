#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The bytes of an Org file and the text decoded from them. An unchanged text
// is written back byte for byte. The bytes of a valid file are the mark (when
// there was one) followed by the UTF-8 of the text, so only those of a file
// that is not valid UTF-8 are kept as read; the others are made again from
// the text when asked for, and compared without being made.
struct SourceText {
    bool hasBOM = false;      // the bytes begin with EF BB BF
    bool isValidUTF8 = true;  // the bytes after the mark are valid UTF-8
    std::u16string text;      // the decoded text, without the mark

    SourceText() = default;
    explicit SourceText(std::vector<std::uint8_t> bytes);
    // From a string's UTF-8 form, as if those bytes had been read; a leading
    // U+FEFF becomes the mark.
    explicit SourceText(std::u16string_view string);
    // The source of bytes just written as the encoding of `text` (after the
    // mark when `hasBOM`), without decoding them again. `text` must not
    // begin with U+FEFF, which a fresh read would take for the mark.
    static SourceText written(std::u16string text, bool hasBOM);
    // The form of `byteSize` bytes written as valid UTF-8 (after the mark
    // when `hasBOM`), without their text: for a holder that keeps the text
    // itself.
    static SourceText written(std::size_t byteSize, bool hasBOM);
    // A copy without the text.
    SourceText withoutText() const;

    // The bytes as read.
    std::vector<std::uint8_t> bytes() const;
    std::size_t byteSize() const { return byteSize_; }
    // Whether `other` holds exactly the bytes as read.
    bool hasBytes(const std::vector<std::uint8_t>& other) const;

    // A source that is not valid UTF-8 is never re-encoded from a changed text.
    bool isEditable() const { return isValidUTF8; }

    // The bytes to write for a text: the original bytes when the text is
    // unchanged (compared code unit by code unit, so that a normalisation-only
    // edit still counts as a change), else the mark if there was one followed
    // by the UTF-8 of the text. Callers check isEditable() before encoding a
    // changed text.
    std::vector<std::uint8_t> encode(std::u16string_view newText) const;

    static constexpr std::uint8_t bom[3] = {0xEF, 0xBB, 0xBF};

  private:
    // The bytes of a file that is not valid UTF-8; empty otherwise.
    std::vector<std::uint8_t> invalidBytes_;
    std::size_t byteSize_ = 0;
};

} // namespace quivane
