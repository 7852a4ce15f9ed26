/*
 * Turns a window model's split tree into nested widgets, with a box for a split and a cell for a
 * pane the window holds. A layout change that moves only fractions resizes the boxes in place; a
 * change of shape builds new boxes around the kept cells. A dragged divider moves no widget
 * itself: it stores a fraction in the window model, and the model's layout signal brings the new
 * size back to the boxes. Keyboard focus is settled on a later event loop turn, once the cells are
 * in their new places.
 */
#include "Quivane/PaneLayoutView.h"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Window/SidePanes.h"

namespace quivane {

namespace {

// In pixels. The first side always gets this much; the second gets it too only while the split is
// large enough for both.
constexpr int smallestSide = 80;
constexpr int grabWidth = 7;
constexpr int focusBarHeight = 2;

// A split: the two sides with a 1-pixel line between them, sized by the
// split's fraction; the divider's grab area lies over the line.
class SplitBox : public QWidget {
public:
    SplitBox(PaneLayout::Axis axis, double fraction, QWidget* parent) : QWidget(parent), axis_(axis), fraction_(fraction) {}

    // Reparenting hides a widget, hence the explicit shows. The divider is raised last so that it
    // lies over both sides. Nothing is positioned here: that happens on the next resize or
    // fraction change.
    void setSides(QWidget* first, QWidget* second, SplitDivider* divider) {
        first_ = first;
        second_ = second;
        divider_ = divider;
        first_->setParent(this);
        second_->setParent(this);
        divider_->setParent(this);
        first_->show();
        second_->show();
        divider_->show();
        divider_->raise();
    }
    void setFraction(double fraction) {
        fraction_ = fraction;
        place();
    }
    int total() const { return axis_ == PaneLayout::Axis::horizontal ? width() : height(); }
    int firstSize() const { return PaneGeometry::firstSize(fraction_, total()); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Must be the same size place() uses, since the line is painted in the one-pixel gap left
        // between the sides.
        const int at = firstSize();
        const QRect line = axis_ == PaneLayout::Axis::horizontal ? QRect(at, 0, 1, height()) : QRect(0, at, width(), 1);
        painter.fillRect(line, palette().color(QPalette::Mid));
    }

private:
    void place() {
        // A resize can arrive before setSides; the three pointers are set together, so testing one
        // covers them all.
        if (!first_) {
            return;
        }
        const int at = firstSize();
        // One pixel goes to the line: a total of 401 at fraction 0.5 gives 200 + 1 + 200. A total
        // of 60 still gives the first side 80, so the rest is held at 0 rather than going
        // negative.
        const int rest = std::max(0, total() - at - 1);
        if (axis_ == PaneLayout::Axis::horizontal) {
            first_->setGeometry(0, 0, at, height());
            second_->setGeometry(at + 1, 0, rest, height());
            // Integer division gives 3, so the grab area covers three pixels on either side of the
            // line.
            divider_->setGeometry(at - grabWidth / 2, 0, grabWidth, height());
        } else {
            first_->setGeometry(0, 0, width(), at);
            second_->setGeometry(0, at + 1, width(), rest);
            divider_->setGeometry(0, at - grabWidth / 2, width(), grabWidth);
        }
        divider_->raise();
        update();
    }

    PaneLayout::Axis axis_;
    double fraction_;
    QWidget* first_ = nullptr;
    QWidget* second_ = nullptr;
    SplitDivider* divider_ = nullptr;
};

// Compares the axes and the panes in their places but ignores fractions. True means that the
// existing boxes and cells still fit the layout and only their sizes can differ.
bool sameShape(const PaneLayout& a, const PaneLayout& b) {
    if (a.isPane() || b.isPane()) {
        return a.isPane() && b.isPane() && a.pane() == b.pane();
    }
    return a.axis() == b.axis() && sameShape(a.first(), b.first()) && sameShape(a.second(), b.second());
}

// Lists a split before the splits inside it, first side before second. This must stay the order in
// which build() fills boxes_, because rebuild() pairs the two by index.
void splitFractions(const PaneLayout& layout, std::vector<double>& out) {
    if (layout.isPane()) {
        return;
    }
    out.push_back(layout.fraction());
    splitFractions(layout.first(), out);
    splitFractions(layout.second(), out);
}

} // namespace

namespace PaneGeometry {

// The lower limit is applied last and wins. With a total of 1000, fraction 0.95 wants 950 but is
// held to 920, and 0.05 wants 50 but gets 80; with a total of 100 the result is 80 whatever the
// fraction.
int firstSize(double fraction, int total) {
    const double wanted = fraction * total;
    const int bound = std::max(total - smallestSide, smallestSide);
    return std::max(smallestSide, std::min(static_cast<int>(wanted), bound));
}

// The divisor is at least 1, so a box without a size causes no division by zero. A side of 300 in
// 1200 gives 0.25.
double fractionFor(int firstSize, int total) { return static_cast<double>(firstSize) / std::max(1, total); }

} // namespace PaneGeometry

SplitDivider::SplitDivider(PaneLayout::Axis axis, std::function<int()> firstSize, std::function<void(int)> resize,
                           QWidget* parent)
    : QWidget(parent), axis_(axis), firstSize_(std::move(firstSize)), resize_(std::move(resize)) {
    // The divider paints nothing, so the box's line shows through it, and it refuses focus so that
    // a drag leaves the keyboard with the text.
    setCursor(axis == PaneLayout::Axis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

int SplitDivider::along(const QPointF& point) const {
    return static_cast<int>(axis_ == PaneLayout::Axis::horizontal ? point.x() : point.y());
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Global coordinates are needed because the divider moves under the pointer during the
        // drag, which would shift local ones.
        pressed_ = along(event->globalPosition());
    }
}

void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    const int moved = along(event->globalPosition()) - *pressed_;
    // A drag starts after one pixel and always measures from the size the
    // first side had when it began, however often the layout redraws.
    if (!start_ && std::abs(moved) < 1) {
        return;
    }
    if (!start_) {
        start_ = firstSize_();
    }
    // The whole movement is added to the starting size, so steps don't pile up: from 300, moves of
    // 20 and then 10 ask for 320 and then 310. The sum may fall outside the allowed range;
    // firstSize() bounds what is shown.
    resize_(*start_ + moved);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent*) {
    pressed_.reset();
    start_.reset();
}

PaneCell::PaneCell(std::shared_ptr<EditorPane> pane, WindowModel& window, ShellSession& session,
                   AppCommands& commands, PaneView::AppCommand onAppCommand, QWidget* parent)
    : QWidget(parent), pane_(std::move(pane)), window_(window), commands_(&commands) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    host_ = new PaneView(pane_, session, commands, std::move(onAppCommand), this);
    empty_ = new ContentUnavailable(QIcon(), QStringLiteral("No buffer"), QStringLiteral("Choose a file, or press Ctrl+P."),
                                    this);
    tabs_ = new BufferTabs(
        pane_, session,
        [this](const std::u16string& path) {
            // The hub is held weakly and may be gone by the time a tab is closed.
            if (commands_) {
                window_.closeTab(path, pane_, *commands_);
            }
        },
        this);
    tabs_->hide();
    layout->addWidget(tabs_);
    layout->addWidget(host_);
    layout->addWidget(empty_);
    // Kept out of the layout, so it overlays the cell's top edge without taking space; resizeEvent
    // gives it its geometry, and the mouse passes through it to what lies below.
    focusBar_ = new QWidget(this);
    focusBar_->setAutoFillBackground(true);
    QPalette bar = focusBar_->palette();
    bar.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    focusBar_->setPalette(bar);
    focusBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(empty_, &ContentUnavailable::clicked, this, [this] {
        // A pane without a file has no text view to take the keys. They are taken from whichever
        // widget of this window has them, and the hub's editor is cleared, so that neither typing
        // nor commands go on reaching another pane's buffer.
        window_.focus(pane_->id());
        if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == this->window()) {
            focused->clearFocus();
        }
        if (commands_) {
            commands_->setEditor(nullptr);
        }
    });
    connect(pane_.get(), &EditorPane::pathChanged, this, &PaneCell::refresh);
    connect(&window_, &WindowModel::focusedChanged, this, &PaneCell::refresh);
    connect(&window_, &WindowModel::layoutChanged, this, &PaneCell::refresh);
    // The signals report only later changes, so the first state is set here.
    refresh();
}

void PaneCell::refresh() {
    const bool showsFile = pane_->path().has_value();
    host_->setVisible(showsFile);
    empty_->setVisible(!showsFile);
    host_->refresh();
    focusBar_->setVisible(window_.layout().panes().size() >= 2 && window_.focused() == pane_->id());
    focusBar_->raise();
}

void PaneCell::setShowTabBar(bool show) { tabs_->setVisible(show); }

void PaneCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    focusBar_->setGeometry(0, 0, width(), focusBarHeight);
    focusBar_->raise();
}

PaneLayoutView::PaneLayoutView(WindowModel& window, ShellSession& session, AppCommands& commands,
                               PaneView::AppCommand onAppCommand, QWidget* parent)
    : QWidget(parent), window_(window), session_(session), commands_(commands),
      onAppCommand_(std::move(onAppCommand)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&window_, &WindowModel::layoutChanged, this, &PaneLayoutView::rebuild);
    connect(&window_, &WindowModel::focusedChanged, this, &PaneLayoutView::focusSoon);
    rebuild();
}

void PaneLayoutView::focusSoon() {
    // Splitting, closing or switching panes takes the old text view out of the
    // widget tree, and Qt hands the focus to the next widget in the chain (or
    // none): the focused pane's view gets it back once the cells are in place.
    // An open prompt keeps the keyboard.
    QTimer::singleShot(0, this, [this] {
        if (commands_.prompt()) {
            return;
        }
        // Looked up when the timer fires, not when it was queued, so after several quick changes
        // the pane focused last gets the keys.
        PaneCell* focused = cell(window_.focused());
        QWidget* view = focused ? focused->host()->textView() : nullptr;
        if (view && view->isVisible() && !view->hasFocus()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    });
}

void PaneLayoutView::setShowTabBar(bool show) {
    // Remembered for build(), which passes it to cells made later.
    showTabBar_ = show;
    for (const auto& [id, cell] : cells_) {
        cell->setShowTabBar(show);
    }
}

// Null for a pane without a cell. It searches rather than indexes, so asking never adds an empty
// entry to the map.
PaneCell* PaneLayoutView::cell(const PaneID& id) const {
    const auto found = cells_.find(id);
    return found == cells_.end() ? nullptr : found->second;
}

void PaneLayoutView::rebuild() {
    const PaneLayout& layout = window_.layout();
    if (root_ && built_ && sameShape(*built_, layout)) {
        // Only fractions moved (a divider drag): resize in place, so the drag goes on.
        std::vector<double> fractions;
        splitFractions(layout, fractions);
        for (std::size_t i = 0; i < boxes_.size() && i < fractions.size(); ++i) {
            // The cast holds because build() puts nothing but SplitBox widgets in the list, and
            // they live as long as the root they hang under.
            static_cast<SplitBox*>(boxes_[i].data())->setFraction(fractions[i]);
        }
        built_ = layout;
        return;
    }
    // Cells step out of the old tree before it goes; cells of panes the
    // window no longer holds go with it.
    for (auto it = cells_.begin(); it != cells_.end();) {
        it->second->hide();
        // A box deletes its children, so a cell left inside the old tree would be destroyed with
        // it while cells_ still pointed to it.
        it->second->setParent(this);
        if (!window_.pane(it->first)) {
            delete it->second;
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    // With a single pane the root is itself a cell, which the loop has already kept or deleted;
    // deleting it here would destroy a cell still in use.
    if (root_ && !dynamic_cast<PaneCell*>(root_.data())) {
        delete root_.data();
    }
    boxes_.clear();
    built_ = layout;
    root_ = build(layout, this);
    this->layout()->addWidget(root_);
    root_->show();
    focusSoon();
}

// Builds the subtree under the given parent, reusing the cell of a pane that already has one.
// Cells arrive hidden from rebuild(), so they are shown again here.
QWidget* PaneLayoutView::build(const PaneLayout& layout, QWidget* parent) {
    if (layout.isPane()) {
        const std::shared_ptr<EditorPane> pane = window_.pane(layout.pane());
        if (!pane) {
            return new QWidget(parent); // a leaf the window does not hold: an empty area
        }
        // Indexing adds a null entry for a new pane, and the reference lets the new cell be stored
        // straight into it.
        PaneCell*& cell = cells_[layout.pane()];
        if (!cell) {
            cell = new PaneCell(pane, window_, session_, commands_, onAppCommand_, parent);
            cell->setShowTabBar(showTabBar_);
        }
        cell->setParent(parent);
        cell->show();
        return cell;
    }
    auto* box = new SplitBox(layout.axis(), layout.fraction(), parent);
    boxes_.push_back(box); // in the order of the layout's splits, first side first
    QWidget* first = build(layout.first(), box);
    QWidget* second = build(layout.second(), box);
    // The two panes that meet at this divider identify its split. In (P1 | P2) | P3 the outer
    // split gives P2 and P3, the inner one P1 and P2. They are copied because the callback runs
    // long after this layout may have been replaced.
    const PaneID a = layout.first().panes().back();
    const PaneID b = layout.second().panes().front();
    auto* divider = new SplitDivider(
        layout.axis(), [box] { return box->firstSize(); },
        [this, box, a, b](int size) {
            // Changing only a fraction keeps the shape, so rebuild() takes its in-place path and
            // the divider being dragged survives. The plain box pointer stays valid because the
            // divider is the box's child.
            window_.setLayout(window_.layout().settingFraction(PaneGeometry::fractionFor(size, box->total()), a, b));
        },
        box);
    box->setSides(first, second, divider);
    return box;
}

} // namespace quivane
