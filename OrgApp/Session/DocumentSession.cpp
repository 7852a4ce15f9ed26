#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/SessionPaths.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include <QCoreApplication>

#include "OrgApp/Perf/Perf.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgDocument/Saving.h"
#include "OrgIndex/Discovery.h"
#include "OrgIndex/FileRecord.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

namespace fs = std::filesystem;

std::u16string rawValue(SaveMode mode) {
    return mode == SaveMode::automatic ? u"automatic" : u"explicit";
}

std::optional<SaveMode> saveModeFromRawValue(std::u16string_view raw) {
    if (raw == u"automatic") return SaveMode::automatic;
    if (raw == u"explicit") return SaveMode::explicit_;
    return std::nullopt;
}

namespace {

using SessionPaths::fsPath;
using SessionPaths::lastComponent;

// The path with symbolic links resolved as far as the file exists.
std::string resolved(const std::u16string& path) {
    std::error_code code;
    const fs::path real = fs::weakly_canonical(fsPath(path), code);
    return code ? fsPath(path).lexically_normal().string() : real.string();
}

// The item whose path is `path`; only when no spelling matches are links
// resolved, so that the common case costs no file-system call.
template <typename Item>
std::shared_ptr<Item> byPath(const std::vector<std::shared_ptr<Item>>& items, const std::u16string& path) {
    for (const auto& item : items) {
        if (item->path == path) return item;
    }
    if (items.empty()) return nullptr;
    const std::string real = resolved(path);
    for (const auto& item : items) {
        if (resolved(item->path) == real) return item;
    }
    return nullptr;
}

// Forgets what a pane showed of its last file.
void clearFileState(EditorPane& pane) {
    pane.setRevealRequest(std::nullopt);
    pane.setOutline(EditorPane::Outline());
    pane.setDirty(false);
    pane.setReadOnly(false);
    pane.setConflict(std::nullopt);
}

void moveToFront(std::vector<std::u16string>& list, const std::u16string& path) {
    std::erase(list, path);
    list.insert(list.begin(), path);
}

std::string describe(const std::exception& error) {
    return error.what();
}

std::optional<struct stat> look(const std::u16string& path) {
    struct stat info {};
    if (::stat(utf16ToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info;
}

// The file's size and time when a look before the read and one after it
// agree with each other and with the bytes read: the bytes are then that
// version of the file, and a reader that finds it so may take the buffer's
// parse for it.
std::optional<DocumentSession::WrittenVersion::Found> steady(const std::optional<struct stat>& before,
                                                             const std::optional<struct stat>& after,
                                                             const std::optional<Bytes>& bytes) {
    if (!before || !after || !bytes) return std::nullopt;
    if (before->st_size != after->st_size || before->st_mtim.tv_sec != after->st_mtim.tv_sec ||
        before->st_mtim.tv_nsec != after->st_mtim.tv_nsec || before->st_ino != after->st_ino ||
        static_cast<std::size_t>(after->st_size) != bytes->size())
        return std::nullopt;
    return DocumentSession::WrittenVersion::Found{static_cast<std::int64_t>(after->st_size),
                                                  modificationTime(*after)};
}

// The file's stamp, or nothing when the file system cannot tell: a look
// that fails costs the first write a read, never the open.
std::optional<FileStamp> stampOf(FileSystem& files, const std::u16string& path) {
    try {
        return files.stamp(fsPath(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

DocumentSession::DocumentSession(std::shared_ptr<FileSystem> fileSystem,
                                 std::shared_ptr<RecoveryStore> recovery,
                                 std::shared_ptr<Scheduler> scheduler)
    : fileSystem_(std::move(fileSystem)), recovery_(std::move(recovery)), scheduler_(std::move(scheduler)) {
    focused_ = std::make_shared<EditorPane>();
    panes_.push_back(focused_);
    // Quitting waits for the work on workers; a program running for a block
    // is told to stop first rather than waited for.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DocumentSession::cancelBabel);
}

DocumentSession::~DocumentSession() {
    *alive_ = false;
    // A program still running for a block is told to stop.
    cancelBabel();
}

bool DocumentSession::isOrgPath(std::u16string_view path) {
    return path.ends_with(u".org") || path.ends_with(u".org_archive");
}

void DocumentSession::setFocused(const std::shared_ptr<EditorPane>& pane) {
    if (!pane || pane == focused_) return;
    focused_ = pane;
    Q_EMIT focusedChanged();
}

void DocumentSession::setLastError(std::optional<std::u16string> error) {
    if (error == lastError_) return;
    lastError_ = std::move(error);
    Q_EMIT lastErrorChanged();
}

void DocumentSession::setSaveMode(SaveMode mode) {
    if (mode == saveMode_) return;
    saveMode_ = mode;
    Q_EMIT saveModeChanged();
}

// --- Lookups ---

std::shared_ptr<DocumentSession::Entry> DocumentSession::entry(const std::u16string& path) const {
    return byPath(entries_, path);
}

std::shared_ptr<DocumentSession::Entry> DocumentSession::current() const {
    if (!focused_->path()) return nullptr;
    return entry(*focused_->path());
}

std::optional<std::u16string> DocumentSession::path() const {
    return focused_->path();
}

std::optional<DocumentState> DocumentSession::document() const {
    if (auto e = current()) return e->buffer->document();
    return std::nullopt;
}

std::int64_t DocumentSession::caret() const {
    if (!focused_->path()) return 0;
    return caret(*focused_->path()).value_or(0);
}

bool DocumentSession::isOrg() const {
    return focused_->path() && isOrgPath(*focused_->path());
}

std::vector<std::pair<std::u16string, DocumentState>> DocumentSession::openDocuments() const {
    std::vector<std::pair<std::u16string, DocumentState>> out;
    for (const auto& e : entries_)
        out.emplace_back(e->path, e->buffer->document());
    return out;
}

void DocumentSession::readOpenDocuments(
    const std::function<void(const std::u16string&, const DocumentState&)>& body) const {
    for (const auto& e : entries_)
        e->buffer->read([&](const DocumentState& state) { body(e->path, state); });
}

bool DocumentSession::makingModels() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->modelAside; });
}

bool DocumentSession::isWriting(std::size_t units) const {
    for (const auto& e : entries_)
        if (e->writing &&
            e->buffer->read([units](const DocumentState& s) { return s.size() >= units; }))
            return true;
    return false;
}

std::map<std::u16string, std::u16string> DocumentSession::openTexts() const {
    std::map<std::u16string, std::u16string> out;
    for (const auto& e : entries_)
        out.emplace(e->path, e->buffer->read([](const DocumentState& s) { return s.text(); }));
    return out;
}

std::map<std::u16string, std::shared_ptr<const std::u16string>> DocumentSession::sharedTexts() const {
    std::map<std::u16string, std::shared_ptr<const std::u16string>> out;
    for (const auto& e : entries_)
        out.emplace(e->path, e->buffer->read([](const DocumentState& s) { return s.sharedText(); }));
    return out;
}

std::shared_ptr<const std::u16string> DocumentSession::sharedText(const std::u16string& path) const {
    if (auto e = entry(path)) return e->buffer->read([](const DocumentState& s) { return s.sharedText(); });
    return nullptr;
}

std::optional<DocumentState> DocumentSession::document(const std::u16string& path) const {
    if (auto e = entry(path)) return e->buffer->document();
    return std::nullopt;
}

std::optional<std::int64_t> DocumentSession::caret(const std::u16string& path) const {
    auto e = entry(path);
    if (!e) return std::nullopt;
    const std::vector<TextRange> selection = e->buffer->selection();
    if (selection.empty()) return std::nullopt;
    return selection.front().start;
}

std::optional<DocumentState> DocumentSession::copy(const std::u16string& path) const {
    if (auto e = entry(path)) return e->buffer->document();
    std::optional<Bytes> bytes;
    try {
        bytes = fileSystem_->readBounded(fsPath(path), Bounds::orgFile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    DocumentState state = loaded(std::move(*bytes), path);
    if (!state.isEditable()) return std::nullopt;
    keepClosedCopy(path, state);
    return state;
}

bool DocumentSession::isAttached(const DocumentBuffer* buffer, const std::u16string& path) const {
    auto e = entry(path);
    return e && e->buffer.get() == buffer;
}

// --- Loading and opening ---

namespace {

// A file's text, held to the bound on an Org file: a setup file that names
// a sparse file of gigabytes was read whole on the main thread as the
// document opened.
std::optional<std::u16string> textOf(FileSystem& files, const std::u16string& path) {
    std::optional<Bytes> bytes;
    try {
        bytes = files.readBounded(fsPath(path), Bounds::orgFile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    SourceText source(std::move(*bytes));
    if (!source.isValidUTF8) return std::nullopt;
    return std::move(source.text);
}

// The settings of a file's text, with its setup files read through `files`.
OrgSettings settingsFor(FileSystem& files, const OrgSettings& defaults, const std::u16string& text,
                        const std::u16string& path) {
    return SetupFile::resolvingSetupFiles(defaults, text, path,
                                          [&files](const std::u16string& p) { return textOf(files, p); });
}

// Keeps in the recovery store the versions that saves cut short (by a kill,
// a crash or a power cut) left beside the file, and removes those equal to
// it; gives how many were kept. Touches nothing of the session, so that a
// worker may run it, and never stops the file from opening.
std::size_t keepLeftovers(FileSystem& files, RecoveryStore& recovery, const std::u16string& path) {
    std::size_t kept = 0;
    try {
        files.sweepLeftovers(fsPath(path), [&](const Bytes& bytes, const char* label) {
            recovery.keep(bytes, fsPath(path), label);
            ++kept;
        });
    } catch (const std::exception&) {
    }
    return kept;
}

std::u16string leftoversNote(std::size_t kept, const std::u16string& path) {
    if (kept == 1)
        return u"A save that was cut short left another version of " + lastComponent(path) +
               u"; Recovery Versions shows it.";
    return u"Saves that were cut short left " + utf8ToUtf16(std::to_string(kept)) + u" other versions of " +
           lastComponent(path) + u"; Recovery Versions shows them.";
}

// Touches nothing of the session, so that a worker may run it.
DocumentState loadedWith(const std::shared_ptr<FileSystem>& files, const OrgSettings& defaults, Bytes bytes,
                         const std::u16string& path) {
    SourceText source(std::move(bytes));
    const OrgSettings settings = settingsFor(*files, defaults, source.text, path);
    return DocumentState(std::move(source), settings);
}

} // namespace

std::optional<std::u16string> DocumentSession::readText(const std::u16string& path) const {
    return textOf(*fileSystem_, path);
}

DocumentState DocumentSession::loaded(Bytes bytes, const std::u16string& path) const {
    std::optional<DocumentState> kept = closedCopy(path, bytes);
    if (kept && !kept->isDirty()) {
        // Setup files are read anew each time: one of them may have changed.
        const OrgSettings settings = settingsFor(*fileSystem_, defaults_, kept->text(), path);
        if (settings != kept->defaults()) kept->setDefaults(settings);
        return std::move(*kept);
    }
    SourceText source(std::move(bytes));
    const OrgSettings settings = settingsFor(*fileSystem_, defaults_, source.text, path);
    return DocumentState(std::move(source), settings);
}

void DocumentSession::keepClosedCopy(const std::u16string& path, DocumentState state) const {
    state.forgetHistory();
    {
        const std::lock_guard lock(closedCopyLock_);
        closedCopy_.emplace(ClosedCopy{path, std::move(state)});
    }
    const std::weak_ptr<bool> alive = alive_;
    closedCopyDrop_ = scheduler_->after(closedCopyLifetime, [this, alive] {
        const auto session = alive.lock();
        if (!session || !*session) return;
        const std::lock_guard lock(closedCopyLock_);
        closedCopy_.reset();
    });
}

std::optional<DocumentState> DocumentSession::closedCopy(const std::u16string& path, const Bytes& bytes) const {
    const std::lock_guard lock(closedCopyLock_);
    if (!closedCopy_ || closedCopy_->path != path || !closedCopy_->state.isSaved(bytes)) return std::nullopt;
    return closedCopy_->state;
}

void DocumentSession::open(const std::u16string& path) {
    open(path, focused_);
}

void DocumentSession::open(const std::u16string& path, const std::shared_ptr<EditorPane>& pane) {
    const Perf::Interval interval = Perf::begin("session.open");
    // The system reads such a path only up to the U+0000, so it would open
    // the file of a shorter path a second time under another name.
    if (path.find(u'\0') != std::u16string::npos) {
        setLastError(u"Can't open a path that holds a NUL character.");
        return;
    }
    if (auto existing = entry(path)) {
        leaveLoad(pane);
        show(existing, *pane);
        interval.end([&] { return utf16ToUtf8(lastComponent(path)); });
        return;
    }
    if (const auto pending = loading(path)) {
        const bool waits = std::any_of(pending->panes.begin(), pending->panes.end(),
                                       [&](const std::weak_ptr<EditorPane>& weak) { return weak.lock() == pane; });
        if (waits && pane->isOpening()) return;
        leaveLoad(pane);
        pending->panes.push_back(pane);
        pane->setOpening(true);
        present(pending->path, *pane);
        return;
    }
    leaveLoad(pane);
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(fsPath(path), sizeError);
    // A file the index lists as too large (a sparse file of gigabytes) is
    // refused before it is read: reading it would end the program.
    if (!sizeError && size > static_cast<std::uintmax_t>(Bounds::orgFile.bytes)) {
        setLastError(u"Can't open " + path + u": " + utf8ToUtf16(tooLargeFor(Bounds::orgFile)) + u".");
        return;
    }
    if (!sizeError && size >= backgroundOpenSize_) {
        startLoad(path, pane);
        return;
    }
    std::optional<Bytes> bytes;
    const std::optional<struct stat> before = look(path);
    try {
        bytes = fileSystem_->read(fsPath(path));
    } catch (const std::exception& error) {
        setLastError(u"Can't open " + path + u": " + utf8ToUtf16(describe(error)));
        return;
    }
    if (!bytes) {
        setLastError(lastComponent(path) + u" no longer exists.");
        return;
    }
    const std::optional<WrittenVersion::Found> found = steady(before, look(path), bytes);
    const std::size_t leftovers = keepLeftovers(*fileSystem_, *recovery_, path);
    auto created = std::make_shared<Entry>();
    created->path = path;
    auto buffer = std::make_shared<StateBuffer>(loaded(std::move(*bytes), path));
    buffer->setOptions(options_);
    created->buffer = std::move(buffer);

    auto at = entries_.end();
    if (pane->path()) {
        if (auto shown = entry(*pane->path())) {
            at = std::find(entries_.begin(), entries_.end(), shown);
            if (at != entries_.end()) ++at;
        }
    }
    entries_.insert(at, created);
    checkWritable(created, true);
    show(created, *pane);
    // Without the model, which nothing has made yet: the index makes its own
    // on a worker rather than this one on the main thread before the first
    // screen.
    noteRead(*created, found, false);
    if (leftovers > 0) setLastError(leftoversNote(leftovers, path));
    interval.end([&] { return utf16ToUtf8(lastComponent(path)); });
}

// --- Opening off the main thread ---

// What the worker hands back: the state, or why there is none.
struct DocumentSession::Loaded {
    std::optional<DocumentState> state;
    std::optional<Entry::Outline> outline;
    std::optional<std::string> failure; // nothing with no state: the file is gone
    std::optional<WrittenVersion::Found> found;
    // The file's stamp while it held the bytes read (the same before and
    // after the read), so that the first write needs not read it again.
    std::optional<FileStamp> stamp;
    std::size_t leftovers = 0; // versions beside the file kept in the recovery store
    std::function<void(WrittenVersion)> loading; // what `onLoading` gave back
};

std::shared_ptr<DocumentSession::Load> DocumentSession::loading(const std::u16string& path) const {
    return byPath(loads_, path);
}

void DocumentSession::startLoad(const std::u16string& path, const std::shared_ptr<EditorPane>& pane) {
    auto load = std::make_shared<Load>();
    load->path = path;
    load->panes.push_back(pane);
    load->after = pane->path();
    loads_.push_back(load);
    pane->setOpening(true);
    present(path, *pane);

    auto result = std::make_shared<Loaded>();
    if (onLoading && isOrgPath(path)) result->loading = onLoading(path);
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [result, files = fileSystem_, recovery = recovery_, defaults = defaults_, path] {
            const Perf::Interval interval = Perf::begin("session.load");
            try {
                const std::optional<struct stat> before = look(path);
                const std::optional<FileStamp> stamped = stampOf(*files, path);
                std::optional<Bytes> bytes = files->read(fsPath(path));
                result->found = steady(before, look(path), bytes);
                if (bytes && stamped && stampOf(*files, path) == stamped) result->stamp = stamped;
                if (bytes) {
                    result->leftovers = keepLeftovers(*files, *recovery, path);
                    result->state = loadedWith(files, defaults, std::move(*bytes), path);
                    // What the main thread would otherwise walk the whole
                    // tree for as soon as the file shows. The model is not
                    // made here but once the file shows (modelAside): it
                    // took as long as the rest of the load.
                    if (isOrgPath(path)) {
                        const OrgTree& tree = result->state->tree();
                        std::vector<OutlineEntry> entries = Presentation::outline(tree);
                        entries.shrink_to_fit();
                        result->outline = Entry::Outline{
                            tree.green(), std::make_shared<const std::vector<OutlineEntry>>(std::move(entries))};
                        if (result->loading && result->found && result->state->isEditable())
                            result->loading(WrittenVersion{path, tree, nullptr, result->state->hasBOM(),
                                                           result->state->defaults(), result->found});
                    }
                }
            } catch (const std::exception& error) {
                result->failure = describe(error);
            }
            interval.end([&] { return utf16ToUtf8(lastComponent(path)); });
        },
        [this, alive, load, result] {
            const auto session = alive.lock();
            if (!session || !*session) return;
            finishLoad(load, std::move(*result));
        });
}

void DocumentSession::finishLoad(const std::shared_ptr<Load>& load, Loaded result) {
    const auto found = std::find(loads_.begin(), loads_.end(), load);
    if (found == loads_.end()) return; // closed, killed or replaced meanwhile
    loads_.erase(found);
    const Perf::Interval interval = Perf::begin("session.open");
    const std::u16string& path = load->path;
    std::vector<std::shared_ptr<EditorPane>> waiting;
    for (const auto& weak : load->panes) {
        const auto pane = weak.lock();
        if (pane && pane->path() == path && pane->isOpening()) waiting.push_back(pane);
    }
    if (!result.state) {
        for (const auto& pane : waiting)
            pane->setOpening(false);
        setLastError(result.failure ? u"Can't open " + path + u": " + utf8ToUtf16(*result.failure)
                                    : lastComponent(path) + u" no longer exists.");
        std::erase(history_, path);
        for (const auto& pane : waiting)
            moveOn(*pane, path);
        refreshLists();
        loadsSettled();
        return;
    }
    auto e = entry(path);
    const bool created = !e;
    if (!e) {
        e = std::make_shared<Entry>();
        e->path = path;
        auto buffer = std::make_shared<StateBuffer>(std::move(*result.state));
        buffer->setOptions(options_);
        e->buffer = std::move(buffer);
        e->outline = std::move(result.outline);
        auto at = entries_.end();
        if (load->after) {
            if (auto before = entry(*load->after)) {
                at = std::find(entries_.begin(), entries_.end(), before);
                if (at != entries_.end()) ++at;
            }
        }
        entries_.insert(at, e);
        checkWritable(e, true);
    }
    result.state.reset();
    for (const auto& pane : waiting) {
        pane->setOpening(false);
        show(e, *pane, true);
        // A reveal asked for while the file was read now meets its text.
        if (const auto request = pane->revealRequest())
            pane->setRevealRequest(
                EditorPane::RevealRequest{clampedOffset(request->offset, *pane), request->id});
    }
    refreshLists();
    if (created) noteRead(*e, result.found, true);
    if (created && isOrgPath(path)) modelAside(e);
    if (created && result.stamp) printAsRead(e, *result.stamp);
    if (result.leftovers > 0) setLastError(leftoversNote(result.leftovers, path));
    for (const auto& next : load->then)
        next();
    loadsSettled();
    interval.end([&] { return utf16ToUtf8(lastComponent(path)); });
}

void DocumentSession::modelAside(const std::shared_ptr<Entry>& e) {
    const OrgTree tree = e->buffer->read([](const DocumentState& s) { return s.tree(); });
    modelAside(e, DocumentState::LaggingModel{nullptr, tree, tree});
}

bool DocumentSession::updateModelAside(const std::u16string& path) {
    const std::shared_ptr<Entry> e = entry(path);
    if (!e || !e->buffer) return false;
    if (e->modelAside) return true;
    std::optional<DocumentState::LaggingModel> lag = e->buffer->read([this](const DocumentState& s) {
        return s.size() >= backgroundModelSize_ ? s.takeLaggingModel() : std::nullopt;
    });
    if (!lag) return false;
    modelAside(e, std::move(*lag));
    return true;
}

void DocumentSession::modelAside(const std::shared_ptr<Entry>& e, DocumentState::LaggingModel lag) {
    const OrgTree tree = lag.tree;
    auto made = std::make_shared<std::shared_ptr<DocumentModel>>();
    auto taken = std::make_shared<DocumentState::LaggingModel>(std::move(lag));
    const std::weak_ptr<bool> alive = alive_;
    const std::weak_ptr<Entry> weak = e;
    e->modelAside = true;
    executor_->run(
        [made, taken] {
            // The model taken out is this work's alone: it is brought up to
            // date in place, by the sections that changed.
            *made = taken->model ? std::make_shared<DocumentModel>(DocumentModel::updated(
                                       std::move(*taken->model), taken->of, taken->tree))
                                 : std::make_shared<DocumentModel>(taken->tree);
            taken->model.reset();
        },
        [alive, weak, made, tree] {
            const auto session = alive.lock();
            const auto entry = weak.lock();
            // A reader that asked meanwhile made its own; an edit
            // since is read from this one, by its sections.
            if (!session || !*session || !entry) return;
            entry->modelAside = false;
            entry->buffer->read([&](const DocumentState& s) { return s.adoptModel(std::move(*made), tree); });
        });
}

void DocumentSession::whenLoaded(std::function<void()> done) {
    if (!done) return;
    if (loads_.empty()) {
        done();
        return;
    }
    loadWaiters_.push_back(std::move(done));
}

void DocumentSession::loadsSettled() {
    if (!loads_.empty() || loadWaiters_.empty()) return;
    std::vector<std::function<void()>> waiters = std::exchange(loadWaiters_, {});
    for (auto& done : waiters)
        done();
}

void DocumentSession::leaveLoad(const std::shared_ptr<EditorPane>& pane) {
    if (!pane->isOpening()) return;
    pane->setOpening(false);
    for (const auto& load : loads_) {
        std::erase_if(load->panes, [&](const std::weak_ptr<EditorPane>& weak) {
            const auto other = weak.lock();
            return !other || other == pane;
        });
    }
    std::erase_if(loads_, [](const std::shared_ptr<Load>& load) { return load->panes.empty(); });
    loadsSettled();
    if (!pane->path()) return;
    const std::u16string path = *pane->path();
    if (!loading(path)) std::erase(history_, path);
    moveOn(*pane, path);
    refreshLists();
}

void DocumentSession::present(const std::u16string& path, EditorPane& pane) {
    pane.setPath(path);
    std::vector<std::u16string> shown = pane.shown();
    if (std::find(shown.begin(), shown.end(), path) == shown.end()) shown.push_back(path);
    pane.setShown(std::move(shown));
    std::vector<std::u16string> paneHistory = pane.history();
    moveToFront(paneHistory, path);
    pane.setHistory(std::move(paneHistory));
    moveToFront(history_, path);
    if (pane.isOpening()) clearFileState(pane);
}

void DocumentSession::show(const std::shared_ptr<Entry>& e, EditorPane& pane, bool keepReveal) {
    present(e->path, pane);
    if (!keepReveal) pane.setRevealRequest(std::nullopt);
    refresh(pane, true);
}

// --- Refreshing panes ---

EditorPane::Outline DocumentSession::sharedOutlineOf(const Entry& e) const {
    if (!isOrgPath(e.path)) return nullptr;
    e.buffer->read([&](const DocumentState& s) {
        const GreenNodePtr& tree = s.tree().green();
        if (!e.outline || !e.outline->tree.sameNode(tree))
            e.outline = Entry::Outline{
                tree, std::make_shared<const std::vector<OutlineEntry>>(Presentation::outline(s.tree()))};
    });
    return e.outline->entries;
}

void DocumentSession::refresh(EditorPane& pane, bool outline) {
    // Timed only when the pane is handed its outline: the refresh of every
    // edit sets a few marks in microseconds, and its line in the signpost
    // file, written and flushed inside the key, cost the key more than the
    // refresh itself.
    std::optional<Perf::Interval> interval;
    if (outline) interval = Perf::begin("session.refresh");
    refreshLists();
    if (!pane.path()) return;
    auto e = entry(*pane.path());
    if (!e) return;
    const auto [dirty, editable] =
        e->buffer->read([](const DocumentState& s) { return std::make_pair(s.isDirty(), s.isEditable()); });
    pane.setDirty(dirty);
    pane.setReadOnly(!editable || e->locked);
    pane.setMissing(e->missing);
    pane.setConflict(e->conflict);
    if (outline) {
        // Shared, never copied: the editor taking the plain buffer's place
        // over the same tree leaves a huge file's outline as it was.
        pane.setOutline(sharedOutlineOf(*e));
        pane.setEditVersion(pane.editVersion() + 1);
    }
    if (interval) interval->end();
}

void DocumentSession::refresh(const Entry& e) {
    for (const auto& pane : panes_) {
        if (pane->path() == e.path) refresh(*pane, true);
    }
}

void DocumentSession::refreshLists() {
    std::vector<std::u16string> paths;
    std::set<std::u16string> dirty;
    for (const auto& e : entries_) {
        paths.push_back(e->path);
        if (e->buffer->read([](const DocumentState& s) { return s.isDirty(); })) dirty.insert(e->path);
    }
    if (paths != openPaths_) {
        openPaths_ = std::move(paths);
        Q_EMIT openPathsChanged();
    }
    if (dirty != dirtyPaths_) {
        dirtyPaths_ = std::move(dirty);
        Q_EMIT dirtyPathsChanged();
    }
}

// --- Panes ---

std::shared_ptr<EditorPane> DocumentSession::makePane() {
    auto pane = std::make_shared<EditorPane>();
    panes_.push_back(pane);
    Q_EMIT panesChanged();
    return pane;
}

void DocumentSession::closePane(const std::shared_ptr<EditorPane>& pane) {
    if (panes_.size() < 2) return;
    const auto it = std::find(panes_.begin(), panes_.end(), pane);
    if (it == panes_.end()) return;
    leaveLoad(pane);
    panes_.erase(it);
    Q_EMIT panesChanged();
    if (pane == focused_) setFocused(panes_.front());
}

// --- Editor hand-off ---

void DocumentSession::attach(std::shared_ptr<DocumentBuffer> buffer, const std::u16string& path) {
    auto e = entry(path);
    if (!e || !buffer) return;
    e->buffer = std::move(buffer);
    refresh(*e);
}

void DocumentSession::attach(std::shared_ptr<DocumentBuffer> buffer) {
    if (focused_->path()) attach(std::move(buffer), *focused_->path());
}

void DocumentSession::refreshSetup() {
    auto e = current();
    if (!e) return;
    const std::u16string path = e->path;
    e->buffer->update([&](DocumentState& state) {
        const OrgSettings settings = settingsFor(*fileSystem_, defaults_, state.text(), path);
        if (settings == state.defaults()) return;
        // Re-parses the text with the new settings as a new revision.
        state.setDefaults(settings);
    });
    for (const auto& pane : panes_) {
        if (pane->path() == path) {
            refresh(*pane, true);
            pane->setEditVersion(pane->editVersion() + 1);
        }
    }
}

// --- Buffers ---

std::u16string DocumentSession::bufferName(const std::u16string& path) const {
    const std::u16string name = lastComponent(path);
    const auto folders = [](std::u16string_view p) {
        std::vector<std::u16string> out;
        const std::size_t slash = p.rfind(u'/');
        if (slash == std::u16string_view::npos) return out;
        std::u16string_view rest = p.substr(0, slash);
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t end = rest.find(u'/', start);
            if (end == std::u16string_view::npos) end = rest.size();
            if (end > start) out.emplace_back(rest.substr(start, end - start));
            start = end + 1;
        }
        std::reverse(out.begin(), out.end()); // the nearest folder first
        return out;
    };
    std::vector<std::vector<std::u16string>> rivals;
    for (const std::u16string& other : openPaths_) {
        if (other != path && lastComponent(other) == name) rivals.push_back(folders(other));
    }
    if (rivals.empty()) return name;
    const std::vector<std::u16string> own = folders(path);
    const std::size_t n = own.size();
    std::size_t depth = 1;
    if (n >= 2) {
        depth = n;
        for (std::size_t d = 1; d < n; ++d) {
            const bool collides = std::any_of(rivals.begin(), rivals.end(), [&](const auto& rival) {
                return rival.size() >= d && std::equal(own.begin(), own.begin() + d, rival.begin());
            });
            if (!collides) {
                depth = d;
                break;
            }
        }
    }
    std::u16string inner;
    for (std::size_t i = std::min(depth, n); i-- > 0;) {
        inner += own[i];
        if (i > 0) inner += u"/";
    }
    return name + u"<" + inner + u">";
}

std::vector<std::u16string> DocumentSession::recentPaths() const {
    std::vector<std::u16string> out;
    for (const std::u16string& p : history_) {
        if (entry(p)) out.push_back(p);
    }
    return out;
}

void DocumentSession::cycle(std::int64_t step) {
    auto e = current();
    if (!e) return;
    const auto it = std::find(entries_.begin(), entries_.end(), e);
    if (it == entries_.end() || entries_.size() < 2) return;
    const auto count = static_cast<std::int64_t>(entries_.size());
    const std::int64_t i = it - entries_.begin();
    const std::int64_t target = ((i + step % count) % count + count) % count;
    show(entries_[static_cast<std::size_t>(target)], *focused_);
}

void DocumentSession::showPrevious() {
    const std::vector<std::u16string> recent = recentPaths();
    if (recent.size() < 2) return;
    open(recent[1], focused_);
}

void DocumentSession::kill(const std::u16string& path) {
    // A file still being read is dropped with its load.
    const auto load = loading(path);
    if (load) {
        std::erase(loads_, load);
        loadsSettled();
    }
    auto e = entry(path);
    if (!e && !load) return;
    if (e) {
        // Unsaved text is not written (callers that must save it ask first),
        // but it is kept in the recovery store before the buffer goes.
        e->autosave.cancel();
        if (!keepUnsaved(*e)) {
            setLastError(u"The unsaved text of " + lastComponent(e->path) +
                         u" could not be kept in the recovery folder.");
        }
        std::erase(entries_, e);
    }
    std::erase(history_, path);
    outlineUpdates_.erase(path);
    for (const auto& pane : panes_) {
        if (pane->path() == path) pane->setOpening(false);
        moveOn(*pane, path);
    }
    refreshLists();
}

void DocumentSession::moveOn(EditorPane& pane, const std::u16string& path) {
    std::vector<std::u16string> shown = pane.shown();
    std::erase(shown, path);
    pane.setShown(std::move(shown));
    std::vector<std::u16string> paneHistory = pane.history();
    std::erase(paneHistory, path);
    pane.setHistory(paneHistory);
    if (pane.path() != path) return;
    std::shared_ptr<Entry> next;
    if (!paneHistory.empty()) next = entry(paneHistory.front());
    if (!next) {
        const std::vector<std::u16string> recent = recentPaths();
        if (!recent.empty()) next = entry(recent.front());
    }
    if (!next && !entries_.empty()) next = entries_.back();
    if (next) {
        show(next, pane);
    } else {
        pane.setPath(std::nullopt);
        clearFileState(pane);
    }
}

void DocumentSession::settleWrites() {
    // Taking a write in tells the window, which may close a buffer: the
    // entries are held by this copy of the list meanwhile.
    const auto entries = entries_;
    for (const auto& e : entries) {
        if (!e->writing) continue;
        settleWrite(*e);
        if (e->saveAgain) save(*e);
    }
}

void DocumentSession::holdAutosave(const std::u16string& path) {
    if (const auto e = entry(path)) {
        e->autosave.cancel();
        settleWrite(*e);
        // A save the user asked for is written before the file moves.
        if (e->saveAgain) save(*e);
    }
}

void DocumentSession::resumeAutosave(const std::u16string& path) {
    if (const auto e = entry(path)) {
        scheduleAutosave(e);
    }
}

// --- Revealing ---

void DocumentSession::reveal(std::int64_t offset) {
    reveal(offset, *focused_);
}

void DocumentSession::reveal(std::int64_t offset, EditorPane& pane) {
    ++requestID_;
    pane.setRevealRequest(EditorPane::RevealRequest{clampedOffset(offset, pane), requestID_});
}

std::int64_t DocumentSession::clampedOffset(std::int64_t offset, const EditorPane& pane) const {
    const auto e = pane.path() ? entry(*pane.path()) : nullptr;
    if (!e) return std::max<std::int64_t>(offset, 0);
    return e->buffer->read([offset](const DocumentState& state) {
        const ChunkedText& text = state.content();
        const std::int64_t clamped = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size()));
        const auto at = static_cast<std::size_t>(clamped);
        const bool inPair = at > 0 && at < text.size() && text.at(at) >= 0xDC00 && text.at(at) <= 0xDFFF &&
                            text.at(at - 1) >= 0xD800 && text.at(at - 1) <= 0xDBFF;
        return inPair ? clamped - 1 : clamped;
    });
}

void DocumentSession::show(const HeadingLocation& location) {
    const std::u16string path = utf8ToUtf16(location.path);
    if (focused_->path() != path) open(path, focused_);
    const auto e = entry(path);
    if (!e) {
        if (const auto pending = loading(path);
            pending && focused_->isOpening() && focused_->path() == path) {
            pending->then.push_back([this, location] {
                if (focused_->path() == utf8ToUtf16(location.path)) show(location);
            });
        }
        return;
    }
    const DocumentState state = e->buffer->document();
    if (!focused_->isDirty() && FileRecord::contentHash(state.mergeBase()) == location.contentHash) {
        reveal(location.start);
        return;
    }
    if (location.ordinal == HeadingLocation::fileOrdinal) {
        reveal(0);
        return;
    }
    // The headings as the text stands now; the pane's own outline may still
    // wait for its debounce after the last keystroke.
    const EditorPane::Outline held = sharedOutlineOf(*e);
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>& outline = held ? *held : none;
    if (location.ordinal >= 0 && static_cast<std::size_t>(location.ordinal) < outline.size() &&
        outline[static_cast<std::size_t>(location.ordinal)].title == location.title) {
        reveal(outline[static_cast<std::size_t>(location.ordinal)].start);
        return;
    }
    for (const OutlineEntry& heading : outline) {
        if (heading.title == location.title) {
            reveal(heading.start);
            return;
        }
    }
}

void DocumentSession::close() {
    // Closing a pane that is still opening a file stops only that.
    if (focused_->isOpening()) {
        leaveLoad(focused_);
        return;
    }
    if (focused_->path()) kill(*focused_->path());
}

} // namespace quivane
