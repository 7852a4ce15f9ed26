#pragma once

#include <memory>
#include <string>
#include <variant>

#include <QDialog>
#include <QImage>

#include "OrgCore/Plots/TablePlot.h"

namespace quivane {

// A table plot over the main window: the program's own chart of the plot,
// or the picture gnuplot drew, scaled to the sheet keeping its shape.
// "Done" (Return) closes it; the sheet never touches the picture's file.
class PlotSheet : public QDialog {
    Q_OBJECT
  public:
    struct Chart {
        std::shared_ptr<const TablePlot::Plot> plot;
    };
    struct Image {
        std::u16string file;
    };
    using Content = std::variant<Chart, Image>;

    explicit PlotSheet(Content content, QWidget* parent = nullptr);
};

// The picture, as large as fits within the widget's margins, with its ratio.
class PlotPicture : public QWidget {
    Q_OBJECT
  public:
    explicit PlotPicture(QImage image, QWidget* parent = nullptr);
    // Where the picture is drawn at the widget's present size.
    QRect target() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

} // namespace quivane

namespace quivane {

class MainController;
class SheetHost;

// The window's plot sheets for the plot and plot-image panels, and its
// plots drawn without gnuplot by the program's own charts.
void installPlots(SheetHost& sheets, MainController& controller);

} // namespace quivane
