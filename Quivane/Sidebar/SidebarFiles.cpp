// The sidebar's file operations: the dialogs that create a file, rename a
// file or folder and move one to the Trash, and the work that keeps the open
// documents in step with the disk.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sidebar/Sidebar.h"

namespace quivane {

namespace {

// `path` with its leading `from` replaced by `to`.
std::u16string moved(const std::u16string& path, const std::u16string& from, const std::u16string& to) {
    // Expects a path that equals from or lies below it, as openFiles returns them. With path
    // "/a/notes/x.org", from "/a/notes" and to "/a/old", the first 8 characters are dropped and
    // the rest, "/x.org", gives "/a/old/x.org".
    return path == from ? to : to + path.substr(from.size());
}

} // namespace

// The open documents an operation on this path touches: the file itself or, for a folder, whatever
// is open at any depth below it.
std::vector<std::u16string> Sidebar::openFiles(const std::string& path) const {
    const std::u16string under = utf8ToUtf16(path);
    std::vector<std::u16string> out;
    for (const std::u16string& open : session_.openPaths()) {
        // The character after the prefix has to be a slash, so "/n/a" covers "/n/a/x.org" but not
        // its neighbour "/n/ab.org". The size test makes sure there is such a character.
        if (open == under ||
            (open.size() > under.size() && open.starts_with(under) && open[under.size()] == u'/')) {
            out.push_back(open);
        }
    }
    return out;
}

bool Sidebar::holdsUnsavedFile(const std::string& path) const {
    const std::set<std::u16string> dirty = session_.dirtyPaths();
    for (const std::u16string& open : openFiles(path)) {
        if (dirty.contains(open)) return true;
    }
    return false;
}

// Puts up the question and returns at once; the answer arrives later in a finished handler, which
// hands a yes on to finish. The name fills the text field, and a move to the Trash doesn't use it.
void Sidebar::ask(FileOperation operation, std::u16string name) {
    // Set while a dialog is up; both finished handlers clear it whatever the answer was.
    pending_ = operation;
    const QString title = QString::fromStdU16String(operation.title());
    if (std::holds_alternative<FileOperation::Trash>(operation.value)) {
        const std::string path = std::get<FileOperation::Trash>(operation.value).path;
        auto* box = new QMessageBox(window());
        box->setObjectName(QStringLiteral("trashConfirmation"));
        // open() doesn't block, so the box has to outlive this call and deletes itself once
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(QStringLiteral("Move to Trash"));
        box->setTextFormat(Qt::PlainText);
        box->setText(title);
        setPlainInformativeText(
            *box, holdsUnsavedFile(path)
                      ? QStringLiteral("Unsaved changes to the open file will be lost.")
                      : QStringLiteral("You can put it back from the Trash in the file manager."));
        QPushButton* trash = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
        box->addButton(QMessageBox::Cancel);
        // With this as the context object, the connection ends if the sidebar is destroyed first.
        // The operation is captured by value because the parameter is gone when the answer comes.
        connect(box, &QMessageBox::finished, this, [this, box, trash, operation] {
            pending_.reset();
            // The clicked button is compared because a button added with its own text has no
            // standard button code to test for. Cancel and Escape both end without a move.
            if (box->clickedButton() == trash) {
                // After the confirmation has gone: a failure shows an alert of its own.
                QMetaObject::invokeMethod(
                    this, [this, operation] { finish(operation, u""); }, Qt::QueuedConnection);
            }
        });
        box->open();
        return;
    }
    const bool creating = std::holds_alternative<FileOperation::Create>(operation.value);
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("fileNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (creating) {
        auto* message = new QLabel(
            QStringLiteral("A name without an extension gets .org. Use folder/name to make folders."),
            dialog);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }
    auto* field = new QLineEdit(QString::fromStdU16String(name), dialog);
    field->setObjectName(QStringLiteral("fileName"));
    field->setPlaceholderText(QStringLiteral("Name"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* confirm = buttons->addButton(creating ? QStringLiteral("Create") : QStringLiteral("Rename"),
                                              QDialogButtonBox::AcceptRole);
    // Return in the name field presses this button.
    confirm->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::finished, this, [this, dialog, field, operation](int result) {
        pending_.reset();
        if (result == QDialog::Accepted) {
            // Read while the dialog still exists: the field is its child, and the queued call
            // below runs later with this copy.
            const std::u16string typed = field->text().toStdU16String();
            // Queued so that the question rename may ask about unsaved changes, or a failure
            // alert, doesn't come up from inside this dialog's closing.
            QMetaObject::invokeMethod(
                this, [this, operation, typed] { finish(operation, typed); }, Qt::QueuedConnection);
        }
        (void)dialog;
    });
    dialog->setMinimumWidth(360);
    dialog->open();
    field->setFocus(Qt::OtherFocusReason);
    if (!creating) {
        // The name without its extension is what one usually changes.
        const qsizetype dot = field->text().lastIndexOf(QLatin1Char('.'));
        // "report.org" has its last dot at 6, so "report" is selected; "a.tar.gz" selects "a.tar".
        // A name without a dot, or with its only dot in front like ".emacs", is selected whole.
        field->setSelection(0, dot > 0 ? dot : field->text().size());
    }
}

// Whatever is neither Create nor Rename is taken to be Trash, so a further kind of operation needs
// a branch here or std::get throws.
void Sidebar::finish(const FileOperation& operation, const std::u16string& name) {
    if (const auto* c = std::get_if<FileOperation::Create>(&operation.value)) {
        create(c->folder, name);
    } else if (const auto* r = std::get_if<FileOperation::Rename>(&operation.value)) {
        rename(r->path, name);
    } else {
        trash(std::get<FileOperation::Trash>(operation.value).path);
    }
}

void Sidebar::create(const std::string& folder, const std::u16string& name) {
    try {
        // The new file is selected from the callback, which gets the path the workspace settled
        // on. The callback holds a weak copy of alive_ and returns before touching the sidebar if
        // that has expired.
        workspace_.createFile(name, folder,
                              [this, alive = std::weak_ptr<bool>(alive_)](const std::string& path) {
                                  if (alive.expired()) return;
                                  selection_ = utf8ToUtf16(path);
                                  setSelection(selection_);
                                  if (actions_.select) actions_.select(selection_);
                              });
    } catch (const std::exception& failure) {
        fail(utf8ToUtf16(failure.what()));
    }
}

// The order matters: hold autosave, settle unsaved changes, keep what remains unsaved, move on
// disk, then close the old documents. The callback opens them again under their new paths.
void Sidebar::rename(const std::string& path, const std::u16string& name) {
    // Listed once and carried into the callback, since the documents under the old path are killed
    // in the meantime.
    const std::vector<std::u16string> files = openFiles(path);
    // Nothing is written back while the user decides and the file moves.
    for (const std::u16string& f : files)
        document_.holdAutosave(f);
    // For the two ways out on which nothing has moved: the question wasn't resolved, or the
    // workspace threw.
    const auto resume = [this, files] {
        for (const std::u16string& f : files)
            document_.resumeAutosave(f);
    };
    if (!UnsavedChanges::resolve(session_, files, alerts_)) {
        resume();
        return;
    }
    // "Don't Save" keeps the unsaved text in the recovery folder, as the
    // question says, before the file moves under it.
    for (const std::u16string& f : files)
        session_.keepUnsavedText(f);
    // Noted before the documents are killed, so the callback still knows which one was in front.
    const std::optional<std::u16string> current = session_.path();
    const std::u16string from = utf8ToUtf16(path);
    try {
        workspace_.rename(
            path, name,
            [this, alive = std::weak_ptr<bool>(alive_), files, current, from](const std::string& to) {
                if (alive.expired()) return;
                const std::u16string target = utf8ToUtf16(to);
                for (const std::u16string& f : files)
                    session_.open(moved(f, from, target));
                if (!current) return;
                // The document that was current is opened after the loop over the others, so the
                // session ends on it: under its new path if it moved, under the old one if not.
                if (std::find(files.begin(), files.end(), *current) != files.end()) {
                    const std::u16string now = moved(*current, from, target);
                    session_.open(now);
                    selection_ = now;
                    setSelection(selection_);
                    if (actions_.select) actions_.select(selection_);
                } else {
                    session_.open(*current);
                }
            });
    } catch (const std::exception& failure) {
        // The kills come after the try block, so on a failure the documents are still open and
        // only need their autosave back.
        resume();
        fail(utf8ToUtf16(failure.what()));
        return;
    }
    // The files have moved: the documents under the old path close unsaved
    // and open again from the new one once the workspace has rescanned.
    for (const std::u16string& f : files)
        session_.kill(f);
}

// Documents are killed only once the workspace has moved the path, so a failed move costs no
// unsaved text.
void Sidebar::trash(const std::string& path) {
    const std::vector<std::u16string> files = openFiles(path);
    // A save landing after the move would bring the file back.
    for (const std::u16string& f : files)
        document_.holdAutosave(f);
    try {
        workspace_.trash(path);
    } catch (const std::exception& failure) {
        // The file is still there: its documents stay open with their changes.
        for (const std::u16string& f : files)
            document_.resumeAutosave(f);
        fail(utf8ToUtf16(failure.what()));
        return;
    }
    for (const std::u16string& f : files)
        session_.kill(f);
    // If the session still has a current document, the selection stays; otherwise it is cleared
    // and the listener is told with an empty value.
    if (!session_.path()) {
        selection_.reset();
        setSelection(selection_);
        if (actions_.select) actions_.select(std::nullopt);
    }
}

// Shared by create, rename and trash. It doesn't wait for the user, and the message is shown as
// plain text so that characters in it aren't read as markup.
void Sidebar::fail(const std::u16string& message) {
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("fileFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Couldn't change the file"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Couldn't change the file"));
    setPlainInformativeText(*box, QString::fromStdU16String(message));
    box->addButton(QMessageBox::Ok);
    box->open();
}

} // namespace quivane
