// Closing buffers, panes and windows from their own keys, and quitting from
// any window: nothing is touched after it is gone, the user is asked once,
// and unsaved text ends up on disk or in the recovery folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

// What every question about unsaved changes says "Don't Save" does.
const QString keptIfNotSaved = QString::fromUtf8(
    "If you don't save, your changes are kept in the recovery folder (File \u25b8 Recovery Versions\u2026) and "
    "the file keeps its last saved text.");

using namespace window_testing;

std::string u8(const std::u16string& text) {
    return utf16ToUtf8(text);
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every copy the recovery folder holds, whatever the file it belongs to.
std::vector<std::string> recoveryCopies(const Program& p) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(p.root / "data/Recovery", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) out.push_back(bytesOf(it->path()));
    }
    return out;
}

bool kept(const Program& p, const std::string& text) {
    for (const std::string& copy : recoveryCopies(p)) {
        if (copy == text) return true;
    }
    return false;
}

QAction* fileItem(Program& p, const QString& title) {
    for (QAction* top : p.window->menuBar()->actions()) {
        if (!top->menu() || top->text().remove(QLatin1Char('&')) != "File") continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == title) return action;
        }
    }
    return nullptr;
}

std::shared_ptr<testing::ScriptedAlerts> scriptedAlerts(Program& p) {
    auto alerts = std::make_shared<testing::ScriptedAlerts>();
    p.app->commands().alerts = alerts;
    return alerts;
}

// The same buffer closed again and again by the keys or the menu of the
// window that shows it, each time with text typed into it and "Don't
// Save": the editor that handled the key is not touched after its buffer
// went (the sanitizer would stop the test), the question comes once, the
// file keeps what it held, and the typed text is in the recovery folder.
TEST(QuitAndClose, ClosingABufferFromItsOwnWindowKeepsItsUnsavedText) {
    struct Case {
        const char* preset;
        const char* type;  // the keys that type "zz" at the caret
        const char* close; // the keys that close the buffer; empty: File ▸ Close Buffer
    };
    const Case cases[] = {
        {"emacs", "z z", "C-x k"},
        // The first C-x k closes only the lower pane, which shows the file
        // the upper one still shows; the second closes the buffer.
        {"emacs", "z z", "C-x 2 C-x k C-x k"},
        {"emacs", "z z", ""},
        {"doom", "i z z ESC", ": b d RET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.close);
        Program p("[quivane]\nkeymap = \"" + std::string(c.preset) + "\"\nsave = \"explicit\"\n");
        const std::string garden = bytesOf(p.root / "notes/garden.org");
        for (int round = 0; round < 3; ++round) {
            // Through another file: the sidebar still has garden.org selected.
            p.open("notes/shed.org");
            p.open("notes/garden.org");
            const auto alerts = scriptedAlerts(p);
            alerts->answers = {1}; // Don't Save
            p.keys(c.type);
            ASSERT_EQ(p.text().substr(0, 2), u"zz") << (p.editor() != nullptr) << " " << u8(p.text());
            const std::string typed = "zz" + garden;
            if (*c.close) {
                p.keys(c.close);
            } else {
                QAction* close = fileItem(p, "Close Buffer");
                ASSERT_TRUE(close);
                close->trigger();
            }
            const std::u16string path = p.path("notes/garden.org");
            ASSERT_TRUE(until([&] {
                const std::vector<std::u16string> open = p.app->session().openPaths();
                return std::find(open.begin(), open.end(), path) == open.end();
            }));
            // The editor goes at the next turn of the event loop.
            QApplication::processEvents();
            ASSERT_EQ(alerts->asked.size(), 1u);
            EXPECT_EQ(alerts->asked[0].message, "Save changes to garden.org?");
            EXPECT_EQ(bytesOf(p.root / "notes/garden.org"), garden);
            EXPECT_TRUE(kept(p, typed)) << "round " << round;
        }
        shoot(*p.window, (std::string("closed-buffer-") + c.preset).c_str());
    }
}

enum class State { clean, unsaved, conflict, failedSave };
enum class How { keys, menu, windowClose, fromAgenda, fromAgendaAlone };

// The program in a state, on shed.org, its question answered by a script.
struct Quitting {
    Program p{"[quivane]\nsave = \"explicit\"\n"};
    std::shared_ptr<testing::ScriptedAlerts> alerts;
    fs::path file;
    std::string onDisk;
    std::string typed;

    // Fatal failures return from here: the caller looks for them.
    void enter(State state) {
        p.open("notes/shed.org");
        alerts = scriptedAlerts(p);
        file = p.root / "notes/shed.org";
        onDisk = bytesOf(file);
        if (state == State::clean) return;
        p.type("zz");
        typed = "zz" + onDisk;
        if (state == State::conflict) {
            ASSERT_TRUE(until([&] { return p.app->workspace()->isWatching(); }));
            onDisk = "* Hut\nWhere the garden tools live.\n";
            p.write("notes/shed.org", onDisk);
            DocumentSession& document = p.window->controller()->document();
            ASSERT_TRUE(until([&] { return document.conflict().has_value(); }));
            // The sheet is left undecided.
            ASSERT_TRUE(until([&] { return p.window->findChild<ConflictSheet*>() != nullptr; }));
            p.window->findChild<ConflictSheet*>()->reject();
            QApplication::processEvents();
        } else if (state == State::failedSave) {
            // The folder went away under the open file: no save can write it.
            fs::rename(p.root / "notes", p.root / "moved");
            file = p.root / "moved/shed.org";
        }
    }
    bool allClosed() const {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) return false;
        }
        return true;
    }
    void quit(How how) {
        switch (how) {
        case How::keys:
            p.keys("C-x C-c");
            break;
        case How::menu:
            fileItem(p, "Quit")->trigger();
            break;
        case How::windowClose: {
            // As the window manager asks: a close event to the window's surface.
            QCloseEvent close;
            QApplication::sendEvent(p.window->windowHandle(), &close);
            break;
        }
        case How::fromAgenda:
        case How::fromAgendaAlone: {
            AgendaWindow* agenda = p.app->showAgendaWindow();
            ASSERT_TRUE(agenda);
            if (how == How::fromAgendaAlone) {
                // In front of another window the main window closes alone.
                p.window->close();
                ASSERT_FALSE(p.window->isVisible());
                ASSERT_TRUE(alerts->asked.empty());
            }
            agenda->activateWindow();
            (void)QTest::qWaitForWindowActive(agenda);
            QTest::keyClick(agenda->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            break;
        }
        }
        QApplication::processEvents();
    }
    std::vector<QString> asked() const {
        std::vector<QString> out;
        for (const auto& q : alerts->asked)
            out.insert(out.end(), {q.message, q.informative});
        return out;
    }
};

// Quitting from any window and in any state asks at most one question
// about saving (and one more only when a save fails), does what the answer
// says, ends with every window closed, and leaves each unsaved text on
// disk or in the recovery folder.
TEST(QuitAndClose, QuittingAsksOnceAndLosesNothing) {
    const QString keptText =
        "Its unsaved text is kept in the recovery folder; the file keeps its last saved content.";
    const QString conflict = "shed.org changed on disk, and the changes conflict with yours. Nothing is written "
                             "to it until you choose a version (Conflict, in the toolbar).";
    // Equal, where "*" in the wanted text stands for any text.
    const auto same = [](const std::vector<QString>& asked, const std::vector<QString>& wanted) {
        if (asked.size() != wanted.size()) return false;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const qsizetype star = wanted[i].indexOf(QLatin1Char('*'));
            if (star < 0 ? asked[i] != wanted[i]
                         : !asked[i].startsWith(wanted[i].left(star)) || !asked[i].endsWith(wanted[i].mid(star + 1)))
                return false;
        }
        return true;
    };
    struct Case {
        State state;
        How how;
        std::deque<int> answers;
        std::vector<QString> asked;
        bool onDisk; // the typed text was saved; else it is in the recovery folder
    };
    const std::vector<Case> cases = {
        {State::clean, How::keys, {}, {}, true},
        {State::clean, How::windowClose, {}, {}, true},
        {State::unsaved,
         How::menu,
         {1},
         {"Save changes to shed.org?", keptIfNotSaved},
         false},
        {State::unsaved,
         How::windowClose,
         {0},
         {"Save changes to shed.org?", keptIfNotSaved},
         true},
        {State::unsaved,
         How::fromAgenda,
         {1},
         {"Save changes to shed.org?", keptIfNotSaved},
         false},
        {State::unsaved,
         How::fromAgendaAlone,
         {1},
         {"Save changes to shed.org?", keptIfNotSaved},
         false},
        // The question names what stands in the way of a save.
        {State::conflict,
         How::keys,
         {0, 0},
         {"Save changes to shed.org?", conflict + " " + keptIfNotSaved, "shed.org could not be saved.",
          conflict + " " + keptText},
         false},
        {State::conflict, How::menu, {1}, {"Save changes to shed.org?", conflict + " " + keptIfNotSaved}, false},
        // The failed save's own reason, the folder it could not open ("*" stands for it).
        {State::failedSave,
         How::windowClose,
         {0, 0},
         {"Save changes to shed.org?", keptIfNotSaved, "shed.org could not be saved.",
          "Can't save shed.org: *. " + keptText},
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        Quitting q;
        q.enter(c.state);
        if (::testing::Test::HasFatalFailure()) return;
        q.alerts->answers = c.answers;
        q.quit(c.how);
        EXPECT_TRUE(until([&] { return q.allClosed(); }));
        EXPECT_TRUE(q.p.app->quitting());
        const std::vector<QString> asked = q.asked();
        EXPECT_TRUE(same(asked, c.asked)) << QStringList(asked.begin(), asked.end()).join(" | ").toStdString();
        if (c.state == State::clean) {
            EXPECT_EQ(bytesOf(q.file), q.onDisk);
        } else if (c.onDisk) {
            EXPECT_EQ(bytesOf(q.file), q.typed);
        } else {
            EXPECT_EQ(bytesOf(q.file), q.onDisk);
            EXPECT_TRUE(kept(q.p, q.typed));
        }
    }
}

// "Cancel" keeps the program and every window; the next quit asks again,
// once.
TEST(QuitAndClose, ACancelledQuitStaysAndTheNextOneAsksOnce) {
    Quitting q;
    q.enter(State::unsaved);
    q.alerts->answers = {2};
    q.quit(How::windowClose);
    EXPECT_TRUE(q.p.window->isVisible());
    EXPECT_FALSE(q.p.app->quitting());
    ASSERT_EQ(q.alerts->asked.size(), 1u);
    q.alerts->answers = {1};
    q.quit(How::keys);
    EXPECT_TRUE(until([&] { return q.allClosed(); }));
    EXPECT_EQ(q.alerts->asked.size(), 2u);
    EXPECT_TRUE(kept(q.p, q.typed));
}

// A quit right after a save that writes a large file off the main thread
// (C-x C-s C-x C-c) waits for that write instead of asking about text that
// is being saved; the file holds it. A save asked for again meanwhile is
// written too.
TEST(QuitAndClose, AQuitWhileASaveWritesWaitsForItAndAsksNothing) {
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "saved twice" : "saved once");
        Quitting q;
        q.enter(State::unsaved);
        if (::testing::Test::HasFatalFailure()) return;
        DocumentSession& session = q.p.window->controller()->document();
        auto writes = std::make_shared<ManualExecutor>();
        session.setExecutor(writes);
        session.setBackgroundSaveSize(16);
        q.p.keys("C-x C-s");
        std::string saved = q.typed;
        if (twice) {
            q.p.type("y");
            q.p.keys("C-x C-s");
            saved.insert(2, "y");
        }
        ASSERT_TRUE(session.isWriting());
        q.quit(How::keys);
        EXPECT_TRUE(until([&] { return q.allClosed(); }));
        EXPECT_TRUE(q.alerts->asked.empty()) << q.alerts->asked.front().message.toStdString();
        EXPECT_EQ(bytesOf(q.file), saved);
    }
}

// After a quit that left unsaved text in the recovery folder, the next
// start says so once, with the way to it; the start after that says nothing.
TEST(QuitAndClose, TheNextStartSaysOnceWhereTheLastSessionsTextIs) {
    Quitting q;
    q.enter(State::unsaved);
    if (::testing::Test::HasFatalFailure()) return;
    q.alerts->answers = {1};
    q.quit(How::keys);
    ASSERT_TRUE(until([&] { return q.allClosed(); }));
    ASSERT_TRUE(kept(q.p, q.typed));
    const std::u16string notice = u"The unsaved text of shed.org from the last session is in the recovery folder: "
                                  u"File \u25b8 Recovery Versions\u2026 shows it.";
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the next start" : "the start after");
        q.p.window = nullptr;
        q.p.app.reset();
        q.p.app = std::make_unique<QuivaneApp>();
        q.p.show();
        const bool said = until([&] { return q.p.app->commands().message() == notice; });
        EXPECT_EQ(said, first) << utf16ToUtf8(q.p.app->commands().message().value_or(u"(none)"));
        q.p.window->closeWithoutAsking();
        QApplication::processEvents();
    }
    q.p.window = nullptr;
}

} // namespace
} // namespace quivane
