/*
 * Builds a MainController from its parts and catches what it would send to the desktop: quitting,
 * closing, opened links and shell commands end up in fields of Window. A test constructs a Window,
 * puts files in place with write(), calls the controller and then reads the session, the settings,
 * the hub's message or those fields. The parts are made before the controller that borrows them
 * and released in the reverse order.
 */
#pragma once

// The main controller over a real session and an in-memory workspace, for the
// controller's tests: a click sent as a person makes it, the buffers' text store
// kept in memory, and the window with its configuration in a temporary folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/BacklinksQuery.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/SidePanes.h"
#include "Quivane/Shared/WindowSettings.h"
#include "tests/OrgApp/Shell/ShellTesting.h"
#include "tests/OrgCore/Babel/BabelTesting.h"

namespace quivane::controller_testing {

namespace fs = std::filesystem;

// Both events are delivered before this returns, so a test can check the effect directly. The
// target has to survive its own press, as the release goes to the same pointer.
inline void click(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    // On release the left button is the one that changed and no button is still down, hence the
    // two different button arguments.
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

class MemoryTexts : public TextStore {
public:
    // A key never stored gives nullopt, which differs from a stored empty string.
    std::optional<std::string> text(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setText(std::string_view key, std::string value) override { values[std::string(key)] = std::move(value); }
    // Open to the tests, which copy a whole record from one window to another or edit it before
    // start-up.
    std::map<std::string, std::string> values;
};

// A controller over a real session and an in-memory workspace, with its
// configuration folder and files in a temporary folder.
struct Window {
    fs::path root;
    SettingsStore settings;
    MemoryTexts buffers;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::unique_ptr<AppCommands> hub;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<SessionAdapter> session;
    std::unique_ptr<MainController> controller;
    int quits = 0;
    int closes = 0; // windows asked to close
    std::vector<QUrl> opened;                 // what went to the desktop's opener
    std::vector<std::u16string> shellCommands; // what ran as shell links

    Window() {
        testing::app();
        // The process id keeps parallel test runs apart, and the object's address separates two
        // Windows alive in the same test.
        root = fs::temp_directory_path() / ("quivane-window-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
        // Settings from the surrounding shell must not steer the tests. A test that wants one of
        // these variables has to set it after constructing its Window.
        for (const char* name : {"QUIVANE_COMMAND", "QUIVANE_OPEN", "QUIVANE_ROOT", "QUIVANE_URL", "QUIVANE_ANSWERS",
                                 "QUIVANE_WINDOW", "QUIVANE_SNAPSHOT"}) {
            ::unsetenv(name);
        }
        hub = std::make_unique<AppCommands>(clock);
        // The inline executor does the workspace's work during the call, so a root added by a test
        // is scanned when addRoot() returns.
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{}, std::make_shared<InlineExecutor>());
        session = std::make_unique<SessionAdapter>(std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false), std::make_shared<FileRecoveryStore>(root / "recovery", 20),
            std::make_shared<VirtualScheduler>()));
        MainController::Platform platform;
        // These lambdas keep this, so a Window must stay where it was built. It can't be copied,
        // because of its unique_ptr members, and its destructor keeps a move from being generated.
        platform.quit = [this] { ++quits; };
        platform.closeWindow = [this] { ++closes; };
        platform.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        platform.runShell = [this](const std::u16string& command, std::function<void(std::u16string)> done) {
            shellCommands.push_back(command);
            // Answers before runShell returns, always with the same output, so no test waits for a
            // process.
            done(u"ran");
        };
        controller = std::make_unique<MainController>(workspace.get(), *session, *hub, settings, buffers, platform);
    }
    ~Window() {
        // The members would be destroyed in this order anyway, but after the destructor's body.
        // Resetting them here lets them finish while their folder and the environment variables
        // are still there.
        controller.reset();
        session.reset();
        workspace.reset();
        hub.reset();
        ::unsetenv("QUIVANE_CONFIG_DIR");
        ::unsetenv("QUIVANE_DATA_DIR");
        // With an error code remove_all() doesn't report a failed deletion by an exception, which
        // would end the program if it left a destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
    // Creates the folders on the way and replaces a file of the same name. Binary mode keeps the
    // bytes as given, so offsets counted in the text hold for the file, and the path comes back in
    // the form the session takes.
    std::u16string write(const std::string& name, const std::string& text) {
        const fs::path file = root / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.u16string();
    }
    // No message and an empty message read alike here.
    std::u16string message() const { return hub->message().value_or(u""); }
};


} // namespace quivane::controller_testing
