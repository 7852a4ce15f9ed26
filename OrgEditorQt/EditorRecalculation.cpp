// A table's recalculation may take minutes on a long table whose formulas
// read long ranges. It runs on a worker thread against the text as it was
// when it began; past a moment the window goes back to its events and the
// person goes on typing, in this table too. When the work ends its result is
// applied if the table's text is still what it read, wherever edits
// elsewhere have moved it; otherwise the table is recalculated again on the
// new text. Where the span it read is one table of the tree, that is told
// by comparing the table's node then and now, which shares whatever an edit
// elsewhere did not rebuild, rather than by a copy of the table's text.
// C-g, closing the window or the editor and quitting stop it with nothing
// written.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Tables/TableShrink.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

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

// How long a command waits for a recalculation before it leaves it to run
// on; most tables are done well within it, and their commands behave as any
// other.
constexpr auto moment = std::chrono::milliseconds(200);
constexpr unsigned workerStack = 64u * 1024 * 1024;
// A table edited again and again while it is recalculated is given up on
// after this many fresh starts rather than recalculated for ever.
constexpr int mostRestarts = 3;

const std::u16string stoppedMessage = u"Recalculation stopped: the table is as it was";

// One edit made while the work ran, as the text was before it.
struct Edited {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t inserted = 0;
};

bool isFormulaLine(std::u16string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    constexpr std::u16string_view tag = u"#+tblfm:";
    if (text.size() - at < tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if ((text[at + i] >= u'A' && text[at + i] <= u'Z' ? text[at + i] + 32 : text[at + i]) != tag[i]) return false;
    return true;
}

std::size_t lineStart(std::u16string_view text, std::size_t at) {
    if (at == 0) return 0;
    const auto before = text.rfind(u'\n', at - 1);
    return before == std::u16string_view::npos ? 0 : before + 1;
}

std::size_t nextLine(std::u16string_view text, std::size_t at) {
    const auto end = text.find(u'\n', at);
    return end == std::u16string_view::npos ? text.size() : end + 1;
}

// What the result depends on and rewrites: the table at the caret (or above
// the formula lines the caret is on), every line the result edits, and the
// formula lines after the table.
TextRange recalculatedSpan(const EditContext& context, const CommandStep& step) {
    const EditResult* result = step.editResult();
    // The tree's table at the caret holds its rows and the formula lines
    // after them; where it starts a line and holds every edit too it is the
    // span, found without reading the text.
    if (const auto table = KeyContext::enclosing(context, SyntaxKind::table)) {
        const TextRange whole = table->range();
        const bool holds = !result || std::all_of(result->edits.begin(), result->edits.end(), [&](const TextEdit& e) {
            return e.range.start >= whole.start && e.range.end <= whole.end;
        });
        if (holds && context.lineStart(whole.start) == whole.start) return whole;
    }
    const auto& shared = context.sharedText();
    const std::u16string_view text(*shared);
    const auto caret = static_cast<std::size_t>(
        std::clamp<std::int64_t>(context.selection().empty() ? 0 : context.selection().front().start, 0, context.length()));
    std::size_t line = lineStart(text, caret);
    TextRange span{static_cast<std::int64_t>(line), static_cast<std::int64_t>(nextLine(text, caret))};
    while (line > 0 && isFormulaLine(text, line)) line = lineStart(text, line - 1);
    auto widen = [&](TextRange r) {
        span.start = std::min(span.start, r.start);
        span.end = std::max(span.end, r.end);
    };
    if (auto table = TableShrink::table(static_cast<std::int64_t>(line), shared)) widen(*table);
    if (result)
        for (const auto& e : result->edits) widen(e.range);
    span.start = static_cast<std::int64_t>(lineStart(text, static_cast<std::size_t>(span.start)));
    while (static_cast<std::size_t>(span.end) < text.size() && isFormulaLine(text, static_cast<std::size_t>(span.end)))
        span.end = static_cast<std::int64_t>(nextLine(text, static_cast<std::size_t>(span.end)));
    return span;
}

// The table whose lines are exactly the span, if the tree holds one.
std::optional<SyntaxNode> tableSpanning(const OrgTree& tree, TextRange span) {
    SyntaxNode node = tree.root();
    while (auto next = node.childContaining(span.start)) {
        if (next->kind() == SyntaxKind::table) {
            if (next->range() == span) return next;
            return std::nullopt;
        }
        node = *next;
    }
    return std::nullopt;
}

// Where the span is after the edits, or nothing when one of them reached
// into it. Typing at the very start of the span joins its first line, and
// typing at its end joins its last line when that has no line feed.
std::optional<TextRange> follow(TextRange span, bool endsLine, const std::vector<Edited>& edits) {
    for (const auto& e : edits) {
        const bool touches = e.start < span.end + (endsLine ? 0 : 1) && e.end >= span.start;
        if (touches) return std::nullopt;
        if (e.end <= span.start) {
            const std::int64_t shift = e.inserted - (e.end - e.start);
            span.start += shift;
            span.end += shift;
        }
    }
    return span;
}

std::int64_t follow(std::int64_t at, const std::vector<Edited>& edits) {
    for (const auto& e : edits) {
        if (e.end <= at) at += e.inserted - (e.end - e.start);
        else if (e.start < at) at = e.start + e.inserted;
    }
    return at;
}

// Applies a result worked out before, against the text it now fits.
class Recalculated final : public OrgCommand {
public:
    explicit Recalculated(EditResult result) : result_(std::move(result)) {}
    std::u16string id() const override { return u"internal.table.recalculated"; }
    std::u16string title() const override { return u"Recalculate Table"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        EditResult result = result_;
        result.baseRevision = context.revision();
        return CommandStep::commit(std::move(result));
    }

private:
    EditResult result_;
};

// While a recalculation runs on, C-g typed in its window stops it, and so
// does the window being asked to close; every other key goes where it goes.
class RecalculationGate final : public QObject {
public:
    RecalculationGate(QPointer<QWidget> window, std::function<void()> stop)
        : window_(std::move(window)), stop_(std::move(stop)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RecalculationGate() override { QCoreApplication::instance()->removeEventFilter(this); }
    RecalculationGate(const RecalculationGate&) = delete;
    RecalculationGate& operator=(const RecalculationGate&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::Close) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !window_ || widget->window() != window_) return false;
        if (type == QEvent::Close) {
            if (widget == window_) stop_();
            return false;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_G || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
        // Taken as the editor's own key, so that no menu shortcut runs instead.
        event->accept();
        if (type == QEvent::KeyPress) stop_();
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> stop_;
};

// Waits for a worker. A formula may be waiting for the main thread (a
// remote table reads an open file's unsaved text there), so the main
// thread's events go on meanwhile; input stays held back.
void finish(QThread& thread) {
    while (!thread.wait(QDeadlineTimer(20))) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

struct OrgEditor::Recalculation {
    // Shared with the worker, under the mutex once it has started.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<CommandStep> step;
    std::exception_ptr error;
    TextRange span;
    bool spanEndsLine = true;
    // What the span held: the table's node where the span is one table,
    // otherwise its text.
    GreenNodePtr spanTable;
    std::u16string spanText;
    // Read by the worker, never changed while it runs.
    std::shared_ptr<const OrgCommand> command;
    std::optional<EditContext> context;
    // The main thread's own.
    Instant now;
    std::map<std::u16string, std::u16string> answers;
    std::unique_ptr<QThread> thread;
    QPointer<OrgEditor> owner;
    std::vector<Edited> edits;
    int restarts = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::unique_ptr<QTimer> tick;
    std::unique_ptr<RecalculationGate> gate;

    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
};

std::shared_ptr<OrgEditor::Recalculation> OrgEditor::launchRecalculation(std::shared_ptr<const OrgCommand> command,
                                                                          EditContext context, Instant now,
                                                                          std::map<std::u16string, std::u16string> answers) {
    auto job = std::make_shared<Recalculation>();
    job->command = std::move(command);
    job->context.emplace(std::move(context));
    job->now = now;
    job->answers = std::move(answers);
    job->owner = this;
    // The worker reads only the job's own snapshot. Its stack is set large
    // rather than left to the default for threads (2 MB where the stack has
    // no limit), since the evaluators bound some of their nesting by counts,
    // not by the stack left.
    job->thread.reset(QThread::create([job] {
        std::optional<CommandStep> step;
        std::exception_ptr error;
        TextRange span;
        GreenNodePtr table;
        std::u16string spanText;
        bool endsLine = true;
        try {
            InterruptScope scope(job->stop);
            step = job->command->run(*job->context);
            span = recalculatedSpan(*job->context, *step);
            if (auto node = tableSpanning(job->context->tree(), span)) table = node->green();
            else spanText = job->context->units(span.start, span.end);
            endsLine = !span.empty() && job->context->units(span.end - 1, span.end) == u"\n";
        } catch (const Interrupted&) {
            step.reset();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(job->mutex);
            job->step = std::move(step);
            job->error = error;
            job->span = span;
            job->spanTable = std::move(table);
            job->spanText = std::move(spanText);
            job->spanEndsLine = endsLine;
            job->done = true;
        }
        job->finished.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [job] {
                OrgEditor* editor = job->owner.data();
                if (editor && editor->recalculation_ == job) editor->recalculationEnded();
            },
            Qt::QueuedConnection);
    }));
    job->thread->setStackSize(workerStack);
    job->thread->start();
    return job;
}

CommandStep OrgEditor::runStoppable(const OrgCommand& command, const EditContext& context) {
    if (!recalculatesTable(command, context) || !QCoreApplication::instance()) return command.run(context);
    if (recalculation_) return CommandStep::failed(u"A table is being recalculated already (C-g stops it)");
    const EditorCommand* entry = EditorCommands::command(command.id());
    std::shared_ptr<const OrgCommand> held = entry ? entry->command : nullptr;
    if (!held || held.get() != &command) return command.run(context);
    auto job = launchRecalculation(std::move(held), context, context.now(), context.answers());
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait_for(lock, moment, [&] { return job->done; });
    }
    if (!job->isDone()) {
        runInBackground(job);
        // Nothing changes now; the result comes when the work ends.
        EditResult none;
        none.baseRevision = context.revision();
        return CommandStep::commit(std::move(none));
    }
    finish(*job->thread);
    if (job->error) std::rethrow_exception(job->error);
    if (!job->step) return CommandStep::failed(stoppedMessage);
    return *job->step;
}

void OrgEditor::runInBackground(std::shared_ptr<Recalculation> job) {
    recalculation_ = job;
    if (!job->gate) {
        QPointer<OrgEditor> self(this);
        QPointer<QWidget> window = active_ ? active_->window() : nullptr;
        job->gate = std::make_unique<RecalculationGate>(window, [self] {
            if (self) self->stopRecalculation();
        });
        job->tick = std::make_unique<QTimer>();
        job->tick->setInterval(1000);
        auto say = [self, started = job->started] {
            if (!self) return;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
            self->messageUser(u"Recalculating the table… " + decimalText(seconds.count()) + u" s (C-g stops it)");
        };
        QObject::connect(job->tick.get(), &QTimer::timeout, say);
        // Quitting ends the work with nothing written, whoever closes the editor.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, job->tick.get(),
                         [self] { if (self) self->stopRecalculation(); });
        say();
        job->tick->start();
    }
    // The worker may have ended already; its call comes through the event
    // loop and finds the job in place.
}

void OrgEditor::recalculationFollows(std::int64_t start, std::int64_t end, std::int64_t inserted) {
    recalculation_->edits.push_back(Edited{start, end, inserted});
}

void OrgEditor::stopRecalculation() {
    if (!recalculation_ || recalculation_->stop) return;
    recalculation_->stop = true;
    if (recalculation_->tick) recalculation_->tick->stop();
    messageUser(stoppedMessage);
}

void OrgEditor::endRecalculation() {
    if (!recalculation_) return;
    std::shared_ptr<Recalculation> job = std::move(recalculation_);
    job->stop = true;
    job->gate.reset();
    job->tick.reset();
    finish(*job->thread);
}

void OrgEditor::recalculationEnded() {
    std::shared_ptr<Recalculation> job = recalculation_;
    finish(*job->thread);
    if (job->stop) {
        endRecalculation();
        return;
    }
    const bool unchanged = document_.revision() == job->context->revision();
    if (job->error) {
        endRecalculation();
        try {
            std::rethrow_exception(job->error);
        } catch (const std::exception& e) {
            messageUser(utf8ToUtf16(e.what()));
        }
        return;
    }
    if (!job->step) {
        endRecalculation();
        messageUser(stoppedMessage);
        return;
    }
    const CommandStep step = *job->step;
    std::optional<TextRange> now = unchanged ? std::optional(job->span) : follow(job->span, job->spanEndsLine, job->edits);
    if (now && !unchanged) {
        const ChunkedText& text = text_->content();
        if (now->end > static_cast<std::int64_t>(text.size())) {
            now.reset();
        } else if (job->spanTable) {
            const auto table = tableSpanning(document_.tree(), *now);
            if (!table || !(*table->green() == *job->spanTable)) now.reset();
        } else if (text.substr(static_cast<std::size_t>(now->start), static_cast<std::size_t>(now->length())) !=
                   job->spanText) {
            now.reset();
        }
    }
    const EditResult* result = step.editResult();
    if (!now || (!result && !unchanged && !step.isFailed())) {
        recalculateAgain(job);
        return;
    }
    endRecalculation();
    messageUser(u"");
    if (!result) {
        carryOut(step, job->command.get(), job->now, job->answers);
        return;
    }
    EditResult moved = *result;
    const std::int64_t shift = now->start - job->span.start;
    for (auto& e : moved.edits) {
        e.range.start += shift;
        e.range.end += shift;
    }
    // The caret stays where the person has taken it since.
    const std::int64_t caretThen = job->context->selection().empty() ? 0 : job->context->selection().front().start;
    if (!unchanged || selection().start != caretThen) moved.selection.reset();
    const Recalculated apply(std::move(moved));
    perform(apply, job->now);
}

void OrgEditor::recalculateAgain(const std::shared_ptr<Recalculation>& job) {
    if (job->restarts >= mostRestarts) {
        endRecalculation();
        messageUser(u"The table kept changing while it was recalculated; nothing was changed");
        return;
    }
    const std::int64_t caretThen = job->context->selection().empty() ? 0 : job->context->selection().front().start;
    const std::int64_t caret = std::clamp<std::int64_t>(follow(caretThen, job->edits), 0, text_->length());
    auto next = launchRecalculation(job->command, context(currentInstant(), job->answers, caret), job->now, job->answers);
    next->restarts = job->restarts + 1;
    next->started = job->started;
    next->gate = std::move(job->gate);
    next->tick = std::move(job->tick);
    runInBackground(std::move(next));
}

} // namespace quivane
