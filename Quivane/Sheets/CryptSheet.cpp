/*
 * Asks for a passphrase in a dialog and uses it to encrypt or decrypt entries in one file's text.
 * The constructor stacks two pages: page 0 takes the passphrase, page 1 edits the plain text of an
 * opened entry. A typed passphrase arrives through submit() and one found in the keyring through
 * showEvent(); both lead to run(), which branches on the request's mode. Three modes work on the
 * text and close the sheet, while the open mode fills editing_ and turns to page 1, where save()
 * or decryptEdited() completes the work. The file is reached only through binding_, as a whole
 * text.
 */
#include "Quivane/Sheets/CryptSheet.h"

#include <chrono>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>

#include "OrgCore/Crypto/OrgCrypt.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::u16string title(const CryptRequest& request) {
    switch (request.mode) {
    case CryptRequest::Mode::encryptAll:
        return u"Encrypt Tagged Entries";
    case CryptRequest::Mode::encrypt:
        return u"Encrypt Entry";
    case CryptRequest::Mode::open:
    case CryptRequest::Mode::decryptInPlace:
        return u"Decrypt Entry";
    }
    // Reached only if mode holds a value outside the enumerators above.
    return u"Encrypt Entry";
}

// Decides whether the passphrase is asked for twice and what the main button says. Text encrypted
// under a mistyped passphrase could not be opened with the intended one, hence the second field.
bool encrypting(const CryptRequest& request) {
    return request.mode == CryptRequest::Mode::encrypt || request.mode == CryptRequest::Mode::encryptAll;
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label->setFont(font);
    return label;
}

// Stays hidden until fail() gives it a sentence. Word wrap lets a long error grow downwards
// instead of widening the sheet.
QLabel* problemLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// An edited text ends with a line feed unless it is empty.
std::u16string withNewline(std::u16string text) {
    if (!text.empty() && !text.ends_with(u'\n')) text += u'\n';
    return text;
}

} // namespace

CryptSheet::CryptSheet(CryptRequest request, Binding binding, std::shared_ptr<SecretStore> store,
                       QWidget* parent)
    : QDialog(parent), request_(std::move(request)), binding_(std::move(binding)), store_(std::move(store)) {
    setWindowTitle(QString::fromStdU16String(title(request_)));
    setMinimumWidth(460);
    pages_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);

    auto* asking = new QWidget(pages_);
    auto* column = new QVBoxLayout(asking);
    column->setSpacing(12);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(headline(QString::fromStdU16String(title(request_)), asking));
    passphrase_ = new QLineEdit(asking);
    passphrase_->setObjectName(QStringLiteral("passphrase"));
    passphrase_->setEchoMode(QLineEdit::Password);
    passphrase_->setPlaceholderText(QStringLiteral("Passphrase"));
    column->addWidget(passphrase_);
    // In the decrypting modes repeated_ stays null, and submit() takes that null to mean there is
    // no second entry to compare.
    if (encrypting(request_)) {
        repeated_ = new QLineEdit(asking);
        repeated_->setObjectName(QStringLiteral("repeated"));
        repeated_->setEchoMode(QLineEdit::Password);
        repeated_->setPlaceholderText(QStringLiteral("Repeat passphrase"));
        column->addWidget(repeated_);
        connect(repeated_, &QLineEdit::returnPressed, this, &CryptSheet::submit);
    }
    remember_ = new QCheckBox(QStringLiteral("Remember in the keyring"), asking);
    remember_->setToolTip(
        QStringLiteral("The keyring unlocks when you log in; anyone using your session can read it."));
    // Without a Secret Service nothing can be remembered.
    remember_->setEnabled(store_ && store_->available());
    column->addWidget(remember_);
    problemLabel_ = problemLine(asking);
    column->addWidget(problemLabel_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), asking);
    // Push buttons in a QDialog are auto-default, so a focused Cancel would answer to Return; with
    // this off, Return is left to the default button.
    cancel->setAutoDefault(false);
    go_ =
        new QPushButton(encrypting(request_) ? QStringLiteral("Encrypt") : QStringLiteral("Decrypt"), asking);
    go_->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(go_);
    column->addLayout(row);
    pages_->addWidget(asking);
    connect(passphrase_, &QLineEdit::returnPressed, this, &CryptSheet::submit);
    connect(passphrase_, &QLineEdit::textChanged, this, &CryptSheet::updateButtons);
    connect(go_, &QPushButton::clicked, this, &CryptSheet::submit);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });

    auto* editingPage = new QWidget(pages_);
    auto* edit = new QVBoxLayout(editingPage);
    edit->setSpacing(12);
    edit->setContentsMargins(20, 20, 20, 20);
    edit->addWidget(headline(QStringLiteral("Encrypted Entry"), editingPage));
    plaintext_ = new QPlainTextEdit(editingPage);
    plaintext_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    plaintext_->setMinimumHeight(220);
    edit->addWidget(plaintext_);
    editProblem_ = problemLine(editingPage);
    edit->addWidget(editProblem_);
    auto* buttons = new QHBoxLayout;
    auto* decryptInFile = new QPushButton(QStringLiteral("Decrypt in File"), editingPage);
    decryptInFile->setAutoDefault(false);
    auto* cancelEdit = new QPushButton(QStringLiteral("Cancel"), editingPage);
    cancelEdit->setAutoDefault(false);
    auto* saveButton = new QPushButton(QStringLiteral("Save"), editingPage);
    saveButton->setObjectName(QStringLiteral("save"));
    buttons->addWidget(decryptInFile);
    buttons->addStretch(1);
    buttons->addWidget(cancelEdit);
    buttons->addWidget(saveButton);
    edit->addLayout(buttons);
    pages_->addWidget(editingPage);
    // A stack is as large as its largest page: the hidden one must not count.
    editingPage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(decryptInFile, &QPushButton::clicked, this, &CryptSheet::decryptEdited);
    connect(cancelEdit, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(saveButton, &QPushButton::clicked, this, &CryptSheet::save);
    updateButtons();
}

// Looks for a stored passphrase the first time the sheet is shown. asked_ keeps a later show event
// from starting a second look-up; without a store the user has to type.
void CryptSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (asked_ || !store_) return;
    asked_ = true;
    // The keyring may wait for its own unlock prompt: asked off the main
    // thread, answered back on it, and dropped when the sheet is gone.
    QPointer<CryptSheet> self(this);
    // The worker holds its own share of the store and a copy of the path, so it reads no member of
    // the sheet, which may be destroyed while the keyring is still waiting.
    std::shared_ptr<SecretStore> store = store_;
    const std::u16string path = request_.path;
    QThread* worker = QThread::create([self, store, path] {
        std::optional<std::u16string> found =
            store->available() ? CryptPassphrases::stored(*store, path) : std::nullopt;
        if (!found) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, passphrase = *found] {
                // This runs on the application's thread, so the sheet cannot vanish between the
                // tests and the call. An answer that comes after closing, or once an entry is open
                // for editing, is ignored. Otherwise the request runs at once, even an encrypting
                // one, with no second entry to compare.
                if (self && self->isVisible() && !self->editing()) self->run(passphrase, true);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// An empty result means the sheet has already been finished with a message, so the callers return
// at once.
std::optional<std::u16string> CryptSheet::text() {
    std::optional<std::u16string> now = binding_.text ? binding_.text() : std::nullopt;
    if (!now) finish(u"No file is open");
    return now;
}

// Tells the binding first, then closes the dialog. Any message gives Accepted, even one saying
// that nothing changed; nullopt, as from Cancel or an unedited save, gives Rejected.
void CryptSheet::finish(const std::optional<std::u16string>& message) {
    if (binding_.done) binding_.done(message);
    done(message ? QDialog::Accepted : QDialog::Rejected);
}

// Leaves the sheet open so the user can try again. The label is picked by editing_, because the
// other page's label is out of sight.
void CryptSheet::fail(const std::u16string& sentence) {
    problem_ = sentence;
    QLabel* label = editing_ ? editProblem_ : problemLabel_;
    label->setText(QString::fromStdU16String(sentence));
    label->show();
}

// Stores only a typed passphrase: remembered is true for one that came from the keyring and need
// not be written back. run() calls this after the OrgCrypt call has returned, so a passphrase that
// made it throw is not kept.
void CryptSheet::remember(const std::u16string& passphrase, bool remembered) {
    if (remember_->isChecked() && !remembered && store_)
        CryptPassphrases::store(*store_, passphrase, request_.path);
}

// Looks at the first field alone; a second entry that differs is reported by submit().
void CryptSheet::updateButtons() {
    go_->setEnabled(!passphrase_->text().isEmpty());
}

void CryptSheet::submit() {
    const std::u16string passphrase = passphrase_->text().toStdU16String();
    // Return in a field leads here even while the button is disabled, so the empty case is tested
    // again.
    if (passphrase.empty()) return;
    if (repeated_ && passphrase != repeated_->text().toStdU16String()) return fail(u"The passphrases differ");
    run(passphrase, false);
}

void CryptSheet::run(const std::u16string& passphrase, bool remembered) {
    const std::optional<std::u16string> current = text();
    if (!current) return;
    const auto now = std::chrono::system_clock::now();
    try {
        switch (request_.mode) {
        case CryptRequest::Mode::encrypt: {
            const std::optional<std::u16string> changed =
                OrgCrypt::encrypt(*current, request_.offset, passphrase, now);
            // No result means the entry was encrypted already: the file is left as it is, but the
            // passphrase may still be remembered.
            if (changed) binding_.apply(*changed);
            remember(passphrase, remembered);
            return finish(changed ? u"Entry encrypted" : u"The entry is encrypted already");
        }
        case CryptRequest::Mode::open: {
            const OrgCrypt::Decrypted opened = OrgCrypt::decrypt(*current, request_.offset, passphrase);
            remember(passphrase, remembered);
            // From here on editing() is true, which sends errors to the second page and shuts out
            // a late keyring answer. The passphrase is kept so that the entry can be encrypted
            // again without asking; the file itself has not changed.
            editing_ = Editing{opened.plaintext, passphrase};
            plaintext_->setPlainText(QString::fromStdU16String(opened.plaintext));
            problem_.reset();
            // The size policies trade places before adjustSize(), so that the stack is measured by
            // the editor page and no longer by the passphrase page.
            pages_->widget(0)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            pages_->widget(1)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            pages_->setCurrentIndex(1);
            adjustSize();
            setWindowTitle(QStringLiteral("Encrypted Entry"));
            return;
        }
        case CryptRequest::Mode::decryptInPlace: {
            const std::u16string changed = OrgCrypt::decryptInPlace(*current, request_.offset, passphrase);
            binding_.apply(changed);
            remember(passphrase, remembered);
            return finish(u"Entry decrypted");
        }
        case CryptRequest::Mode::encryptAll: {
            const OrgCrypt::EncryptAllResult all =
                OrgCrypt::encryptAll(*current, passphrase, request_.tag, now);
            // With a count of 0 the file is not written and the message reads "Encrypted 0
            // entries"; a count of 1 gives "Encrypted 1 entry".
            if (all.count > 0) binding_.apply(all.text);
            remember(passphrase, remembered);
            return finish(u"Encrypted " + utf8ToUtf16(std::to_string(all.count)) +
                          (all.count == 1 ? u" entry" : u" entries"));
        }
        }
    } catch (const std::exception& error) {
        fail(utf8ToUtf16(error.what()));
    }
}

void CryptSheet::save() {
    if (!editing_) return;
    const std::u16string edited = plaintext_->toPlainText().toStdU16String();
    // Unedited text closes the sheet without writing, so the entry's encrypted form stays as it
    // was. The comparison comes before withNewline(): if "a\n" was cut to "a", that counts as an
    // edit and is encrypted as "a\n".
    if (edited == editing_->original) return finish(std::nullopt);
    // The text is fetched again because apply() replaces the whole file, and the copy run() worked
    // on may be out of date by now.
    const std::optional<std::u16string> current = text();
    if (!current) return;
    try {
        binding_.apply(OrgCrypt::replacing(*current, request_.offset, withNewline(edited),
                                           editing_->passphrase, std::chrono::system_clock::now()));
        finish(u"Entry encrypted again");
    } catch (const std::exception& error) {
        fail(utf8ToUtf16(error.what()));
    }
}

void CryptSheet::decryptEdited() {
    if (!editing_) return;
    const std::optional<std::u16string> current = text();
    if (!current) return;
    try {
        // Puts the edited text into the entry by encrypting it, then decrypts that result in
        // place. Both steps work in memory, so the binding receives one new text, already
        // decrypted, and an exception in either step leaves the file untouched.
        const std::u16string encrypted = OrgCrypt::replacing(
            *current, request_.offset, withNewline(plaintext_->toPlainText().toStdU16String()),
            editing_->passphrase, std::chrono::system_clock::now());
        binding_.apply(OrgCrypt::decryptInPlace(encrypted, request_.offset, editing_->passphrase));
        finish(u"Entry decrypted");
    } catch (const std::exception& error) {
        fail(utf8ToUtf16(error.what()));
    }
}

} // namespace quivane
