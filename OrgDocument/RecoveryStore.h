#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OrgDocument/FileStorage.h"

namespace quivane {

// The data folder of the program (index, state files, recovery copies):
// QUIVANE_DATA_DIR, else the "quivane" folder of the XDG data home, else
// ~/.local/share/quivane. Computed anew on every call.
std::filesystem::path dataDirectory();

// Where saving keeps whole-file copies of the versions it merges, overwrites
// or finds changed.
class RecoveryStore {
public:
    virtual ~RecoveryStore() = default;
    // Stores one version of a document under a label ("external", "local").
    virtual void keep(const Bytes& bytes, const std::filesystem::path& document, const std::string& label) = 0;
    // Stores one version in place of `replacing`, a version the caller kept
    // earlier under the same label and that this one supersedes (the text
    // of a save that keeps failing, again), so that such a series does not
    // push out the others; returns the version kept, for the next call.
    // Versions kept by others under the label stay: the unsaved text of an
    // earlier run of the program, or of another buffer, is in no later one.
    virtual std::filesystem::path keepLatest(const Bytes& bytes, const std::filesystem::path& document,
                                             const std::string& label,
                                             const std::filesystem::path& replacing) {
        (void)replacing;
        keep(bytes, document, label);
        return {};
    }
    // Stores a periodic snapshot when one is due; by default never.
    virtual void keepSnapshot(const Bytes&, const std::filesystem::path&) {}
    // Whether `keepSnapshot` would store one now, for a caller that has to
    // make the bytes first.
    virtual bool snapshotDue(const std::filesystem::path&) const { return true; }
    // `keepSnapshot` of content made as it is written, so that a large
    // file's version is never held whole to be kept. By default the content
    // is gathered first, when a snapshot is due.
    virtual void keepSnapshotWriting(const FileSystem::Content& content,
                                     const std::filesystem::path& document) {
        if (snapshotDue(document)) keepSnapshot(FileSystem::gathered(content), document);
    }
    // What became of an item offered as a snapshot.
    enum class Adoption {
        taken,   // it is the snapshot now (or the latest one held its bytes already)
        notDue,  // no snapshot was due: it is left where it is
        refused, // a snapshot is due but the item cannot be it: it is left where it is
    };
    // Takes `item` of the open folder `folder`, a file whose content has the
    // print `print` and that nothing else uses, as the document's periodic
    // snapshot when one is due, by moving it in rather than copying its
    // bytes. By default never: the caller keeps one the usual way.
    virtual Adoption adoptSnapshot(int folder, const std::string& item, const ContentPrint& print,
                                   const std::filesystem::path& document) {
        (void)folder;
        (void)item;
        (void)print;
        return snapshotDue(document) ? Adoption::refused : Adoption::notDue;
    }
    // The kept versions of a document, oldest first; a store that keeps
    // nothing it can list has none.
    virtual std::vector<std::filesystem::path> versions(const std::filesystem::path&) const { return {}; }
};

// Keeps versions as plain private files, one folder per document named by a
// hash of its path, each file named "<time in ns, 20 digits>-<label>-<8 hex
// digits>-<file name>", so that name order is time order. A document keeps
// at most `limit` versions that are not snapshots and, apart from them, at
// most `snapshotLimit` snapshots taken at most once per `snapshotInterval`.
// A version is not kept again when it is already the latest of its label.
// Past the limit, versions kept in quick succession (a save starting over
// against a program that keeps rewriting the file) give way first, keeping
// the first and the latest of each label among them, so that such a burst
// does not push out what was kept before it; "leftover" and "unsaved"
// versions give way only when nothing else is left to.
class FileRecoveryStore : public RecoveryStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::int64_t snapshotLimit = 10;
    static constexpr std::chrono::seconds snapshotInterval{3600};

    FileRecoveryStore(std::filesystem::path directory, std::int64_t limit);

    // The "Recovery" folder in the data folder.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    std::int64_t limit() const { return limit_; }
    // The only source of time here; replaceable for tests.
    Clock now;

    void keep(const Bytes& bytes, const std::filesystem::path& document, const std::string& label) override;
    std::filesystem::path keepLatest(const Bytes& bytes, const std::filesystem::path& document,
                                     const std::string& label,
                                     const std::filesystem::path& replacing) override;
    void keepSnapshot(const Bytes& bytes, const std::filesystem::path& document) override;
    void keepSnapshotWriting(const FileSystem::Content& content,
                             const std::filesystem::path& document) override;
    bool snapshotDue(const std::filesystem::path& document) const override;
    // Only a regular file of this user's with no other name, on the same
    // file system: it is made private before it moves in, which changes no
    // one's file. A failure to prune afterwards is not reported: the
    // snapshot is kept all the same, and the next version kept prunes.
    Adoption adoptSnapshot(int folder, const std::string& item, const ContentPrint& print,
                           const std::filesystem::path& document) override;

    // The kept versions of a document, oldest first; empty when it has none.
    std::vector<std::filesystem::path> versions(const std::filesystem::path& document) const override;
    // The document's folder, whether it exists or not.
    std::filesystem::path folder(const std::filesystem::path& document) const;

private:
    std::filesystem::path directory_;
    std::int64_t limit_;
};

} // namespace quivane
