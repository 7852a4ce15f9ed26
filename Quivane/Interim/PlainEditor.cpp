/*
 * Keeps one document state and one Qt text document in step, with several views over the latter.
 * Typing goes from a view into the Qt document, and textEdited replays it on the state; commands
 * and updateState change the state first, and reload then writes its text back into the Qt
 * document. The state has the last word: an edit it refuses is undone on screen. Selection,
 * commands and reveal work on the active view, the one that last got the focus.
 */
#include "Quivane/Interim/PlainEditor.h"

#include <algorithm>
#include <chrono>

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "OrgApp/Shell/EditorSettings.h"
#include "OrgCore/Commands/EditContext.h"
#include "Quivane/Interim/InterimCommands.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

Instant now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

PlainEditor::PlainEditor(DocumentState document, bool editable)
    : state_(std::move(document)), editable_(editable && state_.isEditable()) {
    // QPlainTextEdit needs this kind of layout on its document, so it is set before any view is
    // made.
    text_.setDocumentLayout(new QPlainTextDocumentLayout(&text_));
    text_.setPlainText(qt(state_.text()));
    // Connected after the first fill, so that loading the text is not replayed on the state as an
    // edit.
    connect(&text_, &QTextDocument::contentsChange, this, &PlainEditor::textEdited);
    makeView();
}

// The views show text_, a member that is destroyed after this body, so they must go first. The
// filter comes off before each delete so that a dying view sends no more events here.
PlainEditor::~PlainEditor() {
    for (QPlainTextEdit* view : views_) {
        view->removeEventFilter(this);
        delete view;
    }
}

std::vector<QWidget*> PlainEditor::textViews() const { return {views_.begin(), views_.end()}; }
QWidget* PlainEditor::textView() const { return active_; }

QPlainTextEdit* PlainEditor::makeView() {
    auto* view = new QPlainTextEdit;
    view->setDocument(&text_);
    view->setReadOnly(!editable_);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->installEventFilter(this);
    connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this, view] {
        // An edit in one view can move the cursors of the others; only the active view's move is
        // reported.
        if (view == active_ && onSelectionChange) {
            const std::vector<TextRange> ranges = selection();
            onSelectionChange(ranges.front());
        }
    });
    views_.push_back(view);
    if (!active_) {
        active_ = view;
    }
    return view;
}

QWidget* PlainEditor::addView(QRect frame) {
    QPlainTextEdit* view = makeView();
    view->setGeometry(frame);
    return view;
}

void PlainEditor::removeView(QWidget* view) {
    // The search starts at the second view, so the first one, made by the constructor, cannot be
    // removed and views_.front() stays valid as the fallback for active_.
    const auto found = std::find(views_.begin() + 1, views_.end(), view);
    if (found == views_.end()) {
        return;
    }
    views_.erase(found);
    if (active_ == view) {
        active_ = views_.front();
    }
    view->removeEventFilter(this);
    delete view;
}

QWidget* PlainEditor::makeScrollView(QWidget* textView) {
    // A plain text view scrolls itself; the wrapper only gives the pane one widget to hold.
    auto* wrapper = new QWidget;
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView);
    return wrapper;
}

bool PlainEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The filter is installed on nothing but the views from makeView, which makes this cast
        // valid.
        auto* view = static_cast<QPlainTextEdit*>(watched);
        active_ = view;
        if (onFocus) {
            onFocus(view);
        }
    }
    return QObject::eventFilter(watched, event);
}

std::vector<TextRange> PlainEditor::selection() const {
    const QTextCursor cursor = active_->textCursor();
    return {TextRange{cursor.selectionStart(), cursor.selectionEnd()}};
}

// Replays one change of the Qt document on the state. Replacing "bc" in "abcd" by "X" arrives as
// position 1, removed 2, added 1: the inserted text is read back from the document as "X", and the
// state's range is 1 to 3.
void PlainEditor::textEdited(int position, int removed, int added) {
    if (loading_) {
        return;
    }
    QTextCursor cursor(&text_);
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    QString inserted = cursor.selectedText();
    // selectedText separates blocks with U+2029, while the state's text uses line feeds.
    inserted.replace(QChar::ParagraphSeparator, u'\n');
    const std::int64_t length = static_cast<std::int64_t>(state_.text().size());
    // Qt may count its closing paragraph separator, which the state's text does not have. For a
    // text of 4 units, a removal of 5 from 0 becomes the range 0 to 4.
    const TextRange range{std::min<std::int64_t>(position, length), std::min<std::int64_t>(position + removed, length)};
    try {
        state_.apply({TextEdit{range, inserted.toStdU16String()}}, state_.revision());
    } catch (const std::exception& refused) {
        // The view and the state must not part: the view goes back to the state's text.
        reload();
        if (onMessage) {
            onMessage(QString::fromUtf8(refused.what()).toStdU16String());
        }
        return;
    }
    if (onChange) {
        onChange();
    }
}

// Rewrites the Qt document from the state. loading_ must be set around setPlainText, because
// contentsChange fires inside that call and would apply the same text to the state again. The
// active view keeps its caret, not its selection.
void PlainEditor::reload() {
    const int caret = active_->textCursor().position();
    loading_ = true;
    text_.setPlainText(qt(state_.text()));
    loading_ = false;
    QTextCursor cursor(&text_);
    // characterCount includes the closing separator: "abc" counts 4, so an old caret at 10 lands
    // at 3.
    cursor.setPosition(std::min(caret, text_.characterCount() - 1));
    active_->setTextCursor(cursor);
}

// Reloads only when the text differs, so other changes to the state leave carets and selection
// alone. onChange is not called from here.
void PlainEditor::updateState(const std::function<void(DocumentState&)>& body) {
    const std::u16string before = state_.text();
    body(state_);
    if (state_.text() != before) {
        reload();
    }
}

// Runs the command on a separate buffer seeded with the selection and options, then takes the
// buffer's document back as the state.
CommandStep PlainEditor::perform(const OrgCommand& command, Instant at,
                                 const std::map<std::u16string, std::u16string>& answers) {
    StateBuffer buffer(state_);
    buffer.setSelection(selection());
    buffer.setOptions(options_);
    const CommandStep step = buffer.perform(command, at, answers);
    const std::u16string before = state_.text();
    state_ = buffer.document();
    const bool changed = state_.text() != before;
    if (changed) {
        reload();
    }
    // Must follow reload, which puts the caret back at its old place. Only the first range is
    // shown, with both ends kept inside the text.
    if (const std::vector<TextRange> after = buffer.selection(); !after.empty()) {
        const int limit = std::max(0, text_.characterCount() - 1);
        QTextCursor cursor(&text_);
        cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(after.front().start, 0, limit)));
        cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(after.front().end, 0, limit)),
                           QTextCursor::KeepAnchor);
        active_->setTextCursor(cursor);
    }
    if (changed && onChange) {
        onChange();
    }
    return step;
}

// A command that needs an answer is run again from its start with the answers so far: the first
// run gets none, the next one gets the reply under the question's key, until no question comes
// back. No answer ends the chain. The callback holds the shared pointer, so the command lives as
// long as the question is open.
void PlainEditor::runCommand(std::shared_ptr<const OrgCommand> command,
                             std::map<std::u16string, std::u16string> answers) {
    const CommandStep step = perform(*command, now(), answers);
    if (const Prompt* question = step.promptValue(); question && onPrompt) {
        onPrompt(*question, [this, command, answers, key = question->key](std::optional<std::u16string> answer) {
            if (answer) {
                auto more = answers;
                more[key] = *answer;
                runCommand(command, std::move(more));
            }
        });
    } else if (const std::u16string* failed = step.failureMessage(); failed && onMessage) {
        onMessage(*failed);
    }
}

void PlainEditor::run(const std::u16string& id) {
    if (const std::shared_ptr<const OrgCommand> command = interimCommand(id)) {
        runCommand(command, {});
        return;
    }
    if (onMessage) {
        onMessage(u"Unknown command " + id);
    }
}

void PlainEditor::reveal(std::int64_t offset) {
    // Offsets from outside (links, stored carets) may be stale: keep them inside the text.
    const int limit = std::max(0, text_.characterCount() - 1);
    const int at = static_cast<int>(std::clamp<std::int64_t>(offset, 0, limit));
    QTextCursor cursor(&text_);
    cursor.setPosition(at);
    active_->setTextCursor(cursor);
    active_->ensureCursorVisible();
}

void PlainEditor::applySettings(const EditorSettings& settings, const std::u16string& path) {
    // The file path comes from the caller, not the shared settings; perform uses the result from
    // its next run on.
    EditingOptions options = settings.options;
    options.filePath = path;
    options_ = std::move(options);
}

} // namespace quivane
