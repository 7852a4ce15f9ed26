#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "OrgApp/Capture/CaptureView.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace quivane {

class AppCommands;
class DocumentSession;
class OrgEditor;

// The floating "Capture" window over a `CaptureView`: the template list, the
// template's questions and the entry editor as three pages, the problem in
// red under them. Keys typed on the list pick templates; Escape cancels;
// Ctrl+Return files the entry. The entry is edited in an Org editor with the
// preset's keys, and the preset's own keys file it and leave it: C-c C-c and
// C-c C-k (C-g leaves too) where C-c is a prefix, ZZ and ZQ in Vim's normal
// mode. The preset's key for closing a window closes this one, and the
// program's own commands that need no document (quitting, the agenda, quick
// open and the others every window answers) run from the draft by the
// preset's keys as from any window; the other window commands say they are
// not available here. Leaving a draft that was typed into asks
// first, and a draft the person lets go is kept in the recovery folder
// before it goes, as the unsaved text of any other way out is.
class CaptureWindow : public QDialog {
    Q_OBJECT
  public:
    explicit CaptureWindow(CaptureView::Environment environment, QWidget* parent = nullptr);
    ~CaptureWindow() override;

    CaptureView& view() { return *view_; }
    // Shows the window: a closed one opens on a fresh state (taking a waiting
    // request); an open one only comes to the front.
    void present();

    void reject() override;
    // The draft's editor: the entry of the editor page.
    OrgEditor& draft() const { return *draft_; }
    // Whether the draft holds text the person typed, which leaving would lose.
    bool holdsTypedText() const;
    // Asks whether the typed draft may go and tells the answer: true after
    // "Discard", with the draft still in place for the caller to keep and
    // drop. A question already up is that question, now answering here.
    void askToDiscard(std::function<void(bool discard)> answered);
    // Lets the draft go without asking, taking down a question that is up
    // unanswered, and hides the window.
    void dropDraft();
    // Keeps a typed draft in the recovery folder, as a document of its own
    // (`draftDocument`), never as a version of the file it was to be filed
    // in: restoring that file's versions can then never put the draft in
    // place of its text. Gives the copy kept, or nothing when no text was
    // typed; throws when the store cannot keep it.
    std::optional<std::filesystem::path> keepDraft() const;
    // The document a capture draft is kept for in the recovery folder.
    static std::filesystem::path draftDocument();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void setUpDraft();
    void fileDraft(bool refile);
    // Leaves the draft: at once when nothing was typed into it, else after a yes.
    void leave();
    void render();
    void renderList();
    void renderQuestions();
    void renderEditor();
    QString headline() const;

    CaptureView* view_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* listHeadline_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QLabel* questionsHeadline_ = nullptr;
    QWidget* form_ = nullptr;
    QPushButton* continue_ = nullptr;
    QLabel* editorHeadline_ = nullptr;
    std::unique_ptr<OrgEditor> draft_;
    QPointer<AppCommands> commands_;
    QPointer<DocumentSession> session_;
    std::function<void(const std::u16string& scene)> openWindow_;
    // The entry as the template filled it: a draft still equal to it holds
    // nothing of the person's to lose.
    std::u16string filled_;
    // A filing asked from inside the draft runs once its key is done; the
    // close that Vim's ":wq" sends after it is no leave.
    bool filing_ = false;
    // The question whether the typed draft may go, while it is up.
    QPointer<QMessageBox> question_;
    std::function<void(bool)> answered_;
    QPushButton* refile_ = nullptr;
    QPushButton* fileIt_ = nullptr;
    QLabel* problem_ = nullptr;
    // What the pages were last filled for, so that a redraw leaves the
    // answers and the entry being typed alone.
    std::optional<CaptureView::State> shown_;
    std::optional<CaptureTemplate> shownTemplate_;
};

} // namespace quivane
