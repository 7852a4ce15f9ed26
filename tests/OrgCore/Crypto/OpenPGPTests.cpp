/*
 * Tests OpenPGP from its primitives up: cipher, hashes and key derivation against known answers,
 * then packet headers, then whole messages. What encrypt writes is checked at fixed positions and
 * decrypted again, while messages from buildMessage cover forms that other writers use. Failures
 * are compared as text, so a table row pins which check rejects the input, not merely that it is
 * rejected. The last tests bound the nesting and flip the octets of the encrypted data one at a
 * time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "CryptoTestSupport.h"
#include "OrgCore/Crypto/Base64.h"

using namespace quivane;
using namespace quivane::testing;
using OpenPGP::Bytes;

namespace {

// Takes digits in pairs, so "2b7e" gives 0x2B and 0x7E; an odd digit at the end is dropped.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::chrono::system_clock::time_point at(long long seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

Bytes decryptArmored(std::u16string_view armored, std::u16string_view passphrase) {
    return OpenPGP::decrypt(OpenPGP::dearmor(armored), passphrase);
}

} // namespace

TEST(OpenPGPPrimitives, KnownAnswers) {
    // NIST SP 800-38A, CFB128-AES128, first block.
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    const Bytes cipher = fromHex("3b3fd92eb72dad20333449f8e83cfb4a");
    EXPECT_EQ(OpenPGP::cfb(plain, key, iv, true), cipher);
    EXPECT_EQ(OpenPGP::cfb(cipher, key, iv, false), plain);
    // Ten octets isn't an AES key size (16, 24 or 32), so the cipher has to refuse the key.
    EXPECT_EQ(failureOf([&] { OpenPGP::cfb(plain, Bytes(10, 1), iv, true); }), "The cipher couldn't start");

    // The numbers are OpenPGP hash identifiers: 2 is SHA-1, 11 SHA-224, 1 MD5, 9 SHA-384 and 10
    // SHA-512. 3 is RIPEMD-160, which is refused by number.
    EXPECT_EQ(OpenPGP::hash(2, bytesOf("abc")), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(OpenPGP::hash(11, bytesOf("abc")), fromHex("23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"));
    EXPECT_EQ(OpenPGP::hash(1, bytesOf("")), fromHex("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(OpenPGP::hash(9, bytesOf("")).size(), 48u);
    EXPECT_EQ(OpenPGP::hash(10, bytesOf("")).size(), 64u);
    EXPECT_EQ(failureOf([] { OpenPGP::hash(3, {}); }), "Hash algorithm 3 isn't supported");

    EXPECT_EQ(OpenPGP::random(16).size(), 16u);
    EXPECT_NE(OpenPGP::random(16), OpenPGP::random(16));
}

TEST(OpenPGPPrimitives, StringToKeyDerivation) {
    // Expected keys computed independently from the RFC 4880 definition.
    struct Case {
        Bytes specifier;
        std::u16string passphrase;
        size_t size;
        std::string key;
        size_t length;
    };
    // The sizes make the digest both too short and too long. SHA-1 gives 20 octets, so a 32-octet
    // key needs a second digest, whose input starts with an extra zero octet. MD5 gives 16 of the
    // 24 wanted, and SHA-512 gives 64, cut to 16.
    const Case cases[] = {
        {{3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}, u"p\u00e4ssword", 32,
         "c9ddfe95b84f96b832603e748f1f1e547053f9db93ce2c0864b6c65065dff136", 11},
        {{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}, u"secret", 32,
         "9042ca9c31759fe10ee74d3dbb607d643f65dc7144ae6f70d377f520060a327e", 10},
        {{0, 1}, u"secret", 24, "5e6ce5a1b3d7858e546524474721d1dfc86457f526f41bb6", 2},
        {{3, 10, 1, 2, 3, 4, 5, 6, 7, 8, 0xE0}, u"x", 16, "5209d8985b26bcd6822b9126f9f85b5f", 11},
    };
    for (const auto& c : cases) {
        // length is what the specifier takes up: 11 octets with salt and count, 10 without the
        // count, 2 with type and hash alone.
        const auto [s2k, length] = OpenPGP::S2K::parse(c.specifier, 0);
        EXPECT_EQ(length, c.length);
        const SecretBytes key = s2k.key(c.passphrase, c.size);
        EXPECT_EQ(Bytes(key.data(), key.data() + key.size()), fromHex(c.key)) << int(c.specifier[0]);
    }
    // Nothing to repeat: the digest of no input, not a read past the buffer.
    const OpenPGP::S2K bare{3, 8, {}, 65536};
    const SecretBytes bareKey = bare.key(u"", 32);
    EXPECT_EQ(Bytes(bareKey.data(), bareKey.data() + 32),
              fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // Parsing starts at offset 1, past the 9. The count is (16 + low four bits) << (high four bits
    // + 6): 0xE0 gives 16 << 20 = 16777216, and 0xFF gives 31 << 21 = 65011712, the largest.
    EXPECT_EQ(OpenPGP::S2K::parse(Bytes{9, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xE0}, 1).first.count, 16777216);
    EXPECT_EQ(OpenPGP::S2K::parse(Bytes{3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 0).first.count, 65011712);
    EXPECT_EQ(failureOf([] { OpenPGP::S2K::parse(Bytes{3, 8, 1, 2}, 0); }), "The PGP message is damaged");
    EXPECT_EQ(failureOf([] { OpenPGP::S2K::parse(Bytes{1}, 0); }), "The PGP message is damaged");
    EXPECT_EQ(failureOf([] { OpenPGP::S2K::parse(Bytes{2, 8}, 0); }), "String-to-key type 2 isn't supported");
}

TEST(OpenPGPPackets, ReadsEveryHeaderForm) {
    // New-format lengths take one octet up to 191, two up to 8383 and five beyond, so these sizes
    // cover all three. Old-format type 0 is left out below because 300 doesn't fit in its single
    // octet.
    const Bytes small(10, 'a'), medium(300, 'b'), large(9000, 'c');
    for (const Bytes* body : {&small, &medium, &large}) {
        const Bytes forms[] = {OpenPGP::packet(11, *body), oldPacket(11, *body, 1), oldPacket(11, *body, 2),
                               oldPacket(11, *body, 3), partialPacket(11, *body, 2)};
        for (const auto& form : forms) {
            // The marker in front shows that reading goes on correctly after a packet. The form
            // under test comes last because length type 3 runs to the end of the input.
            const auto list = OpenPGP::packets(concat({OpenPGP::packet(10, bytesOf("PGP")), form}));
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[1], (OpenPGP::Packet{11, *body}));
        }
    }
    // One tag octet plus 1, 2 or 5 length octets: 10 + 2 = 12, 8383 + 3 = 8386, 8384 + 6 = 8390.
    EXPECT_EQ(OpenPGP::packet(11, small).size(), 12u);
    EXPECT_EQ(OpenPGP::packet(11, Bytes(8383)).size(), 8386u);
    EXPECT_EQ(OpenPGP::packet(11, Bytes(8384)).size(), 8390u);
    EXPECT_TRUE(OpenPGP::packets({}).empty());

    struct Case {
        Bytes bytes;
        std::string failure;
    };
    // 0x3F lacks the top bit that marks a packet header, so it is damage. The other rows stop too
    // early: 0xCB is tag 11 without a length, 0xC0 and 0xFF begin two- and five-octet lengths, and
    // 0xAD and 0xAE are old headers with two- and four-octet lengths.
    const Case cases[] = {
        {{0x3F, 0}, "The PGP message is damaged"},
        {{0xCB}, "The PGP message is cut short"},
        {{0xCB, 5, 1}, "The PGP message is cut short"},
        {{0xCB, 0xC0}, "The PGP message is cut short"},
        {{0xCB, 0xFF, 0, 0}, "The PGP message is cut short"},
        {{0xCB, 0xE1, 1, 2}, "The PGP message is cut short"}, // partial piece ends the input
        {{0xAD}, "The PGP message is cut short"},
        {{0xAE, 0, 0, 0, 9, 1}, "The PGP message is cut short"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { OpenPGP::packets(c.bytes); }), c.failure);
    }
}

TEST(OpenPGPEncrypt, RoundTripsAndWritesTheStandardForm) {
    for (size_t n : {size_t(0), size_t(5), size_t(10000)}) {
        Bytes data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        const auto armored = OpenPGP::encrypt(data, u"pass \u00e9", at(1700000000));
        EXPECT_EQ(decryptArmored(armored, u"pass \u00e9"), data) << n;
    }
    const auto armored = OpenPGP::encrypt(bytesOf("hello"), u"pw", at(0x01020304));
    const Bytes message = OpenPGP::dearmor(armored);
    ASSERT_GE(message.size(), 17u);
    // New-format tag 3, 13 octets long: version 4, cipher 9 (AES-256), specifier type 3, hash 8
    // (SHA-256). Salt and count fill octets 6 to 14, so the header of tag 18, 0xD2, comes at 15.
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 6), (Bytes{0xC3, 13, 4, 9, 3, 8}));
    EXPECT_EQ(message[14], 0xE0); // 16,777,216 octets hashed per guess
    EXPECT_EQ(message[15], 0xD2);
    const auto list = OpenPGP::packets(message);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].body[0], 1);
    // Prefix 18 + literal (2 + 6 + 5) + MDC 22.
    EXPECT_EQ(list[1].body.size(), 1u + 18 + 13 + 22);

    // Fresh salt and prefix every time.
    EXPECT_NE(OpenPGP::encrypt(bytesOf("same"), u"pw", at(0)), OpenPGP::encrypt(bytesOf("same"), u"pw", at(0)));
}

TEST(OpenPGPEncrypt, LiteralDateIsClampedToItsField) {
    // Decrypt by hand to see the literal packet.
    struct Case {
        long long seconds;
        Bytes date;
    };
    // The date field has 32 bits. A time before 1970 becomes 0 and 0x100000005 becomes the largest
    // value, where plain truncation would give 5.
    const Case cases[] = {{0x01020304, {1, 2, 3, 4}}, {-86400, {0, 0, 0, 0}}, {0x100000005LL, {0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const auto& c : cases) {
        const Bytes message = OpenPGP::dearmor(OpenPGP::encrypt(bytesOf("d"), u"pw", at(c.seconds)));
        const auto list = OpenPGP::packets(message);
        const auto [s2k, n] = OpenPGP::S2K::parse(list[0].body, 2);
        const SecretBytes key = s2k.key(u"pw", 32);
        // Drops the version octet and decrypts with the derived key itself, since this passphrase
        // packet holds no encrypted session key.
        const Bytes plain = OpenPGP::cfb(Bytes(list[1].body.begin() + 1, list[1].body.end()), key.span(), Bytes(16, 0), false);
        // After the 18-octet prefix comes tag 11 with length 7: format, name length, four date
        // octets and the single "d".
        EXPECT_EQ(Bytes(plain.begin() + 18, plain.begin() + 22), (Bytes{0xCB, 7, 'b', 0}));
        EXPECT_EQ(Bytes(plain.begin() + 22, plain.begin() + 26), c.date) << c.seconds;
    }
}

TEST(OpenPGPDecrypt, ReadsWhatOtherWritersProduce) {
    const Bytes data = bytesOf("The quick brown fox\njumps over the lazy dog\n");
    const Bytes lit = literalPacket(data, "notes.txt");
    struct Case {
        const char* what;
        Bytes inner;
        MessageParts parts;
    };
    // The partial-length row strips the two header octets of lit and sends its body in 16-octet
    // pieces, inside a data packet that is split as well. In the signature row the packets around
    // the literal have to be passed over. The nested row unpacks deflate, then zlib, then stored
    // data.
    const Case cases[] = {
        {"plain", lit, {}},
        {"marker first", lit, {.marker = true}},
        {"AES-128 simple MD5", lit, {.cipher = 7, .s2k = {0, 1}}},
        {"AES-192 salted SHA-1", lit, {.cipher = 8, .s2k = {1, 2, 9, 9, 9, 9, 9, 9, 9, 9}}},
        {"SHA-384", lit, {.cipher = 9, .s2k = {3, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0x10}}},
        {"SHA-512", lit, {.cipher = 7, .s2k = {3, 10, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}}},
        {"SHA-224", lit, {.cipher = 8, .s2k = {3, 11, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}}},
        {"encrypted session key", lit, {.cipher = 9, .sessionCipher = 7}},
        {"old format passphrase packet", lit, {.dataHeader = 1}},
        {"partial lengths", partialPacket(11, Bytes(lit.begin() + 2, lit.end()), 4), {.dataHeader = 2}},
        {"one-pass signature before literal", concat({OpenPGP::packet(4, Bytes(13, 1)), lit, OpenPGP::packet(2, Bytes(9, 2))}), {}},
        {"stored", compressedPacket(0, lit), {}},
        {"zip", compressedPacket(1, lit), {}},
        {"zlib", compressedPacket(2, lit), {}},
        {"nested", compressedPacket(1, compressedPacket(2, compressedPacket(0, lit))), {}},
    };
    for (const auto& c : cases) {
        const Bytes message = buildMessage(c.inner, u"s\u00e9same", c.parts);
        Bytes got;
        try {
            got = OpenPGP::decrypt(message, u"s\u00e9same");
        } catch (const OpenPGP::Failure& f) {
            ADD_FAILURE() << c.what << ": " << f.what();
            continue;
        }
        EXPECT_EQ(got, data) << c.what;
    }
    // A later passphrase packet replaces the session key of an earlier one.
    const Bytes first = buildMessage(lit, u"pw", {.cipher = 7});
    // The data belongs to this message and its AES-256 key. The first one contributes just its
    // AES-128 passphrase packet, so holding on to the earlier key would fail.
    const Bytes second = buildMessage(lit, u"pw");
    const auto secondList = OpenPGP::packets(second);
    const Bytes both = concat({OpenPGP::packet(3, OpenPGP::packets(first)[0].body), second});
    EXPECT_EQ(OpenPGP::decrypt(both, u"pw"), data);
}

TEST(OpenPGPDecrypt, FailureMatrix) {
    const Bytes lit = literalPacket(bytesOf("x"));
    const Bytes good = buildMessage(lit, u"pw");
    // The good message is split into its two packets so that rows can drop, reorder or replace one
    // and keep the other valid.
    const Bytes skesk = OpenPGP::packet(3, OpenPGP::packets(good)[0].body);
    const Bytes seipd = OpenPGP::packet(18, OpenPGP::packets(good)[1].body);
    auto withSkesk = [&](Bytes body) { return concat({OpenPGP::packet(3, body), seipd}); };
    // Ten MiB of zeros deflate at roughly 1030 to 1, just past the limit of 1000 that the last row
    // expects.
    Bytes bomb(10 << 20, 0);
    Bytes truncatedDeflate = deflateRaw(lit);
    // Without its last two octets the stream doesn't reach its end mark, which must be an error
    // rather than a short result.
    truncatedDeflate.resize(truncatedDeflate.size() - 2);
    struct Case {
        const char* what;
        Bytes message;
        std::string failure;
    };
    // The "short data" row has a version octet and 38 more, where prefix and hash packet need 18 +
    // 22 = 40. The "short literal" row claims a 4-octet name, which leaves one octet for the date.
    // In the "bad deflate" row 0xFF starts a block of the reserved type.
    const Case cases[] = {
        {"empty", {}, "The PGP message has no encrypted data"},
        {"no data packet", skesk, "The PGP message has no encrypted data"},
        {"marker only", OpenPGP::packet(10, bytesOf("PGP")), "The PGP message has no encrypted data"},
        {"not a packet", {0x12, 0x34}, "The PGP message is damaged"},
        {"cut short", Bytes(good.begin(), good.end() - 1), "The PGP message is cut short"},
        {"data before passphrase", concat({seipd, skesk}), "The PGP message has no passphrase packet"},
        {"passphrase version 5", withSkesk({5, 9, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}),
         "Only version 4 passphrase packets are supported"},
        {"passphrase too short", withSkesk({4}), "Only version 4 passphrase packets are supported"},
        {"CAST5", withSkesk({4, 3, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}), "Cipher 3 isn't supported; quivane reads AES"},
        {"Twofish", withSkesk({4, 10, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}), "Cipher 10 isn't supported; quivane reads AES"},
        {"S2K type 101", withSkesk({4, 9, 101, 8}), "String-to-key type 101 isn't supported"},
        {"S2K cut", withSkesk({4, 9, 3, 8, 1, 2}), "The PGP message is damaged"},
        {"RIPEMD-160", withSkesk({4, 9, 3, 3, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}), "Hash algorithm 3 isn't supported"},
        {"bad encrypted session key", withSkesk({4, 9, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60, 1, 2, 3}),
         "Bad session key"},
        {"public-key session key", concat({OpenPGP::packet(1, Bytes(20, 1)), good}), "PGP packet 1 isn't supported"},
        {"literal at top level", lit, "PGP packet 11 isn't supported"},
        {"no integrity protection", concat({skesk, OpenPGP::packet(9, Bytes(40, 1))}),
         "The message has no integrity protection, which quivane doesn't read"},
        {"AEAD", concat({skesk, OpenPGP::packet(20, Bytes(40, 1))}), "AEAD encrypted messages aren't supported"},
        {"data version 2", concat({skesk, OpenPGP::packet(18, Bytes{2, 1, 2, 3})}),
         "Only version 1 integrity protected packets are supported"},
        {"empty data", concat({skesk, OpenPGP::packet(18, Bytes{})}),
         "Only version 1 integrity protected packets are supported"},
        {"short data", concat({skesk, OpenPGP::packet(18, Bytes(39, 1))}), "The PGP message is cut short"},
        {"no literal", buildMessage(OpenPGP::packet(2, Bytes(9, 1)), u"pw"), "The PGP message has no literal data"},
        {"empty inside", buildMessage({}, u"pw"), "The PGP message has no literal data"},
        {"short literal", buildMessage(OpenPGP::packet(11, Bytes{'b', 4, 0, 0, 0, 0, 'a'}), u"pw"),
         "The PGP message is damaged"},
        {"empty compressed", buildMessage(OpenPGP::packet(8, Bytes{}), u"pw"), "The PGP message is damaged"},
        {"BZip2", buildMessage(compressedPacket(3, lit), u"pw"), "BZip2 compressed messages aren't supported"},
        {"bad deflate", buildMessage(OpenPGP::packet(8, Bytes{1, 0xFF, 0xFF, 0xFF}), u"pw"),
         "The PGP message's compressed data is damaged"},
        {"truncated deflate", buildMessage(OpenPGP::packet(8, concat({{1}, truncatedDeflate})), u"pw"),
         "The PGP message's compressed data is damaged"},
        {"deflate bomb", buildMessage(compressedPacket(1, bomb), u"pw"),
         "The PGP message's compressed data unpacks to more than 1000 times its size"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { OpenPGP::decrypt(c.message, u"pw"); }), c.failure) << c.what;
    }
}

TEST(OpenPGPDecrypt, NestingIsBounded) {
    const Bytes lit = literalPacket(bytesOf("deep"));
    Bytes inner = lit;
    // inner gains one layer per round, stored on odd levels and deflated on even ones, so both
    // kinds count towards the limit. Level 8 must still decrypt and level 9 must fail.
    for (int level = 1; level <= 9; ++level) {
        inner = compressedPacket(level % 2 ? 0 : 1, inner);
        const Bytes message = buildMessage(inner, u"pw");
        if (level <= 8) {
            EXPECT_EQ(OpenPGP::decrypt(message, u"pw"), bytesOf("deep")) << level;
        } else {
            EXPECT_EQ(failureOf([&] { OpenPGP::decrypt(message, u"pw"); }),
                      "The PGP message is compressed more than 8 levels deep");
        }
    }
}

TEST(OpenPGPDecrypt, WrongPassphraseAndFlippedBytes) {
    const Bytes data = bytesOf("secret notes that are long enough to span several AES blocks of ciphertext");
    const Bytes message = OpenPGP::dearmor(OpenPGP::encrypt(data, u"right", at(0)));
    EXPECT_EQ(failureOf([&] { OpenPGP::decrypt(message, u"wrong"); }), "Bad session key");
    EXPECT_EQ(failureOf([&] { OpenPGP::decrypt(message, u""); }), "Bad session key");

    // The data packet starts at octet 15: header (2), version (1), then the
    // 18-octet prefix, so flips there show as a bad key and later ones as a
    // modified message.
    const size_t dataStart = 15 + 2 + 1;
    for (size_t at = dataStart; at < message.size(); ++at) {
        Bytes flipped = message;
        flipped[at] ^= 0x01;
        // Prefix octets 14 and 15 are repeated at 16 and 17, so a flip in those four shows as a
        // bad key. In CFB a flip also garbles the whole next block: one in octets 0 to 13 leaves
        // 14 and 15 alone but scrambles their copies, which may match by chance, so both messages
        // are accepted. From 18 on the repeat is intact and the hash catches the change.
        const std::string expected = at - dataStart < 18 && (at - dataStart) >= 14 ? "Bad session key"
                                     : at - dataStart < 14                       ? "either"
                                                                                 : "The PGP message was modified";
        const std::string got = failureOf([&] { OpenPGP::decrypt(flipped, u"right"); });
        if (expected == "either") {
            EXPECT_TRUE(got == "The PGP message was modified" || got == "Bad session key") << at << got;
        } else {
            EXPECT_EQ(got, expected) << at;
        }
    }
    // A flipped salt changes the key.
    Bytes salted = message;
    // Octet 8 lies in the salt, which spans 6 to 13. The packet still parses, so the change shows
    // up first in the prefix check.
    salted[8] ^= 0x80;
    EXPECT_EQ(failureOf([&] { OpenPGP::decrypt(salted, u"right"); }), "Bad session key");
}
