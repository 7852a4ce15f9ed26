#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QString>

class QFormLayout;
class QVBoxLayout;

namespace quivane {

// The small, secondary, selectable text under a section.
QLabel* settingsFooter(const QString& text, QWidget* parent = nullptr);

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
