// A session's changes and saving: what a buffer's change sets going (the
// outline, the autosave), writing off the main thread, settling a write
// against the disk, and keeping unsaved text when a save fails.

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include <QCoreApplication>

#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Support/BackgroundJobs.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgDocument/Saving.h"
#include "OrgIndex/Discovery.h"
#include "OrgIndex/FileRecord.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

std::string describe(const std::exception& error) {
    return error.what();
}

} // namespace

void DocumentSession::bufferChanged(const std::u16string& path) {
    auto e = entry(path);
    if (!e) return;
    if (quietUpdate_ && quietUpdate_->first == path &&
        e->buffer->read([](const DocumentState& s) { return s.revision(); }) == quietUpdate_->second)
        return; // a save that left the text as it was
    changed(e);
}

void DocumentSession::bufferChanged() {
    if (auto e = current()) bufferChanged(e->path);
}

void DocumentSession::changed(const std::shared_ptr<Entry>& e) {
    bool shown = false;
    for (const auto& pane : panes_) {
        if (pane->path() == e->path) {
            refresh(*pane, false);
            shown = true;
        }
    }
    outlineUpdates_.erase(e->path);
    if (shown)
        outlineUpdates_[e->path] = afterFor(
            e, outlineDelay, [this](const std::shared_ptr<Entry>& target) { updateOutline(target); });
    // The editors' news of a text taken in from disk puts off no save that
    // is due (see fileChanged); an edit does.
    const std::int64_t revision = e->buffer->read([](const DocumentState& s) { return s.revision(); });
    if (e->takenIn != revision || !e->autosave.isPending()) scheduleAutosave(e);
    // A pane's refresh above has brought the lists up to date already.
    if (!shown) refreshLists();
    if (textChanged) textChanged(e->path);
    Q_EMIT textEdited();
}

// The walk of a large tree takes tens of milliseconds: it runs on a worker
// over the tree as it stood, and its headings are taken in only while that
// tree is still the current one. An edit in the meantime schedules its own
// update, so a stale walk is dropped rather than shown.
void DocumentSession::updateOutline(const std::shared_ptr<Entry>& e) {
    if (!isOrgPath(e->path)) {
        showOutline(*e);
        return;
    }
    std::uintmax_t length = 0;
    const OrgTree tree = e->buffer->read([&](const DocumentState& s) {
        length = s.size();
        return s.tree();
    });
    if (length < backgroundOutlineSize_ || (e->outline && e->outline->tree.sameNode(tree.green()))) {
        showOutline(*e);
        return;
    }
    auto walked = std::make_shared<std::vector<OutlineEntry>>();
    // Whether the walk found the headings shown before: most keys change no
    // title, and comparing millions of them is work for the worker too.
    const EditorPane::Outline previous = e->outline ? e->outline->entries : nullptr;
    // The tree that list was read from: the walk reuses the entries of the
    // sections the edits left alone.
    const GreenNodePtr previousTree = previous ? e->outline->tree : GreenNodePtr{};
    auto same = std::make_shared<bool>(false);
    const std::weak_ptr<Entry> weak = e;
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [tree, walked, previous, previousTree, same] {
            // The list is kept as long as the tree: without the room it grew by.
            *walked = previous && previousTree ? Presentation::outline(tree, *previousTree, *previous)
                                               : Presentation::outline(tree);
            walked->shrink_to_fit();
            *same = previous && *previous == *walked;
            if (*same) std::vector<OutlineEntry>().swap(*walked);
        },
                   [this, weak, alive, tree, walked, previous, same]() mutable {
                       const auto session = alive.lock();
                       const auto target = weak.lock();
                       if (!session || !*session || !target) return;
                       const bool current = target->buffer->read(
                           [&](const DocumentState& s) { return s.tree().green().sameNode(tree.green()); });
                       if (!current) {
                           // A list that came too late (keys typed meanwhile)
                           // has hundreds of thousands of titles in a large
                           // file: it is freed on a worker, not between keys.
                           BackgroundJobs::program()->start([list = std::move(walked)]() mutable { list.reset(); },
                                                            [] {});
                           return;
                       }
                       if (*same) {
                           target->outline = Entry::Outline{tree.green(), previous};
                           showOutline(*target);
                           return;
                       }
                       target->outline = Entry::Outline{
                           tree.green(),
                           std::make_shared<const std::vector<OutlineEntry>>(std::move(*walked))};
                       showOutline(*target, previous);
                   });
}

void DocumentSession::showOutline(const Entry& e, const EditorPane::Outline& differsFrom) {
    std::vector<std::shared_ptr<EditorPane>> showing;
    for (const auto& pane : panes_) {
        if (pane->path() == e.path) showing.push_back(pane);
    }
    const EditorPane::Outline outline = sharedOutlineOf(e);
    for (const auto& pane : showing) {
        pane->setOutline(outline, differsFrom);
        pane->setEditVersion(pane->editVersion() + 1);
    }
}

void DocumentSession::scheduleAutosave(const std::shared_ptr<Entry>& e) {
    e->autosave.cancel();
    if (saveMode_ == SaveMode::explicit_) return;
    if (!e->buffer->read([](const DocumentState& s) { return s.isDirty(); })) return;
    if (e->conflict) return;
    e->autosave =
        afterFor(e, autosaveDelay_, [this](const std::shared_ptr<Entry>& target) { autosave(target); });
}

Scheduler::Handle DocumentSession::afterFor(const std::shared_ptr<Entry>& e, Scheduler::Duration delay,
                                            std::function<void(const std::shared_ptr<Entry>&)> work) {
    const std::weak_ptr<Entry> weak = e;
    const std::weak_ptr<bool> alive = alive_;
    return scheduler_->after(delay, [weak, alive, work = std::move(work)] {
        const auto session = alive.lock();
        const auto target = weak.lock();
        if (!session || !*session || !target) return;
        work(target);
    });
}

// One write off the main thread. The worker holds the lock while it writes;
// the main thread takes the lock to take the result in, so it either finds
// the write done or does it itself before the worker begins.
struct DocumentSession::Entry::Write {
    std::mutex lock;
    Saver saver;
    Saver::Snapshot snapshot;
    fs::path file;
    Perf::Interval interval;
    bool done = false;                     // written, here or by the worker
    bool settled = false;                  // the result is taken in
    std::optional<Saver::Written> written; // nothing: the file changed on disk
    std::optional<Saver::Known> known;     // the file as the last write left it
    std::optional<std::string> failure;
    std::vector<DocumentSession::SaveDone> waiting; // who hears how it went
    std::optional<OrgTree> tree; // of the text written, for `onWritten`
    std::shared_ptr<const void> announced; // what `onWriting` gave back

    Write(Saver s, Saver::Snapshot snap, fs::path f)
        : saver(std::move(s)), snapshot(std::move(snap)), file(std::move(f)),
          interval(Perf::begin("session.save")) {}

    // Under the lock.
    void run() {
        if (done) return;
        try {
            written = saver.write(snapshot, file, known);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        done = true;
    }
};

template <typename Body> auto DocumentSession::saving(Entry& e, Body&& body) {
    const std::int64_t revision = e.buffer->read([](const DocumentState& s) { return s.revision(); });
    struct Restore {
        std::optional<std::pair<std::u16string, std::int64_t>>& slot;
        std::optional<std::pair<std::u16string, std::int64_t>> was;
        ~Restore() { slot = std::move(was); }
    } restore{quietUpdate_, std::exchange(quietUpdate_, std::pair{e.path, revision})};
    return e.buffer->update(std::forward<Body>(body));
}

void DocumentSession::autosave(const std::shared_ptr<Entry>& e) {
    if (e->writing || e->conflict) return; // a write in flight schedules the next save when it ends
    // A save of its own, not one starting over.
    e->rewrites = 0;
    startWrite(e, {});
}

namespace {

void answer(std::vector<DocumentSession::SaveDone>& waiting, bool ok) {
    for (auto& done : std::exchange(waiting, {}))
        if (done) done(ok);
}

} // namespace

void DocumentSession::startWrite(const std::shared_ptr<Entry>& e, std::vector<SaveDone> waiting) {
    if (e->conflict) {
        answer(waiting, false);
        return;
    }
    if (e->takingIn) {
        // A write now would find the file changed: it follows the merge of
        // the change in flight.
        if (!e->saveAgain) e->saveAgain.emplace();
        for (auto& done : waiting)
            e->saveAgain->push_back(std::move(done));
        return;
    }
    std::optional<Saver::Snapshot> snapshot;
    std::optional<OrgTree> tree;
    bool hasBOM = false;
    OrgSettings parsedWith;
    try {
        snapshot = e->buffer->read([&](const DocumentState& s) -> std::optional<Saver::Snapshot> {
            if (!s.isDirty()) return std::nullopt;
            tree = s.tree();
            hasBOM = s.hasBOM();
            parsedWith = s.defaults();
            return Saver::snapshot(s);
        });
    } catch (const std::exception&) {
        answer(waiting, save(*e)); // reports why it can't be written
        return;
    }
    if (!snapshot) {
        answer(waiting, true);
        return;
    }
    Saver saver(fileSystem_, recovery_);
    auto write = std::make_shared<Entry::Write>(std::move(saver), std::move(*snapshot), fsPath(e->path));
    write->waiting = std::move(waiting);
    write->known = e->written;
    if (onWriting && isOrgPath(e->path))
        write->announced = onWriting(WrittenVersion{e->path, *tree, nullptr, hasBOM, parsedWith});
    write->tree = std::move(tree);
    e->writing = write;
    const std::weak_ptr<Entry> weak = e;
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [write] {
            const std::lock_guard lock(write->lock);
            write->run();
        },
        [this, weak, alive, write] {
            const auto session = alive.lock();
            const auto target = weak.lock();
            if (!session || !*session || !target || target->writing != write) return;
            settleWrite(*target);
            afterWrite(target);
            // Last: a listener may begin work that reads the documents.
            Q_EMIT writeTakenIn();
        });
}

namespace {

// How many writes off the main thread in a row a save makes while another
// program keeps changing the file, as a save on the spot starts over.
constexpr int writeAttempts = 3;

} // namespace

void DocumentSession::settleWrite(Entry& e) {
    const std::shared_ptr<Entry::Write> write = std::move(e.writing);
    if (!write) return;
    {
        const std::lock_guard lock(write->lock);
        write->run();
        if (write->settled) return;
        write->settled = true;
    }
    // Done and taken: the worker touches the write no more.
    std::vector<SaveDone> waiting = std::move(write->waiting);
    e.written.reset();
    const std::u16string name = lastComponent(e.path);
    bool ok = false;
    const int rewrites = std::exchange(e.rewrites, 0);
    if (write->failure) {
        saveFailed(e, *write->failure);
    } else if (!write->written) {
        // The file changed on disk since it was read. The usual save merges
        // it or reports the conflict, on this thread: for a large text that
        // holds the window for seconds while another program keeps writing
        // the file. Such a text takes the change in as the watcher's news
        // would, and is written off the main thread again, a few times.
        const std::size_t units = e.buffer->read([](const DocumentState& s) { return s.size(); });
        if (units < backgroundSaveSize_) {
            ok = save(e);
        } else if (rewrites + 1 < writeAttempts) {
            e.rewrites = rewrites + 1;
            e.changedWhileWriting = true;
            if (!e.saveAgain) e.saveAgain.emplace();
            for (auto& done : waiting)
                e.saveAgain->push_back(std::move(done));
            write->interval.end([&] { return utf16ToUtf8(name); });
            return;
        } else {
            saveFailed(e, SaveError(SaveError::Kind::fileKeepsChanging).what());
        }
    } else {
        try {
            std::optional<Saver::Known> known = Saver::known(*write->written);
            const SaveOutcome outcome = saving(e, [&](DocumentState& state) {
                return write->saver.finish(state, write->snapshot, std::move(*write->written), write->file);
            });
            if (outcome.kind == SaveOutcome::Kind::saved) {
                e.written = std::move(known);
                noteWritten(e, write->tree);
            }
            saved(e, outcome);
            ok = !e.conflict;
        } catch (const std::exception& error) {
            saveFailed(e, describe(error));
        }
    }
    write->interval.end([&] { return utf16ToUtf8(name); });
    answer(waiting, ok);
}

void DocumentSession::afterWrite(const std::shared_ptr<Entry>& e) {
    if (std::exchange(e->changedWhileWriting, false)) fileChanged(e->path);
    if (e->writing) return; // the news started a save of its own
    if (e->saveAgain) {
        std::vector<SaveDone> waiting = std::move(*e->saveAgain);
        e->saveAgain.reset();
        startWrite(e, std::move(waiting));
        return;
    }
    scheduleAutosave(e);
}

void DocumentSession::printAsRead(const std::shared_ptr<Entry>& e, const FileStamp& stamp) {
    std::optional<Saver::AsRead> read =
        e->buffer->read([&](const DocumentState& s) { return Saver::asRead(s, stamp); });
    if (!read) return;
    auto known = std::make_shared<std::optional<Saver::Known>>();
    const std::weak_ptr<Entry> weak = e;
    const std::weak_ptr<bool> alive = alive_;
    executor_->run([read = std::move(*read), known]() mutable {
        *known = Saver::known(read);
        // The text is let go here: an edit meanwhile made its own chunks.
        read.text.reset();
    },
                   [weak, alive, known] {
                       const auto session = alive.lock();
                       const auto target = weak.lock();
                       if (!session || !*session || !target || !*known) return;
                       // A write since knows the file better; a version taken
                       // in since is another file.
                       if (target->writing || target->written) return;
                       const bool asRead = target->buffer->read(
                           [&](const DocumentState& s) { return s.savedForm() == (*known)->form; });
                       if (asRead) target->written = std::move(*known);
                   });
}

void DocumentSession::noteWritten(const Entry& e, const std::optional<OrgTree>& tree) {
    if (!onWritten) return;
    std::optional<WrittenVersion> version =
        e.buffer->read([&](const DocumentState& s) -> std::optional<WrittenVersion> {
            if (!s.isEditable()) return std::nullopt;
            // The document's own tree and model are the written text's while it
            // is not dirty; after edits made during the write only the tree
            // taken when it began is.
            // The model only when it is already up to date: bringing it up
            // here would copy a large file's model that a reader still holds.
            if (!s.isDirty())
                return WrittenVersion{e.path, s.tree(), s.currentModel(), s.hasBOM(), s.defaults()};
            if (!tree) return std::nullopt;
            return WrittenVersion{e.path, *tree, nullptr, s.hasBOM(), s.defaults()};
        });
    if (version) onWritten(std::move(*version));
}

void DocumentSession::noteRead(const Entry& e, const std::optional<WrittenVersion::Found>& found, bool withModel) {
    if (!onWritten || !found || !isOrgPath(e.path)) return;
    std::optional<WrittenVersion> version =
        e.buffer->read([&](const DocumentState& s) -> std::optional<WrittenVersion> {
            // Only a valid file's text is its bytes decoded; a buffer with
            // edits already stands for another text.
            if (!s.isEditable() || s.isDirty()) return std::nullopt;
            return WrittenVersion{e.path,     s.tree(),     withModel ? s.currentModel() : nullptr,
                                  s.hasBOM(), s.defaults(), found};
        });
    if (version) onWritten(std::move(*version));
}

void DocumentSession::saved(Entry& e, const SaveOutcome& outcome) {
    e.saveFailure.reset();
    // A file deleted on disk is there again once a save wrote it.
    if (outcome.kind != SaveOutcome::Kind::conflict) e.missing = false;
    const std::u16string name = lastComponent(e.path);
    const auto conflictKind = DocumentState::ExternalChange::Kind::conflict;
    bool textChanged = false;
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        break;
    case SaveOutcome::Kind::mergedAndSaved:
        textChanged = true;
        break;
    case SaveOutcome::Kind::conflict:
        e.conflict = name + u" changed on disk, and the changes conflict with yours.";
        e.replaced.reset();
        break;
    case SaveOutcome::Kind::overwroteExternalChange:
    case SaveOutcome::Kind::changedAfterWrite:
        textChanged = true;
        if (outcome.change && outcome.change->kind == conflictKind) {
            e.conflict = name + u" changed on disk while saving, and the changes conflict with yours.";
            // The file holds the buffer's text now: the other side is the
            // version the write replaced.
            if (outcome.replaced) {
                e.replaced = Entry::Replaced{SourceText(outcome.replaced->theirs).text,
                                             SourceText(outcome.replaced->base).text};
            } else {
                e.replaced.reset();
            }
        }
        break;
    }
    // A plain save changes no text: the outline stays as it is.
    if (textChanged) {
        refresh(e);
    } else {
        for (const auto& pane : panes_) {
            if (pane->path() == e.path) refresh(*pane, false);
        }
    }
    // The list of unsaved buffers (the window titles' "*") follows the
    // panes: a save that no editor hears of, one the agenda or the clock
    // made, would leave it behind until the next edit.
    refreshLists();
}

bool DocumentSession::save() {
    if (auto e = current()) return save(*e);
    return true;
}

bool DocumentSession::save(const std::u16string& path) {
    if (auto e = entry(path)) return save(*e);
    return true;
}

bool DocumentSession::saveAll() {
    bool all = true;
    // A copy: saving may not change the list, but a failure must not stop
    // the files after it.
    const auto entries = entries_;
    for (const auto& e : entries)
        all = save(*e) && all;
    return all;
}

void DocumentSession::saveInBackground(SaveDone done) {
    if (auto e = current()) {
        saveInBackground(e, {std::move(done)});
    } else if (done) {
        done(true);
    }
}

void DocumentSession::saveInBackground(const std::u16string& path, SaveDone done) {
    if (auto e = entry(path)) {
        saveInBackground(e, {std::move(done)});
    } else if (done) {
        done(true);
    }
}

void DocumentSession::saveAllInBackground(SaveDone done) {
    // Every file's save is started before any answers; the last answer
    // tells whether all of them went well.
    struct Tally {
        std::size_t left = 1;
        bool all = true;
        SaveDone done;
    };
    auto tally = std::make_shared<Tally>();
    tally->done = std::move(done);
    const auto count = [tally](bool ok) {
        tally->all = tally->all && ok;
        if (--tally->left == 0 && tally->done) tally->done(tally->all);
    };
    const auto entries = entries_;
    tally->left += entries.size();
    for (const auto& e : entries)
        saveInBackground(e, {count});
    count(true);
}

void DocumentSession::saveInBackground(const std::shared_ptr<Entry>& e, std::vector<SaveDone> done) {
    e->autosave.cancel();
    if (e->writing) {
        // One write of a file at a time: this one follows the write in flight.
        if (!e->saveAgain) e->saveAgain.emplace();
        for (auto& d : done)
            e->saveAgain->push_back(std::move(d));
        return;
    }
    const std::size_t units = e->buffer->read([](const DocumentState& s) { return s.size(); });
    if (units < backgroundSaveSize_) {
        answer(done, save(*e));
        return;
    }
    e->rewrites = 0;
    startWrite(e, std::move(done));
}

bool DocumentSession::save(Entry& e) {
    // A save still writing is waited for, so that two writes of one file
    // never cross; the saves asked for after it hear how this one goes. A
    // change on disk being merged is taken in first, as it would have been
    // on the spot.
    settleWrite(e);
    std::shared_ptr<Entry> self;
    for (const auto& candidate : entries_) {
        if (candidate.get() == &e) self = candidate;
    }
    if (self) settleTakeIn(self, true);
    std::vector<SaveDone> waiting;
    if (e.saveAgain) waiting = std::exchange(*e.saveAgain, {});
    e.saveAgain.reset();
    // This save looks at the file itself.
    e.changedWhileWriting = false;
    const bool ok = [&] {
        const Perf::Interval interval = Perf::begin("session.save");
        e.autosave.cancel();
        const std::u16string name = lastComponent(e.path);
        const auto isDirty = [](const DocumentState& s) { return s.isDirty(); };
        if (!e.buffer->read(isDirty)) return true;
        if (e.conflict) return false;
        e.written.reset();
        Saver saver(fileSystem_, recovery_);
        saver.maxAttempts = 3;
        const fs::path file = fsPath(e.path);
        try {
            const SaveOutcome outcome = saving(e, [&](DocumentState& state) { return saver.save(state, file); });
            if (outcome.kind == SaveOutcome::Kind::saved || outcome.kind == SaveOutcome::Kind::mergedAndSaved)
                noteWritten(e, std::nullopt);
            saved(e, outcome);
        } catch (const std::exception& error) {
            saveFailed(e, describe(error));
        }
        interval.end([&] { return utf16ToUtf8(name); });
        return !e.buffer->read(isDirty);
    }();
    answer(waiting, ok);
    return ok;
}

bool DocumentSession::keepUnsaved(Entry& e) {
    const auto [revision, dirty] = e.buffer->read([](const DocumentState& s) {
        return std::pair{s.revision(), s.isDirty()};
    });
    if (!dirty) return true;
    if (e.keptUnsaved == revision) return true;
    try {
        const Bytes text = e.buffer->read([](const DocumentState& s) { return s.encodedText(); });
        e.unsavedCopy = recovery_->keepLatest(text, fsPath(e.path), "unsaved", e.unsavedCopy);
        e.keptUnsaved = revision;
        return true;
    } catch (const std::exception&) {
        e.keptUnsaved.reset();
        return false;
    }
}

bool DocumentSession::keepUnsaved(const std::u16string& path) {
    const auto e = entry(path);
    return !e || keepUnsaved(*e);
}

void DocumentSession::saveFailed(Entry& e, const std::string& reason) {
    std::u16string message = u"Can't save " + lastComponent(e.path) + u": " + utf8ToUtf16(reason);
    e.saveFailure = message;
    if (e.buffer->read([](const DocumentState& s) { return s.isDirty(); })) {
        const bool kept = keepUnsaved(e);
        if (!message.empty() && message.back() != u'.') message += u'.';
        message += kept ? u" The unsaved text is kept in the recovery folder."
                        : u" The unsaved text could not be kept in the recovery folder either.";
    }
    setLastError(std::move(message));
    refresh(e);
}

bool DocumentSession::unsavedTextKept(const std::u16string& path) const {
    const auto e = entry(path);
    if (!e || !e->keptUnsaved) return false;
    return e->buffer->read(
        [&](const DocumentState& s) { return s.isDirty() && s.revision() == *e->keptUnsaved; });
}

} // namespace quivane
