#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OrgCore/Compute/CalcParser.h"

using namespace quivane;

namespace {
// Small formulas of the kinds table cells hold.
std::vector<std::u16string> smallFormulas(size_t count) {
    const std::u16string shapes[] = {u"1 + 2 * 3",     u"(a + b) / 2",        u"vsum([1, 2, 3]) * 1.5",
                                     u"2^10 - 3:4",    u"<2024-03-15> + 7",   u"x == 3 && y < 2.5e3",
                                     u"sqrt(2) * 100%", u"round(7 / 3, 2)",   u"-(4 - 6) \\ 3"};
    std::vector<std::u16string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(shapes[i % std::size(shapes)]);
    return out;
}
} // namespace

static void BM_CalcParse100k(benchmark::State& state) {
    const auto formulas = smallFormulas(100'000);
    for (auto _ : state) {
        for (const auto& f : formulas) {
            auto node = Calc::Parser::parse(f);
            benchmark::DoNotOptimize(node);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_CalcParse100k)->Unit(benchmark::kMillisecond);
