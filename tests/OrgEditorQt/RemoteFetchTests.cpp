/*
 * Runs RemoteImages with the real RemoteFetch::fetch against a small HTTP server living in the
 * test's own thread. Client and server both advance only while events are processed, so the tests
 * start their requests and then call waitFor. Callbacks, the request count and version() together
 * show how often an address was really fetched.
 */
#include <filesystem>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "OrgEditorQt/RemoteFetch.h"
#include "tests/OrgEditorQt/EditorTesting.h"

using namespace quivane;
using namespace quivane::testing;
using Mode = RemoteImages::Mode;

namespace {

// An HTTP server on 127.0.0.1 answering by path: /cat.png a small body,
// /big.png more than the limit, anything else 404. It counts the requests.
struct Server {
    QTcpServer server;
    int requests = 0;
    Server() {
        // No port is given, so the system picks a free one, which url() reads back.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray request = socket->readAll();
                    if (!request.contains("\r\n\r\n")) return;
                    ++requests;
                    // "GET /cat.png HTTP/1.1" split at spaces has the path at index 1; a missing
                    // part gives an empty path and so a 404.
                    QByteArray path = request.split(' ').value(1);
                    QByteArray status = "200 OK", body;
                    if (path == "/cat.png")
                        body = "PNGDATA";
                    else if (path == "/big.png")
                        body = QByteArray(static_cast<qsizetype>(RemoteImages::maxBytes) + 10, 'x');
                    else
                        status = "404 Not Found", body = "missing";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the bytes still queued have been written, so the big body
                    // is sent whole.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server.serverPort()) + path;
    }
};

// Gives up after 20 seconds without failing the test, so callers check the outcome themselves
// afterwards.
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

struct RemoteFetchTest : ::testing::Test {
    // The process id keeps test runs going on at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("remote-fetch-" + std::to_string(::getpid()));
    void SetUp() override { application(); }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(RemoteFetchTest, OneFetchPerAddressFromALocalServer) {
    Server server;
    RemoteImages images(folder, RemoteFetch::fetch);
    std::vector<std::string> calls;
    const std::string url = server.url("/cat.png");
    // Skipping starts nothing: "skip" must not turn up in the calls compared below.
    EXPECT_FALSE(images.data(url, Mode::skip, [&] { calls.push_back("skip"); }));
    EXPECT_FALSE(
        images.data(url, Mode::download, [&] { calls.push_back("a" + std::to_string(images.version())); }));
    // Asked before any event has been processed, so the first fetch is still under way and this
    // call joins it. Both callbacks then see version 1: it rises once for the fetch, before either
    // runs.
    EXPECT_FALSE(
        images.data(url, Mode::download, [&] { calls.push_back("b" + std::to_string(images.version())); }));
    waitFor([&] { return calls.size() == 2; });
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
    EXPECT_EQ(server.requests, 1);
    // Now the data comes back directly, with no further request.
    EXPECT_EQ(images.data(url, Mode::download, [] {}), "PNGDATA");
    EXPECT_EQ(server.requests, 1);
}

TEST_F(RemoteFetchTest, BadStatusAndOversizedBodiesFailForGood) {
    Server server;
    RemoteImages images(folder, RemoteFetch::fetch);
    int done = 0;
    for (const char* path : {"/none.png", "/big.png"}) {
        const std::string url = server.url(path);
        images.data(url, Mode::cache, [&] { ++done; });
    }
    waitFor([&] { return done == 2; });
    EXPECT_EQ(done, 2);
    // A failed fetch raises the version as well, once for each address.
    EXPECT_EQ(images.version(), 2u);
    int requests = server.requests;
    for (const char* path : {"/none.png", "/big.png"}) {
        EXPECT_FALSE(images.data(server.url(path), Mode::cache, [&] { ++done; }));
        // Even in cache mode a failure leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(images.file(server.url(path))));
    }
    EXPECT_EQ(server.requests, requests);
    // An address Qt cannot read fails too, after the request has returned.
    bool called = false;
    // The space makes the host invalid. The callback must not run inside data() itself, only later
    // from the event loop, so a caller is not re-entered during its own call.
    EXPECT_FALSE(images.data("http://exa mple.com/%zz", Mode::download, [&] { called = true; }));
    EXPECT_FALSE(called);
    waitFor([&] { return called; });
    EXPECT_TRUE(called);
}

} // namespace
