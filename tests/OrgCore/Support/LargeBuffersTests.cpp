#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OrgCore/Support/LargeBuffers.h"

namespace quivane {
namespace {

std::uint8_t pattern(std::size_t k) {
    return static_cast<std::uint8_t>(k * 31 + k / 4099);
}

// Touching a buffer's pages ahead of its writer never changes a byte: not
// those written before, nor those the writer puts there meanwhile (by one
// toucher or several), and a Prefault destroyed early leaves the rest to
// the writer. Touching them all at once changes none either.
TEST(LargeBuffers, PrefaultLeavesTheContentsAlone) {
    struct Case {
        std::size_t bytes, threads;
    };
    for (const Case c : {Case{1000, 1}, Case{std::size_t(24) << 20, 1}, Case{std::size_t(24) << 20, 3}}) {
        const std::size_t bytes = c.bytes;
        std::vector<std::uint8_t> buffer;
        LargeBuffers::reserve(buffer, bytes);
        buffer.resize(bytes / 3);
        for (std::size_t k = 0; k < buffer.size(); ++k)
            buffer[k] = pattern(k);
        {
            const LargeBuffers::Prefault prefault(buffer.data(), buffer.capacity(), c.threads);
            for (std::size_t k = buffer.size(); k < bytes; ++k)
                buffer.push_back(pattern(k));
        }
        LargeBuffers::populate(buffer.data(), buffer.size());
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
