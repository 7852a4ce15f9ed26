/*
 * Loads a note graph through a callback, lays it out on a pool thread and paints it as lines, dots
 * and captions that can be panned, zoomed and clicked. The view owns the graph state; the canvas
 * reads it to paint and writes pan and pinch straight into it. Changes of note, version or mode
 * meet in a comparison of keys, and a differing key starts a reload while the view is visible. A
 * generation number ties a finished layout to the reload that asked for it, so the graph, points
 * and degrees are replaced together on the main thread. Accessible children read that same state
 * by index.
 */
#include "Quivane/Graph/RoamGraphView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Unicode.h"
#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Sheets/WhatsNewView.h"

namespace quivane {

namespace {

// The settings key is shared by the constructor's first read, the checkbox's write and the
// observer, so all three must keep using this constant.
const char* const localKey = "roamGraphLocal";
// These limits bound the stored zoom, both for the buttons and when a pinch ends.
constexpr double minimumZoom = 0.2;
constexpr double maximumZoom = 20;
// Distance in pixels the pointer must travel from the press before it counts as a drag; anything
// shorter is a click on release.
constexpr double dragStart = 4;
// The text styles: captions under the dots, the callout of the header row.
constexpr int captionPixels = 11;
constexpr int calloutPixels = 12;
const QColor systemOrange(0xFF, 0x95, 0x00);

// Copies the text. The cast holds because QChar and char16_t are both one 16-bit unit, and passing
// the size means no terminator is needed.
QString qt(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The longest value, the smallest 64-bit integer, takes 20 characters with its sign, so 24 are
// enough. to_chars writes no terminator, hence the explicit length.
QString number(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return QString::fromLatin1(digits, static_cast<qsizetype>(end - digits));
}

// A title as drawn: "(untitled)" for none, and 25 characters or more cut to
// 23 and an ellipsis.
QString shownTitle(const std::u16string& title) {
    if (title.empty()) return QStringLiteral("(untitled)");
    // Boundaries are counted in grapheme clusters, so a cut can't split a surrogate pair or a
    // letter from its combining mark. The list has one more entry than there are clusters, which
    // is why one is subtracted below.
    const std::vector<std::int64_t> bounds = graphemeBoundaries(title);
    if (bounds.size() - 1 >= 25) {
        // bounds[23] is the offset just after the 23rd cluster: a title of 24 clusters is drawn
        // whole, one of 25 becomes 23 and the ellipsis.
        return qt(std::u16string_view(title).substr(0, static_cast<std::size_t>(bounds[23]))) + QChar(0x2026);
    }
    return qt(title);
}

// The zoom buttons' magnifying glasses: "minus.magnifyingglass",
// "arrow.up.left.and.down.right.magnifyingglass" and "plus.magnifyingglass".
enum class Glass { out, fit, in };

// Draws the icon in code. The lens and handle are common to the three kinds; the mark inside the
// lens tells them apart.
QIcon magnifier(Glass kind, const QColor& colour) {
    QPixmap picture(32, 32);
    // With a ratio of 2 the 32 by 32 pixels are addressed as 16 by 16 units, which is the space
    // all coordinates below are given in.
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    painter.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    painter.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap));
    // Fit is a diagonal with a small arrowhead at both ends. The other two share the horizontal
    // bar, and zooming in adds the vertical one to make a plus.
    if (kind == Glass::fit) {
        painter.drawLine(QPointF(4.5, 4.5), QPointF(8.5, 8.5));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(6.3, 4.5));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(4.5, 6.3));
        painter.drawLine(QPointF(8.5, 8.5), QPointF(6.7, 8.5));
        painter.drawLine(QPointF(8.5, 8.5), QPointF(8.5, 6.7));
    } else {
        painter.drawLine(QPointF(4.3, 6.5), QPointF(8.7, 6.5));
        if (kind == Glass::in) painter.drawLine(QPointF(6.5, 4.3), QPointF(6.5, 8.7));
    }
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(picture);
}

} // namespace

// The drawing area: edges, dots and titles painted from the view's state,
// with the zoom buttons over its bottom-right corner.
class RoamGraphCanvas : public QWidget {
  public:
    explicit RoamGraphCanvas(RoamGraphView& view) : QWidget(&view), view_(view) {
        setObjectName(QStringLiteral("graphCanvas"));
        setAttribute(Qt::WA_AcceptTouchEvents, false);
        setMouseTracking(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The button row is a plain child placed by resizeEvent, not part of a layout, so it
        // floats over the drawing.
        buttons_ = new QWidget(this);
        auto* row = new QHBoxLayout(buttons_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        const QColor ink = palette().color(QPalette::ButtonText);
        const auto button = [&](Glass glass, const QString& name, std::function<void()> action) {
            auto* b = new QToolButton(buttons_);
            b->setIcon(magnifier(glass, ink));
            b->setAutoRaise(false);
            b->setToolTip(name);
            b->setAccessibleName(name);
            b->setObjectName(name);
            // Clicking a zoom button leaves the keyboard focus where it was.
            b->setFocusPolicy(Qt::NoFocus);
            QObject::connect(b, &QToolButton::clicked, this, std::move(action));
            row->addWidget(b, 0, Qt::AlignVCenter);
        };
        button(Glass::out, QStringLiteral("Zoom Out"), [this] { view_.zoomOut(); });
        button(Glass::fit, QStringLiteral("Zoom to Fit"), [this] { view_.zoomToFit(); });
        button(Glass::in, QStringLiteral("Zoom In"), [this] { view_.zoomIn(); });
    }

    GraphSize size() const { return GraphSize{static_cast<double>(width()), static_cast<double>(height())}; }

  protected:
    // Keeps the button row 10 pixels from the right and bottom edges at its preferred size,
    // whatever the canvas measures.
    void resizeEvent(QResizeEvent*) override {
        buttons_->adjustSize();
        const QSize s = buttons_->sizeHint();
        buttons_->setGeometry(width() - 10 - s.width(), height() - 10 - s.height(), s.width(), s.height());
    }

    // Paints from back to front: lines, then dots over their ends, then captions. One placement
    // serves the whole pass, so the three layers agree on where a node is.
    void paintEvent(QPaintEvent*) override {
        const RoamGraphGeometry& state = view_.state_;
        const std::vector<GraphPoint> placed = state.place(size());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        QColor secondary = colours.color(QPalette::PlaceholderText);
        secondary.setAlphaF(secondary.alphaF() * 0.4f);
        QPainterPath edges;
        for (const RoamGraph::Edge& edge : state.graph.edges) {
            // Edge ends are indices into the nodes. An edge with an end outside the placed points
            // is skipped instead of reading past the vector.
            if (edge.a < 0 || edge.b < 0 || edge.a >= static_cast<std::int64_t>(placed.size()) ||
                edge.b >= static_cast<std::int64_t>(placed.size()))
                continue;
            const GraphPoint& a = placed[static_cast<std::size_t>(edge.a)];
            const GraphPoint& b = placed[static_cast<std::size_t>(edge.b)];
            edges.moveTo(a.x, a.y);
            edges.lineTo(b.x, b.y);
        }
        painter.strokePath(edges, QPen(secondary, 1));
        const QColor accent = colours.color(QPalette::Highlight);
        const QColor primary = colours.color(QPalette::WindowText);
        // Points and nodes share their index: placed[i] is where nodes[i] is drawn, so place()
        // must keep node order and yield no more points than there are nodes.
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const double r = state.radius(static_cast<std::int64_t>(i));
            const QRectF circle(placed[i].x - r, placed[i].y - r, 2 * r, 2 * r);
            // The current note is matched by id, not index, so the highlight can move without a
            // reload and survives one that renumbers the nodes. With no current note no dot is
            // marked.
            const bool isCurrent = state.current && *state.current == state.graph.nodes[i].id;
            painter.setPen(isCurrent ? QPen(primary, 2) : Qt::NoPen);
            painter.setBrush(isCurrent ? systemOrange : accent);
            painter.drawEllipse(circle);
        }
        QFont caption = font();
        caption.setPixelSize(captionPixels);
        painter.setFont(caption);
        painter.setPen(primary);
        painter.setBrush(Qt::NoBrush);
        const QFontMetricsF metrics(caption);
        // The geometry chooses which nodes get a caption at this placement; the values are node
        // indices, not positions in a list of captions.
        for (const std::int64_t i : state.labels(placed)) {
            const GraphPoint& p = placed[static_cast<std::size_t>(i)];
            const QString title = shownTitle(state.graph.nodes[static_cast<std::size_t>(i)].title);
            const double width = metrics.horizontalAdvance(title);
            const double top = p.y + state.radius(i) + 2;
            // The box is centred under the dot with a pixel of slack on both sides: for a dot at x
            // 100 and a text 40 wide it runs from 79 to 121. With the dot at y 50 and a radius of
            // 6 its top is at 58.
            painter.drawText(QRectF(p.x - width / 2 - 1, top, width + 2, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, title);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // The press is kept until release because travel is measured from it. Whether this becomes
        // a pan or a click is decided later.
        pressed_ = event->position();
        dragging_ = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_) return QWidget::mouseMoveEvent(event);
        const QPointF travel = event->position() - *pressed_;
        // Travel of (3, 2) is about 3.6 and stays a click; (3, 3) is about 4.2 and starts a drag.
        // Once started it stays a drag, even if the pointer returns to where it began.
        if (!dragging_ && std::hypot(travel.x(), travel.y()) >= dragStart) dragging_ = true;
        if (dragging_) {
            // The drag holds the whole travel since the press, not the step since the last move,
            // so it is assigned and not added.
            view_.state_.drag = GraphSize{travel.x(), travel.y()};
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
        const QPointF travel = event->position() - *pressed_;
        // The press ends here on both paths, so a later move without a new press isn't taken for a
        // drag.
        pressed_.reset();
        RoamGraphGeometry& state = view_.state_;
        if (dragging_) {
            dragging_ = false;
            // Folds the travel into the lasting offset and clears the temporary drag in the same
            // step, or the pan would count twice. An offset of (10, 0) with a travel of (30, -5)
            // becomes (40, -5).
            state.offset = GraphSize{state.offset.width + travel.x(), state.offset.height + travel.y()};
            state.drag = GraphSize{};
            update();
            return;
        }
        // The hit test places the nodes afresh at the current size, pan and zoom, so it matches
        // what is drawn. A click that hits no node does nothing.
        const std::optional<std::int64_t> hit =
            state.nearest(GraphPoint{event->position().x(), event->position().y()}, state.place(size()));
        if (hit) view_.openNode(*hit);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            RoamGraphGeometry& state = view_.state_;
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // The gesture reports its change in steps, so they multiply: two steps of 0.1 give
                // a pinch of 1.21. The stored zoom stays untouched until the gesture ends.
                state.pinch *= 1 + gesture->value();
                update();
            } else if (gesture->gestureType() == Qt::EndNativeGesture) {
                // Makes the pinch permanent within the limits: a zoom of 15 with a pinch of 1.5
                // would be 22.5 and is stored as 20. When another gesture ends, the pinch is still
                // 1 and the zoom keeps its value.
                state.zoom = std::clamp(state.zoom * state.pinch, minimumZoom, maximumZoom);
                state.pinch = 1;
                update();
            }
            return true;
        }
        return QWidget::event(event);
    }

  private:
    RoamGraphView& view_;
    QWidget* buttons_ = nullptr;
    std::optional<QPointF> pressed_;
    bool dragging_ = false;
};

namespace {

// For assistive technologies the canvas is a list of buttons, one per note,
// named by its title; pressing one opens the note.
class AccessibleNode : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // Holds a guarded view pointer and an index, no copy of the node, so each question is answered
    // from the graph as it is at that moment.
    AccessibleNode(QPointer<RoamGraphView> view, std::size_t index) : view_(std::move(view)), index_(index) {}
    // Turns invalid when the view is gone or a smaller graph no longer reaches this index.
    bool isValid() const override { return node() != nullptr; }
    // A node has no QObject of its own; the assistive technology reaches it through the canvas as
    // parent.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ && view_->canvas()->window() ? view_->canvas()->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_->canvas()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const RoamGraph::Node* n = node();
        if (!n) return {};
        // The full title is given here, not the shortened one drawn under the dot, and the node's
        // id serves as the description.
        if (t == QAccessible::Name) return n->title.empty() ? QStringLiteral("(untitled)") : qt(n->title);
        if (t == QAccessible::Description) return qt(n->id);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!view_) return {};
        const std::vector<GraphPoint> placed = view_->placed();
        // The points are checked apart from the nodes because this index goes into the placement.
        // An empty rectangle stands for a node that has no place.
        if (index_ >= placed.size()) return {};
        const double r = view_->state().radius(static_cast<std::int64_t>(index_));
        const QPoint centre =
            view_->canvas()->mapToGlobal(QPointF(placed[index_].x, placed[index_].y).toPoint());
        // A screen rectangle around the dot, with fractions cut off: a radius of 5.7 gives a
        // corner 5 pixels up and left of the centre and a side of 11.
        return QRect(centre - QPoint(static_cast<int>(r), static_cast<int>(r)),
                     QSize(static_cast<int>(2 * r), static_cast<int>(2 * r)));
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    // Qt finds the press action through this cast; without it the node would be announced as a
    // button but could not be pressed.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // The one check of view and index that the other methods lean on. The pointer leads into the
    // view's graph, so it must not be kept past a reload.
    const RoamGraph::Node* node() const {
        if (!view_ || index_ >= view_->state().graph.nodes.size()) return nullptr;
        return &view_->state().graph.nodes[index_];
    }
    QPointer<RoamGraphView> view_;
    std::size_t index_;
};

// Creates the nodes' interfaces on demand and remembers their ids, with 0 for a child not asked
// for yet. The registered interfaces belong to Qt's accessibility cache, so this class has to
// delete them there through drop(). The cache fields are mutable because Qt asks through const
// methods.
class AccessibleCanvas : public QAccessibleWidget {
  public:
    AccessibleCanvas(QWidget* canvas, RoamGraphView* view)
        : QAccessibleWidget(canvas, QAccessible::List), view_(view) {}
    ~AccessibleCanvas() override { drop(); }
    int childCount() const override {
        return view_ ? static_cast<int>(view_->state().graph.nodes.size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Must come before the access below: it sizes ids_ to the graph, which makes the index
        // just checked valid there too.
        sync();
        auto& id = ids_[static_cast<std::size_t>(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new AccessibleNode(view_, static_cast<std::size_t>(index)));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches the children already handed out and creates none; an interface that didn't come
        // from child() gives -1.
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (ids_[i] && QAccessible::accessibleInterface(ids_[i]) == child) return static_cast<int>(i);
        return -1;
    }

  private:
    // New nodes, new children.
    void sync() const {
        if (!view_) return;
        // Both tests are needed: the load count rises when a reload starts, while the nodes are
        // replaced later, when its layout arrives. The size test catches that later change of
        // count. With an equal count the children can stay, as they read their node by index.
        if (shownLoads_ != view_->loads() || ids_.size() != view_->state().graph.nodes.size()) {
            drop();
            ids_.assign(view_->state().graph.nodes.size(), 0);
            shownLoads_ = view_->loads();
        }
    }
    void drop() const {
        for (QAccessible::Id id : ids_)
            if (id) QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }
    QPointer<RoamGraphView> view_;
    mutable std::vector<QAccessible::Id> ids_;
    mutable std::int64_t shownLoads_ = -1;
};

// Qt asks this for objects of many kinds. Null means the object isn't handled here, and Qt goes on
// to its other factories. The canvas is known by its object name and by its place: its parent is
// the stack and the stack's parent the view, as the view's constructor arranges it.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object);
        widget && widget->objectName() == QLatin1String("graphCanvas")) {
        QWidget* stack = widget->parentWidget();
        if (auto* view = stack ? qobject_cast<RoamGraphView*>(stack->parentWidget()) : nullptr) {
            return new AccessibleCanvas(widget, view);
        }
    }
    return nullptr;
}

} // namespace

// The press takes the same path as a click on the dot. An unknown action name or a node that no
// longer exists is ignored.
void AccessibleNode::doAction(const QString& name) {
    const RoamGraph::Node* n = node();
    if (name == pressAction() && n && view_) view_->openNode(static_cast<std::int64_t>(index_));
}

RoamGraphView::RoamGraphView(Load load, std::optional<std::u16string> current, Version version, Open open,
                             SettingsStore& settings, QWidget* parent)
    : QWidget(parent), load_(std::move(load)), open_(std::move(open)), settings_(settings),
      version_(version) {
    // A static initialiser runs once per process, so further views don't install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("roamGraphView"));
    state_.current = std::move(current);
    local_ = settings_.boolean(localKey).value_or(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    QFont callout = font();
    callout.setPixelSize(calloutPixels);
    localBox_ = new QCheckBox(QStringLiteral("Only the Open Note's Links"), header);
    localBox_->setObjectName(QStringLiteral("onlyOpenNote"));
    localBox_->setFont(callout);
    // Set before the signal is connected, so showing the stored value doesn't write it back to the
    // settings.
    localBox_->setChecked(local_);
    connect(localBox_, &QCheckBox::toggled, this, [this](bool on) {
        try {
            settings_.set(localKey, on);
        } catch (const std::exception&) {
            // The store keeps the value in memory and writes it next time.
        }
        setLocal(on);
    });
    row->addWidget(localBox_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    status_ = new QLabel(header);
    status_->setObjectName(QStringLiteral("graphStatus"));
    status_->setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(calloutPixels);
    status_->setFont(digits);
    status_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    stack_ = new QStackedWidget(this);
    canvas_ = new RoamGraphCanvas(*this);
    // The canvas is built as a child of the view, to which it holds a reference, and then moves
    // into the stack. The accessibility factory relies on this nesting.
    canvas_->setParent(stack_);
    stack_->addWidget(canvas_);
    const QIcon icon = WhatsNewView::icon(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                          palette().color(QPalette::PlaceholderText));
    placeholderAll_ = new ContentUnavailable(
        icon, QStringLiteral("No Nodes"),
        QStringLiteral("Headings and files with an ID, or notes named as Denote names them, show here."),
        stack_);
    placeholderLocal_ =
        new ContentUnavailable(icon, QStringLiteral("No Nodes"),
                               QStringLiteral("The open note isn't a node, or nothing is open."), stack_);
    stack_->addWidget(placeholderAll_);
    stack_->addWidget(placeholderLocal_);
    column->addWidget(stack_, 1);

    // Toggling the setting anywhere moves every view that shows it.
    settingsToken_ = settings_.observe([self = QPointer<RoamGraphView>(this)](const std::string& key) {
        // The guarded pointer lets a queued call outlive the view harmlessly. Queuing also means a
        // toggle made in this view has finished by then: the stored value equals local_, and
        // nothing is loaded a second time.
        if (key != localKey) return;
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (!self) return;
                const bool on = self->settings_.boolean(localKey).value_or(false);
                if (on != self->local_) self->setLocal(on);
            },
            Qt::QueuedConnection);
    });
    // Records the starting inputs without loading anything; the first load waits for showEvent.
    // The texts come last because they need the label, the stack and both placeholders.
    lastKey_ = key();
    refreshTexts();
}

RoamGraphView::~RoamGraphView() {
    // The store outlives the view, which holds it by reference, so the observer has to be taken
    // off here.
    settings_.unobserve(settingsToken_);
}

void RoamGraphView::openNode(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state_.graph.nodes.size()) || !open_) return;
    // A copy: opening may reload the graph under it.
    const HeadingLocation location = state_.graph.nodes[static_cast<std::size_t>(index)].location;
    open_(location);
}

// Uses the canvas's own size, not the view's, so the points are in canvas coordinates and match
// the painting.
std::vector<GraphPoint> RoamGraphView::placed() const {
    return state_.place(canvas_->size());
}

QWidget* RoamGraphView::canvas() const {
    return canvas_;
}

// Gathers the inputs that decide which graph is shown. The current note counts in local mode
// alone: with it off, moving from note A to B gives an equal key and no reload; with it on, the
// keys differ.
RoamGraphView::Key RoamGraphView::key() const {
    return Key{version_, local_, local_ ? state_.current : std::nullopt};
}

void RoamGraphView::setCurrent(std::optional<std::u16string> current) {
    if (current == state_.current) return;
    state_.current = std::move(current);
    // The highlight moves at once, on the graph already shown, whether or not a reload follows.
    canvas_->update();
    keyMaybeChanged();
}

void RoamGraphView::setVersion(Version version) {
    version_ = version;
    keyMaybeChanged();
}

// Reached from the checkbox and from the settings observer, so the box may or may not show the new
// value already.
void RoamGraphView::setLocal(bool local) {
    local_ = local;
    if (localBox_->isChecked() != local) {
        // Without the blocker, setChecked would emit toggled, which writes the setting and enters
        // this method again.
        const QSignalBlocker quiet(localBox_);
        localBox_->setChecked(local);
    }
    refreshTexts();
    keyMaybeChanged();
}

void RoamGraphView::keyMaybeChanged() {
    const Key now = key();
    if (now == lastKey_) return;
    // The key is recorded even while the view is hidden. The reload skipped then isn't lost, since
    // showEvent reloads whatever the key says.
    lastKey_ = now;
    if (isVisible()) reload();
}

void RoamGraphView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Taking the key first keeps a later call with the same inputs from loading the graph a second
    // time.
    lastKey_ = key();
    reload();
}

// Raising the generation makes the pending result fail its check in reload(), so it is dropped.
// Nothing needs to resume it, as the next show starts afresh.
void RoamGraphView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The running layout finishes unseen.
    ++generation_;
    layingOut_ = false;
}

// Loads and narrows the graph here, sends the layout to the thread pool and stores the result back
// on the main thread. Until then the old graph stays on display.
void RoamGraphView::reload() {
    RoamGraph graph = load_ ? load_() : RoamGraph{};
    ++loads_;
    // Local mode without a current note gives an empty graph, not the whole one.
    if (local_) graph = state_.current ? graph.neighbourhood(*state_.current) : RoamGraph{};
    // With two reloads in flight, say generations 4 and 5, the result of 4 finds 5 in the view and
    // is dropped, whichever finishes first.
    const std::int64_t generation = ++generation_;
    layingOut_ = true;
    auto shared = std::make_shared<const RoamGraph>(std::move(graph));
    // The worker touches the shared, constant graph and never the view; it merely carries the
    // guarded pointer along. That pointer is followed on the main thread alone, where the view is
    // also destroyed.
    QThreadPool::globalInstance()->start([shared, generation, self = QPointer<RoamGraphView>(this)] {
        auto points = std::make_shared<std::vector<GraphPoint>>(shared->layout());
        QMetaObject::invokeMethod(
            qApp,
            [shared, points, generation, self] {
                if (!self || self->generation_ != generation) return;
                // Graph, points and degrees belong together by index and are replaced without
                // returning to the event loop, so no paint sees a mix of old and new.
                self->state_.graph = *shared;
                self->state_.points = std::move(*points);
                self->state_.degrees = self->state_.graph.degrees();
                self->loaded_ = true;
                self->layingOut_ = false;
                self->refreshTexts();
                self->canvas_->update();
                // Emitted last, so listeners find the state, the flags and the texts already up to
                // date.
                Q_EMIT self->reloaded();
            },
            Qt::QueuedConnection);
    });
}

void RoamGraphView::refreshTexts() {
    status_->setText(
        QStringLiteral("Nodes: ") + number(static_cast<std::int64_t>(state_.graph.nodes.size())) +
        QStringLiteral(" \u00B7 Links: ") + number(static_cast<std::int64_t>(state_.graph.edges.size())));
    // Before the first result an empty graph means "not known yet", so the blank canvas shows and
    // not a placeholder claiming there are no nodes. After it, the mode picks which explanation
    // appears.
    if (!state_.graph.nodes.empty() || !loaded_) {
        stack_->setCurrentWidget(canvas_);
    } else {
        stack_->setCurrentWidget(local_ ? placeholderLocal_ : placeholderAll_);
    }
}

void RoamGraphView::zoomIn() {
    // From 1 the steps are 1.5, 2.25 and so on; the eighth press would reach about 25.6 and stops
    // at 20.
    state_.zoom = std::min(state_.zoom * 1.5, maximumZoom);
    canvas_->update();
}

void RoamGraphView::zoomOut() {
    // From 1 the fourth press would reach about 0.198 and stops at 0.2.
    state_.zoom = std::max(state_.zoom / 1.5, minimumZoom);
    canvas_->update();
}

// Goes back to the geometry's own placement, with no added zoom or pan.
void RoamGraphView::zoomToFit() {
    state_.zoom = 1;
    state_.offset = GraphSize{};
    canvas_->update();
}

} // namespace quivane
