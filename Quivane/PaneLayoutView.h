#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "OrgApp/Session/PaneLayout.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/WindowModel.h"
#include "Quivane/PaneView.h"

namespace quivane {

class BufferTabs;
class ContentUnavailable;

// The sizes of a split along its axis.
namespace PaneGeometry {
// The first side: max(80, min(fraction × total, max(total − 80, 80))).
int firstSize(double fraction, int total);
// The fraction a dragged first side stores (before the layout clamps it).
double fractionFor(int firstSize, int total);
} // namespace PaneGeometry

// The line between the two sides of a split, with a 7-pixel grab area over
// it; a drag measures from the size the first side had when it began.
class SplitDivider : public QWidget {
    Q_OBJECT
public:
    SplitDivider(PaneLayout::Axis axis, std::function<int()> firstSize, std::function<void(int)> resize,
                 QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int along(const QPointF& point) const;

    PaneLayout::Axis axis_;
    std::function<int()> firstSize_;
    std::function<void(int)> resize_;
    std::optional<int> pressed_;
    std::optional<int> start_;
};

// One pane: the editor of its file, or a placeholder when it shows none, and
// a thin bar marking the focused pane when the window has more than one.
class PaneCell : public QWidget {
    Q_OBJECT
public:
    PaneCell(std::shared_ptr<EditorPane> pane, WindowModel& window, ShellSession& session, AppCommands& commands,
             PaneView::AppCommand onAppCommand, QWidget* parent = nullptr);

    const std::shared_ptr<EditorPane>& pane() const { return pane_; }
    void refresh();
    // The strip of buffer tabs over the pane.
    void setShowTabBar(bool show);
    BufferTabs* tabs() const { return tabs_; }
    PaneView* host() const { return host_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<EditorPane> pane_;
    WindowModel& window_;
    QPointer<AppCommands> commands_;
    PaneView* host_;
    ContentUnavailable* empty_;
    BufferTabs* tabs_ = nullptr;
    QWidget* focusBar_;
};

// Draws a window model's split tree; pane cells are kept across layout
// changes, so that editor views survive splits and closes.
class PaneLayoutView : public QWidget {
    Q_OBJECT
public:
    PaneLayoutView(WindowModel& window, ShellSession& session, AppCommands& commands,
                   PaneView::AppCommand onAppCommand, QWidget* parent = nullptr);

    PaneCell* cell(const PaneID& id) const;
    // Every pane cell, now and later, shows its buffer tabs while this is on.
    void setShowTabBar(bool show);

private:
    void rebuild();
    QWidget* build(const PaneLayout& layout, QWidget* parent);
    // Gives the keyboard to the focused pane's text view on the next turn.
    void focusSoon();

    WindowModel& window_;
    ShellSession& session_;
    AppCommands& commands_;
    PaneView::AppCommand onAppCommand_;
    std::unordered_map<PaneID, PaneCell*, PaneIDHash> cells_;
    QPointer<QWidget> root_;
    std::optional<PaneLayout> built_;
    std::vector<QPointer<QWidget>> boxes_;
    bool showTabBar_ = false;
};

} // namespace quivane
