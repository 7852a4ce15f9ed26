#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quivane {

// A fixed-size buffer for keys, passphrases and clear text that is wiped when
// it goes away, so no copy of a secret outlives its use in freed memory. It is
// never resized after creation (a reallocation would leave an unwiped copy).
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t& operator[](size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](size_t i) const { return bytes_[i]; }
    std::span<const std::uint8_t> span() const { return bytes_; }
    std::span<std::uint8_t> span() { return bytes_; }

    // The UTF-8 octets of a UTF-16 text (a lone surrogate becomes U+FFFD),
    // written straight into a wiped buffer.
    static SecretBytes utf8(std::u16string_view text);

private:
    void wipe();
    std::vector<std::uint8_t> bytes_;
};

// Overwrites a buffer of clear text or key material before it is dropped.
void wipeBytes(std::vector<std::uint8_t>& bytes);

} // namespace quivane
