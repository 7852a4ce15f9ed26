#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quivane {

// The undo history of one open file, shared by all of its views. A group is
// the changes of one command commit, one editing action, or a run of typing:
// typing coalesces into one group until the coalescing is broken (a caret
// move, a command). Undoing replays the inverse changes through the same
// path as any other edit, so the document state and every view follow.
class UndoManager {
public:
    // One replacement: `start` in the text before it, `oldText` replaced by `newText`.
    struct Change {
        std::int64_t start = 0;
        std::u16string oldText;
        std::u16string newText;
        bool operator==(const Change&) const = default;
    };
    // Applies one replacement of [start, end) by text; false when it was refused.
    using Apply = std::function<bool(std::int64_t start, std::int64_t end, const std::u16string& text)>;

    void beginGroup();
    void endGroup();
    // The next typed change starts a group of its own.
    void breakCoalescing() { coalescing_ = false; }

    // Records a change that was applied. `typing` joins it to an open run of
    // typing when it goes on where the run ended.
    void record(Change change, bool typing);
    // Records changes already applied, in the order they were applied, as a
    // step of their own: a change made from outside the editor's views. A
    // group still open goes on after it, so that each undo takes back only
    // what it made.
    void recordStep(std::vector<Change> changes);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // Undoes (redoes) the last group through `apply`; false when there was nothing.
    bool undo(const Apply& apply);
    bool redo(const Apply& apply);
    void removeAllActions();

    std::size_t undoCount() const { return undo_.size(); }
    bool isReplaying() const { return replaying_; }

private:
    using Group = std::vector<Change>;
    bool replay(std::vector<Group>& from, std::vector<Group>& to, const Apply& apply);

    std::vector<Group> undo_;
    std::vector<Group> redo_;
    int depth_ = 0;
    bool groupOpened_ = false; // the open explicit group has received its first change
    bool coalescing_ = false;  // the last undo group is a run of typing that may grow
    bool replaying_ = false;
};

} // namespace quivane
