#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DiffView.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Session/TellingBuffer.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CountingFileSystem : CoordinatedFileSystem {
    CountingFileSystem() : CoordinatedFileSystem(false) {}
    int writes = 0;
    std::optional<Bytes> replace(const fs::path& file, const Bytes& bytes) override {
        ++writes;
        return CoordinatedFileSystem::replace(file, bytes);
    }
};

// A recovery store that refuses to keep anything.
struct FailingRecovery : RecoveryStore {
    void keep(const Bytes&, const fs::path& document, const std::string&) override {
        throw FileError(std::make_error_code(std::errc::no_space_on_device), document, "keep a copy");
    }
};

class OutsideChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-outside-" + newUUID());
        fs::create_directories(root);
        files = std::make_shared<CountingFileSystem>();
        clock = std::make_shared<VirtualScheduler>();
        recovery = std::make_shared<FileRecoveryStore>(root / "Recovery", 20);
        session = std::make_unique<DocumentSession>(files, recovery, clock);
        // Automatic saves write on the executor: here at once.
        session->setExecutor(std::make_shared<InlineExecutor>());
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(root);
    }

    std::u16string write(const std::string& name, const std::string& text) {
        std::ofstream(root / name, std::ios::binary) << text;
        return utf8ToUtf16((root / name).string());
    }
    std::string read(const std::u16string& path) {
        std::ifstream in(utf16ToUtf8(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::u16string open(const std::string& name, const std::string& text) {
        const std::u16string path = write(name, text);
        session->open(path);
        buffer = std::make_shared<StateBuffer>(*session->document(path));
        session->attach(buffer, path);
        return path;
    }
    // Replaces the whole buffer text as one edit, as typing would.
    void type(const std::u16string& path, const std::u16string& text) {
        buffer->update([&](DocumentState& s) {
            s.apply({TextEdit{{0, static_cast<std::int64_t>(s.text().size())}, text}}, s.revision());
        });
        session->bufferChanged(path);
    }
    std::u16string text() const { return buffer->document().text(); }
    std::vector<std::string> labels(const std::u16string& path) const {
        std::vector<std::string> out;
        for (const fs::path& version : recovery->versions(utf16ToUtf8(path)))
            out.push_back(utf16ToUtf8(DocumentSession::recoveryVersion(version).label));
        return out;
    }

    fs::path root;
    std::shared_ptr<CountingFileSystem> files;
    std::shared_ptr<VirtualScheduler> clock;
    std::shared_ptr<FileRecoveryStore> recovery;
    std::unique_ptr<DocumentSession> session;
    std::shared_ptr<StateBuffer> buffer;
};

const std::string lines = "one\ntwo\nthree\nfour\nfive\n";

TEST_F(OutsideChanges, OwnSavesAndIdenticalWritesChangeNothing) {
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nTWO\nthree\nfour\nfive\n");
    clock->advance(1s);
    ASSERT_EQ(files->writes, 1);
    const std::int64_t version = session->focused()->editVersion();
    session->fileChanged(notes); // the watcher reporting our own save
    write("notes.org", read(notes));
    session->fileChanged(notes);
    EXPECT_EQ(session->focused()->editVersion(), version);
    EXPECT_TRUE(buffer->document().canUndo());
    EXPECT_EQ(files->writes, 1);
}

TEST_F(OutsideChanges, ACleanBufferReloadsWithoutUndoOrWrite) {
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nTWO\nthree\nfour\nfive\n");
    clock->advance(1s); // saved: clean again, with undo history
    write("notes.org", "one\nTWO\nthree\nFOUR\nfive\n");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"one\nTWO\nthree\nFOUR\nfive\n");
    EXPECT_FALSE(buffer->document().canUndo());
    EXPECT_FALSE(session->focused()->isDirty());
    clock->advance(5s);
    EXPECT_EQ(files->writes, 1);
}

TEST_F(OutsideChanges, AChangeUnderTheRealPathReachesAFileOpenedThroughALink) {
    write("real.org", lines);
    fs::create_symlink(root / "real.org", root / "link.org");
    session->open(utf8ToUtf16((root / "link.org").string()));
    write("real.org", "changed\n");
    session->fileChanged(utf8ToUtf16((root / "real.org").string()));
    EXPECT_EQ(session->document()->text(), u"changed\n");
    session->fileChanged(utf8ToUtf16((root / "gone.org").string())); // nothing there: nothing happens
}

TEST_F(OutsideChanges, SeparateChangesMergeAndAreWrittenOneDelayLater) {
    session->setAutosaveDelay(1000ms);
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    write("notes.org", "one\ntwo\nthree\ntheirs\nfive\n");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"one\nmine\nthree\ntheirs\nfive\n");
    EXPECT_TRUE(session->focused()->isDirty());
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(files->writes, 0);
    clock->advance(999ms);
    EXPECT_EQ(files->writes, 0);
    clock->advance(1ms);
    EXPECT_EQ(read(notes), "one\nmine\nthree\ntheirs\nfive\n");
}

TEST_F(OutsideChanges, AFileChangedMoreOftenThanTheDelayIsStillSavedOneDelayAfterTheEdit) {
    session->setAutosaveDelay(1000ms);
    const std::u16string notes = write("notes.org", lines);
    session->open(notes);
    auto telling = std::make_shared<TellingBuffer>(*session->document(notes));
    telling->changed = [&] { session->bufferChanged(notes); };
    buffer = telling;
    session->attach(buffer, notes);
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    for (int k = 1; k <= 3; ++k) {
        clock->advance(300ms);
        write("notes.org", "one\ntwo\nthree\nfour " + std::to_string(k) + "\nfive\n");
        session->fileChanged(notes);
    }
    EXPECT_EQ(files->writes, 0);
    clock->advance(100ms);
    EXPECT_EQ(files->writes, 1);
    EXPECT_EQ(read(notes), "one\nmine\nthree\nfour 3\nfive\n");
}

// A large text takes a change on disk in off the main thread: the window's
// thread finds the buffer as it was until the work comes back, and then as
// taking the change in on the spot would have left it.
TEST_F(OutsideChanges, ALargeTextTakesAChangeInOffTheMainThreadAsItWouldOnTheSpot) {
    struct Case {
        std::u16string typed; // none: the buffer is clean
        std::string disk;
    };
    const Case cases[] = {
        {u"", "one\ntwo\nthree\ntheirs\nfive\n"},                                // a reload
        {u"one\nmine\nthree\nfour\nfive\n", "one\ntwo\nthree\ntheirs\nfive\n"},  // a merge
        {u"one\nmine\nthree\nfour\nfive\n", "one\ntheirs\nthree\nfour\nfive\n"}, // a conflict
    };
    struct Outcome {
        std::u16string text;
        bool dirty = false;
        std::optional<std::u16string> conflict;
        std::string file;
    };
    for (const Case& c : cases) {
        std::optional<Outcome> onTheSpot;
        for (const bool background : {false, true}) {
            auto manual = std::make_shared<ManualExecutor>();
            session->setExecutor(manual);
            session->setBackgroundChangeSize(background ? 1 : std::uintmax_t{1} << 30);
            const std::u16string notes = open("notes.org", lines);
            if (!c.typed.empty()) type(notes, c.typed);
            const std::u16string before = text();
            write("notes.org", c.disk);
            session->fileChanged(notes);
            if (background) {
                EXPECT_EQ(text(), before) << c.disk;
                EXPECT_EQ(manual->pending(), 1u) << c.disk;
            }
            while (manual->runNext()) {
            }
            clock->advance(1s);
            while (manual->runNext()) {
            }
            const Outcome outcome{text(), session->focused()->isDirty(), session->conflict(), read(notes)};
            if (onTheSpot) {
                EXPECT_EQ(outcome.text, onTheSpot->text) << c.disk;
                EXPECT_EQ(outcome.dirty, onTheSpot->dirty) << c.disk;
                EXPECT_EQ(outcome.conflict, onTheSpot->conflict) << c.disk;
                EXPECT_EQ(outcome.file, onTheSpot->file) << c.disk;
            }
            onTheSpot = outcome;
            session->kill(notes);
        }
    }
}

// Keys typed while a change on disk is merged off the main thread are not
// lost to it: the merge is done again against the text as it then stands,
// on the main thread once the typing went on through a few merges, and a
// save asked for meanwhile writes the text with the change in it.
TEST_F(OutsideChanges, TypingWhileAChangeIsMergedOffTheMainThreadKeepsBoth) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    session->setBackgroundChangeSize(1);
    session->setBackgroundSaveSize(1);
    const std::u16string notes = open("notes.org", lines);
    write("notes.org", "one\ntwo\nthree\ntheirs\nfive\n");
    session->fileChanged(notes);
    std::u16string typed;
    for (int key = 0; key < 10 && text().find(u"theirs") == std::u16string::npos; ++key) {
        typed += u'x';
        type(notes, typed + u"one\ntwo\nthree\nfour\nfive\n");
        ASSERT_TRUE(manual->runNext());
    }
    EXPECT_EQ(text(), typed + u"one\ntwo\nthree\ntheirs\nfive\n");
    EXPECT_LT(typed.size(), 10u);

    type(notes, u"y" + text());
    write("notes.org", "one\ntwo\nthree\ntheirs\nfive\nmore\n");
    session->fileChanged(notes);
    std::vector<bool> answers;
    session->saveInBackground([&](bool ok) { answers.push_back(ok); });
    while (manual->runNext()) {
    }
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(utf8ToUtf16(read(notes)), u"y" + typed + u"one\ntwo\nthree\ntheirs\nfive\nmore\n");
    EXPECT_FALSE(session->focused()->isDirty());
}

// Another program that appends to a large text's file faster than a change
// is merged: a save waiting for the merge goes first once it is taken in,
// rather than the buffer taking in change after change without writing,
// and so it writes, or gives up after a few tries, saying so and keeping
// the text, which reaches the file once the program pauses.
TEST_F(OutsideChanges, AProgramAppendingFasterThanAMergeDoesNotPutTheSaveOff) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    session->setBackgroundChangeSize(1);
    session->setBackgroundSaveSize(1);
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    int added = 0;
    const auto append = [&] {
        std::ofstream(root / "notes.org", std::ios::binary | std::ios::app) << "out " << ++added << "\n";
        session->fileChanged(notes);
    };
    append();
    clock->advance(1s); // the save comes due while the change is merged
    for (int job = 0; job < 20 && manual->pending() > 0; ++job) {
        append();
        manual->runNext();
    }
    EXPECT_EQ(session->lastError(),
              u"Can't save notes.org: The file kept changing on disk while it was being "
              u"saved. The unsaved text is kept in the recovery folder.");
    std::u16string kept;
    for (const fs::path& version : recovery->versions(utf16ToUtf8(notes)))
        if (DocumentSession::recoveryVersion(version).label == u"unsaved")
            kept = session->recoveryText(version).value_or(u"");
    EXPECT_NE(kept.find(u"mine\n"), std::u16string::npos);
    while (manual->runNext()) {
    }
    clock->advance(1s);
    while (manual->runNext()) {
    }
    EXPECT_EQ(utf8ToUtf16(read(notes)), text());
    EXPECT_NE(text().find(u"mine\n"), std::u16string::npos);
    EXPECT_FALSE(session->focused()->isDirty());
}

// A program that rewrites the file in place empties it first: that moment
// is not taken in. A file that stays empty is, a moment later.
TEST_F(OutsideChanges, AFileEmptiedOnTheWayToItsNextTextIsNotTakenIn) {
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    write("notes.org", "");
    session->fileChanged(notes);
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(text(), u"one\nmine\nthree\nfour\nfive\n");
    write("notes.org", "one\ntwo\nthree\ntheirs\nfive\n");
    session->fileChanged(notes);
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(text(), u"one\nmine\nthree\ntheirs\nfive\n");
    clock->advance(5s); // saved, and the look a moment later finds nothing new
    EXPECT_EQ(read(notes), "one\nmine\nthree\ntheirs\nfive\n");
    EXPECT_FALSE(session->focused()->isDirty());

    write("notes.org", "");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"one\nmine\nthree\ntheirs\nfive\n");
    clock->advance(1s);
    EXPECT_EQ(text(), u"");
}

TEST_F(OutsideChanges, OverlappingChangesWaitForTheUser) {
    const std::u16string notes = open("notes.org", lines);
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    write("notes.org", "one\ntwo\ntheirs\nfour\nfive\n");
    session->fileChanged(notes);
    const std::u16string sentence = u"notes.org changed on disk, and the changes conflict with yours.";
    EXPECT_EQ(session->conflict(), sentence);
    EXPECT_EQ(session->focused()->conflict(), sentence);
    EXPECT_FALSE(session->lastError());
    EXPECT_EQ(text(), u"one\nmine\nthree\nfour\nfive\n");
    clock->advance(5s);
    EXPECT_EQ(files->writes, 0);
    const auto versions = session->conflictVersions();
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->mine, u"one\nmine\nthree\nfour\nfive\n");
    EXPECT_EQ(versions->disk, u"one\ntwo\ntheirs\nfour\nfive\n");
    EXPECT_EQ(versions->base, utf8ToUtf16(lines));
    // The other program putting the old text back settles it.
    write("notes.org", lines);
    session->fileChanged(notes);
    EXPECT_FALSE(session->conflict());
}

TEST_F(OutsideChanges, BytesThatAreNotUTF8ReloadACleanBufferButConflictWithADirtyOne) {
    const std::u16string clean = open("clean.org", lines);
    write("clean.org", "caf\xe9\n");
    session->fileChanged(clean);
    EXPECT_TRUE(session->focused()->isReadOnly());
    EXPECT_FALSE(session->conflict());

    const std::u16string dirty = open("dirty.org", lines);
    type(dirty, u"changed\n");
    write("dirty.org", "caf\xe9\n");
    session->fileChanged(dirty);
    EXPECT_TRUE(session->conflict());
    EXPECT_EQ(text(), u"changed\n");
}

// Another program that rewrites the file by renaming a new version over it,
// each time from what it finds there, once just before our save replaces
// the file and again after: the lines our save took in from the version it
// replaced are that program's, so its next change of them is no conflict.
TEST_F(OutsideChanges, AWriterThatRacedASaveChangesItsLinesAgainWithoutAConflict) {
    const std::u16string notes = open("notes.org", lines);
    const auto rewrite = [&](const std::string& first) {
        std::string text = read(notes);
        text.replace(0, text.find('\n'), first);
        std::ofstream(root / "notes.org.new", std::ios::binary) << text;
        fs::rename(root / "notes.org.new", root / "notes.org");
    };
    files->onStep = [&](CoordinatedFileSystem::Step step) {
        if (step == CoordinatedFileSystem::Step::temporaryWritten) rewrite("OUT-1");
    };
    type(notes, u"one\ntwo\nthree\nfour\nmine\n");
    session->save();
    files->onStep = nullptr;
    EXPECT_EQ(read(notes), "one\ntwo\nthree\nfour\nmine\n");
    EXPECT_EQ(text(), u"OUT-1\ntwo\nthree\nfour\nmine\n");
    rewrite("OUT-2");
    session->fileChanged(notes);
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(text(), u"OUT-2\ntwo\nthree\nfour\nmine\n");
    EXPECT_FALSE(session->focused()->isDirty());
}

// Another program that appends a line to the file now and then, once while
// our save replaces it: its line is merged into the buffer but lost from the
// file. Its next line lands where that one was; it follows the lost one
// without asking, as nothing touches the user's edit, and the next save
// writes both.
TEST_F(OutsideChanges, AnAppendAfterASaveLostTheLastOneFollowsItWithoutAsking) {
    const std::u16string notes = open("notes.org", lines);
    const auto append = [&](const std::string& line) {
        std::ofstream(root / "notes.org", std::ios::binary | std::ios::app) << line;
    };
    files->onStep = [&](CoordinatedFileSystem::Step step) {
        if (step == CoordinatedFileSystem::Step::temporaryWritten) append("out 1\n");
    };
    type(notes, u"one\nmine\nthree\nfour\nfive\n");
    clock->advance(1s);
    files->onStep = nullptr;
    ASSERT_EQ(read(notes), "one\nmine\nthree\nfour\nfive\n");
    ASSERT_EQ(text(), u"one\nmine\nthree\nfour\nfive\nout 1\n");
    append("out 2\n");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"one\nmine\nthree\nfour\nfive\nout 1\nout 2\n");
    EXPECT_EQ(session->conflict(), std::nullopt);
    clock->advance(5s);
    EXPECT_EQ(read(notes), "one\nmine\nthree\nfour\nfive\nout 1\nout 2\n");
    EXPECT_FALSE(session->focused()->isDirty());
}

class Resolving : public OutsideChanges {
  protected:
    std::u16string conflicted() {
        const std::u16string notes = open("notes.org", lines);
        type(notes, u"one\nmine\nthree\nfour\nfive\n");
        write("notes.org", "one\ntheirs\nthree\nfour\nfive\n");
        session->fileChanged(notes);
        EXPECT_TRUE(session->conflict());
        return notes;
    }
};

TEST_F(OutsideChanges, AWriterThatMissedOurSaveLeavesTheSavedVersionInTheRecoveryFolderOnce) {
    // Another program read the file, we saved a new line, and it wrote what
    // it read with its own change: the buffer follows it, and our line is
    // kept once.
    const std::u16string notes = open("notes.org", lines);
    type(notes, utf8ToUtf16(lines) + u"mine\n");
    clock->advance(1s);
    ASSERT_EQ(read(notes), lines + "mine\n");
    write("notes.org", "ONE\ntwo\nthree\nfour\nfive\n");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"ONE\ntwo\nthree\nfour\nfive\n");
    // Besides the snapshot of the file before the save.
    EXPECT_EQ(labels(notes), (std::vector<std::string>{"snapshot", "local"}));
    EXPECT_EQ(session->recoveryText(session->recoveryVersions().front().url), utf8ToUtf16(lines) + u"mine\n");
    EXPECT_EQ(
        session->lastError(),
        u"notes.org changed on disk without the lines you last saved; your version is kept in the recovery "
        u"folder.");
    session->setLastError(std::nullopt);
    write("notes.org", "ONE\nTWO\nthree\nfour\nfive\n");
    session->fileChanged(notes);
    EXPECT_EQ(labels(notes).size(), 2u);
    EXPECT_FALSE(session->lastError());
    // A writer that read our save changes its own lines and nothing is kept.
    type(notes, u"ONE\nTWO\nthree\nfour\nfive\nmine again\n");
    clock->advance(1s);
    write("notes.org", "1\nTWO\nthree\nfour\nfive\nmine again\n");
    session->fileChanged(notes);
    EXPECT_EQ(text(), u"1\nTWO\nthree\nfour\nfive\nmine again\n");
    EXPECT_EQ(labels(notes).size(), 2u);
    EXPECT_FALSE(session->lastError());
}

TEST_F(Resolving, KeepMineWritesTheBufferAndKeepsTheDiskText) {
    const std::u16string notes = conflicted();
    session->keepMine();
    EXPECT_EQ(read(notes), "one\nmine\nthree\nfour\nfive\n");
    EXPECT_FALSE(session->conflict());
    EXPECT_FALSE(session->focused()->isDirty());
    EXPECT_EQ(labels(notes), std::vector<std::string>{"external"});
}

TEST_F(Resolving, UseDiskVersionTakesTheFileAndKeepsTheBuffer) {
    const std::u16string notes = conflicted();
    session->useDiskVersion();
    EXPECT_EQ(text(), u"one\ntheirs\nthree\nfour\nfive\n");
    EXPECT_FALSE(session->conflict());
    EXPECT_FALSE(buffer->document().canUndo());
    EXPECT_EQ(labels(notes), std::vector<std::string>{"local"});
    const auto kept = recovery->versions(utf16ToUtf8(notes));
    EXPECT_EQ(session->recoveryText(kept.front()), u"one\nmine\nthree\nfour\nfive\n");
}

TEST_F(Resolving, MarkersLeaveBothSidesAndOneUndoGivesTheDiskVersion) {
    const std::u16string notes = conflicted();
    session->mergeConflictWithMarkers();
    EXPECT_EQ(text(), u"one\n<<<<<<< yours\nmine\n=======\ntheirs\n>>>>>>> disk\nthree\nfour\nfive\n");
    EXPECT_FALSE(session->conflict());
    EXPECT_TRUE(session->focused()->isDirty());
    EXPECT_EQ(labels(notes), std::vector<std::string>{"local"});
    EXPECT_EQ(read(notes), "one\ntheirs\nthree\nfour\nfive\n"); // left unsaved
    buffer->update([](DocumentState& s) { s.undo(); });
    EXPECT_EQ(text(), u"one\ntheirs\nthree\nfour\nfive\n");
}

TEST_F(OutsideChanges, MarkersInACRLFFileEndLikeItsOtherLines) {
    const std::u16string notes = open("notes.org", "one\r\ntwo\r\n");
    type(notes, u"one\r\nmine\r\n");
    write("notes.org", "one\r\ntheirs\r\n");
    session->fileChanged(notes);
    session->mergeConflictWithMarkers();
    EXPECT_EQ(text(), u"one\r\n<<<<<<< yours\r\nmine\r\n=======\r\ntheirs\r\n>>>>>>> disk\r\n");
}

TEST_F(Resolving, FailuresLeaveTheConflictAndSayWhy) {
    session = std::make_unique<DocumentSession>(files, std::make_shared<FailingRecovery>(), clock);
    session->setExecutor(std::make_shared<InlineExecutor>());
    const std::u16string notes = conflicted();
    session->mergeConflictWithMarkers();
    ASSERT_TRUE(session->lastError());
    EXPECT_TRUE(session->lastError()->starts_with(u"Can't merge notes.org: "));
    session->useDiskVersion();
    EXPECT_TRUE(session->lastError()->starts_with(u"Can't read notes.org: "));
    EXPECT_TRUE(session->conflict());
    EXPECT_EQ(text(), u"one\nmine\nthree\nfour\nfive\n");
    // A file that is gone: nothing happens and nothing is said.
    session->setLastError(std::nullopt);
    fs::remove(utf16ToUtf8(notes));
    session->useDiskVersion();
    session->mergeConflictWithMarkers();
    EXPECT_FALSE(session->lastError());
    EXPECT_TRUE(session->conflict());
}

// --- Sync-conflict copies and recovery versions ---

TEST_F(OutsideChanges, FindsOnlyTheCopiesOfTheFocusedFileOldestFirst) {
    open("my notes+.org", "text\n");
    for (const char* name :
         {"my notes+.sync-conflict-20240202-101010-ABC123.org",
          "my notes+.sync-conflict-20240101-101010-ZZ9.org",
          "my notes+.sync-conflict-20240101-101010-abc123.org",
          "my notesX.sync-conflict-20240101-101010-ABC.org", "my notes+.sync-conflict-2024010-101010-ABC.org",
          "my notes+.sync-conflict-20240101-101010-ABC.txt", "other.sync-conflict-20240101-101010-ABC.org"}) {
        write(name, "copy\n");
    }
    std::vector<std::string> names;
    for (const fs::path& copy : session->syncConflictCopies())
        names.push_back(copy.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"my notes+.sync-conflict-20240101-101010-ZZ9.org",
                                               "my notes+.sync-conflict-20240202-101010-ABC123.org"}));

    open("README", "text\n");
    write("README.sync-conflict-20240101-101010-A1", "copy\n");
    write("README.sync-conflict-20240101-101010-A1.org", "copy\n");
    ASSERT_EQ(session->syncConflictCopies().size(), 1u);
    EXPECT_EQ(session->syncConflictCopies().front().filename(), "README.sync-conflict-20240101-101010-A1");
}

TEST_F(OutsideChanges, ResolvingACopyFilesItAwayAndDeletesIt) {
    const std::u16string notes = open("notes.org", "same\nmine\n");
    const fs::path copy = utf16ToUtf8(write("notes.sync-conflict-20240101-101010-ABC.org", "same\ntheirs\n"));
    EXPECT_EQ(session->resolve(copy, DocumentSession::CopyResolution::keepFile), std::nullopt);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(text(), u"same\nmine\n");
    EXPECT_EQ(labels(notes), std::vector<std::string>{"sync-conflict"});
    EXPECT_EQ(session->resolve(copy, DocumentSession::CopyResolution::useCopy),
              u"notes.sync-conflict-20240101-101010-ABC.org is gone");

    write("notes.sync-conflict-20240101-101010-ABC.org", "same\ntheirs\n");
    EXPECT_EQ(session->resolve(copy, DocumentSession::CopyResolution::merge), std::nullopt);
    EXPECT_EQ(text(), u"same\n<<<<<<< notes.org\nmine\n=======\ntheirs\n>>>>>>> "
                      u"notes.sync-conflict-20240101-101010-ABC.org\n");
    EXPECT_TRUE(session->focused()->isDirty());
    buffer->update([](DocumentState& s) { s.undo(); });
    EXPECT_EQ(text(), u"same\nmine\n");
}

TEST_F(OutsideChanges, RestoringIsOneUndoStepAndKeepsWhatWasThere) {
    const std::u16string notes = open("notes.org", "old\n");
    recovery->keep({'k', 'e', 'p', 't', '\n'}, utf16ToUtf8(notes), "snapshot");
    type(notes, u"current\n");
    const auto versions = session->recoveryVersions();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions.front().label, u"snapshot");
    type(notes, u"moved on\n"); // the list is older than the buffer
    EXPECT_EQ(session->restore(versions.front().url), std::nullopt);
    EXPECT_EQ(text(), u"kept\n");
    buffer->update([](DocumentState& s) { s.undo(); });
    EXPECT_EQ(text(), u"moved on\n");
    const auto after = session->recoveryVersions();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front().label, u"local"); // newest first
    EXPECT_EQ(session->recoveryText(after.front().url), u"moved on\n");
    EXPECT_EQ(session->restore(root / "missing"), u"Can't read that version");
}

TEST_F(OutsideChanges, VersionsThatSavesCutShortLeftBesideAFileAreKeptWhenItOpens) {
    // A save killed after writing its temporary item leaves the new text
    // beside the file; one killed after the exchange, the old text.
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "read on a worker" : "read at once");
        session->setBackgroundOpenSize(inBackground ? 1 : DocumentSession::defaultBackgroundOpenSize);
        const std::string name = inBackground ? "big.org" : "notes.org";
        write(name, lines);
        const std::string mine = "." + name + ".quivane-" + newUUID(),
                          same = "." + name + ".quivane-" + newUUID(),
                          theirs = "." + name + ".quivane-backup-" + newUUID();
        write(mine, "one\ntwo\nmine\n");
        write(same, lines);
        write(theirs, "theirs\n");
        const std::u16string path = utf8ToUtf16((root / name).string());
        session->open(path);
        ASSERT_EQ(session->path(), path);
        for (const std::string& item : {mine, same, theirs})
            EXPECT_FALSE(fs::exists(root / item)) << item;
        EXPECT_EQ(labels(path), (std::vector<std::string>{"leftover", "leftover"}));
        std::set<std::u16string> kept;
        for (const auto& version : session->recoveryVersions())
            kept.insert(*session->recoveryText(version.url));
        EXPECT_EQ(kept, (std::set<std::u16string>{u"one\ntwo\nmine\n", u"theirs\n"}));
        EXPECT_EQ(session->lastError(), u"Saves that were cut short left 2 other versions of " +
                                            utf8ToUtf16(name) + u"; Recovery Versions shows them.");
        EXPECT_EQ(session->document(path)->text(), utf8ToUtf16(lines)); // the file itself, as it is
        session->setLastError(std::nullopt);
    }
    // Opening again finds nothing more to keep and says nothing.
    session->kill(utf8ToUtf16((root / "notes.org").string()));
    session->open(utf8ToUtf16((root / "notes.org").string()));
    EXPECT_EQ(labels(utf8ToUtf16((root / "notes.org").string())).size(), 2u);
    EXPECT_FALSE(session->lastError());
}

TEST_F(OutsideChanges, ALeftoverThatCannotBeKeptStaysBesideTheFile) {
    session = std::make_unique<DocumentSession>(files, std::make_shared<FailingRecovery>(), clock);
    write("notes.org", lines);
    const std::string item = ".notes.org.quivane-" + newUUID();
    write(item, "mine\n");
    session->open(utf8ToUtf16((root / "notes.org").string()));
    EXPECT_EQ(session->document()->text(), utf8ToUtf16(lines));
    EXPECT_TRUE(fs::exists(root / item));
    EXPECT_FALSE(session->lastError());
}

TEST(RecoveryNames, DateAndLabelComeFromTheName) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        std::u16string label;
    };
    for (const Case& c : std::vector<Case>{
             {"00000001704103810000000000-sync-conflict-0a1B2c3D-notes.org", 1704103810, u"sync-conflict"},
             {"00000000000000000005-local-deadbeef-a-b.org", 0, u"local"},
             {"notes.org", 0, u""},
             {"99999999999999999999999999-x-00000000-n", 0, u"x"},
         }) {
        const auto version = DocumentSession::recoveryVersion(fs::path("/r") / c.name);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(version.date.time_since_epoch()).count(),
                  c.seconds)
            << c.name;
        EXPECT_EQ(version.label, c.label) << c.name;
    }
}

// --- The diff view ---

std::u16string numbered(int count, const std::vector<int>& changed) {
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        const bool change = std::find(changed.begin(), changed.end(), i) != changed.end();
        out += utf8ToUtf16((change ? "x" : "l") + std::to_string(i) + "\n");
    }
    return out;
}

// The rows as line numbers of the old text, "-" for a gap, "+" for added.
std::string rows(const DiffView& view) {
    std::string out;
    for (const auto& row : view.shown()) {
        if (!row) {
            out += "~ ";
        } else if (row->kind == DiffLine::Kind::added) {
            out += "+ ";
        } else {
            out += utf16ToUtf8(row->text.substr(1, row->text.size() - 2)) + " ";
        }
    }
    return out;
}

TEST(DiffViewRows, ContextOfThreeAndOneGapPerOmittedRun) {
    struct Case {
        int count;
        std::vector<int> changed;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {21, {10}, "~ 7 8 9 10 + 11 12 13 ~ "},
             {21, {0}, "0 + 1 2 3 ~ "},
             {21, {20}, "~ 17 18 19 20 + "},
             {21, {10, 16}, "~ 7 8 9 10 + 11 12 13 14 15 16 + 17 18 19 ~ "},
             {21, {10, 17}, "~ 7 8 9 10 + 11 12 13 14 15 16 17 + 18 19 20 "},
             {21, {10, 18}, "~ 7 8 9 10 + 11 12 13 ~ 15 16 17 18 + 19 20 "},
         }) {
        const DiffView view(numbered(c.count, {}), numbered(c.count, c.changed));
        EXPECT_EQ(rows(view), c.expected);
    }
    EXPECT_TRUE(DiffView(u"", u"").shown().empty());
    EXPECT_TRUE(DiffView(u"a\nb\n", u"a\nb\n").shown().empty());
}

TEST(DiffViewRows, RowsShowPrefixesWithoutLineBreaks) {
    const DiffView view(u"same\r\nold\r\n", u"same\r\nnew\r\n");
    std::vector<std::u16string> texts;
    for (const auto& row : view.shown())
        texts.push_back(DiffView::rowText(*row));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"  same", u"- old", u"+ new"}));
}

} // namespace
} // namespace quivane
