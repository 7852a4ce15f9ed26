/*
 * Gives agenda tests a throwaway workspace in a temporary folder, with the time under the test's
 * control. SetUp creates the folders, points the locale and config variables at test values and
 * writes tasks.org. A test may write more files and then calls make, which builds workspace,
 * document and view and lets the first refresh run. From there select and settle drive the view,
 * message gives its reply and read shows the files on disk. The environment belongs to the whole
 * process, so TearDown puts both variables back.
 */
#pragma once

// The agenda window's actions on closed files: tasks.org with two TODO
// entries, UTC, en_GB and Monday 16 March 2026, 09:00.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaActions.h"
#include "Quivane/Agenda/AgendaView.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane::agenda_testing {

namespace fs = std::filesystem;

inline const char* tasks = "* TODO Write report\n"
                           "  SCHEDULED: <2026-03-16 Mon>\n"
                           "* TODO Call Bob\n";

class ActionsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        // The value is copied because the setenv below may invalidate the pointer from getenv. An
        // empty optional means the variable was unset, and TearDown then unsets it again.
        if (const char* all = std::getenv("LC_ALL")) savedLocale = all;
        ::setenv("LC_ALL", "en_GB.UTF-8", 1);
        char name[] = "/tmp/quivane-agenda-actions-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        fs::create_directories(root / "config");
        if (const char* config = std::getenv("QUIVANE_CONFIG_DIR")) savedConfig = config;
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        write("tasks.org", tasks);
    }
    void TearDown() override {
        // The view goes first because it was built on *workspace and its actions on *document;
        // neither may disappear under them.
        view.reset();
        document.reset();
        workspace.reset();
        fs::remove_all(root);
        savedLocale ? ::setenv("LC_ALL", savedLocale->c_str(), 1) : ::unsetenv("LC_ALL");
        savedConfig ? ::setenv("QUIVANE_CONFIG_DIR", savedConfig->c_str(), 1)
                    : ::unsetenv("QUIVANE_CONFIG_DIR");
    }
    // Replaces the whole file. Text written before make is there for the first refresh; later
    // writes leave the view with stale lines until it refreshes.
    void write(const std::string& file, const std::string& text) {
        std::ofstream(root / "notes" / file, std::ios::binary) << text;
    }
    std::string read(const std::string& file) {
        std::ifstream in(root / "notes" / file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // An empty file name gives the notes folder with a trailing slash.
    std::u16string path(const std::string& file) { return utf8ToUtf16((root / "notes" / file).string()); }
    AgendaView::Clock clock() {
        AgendaView::Clock c;
        c.timers = timers;
        // Reads the field at each call, so a test that changes now moves the view's time too.
        c.now = [this] { return now; };
        c.calendar = utc;
        return c;
    }
    // The view with its actions, shown and refreshed once.
    AgendaView& make() {
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        document = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        document->setExecutor(std::make_shared<InlineExecutor>());
        view = std::make_unique<AgendaView>(*workspace, session, commands, store,
                                            std::make_shared<InlineExecutor>(), clock());
        view->folders = &hidden;
        view->hiddenFolders = [this] { return hidden.all(); };
        actions = new AgendaActions(*view, *document, nullptr, view.get());
        // Records the window's id instead of opening one, so a test can check which window was
        // asked for.
        actions->openWindow = [this](const std::string& id) { opened.push_back(id); };
        view->appear();
        settle();
        return *view;
    }
    // Lets the debounced refresh run.
    void settle() { timers->advance(200); }
    // The first line with this title wins, so titles should be unique within a test.
    std::optional<std::u16string> lineOf(const std::string& title) {
        for (const AgendaView::Line& l : view->lines())
            if (utf16ToUtf8(l.row.title) == title) return l.id;
        return std::nullopt;
    }
    // A failed ASSERT leaves only this helper. The test itself goes on with the old selection.
    void select(const std::string& title) {
        const std::optional<std::u16string> id = lineOf(title);
        ASSERT_TRUE(id) << title;
        view->setSelection(*id);
    }
    std::string message() const { return view->message() ? utf16ToUtf8(*view->message()) : "(none)"; }

    fs::path root;
    std::optional<std::string> savedLocale, savedConfig;
    // Members are initialised in the order they are declared: now is computed from utc, commands
    // takes timers and hidden takes store, so each must stay below what it uses.
    CalendarContext utc = *CalendarContext::inZone(u"UTC");
    Instant now = *utc.instant(2026, 3, 16, 9, 0);
    std::shared_ptr<testing::ManualClock> timers = std::make_shared<testing::ManualClock>();
    testing::FakeSession session;
    AppCommands commands{timers};
    SettingsStore store;
    HiddenFolders hidden{store};
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<DocumentSession> document;
    std::unique_ptr<AgendaView> view;
    AgendaActions* actions = nullptr;
    std::vector<std::string> opened;
};

} // namespace quivane::agenda_testing
