// The document session's side of changes made on disk by other programs:
// outside writes taken into open buffers, the ways out of a conflict, the
// copies synchronisation tools leave beside a file, and the versions the
// recovery store keeps.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineDiff.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgDocument/Merge.h"
#include "OrgDocument/Saving.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

std::u16string describe(const std::exception& error) {
    return utf8ToUtf16(error.what());
}

Instant timeNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// A backslash before every ASCII character that is not a letter or digit, so
// that any file name stands for itself inside a pattern (a name holding
// "\E" would end a \Q…\E quote early).
std::u16string escaped(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        const bool alphanumeric =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (c < 0x80 && !alphanumeric) out += u'\\';
        out += c;
    }
    return out;
}

// A name's extension as the desktop reads it: the text after the last dot,
// none for a name that starts with its only dot or ends with a dot.
std::pair<std::u16string, std::u16string> splitExtension(const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0 || dot + 1 == name.size()) return {name, u""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Whether a text ends its lines with CR LF, judged by its first line break.
bool usesCRLF(std::u16string_view text) {
    const std::size_t feed = text.find(u'\n');
    return feed != std::u16string_view::npos && feed > 0 && text[feed - 1] == u'\r';
}

// The marker lines of a merge end with a bare line feed; in a file whose
// lines end with CR LF they get the file's own ending, like every other line.
std::u16string withMarkerEndings(std::u16string merged, bool crlf) {
    if (!crlf) return merged;
    std::u16string out;
    out.reserve(merged.size() + 64);
    std::size_t start = 0;
    while (start < merged.size()) {
        std::size_t end = merged.find(u'\n', start);
        if (end == std::u16string::npos) end = merged.size();
        const std::u16string_view line(merged.data() + start, end - start);
        out += line;
        if (end < merged.size()) {
            const bool marker =
                line.starts_with(u"<<<<<<< ") || line.starts_with(u">>>>>>> ") || line == u"=======";
            if (marker) out += u'\r';
            out += u'\n';
        }
        start = end + 1;
    }
    return out;
}

} // namespace

// --- Changes on disk ---

namespace {

// How long an emptied file is given to be written again before it is taken
// in as empty.
constexpr Scheduler::Duration emptyFileSettles{500};

// How many merges off the main thread in a row may find the buffer changed
// when they come back before the next one is done on the main thread: a
// user who types on without a pause would otherwise keep the change, and
// the saves that wait for it, out of the buffer.
constexpr int maxTakeInTries = 3;

} // namespace

void DocumentSession::fileChanged(const std::u16string& path) {
    const Perf::Interval interval = Perf::begin("session.fileChanged");
    // A checkout announces thousands of paths, nearly none of them open:
    // the same spelling first, then the same file by device and inode, one
    // system call per open file instead of resolving every link of both paths.
    std::shared_ptr<Entry> e;
    for (const auto& candidate : entries_) {
        if (candidate->path == path) e = candidate;
    }
    if (!e) {
        struct stat changed {};
        if (::stat(utf16ToUtf8(path).c_str(), &changed) != 0) return;
        if (S_ISDIR(changed.st_mode)) {
            // A folder's permissions changed: an open file in it may no
            // longer be saved there, or may be again. Said when it happens,
            // not when the next save fails.
            const fs::path folder = fsPath(path).lexically_normal();
            const auto entries = entries_;
            for (const auto& candidate : entries) {
                if (fsPath(candidate->path).lexically_normal().parent_path() == folder)
                    checkWritable(candidate, true);
            }
            return;
        }
        for (const auto& candidate : entries_) {
            struct stat open {};
            if (::stat(utf16ToUtf8(candidate->path).c_str(), &open) == 0 && open.st_dev == changed.st_dev &&
                open.st_ino == changed.st_ino) {
                e = candidate;
                break;
            }
        }
    }
    if (!e) return;
    // A change of the file's permissions is news too.
    checkWritable(e, true);
    const bool emptyChecked = std::exchange(e->emptyChecked, false);
    const auto ended = [&] { interval.end([&] { return utf16ToUtf8(lastComponent(e->path)); }); };
    // A write in flight is taken in before the file is looked at, so that
    // its own bytes are known as ours rather than met as an outside change;
    // the main thread does not wait for it here.
    if (e->writing) {
        e->changedWhileWriting = true;
        ended();
        return;
    }
    // A merge in flight is taken in first, and the file looked at again.
    if (e->takingIn) {
        e->changedWhileTakingIn = true;
        ended();
        return;
    }
    // Our own write, told by the file's stamp: nothing to read.
    if (e->written) {
        std::optional<FileStamp> stamp;
        try {
            stamp = fileSystem_->stamp(fsPath(e->path));
        } catch (const std::exception&) {
        }
        if (stamp == e->written->stamp) {
            ended();
            return;
        }
        e->written.reset();
    }
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(fsPath(e->path));
    } catch (const std::exception&) {
        return;
    }
    if (!bytes) {
        noteMissing(e, true);
        ended();
        return;
    }
    noteMissing(e, false);
    // Our own saves come back through the watcher too: the bytes are the
    // ones the buffer last read or wrote.
    if (e->buffer->read([&](const DocumentState& s) { return s.isSaved(*bytes); })) {
        // The other program put back what we last read: nothing conflicts
        // any more, and the buffer may be saved again.
        if (e->conflict) {
            e->conflict.reset();
            scheduleAutosave(e);
            refresh(*e);
        }
        ended();
        return;
    }
    if (bytes->empty() && !emptyChecked) {
        // Most likely the first step of a rewrite in place: taken in, it
        // would empty the buffer for a moment, or set the user's edits
        // against a file without lines.
        if (!e->emptyCheck.isPending()) {
            e->emptyCheck = afterFor(e, emptyFileSettles, [this](const std::shared_ptr<Entry>& target) {
                target->emptyChecked = true;
                fileChanged(target->path);
            });
        }
        ended();
        return;
    }
    e->emptyCheck.cancel();
    // Decoding, merging and parsing a large text hold the window for most of
    // a second: that is done on a worker, unless the buffer kept changing
    // under the last few tries.
    const std::size_t units = e->buffer->read([](const DocumentState& s) { return s.size(); });
    if (units >= backgroundChangeSize_ && e->takeInTries < maxTakeInTries) {
        startTakeIn(e, std::move(*bytes));
        ended();
        return;
    }
    e->takeInTries = 0;
    // Noted before the buffer's holders hear of the text: an editor tells
    // the session at once, inside the update.
    const DocumentState::ExternalChange change = e->buffer->update([&](DocumentState& state) {
        DocumentState::ExternalChange taken = state.diskChanged(*bytes);
        e->takenIn = state.revision();
        return taken;
    });
    tookIn(e, change);
    ended();
}

void DocumentSession::noteMissing(const std::shared_ptr<Entry>& e, bool missing) {
    if (e->missing == missing) return;
    e->missing = missing;
    refresh(*e);
    // The buffer keeps its text: the file may have been moved by a sync or
    // deleted by mistake, and the text may now exist only here.
    if (missing)
        setLastError(lastComponent(e->path) + u" was deleted on disk. Its text stays open here; saving it writes "
                                              u"the file again.");
}

// One merge of a change on disk off the main thread, on a copy of the
// buffer's state without its history. The worker holds the lock while it
// works; the main thread takes the lock to take the result in, so it either
// finds the work done or does it itself before the worker begins.
struct DocumentSession::Entry::TakeIn {
    std::mutex lock;
    DocumentState state;
    Bytes bytes;
    // Where the buffer stood when the copy was made: the result is taken in
    // only while it still stands there.
    std::int64_t revision = 0;
    std::shared_ptr<const void> version;
    // The buffer's model was up to date: the copy's is brought up to date
    // too, so that the main thread does not walk the new tree for it.
    bool withModel = false;
    bool done = false;
    bool settled = false;
    std::optional<DocumentState::ExternalChange> change; // nothing: the work failed

    TakeIn(DocumentState s, Bytes b)
        : state(std::move(s)), bytes(std::move(b)), revision(state.revision()),
          version(state.savedVersion()) {}

    // Under the lock.
    void run() {
        if (done) return;
        done = true;
        try {
            change = state.diskChanged(bytes);
            if (withModel) state.model();
        } catch (const std::exception&) {
            change.reset(); // done again on the main thread
        }
        bytes = {};
    }
};

void DocumentSession::startTakeIn(const std::shared_ptr<Entry>& e, Bytes bytes) {
    auto job = std::make_shared<Entry::TakeIn>(
        e->buffer->read([](const DocumentState& s) { return s.withoutHistory(); }), std::move(bytes));
    job->withModel = e->buffer->read([](const DocumentState& s) { return s.currentModel() != nullptr; });
    e->takingIn = job;
    const std::weak_ptr<Entry> weak = e;
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [job] {
            const std::lock_guard lock(job->lock);
            job->run();
        },
        [this, weak, alive, job] {
            const auto session = alive.lock();
            const auto target = weak.lock();
            if (!session || !*session || !target || target->takingIn != job) return;
            settleTakeIn(target, false);
        });
}

void DocumentSession::settleTakeIn(const std::shared_ptr<Entry>& e, bool here) {
    const std::shared_ptr<Entry::TakeIn> job = std::move(e->takingIn);
    if (!job) return;
    {
        const std::lock_guard lock(job->lock);
        job->run();
        if (job->settled) return;
        job->settled = true;
    }
    const Perf::Interval interval = Perf::begin("session.fileChanged");
    const bool current = job->change && !e->writing && e->buffer->read([&](const DocumentState& s) {
        return s.revision() == job->revision && s.savedVersion() == job->version;
    });
    bool again = std::exchange(e->changedWhileTakingIn, false);
    if (!current) {
        // The buffer moved on meanwhile (an edit, a save): the change is
        // merged again against it, here once the buffer kept moving.
        if (!job->change || here) e->takeInTries = maxTakeInTries;
        ++e->takeInTries;
        again = true;
    } else {
        e->takeInTries = 0;
        using Kind = DocumentState::ExternalChange::Kind;
        const bool replaces = job->change->kind == Kind::reloaded || job->change->kind == Kind::merged;
        // The copy's history was left out: a reload or a merge empties it.
        const DocumentState::ExternalChange change = e->buffer->update([&](DocumentState& state) {
            if (replaces) state = std::move(job->state);
            e->takenIn = state.revision();
            return std::move(*job->change);
        });
        tookIn(e, change);
    }
    interval.end([&] { return utf16ToUtf8(lastComponent(e->path)); });
    const bool saveWaits = !here && !e->writing && e->saveAgain;
    if (again && current && saveWaits) {
        // A save waiting for this change goes first and looks at the file
        // itself; what changed meanwhile is taken in once it is written.
        // Taking in the next change first would put the save off for as
        // long as another program writes faster than a change is merged.
        e->changedWhileWriting = true;
    } else if (again) {
        fileChanged(e->path);
        if (here) settleTakeIn(e, true);
    }
    // A save asked for meanwhile writes what was taken in.
    if (!here && !e->takingIn && !e->writing && e->saveAgain) {
        std::vector<SaveDone> waiting = std::move(*e->saveAgain);
        e->saveAgain.reset();
        startWrite(e, std::move(waiting));
        if (!e->writing && std::exchange(e->changedWhileWriting, false)) fileChanged(e->path);
    }
}

void DocumentSession::tookIn(const std::shared_ptr<Entry>& e, const DocumentState::ExternalChange& change) {
    using Kind = DocumentState::ExternalChange::Kind;
    if (change.lastWrite) {
        // The other program wrote a version made before our last save: what
        // that save wrote would otherwise be nowhere.
        try {
            recovery_->keep(*change.lastWrite, fsPath(e->path), "local");
            setLastError(lastComponent(e->path) +
                         u" changed on disk without the lines you last saved; your version is kept in the "
                         u"recovery folder.");
        } catch (const std::exception& error) {
            setLastError(lastComponent(e->path) +
                         u" changed on disk without the lines you last saved, and your version could not be "
                         u"kept in the recovery folder: " +
                         describe(error));
        }
    }
    if (change.kind == Kind::reloaded || change.kind == Kind::merged) {
        e->conflict.reset();
        e->replaced.reset();
        const std::u16string file = e->path;
        e->buffer->update([&](DocumentState& state) {
            const OrgSettings settings = SetupFile::resolvingSetupFiles(
                defaults_, state.text(), file, [this](const std::u16string& p) { return readText(p); });
            if (!(settings == state.defaults())) state.setDefaults(settings);
            e->takenIn = state.revision();
        });
        // A merged buffer is still dirty and is written one delay later; a
        // reloaded one is clean and is not. A save already due stays due:
        // put off at every change, it would never come while another
        // program writes the file more often than the delay.
        if (!e->autosave.isPending()) scheduleAutosave(e);
    } else if (change.kind == Kind::conflict) {
        e->autosave.cancel();
        e->conflict = lastComponent(e->path) + u" changed on disk, and the changes conflict with yours.";
        e->replaced.reset();
    }
    refresh(*e);
}

std::optional<std::u16string> DocumentSession::conflict() const {
    if (const auto e = current()) return e->conflict;
    return std::nullopt;
}

std::optional<DocumentSession::ConflictVersions> DocumentSession::conflictVersions() const {
    const auto e = current();
    if (!e || !e->conflict) return std::nullopt;
    if (e->replaced) {
        return ConflictVersions{e->buffer->read([](const DocumentState& s) { return s.text(); }),
                                e->replaced->disk, e->replaced->base};
    }
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(fsPath(e->path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    return e->buffer->read([&](const DocumentState& s) {
        return ConflictVersions{s.text(), SourceText(*bytes).text, s.savedText()};
    });
}

void DocumentSession::keepMine() {
    const auto e = current();
    if (!e) return;
    Saver saver(fileSystem_, recovery_);
    saver.maxAttempts = 3;
    try {
        e->buffer->update([&](DocumentState& state) { saver.overwrite(state, fsPath(e->path)); });
        e->conflict.reset();
        e->replaced.reset();
    } catch (const std::exception& error) {
        setLastError(u"Can't save " + lastComponent(e->path) + u": " + describe(error));
    }
    refresh(*e);
}

void DocumentSession::useDiskVersion() {
    const auto e = current();
    if (!e) return;
    const fs::path file = fsPath(e->path);
    if (e->replaced) {
        // The other version is no longer on disk, which holds the buffer's
        // text as saved: the buffer takes it as an edit, to be saved.
        try {
            recovery_->keep(e->buffer->read([](const DocumentState& s) { return s.encodedText(); }), file,
                            "local");
        } catch (const std::exception& error) {
            setLastError(u"Can't keep your version of " + lastComponent(e->path) + u": " + describe(error));
            return;
        }
        takeAsEdit(e, e->replaced->disk);
        return;
    }
    // One read: the bytes shown as the disk version are the bytes taken.
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(file);
        if (!bytes) return;
        if (focused_->isDirty()) {
            recovery_->keep(e->buffer->read([](const DocumentState& s) { return s.encodedText(); }), file,
                            "local");
        }
    } catch (const std::exception& error) {
        setLastError(u"Can't read " + lastComponent(e->path) + u": " + describe(error));
        return;
    }
    DocumentState fresh = loaded(std::move(*bytes), e->path);
    e->buffer->update([&](DocumentState& state) { state = std::move(fresh); });
    e->conflict.reset();
    refresh(*e);
}

void DocumentSession::takeAsEdit(const std::shared_ptr<Entry>& e, const std::u16string& text) {
    const auto [before, revision] =
        e->buffer->read([](const DocumentState& s) { return std::make_pair(s.text(), s.revision()); });
    const CommandStep step = e->buffer->perform(
        PrecomputedEdit(EditResult{revision, lineEdits(before, text), std::nullopt, {}}), timeNow(), {});
    if (const std::u16string* failure = step.failureMessage()) {
        setLastError(*failure);
        return;
    }
    e->conflict.reset();
    e->replaced.reset();
    changed(e);
    refresh(*e);
}

void DocumentSession::mergeConflictWithMarkers() {
    const auto e = current();
    if (!e || !e->conflict) return;
    const fs::path file = fsPath(e->path);
    if (e->replaced) {
        try {
            const auto [mine, encoded] = e->buffer->read(
                [](const DocumentState& s) { return std::make_pair(s.text(), s.encodedText()); });
            recovery_->keep(encoded, file, "local");
            const std::u16string merged = withMarkerEndings(
                mergeWithMarkers(e->replaced->base, mine, e->replaced->disk, u"yours", u"disk"),
                usesCRLF(mine));
            takeAsEdit(e, merged);
        } catch (const std::exception& error) {
            setLastError(u"Can't merge " + lastComponent(e->path) + u": " + describe(error));
        }
        return;
    }
    // One read serves as the disk side of the merge and as the new base, so
    // a write landing in between cannot slip in unseen.
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(file);
    } catch (const std::exception&) {
        return;
    }
    if (!bytes) return;
    try {
        const auto [mine, base, encoded] = e->buffer->read(
            [](const DocumentState& s) { return std::make_tuple(s.text(), s.savedText(), s.encodedText()); });
        recovery_->keep(encoded, file, "local");
        DocumentState fresh = loaded(*bytes, e->path);
        const std::u16string merged = withMarkerEndings(
            mergeWithMarkers(base, mine, fresh.text(), u"yours", u"disk"), usesCRLF(fresh.text()));
        fresh.apply(lineEdits(fresh.text(), merged), fresh.revision());
        e->buffer->update([&](DocumentState& state) { state = std::move(fresh); });
        e->conflict.reset();
    } catch (const std::exception& error) {
        setLastError(u"Can't merge " + lastComponent(e->path) + u": " + describe(error));
    }
    refresh(*e);
}

// --- Sync-conflict copies ---

std::vector<fs::path> DocumentSession::syncConflictCopies() const {
    const std::optional<std::u16string> focusedPath = path();
    if (!focusedPath) return {};
    const auto [base, extension] = splitExtension(lastComponent(*focusedPath));
    std::u16string pattern = u"^" + escaped(base) + u"\\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z0-9]+";
    if (!extension.empty()) pattern += u"\\." + escaped(extension);
    pattern += u"$";
    const std::optional<Regex> regex = Regex::tryCompile(pattern);
    if (!regex) return {};
    const fs::path folder = fsPath(*focusedPath).parent_path();
    std::vector<std::string> names;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        // A name that is not UTF-8 could never be written back into a text.
        if (!isValidUtf8(name)) continue;
        try {
            if (regex->matchesWhole(utf8ToUtf16(name))) names.push_back(name);
        } catch (const RegexError&) {
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> out;
    for (const std::string& name : names)
        out.push_back(folder / name);
    return out;
}

std::optional<std::u16string> DocumentSession::resolve(const fs::path& copy, CopyResolution resolution) {
    const auto e = current();
    if (!e) return u"No file is open";
    const std::u16string copyName = utf8ToUtf16(copy.filename().string());
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->read(copy);
    } catch (const std::exception& error) {
        return u"Can't resolve " + copyName + u": " + describe(error);
    }
    if (!bytes) return copyName + u" is gone";
    const SourceText copyText(*bytes);
    const auto [text, revision] =
        e->buffer->read([](const DocumentState& s) { return std::make_pair(s.text(), s.revision()); });
    std::optional<std::u16string> target;
    if (resolution == CopyResolution::useCopy) {
        target = copyText.text;
    } else if (resolution == CopyResolution::merge) {
        target = withMarkerEndings(
            mergeWithMarkers(std::nullopt, text, copyText.text, lastComponent(e->path), copyName),
            usesCRLF(text));
    }
    if (target && *target != text) {
        const CommandStep step = e->buffer->perform(
            PrecomputedEdit(EditResult{revision, lineEdits(text, *target), std::nullopt, {}}), timeNow(), {});
        if (const std::u16string* failure = step.failureMessage()) return *failure;
    }
    try {
        recovery_->keep(*bytes, fsPath(e->path), "sync-conflict");
        fs::remove(copy);
    } catch (const std::exception& error) {
        return u"Can't resolve " + copyName + u": " + describe(error);
    }
    changed(e);
    return std::nullopt;
}

// --- Recovery versions ---

DocumentSession::RecoveryVersion DocumentSession::recoveryVersion(const fs::path& file) {
    RecoveryVersion version{file, std::chrono::system_clock::time_point{}, u""};
    const std::string name = file.filename().string();
    if (!isValidUtf8(name)) return version;
    const std::u16string text = utf8ToUtf16(name);
    static const Regex pattern(u"^([0-9]+)-(.+?)-([0-9A-Fa-f]{8})-");
    std::optional<Regex::Match> match;
    try {
        match = pattern.search(text);
    } catch (const RegexError&) {
        return version;
    }
    if (!match) return version;
    version.label = std::u16string(match->group(text, 2));
    const std::string digits = utf16ToUtf8(match->group(text, 1));
    std::uint64_t nanoseconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds);
    if (error == std::errc{} && end == digits.data() + digits.size()) {
        version.date = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(
                static_cast<std::int64_t>(std::min<std::uint64_t>(nanoseconds, INT64_MAX)))));
    }
    return version;
}

std::vector<DocumentSession::RecoveryVersion> DocumentSession::recoveryVersions() const {
    const std::optional<std::u16string> focusedPath = path();
    if (!focusedPath) return {};
    std::vector<fs::path> files;
    try {
        files = recovery_->versions(fsPath(*focusedPath));
    } catch (const std::exception&) {
        return {};
    }
    std::vector<RecoveryVersion> out;
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        out.push_back(recoveryVersion(*it));
    return out;
}

std::optional<std::u16string> DocumentSession::recoveryText(const fs::path& file) const {
    try {
        std::optional<Bytes> bytes = fileSystem_->read(file);
        if (!bytes) return std::nullopt;
        return SourceText(std::move(*bytes)).text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> DocumentSession::restore(const fs::path& file) {
    const auto e = current();
    const std::optional<std::u16string> version = e ? recoveryText(file) : std::nullopt;
    if (!version) return u"Can't read that version";
    try {
        recovery_->keep(e->buffer->read([](const DocumentState& s) { return s.encodedText(); }),
                        fsPath(e->path), "local");
    } catch (const std::exception& error) {
        return u"Can't keep the current version: " + describe(error);
    }
    const auto [text, revision] =
        e->buffer->read([](const DocumentState& s) { return std::make_pair(s.text(), s.revision()); });
    const CommandStep step = e->buffer->perform(
        PrecomputedEdit(EditResult{revision, lineEdits(text, *version), std::nullopt, {}}), timeNow(), {});
    if (const std::u16string* failure = step.failureMessage()) return *failure;
    changed(e);
    return std::nullopt;
}

} // namespace quivane
