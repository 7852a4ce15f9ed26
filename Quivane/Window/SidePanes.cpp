/*
 * Shows what is open and where one can go: a strip of buffer tabs, an outline of the focused pane,
 * and clickable lists of locations for search hits and backlinks. Tabs, outline and backlinks
 * listen to session and pane signals and compare the new state with what they last showed, to
 * spare needless rebuilding. Outline and backlinks move their pane connections when the focus
 * changes. The location lists tie rows to locations by an index kept in the row, and open them
 * through one callback. Backlinks arrive asynchronously and are dropped once a newer gathering has
 * begun.
 */
#include "Quivane/Window/SidePanes.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/HeldModels.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/ContentUnavailable.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

QString fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

// One tab: the buffer's name and its close button; a click anywhere but the
// button shows the buffer.
class Tab : public QWidget {
public:
    Tab(const QString& name, const QString& path, bool current, bool dirty, std::function<void()> show,
        std::function<void()> close, QWidget* parent)
        : QWidget(parent), show_(std::move(show)) {
        setObjectName(QStringLiteral("tab"));
        // Only the current tab fills itself with the Base colour; the others let the strip behind
        // them show.
        setAutoFillBackground(current);
        setBackgroundRole(QPalette::Base);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(6);
        label_ = new QLabel(name, this);
        label_->setTextFormat(Qt::PlainText);
        label_->setForegroundRole(current ? QPalette::WindowText : QPalette::PlaceholderText);
        layout->addWidget(label_);
        button_ = new QToolButton(this);
        button_->setAutoRaise(true);
        button_->setFixedSize(16, 16);
        button_->setToolTip(QStringLiteral("Close"));
        // Comes after both children are made, since markDirty writes to the button and reads the
        // label's text for the accessible name.
        markDirty(dirty);
        connect(button_, &QToolButton::clicked, this, [close = std::move(close)] { close(); });
        layout->addWidget(button_);
        setToolTip(path.toHtmlEscaped());
        setAccessibleName(name);
    }
    QLabel* label() const { return label_; }
    QToolButton* button() const { return button_; }
    // The close button is a dot while the buffer has unsaved changes.
    void markDirty(bool dirty) {
        if (dirty_ == dirty) return;
        dirty_ = dirty;
        button_->setText(dirty ? QStringLiteral("●") : QStringLiteral("×"));
        QFont font = button_->font();
        font.setPointSize(dirty ? 6 : 9);
        font.setBold(true);
        button_->setFont(font);
        button_->setAccessibleName(QStringLiteral("Close ") + label_->text() +
                                   (dirty ? QStringLiteral(", unsaved") : QString()));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the tab does not count as a click. Showing the buffer can make the
        // strip rebuild and schedule this tab for deletion, so nothing of the tab is used after
        // the call.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            show_();
        }
    }
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), palette().color(QPalette::Mid));
    }

private:
    std::function<void()> show_;
    QLabel* label_;
    QToolButton* button_;
    // Empty until the constructor calls markDirty, so that first call differs from both true and
    // false and sets the button's text, font and name even for a saved buffer.
    std::optional<bool> dirty_;
};

} // namespace

BufferTabs::BufferTabs(std::shared_ptr<EditorPane> pane, ShellSession& session,
                       std::function<void(const std::u16string&)> close, QWidget* parent)
    : QScrollArea(parent), pane_(std::move(pane)), session_(session), close_(std::move(close)) {
    setObjectName(QStringLiteral("bufferTabs"));
    setFixedHeight(stripHeight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setBackgroundRole(QPalette::Window);
    row_ = new QWidget(this);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(0, 0, 0, 1);
    layout_->setSpacing(0);
    // The stretch stays last: rebuild inserts tabs from index 0 on, ahead of it, which packs them
    // to the left at their own widths.
    layout_->addStretch(1);
    setWidget(row_);
    // All four signals lead to the same rebuild, which works out for itself what changed; the call
    // after them fills the strip with the buffers already shown.
    connect(pane_.get(), &EditorPane::shownChanged, this, &BufferTabs::rebuild);
    connect(pane_.get(), &EditorPane::pathChanged, this, &BufferTabs::rebuild);
    connect(&session_, &ShellSession::dirtyPathsChanged, this, &BufferTabs::rebuild);
    connect(&session_, &ShellSession::openPathsChanged, this, &BufferTabs::rebuild);
    rebuild();
}

// Compares path, name and current flag of each buffer with the row drawn last. Dirtiness is left
// out of that comparison, so a buffer that only became dirty or was saved takes the short branch,
// while opening, closing, renaming or switching makes all the tabs anew.
void BufferTabs::rebuild() {
    const std::set<std::u16string> dirty = session_.dirtyPaths();
    std::vector<Shown> shown;
    for (const std::u16string& path : pane_->shown())
        shown.push_back({path, session_.bufferName(path), pane_->path() == path});
    // The first key after a save only puts the dots back: the tabs stay,
    // rather than a strip of widgets made, laid out and painted anew
    // before the key's letter shows.
    if (shown == shown_) {
        // tabs_ and shown_ are filled together below in the same order, so index i means the same
        // buffer in both. Only Tab objects are put into tabs_, which is what makes the cast valid.
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            static_cast<Tab*>(tabs_[i])->markDirty(dirty.contains(shown_[i].path));
        return;
    }
    for (QWidget* tab : tabs_) {
        // A rebuild can come from a click inside one of these tabs, and deleting at once would
        // destroy a widget still handling its event. Hiding takes the old tabs out of the layout
        // until the event loop deletes them.
        tab->deleteLater();
        tab->hide();
    }
    tabs_.clear();
    shown_ = std::move(shown);
    int index = 0;
    for (const Shown& each : shown_) {
        const std::u16string& path = each.path;
        // Both callbacks copy the path, since shown_ is replaced at the next rebuild. With the
        // strip as its context, the queued close is also dropped if the strip is destroyed before
        // it runs.
        auto* tab = new Tab(
            qt(each.name), qt(path), each.current, dirty.contains(path),
            [this, path] { session_.open(path, pane_); },
            [this, path] {
                // The owner may close this strip's pane: the call comes after the click ends.
                QMetaObject::invokeMethod(this, [this, path] { close_(path); }, Qt::QueuedConnection);
            },
            row_);
        layout_->insertWidget(index++, tab);
        tabs_.push_back(tab);
    }
}

QStringList BufferTabs::labels() const {
    QStringList out;
    for (QWidget* tab : tabs_) {
        out << static_cast<Tab*>(tab)->label()->text();
    }
    return out;
}

// A pane without a file has no path, which equals no shown entry, so the result is empty then as
// well.
std::optional<int> BufferTabs::current() const {
    for (std::size_t i = 0; i < pane_->shown().size(); ++i) {
        if (pane_->path() == pane_->shown()[i]) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// An index outside the strip makes at() throw std::out_of_range; a negative one becomes a huge
// unsigned value and throws too.
QWidget* BufferTabs::tab(int index) const { return tabs_.at(static_cast<std::size_t>(index)); }

QWidget* BufferTabs::closeButton(int index) const {
    return static_cast<Tab*>(tabs_.at(static_cast<std::size_t>(index)))->button();
}

namespace {

// Draws a row moved right by its indentation.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem moved(option);
        // Only the left edge moves, so a deeper heading gets less width: in a row from 0 to 199
        // with an indent of 24, drawing starts at 24 and still ends at 199.
        moved.rect.setLeft(option.rect.left() + index.data(OutlineColumn::indentRole).toInt());
        QStyledItemDelegate::paint(painter, moved, index);
    }
};

} // namespace

OutlineColumn::OutlineColumn(ShellSession& session, AppCommands& commands, QWidget* parent)
    : UniformRowsView(parent), session_(session), commands_(commands), model_(new OutlineModel(this)) {
    setObjectName(QStringLiteral("outline"));
    setModel(model_);
    setItemDelegate(new IndentDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are one line each: the view measures one and keeps nothing per
    // heading.
    setTextElideMode(Qt::ElideRight);
    // Focus and pane changes go through follow, which may tie the outline to another pane; a moved
    // caret needs only refresh. The follow at the end of the constructor does the first fill.
    connect(&session_, &ShellSession::focusedChanged, this, &OutlineColumn::follow);
    connect(&session_, &ShellSession::panesChanged, this, &OutlineColumn::follow);
    connect(&commands_, &AppCommands::selectionChanged, this, &OutlineColumn::refresh);
    connect(this, &QListView::clicked, this, &OutlineColumn::go);
    // A large list compared on a worker came in after the caret's row was
    // looked up in the list before it.
    connect(model_, &OutlineModel::caughtUp, this, [this] {
        model_->setCurrent(BacklinksQuery::currentHeading(model_->entries(), commands_.selection().start));
    });
    follow();
}

// Serves both a click and Return. The editor or its text view may be missing; the heading is then
// still revealed and the focus stays where it is.
void OutlineColumn::go(const QModelIndex& index) {
    if (!index.isValid()) return;
    session_.reveal(index.data(OutlineModel::startRole).toLongLong());
    if (const std::shared_ptr<ShellEditor> editor = commands_.editor()) {
        if (QWidget* view = editor->textView()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    }
}

void OutlineColumn::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        go(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Picks how much to redo by which rows and roles changed. A new font on row 0 alone repaints that
// row, any other change reaching row 0 except moved starts lays the list out again, row 7 alone is
// repainted, and rows 3 to 900 repaint the viewport.
void OutlineColumn::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    // Rows are of one size, the first row's, so a change to the others (the
    // bold row following the caret from heading to heading, a title typed)
    // moves no row and they only paint again: the list view would lay out
    // all the rows of a large file for it, on every such key. Only the
    // first row's text, which sets that size, needs the layout.
    const bool single = topLeft == bottomRight;
    // Rows that only moved in the text show what they showed.
    if (roles == QList<int>{OutlineModel::startRole}) {
        announceChanged(topLeft, bottomRight);
        return;
    }
    // An empty role list means that anything may have changed, so on row 0 it takes the full
    // layout, as does a range that starts there.
    if (topLeft.row() == 0 && !(single && roles == QList<int>{Qt::FontRole})) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (single) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // A range paints the rows in sight again as a whole: the item view would
    // measure every row of it, most of a large file's after an edit.
    viewport()->update();
    announceChanged(topLeft, bottomRight);
}

// QAbstractItemView::dataChanged tells accessibility clients by itself, so this serves the two
// paths that skip it; without it a screen reader would not hear of those changes.
void OutlineColumn::announceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!QAccessible::isActive()) return;
    QAccessibleTableModelChangeEvent changed(this, QAccessibleTableModelChangeEvent::DataChanged);
    changed.setFirstRow(topLeft.row());
    changed.setFirstColumn(topLeft.column());
    changed.setLastRow(bottomRight.row());
    changed.setLastColumn(bottomRight.column());
    QAccessible::updateAccessibility(&changed);
}

// The old pane's signals are cut before pane_ moves on, because a pane can stay open after losing
// the focus and its edits would keep refreshing this view. An unchanged pane keeps its
// connections, so none is doubled.
void OutlineColumn::follow() {
    if (pane_ == session_.focused()) {
        refresh();
        return;
    }
    for (const QMetaObject::Connection& connection : paneConnections_) {
        disconnect(connection);
    }
    paneConnections_.clear();
    pane_ = session_.focused();
    if (pane_) {
        for (auto signal :
             {&EditorPane::outlineChanged, &EditorPane::pathChanged, &EditorPane::openingChanged}) {
            paneConnections_ << connect(pane_.get(), signal, this, &OutlineColumn::refresh);
        }
    }
    refresh();
}

// Runs for caret moves as well as for new outlines. The model gets the pane's shared outline, or
// null without a pane, and a flag that is true when the pane or the path differs from the last
// call, which separates an edit of the same file from a switch.
void OutlineColumn::refresh() {
    const std::optional<std::u16string> path = pane_ ? pane_->path() : std::nullopt;
    const bool another = pane_.get() != shownPane_ || path != shownPath_;
    shownPane_ = pane_.get();
    shownPath_ = path;
    model_->setEntries(pane_ ? pane_->sharedOutline() : nullptr, another);
    model_->setCurrent(BacklinksQuery::currentHeading(model_->entries(), commands_.selection().start));
    // The empty states: none without a file or while it is read, else by
    // the file's kind.
    QString title;
    QString description;
    // path comes from pane_, so a set path implies a pane and pane_ needs no check of its own
    // before isOpening.
    if (model_->entries().empty() && path && !pane_->isOpening()) {
        if (DocumentSession::isOrgPath(*path)) {
            title = QStringLiteral("No headings");
        } else {
            title = QStringLiteral("No outline");
            description = QStringLiteral("Only org files have an outline.");
        }
    }
    // The description depends on the title alone, so comparing titles is enough, and a refresh for
    // a caret move leaves the widget in place. An empty title means no placeholder.
    if (title != placeholderTitle_) {
        placeholderTitle_ = title;
        delete placeholder_;
        placeholder_ = nullptr;
        if (!title.isEmpty()) {
            placeholder_ = new ContentUnavailable(QIcon::fromTheme(QStringLiteral("format-indent-more")), title,
                                                  description, viewport());
            placeholder_->setObjectName(QStringLiteral("outlinePlaceholder"));
            placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
            placePlaceholder();
            placeholder_->show();
        }
    }
}

// The placeholder is a child of the viewport but in no layout, so its size is set by hand when it
// is made and again after a resize.
void OutlineColumn::placePlaceholder() {
    if (placeholder_) {
        placeholder_->setGeometry(viewport()->rect());
    }
}

void OutlineColumn::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    placePlaceholder();
}

LocationList::LocationList(std::function<void(const HeadingLocation&)> open, QWidget* parent)
    : QListWidget(parent), open_(std::move(open)) {
    setFrameShape(QFrame::NoFrame);
    setWordWrap(true);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openRow(row(item)); });
}

// Headers and the "None" row carry -1 and are passed over. In a list of a header, two hits and
// another header the answer is 1; a list without hits gives -1.
int LocationList::firstLocation() const {
    for (int i = 0; i < count(); ++i) {
        const int index = item(i)->data(Qt::UserRole).toInt();
        if (index >= 0 && index < static_cast<int>(locations_.size())) return i;
    }
    return -1;
}

// Takes a row that is out of range, including the -1 of a list with no current row, and answers
// null. The pointer goes into locations_, so it holds only until the list is emptied or added to.
const HeadingLocation* LocationList::locationAt(int row) const {
    const QListWidgetItem* chosen = row >= 0 ? item(row) : nullptr;
    if (!chosen) return nullptr;
    const int index = chosen->data(Qt::UserRole).toInt();
    if (index < 0 || index >= static_cast<int>(locations_.size())) return nullptr;
    return &locations_[static_cast<std::size_t>(index)];
}

bool LocationList::openRow(int row) {
    const HeadingLocation* chosen = locationAt(row);
    if (!chosen) return false;
    // A copy, because the callback may lead to a refill of this list, which would destroy the
    // entry while it is still being used.
    const HeadingLocation location = *chosen;
    open_(location);
    return true;
}

// Rows and locations go together: rows left behind would carry indices into an emptied vector.
void LocationList::removeAll() {
    clear();
    locations_.clear();
}

void LocationList::addHeader(const QString& text) {
    auto* row = new QListWidgetItem(text, this);
    // Enabled but not selectable, so a header can't be picked like a hit; the -1 below makes
    // locationAt answer null for it.
    row->setFlags(Qt::ItemIsEnabled);
    row->setData(Qt::UserRole, -1);
    QFont font = row->font();
    font.setBold(true);
    row->setFont(font);
}

namespace {

// A snippet as the reading text shows it: each link as its description (or
// its target), and the piece of a link the excerpt cut through as the text
// it would show.
QString readable(const std::u16string& snippet) {
    constexpr auto none = std::u16string::npos;
    // Whole links become display text first. After that, a "]]" with no "[[" before it, or a "[["
    // with no "]]" after it, is taken for a link the excerpt cut.
    std::u16string text = Links::displayFormat(snippet);
    // A link cut at the excerpt's start: "...][description]]" or "...target]]".
    const auto close = text.find(u"]]");
    // In "work.org][Plan]] today" close is 14 and middle is 8, so four characters from 10 are kept
    // and the text becomes "Plan today". Whatever stands before the "][" is dropped as part of the
    // target.
    if (close != none && text.rfind(u"[[", close) == none) {
        const auto middle = text.rfind(u"][", close);
        const std::u16string shown =
            middle == none ? text.substr(0, close) : text.substr(middle + 2, close - middle - 2);
        text = shown + text.substr(close + 2);
    }
    // A link cut at the excerpt's end: "[[target][descr" or "[[target".
    const auto open = text.rfind(u"[[");
    // "see [[work.org][Pl" becomes "see Pl", and "see [[work", cut before any description, becomes
    // "see work".
    if (open != none && text.find(u"]]", open) == none) {
        const auto middle = text.find(u"][", open);
        text = text.substr(0, open) + (middle == none ? text.substr(open + 2) : text.substr(middle + 2));
    }
    // Folding line breaks into spaces keeps the snippet one paragraph, since addLocations
    // separates title, snippet and file name by newlines.
    return qt(text).simplified();
}

} // namespace

// Appends, so several groups can share one list. The stored indices go on from the locations
// already held: after a first group of two, the next group's rows start at index 2, whatever
// headers lie between.
void LocationList::addLocations(const std::vector<HeadingLocation>& locations, bool noneWhenEmpty) {
    if (locations.empty() && noneWhenEmpty) {
        auto* row = new QListWidgetItem(QStringLiteral("None"), this);
        row->setFlags(Qt::ItemIsEnabled);
        row->setData(Qt::UserRole, -1);
        row->setForeground(palette().color(QPalette::PlaceholderText));
        return;
    }
    for (const HeadingLocation& location : locations) {
        QString text = location.title.empty() ? QStringLiteral("(untitled)") : qt(location.title);
        if (location.snippet) {
            text += QLatin1Char('\n') + readable(location.snippet->text);
        }
        text += QLatin1Char('\n') + fileName(location.path);
        auto* row = new QListWidgetItem(text, this);
        row->setData(Qt::UserRole, static_cast<int>(locations_.size()));
        locations_.push_back(location);
    }
}

// Marks characters instead of cutting the text as readable does, because the bold ranges are
// offsets into the uncut text. Bold and visibility are marked first, then the visible characters
// are copied along with their bold marks, and the runs are read off the copy.
SearchResults::Shown SearchResults::shown(const Snippet& snippet) {
    const Snippet::Attributed attributed = snippet.attributed();
    const std::u16string& text = attributed.text;
    std::vector<bool> bold(text.size(), false);
    for (const TextRange& range : attributed.bold) {
        // Ranges are clamped to the text: -2 to 3 marks characters 0 to 2, and a range wholly past
        // the end marks nothing.
        for (std::int64_t i = std::max<std::int64_t>(0, range.start);
             i < std::min<std::int64_t>(range.end, static_cast<std::int64_t>(text.size())); ++i) {
            bold[static_cast<std::size_t>(i)] = true;
        }
    }
    // Which characters show: a link shows its description, else its target;
    // a link the excerpt cut at either end shows what it would show.
    std::vector<bool> keep(text.size(), true);
    const auto hide = [&keep](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < keep.size(); ++i) keep[i] = false;
    };
    constexpr auto none = std::u16string::npos;
    const std::size_t firstOpen = text.find(u"[[");
    const std::size_t firstClose = text.find(u"]]");
    std::size_t at = 0;
    // In "notes][Plan]] and [[file:a.org][A" the first "]]" is at 11 and the first "[[" at 18, so
    // 0 to 6 and 11 to 12 are hidden and the search goes on from 13. Without a "][" the rest of
    // the target stays visible.
    if (firstClose != none && (firstOpen == none || firstClose < firstOpen)) {
        const std::size_t middle = text.rfind(u"][", firstClose);
        if (middle != none) {
            hide(0, middle + 2);
        }
        hide(firstClose, firstClose + 2);
        at = firstClose + 2;
    }
    // In the same text the link at 18 has no "]]", so end is the text's length. Its "][" at 30
    // hides 18 to 31, only the A is left of it, and the whole reads "Plan and A".
    while ((at = text.find(u"[[", at)) != none) {
        const std::size_t close = text.find(u"]]", at + 2);
        const std::size_t end = close == none ? text.size() : close;
        const std::size_t middle = text.find(u"][", at + 2);
        hide(at, at + 2);
        // The "][" has to lie inside this link: for "[[a]] or [[b][c]]" the first link would
        // otherwise find the second one's and hide everything up to c.
        if (middle != none && middle < end) {
            hide(at + 2, middle + 2);
        }
        if (close == none) break;
        hide(close, close + 2);
        at = close + 2;
    }
    // White space runs shown as one space, none at the ends.
    Shown out;
    std::u16string shownText;
    std::vector<bool> shownBold;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!keep[i]) continue;
        const char16_t c = text[i];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            // A space is only remembered here and written when the next visible character comes,
            // so a run gives one and white space at the end gives none. Before the first character
            // nothing is remembered.
            space = !shownText.empty();
            continue;
        }
        if (space) {
            shownText += u' ';
            shownBold.push_back(false);
            space = false;
        }
        shownText += c;
        shownBold.push_back(bold[i]);
    }
    out.text = qt(shownText);
    // Turns the marks into pairs of start and length: 1 1 0 1 gives (0, 2) and (3, 1). The joining
    // space is not bold, so two bold words make two runs. Offsets count UTF-16 units, as
    // QTextLayout does.
    for (std::size_t i = 0; i < shownBold.size();) {
        if (!shownBold[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < shownBold.size() && shownBold[j]) ++j;
        out.bold.emplace_back(static_cast<int>(i), static_cast<int>(j - i));
        i = j;
    }
    return out;
}

namespace {

// A hit: its title on one line, the snippet in the secondary colour with its
// matches in bold on at most three lines, and the file name in a caption.
class HitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int margin = 6;
    static constexpr int gap = 2;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A row that has no width yet is measured at 260, and none at less than 40. The height
        // comes from the same layoutAll that paints, run without a painter.
        const int width = std::max(40, option.rect.width() > 0 ? option.rect.width() : 260);
        return {width, layoutAll(nullptr, option, index, width)};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        // With text and icon emptied, the style draws the background and the selection; the item's
        // own display text would otherwise appear beneath the three parts drawn below.
        background.text.clear();
        background.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        painter->save();
        painter->translate(option.rect.topLeft());
        layoutAll(painter, option, index, option.rect.width());
        painter->restore();
    }

private:
    static QFont caption(QFont font) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * 0.85));
        return font;
    }
    // Lays out (and with a painter, draws) the three parts; the height used.
    static int layoutAll(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, int width) {
        // A row 200 wide leaves 200 - 12 = 188 for the text. From here y runs down the row, and
        // each part adds its height whether or not it is drawn, so measuring and painting take the
        // same steps.
        const int inner = std::max(10, width - 2 * margin);
        int y = margin;
        const QFontMetrics titleMetrics(option.font);
        const QString title = titleMetrics.elidedText(index.data(SearchResults::titleRole).toString(), Qt::ElideRight,
                                                      inner);
        if (painter) {
            painter->setFont(option.font);
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(QRect(margin, y, inner, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        }
        y += titleMetrics.height();
        const QString snippet = index.data(SearchResults::snippetRole).toString();
        // A hit without a snippet has no value under this role and takes up neither the gap nor a
        // line.
        if (index.data(SearchResults::snippetRole).isValid()) {
            y += gap;
            QTextLayout layout(snippet, option.font);
            QList<QTextLayout::FormatRange> formats;
            for (const QVariant& range : index.data(SearchResults::boldRole).toList()) {
                const QPoint r = range.toPoint();
                QTextLayout::FormatRange format;
                format.start = r.x();
                format.length = r.y();
                format.format.setFontWeight(QFont::Bold);
                formats << format;
            }
            layout.setFormats(formats);
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(wrap);
            layout.beginLayout();
            int lines = 0;
            qreal height = 0;
            // Text past the third line is never laid out, so it is neither drawn nor counted in
            // the height.
            while (lines < 3) {
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                line.setLineWidth(inner);
                line.setPosition(QPointF(0, height));
                height += line.height();
                ++lines;
            }
            layout.endLayout();
            if (painter) {
                painter->setPen(option.palette.color(QPalette::PlaceholderText));
                layout.draw(painter, QPointF(margin, y));
            }
            // Rounded up, so that a fractional line height does not let the file name run into the
            // snippet.
            y += static_cast<int>(std::ceil(height));
        }
        y += gap;
        const QFont small = caption(option.font);
        const QFontMetrics smallMetrics(small);
        if (painter) {
            painter->setFont(small);
            QColor tertiary = option.palette.color(QPalette::PlaceholderText);
            tertiary.setAlphaF(0.7f);
            painter->setPen(tertiary);
            painter->drawText(QRect(margin, y, inner, smallMetrics.height() * 4), Qt::AlignLeft | Qt::TextWrapAnywhere,
                              index.data(SearchResults::fileRole).toString());
        }
        y += smallMetrics.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWrapAnywhere,
                                       index.data(SearchResults::fileRole).toString())
                 .height();
        return y + margin;
    }
};

} // namespace

SearchResults::SearchResults(std::function<void(const HeadingLocation&)> open, QWidget* parent)
    : LocationList(std::move(open), parent) {
    setItemDelegate(new HitDelegate(this));
    setWordWrap(false);
    // Starts out with no hits, so the placeholder stands there before the first search.
    setResults({});
}

void SearchResults::setResults(const std::vector<HeadingLocation>& results, const QString& why) {
    // The hits are given again when the index catches up with a change while
    // a person goes through them: the row they went to stays theirs.
    std::optional<HeadingLocation> current;
    // Copied before removeAll, which empties the vector this pointer goes into.
    if (const HeadingLocation* at = locationAt(currentRow())) current = *at;
    removeAll();
    addLocations(results, false);
    // Row i belongs to results[i], because the list was just emptied and addLocations adds no
    // header and, with false, no "None" row.
    for (int i = 0; i < count() && i < static_cast<int>(results.size()); ++i) {
        const HeadingLocation& hit = results[static_cast<std::size_t>(i)];
        QListWidgetItem* row = item(i);
        row->setData(titleRole, hit.title.empty() ? QStringLiteral("(untitled)") : qt(hit.title));
        if (hit.snippet) {
            const Shown text = shown(*hit.snippet);
            row->setData(snippetRole, text.text);
            QVariantList bold;
            // A QPoint serves as a pair that a QVariant can hold: x is the run's start and y its
            // length, and layoutAll unpacks them in that order.
            for (const auto& [start, length] : text.bold) bold << QPoint(start, length);
            row->setData(boldRole, bold);
        }
        row->setData(fileRole, fileName(hit.path));
    }
    // The old hit is looked for by value, since its row and its stored index may both have changed
    // with the new results.
    if (current)
        for (int i = 0; i < count(); ++i)
            if (const HeadingLocation* at = locationAt(i); at && *at == *current) {
                setCurrentRow(i);
                break;
            }
    delete placeholder_;
    placeholder_ = nullptr;
    if (results.empty()) {
        placeholder_ = new ContentUnavailable(QIcon::fromTheme(QStringLiteral("edit-find")),
                                              QStringLiteral("No Results"), why, viewport());
        placeholder_->setObjectName(QStringLiteral("searchPlaceholder"));
        placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeholder_->setGeometry(viewport()->rect());
        placeholder_->show();
    }
}

void SearchResults::resizeEvent(QResizeEvent* event) {
    LocationList::resizeEvent(event);
    if (placeholder_) placeholder_->setGeometry(viewport()->rect());
    doItemsLayout(); // heights follow the width
}

namespace {
// Long enough to span the gap between two keys of someone typing.
constexpr int typingPauseForBacklinks = 250; // milliseconds
} // namespace

BacklinksPane::BacklinksPane(WorkspaceModel& workspace, DocumentSession& document, ShellSession& session,
                             AppCommands& commands, std::function<void(const HeadingLocation&)> open, QWidget* parent)
    : LocationList(std::move(open), parent), workspace_(workspace), document_(document), session_(session),
      commands_(commands) {
    setObjectName(QStringLiteral("backlinks"));
    typingPause_ = new QTimer(this);
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(typingPauseForBacklinks);
    connect(typingPause_, &QTimer::timeout, this, [this] {
        // Set only for the length of this call, to tell update that the pause is over. Without it
        // a model still behind the text would count as typing again and merely restart the timer.
        paused_ = true;
        update();
        paused_ = false;
    });
    connect(&session_, &ShellSession::focusedChanged, this, &BacklinksPane::follow);
    connect(&session_, &ShellSession::panesChanged, this, &BacklinksPane::follow);
    connect(&commands_, &AppCommands::selectionChanged, this, &BacklinksPane::update);
    connect(&workspace_, &WorkspaceModel::filesChanged, this, [this] {
        // The key holds nothing about other files, so without the reset update would find it equal
        // and keep lists gathered from the old index.
        key_.reset(); // the index changed under the same key
        update();
    });
    follow();
}

// Ties the pane's signals to update, the edit version among them because it is part of the key.
// update runs even when the pane is the same.
void BacklinksPane::follow() {
    if (pane_ != session_.focused()) {
        for (const QMetaObject::Connection& connection : paneConnections_) {
            disconnect(connection);
        }
        paneConnections_.clear();
        pane_ = session_.focused();
        if (pane_) {
            paneConnections_ << connect(pane_.get(), &EditorPane::pathChanged, this, &BacklinksPane::update);
            paneConnections_ << connect(pane_.get(), &EditorPane::editVersionChanged, this, &BacklinksPane::update);
            paneConnections_ << connect(pane_.get(), &EditorPane::outlineChanged, this, &BacklinksPane::update);
        }
    }
    update();
}

// Decides whether the lists still fit the caret's place and, if not, when to gather them. The key
// is path, start of the caret's heading and edit version, so a move within one heading leaves it
// equal and only draw runs. A new key is put off during typing, a running gathering or work on the
// model; key_ keeps its old value meanwhile, so a later update sees the difference again.
void BacklinksPane::update() {
    // With no pane the outline refers to this empty list, so the code below needs no separate
    // case.
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>& outline = pane_ ? pane_->outline() : none;
    const std::int64_t caret = commands_.selection().start;
    const std::optional<std::size_t> heading = BacklinksQuery::currentHeading(outline, caret);
    BacklinksQuery::Key key{session_.path(), heading ? std::optional(outline[*heading].start) : std::nullopt,
                            pane_ ? pane_->editVersion() : 0};
    // Asked only for a new key: the look at the model is not for every caret move.
    const auto typing = [&] {
        // Typing is assumed only within one file: with no key yet, or with another path, the lists
        // are not held back for a pause.
        return key_ && key_->path == key.path && !paused_ && !BacklinksQuery::modelIsCurrent(document_);
    };
    if (key_ != key && typing()) {
        // Starting a running timer begins its interval again, so the gathering waits for 250 ms
        // without a new key rather than running every 250 ms.
        typingPause_->start(); // the rows follow once the keys stop; the header follows now
    } else if (key_ != key && gathering_) {
        // One gathering runs at a time. Ten caret moves during it set the same flag, and a single
        // update follows when it ends.
        waiting_ = true;
    } else if (key_ != key &&
               (modelsHeldElsewhere(document_) || (key.path && document_.updateModelAside(*key.path)))) {
        // A huge file's model is brought up to date on a worker, not here:
        // the pane shows its last answer until it is.
        if (!std::exchange(retrying_, true)) {
            // retrying_ allows one pending timer however many updates come by. It is cleared
            // before update runs, so that a model still not ready can schedule the next try.
            QTimer::singleShot(heldModelRetry, this, [this] {
                retrying_ = false;
                update();
            });
        }
    } else if (key_ != key) {
        if (key_ && key_->path != key.path) {
            // Another file's sources are not shown under this one's headers.
            lists_ = {};
            drawn_.reset();
        }
        // From here the key counts as answered although its lists come later, so further updates
        // with an equal key start nothing.
        key_ = key;
        ++refreshes_;
        // The lists are gathered off the main thread: a large workspace
        // holds hundreds of thousands of links. They follow when they are
        // ready, unless a newer refresh was asked for meanwhile.
        const std::int64_t generation = refreshes_;
        // The answer may come after the pane is destroyed; the QPointer is null by then and the
        // callback leaves at once.
        const QPointer<BacklinksPane> self(this);
        std::optional<BacklinksQuery::Questions> asked = BacklinksQuery::questions(document_, outline, caret);
        if (!asked) {
            // No questions to ask means empty lists. Dropping drawn_ makes the draw at the end
            // replace the old rows even if the heading is the same.
            lists_ = {};
            drawn_.reset();
        } else {
            // The file's question goes first and the heading's, if there is one, second; the
            // callback tells the lists apart by that order.
            std::vector<WorkspaceModel::BacklinksQuestion> questions{asked->file};
            if (asked->heading) {
                questions.push_back(std::move(*asked->heading));
            }
            gathering_ = true;
            workspace_.backlinksAside(BacklinksQuery::overlaySources(document_), std::move(questions),
                                      [self, generation](std::vector<std::vector<HeadingLocation>> lists) {
                                          if (!self) {
                                              return;
                                          }
                                          // Cleared before update is called, which would otherwise
                                          // take the gathering for still running, set waiting_
                                          // again and start nothing.
                                          self->gathering_ = false;
                                          if (std::exchange(self->waiting_, false)) {
                                              self->update();
                                          }
                                          // If that update began a newer refresh, refreshes_ has
                                          // grown and these lists are dropped. If it only put the
                                          // work off, or nothing was waiting, they are shown.
                                          if (self->refreshes_ != generation) {
                                              return;
                                          }
                                          BacklinksQuery::Lists shown;
                                          shown.toFile = std::move(lists.at(0));
                                          if (lists.size() > 1) {
                                              shown.toHeading = std::move(lists[1]);
                                          }
                                          self->lists_ = std::move(shown);
                                          // The rows are new while the heading may be the same;
                                          // with drawn_ left set, draw would find nothing changed
                                          // and return.
                                          self->drawn_.reset();
                                          self->draw();
                                      });
        }
    }
    draw();
}

// Compares the heading's index and title with those drawn last, so caret moves within a heading
// leave the rows alone. A title being typed differs at each key, and the list is then filled again
// from the lists already held, without asking the workspace.
void BacklinksPane::draw() {
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>& outline = pane_ ? pane_->outline() : none;
    const std::optional<std::size_t> at =
        BacklinksQuery::currentHeading(outline, commands_.selection().start);
    auto drawn = std::make_pair(at, at ? outline[*at].title.text() : std::u16string());
    if (drawn_ == drawn) {
        return;
    }
    drawn_ = std::move(drawn);
    removeAll();
    // The header follows the caret at once; its rows follow the refresh.
    if (const std::optional<std::size_t> heading =
            BacklinksQuery::currentHeading(outline, commands_.selection().start)) {
        const std::u16string title = outline[*heading].title.text();
        addHeader(QStringLiteral("Links to ") + (title.empty() ? QStringLiteral("(untitled)") : qt(title)));
        addLocations(lists_.toHeading, true);
    }
    addHeader(QStringLiteral("Links to this file"));
    addLocations(lists_.toFile, true);
}

} // namespace quivane
