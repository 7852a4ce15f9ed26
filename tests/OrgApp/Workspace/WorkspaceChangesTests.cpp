#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Changes : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-changes-" + newUUID());
        notes = (root / "notes").string();
        fs::create_directories(notes);
    }
    void TearDown() override {
        workspace.reset();
        fs::permissions(root, fs::perms::owner_all);
        fs::remove_all(root);
    }

    std::string write(const std::string& path, const std::string& text = "* Heading\n") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void make(std::shared_ptr<BackgroundExecutor> executor, const std::string& folder) {
        workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{}, std::move(executor));
        workspace->addRoot(folder);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const FileEntry& f : workspace->files())
            out.push_back(f.path);
        return out;
    }
    bool listed(const std::string& path) const {
        const auto all = files();
        return std::find(all.begin(), all.end(), path) != all.end();
    }

    fs::path root;
    std::string notes;
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(Changes, EveryChangedPathIsAnnouncedOnceTheFileListShowsIt) {
    make(std::make_shared<InlineExecutor>(), notes);
    std::vector<std::pair<std::string, std::int64_t>> heard;
    bool listedWhenHeard = true;
    QObject::connect(workspace.get(), &WorkspaceModel::changedFileChanged, [&] {
        heard.emplace_back(workspace->changedFile()->path, workspace->changedFile()->version);
        listedWhenHeard =
            listedWhenHeard && (!heard.back().first.ends_with(".org") || listed(heard.back().first));
    });
    const std::string a = write(notes + "/a.org"), b = write(notes + "/sub/b.org"),
                      c = write(notes + "/c.org");
    workspace->handleBatch({WatchEvent::changed(a), WatchEvent::changed(b), WatchEvent::changed(c)});
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::int64_t>>{{a, 1}, {b, 2}, {c, 3}}));
    EXPECT_TRUE(listedWhenHeard);
    EXPECT_EQ(workspace->changeVersion(), 3);

    // A rescan finds what is new but names nothing; an unknown folder's rescan is dropped.
    const std::string d = write(notes + "/d.org");
    workspace->handleBatch({WatchEvent::rescan(notes), WatchEvent::rescan((root / "elsewhere").string())});
    EXPECT_TRUE(listed(d));
    EXPECT_EQ(heard.size(), 3u);

    // Paths outside every root, folders and save temporaries are announced too.
    const std::string temporary = write(notes + "/.a.org.quivane-123");
    workspace->handleBatch({WatchEvent::changed("/tmp/outside.org"), WatchEvent::changed(notes + "/sub"),
                            WatchEvent::changed(temporary)});
    EXPECT_EQ(heard.back(), std::make_pair(temporary, std::int64_t{6}));
    EXPECT_FALSE(listed(temporary));
}

TEST_F(Changes, ARootAddedThroughALinkIsAnnouncedUnderItsOwnPath) {
    const std::string real = (root / "real").string();
    fs::create_directories(real);
    fs::create_symlink(real, root / "link");
    const std::string link = (root / "link").string();
    make(std::make_shared<InlineExecutor>(), link);
    write(real + "/new.org");
    EXPECT_EQ(workspace->indexForm(real + "/new.org"), link + "/new.org");
    EXPECT_EQ(workspace->indexForm(real + "x/new.org"), real + "x/new.org");
    workspace->handleBatch({WatchEvent::changed(real + "/new.org")});
    ASSERT_TRUE(workspace->changedFile());
    EXPECT_EQ(workspace->changedFile()->path, link + "/new.org");
    EXPECT_EQ(files(), std::vector<std::string>{link + "/new.org"});
}

TEST_F(Changes, OverlappingCallsRunOneAfterAnotherInArrivalOrder) {
    auto executor = std::make_shared<ManualExecutor>();
    workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{}, executor);
    workspace->addRoot(notes);
    while (executor->runNext()) {
    }
    const std::string a = write(notes + "/a.org"), b = write(notes + "/b.org");
    std::vector<std::string> order;
    workspace->reconcileChanges({a}, {}, [&] { order.push_back("first"); });
    workspace->reconcileChanges({b}, {notes}, [&] { order.push_back("second"); });
    EXPECT_EQ(executor->pending(), 1u); // the second waits for the first
    executor->runNext();
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    EXPECT_TRUE(listed(a));
    EXPECT_FALSE(listed(b));
    EXPECT_EQ(workspace->changedFile()->path, a);
    executor->runNext();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(listed(b));
    EXPECT_EQ(executor->pending(), 0u);
}

// Batches that come while a pass runs join into the next pass, so that a
// program churning the folder cannot queue passes faster than they end.
TEST_F(Changes, CallsThatWaitJoinIntoOnePass) {
    auto executor = std::make_shared<ManualExecutor>();
    workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{}, executor);
    workspace->addRoot(notes);
    while (executor->runNext()) {
    }
    std::vector<std::string> heard;
    QObject::connect(workspace.get(), &WorkspaceModel::changedFileChanged,
                     [&] { heard.push_back(workspace->changedFile()->path); });
    const std::string a = write(notes + "/a.org"), b = write(notes + "/b.org"), c = write(notes + "/c.org");
    std::vector<std::string> order;
    workspace->reconcileChanges({a}, {}, [&] { order.push_back("first"); });
    workspace->reconcileChanges({b, c}, {}, [&] { order.push_back("second"); });
    workspace->reconcileChanges({c}, {}, [&] { order.push_back("third"); });
    const std::string d = write(notes + "/sub/d.org");
    workspace->reconcileChanges({}, {notes}, [&] { order.push_back("fourth"); });
    EXPECT_EQ(executor->pending(), 1u);
    executor->runNext();
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    EXPECT_EQ(heard, std::vector<std::string>{a});
    // One pass for the three calls that waited: the root's rescan meets b and c too.
    executor->runNext();
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(heard, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(files(), (std::vector<std::string>{a, b, c, d}));

    // A version the program wrote keeps a pass of its own: its pass
    // announces nothing, the watcher's news of the write does.
    workspace->reconcileChanges({a}, {});
    workspace->written(utf8ToUtf16(b), OrgParser::parse(u"* Heading\n", OrgSettings::defaults()), nullptr,
                       false, OrgSettings::defaults());
    EXPECT_EQ(executor->pending(), 1u);
    executor->runNext();
    EXPECT_EQ(executor->pending(), 1u);
    executor->runNext();
    EXPECT_EQ(heard, (std::vector<std::string>{a, b, c, a}));
}

TEST_F(Changes, TheWatcherReportsWritesOnTheMainThread) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    make(std::make_shared<InlineExecutor>(), notes);
    workspace->startWatching();
    EXPECT_TRUE(workspace->isWatching());
    const std::string file = write(notes + "/late.org");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!workspace->changedFile() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(workspace->changedFile());
    EXPECT_EQ(workspace->changedFile()->path, file);
    EXPECT_TRUE(listed(file));
    workspace.reset(); // before the application goes
}

// --- File operations ---

class FileOperations : public Changes {
  protected:
    void SetUp() override {
        Changes::SetUp();
        make(std::make_shared<InlineExecutor>(), notes);
        fs::create_directories(root / "outside");
    }
    std::string refusal(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const WorkspaceModel::FileError& error) {
            return error.what();
        }
        return "(no error)";
    }
    // Every path below the test folder, to show that a refusal touched nothing.
    std::vector<std::string> disk() const {
        std::vector<std::string> out;
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            if (item.path().string().find("/data") == std::string::npos) out.push_back(item.path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(FileOperations, CreatesFilesAndFoldersAndTheListShowsThemAtOnce) {
    std::string made;
    workspace->createFile(u" sub/deeper/new ", notes, [&](const std::string& path) {
        made = path;
        EXPECT_TRUE(listed(path));
    });
    EXPECT_EQ(made, notes + "/sub/deeper/new.org");
    EXPECT_TRUE(fs::is_regular_file(made));
    EXPECT_EQ(fs::file_size(made), 0u);
    workspace->createFile(u"list.txt", notes + "/sub", [&](const std::string& path) { made = path; });
    EXPECT_EQ(made, notes + "/sub/list.txt");
}

TEST_F(FileOperations, RefusalsSayWhyAndLeaveTheDiskAlone) {
    write(notes + "/x.org");
    write(notes + "/b.org");
    fs::create_symlink(root / "outside", fs::path(notes) / "escape");
    const std::string outside = (root / "outside").string();
    const std::vector<std::string> before = disk();
    struct Case {
        std::function<void()> operation;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { workspace->createFile(u"  ", notes); }, "Not a file name:   "},
        {[&] { workspace->createFile(u"/etc/x", notes); }, "Not a file name: /etc/x"},
        {[&] { workspace->createFile(u"a/../../x", notes); }, "Not a file name: a/../../x"},
        {[&] { workspace->createFile(std::u16string(u"a\0b", 3), notes); },
         "Not a file name: a"}, // what() ends at the NUL,
        {[&] { workspace->createFile(u"x", notes); }, "x.org already exists."},
        {[&] { workspace->createFile(u"new", outside); }, outside + " isn't in a folder you added."},
        {[&] { workspace->createFile(u"escape/new", notes); }, notes + " isn't in a folder you added."},
        {[&] { workspace->createFile(u"escape/deeper/new", notes); },
         notes + " isn't in a folder you added."},
        {[&] { workspace->rename(notes + "/x.org", u"a/b"); }, "Not a file name: a/b"},
        {[&] { workspace->rename(notes + "/x.org", u".."); }, "Not a file name: .."},
        {[&] { workspace->rename(notes + "/x.org", u" b.org "); }, "b.org already exists."},
        {[&] { workspace->rename(notes, u"other"); },
         "Remove the folder from the workspace instead of renaming it."},
        {[&] { workspace->rename(outside + "/f", u"g"); }, outside + "/f isn't in a folder you added."},
        {[&] { workspace->rename(notes + "/escape/f", u"g"); },
         notes + "/escape/f isn't in a folder you added."},
        {[&] { workspace->trash(notes); },
         "Remove the folder from the workspace instead of moving it to the Trash."},
        {[&] { workspace->trash(outside); }, outside + " isn't in a folder you added."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.operation), c.message);
    }
    EXPECT_EQ(disk(), before);
}

TEST_F(FileOperations, RenamesInPlaceWithoutAddingAnExtension) {
    const std::string a = write(notes + "/a.org", "* A\n");
    std::string renamed;
    workspace->rename(a, u"a.org", [&](const std::string& path) { renamed = path; });
    EXPECT_EQ(renamed, a);
    workspace->rename(a, u"b", [&](const std::string& path) {
        renamed = path;
        EXPECT_FALSE(listed(a));
    });
    EXPECT_EQ(renamed, notes + "/b");
    EXPECT_TRUE(fs::exists(notes + "/b"));
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(FileOperations, TheTrashIsAskedAndAFailingOneChangesNothing) {
    const std::string a = write(notes + "/a.org");
    workspace->refresh();
    ASSERT_TRUE(listed(a));
    workspace->trasher = [](const std::string& path) {
        throw WorkspaceModel::FileError("Can't move " + fs::path(path).filename().string() +
                                        " to the Trash.");
    };
    EXPECT_EQ(refusal([&] { workspace->trash(a); }), "Can't move a.org to the Trash.");
    EXPECT_TRUE(listed(a));
    EXPECT_TRUE(fs::exists(a));
    std::vector<std::string> trashed;
    workspace->trasher = [&](const std::string& path) {
        trashed.push_back(path);
        fs::remove(path);
    };
    bool done = false;
    workspace->trash(a, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(trashed, std::vector<std::string>{a});
    EXPECT_FALSE(listed(a));
}

} // namespace
} // namespace quivane
