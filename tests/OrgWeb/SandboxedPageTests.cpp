/*
 * Runs small HTML jobs through SandboxedPage and checks what a page can reach, how a run ends and
 * which value comes back. Most tests fill a PageJob with markup or a file, a result expression and
 * sometimes a start script that leaves its answer in window.__q, then call runAndWait and inspect
 * the PageOutcome. The rule for requests is also tested directly, as a function of a URL and the
 * page's own URL. The network test pairs the page's own report with a real loopback socket, so a
 * request that got out would show on either side.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgWeb/SandboxedPage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

TEST(SandboxedPage, RequestsLetThrough) {
    const QUrl page = QUrl::fromLocalFile(QStringLiteral("/tmp/w/page.html"));
    struct Case {
        const char* url;
        bool allowed;
    };
    // Near misses stand beside the allowed addresses. The quivane.invalid host passes with the
    // path / but not with /favicon.ico, so matching the host alone would fail, and page.html
    // passes while other.html in the same folder does not.
    const Case cases[] = {
        {"data:image/png;base64,AAAA", true},
        {"blob:https://quivane.invalid/1234", true},
        {"about:blank", true},
        {"https://quivane.invalid/", true},
        {"file:///tmp/w/page.html", true},
        {"https://quivane.invalid/favicon.ico", false},
        {"http://127.0.0.1/", false},
        {"https://example.com/x.png", false},
        {"file:///etc/hostname", false},
        {"file:///tmp/w/other.html", false},
        {"ws://127.0.0.1:9/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SandboxedPage::allows(QUrl(QString::fromUtf8(c.url)), page), c.allowed) << c.url;
        // With an empty page URL even page.html is refused, so a file passes because it is the
        // page itself and not because of its scheme.
        if (QString::fromUtf8(c.url).startsWith(QStringLiteral("file:"))) {
            EXPECT_FALSE(SandboxedPage::allows(QUrl(QString::fromUtf8(c.url)), QUrl())) << c.url;
        }
    }
}

// A listening socket on the loopback: a request that got out would connect.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        // The zeroed address asks for port 0, for which the kernel picks a free port. Reading the
        // name back is how the test learns it, in network byte order.
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The kernel completes a handshake into the backlog without accept, and poll then reports the
    // listening socket as readable. The timeout is zero, so this only sees connections made before
    // the call.
    bool connected() const {
        pollfd wait{fd, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }
};

TEST(SandboxedPage, NetworkRequestsAreBlocked) {
    Listener server;
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(server.port);
    PageJob job;
    job.html = QStringLiteral("<!DOCTYPE html><html><body><img src=\"%1a.png\"></body></html>").arg(address);
    // Both arms of then set window.__q, so the job gets a result whether the fetch succeeds or
    // fails. The image in the markup tries the same server by a second route.
    job.start =
        QStringLiteral(
            "fetch('%1b').then(() => { window.__q = 'fetched'; }, () => { window.__q = 'blocked'; });")
            .arg(address);
    job.result = QStringLiteral("window.__q");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    ASSERT_FALSE(outcome.failure) << outcome.failure->toStdString();
    EXPECT_EQ(outcome.value.toString(), QStringLiteral("blocked"));
    EXPECT_FALSE(server.connected());
}

TEST(SandboxedPage, LocalFilesStayUnread) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quivane-page-test-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    {
        // Each stream is a temporary that closes at its semicolon, so both files are complete on
        // disk before the page loads.
        std::ofstream(folder / "secret.txt") << "the secret";
        std::ofstream(folder / "page.html") << "<!DOCTYPE html><html><body>page</body></html>";
    }
    PageJob job;
    job.file = QString::fromStdString((folder / "page.html").string());
    // A synchronous read that throws gives an empty string, so near and far add nothing when
    // refused. The expected text is then exactly "nothing:", and a single leaked character would
    // break the comparison.
    job.start =
        QStringLiteral(
            "(function () {"
            "  const read = (url) => { try { const x = new XMLHttpRequest(); x.open('GET', url, false);"
            "    x.send(); return x.responseText; } catch (e) { return ''; } };"
            "  const near = read('%1'), far = read('file:///etc/hostname');"
            "  fetch('file:///etc/hostname').then(r => r.text()).then("
            "    t => { window.__q = 'fetched:' + t + near + far; },"
            "    () => { window.__q = 'nothing:' + near + far; });"
            "})();")
            .arg(QUrl::fromLocalFile(QString::fromStdString((folder / "secret.txt").string())).toString());
    job.result = QStringLiteral("window.__q");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    // The folder goes before the assertion, since a failing ASSERT returns from the test at once.
    fs::remove_all(folder);
    ASSERT_FALSE(outcome.failure) << outcome.failure->toStdString();
    EXPECT_EQ(outcome.value.toString(), QStringLiteral("nothing:"));
}

TEST(SandboxedPage, StopsAtItsLimit) {
    PageJob job;
    job.html = QStringLiteral("<!DOCTYPE html><html><body></body></html>");
    // Nothing sets this variable, so no result turns up and the run has to end at the 400 ms limit
    // with the job's own message.
    job.result = QStringLiteral("window.__never");
    job.limit = std::chrono::milliseconds(400);
    job.timeoutMessage = QStringLiteral("stopped");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(*outcome.failure, QStringLiteral("stopped"));
}

TEST(SandboxedPage, LibrariesRunInThePage) {
    PageJob job;
    job.html = QStringLiteral("<!DOCTYPE html><html><body></body></html>");
    job.libraries = {QStringLiteral("window.answer = 6 * 7;")};
    job.result = QStringLiteral("window.answer");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.value.toInt(), 42);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// The print style asks for light colours; the pages must not be in a dark
// scheme of their own either.
TEST(SandboxedPage, PagesPreferTheLightScheme) {
    PageJob job;
    job.html = QStringLiteral("<!DOCTYPE html><html><body></body></html>");
    job.result = QStringLiteral("matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.value.toString(), QStringLiteral("light"));
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(SandboxedPage, APageThatDoesNotLoadFails) {
    PageJob job;
    job.file = QStringLiteral("/nonexistent/quivane/page.html");
    job.result = QStringLiteral("window.__q");
    job.timeoutMessage = QStringLiteral("stopped");
    const PageOutcome outcome = SandboxedPage::runAndWait(job);
    ASSERT_TRUE(outcome.failure);
    // Any text but the timeout message shows that the failed load itself ended the run, not the
    // limit.
    EXPECT_NE(*outcome.failure, QStringLiteral("stopped"));
}

} // namespace
} // namespace quivane
