#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgDocument/DocumentState.h"
#include "OrgDocument/FileStorage.h"
#include "OrgDocument/Merge.h"
#include "OrgDocument/RecoveryStore.h"

namespace quivane {

// How a save ended.
struct SaveOutcome {
    enum class Kind {
        saved,                   // the file holds the document; nothing came from disk
        mergedAndSaved,          // a change on disk was taken in first (edits: the text before to what was written)
        conflict,                // the change on disk conflicts; nothing was written or changed
        overwroteExternalChange, // the write replaced a change made at the last moment, now merged (or kept)
        changedAfterWrite,       // the file changed again right after the write; the document followed it
    };

    Kind kind = Kind::saved;
    std::vector<TextEdit> edits;                        // mergedAndSaved
    std::vector<MergeConflict> conflicts;               // conflict
    std::optional<DocumentState::ExternalChange> change; // overwroteExternalChange, changedAfterWrite
    // When the change a write replaced conflicts with the document: that
    // version, which the file no longer holds, and the file as read before
    // it (the two sides' common ancestor), to show and resolve the conflict.
    struct Replaced {
        Bytes theirs;
        Bytes base;
        bool operator==(const Replaced&) const = default;
    };
    std::optional<Replaced> replaced;

    static SaveOutcome saved() { return {}; }
    static SaveOutcome mergedAndSaved(std::vector<TextEdit> e) {
        return {Kind::mergedAndSaved, std::move(e), {}, {}, {}};
    }
    static SaveOutcome conflict(std::vector<MergeConflict> c) {
        return {Kind::conflict, {}, std::move(c), {}, {}};
    }
    static SaveOutcome overwroteExternalChange(DocumentState::ExternalChange c) {
        return {Kind::overwroteExternalChange, {}, {}, std::move(c), {}};
    }
    // The same, keeping both replaced versions when the change conflicts.
    static SaveOutcome overwroteExternalChange(DocumentState::ExternalChange c, Bytes theirs, Bytes base) {
        SaveOutcome outcome = overwroteExternalChange(std::move(c));
        if (outcome.change->kind == DocumentState::ExternalChange::Kind::conflict)
            outcome.replaced = Replaced{std::move(theirs), std::move(base)};
        return outcome;
    }
    static SaveOutcome changedAfterWrite(DocumentState::ExternalChange c) {
        return {Kind::changedAfterWrite, {}, {}, std::move(c), {}};
    }

    bool operator==(const SaveOutcome&) const = default;
};

class SaveError : public UserError {
public:
    enum class Kind { fileKeepsChanging };
    explicit SaveError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Writes a document back to its file without losing a version that another
// program wrote meanwhile: it reads the file before writing and merges or
// reports what changed, starts over when the file changes between two reads,
// learns from the replacement what it overwrote, and reads once more after
// writing. Every version it merges, overwrites or finds changed is kept in
// the recovery store first.
class Saver {
public:
    Saver(std::shared_ptr<FileSystem> fileSystem, std::shared_ptr<RecoveryStore> recovery);

    FileSystem& fileSystem() const { return *fileSystem_; }
    RecoveryStore& recovery() const { return *recovery_; }
    // How often a save starts over when the file changes under it.
    std::int64_t maxAttempts = 3;

    // Leaves the state describing the file as the save left it. Throws
    // DocumentState::EditError (readOnly), SaveError, and the failures of the
    // file system and of keeping recovery copies.
    SaveOutcome save(DocumentState& state, const std::filesystem::path& file);
    // A save in two halves, so that the writing can run off the main thread:
    // `snapshot` takes what to write from the state (sharing its text and
    // source, copying nothing), `write` writes it from any thread without
    // touching the state (keeping what it overwrote that the snapshot had not
    // seen), and `finish` tells the state what was written,
    // keeping the bytes and the text instead of decoding the bytes again.
    using Snapshot = DocumentState::Snapshot;
    struct Written {
        // The form of the bytes written, made beside the write so that
        // taking it in decodes and copies nothing on the state's thread.
        std::shared_ptr<const SourceText> source;
        // The print of the bytes written.
        ContentPrint print;
        // The bytes written, for a state that can no longer tell from its
        // own edits what the text it wrote was, when the file no longer held
        // them as it was read back (else the file is read again for them).
        std::optional<Bytes> bytes;
        // Whether the replacement swapped out another version than the one
        // read before it: someone wrote at the last moment. Only then are
        // both kept.
        bool overwrote = false;
        std::optional<Bytes> disk; // the file before the write
        std::optional<Bytes> old;  // what the replacement replaced
        // The file read back held the bytes written; else `after` is what
        // it held (nothing: it was gone).
        bool afterIsWritten = false;
        std::optional<Bytes> after;
        // The file as it held the bytes written, when the file system could
        // tell: a later look that finds the same stamp needs no read.
        std::optional<FileStamp> stamp;
    };
    // The file as a write left it: its stamp while it held the bytes
    // written, their print, and the form the state took for them. A later
    // write over that very form that finds the file with the same stamp
    // knows what it holds without reading it.
    struct Known {
        FileStamp stamp;
        ContentPrint print;
        std::shared_ptr<const SourceText> form;
    };
    // What a write tells of the file it left; nothing when the file system
    // gave no stamp for the bytes written.
    static std::optional<Known> known(const Written& written);
    // The file as the state was read from it, so that the first write after
    // opening needs no read before it either: the stamp the file had while
    // it was read, and the state's text and form while it held exactly the
    // bytes read. The bytes themselves are let go once decoded; their print
    // is made again from the text, a stretch at a time.
    struct AsRead {
        FileStamp stamp;
        std::shared_ptr<const SourceText> form;
        std::shared_ptr<const DocumentState::SnapshotText> text;
    };
    // Taken on the state's thread; nothing when the state has edits or is
    // not editable (its text is then not the bytes read).
    static std::optional<AsRead> asRead(const DocumentState& state, const FileStamp& stamp);
    // Made on any thread, reading only what `asRead` took: the file as read,
    // known as a write's is; nothing when the text does not encode to the
    // bytes' size (then it is not what was read).
    static std::optional<Known> known(const AsRead& read);
    // Throws DocumentState::EditError (readOnly).
    static Snapshot snapshot(const DocumentState& state);
    // Nothing written when the file on disk is no longer the snapshot's
    // source: a save through `save` then merges or reports the change. The
    // bytes are encoded from the snapshot's text a stretch at a time as the
    // file is checked, written and read back, and the text is let go at the
    // end (the document edits it in place meanwhile). Every comparison of
    // whole files is made here, and what `finish` needs no more is let go
    // here too, so that the state's thread only takes the outcome in.
    // Throws what the file system and the recovery store throw.
    // `known`: the file as the last write left it, when the state took
    // that write in.
    std::optional<Written> write(Snapshot& snapshot, const std::filesystem::path& file,
                                 const std::optional<Known>& known = std::nullopt);
    // Ends a `write` on the state it was taken from. A state whose source
    // changed meanwhile takes the written file as a change on disk.
    SaveOutcome finish(DocumentState& state, const Snapshot& snapshot, Written written,
                       const std::filesystem::path& file);

    // Writes the document over whatever the file holds (the user chose it),
    // keeping a copy of a version it had not seen.
    void overwrite(DocumentState& state, const std::filesystem::path& file);

private:
  // Keeps what a replacement would otherwise lose in the recovery store.
  FileSystem::Keeper keeper(const std::filesystem::path& file) const;
  // The saved text and the current one as parts of the snapshot's text and
  // of the saved text's own stretches, so that the bytes of either can be
  // made a stretch at a time; nothing when they cannot be told apart so (a
  // file that is not UTF-8, a piece cut inside a pair).
  struct SavedPieces;
  static std::optional<SavedPieces> savedPieces(const Snapshot& snapshot);
  // The file's stamp, waiting the moment it takes to settle after a write.
  std::optional<FileStamp> settledStamp(const std::filesystem::path& file) const;

  std::shared_ptr<FileSystem> fileSystem_;
  std::shared_ptr<RecoveryStore> recovery_;
};

} // namespace quivane
