#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include "OrgApp/Shell/ShellEditor.h"
#include "OrgDocument/Buffer.h"

class QPlainTextEdit;

namespace quivane {

// A plain text editor over one document state, shown in as many plain text
// views as panes ask for. It holds the first window until the Org editor is
// part of the build: no styling, no keymap, and only the commands the first
// window knows by id.
class PlainEditor : public QObject, public ShellEditor, public DocumentBuffer {
    Q_OBJECT
public:
    PlainEditor(DocumentState document, bool editable);
    ~PlainEditor() override;

    // ShellEditor
    std::vector<QWidget*> textViews() const override;
    QWidget* textView() const override;
    QWidget* addView(QRect frame) override;
    void removeView(QWidget* view) override;
    QWidget* makeScrollView(QWidget* textView) override;
    void run(const std::u16string& id) override;
    void reveal(std::int64_t offset) override;
    void applySettings(const EditorSettings& settings, const std::u16string& path) override;

    // DocumentBuffer
    DocumentState document() const override { return state_; }
    std::vector<TextRange> selection() const override;
    CommandStep perform(const OrgCommand& command, Instant now,
                        const std::map<std::u16string, std::u16string>& answers) override;

    std::function<void()> onChange;
    std::function<void(const std::u16string&)> onMessage;
    std::function<void(TextRange)> onSelectionChange;
    std::function<void(QWidget*)> onFocus;
    std::function<void(const Prompt&, std::function<void(std::optional<std::u16string>)>)> onPrompt;

protected:
    void updateState(const std::function<void(DocumentState&)>& body) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* makeView();
    void textEdited(int position, int removed, int added);
    void reload();
    void runCommand(std::shared_ptr<const OrgCommand> command, std::map<std::u16string, std::u16string> answers);

    DocumentState state_;
    bool editable_;
    QTextDocument text_;
    std::vector<QPlainTextEdit*> views_;
    QPlainTextEdit* active_ = nullptr;
    bool loading_ = false;
    EditingOptions options_ = EditingOptions::org();
};

} // namespace quivane
