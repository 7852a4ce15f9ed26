#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgIndex/Reconciler.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

struct Fixture {
    TempDir dir;
    std::shared_ptr<IndexStore> store = std::make_shared<IndexStore>();
    Reconciler reconciler{store, settings(), ScanRules{true, ScanRules::defaultIgnoredFolders()}};

    std::string path(std::string_view relative) const { return dir / relative; }
    ReconcileReport full() const { return reconciler.reconcile(dir.str()); }
    ReconcileReport pass(std::vector<std::string> relatives) const {
        for (auto& r : relatives)
            r = dir / r;
        return reconciler.reconcile(dir.str(), relatives);
    }
    // Sets a file's modification time to a whole second, so that a test can
    // change it deliberately.
    void setTime(std::string_view relative, std::int64_t seconds) const {
        const utimbuf times{seconds, seconds};
        ASSERT_EQ(::utime(path(relative).c_str(), &times), 0);
    }
};

ReconcileReport report(std::vector<std::string> indexed, std::vector<std::string> touched,
                       std::vector<std::string> moved, std::vector<std::string> removed,
                       std::int64_t unchanged) {
    return {std::move(indexed), std::move(touched), std::move(moved), std::move(removed), unchanged, {}};
}

} // namespace

namespace quivane {

void PrintTo(const ReconcileReport& r, std::ostream* os) {
    const auto list = [os](const char* name, const std::vector<std::string>& v) {
        *os << name << "[";
        for (const auto& p : v)
            *os << p << " ";
        *os << "] ";
    };
    list("indexed", r.indexed);
    list("touched", r.touched);
    list("moved", r.moved);
    list("removed", r.removed);
    *os << "unchanged " << r.unchanged;
}

} // namespace quivane

TEST(Reconciler, FullPassSequence) {
    Fixture f;
    EXPECT_EQ(f.full(), report({}, {}, {}, {}, 0));

    f.dir.write("a.org", "* A\nalpha\n");
    f.dir.write("b.org", "* B\n");
    f.dir.write("pic.png", "png");
    EXPECT_EQ(f.full(), report({f.path("a.org"), f.path("b.org"), f.path("pic.png")}, {}, {}, {}, 0));
    EXPECT_EQ(f.full(), report({}, {}, {}, {}, 3));
    EXPECT_EQ(f.store->search(u"alpha", {}, 50).size(), 1u);

    // Same bytes, new time: touched, then unchanged again.
    f.setTime("a.org", 1'000'000);
    EXPECT_EQ(f.full(), report({}, {f.path("a.org")}, {}, {}, 2));
    EXPECT_EQ(f.full(), report({}, {}, {}, {}, 3));

    // A file of kind other is never touched: its identity is size and time.
    f.setTime("pic.png", 1'000'000);
    EXPECT_EQ(f.full(), report({f.path("pic.png")}, {}, {}, {}, 2));

    // Renamed: moved, rows kept without parsing.
    std::filesystem::rename(f.path("a.org"), f.path("c.org"));
    EXPECT_EQ(f.full(), report({}, {}, {f.path("c.org")}, {}, 2));
    const auto hits = f.store->search(u"alpha", {}, 50);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, f.path("c.org"));

    // Changed content: indexed again.
    f.dir.write("b.org", "* B changed\n");
    f.setTime("b.org", 2'000'000);
    EXPECT_EQ(f.full(), report({f.path("b.org")}, {}, {}, {}, 2));

    // Deleted: removed, in path order.
    std::filesystem::remove(f.path("c.org"));
    std::filesystem::remove(f.path("b.org"));
    EXPECT_EQ(f.full(), report({}, {}, {}, {f.path("b.org"), f.path("c.org")}, 1));
    EXPECT_TRUE(f.store->search(u"alpha", {}, 50).empty());
}

// A file the program just wrote, with more headings than a batch, is
// indexed from the version's tree a batch at a time, with the rows that a
// pass reading the file stores.
TEST(Reconciler, AWrittenVersionIsIndexedInBatchesWithTheRowsOfTheFile) {
    const std::string text = "\xEF\xBB\xBF#+TITLE: T\r\n* A :x:\r\nalpha \xF0\x9F\x98\x80\r\n** B\r\n"
                             "SCHEDULED: <2024-01-02 Tue>\r\n*** C\r\n[[id:q]]\r\n* D\r\n:PROPERTIES:\r\n"
                             ":ID: d\r\n:END:\r\n** E\r\n* F\r\nlast";
    TempDir work, databases;
    const std::string path = work.write("a.org", text);
    const ScanRules rules{true, ScanRules::defaultIgnoredFolders()};
    auto read = std::make_shared<IndexStore>(databases / "read.sqlite");
    Reconciler{read, settings(), rules}.reconcile(work.str());
    const FileState state = read->fileStates(work.str()).at(path);

    const SourceText source(bytes(text));
    const OrgTree tree = OrgParser::parse(source.text, settings().org);
    auto written = std::make_shared<WrittenVersions>();
    written->put(path,
                 {state.size, state.mtime, tree,
                  std::make_shared<const DocumentModel>(tree, settings().semantic), true, settings().org});
    auto batched = std::make_shared<IndexStore>(databases / "batched.sqlite");
    const auto done = Reconciler{batched, settings(), rules, written, 2}.reconcile(work.str());
    EXPECT_EQ(done.fromVersions, std::vector<std::string>{path});

    Sqlite::Connection readDB(databases / "read.sqlite"), batchedDB(databases / "batched.sqlite");
    const auto rows = storedRows(readDB, path);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "|"), 9);
    EXPECT_GT(rows.size(), 9u + 6u);
    EXPECT_EQ(storedRows(batchedDB, path), rows);
}

// A file read whole past the bound of a batched read is parsed into a tree
// whose rows are written a batch at a time: the rows are those of the file
// read and parsed whole.
TEST(Reconciler, ALargeFileReadIsIndexedInBatchesWithTheRowsOfTheWholeFile) {
    const std::string text =
        "#+TITLE: T\r\n#+FILETAGS: :f:\r\nintro [[https://e.org]]\r\n* A :x:\r\nalpha\r\n"
        "** B\r\nSCHEDULED: <2024-01-02 Tue>\r\n*** C\r\n[[id:q]]\r\n* D\r\n:PROPERTIES:\r\n"
        ":ID: d\r\n:END:\r\n** E\r\n* F\r\nlast";
    TempDir work, databases;
    const std::string path = work.write("a.org", text);
    const ScanRules rules{true, ScanRules::defaultIgnoredFolders()};
    Reconciler whole{std::make_shared<IndexStore>(databases / "whole.sqlite"), settings(), rules};
    whole.batchedReadBytes = text.size();
    Reconciler batched{std::make_shared<IndexStore>(databases / "batched.sqlite"), settings(), rules, nullptr,
                       2};
    batched.batchedReadBytes = 0;
    whole.reconcile(work.str());
    batched.reconcile(work.str());
    EXPECT_EQ(batched.index->fileStates(work.str()).at(path), whole.index->fileStates(work.str()).at(path));

    Sqlite::Connection wholeDB(databases / "whole.sqlite"), batchedDB(databases / "batched.sqlite");
    const auto rows = storedRows(wholeDB, path);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "|"), 9);
    EXPECT_EQ(storedRows(batchedDB, path), rows);
}

// A pass that meets a file while the editor loads it waits for the load and
// makes the record from the load's tree, without reading the file; a load
// that ends without a version, or with one of another size or time, leaves
// the file to be read.
TEST(Reconciler, AFileMetWhileTheEditorLoadsItIsIndexedFromTheLoadsParse) {
    const std::string text = "* A :x:\nalpha [[id:q]]\n** B\nSCHEDULED: <2024-01-02 Tue>\n* D\nlast";
    enum class Ending { parsed, otherTime, failed };
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {{"the load parsed the file", Ending::parsed},
                 {"the file changed after the load read it", Ending::otherTime},
                 {"the load failed", Ending::failed}};
    const ScanRules rules{true, ScanRules::defaultIgnoredFolders()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work, databases;
        const std::string path = work.write("a.org", text);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        auto written = std::make_shared<WrittenVersions>();
        auto load = written->loading(path);
        // The load ends on its own thread while the pass waits for it.
        std::thread loader([&, load = std::move(load)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const SourceText source(bytes(text));
            if (c.ending != Ending::failed)
                load->done({static_cast<std::int64_t>(info.st_size),
                            modificationTime(info) + (c.ending == Ending::otherTime ? 1 : 0),
                            OrgParser::parse(source.text, settings().org), nullptr, false, settings().org});
            load.reset();
        });
        const std::int64_t read = filesReadByPasses();
        auto store = std::make_shared<IndexStore>(databases / "index.sqlite");
        const auto done = Reconciler{store, settings(), rules, written}.reconcile(work.str());
        loader.join();
        const bool fromLoad = c.ending == Ending::parsed;
        EXPECT_EQ(done.indexed, std::vector<std::string>{path});
        EXPECT_EQ(done.fromVersions, fromLoad ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_EQ(filesReadByPasses(), read + (fromLoad ? 0 : 1));

        auto fresh = std::make_shared<IndexStore>(databases / "fresh.sqlite");
        Reconciler{fresh, settings(), rules}.reconcile(work.str());
        Sqlite::Connection storeDB(databases / "index.sqlite"), freshDB(databases / "fresh.sqlite");
        EXPECT_EQ(storedRows(storeDB, path), storedRows(freshDB, path));
    }
}

// While one pass writes a file from the version it took, another pass that
// meets the file at that size and time leaves it to the first instead of
// reading and parsing it beside it; once released, the file is read again.
TEST(Reconciler, AFileAnotherPassWritesFromItsVersionIsLeftToThatPass) {
    TempDir work, databases;
    const std::string a = work.write("a.org", "* A\nalpha\n");
    const std::string b = work.write("b.org", "* B\n");
    const ScanRules rules{true, ScanRules::defaultIgnoredFolders()};
    auto first = std::make_shared<IndexStore>();
    Reconciler{first, settings(), rules}.reconcile(work.str());
    const FileState state = first->fileStates(work.str()).at(a);

    auto written = std::make_shared<WrittenVersions>();
    const OrgTree tree = OrgParser::parse(u"* A\nalpha\n", settings().org);
    written->put(a, {state.size, state.mtime, tree, nullptr, false, settings().org});
    // The pass that takes it has not written it yet.
    ASSERT_TRUE(written->take(a, state.size, state.mtime));
    EXPECT_TRUE(written->beingWritten(a, state.size, state.mtime));
    EXPECT_FALSE(written->beingWritten(a, state.size + 1, state.mtime));

    const Reconciler other{std::make_shared<IndexStore>(), settings(), rules, written};
    const std::int64_t read = filesReadByPasses();
    EXPECT_EQ(other.reconcile(work.str()), report({b}, {}, {}, {}, 1));
    EXPECT_EQ(filesReadByPasses(), read + 1);

    written->release(a, state.size, state.mtime);
    EXPECT_FALSE(written->beingWritten(a, state.size, state.mtime));
    EXPECT_EQ(other.reconcile(work.str()), report({a}, {}, {}, {}, 1));
    EXPECT_EQ(filesReadByPasses(), read + 2);
}

// A pass that meets a file while the program's write of it is under way,
// before the write's version is put, makes the record from the tree being
// written when the file holds exactly its text, and reads the file
// otherwise: the rows are those of reading the file either way.
TEST(Reconciler, AFileMetWhileItsWriteIsUnderWayIsIndexedFromTheTreeBeingWritten) {
    const std::string text = "\xEF\xBB\xBF#+TITLE: T\r\n* A :x:\r\nalpha [[id:q]]\r\n** B\r\n"
                             "SCHEDULED: <2024-01-02 Tue>\r\n* D\r\n:PROPERTIES:\r\n:ID: d\r\n:END:\r\nlast";
    // The same size as `text`, one letter apart.
    std::string other = text;
    other[other.find("alpha")] = 'A';
    OrgSettings otherSettings = settings().org;
    otherSettings.radioTargets = {u"alpha"};
    struct Case {
        const char* name;
        std::string onDisk;
        bool held; // the writer still holds the version
        OrgSettings parsedWith;
        bool indexedBefore; // the file's record is stored already
        bool fromTree;
    };
    const Case cases[] = {
        {"the file holds the text being written", text, true, settings().org, false, true},
        {"and replaces an older record", text, true, settings().org, true, true},
        {"another text of the same size", other, true, settings().org, false, false},
        {"a write that has ended", text, false, settings().org, false, false},
        {"a tree parsed with other settings", text, true, otherSettings, false, false},
    };
    const ScanRules rules{true, ScanRules::defaultIgnoredFolders()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work, databases;
        std::string path = work.write("a.org", "* Older\n");
        auto store = std::make_shared<IndexStore>(databases / "index.sqlite");
        if (c.indexedBefore) Reconciler{store, settings(), rules}.reconcile(work.str());
        path = work.write("a.org", c.onDisk);

        const SourceText source(bytes(text));
        auto version = std::make_shared<const WrittenVersions::Version>(WrittenVersions::Version{
            0, 0, OrgParser::parse(source.text, c.parsedWith), nullptr, true, c.parsedWith});
        auto written = std::make_shared<WrittenVersions>();
        written->expect(path, version);
        if (!c.held) version.reset();

        const std::int64_t read = filesReadByPasses();
        const auto done = Reconciler{store, settings(), rules, written}.reconcile(work.str(), {path});
        EXPECT_EQ(done.indexed, std::vector<std::string>{path});
        EXPECT_EQ(done.fromVersions,
                  c.fromTree ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_EQ(filesReadByPasses(), read + (c.fromTree ? 0 : 1));

        auto fresh = std::make_shared<IndexStore>(databases / "fresh.sqlite");
        Reconciler{fresh, settings(), rules}.reconcile(work.str());
        Sqlite::Connection storeDB(databases / "index.sqlite"), freshDB(databases / "fresh.sqlite");
        const auto rows = storedRows(freshDB, path);
        EXPECT_GT(rows.size(), 9u + 4u);
        EXPECT_EQ(storedRows(storeDB, path), rows);
    }
}

TEST(Reconciler, SetupFileFilesAreAlwaysTouched) {
    Fixture f;
    f.dir.write("setup.org", "#+TODO: WAIT | GONE\n");
    f.dir.write("a.org", "#+SETUPFILE: setup.org\n* WAIT x\n");
    EXPECT_EQ(f.full().indexed.size(), 2u);
    EXPECT_EQ(f.full(), report({}, {f.path("a.org")}, {}, {}, 1));
    EXPECT_EQ(f.full(), report({}, {f.path("a.org")}, {}, {}, 1));
}

TEST(Reconciler, TwinCopiesOfADeletedFile) {
    Fixture f;
    f.dir.write("a.org", "* Same\n");
    f.full();
    std::filesystem::remove(f.path("a.org"));
    f.dir.write("x.org", "* Same\n");
    f.dir.write("y.org", "* Same\n");
    EXPECT_EQ(f.full(), report({f.path("y.org")}, {}, {f.path("x.org")}, {}, 0));
    // A copy whose source is still there is new, not a move.
    f.dir.write("z.org", "* Same\n");
    EXPECT_EQ(f.full(), report({f.path("z.org")}, {}, {}, {}, 2));
}

TEST(Reconciler, FifoIsSkippedNotWaitedOn) {
    Fixture f;
    f.dir.write("a.org", "* A\n");
    ASSERT_EQ(::mkfifo(f.path("pipe.org").c_str(), 0600), 0);
    EXPECT_EQ(f.full(), report({f.path("a.org")}, {}, {}, {}, 0));
    EXPECT_EQ(f.pass({"pipe.org"}), report({}, {}, {}, {}, 0));
    EXPECT_FALSE(readIndexedFile(f.path("pipe.org")));
}

// A sparse file stands for a huge one: it was read whole (and its size
// reserved), past memory. It is listed without rows, with the bound as its
// reason, and is not read again while its size and time stay.
TEST(Reconciler, AFileLargerThanTheBoundIsListedWithoutRowsAndNeverRead) {
    Fixture f;
    f.dir.write("a.org", "* A\n");
    f.dir.write("sub/huge.org", "* Was small\n");
    f.full();
    ASSERT_EQ(f.store->outline(1).size(), 2u);
    f.dir.write("big.org", "");
    for (const char* name : {"big.org", "sub/huge.org"})
        std::filesystem::resize_file(f.path(name), std::uintmax_t(Bounds::orgFile.bytes) + 1);
    const std::string reason = "it is larger than 1 GiB, the most an Org file may hold";
    const std::int64_t read = filesReadByPasses();
    const auto first = f.full();
    EXPECT_EQ(filesReadByPasses(), read);
    EXPECT_EQ(first.indexed, (std::vector<std::string>{f.path("big.org"), f.path("sub/huge.org")}));
    EXPECT_EQ(first.failed, (std::vector<std::pair<std::string, std::string>>{
                                {f.path("big.org"), reason}, {f.path("sub/huge.org"), reason}}));
    const auto states = f.store->fileStates(f.dir.str());
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states.at(f.path("big.org")).size, Bounds::orgFile.bytes + 1);
    // The file that grew lost its rows: only a.org has headings.
    EXPECT_EQ(f.store->outline(1).size(), 1u);
    EXPECT_EQ(f.full(), report({}, {}, {}, {}, 3));
    // A watcher's report of it is answered the same way, without reading it.
    f.setTime("sub/huge.org", 1'000'000);
    const auto again = f.pass({"sub/huge.org"});
    EXPECT_EQ(again.failed,
              (std::vector<std::pair<std::string, std::string>>{{f.path("sub/huge.org"), reason}}));
    EXPECT_EQ(filesReadByPasses(), read);
    // Once small again it is read and indexed as any file.
    f.dir.write("big.org", "* Small again\n");
    EXPECT_TRUE(f.full().failed.empty());
    EXPECT_EQ(f.store->outline(1).size(), 2u);
}

TEST(Reconciler, UnreadableFileKeepsItsRows) {
    Fixture f;
    f.dir.write("a.org", "* A\n");
    f.full();
    f.store->write(record(f.path("gone.org"), "* G\n", FileKind::org, f.dir.str()));
    // Found by a scan but gone when read: not counted, not written, not removed.
    const std::vector<DiscoveredFile> found = {{f.path("gone.org"), FileKind::org, 99, 1}};
    const auto known = f.store->fileStates(f.dir.str());
    EXPECT_EQ(f.reconciler.reconcile(f.dir.str(), found, known), report({}, {}, {}, {f.path("a.org")}, 0));
    EXPECT_EQ(f.store->fileStates(f.dir.str()).count(f.path("gone.org")), 1u);
}

TEST(Reconciler, AFileOfOneHugeLineDoesNotStopTheOthers) {
    Fixture f;
    f.dir.write("a.org", "* Alpha\n");
    // Blanks inside a title line of megabytes ran a backtracking match out of time.
    f.dir.write("b.org", "#+title: Beta" + std::string(4'000'000, ' ') + "end\n* Beta\n");
    f.dir.write("c.org", "* Gamma\n");
    const auto first = f.full();
    EXPECT_EQ(first.indexed, (std::vector<std::string>{f.path("a.org"), f.path("b.org"), f.path("c.org")}));
    EXPECT_TRUE(first.failed.empty());
    std::vector<std::string> titles;
    for (const auto& heading : f.store->outline(1))
        titles.push_back(utf16ToUtf8(heading.location.title));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST(Reconciler, RootThatCannotBeListedKeepsItsRows) {
    Fixture f;
    f.dir.write("notes/a.org", "* A\n");
    const auto root = f.path("notes");
    f.reconciler.reconcile(root);
    std::filesystem::rename(root, f.path("elsewhere"));
    try {
        f.reconciler.reconcile(root);
        FAIL() << "the pass should fail";
    } catch (const WorkspaceError& error) {
        EXPECT_EQ(std::string(error.what()), "Indexing " + root + " failed: No such file or directory.");
    }
    EXPECT_EQ(f.store->fileStates(root).size(), 1u);
}

TEST(Reconciler, PathPass) {
    Fixture f;
    f.dir.write("a.org", "* A\n");
    f.dir.write("b.org", "* B\n");
    f.dir.write("sub/c.org", "* C\n");
    f.full();
    std::filesystem::remove(f.path("b.org"));
    std::filesystem::remove(f.path("sub/c.org"));
    f.dir.write("new.org", "* New\n");
    // Only the reported paths count: sub/c.org stays although it is gone.
    EXPECT_EQ(f.pass({"b.org", "new.org", "new.org", "./missing.org"}),
              report({f.path("new.org")}, {}, {}, {f.path("b.org")}, 0));
    EXPECT_EQ(f.store->fileStates(f.dir.str()).count(f.path("sub/c.org")), 1u);
    // Save temporaries and ignored names are skipped.
    f.dir.write(".a.org.quivane-123", "* tmp\n");
    EXPECT_EQ(f.pass({".a.org.quivane-123"}), report({}, {}, {}, {}, 0));
}

TEST(Reconciler, PathPassWithHiddenFilesOff) {
    Fixture f;
    f.dir.write(".hidden/a.org", "* A\n");
    f.full();
    ASSERT_EQ(f.store->fileStates(f.dir.str()).size(), 1u);
    Reconciler strict{f.store, settings(), ScanRules{false, {}}};
    EXPECT_EQ(strict.reconcile(f.dir.str(), {f.path(".hidden/a.org")}),
              report({}, {}, {}, {f.path(".hidden/a.org")}, 0));
}

TEST(Reconciler, RenamedFolderGivesMoves) {
    Fixture f;
    f.dir.write("old/a.org", "* A\nalpha\n");
    f.dir.write("old/deep/b.org", "* B\n");
    f.dir.write("keep.org", "* K\n");
    f.full();
    std::filesystem::rename(f.path("old"), f.path("new"));
    EXPECT_EQ(f.pass({"old", "new"}), report({}, {}, {f.path("new/a.org"), f.path("new/deep/b.org")}, {}, 0));
    std::vector<std::string> stored;
    for (const auto& [path, kind] : f.store->files())
        stored.push_back(path);
    EXPECT_EQ(stored,
              (std::vector<std::string>{f.path("keep.org"), f.path("new/a.org"), f.path("new/deep/b.org")}));

    // Moved out of the root: no ghost rows stay.
    TempDir outside;
    std::filesystem::rename(f.path("new"), outside / "moved");
    EXPECT_EQ(f.pass({"new"}), report({}, {}, {}, {f.path("new/a.org"), f.path("new/deep/b.org")}, 0));
    // Moved back in: indexed again.
    std::filesystem::rename(outside / "moved", f.path("back"));
    EXPECT_EQ(f.pass({"back"}), report({f.path("back/a.org"), f.path("back/deep/b.org")}, {}, {}, {}, 0));
}
