#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Quivane/Shared/DevelopmentHooks.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/SingleInstance.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

TEST(PaneGeometry, FirstSideKeepsEightyPixelsOnEachSide) {
    struct Case {
        double fraction;
        int total;
        int first;
    };
    for (const Case& c : std::vector<Case>{
             {0.5, 1000, 500}, // then a 1-pixel line and 499 for the second side
             {0.1, 500, 80},
             {0.9, 500, 420},
             {0.5, 150, 80}, // narrower than 160: the first side keeps 80
             {0.05, 1000, 80},
         }) {
        EXPECT_EQ(PaneGeometry::firstSize(c.fraction, c.total), c.first) << c.fraction << " of " << c.total;
    }
    // A drag measures from the drawn size: 80 drawn at 0.1 of 500, dragged 10 further, stores 90 / 500.
    EXPECT_DOUBLE_EQ(PaneGeometry::fractionFor(80 + 10, 500), 0.18);
    EXPECT_DOUBLE_EQ(PaneGeometry::fractionFor(40, 0), 40.0);
}

TEST(DevelopmentHooks, ListsAndDelays) {
    EXPECT_EQ(DevelopmentHooks::split("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(DevelopmentHooks::split(" a ,b,"), (std::vector<std::string>{" a ", "b"}));
    EXPECT_TRUE(DevelopmentHooks::split("").empty());
    struct Case {
        const char* value;
        std::int64_t milliseconds;
    };
    for (const Case& c : std::vector<Case>{{"0.5", 500}, {"soon", 3000}, {"", 3000}, {"nan", 3000}, {"-2", 0}}) {
        setenv("QUIVANE_SNAPSHOT_DELAY", c.value, 1);
        EXPECT_EQ(DevelopmentHooks::snapshotDelay(), c.milliseconds) << c.value;
    }
    unsetenv("QUIVANE_SNAPSHOT_DELAY");
    EXPECT_EQ(DevelopmentHooks::snapshotDelay(), 3000);
    unsetenv("QUIVANE_ANSWERS");
    EXPECT_TRUE(DevelopmentHooks::answers().empty());
}

TEST(SingleInstance, TakesOnlyOpenAndCaptureRequests) {
    struct Case {
        std::string argument;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{
             {"/home/a/notes.org", true},
             {"file:///home/a/notes.org", true},
             {"quivane://entry?path=/a.org&offset=3", true},
             {"quivane://capture?template=t", true},
             {"quivane://agenda", true},
             {"org-protocol://capture?template=t&url=https://example.org", true},
             {"org-protocol:/capture?template=t", true},
             {"org-protocol://store-link?url=https://example.org", false},
             {"quivane://settings", false},
             {"https://example.org", false},
             {"relative/notes.org", false},
             {"org-protocol://capturex?template=t", false},
             // U+0000 would cut the path short: a second buffer for another name of a file.
             {std::string("/home/a/notes.org\0.txt", 22), false},
             {"file:///home/a/notes.org%00.txt", false},
             {"quivane://entry?path=/a.org%00&offset=3", false},
         }) {
        EXPECT_EQ(SingleInstance::accepted(c.argument), c.accepted) << c.argument;
        EXPECT_EQ(SingleInstance::refusal(c.argument).has_value(), !c.accepted) << c.argument;
    }
    // A refusal says why, a NUL character apart from a request of another kind.
    for (const std::string& nul :
         {std::string("/home/a/notes.org\0.txt", 22), std::string("file:///a.org%00.txt")})
        EXPECT_EQ(
            SingleInstance::refusal(nul),
            u"Another program asked to open a path holding a NUL character, which would name another file "
            u"than the one it spells; nothing was opened.");
    EXPECT_EQ(
        SingleInstance::refusal("quivane://settings"),
        u"Another program asked for something quivane takes only from itself; only files, and links that "
        u"open or capture, are taken from other programs.");
}

// Idle connections against a low descriptor limit: the listener keeps its
// socket through the failed accepts, closes the idle ones after the request
// timeout, never serves more than its cap at once, and still takes a real
// request afterwards.
TEST(SingleInstance, OutlivesIdleConnectionsAtTheDescriptorLimit) {
    testing::app();
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("quivane-runtime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    std::vector<std::vector<std::string>> received;
    // What the server says meanwhile: a connection it closed is never read again.
    static std::vector<std::string> said;
    said.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { said.push_back(message.toStdString()); });
    {
        SingleInstance instance;
        instance.requestTimeout = std::chrono::milliseconds(200);
        instance.mostConnections = 4;
        ASSERT_TRUE(instance.listen([&](const std::vector<std::string>& a) { received.push_back(a); }));
        const std::string socket = SingleInstance::socketPath()->toStdString();

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        const auto connectIdle = [&](int count) {
            std::vector<int> fds;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                EXPECT_GE(fd, 0);
                EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
                fds.push_back(fd);
            }
            return fds;
        };
        // A first round with descriptors to spare runs every path once, so
        // that the sanitizers' checks, which need descriptors of their own
        // the first time they meet a type, are done before the limit.
        std::vector<int> warm = connectIdle(6);
        QTest::qWait(750);
        for (const int fd : warm)
            ::close(fd);
        QTest::qWait(50);
        std::vector<int> idle = connectIdle(24);
        // Two descriptors to spare: most accepts fail for want of one.
        int open = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++open;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit low{static_cast<rlim_t>(open + 2), limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        int most = 0;
        for (int i = 0; i < 60; ++i) {
            QTest::qWait(50);
            most = std::max(most, instance.connections());
        }
        ::setrlimit(RLIMIT_NOFILE, &limit);
        EXPECT_TRUE(std::filesystem::exists(socket));
        EXPECT_LE(most, 4);
        EXPECT_GT(most, 0);
        // Every idle connection is closed from the server's side.
        int closed = 0;
        for (int i = 0; i < 100 && closed < 24; ++i) {
            QTest::qWait(50);
            closed = 0;
            for (const int fd : idle) {
                char byte = 0;
                closed += ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
            }
            most = std::max(most, instance.connections());
        }
        EXPECT_EQ(closed, 24);
        EXPECT_LE(most, 4);
        for (const int fd : idle)
            ::close(fd);
        EXPECT_TRUE(received.empty());

        EXPECT_TRUE(SingleInstance::forward({"/home/a/notes.org"}));
        for (int i = 0; i < 40 && received.empty(); ++i)
            QTest::qWait(25);
        EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"/home/a/notes.org"}}));
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(said, std::vector<std::string>{});
    if (previous) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtime);
}

// The socket's folder is tightened through a descriptor that no link leads
// to: a link planted in its place turns the hand-off off, and the folder it
// names keeps its mode.
TEST(SingleInstance, ALinkAtTheSocketFolderIsRefusedAndItsTargetKeepsItsMode) {
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("quivane-runtime-link-" + std::to_string(::getpid()));
    const std::filesystem::path shared = runtime / "shared";
    std::filesystem::create_directories(shared);
    ::chmod(runtime.c_str(), 0700);
    ::chmod(shared.c_str(), 0755);
    std::filesystem::create_directory_symlink(shared, runtime / "quivane");
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    EXPECT_FALSE(SingleInstance::socketPath());
    EXPECT_EQ(mode(shared), 0755);
    // A folder of ours left open by an older version is tightened.
    std::filesystem::remove(runtime / "quivane");
    std::filesystem::create_directory(runtime / "quivane");
    ::chmod((runtime / "quivane").c_str(), 0755);
    EXPECT_TRUE(SingleInstance::socketPath());
    EXPECT_EQ(mode(runtime / "quivane"), 0700);
    if (previous) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtime);
}

// A burst of invocations fills the running program's queue for a moment: a
// later one waits there for room instead of giving up after a second and
// starting a second program, with the file open in both.
TEST(SingleInstance, AProgramWithAFullQueueIsWaitedFor) {
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("quivane-runtime-busy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        const std::string socket = SingleInstance::socketPath()->toStdString();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener, 0), 0);
        // Connections nobody has taken yet, until the queue refuses more.
        std::vector<int> queued;
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            queued.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) break;
        }
        ASSERT_EQ(errno, EAGAIN);
        std::atomic<int> forwarded{-1};
        std::thread invocation([&] { forwarded = SingleInstance::forward({"/home/a/notes.org"}) ? 1 : 0; });
        // Past the second a connection used to be given.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(forwarded, -1);
        for (const int fd : queued)
            ::close(fd);
        // The program gets to its queue and takes what waits there.
        std::string request;
        // (An invocation that gave up sends nothing more to wait for.)
        while (forwarded != 0 && request.find("notes.org") == std::string::npos) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                ADD_FAILURE() << "accept: " << std::strerror(errno);
                break;
            }
            char buffer[256];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
                request.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        }
        invocation.join();
        EXPECT_EQ(forwarded, 1);
        EXPECT_EQ(request, "[\"/home/a/notes.org\"]");
        ::close(listener);
        // No program at all: known at once.
        std::filesystem::remove(socket);
        EXPECT_FALSE(SingleInstance::forward({"/home/a/notes.org"}));
    }
    if (previous) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtime);
}

// A capture too long for the running program is answered with the bound, so
// that its sender neither loses it silently nor starts a second program; only
// a missing program counts as none, and a program that takes the connection
// without answering is a failure, not a missing program.
TEST(SingleInstance, OnlyAMissingProgramCountsAsNone) {
    testing::app();
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("quivane-runtime-long-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto captureAside = [](std::u16string text) {
        std::optional<SingleInstance::Reply> reply;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            reply = SingleInstance::capture({std::move(text), std::nullopt}, std::chrono::seconds(5));
            done = true;
        });
        for (int i = 0; i < 400 && !done; ++i)
            QTest::qWait(25);
        sender.join();
        return reply;
    };
    {
        int handled = 0;
        SingleInstance instance;
        instance.captureHandler = [&](const SingleInstance::Capture&,
                                      std::function<void(SingleInstance::Reply)> reply) {
            ++handled;
            reply({0, u"Captured to todo.org / Inbox"});
        };
        ASSERT_TRUE(instance.listen([](const std::vector<std::string>&) {}));
        const std::optional<SingleInstance::Reply> refused =
            captureAside(std::u16string(SingleInstance::largestRequest + 1, u'x'));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 1);
        EXPECT_EQ(refused->message, u"The capture is longer than 64 KB");
        EXPECT_EQ(handled, 0);
        // The program goes on taking captures.
        const std::optional<SingleInstance::Reply> filed = captureAside(u"Buy milk");
        ASSERT_TRUE(filed);
        EXPECT_EQ(filed->status, 0);
        EXPECT_EQ(handled, 1);
    }
    {
        // A listener that closes every connection unanswered.
        const std::string socket = SingleInstance::socketPath()->toStdString();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        std::thread closer([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0) ::close(fd);
        });
        const std::optional<SingleInstance::Reply> silent =
            SingleInstance::capture({u"x", std::nullopt}, std::chrono::seconds(2));
        closer.join();
        ASSERT_TRUE(silent);
        EXPECT_EQ(silent->status, 1);
        // A socket nobody listens on any more, then none at all.
        ::close(listener);
        EXPECT_FALSE(SingleInstance::capture({u"x", std::nullopt}, std::chrono::seconds(2)));
        std::filesystem::remove(socket);
        EXPECT_FALSE(SingleInstance::capture({u"x", std::nullopt}, std::chrono::seconds(2)));
    }
    if (previous) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtime);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(PaneLayoutView, CellsSurviveSplitsAndOnlyTheFocusedOneIsMarked) {
    testing::app();
    testing::FakeSession session;
    AppCommands hub(std::make_shared<testing::ManualClock>());
    WindowModel window(session, session.focused());
    PaneLayoutView view(window, session, hub, [](const std::u16string&) {});
    view.resize(1000, 600);
    view.show();
    PaneCell* first = view.cell(session.focused()->id());
    ASSERT_TRUE(first);
    auto marked = [](PaneCell* cell) {
        for (QWidget* child : cell->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->height() == 2 || child->maximumHeight() == 2) {
                return child->isVisible();
            }
        }
        return false;
    };
    EXPECT_FALSE(marked(first)); // one pane: no bar

    const auto added = window.split(PaneLayout::Axis::horizontal);
    EXPECT_EQ(view.cell(session.focused()->id()), first); // the same cell, moved into the split
    PaneCell* second = view.cell(added->id());
    ASSERT_TRUE(second);
    EXPECT_TRUE(marked(first));
    EXPECT_FALSE(marked(second));
    EXPECT_EQ(first->width(), 500);
    EXPECT_EQ(second->width(), 499);

    window.close(first->pane()->id());
    EXPECT_EQ(view.cell(added->id()), second);
    EXPECT_FALSE(view.cell(window.layout().panes().front() == added->id() ? PaneID() : added->id()));
}

TEST(PaneLayoutView, NestedSplitsGetTheirDividersAndADragToFivePercentStoresTheClamp) {
    testing::app();
    testing::FakeSession session;
    AppCommands hub(std::make_shared<testing::ManualClock>());
    WindowModel window(session, session.focused());
    PaneLayoutView view(window, session, hub, [](const std::u16string&) {});
    view.resize(1000, 600);
    view.show();
    // split(A, split(B, C, vertical))
    const PaneID a = session.focused()->id();
    const auto b = window.split(PaneLayout::Axis::horizontal);
    window.focus(b->id());
    const auto c = window.split(PaneLayout::Axis::vertical);
    ASSERT_EQ(window.layout().panes(), (std::vector<PaneID>{a, b->id(), c->id()}));
    const QList<SplitDivider*> dividers = view.findChildren<SplitDivider*>();
    ASSERT_EQ(dividers.size(), 2);
    SplitDivider* outer = nullptr;
    for (SplitDivider* divider : dividers) {
        if (divider->height() > divider->width()) outer = divider; // the side-by-side split's line
    }
    ASSERT_TRUE(outer);
    PaneCell* top = view.cell(b->id());
    PaneCell* bottom = view.cell(c->id());
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->width(), bottom->width());
    EXPECT_LT(top->y(), bottom->y());

    // Dragged from the middle to 5 % of the width.
    const QPointF grab = QRectF(outer->rect()).center();
    const QPointF to = grab - QPointF(450, 0);
    QMouseEvent down(QEvent::MouseButtonPress, grab, outer->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(outer, &down);
    QMouseEvent move(QEvent::MouseMove, to, outer->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(outer, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, outer->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(outer, &up);
    EXPECT_EQ(window.layout().fraction(), 0.1);
    EXPECT_EQ(window.layout().second().fraction(), 0.5);
    EXPECT_EQ(view.cell(a)->width(), 100);
}

} // namespace
} // namespace quivane

#include <filesystem>
#include <fstream>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "Quivane/App/QuivaneApp.h"

namespace quivane {
namespace {

TEST(QuivaneApp, QueuesFilesAndLinksUntilTheMainWindowIsReady) {
    testing::app();
    const auto folder =
        std::filesystem::temp_directory_path() / ("quivane-app-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "config");
    setenv("QUIVANE_DATA_DIR", (folder / "data").c_str(), 1);
    setenv("QUIVANE_CONFIG_DIR", (folder / "config").c_str(), 1);
    const auto notes = folder / "notes";
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "c.org") << "* C\n";
    {
        QuivaneApp app;
        app.open({"org-protocol://capture?template=t", "/w/a.org", "https://example.org/page",
                  "quivane://agenda", "file:///w/b.org", notes.string()});
        EXPECT_EQ(app.takePendingOpens(), (std::vector<std::u16string>{u"/w/a.org", u"/w/b.org"}));
        // A folder joins the workspace at once, but its first pass is left to
        // the window, which starts it once the files named with it are read.
        ASSERT_NE(app.workspace(), nullptr);
        EXPECT_EQ(app.workspace()->rootPaths(), std::vector<std::string>{notes.string()});
        EXPECT_FALSE(app.workspace()->isIndexing());
        EXPECT_EQ(app.takePendingLinks(),
                  (std::vector<std::u16string>{u"org-protocol://capture?template=t", u"quivane://agenda"}));
        EXPECT_TRUE(app.takePendingOpens().empty());
        // A name that isn't UTF-8 can't be held as a path: it is refused by name.
        app.open({"/w/caf\xe9.org", "/w/c.org"});
        EXPECT_EQ(app.takePendingOpens(), (std::vector<std::u16string>{u"/w/c.org"}));
        EXPECT_EQ(app.commands().message(), std::optional<std::u16string>(u"Can't open caf\uFFFD.org: its name isn't UTF-8."));
        // The same name as a file URL, the form a second invocation hands over.
        app.open({"file:///w/d%FF.org", "file:///w/caf%C3%A9.org"});
        EXPECT_EQ(app.takePendingOpens(), (std::vector<std::u16string>{u"/w/caf\u00E9.org"}));
        EXPECT_EQ(app.commands().message(), std::optional<std::u16string>(u"Can't open d\uFFFD.org: its name isn't UTF-8."));
        // Before the main window is ready nothing is asked and nothing saved.
        EXPECT_TRUE(app.shouldTerminate());
        EXPECT_FALSE(std::filesystem::exists(folder / "config" / "settings.json"));
    }
    unsetenv("QUIVANE_DATA_DIR");
    unsetenv("QUIVANE_CONFIG_DIR");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quivane

#include <unistd.h>

#include "OrgApp/Workspace/HiddenFolders.h"

namespace quivane {
namespace {

TEST(QuivaneApp, HiddenAgendaFoldersOutliveTheProgram) {
    testing::app();
    const auto folder =
        std::filesystem::temp_directory_path() / ("quivane-app-hidden-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "config");
    setenv("QUIVANE_DATA_DIR", (folder / "data").c_str(), 1);
    setenv("QUIVANE_CONFIG_DIR", (folder / "config").c_str(), 1);
    {
        QuivaneApp app;
        EXPECT_EQ(&app.hiddenFolders(), &app.hiddenFolders());
        app.hiddenFolders().insertManual(u"/home/me/work");
    }
    {
        QuivaneApp app;
        EXPECT_EQ(app.hiddenFolders().all(), HiddenFolders::Folders{u"/home/me/work"});
    }
    unsetenv("QUIVANE_DATA_DIR");
    unsetenv("QUIVANE_CONFIG_DIR");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quivane
