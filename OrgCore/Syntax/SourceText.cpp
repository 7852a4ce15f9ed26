#include "OrgCore/Syntax/SourceText.h"

#include "OrgCore/Support/Utf.h"

namespace quivane {

SourceText::SourceText(std::vector<std::uint8_t> bytes) : originalBytes(std::move(bytes)) {
    hasBOM = originalBytes.size() >= 3 && originalBytes[0] == bom[0] && originalBytes[1] == bom[1] &&
             originalBytes[2] == bom[2];
    const std::size_t skip = hasBOM ? 3 : 0;
    const std::string_view body(reinterpret_cast<const char*>(originalBytes.data()) + skip,
                                originalBytes.size() - skip);
    isValidUTF8 = isValidUtf8(body);
    text = utf8ToUtf16(body);
}

namespace {

std::vector<std::uint8_t> utf8Bytes(std::u16string_view s) {
    const std::string u8 = utf16ToUtf8(s);
    return std::vector<std::uint8_t>(u8.begin(), u8.end());
}

} // namespace

SourceText::SourceText(std::u16string_view string) : SourceText(utf8Bytes(string)) {}

std::vector<std::uint8_t> SourceText::encode(std::u16string_view newText) const {
    if (newText == text) return originalBytes;
    std::vector<std::uint8_t> out;
    if (hasBOM) out.assign(std::begin(bom), std::end(bom));
    const std::string u8 = utf16ToUtf8(newText);
    out.insert(out.end(), u8.begin(), u8.end());
    return out;
}

} // namespace quivane
