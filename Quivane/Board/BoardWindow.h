#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QFrame>
#include <QMainWindow>
#include <QPoint>

#include "Quivane/Board/BoardView.h"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace quivane {

class ThemeHost;

// The table's rows: fixed columns, one per property column, then the file.
class BoardTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Item data: the row's entry id.
    static constexpr int idRole = Qt::UserRole + 1;

    BoardTableModel(BoardView& view, const ThemeHost& theme, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // What a column sorts by; none for property columns.
    std::optional<BoardKey> key(int column) const;
    int column(BoardKey key) const;
    const std::vector<BoardRow>& rows() const { return rows_; }
    const std::vector<std::u16string>& properties() const { return properties_; }
    void reload();

  private:
    BoardView& view_;
    const ThemeHost& theme_;
    std::vector<BoardRow> rows_;
    std::vector<std::u16string> properties_;
};

// One card of the kanban board: dragged, it carries its entry's id as text.
class BoardCard : public QFrame {
    Q_OBJECT
  public:
    BoardCard(BoardView& view, const BoardEntry& entry, const std::u16string& column,
              QWidget* parent = nullptr);
    const std::u16string& id() const { return id_; }
    const std::u16string& column() const { return column_; }
    BoardView& view() const { return view_; }
    // The keywords the card can move to: every keyword but its column's.
    std::vector<std::u16string> moves() const;
    // Performs "Move to K" or opens the entry (the default action).
    void act(const QString& name);
    QString accessibleText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    BoardView& view_;
    std::u16string id_;
    std::u16string column_;
    QString text_;
    QPoint pressed_;
    bool pressing_ = false;
};

// One keyword's column: a header with the count, then its cards; takes
// dropped ids.
class BoardColumn : public QFrame {
    Q_OBJECT
  public:
    BoardColumn(BoardView& view, const ThemeHost& theme, const std::u16string& keyword,
                QWidget* parent = nullptr);
    const std::u16string& keyword() const { return keyword_; }
    std::vector<BoardCard*> cards() const { return cards_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    BoardView& view_;
    std::u16string keyword_;
    std::vector<BoardCard*> cards_;
};

// The "board" window: TODO entries for a match as a sortable table or as
// kanban columns, with a bar for the last action's failure.
class BoardWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit BoardWindow(std::unique_ptr<BoardView> view, QWidget* parent = nullptr);
    ~BoardWindow() override;

    BoardView& view() const { return *view_; }
    ThemeHost& themeHost() const { return *theme_; }
    QTableView* table() const { return table_; }
    std::vector<BoardColumn*> columns() const { return columns_; }
    QLabel* messageBar() const { return message_; }
    // While a card is dragged, finished loads wait to rebuild the columns.
    void setDragging(bool dragging);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildToolbar();
    void refreshSettings();
    void refreshTable();
    void refreshKanban();
    void refreshMessage();
    void tableMenu(const QPoint& at);
    int keywordIdeal() const;
    // Gives the kanban's columns the width that shows them all at once.
    void fitColumns();
    void clampSection(int section, int size);

    std::unique_ptr<BoardView> view_;
    ThemeHost* theme_ = nullptr;
    QToolButton* tableButton_ = nullptr;
    QToolButton* kanbanButton_ = nullptr;
    QLineEdit* match_ = nullptr;
    QLineEdit* columnsField_ = nullptr;
    QAction* columnsAction_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QTableView* table_ = nullptr;
    BoardTableModel* model_ = nullptr;
    QScrollArea* kanban_ = nullptr;
    QWidget* kanbanRow_ = nullptr;
    std::vector<BoardColumn*> columns_;
    QLabel* message_ = nullptr;
    bool clamping_ = false;
    bool refreshingTable_ = false;
    bool sized_ = false;
    bool dragging_ = false;
    bool kanbanStale_ = false;
    int keywordSized_ = 0; // the keyword column's width as last sized for the keywords
};

} // namespace quivane
