#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OrgApp/Export/LargeBuffers.h"

namespace quivane {
namespace {

std::uint8_t pattern(std::size_t k) {
    return static_cast<std::uint8_t>(k * 31 + k / 4099);
}

// Touching a buffer's pages ahead of its writer never changes a byte: not
// those written before, nor those the writer puts there meanwhile, and a
// Prefault destroyed early leaves the rest to the writer.
TEST(LargeBuffers, PrefaultLeavesTheContentsAlone) {
    for (const std::size_t bytes : {std::size_t(1000), std::size_t(24) << 20}) {
        std::vector<std::uint8_t> buffer;
        LargeBuffers::reserve(buffer, bytes);
        buffer.resize(bytes / 3);
        for (std::size_t k = 0; k < buffer.size(); ++k)
            buffer[k] = pattern(k);
        {
            const LargeBuffers::Prefault prefault(buffer.data(), buffer.capacity());
            for (std::size_t k = buffer.size(); k < bytes; ++k)
                buffer.push_back(pattern(k));
        }
        ASSERT_EQ(buffer.size(), bytes);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < bytes; ++k)
            wrong += buffer[k] != pattern(k);
        EXPECT_EQ(wrong, 0u) << bytes;
        const LargeBuffers::Prefault stoppedAtOnce(buffer.data(), buffer.size());
    }
}

} // namespace
} // namespace quivane
