#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Session/EditorPane.h"
#include "OrgDocument/Buffer.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {

// What the shell's models ask of the document session: its panes, what is
// open, and saving. The program adapts the document session to it; tests use
// a small fake, so the shell's rules are checked without files or editors.
class ShellSession : public QObject {
    Q_OBJECT
public:
    using Pane = std::shared_ptr<EditorPane>;

    // Every pane of every window, in the order they were made; never empty.
    virtual std::vector<Pane> panes() const = 0;
    virtual Pane focused() const = 0;
    // Notifies only when another pane becomes the focused one.
    virtual void setFocused(const Pane& pane) = 0;
    // A new empty pane appended to panes(); the focus stays.
    virtual Pane makePane() = 0;
    // Removes a pane unless it is the last; the focus moves to the first pane
    // when the focused one goes. Its buffers stay open.
    virtual void closePane(const Pane& pane) = 0;

    // Shows a file in the focused pane, or in the given pane; a file that
    // cannot be read is reported by the session itself.
    virtual void open(const std::u16string& path) = 0;
    virtual void open(const std::u16string& path, const Pane& pane) = 0;
    // Closes a buffer in the whole session; panes that showed it move on.
    virtual void kill(const std::u16string& path) = 0;
    // Asks the focused pane to reveal a UTF-16 offset.
    virtual void reveal(std::int64_t offset) = 0;

    virtual std::vector<std::u16string> openPaths() const = 0;
    // The file of the focused pane.
    virtual std::optional<std::u16string> path() const = 0;
    // The start of the first selected range of an open buffer.
    virtual std::optional<std::int64_t> caret(const std::u16string& path) const = 0;

    // Whether the focused pane's buffer has unsaved changes.
    virtual bool isDirty() const = 0;
    virtual std::set<std::u16string> dirtyPaths() const = 0;
    // Whether an open path is reopened at the next start: a file opened only
    // by a link from outside is not.
    virtual bool restoresAtStart(const std::u16string&) const { return true; }
    // The automatic save mode saves changes without asking.
    virtual bool savesAutomatically() const = 0;
    // Saves the focused buffer, or the buffer of `path`; true when nothing is
    // left to save (also when there is no such buffer).
    virtual bool save() = 0;
    virtual bool save(const std::u16string& path) = 0;
    // The focused buffer's save for a person at the window, who may type on
    // while a large text is written; `done` hears on the main thread whether
    // it went without a failure or a conflict. By default `save` itself.
    virtual void saveInBackground(std::function<void(bool)> done) {
        const bool ok = save();
        if (done) done(ok);
    }
    // Whether a buffer's unsaved text is in the recovery store, kept there
    // when its save failed.
    virtual bool unsavedTextKept(const std::u16string&) const { return false; }
    // Keeps a buffer's unsaved text in the recovery store now, unless it is
    // there already; true when it is there (or nothing is unsaved).
    virtual bool keepUnsavedText(const std::u16string& path) {
        return !dirtyPaths().contains(path) || unsavedTextKept(path);
    }

    // The document of an open path, for the editor made for it.
    virtual std::optional<DocumentState> document(const std::u16string& path) const = 0;
    // The current text of an open path as the immutable value its document
    // shares, without copying the document; none when the path is not open.
    virtual std::shared_ptr<const std::u16string> sharedText(const std::u16string& path) const {
        const std::optional<DocumentState> state = document(path);
        return state ? state->sharedText() : nullptr;
    }
    // Reads the document of every open path in its place, without a copy.
    virtual void
    readOpenDocuments(const std::function<void(const std::u16string&, const DocumentState&)>& body) const {
        for (const std::u16string& path : openPaths())
            if (const std::optional<DocumentState> state = document(path)) body(path, *state);
    }
    // Whether the model of a file just opened is being made on a worker.
    virtual bool makingModels() const { return false; }
    // From now on the open path is edited through this buffer (its editor).
    virtual void attach(const std::u16string& path, std::shared_ptr<DocumentBuffer> buffer) = 0;
    // The buffer of an open path changed: dirty flags, autosave.
    virtual void bufferChanged(const std::u16string& path) = 0;
    // The last failure sentence, shown to the user once.
    virtual std::optional<std::u16string> takeLastError() = 0;
    // Why an open path can't be changed because its file can't be written
    // on disk; nothing when it can be.
    virtual std::optional<std::u16string> lockedReason(const std::u16string&) const { return std::nullopt; }
    // Why an open path's text is not in its file (a conflict waiting for
    // the user, a file or folder that can't be written, a failed save), as
    // a sentence; nothing when it isn't known.
    virtual std::optional<std::u16string> unsavedReason(const std::u16string& path) const {
        return lockedReason(path);
    }
    // The name a tab or title shows for an open path: its file name, with
    // parent folders added where two open buffers share that name.
    virtual std::u16string bufferName(const std::u16string& path) const {
        const std::size_t slash = path.rfind(u'/');
        return slash == std::u16string::npos ? path : path.substr(slash + 1);
    }

Q_SIGNALS:
    void panesChanged();
    void focusedChanged();
    void openPathsChanged();
    void dirtyPathsChanged();
    void lastErrorChanged();
};

} // namespace quivane
