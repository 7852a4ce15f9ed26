/*
 * Times Calc parsing and evaluation on two kinds of input: batches of 100,000 short formulas
 * cycled from fixed lists, and single long formulas over many free variables. The batch benchmarks
 * build their input before the timed loop and report formulas per second beside the time of a
 * whole pass. The symbolic ones share one runner, which is told whether Calc::evaluate should
 * answer or throw Calc::Unsupported and reports the run as an error when the other happens. The
 * formula builders are deterministic, so runs are comparable.
 */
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
    // Cycles through the nine shapes; with 100,000 formulas the first occurs 11,112 times and the
    // others 11,111 times, so adding a shape changes the mix and makes earlier timings
    // incomparable.
    for (size_t i = 0; i < count; ++i) out.push_back(shapes[i % std::size(shapes)]);
    return out;
}
} // namespace

static void BM_CalcParse100k(benchmark::State& state) {
    const auto formulas = smallFormulas(100'000);
    for (auto _ : state) {
        for (const auto& f : formulas) {
            // The node goes out of scope inside the loop, so releasing it is part of the measured
            // time.
            auto node = Calc::Parser::parse(f);
            benchmark::DoNotOptimize(node);
        }
    }
    // Counts formulas, not passes: a pass of 50 ms means 0.5 microseconds per formula.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_CalcParse100k)->Unit(benchmark::kMillisecond);

static void BM_CalcEvaluate100k(benchmark::State& state) {
    const auto formulas = smallFormulas(100'000);
    Calc::Modes modes;
    modes.timeZone = u"UTC";
    for (auto _ : state) {
        // Summing the lengths of the results gives DoNotOptimize a value that depends on each
        // evaluation.
        size_t answered = 0;
        for (const auto& f : formulas) {
            try {
                // A refused formula adds nothing to the sum but still counts as an item processed,
                // and the cost of its exception is timed.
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
        // Nothing catches Calc::Unsupported here, so each shape added above must be one that
        // evaluate answers; a refusal would leave the benchmark as an exception.
        for (const auto& f : formulas) answered += Calc::evaluate(f, modes, true).size();
        benchmark::DoNotOptimize(answered);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_CalcTableFormulas100k)->Unit(benchmark::kMillisecond);

// Symbolic simplification of large formulas: every shape of the first
// benchmark is 399 characters over 100 free variables and must simplify in
// under 20 ms; whatever the rewriter refuses it must refuse within 100 ms.
namespace {

// Pads to two digits, so 7 gives a07 and names below 100 have three characters; 100 gives a100,
// with four.
std::u16string variableName(int i) {
    const std::string digits = (i < 10 ? "0" : "") + std::to_string(i);
    return u"a" + std::u16string(digits.begin(), digits.end());
}

// a00 op a01 op ... , the operators taken in turn.
std::u16string variableChain(int count, const std::vector<std::u16string>& operators) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        // The operator before variable i is number i - 1, wrapped around: with + and - four
        // variables give a00+a01-a02+a03. The list must not be empty, since its size is the
        // divisor.
        if (i > 0) text += operators[size_t(i - 1) % operators.size()];
        text += variableName(i);
    }
    return text;
}

// a00-(a01-(a02-...)): every level negates the whole difference below it.
std::u16string nestedDifferences(int count) {
    // Needs a count of at least 1, because the last variable and the closing parentheses use count
    // - 1. A count of 3 gives a00-(a01-(a02)).
    std::u16string text;
    for (int i = 0; i + 1 < count; ++i) text += variableName(i) + u"-(";
    return text + variableName(count - 1) + std::u16string(size_t(count - 1), u')');
}

std::u16string squaresQuotient(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? u"/" : u"") + variableName(i) + u"^2";
    return text;
}

struct Shape {
    const char* name;
    std::u16string formula;
};

Shape symbolicShape(int shape, int variables) {
    switch (shape) {
    case 0: return {"quotients", variableChain(variables, {u"/"})};
    case 1: return {"products", variableChain(variables, {u"*"})};
    case 2: return {"sums", variableChain(variables, {u"+", u"-"})};
    case 3: return {"mixed", variableChain(variables, {u"*", u"/", u"+", u"-", u"/"})};
    case 4: return {"nested differences", nestedDifferences(variables)};
    default: return {"quotient of squares", squaresQuotient(variables)};
    }
}

// Only Calc::Unsupported counts as a refusal; another exception passes through to the caller. The
// label is made before the loop and stays out of the timing.
void runSymbolic(benchmark::State& state, const Shape& shape, bool expectRefusal) {
    Calc::Modes modes;
    modes.timeZone = u"UTC";
    state.SetLabel(std::string(shape.name) + ", " + std::to_string(shape.formula.size()) + " characters");
    for (auto _ : state) {
        try {
            const auto written = Calc::evaluate(shape.formula, modes, false);
            benchmark::DoNotOptimize(written);
            if (expectRefusal) state.SkipWithError("the formula was not refused");
        } catch (const Calc::Unsupported&) {
            if (!expectRefusal) state.SkipWithError("the formula was refused");
        }
    }
}

void BM_CalcSymbolic100Variables(benchmark::State& state) {
    runSymbolic(state, symbolicShape(int(state.range(0)), 100), false);
}
// DenseRange includes both ends, so this runs the four operator chains; shapes 4 and 5 appear only
// among the refusals below.
BENCHMARK(BM_CalcSymbolic100Variables)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Formulas whose rewriting needs more than the budget of work, or terms
// deeper than the rewriter takes: {shape, variables}.
void BM_CalcSymbolicRefused(benchmark::State& state) {
    runSymbolic(state, symbolicShape(int(state.range(0)), int(state.range(1))), true);
}
// The chains return with ten times the variables, 4,899 characters instead of 399. Nested
// differences are expected to be refused at 100 variables already, where the parentheses go 99
// deep.
BENCHMARK(BM_CalcSymbolicRefused)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({2, 1000})
    ->Args({3, 1000})
    ->Args({4, 100})
    ->Args({5, 1000})
    ->Unit(benchmark::kMillisecond);

} // namespace
