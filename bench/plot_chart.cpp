// A table plot drawn without gnuplot into its 1280 by 960 pixel image: a
// line chart of 10,000 points, from the table's text to the PNG file
// (the target is under 1 s).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "Quivane/Plots/PlotWriter.h"
#include "bench/BenchApp.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;

std::u16string table(int points) {
    std::string text = "#+PLOT: ind:1 deps:(2) title:\"Ten thousand\"\n| x | y |\n|---+---|\n";
    for (int i = 1; i <= points; ++i) {
        text += "| " + std::to_string(i) + " | " + std::to_string((i * 7919) % 1000) + " |\n";
    }
    return std::u16string(text.begin(), text.end());
}

void lineChartImage(benchmark::State& state) {
    static char name[] = "bench_plot_chart";
    bench::application(name);
    const TablePlot::Plot plot = TablePlot::plot(table(static_cast<int>(state.range(0))), 0);
    const fs::path file =
        fs::temp_directory_path() / ("quivane-bench-plot-" + std::to_string(::getpid()) + ".png");
    for (auto _ : state) {
        PlotOutput::write(plot, file.string());
    }
    fs::remove(file);
}

} // namespace

BENCHMARK(lineChartImage)->Arg(10000)->Unit(benchmark::kMillisecond);
