/*
 * Writes a plot into an image file and throws when it can't. SVG comes as text straight from the
 * plot model, while PDF, PNG and JPEG are painted by a still PlotChartView that is laid out
 * without appearing on screen. The target's folder is made only once the SVG text or the laid-out
 * view exists, so a failure before that leaves no new folder behind. The painted formats use
 * widgets, so they need a QApplication and its main thread.
 */
#include "Quivane/Plots/PlotWriter.h"

#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Plots/PlotChart.h"

namespace quivane::PlotOutput {

namespace fs = std::filesystem;

namespace {

// The view's size in logical pixels; the PDF page takes the same numbers as points, and the
// bitmaps double them.
constexpr int width = 640;
constexpr int height = 480;

// For "a/b/plot.png" this gives "plot.png", so messages leave the folder out.
std::string lastComponent(const std::string& file) {
    return fs::path(file).filename().string();
}

[[noreturn]] void cantWrite(const std::string& file) {
    throw Failure("Can't write " + lastComponent(file));
}

void makeFolder(const std::string& file) {
    // A bare name such as "plot.svg" has an empty parent and nothing to make. A folder that exists
    // already is no error.
    const fs::path folder = fs::path(file).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder);
    }
}

} // namespace

QPalette stillPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Button, QColor(0xf0, 0xf0, 0xf0));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 140));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

void write(const TablePlot::Plot& plot, const std::string& file) {
    check(plot);
    const Format kind = format(file);
    if (kind == Format::svg) {
        std::u16string svg;
        // The model's failure holds UTF-16 text; it is turned into this namespace's own Failure
        // with UTF-8.
        try {
            svg = TablePlot::svg(plot, CalendarContext::systemZone());
        } catch (const TablePlot::Failure& failure) {
            throw Failure(utf16ToUtf8(failure.description()));
        }
        makeFolder(file);
        QSaveFile out(QString::fromStdString(file));
        const QByteArray bytes = QString::fromStdU16String(svg).toUtf8();
        // QSaveFile replaces the target only at commit, so a short or failed write leaves an
        // earlier file as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            cantWrite(file);
        }
        return;
    }

    auto view = std::make_unique<PlotChartView>(std::make_shared<const TablePlot::Plot>(plot), true);
    // Lets show() polish and lay out the view without a window appearing.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(width, height);
    // Lay the chart out at its size before it is drawn once.
    view->show();
    view->ensurePolished();
    if (view->layout()) {
        view->layout()->activate();
    }
    // Events posted during showing are delivered now, because render() follows without a return to
    // the event loop.
    QCoreApplication::sendPostedEvents();
    makeFolder(file);

    if (kind == Format::pdf) {
        QPdfWriter writer(QString::fromStdString(file));
        // At 72 dots per inch one device unit is one point, so the view fills the page without
        // scaling.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            cantWrite(file);
        }
        view->render(&painter);
        if (!painter.end()) {
            cantWrite(file);
        }
        return;
    }

    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        throw Failure("The plot couldn't be drawn");
    }
    // With a ratio of 2 the view still paints in 640 by 480 units but covers all 1280 by 960
    // pixels; without it the drawing would fill only a quarter of the image.
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    view->render(&image);
    QImageWriter writer(QString::fromStdString(file), kind == Format::jpeg ? "jpeg" : "png");
    // JPEG has no alpha channel, so its image is converted first.
    if (!writer.write(kind == Format::jpeg ? image.convertToFormat(QImage::Format_RGB32) : image)) {
        cantWrite(file);
    }
}

} // namespace quivane::PlotOutput
