/*
 * Builds the dialogs that compare a file with its other versions, and carries out the user's
 * choice through the DocumentSession. The open functions share openSheet(), which hands back a
 * sheet of the same kind that is visible or waiting, or else builds one and opens it at once or on
 * the window's next activation. A sheet notes the session's path when it is built, and the buttons
 * that change the document check it through stillFocused() before they call the session. The
 * rebuild() methods read their texts from the session again and pass them to the DiffWidget.
 * connectSheets() opens nothing itself: it watches the panes and sets a flag on AppCommands.
 */
#include "Quivane/Sheets/VersionSheets.h"

#include <memory>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include "OrgApp/Session/DiffView.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sheets/DiffWidget.h"
#include "Quivane/Window/MainController.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// The length is passed along, so the view needs no terminating zero and may be a part of a longer
// string.
QString qt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Text from outside (file names, error sentences) is shown as it is, never
// read as markup.
QLabel* secondary(const QString& text, QWidget* parent) {
    // Takes its colour from the palette's placeholder role, so the dimmer text fits light and dark
    // themes alike.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QPushButton* button(const QString& title, QWidget* parent) {
    auto* pushButton = new QPushButton(title, parent);
    // In a dialog a push button is auto-default, so the focused one would take Return. With that
    // off, Return goes to the button a sheet marks with setDefault(), such as "Keep Mine" or
    // "Restore".
    pushButton->setAutoDefault(false);
    return pushButton;
}

// A tooltip is read as rich text when it looks like it; this one is always
// plain.
QString plainTooltip(const QString& text) {
    // The outer tag settles that the text is rich, and escaping then keeps its characters literal.
    // Without it the conflict markers in the merge button's tooltip could be taken for the start
    // of a tag.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// Gives the last part of the path alone: for /notes/a.org the text is "a.org". Two copies in
// different folders can therefore look alike, which is why the picker also stores the full path as
// item data.
QString pathText(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

// Opens a sheet once its window is next activated; a sheet closed before
// then is not opened.
class OpenOnActivation : public QObject {
  public:
    // The sheet is the parent, so the filter is destroyed with it and never outlives the sheet it
    // would open. The object name is the mark that waiting() searches for.
    OpenOnActivation(QWidget* window, QDialog* sheet) : QObject(sheet), window_(window), sheet_(sheet) {
        setObjectName(QStringLiteral("openOnActivation"));
        window->installEventFilter(this);
        sheet->installEventFilter(this);
    }
    ~OpenOnActivation() override {
        // The window is held through a QPointer because it may already be gone when the sheet's
        // children are destroyed.
        if (window_) window_->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate) {
            // The filter is taken off before the sheet opens, since opening moves the activation
            // about and a second WindowActivate must not open the sheet again.
            done();
            sheet_->open();
        } else if (watched == sheet_ && event->type() == QEvent::Close) {
            done();
        }
        // False lets both objects handle the event as usual; the filter watches and swallows
        // nothing.
        return false;
    }

  private:
    // No longer waiting: the sheet counts as open or closed from here on.
    void done() {
        if (window_) window_->removeEventFilter(this);
        sheet_->removeEventFilter(this);
        // deleteLater() leaves the object in place until the event loop runs. Clearing the name
        // now makes waiting() false at once, so openSheet() doesn't take a closed sheet for a
        // pending one in between.
        setObjectName(QString());
        deleteLater();
    }

  private:
    QPointer<QWidget> window_;
    QDialog* sheet_;
};

// Tells a hidden sheet that will still open from a hidden one that is finished, as isVisible() is
// false for both. The filter is a direct child of its sheet, so a deeper search isn't needed.
bool waiting(const QDialog* sheet) {
    return sheet->findChild<QObject*>(QStringLiteral("openOnActivation"), Qt::FindDirectChildrenOnly) != nullptr;
}

// Sheet must be a direct child of the window and be constructible from session, report and parent.
// When a sheet is reused, it keeps its own bound path and its own report function, and the ones
// passed here are dropped.
template <typename Sheet>
Sheet* openSheet(QWidget* window, DocumentSession& session, VersionSheet::Report report) {
    // A sheet that was just closed waits to be deleted; it does not count.
    for (Sheet* open : window->findChildren<Sheet*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isVisible() || waiting(open)) {
            open->raise();
            return open;
        }
    }
    auto* sheet = new Sheet(session, std::move(report), window);
    // Closing the sheet deletes it, so whoever keeps the returned pointer needs a QPointer or must
    // let go of it when the sheet closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // A conflict found while a window that floats above this one has the
    // keys (the capture window) waits for this window: opened now it would
    // lie under that window yet take what is typed, a Return meant for the
    // draft choosing "Keep Mine". Over another plain window it comes up at
    // once, raising its own.
    const QWidget* keys = QApplication::activeWindow();
    // All three conditions must hold for the sheet to wait. If no window of the program is active,
    // keys is null and the sheet opens at once; the same goes when this window is the active one.
    if (keys && !window->isActiveWindow() && keys->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        new OpenOnActivation(window, sheet);
    } else {
        sheet->open();
    }
    return sheet;
}

} // namespace

// The path is copied here, once, and not updated later. It is the identity that stillFocused() and
// the rebuild methods compare with the session's current path.
VersionSheet::VersionSheet(DocumentSession& session, Report report, QWidget* parent)
    : QDialog(parent), session_(session), report_(std::move(report)), path_(session.path()) {}

bool VersionSheet::stillFocused() {
    // Both sides are optionals, so two empty ones count as equal: a sheet opened with no path
    // stays valid while the session has none.
    if (session_.path() == path_) return true;
    if (report_) report_(u"The file changed; reopen the sheet.");
    // After this the sheet is closing, so a caller that gets false must return without touching
    // the session.
    reject();
    return false;
}

// --- Conflict ---

ConflictSheet::ConflictSheet(DocumentSession& session, Report report, QWidget* parent)
    : VersionSheet(session, std::move(report), parent) {
    // A fixed layout is built first, then the signals are connected, and rebuild() fills in the
    // text at the end, when the note and diff widgets it uses exist.
    setObjectName(QStringLiteral("conflictSheet"));
    setWindowTitle(QStringLiteral("Conflicting changes"));
    setMinimumSize(640, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(headline(QStringLiteral("Conflicting changes"), this));
    note_ = secondary(QString(), this);
    note_->setObjectName(QStringLiteral("note"));
    layout->addWidget(note_);
    diff_ = new DiffWidget(this);
    layout->addWidget(diff_, 1);
    auto* row = new QHBoxLayout;
    QPushButton* later = button(QStringLiteral("Decide Later"), this);
    QPushButton* disk = button(QStringLiteral("Use Disk Version"), this);
    QPushButton* merge = button(QStringLiteral("Merge with Markers"), this);
    merge->setToolTip(plainTooltip(
        QStringLiteral("Both sets of changes in the buffer, conflicting lines between <<<<<<< and >>>>>>>")));
    QPushButton* keep = button(QStringLiteral("Keep Mine"), this);
    // Return keeps the buffer's text. The other ways out have to be chosen on purpose.
    keep->setDefault(true);
    row->addWidget(later);
    row->addStretch(1);
    row->addWidget(disk);
    row->addWidget(merge);
    row->addWidget(keep);
    layout->addLayout(row);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    // The three deciding buttons go through act(), which checks the path first. "Decide Later"
    // changes nothing in the session, so it is wired straight to reject().
    connect(disk, &QPushButton::clicked, this, [this] { act([this] { session_.useDiskVersion(); }); });
    connect(merge, &QPushButton::clicked, this,
            [this] { act([this] { session_.mergeConflictWithMarkers(); }); });
    connect(keep, &QPushButton::clicked, this, [this] { act([this] { session_.keepMine(); }); });
    // The content follows the session: a conflict that clears, a buffer
    // that changes under the sheet.
    const std::shared_ptr<EditorPane> pane = session.focused();
    // The pane focused now is followed, not whichever is focused later. Both signals lead to
    // rebuild(), and with the sheet as receiver the connections end when the sheet is deleted.
    connect(pane.get(), &EditorPane::conflictChanged, this, &ConflictSheet::rebuild);
    connect(pane.get(), &EditorPane::editVersionChanged, this, &ConflictSheet::rebuild);
    rebuild();
}

// An absent conflict text becomes an empty one, so the explanation of the signs stands alone. The
// signs must match the order in which rebuild() gives DiffView its texts: disk first, then mine.
QString ConflictSheet::note(const std::optional<std::u16string>& conflict) {
    return qt(conflict.value_or(u"")) +
           QStringLiteral(" Lines marked - are on disk, + in your version. The version "
                          "you don't keep is saved in the recovery folder.");
}

void ConflictSheet::rebuild() {
    // With another file focused, the session's conflict and versions belong to that file. The
    // sheet keeps what it last showed, and the next deciding button reports the change.
    if (session_.path() != path_) return;
    // Nothing is left to decide: left open, the sheet would show an empty
    // note over an empty diff.
    if (!session_.conflict() && !acting_) {
        reject();
        return;
    }
    note_->setText(note(session_.conflict()));
    const std::optional<DocumentSession::ConflictVersions> versions = session_.conflictVersions();
    // The versions are optional apart from the conflict: without them the note still shows, and
    // the diff is hidden so that it can't show an earlier state.
    diff_->setVisible(versions.has_value());
    if (versions) diff_->setDiff(DiffView(versions->disk, versions->mine));
}

// Runs one way out between setting and clearing acting_, then closes with accept(). If the bound
// file has lost focus, the call is not made and stillFocused() has already closed the sheet.
void ConflictSheet::act(const std::function<void()>& call) {
    if (!stillFocused()) return;
    acting_ = true;
    call();
    acting_ = false;
    accept();
}

// --- Sync-conflict copies ---

SyncConflictSheet::SyncConflictSheet(DocumentSession& session, Report report, QWidget* parent)
    : VersionSheet(session, std::move(report), parent) {
    setObjectName(QStringLiteral("syncConflictSheet"));
    setWindowTitle(QStringLiteral("Sync conflict copies"));
    setMinimumSize(640, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(headline(QStringLiteral("Sync conflict copies"), this));
    body_ = new QStackedWidget(this);
    QLabel* none = secondary(QStringLiteral("No conflict copies of this file."), body_);
    none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The order of the two addWidget() calls matters: this message is page 0 and the picker with
    // its diff is page 1, the numbers rebuild() switches between.
    body_->addWidget(none);
    auto* page = new QWidget(body_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(10);
    auto* pickerRow = new QHBoxLayout;
    auto* copyLabel = new QLabel(QStringLiteral("Copy"), page);
    picker_ = new QComboBox(page);
    picker_->setObjectName(QStringLiteral("copy"));
    copyLabel->setBuddy(picker_);
    pickerRow->addWidget(copyLabel);
    pickerRow->addWidget(picker_, 1);
    pageLayout->addLayout(pickerRow);
    pageLayout->addWidget(
        secondary(QStringLiteral("Lines marked - are in the file, + in the copy. The copy goes to the "
                                 "recovery folder when it's resolved."),
                  page));
    diff_ = new DiffWidget(page);
    pageLayout->addWidget(diff_, 1);
    body_->addWidget(page);
    layout->addWidget(body_, 1);

    auto* row = new QHBoxLayout;
    QPushButton* close = button(QStringLiteral("Close"), this);
    row->addWidget(close);
    row->addStretch(1);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    using Resolution = DocumentSession::CopyResolution;
    // One button per resolution. None is made the default, so Return doesn't resolve a copy by
    // accident.
    for (const auto& [title, resolution] :
         {std::pair{QStringLiteral("Keep File"), Resolution::keepFile},
          std::pair{QStringLiteral("Merge with Markers"), Resolution::merge},
          std::pair{QStringLiteral("Use Copy"), Resolution::useCopy}}) {
        QPushButton* action = button(title, this);
        row->addWidget(action);
        actions_.push_back(action);
        connect(action, &QPushButton::clicked, this, [this, resolution] {
            // The selection is read at the click, not when the button is connected, so the action
            // applies to the copy shown at that moment.
            if (selected_) resolve(*selected_, resolution);
        });
    }
    layout->addLayout(row);
    // Picker rows and copies_ share their indexes. The range check also covers -1, which a combo
    // box gives when it has no current item.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < copies_.size()) {
            selected_ = copies_[static_cast<std::size_t>(index)];
            rebuild();
        }
    });
    reload();
}

// Lists the copies again and keeps the selection if it is still there. With copies a, b and c and
// b selected, a list that comes back as a and c moves the selection to a; an empty list clears it.
// If the session has moved to another path, the list is taken as empty.
void SyncConflictSheet::reload() {
    copies_ = session_.path() == path_ ? session_.syncConflictCopies() : std::vector<fs::path>{};
    if (!selected_ || std::find(copies_.begin(), copies_.end(), *selected_) == copies_.end()) {
        selected_ = copies_.empty() ? std::nullopt : std::optional<fs::path>(copies_.front());
    }
    rebuild();
}

void SyncConflictSheet::rebuild() {
    {
        // Filling the picker changes its current index: the first item added to an empty combo box
        // becomes current. Unblocked, that signal would set selected_ to the first copy and call
        // rebuild() again from inside itself.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const fs::path& copy : copies_)
            picker_->addItem(pathText(copy), QString::fromStdString(copy.string()));
        if (selected_) {
            picker_->setCurrentIndex(
                static_cast<int>(std::find(copies_.begin(), copies_.end(), *selected_) - copies_.begin()));
        }
    }
    body_->setCurrentIndex(copies_.empty() ? 0 : 1);
    for (QPushButton* action : actions_)
        action->setVisible(selected_.has_value());
    // Either text can be absent: nothing selected, a copy that gives no text, or no document for
    // the path. The diff needs both and is hidden otherwise.
    std::optional<std::u16string> copyText = selected_ ? session_.recoveryText(*selected_) : std::nullopt;
    std::optional<DocumentState> document = path_ ? session_.document(*path_) : std::nullopt;
    diff_->setVisible(copyText && document);
    // The file's text goes first and the copy second, which gives - for lines in the file and +
    // for lines in the copy, as the sentence above the diff says.
    if (copyText && document) diff_->setDiff(DiffView(document->text(), *copyText));
}

// The copy comes in as a reference to the path in selected_, and reload() can replace that value,
// so it must not be used after reload().
void SyncConflictSheet::resolve(const fs::path& copy, DocumentSession::CopyResolution resolution) {
    if (!stillFocused()) return;
    // A returned message is passed on to the report function and doesn't stop the steps below. The
    // list read afterwards decides what happens: copies that remain keep the sheet open with one
    // of them selected.
    if (const std::optional<std::u16string> message = session_.resolve(copy, resolution);
        message && report_) {
        report_(*message);
    }
    reload();
    if (copies_.empty()) accept();
}

// --- Recovery versions ---

RecoverySheet::RecoverySheet(DocumentSession& session, Report report, QWidget* parent)
    : VersionSheet(session, std::move(report), parent) {
    setObjectName(QStringLiteral("recoverySheet"));
    setWindowTitle(QStringLiteral("Recovery Versions"));
    setMinimumSize(760, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);
    list_ = new QListWidget(splitter);
    list_->setObjectName(QStringLiteral("versions"));
    list_->setMinimumWidth(200);
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setSpacing(10);
    rightLayout->addWidget(
        secondary(QStringLiteral("Lines marked - are in the buffer, + in the kept version."), right));
    diff_ = new DiffWidget(right);
    rightLayout->addWidget(diff_, 1);
    // Stands in for the diff with the same stretch when there is nothing to compare. Without it
    // the hidden diff would give up its space and the button row would not stay at the bottom.
    empty_ = new QWidget(right);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rightLayout->addWidget(empty_, 1);
    auto* row = new QHBoxLayout;
    QPushButton* close = button(QStringLiteral("Close"), right);
    show_ = button(QStringLiteral("Show in File Manager"), right);
    restore_ = button(QStringLiteral("Restore"), right);
    restore_->setDefault(true);
    row->addWidget(close);
    row->addWidget(show_);
    row->addStretch(1);
    row->addWidget(restore_);
    rightLayout->addLayout(row);
    splitter->addWidget(list_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 540});
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(show_, &QPushButton::clicked, this, [this] {
        if (selected_) reveal(*selected_);
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        // The selection is tested first, so a click with nothing selected neither reports nor
        // closes the sheet.
        if (!selected_ || !stillFocused()) return;
        const std::optional<std::u16string> message = session_.restore(*selected_);
        // No message from restore() means success, and the fixed sentence is reported instead. The
        // sheet closes in both cases.
        if (report_) report_(message.value_or(u"Restored; undo brings back what was there."));
        accept();
    });

    // Read once for the life of the sheet. Rows are added in this order and the row number is
    // later used as the index into versions_, so neither may be reordered alone.
    versions_ = session_.recoveryVersions();
    for (const DocumentSession::RecoveryVersion& version : versions_) {
        auto* item = new QListWidgetItem(list_);
        auto* cell = new QWidget;
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(6, 3, 6, 3);
        cellLayout->setSpacing(1);
        auto* date = new QLabel(qt(formatDate(version.date)), cell);
        date->setTextFormat(Qt::PlainText);
        QLabel* label = secondary(qt(describe(version.label)), cell);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        cellLayout->addWidget(date);
        cellLayout->addWidget(label);
        // The item has no text of its own and the list doesn't measure the widget laid over it.
        // Without this hint the rows would be too low for two lines.
        item->setSizeHint(cell->sizeHint());
        list_->setItemWidget(item, cell);
    }
    connect(list_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < versions_.size()) {
            selected_ = versions_[static_cast<std::size_t>(index)].url;
        } else {
            selected_.reset();
        }
        rebuild();
    });
    // Selecting the first row emits currentRowChanged, which sets selected_ and calls rebuild().
    // An empty list emits nothing, so rebuild() is called directly to hide the buttons and the
    // diff.
    if (!versions_.empty()) {
        list_->setCurrentRow(0);
    } else {
        rebuild();
    }
}

// Turns a stored label into a sentence for the list. A label not known here is shown unchanged, so
// a new kind of version still appears.
std::u16string RecoverySheet::describe(const std::u16string& label) {
    if (label == u"local") return u"Your version, replaced";
    if (label == u"external") return u"Disk version, replaced";
    if (label == u"sync-conflict") return u"Sync conflict copy";
    if (label == u"snapshot") return u"Snapshot, before a save";
    if (label == u"leftover") return u"Left by a save cut short";
    return label;
}

std::u16string RecoverySheet::formatDate(std::chrono::system_clock::time_point date) {
    // The caller owns the formatter ICU creates, hence the unique_ptr. It can be null, and the
    // date is then left empty.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kMedium, icu::Locale()));
    if (!format) return u"";
    // ICU counts dates in milliseconds since the epoch: a time 1.5 seconds after it becomes 1500.
    // Anything finer than a millisecond is cut off.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString out;
    format->format(static_cast<UDate>(milliseconds), out);
    return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
}

// The two buttons depend on a selection alone, the diff on both texts. A version that can't be
// read as text therefore still offers them, with empty_ shown in place of the diff.
void RecoverySheet::rebuild() {
    show_->setVisible(selected_.has_value());
    restore_->setVisible(selected_.has_value());
    std::optional<std::u16string> version = selected_ ? session_.recoveryText(*selected_) : std::nullopt;
    std::optional<DocumentState> document = path_ ? session_.document(*path_) : std::nullopt;
    const bool shown = version && document;
    diff_->setVisible(shown);
    empty_->setVisible(!shown);
    if (shown) diff_->setDiff(DiffView(document->text(), *version));
}

void RecoverySheet::reveal(const fs::path& file) {
    const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    // The folder is opened in two cases: the file manager service can't be reached, or it answers
    // the call with an error. Any other reply ends here.
    if (manager.isValid()) {
        const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"), QStringList{url}, QString());
        if (reply.type() != QDBusMessage::ErrorMessage) return;
    }
    // Without a file manager that shows items, the folder opens.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

// --- Opening ---

ConflictSheet* openConflictSheet(QWidget* window, DocumentSession& session, VersionSheet::Report report) {
    // Callers must expect null here. A sheet built without a conflict would reject itself in its
    // constructor and then still be opened by openSheet(), with nothing to decide.
    if (!session.conflict()) return nullptr;
    return openSheet<ConflictSheet>(window, session, std::move(report));
}

SyncConflictSheet* openSyncConflictSheet(QWidget* window, DocumentSession& session,
                                         VersionSheet::Report report) {
    return openSheet<SyncConflictSheet>(window, session, std::move(report));
}

RecoverySheet* openRecoverySheet(QWidget* window, DocumentSession& session, VersionSheet::Report report) {
    return openSheet<RecoverySheet>(window, session, std::move(report));
}

void connectSheets(QMainWindow& window, MainController& controller, AppCommands& commands) {
    QPointer<QMainWindow> owner(&window);
    DocumentSession& session = controller.document();
    // Holds the panes already connected, so that follow can run on each panesChanged without
    // connecting a pane twice. The lambdas share it, and it lives as long as one of them does.
    auto followed = std::make_shared<std::set<const EditorPane*>>();
    const auto follow = [owner, &session, &commands, followed] {
        for (const std::shared_ptr<EditorPane>& pane : session.panes()) {
            if (!followed->insert(pane.get()).second) continue;
            // A destroyed pane must leave the set, as a later pane can be allocated at the same
            // address and would then be skipped as already known.
            QObject::connect(pane.get(), &QObject::destroyed, owner,
                             [followed, raw = pane.get()] { followed->erase(raw); });
            QObject::connect(pane.get(), &EditorPane::conflictChanged, owner,
                             [&session, &commands, raw = pane.get()] {
                                 // A conflict in a pane without focus raises no sheet here. The
                                 // raw pointer is used while that pane is emitting the signal, so
                                 // it still exists.
                                 if (session.focused().get() == raw && raw->conflict())
                                     commands.setShowingConflict(true);
                             });
        }
    };
    // Run once by hand for the panes that exist already; panesChanged covers those that come
    // later.
    follow();
    QObject::connect(&session, &DocumentSession::panesChanged, &window, follow);
}

} // namespace quivane
