#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Workspace/FileTree.h"
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgApp/Workspace/WatchedChanges.h"
#include "OrgCore/Links/Backlinks.h"
#include "OrgDocument/DocumentState.h"
#include "OrgDocument/FileStorage.h"
#include "OrgIndex/Discovery.h"
#include "OrgIndex/FSEventsWatcher.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

class WrittenVersions;

class FolderGrants;

// The application's one view of the workspace: the root folders, the Org
// files under them, the index over them, and the questions windows ask of
// it (quick open, the file tree, search, backlinks) with unsaved text laid
// over the index. Lives on the main thread; only the reconciliation of a
// root runs elsewhere.
// Its parts live beside it: RefileTargets.cpp (the refile targets and their
// labels), WorkspaceChanges.cpp (watching the roots and turning watch batches
// into passes), WorkspaceHooks.cpp (the core's remote-table hook, which needs
// the index to find an ID's file) and WorkspaceReach.cpp (what lies inside
// the roots and granted folders).
class WorkspaceModel : public QObject {
    Q_OBJECT
  public:
    // A file operation refused; the sentence says why.
    class FileError : public UserError {
      public:
        using UserError::UserError;
    };

    // The data folder: QUIVANE_DATA_DIR, else the XDG data home's "quivane".
    static std::filesystem::path defaultDirectory();

    // With a folder: creates it, opens index.sqlite in it and reads
    // roots.json. Without one: an index in memory and no roots. Throws the
    // folder's FileError or the index's IndexError.
    WorkspaceModel(const std::optional<std::filesystem::path>& directory, IndexSettings settings,
                   std::shared_ptr<BackgroundExecutor> executor);

    const std::vector<WorkspaceRoot>& roots() const { return roots_; }
    const std::vector<FileEntry>& files() const { return files_; }
    const std::set<std::string>& downloading() const { return downloading_; }
    bool isIndexing() const { return isIndexing_; }
    const std::optional<std::u16string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::u16string> error);
    // While the last pass could not write the index (a full disk, say): the
    // sentence that says so, shown for as long as it holds. The files of
    // those roots then come from the pass's own scan of their folders. Also
    // when the data folder's index could not be opened at all.
    const std::optional<std::u16string>& indexProblem() const { return indexProblem_; }
    IndexStore& index() const { return *index_; }
    // The same store for work off the main thread, which may outlive the model.
    std::shared_ptr<IndexStore> sharedIndex() const { return index_; }
    // Where the model's work off the main thread runs from now on (for tests).
    void setExecutor(std::shared_ptr<BackgroundExecutor> executor) { executor_ = std::move(executor); }
    const IndexSettings& settings() const { return settings_; }
    // A new version starts a refresh.
    void setSettings(IndexSettings settings);
    const ScanRules& scanRules() const { return scanRules_; }
    // Different rules start a refresh.
    void setScanRules(ScanRules rules);
    const std::vector<WorkspaceRoot>& unresolvedRoots() const { return unresolvedRoots_; }
    const std::filesystem::path& rootsFile() const { return rootsFile_; }

    // The resolved roots' paths, sorted.
    std::vector<std::string> rootPaths() const;
    std::optional<std::string> url(const std::string& root) const;

    // Adds a folder and refreshes; `done` runs when that refresh has ended.
    // A folder that already is a root changes nothing. Throws the root's
    // WorkspaceError or the roots file's FileError.
    void addRoot(const std::string& folder, std::function<void()> done = {});
    // Adds a folder as addRoot does, but leaves its scan to the next refresh:
    // for folders named as the program starts, whose first pass waits until
    // the files opened with them are read, so that it takes their records
    // from those parses instead of reading and parsing the files beside them.
    void addRootWithoutPass(const std::string& folder);
    // Removes a root by its resolved or saved path, and its files from the
    // index; the files on disk stay. Throws FileError or IndexError.
    void removeRoot(const std::string& path);
    // The sorted paths of the roots saved in a data folder that resolve.
    static std::vector<std::string> savedRootPaths(const std::filesystem::path& directory);

    // --- Reach ---
    // The folders granted beyond the roots; without any, only the roots count.
    void setGrants(std::shared_ptr<const FolderGrants> grants) { grants_ = std::move(grants); }
    // Whether a location lies inside a resolved root or a granted folder,
    // as written or with its links resolved.
    bool contains(const std::string& location) const;
    // The folders to ask the user for so that the paths (folders when
    // `directories`, else files) become reachable; always empty outside a
    // sandbox. The static form takes the sandbox flag and the reachable folders.
    std::vector<std::string> foldersToGrant(const std::vector<std::string>& paths, bool directories) const;
    static std::vector<std::string> foldersToGrant(const std::vector<std::string>& paths, bool directories,
                                                   bool sandboxed, const std::vector<std::string>& reachable);
    // False only when nothing exists at the path; nothing is read, so a
    // pipe or a huge file answers at once.
    static bool isThere(const std::string& path);
    // Puts a root that could not be found (one of `unresolvedRoots`) back
    // at the folder the user picked for it, then resolves, watches and
    // refreshes again; `done` runs when that refresh has ended. A folder
    // that already is a root only drops the old one. Throws the roots
    // file's FileError (the roots in memory keep the change).
    void regrant(const WorkspaceRoot& root, const std::string& folder, std::function<void()> done = {});

    std::vector<IndexStore::Node> nodes(const Overlay& overlay, bool denote) const;

    // Scans every root into the index. Requests made while a pass runs are
    // merged into one more pass; `done` runs once a pass begun after the
    // request has ended.
    void refresh(std::function<void()> done = {});

    // --- Queries ---
    // What the overlay record of an open document is made from: its tree
    // and model as they stand, sharing their nodes but never its text, so
    // that the document keeps editing its text in place.
    struct OverlaySource {
        std::u16string path;
        std::int64_t revision = 0;
        OrgTree tree;
        std::shared_ptr<const DocumentModel> model;
    };
    // Nothing for a document whose text needs no overlay (saved, or not editable).
    static std::optional<OverlaySource> overlaySource(const std::u16string& path,
                                                      const DocumentState& document);
    // The records of the documents' unsaved texts, from the cache where it
    // holds their revision, else made here from their trees and models.
    // The reference stays valid until the next call.
    const Overlay& overlay(const std::vector<OverlaySource>& documents);
    Overlay overlay(const std::vector<std::pair<std::u16string, DocumentState>>& documents);
    Overlay overlay(const std::optional<std::u16string>& path, const std::optional<DocumentState>& document);
    std::vector<HeadingLocation> backlinks(const Backlinks::Target& target,
                                           std::optional<std::int64_t> excluding,
                                           const Overlay& overlay) const;
    // One question of the backlinks pane: the places whose links point at
    // the target, leaving out the heading starting at `excluding` in the
    // target's own file.
    struct BacklinksQuestion {
        Backlinks::Target target;
        std::optional<std::int64_t> excluding;
    };
    // Answers the questions on the executor's thread and hands `done` one
    // list per question, in their order, on the main thread: the lists
    // `backlinks` gives over the overlay of the same documents. Unsaved
    // documents are read from their own trees and models, so no record of
    // their text is made; nothing runs once the model is gone.
    void backlinksAside(std::vector<OverlaySource> documents, std::vector<BacklinksQuestion> questions,
                        std::function<void(std::vector<std::vector<HeadingLocation>>)> done);
    std::vector<HeadingLocation> search(std::u16string_view query, const Overlay& overlay) const;
    // The same search on the executor's thread, handing `done` the hits on
    // the main thread: those `search` gives over the overlay of the same
    // documents, whose records are made on that thread too and kept for the
    // next search while their revisions hold. Nothing runs once the model
    // is gone.
    void searchAside(std::u16string query, std::vector<OverlaySource> documents,
                     std::function<void(std::vector<HeadingLocation>)> done);
    std::vector<FileEntry> quickOpen(std::u16string_view query) const;
    FileTreeNode tree(const std::string& root) const;

    // --- Refile targets ---
    // The places the settings offer, built anew on every call: the open
    // file from its live document, level rules of other files from the
    // index, tag, todo and regexp rules (and files the index lacks) read
    // from disk. `agendaFiles` gives the agenda files when a rule asks for
    // them; without it they are the Org files directly in a root (the
    // agenda's own rule for an empty list).
    std::vector<RefileTarget>
    refileTargets(const std::optional<std::u16string>& openPath, const std::optional<DocumentState>& document,
                  const RefileSettings& settings,
                  const std::function<std::vector<std::u16string>()>& agendaFiles = {}) const;
    struct RefileHeading {
        std::int64_t start = 0;
        std::int64_t level = 0;
        std::vector<std::u16string> outlinePath; // titles from the top-level ancestor down
        bool operator==(const RefileHeading&) const = default;
    };
    // The headings of a text that a spec selects, in text order; a pattern
    // that does not compile or runs past its limits selects none.
    static std::vector<RefileHeading> headings(std::u16string_view text, const RefileSettings::Spec& spec);
    // The level test of a level-based spec; nothing for the others.
    static std::optional<std::function<bool(std::int64_t)>> level(const RefileSettings::Spec& spec);
    // A file's "#+title:" lines joined; nothing without one.
    static std::optional<std::u16string> fileTitle(std::u16string_view text);
    static std::optional<std::u16string> diskTitle(const std::u16string& path);

    // The unsaved text of a file open in the program, which remote table
    // references read before the file on disk; the window sets it.
    std::function<std::optional<std::u16string>(const std::u16string& path)> openText;

    // A version of a workspace file that the program just wrote from an open
    // document: the tree of the text written and, when the document still
    // stands at it, its model. The file's record is made from them on a
    // worker instead of reading and parsing the file again, by a pass over
    // the path that starts now and announces nothing (the watcher's own
    // report of the write does that); a file that changed again by then is
    // read as usual.
    //
    // With `found` (a file just read into a document, at that size and
    // modification time) the version waits for the pass that meets the file
    // instead: the first pass, while none has ended yet, so that a file
    // opened at start-up is neither read nor parsed a second time for the
    // index; a version no pass took goes when that pass ends.
    void written(const std::u16string& path, OrgTree tree, std::shared_ptr<const DocumentModel> model,
                 bool hasBOM, OrgSettings parsedWith,
                 std::optional<std::pair<std::int64_t, double>> found = std::nullopt);
    // A write of a workspace file from an open document has begun, of the
    // text whose tree is `tree`. A pass that meets the file before `written`
    // tells of the version (the watcher may report the write first) makes
    // its record from the tree when the file holds that text, instead of
    // parsing the file beside the document. The caller keeps what this
    // returns until the write has ended; nothing for a file outside the roots.
    std::shared_ptr<const void> writing(const std::u16string& path, OrgTree tree, bool hasBOM,
                                        OrgSettings parsedWith);
    // A workspace file has begun to load into the editor off the main
    // thread. A pass that meets the file meanwhile waits for the load's
    // parse and makes its record from that tree, instead of reading and
    // parsing the file beside the load. What this returns is given the parse
    // (its tree, whether the bytes began with the mark, the settings it was
    // parsed with, and the size and time the read found the file at) on the
    // load's worker; the caller keeps it until the load has ended, however
    // it ends. Nothing for a file outside the roots.
    using LoadedParse = std::function<void(OrgTree tree, bool hasBOM, OrgSettings parsedWith,
                                           std::int64_t size, double mtime)>;
    LoadedParse loading(const std::u16string& path);

    // --- Watching ---
    struct ChangedFile {
        std::string path;
        std::int64_t version = 0;
        bool operator==(const ChangedFile&) const = default;
    };
    // Watches every resolved root from now on, replacing the watcher there
    // was; adding and removing roots restart it once this has been called.
    void startWatching();
    bool isWatching() const { return watching_; }
    // The turn of the watcher's reports so far: a reader notes it before it
    // looks at files, for `watchedChanges` to tell later which are unchanged.
    std::uint64_t watchTurn() const { return watchTurn_; }
    // Every change the watcher has reported, when it has reported every
    // change made so far and this model has taken in each of its batches;
    // else nothing, and a reader looks at every file. Shared until the next
    // batch, for readers on other threads.
    std::shared_ptr<const WatchedChanges> watchedChanges() const;
    // The file last announced as changed on disk, with the number of its
    // announcement; every changed path of a batch is announced in turn once
    // the index and the file list show the batch.
    const std::optional<ChangedFile>& changedFile() const { return changedFile_; }
    std::int64_t changeVersion() const { return changeVersion_; }
    // One batch of the watcher, on the main thread.
    void handleBatch(const std::vector<WatchEvent>& events);
    // Reconciles the changed paths (in index form) under their roots and
    // rescans the given roots whole, then reloads the file list and
    // announces the changed paths. Calls run one after another in the order
    // they were made, so none works on a stale set of download markers.
    void reconcileChanges(std::vector<std::string> changed, std::vector<std::string> rescan,
                          std::function<void()> done = {});
    // A path the watcher reported below a root's real location, moved back
    // below the root's own path.
    std::string indexForm(const std::string& path) const;

    // --- File operations ---
    // Each checks its input first, acts on the disk, then rescans the root
    // holding the path, so the index and the file list show the result when
    // `done` runs. Refusals throw FileError before anything on disk changes;
    // failures of the file system throw as they come.
    // Creates an empty file (".org" added to a name without extension) in a
    // folder inside a root; `done` gets its path.
    void createFile(const std::u16string& name, const std::string& folder,
                    std::function<void(const std::string&)> done = {});
    // Renames an item inside its folder, never replacing another.
    void rename(const std::string& path, const std::u16string& name,
                std::function<void(const std::string&)> done = {});
    // Moves an item to the Trash through `trasher`.
    void trash(const std::string& path, std::function<void()> done = {});
    // Moves an item to the desktop's Trash; throws when it cannot.
    std::function<void(const std::string&)> trasher;

  Q_SIGNALS:
    void rootsChanged();
    void filesChanged();
    void downloadingChanged();
    void isIndexingChanged();
    void lastErrorChanged();
    void indexProblemChanged();
    void changedFileChanged();

  private:
    // Remote table references find another file's table through the index.
    void installTableHooks();
    // Checks the whole index on the executor; a damaged one is set aside,
    // said, and filled again.
    void checkIndex();
    // Makes the folder a root, saved and watched; false when it already is one.
    bool join(const std::string& folder);
    void resolveRoots();
    // From the index, or from its files as a worker just read them.
    void reloadFiles(std::optional<std::vector<std::pair<std::string, FileKind>>> listed = std::nullopt);
    void writeRoots();
    void setFiles(std::vector<FileEntry> files);
    void setIndexProblem(std::optional<std::u16string> problem);
    void setDownloading(std::set<std::string> paths);
    void setIndexing(bool indexing);
    void runPass();
    void reconcileNext(std::shared_ptr<struct Pass> pass);
    void passEnded();
    struct ChangeRun;
    void queueChange(std::shared_ptr<ChangeRun> run);
    void runNextChange();
    void stepChange(const std::shared_ptr<ChangeRun>& run);
    std::optional<std::string> rootContaining(const std::string& path) const;
    static bool isInside(const std::string& location, const std::vector<std::string>& folders);
    std::vector<std::string> reachableFolders(bool withHome) const;
    std::vector<std::pair<std::string, std::string>> realRoots() const;
    std::string properRoot(const std::string& path, const char16_t* rootMessage) const;
    void rescan(const std::string& path, std::function<void()> done);

    std::shared_ptr<IndexStore> index_;
    std::shared_ptr<WrittenVersions> written_;
    std::shared_ptr<const FolderGrants> grants_;
    std::shared_ptr<BackgroundExecutor> executor_;
    std::shared_ptr<CoordinatedFileSystem> fileSystem_ = std::make_shared<CoordinatedFileSystem>(false);
    std::filesystem::path rootsFile_;
    IndexSettings settings_;
    ScanRules scanRules_;
    std::vector<WorkspaceRoot> roots_;
    std::vector<FileEntry> files_;
    std::set<std::string> downloading_;
    bool isIndexing_ = false;
    std::optional<std::u16string> lastError_;
    std::optional<std::u16string> indexProblem_;
    // Why the index of the data folder could not be opened, when it could not.
    std::optional<std::u16string> startProblem_;
    // Per resolved root, what its last scan found when the index took none of it.
    std::map<std::string, std::vector<DiscoveredFile>> unindexed_;
    std::map<std::string, std::string> resolvedRoots_; // resolved path -> folder
    std::vector<WorkspaceRoot> unresolvedRoots_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    bool passed_ = false; // a pass has ended
    // The versions of opened files left for the pass in progress or the
    // first one, by path and number, dropped when it ends.
    std::vector<std::pair<std::string, std::uint64_t>> forPass_;
    std::vector<std::function<void()>> waiting_;
    // The record of an open document's unsaved text by path, with the
    // revision and root node it was made of.
    struct OverlayKey {
        std::int64_t revision = 0;
        const void* green = nullptr; // only compared, never followed
        bool operator==(const OverlayKey&) const = default;
    };
    Overlay overlayCache_;
    std::map<std::string, OverlayKey> overlayKeys_;
    bool cached(const std::string& file, const OverlaySource& source) const;
    // Replaces or (without a record) removes a file's record.
    void storeOverlay(const std::string& file, OverlayKey key, std::optional<FileRecord> record);
    // Lets go of the stored links, which the index changed under.
    void dropStoredLinks();
    // The record of one document, or nothing when the file is not in the
    // workspace; thread-safe, it reads only its arguments.
    static std::optional<FileRecord> overlayRecord(const OverlaySource& source, const FileEntry& entry,
                                                   const IndexSettings& settings);
    const FileEntry* fileEntry(const std::string& path) const;
    // Looked up by views of the link and its file, so that asking copies nothing.
    struct LinkKeyLess {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            const std::u16string_view a1 = a.first, b1 = b.first;
            if (a1 != b1) return a1 < b1;
            return std::u16string_view(a.second) < std::u16string_view(b.second);
        }
    };
    using LinkAnswers = std::map<std::pair<std::u16string, std::u16string>, bool, LinkKeyLess>;
    // The answers kept for the last few targets. A question takes its
    // target's answers out while it runs, on whichever thread, and puts them
    // back when it is done, so that no lock is held over a walk of the links.
    struct AnswerCache {
        std::mutex lock;
        std::vector<std::pair<Backlinks::Target, LinkAnswers>> targets;
        LinkAnswers take(const Backlinks::Target& target);
        void put(const Backlinks::Target& target, LinkAnswers answers);
    };
    std::shared_ptr<AnswerCache> linkAnswers_ = std::make_shared<AnswerCache>();
    // The overlay searches made aside read, kept between them; only the
    // thread of the search running holds its lock.
    struct SearchOverlay {
        std::mutex lock;
        Overlay records;
        std::map<std::string, OverlayKey> keys;
    };
    std::shared_ptr<SearchOverlay> searchOverlay_ = std::make_shared<SearchOverlay>();
    using StoredLinks = std::shared_ptr<const IndexStore::LinkTable>;
    // Every link the index holds, until the index changes; read on a worker
    // by `backlinksAside`, and counted so that a read begun before a change
    // is not kept after it.
    mutable StoredLinks storedLinks_;
    std::int64_t storedLinksVersion_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool watching_ = false;
    std::int64_t changeVersion_ = 0;
    std::optional<ChangedFile> changedFile_;
    std::deque<std::shared_ptr<ChangeRun>> changes_;
    bool changing_ = false;
    // The watcher's batches: handed over on its thread, taken in here. The
    // changed paths and turns are those of WatchedChanges, whose last copy
    // serves until the next batch.
    std::shared_ptr<std::atomic<std::uint64_t>> batchesPosted_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t batchesTaken_ = 0;
    std::uint64_t watchTurn_ = 0;
    std::uint64_t watchedSince_ = 0;
    std::vector<WatchedChanges::Root> watchedRoots_;
    ScanRules watchedRules_; // the folders the watcher passes over
    std::unordered_map<std::string, std::uint64_t> watchedChanged_;
    mutable std::shared_ptr<const WatchedChanges> watchedCopy_;
    // Last, so that it stops first: no batch arrives for a model half gone.
    std::unique_ptr<FSEventsWatcher> watcher_;

  public:
    ~WorkspaceModel() override;
};

} // namespace quivane
