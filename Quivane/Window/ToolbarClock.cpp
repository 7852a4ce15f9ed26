/*
 * Keeps a toolbar button in step with a clock model and turns its menu entries into window
 * commands. The model's running signal and a 30 second timer both lead to `refresh`, which sets
 * text, help text and visibility, while the history signal leads to `rebuildMenu`. Choosing an
 * entry hands its command id to `run_`; nothing here changes the clock directly. The button has no
 * label until `setAction` or a running signal brings the first refresh.
 */
#include "Quivane/Window/ToolbarClock.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#include "OrgApp/Clock/ClockText.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// A heading as a button or menu title: "&" stays a character, not a mnemonic.
QString title(const std::u16string& text) {
    return qt(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Document text in a help text, which Qt may read as markup.
QString help(const QString& text) {
    // The wrapper makes Qt decode the escapes: "a<b" is passed as "a&lt;b" and reads "a<b" again.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

Instant currentTime() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

ToolbarClock::ToolbarClock(ClockModel& clock, std::function<void(const std::u16string&)> run, QWidget* parent)
    : QToolButton(parent), clock_(clock), run_(std::move(run)) {
    setObjectName(QStringLiteral("toolbarClock"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(new QMenu(this));
    timer_ = new QTimer(this);
    timer_->setInterval(30 * 1000);
    connect(timer_, &QTimer::timeout, this, &ToolbarClock::refresh);
    connect(&clock_, &ClockModel::runningChanged, this, &ToolbarClock::refresh);
    connect(&clock_, &ClockModel::historyChanged, this, &ToolbarClock::rebuildMenu);
    // The signal reports later changes, so the first menu is built here, after `setMenu` has given
    // `menu()` something to return.
    rebuildMenu();
}

void ToolbarClock::setAction(QAction* action) {
    action_ = action;
    refresh();
}

std::u16string ToolbarClock::label(const ClockModel::Running& running, Instant now) {
    // Part minutes are dropped, so 119 seconds count as 1, and a start later than `now` gives 0.
    const std::int64_t minutes = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::minutes>(now - running.startedAt).count());
    return u"\u23F1 " + running.heading + u" " + ClockText::hoursMinutes(minutes);
}

void ToolbarClock::refresh() {
    const std::optional<ClockModel::Running>& running = clock_.running();
    // Set before the early return, so that a clock that stops also hides the button.
    if (action_) action_->setVisible(running.has_value());
    if (!running) {
        timer_->stop();
        return;
    }
    // Starting an active timer again would begin its 30 seconds anew.
    if (!timer_->isActive()) timer_->start();
    setText(title(label(*running, currentTime())));
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(running->startedAt.time_since_epoch().count());
    setToolTip(QStringLiteral("Clocked in since ") +
               QLocale::system().toString(started.time(), QLocale::ShortFormat));
}

void ToolbarClock::rebuildMenu() {
    QMenu* entries = menu();
    // Clearing deletes the actions the menu owns, and their connections with them.
    entries->clear();
    const auto item = [this, entries](const QString& title, const std::u16string& id) {
        QAction* action = entries->addAction(title);
        connect(action, &QAction::triggered, this, [this, id] { run_(id); });
        return action;
    };
    item(QStringLiteral("Clock Out"), u"app.clock.out");
    item(QStringLiteral("Cancel Clock"), u"app.clock.cancel");
    item(QStringLiteral("Go to Clocked Entry"), u"app.clock.goto");
    entries->addSeparator();
    item(QStringLiteral("Clock In to Recent Entry\u2026"), u"app.clock.in-recent");
    item(QStringLiteral("Go to Recent Clocked Entry\u2026"), u"app.clock.goto-recent");
    const std::vector<ClockTask>& history = clock_.history();
    if (history.empty()) return;
    entries->addSection(QStringLiteral("Recent Entries"));
    for (std::size_t i = 0; i < history.size(); ++i) {
        // The id carries the position in the history, so the third entry runs
        // "app.clock.history.2". Rebuilding at each history change keeps positions and titles in
        // step.
        QAction* action =
            item(title(history[i].title), u"app.clock.history." + utf8ToUtf16(std::to_string(i)));
        action->setToolTip(help(QStringLiteral("Clock in to ") + qt(history[i].title) +
                                QStringLiteral(" in ") +
                                qt(std::filesystem::path(history[i].path).filename().u16string())));
    }
    // A QMenu doesn't show its actions' help texts unless told to.
    entries->setToolTipsVisible(true);
}

} // namespace quivane
