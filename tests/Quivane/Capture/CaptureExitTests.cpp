// The capture window when the program ends with a typed draft in it: a
// quit the person turns down leaves every window as it was, one they accept
// and the end the system asks for keep the draft in the recovery folder, in
// a folder of its own, before it goes.

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

const char* const templates = R"([[template]]
key = "t"
name = "Todo"
file = "shed.org"
headline = "Inbox"
template = "* TODO %?"
)";

const std::string typedDraft = "* TODO Oil the hinges\n";

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t permissions(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

// Every file of the recovery folder.
std::vector<fs::path> recoveryFiles(const Program& p) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(p.root / "data/Recovery", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) out.push_back(it->path());
    }
    return out;
}

QMessageBox* discardQuestion(CaptureWindow* w) {
    for (QMessageBox* box : w->findChildren<QMessageBox*>(QStringLiteral("discardDraft"))) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

bool anyVisible() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) return true;
    }
    return false;
}

// The garden workspace in a preset, shed.org open, and the capture window
// holding a typed draft for shed.org.
struct DraftOpen {
    // `settings`: more lines of the [quivane] table.
    explicit DraftOpen(const char* preset, const char* settings = "")
        : p(std::string("[quivane]\nkeymap = \"") + preset + "\"\n" + settings) {
        std::ofstream(p.root / "config/capture.toml", std::ios::binary) << templates;
        p.open("notes/shed.org");
        shed = read(p.root / "notes/shed.org");
        p.app->commands().run(u"app.capture");
        until([this] { return capture() != nullptr; });
        w = capture();
        if (!w) return;
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w);
        p.keysTo = w;
        p.keys("t");
        p.type("Oil the hinges");
        p.keysTo = nullptr;
    }
    static CaptureWindow* capture() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* c = qobject_cast<CaptureWindow*>(window); c && c->isVisible()) return c;
        }
        return nullptr;
    }
    // The recovery copies holding the draft.
    std::vector<fs::path> draftCopies() const {
        std::vector<fs::path> out;
        for (const fs::path& file : recoveryFiles(p)) {
            if (read(file) == typedDraft) out.push_back(file);
        }
        return out;
    }
    // The draft is kept privately, and never among the versions of the file
    // it was to be filed in, which restoring one could then overwrite.
    void expectDraftKept() {
        const std::vector<fs::path> copies = draftCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(permissions(copies.front()), 0600u);
        EXPECT_EQ(permissions(copies.front().parent_path()), 0700u);
        EXPECT_EQ(permissions(p.root / "data/Recovery"), 0700u);
        DocumentSession& document = static_cast<SessionAdapter&>(p.app->session()).session();
        const fs::path shedFolder = static_cast<FileRecoveryStore&>(document.recovery()).folder(p.root / "notes/shed.org");
        EXPECT_NE(copies.front().parent_path(), shedFolder);
        EXPECT_EQ(read(p.root / "notes/shed.org"), shed);
    }

    Program p;
    std::string shed;
    CaptureWindow* w = nullptr;
};

// The end the system asks for (a signal, a logout) asks nobody: the draft
// goes to the recovery folder, every window closes and the next start says
// once where the draft is.
TEST(CaptureExit, TheSystemsEndKeepsTheDraftAndClosesEveryWindow) {
    for (const bool questionUp : {false, true}) {
        SCOPED_TRACE(questionUp ? "with the discard question up" : "while typing");
        DraftOpen d("mac");
        ASSERT_NE(d.w, nullptr);
        ASSERT_EQ(utf16ToUtf8(d.w->draft().text()), typedDraft);
        if (questionUp) {
            d.p.keysTo = d.w;
            d.p.keys("ESC");
            d.p.keysTo = nullptr;
            ASSERT_TRUE(until([&] { return discardQuestion(d.w) != nullptr; }));
        }
        d.p.app->terminateNow();
        EXPECT_TRUE(until([] { return !anyVisible(); }));
        EXPECT_TRUE(d.p.app->quitting());
        d.expectDraftKept();
        if (::testing::Test::HasFatalFailure()) return;
        if (questionUp) continue;

        const std::u16string copy = d.draftCopies().front().u16string();
        d.p.window = nullptr;
        d.p.app.reset();
        d.p.app = std::make_unique<QuivaneApp>();
        d.p.show();
        const std::u16string notice =
            u"The capture draft you were typing when the program last ended is in the recovery folder: " + copy +
            u".";
        EXPECT_TRUE(until([&] { return d.p.app->commands().message() == notice; }))
            << utf16ToUtf8(d.p.app->commands().message().value_or(u"(none)"));
    }
}

// Each way of quitting with a typed draft open asks the capture window's
// question once. "Keep Editing" leaves both windows open, the draft as it
// was and the program running; "Discard" keeps the draft in the recovery
// folder and ends the program.
TEST(CaptureExit, AQuitAsksOnceAndKeepsEveryWindowOrTheDraft) {
    enum class How { keysInMain, keysInCapture, keymapInDraft, closeWindows };
    struct Case {
        const char* preset;
        How how;
        const char* answer;
        const char* keys = ""; // the preset's own quit keys, typed in the draft
    };
    const std::vector<Case> cases = {
        {"emacs", How::keysInMain, "Keep Editing"}, {"emacs", How::keysInMain, "Discard"},
        {"mac", How::keysInCapture, "Keep Editing"}, {"mac", How::keysInCapture, "Discard"},
        {"emacs", How::keymapInDraft, "Discard", "C-x C-c"},
        {"doom", How::keymapInDraft, "Keep Editing", "ESC SPC q q"},
        {"emacs", How::closeWindows, "Keep Editing"}, {"mac", How::closeWindows, "Discard"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++) + ": " + c.answer);
        DraftOpen d(c.preset);
        ASSERT_NE(d.w, nullptr);
        // As the window manager asks: a close event to the window's surface.
        const auto closeSurface = [](QWidget* window) {
            QCloseEvent close;
            QApplication::sendEvent(window->windowHandle(), &close);
            QApplication::processEvents();
        };
        bool mainStays = true;
        switch (c.how) {
        case How::keysInMain:
            d.p.window->activateWindow();
            (void)QTest::qWaitForWindowActive(d.p.window);
            d.p.keys("C-x C-c");
            break;
        case How::keysInCapture:
            d.p.keysTo = d.w;
            d.p.key(Qt::Key_Q, Qt::ControlModifier);
            d.p.keysTo = nullptr;
            break;
        case How::keymapInDraft:
            d.p.keysTo = d.w;
            d.p.keys(c.keys);
            d.p.keysTo = nullptr;
            break;
        case How::closeWindows:
            // The main window closes alone in front of the capture window;
            // the question comes once the capture window, the last one, goes.
            closeSurface(d.p.window);
            EXPECT_FALSE(d.p.window->isVisible());
            EXPECT_EQ(discardQuestion(d.w), nullptr);
            closeSurface(d.w);
            mainStays = false;
            break;
        }
        ASSERT_TRUE(until([&] { return discardQuestion(d.w) != nullptr; }));
        // Asked again while the question is up: the same question.
        d.p.app->quit();
        QApplication::processEvents();
        EXPECT_EQ(d.w->findChildren<QMessageBox*>(QStringLiteral("discardDraft")).size(), 1u);
        EXPECT_EQ(d.p.window->isVisible(), mainStays);
        for (QAbstractButton* b : discardQuestion(d.w)->buttons()) {
            if (b->text() == QString::fromUtf8(c.answer)) QTest::mouseClick(b, Qt::LeftButton);
        }
        QApplication::processEvents();
        if (std::string(c.answer) == "Discard") {
            EXPECT_TRUE(until([] { return !anyVisible(); }));
            EXPECT_TRUE(d.p.app->quitting());
            d.expectDraftKept();
        } else {
            QTest::qWait(50);
            EXPECT_FALSE(d.p.app->quitting());
            EXPECT_TRUE(d.w->isVisible());
            EXPECT_EQ(d.p.window->isVisible(), mainStays);
            EXPECT_EQ(utf16ToUtf8(d.w->draft().text()), typedDraft);
            EXPECT_TRUE(d.draftCopies().empty());
        }
    }
}

// With the main window closed in front of it, the capture window is the
// last one: filing its entry or leaving it ends the program, through the
// quit's own question about the changed buffer. Turned down, the main
// window comes back with the entry in its buffer.
TEST(CaptureExit, FilingOrLeavingTheLastWindowEndsTheProgram) {
    struct Case {
        const char* keys; // typed into the capture window
        int saveAnswer;   // to "Save changes to shed.org?": 0 Save, 2 Cancel; -1: not asked
        bool discard;     // the keys ask whether the draft may go: "Discard"
    };
    const std::string filed = "* Shed\nWhere the garden tools live.\n* Inbox\n** TODO Oil the hinges\n";
    const Case cases[] = {{"C-c C-c", 0, false}, {"C-c C-c", 2, false}, {"C-c C-k", -1, true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++) + ": " + c.keys);
        DraftOpen d("emacs", "save = \"explicit\"\n");
        ASSERT_NE(d.w, nullptr);
        auto alerts = std::make_shared<testing::ScriptedAlerts>();
        alerts->answers = {std::max(c.saveAnswer, 0)};
        d.p.app->commands().alerts = alerts;
        // As the window manager asks: a close event to the main window's surface.
        QCloseEvent close;
        QApplication::sendEvent(d.p.window->windowHandle(), &close);
        QApplication::processEvents();
        ASSERT_FALSE(d.p.window->isVisible());
        ASSERT_TRUE(d.w->isVisible());
        d.w->activateWindow();
        (void)QTest::qWaitForWindowActive(d.w);
        d.p.keysTo = d.w;
        d.p.keys(c.keys);
        d.p.keysTo = nullptr;
        if (c.discard) {
            ASSERT_TRUE(until([&] { return discardQuestion(d.w) != nullptr; }));
            for (QAbstractButton* b : discardQuestion(d.w)->buttons()) {
                if (b->text() == QStringLiteral("Discard")) QTest::mouseClick(b, Qt::LeftButton);
            }
        }
        if (c.saveAnswer == 2) {
            ASSERT_TRUE(until([&] { return d.p.window->isVisible(); }));
            EXPECT_FALSE(d.p.app->quitting());
            EXPECT_FALSE(d.w->isVisible());
            EXPECT_EQ(alerts->asked.size(), 1u);
            DocumentSession& document = static_cast<SessionAdapter&>(d.p.app->session()).session();
            EXPECT_EQ(utf16ToUtf8(document.text(d.p.path("notes/shed.org")).value_or(u"")), filed);
            EXPECT_EQ(read(d.p.root / "notes/shed.org"), d.shed);
            continue;
        }
        EXPECT_TRUE(until([&] { return d.p.app->quitting() && !anyVisible(); }));
        EXPECT_EQ(alerts->asked.size(), c.saveAnswer < 0 ? 0u : 1u);
        EXPECT_EQ(read(d.p.root / "notes/shed.org"), c.discard ? d.shed : filed);
        // A filed draft is in the file; a discarded one in the recovery folder.
        EXPECT_EQ(d.draftCopies().size(), c.discard ? 1u : 0u);
    }
}

// Leaving a typed draft while the program goes on, by each way out of the
// capture window: "Discard" closes the window with the draft kept in the
// recovery folder, once, in its own private folder; "Keep Editing" keeps the
// window and the draft as they were and copies nothing.
TEST(CaptureExit, ADiscardedDraftIsKeptInTheRecoveryFolder) {
    enum class How { escape, emacsAbort, windowClose, closeWindowKeys };
    struct Case {
        const char* preset;
        How how;
        bool discard;
    };
    const Case cases[] = {
        {"mac", How::escape, true},         {"emacs", How::emacsAbort, true},
        {"emacs", How::windowClose, true},  {"emacs", How::windowClose, false},
        {"emacs", How::closeWindowKeys, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        DraftOpen d(c.preset);
        ASSERT_NE(d.w, nullptr);
        switch (c.how) {
        case How::escape:
            d.p.keysTo = d.w;
            d.p.keys("ESC");
            d.p.keysTo = nullptr;
            break;
        case How::emacsAbort:
            d.p.keysTo = d.w;
            d.p.keys("C-c C-k");
            d.p.keysTo = nullptr;
            break;
        case How::windowClose: {
            // As the window manager asks: a close event to the window's surface.
            QCloseEvent close;
            QApplication::sendEvent(d.w->windowHandle(), &close);
            QApplication::processEvents();
            break;
        }
        case How::closeWindowKeys:
            // The preset's own key for closing the window it is typed in.
            d.p.keysTo = d.w;
            d.p.keys("C-x 5 0");
            d.p.keysTo = nullptr;
            break;
        }
        ASSERT_TRUE(until([&] { return discardQuestion(d.w) != nullptr; }));
        EXPECT_TRUE(d.draftCopies().empty()) << "kept before the answer";
        const QString answer = c.discard ? QStringLiteral("Discard") : QStringLiteral("Keep Editing");
        for (QAbstractButton* b : discardQuestion(d.w)->buttons()) {
            if (b->text() == answer) QTest::mouseClick(b, Qt::LeftButton);
        }
        QApplication::processEvents();
        EXPECT_FALSE(d.p.app->quitting());
        EXPECT_TRUE(d.p.window->isVisible());
        if (c.discard) {
            EXPECT_TRUE(until([&] { return !d.w->isVisible(); }));
            d.expectDraftKept();
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(d.w->isVisible());
            EXPECT_EQ(utf16ToUtf8(d.w->draft().text()), typedDraft);
            EXPECT_TRUE(d.draftCopies().empty());
        }
    }
}

} // namespace
} // namespace quivane
