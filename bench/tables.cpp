#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

using namespace quivane;

namespace {

// A heading, a header row, a rule and `rows` data rows of six columns, then
// the formula line.
std::shared_ptr<const std::u16string> tableDocument(int rows, const std::string& formulas) {
    std::string text = "* Sheet\n| item | a | b | sum | product | diff |\n|------+---+---+-----+---------+------|\n";
    for (int i = 1; i <= rows; ++i)
        text += "| row" + std::to_string(i) + " | " + std::to_string(i) + " | " + std::to_string(i % 17 + 1) +
                " |  |  |  |\n";
    text += "#+TBLFM: " + formulas + "\n";
    return std::make_shared<const std::u16string>(utf8ToUtf16(text));
}

void recalculate(benchmark::State& state, const std::string& formulas) {
    const auto text = tableDocument(2000, formulas);
    const OrgSettings settings = OrgSettings::defaults();
    for (auto _ : state) {
        EmacsBuffer buffer(text, 10, settings);
        Tables::tableRecalculate(buffer, true, std::nullopt);
        benchmark::DoNotOptimize(buffer.length());
    }
}

} // namespace

// Three column formulas over 2,000 rows, written back as one edit and aligned.
static void BM_RecalcThreeColumns_2000(benchmark::State& state) {
    recalculate(state, "$4=$2+$3::$5=$2*$3::$6=$4-$5");
}
BENCHMARK(BM_RecalcThreeColumns_2000)->Unit(benchmark::kMillisecond);

// A Lisp column formula: one interpreter per row over the shared built-ins.
static void BM_RecalcLisp_2000(benchmark::State& state) { recalculate(state, "$4='(+ $2 $3);N"); }
BENCHMARK(BM_RecalcLisp_2000)->Unit(benchmark::kMillisecond);

// Aligning a table whose every line changes.
static void BM_AlignUnaligned_2000x6(benchmark::State& state) {
    const auto text = tableDocument(2000, "$4=1");
    const OrgSettings settings = OrgSettings::defaults();
    for (auto _ : state) {
        EmacsBuffer buffer(text, 10, settings);
        Tables::tableAlign(buffer);
        benchmark::DoNotOptimize(buffer.length());
    }
}
BENCHMARK(BM_AlignUnaligned_2000x6)->Unit(benchmark::kMillisecond);

// A column formula summing a whole column on every row: each row's formula
// reads all 2,000 fields of that column.
static void BM_RecalcColumnSum_2000(benchmark::State& state) {
    recalculate(state, "$4=vsum(@2$2..@>$2)");
}
BENCHMARK(BM_RecalcColumnSum_2000)->Unit(benchmark::kMillisecond);

// The formula editor's text of a table with 20,000 field formulas, read back
// as C-c C-c in that editor does.
static void BM_ParseEditedFormulas_20000(benchmark::State& state) {
    std::u16string text;
    for (int i = 1; i <= 20000; ++i) text += u"@" + utf8ToUtf16(std::to_string(i)) + u"$2 = $1*2\n";
    for (auto _ : state) benchmark::DoNotOptimize(BlockEdit::parseFormulas(text).size());
}
BENCHMARK(BM_ParseEditedFormulas_20000)->Unit(benchmark::kMillisecond);
