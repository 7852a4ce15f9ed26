/*
 * Shows a search field over a list of files and hands the chosen one to a callback; choosing does
 * not close the dialog here. A change of the typed text or of the workspace's files leads to
 * refresh, which queries the workspace, rebuilds the rows and marks the highlighted one. The rows
 * are made in the order of candidates_, so one row number serves both. The list takes no focus and
 * has no selection of its own: the field's event filter moves the highlight, which travels to the
 * delegate as item data.
 */
#include "Quivane/Window/QuickOpen.h"

#include <algorithm>

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "OrgApp/Workspace/WorkspaceModel.h"

namespace quivane {

namespace {

// These two roles carry data from refresh and highlight to the delegate's paint, so writer and
// reader must agree on them.
constexpr int highlightRole = Qt::UserRole + 1;
constexpr int detailRole = Qt::UserRole + 2;

// A candidate: its file name, and under it its path below the root in a
// smaller, secondary text; the highlighted row on the accent at 25 %.
class CandidateDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics name(option.font);
        // This has to add up to what paint uses: 4 pixels above and below, the name, a gap of 2
        // and the caption. A name 16 high and a caption 14 high give 8 + 16 + 2 + 14 = 40.
        return {option.rect.width(), 8 + name.height() + 2 + small(option.font).height()};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its other rows with the same painter, so the font and pen set here are
        // undone at the end.
        painter->save();
        if (index.data(highlightRole).toBool()) {
            QColor accent = option.palette.color(QPalette::Highlight);
            accent.setAlphaF(0.25f);
            painter->fillRect(option.rect, accent);
        }
        const QRect text = option.rect.adjusted(12, 4, -12, -4);
        const QFontMetrics name(option.font);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(
            QRect(text.left(), text.top(), text.width(), name.height()), Qt::AlignLeft | Qt::AlignVCenter,
            name.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        // The font is made before the metrics because the local `caption` below hides the function
        // of that name.
        const QFont captionFont = caption(option.font);
        const QFontMetrics caption(captionFont);
        painter->setFont(captionFont);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // The path is cut in the middle, which keeps its first folder and its file name in sight;
        // the name above loses its end instead.
        painter->drawText(
            QRect(text.left(), text.top() + name.height() + 2, text.width(), caption.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            caption.elidedText(index.data(detailRole).toString(), Qt::ElideMiddle, text.width()));
        painter->restore();
    }

  private:
    static QFont caption(QFont font) {
        // A 10 point font gives 8.5. The floor keeps the size above zero, which setPointSizeF
        // requires, also when pointSizeF returns -1 for a font sized in pixels.
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * 0.85));
        return font;
    }
    static QFontMetrics small(const QFont& font) { return QFontMetrics(caption(font)); }
};

} // namespace

// The workspace is kept by reference and must outlive the dialog. The first refresh touches the
// field, the list and the label, so it comes after all three are made.
QuickOpenView::QuickOpenView(WorkspaceModel& workspace, std::function<void(const FileEntry&)> open,
                             QWidget* parent)
    : QDialog(parent), workspace_(workspace), open_(std::move(open)) {
    setObjectName(QStringLiteral("quickOpen"));
    setWindowTitle(QStringLiteral("Quick Open"));
    setFixedSize(520, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("quickOpenField"));
    field_->setPlaceholderText(QStringLiteral("Open file"));
    field_->setFrame(false);
    QFont title = field_->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    field_->setFont(title);
    field_->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(field_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("quickOpenList"));
    list_->setFrameShape(QFrame::NoFrame);
    // A click on a row leaves the focus in the field, so typing and the filtered keys go on
    // working.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new CandidateDelegate(list_));
    layout->addWidget(list_, 1);
    // A name that matches no file says so, instead of a blank list that
    // looks as if the sheet were still looking.
    none_ = new QLabel(this);
    none_->setObjectName(QStringLiteral("quickOpenNone"));
    // The message repeats what was typed, so a query like <b>a</b> must appear literally and not
    // as formatting.
    none_->setTextFormat(Qt::PlainText);
    none_->setWordWrap(true);
    none_->setAlignment(Qt::AlignCenter);
    none_->setContentsMargins(24, 24, 24, 24);
    QPalette dim = none_->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    none_->setPalette(dim);
    layout->addWidget(none_, 1);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        // Reset before refresh, which highlights from this value: a new query starts at its first
        // row. A change of files skips this and keeps the row number, though another file may now
        // stand there.
        selected_ = 0;
        refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        const int shown = shownIndex();
        if (shown >= 0 && open_) open_(candidates_[static_cast<std::size_t>(shown)]);
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (row >= 0 && row < static_cast<int>(candidates_.size()) && open_) {
            open_(candidates_[static_cast<std::size_t>(row)]);
        }
    });
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &QuickOpenView::refresh);
    refresh();
    field_->setFocus(Qt::OtherFocusReason);
}

// Gives -1 for an empty list, which callers test for. selected_ itself stays as it was: at 6 with
// three candidates the last row, 2, is shown, and row 6 again once the list has grown back.
int QuickOpenView::shownIndex() const {
    return std::min(selected_, static_cast<int>(candidates_.size()) - 1);
}

void QuickOpenView::refresh() {
    candidates_ = workspace_.quickOpen(field_->text().toStdU16String());
    list_->clear();
    for (const FileEntry& entry : candidates_) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.name()), list_);
        item->setData(detailRole, QString::fromStdString(entry.relativePath()));
        item->setToolTip(QString::fromStdString(entry.path).toHtmlEscaped());
    }
    const QString query = field_->text().trimmed();
    // Blanks alone count as no query, so they bring up the list, even an empty one, and not the
    // message. The search above gets the text untrimmed.
    const bool none = candidates_.empty() && !query.isEmpty();
    none_->setText(none ? QStringLiteral("No file in your folders matches \u201c%1\u201d. To make one, choose New "
                                         "File\u2026 on a folder in the sidebar.")
                              .arg(query)
                        : QString());
    none_->setVisible(none);
    list_->setVisible(!none);
    highlight();
}

void QuickOpenView::move(int step) {
    const int count = static_cast<int>(candidates_.size());
    // Steps from the row shown, not from a selected_ beyond the end: with three rows and selected_
    // at 5, one step up goes from 2 to 1. The ends do not wrap, and an empty list gives 0.
    selected_ = std::max(0, std::min(count - 1, shownIndex() + step));
    highlight();
}

void QuickOpenView::highlight() {
    const int shown = shownIndex();
    // Every row is written, so the former one loses its mark without being remembered. The
    // description tells assistive tools what the switched-off selection cannot.
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* row = list_->item(i);
        row->setData(highlightRole, i == shown);
        row->setData(Qt::AccessibleDescriptionRole, i == shown ? QStringLiteral("selected") : QString());
    }
    if (shown >= 0) list_->scrollToItem(list_->item(shown));
}

bool QuickOpenView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
        // The sheet's own moves come before any shortcut of the menus.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        if (mods == Qt::ControlModifier &&
            (key->key() == Qt::Key_N || key->key() == Qt::Key_P || key->key() == Qt::Key_G)) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // firing a shortcut; the branch below then acts on it. A key added there with Control
            // belongs here too.
            event->accept();
            return true;
        }
    }
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Control-N and Control-P count only with Control alone.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const bool control = mods == Qt::ControlModifier;
        // The arrows count with any modifiers held, unlike the letters. Returning true keeps the
        // key from the line edit.
        if (key->key() == Qt::Key_Down || (control && key->key() == Qt::Key_N)) {
            move(1);
            return true;
        }
        if (key->key() == Qt::Key_Up || (control && key->key() == Qt::Key_P)) {
            move(-1);
            return true;
        }
        // Control-G gives up as Escape does, as in the Emacs keys' prompts.
        if (control && key->key() == Qt::Key_G) {
            reject();
            return true;
        }
    }
    // Whatever was not taken goes on to the field, so ordinary typing is untouched.
    return QDialog::eventFilter(watched, event);
}

} // namespace quivane
