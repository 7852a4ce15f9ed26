#include "OrgCore/Crypto/OpenPGP.h"

#include "OrgCore/Support/Bounds.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

namespace quivane::OpenPGP {

const char* const wrongPassphrase = "Bad session key";

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// What encrypt writes: AES-256, iterated and salted SHA-256, and the count
// code 0xE0 (16,777,216 octets hashed per guess), a work factor fit for
// secrets kept in synced files. Decryption accepts any count.
constexpr int writtenCipher = 9;
constexpr int writtenHash = 8;
constexpr std::uint8_t writtenCountCode = 0xE0;

constexpr size_t blockSize = 16;
// Nested compressed packets are unwrapped in a loop, at most this deep.
constexpr int maxCompressionLevels = Bounds::pgpCompressionLevels;
constexpr size_t maxInflated = Bounds::pgpInflated;
constexpr size_t maxInflationRatio = Bounds::pgpInflationRatio;
constexpr const char* compressedDamaged = "The PGP message's compressed data is damaged";

std::string decimal(long long n) { return std::to_string(n); }

const EVP_MD* digestFor(int algorithm) {
    switch (algorithm) {
    case 1: return EVP_md5();
    case 2: return EVP_sha1();
    case 8: return EVP_sha256();
    case 9: return EVP_sha384();
    case 10: return EVP_sha512();
    case 11: return EVP_sha224();
    default: throw Failure("Hash algorithm " + decimal(algorithm) + " isn't supported");
    }
}

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    DigestContext() {
        if (!ctx) throw Failure("The hash function failed");
    }
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    void begin(const EVP_MD* md) {
        if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) throw Failure("The hash function failed");
    }
    void update(const std::uint8_t* data, size_t size) {
        if (size && EVP_DigestUpdate(ctx, data, size) != 1) throw Failure("The hash function failed");
    }
    void finish(std::uint8_t* out) {
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx, out, &length) != 1) throw Failure("The hash function failed");
    }
};

std::uint32_t readBE(ByteSpan bytes, size_t at, size_t width) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | bytes[at + i];
    return v;
}

void appendBE32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

[[noreturn]] void cutShort() { throw Failure("The PGP message is cut short"); }

std::uint32_t dateField(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0) return 0;
    // The field is 32 bits wide; a later date is written as its last value.
    if (seconds > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

Bytes inflateCapped(ByteSpan deflated, size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Failure(compressedDamaged);
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};

    Bytes out;
    size_t consumed = 0;
    std::uint8_t chunk[16384];
    for (;;) {
        const size_t give = std::min<size_t>(deflated.size() - consumed, UINT_MAX);
        z.next_in = const_cast<Bytef*>(deflated.data() + consumed);
        z.avail_in = static_cast<uInt>(give);
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int status = ::inflate(&z, Z_NO_FLUSH);
        consumed += give - z.avail_in;
        const size_t produced = sizeof chunk - z.avail_out;
        if (produced > limit - out.size()) {
            OPENSSL_cleanse(chunk, sizeof chunk);
            wipeBytes(out);
            throw Failure(limit < maxInflated ? "The PGP message's compressed data unpacks to more than " +
                                                    std::to_string(maxInflationRatio) + " times its size"
                                              : "The PGP message's compressed data unpacks to more than " +
                                                    Bounds::sizeText(static_cast<std::int64_t>(maxInflated)));
        }
        out.insert(out.end(), chunk, chunk + produced);
        if (status == Z_STREAM_END) break;
        // No progress: the input ended before the final block, or is bad.
        const bool stalled = produced == 0 && z.avail_in == give;
        if ((status != Z_OK && status != Z_BUF_ERROR) || stalled) {
            OPENSSL_cleanse(chunk, sizeof chunk);
            wipeBytes(out);
            throw Failure(compressedDamaged);
        }
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    return out;
}

size_t inflationLimit(size_t inputSize) {
    if (inputSize > maxInflated / maxInflationRatio) return maxInflated;
    return inputSize * maxInflationRatio;
}

struct SessionKey {
    int cipher = 0;
    SecretBytes key;
};

SessionKey passphrasePacket(ByteSpan body, const SecretBytes& passphrase) {
    if (body.size() < 2 || body[0] != 4) throw Failure("Only version 4 passphrase packets are supported");
    const int cipher = body[1];
    const auto size = keySizes().find(cipher);
    if (size == keySizes().end()) throw Failure("Cipher " + decimal(cipher) + " isn't supported; quivane reads AES");
    const auto [s2k, length] = S2K::parse(body, 2);
    SecretBytes derived = s2k.key(passphrase.span(), size->second);
    const size_t rest = 2 + length;
    if (rest >= body.size()) return {cipher, std::move(derived)};

    // The rest is a session key encrypted under the derived key.
    const std::uint8_t zeroIV[blockSize] = {};
    Bytes decrypted = cfb(body.subspan(rest), derived.span(), zeroIV, false);
    SecretBytes plain(decrypted);
    wipeBytes(decrypted);
    const auto inner = plain.empty() ? keySizes().end() : keySizes().find(plain[0]);
    if (inner == keySizes().end() || plain.size() != inner->second + 1) throw Failure(wrongPassphrase);
    return {inner->first, SecretBytes(plain.span().subspan(1))};
}

Bytes integrityProtected(ByteSpan body, const std::optional<SessionKey>& session) {
    if (!session) throw Failure("The PGP message has no passphrase packet");
    if (body.empty() || body[0] != 1) throw Failure("Only version 1 integrity protected packets are supported");
    const std::uint8_t zeroIV[blockSize] = {};
    Bytes plain = cfb(body.subspan(1), session->key.span(), zeroIV, false);
    struct Wipe {
        Bytes& b;
        ~Wipe() { wipeBytes(b); }
    } wipe{plain};

    const size_t n = plain.size();
    if (n < 40) cutShort();
    if (plain[14] != plain[16] || plain[15] != plain[17]) throw Failure(wrongPassphrase);
    if (plain[n - 22] != 0xD3 || plain[n - 21] != 0x14) throw Failure("The PGP message was modified");
    const Bytes mdc = hash(2, ByteSpan(plain).first(n - 20));
    if (CRYPTO_memcmp(mdc.data(), plain.data() + n - 20, 20) != 0) throw Failure("The PGP message was modified");
    return literal(ByteSpan(plain).subspan(18, n - 22 - 18));
}

} // namespace

const std::map<int, size_t>& keySizes() {
    static const std::map<int, size_t> sizes{{7, 16}, {8, 24}, {9, 32}};
    return sizes;
}

// ---- Packets ----

std::vector<Packet> packets(std::span<const std::uint8_t> bytes) {
    std::vector<Packet> out;
    size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t first = bytes[at++];
        if (!(first & 0x80)) throw Failure("The PGP message is damaged");
        Packet packet;
        if (first & 0x40) {
            packet.tag = first & 0x3F;
            for (;;) {
                if (at >= bytes.size()) cutShort();
                const std::uint8_t l = bytes[at++];
                size_t length = 0;
                bool partial = false;
                if (l < 192) {
                    length = l;
                } else if (l < 224) {
                    if (at >= bytes.size()) cutShort();
                    length = (size_t(l) - 192) * 256 + bytes[at++] + 192;
                } else if (l == 255) {
                    if (bytes.size() - at < 4) cutShort();
                    length = readBE(bytes, at, 4);
                    at += 4;
                } else {
                    length = size_t(1) << (l & 0x1F);
                    partial = true;
                }
                if (length > bytes.size() - at) cutShort();
                packet.body.insert(packet.body.end(), bytes.begin() + at, bytes.begin() + at + length);
                at += length;
                if (!partial) break;
                // A partial piece must be followed by another length.
                if (at == bytes.size()) cutShort();
            }
        } else {
            packet.tag = (first >> 2) & 0x0F;
            size_t length = 0;
            switch (first & 3) {
            case 0:
            case 1:
            case 2: {
                const size_t width = (first & 3) == 0 ? 1 : (first & 3) == 1 ? 2 : 4;
                if (bytes.size() - at < width) cutShort();
                length = readBE(bytes, at, width);
                at += width;
                break;
            }
            default:
                length = bytes.size() - at; // indeterminate: to the end
                break;
            }
            if (length > bytes.size() - at) cutShort();
            packet.body.assign(bytes.begin() + at, bytes.begin() + at + length);
            at += length;
        }
        out.push_back(std::move(packet));
    }
    return out;
}

Bytes packet(int tag, std::span<const std::uint8_t> body) {
    Bytes out;
    out.reserve(body.size() + 6);
    out.push_back(static_cast<std::uint8_t>(0xC0 | (tag & 0x3F)));
    const size_t n = body.size();
    if (n < 192) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 8384) {
        out.push_back(static_cast<std::uint8_t>(((n - 192) >> 8) + 192));
        out.push_back(static_cast<std::uint8_t>((n - 192) & 0xFF));
    } else {
        out.push_back(0xFF);
        appendBE32(out, static_cast<std::uint32_t>(n));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes literal(std::span<const std::uint8_t> decrypted) {
    Bytes current;  // the inflated data of the last compressed level
    ByteSpan input = decrypted;
    for (int level = 0;; ++level) {
        std::vector<Packet> list = packets(input);
        struct Wipe {
            std::vector<Packet>& list;
            ~Wipe() {
                for (auto& p : list) wipeBytes(p.body);
            }
        } wipe{list};
        const auto found =
            std::find_if(list.begin(), list.end(), [](const Packet& p) { return p.tag == 8 || p.tag == 11; });
        if (found == list.end()) throw Failure("The PGP message has no literal data");
        const Bytes& body = found->body;
        if (found->tag == 11) {
            if (body.size() < 6 || body.size() < 6 + size_t(body[1])) throw Failure("The PGP message is damaged");
            Bytes data(body.begin() + 6 + body[1], body.end());
            wipeBytes(current);
            return data;
        }
        if (body.empty()) throw Failure("The PGP message is damaged");
        if (level == maxCompressionLevels)
            throw Failure("The PGP message is compressed more than " + std::to_string(maxCompressionLevels) +
                          " levels deep");
        Bytes next;
        switch (body[0]) {
        case 0:
            next.assign(body.begin() + 1, body.end());
            break;
        case 1:
            next = inflateCapped(ByteSpan(body).subspan(1), inflationLimit(body.size() - 1));
            break;
        case 2:
            // The zlib header is skipped; the Adler-32 trailer is not checked.
            if (body.size() < 3) throw Failure(compressedDamaged);
            next = inflateCapped(ByteSpan(body).subspan(3), inflationLimit(body.size() - 3));
            break;
        default:
            throw Failure("BZip2 compressed messages aren't supported");
        }
        wipeBytes(current);
        current = std::move(next);
        input = current;
    }
}

// ---- Primitives ----

Bytes hash(int algorithm, std::span<const std::uint8_t> bytes) {
    const EVP_MD* md = digestFor(algorithm);
    DigestContext ctx;
    ctx.begin(md);
    ctx.update(bytes.data(), bytes.size());
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    ctx.finish(out.data());
    return out;
}

Bytes cfb(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
          bool encrypt) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cfb128()
                               : key.size() == 24 ? EVP_aes_192_cfb128()
                               : key.size() == 32 ? EVP_aes_256_cfb128()
                                                  : nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || iv.size() != blockSize || !ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
        throw Failure("The cipher couldn't start");
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size());
    size_t done = 0;
    while (done < data.size()) {
        const int piece = static_cast<int>(std::min<size_t>(data.size() - done, size_t(1) << 30));
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, data.data() + done, piece) != 1 ||
            written != piece) {
            wipeBytes(out);
            throw Failure("The cipher failed");
        }
        done += static_cast<size_t>(piece);
    }
    return out;
}

Bytes random(size_t count) {
    Bytes out(count);
    // A salt or prefix that is not random must never be written.
    for (size_t done = 0; done < count;) {
        const int piece = static_cast<int>(std::min<size_t>(count - done, size_t(1) << 30));
        if (RAND_bytes(out.data() + done, piece) != 1) {
            throw Failure("The system's secure random number generator failed");
        }
        done += static_cast<size_t>(piece);
    }
    return out;
}

Bytes inflate(std::span<const std::uint8_t> deflated) { return inflateCapped(deflated, inflationLimit(deflated.size())); }

// ---- String-to-key ----

std::pair<S2K, size_t> S2K::parse(std::span<const std::uint8_t> bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) throw Failure("The PGP message is damaged");
    S2K s2k;
    s2k.type = bytes[at];
    s2k.hashAlgorithm = bytes[at + 1];
    const size_t available = bytes.size() - at;
    switch (s2k.type) {
    case 0:
        return {std::move(s2k), 2};
    case 1:
        if (available < 10) throw Failure("The PGP message is damaged");
        s2k.salt.assign(bytes.begin() + at + 2, bytes.begin() + at + 10);
        return {std::move(s2k), 10};
    case 3: {
        if (available < 11) throw Failure("The PGP message is damaged");
        s2k.salt.assign(bytes.begin() + at + 2, bytes.begin() + at + 10);
        const std::uint8_t c = bytes[at + 10];
        s2k.count = std::int64_t(16 + (c & 15)) << ((c >> 4) + 6);
        return {std::move(s2k), 11};
    }
    default:
        throw Failure("String-to-key type " + decimal(s2k.type) + " isn't supported");
    }
}

SecretBytes S2K::key(std::u16string_view passphrase, size_t size) const {
    const SecretBytes utf8 = SecretBytes::utf8(passphrase);
    return key(utf8.span(), size);
}

SecretBytes S2K::key(std::span<const std::uint8_t> passphraseUtf8, size_t size) const {
    const EVP_MD* md = digestFor(hashAlgorithm);
    const size_t digestSize = static_cast<size_t>(EVP_MD_get_size(md));

    SecretBytes salted(salt.size() + passphraseUtf8.size());
    std::copy(salt.begin(), salt.end(), salted.data());
    std::copy(passphraseUtf8.begin(), passphraseUtf8.end(), salted.data() + salt.size());

    std::uint64_t total = salted.size();
    if (type == 3 && !salted.empty()) {
        total = std::max<std::uint64_t>(total, static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)));
    }

    // The iterated input is streamed: a block of whole repetitions of the
    // salted passphrase is hashed again and again instead of building the
    // full count in memory.
    const size_t repeats = salted.empty() ? 1 : std::max<size_t>(1, 8192 / salted.size());
    SecretBytes block(salted.size() * repeats);
    for (size_t r = 0; r < repeats; ++r) std::copy(salted.data(), salted.data() + salted.size(), block.data() + r * salted.size());

    SecretBytes out(size);
    SecretBytes digest(digestSize);
    DigestContext ctx;
    const std::uint8_t zero = 0;
    size_t filled = 0;
    for (size_t i = 0; filled < size; ++i) {
        ctx.begin(md);
        for (size_t z = 0; z < i; ++z) ctx.update(&zero, 1);
        std::uint64_t left = total;
        while (left >= block.size() && block.size() > 0) {
            ctx.update(block.data(), block.size());
            left -= block.size();
        }
        ctx.update(block.data(), static_cast<size_t>(left));
        ctx.finish(digest.data());
        const size_t take = std::min(digestSize, size - filled);
        std::copy(digest.data(), digest.data() + take, out.data() + filled);
        filled += take;
    }
    return out;
}

// ---- Messages ----

std::u16string encrypt(std::span<const std::uint8_t> data, std::u16string_view passphrase,
                       std::chrono::system_clock::time_point now) {
    S2K s2k;
    s2k.type = 3;
    s2k.hashAlgorithm = writtenHash;
    s2k.salt = random(8);
    s2k.count = std::int64_t(16 + (writtenCountCode & 15)) << ((writtenCountCode >> 4) + 6);
    const SecretBytes sessionKey = s2k.key(passphrase, keySizes().at(writtenCipher));

    Bytes passphraseBody{4, writtenCipher, 3, writtenHash};
    passphraseBody.insert(passphraseBody.end(), s2k.salt.begin(), s2k.salt.end());
    passphraseBody.push_back(writtenCountCode);
    Bytes message = packet(3, passphraseBody);

    Bytes literalBody{0x62, 0};
    appendBE32(literalBody, dateField(now));
    literalBody.insert(literalBody.end(), data.begin(), data.end());
    Bytes literalPacket = packet(11, literalBody);
    wipeBytes(literalBody);

    Bytes plain = random(blockSize);
    plain.push_back(plain[blockSize - 2]);
    plain.push_back(plain[blockSize - 1]);
    plain.insert(plain.end(), literalPacket.begin(), literalPacket.end());
    wipeBytes(literalPacket);
    plain.push_back(0xD3);
    plain.push_back(0x14);
    const Bytes mdc = hash(2, plain);
    plain.insert(plain.end(), mdc.begin(), mdc.end());

    const std::uint8_t zeroIV[blockSize] = {};
    Bytes encrypted{1};
    try {
        const Bytes ciphertext = cfb(plain, sessionKey.span(), zeroIV, true);
        encrypted.insert(encrypted.end(), ciphertext.begin(), ciphertext.end());
    } catch (...) {
        wipeBytes(plain);
        throw;
    }
    wipeBytes(plain);
    const Bytes dataPacket = packet(18, encrypted);
    message.insert(message.end(), dataPacket.begin(), dataPacket.end());
    return armor(message);
}

Bytes decrypt(std::span<const std::uint8_t> message, std::u16string_view passphrase) {
    const std::vector<Packet> list = packets(message);
    if (list.empty()) throw Failure("The PGP message has no encrypted data");
    const SecretBytes utf8 = SecretBytes::utf8(passphrase);
    std::optional<SessionKey> session;
    for (const Packet& p : list) {
        switch (p.tag) {
        case 3:
            session = passphrasePacket(p.body, utf8);
            break;
        case 9:
            throw Failure("The message has no integrity protection, which quivane doesn't read");
        case 10:
            break;
        case 18:
            return integrityProtected(p.body, session);
        case 20:
            throw Failure("AEAD encrypted messages aren't supported");
        default:
            throw Failure("PGP packet " + decimal(p.tag) + " isn't supported");
        }
    }
    throw Failure("The PGP message has no encrypted data");
}

} // namespace quivane::OpenPGP
