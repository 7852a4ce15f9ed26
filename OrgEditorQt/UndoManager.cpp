#include "OrgEditorQt/UndoManager.h"

namespace quivane {

void UndoManager::beginGroup() {
    if (depth_++ == 0) groupOpened_ = false;
    coalescing_ = false;
}

void UndoManager::endGroup() {
    if (depth_ > 0) --depth_;
    coalescing_ = false;
}

void UndoManager::record(Change change, bool typing) {
    if (replaying_) return;
    redo_.clear();
    if (depth_ > 0) {
        if (!groupOpened_) {
            undo_.emplace_back();
            groupOpened_ = true;
        }
        undo_.back().push_back(std::move(change));
        return;
    }
    if (typing && coalescing_ && !undo_.empty()) {
        // A key that replaces the end of what the run typed so far (the next
        // letter, a BackSpace over the last one) folds into that change, so
        // that undoing a long run of typing is one edit, not one per key.
        // Undone or redone, the text and the caret come out the same.
        Change& last = undo_.back().back();
        const auto lastEnd = last.start + static_cast<std::int64_t>(last.newText.size());
        const auto replaced = static_cast<std::int64_t>(change.oldText.size());
        if (change.start >= last.start && change.start + replaced == lastEnd) {
            last.newText.replace(static_cast<std::size_t>(change.start - last.start),
                                 static_cast<std::size_t>(replaced), change.newText);
            return;
        }
        // Typing somewhere else (the caret was put there by a search, say)
        // is a run of its own: one undo never takes back text out of sight.
    }
    undo_.push_back(Group{std::move(change)});
    coalescing_ = typing;
}

void UndoManager::recordStep(std::vector<Change> changes) {
    if (replaying_ || changes.empty()) return;
    // What redo held was made against the text before these changes.
    redo_.clear();
    undo_.push_back(std::move(changes));
    coalescing_ = false;
    if (depth_ > 0) groupOpened_ = false;
}

bool UndoManager::replay(std::vector<Group>& from, std::vector<Group>& to, const Apply& apply) {
    if (from.empty() || depth_ > 0) return false;
    Group group = std::move(from.back());
    from.pop_back();
    Group inverse;
    replaying_ = true;
    // The changes in reverse order, each turned around: its new text goes back to the old.
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        auto end = it->start + static_cast<std::int64_t>(it->newText.size());
        if (!apply(it->start, end, it->oldText)) break;
        inverse.push_back({it->start, it->newText, it->oldText});
    }
    replaying_ = false;
    coalescing_ = false;
    if (inverse.size() != group.size()) {
        // A refused step: what was replayed goes to the other history, the rest stays.
        group.resize(group.size() - inverse.size());
        bool any = !inverse.empty();
        if (!group.empty()) from.push_back(std::move(group));
        if (any) to.push_back(std::move(inverse));
        return any;
    }
    to.push_back(std::move(inverse));
    return true;
}

bool UndoManager::undo(const Apply& apply) { return replay(undo_, redo_, apply); }
bool UndoManager::redo(const Apply& apply) { return replay(redo_, undo_, apply); }

void UndoManager::removeAllActions() {
    undo_.clear();
    redo_.clear();
    coalescing_ = false;
}

} // namespace quivane
