#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include "OrgApp/Settings/WhatsNew.h"
#include "OrgApp/Shell/EditorSettings.h"
#include "OrgApp/Shell/EditorStore.h"
#include "OrgApp/Shell/LinkReaders.h"
#include "OrgApp/Shell/ShellClock.h"
#include "OrgApp/Shell/ShellEditor.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// A key that may follow the pending prefix, and what it runs.
struct KeyHint {
    std::u16string key;
    std::u16string title;
    bool operator==(const KeyHint&) const = default;
};

// The one pending question with the function that takes its answer (none
// when it is cancelled).
struct PromptRequest {
    QUuid id;
    Prompt prompt;
    std::function<void(std::optional<std::u16string>)> reply;
};

// The request hub: the one object through which windows, menus, editor panes
// and outside entry points hand each other requests and shared interface
// state. It performs nothing itself; the windows act on what it carries.
// Requests carry a counter that grows by one per request, so a repeated
// identical request is still seen as new. Main thread only.
// A question to the user is a prompt with a continuation that runs on the
// main thread, never a wait: every asking operation ends through it on every
// path, a cancelled or replaced question answering none, so nothing waiting
// for the user is ever left hanging.
class AppCommands : public QObject {
    Q_OBJECT
public:
    struct JumpRequest {
        std::u16string path;
        std::int64_t offset = 0;
        std::int64_t id = 0;
        bool operator==(const JumpRequest&) const = default;
    };
    struct AgendaRequest {
        std::int64_t start = 0; // absolute day
        std::int64_t days = 0;
        bool operator==(const AgendaRequest&) const = default;
    };
    struct RunRequest {
        std::u16string id;
        std::int64_t serial = 0;
        bool operator==(const RunRequest&) const = default;
    };
    struct CaptureRequest {
        std::optional<std::u16string> templateKey;
        std::map<std::u16string, std::u16string> properties;
        std::optional<std::int64_t> day;
        std::int64_t serial = 0;
        bool operator==(const CaptureRequest&) const = default;
    };
    // The one running Emacs job; cancelling is cooperative.
    class EmacsTask {
    public:
        void cancel() { stop_.request_stop(); }
        std::stop_token token() const { return stop_.get_token(); }

    private:
        std::stop_source stop_;
    };
    // A job gets its cancel token and a function to call once it has finished.
    using EmacsJob = std::function<void(std::stop_token, std::function<void()> done)>;

    explicit AppCommands(std::shared_ptr<ShellClock> clock = ShellClock::eventLoop(),
                         std::shared_ptr<LinkReaders> links = LinkReaders::standard(), QObject* parent = nullptr);
    ~AppCommands() override;

    // Display flags the main window binds to its panels and sheets.
    bool showingQuickOpen() const { return showingQuickOpen_; }
    void setShowingQuickOpen(bool value);
    bool showingFolderPicker() const { return showingFolderPicker_; }
    void setShowingFolderPicker(bool value);
    bool showingWelcome() const { return showingWelcome_; }
    void setShowingWelcome(bool value);
    bool focusSearch() const { return focusSearch_; }
    void setFocusSearch(bool value);
    bool showingConflict() const { return showingConflict_; }
    void setShowingConflict(bool value);
    bool showingPalette() const { return showingPalette_; }
    void setShowingPalette(bool value);
    bool mainWindowOpen() const { return mainWindowOpen_; }
    void setMainWindowOpen(bool value);
    // The release notes the main window shows as a sheet while they are set.
    const std::optional<ReleaseNotes>& whatsNew() const { return whatsNew_; }
    void setWhatsNew(std::optional<ReleaseNotes> notes);

    const std::optional<JumpRequest>& jumpRequest() const { return jumpRequest_; }
    std::int64_t jumpID() const { return jumpID_; }
    const std::optional<AgendaRequest>& agendaRequest() const { return agendaRequest_; }
    void setAgendaRequest(std::optional<AgendaRequest> request);
    const std::optional<RunRequest>& runRequest() const { return runRequest_; }
    std::int64_t runSerial() const { return runSerial_; }
    // The run request once: none when it is absent or was taken before, so a
    // window that opens again does not run the last command a second time.
    std::optional<RunRequest> takeRunRequest();
    const std::optional<CaptureRequest>& captureRequest() const { return captureRequest_; }
    std::int64_t captureSerial() const { return captureSerial_; }
    void setCaptureRequest(std::optional<CaptureRequest> request);

    // The editor of the focused pane.
    const std::shared_ptr<ShellEditor>& editor() const { return editor_; }
    void setEditor(std::shared_ptr<ShellEditor> editor);
    EditorStore& store() { return *store_; }

    const EditorSettings& editorSettings() const { return editorSettings_; }
    void setEditorSettings(EditorSettings settings);

    std::function<void(const ExternalRequest&)> externalHandler;
    // Files and pictures pasted or dropped into the focused Org editor; the
    // main window takes them (true) or the editor pastes as text.
    std::function<bool(const std::vector<std::u16string>& files)> filesHandler;
    std::function<bool(const std::string& bytes, const std::u16string& extension)> imageHandler;
    std::function<std::vector<std::u16string>()> knownTags = [] { return std::vector<std::u16string>{}; };
    // Puts plain text on the general clipboard.
    std::function<void(const std::u16string&)> copyText;
    // The unsaved-changes questions are asked through these.
    std::shared_ptr<Alerts> alerts = Alerts::messageBox();

    const std::optional<std::u16string>& pendingKeys() const { return pendingKeys_; }
    void setPendingKeys(std::optional<std::u16string> keys);
    const std::optional<std::u16string>& editorState() const { return editorState_; }
    void setEditorState(std::optional<std::u16string> state);
    const Keymap& keymap() const { return keymap_; }
    void setKeymap(Keymap keymap);
    bool modal() const { return modal_; }
    void setModal(bool modal);
    const std::vector<LinkReaders::StoredLink>& storedLinks() const { return storedLinks_; }
    void setStoredLinks(std::vector<LinkReaders::StoredLink> links);
    const TextRange& selection() const { return selection_; }
    void setSelection(TextRange range);
    const std::vector<KeyHint>& keyHints() const { return keyHints_; }
    void setKeyHints(std::vector<KeyHint> hints);

    const std::optional<PromptRequest>& prompt() const { return prompt_; }
    // Puts up a prompt; it replaces a pending one, whose reply then gets none
    // on the next turn of the event loop.
    void setPrompt(std::optional<PromptRequest> request);
    const std::optional<std::u16string>& message() const { return message_; }
    std::int64_t messageID() const { return messageID_; }
    const std::shared_ptr<EmacsTask>& emacsTask() const { return emacsTask_; }

    // Requests.
    void jump(const std::u16string& path, std::int64_t offset);
    void run(const std::u16string& id);
    void capture(std::int64_t day);
    // Shows a message in the echo area for four seconds after the latest message.
    void show(const std::u16string& text);
    void ask(Prompt prompt, std::function<void(std::optional<std::u16string>)> reply);
    // Answers the pending prompt (none cancels): the prompt goes, the keyboard
    // focus goes back to the focused editor, and only then the reply runs.
    void answer(std::optional<std::u16string> text);
    // The clock's questions: the same slot as ask().
    void askClock(Prompt prompt, std::function<void(std::optional<std::u16string>)> reply);
    // Up to two key labels joined by ", "; none when the command has no binding.
    std::optional<std::u16string> keyLabel(const std::u16string& commandId) const;
    void storeLink(LinkReaders::StoredLink link);
    // Runs a job as the one Emacs job, cancelling the previous one.
    void runInEmacs(const EmacsJob& job);
    // Routes a URL from outside: links of the "quivane" scheme, then org-protocol.
    void handle(const std::u16string& protocolURL);

Q_SIGNALS:
    void showingQuickOpenChanged();
    void showingFolderPickerChanged();
    void showingWelcomeChanged();
    void focusSearchChanged();
    void showingConflictChanged();
    void showingPaletteChanged();
    void mainWindowOpenChanged();
    void whatsNewChanged();
    void jumpRequested();
    void agendaRequestChanged();
    void runRequested();
    void captureRequestChanged();
    void editorChanged();
    void editorSettingsChanged();
    void pendingKeysChanged();
    void editorStateChanged();
    void keymapChanged();
    void modalChanged();
    void storedLinksChanged();
    void selectionChanged();
    void keyHintsChanged();
    void promptChanged();
    void messageChanged();
    void emacsTaskChanged();

private:
    void setMessage(std::optional<std::u16string> text);
    void setEmacsTask(std::shared_ptr<EmacsTask> task);
    void postCapture(std::optional<std::u16string> templateKey, std::map<std::u16string, std::u16string> properties);

    std::shared_ptr<ShellClock> clock_;
    std::shared_ptr<LinkReaders> links_;
    bool showingQuickOpen_ = false;
    bool showingFolderPicker_ = false;
    bool showingWelcome_ = false;
    bool focusSearch_ = false;
    bool showingConflict_ = false;
    bool showingPalette_ = false;
    bool mainWindowOpen_ = false;
    std::optional<ReleaseNotes> whatsNew_;
    std::optional<JumpRequest> jumpRequest_;
    std::int64_t jumpID_ = 0;
    std::optional<AgendaRequest> agendaRequest_;
    std::optional<RunRequest> runRequest_;
    std::int64_t runSerial_ = 0;
    std::int64_t performedRunSerial_ = 0;
    std::optional<CaptureRequest> captureRequest_;
    std::int64_t captureSerial_ = 0;
    std::shared_ptr<ShellEditor> editor_;
    std::unique_ptr<EditorStore> store_;
    EditorSettings editorSettings_ = EditorSettings::starting();
    std::optional<std::u16string> pendingKeys_;
    std::optional<std::u16string> editorState_;
    Keymap keymap_;
    bool modal_ = false;
    std::vector<LinkReaders::StoredLink> storedLinks_;
    TextRange selection_;
    std::vector<KeyHint> keyHints_;
    std::optional<PromptRequest> prompt_;
    std::optional<std::u16string> message_;
    std::int64_t messageID_ = 0;
    // The latest message was shown behind a first-start sheet: its time-out
    // starts when the sheets close.
    bool messageWaits_ = false;
    void startWaitingMessage();
    void expireMessage(std::int64_t id);
    std::shared_ptr<EmacsTask> emacsTask_;
    std::int64_t emacsSerial_ = 0;
};

} // namespace quivane
