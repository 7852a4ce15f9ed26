/*
 * Shows a capture as a small dialog with three pages: the template list, the questions and an
 * editor for the draft. The CaptureView holds the state; its changed signal runs render, which
 * picks the page and refills it, while clicks, keys and draft edits go back into the view. Closing
 * the window and the Cancel buttons meet in reject and then leave, which asks first when the draft
 * differs from what the template filled in. The window is hidden when dismissed and used again, so
 * present resets what render remembers.
 */
#include "Quivane/Capture/CaptureWindow.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/EditorSettings.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/ProgramKeys.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Abbreviated weekday, day and month in the user's locale.
QString shortDate(Instant moment) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(AgendaTexts::locale().c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // ICU calls do nothing once the status holds a failure, so one check can cover several calls;
    // this one comes early because the generator is used next. The caller gets an empty string on
    // failure.
    if (U_FAILURE(status)) return {};
    // The skeleton names only the fields wanted; the generator puts them in the locale's order
    // with its punctuation, such as "EEE, MMM d" for American English.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEdMMM"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // ICU counts a date in milliseconds since 1970, held as a double.
    const UDate date = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
    icu::UnicodeString text;
    format.format(date, text);
    // The constructor copies the characters, so the result outlives the ICU string.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QLabel* headlineLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A page's column: its headline on top, 12 between the parts.
QVBoxLayout* pageLayout(QWidget* page, QLabel*& headline) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    headline = headlineLabel(page);
    layout->addWidget(headline);
    return layout;
}

// Mouse events pass through the label, so a click on it reaches the row button beneath. The dimmed
// colour is the palette's placeholder colour, which keeps it in step with the system theme.
QLabel* secondary(const QString& text, QWidget* parent, bool monospaced = false, bool caption = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The draft's own keys over the preset's: its finish ("app.block.save") and
// its leave ("app.block.cancel"), in the preset's own way of saying them.
// Ctrl+Return files in every preset, as the button says; a preset that
// binds it in the text would otherwise take it first.
Keymap draftKeys(const Keymap& preset, bool modal) {
    std::vector<KeyBinding> bindings;
    // Bindings belong to a mode: Vim keys need each one repeated for normal, insert and visual,
    // while other presets have a single binding with no mode.
    const std::vector<Keymap::Mode> modes = modal ? std::vector<Keymap::Mode>{u"normal", u"insert", u"visual"}
                                                  : std::vector<Keymap::Mode>{std::nullopt};
    auto bind = [&](std::u16string_view keys, const char16_t* command, const Keymap::Mode& mode) {
        // The parse result is used unchecked, so the key strings passed here must be valid
        // sequences.
        bindings.push_back(KeyBinding{*KeySequence::parse(keys), command, std::nullopt, mode});
    };
    const std::vector<KeyChord> controlC = *KeySequence::parse(u"C-c");
    const std::vector<KeyChord> controlG = *KeySequence::parse(u"C-g");
    for (const Keymap::Mode& mode : modes) {
        bind(u"C-RET", u"app.block.save", mode);
        // Where C-c copies (the mac preset), it stays a copy.
        if (preset.candidates(controlC, mode).empty()) {
            bind(u"C-c C-c", u"app.block.save", mode);
            bind(u"C-c C-k", u"app.block.cancel", mode);
        }
    }
    // ZZ and ZQ are bound in normal mode only, since in insert mode they are text. Without Vim
    // keys, C-g leaves the draft only where the preset already has it as its quit key.
    if (modal) {
        bind(u"Z Z", u"app.block.save", u"normal");
        bind(u"Z Q", u"app.block.cancel", u"normal");
    } else if (const auto quit = preset.candidates(controlG, std::nullopt);
               !quit.empty() && quit.front().command == u"edit.keyboard-quit") {
        bind(u"C-g", u"app.block.cancel", std::nullopt);
    }
    // The draft's bindings form the second layer, the one meant to win over the preset.
    return Keymap::layered({preset, Keymap(std::move(bindings))});
}

// Push buttons in a dialog are auto-default unless told otherwise, and Return could then press one
// that nobody chose.
QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The command, session and window handles are taken from the environment here because the body
// later moves it into the view.
CaptureWindow::CaptureWindow(CaptureView::Environment environment, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), commands_(environment.commands.data()),
      session_(environment.session.data()), openWindow_(environment.openWindow) {
    setObjectName(QStringLiteral("capture"));
    setWindowTitle(QStringLiteral("Capture"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Both callbacks must be set before the environment is moved into the view. Dismissing only
    // hides the window, which stays ready for the next present.
    environment.dismiss = [this] { hide(); };
    environment.confirm = [this](const std::u16string& question, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Capture"), qt(question),
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this,
                [answer](int result) { answer(result == QMessageBox::Yes); });
        // open() returns at once; the answer arrives later through the finished signal.
        box->open();
    };
    view_ = new CaptureView(std::move(environment), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The dialog's size follows its layout and can't be dragged, so each page gives the window its
    // own height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pages_ = new QStackedWidget(this);
    // A window 520 wide less the 16 margin on both sides leaves 488 for the pages.
    pages_->setFixedWidth(520 - 32);
    layout->addWidget(pages_);
    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #d70015;"));
    problem_->hide();
    layout->addWidget(problem_);

    // The template list.
    auto* list = new QWidget(pages_);
    QVBoxLayout* listLayout = pageLayout(list, listHeadline_);
    rowsHost_ = new QWidget(list);
    rows_ = new QVBoxLayout(rowsHost_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    listLayout->addWidget(rowsHost_);
    // Pages are found by the number of the view's state, so list, questions and editor must be
    // added in the order of those states.
    pages_->addWidget(list);

    // The questions.
    auto* questions = new QWidget(pages_);
    QVBoxLayout* questionsLayout = pageLayout(questions, questionsHeadline_);
    form_ = new QWidget(questions);
    new QFormLayout(form_);
    questionsLayout->addWidget(form_);
    auto* questionButtons = new QHBoxLayout;
    questionButtons->addStretch();
    QPushButton* cancelQuestions = plainButton(QStringLiteral("Cancel"), questions);
    continue_ = new QPushButton(QStringLiteral("Continue"), questions);
    // As the default button it lets Return in an answer field go on to the next step.
    continue_->setDefault(true);
    questionButtons->addWidget(cancelQuestions);
    questionButtons->addWidget(continue_);
    questionsLayout->addLayout(questionButtons);
    connect(cancelQuestions, &QPushButton::clicked, this, &CaptureWindow::reject);
    connect(continue_, &QPushButton::clicked, view_, &CaptureView::expand);
    pages_->addWidget(questions);

    // The entry editor.
    auto* editorPage = new QWidget(pages_);
    QVBoxLayout* editorLayout = pageLayout(editorPage, editorHeadline_);
    // The draft must exist before its text view can be placed on the page, and before the first
    // render, which may fill it.
    setUpDraft();
    OrgTextView* entry = draft_->textView();
    entry->setObjectName(QStringLiteral("entry"));
    entry->setParent(editorPage);
    entry->setMinimumHeight(140);
    editorLayout->addWidget(entry);
    auto* editorButtons = new QHBoxLayout;
    editorButtons->addStretch();
    QPushButton* cancelEditor = plainButton(QStringLiteral("Cancel"), editorPage);
    refile_ = plainButton(QStringLiteral("Refile…"), editorPage);
    fileIt_ = plainButton(QStringLiteral("File It"), editorPage);
    fileIt_->setToolTip(QStringLiteral("Ctrl+Return"));
    editorButtons->addWidget(cancelEditor);
    editorButtons->addWidget(refile_);
    editorButtons->addWidget(fileIt_);
    editorLayout->addLayout(editorButtons);
    connect(cancelEditor, &QPushButton::clicked, this, &CaptureWindow::reject);
    connect(refile_, &QPushButton::clicked, view_, [this] { view_->finish(true); });
    connect(fileIt_, &QPushButton::clicked, view_, [this] { view_->finish(false); });
    pages_->addWidget(editorPage);

    // Filing is the window's own key, so the entry editor never takes it.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { fileDraft(false); });
    }

    connect(view_, &CaptureView::changed, this, &CaptureWindow::render);
    connect(view_, &CaptureView::focusEditor, this,
            [this] { draft_->textView()->setFocus(Qt::OtherFocusReason); });
    render();
}

CaptureWindow::~CaptureWindow() = default;

// Creates the editor once, with an empty document, and wires its callbacks; renderEditor later
// fills the same editor for each template. Commands that make no sense in a draft are answered
// with a message.
void CaptureWindow::setUpDraft() {
    draft_ = std::make_unique<OrgEditor>(DocumentState(std::vector<std::uint8_t>(), OrgSettings::defaults()), true,
                                         OrgEditor::Mode::orgFile(), EditingOptions::org(),
                                         EditorAdapter::highlighter());
    // The view files its own copy of the text, so each edit is passed on to it.
    draft_->onChange = [this] { view_->setText(draft_->text()); };
    draft_->onMessage = [this](const std::u16string& message) {
        if (commands_) commands_->show(message);
    };
    // The draft's window has no echo area to ask in.
    draft_->onPrompt = [this](const Prompt&, std::function<void(std::optional<std::u16string>)>) {
        if (commands_) commands_->show(u"This isn't available in the capture window.");
    };
    draft_->onAppCommand = [this](const std::u16string& id) {
        // Later: the key that asked is still being handled by the draft.
        if (id == u"app.block.save" || id == u"app.save") {
            // Stays true until fileDraft runs from the timer, so that a reject arriving in between
            // doesn't ask about a draft that is about to be filed.
            filing_ = true;
            QTimer::singleShot(0, this, [this] { fileDraft(false); });
        } else if (id == u"app.block.cancel") {
            QTimer::singleShot(0, this, &CaptureWindow::leave);
        } else if (id == u"app.window-close") {
            // The window the key was typed in closes, asking about the draft.
            QTimer::singleShot(0, this, [this] { close(); });
        } else if (const auto& own = ProgramKeys::commands(); std::find(own.begin(), own.end(), id) != own.end()) {
            // As from any window: the main window runs it, opened first when
            // it was closed. A quit asks this window's question about the draft.
            QTimer::singleShot(0, this, [this, id] {
                if (!commands_) return;
                if (!commands_->mainWindowOpen() && openWindow_) openWindow_(u"main");
                commands_->run(id);
            });
        } else if (commands_) {
            commands_->show(u"This isn't available in the capture window.");
        }
    };
}

// The flag is cleared before the state is looked at, so the window can be closed again even if
// nothing gets filed. The shortcut works on all pages and the timer runs late, so a call outside
// the editor state does nothing.
void CaptureWindow::fileDraft(bool refile) {
    filing_ = false;
    if (view_->state() == CaptureView::State::editor) view_->finish(refile);
}

// A window already on screen is only brought forward, which leaves a draft in progress untouched.
void CaptureWindow::present() {
    if (!isVisible()) {
        // Forgetting the last page makes the next render count as fresh, even if the state and
        // template are the same as last time. It comes before opened(), which may already lead to
        // a render.
        shown_.reset();
        view_->opened();
        show();
    }
    raise();
    activateWindow();
}

// QDialog sends Escape and the title bar's close button here too, and ignores the close if the
// window is still visible afterwards. That is what lets leave() put its question first.
void CaptureWindow::reject() {
    // Vim's ":wq" files, then closes the window: the filing is its answer.
    if (filing_) return;
    leave();
}

bool CaptureWindow::holdsTypedText() const {
    return view_->state() == CaptureView::State::editor && draft_->text() != filled_;
}

void CaptureWindow::leave() {
    // The question is already on screen; a second Escape or Cancel must not put another one over
    // it.
    if (question_) return;
    if (!holdsTypedText()) {
        view_->cancel();
        return;
    }
    // This returns while the question is still open, so the cancelling happens in the callback.
    // The order there matters: the text is kept first, and cancel comes only when that didn't
    // throw.
    askToDiscard([this](bool discard) {
        if (!discard) return;
        // Let go, the draft is still the person's text: it goes to the
        // recovery folder first, and stays in the window when it cannot.
        try {
            (void)keepDraft();
        } catch (const std::exception& failure) {
            if (commands_) {
                commands_->show(u"The capture draft could not be kept in the recovery folder, so it stays open: " +
                                utf8ToUtf16(failure.what()));
            }
            return;
        }
        view_->cancel();
    });
}

// The draft has no file of its own, so this fixed path stands for it in the recovery folder.
std::filesystem::path CaptureWindow::draftDocument() {
    return WorkspaceModel::defaultDirectory() / "capture-draft.org";
}

std::optional<std::filesystem::path> CaptureWindow::keepDraft() const {
    if (!holdsTypedText() || !session_) return std::nullopt;
    const std::string text = utf16ToUtf8(draft_->text());
    const std::filesystem::path kept =
        session_->recovery().keepLatest(Bytes(text.begin(), text.end()), draftDocument(), "unsaved", {});
    return kept.empty() ? draftDocument() : kept;
}

// There is one question and one waiting answer at a time. Asking again while the box is open
// replaces the callback, so only the latest caller hears the result.
void CaptureWindow::askToDiscard(std::function<void(bool)> answered) {
    answered_ = std::move(answered);
    if (question_) return;
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Capture"),
                                QStringLiteral("Discard this capture? What you typed in it is kept in the recovery folder."),
                                QMessageBox::NoButton, this);
    question_ = box;
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("discardDraft"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
    // Return and Escape both choose to keep editing, so discarding takes a deliberate press of its
    // button.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        // Cleared first, so that the answer below, or anything it calls, may ask again with a new
        // box.
        question_ = nullptr;
        const bool gone = box->clickedButton() == discard;
        if (!gone && isVisible()) {
            // Once the question has gone and given the window back.
            QTimer::singleShot(0, this, [this] {
                activateWindow();
                draft_->textView()->setFocus(Qt::OtherFocusReason);
            });
        }
        // Last: the answer may close the window.
        if (const std::function<void(bool)> next = std::exchange(answered_, {})) next(gone);
    });
    box->open();
}

// Ends the capture without asking. The pending answer is dropped and the box disconnected before
// it closes, since closing emits finished, whose handler would hand focus back to a draft that is
// going away.
void CaptureWindow::dropDraft() {
    answered_ = {};
    if (QMessageBox* box = question_) {
        question_ = nullptr;
        disconnect(box, nullptr, this, nullptr);
        box->close();
    }
    view_->cancel();
}

// On the list page, typed characters choose templates and groups, and Backspace or Delete is
// passed on as a delete. What the view doesn't take goes to QDialog, which handles keys such as
// Escape.
void CaptureWindow::keyPressEvent(QKeyEvent* event) {
    if (view_->state() == CaptureView::State::list) {
        const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
        // Shift is left out of the test, so capital letters can serve as template keys.
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const std::u16string characters = plain ? event->text().toStdU16String() : std::u16string();
        // Control characters don't count as printable: Backspace gives 0x08, Escape 0x1b and
        // Delete 0x7f. A delete key therefore reaches the view as empty text with the flag set.
        const bool printable =
            !characters.empty() && characters.front() >= u' ' && characters.front() != 0x7f;
        if ((deleteKey || printable) && view_->keyPressed(printable ? characters : u"", deleteKey)) {
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// With no keys typed this reads "Capture"; after "w" it reads "Capture: w". When the view has a
// day set, ", scheduled " and the short date follow.
QString CaptureWindow::headline() const {
    QString text =
        view_->keys().empty() ? QStringLiteral("Capture") : QStringLiteral("Capture: ") + qt(view_->keys());
    if (view_->day()) {
        text += QStringLiteral(", scheduled ") +
                shortDate(view_->captureDate(
                    std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now())));
    }
    return text;
}

// Brings the window in line with the view. The list is rebuilt on every call, the other two pages
// only when they are newly entered or the template has changed.
void CaptureWindow::render() {
    const CaptureView::State state = view_->state();
    // A change within the same page must not refill it: that would reset the fields or the draft,
    // and move the caret, while someone is typing.
    const bool fresh = shown_ != state || shownTemplate_ != view_->chosen();
    // Remembered before the page is filled, because filling the draft can change the view's text;
    // a render coming out of that then isn't fresh and doesn't fill the draft again.
    shown_ = state;
    shownTemplate_ = view_->chosen();
    switch (state) {
    case CaptureView::State::list:
        renderList();
        break;
    case CaptureView::State::questions:
        if (fresh) renderQuestions();
        break;
    case CaptureView::State::editor:
        if (fresh) renderEditor();
        break;
    }
    // The window takes the height of the page shown, not of the tallest one.
    for (int i = 0; i < pages_->count(); ++i) {
        // A stacked layout asks for the largest page, but counts one with an ignored policy as
        // zero in size.
        const QSizePolicy::Policy policy =
            i == static_cast<int>(state) ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pages_->widget(i)->setSizePolicy(policy, policy);
    }
    pages_->setCurrentIndex(static_cast<int>(state));
    const std::optional<std::u16string>& problem = view_->problem();
    problem_->setText(problem ? qt(*problem) : QString());
    problem_->setVisible(problem.has_value());
    // Last, once the page and the problem line are settled, as both count towards the height.
    adjustSize();
}

void CaptureWindow::renderList() {
    listHeadline_->setText(headline());
    // Deleting a layout item doesn't delete its widget, so each is freed on its own.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CaptureMenuItem& item : view_->menu()) {
        auto* row = new QPushButton(rowsHost_);
        row->setFlat(true);
        // Rows never take the focus, so typed keys go on reaching the window's keyPressEvent.
        row->setFocusPolicy(Qt::NoFocus);
        row->setAutoDefault(false);
        row->setObjectName(QStringLiteral("row:") + qt(item.key()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 2, 6, 2);
        line->addWidget(secondary(QStringLiteral("[") + qt(item.key()) + QStringLiteral("]"), row, true));
        if (const CaptureTemplate* capture = item.templateValue()) {
            auto* name = new QLabel(qt(capture->name), row);
            name->setTextFormat(Qt::PlainText);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(name);
            line->addStretch();
            line->addWidget(secondary(qt(CaptureView::target(*capture)), row, false, true));
            // The click comes long after this loop, so the row keeps its own copy and not a
            // pointer into the menu item.
            const CaptureTemplate chosen = *capture;
            connect(row, &QPushButton::clicked, view_, [this, chosen] { view_->choose(chosen); });
        } else {
            // An item that holds no template must hold a group; this is used unchecked.
            const CaptureGroup group = *item.group();
            auto* name = new QLabel(qt(group.name) + QStringLiteral("…"), row);
            name->setTextFormat(Qt::PlainText);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(name);
            line->addStretch();
            connect(row, &QPushButton::clicked, view_, [this, group] { view_->openGroup(group); });
        }
        // A push button works out its size from its own text, which is empty here, and not from
        // the layout inside it. Without this the labels could be cut off.
        row->setMinimumHeight(line->sizeHint().height());
        rows_->addWidget(row);
    }
    setFocus(Qt::OtherFocusReason);
}

void CaptureWindow::renderQuestions() {
    questionsHeadline_->setText(view_->chosen() ? qt(view_->chosen()->name) : QString());
    // A widget takes only one layout, so the old one must go before the new form is installed.
    delete form_->layout();
    // Only direct children are listed: deleting a choice column also deletes the field inside it,
    // and a full search would have that field deleted twice.
    for (QWidget* child : form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    auto* form = new QFormLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    QLineEdit* first = nullptr;
    const std::vector<Capture::Question>& questions = view_->questions();
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Capture::Question& question = questions[i];
        auto* field = new QLineEdit(form_);
        field->setObjectName(QStringLiteral("question:%1").arg(i));
        // Answers and questions run in parallel, so the view must hold an answer, even an empty
        // one, for each question.
        field->setText(qt(view_->answers()[i]));
        // The default shows as a placeholder, except that dates and tags show how to write an
        // answer instead. A date with a time gets "now; or +2d, fri 14:00".
        QString placeholder = qt(question.defaultValue);
        if (question.kind.value == Capture::Question::Kind::Case::date) {
            placeholder = question.kind.withTime ? QStringLiteral("now; or +2d, fri 14:00")
                                                 : QStringLiteral("today; or +2d, fri");
        } else if (question.kind.value == Capture::Question::Kind::Case::tags) {
            placeholder = QStringLiteral("tag:tag");
        }
        field->setPlaceholderText(placeholder);
        // textEdited fires for typing but not for setText, so filling in the stored answer above
        // doesn't send it back to the view.
        connect(field, &QLineEdit::textEdited, view_,
                [this, i](const QString& text) { view_->setAnswer(i, text.toStdU16String()); });
        auto* label = new QLabel(qt(question.prompt), form_);
        label->setTextFormat(Qt::PlainText);
        if (question.choices.empty()) {
            form->addRow(label, field);
        } else {
            auto* column = new QWidget(form_);
            auto* stack = new QVBoxLayout(column);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            stack->addWidget(field);
            QStringList shown;
            // The choices are only a hint under a free text field. With 15 of them the first 12
            // are shown, and the rest can still be typed.
            for (std::size_t c = 0; c < question.choices.size() && c < 12; ++c)
                shown << qt(question.choices[c]);
            stack->addWidget(secondary(shown.join(QStringLiteral("  ")), column, false, true));
            field->setParent(column);
            form->addRow(label, column);
        }
        if (!first) first = field;
    }
    if (first) first->setFocus(Qt::OtherFocusReason);
}

// Turns the one draft editor over to the chosen template: first keys and theme, then text, undo
// history, caret and mode. The text goes in with Vim handling off, which is set to the preset's
// choice only afterwards.
void CaptureWindow::renderEditor() {
    const std::optional<CaptureTemplate>& chosen = view_->chosen();
    editorHeadline_->setText(chosen ? qt(chosen->name) + QStringLiteral(" \u2192 ") +
                                          qt(CaptureView::target(*chosen))
                                    : QString());
    // Refiling is offered only for templates that make an entry.
    refile_->setVisible(chosen && chosen->kind == CaptureTemplate::Kind::entry);
    // The keys of the preset in use now, and the draft as the template
    // filled it, with no undo back into the last one.
    const EditorSettings settings = commands_ ? commands_->editorSettings() : EditorSettings::starting();
    draft_->setKeymap(draftKeys(settings.keymap, settings.modal));
    draft_->setOptionAsMeta(OptionAsMeta{settings.optionAsMeta});
    if (!(draft_->themeSpec() == settings.theme)) draft_->setThemeSpec(settings.theme);
    draft_->setModal(false);
    // Copied before the draft changes, since the draft's edits write to the view's text. It is
    // also what holdsTypedText compares with later.
    filled_ = view_->text();
    draft_->update([&](DocumentState& state) {
        // One edit replaces everything from 0 to the current end, so nothing of the last draft
        // remains.
        state.apply({TextEdit{{0, static_cast<std::int64_t>(state.size())}, filled_}}, state.revision());
    });
    draft_->undoManager().removeAllActions();
    // Keeps the caret inside the text: with 10 characters, a cursor of 14 becomes 10 and one of -1
    // becomes 0.
    const auto caret = std::clamp<std::int64_t>(view_->cursor(), 0, static_cast<std::int64_t>(filled_.size()));
    draft_->setSelection({caret, caret});
    draft_->setModal(settings.modal);
    // In Vim's keys the draft opens for typing, at the template's cursor.
    if (settings.modal) draft_->feedVim({KeyChord(u"i")});
    draft_->textView()->setFocus(Qt::OtherFocusReason);
}

} // namespace quivane
