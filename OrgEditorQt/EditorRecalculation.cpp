// A table's recalculation may take minutes on a long table whose formulas
// read long ranges. It runs on a worker thread; past a moment the window goes
// back to its event loop, so that it keeps drawing and says how long the
// work has run, and C-g stops the work with nothing written.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

namespace {

// The commands that may recalculate every row of a table.
bool recalculatesTable(const OrgCommand& command, const EditContext& context) {
    const std::u16string id = command.id();
    if (id == u"org.table.recalc" || id == u"org.table.recalc-all" || id == u"org.table.iterate") return true;
    if (id == u"org.ctrl-c-ctrl-c" || id == u"org.dwim")
        return KeyContext::holds(u"table", context) || TableRecalculate::tblfmLine(context).has_value();
    return false;
}

// How long the window waits for a recalculation before it goes back to
// drawing; most tables are done well within it, and their commands behave
// as any other.
constexpr auto moment = std::chrono::milliseconds(200);
constexpr unsigned workerStack = 64u * 1024 * 1024;

struct Recalculation {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<CommandStep> step;
    std::exception_ptr error;
    QPointer<QEventLoop> loop; // read and written on the main thread only
};

// While a recalculation runs past its moment, no window takes input: C-g
// stops the work, other keys wait to be delivered after it, a window asked
// to close stops it and closes afterwards, and clicks are dropped. Scrolling
// and drawing go on.
class RecalculationGate final : public QObject {
public:
    explicit RecalculationGate(Recalculation& work) : work_(work) { QCoreApplication::instance()->installEventFilter(this); }
    ~RecalculationGate() override { QCoreApplication::instance()->removeEventFilter(this); }
    RecalculationGate(const RecalculationGate&) = delete;
    RecalculationGate& operator=(const RecalculationGate&) = delete;

    bool quit = false;
    QPointer<QObject> closing;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> typed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken as the editor's own key, so that no menu shortcut runs meanwhile.
            event->accept();
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->key() == Qt::Key_G && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
                quit = true;
                typed.clear();
                stopWork();
                return true;
            }
            [[fallthrough]];
        }
        case QEvent::KeyRelease:
            if (!quit) typed.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
            return true;
        case QEvent::Close:
            closing = watched;
            event->ignore();
            stopWork();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return true;
        default: return false;
        }
    }

private:
    void stopWork() {
        work_.stop = true;
        if (work_.loop) work_.loop->quit();
    }

    Recalculation& work_;
};

// Waits for a worker asked to stop. A formula may be waiting for the main
// thread (a remote table reads an open file's unsaved text there), so the
// main thread's events go on meanwhile; input stays held back.
void finish(QThread& thread) {
    while (!thread.wait(QDeadlineTimer(20))) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

CommandStep OrgEditor::runStoppable(const OrgCommand& command, const EditContext& context) {
    if (!recalculatesTable(command, context) || !QCoreApplication::instance()) return command.run(context);
    auto work = std::make_shared<Recalculation>();
    // The worker never outlives this call, so it may use the command and
    // the context as they are. Its stack is set large rather than left to
    // the default for threads (2 MB where the stack has no limit), since the
    // evaluators bound some of their nesting by counts, not by the stack left.
    std::unique_ptr<QThread> worker(QThread::create([work, &command, &context] {
        std::optional<CommandStep> step;
        std::exception_ptr error;
        try {
            InterruptScope scope(work->stop);
            step = command.run(context);
        } catch (const Interrupted&) {
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(work->mutex);
            work->step = std::move(step);
            work->error = error;
            work->done = true;
        }
        work->finished.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [work] {
                if (work->loop) work->loop->quit();
            },
            Qt::QueuedConnection);
    }));
    worker->setStackSize(workerStack);
    worker->start();
    struct Join {
        QThread& thread;
        Recalculation& work;
        ~Join() {
            work.stop = true;
            finish(thread);
        }
    } join{*worker, *work};

    auto isDone = [&] {
        std::lock_guard lock(work->mutex);
        return work->done;
    };
    {
        std::unique_lock lock(work->mutex);
        work->finished.wait_for(lock, moment, [&] { return work->done; });
    }
    if (isDone() && (work->step || work->error)) {
        if (work->error) std::rethrow_exception(work->error);
        return *work->step;
    }

    QPointer<OrgEditor> self(this);
    RecalculationGate gate(*work);
    QEventLoop loop;
    work->loop = &loop;
    const auto started = std::chrono::steady_clock::now();
    auto say = [&] {
        if (!self) return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        messageUser(u"Recalculating the table… " + decimalText(seconds.count()) + u" s (C-g stops it)");
    };
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, say);
    say();
    tick.start();
    // The worker may have ended since the wait; its call to quit the loop
    // comes through the event loop, so it finds the loop set.
    if (!isDone()) loop.exec();
    tick.stop();
    work->loop = nullptr;

    const bool finished = isDone();
    work->stop = true;
    finish(*worker);
    if (gate.closing) {
        QPointer<QObject> target = gate.closing;
        QTimer::singleShot(0, QCoreApplication::instance(), [target] {
            if (auto* widget = qobject_cast<QWidget*>(target.data()))
                widget->close();
            else if (auto* window = qobject_cast<QWindow*>(target.data()))
                window->close();
        });
    }
    if (!finished || gate.quit || gate.closing || !(work->step || work->error)) return CommandStep::failed(u"Recalculation stopped: the table is as it was");
    for (auto& [receiver, event] : gate.typed)
        if (receiver) QCoreApplication::postEvent(receiver, event.release());
    if (work->error) std::rethrow_exception(work->error);
    if (self) messageUser(u"");
    const EditResult* result = work->step->editResult();
    if (self && result && result->baseRevision != document_.revision())
        return CommandStep::failed(u"The file changed while the table was recalculated; nothing was changed");
    return *work->step;
}

} // namespace quivane
