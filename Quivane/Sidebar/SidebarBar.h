#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace quivane {

// The bar along the bottom of the left column: its owner's controls, then at
// the trailing end the switch between the file sidebar and the agenda
// sidebar, which flips the window's "sidebarAgenda" setting.
class SidebarBar : public QWidget {
    Q_OBJECT
  public:
    SidebarBar(std::function<bool()> showsAgenda, std::function<void(bool)> setShowsAgenda,
               QWidget* parent = nullptr);

    // Puts a control of the owner's before the switch; it takes the bar's look.
    void addControl(QWidget* control);
    QToolButton* switchButton() const { return switch_; }
    // Re-reads the switch's state and the colours.
    void refresh();
    // The theme's "sidebar-foreground" and "sidebar-background" faces, where set.
    void setColors(std::optional<QColor> foreground, std::optional<QColor> background);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void style(QWidget* control) const;

    std::function<bool()> showsAgenda_;
    std::function<void(bool)> setShowsAgenda_;
    QHBoxLayout* layout_;
    QToolButton* switch_;
    std::optional<QColor> foreground_;
    std::optional<QColor> background_;
};

} // namespace quivane
