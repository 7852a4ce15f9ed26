/*
 * Shows the clock in the system tray and feeds it. ClockTray gathers a full state from the clock
 * model, the settings and today's rows on each change and passes it to ClockStatusItem::update(),
 * which creates, rebuilds or removes the icon and its menu. Between changes a timer calls
 * refresh(), which redraws the icon and tooltip and leaves the menu alone. Menu actions go out
 * through the run, jump and activate callbacks.
 */
#include "Quivane/Clock/ClockStatusItem.h"

#include <chrono>

#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "Quivane/Theme/Symbols.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

Instant currentTime() {
    // The system clock usually ticks finer than a millisecond, and chrono demands an explicit cast
    // to drop the rest.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Trays show no text, so the elapsed time is drawn into the icon; without a
// clock the icon is the clock symbol.
QIcon trayIcon(const QString& elapsed) {
    constexpr int size = 64;
    if (elapsed.isEmpty())
        return QIcon(Symbols::pixmap(QStringLiteral("clock"), size, QColor(0x30, 0x30, 0x30)));
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(1, 8, size - 2, size - 16), 10, 10);
    painter.fillPath(badge, QColor(0x2a, 0x6f, 0xdb));
    QFont font = painter.font();
    font.setBold(true);
    // Longer times get smaller digits to fit the 64 pixel icon: "1:07" is drawn at 28 pixels,
    // "12:07" at 22 and "100:07" at 18.
    font.setPixelSize(elapsed.size() > 5 ? 18 : elapsed.size() > 4 ? 22 : 28);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, elapsed);
    return QIcon(picture);
}

} // namespace

ClockStatusItem::ClockStatusItem(Run run, Jump jump, Activate activate, QObject* parent)
    : ClockStatusItem(std::move(run), std::move(jump), std::move(activate),
                      QSystemTrayIcon::isSystemTrayAvailable(), parent) {}

ClockStatusItem::ClockStatusItem(Run run, Jump jump, Activate activate, bool trayAvailable, QObject* parent)
    : QObject(parent), run_(std::move(run)), jump_(std::move(jump)), activate_(std::move(activate)),
      trayAvailable_(trayAvailable) {}

// The menu has no parent that would delete it, so it must be deleted here.
ClockStatusItem::~ClockStatusItem() {
    hide();
}

// May run with nothing shown, as deleting null does nothing. The icon goes before the menu it
// refers to, and menu_, a QPointer, turns null by itself.
void ClockStatusItem::hide() {
    delete timer_;
    timer_ = nullptr;
    delete item_;
    item_ = nullptr;
    delete menu_;
}

void ClockStatusItem::update(ClockMenuState state) {
    // The model takes the state even when no icon can be shown, so title() and model() stay
    // current without a tray.
    const bool rebuilt = model_.update(std::move(state));
    if (!model_.isShown() || !trayAvailable_) {
        hide();
        return;
    }
    if (!item_) {
        item_ = new QSystemTrayIcon(this);
        item_->setObjectName(QStringLiteral("clockStatusItem"));
        timer_ = new QTimer(this);
        timer_->setInterval(30 * 1000);
        connect(timer_, &QTimer::timeout, this, &ClockStatusItem::refresh);
        timer_->start();
        // A new icon has no menu yet, so it is built whatever the model answered, and before the
        // icon appears.
        rebuild();
        item_->show();
    } else if (rebuilt || !menu_) {
        rebuild();
    }
    refresh();
}

QString ClockStatusItem::title() const {
    return qt(model_.title(currentTime()));
}

void ClockStatusItem::refresh() {
    if (!item_) return;
    const QString title = this->title();
    // Skips the clock sign and the space, one UTF-16 unit each: "⏱ 1:07" leaves "1:07". An empty
    // title selects the plain clock symbol.
    item_->setIcon(trayIcon(title.isEmpty() ? QString() : title.mid(2)));
    item_->setToolTip(title.isEmpty() ? QStringLiteral("quivane") : title);
}

// Needs item_ to exist, which update() sees to before calling.
void ClockStatusItem::rebuild() {
    using Kind = ClockMenuEntry::Kind;
    QMenu* old = menu_;
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("clockMenu"));
    menu->setToolTipsVisible(true);
    for (const ClockMenuEntry& entry : model_.entries()) {
        const QString title = qt(entry.title).replace(QLatin1Char('&'), QStringLiteral("&&"));
        switch (entry.kind) {
        case Kind::separator:
            menu->addSeparator();
            break;
        case Kind::section:
            menu->addSection(title);
            break;
        case Kind::disabled:
            menu->addAction(title)->setEnabled(false);
            break;
        case Kind::command: {
            QAction* action = menu->addAction(title);
            action->setData(qt(entry.command));
            // The id is captured by copy, as is the link further down, because the model's entries
            // may be replaced while the menu lives.
            connect(action, &QAction::triggered, this, [this, id = entry.command] {
                if (activate_) activate_();
                if (run_) run_(id);
            });
            break;
        }
        case Kind::entry: {
            QAction* action = menu->addAction(title);
            // An entry of this kind must carry a link; it is read without a check.
            action->setData(qt(entry.link->url()));
            connect(action, &QAction::triggered, this, [this, link = *entry.link] {
                if (activate_) activate_();
                if (jump_) jump_(link.path, link.offset);
            });
            break;
        }
        case Kind::activate:
            connect(menu->addAction(title), &QAction::triggered, this, [this] {
                if (activate_) activate_();
            });
            break;
        }
    }
    menu_ = menu;
    // The icon gets the new menu before the old one is deleted, so it never holds a deleted menu.
    item_->setContextMenu(menu);
    delete old;
}

ClockTray::ClockTray(ClockModel& clock, SettingsStore& settings, ClockStatusItem* item, QObject* parent)
    : QObject(parent), clock_(clock), settings_(settings), item_(item) {
    // The tray takes ownership, so the item is deleted along with it.
    item_->setParent(this);
    connect(&clock_, &ClockModel::runningChanged, this, &ClockTray::changed);
    connect(&clock_, &ClockModel::historyChanged, this, &ClockTray::changed);
    QPointer<ClockTray> self(this);
    observer_ = settings_.observe([self](const std::string& key) {
        if (key != "menuBarItem") return;
        // Observers may hear of a change on another thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                // The call is queued and runs later on this object's thread, so the pointer is
                // checked once more.
                if (self) self->changed();
            },
            Qt::QueuedConnection);
    });
    // Shows a clock that was already running before the signals were connected.
    changed();
}

ClockTray::~ClockTray() {
    // Ends the settings' calls to the observer, which was made for this object alone.
    settings_.unobserve(observer_);
}

ClockMenuState ClockTray::state() const {
    return {clock_.running(), clock_.history(), OrgPreferences::boolean("menuBarItem", settings_), today_,
            moreToday_};
}

void ClockTray::setToday(std::vector<AgendaSnapshot::Row> rows, std::size_t more) {
    today_ = std::move(rows);
    moreToday_ = more;
    changed();
}

// Hands over the whole state each time; the item's model decides whether the menu needs
// rebuilding.
void ClockTray::changed() {
    item_->update(state());
}

} // namespace quivane
