#include "Quivane/Interim/InterimSession.h"

#include <algorithm>
#include <filesystem>

#include <QString>

#include "OrgCore/Support/UserError.h"

namespace quivane {

namespace {

std::u16string fileName(const std::u16string& path) { return std::filesystem::path(path).filename().u16string(); }

template <typename T>
void moveToFront(std::vector<T>& list, const T& value) {
    std::erase(list, value);
    list.insert(list.begin(), value);
}

} // namespace

InterimSession::InterimSession(std::shared_ptr<Saver> saver) : saver_(std::move(saver)) {
    panes_.push_back(std::make_shared<EditorPane>());
    focused_ = panes_.front();
}

void InterimSession::setFocused(const Pane& pane) {
    if (pane == focused_ || std::find(panes_.begin(), panes_.end(), pane) == panes_.end()) {
        return;
    }
    focused_ = pane;
    Q_EMIT focusedChanged();
}

ShellSession::Pane InterimSession::makePane() {
    panes_.push_back(std::make_shared<EditorPane>());
    Q_EMIT panesChanged();
    return panes_.back();
}

void InterimSession::closePane(const Pane& pane) {
    if (panes_.size() < 2) {
        return;
    }
    const auto found = std::find(panes_.begin(), panes_.end(), pane);
    if (found == panes_.end()) {
        return;
    }
    panes_.erase(found);
    Q_EMIT panesChanged();
    if (focused_ == pane) {
        focused_ = panes_.front();
        Q_EMIT focusedChanged();
    }
}

InterimSession::Entry* InterimSession::entry(const std::u16string& path) {
    return const_cast<Entry*>(static_cast<const InterimSession*>(this)->entry(path));
}

const InterimSession::Entry* InterimSession::entry(const std::u16string& path) const {
    for (const auto& e : entries_) {
        if (e->path == path) {
            return e.get();
        }
    }
    // The same file under another name (a link) is the same buffer.
    std::error_code error;
    for (const auto& e : entries_) {
        if (std::filesystem::equivalent(std::filesystem::path(e->path), std::filesystem::path(path), error)) {
            return e.get();
        }
    }
    return nullptr;
}

void InterimSession::fail(std::u16string sentence) {
    lastError_ = std::move(sentence);
    Q_EMIT lastErrorChanged();
}

void InterimSession::open(const std::u16string& path, const Pane& pane) {
    if (const Entry* existing = entry(path)) {
        show(existing->path, pane);
        return;
    }
    const std::filesystem::path file(path);
    std::error_code error;
    // Only regular files: reading a FIFO or a device would never end.
    if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
        fail(u"Can't open " + path + u": it is not a regular file.");
        return;
    }
    std::optional<Bytes> bytes;
    try {
        bytes = saver_->fileSystem().read(file);
    } catch (const std::exception& failure) {
        fail(u"Can't open " + path + u": " + QString::fromUtf8(failure.what()).toStdU16String());
        return;
    }
    if (!bytes) {
        fail(fileName(path) + u" no longer exists.");
        return;
    }
    auto created = std::make_unique<Entry>();
    created->path = path;
    created->buffer = std::make_shared<StateBuffer>(DocumentState(std::move(*bytes), OrgSettings::defaults()));
    auto at = entries_.end();
    if (pane->path()) {
        at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->path == *pane->path(); });
        if (at != entries_.end()) {
            ++at;
        }
    }
    entries_.insert(at, std::move(created));
    show(path, pane);
}

void InterimSession::show(const std::u16string& path, const Pane& pane) {
    pane->setPath(path);
    std::vector<std::u16string> shown = pane->shown();
    if (std::find(shown.begin(), shown.end(), path) == shown.end()) {
        shown.push_back(path);
    }
    pane->setShown(std::move(shown));
    std::vector<std::u16string> history = pane->history();
    moveToFront(history, path);
    pane->setHistory(std::move(history));
    pane->setRevealRequest(std::nullopt);
    moveToFront(history_, path);
    refresh();
}

void InterimSession::kill(const std::u16string& path) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->path == path; });
    if (found == entries_.end()) {
        return;
    }
    entries_.erase(found);
    std::erase(history_, path);
    for (const Pane& pane : panes_) {
        std::vector<std::u16string> shown = pane->shown();
        std::erase(shown, path);
        pane->setShown(std::move(shown));
        std::vector<std::u16string> history = pane->history();
        std::erase(history, path);
        pane->setHistory(history);
        if (pane->path() != path) {
            continue;
        }
        std::optional<std::u16string> next;
        if (!history.empty() && entry(history.front())) {
            next = history.front();
        } else if (!history_.empty() && entry(history_.front())) {
            next = history_.front();
        }
        pane->setPath(next);
    }
    refresh();
}

void InterimSession::reveal(std::int64_t offset) {
    focused_->setRevealRequest(EditorPane::RevealRequest{offset, ++requestID_});
}

std::vector<std::u16string> InterimSession::openPaths() const { return openPaths_; }

std::optional<std::int64_t> InterimSession::caret(const std::u16string& path) const {
    const Entry* found = entry(path);
    if (!found) {
        return std::nullopt;
    }
    const std::vector<TextRange> selection = found->buffer->selection();
    if (selection.empty()) {
        return std::nullopt;
    }
    return selection.front().start;
}

bool InterimSession::isDirty() const { return path() && dirty_.contains(*path()); }

bool InterimSession::save() { return path() ? save(*path()) : true; }

bool InterimSession::save(const std::u16string& path) {
    Entry* found = entry(path);
    if (!found) {
        return true;
    }
    if (found->autosave) {
        found->autosave->stop();
    }
    if (!found->buffer->document().isDirty()) {
        return true;
    }
    bool written = false;
    try {
        const SaveOutcome outcome =
            found->buffer->update([&](DocumentState& state) { return saver_->save(state, std::filesystem::path(path)); });
        written = outcome.kind != SaveOutcome::Kind::conflict;
        if (!written) {
            fail(fileName(path) + u" changed on disk, and the changes conflict with yours.");
        }
    } catch (const std::exception& failure) {
        fail(u"Can't save " + fileName(path) + u": " + QString::fromUtf8(failure.what()).toStdU16String());
    }
    refresh();
    return written;
}

std::optional<DocumentState> InterimSession::document(const std::u16string& path) const {
    const Entry* found = entry(path);
    return found ? std::optional(found->buffer->document()) : std::nullopt;
}

void InterimSession::attach(const std::u16string& path, std::shared_ptr<DocumentBuffer> buffer) {
    if (Entry* found = entry(path)) {
        found->buffer = std::move(buffer);
        refresh();
    }
}

void InterimSession::bufferChanged(const std::u16string& path) {
    Entry* found = entry(path);
    if (!found) {
        return;
    }
    refresh();
    if (!found->autosave) {
        found->autosave = std::make_unique<QTimer>();
        found->autosave->setSingleShot(true);
        const std::u16string saving = found->path;
        QObject::connect(found->autosave.get(), &QTimer::timeout, this, [this, saving] { save(saving); });
    }
    found->autosave->start(1000);
}

std::optional<std::u16string> InterimSession::takeLastError() {
    std::optional<std::u16string> error = std::move(lastError_);
    lastError_.reset();
    return error;
}

void InterimSession::refresh() {
    std::vector<std::u16string> paths;
    std::set<std::u16string> dirty;
    for (const auto& e : entries_) {
        paths.push_back(e->path);
        if (e->buffer->document().isDirty()) {
            dirty.insert(e->path);
        }
    }
    for (const Pane& pane : panes_) {
        const Entry* shown = pane->path() ? entry(*pane->path()) : nullptr;
        pane->setDirty(shown && dirty.contains(shown->path));
        pane->setReadOnly(shown && !shown->buffer->document().isEditable());
    }
    if (paths != openPaths_) {
        openPaths_ = std::move(paths);
        Q_EMIT openPathsChanged();
    }
    if (dirty != dirty_) {
        dirty_ = std::move(dirty);
        Q_EMIT dirtyPathsChanged();
    }
}

} // namespace quivane
