#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcParser.h"

using namespace quivane;

namespace {
// Small formulas of the kinds table cells hold.
std::vector<std::u16string> smallFormulas(size_t count) {
    const std::u16string shapes[] = {u"1 + 2 * 3",     u"(5 + 8) / 2",        u"vsum([1, 2, 3]) * 1.5",
                                     u"2^10 - 3:4",    u"<2024-03-15> + 7",   u"3 == 3 && 2 < 2.5e3",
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

static void BM_CalcEvaluate100k(benchmark::State& state) {
    const auto formulas = smallFormulas(100'000);
    Calc::Modes modes;
    modes.timeZone = u"UTC";
    for (auto _ : state) {
        size_t answered = 0;
        for (const auto& f : formulas) {
            try {
                answered += Calc::evaluate(f, modes, false).size();
            } catch (const Calc::Unsupported&) {
            }
        }
        benchmark::DoNotOptimize(answered);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_CalcEvaluate100k)->Unit(benchmark::kMillisecond);

// Typical table formulas: sums and means of ranges, rounding, percentages.
static void BM_CalcTableFormulas100k(benchmark::State& state) {
    const std::u16string shapes[] = {u"vsum([12.5, 7, 3.25, 8, 1:2])", u"vmean([3, 4.5, 6, 7.25])",
                                     u"round(1234.5678 * 1.19, 2)",    u"(17.5 - 12) / 12 * 100",
                                     u"if(42 > 40, 42 - 40, 0)",       u"vmax([3, 9, 2]) - vmin([3, 9, 2])"};
    std::vector<std::u16string> formulas;
    for (size_t i = 0; i < 100'000; ++i) formulas.push_back(shapes[i % std::size(shapes)]);
    Calc::Modes modes;
    modes.timeZone = u"UTC";
    for (auto _ : state) {
        size_t answered = 0;
        for (const auto& f : formulas) answered += Calc::evaluate(f, modes, true).size();
        benchmark::DoNotOptimize(answered);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_CalcTableFormulas100k)->Unit(benchmark::kMillisecond);
