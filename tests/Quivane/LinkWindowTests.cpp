#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QKeyEvent>

#include <unistd.h>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/Buffer.h"
#include "Quivane/MainWindow.h"
#include "Quivane/QuivaneApp.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// One key with Control held, as a window system delivers it.
void chord(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &up);
}

TEST(LinkWindow, ControlCControlOOnALinkBetweenTwoNotesOpensTheOtherInThePane) {
    testing::app();
    const fs::path root = fs::temp_directory_path() / ("quivane-link-window-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "config");
    fs::copy(fs::path(QUIVANE_FIXTURES) / ".." / ".." / "examples" / "workspace", root / "workspace",
             fs::copy_options::recursive);
    ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
    {
        QuivaneApp app;
        MainWindow* window = app.showMainWindow();
        window->resize(1400, 800);
        ASSERT_TRUE(until([&] { return app.isReady(); }));
        const std::u16string inbox = (root / "workspace" / "inbox.org").u16string();
        window->selectFile(inbox);
        ASSERT_TRUE(until([&] { return app.session().path() == inbox && app.commands().editor(); }));
        const std::optional<DocumentState> state = app.session().document(inbox);
        ASSERT_TRUE(state);
        const std::size_t at = state->text().find(u"[[file:notes/house.org][house notes]]");
        ASSERT_NE(at, std::u16string::npos);
        // The caret inside the link, where a click would put it.
        const auto caret = [&] {
            const auto* buffer = dynamic_cast<DocumentBuffer*>(app.commands().editor().get());
            return buffer && !buffer->selection().empty() ? buffer->selection().front().start : -1;
        };
        app.session().reveal(std::int64_t(at) + 10);
        QApplication::processEvents();
        app.commands().editor()->reveal(std::int64_t(at) + 10);
        ASSERT_TRUE(until([&] { return caret() == std::int64_t(at) + 10; })) << caret();

        // The keys go where the window system sends them: the widget with the keyboard focus.
        window->activateWindow();
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->window(), window);
        chord(editor, Qt::Key_C, QStringLiteral("\x03"));
        chord(editor, Qt::Key_O, QStringLiteral("\x0f"));
        EXPECT_TRUE(until([&] {
            return app.session().path() == (root / "workspace" / "notes" / "house.org").u16string();
        })) << utf16ToUtf8(app.session().path().value_or(u"none"))
            << ": " << utf16ToUtf8(app.commands().message().value_or(u""));
        window->closeWithoutAsking();
    }
    ::unsetenv("QUIVANE_DATA_DIR");
    ::unsetenv("QUIVANE_CONFIG_DIR");
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
