/*
 * Shows a modal form for adding or changing one calendar event and reports the outcome through a
 * callback. The widgets write each edit into a draft copy, and the draft, not the widgets, is what
 * gets checked and saved. Construction fills the form from the request, then a zero timer runs the
 * calendar lookup from the event loop. Saving or cancelling ends the sheet, and a shared flag
 * keeps the callback to one call; a save that throws leaves the sheet open with the error text.
 */
#include "Quivane/Agenda/EventSheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Goes through milliseconds since the epoch, as the reverse conversion below does, so a time
// survives the trip to the widget and back. The resulting QDateTime is in local time.
QDateTime shown(Instant at) {
    return QDateTime::fromMSecsSinceEpoch(at.time_since_epoch().count());
}

Instant instant(const QDateTime& at) {
    return Instant(std::chrono::milliseconds(at.toMSecsSinceEpoch()));
}

} // namespace

// The draft is copied from the member request_, because the parameter has already been moved from.
// This relies on request_ being declared before draft_ in the class.
EventSheet::EventSheet(AgendaView::EventRequest request, std::shared_ptr<const CalendarEvents> events,
                       Done done, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), events_(std::move(events)), done_(std::move(done)),
      draft_(request_.draft) {
    setObjectName(QStringLiteral("eventSheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto* form = new QFormLayout();
    title_ = new QLineEdit(qt(draft_.title), this);
    allDay_ = new QCheckBox(QStringLiteral("All day"), this);
    allDay_->setChecked(draft_.isAllDay);
    starts_ = new QDateTimeEdit(shown(draft_.start), this);
    ends_ = new QDateTimeEdit(shown(std::max(draft_.end, draft_.start)), this);
    for (QDateTimeEdit* edit : {starts_, ends_})
        edit->setCalendarPopup(true);
    location_ = new QLineEdit(qt(draft_.location), this);
    calendar_ = new QComboBox(this);
    note_ = new QLabel(QStringLiteral("Changes apply to this occurrence only."), this);
    QFont small = note_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note_->setFont(small);
    note_->setForegroundRole(QPalette::PlaceholderText);
    // Stays hidden until load() has found out whether the event repeats.
    note_->hide();
    problemLabel_ = new QLabel(this);
    problemLabel_->setStyleSheet(QStringLiteral("color: red"));
    problemLabel_->setWordWrap(true);
    problemLabel_->hide();
    form->addRow(QStringLiteral("Title"), title_);
    form->addRow(QString(), allDay_);
    form->addRow(QStringLiteral("Starts"), starts_);
    form->addRow(QStringLiteral("Ends"), ends_);
    form->addRow(QStringLiteral("Location"), location_);
    form->addRow(QStringLiteral("Calendar"), calendar_);
    form->addRow(note_);
    form->addRow(problemLabel_);

    // Cancel, then the confirming button, at the trailing edge.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(request_.event ? QStringLiteral("Save") : QStringLiteral("Add"), this);
    confirm_->setDefault(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addLayout(form);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 12, 12, 12);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm_);
    column->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &EventSheet::reject);
    connect(confirm_, &QPushButton::clicked, this, &EventSheet::save);
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) {
        draft_.title = t.toStdU16String();
        sync();
    });
    connect(location_, &QLineEdit::textChanged, this,
            [this](const QString& t) { draft_.location = t.toStdU16String(); });
    connect(allDay_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.isAllDay = on;
        sync();
    });
    connect(starts_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& at) {
        // Raising the minimum can push "Ends" forward, so the end is read back from the widget
        // afterwards. With 10:00 to 11:00, moving the start to 12:00 makes the end 12:00 too; an
        // end of 13:00 would stay.
        draft_.start = instant(at);
        // "Ends" offers nothing earlier than "Starts".
        ends_->setMinimumDateTime(at);
        draft_.end = instant(ends_->dateTime());
        sync();
    });
    connect(ends_, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& at) { draft_.end = instant(at); });
    connect(calendar_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loading_ || index < 0) return;
        draft_.calendarID = calendar_->itemData(index).toString().toStdU16String();
        sync();
    });
    ends_->setMinimumDateTime(starts_->dateTime());
    sync();
    // The calendars are read once the sheet shows.
    QTimer::singleShot(0, this, &EventSheet::load);
}

// A title of spaces and tabs counts as blank, like an empty one, since no other character is
// found. An empty calendar ID also blocks saving, which is the state load() leaves when no
// calendar is writable.
bool EventSheet::canSave() const {
    const std::u16string& t = draft_.title;
    const bool blank = t.find_first_not_of(u" \t") == std::u16string::npos;
    return !blank && !draft_.calendarID.empty();
}

// Brings the date formats and the confirming button in line with the draft. Call it after a change
// to the title, the all-day flag or the calendar; it changes no draft value.
void EventSheet::sync() {
    const QString format =
        draft_.isAllDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm");
    for (QDateTimeEdit* edit : {starts_, ends_})
        if (edit->displayFormat() != format) edit->setDisplayFormat(format);
    confirm_->setEnabled(canSave());
}

// Passing nullopt clears the text and hides the label.
void EventSheet::setProblem(std::optional<std::u16string> problem) {
    problem_ = std::move(problem);
    problemLabel_->setText(problem_ ? qt(*problem_) : QString());
    problemLabel_->setVisible(problem_.has_value());
}

void EventSheet::load() {
    events_->requestAccess();
    calendars_ = events_->writableCalendars();
    const auto has = [this](const std::u16string& id) {
        return std::any_of(calendars_.begin(), calendars_.end(),
                           [&](const CalendarEvents::Calendar& c) { return c.id == id; });
    };
    // Keeps the draft's calendar if it is writable, else takes the default if that is writable,
    // else the first in the list, else an empty ID.
    if (!has(draft_.calendarID)) {
        const std::u16string preferred = events_->defaultCalendar().value_or(u"");
        if (!preferred.empty() && has(preferred))
            draft_.calendarID = preferred;
        else
            draft_.calendarID = calendars_.empty() ? std::u16string() : calendars_.front().id;
    }
    // Filling the combo box emits currentIndexChanged, as the first item added becomes current.
    // Without this flag, a draft set to the second calendar would be switched to the first before
    // the loop reached its match.
    loading_ = true;
    calendar_->clear();
    for (const CalendarEvents::Calendar& c : calendars_) {
        // The ID travels as item data, so calendars with equal titles stay distinct.
        calendar_->addItem(qt(c.title), qt(c.id));
        if (c.id == draft_.calendarID) calendar_->setCurrentIndex(calendar_->count() - 1);
    }
    loading_ = false;
    if (calendars_.empty())
        setProblem(events_->isAuthorized() ? u"No calendar can be changed."
                                           : u"quivane may not change your calendars.");
    // Asked once for the sheet, not at every paint.
    note_->setVisible(request_.event && events_->isRepeating(*request_.event));
    sync();
}

void EventSheet::save() {
    if (!canSave()) return;
    try {
        // The optional event tells the store which event to change; it is empty when adding.
        events_->save(draft_, request_.event);
    } catch (const std::exception& error) {
        setProblem(utf8ToUtf16(error.what()));
        return;
    }
    std::u16string message = u"Saved.";
    if (!request_.event) {
        std::u16string title = u"Calendar";
        // The title is looked up by ID for a message such as "Added to Work."; "Calendar" stands
        // in if no ID matches.
        for (const CalendarEvents::Calendar& c : calendars_)
            if (c.id == draft_.calendarID) title = c.title;
        message = u"Added to " + title + u".";
    }
    // Set before the callback runs, so that a reject() arriving from inside it doesn't report a
    // second result.
    ended_ = true;
    if (done_) done_(std::move(message));
    accept();
}

void EventSheet::reject() {
    // Cancel and Escape end the sheet without a message.
    if (!ended_) {
        ended_ = true;
        if (done_) done_(std::nullopt);
    }
    QDialog::reject();
}

} // namespace quivane
