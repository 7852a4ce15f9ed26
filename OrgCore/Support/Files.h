#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quivane {

// The bytes of a regular file, or nothing. The file is opened without
// blocking, so that a FIFO never waits for a writer, and anything but a
// regular file reads as nothing, as does a file longer than `cap` bytes.
std::optional<std::string> readRegularFile(const std::string& path,
                                           std::int64_t cap = std::numeric_limits<std::int64_t>::max());

} // namespace quivane
