/*
 * Checks what PlotSheet shows for its two kinds of content, a picture file and a chart made from
 * table data. Pictures supplies a temporary folder and writes PNG files into it for the picture
 * tests; the chart test needs no files.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "Quivane/Plots/PlotChart.h"
#include "Quivane/Sheets/PlotSheet.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

struct Pictures {
    fs::path root = fs::temp_directory_path() / ("quivane-plotsheet-" + std::to_string(::getpid()));
    Pictures() {
        testing::app();
        fs::create_directories(root);
    }
    // Removes the folder with everything the test wrote, also when a failed assertion leaves the
    // test early.
    ~Pictures() { fs::remove_all(root); }
    std::u16string image(const std::string& name, QSize size) const {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const fs::path file = root / name;
        picture.save(QString::fromStdString(file.string()), "PNG");
        return file.u16string();
    }
};

TEST(PlotSheet, PictureScaledToFitKeepingItsShape) {
    Pictures p;
    // Both pictures are two to one, one far larger than the sheet and one far smaller, so the same
    // expectations prove scaling down and scaling up.
    for (const QSize size : {QSize(4000, 2000), QSize(40, 20)}) {
        PlotSheet sheet(PlotSheet::Image{p.image("plot.png", size)});
        sheet.resize(800, 600);
        sheet.show();
        auto* picture = sheet.findChild<PlotPicture*>(QStringLiteral("plotPicture"));
        ASSERT_TRUE(picture);
        const QRect target = picture->target();
        // Two to one, as wide as the sheet's picture area allows.
        EXPECT_EQ(target.width(), picture->width() - 32) << size.width();
        // Whole pixels need one pixel of tolerance: a width of 601 has no exact half, and a height
        // of 300 or 301 passes.
        EXPECT_NEAR(target.width(), 2 * target.height(), 1);
        EXPECT_GE(sheet.width(), 640);
        EXPECT_GE(sheet.height(), 520);
    }
}

TEST(PlotSheet, MissingOrBrokenPictureSaysSoAndDoneCloses) {
    Pictures p;
    std::ofstream(p.root / "broken.png") << "not a picture";
    // An absent file and one that can't be decoded must lead to the same message.
    for (const fs::path& file : {p.root / "absent.png", p.root / "broken.png"}) {
        PlotSheet sheet(PlotSheet::Image{file.u16string()});
        sheet.show();
        auto* none = sheet.findChild<QLabel*>(QStringLiteral("noImage"));
        ASSERT_TRUE(none);
        EXPECT_EQ(none->text(), QStringLiteral("gnuplot made no image"));
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_TRUE(fs::exists(p.root / "broken.png")); // never touched
}

TEST(PlotSheet, ChartDrawnLive) {
    testing::app();
    auto plot = std::make_shared<const TablePlot::Plot>(
        TablePlot::plot(u"#+PLOT: type:3d\n| 1 | 2 |\n| 3 | 4 |\n", 0));
    PlotSheet sheet(PlotSheet::Chart{plot});
    // The sheet is never shown here, so the chart view has to exist as soon as the constructor
    // returns.
    auto* view = sheet.findChild<PlotChartView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind(), PlotChart::Kind::surface); // on screen, not the still wireframe
}

} // namespace
} // namespace quivane
