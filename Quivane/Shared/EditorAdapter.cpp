#include "Quivane/Shared/EditorAdapter.h"

#include <algorithm>
#include <chrono>

#include <QVBoxLayout>

#include "OrgApp/Shell/EditorSettings.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/OrgTextView.h"
#ifdef QUIVANE_CODE_HIGHLIGHT
#include "OrgHighlight/TreeSitterHighlighter.h"
#endif

namespace quivane {

namespace {

Instant now() { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); }

// Source blocks in every editor are coloured by one highlighter: its grammars
// load once per process and its memory of highlighted pieces is shared between
// files. Editors live on the interface thread, the only one that asks it.
#ifdef QUIVANE_CODE_HIGHLIGHT
TreeSitterHighlighter& sharedHighlighter() {
    static TreeSitterHighlighter highlighter;
    return highlighter;
}
#endif

CodeHighlighter* codeHighlighter() {
#ifdef QUIVANE_CODE_HIGHLIGHT
    return &sharedHighlighter();
#else
    return nullptr;
#endif
}

LineNumbersType lineNumbers(const std::u16string& raw) {
    if (raw == u"relative") {
        return LineNumbersType::relative;
    }
    if (raw == u"visual") {
        return LineNumbersType::visual;
    }
    return LineNumbersType::absolute;
}

} // namespace

CodeHighlighter* EditorAdapter::highlighter() { return codeHighlighter(); }

EditorAdapter::EditorAdapter(DocumentState document, bool editable, OrgEditor::Mode mode, EditingOptions options)
    : editor_(std::make_unique<OrgEditor>(std::move(document), editable, std::move(mode), std::move(options),
                                          codeHighlighter())) {}

EditorAdapter::EditorAdapter(DocumentState document, std::optional<OrgEditor::Prepared> prepared,
                             bool editable, OrgEditor::Mode mode, EditingOptions options)
    : editor_(std::make_unique<OrgEditor>(std::move(document), std::move(prepared), editable, std::move(mode),
                                          std::move(options), codeHighlighter())) {}

EditorAdapter::~EditorAdapter() = default;

void EditorAdapter::preloadCodeGrammars() {
#ifdef QUIVANE_CODE_HIGHLIGHT
    sharedHighlighter().preload();
#endif
}

std::vector<QWidget*> EditorAdapter::textViews() const {
    const auto& views = editor_->views();
    return {views.begin(), views.end()};
}

QWidget* EditorAdapter::textView() const { return editor_->textView(); }

QWidget* EditorAdapter::addView(QRect frame) {
    OrgTextView* view = editor_->addView(nullptr);
    view->setGeometry(frame);
    return view;
}

void EditorAdapter::removeView(QWidget* view) {
    const auto& views = editor_->views();
    const auto found = std::find(views.begin() + (views.empty() ? 0 : 1), views.end(), view);
    if (found == views.end()) {
        return;
    }
    OrgTextView* removed = *found;
    editor_->removeView(removed);
    // Later: the view may be in the middle of handling the key that closed it.
    removed->hide();
    removed->setParent(nullptr);
    removed->deleteLater();
}

QWidget* EditorAdapter::makeScrollView(QWidget* textView) {
    // The text view scrolls itself and draws its own gutter; the wrapper is
    // the one widget a pane holds.
    auto* wrapper = new QWidget;
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView);
    textView->show();
    return wrapper;
}

void EditorAdapter::run(const std::u16string& id) {
    if (EditorCommands::command(id)) {
        editor_->run(id);
        return;
    }
    // Document commands the editor's table does not list yet come straight from the registry.
    const CommandPtr command = Commands::command(id);
    if (!command) {
        editor_->run(id); // says "Unknown command"
        return;
    }
    if (!editor_->isOrg() && id.starts_with(u"org.")) {
        editor_->messageUser(u"Not an org file");
        return;
    }
    editor_->perform(*command, now());
}

void EditorAdapter::reveal(std::int64_t offset) {
    if (!editor_->textView()) {
        return;
    }
    // Offsets from outside (links, stored carets) may be stale: inside the
    // text, and never between the halves of a surrogate pair.
    // The chunks are read, not the text as one string: a stored caret is
    // revealed as a file of hundreds of megabytes first shows.
    const ChunkedText& text = editor_->document().content();
    const auto size = static_cast<std::int64_t>(text.size());
    std::int64_t at = std::clamp<std::int64_t>(offset, 0, size);
    if (at > 0 && at < size && (text.at(static_cast<std::size_t>(at)) & 0xFC00) == 0xDC00 &&
        (text.at(static_cast<std::size_t>(at - 1)) & 0xFC00) == 0xD800) {
        --at;
    }
    // The editor's own reveal opens the folds and the narrowing that hide
    // the offset: a caret put into folded text alone shows the next visible
    // line, another heading than the one asked for.
    editor_->reveal(at);
}

void EditorAdapter::applySettings(const EditorSettings& settings, const std::u16string& path) {
    // An unchanged keymap is not assigned again: that would reset a half-typed key sequence.
    if (!(editor_->keymap() == settings.keymap)) {
        editor_->setKeymap(settings.keymap);
    }
    EditingOptions options = settings.options;
    options.filePath = path;
    if (!(editor_->options() == options)) {
        editor_->setOptions(std::move(options));
    }
    editor_->setOptionAsMeta(OptionAsMeta{settings.optionAsMeta});
    editor_->setModal(settings.modal);
    if (editor_->showMarkup() != settings.showMarkup) {
        editor_->setShowMarkup(settings.showMarkup);
    }
    if (editor_->showLineNumbers() != settings.showLineNumbers) {
        editor_->setShowLineNumbers(settings.showLineNumbers);
    }
    if (editor_->lineNumbersType() != lineNumbers(settings.lineNumbersType)) {
        editor_->setLineNumbersType(lineNumbers(settings.lineNumbersType));
    }
    // The theme is rebuilt and the text restyled only when it differs.
    if (!(editor_->themeSpec() == settings.theme)) {
        editor_->setThemeSpec(settings.theme);
    }
}

} // namespace quivane
