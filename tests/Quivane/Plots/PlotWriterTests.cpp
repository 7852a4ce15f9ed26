/*
 * Turns Org table text into plots and checks them two ways: written to disk by PlotOutput::write
 * and read back as images, PDF pages or raw bytes, or shown in a PlotChartView whose chart class,
 * title and legend are inspected. plotOf is the common way in for both. The writer tests work in a
 * Folder, which also sets up the Qt application; the view tests call testing::app() themselves,
 * since widgets can't be made without one.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QChart>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLegend>
#include <QPdfDocument>

#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Plots/LineChart.h"
#include "Quivane/Plots/PaintedCharts.h"
#include "Quivane/Plots/PlotChart.h"
#include "Quivane/Plots/PlotWriter.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// A scratch folder named after the process id, emptied at both ends so that nothing left by an
// earlier process with the same id is taken for a result. Two alive at once in one process would
// share the path, and the second would wipe the first. Only "T" is made here; deeper folders are
// the writer's to create.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("quivane-plot-" + std::to_string(::getpid()));
    Folder() {
        testing::app();
        fs::remove_all(root);
        fs::create_directories(root / "T");
    }
    ~Folder() { fs::remove_all(root); }
    // A missing file gives an empty string, so a check on its first bytes fails without a throw.
    std::string bytes(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

const std::u16string twoRows = u"| x | y |\n|---+---|\n| 1 | 2 |\n| 2 | 4 |\n";

TablePlot::Plot plotOf(const std::u16string& text) {
    return TablePlot::plot(text, 0);
}

// An empty string stands for success, which lets refusals and clean runs be compared the same way.
// Only exceptions derived from std::exception are turned into text; others pass through to the
// test.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(PlotWriter, RefusalsComeBeforeAnyFolder) {
    Folder f;
    const TablePlot::Plot gif = plotOf(u"#+PLOT: ind:1 deps:(2) file:\"plots/p.gif\"\n" + twoRows);
    EXPECT_EQ(failure([&] { PlotOutput::write(gif, (f.root / "T" / "plots" / "p.gif").string()); }),
              "Without gnuplot, plots are written as .png, .jpg, .pdf or .svg, not .gif");
    EXPECT_FALSE(fs::exists(f.root / "T" / "plots"));

    // 1001 is one past the highest count allowed, and the .png name used below is a valid one, so
    // the refusal can only be about ticks.
    const TablePlot::Plot radar = plotOf(u"#+PLOT: type:radar ticks:1001\n| a | 1 | 2 |\n| b | 3 | 4 |\n");
    EXPECT_EQ(failure([&] { PlotOutput::write(radar, (f.root / "T" / "r" / "p.png").string()); }),
              "Without gnuplot, ticks: takes 0 to 1000");
    EXPECT_FALSE(fs::exists(f.root / "T" / "r"));

    // Only 2d plots have an SVG form.
    const TablePlot::Plot surface = plotOf(u"#+PLOT: type:3d\n| 1 | 2 |\n| 3 | 4 |\n");
    EXPECT_EQ(failure([&] { PlotOutput::write(surface, (f.root / "T" / "s" / "p.svg").string()); }),
              "Without gnuplot, only 2d plots are written as .svg; use .png, .jpg or .pdf");
    EXPECT_FALSE(fs::exists(f.root / "T" / "s" / "p.svg"));
}

TEST(PlotWriter, ImagesAtTwiceTheirPointSize) {
    Folder f;
    const TablePlot::Plot plot = plotOf(u"#+PLOT: ind:1 deps:(2) title:\"Growth\"\n" + twoRows);
    // The capitals show that the ending is matched without regard to case, and "plots" doesn't
    // exist yet, so the writer has to make it.
    const fs::path png = f.root / "T" / "plots" / "p.PNG";
    PlotOutput::write(plot, png.string());
    QImageReader reader(QString::fromStdString(png.string()));
    EXPECT_EQ(reader.format(), "png");
    const QImage image = reader.read();
    // 640 by 480 points at two pixels a point gives 1280 by 960.
    EXPECT_EQ(image.size(), QSize(1280, 960));
    // Light colours: a white corner, and something dark drawn (the title).
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // The title is looked for in the top 120 pixel rows, 60 points, as any pixel with a lightness
    // under 80 of 255. Both loops stop at the first one found.
    bool dark = false;
    for (int y = 0; y < 120 && !dark; ++y)
        for (int x = 0; x < 1280 && !dark; ++x)
            dark = image.pixelColor(x, y).lightness() < 80;
    EXPECT_TRUE(dark);

    PlotOutput::write(plot, (f.root / "T" / "p.JPEG").string());
    // Checked by the signature that opens a JPEG file, so a PNG under a .JPEG name would fail.
    EXPECT_TRUE(f.bytes(f.root / "T" / "p.JPEG").starts_with("\xff\xd8\xff"));
    // A name without an ending is written as PNG and keeps its bare name.
    PlotOutput::write(plot, (f.root / "T" / "bare").string());
    EXPECT_TRUE(f.bytes(f.root / "T" / "bare").starts_with("\x89PNG"));
    PlotOutput::write(plot, (f.root / "T" / "p.svg").string());
    EXPECT_NE(f.bytes(f.root / "T" / "p.svg").find("<svg"), std::string::npos);
}

TEST(PlotWriter, PdfIsOnePageOf640By480Points) {
    Folder f;
    // Each kind of plot is written to the same p.pdf, so a write must replace the file already
    // there; pages added to the old one would show in the page count.
    for (const std::u16string options : {u"ind:1", u"type:3d", u"type:radar ticks:3", u"type:grid"}) {
        const fs::path pdf = f.root / "T" / "p.pdf";
        PlotOutput::write(plotOf(u"#+PLOT: " + options + u"\n| a | 1 | 2 |\n| b | 3 | 4 |\n"), pdf.string());
        QPdfDocument document;
        ASSERT_EQ(document.load(QString::fromStdString(pdf.string())), QPdfDocument::Error::None);
        EXPECT_EQ(document.pageCount(), 1) << utf16ToUtf8(options);
        EXPECT_EQ(document.pagePointSize(0), QSizeF(640, 480)) << utf16ToUtf8(options);
    }
}

TEST(PlotWriter, EveryStyleAndAxisDraws) {
    Folder f;
    // Bars on log axes, mixed kinds of x, dates, steps and the other kinds:
    // each one draws into a whole image.
    const std::u16string plots[] = {
        u"#+PLOT: ind:1 with:boxes set:\"logscale y\"\n| 1 | 20 |\n| 2 | 300 |\n",
        u"#+PLOT: ind:1 with:impulses set:\"logscale y\"\n| 1 | 20 |\n| 2 | 0 |\n",
        u"#+PLOT: ind:1 with:hist deps:(2 3)\n| a | 2 | 3 |\n| b | 4 | 1 |\n",
        u"#+PLOT: ind:1 with:fsteps set:\"logscale x\" set:\"xtics 0.0001\"\n| 1 | 2 |\n| 3 | 4 |\n",
        u"#+PLOT: ind:1 with:points\n| <2024-01-01 Mon> | 2 |\n| 7 | 3 |\n| x | 4 |\n",
        u"#+PLOT: ind:1 with:impulses\n| <2024-01-01 Mon> | 2 |\n| <2024-01-05 Fri> | 3 |\n",
        u"#+PLOT: ind:1 with:lines\n| 1 | x |\n",
        u"#+PLOT: type:grid ind:1 set:\"key bottom left\"\n| a | 1 | 2 | 9 |\n| b | 3 |\n",
        u"#+PLOT: type:3d\n| 1 |\n| 2 | 5 | 3 |\n",
    };
    // Among these are a 0 on a log axis, rows of unequal length, an x column mixing a date, a
    // number and a word, and a y column without a number. None of them may throw.
    for (const std::u16string& text : plots) {
        const fs::path file = f.root / "T" / "all.png";
        EXPECT_EQ(failure([&] { PlotOutput::write(plotOf(text), file.string()); }), "") << utf16ToUtf8(text);
        // A file that is missing or can't be decoded loads as a null image of size 0 by 0, so it
        // fails here too.
        EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(1280, 960))
            << utf16ToUtf8(text);
    }
}

TEST(PlotChartView, ChartsByKind) {
    testing::app();
    const auto view = [](const std::u16string& text, bool still) {
        return std::make_unique<PlotChartView>(std::make_shared<const TablePlot::Plot>(plotOf(text)), still);
    };
    const std::u16string grid = u"| a | 1 | 2 |\n| b | 3 | 4 |\n| c | 5 | 6 |\n";
    auto heat = view(u"#+PLOT: type:grid\n" + grid, false);
    // qobject_cast gives null for another chart class, so this has to hold before rowNames() is
    // called on the result.
    ASSERT_TRUE(qobject_cast<HeatMapChart*>(heat->chart()));
    // Without an independent column the rows are numbered, last one on top.
    const std::vector<std::u16string> rows{u"3", u"2", u"1"};
    EXPECT_EQ(qobject_cast<HeatMapChart*>(heat->chart())->rowNames(), rows);
    // With ind:1 the names come from the first column, in the same upward order: a, b, c is listed
    // as c, b, a.
    auto named = view(u"#+PLOT: type:grid ind:1\n" + grid, false);
    ASSERT_TRUE(qobject_cast<HeatMapChart*>(named->chart()));
    EXPECT_EQ(qobject_cast<HeatMapChart*>(named->chart())->rowNames(),
              (std::vector<std::u16string>{u"c", u"b", u"a"}));

    // map:t turns a 3d plot into a heat map; without it, the next line gets a wireframe. These
    // views are temporaries, so their charts are only tested for null and never kept.
    EXPECT_TRUE(qobject_cast<HeatMapChart*>(view(u"#+PLOT: type:3d map:t\n" + grid, false)->chart()));
    EXPECT_TRUE(qobject_cast<WireframeChart*>(view(u"#+PLOT: type:3d\n" + grid, true)->chart()));
    EXPECT_TRUE(qobject_cast<RadarChart*>(view(u"#+PLOT: type:radar ticks:2\n" + grid, false)->chart()));

    // A title above the chart; without one, the chart alone.
    auto titled = view(u"#+PLOT: ind:1 title:\"Sales\"\n" + twoRows, false);
    // The label is found by its object name, so renaming it in the view would fail this check,
    // while the untitled check below would pass whatever the view shows.
    ASSERT_TRUE(titled->findChild<QLabel*>(QStringLiteral("plotTitle")));
    EXPECT_EQ(titled->findChild<QLabel*>(QStringLiteral("plotTitle"))->text(), QStringLiteral("Sales"));
    EXPECT_FALSE(view(u"#+PLOT: ind:1\n" + twoRows, false)->findChild<QLabel*>(QStringLiteral("plotTitle")));
}

// One series alone has no legend and two have one. Setting a key position brings it out even for a
// single series, and "key off" hides it where deps: doesn't narrow the columns.
TEST(PlotChartView, LegendForSeveralSeriesOrAKey) {
    testing::app();
    const std::u16string three = u"| 1 | 2 | 3 | 4 |\n| 2 | 3 | 4 | 5 |\n";
    struct Case {
        std::u16string options;
        bool legend;
    } cases[] = {
        {u"ind:1 deps:(2)", false},
        {u"ind:1 deps:(2 3)", true},
        {u"ind:1 deps:(2) set:\"key top left\"", true},
        {u"ind:1 set:\"key off\"", false},
    };
    for (const Case& c : cases) {
        PlotChartView view(
            std::make_shared<const TablePlot::Plot>(plotOf(u"#+PLOT: " + c.options + u"\n" + three)), false);
        auto* chart = qobject_cast<LineChart*>(view.chart());
        ASSERT_TRUE(chart);
        // The view is never shown here. The legend is a graphics item, whose visible flag doesn't
        // wait for a widget to appear on screen.
        EXPECT_EQ(chart->chart()->legend()->isVisible(), c.legend) << utf16ToUtf8(c.options);
    }
}

} // namespace
} // namespace quivane
