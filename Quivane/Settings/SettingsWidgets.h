#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QString>

class QFormLayout;
class QVBoxLayout;

namespace quivane {

// The small, secondary, selectable text under a section.
QLabel* settingsFooter(const QString& text, QWidget* parent = nullptr);

// A check box whose text wraps at the width it is given: the settings
// window has a fixed width, and a long label on one line would make its tab
// wider than the window, cutting off every control to its right.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& at) const override { return rect().contains(at); }

  private:
    // Where the box and the text go in a width.
    QRect indicator() const;
    int textLeft() const;
};

// One section of a settings tab: a box holding a form of rows, with a footer
// under the box when given.
class SettingsSection : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsSection(const QString& header = {}, QWidget* parent = nullptr);
    QFormLayout* form() const { return form_; }
    // Adds a control that spans the whole row.
    void add(QWidget* widget);
    QLabel* setFooter(const QString& text);

  private:
    QFormLayout* form_;
    QVBoxLayout* column_;
    QLabel* footer_ = nullptr;
};

} // namespace quivane
