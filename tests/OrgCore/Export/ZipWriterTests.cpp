/*
 * Checks the archives ZipWriter builds, from single header fields up to whole files read by other
 * programs. Small archives are compared with bytes or offsets worked out by hand, while the
 * different ways of adding an entry are compared with each other by filling two writers alike. The
 * checksum is held against known values and a plain bitwise version. The helpers at the top turn
 * hex into bytes and read little-endian fields back out of an archive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "OrgCore/Export/ZipWriter.h"

using namespace quivane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes two digits per byte, so "504b" gives 0x50, 0x4B. Writing the bound as i + 1 keeps an empty
// string from underflowing and leaves out an odd last digit.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The top byte is widened to unsigned first, since a value of 0x80 or more shifted by 24 would
// reach the sign bit of an int.
std::uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t le16(const Bytes& b, size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace

TEST(ZipWriter, ByteExactArchives) {
    // An archive without entries is just the 22-byte end record.
    EXPECT_EQ(ZipWriter().data(), fromHex("504b0506" "0000" "0000" "0000" "0000" "00000000" "00000000" "0000"));

    ZipWriter zip;
    // The name takes 8 bytes and the data 39 (0x27), so the central directory starts at 30 + 8 +
    // 39 = 77 (0x4D) and is 46 + 8 = 54 (0x36) long. The date 0x0021 is 1 January 1980.
    zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.text"));
    // Every field written out by hand from the format's description.
    EXPECT_EQ(zip.data(),
              fromHex("504b0304" "1400" "0000" "0000" "0000" "2100" "5ec6320c" "27000000" "27000000" "0800" "0000"
                      "6d696d6574797065"
                      "6170706c69636174696f6e2f766e642e6f617369732e6f70656e646f63756d656e742e74657874"
                      "504b0102" "1400" "1400" "0000" "0000" "0000" "2100" "5ec6320c" "27000000" "27000000"
                      "0800" "0000" "0000" "0000" "0000" "00000000" "00000000" "6d696d6574797065"
                      "504b0506" "0000" "0000" "0100" "0100" "36000000" "4d000000" "0000"));
}

TEST(ZipWriter, Crc32) {
    // With no input, the initial all-ones value and the final inversion cancel out to 0.
    EXPECT_EQ(ZipWriter::crc32(Bytes{}), 0u);
    EXPECT_EQ(ZipWriter::crc32(bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(ZipWriter::crc32(bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

// Long spans take a faster way than short ones: every length and start must
// give the checksum a bit at a time gives.
TEST(ZipWriter, Crc32OfEveryLengthAndStart) {
    const auto reference = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out is 1.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    Bytes data(1 << 20);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : data) {
        // The fixed seed makes each run use the same data. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        b = std::uint8_t(state >> 24);
    }
    // Four neighbouring starts vary the alignment, and lengths from 0 to 300 cover short spans
    // with every remainder.
    for (std::size_t start = 0; start < 4; ++start)
        for (std::size_t n = 0; n <= 300; ++n)
            ASSERT_EQ(ZipWriter::crc32({data.data() + start, n}), reference(data.data() + start, n))
                << start << " " << n;
    // These spans start at byte 1, so the longest may be only the buffer's size less one.
    for (const std::size_t n : {std::size_t(4096), std::size_t(65536 + 77), data.size() - 1})
        EXPECT_EQ(ZipWriter::crc32({data.data() + 1, n}), reference(data.data() + 1, n)) << n;
}

TEST(ZipWriter, EntriesOffsetsAndNames) {
    ZipWriter zip;
    zip.add("empty", Bytes{});
    zip.add(u"caf\u00e9/\u00fc.xml", std::u16string_view(u"<x/>"));
    // A repeated name is kept as a separate entry; it does not replace the first.
    zip.add("empty", std::string_view("again"));
    const auto& e = zip.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].crc, 0u);
    EXPECT_EQ(e[0].size, 0u);
    EXPECT_EQ(e[0].offset, 0u);
    EXPECT_EQ(e[1].offset, 30u + 5);                 // right after the empty entry's header and name
    EXPECT_EQ(e[1].name, "caf\xC3\xA9/\xC3\xBC.xml"); // bytes, not characters
    EXPECT_EQ(e[2].offset, 35u + 30 + 12 + 4);

    const Bytes archive = zip.data();
    // The three local parts take 35 + 46 + 40 = 121 bytes, which is also where the central
    // directory must start. The second name counts as 12 because its two accented letters take two
    // bytes each.
    const std::uint32_t localSize = 35 + 30 + 12 + 4 + 30 + 5 + 5;
    EXPECT_EQ(le32(archive, 30 + 5), 0x04034B50u);
    EXPECT_EQ(le16(archive, e[1].offset + 6), 0u); // no UTF-8 flag
    EXPECT_EQ(le16(archive, e[1].offset + 26), 12u);
    // The end record has no comment, so it is exactly the last 22 bytes.
    const size_t end = archive.size() - 22;
    EXPECT_EQ(le32(archive, end), 0x06054B50u);
    EXPECT_EQ(le16(archive, end + 8), 3u);
    EXPECT_EQ(le16(archive, end + 10), 3u);
    EXPECT_EQ(le32(archive, end + 12), 46u * 3 + 5 + 12 + 5);
    EXPECT_EQ(le32(archive, end + 16), localSize);
    // Both "empty" entries in the central directory, in order.
    EXPECT_EQ(le32(archive, localSize + 42), 0u);
    // The third directory record follows two fixed parts of 46 bytes and names of 5 and 12, and
    // its offset field lies 42 bytes in. The value there must be 81.
    EXPECT_EQ(le32(archive, localSize + 46 * 2 + 5 + 12 + 42), e[2].offset);
}

TEST(ZipWriter, IsAValueAndDataCanBeTakenAnyTime) {
    ZipWriter zip;
    zip.add("a", std::string_view("1"));
    // Taking the data must not close the writer: the same bytes come out again, and entries can
    // still be added.
    const Bytes first = zip.data();
    EXPECT_EQ(zip.data(), first);
    ZipWriter copy = zip;
    zip.add("b", std::string_view("2"));
    EXPECT_EQ(copy.data(), first);
    const Bytes second = zip.data();
    EXPECT_GT(second.size(), first.size());
    EXPECT_EQ(le16(second, second.size() - 22 + 8), 2u);
    // The first 32 bytes are the local header, name and data of "a" (30 + 1 + 1). A later entry
    // must not disturb them, though the directory behind them moves.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 32, second.begin()));
}

// An entry handed over is taken into the archive instead of copied when it
// is the larger; either way the archive's bytes are the same.
TEST(ZipWriter, EntriesHandedOverGiveTheSameArchive) {
    // The sizes put a large entry before, after and between small ones, so that both ways of
    // taking an entry are met in either order.
    const std::vector<std::vector<std::size_t>> cases{
        {0}, {5}, {5, 3000}, {3000, 5}, {39, 3000, 10, 9000}, {4, 4, 4}};
    for (const auto& sizes : cases) {
        ZipWriter copied, handed;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Bytes data(sizes[i]);
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<std::uint8_t>(k * 7 + i);
            const auto name = "entry" + std::to_string(i);
            // The copying call comes first, because the data may no longer be used once it has
            // been moved.
            copied.add(name, data);
            handed.add(name, std::move(data));
        }
        EXPECT_EQ(handed.entries(), copied.entries()) << sizes.size();
        // The entries are compared before this line, since taking the data from an rvalue may
        // empty the writer.
        EXPECT_EQ(std::move(handed).data(), copied.data()) << sizes.size();
    }
    // A refused entry leaves the archive as it was.
    ZipWriter zip;
    zip.add("a", std::string_view("1"));
    const auto before = zip.data();
    // A name's length is stored in 16 bits, so 70000 bytes cannot be recorded.
    EXPECT_THROW(zip.add(std::string(70000, 'n'), Bytes(100)), ZipWriter::LimitError);
    EXPECT_EQ(zip.data(), before);
}

// An entry given in pieces is the entry of the pieces joined, its checksum
// carried across them (and across the stretches a long piece is copied in);
// an archive written into a given buffer drops what the buffer held.
TEST(ZipWriter, EntriesInPiecesGiveTheSameArchive) {
    // Adding k / 251 breaks the 256-byte period that k * 13 alone would have, so stretches copied
    // to the wrong place do not match by chance.
    std::string all(9'000'000, '\0');
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = static_cast<char>(k * 13 + k / 251);
    // The last two are large enough to be copied and summed side by side.
    const std::vector<std::vector<std::size_t>> cases{
        {}, {0}, {0, 0}, {1, 0, 1}, {15, 17, 64, 3}, {262'143, 2, 262'145}, {600'000}, {0, 333'333, 0},
        {3'000'000, 0, 2'999'999, 3'000'001}, {1, 8'999'999}};
    for (const auto& sizes : cases) {
        std::vector<std::string_view> pieces;
        std::size_t at = 0;
        for (const std::size_t n : sizes) {
            pieces.push_back(std::string_view(all).substr(at, n));
            at += n;
        }
        // The second writer starts on a buffer of 300 filler bytes, none of which may show up in
        // its archive.
        ZipWriter joined, inPieces(Bytes(300, 0xEE));
        joined.add("first", std::string_view("1"));
        inPieces.add("first", std::string_view("1"));
        joined.add("whole", std::string_view(all).substr(0, at));
        inPieces.add("whole", std::span<const std::string_view>(pieces));
        EXPECT_EQ(inPieces.entries(), joined.entries()) << at;
        EXPECT_EQ(inPieces.data(), joined.data()) << at;
        // Carries on from the entry's checksum over the rest of the text, which must give the
        // checksum of the whole. For the pieces 15, 17, 64 and 3 it resumes at byte 99; when the
        // pieces cover everything, the rest is empty and the checksum stays as it is.
        EXPECT_EQ(ZipWriter::crc32(bytes(std::string_view(all).substr(at)), inPieces.entries().back().crc),
                  ZipWriter::crc32(bytes(all)))
            << at;
    }
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
    ZipWriter zip;
    EXPECT_THROW(zip.add(std::string(65536, 'n'), Bytes{}), ZipWriter::LimitError);
    // 65535 is the longest name accepted, one byte less than the name refused above.
    zip.add(std::string(65535, 'n'), Bytes{});
    EXPECT_EQ(zip.entries().size(), 1u);
    // Counting starts at 1 because the long-named entry is already in, so the loop ends with
    // exactly 65535 entries, the most a 16-bit count can hold.
    for (int i = 1; i < 65535; ++i) zip.add("f", Bytes{});
    EXPECT_THROW(zip.add("f", Bytes{}), ZipWriter::LimitError);
    const Bytes archive = zip.data();
    EXPECT_EQ(le16(archive, archive.size() - 22 + 8), 65535u);
}

TEST(ZipWriter, OtherToolsReadTheArchive) {
    if (std::system("command -v unzip >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unzip or python3 is not installed";
    }
    ZipWriter zip;
    zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.text"));
    zip.add("META-INF/manifest.xml", std::u16string_view(u"<manifest \u00e9/>"));
    zip.add("Pictures/empty.png", Bytes{});
    // 70000 bytes need more than 16 bits of the size field.
    Bytes blob(70000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 31 + 7);
    zip.add("blob.bin", blob);
    const Bytes archive = zip.data();

    // Must be a writable array, as mkdtemp replaces the X characters in place and the result is
    // then used as the folder's path.
    char pattern[] = "/tmp/quivane-zip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string file = (dir / "test.zip").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // unzip opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), archive.size());

    EXPECT_EQ(std::system(("unzip -tq '" + file + "' >/dev/null 2>&1").c_str()), 0);
    // A failed assert ends Python with a non-zero status, which the check below sees. The doubled
    // backslash leaves the escape for Python to decode.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "assert z.namelist() == ['mimetype', 'META-INF/manifest.xml', 'Pictures/empty.png', 'blob.bin']\n"
        "assert z.read('mimetype') == b'application/vnd.oasis.opendocument.text'\n"
        "assert z.read('META-INF/manifest.xml').decode() == '<manifest \\u00e9/>'\n"
        "assert len(z.read('blob.bin')) == 70000\n"
        "assert all(i.compress_type == zipfile.ZIP_STORED and i.date_time == (1980, 1, 1, 0, 0, 0) for i in z.infolist())\n";
    std::ofstream(dir / "check.py") << script;
    EXPECT_EQ(std::system(("python3 '" + (dir / "check.py").string() + "' '" + file + "'").c_str()), 0);
    // Reached even when a check above fails, because EXPECT does not leave the test.
    std::filesystem::remove_all(dir);
}
