#pragma once

#include <memory>
#include <string>

#include "OrgApp/Shell/ShellEditor.h"
#include "OrgDocument/Buffer.h"
#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

// One file's Org editor as the shell sees it (a `ShellEditor`) and as the
// document session sees it (the file's `DocumentBuffer` once attached).
class EditorAdapter : public ShellEditor, public DocumentBuffer {
public:
    EditorAdapter(DocumentState document, bool editable, OrgEditor::Mode mode, EditingOptions options);
    // With the editor's whole-text work already done (see OrgEditor::prepare).
    EditorAdapter(DocumentState document, std::optional<OrgEditor::Prepared> prepared, bool editable,
                  OrgEditor::Mode mode, EditingOptions options);
    // Starts loading the code grammars that every editor shares, in the
    // background; called once at start-up, before any file is opened.
    static void preloadCodeGrammars();
    // The one highlighter every editor colours source blocks with; none in a
    // build without the grammars.
    static CodeHighlighter* highlighter();
    ~EditorAdapter() override;

    OrgEditor& editor() { return *editor_; }

    std::vector<QWidget*> textViews() const override;
    QWidget* textView() const override;
    QWidget* addView(QRect frame) override;
    void removeView(QWidget* view) override;
    QWidget* makeScrollView(QWidget* textView) override;
    void run(const std::u16string& id) override;
    void reveal(std::int64_t offset) override;
    void applySettings(const EditorSettings& settings, const std::u16string& path) override;

    DocumentState document() const override { return editor_->document(); }
    std::vector<TextRange> selection() const override { return {editor_->selection()}; }
    CommandStep perform(const OrgCommand& command, Instant now,
                        const std::map<std::u16string, std::u16string>& answers) override {
        return editor_->perform(command, now, answers);
    }

protected:
    void updateState(const std::function<void(DocumentState&)>& body) override { editor_->update(body); }
    // The editor's own state, not a copy: readers run per key, and a copy
    // would take the undo history along and share the text past the key.
    void readState(const std::function<void(const DocumentState&)>& body) const override {
        body(editor_->document());
    }

private:
    std::unique_ptr<OrgEditor> editor_;
};

} // namespace quivane
