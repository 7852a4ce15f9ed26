/*
 * Shows the command palette as a window-modal dialog with a query field over a list of ranked
 * commands. An edit in the field asks the model for matches and hands them to the list's rows;
 * Return or a click passes one id to the run callback. The static follow function ties the
 * dialog's life to the showing flag of the commands object: raising the flag opens a new dialog,
 * lowering it closes the open one, and a chosen command runs after that.
 */
#include "Quivane/KeyLayer/PaletteView.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/HiddenCommands.h"
#include "Quivane/Shared/KeyWindow.h"
#include "Quivane/Shared/MenuKeys.h"

namespace quivane {

// The rows of the list: the title and, when the command is bound, its key
// label, looked up as the row is drawn.
class PaletteRows : public QAbstractListModel {
  public:
    static constexpr int idRole = Qt::UserRole + 1;
    static constexpr int keyRole = Qt::UserRole + 2;

    explicit PaletteRows(const AppCommands& commands, QObject* parent)
        : QAbstractListModel(parent), commands_(commands) {}

    // The whole set is swapped inside a model reset, so the list drops its old indexes before it
    // asks for rows again. A query can change any number of rows and their order.
    void set(std::vector<const PaletteModel::Entry*> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<const PaletteModel::Entry*>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent is a row, and rows have no children in this flat list.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const PaletteModel::Entry& e = *rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdU16String(e.localized);
        case idRole:
            return QString::fromStdU16String(e.id);
        case keyRole:
            // Written as the menus write keys, so a row and its menu item agree.
            if (const std::optional<QString> label = MenuKeys::label(commands_, e.id)) return *label;
            return {};
        default:
            return {};
        }
    }

  private:
    // Held by reference for the key labels, so the commands object must outlive the rows.
    const AppCommands& commands_;
    std::vector<const PaletteModel::Entry*> rows_;
};

namespace {

// A row as a plain button face: the title at the left, the key label at the
// right in the small fixed-pitch font and the secondary text colour.
class PaletteDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight).lighter(170));
        const QRect area = option.rect.adjusted(12, 0, -12, 0);
        QColor secondary = option.palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        // The key label is measured and drawn first because the title gets what width it leaves.
        QString keys = index.data(PaletteRows::keyRole).toString();
        int keysWidth = 0;
        if (!keys.isEmpty()) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(10);
            painter->setFont(mono);
            painter->setPen(secondary);
            keysWidth = painter->fontMetrics().horizontalAdvance(keys);
            painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, keys);
        }
        // The title's font has to be set again before fontMetrics is read below, or the title
        // would be elided by the widths of the small key font.
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::WindowText));
        // In a row 520 wide the area is 496; a key label 40 wide takes 52 with its gap and leaves
        // 444 for the title. Without a label the title has all 496.
        const QRect titleArea = area.adjusted(0, 0, keysWidth ? -(keysWidth + 12) : 0, 0);
        const QString title = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                                Qt::ElideRight, titleArea.width());
        painter->drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height follows the font, so a font 16 high gives rows of 26; the width of 0 asks for
        // no room of its own.
        return QSize(0, option.fontMetrics.height() + 10);
    }
};

} // namespace

PaletteView::PaletteView(const AppCommands& commands, Run run, QWidget* parent)
    : PaletteView(commands, std::move(run), PaletteModel(EditorCommands::all(), hiddenCommandIDs()), parent) {}

PaletteView::PaletteView(const AppCommands& commands, Run run, PaletteModel model, QWidget* parent)
    : QDialog(parent), commands_(commands), run_(std::move(run)), model_(std::move(model)) {
    setObjectName(QStringLiteral("palette"));
    setWindowTitle(QStringLiteral("Command Palette"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("paletteQuery"));
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Run command"));
    field_->setTextMargins(12, 12, 12, 12);
    QFont big = field_->font();
    big.setPixelSize(15);
    field_->setFont(big);
    layout->addWidget(field_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("paletteList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The keys stay in the field: no key moves through the list.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    rows_ = new PaletteRows(commands_, this);
    list_->setModel(rows_);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted along.
    list_->setItemDelegate(new PaletteDelegate(list_));
    layout->addWidget(list_, 1);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &PaletteView::requery);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Return takes the best match, the first row; with no rows it does nothing and the palette
        // stays open.
        if (!rows_->rows().empty()) choose(rows_->rows().front()->id);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        choose(index.data(PaletteRows::idRole).toString().toStdU16String());
    });
    // The field's initial empty text emits no textChanged, so the first rows have to be asked for
    // here.
    requery();
}

PaletteView::~PaletteView() = default;

bool PaletteView::eventFilter(QObject* watched, QEvent* event) {
    // Control-G gives up as Escape does, as in the Emacs keys' prompts; it
    // comes before any shortcut of the menus.
    if (watched == field_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad and group-switch bits are masked out so that they do not spoil the exact
        // comparison with Control below. Control with Shift or Alt still falls through.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        if (mods == Qt::ControlModifier && key->key() == Qt::Key_G) {
            // Accepting the ShortcutOverride makes Qt deliver the key as a plain KeyPress instead
            // of firing a shortcut. The dialog is rejected on that second event, so one keystroke
            // gives up once.
            event->accept();
            if (event->type() == QEvent::KeyPress) reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<std::u16string> PaletteView::shownIDs() const {
    std::vector<std::u16string> out;
    for (const PaletteModel::Entry* e : rows_->rows())
        out.push_back(e->id);
    return out;
}

// The rows point into model_'s entries, which stay put after construction, so the pointers last
// until the view is destroyed.
void PaletteView::requery() { rows_->set(model_.matches(field_->text().toStdU16String())); }

void PaletteView::choose(const std::u16string& id) {
    // A second Return (or a click) before the sheet has gone runs nothing.
    if (chosen_) return;
    // Set before the callback runs, so that a choice arriving while it is still at work is ignored
    // too. It is not reset: follow makes a new view for the next opening.
    chosen_ = true;
    if (run_) run_(id);
}

void PaletteView::follow(AppCommands& commands, QWidget* window, Run run) {
    // Shared by the copies of the handler, so each sees the same dialog. The QPointer turns null
    // when the dialog is deleted, which lets the next request open another.
    auto open = std::make_shared<QPointer<PaletteView>>();
    QObject::connect(&commands, &AppCommands::showingPaletteChanged, window, [&commands, window, run, open] {
        if (!commands.showingPalette()) {
            if (*open) (*open)->close();
            return;
        }
        // A dialog still there is kept rather than covered by a second one.
        if (*open) return;
        // Over the window the key was typed in, which gets the keys back.
        QPointer<QWidget> host(keyWindow(window));
        auto* view = new PaletteView(
            commands,
            [&commands, window, host, run](const std::u16string& id) {
                // Lowering the flag closes the sheet through the handler's first branch; the
                // callback does not touch the view itself.
                commands.setShowingPalette(false);
                // The id runs once the sheet is gone and the pane it was opened over has the focus again.
                QTimer::singleShot(0, window, [window, host, run, id] {
                    // The host may have been closed by now, and the followed window then takes its
                    // place. That window is the timer's context object, so the command is dropped
                    // if it has gone too.
                    QWidget* back = host ? host.data() : window;
                    back->raise();
                    back->activateWindow();
                    run(id);
                });
            },
            host);
        view->setAttribute(Qt::WA_DeleteOnClose);
        // Escape and Control-G end the dialog without touching the flag, so it is lowered here to
        // agree with what is on screen.
        QObject::connect(view, &QDialog::finished, &commands, [&commands, host] {
            commands.setShowingPalette(false);
            // Closed without a choice too, the window under it takes the keys again.
            if (host) host->activateWindow();
        });
        *open = view;
        // Returns at once instead of waiting for the dialog to end, so the choice comes back
        // through the callback and the end through finished.
        view->open();
        view->field()->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace quivane
