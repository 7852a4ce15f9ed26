/*
 * Checks the CRC-24 checksum and the ASCII armour in both directions. Written armour is compared
 * with exact text, and round trips join armor and dearmor over many lengths. Reading is tried on
 * loosely formatted blocks, all of which must give the same three octets, and on broken ones,
 * where the failure text tells a missing block, bad Base64 and a wrong checksum apart.
 */
#include <gtest/gtest.h>

#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;
using OpenPGP::Bytes;

namespace {

// Octets 0, 1, 2 and so on; past 255 the cast wraps, so b[256] is 0 again.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

std::string failureOf(std::u16string_view text) {
    try {
        OpenPGP::dearmor(text);
    } catch (const OpenPGP::Failure& f) {
        return f.description();
    }
    return "no failure";
}

} // namespace

TEST(Crc24, CheckValues) {
    const std::string nine = "123456789";
    EXPECT_EQ(OpenPGP::crc24(Bytes(nine.begin(), nine.end())), 0x21CF02u);
    // With no input the result is the starting value; B7 04 CE in Base64 is the "=twTO" line of
    // the empty armour below.
    EXPECT_EQ(OpenPGP::crc24(Bytes{}), 0xB704CEu);
    EXPECT_EQ(OpenPGP::crc24(counting(48)), 0xF8F0CBu);
}

TEST(Armor, WritesExactLines) {
    EXPECT_EQ(OpenPGP::armor(Bytes{}),
              u"-----BEGIN PGP MESSAGE-----\n\n\n=twTO\n-----END PGP MESSAGE-----\n");
    // 48 octets fill one line of 64 Base64 characters exactly. The 49th octet, 0x30, then spills
    // into a second line as "MA==".
    EXPECT_EQ(OpenPGP::armor(counting(48)),
              u"-----BEGIN PGP MESSAGE-----\n\n"
              u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
              u"=+PDL\n-----END PGP MESSAGE-----\n");
    const auto fortyNine = OpenPGP::armor(counting(49));
    EXPECT_NE(fortyNine.find(u"LS4v\nMA==\n=e65P\n-----END PGP MESSAGE-----\n"), std::u16string::npos);
}

TEST(Armor, RoundTripsAnyLength) {
    // The lengths fall on and around multiples of 3, where padding changes, and of 48, where a new
    // line starts.
    for (size_t n : {0, 1, 2, 3, 47, 48, 49, 95, 96, 97, 1000}) {
        const Bytes data = counting(n);
        EXPECT_EQ(OpenPGP::dearmor(OpenPGP::armor(data)), data) << n;
    }
}

TEST(Dearmor, ReadsTheFormsOtherToolsWrite) {
    // "hi!" is aGkh; its CRC-24 is written as the checksum.
    const Bytes hi{'h', 'i', '!'};
    const std::u16string armored = OpenPGP::armor(hi);
    // Skips the newline and takes "=" with its four characters. The three-octet body needs no
    // padding, so the checksum is the one line that begins with "=".
    const std::u16string checksum = armored.substr(armored.find(u"\n=") + 1, 5); // "=xxxx"
    ASSERT_EQ(checksum[0], u'=');
    const std::u16string cases[] = {
        u"-----BEGIN PGP MESSAGE-----\n\naGkh\n" + checksum + u"\n-----END PGP MESSAGE-----\n",
        // Indented and with trailing blanks, as inside an Org entry.
        u"  -----BEGIN PGP MESSAGE-----  \n\t\n  aGkh \n\t" + checksum + u"\t\n  -----END PGP MESSAGE-----\n",
        // CR LF line ends and header lines.
        u"-----BEGIN PGP MESSAGE-----\r\nVersion: X 1\r\nComment: a: b\r\n\r\naGkh\r\n" + checksum +
            u"\r\n-----END PGP MESSAGE-----\r\n",
        // No empty line after BEGIN: nothing is skipped.
        u"-----BEGIN PGP MESSAGE-----\naGkh\n" + checksum + u"\n-----END PGP MESSAGE-----",
        // Text around the block, extra text after the marker, no END line.
        u"* Heading\nsome text\n-----BEGIN PGP MESSAGE----- (more)\n\naGkh\n" + checksum,
        // Body split over lines, no checksum at all.
        u"-----BEGIN PGP MESSAGE-----\n\naG\nkh\n-----END PGP MESSAGE-----\ntrailing text =AAAA\n",
        // A checksum that is not 3 bytes of Base64 is ignored.
        u"-----BEGIN PGP MESSAGE-----\n\naGkh\n=not!\n-----END PGP MESSAGE-----\n",
        u"-----BEGIN PGP MESSAGE-----\n\naGkh\n=\n-----END PGP MESSAGE-----\n",
        // Unicode newlines and space separators.
        u"\u2028\u3000-----BEGIN PGP MESSAGE-----\u2029\u2029aGkh\u0085" + checksum,
    };
    for (const auto& text : cases) {
        EXPECT_EQ(OpenPGP::dearmor(text), hi) << utf16ToUtf8(text);
    }
}

TEST(Dearmor, Failures) {
    struct Case {
        std::u16string text;
        std::string failure;
    };
    // The damaged rows break Base64 in different ways: "aG*h" has a character outside the
    // alphabet, "aGk" stops short of four, "a=kh" has padding in the middle. In the last row =twTO
    // is the checksum of empty data, not of the three octets decoded.
    const Case cases[] = {
        {u"", "Not a PGP message"},
        {u"no armour here\n", "Not a PGP message"},
        {u"-----BEGIN PGP SIGNATURE-----\n\naGkh\n-----END PGP SIGNATURE-----\n", "Not a PGP message"},
        {u"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\naGkh\n-----END PGP PUBLIC KEY BLOCK-----\n",
         "Not a PGP message"},
        {u"-----BEGIN PGP MESSAGE-----\n\naG*h\n-----END PGP MESSAGE-----\n", "The PGP message is damaged"},
        {u"-----BEGIN PGP MESSAGE-----\n\naGk\n-----END PGP MESSAGE-----\n", "The PGP message is damaged"},
        {u"-----BEGIN PGP MESSAGE-----\n\na=kh\n-----END PGP MESSAGE-----\n", "The PGP message is damaged"},
        {u"-----BEGIN PGP MESSAGE-----\n\naGkh\u00e9\n-----END PGP MESSAGE-----\n", "The PGP message is damaged"},
        // One changed character that still decodes.
        {u"-----BEGIN PGP MESSAGE-----\n\naGki\n=twTO\n-----END PGP MESSAGE-----\n",
         "The PGP message's checksum is wrong"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.text), c.failure) << utf16ToUtf8(c.text);
    }
}

TEST(Dearmor, ChangedCharacterFailsTheChecksumButNotWithoutIt) {
    const Bytes data = counting(30);
    std::u16string text = OpenPGP::armor(data);
    const size_t body = text.find(u"\n\n") + 2;
    // Picks A or B so that the character is sure to change. Here it is the w of "AwQF"; as A it
    // turns octet 3 from 3 into 0 and still decodes.
    text[body + 5] = text[body + 5] == u'A' ? u'B' : u'A';
    EXPECT_EQ(failureOf(text), "The PGP message's checksum is wrong");
    const size_t checksum = text.find(u"\n=");
    // Six characters are the newline, "=" and the checksum; the newline after them then ends the
    // body line.
    text.erase(checksum, 6);
    EXPECT_NO_THROW(OpenPGP::dearmor(text));
    EXPECT_NE(OpenPGP::dearmor(text), data);
}
