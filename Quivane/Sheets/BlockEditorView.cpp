/*
 * Shows one block or field of a document in a dialog with a text editor of its own and passes the
 * outcome to a callback. Saving reads the editor's current text, leaving passes nothing, and both
 * go through end(), whose flag lets the callback run at most once. The editor's own commands, the
 * two buttons and the Ctrl+Return shortcuts all lead to save() or reject().
 */
#include "Quivane/Sheets/BlockEditorView.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Shared/EditorAdapter.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

KeyBinding binding(std::u16string_view keys, std::u16string command) {
    // The keys must form a valid sequence, because the parse result is dereferenced at once; the
    // callers here pass fixed literals.
    return KeyBinding{*KeySequence::parse(keys), std::move(command), std::nullopt, std::nullopt};
}

} // namespace

namespace {

// The preset's moving and editing keys (M-> and M-< in the Emacs keys), so
// that the block's text answers the keys the document's does; none under
// C-c, which is the block's own prefix.
Keymap blockKeys(const Keymap& preset) {
    static const KeyChord controlC = KeySequence::parse(u"C-c")->front();
    std::vector<KeyBinding> bindings;
    for (const KeyBinding& b : preset.bindings) {
        // A preset binding such as C-c C-k is dropped even when it runs an edit command, so it
        // cannot compete with the two bindings added below.
        if (b.mode || b.keys.empty() || b.keys.front() == controlC || !b.command.starts_with(u"edit.")) continue;
        bindings.push_back(b);
    }
    bindings.push_back(binding(u"C-c '", u"app.block.save"));
    bindings.push_back(binding(u"C-c C-k", u"app.block.cancel"));
    return Keymap(std::move(bindings));
}

} // namespace

BlockEditorView::BlockEditorView(const BlockEdit& edit, Finish finish, QWidget* parent, const Keymap& preset)
    : QDialog(parent), finish_(std::move(finish)) {
    setObjectName(QStringLiteral("blockEditor"));
    setWindowTitle(qt(edit.title()));
    // The document state is built from bytes, so the UTF-16 content is encoded as UTF-8 first.
    const std::string bytes = utf16ToUtf8(edit.content);
    // The block's own editor: default options, plain mode in the block's
    // language, none of the window's settings or callbacks.
    editor_ = std::make_unique<OrgEditor>(
        DocumentState(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), OrgSettings::defaults()), true,
        OrgEditor::Mode::plain(edit.language), EditingOptions::org(), EditorAdapter::highlighter());
    editor_->setKeymap(blockKeys(preset));
    editor_->onAppCommand = [this](const std::u16string& id) {
        // Later: the key that ended the edit is still being handled by the view.
        if (id == u"app.block.save") {
            // With this dialog as the timer's context, the pending call is dropped if the dialog
            // is destroyed first.
            QTimer::singleShot(0, this, &BlockEditorView::save);
        } else if (id == u"app.block.cancel") {
            QTimer::singleShot(0, this, &BlockEditorView::reject);
        }
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto* title = new QLabel(qt(edit.title()), this);
    title->setObjectName(QStringLiteral("title"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setMinimumSize(560, 320);
    auto* inside = new QVBoxLayout(frame);
    // One pixel on each side keeps the text view from covering the frame's line.
    inside->setContentsMargins(1, 1, 1, 1);
    OrgTextView* view = editor_->textView();
    inside->addWidget(view);
    view->show();
    layout->addWidget(frame, 1);

    auto* footer = new QHBoxLayout;
    auto* hintLabel = new QLabel(qt(hint()), this);
    QFont caption = hintLabel->font();
    // A 10 pt label font becomes 8.5 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hintLabel->setFont(caption);
    hintLabel->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(hintLabel);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // one of them.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &BlockEditorView::reject);
    footer->addWidget(cancel);
    auto* saveButton = new QPushButton(
        edit.kind == u"field" ? QStringLiteral("Save Field") : QStringLiteral("Save Block"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, &BlockEditorView::save);
    footer->addWidget(saveButton);
    layout->addLayout(footer);

    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs a
    // shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &BlockEditorView::save);
    }
    // Typing goes to the block at once.
    QTimer::singleShot(0, this, [view = QPointer<OrgTextView>(view)] {
        // The zero timer fires once control is back in the event loop, when the dialog may be
        // shown, hidden or gone; the guarded pointer and the visibility test cover the last two.
        if (view && view->window()->isVisible()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Defined here because the header only forward-declares OrgEditor, and the unique_ptr needs the
// full type to delete it.
BlockEditorView::~BlockEditorView() = default;

void BlockEditorView::save() {
    // The text is handed over before the dialog closes, while the editor still exists.
    end(editor_->document().text());
    accept();
}

void BlockEditorView::reject() {
    end(std::nullopt);
    QDialog::reject();
}

void BlockEditorView::end(const std::optional<std::u16string>& text) {
    // A second save or reject still closes the dialog but no longer reaches the callback. The flag
    // is set before the call, so a callback that closes the dialog cannot be entered again.
    if (ended_) {
        return;
    }
    ended_ = true;
    if (finish_) {
        finish_(text);
    }
}

} // namespace quivane
