/*
 * Builds one time report from the chosen Org files and shows it as read-only text that can be
 * copied or saved. Edits, date changes and selection changes restart a single timer; when it runs
 * out, recompute() reads the texts, stores the result in report_ and updates the view. Showing the
 * window recomputes at once. Copy and save take report_, not the text of the view. While the code
 * itself changes the selection, choosing_ is set so that this does not start the timer.
 */
#include "Quivane/Clock/ClockReportWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Clock/ClockReport.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Stands in the view while the report is empty. report_ itself stays empty then, so this sentence
// is never copied or saved.
const QString placeholder = QStringLiteral("Choose files with clocked time.");

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The open document's text, unsaved changes included, else the file's.
std::optional<std::u16string> textOf(const std::u16string& path, DocumentSession& session) {
    // A path that is open but yields no document falls through to readText(), whose answer may
    // also be none.
    if (session.isOpen(path))
        if (std::optional<DocumentState> state = session.document(path)) return state->text();
    return session.readText(path);
}

std::u16string day(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdU16String();
}

} // namespace

ClockReportWindow::ClockReportWindow(WorkspaceModel& workspace, DocumentSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), workspace_(workspace), session_(session) {
    setObjectName(QStringLiteral("clock-report"));
    setWindowTitle(QStringLiteral("Clock Report"));
    resize(860, 560);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    files_ = new QListWidget(splitter);
    files_->setObjectName(QStringLiteral("clockReportFiles"));
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->setMinimumWidth(180);
    files_->setMaximumWidth(320);

    auto* right = new QWidget(splitter);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    limit_ = new QCheckBox(QStringLiteral("From"), right);
    // Six days back and today make seven dates counting both ends, such as 4 to 10 March. Both
    // fields stay disabled until the box is ticked.
    start_ = new QDateEdit(QDate::currentDate().addDays(-6), right);
    end_ = new QDateEdit(QDate::currentDate(), right);
    for (QDateEdit* edit : {start_, end_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setEnabled(false);
    }
    copy_ = new QPushButton(QStringLiteral("Copy"), right);
    save_ = new QPushButton(QStringLiteral("Save…"), right);
    row->addWidget(limit_);
    row->addWidget(start_);
    row->addWidget(new QLabel(QStringLiteral("to"), right));
    row->addWidget(end_);
    row->addStretch(1);
    row->addWidget(copy_);
    row->addWidget(save_);
    column->addLayout(row);
    problem_ = new QLabel(right);
    problem_->setObjectName(QStringLiteral("clockReportProblem"));
    problem_->setStyleSheet(QStringLiteral("color: red"));
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);
    text_ = new QPlainTextEdit(right);
    text_->setObjectName(QStringLiteral("clockReportText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(placeholder);
    column->addWidget(text_, 1);
    splitter->addWidget(files_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 640});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Reading and parsing every chosen file on each keystroke would stall
    // typing: the report follows 0.3 s after the last change.
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(300);
    connect(debounce_, &QTimer::timeout, this, &ClockReportWindow::recompute);

    connect(limit_, &QCheckBox::toggled, this, [this](bool on) {
        start_->setEnabled(on);
        end_->setEnabled(on);
        schedule();
    });
    connect(start_, &QDateEdit::dateChanged, this, &ClockReportWindow::schedule);
    connect(end_, &QDateEdit::dateChanged, this, &ClockReportWindow::schedule);
    connect(files_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!choosing_) schedule();
    });
    connect(copy_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(qt(report_), QClipboard::Clipboard); });
    connect(save_, &QPushButton::clicked, this, &ClockReportWindow::saveReport);
    connect(&session_, &DocumentSession::dirtyPathsChanged, this, &ClockReportWindow::schedule);
    connect(&session_, &DocumentSession::panesChanged, this, &ClockReportWindow::followPanes);
    followPanes();
    // The signal tells only of later changes, so the list is also filled once by hand.
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &ClockReportWindow::listFiles);
    listFiles();
}

void ClockReportWindow::followPanes() {
    // Runs again whenever the panes change, over panes that may already be connected. The unique
    // connection keeps one edit from calling schedule() several times; it needs a member function
    // as the slot, since Qt can't compare lambdas.
    for (const std::shared_ptr<EditorPane>& pane : session_.panes())
        connect(pane.get(), &EditorPane::editVersionChanged, this, &ClockReportWindow::schedule,
                Qt::UniqueConnection);
}

void ClockReportWindow::listFiles() {
    // The list follows the workspace's files and keeps what stays chosen;
    // the report itself is not recomputed for that.
    const std::set<std::u16string> chosen = selected();
    // The selection was read above because clear() drops it along with the items. Clearing and
    // selecting again both emit selection signals, which the flag keeps from scheduling a report.
    choosing_ = true;
    files_->clear();
    for (const FileEntry& file : workspace_.files()) {
        if (file.kind != FileKind::org) continue;
        // Passing the list as parent inserts the item at once; setSelected() below has no effect
        // on an item outside a list.
        auto* item = new QListWidgetItem(QString::fromStdString(file.relativePath()), files_);
        item->setData(Qt::UserRole, QString::fromStdString(file.path));
        // The stored path is UTF-8 and the chosen set UTF-16, hence the conversion. A chosen path
        // that has left the workspace finds no item here and drops out.
        item->setSelected(chosen.contains(utf8ToUtf16(file.path)));
    }
    choosing_ = false;
}

// Each item shows the relative path and keeps the full one in its user data. The set sorts the
// paths, so the order of clicks does not matter.
std::set<std::u16string> ClockReportWindow::selected() const {
    std::set<std::u16string> paths;
    for (const QListWidgetItem* item : files_->selectedItems())
        paths.insert(item->data(Qt::UserRole).toString().toStdU16String());
    return paths;
}

// An earlier selection is kept when the window is shown again. With none, the files with clocked
// time are chosen first, so that the recompute at the end already counts them.
void ClockReportWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (files_->selectedItems().isEmpty()) {
        if (files_->count() == 0) listFiles();
        chooseClocked();
    }
    recompute();
}

// Selects the files whose text holds "CLOCK: [" and deselects the rest, those without readable
// text among them. This is a plain text search that reads every listed file, not a parse.
void ClockReportWindow::chooseClocked() {
    choosing_ = true;
    for (int i = 0; i < files_->count(); ++i) {
        QListWidgetItem* item = files_->item(i);
        const std::optional<std::u16string> text =
            textOf(item->data(Qt::UserRole).toString().toStdU16String(), session_);
        item->setSelected(text && text->find(u"CLOCK: [") != std::u16string::npos);
    }
    choosing_ = false;
}

// Starting a running timer begins its 300 ms anew: changes at 0, 200 and 400 ms lead to one
// recompute at about 700 ms.
void ClockReportWindow::schedule() {
    debounce_->start();
}

// Gathers the entries of all files before making a single report of them. A file without readable
// text is skipped, no paths give an empty string, and a missing day is passed on as none.
std::u16string ClockReportWindow::compute(const std::set<std::u16string>& paths,
                                          const std::optional<QDate>& first, const std::optional<QDate>& last,
                                          DocumentSession& session, WorkspaceModel& workspace) {
    if (paths.empty()) return {};
    std::vector<ClockReport::Entry> entries;
    for (const std::u16string& path : paths) {
        const std::optional<std::u16string> text = textOf(path, session);
        if (!text) continue;
        std::vector<ClockReport::Entry> more = ClockReport::entries(*text, workspace.settings().org);
        // The entries are moved, since the vector they come from is dropped at the end of this
        // round.
        entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return ClockReport::timeReport(entries, first ? std::optional(day(*first)) : std::nullopt,
                                   last ? std::optional(day(*last)) : std::nullopt);
}

void ClockReportWindow::recompute() {
    // A recompute still waiting on the timer would only repeat the work done here.
    debounce_->stop();
    const bool on = limit_->isChecked();
    // The one box governs both ends: the report gets both dates or neither.
    report_ = compute(selected(), on ? std::optional(start_->date()) : std::nullopt,
                      on ? std::optional(end_->date()) : std::nullopt, session_, workspace_);
    const QString shown = report_.empty() ? placeholder : qt(report_);
    // Setting the text resets the cursor, selection and scroll position, so an unchanged report
    // leaves the reader's place alone.
    if (text_->toPlainText() != shown) text_->setPlainText(shown);
}

void ClockReportWindow::saveReport() {
    const QString proposed = QStringLiteral("time-report.org");
    std::optional<QString> file;
    if (chooseSaveFile) {
        file = chooseSaveFile(proposed);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save…"), proposed, QStringLiteral("Org files (*.org);;All files (*)"));
        // The dialog answers a cancel with an empty name; it becomes none, so both ways of asking
        // share the check below.
        if (!chosen.isEmpty()) file = chosen;
    }
    if (!file) return;
    // QSaveFile writes to a temporary file and replaces the target only at commit(). A short write
    // skips the commit, so an existing file keeps its old content.
    QSaveFile out(*file);
    const QByteArray bytes = qt(report_).toUtf8();
    QString reason;
    if (!out.open(QIODevice::WriteOnly)) {
        reason = out.errorString();
    } else if (out.write(bytes) != bytes.size() || !out.commit()) {
        reason = out.errorString();
    }
    // An empty reason stands for success, which also clears the message of an earlier failed save.
    if (reason.isEmpty()) {
        problem_->hide();
        return;
    }
    // A failed save is said, and the report stays as it is.
    problem_->setText(QStringLiteral("Can't save ") + QFileInfo(*file).fileName() + QStringLiteral(": ") +
                      reason);
    problem_->show();
}

} // namespace quivane
