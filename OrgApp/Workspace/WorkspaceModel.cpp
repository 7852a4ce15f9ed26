#include "OrgApp/Workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Sandbox.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgIndex/Reconciler.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

std::vector<WorkspaceRoot> decodeRoots(const std::optional<Bytes>& bytes) {
    if (!bytes) return {};
    const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return {};
    std::vector<WorkspaceRoot> roots;
    try {
        for (const auto& item : json)
            roots.push_back(WorkspaceRoot::fromJSON(item));
    } catch (const std::exception&) {
        return {};
    }
    return roots;
}

// The list of folders; nothing when it can't be read or is past its bound,
// which then reads as damaged: no folders.
std::optional<Bytes> readQuietly(FileSystem& fileSystem, const fs::path& file) {
    try {
        return fileSystem.readBounded(file, Bounds::rootsFile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double secondsNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// One refresh pass: the reconciler as it was when the pass began, the roots
// still to reconcile and the placeholders met so far.
struct Pass {
    Reconciler reconciler;
    std::vector<std::string> roots;
    std::size_t next = 0;
    std::set<std::string> placeholders;
    Perf::Interval interval;
    std::optional<std::u16string> indexProblem;
};

fs::path WorkspaceModel::defaultDirectory() {
    return dataDirectory();
}

WorkspaceModel::WorkspaceModel(const std::optional<fs::path>& directory, IndexSettings settings,
                               std::shared_ptr<BackgroundExecutor> executor)
    : written_(std::make_shared<WrittenVersions>()), executor_(std::move(executor)),
      settings_(std::move(settings)) {
    scanRules_.hiddenFiles = true;
    scanRules_.ignoredFolders = ScanRules::defaultIgnoredFolders();
    bool stored = false;
    if (directory) {
        try {
            // The index holds the notes' headings, properties and text, and
            // the folder what else is kept of them: this user's alone, also
            // when an earlier version left them open to others.
            if (const int error = PrivateFiles::makeFolder(directory->string()))
                throw quivane::FileError(std::error_code(error, std::generic_category()), *directory,
                                         "create the folder");
            PrivateFiles::tightenTree(directory->string());
            // The whole database is checked on a worker: with a large index the
            // check takes seconds, and the window and its file list come first.
            index_ = std::make_shared<IndexStore>((*directory / "index.sqlite").string(),
                                                  IndexStore::Check::later);
            stored = true;
        } catch (const std::exception& failure) {
            // Without an index nothing could be opened at all. Files still open
            // and save; search, the agenda and the file list use an index in
            // memory, and the sidebar says so for as long as the program runs.
            startProblem_ = u"The index in " + directory->u16string() +
                            u" can't be used, so one in memory serves until the next start. " +
                            utf8ToUtf16(failure.what());
            indexProblem_ = startProblem_;
        }
    }
    if (stored) {
        rootsFile_ = *directory / "roots.json";
    } else {
        index_ = std::make_shared<IndexStore>();
        rootsFile_ = fs::temp_directory_path() / ("quivane-roots-" + newUUID() + ".json");
    }
    // Without a stored index the folders of the sidebar are still those of
    // the data folder, as far as it can be read.
    roots_ = decodeRoots(readQuietly(*fileSystem_, directory ? *directory / "roots.json" : rootsFile_));
    resolveRoots();
    reloadFiles();
    installTableHooks();
    if (stored) checkIndex();
}

void WorkspaceModel::checkIndex() {
    const std::weak_ptr<bool> alive = alive_;
    executor_->run([index = index_] { index->check(); },
                   [this, alive] {
                       const auto model = alive.lock();
                       if (!model || !*model) return;
                       // A pass that ended meanwhile may have taken the notice and refreshed.
                       const std::optional<std::string> notice = index_->takeSetAsideNotice();
                       if (!notice) return;
                       setLastError(utf8ToUtf16(*notice));
                       try {
                           reloadFiles();
                       } catch (const std::exception&) {
                       }
                       refresh();
                   });
}

void WorkspaceModel::setLastError(std::optional<std::u16string> error) {
    if (error == lastError_) return;
    lastError_ = std::move(error);
    Q_EMIT lastErrorChanged();
}

void WorkspaceModel::setIndexProblem(std::optional<std::u16string> problem) {
    if (!problem) problem = startProblem_;
    if (problem == indexProblem_) return;
    indexProblem_ = std::move(problem);
    Q_EMIT indexProblemChanged();
}

void WorkspaceModel::setSettings(IndexSettings settings) {
    const bool newVersion = settings.version != settings_.version;
    settings_ = std::move(settings);
    if (newVersion) refresh();
}

void WorkspaceModel::setScanRules(ScanRules rules) {
    if (rules == scanRules_) return;
    scanRules_ = std::move(rules);
    refresh();
}

std::vector<std::string> WorkspaceModel::rootPaths() const {
    std::vector<std::string> out;
    for (const auto& [path, folder] : resolvedRoots_)
        out.push_back(path);
    return out; // a std::map keeps its keys in ascending byte order
}

std::optional<std::string> WorkspaceModel::url(const std::string& root) const {
    const auto it = resolvedRoots_.find(root);
    if (it == resolvedRoots_.end()) return std::nullopt;
    return it->second;
}

// --- Roots ---

void WorkspaceModel::writeRoots() {
    nlohmann::json json = nlohmann::json::array();
    for (const WorkspaceRoot& root : roots_)
        json.push_back(root.toJSON());
    const std::string text = json.dump();
    // The replacement keeps the file's mode: a new file starts private.
    PrivateFiles::makeFile(rootsFile_.string());
    fileSystem_->replace(rootsFile_, Bytes(text.begin(), text.end()));
}

void WorkspaceModel::resolveRoots() {
    resolvedRoots_.clear();
    unresolvedRoots_.clear();
    std::vector<WorkspaceRoot> working = roots_;
    const bool sandboxed = Sandbox::isActive();
    for (WorkspaceRoot& root : working) {
        WorkspaceRoot::Resolved resolved;
        try {
            resolved = root.resolve(sandboxed);
        } catch (const std::exception&) {
            setLastError(u"Can't find the folder " + utf8ToUtf16(root.path) + u".");
            unresolvedRoots_.push_back(root);
            continue;
        }
        if (resolved.isStale) {
            try {
                root = WorkspaceRoot::make(resolved.path, sandboxed);
            } catch (const std::exception&) {
                // The old bookmark stays; its folder is used where it now is.
            }
        }
        resolvedRoots_[resolved.path] = resolved.path;
    }
    if (working != roots_) {
        roots_ = std::move(working);
        Q_EMIT rootsChanged();
        try {
            writeRoots();
        } catch (const std::exception&) {
            // The next change of the roots writes the file again.
        }
    }
}

void WorkspaceModel::reloadFiles(std::optional<std::vector<std::pair<std::string, FileKind>>> listed) {
    dropStoredLinks();
    std::vector<std::pair<std::string, FileKind>> found;
    if (listed) {
        found = std::move(*listed);
    } else {
        try {
            found = index_->files();
        } catch (const std::exception&) {
            if (unindexed_.empty()) throw;
        }
    }
    if (!unindexed_.empty()) {
        std::set<std::string> stored;
        for (const auto& file : found)
            stored.insert(file.first);
        for (const auto& [root, files] : unindexed_) {
            for (const DiscoveredFile& file : files) {
                if (!stored.contains(file.path)) found.emplace_back(file.path, file.kind);
            }
        }
        std::sort(found.begin(), found.end());
    }
    std::vector<FileEntry> out;
    for (const auto& [path, kind] : found) {
        // With nested roots a file belongs to the innermost one.
        const std::string* owner = nullptr;
        for (const auto& [root, folder] : resolvedRoots_) {
            if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/' &&
                (!owner || root.size() > owner->size())) {
                owner = &root;
            }
        }
        if (owner) out.push_back(FileEntry{path, *owner, kind});
    }
    setFiles(std::move(out));
}

void WorkspaceModel::setFiles(std::vector<FileEntry> files) {
    if (files == files_) return;
    files_ = std::move(files);
    Q_EMIT filesChanged();
}

void WorkspaceModel::setDownloading(std::set<std::string> paths) {
    for (const FileEntry& f : files_)
        paths.erase(f.path);
    if (paths == downloading_) return;
    downloading_ = std::move(paths);
    Q_EMIT downloadingChanged();
}

void WorkspaceModel::setIndexing(bool indexing) {
    if (indexing == isIndexing_) return;
    isIndexing_ = indexing;
    Q_EMIT isIndexingChanged();
}

void WorkspaceModel::addRoot(const std::string& folder, std::function<void()> done) {
    if (!join(folder)) {
        if (done) done();
        return;
    }
    refresh(std::move(done));
}

void WorkspaceModel::addRootWithoutPass(const std::string& folder) {
    join(folder);
}

bool WorkspaceModel::join(const std::string& folder) {
    WorkspaceRoot root = WorkspaceRoot::make(folder, Sandbox::isActive());
    const bool known =
        std::any_of(roots_.begin(), roots_.end(), [&](const auto& r) { return r.path == root.path; }) ||
        resolvedRoots_.contains(root.path);
    if (known) return false;
    roots_.push_back(std::move(root));
    Q_EMIT rootsChanged();
    writeRoots();
    resolveRoots();
    if (watching_) startWatching();
    return true;
}

void WorkspaceModel::removeRoot(const std::string& path) {
    std::set<std::string> savedPaths;
    for (const WorkspaceRoot& root : roots_) {
        bool matches = root.path == path;
        if (!matches) {
            try {
                matches = root.resolve(Sandbox::isActive()).path == path;
            } catch (const std::exception&) {
            }
        }
        if (matches) savedPaths.insert(root.path);
    }
    std::erase_if(roots_, [&](const WorkspaceRoot& r) { return savedPaths.contains(r.path); });
    Q_EMIT rootsChanged();
    writeRoots();
    resolveRoots();
    if (watching_) startWatching();
    IndexChange change;
    for (const FileEntry& f : files_) {
        if (f.root == path) change.removals.push_back(f.path);
    }
    if (!change.isEmpty()) index_->apply(change);
    reloadFiles();
}

std::vector<std::string> WorkspaceModel::savedRootPaths(const fs::path& directory) {
    CoordinatedFileSystem files(false);
    std::vector<std::string> out;
    for (const WorkspaceRoot& root : decodeRoots(readQuietly(files, directory / "roots.json"))) {
        try {
            out.push_back(root.resolve(Sandbox::isActive()).path);
        } catch (const std::exception&) {
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<IndexStore::Node> WorkspaceModel::nodes(const Overlay& overlay, bool denote) const {
    try {
        return denote ? index_->denoteNodes(overlay) : index_->nodes(overlay);
    } catch (const std::exception&) {
        return {};
    }
}

// --- Refresh ---

void WorkspaceModel::refresh(std::function<void()> done) {
    if (done) waiting_.push_back(std::move(done));
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    refreshAgain_ = false;
    runPass();
}

void WorkspaceModel::runPass() {
    dropStoredLinks();
    auto pass = std::make_shared<Pass>(Pass{
        Reconciler{index_, settings_, scanRules_, written_}, {}, 0, {}, Perf::begin("workspace.refresh")});
    setIndexing(true);
    for (const auto& [path, folder] : resolvedRoots_)
        pass->roots.push_back(folder);
    reconcileNext(std::move(pass));
}

void WorkspaceModel::reconcileNext(std::shared_ptr<Pass> pass) {
    if (pass->next < pass->roots.size()) {
        const std::string root = pass->roots[pass->next++];
        struct Outcome {
            std::optional<ReconcileReport> report;
            std::string error;
            std::optional<std::u16string> indexProblem;
            std::vector<DiscoveredFile> scanned;
        };
        auto outcome = std::make_shared<Outcome>();
        const std::weak_ptr<bool> alive = alive_;
        executor_->run(
            [reconciler = pass->reconciler, root, outcome] {
                try {
                    outcome->report = reconciler.reconcile(root);
                } catch (const WorkspaceError& error) {
                    outcome->error = error.what();
                } catch (const IndexError& error) {
                    // The folder can still be listed; only the index is out of reach.
                    outcome->indexProblem =
                        error.primaryCode() == SQLITE_FULL
                            ? u"The index could not be written: the disk is full."
                            : u"The index could not be written. " + utf8ToUtf16(error.what());
                    try {
                        outcome->scanned = WorkspaceScanner::scan(root, reconciler.rules).files;
                    } catch (const std::exception&) {
                    }
                } catch (const std::exception& error) {
                    outcome->error = "Indexing " + root + " failed: " + error.what();
                }
            },
            [this, alive, pass, outcome, root] {
                const auto model = alive.lock();
                if (!model || !*model) return;
                if (outcome->report) {
                    unindexed_.erase(root);
                    // The file is listed; only its headings are missing.
                    if (!outcome->report->failed.empty()) {
                        const auto& [path, reason] = outcome->report->failed.front();
                        setLastError(utf8ToUtf16("Couldn't index " + path + ": " + reason));
                    }
                    pass->placeholders.insert(outcome->report->placeholders.begin(),
                                              outcome->report->placeholders.end());
                } else if (outcome->indexProblem) {
                    unindexed_[root] = std::move(outcome->scanned);
                    pass->indexProblem = outcome->indexProblem;
                } else {
                    setLastError(utf8ToUtf16(outcome->error));
                }
                reconcileNext(pass);
            });
        return;
    }
    // Paths under no resolved root leave the index.
    try {
        IndexChange stale;
        for (const auto& [path, kind] : index_->files()) {
            const bool under =
                std::any_of(resolvedRoots_.begin(), resolvedRoots_.end(), [&](const auto& root) {
                    return path.size() > root.first.size() && path.starts_with(root.first) &&
                           path[root.first.size()] == '/';
                });
            if (!under) stale.removals.push_back(path);
        }
        if (!stale.isEmpty()) index_->apply(stale);
    } catch (const std::exception&) {
    }
    try {
        reloadFiles();
    } catch (const std::exception&) {
    }
    setDownloading(pass->placeholders);
    setIndexProblem(pass->indexProblem);
    setIndexing(false);
    pass->interval.end();
    // An index found damaged during the pass was set aside: one more pass
    // fills the fresh one.
    if (const std::optional<std::string> notice = index_->takeSetAsideNotice()) {
        setLastError(utf8ToUtf16(*notice));
        refreshAgain_ = true;
    }
    if (refreshAgain_) {
        refreshAgain_ = false;
        runPass();
        return;
    }
    refreshing_ = false;
    passed_ = true;
    // What this pass did not take, no later pass will be left to: the
    // document's tree and model go.
    for (const auto& [file, number] : std::exchange(forPass_, {}))
        written_->drop(file, number);
    std::vector<std::function<void()>> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting)
        done();
}

// --- Queries ---

std::optional<WorkspaceModel::OverlaySource> WorkspaceModel::overlaySource(const std::u16string& path,
                                                                           const DocumentState& document) {
    if (!document.isEditable() || !document.isDirty()) return std::nullopt;
    return OverlaySource{path, document.revision(), document.tree(), document.sharedModel()};
}

const FileEntry* WorkspaceModel::fileEntry(const std::string& path) const {
    const auto entry =
        std::find_if(files_.begin(), files_.end(), [&](const FileEntry& f) { return f.path == path; });
    return entry == files_.end() ? nullptr : &*entry;
}

std::optional<FileRecord> WorkspaceModel::overlayRecord(const OverlaySource& source, const FileEntry& entry,
                                                        const IndexSettings& settings) {
    // A tree of its own over the same nodes: the text it builds for the
    // bodies goes when the record is made, instead of staying on the
    // document's tree.
    const OrgTree own(source.tree.green(), source.tree.settings());
    const std::u16string& text = own.text();
    const std::int64_t version =
        FileRecord::settingsVersionFor(settings, text, source.tree.settings().setupKeywords);
    // The unsaved text has no bytes on disk to hash: the hash names its
    // revision, which no stored file's hash equals.
    return FileRecord::ofDocument(entry.path, entry.root, entry.kind, text, *source.model, version,
                                  secondsNow(), "unsaved:" + std::to_string(source.revision));
}

bool WorkspaceModel::cached(const std::string& file, const OverlaySource& source) const {
    const auto key = overlayKeys_.find(file);
    return key != overlayKeys_.end() &&
           key->second == OverlayKey{source.revision, source.tree.green().get()} &&
           overlayCache_.contains(file);
}

// The index changes after every save of a file in the workspace, a large
// file's included: its table of links (a row a link, hundreds of thousands
// in a big file) is freed on another thread, not in the pause between keys.
void WorkspaceModel::dropStoredLinks() {
    ++storedLinksVersion_;
    if (!storedLinks_) return;
    executor_->run([links = std::move(storedLinks_)]() mutable { links.reset(); }, [] {});
}

void WorkspaceModel::storeOverlay(const std::string& file, OverlayKey key, std::optional<FileRecord> record) {
    // The record replaced holds the rows and bodies of a whole file: it is
    // freed on another thread.
    auto old = overlayCache_.extract(file);
    if (!old.empty()) {
        auto gone = std::make_shared<FileRecord>(std::move(old.mapped()));
        executor_->run([gone]() mutable { *gone = FileRecord(); }, [] {});
    }
    if (record) {
        overlayCache_.emplace(file, std::move(*record));
        overlayKeys_.insert_or_assign(file, key);
    } else {
        overlayKeys_.erase(file);
    }
}

const Overlay& WorkspaceModel::overlay(const std::vector<OverlaySource>& documents) {
    std::set<std::string> open;
    for (const OverlaySource& source : documents) {
        const std::string file = utf16ToUtf8(source.path);
        const FileEntry* entry = fileEntry(file);
        if (!entry) continue;
        open.insert(file);
        if (cached(file, source)) continue;
        storeOverlay(file, OverlayKey{source.revision, source.tree.green().get()},
                     overlayRecord(source, *entry, settings_));
    }
    // Records of documents saved or closed since are of no more use.
    std::vector<std::string> stale;
    for (const auto& [file, record] : overlayCache_) {
        if (!open.contains(file)) stale.push_back(file);
    }
    for (const std::string& file : stale)
        storeOverlay(file, {}, std::nullopt);
    return overlayCache_;
}

Overlay WorkspaceModel::overlay(const std::vector<std::pair<std::u16string, DocumentState>>& documents) {
    std::vector<OverlaySource> sources;
    for (const auto& [path, document] : documents) {
        if (auto source = overlaySource(path, document)) sources.push_back(std::move(*source));
    }
    return overlay(sources);
}

Overlay WorkspaceModel::overlay(const std::optional<std::u16string>& path,
                                const std::optional<DocumentState>& document) {
    if (!path || !document) return {};
    auto source = overlaySource(*path, *document);
    if (!source) return {};
    return overlay(std::vector<OverlaySource>{std::move(*source)});
}

namespace {

// The places whose links point at a target, each once, in the order
// `forEachLink` gives the links: it calls its argument with the place and
// the link as written there. `textOf` gives a place's text for its snippet.
template <typename Answers, typename ForEachLink, typename TextOf>
std::vector<HeadingLocation>
gatherBacklinks(const Backlinks::Target& target, std::optional<std::int64_t> excluding,
                const std::u16string& home, Answers& answers, ForEachLink&& forEachLink, TextOf&& textOf) {
    std::vector<HeadingLocation> out;
    // Links come in runs from one file: its path is converted once per run.
    std::string lastPath;
    std::u16string sourcePath;
    // The same links are asked about again at every refresh of the same
    // target; the answer depends only on the link, its file and the target.
    const auto linksTo = [&](std::u16string_view link) {
        if (const auto found =
                answers.find(std::pair<std::u16string_view, std::u16string_view>(link, sourcePath));
            found != answers.end())
            return found->second;
        const bool answer = Backlinks::links(link, sourcePath, target, home);
        // Bounded, so that a long session of edits to links does not grow it.
        if (answers.size() > 100000) answers.clear();
        answers.emplace(std::make_pair(std::u16string(link), sourcePath), answer);
        return answer;
    };
    forEachLink([&](const HeadingLocation& from, std::u16string_view link) {
        if (from.path != lastPath) {
            lastPath = from.path;
            sourcePath = utf8ToUtf16(from.path);
        }
        if (excluding && sourcePath == target.path && from.start == *excluding) return;
        if (!linksTo(link)) return;
        if (std::find(out.begin(), out.end(), from) != out.end()) return;
        HeadingLocation source = from;
        try {
            if (const auto text = textOf(source)) {
                if (auto context = Backlinks::context(*text, link, 160)) {
                    source.snippet = Snippet(std::move(context->first), {context->second});
                }
            }
        } catch (const std::exception&) {
        }
        out.push_back(std::move(source));
    });
    return out;
}

// The text of a range of a tree, read from its tokens: the document's own
// text is never built or copied for a snippet.
std::u16string textIn(const GreenNode& root, std::int64_t start, std::int64_t end) {
    std::u16string out;
    if (end <= start) return out;
    struct Cursor {
        GreenNode::Iterator at;
        GreenNode::Iterator end;
        std::int64_t offset;
    };
    std::vector<Cursor> stack{{root.children().begin(), root.children().end(), 0}};
    while (!stack.empty()) {
        Cursor& cursor = stack.back();
        if (cursor.at == cursor.end || cursor.offset >= end) {
            stack.pop_back();
            continue;
        }
        const GreenNode::Child child = *cursor.at;
        ++cursor.at;
        const std::int64_t from = cursor.offset;
        cursor.offset += child.length;
        if (cursor.offset <= start) continue;
        if (child.isNode()) {
            stack.push_back({child.node->children().begin(), child.node->children().end(), from});
            continue;
        }
        const std::int64_t first = std::max(start, from) - from;
        const std::int64_t last = std::min(end, from + child.length) - from;
        out.append(
            child.text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)));
    }
    return out;
}

// An unsaved document as a backlinks question reads it: the rows its
// overlay record would hold, taken from its tree and model as needed.
struct UnsavedLinks {
    std::string path;
    std::string key; // the path in the overlay's order
    std::string hash;
    WorkspaceModel::OverlaySource source;

    // Calls `consider` with the document's links as the overlay record
    // lists them: the file's own, then each heading's.
    template <typename F> void forEachLink(F&& consider) const {
        const DocumentModel& model = *source.model;
        const HeadingLocation file = HeadingLocation::file(path, hash);
        for (const std::u16string& link : model.links)
            consider(file, link);
        for (std::size_t i = 0; i < model.headings.size(); ++i) {
            const HeadingInfo& info = model.headings[i];
            if (info.links().empty()) continue;
            const HeadingLocation at(path, static_cast<std::int64_t>(i), info.title, info.sectionRange().start,
                                     hash);
            for (const CompactText& link : info.links())
                consider(at, link);
        }
    }
    // The body of a heading (from its line's end to its first child) or
    // the text before the first heading, as the record would hold it.
    std::optional<std::u16string> text(const HeadingLocation& of) const {
        const DocumentModel& model = *source.model;
        const GreenNode& root = *source.tree.green();
        if (of.ordinal == HeadingLocation::fileOrdinal) {
            const std::int64_t end =
                model.headings.empty() ? root.length() : model.headings.front().sectionRange().start;
            return textIn(root, 0, end);
        }
        if (of.ordinal < 0 || of.ordinal >= static_cast<std::int64_t>(model.headings.size()))
            return std::nullopt;
        const auto i = static_cast<std::size_t>(of.ordinal);
        const HeadingInfo& info = model.headings[i];
        // A heading's children follow it at once.
        const bool child = i + 1 < model.headings.size() && model.headings[i + 1].parent == of.ordinal;
        const std::int64_t end = child ? model.headings[i + 1].sectionRange().start : info.sectionRange().end;
        return textIn(root, info.headingRange.end, end);
    }
};

} // namespace

WorkspaceModel::LinkAnswers WorkspaceModel::AnswerCache::take(const Backlinks::Target& target) {
    const std::lock_guard guard(lock);
    const auto known =
        std::find_if(targets.begin(), targets.end(), [&](const auto& item) { return item.first == target; });
    if (known == targets.end()) return {};
    LinkAnswers answers = std::move(known->second);
    targets.erase(known);
    return answers;
}

void WorkspaceModel::AnswerCache::put(const Backlinks::Target& target, LinkAnswers answers) {
    const std::lock_guard guard(lock);
    std::erase_if(targets, [&](const auto& item) { return item.first == target; });
    // The file and the caret's heading are asked about in turn; a few more are kept.
    if (targets.size() >= 4) targets.erase(targets.begin());
    targets.emplace_back(target, std::move(answers));
}

std::vector<HeadingLocation> WorkspaceModel::backlinks(const Backlinks::Target& target,
                                                       std::optional<std::int64_t> excluding,
                                                       const Overlay& overlay) const {
    // The stored links are read once per change of the index, not at every
    // refresh: only the open documents' unsaved records change in between.
    if (!storedLinks_) {
        try {
            storedLinks_ = std::make_shared<const IndexStore::LinkTable>(index_->linkTable());
        } catch (const std::exception&) {
            return {};
        }
    }
    LinkAnswers answers = linkAnswers_->take(target);
    // The stored links of files without a record, then the records' links,
    // in the order the index gives them with the same overlay.
    auto out = gatherBacklinks(
        target, excluding, OrgPaths::home(), answers,
        [&](const auto& consider) {
            storedLinks_->forEach([&](const HeadingLocation& source, std::u16string_view target) {
                if (!overlay.contains(source.path)) consider(source, target);
            });
            for (const FileRecord* record : overlayOrder(overlay)) {
                for (const LinkRow& link : record->links)
                    consider(HeadingLocation::file(record->path, record->hash), link.target);
                for (const HeadingRecord& heading : record->headings) {
                    for (const LinkRow& link : heading.links)
                        consider(HeadingLocation(record->path, heading.ordinal, heading.title, heading.start,
                                                 record->hash),
                                 link.target);
                }
            }
        },
        [&](const HeadingLocation& of) { return index_->text(of, overlay); });
    linkAnswers_->put(target, std::move(answers));
    return out;
}

void WorkspaceModel::backlinksAside(std::vector<OverlaySource> documents,
                                    std::vector<BacklinksQuestion> questions,
                                    std::function<void(std::vector<std::vector<HeadingLocation>>)> done) {
    // The unsaved documents inside the workspace, in the overlay's order.
    auto unsaved = std::make_shared<std::vector<UnsavedLinks>>();
    for (OverlaySource& source : documents) {
        const std::string file = utf16ToUtf8(source.path);
        if (!fileEntry(file)) continue;
        std::string key = utf16ToUtf8(toNFC(source.path));
        std::string hash = "unsaved:" + std::to_string(source.revision);
        unsaved->push_back(UnsavedLinks{file, std::move(key), std::move(hash), std::move(source)});
    }
    std::stable_sort(unsaved->begin(), unsaved->end(),
                     [](const UnsavedLinks& a, const UnsavedLinks& b) { return a.key < b.key; });
    struct Outcome {
        StoredLinks links;
        std::vector<std::vector<HeadingLocation>> lists;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [outcome, unsaved, questions = std::move(questions), links = storedLinks_, index = index_,
         answerCache = linkAnswers_, home = OrgPaths::home()]() mutable {
            if (!links) {
                try {
                    // Tens of thousands of rows are more than the main thread can spare.
                    links = std::make_shared<const IndexStore::LinkTable>(index->linkTable());
                } catch (const std::exception&) {
                    // Nothing found, as `backlinks` says when it cannot read them.
                }
            }
            outcome->links = links;
            const auto unsavedAt = [&](const std::string& path) -> const UnsavedLinks* {
                for (const UnsavedLinks& document : *unsaved) {
                    if (document.path == path) return &document;
                }
                return nullptr;
            };
            for (const BacklinksQuestion& question : questions) {
                if (!links) {
                    outcome->lists.emplace_back();
                    continue;
                }
                LinkAnswers answers = answerCache->take(question.target);
                outcome->lists.push_back(gatherBacklinks(
                    question.target, question.excluding, home, answers,
                    [&](const auto& consider) {
                        links->forEach([&](const HeadingLocation& source, std::u16string_view target) {
                            if (!unsavedAt(source.path)) consider(source, target);
                        });
                        for (const UnsavedLinks& document : *unsaved)
                            document.forEachLink(consider);
                    },
                    [&](const HeadingLocation& of) {
                        if (const UnsavedLinks* document = unsavedAt(of.path)) return document->text(of);
                        return index->text(of, {});
                    }));
                answerCache->put(question.target, std::move(answers));
            }
            // The trees and models go with the worker's copy, before the
            // main thread's next update of them.
            unsaved->clear();
        },
        [this, alive, outcome, version = storedLinksVersion_, done = std::move(done)] {
            const auto model = alive.lock();
            if (!model || !*model) return;
            if (outcome->links && !storedLinks_ && version == storedLinksVersion_)
                storedLinks_ = outcome->links;
            if (done) done(std::move(outcome->lists));
        });
}

std::vector<HeadingLocation> WorkspaceModel::search(std::u16string_view query, const Overlay& overlay) const {
    try {
        return index_->search(query, overlay, 50);
    } catch (const std::exception&) {
        return {};
    }
}

void WorkspaceModel::searchAside(std::u16string query, std::vector<OverlaySource> documents,
                                 std::function<void(std::vector<HeadingLocation>)> done) {
    // The documents inside the workspace, with the entries their records name.
    auto open = std::make_shared<std::vector<std::pair<OverlaySource, FileEntry>>>();
    for (OverlaySource& source : documents) {
        if (const FileEntry* entry = fileEntry(utf16ToUtf8(source.path)))
            open->emplace_back(std::move(source), *entry);
    }
    auto hits = std::make_shared<std::vector<HeadingLocation>>();
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [open, hits, query = std::move(query), index = index_, cache = searchOverlay_, settings = settings_] {
            const std::lock_guard guard(cache->lock);
            std::set<std::string> paths;
            for (const auto& [source, entry] : *open) {
                paths.insert(entry.path);
                const OverlayKey key{source.revision, source.tree.green().get()};
                const auto known = cache->keys.find(entry.path);
                if (known != cache->keys.end() && known->second == key && cache->records.contains(entry.path))
                    continue;
                if (auto record = overlayRecord(source, entry, settings)) {
                    cache->records.insert_or_assign(entry.path, std::move(*record));
                    cache->keys.insert_or_assign(entry.path, key);
                }
            }
            // Records of documents saved or closed since are of no more use.
            std::erase_if(cache->records, [&](const auto& item) { return !paths.contains(item.first); });
            std::erase_if(cache->keys, [&](const auto& item) { return !paths.contains(item.first); });
            // The trees and models go before the search, so that the
            // document's next edit finds its model its own again.
            open->clear();
            try {
                *hits = index->search(query, cache->records, 50);
            } catch (const std::exception&) {
                // An index that can't be searched gives no hits.
            }
        },
        [alive, hits, done = std::move(done)] {
            const auto model = alive.lock();
            if (!model || !*model) return;
            if (done) done(std::move(*hits));
        });
}

std::vector<FileEntry> WorkspaceModel::quickOpen(std::u16string_view query) const {
    // Filtered while ranking: a copy of the whole list would cost more than
    // the scoring on every keystroke.
    return FuzzyMatch::rank(query, files_, 50,
                            [](const FileEntry& f) { return f.kind != FileKind::conflict; });
}

FileTreeNode WorkspaceModel::tree(const std::string& root) const {
    return FileTreeNode::build(root, files_,
                               std::vector<std::string>(downloading_.begin(), downloading_.end()));
}

} // namespace quivane
