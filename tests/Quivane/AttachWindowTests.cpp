#include <gtest/gtest.h>

#include <filesystem>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "OrgCore/Support/Utf.h"
#include "Quivane/SessionAdapter.h"
#include "Quivane/Sheets/CryptSheet.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
namespace fs = std::filesystem;

struct AttachWindow : ::testing::Test {
    Program p;
    AttachWindow() {
        p.write("notes/inbox.org", "* Photos\nSome words.\n");
        p.open("notes/inbox.org");
    }
    std::u16string message() const { return p.app->commands().message().value_or(u""); }
    void answer(const std::string& text) {
        ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); })) << utf16ToUtf8(message());
        p.type(text);
        p.keys("RET");
    }
};

TEST_F(AttachWindow, ControlCANCreatesAnAttachmentAndTagsTheEntry) {
    p.keys("C-c C-a n");
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Create attachment named:");
    answer("notes.txt");
    ASSERT_TRUE(until([&] { return message() == u"New attachment notes.txt"; })) << utf16ToUtf8(message());
    // The new file opens; the entry it belongs to has its ID and tag.
    EXPECT_EQ(p.app->session().path().value_or(u"").substr(0, 1), u"/");
    const std::u16string inbox = static_cast<SessionAdapter&>(p.app->session())
                                     .session()
                                     .text(p.path("notes/inbox.org"))
                                     .value_or(u"");
    EXPECT_NE(inbox.find(u":ATTACH:"), std::u16string::npos) << utf16ToUtf8(inbox);
    EXPECT_NE(inbox.find(u":ID:"), std::u16string::npos);
    bool found = false;
    for (const auto& item : fs::recursive_directory_iterator(p.root / "notes" / "data"))
        found = found || item.path().filename() == "notes.txt";
    EXPECT_TRUE(found);
}

TEST_F(AttachWindow, APastedPictureBecomesAnAttachmentLinkedBelowTheHeading) {
    auto* png = new QMimeData;
    png->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-not-a-real-picture"));
    QGuiApplication::clipboard()->setMimeData(png);
    p.keys("C-y");
    ASSERT_TRUE(until([&] { return p.text().find(u"[[attachment:clipboard-") != std::u16string::npos; }))
        << utf16ToUtf8(p.text()) << " / " << utf16ToUtf8(message());
    EXPECT_TRUE(p.text().starts_with(u"* Photos"));
    EXPECT_TRUE(message().starts_with(u"File \"clipboard-")) << utf16ToUtf8(message());
    EXPECT_NE(p.text().find(u".png]]\nSome words."), std::u16string::npos) << utf16ToUtf8(p.text());
}

TEST_F(AttachWindow, TheEncryptCommandOpensThePassphraseSheetOnThatFile) {
    p.app->commands().run(u"app.crypt.encrypt-entry");
    CryptSheet* sheet = nullptr;
    ASSERT_TRUE(until([&] { return (sheet = p.window->findChild<CryptSheet*>()) && sheet->isVisible(); }))
        << utf16ToUtf8(message());
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("passphrase")), QStringLiteral("pw"));
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("repeated")), QStringLiteral("pw"));
    QTest::keyClick(sheet->findChild<QLineEdit*>(QStringLiteral("repeated")), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return message() == u"Entry encrypted"; })) << utf16ToUtf8(message());
    EXPECT_NE(p.text().find(u"-----BEGIN PGP MESSAGE-----"), std::u16string::npos);
    EXPECT_EQ(p.text().find(u"Some words."), std::u16string::npos);
}

} // namespace
} // namespace quivane
