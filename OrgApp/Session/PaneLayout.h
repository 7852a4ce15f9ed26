#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QUuid>

namespace quivane {

// The identity of one editor pane; equal and hashed by its UUID.
struct PaneID {
    QUuid raw = QUuid::createUuid();

    bool operator==(const PaneID&) const = default;
};

struct PaneIDHash {
    std::size_t operator()(const PaneID& id) const noexcept { return qHash(id.raw); }
};

// A window's editor area as an immutable tree: one pane, or a split of two
// sub-layouts side by side or one above the other. Every change makes a new
// value; sub-layouts are shared between versions.
class PaneLayout {
public:
    enum class Axis { horizontal, vertical };

    explicit PaneLayout(PaneID pane);
    static PaneLayout split(Axis axis, PaneLayout first, PaneLayout second, double fraction);

    bool isPane() const { return !split_; }
    // The pane of a leaf; only meaningful when isPane().
    const PaneID& pane() const { return pane_; }
    Axis axis() const;
    const PaneLayout& first() const;
    const PaneLayout& second() const;
    double fraction() const;

    // The pane ids in layout order: depth first, the first side before the second.
    std::vector<PaneID> panes() const;
    // The leaf `target` replaced by a split of it (first) and `added` (second) at 0.5.
    PaneLayout splitting(const PaneID& target, Axis axis, const PaneID& added) const;
    // The layout without `target`; the sibling takes the split's place. None when nothing remains.
    std::optional<PaneLayout> removing(const PaneID& target) const;
    // The outermost split between a (last pane of its first side) and b (first
    // pane of its second side) gets the fraction clamped to 0.1...0.9.
    PaneLayout settingFraction(double fraction, const PaneID& a, const PaneID& b) const;
    // The pane after `id` in layout order, wrapping; the first pane when `id` is absent.
    PaneID next(const PaneID& id) const;

    // Same shape, axes, pane ids and exactly equal fractions.
    bool operator==(const PaneLayout& other) const;

private:
    struct Split;
    PaneLayout() = default;

    PaneID pane_;
    std::shared_ptr<const Split> split_;
};

struct PaneLayout::Split {
    Axis axis;
    PaneLayout first;
    PaneLayout second;
    double fraction;
};

} // namespace quivane
