#include "OrgDocument/Saving.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane {

namespace {

bool isLead(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool isTrail(char16_t c) { return (c & 0xFC00) == 0xDC00; }

} // namespace

// The saved text's pieces in order: where it is the current text, a
// stretch of the current text's bytes; where it differs, its own UTF-8.
struct Saver::SavedPieces {
    struct Piece {
        std::size_t start = 0;
        std::size_t length = 0;
        std::optional<std::string> own;
    };
    std::vector<Piece> pieces;

    // The saved bytes of `form` in order (the mark, then the pieces), the
    // current text's bytes being `bytes`.
    std::vector<FileSystem::Stretch> stretches(const SourceText& form, const Bytes& bytes) const {
        std::vector<FileSystem::Stretch> out;
        out.reserve(pieces.size() + 1);
        if (form.hasBOM) out.emplace_back(SourceText::bom, 3);
        for (const Piece& piece : pieces) {
            if (piece.own)
                out.emplace_back(reinterpret_cast<const std::uint8_t*>(piece.own->data()), piece.own->size());
            else
                out.emplace_back(bytes.data() + piece.start, piece.length);
        }
        return out;
    }
    // The saved bytes whole, for the rare reader that needs them so.
    Bytes whole(const SourceText& form, const Bytes& bytes) const {
        Bytes out;
        out.reserve(form.byteSize());
        for (const FileSystem::Stretch s : stretches(form, bytes))
            out.insert(out.end(), s.begin(), s.end());
        return out;
    }
    // Whether the saved bytes are `bytes` themselves.
    bool are(const SourceText& form, const Bytes& bytes) const {
        if (form.byteSize() != bytes.size()) return false;
        std::size_t at = 0;
        for (const FileSystem::Stretch s : stretches(form, bytes)) {
            if (s.size() > bytes.size() - at) return false;
            if (s.data() != bytes.data() + at && std::memcmp(s.data(), bytes.data() + at, s.size()) != 0)
                return false;
            at += s.size();
        }
        return at == bytes.size();
    }

    // Tells whether a file given a stretch at a time holds the saved bytes
    // of `form`, without the text and without holding the file.
    class Check {
      public:
        Check(const SavedPieces& saved, const SourceText& form, const Bytes& bytes)
            : expected_(saved.stretches(form, bytes)), size_(form.byteSize()), hasBOM_(form.hasBOM) {
            for (const FileSystem::Stretch e : expected_)
                total_ += e.size();
        }
        void add(FileSystem::Stretch s) {
            for (std::size_t i = 0; i < s.size() && seen_ + i < 3; ++i)
                head_[seen_ + i] = s[i];
            seen_ += s.size();
            while (holds_ && !s.empty()) {
                while (next_ < expected_.size() && at_ == expected_[next_].size()) {
                    ++next_;
                    at_ = 0;
                }
                if (next_ == expected_.size()) {
                    holds_ = false;
                    break;
                }
                const std::size_t n = std::min(s.size(), expected_[next_].size() - at_);
                if (std::memcmp(s.data(), expected_[next_].data() + at_, n) != 0) holds_ = false;
                at_ += n;
                s = s.subspan(n);
            }
        }
        bool holds() const {
            const bool marked = seen_ >= 3 && head_[0] == SourceText::bom[0] && head_[1] == SourceText::bom[1] &&
                                head_[2] == SourceText::bom[2];
            return holds_ && seen_ == size_ && seen_ == total_ && marked == hasBOM_;
        }

      private:
        std::vector<FileSystem::Stretch> expected_;
        std::size_t size_;
        std::size_t total_ = 0;
        bool hasBOM_;
        std::size_t next_ = 0, at_ = 0;
        std::size_t seen_ = 0;
        std::uint8_t head_[3] = {};
        bool holds_ = true;
    };
};

namespace {

// Compares a file given a stretch at a time with bytes, taking its content
// only from where it first differs: a file that holds the bytes is never
// held whole a second time.
class SameOrContent {
  public:
    explicit SameOrContent(const Bytes& bytes) : bytes_(bytes) {}
    void add(FileSystem::Stretch s) {
        if (!content_) {
            const std::size_t n = std::min(s.size(), bytes_.size() - at_);
            if (n == s.size() && std::memcmp(s.data(), bytes_.data() + at_, n) == 0) {
                at_ += n;
                return;
            }
            content_.emplace(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
        }
        content_->insert(content_->end(), s.begin(), s.end());
    }
    // Nothing when the file held the bytes; else what it held.
    std::optional<Bytes> content() {
        if (!content_ && at_ != bytes_.size())
            content_.emplace(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
        return std::move(content_);
    }

  private:
    const Bytes& bytes_;
    std::size_t at_ = 0;
    std::optional<Bytes> content_;
};

// Appends the UTF-8 of the snapshot's text from `from` to `to`, whose ends
// fall between whole characters, reading a stretch at a time: the state
// edits the text between two reads, never during one.
void appendSnapshotUtf8(Bytes& out, const DocumentState::SnapshotText& text, std::size_t from,
                        std::size_t to) {
    constexpr std::size_t stretch = std::size_t{1} << 16;
    std::u16string chunk;
    chunk.reserve(std::min(to - from, stretch) + 1);
    while (from < to) {
        const std::size_t take = std::min(to - from, stretch);
        text.read(from, from + take, chunk);
        from += take;
        // A pair that a stretch cuts is encoded whole with the next one.
        std::size_t n = chunk.size();
        if (from < to && isLead(chunk[n - 1])) --n;
        appendUtf8(out, std::u16string_view(chunk).substr(0, n));
        chunk.erase(0, n);
    }
}

} // namespace

std::optional<Saver::SavedPieces> Saver::encodeKeepingSavedPieces(const Snapshot& snapshot, Bytes& out) {
    const SourceText& form = *snapshot.form;
    if (!form.isValidUTF8) return std::nullopt;
    const DocumentState::SnapshotText& text = *snapshot.text;
    // The pieces of the saved text, as offsets where they are the current
    // text. A piece cut inside a surrogate pair encodes differently from
    // the whole: such a snapshot is compared the slow way.
    struct Raw {
        std::size_t from = 0, to = 0;
        std::u16string_view own;
        bool shared = false;
    };
    std::vector<Raw> raws;
    bool whole = true;
    snapshot.saved.forEachPart(
        text.size(),
        [&](std::size_t from, std::size_t to) {
            if (isTrail(text.at(from)) || isLead(text.at(to - 1))) whole = false;
            raws.push_back({from, to, {}, true});
        },
        [&](std::u16string_view own) {
            if (isTrail(own.front()) || isLead(own.back())) whole = false;
            raws.push_back({0, 0, own, false});
        });
    if (!whole) return std::nullopt;
    // The current text is encoded in segments cut where a shared piece
    // begins and ends, which fall between whole characters.
    out.clear();
    out.reserve(form.byteSize() + (std::size_t{1} << 16));
    if (form.hasBOM) out.assign(std::begin(SourceText::bom), std::end(SourceText::bom));
    SavedPieces saved;
    saved.pieces.reserve(raws.size());
    std::size_t encoded = 0;
    for (const Raw& raw : raws) {
        if (!raw.shared) {
            saved.pieces.push_back({0, 0, utf16ToUtf8(raw.own)});
            continue;
        }
        appendSnapshotUtf8(out, text, encoded, raw.from);
        const std::size_t start = out.size();
        appendSnapshotUtf8(out, text, raw.from, raw.to);
        saved.pieces.push_back({start, out.size() - start, std::nullopt});
        encoded = raw.to;
    }
    appendSnapshotUtf8(out, text, encoded, text.size());
    return saved;
}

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
        if (disk && disk->empty() && attempt + 1 < maxAttempts && !state.isSaved(*disk)) {
            // A program that rewrites the file in place empties it first:
            // read again once it has had a moment to write, rather than
            // merging with a file without lines. Only the last attempt takes
            // an empty file for what it holds.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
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

        // The file is read again and the replacement checked by the print
        // of what was read, a stretch at a time: a large file is held once
        // as read and once as written, never a third time.
        const std::optional<ContentPrint> expected =
            disk ? std::optional(ContentPrint::of(*disk)) : std::nullopt;
        ContentPrinter printer;
        const bool exists =
            fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { printer.add(s); });
        if (exists != disk.has_value() || (exists && printer.finish() != *expected)) continue;

        // An empty file has nothing to bring back (one made just now to
        // be written, often).
        if (disk && !disk->empty() && *disk != bytes) {
            try {
                recovery_->keepSnapshot(*disk, file);
            } catch (const std::exception&) {
                // A missed snapshot must not stop the save.
            }
        }

        // What another program wrote between our last read and the
        // replacement is kept before the replacement lets go of it.
        FileSystem::SwappedOut swapped = fileSystem_->replaceExpecting(file, bytes, expected, keeper(file));
        // The bytes are the text encoded: they need no decoding back.
        state.didWrite(bytes, *state.sharedText());

        if (swapped.unexpected) {
            return SaveOutcome::overwroteExternalChange(
                state.mergeOverwritten(*swapped.unexpected, disk ? *disk : Bytes{}));
        }

        SameOrContent after(bytes);
        const bool afterExists =
            fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { after.add(s); });
        std::optional<Bytes> changed = afterExists ? after.content() : std::nullopt;
        if (!changed) return edits ? SaveOutcome::mergedAndSaved(std::move(*edits)) : SaveOutcome::saved();
        recovery_->keep(bytes, file, "local");
        return SaveOutcome::changedAfterWrite(state.diskChanged(*changed));
    }
    throw SaveError(SaveError::Kind::fileKeepsChanging);
}

Saver::Snapshot Saver::snapshot(const DocumentState& state) {
    if (!state.isEditable()) throw DocumentState::EditError(DocumentState::EditError::Kind::readOnly);
    return state.snapshot();
}

std::optional<Saver::Written> Saver::write(Snapshot& snapshot, const std::filesystem::path& file) {
    Written written;
    // The text is let go as soon as it is encoded, so that keys typed while
    // the file is written edit it in place instead of copying it: the file
    // is compared with the saved text after that, through the bytes.
    std::optional<SavedPieces> saved = encodeKeepingSavedPieces(snapshot, written.bytes);
    // The file as read before the replacement, known by its print.
    bool exists = false;
    std::optional<ContentPrint> expected;
    if (!saved) {
        written.disk = fileSystem_->read(file);
        if (written.disk && !snapshot.isSaved(*written.disk)) return std::nullopt;
        written.bytes = snapshot.form->encode(snapshot.text->whole());
        exists = written.disk.has_value();
        if (exists) expected = ContentPrint::of(*written.disk);
    }
    const Bytes& bytes = written.bytes;
    // The form the bytes make is built here, off the document's thread; it
    // looks only at whether the text begins with U+FEFF.
    const char16_t first = snapshot.text->size() > 0 ? snapshot.text->at(0) : u'\0';
    written.source =
        DocumentState::writtenSource(bytes, std::u16string_view(&first, snapshot.text->size() > 0 ? 1 : 0));
    snapshot.text.reset();
    if (saved) {
        // A stretch at a time: the file is held whole beside the bytes only
        // where a version must be kept.
        SavedPieces::Check check(*saved, *snapshot.form, bytes);
        ContentPrinter printer;
        exists = fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) {
            check.add(s);
            printer.add(s);
        });
        if (exists && !check.holds()) return std::nullopt;
        if (exists) expected = printer.finish();
    }
    // The file before the write holds the saved text: where something needs
    // it whole, it is made again from the saved pieces.
    const bool diskIsBytes = exists && (written.disk ? *written.disk == bytes : saved->are(*snapshot.form, bytes));
    const bool diskIsEmpty = written.disk ? written.disk->empty() : snapshot.form->byteSize() == 0;
    if (exists && !diskIsBytes && !diskIsEmpty) {
        try {
            if (written.disk)
                recovery_->keepSnapshot(*written.disk, file);
            else if (recovery_->snapshotDue(file))
                recovery_->keepSnapshot(saved->whole(*snapshot.form, bytes), file);
        } catch (const std::exception&) {
            // A missed snapshot must not stop the save.
        }
    }
    FileSystem::SwappedOut swapped = fileSystem_->replaceExpecting(file, bytes, expected, keeper(file));
    written.overwrote = swapped.unexpected.has_value();
    if (written.overwrote) {
        written.old = std::move(swapped.unexpected);
        if (exists && !written.disk) written.disk = saved->whole(*snapshot.form, bytes);
    } else {
        written.disk.reset();
    }
    const std::optional<FileStamp> before = settledStamp(file);
    SameOrContent after(bytes);
    const bool afterExists =
        fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { after.add(s); });
    if (afterExists) written.after = after.content();
    written.afterIsWritten = afterExists && !written.after;
    if (written.afterIsWritten) {
        // Read between two equal stamps: the stamp stands for these bytes.
        if (before && fileSystem_->stamp(file) == before) written.stamp = before;
    }
    return written;
}

std::optional<FileStamp> Saver::settledStamp(const std::filesystem::path& file) const {
    // A file just replaced has its stamp once the system's clock moves on,
    // within a tick of a few milliseconds; the wait is the writer's.
    if (!fileSystem_->hasStamps()) return std::nullopt;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::optional<FileStamp> stamp = fileSystem_->stamp(file)) return stamp;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

SaveOutcome Saver::finish(DocumentState& state, const Snapshot& snapshot, Written written,
                          const std::filesystem::path& file) {
    if (!state.savesOver(snapshot)) {
        // Reloaded, merged or saved meanwhile: what this write left on disk
        // is news to the state.
        const Bytes* back = written.afterIsWritten ? &written.bytes : written.after ? &*written.after : nullptr;
        if (!back) return SaveOutcome::changedAfterWrite(DocumentState::ExternalChange::unchanged());
        return SaveOutcome::changedAfterWrite(state.diskChanged(*back));
    }
    if (!state.didWrite(snapshot, written.source)) {
        // Edited past what the state remembers of the edits since the
        // snapshot: the bytes written are the saved text all the same, or a
        // later merge would take the file's text for an outside change and
        // bring back what was deleted meanwhile.
        state.didWrite(std::move(written.bytes));
    }
    if (written.overwrote) {
        // Someone wrote between our read and the replacement (`write` kept it).
        return SaveOutcome::overwroteExternalChange(
            state.mergeOverwritten(*written.old, written.disk ? *written.disk : Bytes{}));
    }
    // The saved text is now the bytes written, which the file still holds.
    if (written.afterIsWritten || !written.after) return SaveOutcome::saved();
    recovery_->keep(state.mergeBase(), file, "local");
    return SaveOutcome::changedAfterWrite(state.diskChanged(*written.after));
}

void Saver::overwrite(DocumentState& state, const std::filesystem::path& file) {
    const Bytes bytes = state.encodedText();
    fileSystem_->replaceKeeping(file, bytes, state.mergeBase(), keeper(file));
    state.didWrite(bytes);
}

} // namespace quivane
