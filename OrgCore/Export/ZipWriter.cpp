#include "OrgCore/Export/ZipWriter.h"

#include <algorithm>

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::uint16_t version20 = 20;
constexpr std::uint16_t dosDate1980 = 33; // 1 January 1980; time 00:00:00
constexpr size_t localHeaderSize = 30;
constexpr size_t centralHeaderSize = 46;
constexpr size_t endRecordSize = 22;
constexpr std::uint64_t maxU32 = 0xFFFFFFFFu;
constexpr size_t maxU16 = 0xFFFF;

void u16le(std::vector<std::uint8_t>& out, size_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void u32le(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

#if defined(__x86_64__)
__attribute__((target("sse2"))) inline __m128i load(const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// One lane folded forward over `k`'s distance, the next 16 bytes added.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC register (not inverted) after `length` more bytes, a multiple of
// 16 and at least 64, by carry-less multiplication: four 16-byte lanes are
// folded forward 64 bytes a step, then into one, then reduced to 32 bits
// (Barrett). The constants are powers of x modulo the reflected polynomial,
// as Intel's description of CRC with PCLMULQDQ gives them.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldedCrc(std::uint32_t crc, const std::uint8_t* p,
                                                                 std::size_t length) {
    const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i to32 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, by4, load(p));
        x2 = fold(x2, by4, load(p + 16));
        x3 = fold(x3, by4, load(p + 32));
        x4 = fold(x4, by4, load(p + 48));
    }
    x1 = fold(fold(fold(x1, by1, x2), by1, x3), by1, x4);
    for (; length >= 16; p += 16, length -= 16)
        x1 = fold(x1, by1, load(p));
    // 128 bits to 64, then to 32 (with the 32 zero bits the register implies), then the remainder.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by1, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), to32, 0x00));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    t = _mm_clmulepi64_si128(t, barrett, 0x00);
    return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}
#endif

} // namespace

std::uint32_t ZipWriter::crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // zlib's checksum takes several bytes a step and is about twice as fast
    // as a table a byte: a package holds megabytes of XML. Its length is
    // 32 bits wide, so a larger span goes in pieces.
    constexpr std::size_t piece = std::size_t(1) << 30;
    uLong crc = previous;
    std::size_t at = 0;
#if defined(__x86_64__)
    // Carry-less multiplication, where the processor has it, takes 64 bytes
    // a step, several times faster again: the Word document of a long text
    // is a hundred megabytes. The last bytes short of 16 go to zlib.
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (folds && bytes.size() >= 64) {
        at = bytes.size() & ~std::size_t(15);
        crc = ~foldedCrc(~std::uint32_t(crc), bytes.data(), at);
    }
#endif
    for (; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        crc = ::crc32(crc, bytes.data() + at, uInt(n));
    }
    return std::uint32_t(crc);
}

ZipWriter::Name::Name(std::u16string_view text) : bytes_(utf16ToUtf8(text)) {}

void ZipWriter::add(const Name& name, std::u16string_view contents) { add(name, utf16ToUtf8(contents)); }

void ZipWriter::add(const Name& name, std::string_view utf8Contents) { add(name, bytesOf(utf8Contents)); }

void ZipWriter::reserve(std::size_t bytes) {
    archive_.reserve(archive_.size() + bytes + 64 * localHeaderSize);
}

void ZipWriter::check(const std::string& name, std::uint64_t size) const {
    // The format's fields are 16 and 32 bits wide; a value that does not fit
    // would be written truncated and make a corrupt archive, so it is refused.
    if (name.size() > maxU16) throw LimitError("The file name is too long for a ZIP archive.");
    if (entries_.size() >= maxU16) throw LimitError("A ZIP archive cannot hold more than 65,535 files.");
    const std::uint64_t end = archive_.size() + std::uint64_t(localHeaderSize) + name.size() + size;
    if (size > maxU32 || end > maxU32 || centralSize_ + centralHeaderSize + name.size() > maxU32) {
        throw LimitError("The ZIP archive would be larger than 4 GB.");
    }
}

ZipWriter::Entry ZipWriter::entry(const std::string& name, std::span<const std::uint8_t> data) const {
    check(name, data.size());
    return Entry{name, static_cast<std::uint32_t>(data.size()), crc32(data),
                 static_cast<std::uint32_t>(archive_.size())};
}

void ZipWriter::writeHeader(std::vector<std::uint8_t>& out, const Entry& entry) {
    u32le(out, 0x04034B50);
    u16le(out, version20);
    u16le(out, 0); // flags: no data descriptor, no UTF-8 flag
    u16le(out, 0); // stored
    u16le(out, 0);
    u16le(out, dosDate1980);
    u32le(out, entry.crc);
    u32le(out, entry.size);
    u32le(out, entry.size);
    u16le(out, entry.name.size());
    u16le(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
}

void ZipWriter::add(const Name& entryName, std::span<const std::uint8_t> data) {
    auto e = entry(entryName.bytes(), data);
    // Room for the entry in one step: an entry may be megabytes long.
    const auto needed =
        static_cast<std::size_t>(archive_.size() + localHeaderSize + e.name.size() + data.size());
    if (archive_.capacity() < needed) archive_.reserve(std::max(needed, 2 * archive_.capacity()));
    writeHeader(archive_, e);
    archive_.insert(archive_.end(), data.begin(), data.end());
    centralSize_ += centralHeaderSize + e.name.size();
    entries_.push_back(std::move(e));
}

void ZipWriter::add(const Name& entryName, std::vector<std::uint8_t>&& data) {
    if (data.size() <= archive_.size()) {
        add(entryName, std::span<const std::uint8_t>(data));
        return;
    }
    auto e = entry(entryName.bytes(), data);
    std::vector<std::uint8_t> front;
    front.reserve(archive_.size() + localHeaderSize + e.name.size());
    front.insert(front.end(), archive_.begin(), archive_.end());
    writeHeader(front, e);
    data.insert(data.begin(), front.begin(), front.end());
    archive_ = std::move(data);
    centralSize_ += centralHeaderSize + e.name.size();
    entries_.push_back(std::move(e));
}

ZipWriter::ZipWriter(std::vector<std::uint8_t> buffer) : archive_(std::move(buffer)) {
    archive_.clear();
}

void ZipWriter::add(const Name& entryName, std::span<const std::string_view> pieces) {
    std::uint64_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    check(entryName.bytes(), size);
    Entry e{entryName.bytes(), static_cast<std::uint32_t>(size), 0, static_cast<std::uint32_t>(archive_.size())};
    const auto needed = static_cast<std::size_t>(archive_.size() + localHeaderSize + e.name.size() + size);
    if (archive_.capacity() < needed) archive_.reserve(std::max(needed, 2 * archive_.capacity()));
    writeHeader(archive_, e);
    if (size >= (std::uint64_t(4) << 20) && pieces.size() > 1) {
        // A large entry's pieces are copied and summed side by side, and
        // their checksums joined in order: a long text's Word document is a
        // hundred megabytes in dozens of pieces.
        std::vector<std::size_t> at(pieces.size() + 1, archive_.size());
        for (std::size_t k = 0; k < pieces.size(); ++k)
            at[k + 1] = at[k] + pieces[k].size();
        archive_.resize(at.back());
        std::vector<std::uint32_t> crcs(pieces.size());
        forEachOnThreads(pieces.size(), std::min<std::size_t>(coreCount(), 8), [&](std::size_t k) {
            std::copy(pieces[k].begin(), pieces[k].end(), archive_.begin() + std::ptrdiff_t(at[k]));
            crcs[k] = crc32({archive_.data() + at[k], pieces[k].size()});
        });
        for (std::size_t k = 0; k < pieces.size(); ++k)
            e.crc = std::uint32_t(::crc32_combine(e.crc, crcs[k], z_off_t(pieces[k].size())));
    } else {
        // The checksum is taken of each stretch just copied, while it is
        // still in the cache, and then written into the header.
        constexpr std::size_t stretch = std::size_t(256) << 10;
        for (const std::string_view piece : pieces) {
            for (std::size_t at = 0; at < piece.size(); at += stretch) {
                const std::size_t start = archive_.size(), n = std::min(stretch, piece.size() - at);
                archive_.insert(archive_.end(), piece.begin() + std::ptrdiff_t(at),
                                piece.begin() + std::ptrdiff_t(at + n));
                e.crc = crc32({archive_.data() + start, n}, e.crc);
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        archive_[e.offset + 14 + std::size_t(i)] = static_cast<std::uint8_t>(e.crc >> (8 * i));
    centralSize_ += centralHeaderSize + e.name.size();
    entries_.push_back(std::move(e));
}

std::vector<std::uint8_t> ZipWriter::data() const& {
    std::vector<std::uint8_t> out;
    out.reserve(archive_.size() + centralSize_ + endRecordSize);
    out.insert(out.end(), archive_.begin(), archive_.end());
    appendDirectory(out, archive_.size());
    return out;
}

std::vector<std::uint8_t> ZipWriter::data() && {
    std::vector<std::uint8_t> out = std::move(archive_);
    archive_.clear();
    out.reserve(out.size() + centralSize_ + endRecordSize);
    const auto local = out.size();
    appendDirectory(out, local);
    return out;
}

void ZipWriter::appendDirectory(std::vector<std::uint8_t>& out, std::uint64_t local) const {
    for (const Entry& e : entries_) {
        u32le(out, 0x02014B50);
        u16le(out, version20); // made by: MS-DOS attributes, 2.0
        u16le(out, version20);
        u16le(out, 0);
        u16le(out, 0);
        u16le(out, 0);
        u16le(out, dosDate1980);
        u32le(out, e.crc);
        u32le(out, e.size);
        u32le(out, e.size);
        u16le(out, e.name.size());
        u16le(out, 0); // extra field
        u16le(out, 0); // comment
        u16le(out, 0); // disk
        u16le(out, 0); // internal attributes
        u32le(out, 0); // external attributes
        u32le(out, e.offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    u32le(out, 0x06054B50);
    u16le(out, 0);
    u16le(out, 0);
    u16le(out, entries_.size());
    u16le(out, entries_.size());
    u32le(out, centralSize_);
    u32le(out, local);
    u16le(out, 0);
}

} // namespace quivane
