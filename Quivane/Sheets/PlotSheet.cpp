/*
 * Shows a plot in a dialog, either as a chart drawn by the program or as a picture loaded from a
 * file, and connects both kinds to the window. The content's variant type decides which body the
 * constructor builds above the button bar. installPlots registers one factory for each kind of
 * panel and gives the controller the functions that check, write and annotate a plot.
 */
#include "Quivane/Sheets/PlotSheet.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Plots/PlotChart.h"
#include "Quivane/Plots/PlotWriter.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace {

constexpr int margin = 16;

} // namespace

PlotPicture::PlotPicture(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Fits the picture into the widget less its margins and centres it, enlarging a small one as well.
// In a widget of 432 by 332 the room is 400 by 300; a picture of 800 by 400 is scaled to 400 by
// 200 and lands at (16, 66). Without a picture or any room the result is empty.
QRect PlotPicture::target() const {
    const QRect room = rect().adjusted(margin, margin, -margin, -margin);
    if (image_.isNull() || room.isEmpty()) {
        return {};
    }
    const QSize size = image_.deviceIndependentSize().toSize().scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.topLeft() +
                     QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2),
                 size);
}

void PlotPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target(), image_);
}

PlotSheet::PlotSheet(Content content, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Plot"));
    setMinimumSize(640, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Content has two alternatives, so when no Chart is found the else branch can take the Image
    // directly.
    if (const Chart* chart = std::get_if<Chart>(&content)) {
        layout->addWidget(new PlotChartView(chart->plot, false, this), 1);
    } else {
        // Read afresh each time the sheet is made; a missing or broken file
        // is said in its place.
        QImageReader reader(QString::fromStdU16String(std::get<Image>(content).file));
        // Applies the orientation recorded in the file; it has to be set before read() to have an
        // effect.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            auto* none = new QLabel(QStringLiteral("gnuplot made no image"), this);
            none->setObjectName(QStringLiteral("noImage"));
            none->setAlignment(Qt::AlignCenter);
            // Starts from the label's own palette and changes the text colour alone, so the
            // message looks muted and still follows the theme.
            QPalette palette = none->palette();
            palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
            none->setPalette(palette);
            layout->addWidget(none, 1);
        } else {
            auto* picture = new PlotPicture(image, this);
            picture->setObjectName(QStringLiteral("plotPicture"));
            layout->addWidget(picture, 1);
        }
    }
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    layout->addLayout(bar);
    resize(720, 580);
}

} // namespace quivane

namespace quivane {

// The lambdas capture nothing, so they don't depend on the arguments of this call. Each factory
// dereferences as<>() unchecked, relying on the host to look factories up by the panel's own type.
// The window becomes the sheet's parent.
void installPlots(SheetHost& sheets, MainController& controller) {
    sheets.setFactory<Panel::Plot>([](const Panel& panel, QWidget* window) -> QDialog* {
        return new PlotSheet(PlotSheet::Chart{panel.as<Panel::Plot>()->plot}, window);
    });
    sheets.setFactory<Panel::PlotImage>([](const Panel& panel, QWidget* window) -> QDialog* {
        return new PlotSheet(PlotSheet::Image{panel.as<Panel::PlotImage>()->image}, window);
    });
    MainController::Plotting plotting;
    plotting.charts.check = [](const TablePlot::Plot& plot) { PlotOutput::check(plot); };
    plotting.charts.write = [](const TablePlot::Plot& plot, const std::u16string& file) {
        // The file name arrives in UTF-16 and is converted to UTF-8 for PlotOutput::write.
        PlotOutput::write(plot, utf16ToUtf8(file));
    };
    plotting.charts.note = [](const TablePlot::Plot& plot) { return PlotOutput::note(plot); };
    controller.setPlotting(std::move(plotting));
}

} // namespace quivane
