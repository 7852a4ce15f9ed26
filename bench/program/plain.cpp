// The peer of the whole-program benchmarks: a plain Qt program showing a
// file in a QPlainTextEdit, which times its keys as quivane does, from the X
// server's time of a key press to the end of the first window update that
// repainted the editor after it. Each key appends a line
// "interval key.painted N.NNN ms KEY" to the file QUIVANE_PERF names, the
// form quivane's signposts take, so that one driver reads both.
//
// bench_plain_editor FILE

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The X server stamps events in milliseconds of the monotonic clock, 32 bits wide.
SteadyClock::time_point pressTime(const QInputEvent& event, SteadyClock::time_point now) {
    const auto nowMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    const std::uint32_t lag = nowMs - static_cast<std::uint32_t>(event.timestamp());
    if (event.timestamp() == 0 || lag > 60000) return now;
    return now - std::chrono::milliseconds(lag);
}

class TimedApplication : public QApplication {
  public:
    TimedApplication(int& argc, char** argv, std::FILE* log) : QApplication(argc, argv), log_(log) {}

    QPlainTextEdit* editor = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress && receiver->isWidgetType()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (!key->isAutoRepeat() && key->key() != Qt::Key_unknown)
                pending_.push_back({pressTime(*key, SteadyClock::now()), key->text()});
        } else if (type == QEvent::Paint && editor && receiver == editor->viewport()) {
            painted_ = true;
        }
        const bool update = (type == QEvent::UpdateRequest || type == QEvent::Expose) &&
                            (receiver->isWindowType() ||
                             (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()));
        const bool handled = QApplication::notify(receiver, event);
        if (update && painted_) {
            painted_ = false;
            const auto now = SteadyClock::now();
            for (const Pending& key : pending_) {
                const double ms = std::chrono::duration<double, std::milli>(now - key.start).count();
                std::fprintf(log_, "interval key.painted %.3f ms %s\n", ms,
                             key.name.isEmpty() ? "key" : key.name.toUtf8().constData());
            }
            if (!pending_.empty()) std::fflush(log_);
            pending_.clear();
            if (!started_) {
                started_ = true;
                std::fprintf(log_, "interval start.painted 0 ms\n");
                std::fflush(log_);
            }
        }
        return handled;
    }

  private:
    struct Pending {
        SteadyClock::time_point start;
        QString name;
    };
    std::FILE* log_;
    std::vector<Pending> pending_;
    bool painted_ = false;
    bool started_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("QUIVANE_PERF");
    if (argc < 2 || !path) {
        std::fprintf(stderr, "usage: QUIVANE_PERF=LOG bench_plain_editor FILE\n");
        return 2;
    }
    std::FILE* log = std::fopen(path, "a");
    if (!log) return 1;
    TimedApplication application(argc, argv, log);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    QPlainTextEdit editor;
    application.editor = &editor;
    editor.setPlainText(QString::fromUtf8(file.readAll()));
    editor.resize(1200, 800);
    editor.show();
    return QApplication::exec();
}
