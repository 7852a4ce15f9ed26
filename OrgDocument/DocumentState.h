#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Syntax/TextEdit.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgDocument/Merge.h"
#include "OrgDocument/SavedText.h"

namespace quivane {

// One open Org file as a value: the file as last read or written, its
// current text and tree, a revision and the undo and redo history. Every change of an
// open file's text goes through here. Copies are independent and share their
// strings until one of them changes.
//
// The text is held as chunks (ChunkedText): an edit makes a new version of
// it in time that does not grow with the file, and every version is an
// immutable value that readers and writes on other threads keep as long as
// they like. Readers on a key's path read the chunks (`content`). The text as
// one string (`text`, `sharedText`) is made from the chunks when asked for
// and is not kept by the state: a reader that needs it (a command's context,
// an export, a merge) holds it while it works, readers of one version share
// it meanwhile, and once the last one lets go its memory is given back. A
// file of hundreds of megabytes is then held once, as chunks, however long
// it stays open.
class DocumentState {
public:
    // Why an edit group was refused. The state is unchanged after each.
    class EditError : public UserError {
    public:
        enum class Kind {
            readOnly,         // the file was not valid UTF-8
            staleRevision,    // the edits were made against another revision
            overlappingEdits, // two edits of the group overlap
            invalidRange,     // an edit is reversed or reaches outside the text
        };
        explicit EditError(Kind kind);
        Kind kind() const { return kind_; }
        // "readOnly", "staleRevision", "overlappingEdits" or "invalidRange".
        static const char* caseName(Kind kind);

    private:
        Kind kind_;
    };

    // What reacting to a version of the file from disk did.
    struct ExternalChange {
        enum class Kind { reloaded, merged, conflict, unchanged };

        Kind kind = Kind::unchanged;
        std::vector<TextEdit> edits;          // reloaded, merged: old text to new, by lines
        std::vector<MergeConflict> conflicts; // conflict
        // Reloaded, merged: the bytes this state last wrote, when the version
        // taken in lacks lines that write changed. Another program that read
        // the file before the write and wrote its own version after it would
        // otherwise take them away without a copy anywhere.
        std::optional<std::vector<std::uint8_t>> lastWrite;

        static ExternalChange reloaded(std::vector<TextEdit> e) { return {Kind::reloaded, std::move(e), {}}; }
        static ExternalChange merged(std::vector<TextEdit> e) { return {Kind::merged, std::move(e), {}}; }
        static ExternalChange conflict(std::vector<MergeConflict> c) { return {Kind::conflict, {}, std::move(c)}; }
        static ExternalChange unchanged() { return {}; }

        bool operator==(const ExternalChange&) const = default;
    };

    DocumentState(std::vector<std::uint8_t> bytes, OrgSettings defaults);
    // From bytes already decoded, so that opening a file decodes it once;
    // the state takes the source's text as its own.
    DocumentState(SourceText source, OrgSettings defaults);
    // From a source someone else holds too: its text is read until the first
    // edit, which works on a copy.
    DocumentState(std::shared_ptr<const SourceText> source, OrgSettings defaults);

    // The current text, as chunks: the way to read it on a key's path.
    const ChunkedText& content() const { return content_; }
    std::size_t size() const { return content_.size(); }
    bool empty() const { return content_.empty(); }
    // The current text as one string: a copy made from the chunks. Not for
    // a key's path: it costs as much as the text is long.
    std::u16string text() const;
    // An immutable snapshot of the current text as one string, made from the
    // chunks unless a reader still holds the one made for this version. The
    // state keeps no hold of it.
    std::shared_ptr<const std::u16string> sharedText() const;
    // What makes the current text as one string for a command's context,
    // on any thread, only when the command reads it (see EditContext).
    EditContext::TextMaker textMaker() const;
    // A command's context for the current text, whose text is made when a
    // command first reads it.
    EditContext context(std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                        std::map<std::u16string, std::u16string> answers, EditContext::Hidden hidden,
                        EditingOptions options, EditContext::TagSource knownTags = {},
                        std::optional<std::u16string> lastCommand = {}) const;
    const OrgTree& tree() const { return tree_; }
    // The document model of the current tree. It is brought up to date from
    // the one last asked for, reading again only the top-level sections that
    // changed since; copies of the state share it until one of them changes.
    const DocumentModel& model() const;
    // The same model as a shared value, for a reader on another thread. A
    // reader that keeps it makes the next update copy the model: let go of
    // it once done.
    std::shared_ptr<const DocumentModel> sharedModel() const;
    // The model when it is already that of the current tree; nothing
    // otherwise. Neither makes nor updates one, so it never copies a model
    // another reader holds.
    std::shared_ptr<const DocumentModel> currentModel() const;
    // Whether bringing the model up to date now would copy it: a reader
    // still holds the model of an older tree. A reader that can wait for it
    // to let go saves the copy.
    bool updatingModelCopies() const;
    // Takes a model made on another thread of `of`, a tree this state had,
    // when the state has made none yet: a huge file shows before its model
    // is made, and the next `model` brings this one up to date rather than
    // reading the whole tree on the caller's thread. Whether it was taken.
    bool adoptModel(std::shared_ptr<DocumentModel> made, const OrgTree& of) const;
    // The model as last asked for, the tree it was made of and the current
    // tree, taken out of the state so that a worker brings the model up to
    // date without copying it (then `adoptModel`); the state has no model
    // meanwhile. Without a model yet, `model` is empty and the worker makes
    // one. Nothing when the model is current, or when another reader holds
    // it (taking it would copy it).
    struct LaggingModel {
        std::shared_ptr<DocumentModel> model;
        OrgTree of;
        OrgTree tree;
    };
    std::optional<LaggingModel> takeLaggingModel() const;
    std::int64_t revision() const { return revision_; }
    const OrgSettings& defaults() const { return defaults_; }

    // The file as last read or written: its text is not held beside the
    // current one but as the stretches where the two differ (SavedText).
    bool hasBOM() const { return source_->hasBOM; }
    // The saved text as one string.
    std::u16string savedText() const { return saved_.text(text()); }
    // How many units of the saved text are held beside the current text.
    std::size_t savedUnitsKept() const { return saved_.unitsKept(); }
    // The saved bytes, made again for a valid file.
    std::vector<std::uint8_t> mergeBase() const;
    // Whether `bytes` are exactly the saved bytes, compared a stretch at a
    // time without making them.
    bool isSaved(const std::vector<std::uint8_t>& bytes) const;
    // Compared code unit by code unit: a normalisation-only edit is a change.
    // Constant time: the common prefix and suffix with the saved text are
    // kept up to date by every change, looking only near the change.
    bool isDirty() const;
    bool isEditable() const { return source_->isValidUTF8; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // A copy without the undo and redo history (which holds every text an
    // edit removed), for work on another thread that replaces the history
    // anyway, such as taking in a change on disk.
    DocumentState withoutHistory() const;
    // Stands for the version last read or written: equal for two states
    // exactly while they describe the same version of the file.
    std::shared_ptr<const void> savedVersion() const { return source_; }
    // The same as the form a write's snapshot names as the version it
    // replaces (Snapshot::form).
    const std::shared_ptr<const SourceText>& savedForm() const { return source_; }
    // Drops undo and redo, for a state kept past the edits it was made for.
    void forgetHistory() {
        undoStack_.clear();
        redoStack_.clear();
    }

    // Applies one group of edits made against `baseRevision`, records its
    // inverse for undo and empties the redo history. Throws EditError and
    // then changes nothing.
    void apply(const std::vector<TextEdit>& edits, std::int64_t baseRevision);
    // The group applied, in positions of the text before the step; nothing
    // when there is nothing to undo (or redo).
    std::optional<std::vector<TextEdit>> undo();
    std::optional<std::vector<TextEdit>> redo();

    // Runs a command against this state and applies its commit. Throws
    // EditError when the commit's edits cannot be applied.
    CommandStep run(const OrgCommand& command, std::vector<TextRange> selection, Instant now,
                    const CalendarContext& calendar, std::map<std::u16string, std::u16string> answers,
                    const EditingOptions& options);

    // The file's current bytes on disk: nothing, a reload, a merge with the
    // unsaved changes, or a conflict (and then nothing changes).
    ExternalChange diskChanged(const std::vector<std::uint8_t>& bytes);
    // Merges back a disk version that a save replaced; `base` is what that
    // version and this document have in common. The source stays.
    ExternalChange mergeOverwritten(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& base);
    // The bytes just written become the saved version.
    void didWrite(std::vector<std::uint8_t> bytes);
    // The same for bytes that are the encoding of `text`, which is taken as
    // the saved text instead of decoding the bytes again.
    void didWrite(std::vector<std::uint8_t> bytes, std::u16string_view text);

    // The text as a snapshot took it, read from another thread while the
    // state goes on editing: a version of the chunks, which no edit changes.
    class SnapshotText {
    public:
        explicit SnapshotText(ChunkedText text) : text_(std::move(text)) {}
        std::size_t size() const { return text_.size(); }
        // Appends the units from `from` to `to` to `out`.
        void read(std::size_t from, std::size_t to, std::u16string& out) const { text_.read(from, to, out); }
        char16_t at(std::size_t index) const { return text_.at(index); }
        // The whole text as one string: a copy.
        std::u16string whole() const { return text_.flat(); }
        const ChunkedText& chunks() const { return text_; }

    private:
        ChunkedText text_;
    };

    // What a write off the state's thread needs, sharing the state's text:
    // the text to write and the saved version it replaces.
    struct Snapshot {
        std::shared_ptr<const SourceText> form; // the saved file's mark and validity; not its text
        std::shared_ptr<const SnapshotText> text;
        SavedText saved; // the saved text, as it differs from `text`
        std::int64_t revision = 0;
        std::optional<std::pair<std::size_t, std::size_t>> changed; // see `changedSpan`
        // Whether `bytes` are the saved bytes the snapshot replaces; while
        // `text` is held.
        bool isSaved(const std::vector<std::uint8_t>& bytes) const;
    };
    // Edits made from here on are remembered until the write ends, so that
    // the snapshot's text can become the saved text without being kept.
    Snapshot snapshot() const;
    // The form of bytes written as the encoding of a snapshot's text, made on
    // any thread: a source without text, or (for a text that begins with
    // U+FEFF, which reads back as the mark) the bytes decoded.
    static std::shared_ptr<const SourceText> writtenSource(const std::vector<std::uint8_t>& bytes,
                                                           std::u16string_view text);
    // The snapshot's text was written as `written`: the saved version now.
    // False (and nothing changes) when the edits since the snapshot are no
    // longer known; the caller then reads the file back as a change.
    bool didWrite(const Snapshot& snapshot, std::shared_ptr<const SourceText> written);
    // Whether the saved version is still the one a snapshot replaces.
    bool savesOver(const Snapshot& snapshot) const { return source_ == snapshot.form; }
    // The bytes to write for the current text. Throws EditError (readOnly).
    std::vector<std::uint8_t> encodedText() const;
    void setDefaults(OrgSettings settings);

private:
    using Group = std::vector<TextEdit>;
    struct WithoutHistory {};
    DocumentState(const DocumentState& other, WithoutHistory);
    struct Opened;
    DocumentState(Opened opened, OrgSettings defaults);

    // Sorts (stably), checks and applies a group; returns its inverse.
    Group applyGroup(Group edits);
    // Applies the last group of one history and records its inverse on the
    // other: undo takes from the undo history, redo from the redo history.
    std::optional<Group> replay(std::vector<Group>& from, std::vector<Group>& to);
    // Applies a checked, sorted group to the text and the tree.
    void advance(const std::vector<TextEdit>& sorted);
    // The saved text and a write in flight follow a group of edits of the
    // text `before`, from the last edit to the first.
    void follow(SavedText& saved, const ChunkedText& before, const std::vector<TextEdit>& sorted);
    // The chunks become `content`; a string made of the old version is no
    // longer handed out.
    void setContent(ChunkedText content);
    // A text that replaces the current one outside the history (reload,
    // merge); the caller then sets the saved text and compares. With the
    // line edits that turn the current text into it, the tree is parsed
    // again only around them.
    void replaceText(std::u16string newText, const std::vector<TextEdit>* lineEdits = nullptr);
    // The tree of `newText`, which those line edits make of the current text.
    OrgTree treeAfter(const std::vector<TextEdit>& lineEdits, std::u16string_view newText) const;
    // The saved version becomes `form` with `saved` as its text.
    void setSaved(std::shared_ptr<const SourceText> form, std::u16string_view saved);
    // Where the text and the saved text first differ from `from` on (before
    // `stop`), and how far they agree from their ends from `suffix` on.
    std::size_t matchForward(std::size_t from, std::size_t stop) const;
    std::size_t matchBackward(std::size_t suffix, std::size_t stop) const;
    // Remembers an edit for a write in flight.
    void journal(std::size_t start, std::u16string_view removed, std::size_t inserted);
    // The common prefix and suffix of the text and the source once the text
    // changed between `from` and `to` (offsets in the text before the
    // change, which was `oldSize` long). Each scan looks only near the
    // change: it stops where the other end's known common part begins.
    void updateCommonParts(std::size_t from, std::size_t to, std::size_t oldSize);
    // Both from scratch, for a text or source that changed as a whole.
    void recomputeCommonParts();
    // The units of the text between the common prefix and suffix with the
    // saved text; nothing when the text only lost units or is unchanged.
    std::optional<std::pair<std::size_t, std::size_t>> changedSpan() const;
    // Whether line edits of the saved text take away any unit of the lines
    // holding the span the last write changed.
    bool takesFromLastWrite(std::u16string_view saved, const std::vector<TextEdit>& edits) const;

    // The saved file's form (mark, validity, bytes of an invalid file) and
    // the identity of the saved version; its text is never kept.
    std::shared_ptr<const SourceText> source_;
    // The current text.
    ChunkedText content_;
    // The string last made of the text, while a reader holds it, and the
    // version it was made of; shared with the makers handed out and with
    // copies of the state, on any thread.
    struct FlatCache {
        std::mutex lock;
        std::weak_ptr<const std::u16string> flat;
        ChunkedText of;
        std::shared_ptr<const std::u16string> flatOf(const ChunkedText& text);
        std::shared_ptr<const std::u16string> keptFor(const ChunkedText& text);
    };
    // Shared by copies of the state: a copy that edits on makes the cache
    // miss for the other, never answer with a wrong version.
    std::shared_ptr<FlatCache> flat_ = std::make_shared<FlatCache>();
    SavedText saved_;
    OrgTree tree_;
    std::int64_t revision_ = 0;
    OrgSettings defaults_;
    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    // The lines a merge took into the text from a version that the file no
    // longer holds (a save replaced it): the edits that turn the saved text
    // into the text the unsaved edits were made on. The next change on disk
    // that conflicts with the saved text is merged against that one too, so
    // that a writer who changes those lines again meets only the user's own
    // edits. Empty when the two are the same; dropped whenever the saved
    // version changes otherwise.
    std::vector<TextEdit> takenIn_;
    // Where in the saved text the last write of this state changed it; held
    // until the saved version changes otherwise.
    std::optional<std::pair<std::size_t, std::size_t>> lastWrite_;
    // The lengths of the longest common prefix and suffix of the text and
    // the saved text.
    std::size_t commonPrefix_ = 0;
    std::size_t commonSuffix_ = 0;
    // The model last asked for and the tree it was made of.
    mutable std::shared_ptr<DocumentModel> model_;
    mutable std::optional<OrgTree> modelTree_;
    // The edits since the last snapshot while a write may be in flight.
    struct Journaled {
        std::size_t start;
        std::u16string removed;
        std::size_t inserted;
    };
    mutable std::vector<Journaled> journal_;
    mutable std::optional<std::int64_t> journalFrom_;
};

} // namespace quivane
