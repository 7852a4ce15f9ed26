// The web-page tests run on an X server of their own: Xvfb picks a free
// display and reports it through a pipe once it accepts clients, so runs at
// the same time never race for one. The engine's own sandbox can't start as
// root and is off.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "OrgWeb/DiagramBlocks.h"
#include "OrgWeb/PDFExport.h"
#include "OrgWeb/WebResources.h"

extern char** environ;

namespace {

// Returns the server's pid and sets display to a name such as ":99". On failure it returns -1,
// leaves display as it was and has already killed and reaped a child that did start.
pid_t startServer(std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    // pipe leaves its descriptors open across exec, so the child has the write end under this same
    // number.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed next. If it stayed open, a server that died early would
    // never cause end of file on the read end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The number can arrive in pieces, and only the newline tells that it is whole: "9" might
    // still become "99".
    while (number.empty() || number.back() != '\n') {
        pollfd wait{fds[0], POLLIN, 0};
        // Each poll waits 100 ms at most, so the 60 second deadline is looked at even when the
        // server stays silent.
        if (std::chrono::steady_clock::now() > end || ::poll(&wait, 1, 100) < 0) break;
        char chunk[16];
        // A hang-up without data also leads to read, which then returns 0 and ends the loop.
        if (wait.revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            number.append(chunk, std::size_t(n));
        }
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    number.pop_back();
    display = ":" + number;
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string display;
    const pid_t server = startServer(display);
    if (server < 0) {
        std::fprintf(stderr, "The X server (Xvfb) did not start.\n");
        return 1;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    int status = 1;
    {
        // Qt needs this attribute before the application object exists. The block around it
        // destroys the application before the X server it is connected to is stopped.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QGuiApplication app(argc, argv);
        quivane::DiagramBlocks::vizURL = quivane::WebResources::file("Diagrams/viz-global.js");
        quivane::DiagramBlocks::mermaidURL = quivane::WebResources::file("Diagrams/mermaid.min.js");
        quivane::PDFExport::mathJaxURL = quivane::WebResources::file("MathJax/tex-svg-full.js");
        status = RUN_ALL_TESTS();
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return status;
}
