#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// Standard Base64 (alphabet with "+" and "/", "=" fill) as one unbroken line.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length must be a multiple of 4, every character must
// belong to the alphabet, and "=" may only fill the last one or two places.
// Nothing is skipped, so any stray character makes the whole text invalid.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::u16string_view text);

} // namespace quivane
