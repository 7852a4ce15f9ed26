// Files that can't be written on disk. A buffer whose file its permissions,
// or its folder's, keep from being saved is shown read-only from the start
// with the reason, instead of taking an hour of typing that no save can
// keep; the file is looked at again every few seconds while it is locked,
// so that making it writable elsewhere opens it for editing.

#include <chrono>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

constexpr Scheduler::Duration lockLook{2000};

std::u16string lockSentence(const std::u16string& path, const std::string& clause) {
    return lastComponent(path) + u" can't be changed: " + utf8ToUtf16(clause) + u".";
}

} // namespace

std::optional<std::u16string> DocumentSession::lockedReason(const std::u16string& path) const {
    const auto e = entry(path);
    if (!e || !e->locked) return std::nullopt;
    return lockSentence(e->path, *e->locked);
}

std::optional<std::u16string> DocumentSession::unsavedReason(const std::u16string& path) const {
    const auto e = entry(path);
    if (!e) return std::nullopt;
    if (e->conflict)
        return *e->conflict + u" Nothing is written to it until you choose a version (Conflict, in the toolbar).";
    if (e->locked) return lockSentence(e->path, *e->locked);
    if (e->saveFailure) return e->saveFailure;
    if (e->missing) return lastComponent(e->path) + u" was deleted on disk; saving it writes the file again.";
    return std::nullopt;
}

void DocumentSession::checkWritable(const std::shared_ptr<Entry>& e, bool tell) {
    std::optional<std::string> locked;
    try {
        locked = fileSystem_->writeRefusal(fsPath(e->path));
    } catch (const std::exception&) {
        // Unknown: the save says what is wrong.
    }
    if (locked != e->locked) {
        const bool newly = locked && !e->locked;
        e->locked = std::move(locked);
        refresh(*e);
        if (newly && tell) setLastError(lockSentence(e->path, *e->locked));
    }
    if (e->locked && !lockWatch_.isPending()) watchLocks();
}

void DocumentSession::watchLocks() {
    const std::weak_ptr<bool> alive = alive_;
    lockWatch_ = scheduler_->after(lockLook, [this, alive] {
        const auto session = alive.lock();
        if (!session || !*session) return;
        lockWatch_ = Scheduler::Handle();
        // A copy: a refresh may not change the list, but the look must not
        // depend on it.
        const auto entries = entries_;
        for (const auto& e : entries) {
            if (e->locked) checkWritable(e, false);
        }
    });
}

} // namespace quivane
