/*
 * Draws the agenda and hands the user's input to AgendaView, which holds the state. AgendaWindow
 * owns the view and listens to its signals: each one leads to a refresh method that reads the view
 * again and updates the toolbar, title, footer, date picker or open question. AgendaList paints
 * the rows and turns mouse and key events into calls on the view; hover and selection come back as
 * repaints. Questions work the same way round: refreshQuestions compares what the view asks with
 * the dialog on screen, and the dialog's result goes back to the view. The view must outlive the
 * widgets, since they hold references to it.
 */
#include "Quivane/Agenda/AgendaWindow.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaRowStyle.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/Theme/Symbols.h"

namespace quivane {

namespace {

using Kind = AgendaDisplayItem::Kind;

QString qt(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

} // namespace

// --- QuestionDialog ---

QuestionDialog::QuestionDialog(const QString& title, const std::optional<QString>& message,
                               const QString& text, const QString& accept, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("question"));
    // Blocks just the parent window while the question is open.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(title, this);
    // Plain text is forced because a QLabel otherwise guesses the format, and a title or message
    // containing something like "<b>" would be rendered as markup instead of shown as typed.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_);
    // Without a message no label is made, and messageText then answers with a null string.
    if (message) {
        message_ = new QLabel(*message, this);
        message_->setTextFormat(Qt::PlainText);
        message_->setWordWrap(true);
        layout->addWidget(message_);
    }
    field_ = new QLineEdit(text, this);
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Return in the text field presses this button, so the question can be answered without the
    // mouse.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

QString QuestionDialog::titleText() const {
    return title_->text();
}
QString QuestionDialog::messageText() const {
    return message_ ? message_->text() : QString();
}

// --- AgendaList ---

AgendaList::AgendaList(AgendaView& view, AgendaLines& lines, QWidget* parent)
    : QListView(parent), view_(view), lines_(lines) {
    // The list keeps no selection or hover of its own. Both live in the view as line ids, which
    // survive a rebuild of the rows, and the delegate is given the view to paint from.
    setObjectName(QStringLiteral("agendaList"));
    setModel(&lines_);
    delegate_ = new AgendaDelegate(view_, lines_, this);
    setItemDelegate(delegate_);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    // Qt's own selection is switched off so that it can't compete with the view's selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // not work.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps 12 pixels free below the rows.
    setViewportMargins(0, 0, 0, 12);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // A change of selection or hover names no rows, so the whole viewport is repainted.
    const auto repaint = [this] { viewport()->update(); };
    connect(&view_, &AgendaView::selectionChanged, this, repaint);
    connect(&view_, &AgendaView::hoveredChanged, this, repaint);
    connect(&view_, &AgendaView::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// Finds the header to keep at the top while its section scrolls by. The row under the point (1, 1)
// names its section, and that number is itself the row of the header. Example: the row at the top
// has section 4 and row 4 starts at y = -12, so the answer is 4; were row 4 still at y = 0, it
// would show in its normal place and the answer would be none.
std::optional<int> AgendaList::pinnedSection() const {
    const QModelIndex top = indexAt(QPoint(1, 1));
    if (!top.isValid()) return std::nullopt;
    const AgendaDisplayItem* item = lines_.item(top.row());
    // A negative section marks a row that belongs to no header.
    if (!item || item->section < 0) return std::nullopt;
    const AgendaDisplayItem* header = lines_.item(item->section);
    if (!header || !header->pinned) return std::nullopt;
    // Only a header scrolled (partly) out of view is pinned over the rows.
    if (visualRect(lines_.index(item->section)).top() >= 0) return std::nullopt;
    return item->section;
}

void AgendaList::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QListView::paintEvent opens its own, as a
        // widget can have just one active painter at a time.
        QPainter background(viewport());
        background.fillRect(viewport()->rect(), ThemeColor::face(ThemeHost::of(this), u"agenda-background",
                                                                 SystemColor::textBackground)
                                                    .resolve(palette()));
    }
    // While rows are held the list shows its bare background; the model keeps its rows.
    if (held_) return;
    QListView::paintEvent(event);
    // Painted after the rows so that it covers the ones scrolling beneath it. The height of 30
    // must match the strip that itemAt tests, or clicks would land on something other than what is
    // drawn.
    if (const std::optional<int> section = pinnedSection()) {
        QPainter painter(viewport());
        const QRect bar(0, 0, viewport()->width(), 30);
        delegate_->paintItem(&painter, bar, palette(), *lines_.item(*section));
    }
}

// Repeated calls with the same value cost nothing, which matters because refreshToolbar calls this
// on each run once computing is over.
void AgendaList::holdRows(bool held) {
    if (held_ == held) return;
    held_ = held;
    viewport()->update();
}

// Gives the item the user sees at a point, which under a pinned header is not the row Qt finds
// there. With a header pinned, y = 29 gives the header and y = 30 the row below it. `rect`
// receives the item's place on the viewport, and is left untouched when nothing is hit.
const AgendaDisplayItem* AgendaList::itemAt(const QPoint& point, QRect* rect) const {
    if (const std::optional<int> section = pinnedSection(); section && point.y() < 30) {
        if (rect) *rect = QRect(0, 0, viewport()->width(), 30);
        return lines_.item(*section);
    }
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return nullptr;
    if (rect) *rect = visualRect(index);
    return lines_.item(index.row());
}

void AgendaList::mousePressEvent(QMouseEvent* event) {
    QRect rect;
    const AgendaDisplayItem* item = itemAt(event->pos(), &rect);
    // Other buttons and presses on empty space get the normal list handling.
    if (event->button() != Qt::LeftButton || !item) {
        QListView::mousePressEvent(event);
        return;
    }
    if (item->kind == Kind::row) {
        // Lines react to the press, not to the release. The list then takes the focus so that the
        // keys typed next go to the agenda.
        view_.click(item->line());
        setFocus(Qt::MouseFocusReason);
    } else if (item->kind == Kind::overdueHeader) {
        view_.toggleOverdue();
    } else if (item->kind == Kind::dayHeader && AgendaDelegate::captureRect(rect).contains(event->pos())) {
        // A press on a day header does something only inside its capture area. That area is
        // computed from the rectangle itemAt returned, so it also works on a pinned header.
        view_.commands().capture(item->day);
    }
    event->accept();
}

void AgendaList::mouseReleaseEvent(QMouseEvent* event) {
    // The press has done the work already; passing the release on would let the base class emit
    // its own click signals.
    event->accept();
}

// Qt sends a normal press before the double click, so view_.click has already run for this line
// when doubleClick is called.
void AgendaList::mouseDoubleClickEvent(QMouseEvent* event) {
    const AgendaDisplayItem* item = itemAt(event->pos());
    if (event->button() == Qt::LeftButton && item && item->kind == Kind::row) view_.doubleClick(item->line());
    event->accept();
}

// Over a header or empty space the hover is given up. The id passed to leave is the one hovered
// now, so the view's check that the hover still belongs to that line succeeds.
void AgendaList::mouseMoveEvent(QMouseEvent* event) {
    const AgendaDisplayItem* item = itemAt(event->pos());
    if (item && item->kind == Kind::row) {
        view_.setHovered(item->lineID());
    } else if (view_.hovered()) {
        view_.leave(*view_.hovered());
    }
    QListView::mouseMoveEvent(event);
}

// No move event follows once the pointer is outside, so the hover has to be dropped here.
void AgendaList::leaveEvent(QEvent* event) {
    if (view_.hovered()) view_.leave(*view_.hovered());
    QListView::leaveEvent(event);
}

void AgendaList::contextMenuEvent(QContextMenuEvent* event) {
    const AgendaDisplayItem* item = itemAt(event->pos());
    // Headers have no menu.
    if (!item || item->kind != Kind::row) return;
    std::vector<AgendaView::MenuItem> items = view_.menu(item->line());
    if (items.empty()) return;
    // A menu still around from an earlier request goes before the new one is made.
    if (menu) menu->deleteLater();
    menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (AgendaView::MenuItem& entry : items) {
        if (entry.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QString title = qt(entry.title);
        // A single "&" in a menu title marks the next letter as its shortcut and is not shown.
        // Doubling keeps it: "R&D" becomes "R&&D" and is displayed as "R&D".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(title);
        // The action is tested before it is moved into the connection below, since a moved-from
        // function can't be relied on to tell whether it was set.
        action->setEnabled(bool(entry.action));
        if (entry.action)
            connect(action, &QAction::triggered, this, [run = std::move(entry.action)] { run(); });
    }
    // popup returns at once, so the menu outlives this call; each connection therefore owns its
    // function instead of referring to the local list of entries.
    menu->popup(event->globalPos());
}

namespace {

AgendaKey keyOf(const QKeyEvent& event) {
    return AgendaKey{event.key(), event.text().toStdU16String(), event.modifiers()};
}

// Keys the handler takes before the window's shortcuts and the focus chain.
bool takesFirst(const AgendaView& view, const QKeyEvent& event) {
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) return true;
    // With a key prefix pending, whatever is typed next completes it, so no window shortcut may
    // take that key.
    if (view.prefix()) return true;
    if (!(event.modifiers() & Qt::ControlModifier)) return false;
    return event.key() == Qt::Key_C || event.key() == Qt::Key_N || event.key() == Qt::Key_P;
}

} // namespace

// Decides which keys reach the agenda's handler ahead of Qt's own use of them.
bool AgendaList::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting a ShortcutOverride runs no command yet. It tells Qt not to treat the key as a
        // shortcut, and the same key then arrives as an ordinary KeyPress, which keyPressEvent
        // handles.
        if (view_.keys && takesFirst(view_, *key)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event would use Tab and Backtab to move the focus before keyPressEvent saw
        // them, so they are handed over directly.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QListView::event(event);
}

void AgendaList::keyPressEvent(QKeyEvent* event) {
    // `keys` may be empty, in which case the key goes unused. An accepted event stops here; an
    // ignored one goes on to the parent widget.
    if (view_.keys && view_.keys(keyOf(*event))) {
        event->accept();
        return;
    }
    // Keys the agenda does not use move nothing in the list either.
    event->ignore();
}

void AgendaList::focusInEvent(QFocusEvent* event) {
    // The view keeps its own copy of the focus state, which these two handlers hold in step with
    // the widget.
    view_.setFocused(true);
    QListView::focusInEvent(event);
}

void AgendaList::focusOutEvent(QFocusEvent* event) {
    view_.setFocused(false);
    QListView::focusOutEvent(event);
}

// --- AgendaWindow ---

AgendaWindow::AgendaWindow(std::unique_ptr<AgendaView> view, QWidget* parent)
    : QMainWindow(parent), view_(std::move(view)) {
    setObjectName(QStringLiteral("agenda"));
    // Closing merely hides the window, so it can be shown again with its view and state intact.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 720);
    theme_ = new ThemeHost(this);
    lines_ = new AgendaLines(*view_, this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new AgendaList(*view_, *lines_, central);
    layout->addWidget(list_, 1);
    footer_ = new QLabel(central);
    footer_->setObjectName(QStringLiteral("agendaFooter"));
    footer_->setTextFormat(Qt::PlainText);
    footer_->setContentsMargins(12, 6, 12, 6);
    footer_->setAutoFillBackground(true);
    footer_->setBackgroundRole(QPalette::Window);
    QFont callout = footer_->font();
    callout.setPixelSize(12);
    footer_->setFont(callout);
    footer_->hide();
    layout->addWidget(footer_);
    setCentralWidget(central);
    // The list has to exist by now: buildToolbar ends with refreshToolbar, which calls holdRows on
    // it.
    buildToolbar();
    connect(view_.get(), &AgendaView::toolbarChanged, this, &AgendaWindow::refreshToolbar);
    connect(view_.get(), &AgendaView::textsChanged, this, &AgendaWindow::refreshToolbar);
    connect(view_.get(), &AgendaView::datePickerChanged, this, &AgendaWindow::refreshDatePicker);
    // The delegate gets its own copy of the theme, and the repaint makes the rows use it.
    connect(theme_, &ThemeHost::themeChanged, this, [this] {
        list_->delegate().setTheme(std::make_shared<ThemeSpec>(theme_->theme()));
        list_->viewport()->update();
    });
    connect(view_.get(), &AgendaView::textsChanged, this, &AgendaWindow::refreshTexts);
    connect(view_.get(), &AgendaView::linesChanged, this, &AgendaWindow::refreshTexts);
    connect(view_.get(), &AgendaView::questionsChanged, this, &AgendaWindow::refreshQuestions);
    connect(view_.get(), &AgendaView::scrollRequested, this,
            [this](const QString& identity, bool top) { scrollTo(identity.toStdU16String(), top); });
    // A reset gives the rows new numbers and can leave the selected line off screen. The line is
    // looked up by its id again and scrolled to by its identity; a selection whose line has gone
    // is left alone.
    connect(lines_, &QAbstractItemModel::modelReset, this, [this] {
        if (view_->selection()) {
            if (const std::optional<AgendaView::Line> l = view_->line(*view_->selection()))
                scrollTo(l->identity(), false);
        }
    });
    // No signal has arrived yet, so the title, footer and placeholder get their first values here.
    refreshTexts();
}

// Left to Qt, the child widgets would be deleted by the base class destructor, which runs after
// the member view_ is destroyed. Hence the explicit deletions, in this order.
AgendaWindow::~AgendaWindow() {
    // The widgets read the view: they go before it does.
    delete question_.data();
    delete datePicker_;
    datePicker_ = nullptr;
    delete toolbar_;
    toolbar_ = nullptr;
    // By now toolbar_ is null, and refreshToolbar returns early on that, so a signal sent during
    // this call touches no deleted button. The list and footer still exist for the other slots.
    view_->disappear();
    // The placeholder is a child of the list and goes with the central widget, so its pointer is
    // cleared and not deleted.
    placeholder_ = nullptr;
    delete takeCentralWidget();
    // The model goes last because the list and its delegate refer to it.
    delete lines_;
}

QWidget* AgendaWindow::placeholder() const {
    return placeholder_;
}

void AgendaWindow::scrollTo(const std::u16string& identity, bool top) {
    // An identity that has no row now is ignored.
    if (const std::optional<int> row = lines_->find(identity))
        list_->scrollTo(lines_->index(*row),
                        top ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

void AgendaWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Comes before isComputing is asked, so that a computation begun by this call counts. The hold
    // is lifted in refreshToolbar once computing is over.
    view_->appear();
    // The rows kept from the last showing may be out of date: a file may
    // have been changed by another program while the window was closed.
    // The list shows none until the refresh the showing started has
    // published, so that the first rows on the screen are current ones.
    list_->holdRows(view_->agenda().isComputing());
    list_->setFocus(Qt::OtherFocusReason);
}

void AgendaWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimizing also sends a hide event, but isVisible stays true then, and the view goes on
    // running. It is stopped when the window is really hidden.
    if (!isVisible()) view_->disappear();
}

void AgendaWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The list resolves its background colour while painting, so a repaint is enough to pick up
    // the new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        list_->viewport()->update();
        refreshTexts();
    }
}

void AgendaWindow::refreshTexts() {
    const std::u16string subtitle = view_->subtitle();
    const QString title = qt(view_->title());
    // With an empty subtitle the dash is left out too.
    setWindowTitle(subtitle.empty() ? title : title + QStringLiteral(" \u2014 ") + qt(subtitle));
    if (const std::optional<std::u16string> text = view_->footer()) {
        footer_->setText(qt(*text));
        footer_->show();
    } else {
        footer_->hide();
    }
    const std::optional<AgendaView::Placeholder> wanted = view_->placeholder();
    // The placeholder widget is rebuilt only when its content changes, including from or to none.
    // This method runs on many signals, and an unchanged placeholder just gets its geometry set
    // below.
    if (wanted != shownPlaceholder_) {
        delete placeholder_;
        placeholder_ = nullptr;
        shownPlaceholder_ = wanted;
        if (wanted) {
            const QColor c = ThemeColor::systemColor(SystemColor::secondaryLabel, palette());
            placeholder_ =
                new ContentUnavailable(QIcon(Symbols::pixmap(qt(wanted->symbol), 48, c, devicePixelRatioF())),
                                       qt(wanted->title), qt(wanted->description), list_);
            placeholder_->setObjectName(QStringLiteral("agendaPlaceholder"));
            placeholder_->setGeometry(list_->rect());
            placeholder_->show();
        }
    }
    // The placeholder sits on top of the list outside any layout, so its size has to be set by
    // hand.
    if (placeholder_) placeholder_->setGeometry(list_->rect());
}

// Builds the toolbar once. What can change later is kept in members for refreshToolbar, and the
// menus fill themselves each time they open.
void AgendaWindow::buildToolbar() {
    toolbar_ = addToolBar(QStringLiteral("Agenda"));
    toolbar_->setObjectName(QStringLiteral("agendaToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor ink = palette().color(QPalette::WindowText);
    const auto icon = [this, ink](const char* name) {
        return QIcon(Symbols::pixmap(QString::fromLatin1(name), 16, ink, devicePixelRatioF()));
    };
    AgendaView& v = *view_;

    viewsButton_ = new QToolButton(toolbar_);
    viewsButton_->setObjectName(QStringLiteral("agendaViews"));
    viewsButton_->setPopupMode(QToolButton::InstantPopup);
    viewsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    viewsButton_->setIcon(icon("calendar"));
    viewsButton_->setToolTip(QStringLiteral("What the agenda shows"));
    auto* views = new QMenu(viewsButton_);
    views->setObjectName(QStringLiteral("agendaViewsMenu"));
    // Filling the menu on opening keeps the view names and the state of the save entry current.
    // clear also deletes the old actions, and their connections go with them.
    connect(views, &QMenu::aboutToShow, this, [this, views] {
        views->clear();
        for (const AgendaViewDefinition& def : view_->views()) {
            QString name = qt(def.name);
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // The view is chosen by its real name, not by the menu text with its doubled "&". The
            // copy is needed because the action can fire long after the loop has ended.
            const std::u16string id = def.name;
            connect(views->addAction(name), &QAction::triggered, this, [this, id] { view_->chooseView(id); });
        }
        views->addSeparator();
        // A query view waits for its query: the field takes the keys typed
        // next, which the list would otherwise run as its own one-letter
        // commands (t marks the selected entry done).
        for (const std::u16string& entry : AgendaView::queryEntries())
            connect(views->addAction(qt(entry)), &QAction::triggered, this, [this, entry] {
                // Has to come first: the query field is hidden until the view is in a match or
                // search mode and refreshToolbar has shown its action.
                view_->chooseView(entry);
                // The toolbar shows the field when its layout next runs;
                // a hidden field can't take the focus.
                toolbar_->layout()->activate();
                query_->setFocus(Qt::OtherFocusReason);
                // An old query is replaced by typing, without having to be deleted.
                query_->selectAll();
            });
        views->addSeparator();
        QAction* save = views->addAction(QStringLiteral("Save as View\u2026"));
        save->setEnabled(view_->canSaveView());
        connect(save, &QAction::triggered, this, [this] { view_->saveView(); });
    });
    viewsButton_->setMenu(views);
    toolbar_->addWidget(viewsButton_);

    query_ = new QLineEdit(toolbar_);
    query_->setObjectName(QStringLiteral("agendaQuery"));
    query_->setMinimumWidth(220);
    // textEdited reports typing but not setText, so refreshToolbar can write into the field
    // without the change coming back here. Typing stores the text and runs nothing until Return.
    connect(query_, &QLineEdit::textEdited, this,
            [this](const QString& text) { view_->matchText = text.toStdU16String(); });
    // After the query is applied the focus returns to the list, where letters are commands again.
    connect(query_, &QLineEdit::returnPressed, this, [this] {
        view_->matchText = query_->text().toStdU16String();
        view_->applyView();
        list_->setFocus(Qt::OtherFocusReason);
    });
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, so that
    // action is kept, not just the widget.
    queryAction_ = toolbar_->addWidget(query_);

    // The empty expanding widget pushes what follows to the right end.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);

    progress_ = new QProgressBar(toolbar_);
    // An empty range makes the bar show activity without a percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setTextVisible(false);
    progressAction_ = toolbar_->addWidget(progress_);

    // Each button made here is also added to spanActions_, and refreshToolbar hides that whole
    // group when the agenda mode is not the dated one. A button that should stay visible in other
    // modes must not be made with this helper.
    const auto button = [this](const QString& text, const QString& tip, const char* name) {
        auto* b = new QToolButton(toolbar_);
        b->setText(text);
        b->setToolTip(tip);
        b->setObjectName(QString::fromLatin1(name));
        spanActions_.push_back(toolbar_->addWidget(b));
        return b;
    };
    // The order must be that of `kinds` in refreshToolbar, which matches the buttons to spans by
    // index.
    const std::pair<const char*, AgendaSpan> spans[] = {
        {"Day", AgendaSpan::day}, {"Week", AgendaSpan::week}, {"Month", AgendaSpan::month}};
    for (const auto& [name, span] : spans) {
        // The object name is joined from both parts, such as "agendaSpanDay". The temporary string
        // lives until the call returns, and the helper has copied it into a QString by then.
        QToolButton* b =
            button(QString::fromLatin1(name), QStringLiteral("Show a day, week or month (v d, v w, v m)"),
                   (std::string("agendaSpan") + name).c_str());
        b->setCheckable(true);
        const AgendaSpan kind = span;
        // clicked is used because setChecked in refreshToolbar does not emit it, so a refresh
        // can't set the span again.
        connect(b, &QToolButton::clicked, this, [this, kind] {
            view_->setSpan(kind, std::nullopt);
            // A checkable button flips itself on a click, so pressing the active span would
            // uncheck it. Refreshing restores the checks from the view even if setting the span
            // sent no signal.
            refreshToolbar();
        });
        spanButtons_.push_back(b);
    }
    QToolButton* earlier =
        button(QStringLiteral("Earlier"), QStringLiteral("Previous days (b)"), "agendaEarlier");
    earlier->setIcon(icon("chevron.left"));
    earlier->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(earlier, &QToolButton::clicked, this, [this] { view_->move(false); });
    QToolButton* today = button(QStringLiteral("Today"), QStringLiteral("Back to today (.)"), "agendaToday");
    connect(today, &QToolButton::clicked, this, [this] { view_->goToday(); });
    QToolButton* later = button(QStringLiteral("Later"), QStringLiteral("Next days (f)"), "agendaLater");
    later->setIcon(icon("chevron.right"));
    later->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(later, &QToolButton::clicked, this, [this] { view_->move(true); });
    goToDate_ = button(QStringLiteral("Go to Date"), QStringLiteral("Go to a date (j)"), "agendaGoToDate");
    goToDate_->setIcon(icon("calendar"));
    goToDate_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(goToDate_, &QToolButton::clicked, this, [this] { view_->openDatePicker(); });

    addFoldersButton(icon("folder"));
    addFilterButton();
    (void)v;
    refreshToolbar();
}

// The folders the agenda shows, each to be hidden or shown again.
void AgendaWindow::addFoldersButton(const QIcon& folderIcon) {
    foldersButton_ = new QToolButton(toolbar_);
    foldersButton_->setObjectName(QStringLiteral("agendaFolders"));
    foldersButton_->setText(QStringLiteral("Folders"));
    foldersButton_->setIcon(folderIcon);
    foldersButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    foldersButton_->setToolTip(QStringLiteral("The folders the agenda shows"));
    foldersButton_->setPopupMode(QToolButton::InstantPopup);
    auto* folders = new QMenu(foldersButton_);
    folders->setObjectName(QStringLiteral("agendaFoldersMenu"));
    // Rebuilt on each opening, so the entries show the folders' state at that moment.
    connect(folders, &QMenu::aboutToShow, this, [this, folders] {
        folders->clear();
        QAction* all = folders->addAction(QStringLiteral("All Folders"));
        // Depends on manual() alone and is disabled when the view has no folders object.
        all->setEnabled(view_->folders && !view_->folders->manual().empty());
        connect(all, &QAction::triggered, this, [this] { view_->showAllFolders(); });
        folders->addSeparator();
        for (const AgendaView::FolderToggle& toggle : view_->folderToggles()) {
            QString name = qt(toggle.name);
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* a = folders->addAction(name);
            a->setCheckable(true);
            // Set before the connection is made, or building the menu would itself call
            // setFolderShown for each checked folder.
            a->setChecked(toggle.on);
            a->setEnabled(toggle.enabled);
            const std::u16string path = toggle.path;
            connect(a, &QAction::toggled, this, [this, path](bool on) { view_->setFolderShown(path, on); });
        }
        if (view_->anyFocusHidden()) {
            folders->addSeparator();
            // A disabled entry serves as a plain note.
            folders->addAction(QStringLiteral("Dimmed folders are hidden by the current Focus."))
                ->setEnabled(false);
        }
    });
    foldersButton_->setMenu(folders);
    foldersAction_ = toolbar_->addWidget(foldersButton_);
}

// The filters by tag, category, regexp and effort, and their removal.
void AgendaWindow::addFilterButton() {
    filterButton_ = new QToolButton(toolbar_);
    filterButton_->setObjectName(QStringLiteral("agendaFilter"));
    filterButton_->setText(QStringLiteral("Filter"));
    filterButton_->setToolTip(QStringLiteral("Filter the entries (/, \\, <, =, _; | removes)"));
    // The button has two parts: pressing it asks for a filter at once, and its arrow opens the
    // menu.
    filterButton_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(filterButton_, &QToolButton::clicked, this, [this] { view_->askFilter(u'/'); });
    auto* filter = new QMenu(filterButton_);
    filter->setObjectName(QStringLiteral("agendaFilterMenu"));
    // The character given to askFilter selects the kind of filter: "/" general, "\" tag, "="
    // regexp, "_" effort. The category entry asks nothing, as it works from the selected line.
    connect(filter, &QMenu::aboutToShow, this, [this, filter] {
        filter->clear();
        connect(filter->addAction(QStringLiteral("Filter\u2026")), &QAction::triggered, this,
                [this] { view_->askFilter(u'/'); });
        connect(filter->addAction(QStringLiteral("By Tag\u2026")), &QAction::triggered, this,
                [this] { view_->askFilter(u'\\'); });
        connect(filter->addAction(QStringLiteral("By Category of Selected Line")), &QAction::triggered, this,
                [this] { view_->toggleCategoryFilter(); });
        connect(filter->addAction(QStringLiteral("By Regexp\u2026")), &QAction::triggered, this,
                [this] { view_->askFilter(u'='); });
        connect(filter->addAction(QStringLiteral("By Effort\u2026")), &QAction::triggered, this,
                [this] { view_->askFilter(u'_'); });
        filter->addSeparator();
        QAction* remove = filter->addAction(QStringLiteral("Remove Filters"));
        remove->setEnabled(!view_->filter().isEmpty());
        connect(remove, &QAction::triggered, this, [this] { view_->removeFilters(); });
    });
    filterButton_->setMenu(filter);
    toolbar_->addWidget(filterButton_);
}

void AgendaWindow::refreshToolbar() {
    // The destructor clears toolbar_ before it stops the view, so a late signal ends here.
    if (!toolbar_) return;
    AgendaView& v = *view_;
    viewsButton_->setText(qt(v.viewName()));
    const bool query = v.isMatch() || v.isSearch();
    queryAction_->setVisible(query);
    if (query) {
        query_->setPlaceholderText(qt(v.queryPlaceholder()));
        // The text is written only when it differs, because setText moves the cursor to the end.
        // While the user types, both are equal and the cursor stays where it is.
        if (query_->text().toStdU16String() != v.matchText) query_->setText(qt(v.matchText));
    }
    progressAction_->setVisible(v.agenda().isComputing());
    // Ends the hold that showEvent began. Rows stay hidden while a computation runs and appear at
    // the first refresh after it.
    if (!v.agenda().isComputing()) list_->holdRows(false);
    const bool dated = v.agenda().mode().kind == AgendaMode::Kind::agenda;
    for (QAction* a : spanActions_)
        a->setVisible(dated);
    const AgendaSpan kinds[] = {AgendaSpan::day, AgendaSpan::week, AgendaSpan::month};
    // spanKind can be empty, which equals none of the three, so no button is checked then.
    for (std::size_t i = 0; i < spanButtons_.size(); ++i)
        spanButtons_[i]->setChecked(v.spanKind() == kinds[i]);
    foldersAction_->setVisible(v.foldersMenuShown());
    const QColor ink = palette().color(QPalette::WindowText);
    // The icon is drawn anew in the highlight colour while a folder is hidden, as a reminder that
    // entries may be left out.
    foldersButton_->setIcon(QIcon(Symbols::pixmap(
        QStringLiteral("folder"), 16, v.anyFolderHidden() ? palette().color(QPalette::Highlight) : ink,
        devicePixelRatioF())));
    QFont f = filterButton_->font();
    // Bold text shows that a filter is active.
    f.setBold(!v.filter().isEmpty());
    filterButton_->setFont(f);
}

// Brings the pop-up in line with the view's flag: it is closed when the flag is off, made when the
// flag is on and there is none, and otherwise left as it is.
void AgendaWindow::refreshDatePicker() {
    AgendaView& v = *view_;
    if (!v.showingDatePicker()) {
        if (datePicker_) {
            QFrame* old = datePicker_;
            // Both pointers are cleared before hiding. The hide event then no longer matches in
            // eventFilter, and a late selection change finds no calendar.
            datePicker_ = nullptr;
            calendar_ = nullptr;
            old->hide();
            // Deletion waits for the event loop, since choosing a day can bring us here from
            // inside the calendar's own signal.
            old->deleteLater();
        }
        return;
    }
    if (datePicker_) return;
    // A pop-up window closes by itself on a click outside it; eventFilter reports that to the
    // view.
    datePicker_ = new QFrame(this, Qt::Popup);
    datePicker_->setObjectName(QStringLiteral("agendaDatePicker"));
    datePicker_->setFrameShape(QFrame::StyledPanel);
    datePicker_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(datePicker_);
    calendar_ = new QCalendarWidget(datePicker_);
    calendar_->setAccessibleName(QStringLiteral("Date"));
    layout->addWidget(calendar_);
    const Days::Date d = Days::date(v.pickedDay());
    {
        // Setting the shown day is not a choice.
        const QSignalBlocker blocker(calendar_);
        calendar_->setSelectedDate(QDate(int(d.year), int(d.month), int(d.day)));
    }
    const auto pick = [this](QDate date) {
        view_->pickDay(Days::absolute(date.year(), date.month(), date.day()));
    };
    // Choosing the day already selected changes no selection, so clicks and the Return key are
    // connected as well as selectionChanged.
    connect(calendar_, &QCalendarWidget::clicked, this, pick);
    connect(calendar_, &QCalendarWidget::activated, this, pick);
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this, pick] {
        if (calendar_) pick(calendar_->selectedDate());
    });
    datePicker_->installEventFilter(this);
    // The picker opens below its button. When the button is hidden it opens near the top of the
    // window instead, at half the width: x = 380 for a width of 760.
    const QPoint at = goToDate_ && goToDate_->isVisible()
                          ? goToDate_->mapToGlobal(QPoint(0, goToDate_->height()))
                          : mapToGlobal(QPoint(width() / 2, 40));
    datePicker_->move(at);
    datePicker_->show();
    calendar_->setFocus();
}

// Watches the pop-up being hidden from outside. The flag is changed through the event queue, so
// the picker is not taken apart while its hide event is still being delivered. When
// refreshDatePicker does the hiding, the flag is already off and nothing is queued.
bool AgendaWindow::eventFilter(QObject* watched, QEvent* event) {
    // Closing the pop-up by a click elsewhere changes nothing but the flag.
    if (watched == datePicker_ && event->type() == QEvent::Hide && view_->showingDatePicker())
        QMetaObject::invokeMethod(
            this, [this] { view_->setShowingDatePicker(false); }, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

// Makes the dialog on screen match the question the view has open. If several are open at once,
// the command prompt comes first, then the filter, the free text and the event.
void AgendaWindow::refreshQuestions() {
    AgendaView& v = *view_;
    Question wanted = Question::none;
    QUuid id;
    if (v.prompt()) {
        wanted = v.prompt()->prompt.fast ? Question::fast : Question::prompt;
        id = v.prompt()->id;
    } else if (v.filterPrompt()) {
        wanted = Question::filter;
    } else if (v.textPrompt()) {
        wanted = Question::text;
    } else if (v.eventRequest()) {
        wanted = Question::event;
        id = v.eventRequest()->id;
    }
    // Nothing to do when the right dialog is already up. Prompts and event requests are compared
    // by id as well, so a new one replaces an older one of the same kind; filter and text
    // questions are compared by kind alone.
    if (wanted == asking_ && id == askedID_ && (question_ || wanted == Question::none)) return;
    if (question_) {
        QDialog* old = question_;
        question_ = nullptr;
        // Closing a dialog emits finished, which would run its cancel step and could clear the
        // question just asked. Disconnecting first, with question_ already null, prevents that.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    // Recorded before a dialog is made, because askEvent can change the view's questions at once
    // and lead back into this method.
    asking_ = wanted;
    askedID_ = id;
    switch (wanted) {
    case Question::none:
        return;
    case Question::fast:
        askFastSelection();
        return;
    case Question::prompt:
    case Question::filter:
    case Question::text:
        askInDialog(wanted == Question::filter, wanted == Question::text);
        return;
    case Question::event:
        askEvent();
        return;
    }
}

// Shows a dialog without blocking and calls `then` once with its result. The dialog must be on the
// heap, as it is deleted here after it finishes.
void AgendaWindow::openQuestion(QDialog* dialog, std::function<void(int)> then) {
    connect(dialog, &QDialog::finished, this, [this, dialog, then = std::move(then)](int result) {
        // A dialog that has been replaced or already answered no longer counts.
        if (question_ != dialog) return;
        question_ = nullptr;
        asking_ = Question::none;
        // The deletion is deferred, so `then` can still read the dialog's field. The question
        // state is cleared before `then` runs, which leaves it free to open another question.
        dialog->deleteLater();
        then(result);
    });
    question_ = dialog;
    dialog->open();
}

void AgendaWindow::askFastSelection() {
    AgendaView& v = *view_;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("fastSelection"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(sheet);
    // The answer callback can't assume that the sheet still exists, so it holds a pointer that
    // turns null with it.
    QPointer<QDialog> guard(sheet);
    auto* fast = new FastSelectionView(
        *v.prompt()->prompt.fast, v.prompt()->prompt.message,
        [this, guard](std::optional<std::u16string> answer) {
            // The sheet is hidden, not closed: hide emits no finished signal, so the cancel step
            // below does not drop the prompt before the answer arrives.
            if (guard && question_ == guard) {
                question_ = nullptr;
                asking_ = Question::none;
                guard->hide();
                guard->deleteLater();
            }
            view_->answerFastSelection(std::move(answer));
        },
        palette().color(QPalette::Highlight), sheet);
    layout->addWidget(fast);
    // Reached when the sheet is dismissed without an answer, for example with Escape.
    openQuestion(sheet, [this](int) { view_->setPrompt(std::nullopt); });
    fast->setFocus();
}

void AgendaWindow::askInDialog(bool filter, bool text) {
    AgendaView& v = *view_;
    // The text question comes first and the filter next; with neither flag set, the view's command
    // prompt is asked.
    if (text) {
        auto* dialog = new QuestionDialog(qt(v.textPrompt()->title), std::nullopt, qt(v.textAnswer),
                                          QStringLiteral("OK"), this);
        openQuestion(dialog, [this, dialog](int result) {
            if (result == QDialog::Accepted) {
                // Stored before answerText, which takes no argument and works from the view's own
                // copy.
                view_->textAnswer = dialog->field()->text().toStdU16String();
                view_->answerText();
            } else {
                view_->cancelText();
            }
        });
        return;
    }
    if (filter) {
        std::optional<QString> message;
        if (const std::optional<std::u16string> m = v.filterMessage()) message = qt(*m);
        auto* dialog = new QuestionDialog(qt(v.filterPrompt()->first), message, qt(v.filterText),
                                          QStringLiteral("Filter"), this);
        openQuestion(dialog, [this, dialog](int result) {
            // The typed filter is kept on cancel too. On OK it has to be in place before
            // applyFilter reads it.
            view_->filterText = dialog->field()->text().toStdU16String();
            if (result == QDialog::Accepted) {
                view_->applyFilter();
                return;
            }
            view_->setFilterPrompt(std::nullopt);
        });
        return;
    }
    std::optional<QString> message;
    if (const std::optional<std::u16string> m = v.promptMessage()) message = qt(*m);
    auto* dialog = new QuestionDialog(qt(v.prompt()->prompt.message), message, qt(v.promptText),
                                      QStringLiteral("OK"), this);
    openQuestion(dialog, [this, dialog](int result) {
        if (result == QDialog::Accepted) {
            view_->promptText = dialog->field()->text().toStdU16String();
            // With no handler to take the answer, OK falls through to the same step as Cancel and
            // the prompt is dropped.
            if (view_->answerPrompt) {
                view_->answerPrompt();
                return;
            }
        }
        view_->setPrompt(std::nullopt);
    });
}

void AgendaWindow::askEvent() {
    AgendaView& v = *view_;
    // With no sheet to show, the request is withdrawn and the user gets a message, so the view is
    // not left waiting for an answer.
    if (!eventSheet) {
        view_->setEventRequest(std::nullopt);
        view_->setMessage(u"Calendar events can't be edited here yet.");
        return;
    }
    // The sheet reports its outcome through the callback, while openQuestion takes over its
    // display and deletion.
    QDialog* sheet = eventSheet(*v.eventRequest(), [this](std::optional<std::u16string> message) {
        view_->eventDone(std::move(message));
    });
    openQuestion(sheet, [this](int) {
        // The callback may have ended the request before the sheet finished, so it is cleared only
        // if it is still there.
        if (view_->eventRequest()) view_->setEventRequest(std::nullopt);
    });
}

} // namespace quivane
