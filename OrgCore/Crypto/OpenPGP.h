#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Crypto/SecretBytes.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

// A small OpenPGP codec (RFC 4880) for symmetric encryption under a
// passphrase: ASCII armour, the passphrase and integrity-protected data
// packets, and the compression other tools put inside them. No state.
// Packets, armour and Base64 are our own code, and no program is started:
// GnuPG appears only in the tests, as the peer whose messages must read both
// ways. Keys and clear text stay in SecretBytes, wiped when they go.
namespace OpenPGP {

using Bytes = std::vector<std::uint8_t>;

// The one error of the codec; what() is the user-facing sentence.
class Failure : public UserError {
public:
    explicit Failure(const std::string& description) : UserError(description) {}
    std::string description() const { return what(); }
    bool operator==(const Failure& other) const { return description() == other.description(); }
};

// How a wrong passphrase shows: the quick check of the decrypted prefix fails.
extern const char* const wrongPassphrase; // "Bad session key"

// Symmetric algorithm number to key length in octets: the three AES variants.
const std::map<int, size_t>& keySizes();

struct Packet {
    int tag = 0;
    Bytes body; // partial body pieces already joined
    bool operator==(const Packet&) const = default;
};

// A string-to-key specifier.
struct S2K {
    std::uint8_t type = 0; // 0 simple, 1 salted, 3 iterated and salted
    int hashAlgorithm = 0;
    Bytes salt;              // 8 octets for types 1 and 3
    std::int64_t count = 0;  // octets to hash for type 3

    // The specifier at `at` and its length in octets (2, 10 or 11).
    static std::pair<S2K, size_t> parse(std::span<const std::uint8_t> bytes, size_t at);
    // The key of `size` octets derived from the passphrase's UTF-8 octets.
    SecretBytes key(std::u16string_view passphrase, size_t size) const;
    SecretBytes key(std::span<const std::uint8_t> passphraseUtf8, size_t size) const;
};

// Armour: the message as "PGP MESSAGE" ASCII armour with its CRC-24 line.
std::u16string armor(std::span<const std::uint8_t> message);
// The message of the first armoured block found anywhere in the text.
Bytes dearmor(std::u16string_view text);
std::uint32_t crc24(std::span<const std::uint8_t> bytes);

// The data as an armoured passphrase message (AES-256, integrity protected).
std::u16string encrypt(std::span<const std::uint8_t> data, std::u16string_view passphrase,
                       std::chrono::system_clock::time_point now);
// The literal data of a de-armoured passphrase message.
Bytes decrypt(std::span<const std::uint8_t> message, std::u16string_view passphrase);

std::vector<Packet> packets(std::span<const std::uint8_t> bytes);
// A packet in the new format with the shortest fixed length encoding.
Bytes packet(int tag, std::span<const std::uint8_t> body);
// The literal data inside decrypted packets, through any compression.
Bytes literal(std::span<const std::uint8_t> decrypted);

Bytes hash(int algorithm, std::span<const std::uint8_t> bytes);
// AES (key length picks the variant) in CFB mode with full 128-bit feedback.
Bytes cfb(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
          std::span<const std::uint8_t> iv, bool encrypt);
Bytes random(size_t count);
// Raw deflate (RFC 1951), capped at 256 MiB or 1,000 times the input,
// whichever is smaller, so a small message cannot exhaust memory.
Bytes inflate(std::span<const std::uint8_t> deflated);

} // namespace OpenPGP

} // namespace quivane
