#include "Quivane/PerfApplication.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <time.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QWheelEvent>

#include "OrgApp/Perf/Perf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Agenda/AgendaWindow.h"

namespace quivane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// When the kernel started this process, on the steady clock: the dynamic
// loading and the set-up before main belong to the time to the first screen.
SteadyClock::time_point processStartTime() {
    const SteadyClock::time_point now = SteadyClock::now();
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return now;
    // The command name may hold blanks; the fields after it are plain numbers.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return now;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // The state is the third field of the line; the start time the 22nd.
    for (int index = 3; index < 22 && fields >> field; ++index) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return now;
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return now;
    const auto sinceBoot = std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    const auto startedAt =
        std::chrono::microseconds(ticks * 1000000ULL / static_cast<unsigned long long>(perSecond));
    if (startedAt > sinceBoot) return now;
    return now - std::chrono::duration_cast<SteadyClock::duration>(sinceBoot - startedAt);
}

// The moment of a key press: the X server stamps events in milliseconds of
// the same monotonic clock, 32 bits wide. Platforms whose stamps are not on
// that clock (a lag that makes no sense) count from the delivery instead.
SteadyClock::time_point pressTime(const QInputEvent& event, SteadyClock::time_point now) {
    const auto nowMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    const std::uint32_t lag = nowMs - static_cast<std::uint32_t>(event.timestamp());
    if (event.timestamp() == 0 || lag > 60000) return now;
    return now - std::chrono::milliseconds(lag);
}

QString keyName(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).isPrint()) return text;
    return QKeySequence(event.keyCombination()).toString(QKeySequence::PortableText);
}

// The editor view whose viewport receives the paint, if it is one.
const OrgTextView* editorOfViewport(QObject* receiver) {
    if (!receiver->isWidgetType()) return nullptr;
    return qobject_cast<const OrgTextView*>(static_cast<QWidget*>(receiver)->parentWidget());
}

// The agenda list whose viewport receives the paint, if it is one.
const AgendaList* agendaOfViewport(QObject* receiver) {
    if (!receiver->isWidgetType()) return nullptr;
    return qobject_cast<const AgendaList*>(static_cast<QWidget*>(receiver)->parentWidget());
}

} // namespace

PerfApplication::PerfApplication(int& argc, char** argv)
    : QApplication(argc, argv), processStart_(processStartTime()) {}

bool PerfApplication::notify(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && receiver->isWidgetType()) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!key->isAutoRepeat() && key->key() != Qt::Key_unknown) {
            pendingKeys_.push_back({pressTime(*key, SteadyClock::now()), keyName(*key)});
        }
    } else if (type == QEvent::Wheel && receiver->isWidgetType()) {
        pendingWheels_.push_back(
            {pressTime(*static_cast<const QInputEvent*>(event), SteadyClock::now()), QString()});
    } else if (type == QEvent::Paint) {
        if (const OrgTextView* view = editorOfViewport(receiver)) {
            editorPainted_ = true;
            if (!view->editor().document().empty()) textPainted_ = true;
        }
    } else if (type == QEvent::Show && receiver->isWidgetType() && qobject_cast<AgendaWindow*>(receiver)) {
        agendaShown_ = SteadyClock::now();
        agendaRowsPainted_ = false;
    }
    // Whether this paint draws rows of an agenda window that has not shown
    // any since it was shown.
    const AgendaList* agenda = type == QEvent::Paint && agendaShown_ ? agendaOfViewport(receiver) : nullptr;
    const int rowsBefore = agenda ? agenda->delegate().painted() : 0;
    // A window's update paints its changed widgets and then hands the frame
    // to the window system: the frame is on screen when it returns. The
    // update goes to the window, or for widgets to the top-level widget.
    // (Asked before delivery: the event may delete its receiver.)
    const bool update = (type == QEvent::UpdateRequest || type == QEvent::Expose) &&
                        (receiver->isWindowType() ||
                         (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()));
    const bool handled = QApplication::notify(receiver, event);
    if (agenda && agenda->delegate().painted() > rowsBefore) agendaRowsPainted_ = true;
    if (update && agendaRowsPainted_) {
        // The moment is also given on the steady clock, which other
        // processes share, so that a benchmark can count from the start
        // of the invocation that asked for the window.
        const auto end = SteadyClock::now();
        Perf::Interval{"agenda.painted", *agendaShown_}.end([end] {
            return "at " + std::to_string(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count());
        });
        agendaShown_.reset();
        agendaRowsPainted_ = false;
    }
    if (update && editorPainted_) {
        editorPainted_ = false;
        for (const PendingKey& key : pendingKeys_) {
            Perf::Interval{"key.painted", key.start}.end([&] { return key.name.toStdString(); });
        }
        pendingKeys_.clear();
        for (const PendingKey& wheel : pendingWheels_) {
            Perf::Interval{"wheel.painted", wheel.start}.end();
        }
        pendingWheels_.clear();
        if (textPainted_ && !startReported_) {
            startReported_ = true;
            Perf::Interval{"start.painted", processStart_}.end();
        }
    }
    return handled;
}

} // namespace quivane
