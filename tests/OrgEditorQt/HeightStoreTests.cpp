// The coded heights against a plain vector of floats given the same writes,
// insertions and removals: with few distinct heights (every line coded), with
// so many over time that the codes no line holds must be given back, and
// with more at once than there are codes (the store turns to floats).

#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OrgEditorQt/HeightStore.h"

namespace quivane {
namespace {

void expectSame(const HeightStore& store, const std::vector<float>& plain) {
    ASSERT_EQ(store.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(store[i], plain[i]) << "at " << i;
}

// Runs the pieces as the layout does on a huge text: on threads of their own.
const auto inThreads = [](std::size_t n, auto&& body) {
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 4; ++k)
        threads.emplace_back([&body, n, k] { body(n * k / 4, n * (k + 1) / 4); });
    for (auto& t : threads)
        t.join();
};

TEST(HeightStore, MadeInPiecesReadsAsItsHeights) {
    // The pieces meet different heights first, so their own codes differ
    // and must be translated; the fourth piece's heights are all new.
    const auto height = [](std::size_t i) {
        return i >= 3000 ? 100.5f + static_cast<float>(i % 7) : static_cast<float>((i * 7919 % 13) * 16);
    };
    HeightStore store = HeightStore::made(4000, inThreads, height);
    EXPECT_FALSE(store.wide());
    std::vector<float> plain;
    for (std::size_t i = 0; i < 4000; ++i)
        plain.push_back(height(i));
    expectSame(store, plain);

    // More distinct heights than codes: held as floats.
    const std::size_t many = HeightStore::codeCount + 100;
    const auto distinct = [](std::size_t i) { return static_cast<float>(i) * 0.25f; };
    HeightStore wide = HeightStore::made(many, inThreads, distinct);
    EXPECT_TRUE(wide.wide());
    std::vector<float> widePlain;
    for (std::size_t i = 0; i < many; ++i)
        widePlain.push_back(distinct(i));
    expectSame(wide, widePlain);
}

TEST(HeightStore, RandomEditsReadAsPlainFloats) {
    struct Case {
        const char* name;
        std::size_t distinct; // how many heights the writes draw from
        int steps;
        bool widens;
    };
    // 0 and -0 are written apart and both read back as written.
    for (const Case& c :
         {Case{"few heights", 9, 3000, false},
          // Fresh heights all along, most soon overwritten:
          // the table fills with codes no line holds.
          Case{"ever new heights, few held at once", 0, 3 * int(HeightStore::codeCount), false},
          Case{"more heights held than codes", 0, 0, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        std::vector<float> plain(200, 16.0f);
        HeightStore store = HeightStore::made(200, inThreads, [](std::size_t) { return 16.0f; });
        float fresh = 1;
        const auto next = [&] {
            if (c.distinct) {
                const auto k = random() % c.distinct;
                return k == 0 ? -0.0f : static_cast<float>(k) * 16.5f;
            }
            return fresh += 0.125f;
        };
        for (int step = 0; step < c.steps; ++step) {
            const std::size_t n = plain.size();
            const std::size_t at = random() % (n + 1);
            switch (random() % 4) {
            case 0: {
                const std::size_t count = random() % 3;
                const float h = next();
                store.insert(at, count, h);
                plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), count, h);
                break;
            }
            case 1: {
                const std::size_t count = std::min<std::size_t>(random() % 3, n - at);
                store.erase(at, count);
                plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at),
                            plain.begin() + static_cast<std::ptrdiff_t>(at + count));
                break;
            }
            default:
                if (n > 0) {
                    const std::size_t w = random() % n;
                    const float h = next();
                    store.set(w, h);
                    plain[w] = h;
                }
            }
            if (step % 97 == 0) expectSame(store, plain);
        }
        if (c.widens) {
            // Every line a height of its own, past the codes there are.
            for (std::size_t i = 0; i < HeightStore::codeCount + 10; ++i) {
                const float h = next();
                store.insert(store.size(), 1, h);
                plain.push_back(h);
            }
        }
        EXPECT_EQ(store.wide(), c.widens);
        expectSame(store, plain);
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(std::signbit(store[i]), std::signbit(plain[i]));
    }
}

} // namespace
} // namespace quivane
