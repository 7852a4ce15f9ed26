#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Workspace/AgendaFiles.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class AgendaFileList : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-agenda-files-XXXXXX";
        root = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(root); }
    std::u16string write(const std::string& relative, const std::string& text = "* A\n") {
        const fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return path(relative);
    }
    std::u16string path(const std::string& relative) const { return utf8ToUtf16((root / relative).string()); }
    fs::path root;
};

TEST_F(AgendaFileList, FoldersGiveTheirVisibleOrgFilesInOrder) {
    write("w/b.org");
    write("w/a.org");
    write("w/.hidden.org");
    write("w/c.org_archive");
    write("w/d.ORG");
    fs::create_directories(root / "w/e.org");
    write("w/sub/f.org");
    EXPECT_EQ(AgendaFiles::resolve({path("w")}, std::nullopt),
              (std::vector<std::u16string>{path("w/a.org"), path("w/b.org")}));
    // Named on its own, a hidden Org file is taken; a file and its folder give it once.
    EXPECT_EQ(AgendaFiles::resolve({u"w/.hidden.org", u"w/./b.org", u"w", u"w/sub/../b.org"}, path("")),
              (std::vector<std::u16string>{path("w/.hidden.org"), path("w/b.org"), path("w/a.org")}));
    EXPECT_EQ(AgendaFiles::resolve({u"missing.org", u"w/sub/nothing"}, path("")),
              std::vector<std::u16string>{});
}

TEST_F(AgendaFileList, ListFilesExpandOnceWithoutNesting) {
    const std::u16string jobs = write("jobs.txt", "work\n");
    const std::u16string notes = write("notes/n.org");
    write("inner.txt", "notes\n");
    // CR LF lines, a blank line, blanks around a name; a list file named in a list is an agenda file.
    write("list.txt", "jobs.txt\r\n\r\n  notes  \r\nnotes/n.org\r\ninner.txt\r\nnowhere\r\n");
    EXPECT_EQ(AgendaFiles::resolve({u"list.txt"}, path("")),
              (std::vector<std::u16string>{jobs, notes, path("inner.txt")}));
    // An archive file given at the top is read as a list.
    write("x.org_archive", "notes/n.org\n");
    EXPECT_EQ(AgendaFiles::resolve({u"x.org_archive"}, path("")), (std::vector<std::u16string>{notes}));
    // Only regular UTF-8 files are lists.
    write("bad.txt", "notes/n.org\n\xff\n");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(AgendaFiles::resolve({u"bad.txt", u"fifo"}, path("")), std::vector<std::u16string>{});
}

TEST_F(AgendaFileList, EmptyListFallsBackToTheWorkspace) {
    write("notes/b.org");
    write("notes/a.org");
    write("notes/.h.org");
    write("notes/a.org_archive");
    write("notes/deep/c.org");
    WorkspaceModel workspace(root / "data", IndexSettings{}, std::make_shared<InlineExecutor>());
    workspace.addRoot((root / "notes").string());
    EXPECT_EQ(AgendaFiles::agendaFilePaths(workspace, {}, false),
              (std::vector<std::u16string>{path("notes/a.org"), path("notes/b.org")}));
    EXPECT_EQ(
        AgendaFiles::agendaFilePaths(workspace, {}, true),
        (std::vector<std::u16string>{path("notes/a.org"), path("notes/b.org"), path("notes/deep/c.org")}));
    // A list resolves against the root; subfolders play no part then.
    EXPECT_EQ(AgendaFiles::agendaFilePaths(workspace, {u"deep"}, false),
              (std::vector<std::u16string>{path("notes/deep/c.org")}));
}

// Before the first pass over a new root has listed it, the agenda reads the
// root's folder itself, with the same files the pass then gives.
TEST_F(AgendaFileList, ARootNotListedYetIsReadAsAFolder) {
    write("notes/b.org");
    write("notes/a.org");
    write("notes/.h.org");
    write("notes/deep/c.org");
    write("other/x.org");
    const auto executor = std::make_shared<ManualExecutor>();
    WorkspaceModel workspace(root / "data", IndexSettings{}, executor);
    workspace.addRoot((root / "notes").string());
    workspace.addRoot((root / "other").string());
    ASSERT_TRUE(workspace.isIndexing());
    const std::vector<std::u16string> all{path("notes/a.org"), path("notes/b.org"), path("other/x.org")};
    EXPECT_EQ(AgendaFiles::agendaFilePaths(workspace, {}, false), all);
    // With subfolders the agenda waits for the pass, which knows what to leave out.
    EXPECT_EQ(AgendaFiles::agendaFilePaths(workspace, {}, true), std::vector<std::u16string>{});
    while (executor->runNext()) {
    }
    ASSERT_FALSE(workspace.isIndexing());
    EXPECT_EQ(AgendaFiles::agendaFilePaths(workspace, {}, false), all);
}

TEST(HiddenFolders, HidesTheFolderAndWhatLiesBelow) {
    struct Case {
        std::u16string folder, path;
        bool hidden;
    } cases[] = {{u"/a/b", u"/a/b", true},    {u"/a/b", u"/a/b/c.org", true}, {u"/a/b", u"/a/bc.org", false},
                 {u"/a/b", u"/a/bc/x.org", false},
                 {u"/a/b/", u"/a/b/x", true}, {u"/a/b/", u"/a/b", false},     {u"/a/b/", u"/a/b/", true}};
    for (const Case& c : cases)
        EXPECT_EQ(HiddenFolders::hides({c.folder}, c.path), c.hidden) << utf16ToUtf8(c.path);
    EXPECT_FALSE(HiddenFolders::hides({}, u"/a"));
}

} // namespace
} // namespace quivane
