#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "Quivane/Agenda/AgendaView.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quivane {

// The sheet that adds an agenda entry to a calendar as an event, or changes
// the one occurrence of a calendar event: a window-modal form over the
// agenda window. `done` gets the message after a save ("Added to Work.",
// "Saved.") and none on Cancel; a failed save keeps the sheet open with the
// reason in red.
class EventSheet : public QDialog {
    Q_OBJECT
  public:
    using Done = std::function<void(std::optional<std::u16string>)>;
    EventSheet(AgendaView::EventRequest request, std::shared_ptr<const CalendarEvents> events, Done done,
               QWidget* parent = nullptr);

    // The title has more than spaces and tabs, and a calendar is chosen.
    bool canSave() const;
    const EventDraft& draft() const { return draft_; }
    const std::vector<CalendarEvents::Calendar>& calendars() const { return calendars_; }
    const std::optional<std::u16string>& problem() const { return problem_; }

    QLineEdit* titleField() const { return title_; }
    QCheckBox* allDay() const { return allDay_; }
    QDateTimeEdit* starts() const { return starts_; }
    QDateTimeEdit* ends() const { return ends_; }
    QLineEdit* locationField() const { return location_; }
    QComboBox* calendarPicker() const { return calendar_; }
    QLabel* note() const { return note_; }
    QLabel* problemLabel() const { return problemLabel_; }
    QPushButton* confirmButton() const { return confirm_; }

  public Q_SLOTS:
    void reject() override;

  private:
    void load();
    void save();
    void sync();
    void setProblem(std::optional<std::u16string> problem);

    AgendaView::EventRequest request_;
    std::shared_ptr<const CalendarEvents> events_;
    Done done_;
    EventDraft draft_;
    std::vector<CalendarEvents::Calendar> calendars_;
    std::optional<std::u16string> problem_;
    bool loading_ = false;
    bool ended_ = false;

    QLineEdit* title_ = nullptr;
    QCheckBox* allDay_ = nullptr;
    QDateTimeEdit* starts_ = nullptr;
    QDateTimeEdit* ends_ = nullptr;
    QLineEdit* location_ = nullptr;
    QComboBox* calendar_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace quivane
