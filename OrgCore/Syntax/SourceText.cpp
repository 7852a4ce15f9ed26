#include "OrgCore/Syntax/SourceText.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane {

namespace {

bool startsWithMark(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == SourceText::bom[0] && bytes[1] == SourceText::bom[1] &&
           bytes[2] == SourceText::bom[2];
}

// The length of the UTF-8 form of a text (a lone surrogate counts as U+FFFD).
std::size_t utf8Length(std::u16string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

// From this size on, bytes are checked and decoded in pieces side by side:
// alone, a file of hundreds of megabytes took half a second of its opening.
constexpr std::size_t piecesFrom = std::size_t{32} << 20;
constexpr std::size_t pieceBytes = std::size_t{4} << 20;

bool isContinuation(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

// Decodes a large body in pieces on the process's workers. Each piece
// begins at a byte that is not a continuation byte, where a sequence of
// well-formed UTF-8 begins, so the pieces are checked and decoded alone.
// False (and `text` untouched) when a piece is not well-formed: such bytes
// are decoded whole, as a small file's are.
bool decodeInPieces(std::string_view body, std::u16string& text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = pieceBytes; at < body.size(); at += pieceBytes) {
        std::size_t start = std::max(at, starts.back() + 1);
        while (start < body.size() && isContinuation(body[start])) ++start;
        if (start < body.size() && start > starts.back()) starts.push_back(start);
    }
    starts.push_back(body.size());
    const std::size_t count = starts.size() - 1;
    const auto piece = [&](std::size_t k) { return body.substr(starts[k], starts[k + 1] - starts[k]); };
    const unsigned threads = threadsForShares(body.size(), pieceBytes, 8);
    std::vector<std::size_t> units(count);
    std::vector<char> valid(count);
    forEachOnThreads(count, threads, [&](std::size_t k) {
        valid[k] = isValidUtf8(piece(k));
        if (valid[k]) units[k] = utf16LengthOfValidUtf8(piece(k));
    });
    if (std::find(valid.begin(), valid.end(), char{0}) != valid.end()) return false;
    std::vector<std::size_t> offsets(count + 1, 0);
    for (std::size_t k = 0; k < count; ++k)
        offsets[k + 1] = offsets[k] + units[k];
    // The text of a huge file is hundreds of megabytes of fresh pages:
    // zeroed by this thread alone they took longer than the decoding.
    LargeBuffers::reserve(text, offsets.back());
    LargeBuffers::populate(text.data(), text.capacity() * sizeof(char16_t), threads);
    text.resize(offsets.back());
    forEachOnThreads(count, threads, [&](std::size_t k) { utf8ToUtf16At(piece(k), text.data() + offsets[k]); });
    return true;
}

} // namespace

SourceText::SourceText(std::vector<std::uint8_t> bytes) {
    hasBOM = startsWithMark(bytes);
    const std::size_t skip = hasBOM ? 3 : 0;
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
    if (body.size() >= piecesFrom && decodeInPieces(body, text)) {
        isValidUTF8 = true;
        byteSize_ = bytes.size();
        return;
    }
    isValidUTF8 = isValidUtf8(body);
    text = utf8ToUtf16(body);
    byteSize_ = bytes.size();
    if (!isValidUTF8) invalidBytes_ = std::move(bytes);
}

namespace {

std::vector<std::uint8_t> utf8Bytes(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    appendUtf8(out, s);
    return out;
}

} // namespace

SourceText::SourceText(std::u16string_view string) : SourceText(utf8Bytes(string)) {}

SourceText SourceText::written(std::u16string text, bool hasBOM) {
    SourceText out;
    out.hasBOM = hasBOM;
    out.isValidUTF8 = true;
    out.byteSize_ = (hasBOM ? 3 : 0) + utf8Length(text);
    out.text = std::move(text);
    return out;
}

SourceText SourceText::written(std::size_t byteSize, bool hasBOM) {
    SourceText out;
    out.hasBOM = hasBOM;
    out.isValidUTF8 = true;
    out.byteSize_ = byteSize;
    return out;
}

SourceText SourceText::withoutText() const {
    SourceText out;
    out.hasBOM = hasBOM;
    out.isValidUTF8 = isValidUTF8;
    out.invalidBytes_ = invalidBytes_;
    out.byteSize_ = byteSize_;
    return out;
}

std::vector<std::uint8_t> SourceText::bytes() const {
    if (!isValidUTF8) return invalidBytes_;
    std::vector<std::uint8_t> out;
    out.reserve(byteSize_);
    if (hasBOM) out.assign(std::begin(bom), std::end(bom));
    appendUtf8(out, text);
    return out;
}

bool SourceText::hasBytes(const std::vector<std::uint8_t>& other) const {
    if (other.size() != byteSize_) return false;
    if (!isValidUTF8) return other == invalidBytes_;
    if (startsWithMark(other) != hasBOM) return false;
    // The text encoded a stretch at a time, never split inside a pair.
    std::size_t at = hasBOM ? 3 : 0;
    constexpr std::size_t stretch = 1 << 16;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t to = std::min(text.size(), from + stretch);
        if (to < text.size() && text[to - 1] >= 0xD800 && text[to - 1] <= 0xDBFF) ++to;
        const std::string u8 = utf16ToUtf8(std::u16string_view(text).substr(from, to - from));
        if (u8.size() > other.size() - at || std::memcmp(u8.data(), other.data() + at, u8.size()) != 0)
            return false;
        at += u8.size();
        from = to;
    }
    return at == other.size();
}

std::vector<std::uint8_t> SourceText::encode(std::u16string_view newText) const {
    if (newText == text) return bytes();
    std::vector<std::uint8_t> out;
    if (hasBOM) out.assign(std::begin(bom), std::end(bom));
    appendUtf8(out, newText);
    return out;
}

} // namespace quivane
