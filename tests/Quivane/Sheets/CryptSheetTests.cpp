/*
 * Drives CryptSheet with key strokes, mouse clicks and direct calls to run, then checks the text
 * it writes back, the outcome it reports and the passphrases it stores. A Harness stands in for
 * the document: the sheet reads text through one callback, hands over changed text through a
 * second and reports through a third. sheetFor shows a sheet over that harness, with an in-memory
 * keyring or none. The last test uses the keyring from secretService and runs only when an
 * environment variable asks for it. Tests that build widgets call testing::app() first, since Qt
 * needs its application object before any widget.
 */
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "OrgCore/Crypto/OrgCrypt.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sheets/CryptSheet.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

// A keyring in memory that counts what it holds per (service, account).
struct FakeKeyring : SecretStore {
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> items;
    bool available() override { return true; }
    void store(const std::string& s, const std::string& a, const std::string&,
               const std::string& secret) override {
        // Storing replaces: with the key cleared first, "a" followed by "b" leaves a list holding
        // only "b".
        clear(s, a);
        items[{s, a}].push_back(secret);
    }
    void clear(const std::string& s, const std::string& a) override { items.erase({s, a}); }
    bool has(const std::string& s, const std::string& a) override { return items.contains({s, a}); }
    std::optional<std::string> lookup(const std::string& s, const std::string& a) override {
        if (!has(s, a)) return std::nullopt;
        // The has() check comes first because operator[] would insert an empty list for an unknown
        // key, and back() on that is undefined.
        return items[{s, a}].back();
    }
};

// Finds a button by its exact title, skipping hidden ones, so a title that is present but not
// offered in the current mode gives null. isVisibleTo asks about visibility relative to the sheet,
// whether or not the sheet itself is on screen.
QPushButton* button(QWidget* sheet, const QString& title) {
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisibleTo(sheet)) return b;
    return nullptr;
}

// Recognizes the failure message by its red text colour, not by an object name. If the sheet's
// error colour changes, this returns null and the tests that rely on it fail.
QLabel* problemLabel(QWidget* sheet) {
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->isVisibleTo(sheet) && label->palette().color(QPalette::WindowText) == Qt::red)
            return label;
    return nullptr;
}

struct Harness {
    std::u16string text;
    std::vector<std::u16string> applied;
    // The outer optional tells whether the sheet has reported at all, the inner one whether it
    // gave a message. Empty outside means still waiting; a value that is itself empty means
    // finished with nothing to say.
    std::optional<std::optional<std::u16string>> done;
    bool closed = false; // the file went away

    // The callbacks capture this, so a harness must stay where it is and outlive its sheet. The
    // tests declare the harness before the sheet's unique_ptr, which makes the sheet go first.
    CryptSheet::Binding binding() {
        CryptSheet::Binding b;
        b.text = [this]() -> std::optional<std::u16string> {
            if (closed) return std::nullopt;
            return text;
        };
        b.apply = [this](const std::u16string& t) {
            // Updating text as well as logging the change lets a later read see what was applied,
            // while an empty applied list proves that nothing was written.
            text = t;
            applied.push_back(t);
        };
        b.done = [this](const std::optional<std::u16string>& message) { done = message; };
        return b;
    }
};

CryptSheet* sheetFor(Harness& h, CryptRequest::Mode mode, std::shared_ptr<SecretStore> store,
                     std::u16string tag = u"crypt") {
    CryptRequest request{QUuid::createUuid(), mode, std::move(tag), u"/w/doc.org", 2};
    auto* sheet = new CryptSheet(request, h.binding(), std::move(store));
    // The caller owns the sheet through a unique_ptr. If closing also deleted it, the pointer
    // would free it a second time.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->show();
    QApplication::processEvents();
    return sheet;
}

void typeInto(QWidget* sheet, const char* name, const QString& text) {
    auto* field = sheet->findChild<QLineEdit*>(QString::fromLatin1(name));
    // ASSERT_NE leaves only this helper: a missing field marks the test as failed, but the caller
    // carries on with its next line.
    ASSERT_NE(field, nullptr) << name;
    QTest::keyClicks(field, text);
}

void returnIn(QWidget* sheet, const char* name) {
    QTest::keyClick(sheet->findChild<QLineEdit*>(QString::fromLatin1(name)), Qt::Key_Return);
}

// Only the body is secret: decrypting an encrypted copy gives "body text\n", without the heading.
const std::u16string plain = u"* Secret\nbody text\n";

TEST(CryptSheet, EncryptingAsksTwiceAndRemembersOnRequest) {
    testing::app();
    Harness h{plain};
    auto store = std::make_shared<FakeKeyring>();
    std::unique_ptr<CryptSheet> sheet(sheetFor(h, CryptRequest::Mode::encrypt, store));
    EXPECT_FALSE(button(sheet.get(), QStringLiteral("Encrypt"))->isEnabled());
    returnIn(sheet.get(), "passphrase"); // empty: nothing happens
    EXPECT_FALSE(h.done);
    typeInto(sheet.get(), "passphrase", QStringLiteral("one"));
    typeInto(sheet.get(), "repeated", QStringLiteral("two"));
    returnIn(sheet.get(), "repeated");
    ASSERT_NE(problemLabel(sheet.get()), nullptr);
    EXPECT_EQ(problemLabel(sheet.get())->text(), QStringLiteral("The passphrases differ"));
    EXPECT_TRUE(h.applied.empty());
    // typeInto adds key strokes to what the field holds, so with "two" still there the next word
    // would make "twoone".
    sheet->findChild<QLineEdit*>(QStringLiteral("repeated"))->clear();
    typeInto(sheet.get(), "repeated", QStringLiteral("one"));
    // A check box reacts only on its indicator and label, and the default click position is the
    // widget's centre, which can fall beside both when the box is stretched. Six pixels from the
    // left, at half height, hits the indicator.
    QTest::mouseClick(sheet->findChild<QCheckBox*>(), Qt::LeftButton, {},
                      QPoint(6, sheet->findChild<QCheckBox*>()->height() / 2));
    QTest::mouseClick(button(sheet.get(), QStringLiteral("Encrypt")), Qt::LeftButton);
    EXPECT_EQ(h.done, std::optional<std::u16string>(u"Entry encrypted"));
    EXPECT_NE(h.text.find(u"-----BEGIN PGP MESSAGE-----"), std::u16string::npos);
    EXPECT_EQ(store->items.size(), 1u);

    // Again: nothing changes, and the passphrase is still stored (once).
    Harness again{h.text};
    std::unique_ptr<CryptSheet> second(
        sheetFor(again, CryptRequest::Mode::encrypt, std::make_shared<FakeKeyring>()));
    // run is called directly, past the fields and the button. An entry that is already encrypted
    // still ends with a report, but its text is not applied again.
    second->run(u"one", false);
    EXPECT_EQ(again.done, std::optional<std::u16string>(u"The entry is encrypted already"));
    EXPECT_TRUE(again.applied.empty());
}

TEST(CryptSheet, AWrongPassphraseShowsTheFailureAndStoresNothing) {
    testing::app();
    const std::u16string encrypted = *OrgCrypt::encrypt(plain, 2, u"right", std::chrono::system_clock::now());
    Harness h{encrypted};
    auto store = std::make_shared<FakeKeyring>();
    std::unique_ptr<CryptSheet> sheet(sheetFor(h, CryptRequest::Mode::open, store));
    // Opening asks for the passphrase once; the second field belongs to encrypting.
    EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("repeated")), nullptr);
    typeInto(sheet.get(), "passphrase", QStringLiteral("wrong"));
    QTest::mouseClick(sheet->findChild<QCheckBox*>(), Qt::LeftButton, {},
                      QPoint(6, sheet->findChild<QCheckBox*>()->height() / 2));
    returnIn(sheet.get(), "passphrase");
    ASSERT_NE(problemLabel(sheet.get()), nullptr);
    EXPECT_EQ(problemLabel(sheet.get())->text(), QStringLiteral("Wrong passphrase"));
    // The box to remember the passphrase was ticked, yet nothing is stored, because the passphrase
    // failed.
    EXPECT_TRUE(store->items.empty());
    EXPECT_FALSE(sheet->editing());

    // The right one opens it for editing; a changed text is encrypted again
    // with a line feed at its end.
    sheet->findChild<QLineEdit*>(QStringLiteral("passphrase"))->clear();
    typeInto(sheet.get(), "passphrase", QStringLiteral("right"));
    returnIn(sheet.get(), "passphrase");
    ASSERT_TRUE(sheet->editing());
    auto* editor = sheet->findChild<QPlainTextEdit*>();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("body text\n"));
    editor->setPlainText(QStringLiteral("new words"));
    QTest::mouseClick(button(sheet.get(), QStringLiteral("Save")), Qt::LeftButton);
    EXPECT_EQ(h.done, std::optional<std::u16string>(u"Entry encrypted again"));
    EXPECT_EQ(OrgCrypt::decrypt(h.text, 2, u"right").plaintext, u"new words\n");
}

TEST(CryptSheet, EncryptingTaggedEntriesCountsThem) {
    testing::app();
    // The text is applied only when something was encrypted: the untagged "* A" reports 0 entries
    // and applies nothing, the one tagged :crypt: reports 1 and applies once.
    for (const auto& [text, message] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"* A\nbody\n", u"Encrypted 0 entries"}, {u"* A :crypt:\nbody\n", u"Encrypted 1 entry"}}) {
        Harness h{text};
        std::unique_ptr<CryptSheet> sheet(sheetFor(h, CryptRequest::Mode::encryptAll, nullptr));
        sheet->run(u"p", false);
        EXPECT_EQ(h.done, std::optional<std::u16string>(message));
        EXPECT_EQ(h.applied.size(), message.ends_with(u"1 entry") ? 1u : 0u);
    }
}

TEST(CryptSheet, ARememberedPassphraseRunsAtOnceAndAClosedFileIsNotTouched) {
    testing::app();
    auto store = std::make_shared<FakeKeyring>();
    // The path has to be the one sheetFor puts into its request, or the sheet would find no
    // passphrase and wait for input. The accented letter shows that text beyond ASCII survives the
    // keyring and still decrypts.
    CryptPassphrases::store(*store, u"p\u00e9", u"/w/doc.org");
    Harness h{plain};
    std::unique_ptr<CryptSheet> sheet(sheetFor(h, CryptRequest::Mode::encrypt, store));
    // No key is pressed and run is not called: the sheet starts by itself. The loop polls for at
    // most 50 times 20 ms, one second, and stops as soon as a report arrives.
    for (int i = 0; i < 50 && !h.done; ++i) {
        QTest::qWait(20);
    }
    EXPECT_EQ(h.done, std::optional<std::u16string>(u"Entry encrypted"));
    EXPECT_EQ(OrgCrypt::decrypt(h.text, 2, u"p\u00e9").plaintext, u"body text\n");
    EXPECT_EQ(store->items.begin()->second.size(), 1u);

    Harness gone{plain};
    // From here the text callback returns nullopt, so run reports that no file is open and never
    // reaches apply.
    gone.closed = true;
    std::unique_ptr<CryptSheet> late(sheetFor(gone, CryptRequest::Mode::encrypt, nullptr));
    late->run(u"x", false);
    EXPECT_EQ(gone.done, std::optional<std::u16string>(u"No file is open"));
    EXPECT_TRUE(gone.applied.empty());
}

// The real keyring, when the test runs inside a session that has one.
TEST(Keyring, StoresOneItemPerFileAndForgetsIt) {
    if (!std::getenv("QUIVANE_KEYRING_TEST")) GTEST_SKIP() << "runs under its own keyring session";
    std::shared_ptr<SecretStore> keyring = secretService();
    ASSERT_TRUE(keyring->available());
    const std::u16string path = u"/tmp/quivane-keyring-test.org";
    // Clears what an interrupted earlier run may have left in a keyring that outlives the process,
    // so the checks below start from nothing.
    CryptPassphrases::forget(*keyring, path);
    EXPECT_FALSE(CryptPassphrases::hasStored(*keyring, path));
    EXPECT_EQ(CryptPassphrases::stored(*keyring, path), std::nullopt);
    CryptPassphrases::store(*keyring, u"first", path);
    // A second store for the same path must replace the first, so the lookup gives this value and
    // one forget is enough to leave nothing.
    CryptPassphrases::store(*keyring, u"s\u00e9cond", path);
    EXPECT_TRUE(CryptPassphrases::hasStored(*keyring, path));
    EXPECT_EQ(CryptPassphrases::stored(*keyring, path), std::optional<std::u16string>(u"s\u00e9cond"));
    CryptPassphrases::forget(*keyring, path);
    EXPECT_FALSE(CryptPassphrases::hasStored(*keyring, path));
    CryptPassphrases::forget(*keyring, path); // nothing there: nothing happens
}

} // namespace
} // namespace quivane
