#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Workspace : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-workspace-" + newUUID());
        notes = (root / "notes").string();
        fs::create_directories(notes);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string write(const std::string& relative, const std::string& text) {
        const fs::path p = fs::path(notes) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<WorkspaceModel> model(std::shared_ptr<BackgroundExecutor> executor) {
        return std::make_unique<WorkspaceModel>(root / "data" / "deep", IndexSettings{}, std::move(executor));
    }

    fs::path root;
    std::string notes;
};

std::vector<std::string> paths(const std::vector<FileEntry>& files) {
    std::vector<std::string> out;
    for (const FileEntry& f : files)
        out.push_back(f.relativePath());
    return out;
}

TEST_F(Workspace, KeepsItsRootsAndIndexInTheDataFolder) {
    write("file2.org", "* Two\n");
    write("sub/file10.org", "* Ten\n");
    auto workspace = model(std::make_shared<InlineExecutor>());
    EXPECT_TRUE(fs::exists(root / "data" / "deep" / "index.sqlite"));
    EXPECT_FALSE(fs::exists(workspace->rootsFile()));
    int done = 0;
    workspace->addRoot(notes, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"file2.org", "sub/file10.org"}));
    const std::string saved = contents(workspace->rootsFile());
    EXPECT_EQ(saved.find("[{\"bookmark\":"), 0u);
    EXPECT_NE(saved.find("\"path\":\"" + notes + "\""), std::string::npos);
    EXPECT_EQ(workspace->rootPaths(), std::vector<std::string>{notes});
    EXPECT_FALSE(workspace->isIndexing());

    // The same folder again: nothing written, no refresh.
    const auto written = fs::last_write_time(workspace->rootsFile());
    fs::remove(fs::path(notes) / "file2.org");
    workspace->addRoot(notes + "/", [&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(fs::last_write_time(workspace->rootsFile()), written);
    EXPECT_EQ(workspace->files().size(), 2u);

    // A new model reads the roots back; a removed root's files leave the index, not the disk.
    workspace.reset();
    auto again = model(std::make_shared<InlineExecutor>());
    EXPECT_EQ(again->rootPaths(), std::vector<std::string>{notes});
    EXPECT_EQ(WorkspaceModel::savedRootPaths(root / "data" / "deep"), std::vector<std::string>{notes});
    again->removeRoot(notes);
    EXPECT_TRUE(again->files().empty());
    EXPECT_TRUE(again->index().files().empty());
    EXPECT_TRUE(fs::exists(fs::path(notes) / "sub/file10.org"));
    EXPECT_EQ(contents(again->rootsFile()), "[]");
}

// The index holds the headings and properties of private notes: the data
// folder and all in it are the user's alone, whatever the umask, and what
// an older version left open is closed when the folder is opened. (Tests run
// as root, who reads anything: the mode bits are what tell.)
TEST_F(Workspace, TheDataFolderAndAllInItAreTheUsersAlone) {
    const mode_t previous = ::umask(022);
    fs::permissions(notes, fs::perms::owner_all);
    const fs::path secret = write("secret.org", "* Salary talk\n:PROPERTIES:\n:OFFER: 91000\n:END:\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path data = root / "data" / "deep";
    fs::create_directories(data / "Widgets");
    fs::permissions(data, static_cast<fs::perms>(0755));
    fs::permissions(data / "Widgets", static_cast<fs::perms>(0755));
    std::ofstream(data / "Widgets" / "agenda.json") << "{}";
    fs::permissions(data / "Widgets" / "agenda.json", static_cast<fs::perms>(0644));

    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);
    ASSERT_EQ(workspace->files().size(), 1u);
    ::umask(previous);
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    for (const fs::path& folder : {data, data / "Widgets"})
        EXPECT_EQ(mode(folder), 0700) << folder;
    ASSERT_TRUE(fs::exists(data / "index.sqlite-wal"));
    for (const char* name :
         {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "roots.json", "Widgets/agenda.json"})
        EXPECT_EQ(mode(data / name), 0600) << name;
}

// A data folder the user made a link is followed, and the folder it names
// is made private with all in it; a link planted inside leads nowhere: the
// folder it names and its files keep their modes.
TEST_F(Workspace, ALinkedDataFolderIsTightenedAndLinksInsideItAreNot) {
    const mode_t previous = ::umask(022);
    const fs::path real = root / "elsewhere";
    const fs::path outside = root / "outside";
    fs::create_directories(real / "Widgets");
    fs::create_directories(outside);
    std::ofstream(real / "Widgets" / "agenda.json") << "{}";
    std::ofstream(outside / "mine.txt") << "mine";
    for (const fs::path& folder : {real, real / "Widgets", outside})
        fs::permissions(folder, static_cast<fs::perms>(0755));
    fs::permissions(real / "Widgets" / "agenda.json", static_cast<fs::perms>(0644));
    fs::permissions(outside / "mine.txt", static_cast<fs::perms>(0644));
    fs::create_directory_symlink(outside, real / "Planted");
    fs::create_symlink(outside / "mine.txt", real / "planted.txt");
    fs::create_directories(root / "data");
    fs::create_directory_symlink(real, root / "data" / "deep");

    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);
    ::umask(previous);
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(real), 0700);
    EXPECT_EQ(mode(real / "Widgets"), 0700);
    EXPECT_EQ(mode(real / "Widgets" / "agenda.json"), 0600);
    EXPECT_EQ(mode(real / "index.sqlite"), 0600);
    EXPECT_EQ(mode(outside), 0755);
    EXPECT_EQ(mode(outside / "mine.txt"), 0644);
}

TEST_F(Workspace, ABrokenRootsFileIsAnEmptyWorkspace) {
    fs::create_directories(root / "data" / "deep");
    std::ofstream(root / "data" / "deep" / "roots.json") << "[{\"path\": 3";
    auto workspace = model(std::make_shared<InlineExecutor>());
    EXPECT_TRUE(workspace->roots().empty());
    EXPECT_EQ(contents(root / "data" / "deep" / "roots.json"), "[{\"path\": 3");
    EXPECT_FALSE(workspace->lastError());
}

TEST_F(Workspace, RequestsDuringAPassMakeExactlyOneMorePass) {
    write("a.org", "* A\n");
    auto executor = std::make_shared<ManualExecutor>();
    auto workspace = model(executor);
    ASSERT_TRUE(executor->runNext()); // the check of the index, put off while opening
    std::vector<int> finished;
    workspace->addRoot(notes, [&] { finished.push_back(0); });
    ASSERT_EQ(executor->pending(), 1u);
    EXPECT_TRUE(workspace->isIndexing());
    for (int i = 1; i <= 3; ++i)
        workspace->refresh([&, i] { finished.push_back(i); });
    write("b.org", "* B\n"); // seen only by a pass begun after the requests
    int passes = 0;
    while (executor->runNext())
        ++passes;
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"a.org", "b.org"}));
    EXPECT_FALSE(workspace->isIndexing());
}

TEST_F(Workspace, ARootAddedWithoutAPassIsSavedAndScannedByTheNextRefresh) {
    write("a.org", "* A\n");
    auto executor = std::make_shared<ManualExecutor>();
    auto workspace = model(executor);
    ASSERT_TRUE(executor->runNext()); // the check of the index, put off while opening
    workspace->addRootWithoutPass(notes);
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_FALSE(workspace->isIndexing());
    EXPECT_EQ(workspace->rootPaths(), std::vector<std::string>{notes});
    EXPECT_NE(contents(workspace->rootsFile()).find("\"path\":\"" + notes + "\""), std::string::npos);
    EXPECT_TRUE(workspace->files().empty());

    int done = 0;
    workspace->refresh([&] { ++done; });
    while (executor->runNext()) {
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(paths(workspace->files()), std::vector<std::string>{"a.org"});
    // Named again while the program runs: a root already, nothing to scan.
    workspace->addRoot(notes, [&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(executor->pending(), 0u);
}

TEST_F(Workspace, ARootThatCannotBeListedKeepsItsFiles) {
    write("a.org", "* A\n");
    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);
    ASSERT_EQ(workspace->files().size(), 1u);
    fs::permissions(notes, fs::perms::none);
    workspace->refresh();
    fs::permissions(notes, fs::perms::owner_all);
    if (::geteuid() != 0) {
        ASSERT_TRUE(workspace->lastError());
        EXPECT_TRUE(workspace->lastError()->starts_with(u"Indexing " + utf8ToUtf16(notes) + u" failed: "))
            << utf16ToUtf8(*workspace->lastError());
    }
    EXPECT_EQ(workspace->files().size(), 1u);
    EXPECT_FALSE(workspace->isIndexing());
}

TEST_F(Workspace, AFullIndexDiskKeepsTheScannedFilesAndSaysSoUntilTheIndexIsWritten) {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "* Heading number " + std::to_string(i) + " with words to index\nSome body text.\n";
    write("a.org", text);
    write("sub/b.org", text);
    auto workspace = model(std::make_shared<InlineExecutor>());
    // Capped at its present size, the database fails the next growth as a full disk does.
    workspace->index().limitPages(1);
    workspace->addRoot(notes);
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"a.org", "sub/b.org"}));
    EXPECT_TRUE(workspace->index().files().empty());
    ASSERT_TRUE(workspace->indexProblem());
    EXPECT_EQ(*workspace->indexProblem(), u"The index could not be written: the disk is full.");
    EXPECT_FALSE(workspace->lastError());
    // The failed batch does not stay in the log.
    const fs::path log = root / "data" / "deep" / "index.sqlite-wal";
    if (fs::exists(log)) {
        EXPECT_EQ(fs::file_size(log), 0u);
    }

    workspace->index().limitPages(1 << 30);
    workspace->refresh();
    EXPECT_FALSE(workspace->indexProblem());
    EXPECT_EQ(workspace->index().files().size(), 2u);
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"a.org", "sub/b.org"}));
}

// On a disk that is really full, copying the log into the database needs
// room the failed batch's pages take in the log: the log is emptied all the
// same, and nothing of it stays after the index is closed.
TEST_F(Workspace, AReallyFullDiskIsGivenItsRoomBackAfterTheFailureAndAtQuit) {
    const fs::path data = root / "data";
    fs::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "a small file system can't be mounted here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{data};
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "* Heading " + std::to_string(i) + " with words to index " + std::to_string(i * 7919) + "\n";
    write("a.org", text);
    const auto available = [&] {
        struct statvfs st {};
        ::statvfs(data.c_str(), &st);
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    };
    const fs::path log = data / "deep" / "index.sqlite-wal";
    {
        auto workspace = model(std::make_shared<InlineExecutor>());
        workspace->addRoot(notes);
        ASSERT_TRUE(workspace->indexProblem());
        EXPECT_EQ(*workspace->indexProblem(), u"The index could not be written: the disk is full.");
        EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0u) << fs::file_size(log);
    }
    EXPECT_FALSE(fs::exists(log) && fs::file_size(log) > 0u);
    EXPECT_GT(available(), std::uint64_t{1} << 20);
}

TEST_F(Workspace, ADataFolderThatCannotHoldTheIndexLeavesOneInMemoryAndSaysSo) {
    write("a.org", "* Alpha heading\n");
    // A file where the data folder should be: the folder can't be made, as on
    // a full or read-only disk, whatever user the tests run as.
    std::ofstream(root / "data", std::ios::binary) << "not a folder";
    auto workspace = model(std::make_shared<InlineExecutor>());
    ASSERT_TRUE(workspace->indexProblem());
    const std::u16string problem = *workspace->indexProblem();
    EXPECT_TRUE(problem.starts_with(u"The index in " + (root / "data" / "deep").u16string() +
                                    u" can't be used, so one in memory serves until the next start. "))
        << utf16ToUtf8(problem);
    workspace->addRoot(notes);
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"a.org"}));
    EXPECT_EQ(workspace->index().files().size(), 1u);
    // A pass that writes its index well does not take the notice away.
    workspace->refresh();
    EXPECT_EQ(workspace->indexProblem(), problem);
    EXPECT_EQ(contents(root / "data"), "not a folder");
}

TEST_F(Workspace, AnswersQuickOpenSearchAndBacklinksWithUnsavedText) {
    write("file2.org", "* Two\n");
    write("file10.org", "* Ten\n");
    write("file2.sync-conflict-20240101-101010-ABCDEF.org", "* Copy\n");
    write("target.org", "* Target\n:PROPERTIES:\n:ID: t1\n:END:\n");
    write("source.org", "* Links\nsee [[id:t1][one]], [[id:t1]] and\n[[id:t1][three]]\n* Other\n[[id:t1]]\n");
    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);

    const auto quick = workspace->quickOpen(u"f2");
    ASSERT_FALSE(quick.empty());
    EXPECT_EQ(quick[0].relativePath(), "file2.org");
    EXPECT_TRUE(std::any_of(workspace->files().begin(), workspace->files().end(),
                            [](const FileEntry& f) { return f.kind == FileKind::conflict; }));
    for (const FileEntry& f : workspace->quickOpen(u""))
        EXPECT_NE(f.kind, FileKind::conflict) << f.path;

    const Backlinks::Target target{utf8ToUtf16(notes + "/target.org"), u"Target", u"t1", std::nullopt};
    const auto links = workspace->backlinks(target, std::nullopt, {});
    ASSERT_EQ(links.size(), 2u); // three links from one heading count once
    EXPECT_EQ(links[0].title, u"Links");
    ASSERT_TRUE(links[0].snippet);
    EXPECT_EQ(links[0].snippet->text, u"see one, id:t1 and");
    EXPECT_EQ(links[1].title, u"Other");

    // A word typed but not saved is found through the overlay, parsed once per text.
    DocumentSession session(std::make_shared<CoordinatedFileSystem>(false),
                            std::make_shared<FileRecoveryStore>(root / "recovery", 20),
                            std::make_shared<VirtualScheduler>());
    const std::u16string two = utf8ToUtf16(notes + "/file2.org");
    session.open(two);
    auto buffer = std::make_shared<StateBuffer>(*session.document(two));
    session.attach(buffer, two);
    buffer->update([](DocumentState& s) { s.apply({TextEdit{{5, 5}, u" zebra"}}, s.revision()); });
    session.bufferChanged(two);
    EXPECT_TRUE(workspace->search(u"zebra", {}).empty());
    const Overlay overlay = workspace->overlay(session.openDocuments());
    const auto hits = workspace->search(u"zebra", overlay);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, notes + "/file2.org");
    const Overlay same = workspace->overlay(session.openDocuments());
    EXPECT_EQ(same.at(notes + "/file2.org").mtime, overlay.at(notes + "/file2.org").mtime);
    // A saved document adds nothing.
    EXPECT_TRUE(session.save());
    EXPECT_TRUE(workspace->overlay(session.openDocuments()).empty());
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST_F(Workspace, NewScanRulesOrSettingsVersionsRefresh) {
    write("a.org", "* A\n");
    write("build/b.org", "* B\n");
    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);
    ASSERT_EQ(workspace->files().size(), 2u);
    ScanRules rules = workspace->scanRules();
    workspace->setScanRules(rules); // equal rules: no pass
    write("c.org", "* C\n");
    EXPECT_EQ(workspace->files().size(), 2u);
    rules.ignoredFolders.insert("build");
    workspace->setScanRules(rules);
    EXPECT_EQ(paths(workspace->files()), (std::vector<std::string>{"a.org", "c.org"}));
    write("d.org", "* D\n");
    IndexSettings settings = workspace->settings();
    settings.org.listAllowAlphabetical = !settings.org.listAllowAlphabetical;
    workspace->setSettings(settings); // the same version: no pass
    EXPECT_EQ(workspace->files().size(), 2u);
    settings.version += 1;
    workspace->setSettings(settings);
    EXPECT_EQ(workspace->files().size(), 3u);
}

TEST_F(Workspace, ARootThatIsGoneStaysSavedAndIsNamed) {
    write("a.org", "* A\n");
    auto workspace = model(std::make_shared<InlineExecutor>());
    workspace->addRoot(notes);
    workspace.reset();
    fs::rename(notes, root / "elsewhere");
    auto again = model(std::make_shared<InlineExecutor>());
    EXPECT_EQ(again->lastError(), u"Can't find the folder " + utf8ToUtf16(notes) + u".");
    EXPECT_EQ(again->unresolvedRoots().size(), 1u);
    EXPECT_EQ(again->roots().size(), 1u);
    EXPECT_TRUE(again->rootPaths().empty());
    EXPECT_TRUE(again->files().empty());
    again->refresh(); // its files leave the index until it is back
    EXPECT_TRUE(again->index().files().empty());
    again->removeRoot(notes); // by its saved path, though it does not resolve
    EXPECT_TRUE(again->roots().empty());
}

} // namespace
} // namespace quivane
