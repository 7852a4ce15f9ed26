#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "OrgApp/Shell/DatePicker.h"
#include "OrgApp/Shell/EchoLogic.h"
#include "OrgApp/Shell/FastSelectionMenu.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quivane {

class AppCommands;

// A line edit that sees Tab, Return, Escape and the arrows before Qt uses
// them to move focus; `keys` returns true for a key it took.
class EchoField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<bool(QKeyEvent*)> keys;

protected:
    bool event(QEvent* event) override;
};

// The calendar under a date prompt's field: follows the typed text, marks
// the day it reads as, shows the Org timestamp it gives, answers a clicked day.
class DatePickerView : public QWidget {
    Q_OBJECT
public:
    DatePickerView(Prompt::DateRead read, std::function<void(std::u16string)> pick, std::function<Instant()> now,
                   CalendarContext calendar, std::string locale, QWidget* parent = nullptr);
    void setAnswer(const std::u16string& answer);
    // Previous (-1) or next (+1) month.
    void moveMonth(int months);
    QString title() const;
    QString stamp() const;
    // The day buttons of the shown month, in order.
    const std::vector<QToolButton*>& days() const { return days_; }

private:
    void rebuild();

    Prompt::DateRead read_;
    std::function<void(std::u16string)> pick_;
    std::function<Instant()> now_;
    CalendarContext calendar_;
    std::string locale_;
    ReadDate::Answer reading_;
    std::optional<DateComponents> selected_;
    // The month shown when the user navigated away from the selected day's.
    std::optional<std::pair<std::int64_t, std::int64_t>> month_;
    QLabel* title_ = nullptr;
    QLabel* stamp_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QWidget*> cells_;
    std::vector<QToolButton*> days_;
};

// The single-key menu of a fast-selection prompt.
class FastSelectionView : public QWidget {
    Q_OBJECT
public:
    FastSelectionView(FastSelection selection, const std::u16string& message,
                      std::function<void(std::optional<std::u16string>)> answer, QColor highlight,
                      QWidget* parent = nullptr);
    const FastSelectionMenu& menu() const { return menu_; }
    QLineEdit* tagField() const { return field_; }
    // The menu's lines as shown, for tests and screenshots.
    QStringList lines() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    FastSelectionMenu menu_;
    QColor highlight_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* inherited_ = nullptr;
    QLabel* current_ = nullptr;
    std::vector<QLabel*> rows_;
    QWidget* typingRow_ = nullptr;
    EchoField* field_ = nullptr;
    QLabel* message_ = nullptr;
};

// The strip at the foot of the window: which-key hints, then one main line:
// the fast-selection menu, the prompt with its candidates and calendar, the
// pending keys, or the last message.
class EchoArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownCandidates = 12;

    EchoArea(AppCommands& hub, std::shared_ptr<ShellClock> clock, QWidget* parent = nullptr);

    // Date prompts read the typed text at this time, in this zone and locale.
    std::function<Instant()> now;
    CalendarContext calendar = CalendarContext::systemZone();
    std::string locale;

    QLabel* line() const { return line_; }
    EchoField* answerField() const { return answer_; }
    QWidget* hints() const { return hintBox_; }
    QWidget* promptForm() const { return promptBox_; }
    FastSelectionView* fastView() const { return fast_; }
    DatePickerView* datePicker() const { return picker_; }
    QStringList candidates() const;
    void clickCandidate(int index);

private:
    void refresh();
    void refreshHints();
    void startPrompt();
    void refreshCandidates();
    bool answerKey(QKeyEvent* event);
    void applyTheme();

    AppCommands& hub_;
    HintDelay hintDelay_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* hintBox_ = nullptr;
    QGridLayout* hintGrid_ = nullptr;
    QLabel* line_ = nullptr;
    QWidget* promptBox_ = nullptr;
    QVBoxLayout* promptLayout_ = nullptr;
    QWidget* candidateDivider_ = nullptr;
    QScrollArea* candidateScroll_ = nullptr;
    QWidget* candidateBox_ = nullptr;
    std::vector<QPushButton*> candidateButtons_;
    QLabel* promptMessage_ = nullptr;
    EchoField* answer_ = nullptr;
    QPointer<FastSelectionView> fast_;
    QPointer<DatePickerView> picker_;
    std::optional<QUuid> shownPrompt_;
    // What had the keys in this window before the prompt took them. Every
    // window's strip shows the one prompt, so a window in the background
    // takes it too; when the prompt ends there its keys go back here, not to
    // whatever widget follows the hidden field.
    QPointer<QWidget> keysBefore_;
};

} // namespace quivane
