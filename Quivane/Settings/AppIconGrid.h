#pragma once

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

namespace quivane {

class SettingsBinder;

// One icon of the grid: its picture on a 64 by 64 tile, tinted while it is
// the chosen one, and its name under it.
class AppIconCell : public QAbstractButton {
    Q_OBJECT
  public:
    AppIconCell(std::u16string id, QPixmap picture, QWidget* parent = nullptr);
    const std::u16string& id() const { return id_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::u16string id_;
    QPixmap picture_;
};

// The "App Icon" grid: a cell per icon of the catalogue in its order, as many
// columns of at least 72 as fit. A click stores "appIcon" and sets the
// program's window icon.
class AppIconGrid : public QWidget {
    Q_OBJECT
  public:
    // `pictures` is the folder of "<id>-light.png" pictures.
    AppIconGrid(SettingsBinder& binder, QString pictures = QStringLiteral(":/IconPreviews"),
                QWidget* parent = nullptr);

    const std::vector<AppIconCell*>& cells() const { return cells_; }
    int columns() const;
    // The picture of one id; the window icon of the moment when it is missing.
    static QPixmap preview(const QString& pictures, std::u16string_view id);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    int columnsFor(int width) const;

    SettingsBinder& binder_;
    std::vector<AppIconCell*> cells_;
};

} // namespace quivane
