#pragma once

// The passphrase sheet of encrypted entries: it asks for the passphrase
// (twice when encrypting), encrypts, decrypts in place or opens an entry for
// reading and editing, and can remember the passphrase in the keyring.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "OrgApp/Crypt/CryptPassphrases.h"
#include "OrgApp/Shell/Panel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quivane {

class CryptSheet : public QDialog {
    Q_OBJECT
  public:
    struct Binding {
        std::function<std::optional<std::u16string>()> text; // the file's text now; none once it closed
        std::function<void(const std::u16string&)> apply;    // the new whole text of the file
        std::function<void(const std::optional<std::u16string>&)> done; // closes, with a message or none
    };

    CryptSheet(CryptRequest request, Binding binding, std::shared_ptr<SecretStore> store,
               QWidget* parent = nullptr);

    void submit();
    void run(const std::u16string& passphrase, bool remembered);
    void save();
    void decryptEdited();

    const std::optional<std::u16string>& problem() const { return problem_; }
    bool editing() const { return editing_.has_value(); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void finish(const std::optional<std::u16string>& message);
    void fail(const std::u16string& sentence);
    void remember(const std::u16string& passphrase, bool remembered);
    void updateButtons();
    std::optional<std::u16string> text();

    struct Editing {
        std::u16string original;
        std::u16string passphrase;
    };

    CryptRequest request_;
    Binding binding_;
    std::shared_ptr<SecretStore> store_;
    std::optional<std::u16string> problem_;
    std::optional<Editing> editing_;
    bool asked_ = false;

    QStackedWidget* pages_ = nullptr;
    QLineEdit* passphrase_ = nullptr;
    QLineEdit* repeated_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QLabel* editProblem_ = nullptr;
    QPushButton* go_ = nullptr;
    QPlainTextEdit* plaintext_ = nullptr;
};

} // namespace quivane
