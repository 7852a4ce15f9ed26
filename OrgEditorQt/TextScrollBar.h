#pragma once

#include <optional>

#include <QRect>
#include <QScrollBar>

namespace quivane {

// The text view's vertical scroll bar, which repaints only when what it
// shows changes: where the slider lies and how long it is, and whether the
// value is at either end (the arrows there look disabled). In a long
// document a line added or taken away, or a page scrolled, moves the slider
// by less than a pixel, and the bar's repaint at each such key cost the key
// more than the lines it changed: the style draws the bar's lines a span at
// a time, and the painter hands the spans of a tall line to Qt's shared
// threads and waits for them, which on a machine busy with background work
// (an agenda read, a save) means waiting for a core to come free. Every
// other reason to repaint (hover, a press, a resize, a change of style or
// of the enabled state) reaches the bar as before.
class TextScrollBar : public QScrollBar {
  public:
    explicit TextScrollBar(QWidget* parent = nullptr);

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    // What the last paint drew; nothing before the first.
    std::optional<Look> painted_;
};

} // namespace quivane
