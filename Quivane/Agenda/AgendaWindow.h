#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>

#include "Quivane/Agenda/AgendaLines.h"
#include "Quivane/Agenda/AgendaView.h"
#include "Quivane/Theme/ThemeColor.h"

class QAction;
class QCalendarWidget;
class QFrame;
class QIcon;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;

namespace quivane {

class ContentUnavailable;

// An alert with a text field: title, optional message, field, the default
// button and "Cancel" (Escape). File and user texts show as plain text.
class QuestionDialog : public QDialog {
    Q_OBJECT
  public:
    QuestionDialog(const QString& title, const std::optional<QString>& message, const QString& text,
                   const QString& accept, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QString titleText() const;
    QString messageText() const;

  private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* field_ = nullptr;
};

// Paints every kind of agenda list item: headers, the overdue section, rows
// with their badges and habit graphs, grid lines and the now line.
class AgendaDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    AgendaDelegate(AgendaView& view, const AgendaLines& lines, QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    void paintItem(QPainter* painter, const QRect& rect, const QPalette& palette,
                   const AgendaDisplayItem& item) const;
    // Where a row's habit graph lies, and the capture button of a day header.
    static QRect habitRect(const QRect& row, const AgendaDisplayItem& item);
    static QRect captureRect(const QRect& header);
    int painted() const { return painted_; }
    void setTheme(std::shared_ptr<const ThemeSpec> theme) { theme_ = std::move(theme); }

  private:
    void paintHeaderBar(QPainter* p, const QRect& r, const QPalette& palette) const;
    void paintDayHeader(QPainter* p, const QRect& r, const QPalette& palette,
                        const AgendaDisplayItem& item) const;
    void paintRow(QPainter* p, const QRect& r, const QPalette& palette, const AgendaDisplayItem& item) const;

    AgendaView& view_;
    const AgendaLines& lines_;
    std::shared_ptr<const ThemeSpec> theme_ = std::make_shared<ThemeSpec>(ThemeSpec::defaults());
    std::string locale_;
    mutable int painted_ = 0;
};

// The list: visible items only, the top section's header pinned over it,
// clicks, double clicks, hover and the context menu.
class AgendaList : public QListView {
    Q_OBJECT
  public:
    AgendaList(AgendaView& view, AgendaLines& lines, QWidget* parent = nullptr);
    AgendaDelegate& delegate() const { return *delegate_; }
    // Held, the list paints its background and no rows.
    void holdRows(bool held);
    bool rowsHeld() const { return held_; }
    // The menu of the last right click, while it shows.
    QPointer<QMenu> menu;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Tab and the window's shortcuts reach the key handler first.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const AgendaDisplayItem* itemAt(const QPoint& point, QRect* rect = nullptr) const;
    std::optional<int> pinnedSection() const;

    AgendaView& view_;
    AgendaLines& lines_;
    AgendaDelegate* delegate_ = nullptr;
    bool held_ = false;
};

// The agenda window: the list, the footer, the placeholder and the questions.
class AgendaWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit AgendaWindow(std::unique_ptr<AgendaView> view, QWidget* parent = nullptr);
    ~AgendaWindow() override;

    AgendaView& view() const { return *view_; }
    AgendaLines& lines() const { return *lines_; }
    AgendaList* list() const { return list_; }
    QLabel* footer() const { return footer_; }
    ThemeHost& themeHost() const { return *theme_; }
    QWidget* placeholder() const;
    QDialog* question() const { return question_; }
    QToolBar* toolbar() const { return toolbar_; }
    // The date picker's pop-up while it shows.
    QFrame* datePicker() const { return datePicker_; }
    QCalendarWidget* calendar() const { return calendar_; }
    // Makes the sheet that edits a calendar event; without one the request says it isn't available yet.
    std::function<QDialog*(const AgendaView::EventRequest&,
                           std::function<void(std::optional<std::u16string>)>)>
        eventSheet;
    // Scrolls an identity into view (the list's rows are keyed by identity).
    void scrollTo(const std::u16string& identity, bool top);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refreshTexts();
    void refreshQuestions();
    // The parts of refreshQuestions: opening a question's dialog, whose end
    // runs `then` with its result, and the questions asked in a fast
    // selection sheet, in a question dialog (prompt, filter and text), and in
    // an event sheet.
    void openQuestion(QDialog* dialog, std::function<void(int)> then);
    void askFastSelection();
    void askInDialog(bool filter, bool text);
    void askEvent();
    void buildToolbar();
    void addFoldersButton(const QIcon& folderIcon);
    void addFilterButton();
    void refreshToolbar();
    void refreshDatePicker();

    std::unique_ptr<AgendaView> view_;
    AgendaLines* lines_ = nullptr;
    AgendaList* list_ = nullptr;
    QLabel* footer_ = nullptr;
    ContentUnavailable* placeholder_ = nullptr;
    std::optional<AgendaView::Placeholder> shownPlaceholder_;
    ThemeHost* theme_ = nullptr;
    QPointer<QDialog> question_;
    QToolBar* toolbar_ = nullptr;
    QToolButton* viewsButton_ = nullptr;
    QLineEdit* query_ = nullptr;
    QAction* queryAction_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAction* progressAction_ = nullptr;
    std::vector<QAction*> spanActions_;
    std::vector<QToolButton*> spanButtons_;
    QToolButton* goToDate_ = nullptr;
    QToolButton* foldersButton_ = nullptr;
    QAction* foldersAction_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QFrame* datePicker_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    enum class Question { none, prompt, fast, filter, text, event };
    Question asking_ = Question::none;
    QUuid askedID_;
};

} // namespace quivane
