#include "OrgDocument/Saving.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane {

namespace {

bool isLead(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool isTrail(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// Encodes the whole characters of `units` into `out` (emptied first) and
// returns how many units that took: a pair cut at the end, when more of the
// text follows, is encoded whole with the next stretch.
std::size_t encodeWhole(std::u16string_view units, bool more, Bytes& out) {
    std::size_t n = units.size();
    if (more && n > 0 && isLead(units[n - 1])) --n;
    out.clear();
    appendUtf8(out, units.substr(0, n));
    return n;
}

} // namespace

// The saved text and the current one as parts to encode, so that either's
// bytes can be made a stretch at a time from the snapshot's text.
struct Saver::SavedPieces {
    // A stretch of the snapshot's text, or a text of the saved text's own.
    struct Part {
        std::size_t from = 0, to = 0;
        std::u16string_view own;
        bool shared = false;
        std::size_t size() const { return shared ? to - from : own.size(); }
    };
    std::vector<Part> saved;   // the saved text, in order
    std::vector<Part> current; // the current text: one part
    bool same = false;         // the two are one text

    // The UTF-8 of parts in order (after the mark when asked), made a
    // stretch at a time. The snapshot's text is read a stretch at a time as
    // well: the state edits it between two reads, never during one. Every
    // part begins and ends between whole characters, so the bytes are those
    // of the parts' text encoded whole.
    class Encoder {
      public:
        Encoder(const DocumentState::SnapshotText& text, const std::vector<Part>& parts, bool mark)
            : text_(text), parts_(parts), mark_(mark) {}
        // The next stretch, valid until the next call; empty at the end.
        FileSystem::Stretch next() {
            if (std::exchange(mark_, false)) return FileSystem::Stretch(SourceText::bom, 3);
            constexpr std::size_t stretch = std::size_t{1} << 16;
            while (part_ < parts_.size()) {
                const Part& part = parts_[part_];
                const std::size_t size = part.size();
                if (at_ == size) {
                    ++part_;
                    at_ = 0;
                    continue;
                }
                const std::size_t take = std::min(size - at_, stretch);
                if (part.shared)
                    text_.read(part.from + at_, part.from + at_ + take, chunk_);
                else
                    chunk_.append(part.own.substr(at_, take));
                at_ += take;
                chunk_.erase(0, encodeWhole(chunk_, at_ < size, out_));
                if (!out_.empty()) return FileSystem::Stretch(out_.data(), out_.size());
            }
            return {};
        }
        // Hands every stretch left to `take`.
        template <typename Take> void each(Take&& take) {
            for (FileSystem::Stretch s = next(); !s.empty(); s = next())
                take(s);
        }
        // The rest whole, for the rare reader that needs it so.
        Bytes rest() {
            Bytes out;
            each([&out](FileSystem::Stretch s) { out.insert(out.end(), s.begin(), s.end()); });
            return out;
        }

      private:
        const DocumentState::SnapshotText& text_;
        const std::vector<Part>& parts_;
        bool mark_;
        std::size_t part_ = 0, at_ = 0;
        std::u16string chunk_;
        Bytes out_;
    };

    // Tells whether a file given a stretch at a time holds the saved bytes
    // of `form`, encoding them as it goes, without holding either whole.
    class Check {
      public:
        Check(const DocumentState::SnapshotText& text, const SavedPieces& pieces, const SourceText& form)
            : expected_(text, pieces.saved, form.hasBOM), size_(form.byteSize()), hasBOM_(form.hasBOM) {}
        void add(FileSystem::Stretch s) {
            for (std::size_t i = 0; i < s.size() && seen_ + i < 3; ++i)
                head_[seen_ + i] = s[i];
            seen_ += s.size();
            while (holds_ && !s.empty()) {
                if (left_.empty()) left_ = expected_.next();
                if (left_.empty()) {
                    holds_ = false;
                    break;
                }
                const std::size_t n = std::min(s.size(), left_.size());
                if (std::memcmp(s.data(), left_.data(), n) != 0) holds_ = false;
                left_ = left_.subspan(n);
                s = s.subspan(n);
            }
        }
        bool holds() {
            const bool marked = seen_ >= 3 && head_[0] == SourceText::bom[0] && head_[1] == SourceText::bom[1] &&
                                head_[2] == SourceText::bom[2];
            return holds_ && seen_ == size_ && marked == hasBOM_ && left_.empty() && expected_.next().empty();
        }

      private:
        Encoder expected_;
        FileSystem::Stretch left_;
        std::size_t size_;
        bool hasBOM_;
        std::size_t seen_ = 0;
        std::uint8_t head_[3] = {};
        bool holds_ = true;
    };
};

namespace {

// Hands the UTF-8 of a text (after the mark when asked) to `take` a stretch
// at a time, as the text encodes whole.
template <typename Take> void encodeInStretches(std::u16string_view text, bool mark, Take&& take) {
    if (mark) take(FileSystem::Stretch(SourceText::bom, 3));
    constexpr std::size_t stretch = std::size_t{1} << 16;
    Bytes out;
    while (!text.empty()) {
        const std::size_t n = encodeWhole(text.substr(0, stretch), text.size() > stretch, out);
        take(FileSystem::Stretch(out.data(), out.size()));
        text.remove_prefix(n);
    }
}

} // namespace

std::optional<Saver::SavedPieces> Saver::savedPieces(const Snapshot& snapshot) {
    const SourceText& form = *snapshot.form;
    if (!form.isValidUTF8) return std::nullopt;
    const DocumentState::SnapshotText& text = *snapshot.text;
    // A piece cut inside a surrogate pair encodes differently from the
    // whole: such a snapshot is compared the slow way.
    SavedPieces pieces;
    bool whole = true;
    snapshot.saved.forEachPart(
        text.size(),
        [&](std::size_t from, std::size_t to) {
            if (isTrail(text.at(from)) || isLead(text.at(to - 1))) whole = false;
            pieces.saved.push_back({from, to, {}, true});
        },
        [&](std::u16string_view own) {
            if (isTrail(own.front()) || isLead(own.back())) whole = false;
            pieces.saved.push_back({0, 0, own, false});
        });
    if (!whole) return std::nullopt;
    if (text.size() > 0) pieces.current.push_back({0, text.size(), {}, true});
    // The saved text is the current one when every shared piece stands
    // where it is in the current text and every own one reads as the
    // current text there.
    std::size_t at = 0;
    pieces.same = true;
    std::u16string there;
    for (const SavedPieces::Part& part : pieces.saved) {
        if (!pieces.same) break;
        if (part.shared) {
            pieces.same = part.from == at;
        } else if (part.own.size() > text.size() - std::min(at, text.size())) {
            pieces.same = false;
        } else {
            there.clear();
            text.read(at, at + part.own.size(), there);
            pieces.same = there == part.own;
        }
        at += part.size();
    }
    pieces.same = pieces.same && at == text.size();
    return pieces;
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
            // A file that stopped being UTF-8 was taken in read-only, as it
            // would open: its text here has replacement characters where the
            // file has bytes, and writing it would lose them.
            if (!state.isEditable()) throw DocumentState::EditError(DocumentState::EditError::Kind::readOnly);
        }
        // The bytes are encoded from the text as they are written, never
        // held whole: the state stays on this thread meanwhile.
        const std::shared_ptr<const std::u16string> text = state.sharedText();
        const bool hasBOM = state.hasBOM();

        // The file is read again and the replacement checked by the print
        // of what was read, a stretch at a time: a large file is held once
        // as read, never a second time.
        const std::optional<ContentPrint> expected =
            disk ? std::optional(ContentPrint::of(*disk)) : std::nullopt;
        ContentPrinter printer;
        const bool exists =
            fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { printer.add(s); });
        if (exists != disk.has_value() || (exists && printer.finish() != *expected)) continue;

        // An empty file has nothing to bring back (one made just now to
        // be written, often). The file is the saved text, which the text
        // differs from while it is dirty.
        if (disk && !disk->empty() && state.isDirty()) {
            try {
                recovery_->keepSnapshot(*disk, file);
            } catch (const std::exception&) {
                // A missed snapshot must not stop the save.
            }
        }

        // What another program wrote between our last read and the
        // replacement is kept before the replacement lets go of it.
        std::size_t size = 0;
        ContentPrint print;
        const FileSystem::Content content = [&](const std::function<void(FileSystem::Stretch)>& take) {
            ContentPrinter written;
            size = 0;
            encodeInStretches(*text, hasBOM, [&](FileSystem::Stretch s) {
                written.add(s);
                size += s.size();
                take(s);
            });
            print = written.finish();
        };
        FileSystem::SwappedOut swapped =
            fileSystem_->replaceWriting(file, content, expected, keeper(file), std::nullopt, {});
        // The bytes are the text encoded: they need no decoding back, but
        // for a text that begins with U+FEFF, which reads back as the mark.
        if (!text->empty() && text->front() == u'\uFEFF') {
            state.didWrite(state.encodedText(), *text);
        } else {
            Snapshot written = state.snapshot();
            state.didWrite(written, std::make_shared<const SourceText>(SourceText::written(size, hasBOM)));
        }

        if (swapped.unexpected) {
            Bytes base = disk ? *disk : Bytes{};
            DocumentState::ExternalChange change = state.mergeOverwritten(*swapped.unexpected, base);
            return SaveOutcome::overwroteExternalChange(std::move(change), std::move(*swapped.unexpected),
                                                        std::move(base));
        }

        // Read back by its print; only a file that changed is read whole.
        ContentPrinter back;
        const bool afterExists =
            fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { back.add(s); });
        if (!afterExists || back.finish() == print)
            return edits ? SaveOutcome::mergedAndSaved(std::move(*edits)) : SaveOutcome::saved();
        std::optional<Bytes> changed = fileSystem_->read(file);
        if (!changed || ContentPrint::of(*changed) == print)
            return edits ? SaveOutcome::mergedAndSaved(std::move(*edits)) : SaveOutcome::saved();
        recovery_->keep(state.mergeBase(), file, "local");
        return SaveOutcome::changedAfterWrite(state.diskChanged(*changed));
    }
    throw SaveError(SaveError::Kind::fileKeepsChanging);
}

Saver::Snapshot Saver::snapshot(const DocumentState& state) {
    if (!state.isEditable()) throw DocumentState::EditError(DocumentState::EditError::Kind::readOnly);
    return state.snapshot();
}

std::optional<Saver::Known> Saver::known(const Written& written) {
    if (!written.stamp || !written.source) return std::nullopt;
    return Known{*written.stamp, written.print, written.source};
}

std::optional<Saver::AsRead> Saver::asRead(const DocumentState& state, const FileStamp& stamp) {
    if (!state.isEditable() || state.isDirty()) return std::nullopt;
    return AsRead{stamp, state.savedForm(), std::make_shared<const DocumentState::SnapshotText>(state.content())};
}

std::optional<Saver::Known> Saver::known(const AsRead& read) {
    const SourceText& form = *read.form;
    if (!form.isValidUTF8) return std::nullopt;
    // A clean state's text is the bytes decoded: encoded again whole, it
    // gives them back.
    std::vector<SavedPieces::Part> parts;
    if (read.text->size() > 0) parts.push_back({0, read.text->size(), {}, true});
    ContentPrinter printer;
    SavedPieces::Encoder(*read.text, parts, form.hasBOM).each([&](FileSystem::Stretch s) { printer.add(s); });
    ContentPrint print = printer.finish();
    if (print.size != form.byteSize()) return std::nullopt;
    return Known{read.stamp, print, read.form};
}

std::optional<Saver::Written> Saver::write(Snapshot& snapshot, const std::filesystem::path& file,
                                           const std::optional<Known>& known) {
    // The text is let go once the file is written and read back, whichever
    // way this ends; until then keys typed edit it in place, each telling
    // the snapshot first what it replaces.
    struct Release {
        Snapshot& snapshot;
        ~Release() { snapshot.text.reset(); }
    } release{snapshot};
    const DocumentState::SnapshotText& text = *snapshot.text;
    const SourceText& form = *snapshot.form;
    Written written;
    // The file's bytes are made from the snapshot's text as they are written
    // and as the file is compared with them; they are never held whole but
    // on the rare paths that need them so. Else (pieces that cannot be told
    // apart so) they are made whole and the file before the write is read
    // whole.
    const std::optional<SavedPieces> pieces = savedPieces(snapshot);
    std::optional<Bytes> whole;
    // The file as read before the replacement, known by its print.
    bool exists = false;
    std::optional<ContentPrint> expected;
    // The file as our last write left it, with the same stamp, holds the
    // bytes of the snapshot's saved text when the state took that write in
    // as its saved version: nothing wrote it since, and reading and
    // encoding the whole of it again would tell nothing new.
    const bool unchangedSinceWritten = pieces && known && known->form == snapshot.form &&
                                       known->print.size == form.byteSize() && fileSystem_->hasStamps() &&
                                       fileSystem_->stamp(file) == known->stamp;
    // The file's stamp while it held the expected content, so that the
    // replacement knows what it swaps out without reading it.
    std::optional<FileStamp> expectedStamp;
    if (unchangedSinceWritten) {
        exists = true;
        expected = known->print;
        expectedStamp = known->stamp;
    } else if (pieces) {
        SavedPieces::Check check(text, *pieces, form);
        ContentPrinter printer;
        const std::optional<FileStamp> before = fileSystem_->stamp(file);
        exists = fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) {
            check.add(s);
            printer.add(s);
        });
        if (exists && !check.holds()) return std::nullopt;
        if (exists) expected = printer.finish();
        // Read between two equal stamps: the stamp stands for these bytes.
        if (exists && before && fileSystem_->stamp(file) == before) expectedStamp = before;
    } else {
        written.disk = fileSystem_->read(file);
        if (written.disk && !snapshot.isSaved(*written.disk)) return std::nullopt;
        whole = form.encode(text.whole());
        exists = written.disk.has_value();
        if (exists) expected = ContentPrint::of(*written.disk);
    }
    const auto newBytes = [&] {
        return whole ? *whole : SavedPieces::Encoder(text, pieces->current, form.hasBOM).rest();
    };
    const auto savedBytes = [&] { return SavedPieces::Encoder(text, pieces->saved, form.hasBOM).rest(); };

    // The file before the write holds the saved text: where something needs
    // it whole, it is made again from the saved pieces.
    const bool diskIsBytes = exists && (written.disk ? *written.disk == *whole : pieces->same);
    const bool diskIsEmpty = written.disk ? written.disk->empty() : form.byteSize() == 0;
    const bool wantsSnapshot = exists && !diskIsBytes && !diskIsEmpty;
    // A missed snapshot must not stop the save.
    const auto keepSnapshot = [&](auto&& keep) {
        try {
            keep();
        } catch (const std::exception&) {
        }
    };
    if (wantsSnapshot && written.disk) keepSnapshot([&] { recovery_->keepSnapshot(*written.disk, file); });
    // The version replaced is the file swapped out whole: the store takes
    // that item as the snapshot where it can, so that a large file is not
    // written a second time before the new one. Where it cannot (a file
    // written over in place, another file system), the snapshot is made from
    // the saved pieces once the file is written.
    bool snapshotSettled = !wantsSnapshot || written.disk.has_value();
    FileSystem::Taker takeSnapshot;
    if (!snapshotSettled)
        takeSnapshot = [&](int folder, const std::string& item) {
            RecoveryStore::Adoption adoption = RecoveryStore::Adoption::refused;
            keepSnapshot([&] { adoption = recovery_->adoptSnapshot(folder, item, *expected, file); });
            snapshotSettled = adoption != RecoveryStore::Adoption::refused;
            return adoption == RecoveryStore::Adoption::taken;
        };
    // The bytes are encoded as the temporary item is written, and printed
    // and counted on the way.
    std::size_t size = 0;
    const FileSystem::Content content = [&](const std::function<void(FileSystem::Stretch)>& take) {
        ContentPrinter printer;
        size = 0;
        const auto give = [&](FileSystem::Stretch s) {
            printer.add(s);
            size += s.size();
            take(s);
        };
        if (whole)
            give(*whole);
        else
            SavedPieces::Encoder(text, pieces->current, form.hasBOM).each(give);
        written.print = printer.finish();
    };
    FileSystem::SwappedOut swapped =
        fileSystem_->replaceWriting(file, content, expected, keeper(file), expectedStamp, takeSnapshot);
    if (!snapshotSettled)
        keepSnapshot([&] {
            recovery_->keepSnapshotWriting(
                [&](const std::function<void(FileSystem::Stretch)>& take) {
                    SavedPieces::Encoder(text, pieces->saved, form.hasBOM).each(take);
                },
                file);
        });
    written.overwrote = swapped.unexpected.has_value();
    if (written.overwrote) {
        written.old = std::move(swapped.unexpected);
        if (exists && !written.disk) written.disk = savedBytes();
    } else {
        written.disk.reset();
    }
    // The form the bytes make, built here, off the document's thread: a
    // text that begins with U+FEFF reads back with that unit as the mark,
    // and only such a text needs its bytes decoded.
    const bool markFirst = text.size() > 0 && text.at(0) == u'\uFEFF';
    written.source = markFirst ? DocumentState::writtenSource(newBytes(), u"\uFEFF")
                               : std::make_shared<const SourceText>(SourceText::written(size, form.hasBOM));

    // The file still the item written, untouched since it took the name,
    // holds the bytes written: nothing to read back.
    const std::optional<FileStamp> before = settledStamp(file);
    if (before && swapped.made && before->sameContentAs(*swapped.made)) {
        written.afterIsWritten = true;
        written.stamp = before;
        return written;
    }
    // Else read back by its print: only a file that no longer holds the
    // bytes written is read whole, and only then are the bytes made again,
    // for a state that can no longer tell from its own edits what it wrote.
    ContentPrinter back;
    const bool afterExists = fileSystem_->readInStretches(file, [&](FileSystem::Stretch s) { back.add(s); });
    written.afterIsWritten = afterExists && back.finish() == written.print;
    if (afterExists && !written.afterIsWritten) {
        written.after = fileSystem_->read(file);
        if (written.after && ContentPrint::of(*written.after) == written.print) {
            written.after.reset();
            written.afterIsWritten = true;
        }
    }
    if (written.afterIsWritten) {
        // Read between two equal stamps: the stamp stands for these bytes.
        if (before && fileSystem_->stamp(file) == before) written.stamp = before;
    } else {
        written.bytes = newBytes();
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
        // is news to the state. A file that held the bytes written when read
        // back is read again for them.
        const std::optional<Bytes> back =
            written.afterIsWritten ? fileSystem_->read(file) : std::move(written.after);
        if (!back) return SaveOutcome::changedAfterWrite(DocumentState::ExternalChange::unchanged());
        return SaveOutcome::changedAfterWrite(state.diskChanged(*back));
    }
    if (!state.didWrite(snapshot, written.source)) {
        // Edited past what the state remembers of the edits since the
        // snapshot: the bytes written are the saved text all the same, or a
        // later merge would take the file's text for an outside change and
        // bring back what was deleted meanwhile. A file that held them when
        // read back is read again for them.
        if (written.bytes) {
            state.didWrite(std::move(*written.bytes));
        } else {
            std::optional<Bytes> disk = fileSystem_->read(file);
            if (!disk || ContentPrint::of(*disk) != written.print) {
                // Changed again since: both versions are kept before the
                // change is taken in against the version read before.
                recovery_->keep(state.encodedText(), file, "local");
                if (!disk) return SaveOutcome::changedAfterWrite(DocumentState::ExternalChange::unchanged());
                recovery_->keep(*disk, file, "external");
                return SaveOutcome::changedAfterWrite(state.diskChanged(*disk));
            }
            state.didWrite(std::move(*disk));
        }
    }
    if (written.overwrote) {
        // Someone wrote between our read and the replacement (`write` kept it).
        Bytes base = written.disk ? *written.disk : Bytes{};
        DocumentState::ExternalChange change = state.mergeOverwritten(*written.old, base);
        return SaveOutcome::overwroteExternalChange(std::move(change), std::move(*written.old),
                                                    std::move(base));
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
