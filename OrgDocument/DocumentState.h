#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Syntax/TextEdit.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgDocument/Merge.h"

namespace quivane {

// One open Org file as a value: the bytes it was loaded from, its current
// text and tree, a revision and the undo and redo history. Every change of an
// open file's text goes through here. Copies are independent and share their
// strings until one of them changes.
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

        static ExternalChange reloaded(std::vector<TextEdit> e) { return {Kind::reloaded, std::move(e), {}}; }
        static ExternalChange merged(std::vector<TextEdit> e) { return {Kind::merged, std::move(e), {}}; }
        static ExternalChange conflict(std::vector<MergeConflict> c) { return {Kind::conflict, {}, std::move(c)}; }
        static ExternalChange unchanged() { return {}; }

        bool operator==(const ExternalChange&) const = default;
    };

    DocumentState(std::vector<std::uint8_t> bytes, OrgSettings defaults);
    // From bytes already decoded, so that opening a file decodes it once.
    DocumentState(std::shared_ptr<const SourceText> source, OrgSettings defaults);

    const SourceText& source() const { return *source_; }
    // The source as an immutable value that stays valid past the next change.
    std::shared_ptr<const SourceText> sharedSource() const { return source_; }
    // The current text. The reference is valid until the next change of the
    // state: an edit may change this very string in place.
    const std::u16string& text() const { return *text_; }
    // An immutable snapshot of the current text: while a reader holds it, the
    // next edit works on a copy and leaves the snapshot as it is.
    std::shared_ptr<const std::u16string> sharedText() const { return text_; }
    const OrgTree& tree() const { return tree_; }
    // The document model of the current tree. It is brought up to date from
    // the one last asked for, reading again only the top-level sections that
    // changed since; copies of the state share it until one of them changes.
    const DocumentModel& model() const;
    // The same model as a shared value, for a reader on another thread. A
    // reader that keeps it makes the next update copy the model: let go of
    // it once done.
    std::shared_ptr<const DocumentModel> sharedModel() const;
    std::int64_t revision() const { return revision_; }
    const OrgSettings& defaults() const { return defaults_; }

    // The bytes the source was read from, made again for a valid file.
    std::vector<std::uint8_t> mergeBase() const { return source_->bytes(); }
    // Compared code unit by code unit: a normalisation-only edit is a change.
    // Constant time: the common prefix and suffix with the source are kept
    // up to date by every change, looking only near the change.
    bool isDirty() const;
    bool isEditable() const { return source_->isValidUTF8; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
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
    // The bytes just written become the source.
    void didWrite(std::vector<std::uint8_t> bytes);
    // The same for bytes that are the encoding of `text`, which is kept as
    // the source's text instead of decoding the bytes again.
    void didWrite(std::vector<std::uint8_t> bytes, std::u16string_view text);
    // The source such a write makes, on any thread; `didWrite(source)` then
    // takes it in.
    static std::shared_ptr<const SourceText> writtenSource(const std::vector<std::uint8_t>& bytes,
                                                           std::u16string_view text);
    void didWrite(std::shared_ptr<const SourceText> source);
    // The bytes to write for the current text. Throws EditError (readOnly).
    std::vector<std::uint8_t> encodedText() const;
    void setDefaults(OrgSettings settings);

private:
    using Group = std::vector<TextEdit>;

    // Sorts (stably), checks and applies a group; returns its inverse.
    Group applyGroup(Group edits);
    // Applies the last group of one history and records its inverse on the
    // other: undo takes from the undo history, redo from the redo history.
    std::optional<Group> replay(std::vector<Group>& from, std::vector<Group>& to);
    // Applies a checked, sorted group to the text and the tree.
    void advance(const std::vector<TextEdit>& sorted);
    // The text to edit: this state's own string when no reader holds it,
    // otherwise a copy made once (with room to grow) that replaces it.
    std::u16string& ownText();
    // A text that replaces the current one outside the history (reload, merge).
    void replaceText(std::u16string newText);
    // The common prefix and suffix of the text and the source once the text
    // changed between `from` and `to` (offsets in the text before the
    // change, which was `oldSize` long). Each scan looks only near the
    // change: it stops where the other end's known common part begins.
    void updateCommonParts(std::size_t from, std::size_t to, std::size_t oldSize);
    // Both from scratch, for a text or source that changed as a whole.
    void recomputeCommonParts();

    std::shared_ptr<const SourceText> source_;
    // Not const: a text held by no one else is edited in place. Readers only
    // ever get it as a pointer to const.
    std::shared_ptr<std::u16string> text_;
    OrgTree tree_;
    std::int64_t revision_ = 0;
    OrgSettings defaults_;
    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    // The lengths of the longest common prefix and suffix of the text and
    // the source's.
    std::size_t commonPrefix_ = 0;
    std::size_t commonSuffix_ = 0;
    // The model last asked for and the tree it was made of.
    mutable std::shared_ptr<DocumentModel> model_;
    mutable std::optional<OrgTree> modelTree_;
};

} // namespace quivane
