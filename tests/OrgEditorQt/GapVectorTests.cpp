// The per-line sequence with a gap, against a plain vector given the same
// insertions and removals: near one another (the gap moves a little), far
// apart (it moves across everything), near the end while the gap is
// elsewhere (the entries after the edit shift) and larger than the gap (it
// grows).

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "OrgEditorQt/GapVector.h"

namespace quivane {
namespace {

void expectSame(const GapVector<int>& gapped, const std::vector<int>& plain) {
    ASSERT_EQ(gapped.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(gapped[i], plain[i]) << "at " << i;
        ASSERT_EQ(gapped.indexOf(gapped[i]), i);
    }
}

TEST(GapVector, RandomInsertionsAndRemovalsReadAsAPlainVector) {
    std::mt19937 random(7);
    GapVector<int> gapped;
    gapped.assign(50, -1, 3);
    std::vector<int> plain(50, -1);
    int next = 0;
    for (int step = 0; step < 2000; ++step) {
        // Mostly near the last place, as typing is; now and then anywhere,
        // and in runs near the end after runs near the middle (the gap
        // stays behind, the entries after the edit shift).
        const std::size_t n = plain.size();
        std::size_t at = static_cast<std::size_t>(random() % (n + 1));
        if (step % 5 != 0 && n > 0) at = std::min(n, static_cast<std::size_t>(random() % 4) + n / 2);
        if (step % 200 >= 150 && step % 5 != 0) at = n - std::min(n, static_cast<std::size_t>(random() % 4));
        if (random() % 2 == 0 || n == 0) {
            // Now and then more than the gap holds.
            const std::size_t count = step % 97 == 0 ? 300 : random() % 3;
            gapped.insert(at, count, next);
            plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), count, next);
        } else {
            const std::size_t count = std::min<std::size_t>(random() % 3, n - std::min(at, n));
            gapped.erase(at, count);
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at),
                        plain.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        // A write through the gapped reads back in the same place.
        if (!plain.empty()) {
            const std::size_t w = static_cast<std::size_t>(random() % plain.size());
            gapped[w] = plain[w] = ++next;
        }
        expectSame(gapped, plain);
    }
    std::vector<int> visited;
    gapped.forEach([&](int v) { visited.push_back(v); });
    EXPECT_EQ(visited, plain);
}

TEST(GapVector, AMovedFromSequenceIsEmptyAndTakesNewEntries) {
    // A store handed to an editor leaves an empty one behind, which may be
    // read and filled again: its gap must go with the entries.
    GapVector<int> from;
    from.assign(10, 1, 5);
    from.insert(3, 2, 2);
    GapVector<int> to(std::move(from));
    expectSame(to, {1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(from.size(), 0u); // NOLINT(bugprone-use-after-move): the state it leaves is what is tested
    from.insert(0, 2, 7);
    expectSame(from, {7, 7});
    GapVector<int> assigned;
    assigned = std::move(to);
    EXPECT_EQ(to.size(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.size(), 12u);
}

TEST(GapVector, AVectorTakenInKeepsItsRoomAsTheGap) {
    // A sequence made elsewhere with room reserved past its entries: edits
    // at its top, its end and between read as in a plain vector.
    std::vector<int> made;
    made.reserve(12);
    for (int i = 0; i < 8; ++i) made.push_back(i);
    const int* room = made.data();
    GapVector<int> gapped(std::move(made));
    std::vector<int> plain{0, 1, 2, 3, 4, 5, 6, 7};
    expectSame(gapped, plain);
    EXPECT_EQ(&gapped[0], room); // taken over, not copied
    gapped.insert(0, 2, 9);
    plain.insert(plain.begin(), 2, 9);
    gapped.insert(gapped.size(), 1, 8);
    plain.push_back(8);
    gapped.erase(4, 3);
    plain.erase(plain.begin() + 4, plain.begin() + 7);
    gapped.insert(5, 20, 4);
    plain.insert(plain.begin() + 5, 20, 4);
    expectSame(gapped, plain);
}

} // namespace
} // namespace quivane
