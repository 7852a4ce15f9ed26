#include "OrgIndex/Reconciler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Files.h"

namespace quivane {

namespace {

struct Candidate {
    const DiscoveredFile* file;
    std::vector<std::uint8_t> bytes;
    std::string hash;
    // Made from this instead of the bytes, which are not read.
    std::optional<WrittenVersions::Version> version;
    FileRecord::TreeBytes treeBytes;
    // Past the bound on an Org file: listed without rows, never read.
    bool tooLarge = false;
};

std::atomic<std::int64_t> filesRead{0};

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin < path.size()) {
        const auto slash = path.find('/', begin);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > begin) out.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

FileRecord buildRecord(Candidate& candidate, const std::string& root, const Reconciler& reconciler) {
    const auto& file = *candidate.file;
    const IndexSettings& settings = reconciler.settings;
    const std::size_t headingBatch = reconciler.headingBatch;
    if (file.kind == FileKind::other)
        return FileRecord::unread(file.path, root, file.size, file.mtime, settings);
    // The builder keeps the reason and lists the file without rows.
    if (candidate.tooLarge)
        throw FileReadError(FileReadError::Reason::tooLarge, tooLargeFor(Bounds::orgFile));
    if (candidate.version) {
        const auto& version = *candidate.version;
        const std::shared_ptr<const DocumentModel>& model = version.model;
        // The document's model serves a file of few headings. Any other
        // record reads its model from the tree a few sections at a time, so
        // that the index never holds a second whole model of a large file.
        FileRecord record =
            model && model->settings == settings.semantic && model->headings.size() <= headingBatch
                ? FileRecord::ofTree(file.path, root, file.kind, *version.tree.green(), *model,
                                     candidate.treeBytes, file.mtime, settings)
                : FileRecord::ofTreeInBatches(file.path, root, file.kind, version.tree, candidate.treeBytes,
                                              file.mtime, settings, headingBatch);
        // The document's tree and model are let go as soon as they are read,
        // so that its next edit finds the model its own again.
        candidate.version.reset();
        return record;
    }
    if (candidate.bytes.size() > reconciler.batchedReadBytes) {
        WrittenVersions* written = reconciler.written.get();
        const auto loading = [&] { return written && written->isLoading(file.path); };
        std::optional<FileRecord> record =
            FileRecord::ofBytesInBatches(file.path, root, file.kind, std::move(candidate.bytes), file.mtime,
                                         settings, headingBatch, loading);
        if (record) return std::move(*record);
        // The editor began to load the file meanwhile: this parse was let go
        // before the editor's is made, and the editor's serves the record.
        auto loaded = written->awaitLoad(file.path, reconciler.loadPatience);
        if (loaded && loaded->size == file.size && loaded->mtime == file.mtime &&
            loaded->parsedWith == settings.org) {
            const auto bytes = FileRecord::treeBytes(*loaded->tree.green(), loaded->hasBOM);
            if (bytes.fromTree() && bytes.hash == candidate.hash)
                return FileRecord::ofTreeInBatches(file.path, root, file.kind, loaded->tree, bytes,
                                                   file.mtime, settings, headingBatch);
        }
        bool tooLarge = false;
        auto again = readIndexedFile(file.path, &tooLarge);
        if (tooLarge) throw FileReadError(FileReadError::Reason::tooLarge, tooLargeFor(Bounds::orgFile));
        if (!again) throw std::runtime_error("The file could not be read.");
        return std::move(*FileRecord::ofBytesInBatches(file.path, root, file.kind, std::move(*again),
                                                       file.mtime, settings, headingBatch));
    }
    FileRecord record(file.path, root, file.kind, candidate.bytes, file.mtime, settings);
    // The bytes are not needed once the record is built.
    std::vector<std::uint8_t>().swap(candidate.bytes);
    return record;
}

// The record of a file whose rows could not be made: its fingerprints
// without rows. The file stays listed, the pass goes on with the others, and
// the file is read again once it changes.
FileRecord recordWithoutRows(const Candidate& candidate, const std::string& root,
                             const IndexSettings& settings) {
    const auto& file = *candidate.file;
    FileRecord record;
    record.path = file.path;
    record.root = root;
    record.kind = file.kind;
    record.size = file.size;
    record.mtime = file.mtime;
    record.hash = candidate.hash;
    record.settingsVersion = settings.version;
    return record;
}

// Builds the candidates' records on up to eight threads, a bounded distance
// ahead of the writer that takes them in order. Parsing is most of the cost
// of indexing a file besides the full-text insert, which only one thread can
// do; the two overlap. Records are pure values of the bytes and setup files.
class RecordBuilder {
  public:
    RecordBuilder(const std::vector<Candidate*>& candidates, const std::string& root,
                  const Reconciler& reconciler)
        : candidates_(candidates), root_(root), settings_(reconciler.settings), reconciler_(reconciler),
          slots_(candidates.size()) {
        const std::size_t threads =
            std::min<std::size_t>({candidates.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
        for (std::size_t t = 0; t < threads; ++t)
            pool_.emplace_back([this] { work(); });
    }
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;

    ~RecordBuilder() {
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
        for (auto& thread : pool_)
            thread.join();
    }

    // The record of candidate i, once built; one without rows when it could
    // not be built, the reason kept in `failed`.
    FileRecord take(std::size_t i) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return slots_[i].done; });
        taken_ = i + 1;
        changed_.notify_all();
        auto slot = std::move(slots_[i]);
        if (slot.failure) {
            std::string reason = "The file could not be read.";
            try {
                std::rethrow_exception(slot.failure);
            } catch (const std::exception& error) {
                reason = error.what();
            } catch (...) {
            }
            failed_.emplace_back(candidates_[i]->file->path, std::move(reason));
            return recordWithoutRows(*candidates_[i], root_, settings_);
        }
        return std::move(*slot.record);
    }

    // The files whose records were made without rows, with the reasons.
    std::vector<std::pair<std::string, std::string>> takeFailed() { return std::exchange(failed_, {}); }

  private:
    struct Slot {
        bool done = false;
        std::optional<FileRecord> record;
        std::exception_ptr failure;
    };
    static constexpr std::size_t ahead = 64; // records held at most, bounding memory

    void work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard,
                              [&] { return abandoned_ || next_ >= slots_.size() || next_ < taken_ + ahead; });
                if (abandoned_ || next_ >= slots_.size()) return;
                i = next_++;
            }
            Slot slot;
            try {
                slot.record = buildRecord(*candidates_[i], root_, reconciler_);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            slot.done = true;
            {
                std::lock_guard guard(lock_);
                slots_[i] = std::move(slot);
            }
            changed_.notify_all();
        }
    }

    const std::vector<Candidate*>& candidates_;
    const std::string& root_;
    const IndexSettings& settings_;
    const Reconciler& reconciler_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool abandoned_ = false;
    std::vector<std::pair<std::string, std::string>> failed_;
    std::vector<std::thread> pool_;
};

} // namespace

std::uint64_t WrittenVersions::put(const std::string& path, Version version) {
    std::lock_guard guard(lock_);
    versions_.insert_or_assign(path, std::pair{++count_, std::move(version)});
    return count_;
}

std::optional<WrittenVersions::Version> WrittenVersions::take(const std::string& path, std::int64_t size,
                                                              double mtime) {
    std::optional<Version> out;
    {
        std::lock_guard guard(lock_);
        auto kept = versions_.extract(path);
        if (kept.empty()) return std::nullopt;
        const Version& version = kept.mapped().second;
        if (version.size != size || version.mtime != mtime) return std::nullopt;
        out = std::move(kept.mapped().second);
        writing_.emplace(path, std::pair{size, mtime});
    }
    return out;
}

bool WrittenVersions::beingWritten(const std::string& path, std::int64_t size, double mtime) const {
    std::lock_guard guard(lock_);
    const auto [begin, end] = writing_.equal_range(path);
    return std::any_of(begin, end, [&](const auto& entry) { return entry.second == std::pair{size, mtime}; });
}

void WrittenVersions::release(const std::string& path, std::int64_t size, double mtime) {
    std::lock_guard guard(lock_);
    const auto [begin, end] = writing_.equal_range(path);
    const auto found = std::find_if(begin, end, [&](const auto& entry) {
        return entry.second == std::pair{size, mtime};
    });
    if (found != end) writing_.erase(found);
}

void WrittenVersions::drop(const std::string& path, std::uint64_t number) {
    std::optional<Version> gone;
    std::lock_guard guard(lock_);
    const auto kept = versions_.find(path);
    if (kept == versions_.end() || kept->second.first != number) return;
    gone = std::move(kept->second.second);
    versions_.erase(kept);
}

bool WrittenVersions::holds(const std::string& path) const {
    std::lock_guard guard(lock_);
    return versions_.contains(path);
}

void WrittenVersions::expect(const std::string& path, const std::shared_ptr<const Version>& version) {
    std::lock_guard guard(lock_);
    auto& kept = expected_[path];
    std::erase_if(kept, [](const std::weak_ptr<const Version>& v) { return v.expired(); });
    kept.push_back(version);
}

std::vector<std::shared_ptr<const WrittenVersions::Version>>
WrittenVersions::expected(const std::string& path) const {
    std::vector<std::shared_ptr<const Version>> out;
    std::lock_guard guard(lock_);
    const auto kept = expected_.find(path);
    if (kept == expected_.end()) return out;
    for (const auto& version : kept->second)
        if (auto held = version.lock()) out.push_back(std::move(held));
    return out;
}

struct WrittenVersions::Load::State {
    std::mutex lock;
    std::condition_variable ended;
    bool isOver = false;
    std::optional<Version> version;
};

WrittenVersions::Load::~Load() {
    {
        std::lock_guard guard(state_->lock);
        state_->isOver = true;
    }
    state_->ended.notify_all();
}

void WrittenVersions::Load::done(Version version) {
    {
        std::lock_guard guard(state_->lock);
        state_->version = std::move(version);
        state_->isOver = true;
    }
    state_->ended.notify_all();
}

std::shared_ptr<WrittenVersions::Load> WrittenVersions::loading(const std::string& path) {
    auto state = std::make_shared<Load::State>();
    {
        std::lock_guard guard(lock_);
        auto& kept = loads_[path];
        std::erase_if(kept, [](const std::weak_ptr<Load::State>& s) { return s.expired(); });
        kept.push_back(state);
    }
    return std::make_shared<Load>(std::move(state));
}

std::optional<WrittenVersions::Version> WrittenVersions::awaitLoad(const std::string& path,
                                                                   std::chrono::milliseconds patience) const {
    std::vector<std::shared_ptr<Load::State>> states;
    {
        std::lock_guard guard(lock_);
        const auto kept = loads_.find(path);
        if (kept == loads_.end()) return std::nullopt;
        for (const auto& state : kept->second)
            if (auto held = state.lock()) states.push_back(std::move(held));
    }
    std::optional<Version> out;
    const auto until = std::chrono::steady_clock::now() + patience;
    for (const auto& state : states) {
        std::unique_lock guard(state->lock);
        if (!state->ended.wait_until(guard, until, [&] { return state->isOver; })) continue;
        if (state->version) out = state->version;
    }
    return out;
}

bool WrittenVersions::isLoading(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto kept = loads_.find(path);
    return kept != loads_.end() &&
           std::any_of(kept->second.begin(), kept->second.end(),
                       [](const std::weak_ptr<Load::State>& s) { return !s.expired(); });
}

std::int64_t filesReadByPasses() {
    return filesRead.load();
}

namespace {

enum class Stretches { read, unreadable, tooLarge };

// Hands `take` a regular file's bytes a stretch at a time, after `sized`
// has its size; stops at `cap` bytes, before the first stretch when the
// file is already larger, and while it grows past them.
template <typename Sized, typename Take>
Stretches readRegularFileInStretches(const std::string& path, std::int64_t cap, Sized&& sized, Take&& take) {
    // Non-blocking, so that opening a FIFO never waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Stretches::unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Stretches::unreadable;
    if (info.st_size > cap) return Stretches::tooLarge;
    sized(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    std::uint8_t buffer[65536];
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Stretches::unreadable;
        }
        if (n == 0) break;
        total += n;
        if (total > cap) return Stretches::tooLarge;
        take(buffer, static_cast<std::size_t>(n));
    }
    return Stretches::read;
}

// The size and hash of a regular file's bytes, read a stretch at a time
// and never held whole.
std::optional<std::pair<std::int64_t, std::string>> regularFileHash(const std::string& path) {
    ContentHasher hasher;
    if (readRegularFileInStretches(
            path, Bounds::orgFile.bytes, [](std::size_t) {},
            [&](const std::uint8_t* bytes, std::size_t n) {
                hasher.addBytes(std::string_view(reinterpret_cast<const char*>(bytes), n));
            }) != Stretches::read)
        return std::nullopt;
    const std::int64_t size = hasher.size();
    return std::pair{size, hasher.finish()};
}

} // namespace

std::optional<std::vector<std::uint8_t>> readIndexedFile(const std::string& path, bool* tooLarge) {
    std::vector<std::uint8_t> bytes;
    const Stretches read = readRegularFileInStretches(
        path, Bounds::orgFile.bytes, [&](std::size_t size) { bytes.reserve(size); },
        [&](const std::uint8_t* stretch, std::size_t n) { bytes.insert(bytes.end(), stretch, stretch + n); });
    if (tooLarge) *tooLarge = read == Stretches::tooLarge;
    if (read != Stretches::read) return std::nullopt;
    return bytes;
}

ReconcileReport Reconciler::reconcile(const std::string& rootPath) const {
    const std::string root = standardizedPath(rootPath);
    auto discovery = WorkspaceScanner::scan(root, rules);
    auto known = index->fileStates(root);
    for (const auto& placeholder : discovery.placeholders)
        known.erase(placeholder);
    auto report = reconcile(root, discovery.files, known);
    report.placeholders = std::move(discovery.placeholders);
    return report;
}

ReconcileReport Reconciler::reconcile(const std::string& rootPath,
                                      const std::vector<std::string>& paths) const {
    const std::string root = standardizedPath(rootPath);
    // Watchers report one path many times; each is examined once.
    std::vector<std::string> changed;
    std::unordered_set<std::string> changedSet;
    for (const auto& path : paths) {
        auto standard = standardizedPath(path);
        if (changedSet.insert(standard).second) changed.push_back(std::move(standard));
    }

    // Stored files at a changed path or below one: a changed path may be a
    // folder that was renamed, moved away or deleted.
    auto known = index->fileStates(root, changed);

    const auto rootDepth = components(root).size();
    std::vector<DiscoveredFile> found;
    std::unordered_set<std::string> foundPaths;
    const auto addFound = [&](DiscoveredFile file) {
        if (foundPaths.insert(file.path).second) found.push_back(std::move(file));
    };
    std::vector<std::string> placeholders;
    for (const auto& path : changed) {
        if (!isWithinFolder(path, root)) continue;
        const auto parts = components(path);
        bool skipped = false;
        for (std::size_t i = rootDepth; i + 1 < parts.size() && !skipped; ++i)
            skipped = rules.skipsFolder(parts[i]);
        if (skipped) continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (path != root && !parts.empty() && rules.skipsFolder(parts.back())) continue;
            try {
                auto discovery = WorkspaceScanner::scan(path, rules);
                for (auto& file : discovery.files)
                    addFound(std::move(file));
                for (auto& placeholder : discovery.placeholders)
                    placeholders.push_back(std::move(placeholder));
            } catch (const WorkspaceError&) {
                // The folder went away again; its stored files count as gone.
            }
            continue;
        }
        if (parts.empty()) continue;
        const auto verdict = WorkspaceScanner::classify(parts.back(), rules);
        if (verdict.kind != FileClassification::Kind::file) continue;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        addFound({path, verdict.fileKind, static_cast<std::int64_t>(info.st_size), modificationTime(info)});
    }
    for (const auto& placeholder : placeholders)
        known.erase(placeholder);
    std::stable_sort(found.begin(), found.end(), [](const DiscoveredFile& a, const DiscoveredFile& b) {
        return pathOrderKey(a.path) < pathOrderKey(b.path);
    });
    auto report = reconcile(root, found, known);
    report.placeholders = std::move(placeholders);
    return report;
}

namespace {

// What a pass takes from the program's own writing and loading of a file it
// meets instead of reading the file.
struct FromWritten {
    // Another pass writes this very version from the document's tree.
    bool leftToAnother = false;
    std::optional<WrittenVersions::Version> version;
    // The version's text as the file's bytes, when they are the file's.
    std::optional<FileRecord::TreeBytes> made;
};

FromWritten writtenVersion(WrittenVersions* written, const DiscoveredFile& file, const OrgSettings& org,
                           std::chrono::milliseconds patience, std::vector<const DiscoveredFile*>& taken) {
    FromWritten out;
    auto& version = out.version;
    auto& made = out.made;
    version = written ? written->take(file.path, file.size, file.mtime) : std::nullopt;
    if (version) {
        taken.push_back(&file);
    } else if (written && written->beingWritten(file.path, file.size, file.mtime)) {
        // Another pass writes this very version from the document's
        // tree: reading and parsing the file here too would hold a
        // second parse of it at the same time, for the same rows.
        out.leftToAnother = true;
        return out;
    }
    if (!version && written) {
        // The editor is reading the file: its parse serves the record.
        auto loaded = written->awaitLoad(file.path, patience);
        if (loaded && loaded->size == file.size && loaded->mtime == file.mtime) version = std::move(loaded);
    }
    if (version && version->parsedWith == org) {
        auto bytes = FileRecord::treeBytes(*version->tree.green(), version->hasBOM);
        // Setup files are read again at every indexing; a size other
        // than the one written means the file is not the version.
        if (bytes.fromTree() && bytes.size == file.size) made = std::move(bytes);
    }
    if (!version && written) {
        // A write of the file is under way and its version not put yet
        // (the watcher can report the write first): when the file holds
        // the text being written, its tree serves as the version does.
        for (const auto& expected : written->expected(file.path)) {
            if (expected->parsedWith != org) continue;
            auto bytes = FileRecord::treeBytes(*expected->tree.green(), expected->hasBOM);
            if (!bytes.fromTree() || bytes.size != file.size) continue;
            const auto onDisk = regularFileHash(file.path);
            if (!onDisk) break;
            if (onDisk->first != bytes.size || onDisk->second != bytes.hash) continue;
            version = *expected;
            made = std::move(bytes);
            break;
        }
    }
    return out;
}

// Pairs the new files with the stored ones that vanished, in candidate
// order, into moves that keep their rows, and removes the other vanished
// ones; answers the candidates whose records are to be built.
std::vector<Candidate*> pairMoves(const std::vector<DiscoveredFile>& found,
                                  const std::unordered_map<std::string, FileState>& known,
                                  const IndexSettings& settings, std::vector<Candidate>& candidates,
                                  IndexChange& change, ReconcileReport& report) {
    std::unordered_set<std::string> foundPaths;
    for (const auto& file : found)
        foundPaths.insert(file.path);
    std::vector<std::pair<std::string, const FileState*>> vanished;
    for (const auto& [path, state] : known)
        if (!foundPaths.contains(path)) vanished.emplace_back(path, &state);
    // A stable walk order, so that pairing moves does not depend on hashing.
    std::sort(vanished.begin(), vanished.end());

    // Moves are paired first; the records of the rest are then built on
    // other threads while the store writes them, in the same order.
    std::vector<Candidate*> toBuild;
    for (auto& candidate : candidates) {
        const auto& file = *candidate.file;
        if (!known.contains(file.path)) {
            const std::int64_t version =
                file.kind == FileKind::other || candidate.version
                    ? settings.version
                    : FileRecord::settingsVersionForBytes(settings, candidate.bytes, file.path);
            const auto twin = std::find_if(vanished.begin(), vanished.end(), [&](const auto& entry) {
                const auto& state = *entry.second;
                return state.hash == candidate.hash && state.kind == file.kind &&
                       state.settingsVersion == version;
            });
            if (twin != vanished.end()) {
                change.moves.push_back({twin->first, file.path, file.mtime});
                report.moved.push_back(file.path);
                vanished.erase(twin);
                continue;
            }
        }
        toBuild.push_back(&candidate);
        report.indexed.push_back(file.path);
        if (candidate.version) report.fromVersions.push_back(file.path);
    }

    for (const auto& entry : vanished)
        change.removals.push_back(entry.first);
    std::stable_sort(change.removals.begin(), change.removals.end(),
                     [](const std::string& a, const std::string& b) { return pathPrecedes(a, b); });
    return toBuild;
}

} // namespace

ReconcileReport Reconciler::reconcile(const std::string& root, const std::vector<DiscoveredFile>& found,
                                      const std::unordered_map<std::string, FileState>& known) const {
    ReconcileReport report;
    IndexChange change;
    std::vector<Candidate> candidates;
    // The versions this pass takes count as being written until it ends,
    // however it ends.
    struct Taken {
        WrittenVersions* versions;
        std::vector<const DiscoveredFile*> files;
        ~Taken() {
            for (const DiscoveredFile* file : files)
                if (versions) versions->release(file->path, file->size, file->mtime);
        }
    } taken{written.get(), {}};

    for (const auto& file : found) {
        const auto stored = known.find(file.path);
        const FileState* state = stored == known.end() ? nullptr : &stored->second;
        // Directory information alone decides most files.
        if (state && state->size == file.size && state->mtime == file.mtime &&
            state->settingsVersion == settings.version && state->kind == file.kind) {
            ++report.unchanged;
            continue;
        }
        if (file.kind == FileKind::other) {
            auto hash = FileRecord::unreadHash(file.size, file.mtime);
            if (state && state->hash == hash && state->settingsVersion == settings.version &&
                state->kind == FileKind::other) {
                ++report.unchanged;
                continue;
            }
            candidates.push_back({&file, {}, std::move(hash)});
            continue;
        }
        // A file past the bound is listed by its size and time, which stand
        // for its bytes: it is read again only once either changes.
        const auto tooLarge = [&] {
            Candidate listed{&file, {}, FileRecord::unreadHash(file.size, file.mtime)};
            listed.tooLarge = true;
            candidates.push_back(std::move(listed));
        };
        if (file.size > Bounds::orgFile.bytes) {
            tooLarge();
            continue;
        }
        auto [leftToAnother, version, made] =
            writtenVersion(written.get(), file, settings.org, loadPatience, taken.files);
        if (leftToAnother) {
            ++report.unchanged;
            continue;
        }
        if (made) {
            if (state && state->hash == made->hash && state->settingsVersion == settings.version &&
                state->kind == file.kind) {
                change.touches.push_back({file.path, file.mtime});
                report.touched.push_back(file.path);
                continue;
            }
            auto hash = made->hash;
            candidates.push_back({&file, {}, std::move(hash), std::move(version), std::move(*made)});
            continue;
        }
        bool grew = false;
        auto bytes = readIndexedFile(file.path, &grew);
        ++filesRead;
        if (grew) {
            tooLarge();
            continue;
        }
        if (!bytes) continue; // keeps its rows: it is among the found paths
        auto hash = FileRecord::contentHash(*bytes);
        if (state && state->hash == hash &&
            FileRecord::settingsVersionForBytes(settings, *bytes, file.path) == state->settingsVersion &&
            state->kind == file.kind) {
            change.touches.push_back({file.path, file.mtime});
            report.touched.push_back(file.path);
            continue;
        }
        candidates.push_back({&file, std::move(*bytes), std::move(hash)});
    }

    std::vector<Candidate*> toBuild = pairMoves(found, known, settings, candidates, change, report);
    RecordBuilder builder(toBuild, root, *this);
    index->apply(change, {report.indexed, [&builder](std::size_t i) { return builder.take(i); }});
    report.failed = builder.takeFailed();
    report.removed = change.removals;
    return report;
}

} // namespace quivane
