// The workspace model's side of changes on disk: watching the roots, turning
// watch batches into reconcile passes and announcements, and the sidebar's
// file operations, which rescan their root before they report back.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <unicode/uchar.h>

#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Workspace/Trash.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Reconciler.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Files.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// `path` is `folder` or lies below it, by whole components.
bool within(std::string_view path, std::string_view folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && within(path, folder);
}

// Whether the kernel reports every change of the file system's files to a
// watch of their folders: a disk of this machine, not a share that other
// machines write to or a file system in user space.
bool reportsEveryChange(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
        return true;
    default:
        return false;
    }
}

std::string real(const std::string& path) {
    std::error_code code;
    const fs::path resolved = fs::weakly_canonical(path, code);
    return code ? path : resolved.string();
}

bool isBlank(char16_t c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::u16string trimmed(std::u16string_view name) {
    std::size_t start = 0, end = name.size();
    while (start < end && isBlank(name[start]))
        ++start;
    while (end > start && isBlank(name[end - 1]))
        --end;
    return std::u16string(name.substr(start, end - start));
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hasExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 != name.size();
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

[[noreturn]] void throwErrno(int error, const std::string& path, const char* doing) {
    throw quivane::FileError(std::error_code(error, std::generic_category()), path, doing);
}

} // namespace

// One call of reconcileChanges: its passes in order and the download markers
// as they stand after each.
struct WorkspaceModel::ChangeRun {
    std::vector<std::string> changed;
    std::vector<std::string> rescan;
    std::function<void()> done;
    struct Step {
        std::string root;
        std::vector<std::string> paths; // none: the whole root
        bool whole = false;
    };
    std::vector<Step> steps;
    std::size_t next = 0;
    std::set<std::string> working;
    std::optional<Reconciler> reconciler;
    // A pass for a version the program wrote: the watcher announces the
    // write itself, and the version goes once the pass is over.
    bool quiet = false;
    // The index's files as the worker read them after the last step.
    std::shared_ptr<std::optional<std::vector<std::pair<std::string, FileKind>>>> listed =
        std::make_shared<std::optional<std::vector<std::pair<std::string, FileKind>>>>();
};

WorkspaceModel::~WorkspaceModel() {
    *alive_ = false;
    if (watcher_) watcher_->stop();
}

// --- Watching ---

std::vector<std::pair<std::string, std::string>> WorkspaceModel::realRoots() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [path, folder] : resolvedRoots_)
        out.emplace_back(folder, real(folder));
    // The innermost root first, so nested roots each keep their own files.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return out;
}

void WorkspaceModel::startWatching() {
    watching_ = true;
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    std::vector<std::string> folders;
    // Files read before this watcher's watches stand are not known unchanged.
    watchedSince_ = ++watchTurn_;
    watchedRoots_.clear();
    watchedRules_ = scanRules_;
    for (const auto& [root, resolved] : realRoots()) {
        folders.push_back(resolved);
        struct stat info {};
        if (reportsEveryChange(resolved) && ::stat(resolved.c_str(), &info) == 0)
            watchedRoots_.push_back({root, static_cast<std::uint64_t>(info.st_dev)});
    }
    if (folders.empty()) return;
    FSEventsWatcher::Options options;
    const ScanRules rules = scanRules_;
    options.skipsFolder = [rules](std::string_view name) { return rules.skipsFolder(name); };
    const std::weak_ptr<bool> alive = alive_;
    watcher_ = std::make_unique<FSEventsWatcher>(
        std::move(folders), 0.3,
        [this, alive, posted = batchesPosted_](std::vector<WatchEvent> events) {
            // Counted before the watcher counts the batch delivered.
            posted->fetch_add(1);
            // The watcher's thread only posts the batch; the model is read on
            // the main thread, and a model gone by then drops it. stop() in
            // the destructor waits for this handler, so `this` is still valid.
            QMetaObject::invokeMethod(
                this,
                [this, alive, events = std::move(events)] {
                    const auto model = alive.lock();
                    if (!model || !*model) return;
                    ++batchesTaken_;
                    handleBatch(events);
                },
                Qt::QueuedConnection);
        },
        std::move(options));
    watcher_->start();
}

std::string WorkspaceModel::indexForm(const std::string& path) const {
    for (const auto& [root, resolved] : realRoots()) {
        if (resolved == root) continue;
        if (below(path, resolved)) return root + path.substr(resolved.size());
    }
    return path;
}

std::shared_ptr<const WatchedChanges> WorkspaceModel::watchedChanges() const {
    // The watcher first, then the batches it handed over: one handed over
    // before the watcher said it was settled was counted before that.
    if (!watcher_ || !watcher_->settled() || batchesPosted_->load() != batchesTaken_) return nullptr;
    if (!watchedCopy_ || watchedCopy_->turn != watchTurn_) {
        auto copy = std::make_shared<WatchedChanges>();
        copy->turn = watchTurn_;
        copy->since = watchedSince_;
        copy->roots = watchedRoots_;
        copy->rules = watchedRules_;
        copy->changed = watchedChanged_;
        watchedCopy_ = std::move(copy);
    }
    return watchedCopy_;
}

void WorkspaceModel::handleBatch(const std::vector<WatchEvent>& events) {
    const auto roots = realRoots();
    const std::uint64_t turn = ++watchTurn_;
    // The changed paths are kept for the session; past this many, the
    // readers look at every file again once, and the record starts afresh.
    constexpr std::size_t keptChanges = 200'000;
    if (watchedChanged_.size() > keptChanges) {
        watchedChanged_.clear();
        watchedSince_ = turn;
    }
    std::vector<std::string> changed;
    std::vector<std::string> rescan;
    for (const WatchEvent& event : events) {
        if (event.kind == WatchEvent::Kind::changed) {
            std::string path = event.path;
            for (const auto& [root, resolved] : roots) {
                if (resolved != root && below(path, resolved)) {
                    path = root + path.substr(resolved.size());
                    break;
                }
            }
            watchedChanged_[path] = turn;
            changed.push_back(std::move(path));
            continue;
        }
        // Changes may have been lost: no file read before is known unchanged.
        watchedSince_ = turn;
        // A rescan belongs to the innermost root holding its path by whole
        // components, seen through links or not; others are dropped.
        for (const auto& [root, resolved] : roots) {
            if (within(event.path, resolved) || within(event.path, root)) {
                if (std::find(rescan.begin(), rescan.end(), root) == rescan.end()) rescan.push_back(root);
                break;
            }
        }
    }
    reconcileChanges(std::move(changed), std::move(rescan));
}

void WorkspaceModel::reconcileChanges(std::vector<std::string> changed, std::vector<std::string> rescan,
                                      std::function<void()> done) {
    auto run = std::make_shared<ChangeRun>();
    run->changed = std::move(changed);
    run->rescan = std::move(rescan);
    run->done = std::move(done);
    queueChange(std::move(run));
}

void WorkspaceModel::queueChange(std::shared_ptr<ChangeRun> run) {
    // Batches that arrive while a pass runs join the last one waiting, so
    // that a program churning the folder costs one pass per pass's time
    // rather than a queue that grows without end: the paths and rescans of
    // both, in arrival order, announced once each when the pass is over.
    // The pass that takes them is still one begun after the call.
    if (!changes_.empty() && changes_.back()->quiet == run->quiet) {
        ChangeRun& waiting = *changes_.back();
        std::unordered_set<std::string> known(waiting.changed.begin(), waiting.changed.end());
        for (std::string& path : run->changed) {
            if (known.insert(path).second) waiting.changed.push_back(std::move(path));
        }
        for (std::string& root : run->rescan) {
            if (std::find(waiting.rescan.begin(), waiting.rescan.end(), root) == waiting.rescan.end())
                waiting.rescan.push_back(std::move(root));
        }
        if (run->done) {
            waiting.done = [first = std::move(waiting.done), second = std::move(run->done)] {
                if (first) first();
                second();
            };
        }
        return;
    }
    changes_.push_back(std::move(run));
    if (!changing_) runNextChange();
}

void WorkspaceModel::written(const std::u16string& path, OrgTree tree,
                             std::shared_ptr<const DocumentModel> model, bool hasBOM,
                             OrgSettings parsedWith, std::optional<std::pair<std::int64_t, double>> found) {
    const std::string file = indexForm(OrgPaths::lexicallyStandard(utf16ToUtf8(path)));
    if (!rootContaining(file)) return;
    // The record of a file of many headings reads its model from the tree
    // in parts: the document's own would only be held until a pass meets
    // the file, and the document's next edit would copy it meanwhile.
    if (model && model->headings.size() > Reconciler::defaultHeadingBatch) model.reset();
    if (!found) {
        // The file as the write left it; a stat is all the main thread does.
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        found.emplace(static_cast<std::int64_t>(info.st_size), modificationTime(info));
    } else if (refreshing_ || !passed_) {
        // The pass that is running or about to run meets the file; a second
        // pass over the path beside it would parse the file at the same time.
        forPass_.emplace_back(file, written_->put(file, WrittenVersions::Version{found->first, found->second,
                                                                                 std::move(tree), std::move(model),
                                                                                 hasBOM, std::move(parsedWith)}));
        return;
    }
    const std::uint64_t number = written_->put(
        file, WrittenVersions::Version{found->first, found->second, std::move(tree), std::move(model), hasBOM,
                                       std::move(parsedWith)});
    auto run = std::make_shared<ChangeRun>();
    run->changed = {file};
    run->quiet = true;
    const std::weak_ptr<WrittenVersions> versions = written_;
    run->done = [versions, file, number] {
        // Met by this pass or an earlier one, or never: the tree and model go.
        if (const auto kept = versions.lock()) kept->drop(file, number);
    };
    queueChange(std::move(run));
}

std::shared_ptr<const void> WorkspaceModel::writing(const std::u16string& path, OrgTree tree, bool hasBOM,
                                                    OrgSettings parsedWith) {
    const std::string file = indexForm(OrgPaths::lexicallyStandard(utf16ToUtf8(path)));
    if (!rootContaining(file)) return nullptr;
    auto version = std::make_shared<const WrittenVersions::Version>(
        WrittenVersions::Version{0, 0, std::move(tree), nullptr, hasBOM, std::move(parsedWith)});
    written_->expect(file, version);
    return version;
}

WorkspaceModel::LoadedParse WorkspaceModel::loading(const std::u16string& path) {
    const std::string file = indexForm(OrgPaths::lexicallyStandard(utf16ToUtf8(path)));
    if (!rootContaining(file)) return nullptr;
    const std::shared_ptr<WrittenVersions::Load> load = written_->loading(file);
    return [load](OrgTree tree, bool hasBOM, OrgSettings parsedWith, std::int64_t size, double mtime) {
        load->done(
            WrittenVersions::Version{size, mtime, std::move(tree), nullptr, hasBOM, std::move(parsedWith)});
    };
}

void WorkspaceModel::runNextChange() {
    if (changes_.empty()) {
        changing_ = false;
        return;
    }
    changing_ = true;
    const std::shared_ptr<ChangeRun> run = changes_.front();
    changes_.pop_front();
    run->reconciler.emplace(Reconciler{index_, settings_, scanRules_, written_});
    // Taken now rather than when the call was made: the calls before this
    // one have stored theirs.
    run->working = downloading_;
    for (const std::string& root : run->rescan)
        run->steps.push_back({root, {}, true});
    for (const auto& [path, folder] : resolvedRoots_) {
        if (std::find(run->rescan.begin(), run->rescan.end(), folder) != run->rescan.end()) continue;
        std::vector<std::string> under;
        for (const std::string& p : run->changed) {
            if (below(p, folder)) under.push_back(p);
        }
        if (!under.empty()) run->steps.push_back({folder, std::move(under), false});
    }
    stepChange(run);
}

void WorkspaceModel::stepChange(const std::shared_ptr<ChangeRun>& run) {
    if (run->next < run->steps.size()) {
        const ChangeRun::Step step = run->steps[run->next++];
        auto report = std::make_shared<std::optional<ReconcileReport>>();
        // After the last step the worker reads the list of files as well:
        // thousands of rows are more than the main thread can spare while
        // another program keeps changing the folder.
        const bool last = run->next == run->steps.size();
        const std::weak_ptr<bool> alive = alive_;
        executor_->run(
            [reconciler = *run->reconciler, step, report, last, listed = run->listed] {
                try {
                    *report = step.whole ? reconciler.reconcile(step.root)
                                         : reconciler.reconcile(step.root, step.paths);
                } catch (const std::exception&) {
                    // A failed pass counts as one without a report; the rest goes on.
                }
                if (!last) return;
                try {
                    *listed = reconciler.index->files();
                } catch (const std::exception&) {
                    // Read on the main thread, which keeps the list it has when that fails too.
                }
            },
            [this, alive, run, step, report] {
                const auto model = alive.lock();
                if (!model || !*model) return;
                if (step.whole)
                    std::erase_if(run->working, [&](const std::string& p) { return below(p, step.root); });
                if (*report)
                    run->working.insert((*report)->placeholders.begin(), (*report)->placeholders.end());
                stepChange(run);
            });
        return;
    }
    // No wait from here on: observers see the list, the markers and the
    // announcements change within one turn.
    try {
        reloadFiles(std::move(*run->listed));
    } catch (const std::exception&) {
        // The previous list stays.
    }
    setDownloading(std::move(run->working));
    for (const std::string& path : run->quiet ? std::vector<std::string>{} : run->changed) {
        ++changeVersion_;
        changedFile_ = ChangedFile{OrgPaths::lexicallyStandard(path), changeVersion_};
        Q_EMIT changedFileChanged();
    }
    if (run->done) run->done();
    runNextChange();
}

// --- File operations ---

std::optional<std::string> WorkspaceModel::rootContaining(const std::string& path) const {
    for (const auto& [root, resolved] : realRoots()) {
        if (within(path, root)) return root;
    }
    return std::nullopt;
}

// The root that properly holds the path: its parent folder, links resolved,
// lies inside a root (links resolved too). Refuses a root itself and
// anything outside every root.
std::string WorkspaceModel::properRoot(const std::string& path, const char16_t* rootMessage) const {
    const std::string p = OrgPaths::lexicallyStandard(path);
    const auto roots = realRoots();
    for (const auto& [root, resolved] : roots) {
        if (p == root || real(p) == resolved) throw FileError(utf16ToUtf8(rootMessage));
    }
    const std::string parent = real(fs::path(p).parent_path().string());
    for (const auto& [root, resolved] : roots) {
        if (within(parent, resolved)) return root;
    }
    throw FileError(path + " isn't in a folder you added.");
}

void WorkspaceModel::rescan(const std::string& path, std::function<void()> done) {
    auto interval = std::make_shared<Perf::Interval>(Perf::begin("workspace.rescan"));
    const std::optional<std::string> root = rootContaining(path);
    if (!root) {
        interval->end();
        if (done) done();
        return;
    }
    reconcileChanges({}, {*root}, [interval, done = std::move(done)] {
        interval->end();
        if (done) done();
    });
}

void WorkspaceModel::createFile(const std::u16string& name, const std::string& folder,
                                std::function<void(const std::string&)> done) {
    const std::u16string trimmedName = trimmed(name);
    bool usable = !trimmedName.empty() && trimmedName.front() != u'/' &&
                  trimmedName.find(u'\0') == std::u16string::npos;
    for (std::size_t start = 0; usable && start <= trimmedName.size();) {
        std::size_t end = trimmedName.find(u'/', start);
        if (end == std::u16string::npos) end = trimmedName.size();
        if (trimmedName.substr(start, end - start) == u"..") usable = false;
        start = end + 1;
    }
    if (!usable) throw FileError("Not a file name: " + utf16ToUtf8(name));
    std::string file = OrgPaths::lexicallyStandard(folder + "/" + utf16ToUtf8(trimmedName));
    if (!hasExtension(lastComponent(file))) file += ".org";
    const std::string outside = folder + " isn't in a folder you added.";
    const std::optional<std::string> root = rootContaining(file);
    if (!root || file == *root) throw FileError(outside);
    if (exists(file)) throw FileError(lastComponent(file) + " already exists.");

    // The nearest folder that exists must lie inside the root once links are
    // resolved: a link inside a root must not lead the new file elsewhere.
    std::vector<std::string> missing;
    std::string ancestor = fs::path(file).parent_path().string();
    while (!exists(ancestor) && below(ancestor, *root)) {
        missing.push_back(ancestor);
        ancestor = fs::path(ancestor).parent_path().string();
    }
    if (!within(real(ancestor), real(*root))) throw FileError(outside);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) continue;
        const int error = errno;
        struct stat info {};
        // Made meanwhile by someone else: fine as a folder, never as a link.
        if (error == EEXIST && ::lstat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (error == EEXIST) throw FileError(outside);
        throwErrno(error, *it, "create the folder");
    }
    const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) throw FileError(lastComponent(file) + " already exists.");
        throwErrno(error, file, "create the file");
    }
    ::close(fd);
    rescan(file, [file, done = std::move(done)] {
        if (done) done(file);
    });
}

void WorkspaceModel::rename(const std::string& path, const std::u16string& name,
                            std::function<void(const std::string&)> done) {
    const std::u16string newName = trimmed(name);
    if (newName.empty() || newName.find(u'/') != std::u16string::npos || newName == u"." ||
        newName == u".." || newName.find(u'\0') != std::u16string::npos) {
        throw FileError("Not a file name: " + utf16ToUtf8(name));
    }
    properRoot(path, u"Remove the folder from the workspace instead of renaming it.");
    const std::string from = OrgPaths::lexicallyStandard(path);
    const std::string to = (fs::path(from).parent_path() / utf16ToUtf8(newName)).string();
    if (to == from) {
        if (done) done(from);
        return;
    }
    const std::string taken = utf16ToUtf8(newName) + " already exists.";
    if (exists(to)) throw FileError(taken);
    // Never replaces: whatever appears at the target after the check stays.
    if (const int error = renameNoReplace(from, to); error != 0) {
        if (error == EEXIST) throw FileError(taken);
        throwErrno(error, from, "rename");
    }
    rescan(from, [to, done = std::move(done)] {
        if (done) done(to);
    });
}

void WorkspaceModel::trash(const std::string& path, std::function<void()> done) {
    properRoot(path, u"Remove the folder from the workspace instead of moving it to the Trash.");
    const std::string item = OrgPaths::lexicallyStandard(path);
    if (trasher) {
        trasher(item);
    } else {
        // Never a deletion in its place: the Trash is what the user was promised.
        try {
            Trash::move(item);
        } catch (const UserError& error) {
            throw FileError(error.what());
        }
    }
    rescan(item, std::move(done));
}

} // namespace quivane
