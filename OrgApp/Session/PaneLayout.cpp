/*
 * Builds and queries a binary tree of panes in which a node without split_ is a leaf. Operations
 * that change the layout walk down recursively and return a new tree, leaving the old one valid
 * for whoever still holds it. panes gives the layout order that settingFraction and next work
 * from.
 */
#include "OrgApp/Session/PaneLayout.h"

#include <algorithm>

namespace quivane {

PaneLayout::PaneLayout(PaneID pane) : pane_(pane) {}

PaneLayout PaneLayout::split(Axis axis, PaneLayout first, PaneLayout second, double fraction) {
    // Starts out as a leaf with a fresh random id; setting split_ makes it a split, and pane_ then
    // means nothing.
    PaneLayout layout;
    layout.split_ = std::make_shared<const Split>(Split{axis, std::move(first), std::move(second), fraction});
    return layout;
}

PaneLayout::Axis PaneLayout::axis() const { return split_ ? split_->axis : Axis::horizontal; }
// A leaf returns itself as both sides, so a walk down the tree has to stop at isPane() or it never
// ends.
const PaneLayout& PaneLayout::first() const { return split_ ? split_->first : *this; }
const PaneLayout& PaneLayout::second() const { return split_ ? split_->second : *this; }
double PaneLayout::fraction() const { return split_ ? split_->fraction : 1.0; }

std::vector<PaneID> PaneLayout::panes() const {
    // An explicit stack: layouts are built by users one split at a time, but
    // nothing bounds how deep they may go.
    std::vector<PaneID> result;
    std::vector<const PaneLayout*> stack{this};
    while (!stack.empty()) {
        const PaneLayout* node = stack.back();
        stack.pop_back();
        if (node->isPane()) {
            result.push_back(node->pane_);
        } else {
            // The second side is pushed first so that the first side is popped, and listed, before
            // it.
            stack.push_back(&node->split_->second);
            stack.push_back(&node->split_->first);
        }
    }
    return result;
}

PaneLayout PaneLayout::splitting(const PaneID& target, Axis axis, const PaneID& added) const {
    if (isPane()) {
        if (pane_ == target) {
            return split(axis, *this, PaneLayout(added), 0.5);
        }
        return *this;
    }
    // Splits are rebuilt even where the target isn't found; the result then equals the old layout
    // but has new split nodes.
    return split(split_->axis, split_->first.splitting(target, axis, added),
                 split_->second.splitting(target, axis, added), split_->fraction);
}

std::optional<PaneLayout> PaneLayout::removing(const PaneID& target) const {
    if (isPane()) {
        if (pane_ == target) {
            return std::nullopt;
        }
        return *this;
    }
    std::optional<PaneLayout> first = split_->first.removing(target);
    std::optional<PaneLayout> second = split_->second.removing(target);
    // The remaining side moves up whole, with its own axis and fractions. If it is empty as well,
    // the nullopt goes on to the caller.
    if (!first) {
        return second;
    }
    if (!second) {
        return first;
    }
    return split(split_->axis, std::move(*first), std::move(*second), split_->fraction);
}

PaneLayout PaneLayout::settingFraction(double fraction, const PaneID& a, const PaneID& b) const {
    if (isPane()) {
        return *this;
    }
    const std::vector<PaneID> left = split_->first.panes();
    const std::vector<PaneID> right = split_->second.panes();
    // In A beside a split of B and C, the pair A, B matches the outer split; B, C doesn't, and is
    // found one level down.
    if (!left.empty() && !right.empty() && left.back() == a && right.front() == b) {
        return split(split_->axis, split_->first, split_->second, std::clamp(fraction, 0.1, 0.9));
    }
    return split(split_->axis, split_->first.settingFraction(fraction, a, b),
                 split_->second.settingFraction(fraction, a, b), split_->fraction);
}

// A layout has at least one leaf, so front() has an element to return; a single pane is its own
// successor.
PaneID PaneLayout::next(const PaneID& id) const {
    const std::vector<PaneID> all = panes();
    const auto at = std::find(all.begin(), all.end(), id);
    if (at == all.end() || at + 1 == all.end()) {
        return all.front();
    }
    return *(at + 1);
}

bool PaneLayout::operator==(const PaneLayout& other) const {
    if (isPane() != other.isPane()) {
        return false;
    }
    if (isPane()) {
        return pane_ == other.pane_;
    }
    // Versions share sub-layouts, so the same node on both sides settles the answer without
    // walking below it.
    if (split_ == other.split_) {
        return true;
    }
    return split_->axis == other.split_->axis && split_->fraction == other.split_->fraction &&
           split_->first == other.split_->first && split_->second == other.split_->second;
}

} // namespace quivane
