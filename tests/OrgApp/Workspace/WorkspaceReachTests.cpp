/*
 * Tests how a workspace decides which places it covers, which folders still need a grant, and how
 * a lost root is put back. The fixture builds a throwaway tree in the temporary directory, and
 * `make()` writes the saved folder list before it creates the model, because the tests exercise
 * roots read at construction. The model gets an inline executor, so results are checked straight
 * after a call. Only the watching test has to turn an event loop and wait.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/FolderGrants.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Reach : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-reach-" + newUUID());
        notes = (root / "notes").string();
        fs::create_directories(notes);
    }
    // The model goes before the tree is deleted, so it never outlives the folders it works on.
    void TearDown() override {
        workspace.reset();
        fs::remove_all(root);
    }

    // The stream is a temporary, so the text is flushed and the file closed before the path is
    // returned.
    std::string write(const std::string& path, const std::string& text = "* Heading\n") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The bookmark is the base64 of the path's bytes: "/a" becomes "L2E=".
    static std::string bookmark(const std::string& path) {
        return base64Encode(std::vector<std::uint8_t>(path.begin(), path.end()));
    }
    // A data folder whose roots.json names the folders, found or not.
    void make(const std::vector<std::string>& folders) {
        std::string json = "[";
        // A comma is added once the text is longer than the opening bracket, so the first entry
        // gets none. Paths go in unescaped and must hold no quote or backslash.
        for (const std::string& f : folders)
            json += (json.size() > 1 ? "," : "") + std::string("{\"bookmark\":\"") + bookmark(f) +
                    "\",\"path\":\"" + f + "\"}";
        write((root / "data" / "roots.json").string(), json + "]");
        workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
    }
    std::string rootsFile() const {
        std::ifstream in(root / "data" / "roots.json", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compares the exact spelling, so pass the path as `write()` returned it.
    bool listed(const std::string& path) const {
        const auto& files = workspace->files();
        return std::any_of(files.begin(), files.end(), [&](const FileEntry& f) { return f.path == path; });
    }

    fs::path root;
    std::string notes;
    // Null until a test calls `make()`.
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(Reach, ContainsTheRootsAndGrantedFoldersThroughLinks) {
    const std::string granted = (root / "granted").string();
    fs::create_directories(granted);
    fs::create_directory_symlink(notes, root / "link");
    // A sibling named "notesbc" begins with the whole path of "notes", so a plain prefix
    // comparison would wrongly count it as inside.
    fs::create_directories(notes + "bc");
    make({notes});
    SettingsStore store;
    store.set("folderGrants", std::vector<std::u16string>{utf8ToUtf16(bookmark(granted))});
    workspace->setGrants(std::make_shared<FolderGrants>(store, false));

    // Nothing below these folders is created, so the answer can't depend on the file existing. The
    // ".." case leaves the root but lands in the granted folder, so it counts as inside.
    struct Case {
        std::string location;
        bool inside;
    } cases[] = {{notes, true},
                 {notes + "/", true},
                 {notes + "/a/b.org", true},
                 {(root / "link").string(), true},
                 {(root / "link" / "x.org").string(), true},
                 {notes + "bc/x.org", false},
                 {notes + "/../granted/y.org", true},
                 {root.string(), false},
                 {"/", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(workspace->contains(c.location), c.inside) << c.location;
}

// A sparse roots.json of gigabytes was read whole at start: past its bound
// it reads as a damaged list, no folders, and is never read.
TEST_F(Reach, AListOfFoldersPastItsBoundReadsAsDamaged) {
    make({notes});
    ASSERT_EQ(workspace->rootPaths().size(), 1u);
    workspace.reset();
    // The braces make the shift 64-bit: 8 << 30 is 8 GiB, too large for a 32-bit int. Growing the
    // file keeps the valid list at its start.
    fs::resize_file(root / "data" / "roots.json", std::uintmax_t{8} << 30);
    EXPECT_TRUE(WorkspaceModel::savedRootPaths(root / "data").empty());
    workspace =
        std::make_unique<WorkspaceModel>(root / "data", IndexSettings{}, std::make_shared<InlineExecutor>());
    EXPECT_TRUE(workspace->rootPaths().empty());
}

TEST_F(Reach, FoldersToGrantAskOnlyInASandboxForTheNearestFolderThatExists) {
    make({notes});
    const std::string outside = (root / "outside").string();
    fs::create_directories(outside);
    // Two files share one folder, one path is empty, one lies in a root already, and one has
    // missing parents that lead up to the same folder. Together they must yield a single entry.
    const std::vector<std::string> paths{outside + "/a.org", "", notes + "/in.org", outside + "/b.org",
                                         outside + "/not/yet/there.org"};
    EXPECT_TRUE(workspace->foldersToGrant(paths, false).empty()); // no sandbox here
    EXPECT_TRUE(WorkspaceModel::foldersToGrant(paths, false, false, {notes}).empty());
    EXPECT_EQ(WorkspaceModel::foldersToGrant(paths, false, true, {notes}), std::vector<std::string>{outside});
    // An empty folder is no folder, not the current one.
    const std::string here = fs::current_path().string();
    // If "" were taken as the current folder, it would cover this file and the result would be
    // empty.
    EXPECT_EQ(WorkspaceModel::foldersToGrant({here + "/a.org"}, false, true, {""}),
              std::vector<std::string>{here});
    EXPECT_EQ(WorkspaceModel::foldersToGrant({outside + "/new/deeper", notes}, true, true, {notes}),
              std::vector<std::string>{outside});
    // With no existing folder on the way up, the search ends at "/".
    EXPECT_EQ(WorkspaceModel::foldersToGrant({"/quivane-missing-" + newUUID() + "/x.org"}, false, true, {}),
              std::vector<std::string>{"/"});
}

TEST_F(Reach, IsThereWithoutReading) {
    // Mode 0 stops an ordinary user from opening the file, while looking up its status needs only
    // access to the folder.
    const std::string locked = write(notes + "/locked.org");
    ::chmod(locked.c_str(), 0);
    const std::string pipe = notes + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(WorkspaceModel::isThere(locked));
    EXPECT_TRUE(WorkspaceModel::isThere(notes));
    EXPECT_TRUE(WorkspaceModel::isThere(pipe)); // would block a reader
    EXPECT_FALSE(WorkspaceModel::isThere(notes + "/missing.org"));
    EXPECT_FALSE(WorkspaceModel::isThere(locked + "/below")); // a file is no folder
    EXPECT_FALSE(WorkspaceModel::isThere(""));
}

TEST_F(Reach, RegrantingPutsALostRootWhereItWasFound) {
    const std::string lost = (root / "lost").string();
    make({lost});
    ASSERT_EQ(workspace->unresolvedRoots().size(), 1u);
    const std::string found = (root / "found").string();
    // Written after the model was built, so it can be listed only if regranting looks into the
    // found folder.
    const std::string file = write(found + "/x.org");
    int done = 0;
    // The inline executor finishes the pass before this returns, so the callback's count can be
    // checked at once.
    workspace->regrant(workspace->unresolvedRoots().front(), found, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(workspace->unresolvedRoots().empty());
    EXPECT_EQ(workspace->rootPaths(), std::vector<std::string>{found});
    EXPECT_EQ(rootsFile(), "[{\"bookmark\":\"" + bookmark(found) + "\",\"path\":\"" + found + "\"}]");
    EXPECT_TRUE(listed(file));
}

TEST_F(Reach, RegrantingWithAnotherRootOnlyDropsTheLostOne) {
    const std::string lost = (root / "lost").string();
    make({notes, lost});
    const std::string file = write(notes + "/n.org");
    // The trailing slash must not make this a second root: it has to match the one already held.
    workspace->regrant(workspace->unresolvedRoots().front(), notes + "/");
    EXPECT_EQ(workspace->roots().size(), 1u);
    EXPECT_EQ(workspace->roots().front().path, notes);
    EXPECT_EQ(rootsFile(), "[{\"bookmark\":\"" + bookmark(notes) + "\",\"path\":\"" + notes + "\"}]");
    EXPECT_TRUE(listed(file));
}

TEST_F(Reach, RegrantingRestartsWatchingOverTheFoundFolder) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Declared in the test body, so it is destroyed before `TearDown()` runs.
    QCoreApplication app(argc, argv);
    make({notes, (root / "lost").string()});
    workspace->startWatching();
    const std::string found = (root / "found").string();
    fs::create_directories(found);
    workspace->regrant(workspace->unresolvedRoots().front(), found);
    // Created after the regrant, so only the restarted watch can bring it into the list.
    const std::string file = write(found + "/late.org");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Change reports arrive only while events are processed. The loop ends as soon as the file is
    // listed, or after ten seconds.
    while (!listed(file) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(listed(file));
    ASSERT_TRUE(workspace->changedFile());
    EXPECT_EQ(workspace->changedFile()->path, file);
    workspace.reset(); // before the application goes
}

} // namespace
} // namespace quivane
