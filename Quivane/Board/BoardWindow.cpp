/*
 * Draws the board as a sortable table or as kanban columns of draggable cards, with a toolbar and
 * a message strip. Input goes to the BoardView, and the widgets change when its signals come back:
 * a click on a view button stores the setting, and the stored setting switches the page. The table
 * is reset in place through its model, while the kanban page is rebuilt whole. Table rows point
 * into the view's entries and must be renewed as soon as those change; cards and the selection
 * keep entry ids, which are looked up again at the moment of use.
 */
#include "Quivane/Board/BoardWindow.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Quivane/Theme/ThemeColor.h"

namespace quivane {
namespace {

QString qt(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// The fixed columns before the property columns, and the file after them.
struct FixedColumn {
    const char* title;
    BoardKey key;
    // Widths in pixels: ideal is given when the columns are first sized or their number changes,
    // while minimum and maximum bound a resize in clampSection.
    int minimum, ideal, maximum; // maximum 0: none
};
// The order is fixed by more than this table: data() picks the cell by column number, from 0 for
// the keyword to 5 for the deadline, and keywordIdeal and clampSection treat entry 0 as the
// keyword column. Moving a row here means changing those too.
constexpr FixedColumn leading[] = {
    {"TODO", BoardKey::todoOrder, 50, 60, 90},      {"P", BoardKey::priority, 20, 24, 40},
    {"Title", BoardKey::title, 160, 320, 0},        {"Tags", BoardKey::tags, 60, 120, 0},
    {"Scheduled", BoardKey::scheduled, 80, 110, 0}, {"Deadline", BoardKey::deadline, 80, 110, 0},
};
constexpr int leadingCount = int(std::size(leading));
// The file column has no fixed number. It follows the properties, so with two of them columns 0 to
// 5 are fixed, 6 and 7 are properties and 8 is the file.
constexpr FixedColumn fileColumn = {"File", BoardKey::file, 60, 120, 0};
constexpr int propertyMinimum = 50, propertyIdeal = 80;

QColor secondary(const QPalette& palette) {
    return ThemeColor::systemColor(SystemColor::secondaryLabel, palette);
}

QFont sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    if (bold) font.setWeight(QFont::DemiBold);
    return font;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text matters for headings: by default QLabel guesses the format, and a title
    // containing tags would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    // Presses and drags belong to the card or column around the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A card as one accessible button: its default action opens the entry, and
// "Move to K" sets each other keyword.
class BoardCardAccessible : public QAccessibleWidget {
  public:
    explicit BoardCardAccessible(BoardCard* card) : QAccessibleWidget(card, QAccessible::Button) {}
    BoardCard* card() const { return static_cast<BoardCard*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return card()->accessibleText();
        return QAccessibleWidget::text(t);
    }
    // The labels inside are hidden from assistive tools, since accessibleText already joins them
    // into the button's name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    // act() compares these strings literally, so the prefix has to stay the same in both places.
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        for (const std::u16string& k : card()->moves())
            names << QStringLiteral("Move to ") + qt(k);
        return names;
    }
    void doAction(const QString& name) override { card()->act(name); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* boardCardFactory(const QString&, QObject* object) {
    if (auto* card = qobject_cast<BoardCard*>(object)) return new BoardCardAccessible(card);
    return nullptr;
}

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(boardCardFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// --- Table ---

BoardTableModel::BoardTableModel(BoardView& view, const ThemeHost& theme, QObject* parent)
    : QAbstractTableModel(parent), view_(view), theme_(theme) {
    reload();
}

// Takes fresh rows, because the old ones point into entries that a load has replaced. The reset
// also clears the table's selection, which refreshTable puts back from ids.
void BoardTableModel::reload() {
    beginResetModel();
    rows_ = view_.rows();
    properties_ = view_.propertyColumns();
    endResetModel();
}

int BoardTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int BoardTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : leadingCount + int(properties_.size()) + 1;
}

// Property columns have no key, and a click on their headers sorts nothing.
std::optional<BoardKey> BoardTableModel::key(int column) const {
    if (column >= 0 && column < leadingCount) return leading[column].key;
    if (column == leadingCount + int(properties_.size())) return BoardKey::file;
    return std::nullopt;
}

// Inverse of key(). A key not found among the leading columns is taken to be the file's, the last
// column.
int BoardTableModel::column(BoardKey key) const {
    for (int c = 0; c < leadingCount; ++c)
        if (leading[c].key == key) return c;
    return leadingCount + int(properties_.size());
}

QVariant BoardTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section >= 0 && section < leadingCount) return QString::fromLatin1(leading[section].title);
    const int p = section - leadingCount;
    if (p >= 0 && p < int(properties_.size())) return qt(BoardRows::columnTitle(properties_[std::size_t(p)]));
    if (p == int(properties_.size())) return QString::fromLatin1(fileColumn.title);
    return {};
}

QVariant BoardTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const BoardRow& row = rows_[std::size_t(index.row())];
    const BoardEntry& e = *row.entry;
    const int c = index.column();
    // Counts from the first property column: with two properties, column 7 gives 1, column 8 gives
    // 2 and is the file, and column 2 gives -4 and matches neither.
    const int p = c - leadingCount;
    const bool file = p == int(properties_.size());
    if (role == idRole) return qt(row.id());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (c == 0) return e.todo ? qt(*e.todo) : QString();
        if (c == 1) return qt(row.priority());
        if (c == 2) return qt(row.title());
        if (c == 3) return qt(row.tags);
        if (c == 4) return qt(row.scheduled());
        if (c == 5) return qt(row.deadline());
        if (file) return qt(row.file());
        if (p >= 0 && p < int(properties_.size())) {
            const auto v = e.properties.find(properties_[std::size_t(p)]);
            return v == e.properties.end() ? QString() : qt(v->second);
        }
        return {};
    }
    if (role == Qt::FontRole && c == 0) {
        // keywordIdeal measures with this same bold application font; a change here needs one
        // there, or keywords are cut.
        QFont bold = QApplication::font();
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole) {
        const QPalette palette = QApplication::palette();
        if (c == 0 && e.todo)
            return ThemeColor::keywordColor(theme_.theme(), *e.todo, e.isDone).resolve(palette);
        if (c == 3 || file) return secondary(palette);
    }
    return {};
}

// --- Cards ---

BoardCard::BoardCard(BoardView& view, const BoardEntry& entry, const std::u16string& column, QWidget* parent)
    : QFrame(parent), view_(view), id_(entry.id()), column_(column) {
    // The card has copied the id and the column instead of keeping the entry, because it can
    // outlive the entries it was made from while a drag runs or a rebuild is queued.
    setObjectName(QStringLiteral("boardCard"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    // Priority A and title "Pay rent" become "[#A] Pay rent"; without a priority the title stands
    // alone.
    text_ = entry.priority
                ? QStringLiteral("[#") + qt(*entry.priority) + QStringLiteral("] ") + qt(entry.title)
                : qt(entry.title);
    auto* title = plainLabel(text_, this);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    // At most three lines; the rest is cut off.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 3);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(title);
    auto* details = new QHBoxLayout;
    details->setSpacing(6);
    const QFont caption = sized(font(), 11);
    QPalette dim = palette();
    dim.setColor(QPalette::WindowText, secondary(palette()));
    auto* category = plainLabel(qt(entry.category), this);
    category->setFont(caption);
    category->setPalette(dim);
    details->addWidget(category, 0, Qt::AlignVCenter);
    if (!entry.tags.empty()) {
        QStringList tags;
        for (const std::u16string& t : entry.tags)
            tags << qt(t);
        auto* tagLabel = plainLabel(tags.join(QLatin1Char(' ')), this);
        tagLabel->setFont(caption);
        tagLabel->setPalette(dim);
        details->addWidget(tagLabel, 0, Qt::AlignVCenter);
    }
    details->addStretch(1);
    layout->addLayout(details);
    // One date line at most: an entry with both dates shows its deadline, in red, and not the
    // schedule.
    if (entry.deadline || entry.scheduled) {
        auto* date = plainLabel(entry.deadline ? QStringLiteral("Deadline ") + qt(*entry.deadline)
                                               : QStringLiteral("Scheduled ") + qt(*entry.scheduled),
                                this);
        date->setObjectName(QStringLiteral("cardDate"));
        date->setFont(caption);
        QPalette p = dim;
        if (entry.deadline)
            p.setColor(QPalette::WindowText, ThemeColor::systemColor(SystemColor::red, palette()));
        date->setPalette(p);
        layout->addWidget(date);
    }
    setToolTip(text_);
}

std::vector<std::u16string> BoardCard::moves() const {
    std::vector<std::u16string> out;
    for (const std::u16string& k : view_.keywords())
        if (k != column_) out.push_back(k);
    return out;
}

void BoardCard::act(const QString& name) {
    const std::set<std::u16string> ids{id_};
    // An id that the latest load no longer contains gives null, and the action does nothing.
    const BoardEntry* entry = view_.target(ids);
    if (!entry) return;
    if (name == QAccessibleActionInterface::pressAction()) {
        view_.open(*entry);
        return;
    }
    for (const std::u16string& k : moves())
        if (name == QStringLiteral("Move to ") + qt(k)) {
            // Returning right away matters: the change can start a load, after which entry may
            // point into a list that is gone.
            view_.setTodo(*entry, k);
            return;
        }
}

// The labels come in creation order: title, category, tags, date. An empty one is skipped so that
// no stray comma is read out.
QString BoardCard::accessibleText() const {
    QStringList parts;
    for (const QLabel* label : findChildren<QLabel*>())
        if (!label->text().isEmpty()) parts << label->text();
    return parts.join(QStringLiteral(", "));
}

void BoardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, palette().color(QPalette::Base));
}

void BoardCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = event->position().toPoint();
        pressing_ = true;
    }
    event->accept();
}

void BoardCard::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts once the pointer has moved far enough, counted as horizontal plus vertical
    // distance: from (20, 10) to (26, 15) is 11, which passes a start distance of 10.
    if (!pressing_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs its own event loop; further moves of the same press must not
    // start a second drag.
    pressing_ = false;
    auto* mime = new QMimeData;
    mime->setText(qt(id_));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(pressed_);
    // Loads finishing during the drag keep this card until it ends.
    auto* board = qobject_cast<BoardWindow*>(window());
    if (board) board->setDragging(true);
    // Blocks until the drop, so dropEvent and the callbacks of finished loads can run inside this
    // call. A rebuild in that time would delete the card whose handler is still running, hence the
    // flag set around it.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (board) board->setDragging(false);
}

void BoardCard::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    act(QAccessibleActionInterface::pressAction());
}

// --- Columns ---

BoardColumn::BoardColumn(BoardView& view, const ThemeHost& theme, const std::u16string& keyword,
                         QWidget* parent)
    : QFrame(parent), view_(view), keyword_(keyword) {
    setObjectName(QStringLiteral("boardColumn"));
    setAcceptDrops(true);
    // 240 for the cards plus the 8-pixel margin on either side; fitColumns replaces this width
    // once the column is on the board.
    setFixedWidth(240 + 16);
    const std::vector<const BoardEntry*> cards = view.cards(keyword);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = plainLabel(qt(keyword), this);
    title->setObjectName(QStringLiteral("columnTitle"));
    title->setFont(sized(font(), 14, true));
    QPalette keywordPalette = palette();
    // Whether the keyword counts as done is read from its first card, so an empty column is
    // coloured as not done.
    keywordPalette.setColor(
        QPalette::WindowText,
        ThemeColor::keywordColor(theme.theme(), keyword, !cards.empty() && cards.front()->isDone)
            .resolve(palette()));
    title->setPalette(keywordPalette);
    header->addWidget(title);
    auto* count = plainLabel(QString::number(cards.size()), this);
    count->setObjectName(QStringLiteral("columnCount"));
    QPalette dim = palette();
    dim.setColor(QPalette::WindowText, secondary(palette()));
    count->setPalette(dim);
    header->addWidget(count);
    header->addStretch(1);
    layout->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* stack = new QWidget(scroll);
    stack->setAutoFillBackground(false);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(6);
    for (const BoardEntry* e : cards) {
        auto* card = new BoardCard(view, *e, keyword, stack);
        cards_.push_back(card);
        stackLayout->addWidget(card);
    }
    stackLayout->addStretch(1);
    // setWidget switches the widget's background fill on, so the call that switches it off for the
    // stack has to follow it.
    scroll->setWidget(stack);
    // The column's own background shows through around the cards.
    stack->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
}

void BoardColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = secondary(palette());
    fill.setAlphaF(fill.alphaF() * 0.08f);
    p.fillPath(path, fill);
}

void BoardColumn::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying text is accepted, also one from outside the board; which entries it moves
    // is settled by BoardRows::dropped.
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void BoardColumn::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void BoardColumn::dropEvent(QDropEvent* event) {
    const QString text = event->mimeData()->text();
    event->acceptProposedAction();
    // The command runs within this event. The cards stay in place until later, because
    // refreshKanban is queued and held back during a drag.
    view_.drop(text.toStdU16String(), keyword_);
}

// --- Window ---

BoardWindow::BoardWindow(std::unique_ptr<BoardView> view, QWidget* parent)
    : QMainWindow(parent), view_(std::move(view)) {
    installAccessibility();
    setObjectName(QStringLiteral("board"));
    // Closing hides the window and keeps it for the next showing; hideEvent tells the view to stop
    // loading.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1100, 700);
    theme_ = new ThemeHost(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(central);
    layout->addWidget(stack_, 1);

    table_ = new QTableView(stack_);
    table_->setObjectName(QStringLiteral("boardTable"));
    model_ = new BoardTableModel(*view_, *theme_, table_);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    stack_->addWidget(table_);
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (const std::optional<BoardKey> key = model_->key(section)) view_->sortBy(*key);
    });
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { clampSection(section, size); });
    connect(table_, &QTableView::customContextMenuRequested, this, &BoardWindow::tableMenu);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const std::set<std::u16string> ids{
            model_->data(index, BoardTableModel::idRole).toString().toStdU16String()};
        if (const BoardEntry* e = view_->target(ids)) view_->open(*e);
    });
    // Connected after setModel, which gives the table a new selection model. Changes made by
    // refreshTable are ignored, so an id absent from one load stays in the view's selection and is
    // highlighted again if a later load brings it back.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (refreshingTable_) return;
        std::set<std::u16string> ids;
        for (const QModelIndex& i : table_->selectionModel()->selectedRows())
            ids.insert(model_->data(i, BoardTableModel::idRole).toString().toStdU16String());
        view_->setSelection(std::move(ids));
    });

    kanban_ = new QScrollArea(stack_);
    kanban_->setObjectName(QStringLiteral("boardKanban"));
    kanban_->setFrameShape(QFrame::NoFrame);
    kanban_->setWidgetResizable(true);
    kanban_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stack_->addWidget(kanban_);

    message_ = new QLabel(central);
    message_->setObjectName(QStringLiteral("boardMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setContentsMargins(12, 6, 12, 6);
    message_->setAutoFillBackground(true);
    message_->setBackgroundRole(QPalette::Window);
    message_->setFont(sized(message_->font(), 12));
    message_->hide();
    layout->addWidget(message_);
    setCentralWidget(central);

    buildToolbar();
    connect(view_.get(), &BoardView::settingsChanged, this, &BoardWindow::refreshSettings);
    // Direct, unlike the kanban's connection: the model's row pointers are stale the moment the
    // entries are swapped, so the reload cannot wait for a later turn of the event loop.
    connect(view_.get(), &BoardView::rowsChanged, this, &BoardWindow::refreshTable);
    // Queued: a drop or a menu action that reloads at once must not take the
    // widgets away under the event that caused it.
    connect(view_.get(), &BoardView::entriesChanged, this, &BoardWindow::refreshKanban, Qt::QueuedConnection);
    connect(view_.get(), &BoardView::messageChanged, this, &BoardWindow::refreshMessage);
    // Keyword colours are resolved when a column is built, so a new theme needs new columns.
    connect(theme_, &ThemeHost::themeChanged, this, [this] {
        refreshTable();
        refreshKanban();
    });
    // No signal has come yet, so the widgets are filled once by hand. The toolbar has to exist by
    // now, as refreshSettings sets its buttons and fields.
    refreshSettings();
    refreshTable();
    refreshKanban();
    refreshMessage();
}

BoardWindow::~BoardWindow() = default;

void BoardWindow::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("Board"));
    bar->setObjectName(QStringLiteral("boardToolbar"));
    bar->setMovable(false);
    auto* label = new QLabel(QStringLiteral("View"), bar);
    label->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(label);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const auto segment = [&](const QString& text, const char* icon) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        b->setCheckable(true);
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        group->addButton(b);
        bar->addWidget(b);
        return b;
    };
    tableButton_ = segment(QStringLiteral("Table"), "view-list-details");
    tableButton_->setObjectName(QStringLiteral("boardTableButton"));
    kanbanButton_ = segment(QStringLiteral("Kanban"), "view-list-icons");
    kanbanButton_->setObjectName(QStringLiteral("boardKanbanButton"));
    // clicked and textEdited fire for a person's input and not for setChecked or setText, so
    // refreshSettings can update the controls without writing the settings back.
    connect(tableButton_, &QToolButton::clicked, this, [this] { view_->setKanban(false); });
    connect(kanbanButton_, &QToolButton::clicked, this, [this] { view_->setKanban(true); });
    bar->addSeparator();
    match_ = new QLineEdit(bar);
    match_->setObjectName(QStringLiteral("boardMatch"));
    match_->setPlaceholderText(QStringLiteral("Match: +work/!TODO"));
    match_->setFixedWidth(200);
    bar->addWidget(match_);
    connect(match_, &QLineEdit::textEdited, this,
            [this](const QString& text) { view_->setMatch(text.toStdU16String()); });
    columnsField_ = new QLineEdit(bar);
    columnsField_->setObjectName(QStringLiteral("boardColumns"));
    columnsField_->setPlaceholderText(QStringLiteral("Property columns"));
    columnsField_->setToolTip(QStringLiteral("Property names to show as columns, separated by commas"));
    columnsField_->setFixedWidth(140);
    // The action is kept because a toolbar shows or hides an added widget through its action, not
    // through the widget.
    columnsAction_ = bar->addWidget(columnsField_);
    connect(columnsField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { view_->setColumnText(text.toStdU16String()); });
}

void BoardWindow::refreshSettings() {
    const bool kanban = view_->kanban();
    setWindowTitle(kanban ? QStringLiteral("Kanban") : QStringLiteral("Entries"));
    // In an exclusive group the checked button cannot be unchecked directly; it lets go when the
    // other one is checked. Setting both gives the right state in either direction.
    tableButton_->setChecked(!kanban);
    kanbanButton_->setChecked(kanban);
    columnsAction_->setVisible(!kanban);
    stack_->setCurrentWidget(kanban ? static_cast<QWidget*>(kanban_) : table_);
    // The field being typed in keeps its text and caret.
    if (const QString m = qt(view_->match()); match_->text() != m) match_->setText(m);
    if (const QString c = qt(view_->columnText()); columnsField_->text() != c) {
        columnsField_->setText(c);
    }
    if (model_->properties() != view_->propertyColumns()) refreshTable();
}

void BoardWindow::refreshTable() {
    refreshingTable_ = true;
    const int oldColumns = model_->columnCount();
    model_->reload();
    QHeaderView* header = table_->horizontalHeader();
    // Widths are set afresh on the first pass and when the column count changes. A plain reload
    // keeps the widths a person has set, and so does replacing one property by another.
    if (oldColumns != model_->columnCount() || !sized_) {
        sized_ = true;
        for (int c = 0; c < model_->columnCount(); ++c) {
            const std::optional<BoardKey> key = model_->key(c);
            int ideal = propertyIdeal;
            if (key) ideal = c < leadingCount ? leading[c].ideal : fileColumn.ideal;
            if (c == 0) ideal = keywordIdeal();
            header->resizeSection(c, ideal);
        }
    }
    // Keywords read after the first sizing (a file with wider ones) size the
    // keyword column again; a person's own width stays until they change.
    if (const int ideal = keywordIdeal(); ideal != keywordSized_) {
        keywordSized_ = ideal;
        header->resizeSection(0, ideal);
    }
    if (!view_->sortOrder().empty()) {
        const BoardComparator& first = view_->sortOrder().front();
        header->setSortIndicator(model_->column(first.key),
                                 first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    // The selection survives reloads as ids.
    QItemSelection selection;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const QModelIndex i = model_->index(r, 0);
        if (view_->selection().contains(model_->data(i, BoardTableModel::idRole).toString().toStdU16String()))
            selection.select(i, model_->index(r, model_->columnCount() - 1));
    }
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    refreshingTable_ = false;
}

int BoardWindow::keywordIdeal() const {
    // The widest keyword, bold as its cells draw it, with the cell's margins:
    // "WAITING" cut to "WAITI…" says nothing. The column's sizes were set for
    // a narrower font; a keyword wider than they allow widens them.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const std::u16string& k : view_->keywords()) widest = std::max(widest, metrics.horizontalAdvance(qt(k)));
    // With a widest keyword of 71 pixels and a focus margin of 2, the result is 71 + 4 + 10 = 85.
    // A widest of 30 gives 44, and the ideal of 60 wins, as it does with no keywords at all.
    const int margins = 2 * table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 10;
    return std::max(widest + margins, leading[0].ideal);
}

void BoardWindow::clampSection(int section, int size) {
    // resizeSection below emits sectionResized and comes back here; the flag ends that second
    // call.
    if (clamping_) return;
    int minimum = propertyMinimum, maximum = 0;
    if (section < leadingCount) {
        minimum = leading[section].minimum;
        maximum = leading[section].maximum;
        // Without this, the width refreshTable gives a long keyword would be cut back to 90 at
        // once.
        if (section == 0) maximum = std::max(maximum, keywordIdeal());
    } else if (section == model_->columnCount() - 1) {
        minimum = fileColumn.minimum;
    }
    // A maximum of 0 means no upper bound: the title column at 900 stays 900, and at 100 goes to
    // 160. A property column at 30 goes to 50.
    const int clamped = std::max(minimum, maximum > 0 ? std::min(size, maximum) : size);
    if (clamped == size) return;
    clamping_ = true;
    table_->horizontalHeader()->resizeSection(section, clamped);
    clamping_ = false;
}

void BoardWindow::setDragging(bool dragging) {
    dragging_ = dragging;
    // The caller is still inside the dragged card's mouse handler, so the rebuild waits for the
    // event loop. If another drag has begun by then, refreshKanban puts it off again.
    if (!dragging && kanbanStale_) QTimer::singleShot(0, this, &BoardWindow::refreshKanban);
}

void BoardWindow::refreshKanban() {
    // A card being dragged stays until its drag ends.
    if (dragging_) {
        kanbanStale_ = true;
        return;
    }
    kanbanStale_ = false;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("boardColumnRow"));
    if (const std::optional<ThemeColor> background =
            ThemeColor::color(theme_->theme(), u"agenda-background")) {
        QPalette p = row->palette();
        p.setColor(QPalette::Window, background->resolve(palette()));
        row->setPalette(p);
        row->setAutoFillBackground(true);
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    std::vector<BoardColumn*> columns;
    for (const std::u16string& k : view_->keywords()) {
        auto* column = new BoardColumn(*view_, *theme_, k, row);
        columns.push_back(column);
        // Each column is as tall as the board; its cards scroll inside it.
        layout->addWidget(column);
    }
    layout->addStretch(1);
    columns_ = std::move(columns);
    // The old row goes once the event that led here is over.
    if (QWidget* old = kanban_->takeWidget()) old->deleteLater();
    // The scroll area owns the row from here. setWidget deletes a widget still in place at once,
    // which is why the old one was taken out first.
    kanban_->setWidget(row);
    fitColumns();
}

void BoardWindow::fitColumns() {
    // Columns 240 wide where the window has the room; narrower, to a floor,
    // where it has not, so that at the window's first size every keyword's
    // column shows whole instead of the last ones waiting past a scroll bar.
    constexpr int widest = 240, narrowest = 170, inset = 8, gap = 12, margin = 12;
    // Before the first load there are no keywords, and the division below needs at least one
    // column.
    if (columns_.empty()) return;
    const int count = static_cast<int>(columns_.size());
    // inset, gap and margin repeat the margins and spacing set in BoardColumn and refreshKanban,
    // and have to change with them.
    const int room = kanban_->viewport()->width() - 2 * margin - (count - 1) * gap;
    // In a viewport 1100 wide, five columns leave 1100 - 24 - 48 = 1028, or 205 each, and 189
    // inside the insets. Four would get 244 and are held at 240. Six would get 153, are raised to
    // 170, and the board scrolls sideways.
    const int content = std::clamp(room / count - 2 * inset, narrowest, widest);
    for (BoardColumn* column : columns_) column->setFixedWidth(content + 2 * inset);
}

void BoardWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fitColumns();
}

void BoardWindow::refreshMessage() {
    const std::optional<std::u16string>& m = view_->message();
    message_->setText(m ? qt(*m) : QString());
    message_->setVisible(m.has_value());
}

void BoardWindow::tableMenu(const QPoint& at) {
    const QModelIndex clicked = table_->indexAt(at);
    std::set<std::u16string> ids;
    if (clicked.isValid()) {
        const std::u16string id = model_->data(clicked, BoardTableModel::idRole).toString().toStdU16String();
        // A click inside the selection keeps it whole; a click on another row selects that row
        // alone. ids is set directly, so the menu does not depend on the selection signal.
        if (view_->selection().contains(id)) {
            ids = view_->selection();
        } else {
            ids = {id};
            table_->selectRow(clicked.row());
        }
    } else {
        ids = view_->selection();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("boardMenu"));
    // popup returns at once, so the menu lives on the heap and deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const BoardEntry* target = view_->target(ids)) {
        // A copy, because a load may replace the entries while the menu is open.
        const BoardEntry entry = *target;
        QMenu* todo = menu->addMenu(QStringLiteral("Set TODO"));
        for (const std::u16string& k : view_->keywords()) {
            QString title = qt(k);
            // A single & would mark a shortcut letter: "R&D" is written "R&&D" to show as R&D. The
            // command still gets the unescaped keyword.
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            todo->addAction(title, this, [this, entry, k] { view_->setTodo(entry, k); });
        }
        todo->addSeparator();
        todo->addAction(QStringLiteral("None"), this, [this, entry] { view_->setTodo(entry, std::nullopt); });
        menu->addAction(QStringLiteral("Set Property…"), this, [this, entry] { view_->askProperty(entry); });
        menu->addAction(QStringLiteral("Open"), this, [this, entry] { view_->open(entry); });
    }
    menu->popup(table_->viewport()->mapToGlobal(at));
}

void BoardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Showing starts the loading; the view ignores the call if it is already shown. Columns kept
    // from an earlier showing are then fitted to the present width.
    view_->appear();
    fitColumns();
}

void BoardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimising can also send a hide event but leaves isVisible true, so a minimised board goes
    // on loading.
    if (!isVisible()) view_->disappear();
}

} // namespace quivane
