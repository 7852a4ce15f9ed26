// The per-line sequence in blocks, against a plain vector given the same
// insertions and removals: near one another (inside one block), far apart,
// more at once than a block holds (new blocks), removals across blocks and
// of everything (blocks go, small ones join), and a vector taken in whole.

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "OrgEditorQt/BlockVector.h"

namespace quivane {
namespace {

// Blocks of eight entries, so that a few hundred entries take many blocks.
using Small = BlockVector<int, std::allocator<int>, 8>;

template <typename V> void expectSame(const V& blocks, const std::vector<int>& plain) {
    ASSERT_EQ(blocks.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(blocks[i], plain[i]) << "at " << i;
        ASSERT_EQ(blocks.indexOf(blocks[i]), i);
        // A span reads on as the entries do, to the end of its block.
        const auto [data, count] = blocks.span(i);
        ASSERT_GE(count, 1u);
        ASSERT_LE(i + count, plain.size());
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(data[k], plain[i + k]) << "span from " << i << ", entry " << k;
    }
}

TEST(BlockVector, EditsReadAsAPlainVector) {
    // Where each step edits, and how much it adds or takes away.
    struct Case {
        const char* name;
        std::size_t initial;
        std::size_t (*where)(std::mt19937& random, std::size_t step, std::size_t size);
        std::size_t mostAdded;
        std::size_t mostRemoved;
    };
    const Case cases[] = {
        {"typing in one place", 100,
         [](std::mt19937& random, std::size_t, std::size_t n) { return std::min(n, n / 2 + random() % 4); },
         2, 2},
        {"anywhere", 100, [](std::mt19937& random, std::size_t, std::size_t n) { return random() % (n + 1); },
         3, 3},
        {"top, then end, by turns", 200,
         [](std::mt19937& random, std::size_t step, std::size_t n) {
             return step % 2 == 0 ? std::min<std::size_t>(n, random() % 3)
                                  : n - std::min<std::size_t>(n, random() % 3);
         },
         2, 2},
        {"runs of many lines", 30,
         [](std::mt19937& random, std::size_t, std::size_t n) { return random() % (n + 1); }, 60, 60},
        {"mostly removals, small blocks left", 400,
         [](std::mt19937& random, std::size_t, std::size_t n) { return random() % (n + 1); }, 1, 9},
        {"from empty", 0, [](std::mt19937& random, std::size_t, std::size_t n) { return random() % (n + 1); },
         5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        Small blocks;
        blocks.assign(c.initial, -1);
        std::vector<int> plain(c.initial, -1);
        int next = 0;
        for (std::size_t step = 0; step < 1500; ++step) {
            const std::size_t n = plain.size();
            const std::size_t at = c.where(random, step, n);
            if (random() % 2 == 0 || n == 0) {
                const std::size_t count = random() % (c.mostAdded + 1);
                blocks.insert(at, count, ++next);
                plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), count, next);
            } else {
                const std::size_t count = std::min<std::size_t>(random() % (c.mostRemoved + 1), n - at);
                blocks.erase(at, count);
                plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at),
                            plain.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            // A write reads back in the same place.
            if (!plain.empty()) {
                const std::size_t w = static_cast<std::size_t>(random() % plain.size());
                blocks[w] = plain[w] = ++next;
            }
            expectSame(blocks, plain);
        }
        std::vector<int> visited;
        blocks.forEach([&](int v) { visited.push_back(v); });
        EXPECT_EQ(visited, plain);
    }
}

TEST(BlockVector, EverythingRemovedTakesNewEntries) {
    Small blocks;
    blocks.assign(50, 1);
    blocks.insert(20, 30, 2);
    blocks.erase(0, 80);
    EXPECT_EQ(blocks.size(), 0u);
    blocks.insert(0, 3, 7);
    blocks.erase(1, 100); // past the end: to the end
    expectSame(blocks, {7});
}

TEST(BlockVector, AMovedFromSequenceIsEmptyAndTakesNewEntries) {
    // A store handed to an editor leaves an empty one behind, which may be
    // read and filled again: its blocks must go with the entries.
    Small from;
    from.assign(10, 1);
    from.insert(3, 2, 2);
    Small to(std::move(from));
    expectSame(to, {1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(from.size(), 0u); // NOLINT(bugprone-use-after-move): the state it leaves is what is tested
    from.insert(0, 2, 7);
    expectSame(from, {7, 7});
    Small assigned;
    assigned = std::move(to);
    EXPECT_EQ(to.size(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.size(), 12u);
}

TEST(BlockVector, AVectorTakenInIsReadWhereItLies) {
    // A sequence made elsewhere (as the heights are, on several threads):
    // taken without a copy, then edited at its top, its end and between.
    std::vector<int> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(i);
    const int* place = made.data();
    Small blocks(std::move(made));
    std::vector<int> plain;
    for (int i = 0; i < 40; ++i)
        plain.push_back(i);
    expectSame(blocks, plain);
    EXPECT_EQ(&blocks[0], place); // taken over, not copied
    EXPECT_EQ(&blocks[39], place + 39);
    blocks.insert(0, 2, 9);
    plain.insert(plain.begin(), 2, 9);
    blocks.insert(blocks.size(), 1, 8);
    plain.push_back(8);
    blocks.erase(4, 3);
    plain.erase(plain.begin() + 4, plain.begin() + 7);
    blocks.insert(5, 20, 4);
    plain.insert(plain.begin() + 5, 20, 4);
    expectSame(blocks, plain);
    // Entries of blocks no edit reached stay where they were: the one
    // first at 30 now reads at 49.
    EXPECT_EQ(&blocks[49], place + 30);
}

} // namespace
} // namespace quivane
