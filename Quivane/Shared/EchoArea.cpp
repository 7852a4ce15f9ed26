/*
 * Draws the strip that shows messages, key hints and prompts, and sends the user's answers back to
 * the command hub. The hub holds the state: its signals lead to refresh(), which compares the
 * hub's prompt with the one on show and starts or ends the views for it. A prompt is shown as a
 * fast-selection menu or as an answer field, the latter with candidates or a calendar where asked
 * for. Keys in the field pass through a hook before the line edit sees them, and a change of its
 * text updates candidates and calendar together. Answers leave through hub_.answer(), where
 * nullopt means the prompt was given up.
 */
#include "Quivane/Shared/EchoArea.h"

#include <chrono>

#include <QApplication>
#include <QDate>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgApp/Shell/AppCommands.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

// The callout size of the echo line, in logical pixels like every size here.
QFont monospaced() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QColor color(const RGBA& rgba) { return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue), float(rgba.alpha)); }

// The palette around a widget: what the system and its window give it, not
// the colours the theme put on it.
QPalette surrounding(const QWidget& widget) {
    // A widget without a parent falls back to the application's palette for its class.
    return widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
}

bool darkAppearance(const QWidget& widget) {
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return surrounding(widget).color(QPalette::Window).lightness() < 128;
}

// name() gives "#rrggbb", a form that both style sheets and the rich text of labels accept; any
// alpha is dropped.
QString secondary(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText).name(); }

QString accent(const QWidget& widget) { return widget.palette().color(QPalette::Highlight).name(); }

// Numbers the months in one row, so that stepping across a year is plain addition: March 2024 is
// 2024 * 12 + 2 = 24290.
std::int64_t monthIndex(std::int64_t year, std::int64_t month) { return year * 12 + (month - 1); }

// Escape, or C-g as in Emacs: both give up the prompt.
bool cancels(const QKeyEvent& event) {
    // The keypad flag says where a key sits, not what was held with it, so it is masked out. The
    // comparison is exact otherwise: Ctrl+Shift+G does not cancel.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Escape || (event.key() == Qt::Key_G && modifiers == Qt::ControlModifier);
}

} // namespace

// The hook sits in event() and not in keyPressEvent(), because QWidget::event() may spend Tab on
// moving the focus before a key press handler is called. A hook that returns false leaves the key
// to the line edit.
bool EchoField::event(QEvent* event) {
    if (keys && event->type() == QEvent::KeyPress && keys(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape, Return and Tab belong to the prompt, never to a window shortcut.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (cancels(*static_cast<QKeyEvent*>(event)) || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_Tab) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which then
            // reaches the hook above.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

// The calendar.

DatePickerView::DatePickerView(Prompt::DateRead read, std::function<void(std::u16string)> pick,
                               std::function<Instant()> now, CalendarContext calendar, std::string locale,
                               QWidget* parent)
    : QWidget(parent), read_(std::move(read)), pick_(std::move(pick)), now_(std::move(now)),
      calendar_(std::move(calendar)), locale_(std::move(locale)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* previous = new QToolButton(this);
    previous->setArrowType(Qt::LeftArrow);
    previous->setAutoRaise(true);
    previous->setAccessibleName(QStringLiteral("Previous month"));
    previous->setToolTip(QStringLiteral("Previous month"));
    title_ = new QLabel(this);
    title_->setMinimumWidth(140);
    title_->setAlignment(Qt::AlignCenter);
    auto* next = new QToolButton(this);
    next->setArrowType(Qt::RightArrow);
    next->setAutoRaise(true);
    next->setAccessibleName(QStringLiteral("Next month"));
    next->setToolTip(QStringLiteral("Next month"));
    stamp_ = new QLabel(this);
    stamp_->setFont(monospaced());
    stamp_->setObjectName(QStringLiteral("dateStamp"));
    header->addWidget(previous);
    header->addWidget(title_);
    header->addWidget(next);
    header->addStretch(1);
    header->addWidget(stamp_);
    layout->addLayout(header);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(2);
    layout->addLayout(grid_);
    layout->addStretch(1);
    connect(previous, &QToolButton::clicked, this, [this] { moveMonth(-1); });
    connect(next, &QToolButton::clicked, this, [this] { moveMonth(1); });
    // Fills the view from an empty answer, so title, stamp and days are there before the owner
    // passes on any text. The labels and the grid must exist by this point, since rebuild() writes
    // to them.
    setAnswer({});
}

// Reads the whole answer afresh on each call, against the prompt's default date and the present
// time, so the calendar follows the text as it is typed.
void DatePickerView::setAnswer(const std::u16string& answer) {
    reading_ = ReadDate::read(answer, read_.defaultDate, now_(), calendar_);
    const std::optional<DateComponents> selected = reading_.components(calendar_);
    // A month reached with the arrows stays on show while the text still means the same date. Once
    // the reading changes, month_ is dropped and rebuild() goes to the selected day's month.
    if (selected != selected_) {
        month_.reset(); // a new day (or time) brings its own month back
    }
    selected_ = selected;
    rebuild();
}

// Steps from the month on show, in the same order of preference as rebuild(): browsed, selected,
// today's. One step back from January 2024 turns 24288 into 24287, which gives year 2023 and month
// 24287 - 2023 * 12 + 1 = 12.
void DatePickerView::moveMonth(int months) {
    std::int64_t index = 0;
    if (month_) {
        index = monthIndex(month_->first, month_->second);
    } else if (selected_) {
        index = monthIndex(selected_->year, selected_->month);
    } else {
        const DateComponents today = calendar_.components(now_());
        index = monthIndex(today.year, today.month);
    }
    index += months;
    // Integer division rounds toward zero, so a negative index needs the shift by 11 to round
    // down: -1 gives (-1 - 11) / 12 = -1 and month 12, where plain division would give year 0 and
    // month 0.
    const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    month_ = std::pair{year, index - year * 12 + 1};
    rebuild();
}

QString DatePickerView::title() const { return title_->text(); }

QString DatePickerView::stamp() const { return stamp_->text(); }

void DatePickerView::rebuild() {
    // Old cells are hidden at once so they do not show beneath the new ones, but deleted later: a
    // day button whose click leads here must outlive its own signal.
    for (QWidget* cell : cells_) {
        grid_->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    // Both lists hold pointers to the cells just given up, so they are emptied before new ones are
    // made.
    cells_.clear();
    days_.clear();
    const DateComponents today = calendar_.components(now_());
    std::int64_t year = today.year;
    std::int64_t month = today.month;
    // A browsed month wins over the selected day's, and today's month is the last resort.
    if (month_) {
        std::tie(year, month) = *month_;
    } else if (selected_) {
        year = selected_->year;
        month = selected_->month;
    }
    title_->setText(qt(DatePicker::monthTitle(year, month, locale_)));
    stamp_->setText(QStringLiteral("=> ") + qt(DatePicker::stamp(reading_, calendar_, read_.inactive)));

    const QFont font = monospaced();
    const std::vector<std::u16string> symbols = DatePicker::weekdaySymbols(locale_);
    for (int column = 0; column < 7; ++column) {
        auto* label = new QLabel(qt(symbols[static_cast<std::size_t>(column)]), this);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: %1").arg(secondary(*this)));
        grid_->addWidget(label, 0, column);
        cells_.push_back(label);
    }
    // The selected day is filled with the highlight colour at 35 percent, so its number stays
    // readable on top.
    const QString fill = [this] {
        QColor color = palette().color(QPalette::Highlight);
        color.setAlphaF(0.35f);
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
    }();
    const std::vector<DatePicker::Week> weeks = DatePicker::weeks(year, month, DatePicker::firstWeekday(locale_));
    for (std::size_t row = 0; row < weeks.size(); ++row) {
        for (int column = 0; column < 7; ++column) {
            const std::optional<std::int64_t> day = weeks[row][static_cast<std::size_t>(column)];
            QWidget* cell = nullptr;
            // A column without a day of this month gets a tiny blank widget, which is tracked in
            // cells_ and removed like the rest. days_ takes the real day buttons only, in calendar
            // order.
            if (!day) {
                cell = new QWidget(this);
                cell->setFixedSize(1, 1);
            } else {
                auto* button = new QToolButton(this);
                button->setText(QString::number(*day));
                button->setFont(font);
                button->setFixedSize(26, 20);
                button->setAutoRaise(true);
                // Year and month are compared as well, since the month on show may be a browsed
                // one in which the same day number means another date.
                const bool selected =
                    selected_ && selected_->year == year && selected_->month == month && selected_->day == *day;
                const bool isToday = today.year == year && today.month == month && today.day == *day;
                button->setProperty("selectedDay", selected);
                button->setProperty("today", isToday);
                button->setStyleSheet(QStringLiteral("QToolButton { border-radius: 4px; background: %1; border: %2; }")
                                          .arg(selected ? fill : QStringLiteral("transparent"))
                                          .arg(isToday ? QStringLiteral("1px solid %1").arg(accent(*this))
                                                       : QStringLiteral("none")));
                button->setAccessibleName(QLocale(QString::fromStdString(locale_))
                                              .toString(QDate(int(year), int(month), int(*day)), QLocale::LongFormat));
                // The day is copied for the lambda, while reading_ is looked up through this at
                // the click, so the answer is built from the reading that holds then.
                const std::int64_t chosen = *day;
                connect(button, &QToolButton::clicked, this, [this, year, month, chosen] {
                    pick_(DatePicker::answerFor(year, month, chosen, reading_));
                });
                days_.push_back(button);
                cell = button;
            }
            // Row 0 belongs to the weekday names, so the weeks begin one row lower.
            grid_->addWidget(cell, static_cast<int>(row) + 1, column, Qt::AlignCenter);
            cells_.push_back(cell);
        }
    }
}

// The fast-selection menu.

FastSelectionView::FastSelectionView(FastSelection selection, const std::u16string& message,
                                     std::function<void(std::optional<std::u16string>)> answer, QColor highlight,
                                     QWidget* parent)
    : QWidget(parent), menu_(std::move(selection), std::move(answer)), highlight_(highlight) {
    setObjectName(QStringLiteral("fastSelection"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(6);
    const QFont font = monospaced();
    // Only a menu with several choices shows the tag lines. Otherwise inherited_ and current_ are
    // not made, which is why refresh() and lines() test them before use.
    if (menu_.selection().multiple) {
        if (!menu_.selection().inherited.empty()) {
            inherited_ = new QLabel(this);
            inherited_->setFont(font);
            layout_->addWidget(inherited_);
        }
        current_ = new QLabel(this);
        current_->setFont(font);
        layout_->addWidget(current_);
    }
    // One label for each menu row, in the same order; refresh() later pairs them by index and
    // rewrites only their text.
    for (std::size_t row = 0; row < menu_.rows().size(); ++row) {
        auto* label = new QLabel(this);
        label->setFont(font);
        label->setTextFormat(Qt::RichText);
        layout_->addWidget(label);
        rows_.push_back(label);
    }
    typingRow_ = new QWidget(this);
    auto* typing = new QHBoxLayout(typingRow_);
    typing->setContentsMargins(0, 0, 0, 0);
    typing->setSpacing(6);
    auto* tagLabel = new QLabel(QStringLiteral("Tag:"), typingRow_);
    tagLabel->setFont(font);
    tagLabel->setStyleSheet(QStringLiteral("color: %1").arg(secondary(*this)));
    field_ = new EchoField(typingRow_);
    field_->setFont(font);
    field_->setFrame(false);
    typing->addWidget(tagLabel);
    typing->addWidget(field_, 1);
    layout_->addWidget(typingRow_);
    typingRow_->hide();
    message_ = new QLabel(qt(message), this);
    message_->setFont(font);
    message_->setStyleSheet(QStringLiteral("color: %1").arg(secondary(*this)));
    layout_->addWidget(message_);
    // textEdited fires for the user's typing but not for setText(), so refresh() can write the
    // menu's text into the field without sending it back to the menu.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { menu_.setTyped(text.toStdU16String()); });
    // Return hands the typed tag to the menu and a cancel key leaves typing; other keys stay with
    // the field. The focus goes back to the view after refresh(), so that single keys answer the
    // menu again.
    field_->keys = [this](QKeyEvent* event) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            menu_.submitTyped();
        } else if (cancels(*event)) {
            menu_.closeTyping();
        } else {
            return false;
        }
        refresh();
        setFocus(Qt::OtherFocusReason);
        return true;
    };
    refresh();
}

// Gives the same cells as refresh() in plain text, with two spaces between them, followed by the
// message. The typing row is left out.
QStringList FastSelectionView::lines() const {
    QStringList lines;
    for (QLabel* label : {inherited_, current_}) {
        if (label) {
            lines.push_back(label->text());
        }
    }
    for (const std::vector<FastSelectionMenu::Cell>& row : menu_.rows()) {
        QStringList cells;
        for (const FastSelectionMenu::Cell& cell : row) {
            if (const auto* option = std::get_if<FastSelectionMenu::Option>(&cell)) {
                // The key is a single UCS-4 code point, so it is converted with a length of 1 and
                // not as a terminated string.
                cells.push_back(QStringLiteral("[%1] %2").arg(QString::fromUcs4(&option->key, 1), qt(option->name)));
            } else if (const auto* label = std::get_if<FastSelectionMenu::Label>(&cell)) {
                cells.push_back(qt(label->text));
            } else {
                cells.push_back(qt(std::get<FastSelectionMenu::Text>(cell).text));
            }
        }
        lines.push_back(cells.join(QStringLiteral("  ")));
    }
    lines.push_back(message_->text());
    return lines;
}

// Brings every label in line with the menu's state. It runs once at construction and again after
// each key the menu took, so nothing else here has to track which tags are chosen.
void FastSelectionView::refresh() {
    const std::vector<std::u16string> live = menu_.liveTags();
    if (inherited_) {
        inherited_->setText(QStringLiteral("Inherited: ") + qt(FastSelectionMenu::tagString(menu_.selection().inherited)));
    }
    if (current_) {
        current_->setText(QStringLiteral("Current: ") + qt(FastSelectionMenu::tagString(live)));
    }
    const std::vector<std::vector<FastSelectionMenu::Cell>> rows = menu_.rows();
    const QString gap = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    // Both lengths bound the loop, because the labels were counted at construction and the rows
    // are asked for anew.
    for (std::size_t index = 0; index < rows.size() && index < rows_.size(); ++index) {
        QStringList cells;
        for (const FastSelectionMenu::Cell& cell : rows[index]) {
            if (const auto* option = std::get_if<FastSelectionMenu::Option>(&cell)) {
                const bool chosen = std::find(live.begin(), live.end(), option->name) != live.end();
                // The labels read rich text, so a name with "<" or "&" has to be escaped or it
                // would be taken as markup.
                const QString name = qt(option->name).toHtmlEscaped();
                cells.push_back(QStringLiteral("<span style=\"color:%1\">[%2]</span>&nbsp;%3")
                                    .arg(accent(*this), QString::fromUcs4(&option->key, 1).toHtmlEscaped(),
                                         chosen ? QStringLiteral("<b style=\"color:%1\">%2</b>")
                                                      .arg(highlight_.name(), name)
                                                : name));
            } else if (const auto* label = std::get_if<FastSelectionMenu::Label>(&cell)) {
                cells.push_back(QStringLiteral("<b>%1</b>").arg(qt(label->text).toHtmlEscaped()));
            } else {
                cells.push_back(QStringLiteral("<span style=\"color:%1\">%2</span>")
                                    .arg(secondary(*this), qt(std::get<FastSelectionMenu::Text>(cell).text)));
            }
        }
        rows_[index]->setText(cells.join(gap));
    }
    // The menu decides whether typing is on; the row and the focus follow it. The text is written
    // back from the menu too, so the field shows what the menu holds.
    typingRow_->setVisible(menu_.typing());
    if (menu_.typing()) {
        field_->setText(qt(menu_.typed()));
        field_->setFocus(Qt::OtherFocusReason);
    }
}

bool FastSelectionView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && !menu_.typing()) {
        // Single keys answer the menu; no window shortcut takes them first.
        if (!static_cast<QKeyEvent*>(event)->text().isEmpty()) {
            event->accept();
            return true;
        }
    }
    // QWidget::event() would use Tab to move the focus, so it is passed straight to the key
    // handler, where it counts as an answer.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void FastSelectionView::keyPressEvent(QKeyEvent* event) {
    FastSelectionMenu::Press press;
    switch (event->key()) {
    case Qt::Key_Escape:
        press.key = FastSelectionMenu::Press::Key::escape;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        press.key = FastSelectionMenu::Press::Key::enter;
        break;
    case Qt::Key_Tab:
        press.key = FastSelectionMenu::Press::Key::tab;
        break;
    default:
        break;
    }
    press.control = event->modifiers().testFlag(Qt::ControlModifier);
    press.characters = event->text().toStdU16String();
    // With Ctrl held, text() is a control character and not the letter. The letter is rebuilt from
    // the key code: for Ctrl+G, G lies 6 after A, and u'a' + 6 is u'g'.
    if (press.control && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        press.characters = std::u16string(1, char16_t(u'a' + (event->key() - Qt::Key_A)));
    }
    // The press may answer the prompt, upon which the strip hides this view and gives it up. It is
    // deleted later and not at once, so refresh() can still run here. Keys the menu does not take
    // go on to the base class.
    if (menu_.press(press)) {
        event->accept();
        refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The strip.

EchoArea::EchoArea(AppCommands& hub, std::shared_ptr<ShellClock> clock, QWidget* parent)
    : QWidget(parent), hub_(hub), hintDelay_(std::move(clock), [this] { refreshHints(); }) {
    setObjectName(QStringLiteral("echoArea"));
    // The clock, like the locale and the calendar, is handed to a date picker when a prompt
    // creates it. Replacing it affects the next picker, not one already open.
    now = [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); };
    locale = QLocale::system().name().toStdString();
    // Without this the strip would not paint the background colour that applyTheme() puts in its
    // palette.
    setAutoFillBackground(true);
    const QFont font = monospaced();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    // The three parts are stacked from top to bottom: key hints, the prompt with its candidates,
    // and the echo line. Each is hidden or shown on its own, so the strip takes only the height it
    // needs.
    hintBox_ = new QWidget(this);
    auto* hintLayout = new QVBoxLayout(hintBox_);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(divider(hintBox_));
    hintGrid_ = new QGridLayout;
    hintGrid_->setContentsMargins(10, 10, 10, 10);
    hintGrid_->setVerticalSpacing(4);
    hintLayout->addLayout(hintGrid_);
    hintBox_->hide();
    layout_->addWidget(hintBox_);

    promptBox_ = new QWidget(this);
    promptLayout_ = new QVBoxLayout(promptBox_);
    promptLayout_->setContentsMargins(0, 0, 0, 0);
    promptLayout_->setSpacing(0);
    candidateScroll_ = new QScrollArea(promptBox_);
    candidateScroll_->setWidgetResizable(true);
    candidateScroll_->setMaximumHeight(200);
    candidateScroll_->setFrameShape(QFrame::NoFrame);
    candidateScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    candidateBox_ = new QWidget(candidateScroll_);
    auto* candidateLayout = new QVBoxLayout(candidateBox_);
    candidateLayout->setContentsMargins(10, 10, 10, 10);
    candidateLayout->setSpacing(2);
    // The buttons are made once and reused; refreshCandidates() changes their text and visibility.
    // The captured index is therefore a rank in the current list, not a fixed choice.
    for (int index = 0; index < shownCandidates; ++index) {
        auto* button = new QPushButton(candidateBox_);
        button->setFlat(true);
        button->setFont(font);
        // A click must not take the focus from the answer field, so that typing can go on
        // afterwards.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("text-align: left; border: none; padding: 0"));
        connect(button, &QPushButton::clicked, this, [this, index] { clickCandidate(index); });
        candidateLayout->addWidget(button);
        candidateButtons_.push_back(button);
    }
    candidateLayout->addStretch(1);
    candidateScroll_->setWidget(candidateBox_);
    auto* candidateDivider = divider(promptBox_);
    // The order in this layout matters: divider 0, candidates 1, divider 2, answer row 3.
    // startPrompt() inserts the calendar at position 2, between the candidates and the lower
    // divider.
    promptLayout_->addWidget(candidateDivider);
    promptLayout_->addWidget(candidateScroll_);
    promptLayout_->addWidget(divider(promptBox_));
    auto* row = new QWidget(promptBox_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 4, 10, 4);
    rowLayout->setSpacing(6);
    promptMessage_ = new QLabel(row);
    promptMessage_->setFont(font);
    answer_ = new EchoField(row);
    answer_->setObjectName(QStringLiteral("echoAnswer"));
    answer_->setFont(font);
    answer_->setFrame(false);
    answer_->setMinimumWidth(240);
    rowLayout->addWidget(promptMessage_);
    rowLayout->addWidget(answer_, 1);
    promptLayout_->addWidget(row);
    promptBox_->hide();
    layout_->addWidget(promptBox_);
    candidateDivider_ = candidateDivider;
    candidateDivider_->setVisible(false);
    candidateScroll_->setVisible(false);

    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("echoLine"));
    line_->setFont(font);
    line_->setTextFormat(Qt::PlainText);
    line_->setContentsMargins(10, 4, 10, 4);
    // A message wider than the window wraps and the strip grows to show it
    // whole: its end often says where the unsaved text went.
    line_->setWordWrap(true);
    layout_->addWidget(line_);

    answer_->keys = [this](QKeyEvent* event) { return answerKey(event); };
    // textChanged also fires for setText(), so completion and the date keys update candidates and
    // calendar by the same path as typing.
    connect(answer_, &QLineEdit::textChanged, this, [this](const QString& text) {
        refreshCandidates();
        if (picker_) {
            picker_->setAnswer(text.toStdU16String());
        }
    });
    connect(&hub_, &AppCommands::promptChanged, this, &EchoArea::refresh);
    connect(&hub_, &AppCommands::messageChanged, this, &EchoArea::refresh);
    connect(&hub_, &AppCommands::pendingKeysChanged, this, [this] {
        // The delay is told first, because refresh() ends in refreshHints(), which asks it whether
        // hints may show.
        hintDelay_.pendingKeysChanged(hub_.pendingKeys());
        refresh();
    });
    connect(&hub_, &AppCommands::keyHintsChanged, this, &EchoArea::refreshHints);
    connect(&hub_, &AppCommands::editorSettingsChanged, this, &EchoArea::applyTheme);
    applyTheme();
    refresh();
}

// Runs at construction and whenever the editor settings change. Dark or light is decided first,
// since the theme is asked for its colours by that answer.
void EchoArea::applyTheme() {
    const ThemeSpec& theme = hub_.editorSettings().theme;
    // From the palette around the strip, never its own: a colour the last
    // theme set and the new one leaves to the system would stay otherwise.
    const bool dark = darkAppearance(*this);
    // Starts from an empty palette: roles left unset here are inherited from the surroundings, so
    // a theme without a mode line colour gets the system's.
    QPalette colors;
    if (const std::optional<RGBA> foreground = theme.color(u"modeline-foreground", dark)) {
        // Labels draw with WindowText and the answer field with Text; likewise Window and Base
        // below are their backgrounds. Setting both of a pair keeps the field in the strip's
        // colours.
        colors.setColor(QPalette::WindowText, color(*foreground));
        colors.setColor(QPalette::Text, color(*foreground));
    }
    if (const std::optional<RGBA> background = theme.color(u"modeline-background", dark)) {
        colors.setColor(QPalette::Window, color(*background));
        colors.setColor(QPalette::Base, color(*background));
    }
    setPalette(colors);
}

// Brings the strip in line with the hub, whatever changed there. A prompt that appeared is set up
// and one that went is taken down before visibility is decided, and the hints come last. Running
// it again with nothing changed leaves an open prompt alone.
void EchoArea::refresh() {
    const EchoLine shown = echoLine(hub_);
    const std::optional<PromptRequest>& prompt = hub_.prompt();
    // Prompts are told apart by id, so a message arriving during a prompt does not start it again
    // and wipe what was typed. A new prompt that directly replaces another does start.
    if (prompt && (!shownPrompt_ || *shownPrompt_ != prompt->id)) {
        startPrompt();
    }
    bool handBack = false;
    if (!prompt && shownPrompt_) {
        shownPrompt_.reset();
        // Where the focus is must be read before the views are hidden, as hiding the focused
        // widget moves the focus. It is handed back only if it was inside the strip and the window
        // is not the active one.
        QWidget* keys = window()->focusWidget();
        handBack = keys && isAncestorOf(keys) && !window()->isActiveWindow();
        if (fast_) {
            fast_->hide();
            // The answer often comes from a key handler of this very view, which is still running;
            // deleting it at once would pull the object from under that handler.
            fast_->deleteLater();
        }
        if (picker_) {
            picker_->hide();
            picker_->deleteLater();
        }
    }
    promptBox_->setVisible(shown == EchoLine::prompt);
    // The echo line gives way to a prompt of either kind, as both carry their own message.
    line_->setVisible(shown != EchoLine::prompt && shown != EchoLine::fast);
    // The window that was asked gives its keys back itself; one in the
    // background would otherwise come back with them in the search field.
    if (handBack && keysBefore_ && keysBefore_->isVisible()) {
        keysBefore_->setFocus(Qt::OtherFocusReason);
    }
    // The remembered widget is kept for as long as a prompt is open and forgotten after it, so a
    // later prompt does not give the focus to an outdated place.
    if (!shownPrompt_) {
        keysBefore_.clear();
    }
    line_->setText(qt(echoLineText(hub_)));
    refreshHints();
}

// Needs a prompt in the hub, which refresh() checks before the call, because it is dereferenced
// without a test. Sets up the view for that prompt and moves the focus into it.
void EchoArea::startPrompt() {
    const PromptRequest& request = *hub_.prompt();
    shownPrompt_ = request.id;
    // Only a widget outside the strip is remembered. When one prompt follows another, the focus is
    // already in here, and the place from before the first one is kept.
    if (QWidget* keys = window()->focusWidget(); keys && !isAncestorOf(keys)) {
        keysBefore_ = keys;
    }
    // A prompt can replace another with no gap between them, in which case the ending branch of
    // refresh() never ran and the old views are still here.
    if (fast_) {
        fast_->hide();
        fast_->deleteLater();
    }
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
    }
    const Prompt& prompt = request.prompt;
    if (prompt.fast) {
        const ThemeSpec& theme = hub_.editorSettings().theme;
        const std::optional<RGBA> todo = theme.color(u"todo", darkAppearance(*this));
        fast_ = new FastSelectionView(
            *prompt.fast, prompt.message, [this](std::optional<std::u16string> value) { hub_.answer(std::move(value)); },
            todo ? color(*todo) : palette().color(QPalette::WindowText), this);
        auto* line = divider(fast_);
        // The cast holds because the view's constructor installs a QVBoxLayout; the date picker
        // does the same. The divider goes above its content.
        static_cast<QVBoxLayout*>(fast_->layout())->insertWidget(0, line);
        // Inserted at the place of promptBox_, so the menu takes the prompt's position above the
        // echo line. The answer field is not needed for it, hence the early return.
        layout_->insertWidget(layout_->indexOf(promptBox_), fast_);
        fast_->show();
        fast_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (prompt.date) {
        picker_ = new DatePickerView(
            *prompt.date, [this](std::u16string value) { hub_.answer(std::move(value)); }, now, calendar, locale,
            promptBox_);
        auto* line = divider(picker_);
        static_cast<QVBoxLayout*>(picker_->layout())->insertWidget(0, line);
        // Position 2 is just above the lower divider, so the calendar stands between the
        // candidates and the answer row.
        promptLayout_->insertWidget(2, picker_);
    }
    candidateDivider_->setVisible(!prompt.choices.empty());
    candidateScroll_->setVisible(!prompt.choices.empty());
    promptMessage_->setText(qt(prompt.message));
    answer_->setText(qt(prompt.initial));
    if (picker_) {
        // setText() emits textChanged only when the text differs. If the field already held the
        // same text, neither calendar nor candidates would be updated, so both are brought up to
        // date directly.
        picker_->setAnswer(prompt.initial);
    }
    refreshCandidates();
    promptBox_->show();
    answer_->setFocus(Qt::OtherFocusReason);
}

QStringList EchoArea::candidates() const {
    QStringList texts;
    for (QPushButton* button : candidateButtons_) {
        // isHidden() asks about the button's own flag. isVisible() would be false for every button
        // while the window or the candidate list is not on screen.
        if (!button->isHidden()) {
            texts.push_back(button->text());
        }
    }
    return texts;
}

// Ranks the choices against the present text and puts them on the buttons in order. Those beyond
// the number of buttons are not shown, and buttons left over are hidden. A fast menu or no prompt
// gives an empty list.
void EchoArea::refreshCandidates() {
    const std::optional<PromptRequest>& prompt = hub_.prompt();
    std::vector<std::u16string> ranked;
    if (prompt && !prompt->prompt.fast) {
        ranked = filteredChoices(prompt->prompt.choices, answer_->text().toStdU16String(),
                                 prompt->prompt.completionSeparator);
    }
    const QString best = palette().color(QPalette::WindowText).name();
    for (std::size_t index = 0; index < candidateButtons_.size(); ++index) {
        QPushButton* button = candidateButtons_[index];
        if (index < ranked.size()) {
            button->setText(qt(ranked[index]));
            button->setStyleSheet(QStringLiteral("text-align: left; border: none; padding: 0; color: %1")
                                      .arg(index == 0 ? best : secondary(*this)));
            button->show();
        } else {
            button->hide();
        }
    }
}

void EchoArea::clickCandidate(int index) {
    const std::optional<PromptRequest>& prompt = hub_.prompt();
    if (!prompt) {
        return;
    }
    // The ranking is worked out again from the same text that the buttons were filled from, so the
    // button's index picks the choice it shows. The bounds check covers a list that has become
    // shorter.
    const std::vector<std::u16string> ranked = filteredChoices(
        prompt->prompt.choices, answer_->text().toStdU16String(), prompt->prompt.completionSeparator);
    if (index < 0 || static_cast<std::size_t>(index) >= ranked.size()) {
        return;
    }
    // With a separator the answer is a list of several choices: the click completes the current
    // part and leaves the prompt open for more. Without one the click is the whole answer.
    if (prompt->prompt.completionSeparator) {
        answer_->setText(qt(completeAnswer(answer_->text().toStdU16String(), ranked[static_cast<std::size_t>(index)],
                                           prompt->prompt.completionSeparator)));
        answer_->setFocus(Qt::OtherFocusReason);
        return;
    }
    hub_.answer(ranked[static_cast<std::size_t>(index)]);
}

// True means the key is used up; false lets the line edit handle it as usual. Without a prompt the
// hook takes nothing.
bool EchoArea::answerKey(QKeyEvent* event) {
    const std::optional<PromptRequest>& request = hub_.prompt();
    if (!request) {
        return false;
    }
    const Prompt& prompt = request->prompt;
    const std::u16string text = answer_->text().toStdU16String();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Where a match is required, Return answers with the best candidate and not with the typed
        // text. If nothing matches, the key is still used up but the prompt stays open.
        if (!prompt.choices.empty() && prompt.requireMatch) {
            const std::vector<std::u16string> ranked = filteredChoices(prompt.choices, text, prompt.completionSeparator);
            if (!ranked.empty()) {
                hub_.answer(ranked.front());
            }
            return true;
        }
        hub_.answer(text);
        return true;
    }
    case Qt::Key_Tab: {
        const std::vector<std::u16string> ranked = filteredChoices(prompt.choices, text, prompt.completionSeparator);
        // With nothing to complete, Tab is left to the field's default handling.
        if (ranked.empty()) {
            return false;
        }
        answer_->setText(qt(completeAnswer(text, ranked.front(), prompt.completionSeparator)));
        return true;
    }
    case Qt::Key_Escape:
        hub_.answer(std::nullopt);
        return true;
    case Qt::Key_G:
        // The G key shares its code with the plain letter, so only Ctrl+G gives up the prompt;
        // other uses reach the field as text.
        if (cancels(*event)) {
            hub_.answer(std::nullopt);
            return true;
        }
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrows can carry the keypad flag, which is masked out so that Shift alone is recognised.
        // Unshifted arrows still move the cursor, and prompts without a date leave all of them to
        // the field.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (!prompt.date || modifiers != Qt::ShiftModifier) {
            return false;
        }
        // Left and right step one day, up and down one week of 7, matching the columns and rows of
        // the calendar.
        const int days = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1
                         : event->key() == Qt::Key_Up ? -7 : 7;
        // The shifted date is written as text, and the text change then moves the calendar, so the
        // field remains the one source of the answer.
        answer_->setText(qt(DatePicker::shifted(text, *prompt.date, days, now(), calendar)));
        return true;
    }
    default:
        return false;
    }
}

void EchoArea::refreshHints() {
    // Three things must hold: the delay has passed, a key sequence is still pending, and there are
    // hints for it. The delay's own callback comes here too, which is how hints appear without
    // another key.
    const bool visible = hintDelay_.showing() && hub_.pendingKeys() && !hub_.keyHints().empty();
    // takeAt() passes the layout item to the caller but not the widget in it, so both are disposed
    // of. The grid is emptied even when nothing will be shown.
    while (QLayoutItem* item = hintGrid_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    hintBox_->setVisible(visible);
    if (!visible) {
        return;
    }
    // One column for every 220 pixels of width, and at least one, since the divisions below need a
    // divisor above zero. A strip 700 wide has 3 columns, so hint 4 goes to row 4 / 3 = 1, column
    // 4 % 3 = 1.
    const int columns = std::max(1, width() / 220);
    const QFont font = monospaced();
    int index = 0;
    for (const KeyHint& hint : hub_.keyHints()) {
        auto* cell = new QLabel(hintBox_);
        cell->setFont(font);
        cell->setTextFormat(Qt::RichText);
        // A key that only leads to further keys has "+prefix" as its title; it is shown in the
        // secondary colour and with a translated text.
        const bool prefix = hint.title == u"+prefix";
        cell->setText(QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;&nbsp;<span style=\"color:%3\">%4</span>")
                          .arg(accent(*this), qt(hint.key).toHtmlEscaped(),
                               prefix ? secondary(*this) : palette().color(QPalette::WindowText).name(),
                               prefix ? tr("+prefix", "Key hint: the key starts a longer sequence")
                                      : qt(hint.title).toHtmlEscaped()));
        hintGrid_->addWidget(cell, index / columns, index % columns, Qt::AlignLeft);
        ++index;
    }
}

} // namespace quivane
