/*
 * Gives agenda tests a temporary workspace, settings, commands and a clock that moves only when
 * told to. SetUp() writes the notes before adding their folder, then make() builds a view on the
 * shared members, and shown() makes it appear and lets its delayed refresh run.
 */
#pragma once

// An agenda window's state on a small workspace, a virtual clock and the
// Europe/Berlin calendar: Wednesday 13 March 2024, 10:15.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaView.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane::agenda_testing {

namespace fs = std::filesystem;

inline std::string u8(const std::u16string& s) {
    return utf16ToUtf8(s);
}

// At the fixture's time Pay rent is three days overdue, the 09:00 entry has passed and the 11:00
// one is still to come. Call Bob starts at offset 0.
inline const char* threeEntries = "* TODO Call Bob\n"
                                  "  SCHEDULED: <2024-03-13 Wed 09:00>\n"
                                  "* TODO Write report\n"
                                  "  SCHEDULED: <2024-03-13 Wed 11:00>\n"
                                  "* TODO Pay rent\n"
                                  "  DEADLINE: <2024-03-10 Sun>\n";

class AgendaFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        // A writable array, because mkdtemp() replaces the X characters in place.
        char name[] = "/tmp/quivane-agenda-window-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        write("a.org", threeEntries);
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
    }
    void TearDown() override {
        // The view was built on the workspace, so it goes first; the folder is removed last.
        view.reset();
        workspace.reset();
        fs::remove_all(root);
    }
    void write(const std::string& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so a refresh right after it
        // reads the complete text.
        std::ofstream(root / "notes" / file, std::ios::binary) << text;
    }
    AgendaView::Clock clock() {
        AgendaView::Clock c;
        c.timers = timers;
        // Reads the member at each call, so a test can change the time after the view is built.
        c.now = [this] { return now; };
        c.calendar = berlin;
        return c;
    }
    AgendaView& make() {
        view = std::make_unique<AgendaView>(*workspace, session, commands, store,
                                            std::make_shared<InlineExecutor>(), clock());
        return *view;
    }
    // Shown, refreshed once.
    AgendaView& shown() {
        AgendaView& v = view ? *view : make();
        v.appear();
        timers->advance(150);
        return v;
    }

    fs::path root;
    CalendarContext berlin = *CalendarContext::inZone(u"Europe/Berlin");
    Instant now = *berlin.instant(2024, 3, 13, 10, 15);
    // Declared before commands, which is built from it. The view gets the same clock, so one
    // advance() moves both.
    std::shared_ptr<testing::ManualClock> timers = std::make_shared<testing::ManualClock>();
    testing::FakeSession session;
    AppCommands commands{timers};
    SettingsStore store;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<AgendaView> view;
};

} // namespace quivane::agenda_testing
