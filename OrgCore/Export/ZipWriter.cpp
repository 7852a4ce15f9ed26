#include "OrgCore/Export/ZipWriter.h"

#include <algorithm>

#include <zlib.h>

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

} // namespace

std::uint32_t ZipWriter::crc32(std::span<const std::uint8_t> bytes) {
    // zlib's checksum takes several bytes a step and is about twice as fast
    // as a table a byte: a package holds megabytes of XML. Its length is
    // 32 bits wide, so a larger span goes in pieces.
    constexpr std::size_t piece = std::size_t(1) << 30;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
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

ZipWriter::Entry ZipWriter::entry(const std::string& name, std::span<const std::uint8_t> data) const {
    // The format's fields are 16 and 32 bits wide; a value that does not fit
    // would be written truncated and make a corrupt archive, so it is refused.
    if (name.size() > maxU16) throw LimitError("The file name is too long for a ZIP archive.");
    if (entries_.size() >= maxU16) throw LimitError("A ZIP archive cannot hold more than 65,535 files.");
    const std::uint64_t end = archive_.size() + std::uint64_t(localHeaderSize) + name.size() + data.size();
    if (data.size() > maxU32 || end > maxU32 || centralSize_ + centralHeaderSize + name.size() > maxU32) {
        throw LimitError("The ZIP archive would be larger than 4 GB.");
    }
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
