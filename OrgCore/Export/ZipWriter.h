#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// Builds a ZIP archive in memory: every entry stored uncompressed with a
// fixed time stamp (1 January 1980), in the order added; single disk, no
// ZIP64, no extra fields, no comments. A plain value: copies are independent.
class ZipWriter {
public:
    // An entry that would overflow a field of the format; nothing is added.
    class LimitError : public UserError {
    public:
        using UserError::UserError;
    };

    struct Entry {
        std::string name;    // UTF-8 bytes
        std::uint32_t size = 0;
        std::uint32_t crc = 0;
        std::uint32_t offset = 0; // of the local header
        bool operator==(const Entry&) const = default;
    };

    // An entry name, kept as its UTF-8 bytes, unchanged (no normalisation).
    class Name {
    public:
        Name(std::string_view utf8) : bytes_(utf8) {}
        Name(const char* utf8) : bytes_(utf8) {}
        Name(const std::string& utf8) : bytes_(utf8) {}
        Name(std::u16string_view text);
        Name(const char16_t* text) : Name(std::u16string_view(text)) {}
        Name(const std::u16string& text) : Name(std::u16string_view(text)) {}
        const std::string& bytes() const { return bytes_; }

    private:
        std::string bytes_;
    };

    ZipWriter() = default;
    // An archive written into the room `buffer` has, its contents dropped:
    // a caller that knows the archive's size can give it room made for it.
    explicit ZipWriter(std::vector<std::uint8_t> buffer);

    // Room for entries of this many bytes of names and data in all, so that a
    // large entry after small ones is not copied when the archive grows.
    void reserve(std::size_t bytes);

    void add(const Name& name, std::span<const std::uint8_t> data);
    // The same archive; an entry larger than what the archive holds so far
    // is not copied: the archive so far and the entry's header are put in
    // front of its bytes, in its own buffer, which the archive takes over.
    void add(const Name& name, std::vector<std::uint8_t>&& data);
    // The contents' UTF-8 bytes.
    void add(const Name& name, std::u16string_view contents);
    void add(const Name& name, std::string_view utf8Contents);
    // The pieces' bytes one after another, copied once: a large entry
    // written in pieces need not be joined first.
    void add(const Name& name, std::span<const std::string_view> pieces);

    // The finished archive: local part, central directory, end record.
    std::vector<std::uint8_t> data() const&;
    // The same, taking the local part over instead of copying it.
    std::vector<std::uint8_t> data() &&;

    const std::vector<Entry>& entries() const { return entries_; }

    // The checksum of the bytes, carried on from `previous`, the checksum of
    // the bytes before them.
    static std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

private:
    // Refuses with a LimitError an entry of `size` bytes at the archive's
    // end that a field of the format cannot hold.
    void check(const std::string& name, std::uint64_t size) const;
    // The entry for `data` at the archive's end, checked.
    Entry entry(const std::string& name, std::span<const std::uint8_t> data) const;
    static void writeHeader(std::vector<std::uint8_t>& out, const Entry& entry);
    // The central directory and the end record, after `local` bytes of entries.
    void appendDirectory(std::vector<std::uint8_t>& out, std::uint64_t local) const;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> archive_;
    std::uint64_t centralSize_ = 0;
};

} // namespace quivane
