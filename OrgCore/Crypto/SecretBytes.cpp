/*
 * Secret bytes are overwritten through OpenSSL's OPENSSL_cleanse, a call the optimiser does not
 * drop as a dead store. Text conversion runs the same decoder twice, once to measure and once to
 * write, so the buffer has its final size from the start and never reallocates.
 */
#include "OrgCore/Crypto/SecretBytes.h"

#include <openssl/crypto.h>

namespace quivane {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Wiping comes first, because the move replaces the old storage and may free it. The
        // self-check above keeps an object moved onto itself from wiping its live secret.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void wipeBytes(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

namespace {

// Moves `i` past one unit, or two for a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
char32_t scalarAt(std::u16string_view text, size_t& i) {
    const char16_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char16_t low = text[i++];
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        }
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

size_t utf8Length(char32_t s) { return s < 0x80 ? 1 : s < 0x800 ? 2 : s < 0x10000 ? 3 : 4; }

} // namespace

SecretBytes SecretBytes::utf8(std::u16string_view text) {
    size_t length = 0;
    for (size_t i = 0; i < text.size();) length += utf8Length(scalarAt(text, i));
    // Must equal what the second pass writes, as the indexing below has no bounds check.
    SecretBytes out(length);
    size_t o = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t s = scalarAt(text, i);
        switch (utf8Length(s)) {
        case 1:
            out[o++] = static_cast<std::uint8_t>(s);
            break;
        case 2:
            out[o++] = static_cast<std::uint8_t>(0xC0 | (s >> 6));
            out[o++] = static_cast<std::uint8_t>(0x80 | (s & 0x3F));
            break;
        case 3:
            out[o++] = static_cast<std::uint8_t>(0xE0 | (s >> 12));
            out[o++] = static_cast<std::uint8_t>(0x80 | ((s >> 6) & 0x3F));
            out[o++] = static_cast<std::uint8_t>(0x80 | (s & 0x3F));
            break;
        default:
            out[o++] = static_cast<std::uint8_t>(0xF0 | (s >> 18));
            out[o++] = static_cast<std::uint8_t>(0x80 | ((s >> 12) & 0x3F));
            out[o++] = static_cast<std::uint8_t>(0x80 | ((s >> 6) & 0x3F));
            out[o++] = static_cast<std::uint8_t>(0x80 | (s & 0x3F));
            break;
        }
    }
    return out;
}

} // namespace quivane
