/*
 * Shows a column view as a grid that can be walked by key or mouse, edits cells in place and runs
 * the edits as commands on the document. The sheet reaches the document through three callbacks:
 * one runs a command, one reads the current state and one jumps to an entry. A command's result is
 * a commit, which rebuilds the view from the document, a prompt, which waits for an answer and
 * runs the command again, or a failure, which is shown as a message. The grid widgets are thrown
 * away and rebuilt on each change of view or editing state, so lasting state lives in the sheet.
 */
#include "Quivane/Sheets/ColumnViewSheet.h"

#include <algorithm>
#include <chrono>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellEditor.h"
#include "OrgCore/Commands/Columns/ColumnEdit.h"
#include "OrgCore/Commands/Outline/PropertyValues.h"
#include "Quivane/Sheets/ColumnViewGrid.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

Instant currentTime() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Columns the capture computes rather than reads from the entry.
bool readOnly(std::u16string_view property) {
    // The match is exact, so letter case counts.
    static const std::u16string_view special[] = {u"CLOCKSUM", u"CLOCKSUM_T", u"ALLTAGS",   u"BLOCKED",
                                                  u"CLOSED",   u"FILE",       u"TIMESTAMP", u"TIMESTAMP_IA"};
    return std::find(std::begin(special), std::end(special), property) != std::end(special);
}

// A cell of a column with a width is at most that many characters of 8.5 px.
std::optional<int> widthCap(const ColumnView::Spec& spec) {
    // A missing, zero or negative width means no cap.
    if (!spec.width || *spec.width <= 0) {
        return std::nullopt;
    }
    // Multiplying by 17 and halving gives 8.5 px in whole numbers: a width of 25 becomes 425 / 2 =
    // 212. The limit of 10000 characters keeps the result at 85000 at most, which fits an int.
    return static_cast<int>(std::min<std::int64_t>(*spec.width, 10000) * 17 / 2);
}

// Used both for the label's margins and for the room left to its text, which have to agree.
constexpr int cellMargin = 2;

} // namespace

// The grid's frame: it holds the keyboard focus without drawing a focus
// ring and hands every key to the sheet.
class ColumnViewSheet::Content : public QWidget {
  public:
    Content(ColumnViewSheet& sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("columnViewContent"));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (sheet_.key(event->key(), event->text())) {
            event->accept();
        } else {
            // An ignored key travels up to the dialog, which is how Escape closes the sheet from
            // the grid.
            event->ignore();
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    // Tab and Backtab stay with the grid instead of walking the buttons.
    bool focusNextPrevChild(bool) override { return false; }

  private:
    ColumnViewSheet& sheet_;
};

class ColumnViewSheet::CellLabel : public QLabel {
  public:
    // The text is shortened once, here, and the full text is not kept in the label. A cap of 212
    // px leaves 208 px for the text after the two margins.
    CellLabel(ColumnViewSheet& sheet, Cell cell, const QString& text, std::optional<int> cap, QWidget* parent)
        : QLabel(parent), sheet_(sheet), cell_(cell) {
        setTextFormat(Qt::PlainText);
        setContentsMargins(cellMargin, 0, cellMargin, 0);
        setToolTip({});
        if (cap) {
            setMaximumWidth(*cap);
            setText(fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, *cap - 2 * cellMargin)));
        } else {
            setText(text);
        }
        setObjectName(QStringLiteral("cell"));
    }
    // The cell's two named accessibility actions.
    void edit() { sheet_.startEditing(cell_.row, cell_.column); }
    void goToEntry() { sheet_.goToEntry(cell_.row); }
    void setSelected(bool selected) {
        // Selection is repainted for the whole grid at a time, so cells whose state is unchanged
        // skip the update.
        if (selected_ != selected) {
            selected_ = selected;
            update();
        }
    }
    bool isSelected() const { return selected_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (selected_) {
            // The painter lives only in this block: it must be finished before QLabel paints the
            // text over the highlight with a painter of its own.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor accent = palette().color(QPalette::Highlight);
            accent.setAlphaF(0.25);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        QLabel::paintEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        sheet_.select(cell_);
        // The label passes the focus to the content widget, which is the one that turns keys into
        // sheet actions.
        sheet_.content_->setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // This replaces the grid the label sits in. The label survives until the event loop runs
        // its deferred deletion, so the handler can still finish.
        sheet_.startEditing(cell_.row, cell_.column);
        event->accept();
    }

  private:
    ColumnViewSheet& sheet_;
    Cell cell_;
    bool selected_ = false;
};

namespace {

// A cell reads as a button with the actions "Edit" and "Go to Entry".
template <typename Label> class CellAccessible : public QAccessibleWidget {
  public:
    // Reports the role of a button; the sheet's constructor installs the factory that creates
    // these for its cells.
    explicit CellAccessible(Label* label) : QAccessibleWidget(label, QAccessible::Button), label_(label) {}
    QString text(QAccessible::Text kind) const override {
        // The name is the text as displayed, so a shortened cell is read in its shortened form.
        return kind == QAccessible::Name ? label_->text() : QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        // doAction compares against these same strings, so both places must change together.
        return {QStringLiteral("Edit"), QStringLiteral("Go to Entry")};
    }
    void doAction(const QString& name) override {
        if (name == QStringLiteral("Edit")) {
            label_->edit();
        } else if (name == QStringLiteral("Go to Entry")) {
            label_->goToEntry();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    Label* label_;
};

} // namespace

ColumnViewSheet::ColumnViewSheet(ColumnView::View view, Run run, Document document, Jump jump,
                                 QWidget* parent)
    : QDialog(parent), view_(std::move(view)), run_(std::move(run)), document_(std::move(document)),
      jump_(std::move(jump)) {
    setObjectName(QStringLiteral("columnViewSheet"));
    // The static initializer runs once per process, when the first sheet is built, so further
    // sheets do not install the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* label = dynamic_cast<CellLabel*>(object);
            // Returning null for other objects leaves them to Qt's remaining factories.
            return label ? new CellAccessible<CellLabel>(label) : nullptr;
        });
        return true;
    }();
    (void)accessible;
    setWindowTitle(QStringLiteral("Column View"));
    setMinimumSize(640, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    auto* title = new QLabel(QStringLiteral("Column View"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    bar->addWidget(title);
    bar->addStretch(1);
    goTo_ = new QPushButton(QStringLiteral("Go to Entry"), this);
    goTo_->setObjectName(QStringLiteral("goToEntry"));
    goTo_->setAutoDefault(false);
    connect(goTo_, &QPushButton::clicked, this, [this] {
        // The button is disabled without a selection; the test also guards the dereference.
        if (selected_) {
            goToEntry(selected_->row);
        }
    });
    bar->addWidget(goTo_);
    // Escape reaches the dialog, which rejects: that is "Done".
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(done);
    column->addLayout(bar);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    column->addWidget(rule);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_ = new Content(*this, scroll_);
    // Set on the content widget so that the cells placed in it can inherit the fixed-width font.
    content_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(10, 10, 10, 10);
    scroll_->setWidget(content_);
    column->addWidget(scroll_, 1);

    promptRow_ = new QWidget(this);
    promptRow_->setObjectName(QStringLiteral("promptRow"));
    auto* prompt = new QHBoxLayout(promptRow_);
    prompt->setContentsMargins(8, 8, 8, 8);
    promptText_ = new QLabel(promptRow_);
    promptText_->setTextFormat(Qt::PlainText);
    prompt->addWidget(promptText_);
    replyField_ = new QLineEdit(promptRow_);
    replyField_->setObjectName(QStringLiteral("reply"));
    // The filter catches Return in this field and answers the prompt with it.
    replyField_->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText, so filling the field from reply_
    // does not write back to it.
    connect(replyField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { reply_ = text.toStdU16String(); });
    prompt->addWidget(replyField_, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), promptRow_);
    ok->setObjectName(QStringLiteral("answer"));
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ColumnViewSheet::answerPending);
    prompt->addWidget(ok);
    column->addWidget(promptRow_);
    promptRow_->hide();

    messageLine_ = new QLabel(this);
    messageLine_->setObjectName(QStringLiteral("message"));
    messageLine_->setTextFormat(Qt::PlainText);
    messageLine_->setContentsMargins(8, 8, 8, 8);
    QPalette secondary = messageLine_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    messageLine_->setPalette(secondary);
    column->addWidget(messageLine_);
    messageLine_->hide();

    // The remembered lines go with each command as a check, so they are taken while the view is
    // new. Building the grid uses the content layout and the Go to Entry button, so it comes after
    // both exist.
    rememberLines();
    rebuildGrid();
    goTo_->setEnabled(false);
    content_->setFocus(Qt::OtherFocusReason);
}

// Ties the sheet to the path the session has at this moment, not to whichever document is current
// later. The callbacks hold guarded pointers, so they notice when the session or the command hub
// has gone. With a null parent, the caller has to delete the returned sheet.
ColumnViewSheet* ColumnViewSheet::forSession(ColumnView::View view, DocumentSession& session,
                                             AppCommands& commands, QWidget* parent) {
    const std::optional<std::u16string> bound = session.path();
    QPointer<DocumentSession> live(&session);
    QPointer<AppCommands> hub(&commands);
    const auto isOpen = [live, bound] {
        // A session without a path at the time of opening never counts as open, so commands then
        // fail and reads give nothing.
        if (!live || !bound) {
            return false;
        }
        const std::vector<std::u16string>& open = live->openPaths();
        return std::find(open.begin(), open.end(), *bound) != open.end();
    };
    Run run = [live, bound, isOpen](const OrgCommand& command, std::int64_t start,
                                    const std::optional<std::u16string>& expect, const Answers& answers) {
        if (!isOpen()) {
            return CommandStep::failed(u"No file is open");
        }
        std::optional<DocumentSession::Expectation> expectation;
        // The expected heading line travels with its offset, so that the session can compare them
        // with the text as it is now. Without a remembered line no expectation is passed.
        if (expect) {
            expectation = DocumentSession::Expectation{start, *expect};
        }
        return live->perform(command, *bound, start, expectation, answers, currentTime());
    };
    Document document = [live, bound, isOpen]() -> std::optional<DocumentState> {
        if (!isOpen()) {
            return std::nullopt;
        }
        return live->document(*bound);
    };
    Jump jump = [live, hub, bound](std::int64_t offset) {
        // Running a command only needs the bound document to be open, but a jump needs it to be
        // the session's current one, since the offset would mean nothing in another text.
        if (!live || !hub || !bound || live->path() != bound) {
            return;
        }
        if (const std::shared_ptr<ShellEditor>& editor = hub->editor()) {
            editor->reveal(offset);
        }
    };
    return new ColumnViewSheet(std::move(view), std::move(run), std::move(document), std::move(jump), parent);
}

// A row may hold fewer values than there are columns; the missing ones read as empty. In the ITEM
// column the heading's stars are put back: level 2 with the value "Plan" gives "** Plan".
std::u16string ColumnViewSheet::cellText(const ColumnView::Row& row,
                                         const std::vector<ColumnView::Spec>& specs, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= specs.size()) {
        return {};
    }
    const std::size_t c = static_cast<std::size_t>(column);
    const std::u16string value = c < row.values.size() ? row.values[c] : std::u16string();
    if (specs[c].property == u"ITEM") {
        // Clamping keeps a negative level from turning into a huge unsigned count.
        const std::size_t stars = static_cast<std::size_t>(std::clamp<std::int64_t>(row.level, 0, 10000));
        return std::u16string(stars, u'*') + u" " + value;
    }
    return value;
}

QWidget* ColumnViewSheet::content() const {
    return content_;
}

QLineEdit* ColumnViewSheet::editorField() const {
    return editorField_;
}

// Negative numbers are ruled out first, because the casts to size_t would turn them into large
// positive ones.
bool ColumnViewSheet::validCell(const Cell& cell) const {
    return cell.row >= 0 && cell.column >= 0 && static_cast<std::size_t>(cell.row) < view_.rows.size() &&
           static_cast<std::size_t>(cell.column) < view_.specs.size();
}

// --- The grid ---

QWidget* ColumnViewSheet::buildCell(int row, int column) {
    // Expects indices inside the view and an already sized cells_. The label starts without a
    // parent and gets one when the grid's layout takes it.
    const ColumnView::Spec& spec = view_.specs[static_cast<std::size_t>(column)];
    auto* label = new CellLabel(*this, Cell{row, column},
                                qt(cellText(view_.rows[static_cast<std::size_t>(row)], view_.specs, column)),
                                widthCap(spec), nullptr);
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = label;
    return label;
}

// Builds the field that stands in for a cell while it is edited, with a menu beside it when the
// property has allowed values. It is filled from draft_, so a rebuild during an edit keeps what
// was typed.
QWidget* ColumnViewSheet::buildEditor(int row, int column) {
    const ColumnView::Spec& spec = view_.specs[static_cast<std::size_t>(column)];
    const ColumnView::Row& entry = view_.rows[static_cast<std::size_t>(row)];
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("cellEditor"));
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* field = new QLineEdit(editor);
    field->setObjectName(QStringLiteral("cellField"));
    field->setPlaceholderText(qt(spec.title));
    field->setMinimumWidth(120);
    field->setText(qt(draft_));
    field->selectAll();
    // The sheet's event filter handles Escape and Return for this field.
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString& text) { draft_ = text.toStdU16String(); });
    layout->addWidget(field, 0, Qt::AlignVCenter);
    editorField_ = field;
    // The allowed values, read anew each time the editor opens.
    std::optional<PropertyValues::Allowed> allowed;
    // If the document cannot be read, the field still works, only without the menu.
    if (const std::optional<DocumentState> document = document_ ? document_() : std::nullopt) {
        allowed = PropertyValues::allowed(spec.property, entry.start, document->text(), document->tree());
    }
    if (allowed && !allowed->values.empty()) {
        auto* button = new QToolButton(editor);
        button->setObjectName(QStringLiteral("allowedValues"));
        button->setAutoRaise(true);
        button->setArrowType(Qt::DownArrow);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Hides the menu indicator, as the button already shows a down arrow.
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(button);
        for (const std::u16string& value : allowed->values) {
            // An empty value needs a visible label, but choosing it still sets the empty string.
            QString shown = value.empty() ? QStringLiteral("(none)") : qt(value);
            // A single ampersand in a menu text marks a shortcut letter, so "R&D" is passed as
            // "R&&D" to be shown as "R&D".
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* action = menu->addAction(shown);
            // The value is captured by copy, because the list it comes from ends with this
            // function while the menu lives on.
            connect(action, &QAction::triggered, this, [this, value] { choose(value); });
        }
        button->setMenu(menu);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    return editor;
}

void ColumnViewSheet::rebuildGrid() {
    if (grid_) {
        // The grid may be rebuilt from inside one of its own fields' events.
        contentLayout_->removeWidget(grid_);
        // Deletion waits for the event loop, so the old grid is hidden now to keep it from showing
        // beside the new one.
        grid_->hide();
        grid_->deleteLater();
    }
    // The old field still exists until its deferred deletion, so the pointer is cleared by hand;
    // otherwise it would pass for an open editor.
    editorField_ = nullptr;
    // Sized before the grid is created, because its constructor calls buildCell, which stores each
    // label here. The cell being edited keeps a null entry.
    cells_.assign(view_.rows.size(), std::vector<CellLabel*>(view_.specs.size(), nullptr));
    grid_ = new ColumnViewGrid(
        view_, 4,
        [this](int row, int column) -> QWidget* {
            if (editing_ && *editing_ == Cell{row, column}) {
                return buildEditor(row, column);
            }
            return buildCell(row, column);
        },
        content_);
    contentLayout_->addWidget(grid_);
    grid_->show();
    // The new labels start unselected, so the highlight has to be applied again.
    paintSelection();
    if (editorField_) {
        editorField_->setFocus(Qt::OtherFocusReason);
    }
}

void ColumnViewSheet::paintSelection() {
    for (std::size_t r = 0; r < cells_.size(); ++r) {
        for (std::size_t c = 0; c < cells_[r].size(); ++c) {
            // The entry is null where the editor stands in place of a label.
            if (CellLabel* cell = cells_[r][c]) {
                cell->setSelected(selected_ && selected_->row == static_cast<int>(r) &&
                                  selected_->column == static_cast<int>(c));
            }
        }
    }
    goTo_->setEnabled(selected_.has_value());
}

void ColumnViewSheet::select(const Cell& cell) {
    // An invalid cell leaves the present selection as it is.
    if (!validCell(cell)) {
        return;
    }
    selected_ = cell;
    paintSelection();
}

// --- Keys ---

bool ColumnViewSheet::key(int key, const QString& text) {
    // While a cell is edited or a prompt is open, the grid handles no keys, so arrows cannot move
    // the selection away.
    if (editing_ || pending_) {
        return false;
    }
    const bool arrow =
        key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left || key == Qt::Key_Right;
    if (!selected_) {
        // With nothing selected, the first arrow, whatever its direction, picks the top left cell
        // instead of moving.
        if (arrow && !view_.rows.empty() && !view_.specs.empty()) {
            select(Cell{0, 0});
            return true;
        }
        return false;
    }
    const int lastRow = static_cast<int>(view_.rows.size()) - 1;
    const int lastColumn = static_cast<int>(view_.specs.size()) - 1;
    Cell cell = *selected_;
    switch (key) {
    case Qt::Key_Down:
        // Movement stops at the edges: with 5 rows, Down on row 4 stays on row 4 and still counts
        // as handled.
        cell.row = std::min(cell.row + 1, lastRow);
        select(cell);
        return true;
    case Qt::Key_Up:
        cell.row = std::max(cell.row - 1, 0);
        select(cell);
        return true;
    case Qt::Key_Right:
        cell.column = std::min(cell.column + 1, lastColumn);
        select(cell);
        return true;
    case Qt::Key_Left:
        cell.column = std::max(cell.column - 1, 0);
        select(cell);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        startEditing(cell.row, cell.column);
        return true;
    default:
        break;
    }
    // Letters are compared by the typed text, not the key code, so a capital E does not match.
    if (text == QStringLiteral("e")) {
        startEditing(cell.row, cell.column);
        return true;
    }
    if (text == QStringLiteral("n") || text == QStringLiteral("p")) {
        if (!validCell(cell)) {
            return true;
        }
        const ColumnView::Spec& spec = view_.specs[static_cast<std::size_t>(cell.column)];
        // The last argument is true for "p" and false for "n"; the command runs on the selected
        // entry without a rebuild first.
        perform(std::make_shared<NextColumnValue>(spec.property, spec.summary, text == QStringLiteral("p")),
                cell.row, {});
        return true;
    }
    return false;
}

// --- Editing ---

void ColumnViewSheet::startEditing(int row, int column) {
    const Cell cell{row, column};
    if (!validCell(cell)) {
        return;
    }
    // Selection moves even when the column then turns out to be read-only.
    select(cell);
    const ColumnView::Row& entry = view_.rows[static_cast<std::size_t>(row)];
    const std::size_t c = static_cast<std::size_t>(column);
    if (readOnly(view_.specs[c].property)) {
        // The message stays until another one replaces it or a command commits.
        message_ = u"This special column cannot be edited";
        showMessage();
        return;
    }
    // The raw text is preferred to the displayed value; a row with neither for this column starts
    // the edit empty.
    draft_ = c < entry.raw.size()      ? entry.raw[c]
             : c < entry.values.size() ? entry.values[c]
                                       : std::u16string();
    // Set before the rebuild, which reads it to decide which cell becomes a field.
    editing_ = cell;
    rebuildGrid();
}

void ColumnViewSheet::submitEdit() {
    // A copy: closing the editor rebuilds the grid around the draft.
    const std::u16string value = draft_;
    choose(value);
}

void ColumnViewSheet::cancelEdit() {
    if (!editing_) {
        return;
    }
    // The draft is left as it is, since startEditing overwrites it before the next edit.
    editing_.reset();
    rebuildGrid();
    content_->setFocus(Qt::OtherFocusReason);
}

void ColumnViewSheet::choose(const std::u16string& value) {
    if (!editing_) {
        return;
    }
    // The cell is copied and the editing state cleared before the command runs. A commit rebuilds
    // the grid, and with editing_ still set it would bring the editor back. Clearing it also makes
    // a second call for the same edit do nothing.
    const Cell cell = *editing_;
    editing_.reset();
    rebuildGrid();
    if (!validCell(cell)) {
        return;
    }
    perform(
        std::make_shared<SetColumnValue>(view_.specs[static_cast<std::size_t>(cell.column)].property, value),
        cell.row, {});
}

bool ColumnViewSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Keys other than Escape and Return fall through to the end and reach the field as ordinary
    // typing.
    if (watched == editorField_.data()) {
        // Escape ends the edit, not the sheet; Return submits here, so that
        // the key never travels on to the grid and opens the editor again.
        if (key == Qt::Key_Escape) {
            cancelEdit();
            return true;
        }
        if (isReturn) {
            submitEdit();
            return true;
        }
    } else if (watched == replyField_ && isReturn) {
        answerPending();
        // Consuming the key keeps Return from also acting on the dialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- Running commands ---

void ColumnViewSheet::perform(std::shared_ptr<const OrgCommand> command, int row, const Answers& answers) {
    if (!command || row < 0 || static_cast<std::size_t>(row) >= view_.rows.size()) {
        return;
    }
    const std::int64_t start = view_.rows[static_cast<std::size_t>(row)].start;
    // The line comes from the last refresh, not from the document as it is now, so a change made
    // meanwhile shows up as a mismatch.
    const std::optional<std::u16string> expect = lineOf(row);
    const CommandStep step =
        run_ ? run_(*command, start, expect, answers) : CommandStep::failed(u"No file is open");
    // The command's pointer is moved only after the run is over, because the call above still
    // dereferences it.
    handle(step, std::move(command), start, expect, answers);
}

void ColumnViewSheet::handle(const CommandStep& step, std::shared_ptr<const OrgCommand> command,
                             std::int64_t start, const std::optional<std::u16string>& expect,
                             const Answers& answers) {
    // Shared by the first run and by each run after an answer. It keeps the offset and expected
    // line of the first run, so a chain of prompts stays tied to the same heading.
    if (step.isCommit()) {
        message_.reset();
        showMessage();
        // Offsets and computed values may have changed with the edit, so the view is taken anew
        // from the document.
        refresh();
    } else if (const Prompt* prompt = step.promptValue()) {
        reply_ = prompt->initial;
        // Everything needed to run the command again is stored, including the answers collected so
        // far; reply_ starts from the prompt's initial text.
        pending_ = Pending{*prompt, std::move(command), start, expect, answers};
        showPending();
    } else if (const std::u16string* failure = step.failureMessage()) {
        message_ = *failure;
        showMessage();
        // A heading that moved under the sheet: show where things stand now.
        if (!rowStillStands(start, expect)) {
            refresh();
        }
    } else {
        // Reached when the step is neither a commit, a prompt nor a failure. The command is still
        // held here, since only the prompt branch moves it away.
        message_ = command->title() + u" can't run here";
        showMessage();
    }
    if (!editorField_) {
        content_->setFocus(Qt::OtherFocusReason);
    }
}

void ColumnViewSheet::answerPending() {
    if (!pending_) {
        return;
    }
    Pending asked = std::move(*pending_);
    // Cleared before the run, because handle() may store a new prompt from the same command, which
    // a later reset would wipe out.
    pending_.reset();
    showPending();
    Answers answers = std::move(asked.answers);
    // Answers add up under their prompts' keys: a command that asks twice is run three times,
    // first with no answers, then with one, then with both.
    answers[asked.prompt.key] = reply_;
    const CommandStep step = run_ ? run_(*asked.command, asked.start, asked.expect, answers)
                                  : CommandStep::failed(u"No file is open");
    handle(step, std::move(asked.command), asked.start, asked.expect, answers);
}

void ColumnViewSheet::showPending() {
    if (pending_) {
        promptText_->setText(qt(pending_->prompt.message));
        replyField_->setText(qt(reply_));
        promptRow_->show();
        replyField_->setFocus(Qt::OtherFocusReason);
    } else {
        promptRow_->hide();
    }
}

void ColumnViewSheet::showMessage() {
    // No message empties the line and hides it, so it takes up no room in the layout.
    messageLine_->setText(message_ ? qt(*message_) : QString());
    messageLine_->setVisible(message_.has_value());
}

void ColumnViewSheet::goToEntry(int row) {
    // An invalid row neither jumps nor closes the sheet.
    if (row < 0 || static_cast<std::size_t>(row) >= view_.rows.size()) {
        return;
    }
    if (jump_) {
        jump_(view_.rows[static_cast<std::size_t>(row)].start);
    }
    // The sheet closes even when no jump callback was given.
    accept();
}

// --- Refreshing ---

void ColumnViewSheet::refresh() {
    // When the document cannot be read, the last known view stays on screen.
    const std::optional<DocumentState> document = document_ ? document_() : std::nullopt;
    if (!document) {
        return;
    }
    try {
        // The old view is passed in to be renewed against the current text. If this throws, the
        // assignment does not happen, and the view and its remembered lines still belong together.
        view_ = ColumnView::refresh(view_, document->text(), document->tree(), currentTime(),
                                    CalendarContext::systemZone());
    } catch (const std::exception&) {
        return; // the grid stays as it was
    }
    // Selection and editing are kept by position, so after rows are added or removed the same
    // numbers may stand for another entry; they are dropped only when they fall outside the new
    // view.
    if (selected_ && !validCell(*selected_)) {
        selected_.reset();
    }
    if (editing_ && !validCell(*editing_)) {
        editing_.reset();
    }
    // Must follow the new view, because the lines are looked up at its offsets and matched to rows
    // by index.
    rememberLines();
    rebuildGrid();
}

void ColumnViewSheet::rememberLines() {
    // Each row starts without a line, and one whose offset lies outside the text stays so; its
    // commands then carry no expectation.
    lines_.assign(view_.rows.size(), std::nullopt);
    const std::optional<DocumentState> document = document_ ? document_() : std::nullopt;
    if (!document) {
        return;
    }
    const std::u16string& text = document->text();
    for (std::size_t r = 0; r < view_.rows.size(); ++r) {
        const std::int64_t start = view_.rows[r].start;
        if (start < 0 || static_cast<std::size_t>(start) > text.size()) {
            continue;
        }
        std::size_t end = text.find(u'\n', static_cast<std::size_t>(start));
        if (end == std::u16string::npos) {
            end = text.size();
        }
        // The line ending is left out in both forms: for "* A\r\n" at offset 0 the newline is at
        // 4, the carriage return at 3, and "* A" is kept.
        if (end > static_cast<std::size_t>(start) && text[end - 1] == u'\r') {
            --end;
        }
        lines_[r] = text.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start));
    }
}

std::optional<std::u16string> ColumnViewSheet::lineOf(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= lines_.size()) {
        return std::nullopt;
    }
    return lines_[static_cast<std::size_t>(row)];
}

bool ColumnViewSheet::rowStillStands(std::int64_t start, const std::optional<std::u16string>& expect) const {
    // Without a remembered line there is nothing to compare, so the row counts as unchanged and no
    // refresh follows.
    if (!expect) {
        return true;
    }
    const std::optional<DocumentState> document = document_ ? document_() : std::nullopt;
    if (!document) {
        // A refresh could not read the document either, so none is asked for.
        return true;
    }
    const std::u16string& text = document->text();
    // The bounds are tested first, because substr throws for a position beyond the end. A start
    // equal to the size is allowed and gives an empty rest.
    return start >= 0 && static_cast<std::size_t>(start) <= text.size() &&
           std::u16string_view(text).substr(static_cast<std::size_t>(start)).starts_with(*expect);
}

} // namespace quivane
