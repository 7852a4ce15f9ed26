#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Support/Unicode.h"

#include <optional>

namespace quivane::OpenPGP {

namespace {

constexpr std::u16string_view beginLine = u"-----BEGIN PGP MESSAGE-----";
constexpr std::u16string_view endLine = u"-----END PGP MESSAGE-----";
constexpr std::u16string_view beginMarker = u"-----BEGIN PGP MESSAGE";
constexpr std::u16string_view endMarker = u"-----END";

bool isNewline(char16_t c) {
    return c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Blanks are tabs and space separators, all of them in the BMP.
bool isBlank(char16_t c) { return (c < 0xD800 || c > 0xDFFF) && isBlankScalar(c); }

std::u16string_view trimmed(std::u16string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

// Every newline character ends a line, and CR LF ends one line: read as two
// breaks, the empty line between them would end the armour headers at once
// and turn "Version: ..." lines into damaged Base64.
std::vector<std::u16string_view> trimmedLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            lines.push_back(trimmed(text.substr(start, i - start)));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    lines.push_back(trimmed(text.substr(start)));
    return lines;
}

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

} // namespace

std::uint32_t crc24(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xB704CE;
    for (const std::uint8_t b : bytes) {
        crc ^= std::uint32_t(b) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::u16string armor(std::span<const std::uint8_t> message) {
    const std::string body = base64Encode(message);
    const std::uint32_t crc = crc24(message);
    const std::uint8_t crcBytes[3] = {static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
                                      static_cast<std::uint8_t>(crc)};
    std::u16string out;
    out.reserve(body.size() + body.size() / 64 + 80);
    out += beginLine;
    out += u"\n\n";
    for (size_t i = 0; i < body.size(); i += 64) {
        if (i > 0) out += u'\n';
        out += ascii(std::string_view(body).substr(i, 64));
    }
    out += u"\n=";
    out += ascii(base64Encode(crcBytes));
    out += u'\n';
    out += endLine;
    out += u'\n';
    return out;
}

Bytes dearmor(std::u16string_view text) {
    const auto lines = trimmedLines(text);
    size_t begin = 0;
    while (begin < lines.size() && !lines[begin].starts_with(beginMarker)) ++begin;
    if (begin == lines.size()) throw Failure("Not a PGP message");

    // Header lines ("Version: ...", "Comment: ...") end at the first empty
    // line; without such a line, or when one of them is no header, the body
    // starts right after BEGIN.
    size_t body = begin + 1;
    for (size_t i = begin + 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            bool allHeaders = true;
            for (size_t k = begin + 1; k < i; ++k) {
                if (lines[k].find(u':') == std::u16string_view::npos) allHeaders = false;
            }
            if (allHeaders) body = i + 1;
            break;
        }
    }

    std::u16string base64;
    std::optional<std::u16string_view> checksum;
    for (size_t i = body; i < lines.size(); ++i) {
        const auto line = lines[i];
        if (line.starts_with(endMarker)) break;
        if (line.starts_with(u"=")) {
            checksum = line.substr(1);
            continue;
        }
        base64 += line;
    }

    auto message = base64DecodeStrict(base64);
    if (!message) throw Failure("The PGP message is damaged");
    if (checksum) {
        const auto crcBytes = base64DecodeStrict(*checksum);
        if (crcBytes && crcBytes->size() == 3) {
            const std::uint32_t expected =
                (std::uint32_t((*crcBytes)[0]) << 16) | (std::uint32_t((*crcBytes)[1]) << 8) | (*crcBytes)[2];
            if (expected != crc24(*message)) throw Failure("The PGP message's checksum is wrong");
        }
    }
    return std::move(*message);
}

} // namespace quivane::OpenPGP
