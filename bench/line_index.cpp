// The editor's line index on a text of 3 million lines (as many as a 100 MB
// file has): a letter typed at the top and then in the middle, in turn, so
// that the gap crosses half the starts at every key; a Return and a
// BackSpace in turn at three fifths of the lines with the gap at the top,
// each moving the starts after it by one slot; a letter there, which moves
// them only by their blocks' bases; every start read in order; the line of an offset
// looked up at random places; and the bytes the index holds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "OrgEditorQt/LineIndex.h"

using namespace quivane;

namespace {

constexpr std::int64_t lineCount = 3'000'000;

// A text of lines of 5 to 40 units.
const std::u16string& text() {
    static const std::u16string made = [] {
        std::mt19937 rng(3);
        std::u16string text;
        text.reserve(static_cast<std::size_t>(lineCount) * 24);
        for (std::int64_t i = 0; i < lineCount; ++i) {
            text.append(5 + rng() % 36, u'a');
            text += u'\n';
        }
        return text;
    }();
    return made;
}

// The text's index with lines added at the top, which puts the gap there
// as typing does.
LineIndex typedAtTheTop() {
    LineIndex index(text());
    index.replace(index.start(2), index.start(2), u"\n\n\n");
    return index;
}

void BM_GapAcrossHalfTheStarts(benchmark::State& state) {
    LineIndex index = typedAtTheTop();
    const std::int64_t lines[] = {2, index.count() / 2};
    std::size_t k = 0;
    for (auto _ : state) {
        const std::int64_t at = index.start(lines[k++ % 2]);
        index.replace(at, at, u"x");
    }
}
BENCHMARK(BM_GapAcrossHalfTheStarts)->Unit(benchmark::kMicrosecond);

void BM_ReturnAndBackspaceFarFromTheGap(benchmark::State& state) {
    LineIndex index = typedAtTheTop();
    const std::int64_t line = index.count() * 3 / 5;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::int64_t at = index.start(line) + 2;
        if (k++ % 2 == 0)
            index.replace(at, at, u"\n");
        else
            index.replace(at, at + 1, u"");
    }
}
BENCHMARK(BM_ReturnAndBackspaceFarFromTheGap)->Unit(benchmark::kMicrosecond);

void BM_LetterFarFromTheGap(benchmark::State& state) {
    LineIndex index = typedAtTheTop();
    const std::int64_t line = index.count() * 3 / 5;
    for (auto _ : state) {
        const std::int64_t at = index.start(line) + 1;
        index.replace(at, at, u"x");
    }
}
BENCHMARK(BM_LetterFarFromTheGap)->Unit(benchmark::kMicrosecond);

void BM_ReadEveryStart(benchmark::State& state) {
    const LineIndex index = typedAtTheTop();
    const auto count = static_cast<std::size_t>(index.count());
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += index.at(i);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["index_MB"] = static_cast<double>(index.bytesUsed()) / 1e6;
}
BENCHMARK(BM_ReadEveryStart)->Unit(benchmark::kMillisecond);

void BM_LineOfAnOffset(benchmark::State& state) {
    const LineIndex index = typedAtTheTop();
    std::mt19937 rng(5);
    std::vector<std::int64_t> offsets(4096);
    const std::int64_t end = index.start(index.count());
    for (std::int64_t& offset : offsets)
        offset = std::uniform_int_distribution<std::int64_t>(0, end)(rng);
    for (auto _ : state)
        for (const std::int64_t offset : offsets)
            benchmark::DoNotOptimize(index.line(offset));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(offsets.size()));
}
BENCHMARK(BM_LineOfAnOffset)->Unit(benchmark::kMicrosecond);

} // namespace
