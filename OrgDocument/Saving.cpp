#include "OrgDocument/Saving.h"

namespace quivane {

SaveError::SaveError(Kind kind) : UserError("The file kept changing on disk while it was being saved."), kind_(kind) {}

Saver::Saver(std::shared_ptr<FileSystem> fileSystem, std::shared_ptr<RecoveryStore> recovery)
    : fileSystem_(std::move(fileSystem)), recovery_(std::move(recovery)) {}

FileSystem::Keeper Saver::keeper(const std::filesystem::path& file) const {
    return [recovery = recovery_, file](const Bytes& bytes, const char* label) {
        recovery->keep(bytes, file, label);
    };
}

SaveOutcome Saver::save(DocumentState& state, const std::filesystem::path& file) {
    if (!state.isEditable()) throw DocumentState::EditError(DocumentState::EditError::Kind::readOnly);
    for (std::int64_t attempt = 0; attempt < maxAttempts; ++attempt) {
        const std::optional<Bytes> disk = fileSystem_->read(file);
        std::optional<std::vector<TextEdit>> edits;
        if (disk && !state.isSaved(*disk)) {
            // Both versions are kept before anything is merged.
            recovery_->keep(*disk, file, "external");
            recovery_->keep(state.encodedText(), file, "local");
            auto change = state.diskChanged(*disk);
            using K = DocumentState::ExternalChange::Kind;
            if (change.kind == K::conflict) return SaveOutcome::conflict(std::move(change.conflicts));
            if (change.kind == K::reloaded || change.kind == K::merged) edits = std::move(change.edits);
        }
        const Bytes bytes = state.encodedText();

        if (fileSystem_->read(file) != disk) continue;

        if (disk && *disk != bytes) {
            try {
                recovery_->keepSnapshot(*disk, file);
            } catch (const std::exception&) {
                // A missed snapshot must not stop the save.
            }
        }

        // What another program wrote between our last read and the
        // replacement is kept before the replacement lets go of it.
        const std::optional<Bytes> old = fileSystem_->replaceKeeping(file, bytes, disk, keeper(file));
        // The bytes are the text encoded: they need no decoding back.
        state.didWrite(bytes, *state.sharedText());

        if (old && (!disk || *old != *disk)) {
            return SaveOutcome::overwroteExternalChange(state.mergeOverwritten(*old, disk ? *disk : Bytes{}));
        }

        const std::optional<Bytes> after = fileSystem_->read(file);
        if (!after || *after == bytes)
            return edits ? SaveOutcome::mergedAndSaved(std::move(*edits)) : SaveOutcome::saved();
        recovery_->keep(bytes, file, "local");
        return SaveOutcome::changedAfterWrite(state.diskChanged(*after));
    }
    throw SaveError(SaveError::Kind::fileKeepsChanging);
}

Saver::Snapshot Saver::snapshot(const DocumentState& state) {
    if (!state.isEditable()) throw DocumentState::EditError(DocumentState::EditError::Kind::readOnly);
    return state.snapshot();
}

std::optional<Saver::Written> Saver::write(Snapshot& snapshot, const std::filesystem::path& file) {
    Written written;
    written.disk = fileSystem_->read(file);
    if (written.disk && !snapshot.isSaved(*written.disk)) return std::nullopt;
    // The form the bytes make is built here, off the document's thread;
    // then the document's text is let go, so that edits made while the file
    // is written go in place instead of copying it.
    written.bytes = snapshot.form->encode(*snapshot.text);
    const Bytes& bytes = written.bytes;
    written.source = DocumentState::writtenSource(bytes, *snapshot.text);
    snapshot.text.reset();
    if (written.disk && *written.disk != bytes) {
        try {
            recovery_->keepSnapshot(*written.disk, file);
        } catch (const std::exception&) {
            // A missed snapshot must not stop the save.
        }
    }
    written.old = fileSystem_->replaceKeeping(file, bytes, written.disk, keeper(file));
    written.after = fileSystem_->read(file);
    return written;
}

SaveOutcome Saver::finish(DocumentState& state, const Snapshot& snapshot, Written written,
                          const std::filesystem::path& file) {
    if (!state.savesOver(snapshot)) {
        // Reloaded, merged or saved meanwhile: what this write left on disk
        // is news to the state.
        if (!written.after) return SaveOutcome::changedAfterWrite(DocumentState::ExternalChange::unchanged());
        return SaveOutcome::changedAfterWrite(state.diskChanged(*written.after));
    }
    if (!state.didWrite(snapshot, written.source)) {
        // Edited past what the state remembers of the edits since the
        // snapshot: the bytes written are the saved text all the same, or a
        // later merge would take the file's text for an outside change and
        // bring back what was deleted meanwhile.
        state.didWrite(std::move(written.bytes));
    }
    if (written.old && (!written.disk || *written.old != *written.disk)) {
        // Someone wrote between our read and the replacement (`write` kept it).
        return SaveOutcome::overwroteExternalChange(
            state.mergeOverwritten(*written.old, written.disk ? *written.disk : Bytes{}));
    }
    if (!written.after || state.isSaved(*written.after)) return SaveOutcome::saved();
    recovery_->keep(state.mergeBase(), file, "local");
    return SaveOutcome::changedAfterWrite(state.diskChanged(*written.after));
}

void Saver::overwrite(DocumentState& state, const std::filesystem::path& file) {
    const Bytes bytes = state.encodedText();
    fileSystem_->replaceKeeping(file, bytes, state.mergeBase(), keeper(file));
    state.didWrite(bytes);
}

} // namespace quivane
