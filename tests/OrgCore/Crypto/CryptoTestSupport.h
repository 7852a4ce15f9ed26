/*
 * Builds OpenPGP messages octet by octet for the decryption tests. Packet builders make literal
 * and compressed packets, which can nest; buildMessage then derives a key from the passphrase,
 * encrypts the packets with a trailing hash and puts the passphrase packet in front. Key
 * derivation, cipher and hash come from OpenPGP itself, so a mistake shared by both directions
 * wouldn't show here.
 */
#pragma once

// Hand-built OpenPGP packets for the tests, written from RFC 4880 rather
// than taken from any tool's output.

#include <functional>
#include <optional>
#include <string>
#include <zlib.h>

#include "OrgCore/Crypto/OpenPGP.h"

namespace quivane::testing {

using OpenPGP::Bytes;

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Old-format header: lengthType 0, 1, 2 (1, 2, 4 octets) or 3 (to the end).
inline Bytes oldPacket(int tag, const Bytes& body, int lengthType) {
    Bytes out{static_cast<std::uint8_t>(0x80 | (tag << 2) | lengthType)};
    const size_t n = body.size();
    // The length is cut to the octets written, so the caller picks a type wide enough: 255 is the
    // most for type 0 and 65535 for type 1. Type 3 writes no length, so such a packet must come
    // last.
    if (lengthType == 0) out.push_back(static_cast<std::uint8_t>(n));
    if (lengthType == 1) out.insert(out.end(), {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    if (lengthType == 2)
        out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// New-format header with partial body lengths of 2^power octets, the rest
// in one final definite length.
inline Bytes partialPacket(int tag, const Bytes& body, int power) {
    Bytes out{static_cast<std::uint8_t>(0xC0 | tag)};
    const size_t piece = size_t(1) << power;
    size_t at = 0;
    // The strict comparison keeps something back for the final length: 300 octets at power 2 give
    // 74 pieces of 4 and a last 4.
    while (body.size() - at > piece) {
        out.push_back(static_cast<std::uint8_t>(224 + power));
        out.insert(out.end(), body.begin() + at, body.begin() + at + piece);
        at += piece;
    }
    const Bytes rest(body.begin() + at, body.end());
    // packet() encodes the final length. Its first octet is the tag, already written above, so it
    // is skipped.
    const Bytes last = OpenPGP::packet(tag, rest);
    out.insert(out.end(), last.begin() + 1, last.end());
    return out;
}

inline Bytes literalPacket(const Bytes& data, std::string_view name = "") {
    Bytes body{'b', static_cast<std::uint8_t>(name.size())};
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), {0x5F, 0x00, 0x00, 0x00});
    body.insert(body.end(), data.begin(), data.end());
    return OpenPGP::packet(11, body);
}

inline Bytes deflateRaw(const Bytes& data) {
    z_stream z{};
    // Negative window bits give raw deflate without a zlib header or checksum. deflateBound sizes
    // the buffer so that one Z_FINISH call can complete the stream.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A compressed data packet (old format, length to the end, as GnuPG writes it).
inline Bytes compressedPacket(int algorithm, const Bytes& inner) {
    Bytes body{static_cast<std::uint8_t>(algorithm)};
    Bytes payload = inner;
    if (algorithm == 1) payload = deflateRaw(inner);
    // Algorithm 2 needs zlib framing: a two-octet header in front, and here four zero octets in
    // the place of the Adler-32 checksum.
    if (algorithm == 2) payload = concat({{0x78, 0xDA}, deflateRaw(inner), {0, 0, 0, 0}});
    body.insert(body.end(), payload.begin(), payload.end());
    return oldPacket(8, body, 3);
}

struct MessageParts {
    int cipher = 9;                      // of the passphrase packet
    // Iterated and salted, SHA-256, eight salt octets, then the coded count: 0x60 means 16 << (6 +
    // 6) = 65536 octets hashed.
    Bytes s2k{3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60};
    std::optional<int> sessionCipher;    // set: an encrypted session key follows the specifier
    bool marker = false;
    int dataHeader = 0; // data packet: 0 new format, 2 partial lengths; 1: passphrase packet in old format
};

// A passphrase message around `inner` (the packets to be encrypted).
inline Bytes buildMessage(const Bytes& inner, std::u16string_view passphrase, const MessageParts& parts = {}) {
    const auto [s2k, s2kLength] = OpenPGP::S2K::parse(parts.s2k, 0);
    (void)s2kLength;
    const size_t derivedSize = OpenPGP::keySizes().at(parts.cipher);
    const SecretBytes derived = s2k.key(passphrase, derivedSize);
    Bytes skesk{4, static_cast<std::uint8_t>(parts.cipher)};
    skesk.insert(skesk.end(), parts.s2k.begin(), parts.s2k.end());
    // Without sessionCipher the derived key encrypts the data directly. With it, a random key
    // does, and that key's cipher number and octets are encrypted under the derived key and
    // appended to the passphrase packet.
    Bytes sessionKey(derived.data(), derived.data() + derived.size());
    int sessionCipher = parts.cipher;
    if (parts.sessionCipher) {
        sessionCipher = *parts.sessionCipher;
        sessionKey = OpenPGP::random(OpenPGP::keySizes().at(sessionCipher));
        Bytes plain{static_cast<std::uint8_t>(sessionCipher)};
        plain.insert(plain.end(), sessionKey.begin(), sessionKey.end());
        const Bytes zero(16, 0);
        const Bytes esk = OpenPGP::cfb(plain, derived.span(), zero, true);
        skesk.insert(skesk.end(), esk.begin(), esk.end());
    }
    // Sixteen random octets, then the last two again: the repeat lets a reader notice a wrong key
    // early.
    Bytes plain = OpenPGP::random(16);
    plain.push_back(plain[14]);
    plain.push_back(plain[15]);
    plain.insert(plain.end(), inner.begin(), inner.end());
    // The header of the hash packet (tag 19, 20 octets) goes in before hashing because the SHA-1
    // digest covers it.
    plain.insert(plain.end(), {0xD3, 0x14});
    const Bytes mdc = OpenPGP::hash(2, plain);
    plain.insert(plain.end(), mdc.begin(), mdc.end());
    const Bytes zero(16, 0);
    Bytes seipd{1};
    const Bytes ct = OpenPGP::cfb(plain, sessionKey, zero, true);
    seipd.insert(seipd.end(), ct.begin(), ct.end());
    (void)sessionCipher;

    Bytes out;
    if (parts.marker) out = OpenPGP::packet(10, bytesOf("PGP"));
    out = concat({out, parts.dataHeader == 1 ? oldPacket(3, skesk, 0) : OpenPGP::packet(3, skesk)});
    if (parts.dataHeader == 2) return concat({out, partialPacket(18, seipd, 4)});
    return concat({out, OpenPGP::packet(18, seipd)});
}

// OpenPGP::Failure alone is turned into text; other exceptions reach the test and fail it.
inline std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const OpenPGP::Failure& e) {
        return e.description();
    }
    return "no failure";
}

} // namespace quivane::testing
