/*
 * Lets the shell's models work with a DocumentSession through the ShellSession interface. Most
 * calls go straight to the owned session, and its signals are passed on as the interface's own.
 * The adapter adds a check of paths before opening, numbered reveal requests, errors that are read
 * once, and a set of paths left out of the next start. News of dirty paths is sent on late, while
 * the dirty state itself is read directly.
 */
#pragma once

#include <memory>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/ShellSession.h"

namespace quivane {

class AfterFrame;

// The document session as the shell's models see it.
class SessionAdapter : public ShellSession {
    Q_OBJECT
public:
    // Takes ownership of the session, which must not be null: the calls below dereference it
    // without a check.
    explicit SessionAdapter(std::unique_ptr<DocumentSession> session);
    ~SessionAdapter() override;

    // The reference is valid only as long as the adapter lives.
    DocumentSession& session() { return *session_; }

    std::vector<Pane> panes() const override { return session_->panes(); }
    Pane focused() const override { return session_->focused(); }
    void setFocused(const Pane& pane) override { session_->setFocused(pane); }
    Pane makePane() override { return session_->makePane(); }
    void closePane(const Pane& pane) override { session_->closePane(pane); }
    // An existing path that is no regular file sets the session's last error and opens nothing; a
    // path that doesn't exist is still passed on.
    void open(const std::u16string& path) override;
    void open(const std::u16string& path, const Pane& pane) override;
    void kill(const std::u16string& path) override { session_->kill(path); }
    // Acts on the focused pane, with the offset clamped by the session first.
    void reveal(std::int64_t offset) override;
    std::vector<std::u16string> openPaths() const override { return session_->openPaths(); }
    bool makingModels() const override { return session_->makingModels(); }
    std::optional<std::u16string> path() const override { return session_->path(); }
    std::optional<std::int64_t> caret(const std::u16string& path) const override { return session_->caret(path); }
    // False when the session has no current path.
    bool isDirty() const override;
    std::set<std::u16string> dirtyPaths() const override { return session_->dirtyPaths(); }
    // Compares the path exactly as it was marked; another spelling of the same file is not found.
    bool restoresAtStart(const std::u16string& path) const override { return !transient_.contains(path); }
    // A file opened from an outside link, kept out of the next start's buffers.
    void markTransient(const std::u16string& path) { transient_.insert(path); }
    bool savesAutomatically() const override { return session_->saveMode() == SaveMode::automatic; }
    bool save() override { return session_->save(); }
    bool save(const std::u16string& path) override { return session_->save(path); }
    void saveInBackground(std::function<void(bool)> done) override { session_->saveInBackground(std::move(done)); }
    bool unsavedTextKept(const std::u16string& path) const override {
        return session_->unsavedTextKept(path);
    }
    bool keepUnsavedText(const std::u16string& path) override { return session_->keepUnsaved(path); }
    std::optional<DocumentState> document(const std::u16string& path) const override {
        return session_->document(path);
    }
    std::shared_ptr<const std::u16string> sharedText(const std::u16string& path) const override {
        return session_->sharedText(path);
    }
    void readOpenDocuments(
        const std::function<void(const std::u16string&, const DocumentState&)>& body) const override {
        session_->readOpenDocuments(body);
    }
    void attach(const std::u16string& path, std::shared_ptr<DocumentBuffer> buffer) override {
        session_->attach(std::move(buffer), path);
    }
    void bufferChanged(const std::u16string& path) override { session_->bufferChanged(path); }
    // Reading clears the error, so a second call returns nothing until a new one is set. The
    // constructor's handler passes on only changes that leave an error, so the clearing isn't
    // announced as one.
    std::optional<std::u16string> takeLastError() override;
    std::optional<std::u16string> lockedReason(const std::u16string& path) const override {
        return session_->lockedReason(path);
    }
    std::optional<std::u16string> unsavedReason(const std::u16string& path) const override {
        return session_->unsavedReason(path);
    }
    std::u16string bufferName(const std::u16string& path) const override { return session_->bufferName(path); }

private:
    std::unique_ptr<DocumentSession> session_;
    // Hands the session's news of dirty paths on after the pending frame.
    AfterFrame* dirtyFollows_ = nullptr;
    // Raised before each reveal, so that two requests for the same offset still differ: the first
    // carries 1, the next 2.
    std::int64_t requestID_ = 0;
    // Paths are only added, so a mark lasts as long as the adapter, even after the file is killed.
    std::set<std::u16string> transient_;
};

} // namespace quivane
