/*
 * Gives each test its own temporary notes folder, with a workspace and a document session over it,
 * and builds the board on demand. Inline executors let tests read results straight after a call; a
 * test that wants to step through loads passes its own executor to make before calling appear.
 * Edits go through the board, and read then shows what reached the disk.
 */
#pragma once

// The board over two files with different keyword sequences: a.org with
// "TODO | DONE" and b.org with "TODO WAIT | DONE CANCELLED".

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
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Board/BoardView.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane::board_testing {

namespace fs = std::filesystem;

// "Notes" has no keyword, so it is listed only when a match lets it in. Just one heading carries
// the work tag, which makes "+work" and "-work" easy to tell apart.
inline const char* aOrg = "#+TODO: TODO | DONE\n"
                          "* TODO Write report :work:\n"
                          "* DONE Ship\n"
                          "* Notes\n";
// WAIT is declared here and not in a.org, so it is a column of the board and still invalid for
// a.org's entries.
inline const char* bOrg = "#+TODO: TODO WAIT | DONE CANCELLED\n"
                          "* WAIT Call Bob\n";

class BoardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        // An array and not a pointer to the literal, because mkdtemp changes the name in place.
        char name[] = "/tmp/quivane-board-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        write("a.org", aOrg);
        write("b.org", bOrg);
        // The workspace's data folder lies beside notes, outside the folder that is added as a
        // root.
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        document = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        document->setExecutor(std::make_shared<InlineExecutor>());
    }
    // The view was built on the document and the workspace, so it goes first; the folder goes
    // last, once nothing is left that works on it.
    void TearDown() override {
        view.reset();
        document.reset();
        workspace.reset();
        fs::remove_all(root);
    }
    // Binary mode here and in read keeps "\r\n" as written, which the CRLF test compares byte for
    // byte.
    void write(const std::string& file, const std::string& text) {
        std::ofstream(root / "notes" / file, std::ios::binary) << text;
    }
    std::string read(const std::string& file) {
        std::ifstream in(root / "notes" / file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::u16string path(const std::string& file) { return utf8ToUtf16((root / "notes" / file).string()); }
    // A second call destroys the earlier view, so references to it end there. Requests to open a
    // window are recorded in opened.
    BoardView& make(std::shared_ptr<BackgroundExecutor> executor = std::make_shared<InlineExecutor>()) {
        view = std::make_unique<BoardView>(*workspace, *document, commands, store, std::move(executor));
        view->openWindow = [this](const std::string& id) { opened.push_back(id); };
        return *view;
    }
    // Keeps a view that make has already built, so a special executor survives.
    BoardView& shown() {
        BoardView& v = view ? *view : make();
        v.appear();
        return v;
    }
    // Copy the result to keep it past a reload. An unknown title records a failure and returns an
    // empty entry, so the caller can run on.
    const BoardEntry& entry(const std::string& title) {
        for (const BoardEntry& e : view->entries())
            if (utf16ToUtf8(e.title) == title) return e;
        ADD_FAILURE() << "no entry " << title;
        static const BoardEntry none;
        return none;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const BoardEntry& e : view->entries())
            out.push_back(utf16ToUtf8(e.title));
        return out;
    }
    std::string message() const { return view->message() ? utf16ToUtf8(*view->message()) : "(none)"; }

    fs::path root;
    // Has to stand above commands, whose initializer uses it: members are initialized in the order
    // they are declared.
    std::shared_ptr<testing::ManualClock> timers = std::make_shared<testing::ManualClock>();
    AppCommands commands{timers};
    SettingsStore store;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<DocumentSession> document;
    std::unique_ptr<BoardView> view;
    std::vector<std::string> opened;
};

} // namespace quivane::board_testing
