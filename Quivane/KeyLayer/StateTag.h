#pragma once

#include <string>
#include <string_view>

#include <QWidget>

#include "OrgPresentation/Theme/ThemeColors.h"

namespace quivane {

// How the modal editing state is labelled and coloured: the state's upper
// case (only "visual-line" and "visual-block" have labels of their own), the
// theme face of its colour and the colour used when the theme has no such
// face. State names are compared exactly.
struct StateTagStyle {
    std::u16string label;
    std::u16string face;
    SystemColor fallback = SystemColor::blue;
    bool operator==(const StateTagStyle&) const = default;

    static StateTagStyle of(std::u16string_view state);
    // What assistive technologies read: each space-separated word of the
    // label capitalised, then " state" ("V-LINE" reads "V-line state").
    static std::u16string spoken(std::u16string_view label);
};

// The badge at the start of the mode line: the label in white bold small
// fixed-pitch type on a rounded rectangle of the state's colour.
class StateTag : public QWidget {
    Q_OBJECT
  public:
    explicit StateTag(QWidget* parent = nullptr);

    void setState(const std::u16string& state);
    const StateTagStyle& style() const { return style_; }
    // The colour the badge is painted in, against the widget's palette.
    QColor color() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont labelFont() const;

    StateTagStyle style_ = StateTagStyle::of(u"");
};

} // namespace quivane
