/*
 * Exercises attachments and entry encryption from the user's side: keys, clipboard and sheet
 * fields go in, and the text, the message and the files on disk are checked. The fixture tests
 * share a Program with a one-heading inbox.org open. The download test needs no window: it wires
 * AttachActions to lambdas and fetches from a small local server. Results may arrive later than
 * the call, so a test waits with until before it reads them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Sheets/CryptSheet.h"
#include "Quivane/Window/AttachCommands.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
namespace fs = std::filesystem;

// The heading and its single body line are landmarks: tests look for "Some words." to see where a
// link went in or whether the body is still readable.
struct AttachWindow : ::testing::Test {
    Program p;
    AttachWindow() {
        p.write("notes/inbox.org", "* Photos\nSome words.\n");
        p.open("notes/inbox.org");
    }
    std::u16string message() const { return p.app->commands().message().value_or(u""); }
    // Waits for the prompt first, since keys sent earlier would go to the editor. A failed ASSERT
    // leaves only this helper; the test itself goes on.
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
    // The new attachment is now the session's current file, so the inbox is looked up by its path
    // and not read through p.text().
    const std::u16string inbox = static_cast<SessionAdapter&>(p.app->session())
                                     .session()
                                     .text(p.path("notes/inbox.org"))
                                     .value_or(u"");
    EXPECT_NE(inbox.find(u":ATTACH:"), std::u16string::npos) << utf16ToUtf8(inbox);
    EXPECT_NE(inbox.find(u":ID:"), std::u16string::npos);
    // The test does not know the folders between data and the file, so it searches the whole tree
    // for the name.
    bool found = false;
    for (const auto& item : fs::recursive_directory_iterator(p.root / "notes" / "data"))
        found = found || item.path().filename() == "notes.txt";
    EXPECT_TRUE(found);
}

TEST_F(AttachWindow, APastedPictureBecomesAnAttachmentLinkedBelowTheHeading) {
    auto* png = new QMimeData;
    // These bytes cannot be decoded as a picture, so the paste has to work from the "image/png"
    // type and store the data as it is.
    png->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-not-a-real-picture"));
    // The clipboard takes ownership of the object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(png);
    p.keys("C-y");
    ASSERT_TRUE(until([&] { return p.text().find(u"[[attachment:clipboard-") != std::u16string::npos; }))
        << utf16ToUtf8(p.text()) << " / " << utf16ToUtf8(message());
    EXPECT_TRUE(p.text().starts_with(u"* Photos"));
    EXPECT_TRUE(message().starts_with(u"File \"clipboard-")) << utf16ToUtf8(message());
    // The link's end, a line break and the old body in one string prove that the link stands on
    // its own line directly above the body.
    EXPECT_NE(p.text().find(u".png]]\nSome words."), std::u16string::npos) << utf16ToUtf8(p.text());
}

TEST_F(AttachWindow, TheEncryptCommandOpensThePassphraseSheetOnThatFile) {
    p.app->commands().run(u"app.crypt.encrypt-entry");
    CryptSheet* sheet = nullptr;
    // findChild gives null until the sheet exists, so the assignment is tested before isVisible is
    // called. The loop also leaves sheet set for the lines below.
    ASSERT_TRUE(until([&] { return (sheet = p.window->findChild<CryptSheet*>()) && sheet->isVisible(); }))
        << utf16ToUtf8(message());
    // The fields are found by object name. Both must hold the same passphrase, and Return in the
    // second one submits the sheet.
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("passphrase")), QStringLiteral("pw"));
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("repeated")), QStringLiteral("pw"));
    QTest::keyClick(sheet->findChild<QLineEdit*>(QStringLiteral("repeated")), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return message() == u"Entry encrypted"; })) << utf16ToUtf8(message());
    EXPECT_NE(p.text().find(u"-----BEGIN PGP MESSAGE-----"), std::u16string::npos);
    // The armor header alone would not prove much; the plain body must also be gone from the
    // buffer.
    EXPECT_EQ(p.text().find(u"Some words."), std::u16string::npos);
}

// A web server on the loopback address: "/f.txt" is there, anything else is not.
struct LoopbackServer {
    QTcpServer server;
    LoopbackServer() {
        // Port 0 lets the system pick a free port. url() asks for it afterwards, so listening has
        // to come first.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray request = socket->readAll();
                // The space after the path ends the match: "GET /f.txt HTTP/1.1" is found, while
                // "GET /f.txt2 HTTP/1.1" gets a 404.
                const bool found = request.startsWith("GET /f.txt ");
                const QByteArray body = found ? QByteArray("hello") : QByteArray("none");
                // The length is taken from the body, 5 for "hello" and 4 for "none", so the client
                // knows where it ends.
                socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                              QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the bytes still waiting have been written, so the reply is not
                // cut off.
                socket->disconnectFromHost();
            });
        });
    }
    std::u16string url(const char* path) const {
        return u"http://127.0.0.1:" + utf8ToUtf16(std::to_string(server.serverPort())) + utf8ToUtf16(path);
    }
};

TEST(AttachDownload, FetchesFromTheNetworkAndReportsTheStatus) {
    testing::app();
    const fs::path root = fs::temp_directory_path() / ("quivane-download-" + newUUID());
    fs::create_directories(root);
    LoopbackServer server;
    // DIR is relative to the document's folder: with doc.org in root, attachments land in
    // root/files, where the checks below look.
    std::optional<Attachments::Entry> entry = Attachments::Entry{u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n",
                                                                 2, utf8ToUtf16((root / "doc.org").string())};
    std::vector<std::u16string> shown;
    std::vector<AttachActions::Answer> answers;
    AttachActions::Operations ops;
    ops.entry = [&] { return entry; };
    // Writes the edited text back, so the second download starts from the entry as the first
    // action left it.
    ops.apply = [&](const std::u16string& text, std::optional<std::int64_t>) { entry->text = text; };
    ops.show = [&](const std::u16string& message) { shown.push_back(message); };
    // Keeps the callback instead of showing a prompt; calling answers.back() with a URL plays the
    // user's reply.
    ops.ask = [&](Prompt, AttachActions::Answer answer) { answers.push_back(std::move(answer)); };
    AttachActions actions(ops, {}, AttachCommands::networkFetch());
    actions.run(u"app.attach.url");
    answers.back()(server.url("/missing.txt"));
    ASSERT_TRUE(until([&] { return !shown.empty() && shown.back().starts_with(u"Can't download"); }));
    EXPECT_EQ(shown.back(), u"Can't download " + server.url("/missing.txt") + u": HTTP 404");
    // A 404 also has a body, "none", and that must not be stored as an attachment.
    EXPECT_TRUE(Attachments::files(utf8ToUtf16((root / "files").string())).empty());
    actions.run(u"app.attach.url");
    answers.back()(server.url("/f.txt"));
    // shown still ends with the failure message at this point, so the wait is for the exact
    // success text and not just for a message.
    ASSERT_TRUE(until([&] { return shown.back() == u"File \"f.txt\" is now an attachment"; }))
        << utf16ToUtf8(shown.back());
    std::ifstream in(root / "files" / "f.txt");
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(Attachments::files(utf8ToUtf16((root / "files").string())),
              std::vector<std::u16string>{u"f.txt"});
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
