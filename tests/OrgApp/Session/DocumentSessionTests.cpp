#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/HeldModels.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"
#include "tests/OrgApp/Session/SessionFixture.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session_testing::Session;
using session_testing::TestFileSystem;


TEST_F(Session, APathItsLinkAndTheSamePathTwiceGiveOneBuffer) {
    const std::u16string a = write("a.org", "* A\n");
    const std::u16string b = write("b.org", "* B\n");
    const std::u16string c = write("c.org", "* C\n");
    fs::create_symlink(root / "a.org", root / "link.org");
    session->open(a);
    session->open(a);
    session->open(utf8ToUtf16((root / "link.org").string()));
    EXPECT_EQ(session->openPaths(), std::vector<std::u16string>{a});
    EXPECT_EQ(session->focused()->shown(), std::vector<std::u16string>{a});
    session->open(b);
    session->open(a);
    session->open(c); // after the shown buffer a, not at the end
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{a, c, b}));
    ASSERT_EQ(session->focused()->outline().size(), 1u);
    EXPECT_EQ(session->focused()->outline()[0].title, u"C");
    EXPECT_EQ(session->focused()->history(), (std::vector<std::u16string>{c, a, b}));

    // A second pane shows the same buffer.
    auto second = session->makePane();
    session->open(a, second);
    EXPECT_EQ(second->path(), a);
    type(a, u"x");
    EXPECT_TRUE(second->isDirty());
    EXPECT_EQ(session->dirtyPaths(), std::set<std::u16string>{a});
    session->closePane(second);
    session->closePane(session->focused());
    EXPECT_EQ(session->panes().size(), 1u);

    // A path holding U+0000 names no file: the system would read "a.org".
    session->open(a + std::u16string(1, u'\0') + u"x");
    EXPECT_EQ(session->lastError(), u"Can't open a path that holds a NUL character.");
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{a, c, b}));
}

TEST_F(Session, UnreadableAndMissingFilesOpenNothingAndWriteNothing) {
    const std::u16string latin = write("latin.org", "* caf\xe9\n");
    session->open(latin);
    EXPECT_TRUE(session->focused()->isReadOnly());
    EXPECT_FALSE(session->focused()->isDirty());
    EXPECT_TRUE(session->save());
    EXPECT_EQ(session->copy(write("latin2.org", "\xff\n")), std::nullopt);
    EXPECT_TRUE(session->copy(write("plain.org", "* p\n")));
    EXPECT_EQ(session->openPaths().size(), 1u);

    const std::u16string missing = utf8ToUtf16((root / "x.org").string());
    session->open(missing);
    EXPECT_EQ(session->lastError(), u"x.org no longer exists.");
    EXPECT_EQ(session->focused()->path(), latin);
    EXPECT_EQ(session->openPaths(), std::vector<std::u16string>{latin});
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(read(latin), "* caf\xe9\n");

    // A sparse file of gigabytes, which the index lists as too large, was
    // read whole in the background until memory ran out.
    const std::u16string huge = write("huge.org", "* Huge\n");
    fs::resize_file(root / "huge.org", std::uintmax_t{8} << 30);
    session->open(huge);
    EXPECT_EQ(session->lastError(),
              u"Can't open " + huge + u": it is larger than 1 GiB, the most an Org file may hold.");
    EXPECT_EQ(session->openPaths(), std::vector<std::u16string>{latin});
    EXPECT_EQ(session->copy(huge), std::nullopt);
    // Nor is it read as the setup file of a document that opens.
    const std::u16string uses = write("uses.org", "#+SETUPFILE: huge.org\n* A\n");
    session->open(uses);
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{latin, uses}));
}

// Files from a size on are read and parsed on the executor, so a huge file
// never holds the main thread: the pane names the file at once and waits.
class BackgroundOpen : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        manual = std::make_shared<ManualExecutor>();
        session->setExecutor(manual);
        session->setBackgroundOpenSize(32);
        files->stamps = false;
        small = write("small.org", "* Small\n");
        big = write("big.org", "* One\nsome text that makes the file big\n* Two\n");
        session->open(small);
    }
    std::shared_ptr<ManualExecutor> manual;
    std::u16string small, big;
};

TEST_F(BackgroundOpen, TheBufferArrivesLaterAndRequestsMadeMeanwhileReachIt) {
    ASSERT_EQ(manual->pending(), 0u); // below the size: at once, as always
    session->open(big);
    const auto pane = session->focused();
    EXPECT_EQ(manual->pending(), 1u);
    EXPECT_TRUE(pane->isOpening());
    EXPECT_EQ(pane->path(), big);
    EXPECT_EQ(pane->shown(), (std::vector<std::u16string>{small, big}));
    EXPECT_EQ(session->openPaths(), std::vector<std::u16string>{small});
    EXPECT_EQ(session->document(big), std::nullopt);
    EXPECT_TRUE(session->save()); // nothing to act on yet
    session->reveal(1000);

    ASSERT_TRUE(manual->runNext());
    EXPECT_FALSE(pane->isOpening());
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{small, big}));
    ASSERT_TRUE(session->document(big));
    EXPECT_EQ(session->document(big)->text(), u"* One\nsome text that makes the file big\n* Two\n");
    ASSERT_EQ(pane->outline().size(), 2u);
    EXPECT_FALSE(pane->isReadOnly());
    // The reveal asked for while reading, clamped to the text it now has.
    ASSERT_TRUE(pane->revealRequest());
    EXPECT_EQ(pane->revealRequest()->offset, 46);
    ASSERT_TRUE(manual->runNext()); // the model, made once the file shows

    // Open already: at once.
    session->open(small);
    session->open(big);
    EXPECT_FALSE(pane->isOpening());
    EXPECT_EQ(manual->pending(), 0u);
}

// The model of a file read on the executor is made there after it shows;
// readers that can wait do meanwhile, and it reaches the editor's buffer
// with the edits made since read into it.
TEST_F(BackgroundOpen, TheModelIsMadeAsideOnceTheFileShows) {
    session->open(big);
    ASSERT_TRUE(manual->runNext()); // the read
    ASSERT_TRUE(session->document(big));
    EXPECT_FALSE(session->focused()->isOpening());
    EXPECT_TRUE(session->makingModels());
    EXPECT_TRUE(modelsHeldElsewhere(*session));
    EXPECT_EQ(session->document(big)->currentModel(), nullptr);
    type(big, u"* Zero\n");
    ASSERT_EQ(manual->pending(), 1u);
    ASSERT_TRUE(manual->runNext()); // the model
    EXPECT_FALSE(session->makingModels());
    EXPECT_FALSE(modelsHeldElsewhere(*session));
    const std::optional<DocumentState> document = session->document(big);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->model().headings, DocumentModel(document->tree()).headings);
    EXPECT_EQ(document->model().headings.size(), 3u);

    // Closed before the model is made: it goes nowhere.
    session->kill(big);
    session->open(big);
    ASSERT_TRUE(manual->runNext());
    ASSERT_TRUE(session->makingModels());
    session->kill(big);
    ASSERT_TRUE(manual->runNext());
    EXPECT_FALSE(session->isOpen(big));
}

// A large text's model that lags it is brought up to date on the executor,
// from the one last asked for, while readers that can wait do; the caller
// asks the state itself for a small text's, a current one or one another
// reader holds (taking it would copy it).
TEST_F(BackgroundOpen, ALaggingModelIsBroughtUpToDateAside) {
    session->open(big);
    ASSERT_TRUE(manual->runNext()); // the read
    ASSERT_TRUE(manual->runNext()); // the model
    session->setBackgroundModelSize(32);
    EXPECT_FALSE(session->updateModelAside(big));   // current
    EXPECT_FALSE(session->updateModelAside(small)); // small
    // Edits at both ends: every section between them is read again.
    type(big, u"* Zero\n[[id:a][A]]\n");
    const auto state = [&](const auto& body) { return editors[big]->read(body); };
    type(big, u"\n** Under [[id:b][B]]\n",
         state([](const DocumentState& s) { return std::int64_t(s.size()); }));
    {
        const std::optional<DocumentState> held = session->document(big);
        ASSERT_TRUE(held);
        EXPECT_FALSE(session->updateModelAside(big));
    }
    ASSERT_TRUE(session->updateModelAside(big));
    EXPECT_TRUE(session->updateModelAside(big)); // once
    EXPECT_TRUE(modelsHeldElsewhere(*session));
    EXPECT_TRUE(state([](const DocumentState& s) { return s.currentModel() == nullptr; }));
    // An edit meanwhile is read in by the next reader, by its sections.
    type(big, u"more ", 6);
    ASSERT_EQ(manual->pending(), 1u);
    ASSERT_TRUE(manual->runNext());
    EXPECT_FALSE(modelsHeldElsewhere(*session));
    state([](const DocumentState& s) {
        const DocumentModel fresh(s.tree());
        const DocumentModel& model = s.model();
        EXPECT_EQ(model.headings, fresh.headings);
        EXPECT_EQ(model.links, fresh.links);
        EXPECT_EQ(model.headings.size(), 4u);
        return 0;
    });
    EXPECT_FALSE(session->updateModelAside(big));
}

TEST_F(BackgroundOpen, AnotherOpenACloseOrAKillMeanwhileWins) {
    const std::u16string other = write("other.org", "* Other\n");
    const std::vector<std::function<void()>> interruptions = {
        [&] { session->open(other); },
        [&] { session->close(); },
        [&] { session->kill(big); },
    };
    for (std::size_t i = 0; i < interruptions.size(); ++i) {
        SCOPED_TRACE(i);
        const auto pane = session->focused();
        session->open(small);
        session->open(big);
        ASSERT_TRUE(pane->isOpening());
        interruptions[i]();
        EXPECT_FALSE(pane->isOpening());
        EXPECT_EQ(pane->path(), i == 0 ? other : small);
        ASSERT_TRUE(manual->runNext());
        EXPECT_FALSE(session->isOpen(big));
        EXPECT_EQ(pane->path(), i == 0 ? other : small);
        EXPECT_EQ(std::count(pane->shown().begin(), pane->shown().end(), big), 0);
        EXPECT_EQ(std::count(pane->history().begin(), pane->history().end(), big), 0);
        EXPECT_EQ(session->lastError(), std::nullopt);
    }

    // Two panes waiting for one file share one read and one buffer; the
    // first leaving does not stop the second.
    const auto first = session->focused();
    const auto second = session->makePane();
    session->open(big, first);
    session->open(big, second);
    auto third = session->makePane();
    session->open(big, third);
    session->closePane(third);
    EXPECT_EQ(manual->pending(), 1u);
    session->open(small, first);
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(first->path(), small);
    EXPECT_EQ(second->path(), big);
    EXPECT_FALSE(second->isOpening());
    EXPECT_TRUE(session->isOpen(big));
}

TEST_F(BackgroundOpen, AFileThatCantBeReadFailsWithTheUsualSentence) {
    files->unreadable.insert("big.org");
    session->setBackgroundOpenSize(DocumentSession::defaultBackgroundOpenSize);
    session->open(big);
    const std::optional<std::u16string> usual = session->lastError();
    ASSERT_TRUE(usual);
    EXPECT_TRUE(usual->starts_with(u"Can't open " + big + u": ")) << utf16ToUtf8(*usual);
    session->setLastError(std::nullopt);

    session->setBackgroundOpenSize(32);
    session->open(big);
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(session->lastError(), usual);
    EXPECT_EQ(session->focused()->path(), small);
    EXPECT_FALSE(session->focused()->isOpening());
    EXPECT_EQ(session->focused()->shown(), std::vector<std::u16string>{small});
    EXPECT_EQ(session->openPaths(), std::vector<std::u16string>{small});

    // Gone between the open and the read.
    files->unreadable.clear();
    session->open(big);
    fs::remove(root / "big.org");
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(session->lastError(), u"big.org no longer exists.");
    EXPECT_EQ(session->focused()->path(), small);
}

TEST_F(Session, TypingWritesOnceASecondAfterTheLastChange) {
    const std::u16string a = write("a.org", "* A\n");
    session->open(a);
    const std::int64_t versionBefore = session->focused()->editVersion();
    for (int i = 0; i < 20; ++i) {
        type(a, u"x");
        clock->advance(200ms);
    }
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(session->focused()->editVersion(), versionBefore + 1); // the editor attached
    clock->advance(799ms);
    EXPECT_EQ(files->writes, 0);
    // The outline followed once, after the typing stopped.
    EXPECT_EQ(session->focused()->editVersion(), versionBefore + 2);
    clock->advance(1ms);
    EXPECT_EQ(files->writes, 1);
    EXPECT_EQ(read(a), std::string(20, 'x') + "* A\n");
    EXPECT_FALSE(session->focused()->isDirty());
    EXPECT_TRUE(session->dirtyPaths().empty());

    session->setSaveMode(SaveMode::explicit_);
    type(a, u"y");
    clock->advance(10s);
    EXPECT_EQ(files->writes, 1);
    EXPECT_TRUE(session->focused()->isDirty());
    EXPECT_TRUE(session->save());
    EXPECT_EQ(files->writes, 2);
}

// The automatic save writes off the main thread what the text was when it
// began; keys typed meanwhile stay unsaved until the next one, and a save
// asked for meanwhile writes everything at once instead of racing it.
TEST_F(Session, AnAutomaticSaveWritesItsSnapshotAndKeepsLaterKeysUnsaved) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    const std::u16string a = write("a.org", "* A\n");
    session->open(a);
    type(a, u"x");
    clock->advance(1s);
    ASSERT_EQ(manual->pending(), 1u);
    EXPECT_EQ(files->writes, 0);
    type(a, u"y");
    manual->runNext();
    EXPECT_EQ(read(a), "x* A\n");
    EXPECT_TRUE(session->focused()->isDirty());
    clock->advance(1s);
    manual->runNext();
    EXPECT_EQ(read(a), "yx* A\n");
    EXPECT_FALSE(session->focused()->isDirty());
    EXPECT_EQ(session->document(a)->savedText(), u"yx* A\n");

    type(a, u"z");
    clock->advance(1s);
    ASSERT_EQ(manual->pending(), 1u);
    EXPECT_TRUE(session->save());
    EXPECT_EQ(read(a), "zyx* A\n");
    const int writes = files->writes;
    manual->runNext();
    EXPECT_EQ(files->writes, writes);
    EXPECT_FALSE(session->focused()->isDirty());
}

// A save asked for at the window writes a large text off the main thread
// as the automatic save does: the call returns before anything is written,
// keys typed meanwhile stay unsaved, and a second save asked for meanwhile
// follows the first instead of racing it. A small text is saved at once.
TEST_F(Session, ASaveAtTheWindowWritesOffTheMainThreadAndFollowsAWriteInFlight) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    session->setBackgroundSaveSize(1);
    const std::u16string a = write("a.org", "* A\n");
    session->open(a);
    std::vector<bool> answers;
    const auto answered = [&](bool ok) { answers.push_back(ok); };
    type(a, u"x");
    session->saveInBackground(answered);
    EXPECT_EQ(manual->pending(), 1u);
    EXPECT_EQ(files->writes, 0);
    type(a, u"y");
    session->saveInBackground(a, answered);
    EXPECT_EQ(manual->pending(), 1u);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(read(a), "x* A\n");
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(session->focused()->isDirty());
    EXPECT_EQ(session->dirtyPaths(), std::set<std::u16string>{a});
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(read(a), "yx* A\n");
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_FALSE(session->focused()->isDirty());
    EXPECT_EQ(manual->pending(), 0u);

    // A save that must wait for its answer (quitting) takes a write not yet
    // begun in and writes it itself.
    type(a, u"z");
    session->saveInBackground(answered);
    EXPECT_TRUE(session->save());
    EXPECT_EQ(read(a), "zyx* A\n");
    EXPECT_EQ(answers.size(), 3u);
    const int writes = files->writes;
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(files->writes, writes);

    session->setBackgroundSaveSize(DocumentSession::defaultBackgroundSaveSize);
    type(a, u"w");
    session->saveAllInBackground(answered);
    EXPECT_EQ(manual->pending(), 0u);
    EXPECT_EQ(read(a), "wzyx* A\n");
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true}));
}

// A large text whose file another program changed before its write off the
// main thread takes the change in and is written off the main thread again,
// instead of being merged and written on the main thread; while the file
// keeps changing, it gives up after a few writes, says so and keeps the text.
TEST_F(Session, ALargeTextWhoseFileChangedUnderItsWriteIsWrittenAgainOffTheMainThread) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    session->setBackgroundSaveSize(1);
    const std::u16string a = write("a.org", "* A\n* B\n");
    session->open(a);
    std::vector<bool> answers;
    const auto answered = [&](bool ok) { answers.push_back(ok); };
    type(a, u"x");
    session->saveInBackground(answered);
    write("a.org", "* A\n* B\n* C\n"); // another program, before the write
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(session->document(a)->text(), u"x* A\n* B\n* C\n");
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(manual->pending(), 1u);
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(read(a), "x* A\n* B\n* C\n");
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(session->focused()->isDirty());

    type(a, u"y");
    session->saveInBackground(answered);
    for (int round = 0; round < 5 && manual->pending() > 0; ++round) {
        write("a.org", read(a) + "* " + std::to_string(round) + "\n");
        manual->runNext();
    }
    EXPECT_EQ(manual->pending(), 0u);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(files->writes, 1);
    ASSERT_TRUE(session->lastError());
    EXPECT_EQ(*session->lastError(),
              u"Can't save a.org: The file kept changing on disk while it was being saved. "
              u"The unsaved text is kept in the recovery folder.");
    EXPECT_TRUE(session->unsavedTextKept(a));
    EXPECT_EQ(session->document(a)->text(), u"yx* A\n* B\n* C\n* 0\n* 1\n");
}

// Another program that writes the file faster than a save can check it
// keeps the edits out of it: each automatic save gives up after a few tries
// and says so, the next one a delay later tries again as a save of its own,
// and once the program pauses the text reaches the file, a small one saved
// on the spot or a large one written off the main thread.
TEST_F(Session, AutomaticSavesTryAgainUntilAWriterThatKeepsChangingTheFilePauses) {
    for (const std::uintmax_t backgroundSize : {std::uintmax_t{1} << 20, std::uintmax_t{1}}) {
        session->setBackgroundSaveSize(backgroundSize);
        const std::u16string a = write("a.org", "* A\nbody\n* B\n");
        session->open(a);
        type(a, u"x");
        int written = 0;
        files->beforeCheck = [&](const fs::path& file) {
            std::ofstream(file, std::ios::binary | std::ios::app) << "* " << ++written << "\n";
        };
        const std::u16string failure = u"Can't save a.org: The file kept changing on disk while it was being "
                                       u"saved. The unsaved text is kept in the recovery folder.";
        for (int save = 0; save < 3; ++save) {
            session->setLastError(std::nullopt); // the window took the last one
            const int before = written;
            clock->advance(1s);
            // Each save gives up after a few tries, the next starting anew.
            EXPECT_GT(written, before);
            EXPECT_LE(written - before, 4);
            EXPECT_EQ(session->lastError(), failure) << backgroundSize << " " << save;
            EXPECT_TRUE(session->focused()->isDirty());
            EXPECT_EQ(read(a).front(), '*');
        }
        files->beforeCheck = nullptr;
        clock->advance(1s);
        EXPECT_EQ(utf8ToUtf16(read(a)), session->document(a)->text()) << backgroundSize;
        EXPECT_EQ(read(a).substr(0, 14), "x* A\nbody\n* B\n");
        EXPECT_FALSE(session->focused()->isDirty()) << backgroundSize;
        session->kill(a);
        editors.clear();
    }
}

// The watcher tells of our own writes too. One it tells of while the write
// is in flight is looked at once the write is taken in; the file as the
// write left it is known by its stamp without a read, and a change made
// after it, even of the same size, is still taken in.
TEST_F(Session, TheWatchersNewsOfOurOwnWriteReadsNothing) {
    auto manual = std::make_shared<ManualExecutor>();
    session->setExecutor(manual);
    session->setBackgroundSaveSize(1);
    const std::u16string a = write("a.org", "* A\nbody\n* B\n");
    session->open(a);
    type(a, u"x");
    session->saveInBackground();
    // Another program adds a line meanwhile; the news waits for the write.
    write("a.org", "* A\nbody\n* B\nmore\n");
    int reads = files->reads;
    session->fileChanged(a);
    EXPECT_EQ(files->reads, reads);
    EXPECT_EQ(session->document(a)->text(), u"x* A\nbody\n* B\n");
    // The write finds the file changed: the change is taken in, and the
    // text written again.
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(session->document(a)->text(), u"x* A\nbody\n* B\nmore\n");
    ASSERT_TRUE(manual->runNext());
    EXPECT_EQ(read(a), "x* A\nbody\n* B\nmore\n");
    EXPECT_FALSE(session->focused()->isDirty());

    type(a, u"y");
    session->saveInBackground();
    ASSERT_TRUE(manual->runNext());
    reads = files->reads;
    session->fileChanged(a);
    EXPECT_EQ(files->reads, reads);
    write("a.org", "yx* A\nBODY\n* B\nmore\n");
    session->fileChanged(a);
    EXPECT_EQ(session->document(a)->text(), u"yx* A\nBODY\n* B\nmore\n");
}

// A file loaded off the main thread is known by the stamp it had while it
// was read, as a file our write left is: the first write reads nothing
// before it, and the watcher's news of the file untouched reads nothing.
// A change by another program between the open and that write, even one of
// the same size, is still found and taken in before the text is written.
TEST_F(Session, TheFirstWriteAfterALoadKnowsTheFileAsRead) {
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        auto manual = std::make_shared<ManualExecutor>();
        session->setExecutor(manual);
        session->setBackgroundOpenSize(1);
        session->setBackgroundSaveSize(1);
        const std::u16string a = write("a.org", "* A\nbody\n* B\ntail\n");
        std::this_thread::sleep_for(20ms); // the clock moves past the file's write
        session->open(a);
        ASSERT_TRUE(manual->runNext()); // the load
        // Typed before the print is made: the print is of the text read.
        type(a, u"x");
        while (manual->runNext()) {
        }
        int checks = 0;
        // Reads of the file before the text reaches it; a write may read it
        // back after.
        files->beforeCheck = [&](const fs::path&) { checks += read(a).front() != 'x'; };
        int reads = files->reads;
        session->fileChanged(a);
        EXPECT_EQ(files->reads, reads);
        if (outside) {
            write("a.org", "* A\nbody\n* B\nTAIL\n");
            std::this_thread::sleep_for(20ms);
        }
        session->saveInBackground();
        while (manual->runNext()) {
        }
        EXPECT_EQ(checks == 0, !outside) << checks; // looked at only once it changed
        EXPECT_EQ(read(a), outside ? "x* A\nbody\n* B\nTAIL\n" : "x* A\nbody\n* B\ntail\n");
        EXPECT_FALSE(session->focused()->isDirty());
        files->beforeCheck = nullptr;
        session->kill(a);
        editors.clear();
    }
}

// The editor reports every update of its state as a change, a save's too:
// a save that leaves the text as it was must not pass for an edit that
// walks the outline again and tells the panes that follow edits.
TEST_F(Session, ASaveThatLeavesTheTextAsItWasIsNoEdit) {
    struct ReportingBuffer : StateBuffer {
        using StateBuffer::StateBuffer;
        std::function<void()> changed;
        void updateState(const std::function<void(DocumentState&)>& body) override {
            StateBuffer::updateState(body);
            if (changed) changed();
        }
    };
    const std::u16string a = write("a.org", "* A\n");
    session->open(a);
    auto buffer = std::make_shared<ReportingBuffer>(*session->document(a));
    buffer->changed = [&] { session->bufferChanged(a); };
    session->attach(buffer, a);
    buffer->update([&](DocumentState& s) { s.apply({TextEdit{{0, 0}, u"x"}}, s.revision()); });
    clock->advance(1s);
    EXPECT_EQ(files->writes, 1);
    const std::int64_t version = session->focused()->editVersion();
    EXPECT_EQ(clock->pending(), 0u);
    EXPECT_TRUE(session->save());
    buffer->update([&](DocumentState& s) { s.apply({TextEdit{{0, 0}, u"y"}}, s.revision()); });
    EXPECT_TRUE(session->save());
    clock->advance(1s);
    EXPECT_EQ(files->writes, 2);
    EXPECT_EQ(session->focused()->editVersion(), version + 1); // the edit's outline only
}

TEST_F(Session, AConflictingOutsideChangeStopsSavingAndShowsOnEveryPane) {
    const std::u16string notes = write("notes.org", "* one\n* two\n");
    session->open(notes);
    auto second = session->makePane();
    session->open(notes, second);
    type(notes, u"mine ", 2);
    write("notes.org", "* theirs one\n* two\n");
    clock->advance(1s);
    const std::u16string sentence = u"notes.org changed on disk, and the changes conflict with yours.";
    EXPECT_EQ(session->focused()->conflict(), sentence);
    EXPECT_EQ(second->conflict(), sentence);
    EXPECT_TRUE(second->isDirty());
    EXPECT_EQ(files->writes, 0);
    type(notes, u"more ", 2);
    EXPECT_EQ(clock->pending(), 1u); // the outline only: no autosave while the conflict waits
    EXPECT_FALSE(session->save());
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(read(notes), "* theirs one\n* two\n");
}

TEST_F(Session, SaveAllSavesTheOthersWhenOneFails) {
    session->setSaveMode(SaveMode::explicit_);
    const std::u16string a = write("a.org", "a\n");
    const std::u16string b = write("b.org", "b\n");
    session->open(a);
    session->open(b);
    type(a, u"1");
    type(b, u"2");
    files->failing.insert("a.org");
    EXPECT_FALSE(session->saveAll());
    ASSERT_TRUE(session->lastError());
    EXPECT_TRUE(session->lastError()->starts_with(u"Can't save a.org: "))
        << utf16ToUtf8(*session->lastError());
    EXPECT_EQ(read(b), "2b\n");
    EXPECT_EQ(read(a), "a\n");
    EXPECT_EQ(session->dirtyPaths(), std::set<std::u16string>{a});
}

// A save that fails (a full disk, a read-only file system) keeps the text
// typed in the recovery store and says so; a failure that repeats on the
// same text keeps no second copy, and one on newer text replaces the copy.
TEST_F(Session, AFailedSaveKeepsTheUnsavedTextInTheRecoveryStore) {
    const std::u16string a = write("a.org", "a\n");
    session->open(a);
    type(a, u"1");
    files->failing.insert("a.org");
    auto unsavedCopies = [&] {
        std::vector<std::string> out;
        for (const auto& version : session->recovery().versions(utf16ToUtf8(a)))
            if (version.filename().string().find("-unsaved-") != std::string::npos)
                out.push_back(read(utf8ToUtf16(version.string())));
        return out;
    };
    clock->advance(1s); // the automatic save, written off the main thread
    ASSERT_TRUE(session->lastError());
    EXPECT_EQ(*session->lastError(),
              u"Can't save a.org: Couldn't write \"" + a +
                  u"\": Read-only file system. The unsaved text is kept in the recovery folder.");
    EXPECT_EQ(unsavedCopies(), std::vector<std::string>{"1a\n"});
    EXPECT_TRUE(session->unsavedTextKept(a));
    EXPECT_FALSE(session->save(a));
    EXPECT_EQ(unsavedCopies(), std::vector<std::string>{"1a\n"});
    type(a, u"2");
    EXPECT_TRUE(!session->unsavedTextKept(a));
    EXPECT_FALSE(session->save(a));
    EXPECT_EQ(unsavedCopies(), std::vector<std::string>{"21a\n"});
    EXPECT_EQ(read(a), "a\n");

    files->failing.clear();
    EXPECT_TRUE(session->save(a));
    EXPECT_FALSE(session->unsavedTextKept(a));
    EXPECT_EQ(read(a), "21a\n");

    // A recovery folder that cannot be made either: said as plainly.
    const std::u16string b = write("b.org", "b\n");
    fs::remove_all(root / "data" / "Recovery");
    write("data/Recovery", "not a folder");
    session->open(b);
    type(b, u"x");
    files->failing.insert("b.org");
    EXPECT_FALSE(session->save(b));
    EXPECT_TRUE(session->lastError()->ends_with(
        u". The unsaved text could not be kept in the recovery folder either."))
        << utf16ToUtf8(*session->lastError());
    EXPECT_FALSE(session->unsavedTextKept(b));
}

// The unsaved text a failed save kept gives way only to that buffer's next
// failure. The program run again after a kill never had that text (it
// never reached the file): its failures keep their own text beside it.
TEST_F(Session, AFailedSaveKeepsTheUnsavedTextOfAnEarlierRun) {
    const std::u16string a = write("a.org", "a\n");
    files->failing.insert("a.org");
    session->open(a);
    type(a, u"1");
    EXPECT_FALSE(session->save(a));
    editors.clear();
    session = std::make_unique<DocumentSession>(
        files, std::make_shared<FileRecoveryStore>(root / "data" / "Recovery", 20), clock);
    session->setExecutor(std::make_shared<InlineExecutor>());
    session->open(a);
    for (const std::u16string key : {u"2", u"3"}) {
        type(a, key);
        EXPECT_FALSE(session->save(a));
    }
    std::set<std::string> unsaved;
    for (const auto& version : session->recovery().versions(utf16ToUtf8(a)))
        if (version.filename().string().find("-unsaved-") != std::string::npos)
            unsaved.insert(read(utf8ToUtf16(version.string())));
    EXPECT_EQ(unsaved, (std::set<std::string>{"1a\n", "32a\n"}));
    EXPECT_TRUE(session->unsavedTextKept(a));
}

// A file made read-only on disk is not saved over: each save says why and
// keeps the text typed, which a save writes once the file may be written.
TEST_F(Session, AFileReadOnlyOnDiskIsNotSavedOver) {
    const std::u16string a = write("a.org", "a\n");
    fs::permissions(utf16ToUtf8(a), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    session->open(a);
    type(a, u"1");
    EXPECT_FALSE(session->save(a));
    ASSERT_TRUE(session->lastError());
    EXPECT_EQ(*session->lastError(),
              u"Can't save a.org: Couldn't write \"" + a +
                  u"\": it is read-only on disk. The unsaved text is kept in the recovery "
                  u"folder.");
    EXPECT_EQ(read(a), "a\n");
    EXPECT_EQ(session->dirtyPaths(), std::set<std::u16string>{a});
    EXPECT_TRUE(session->unsavedTextKept(a));
    fs::permissions(utf16ToUtf8(a), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(session->save(a));
    EXPECT_EQ(read(a), "1a\n");
}

// A file its permissions keep from being saved opens read-only with the
// reason, takes no change from elsewhere either, and opens for editing once
// it can be written; one that turns read-only while open is noticed too.
TEST_F(Session, AFileThatCantBeWrittenOpensReadOnlyUntilItCan) {
    const std::u16string a = write("a.org", "* A\n");
    const std::u16string b = write("b.org", "* B\n");
    const std::string file = utf16ToUtf8(a);
    const std::u16string reason = u"a.org can't be changed: it is read-only on disk.";
    const auto readOnly = [] {
        return fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    };
    const auto insert = [&](const std::u16string& text) {
        return session->perform(PrecomputedEdit(EditResult{0, {TextEdit{{0, 0}, text}}, std::nullopt, {}}), a,
                                0, std::nullopt, {}, Instant{});
    };
    fs::permissions(file, readOnly());
    session->open(a);
    EXPECT_TRUE(session->focused()->isReadOnly());
    EXPECT_EQ(session->lastError(), reason);
    EXPECT_EQ(session->lockedReason(a), reason);
    const CommandStep refused = insert(u"x");
    ASSERT_TRUE(refused.failureMessage());
    EXPECT_EQ(*refused.failureMessage(), reason);
    // Refiling away from it would leave the entry in both files.
    const RefileTarget top{std::u16string(u"b.org"), b, std::nullopt, std::u16string(), 0, std::string()};
    EXPECT_EQ(session->refile(top, DocumentSession::Location{a, 0}, false, Instant{}), reason);
    EXPECT_EQ(read(b), "* B\n");
    EXPECT_EQ(read(a), "* A\n");
    EXPECT_TRUE(session->dirtyPaths().empty());

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    clock->advance(3s);
    EXPECT_FALSE(session->focused()->isReadOnly());
    EXPECT_EQ(session->lockedReason(a), std::nullopt);
    EXPECT_TRUE(insert(u"x").isCommit());

    session->setLastError(std::nullopt);
    fs::permissions(file, readOnly());
    session->fileChanged(a);
    EXPECT_TRUE(session->focused()->isReadOnly());
    EXPECT_EQ(session->lastError(), reason);
}

TEST_F(Session, BuffersAreNamedApartByTheirFolders) {
    // "Q" stands for the name of the test's own folder.
    struct Case {
        std::vector<std::string> open;
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {{"a/x/notes.org", "b/x/notes.org"}, "a/x/notes.org", "notes.org<a/x>"},
        {{"a/x/notes.org", "b/x/notes.org"}, "b/x/notes.org", "notes.org<b/x>"},
        {{"a/notes.org", "b/notes.org"}, "a/notes.org", "notes.org<a>"},
        {{"a/notes.org", "b/a/notes.org"}, "b/a/notes.org", "notes.org<b/a>"},
        {{"a/notes.org", "b/a/notes.org"}, "a/notes.org", "notes.org<Q/a>"},
        {{"a/notes.org", "b/todo.org"}, "a/notes.org", "notes.org"},
    };
    const std::string q = root.filename().string();
    for (const Case& c : cases) {
        DocumentSession names(files, std::make_shared<FileRecoveryStore>(root / "r", 20), clock);
        for (const std::string& path : c.open)
            names.open(write(path, ""));
        std::string expected = c.name;
        if (const auto at = expected.find('Q'); at != std::string::npos) expected.replace(at, 1, q);
        EXPECT_EQ(utf16ToUtf8(names.bufferName(utf8ToUtf16((root / c.path).string()))), expected) << c.path;
        fs::remove_all(root / "a");
        fs::remove_all(root / "b");
    }
    // Once its rival is closed a buffer is named plainly again.
    session->open(write("a/x/notes.org", ""));
    session->open(write("b/x/notes.org", ""));
    session->kill(utf8ToUtf16((root / "b/x/notes.org").string()));
    EXPECT_EQ(session->bufferName(utf8ToUtf16((root / "a/x/notes.org").string())), u"notes.org");
}

TEST_F(Session, CyclesSwitchesAndClosesBuffers) {
    const std::u16string a = write("a.org", "a\n");
    const std::u16string b = write("b.org", "b\n");
    const std::u16string c = write("c.org", "c\n");
    session->cycle(1); // nothing open
    session->open(a);
    session->cycle(1);
    EXPECT_EQ(session->path(), a);
    session->open(b);
    session->open(c);
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{a, b, c}));
    session->cycle(1);
    EXPECT_EQ(session->path(), a);
    session->cycle(-1);
    EXPECT_EQ(session->path(), c);
    session->open(b);
    session->cycle(-1);
    EXPECT_EQ(session->path(), a);
    session->showPrevious();
    EXPECT_EQ(session->path(), b);
    session->showPrevious();
    EXPECT_EQ(session->path(), a);

    // Closing with unsaved text writes nothing and moves every pane on.
    auto second = session->makePane();
    session->open(a, second);
    type(a, u"unsaved ");
    session->kill(a);
    clock->advance(5s);
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(read(a), "a\n");
    EXPECT_EQ(session->path(), b); // its own history
    EXPECT_EQ(second->path(), b);  // the most recent open buffer
    EXPECT_EQ(session->openPaths(), (std::vector<std::u16string>{b, c}));
    EXPECT_TRUE(session->dirtyPaths().empty());
    session->kill(b);
    session->kill(c);
    EXPECT_EQ(session->path(), std::nullopt);
    EXPECT_EQ(second->path(), std::nullopt);
    EXPECT_TRUE(session->focused()->shown().empty());
    EXPECT_TRUE(session->openPaths().empty());
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST_F(Session, ShowsAnIndexedHeadingAndFindsItAgainAfterEdits) {
    const std::string text = "* A\n* B\n* B\n";
    const std::u16string notes = write("notes.org", text);
    const HeadingLocation second(utf16ToUtf8(notes), 2, u"B", 8,
                                 FileRecord::contentHash(std::string_view(text)));
    session->show(second);
    ASSERT_EQ(session->path(), notes);
    ASSERT_TRUE(session->focused()->revealRequest());
    EXPECT_EQ(session->focused()->revealRequest()->offset,
              8); // the indexed offset, though two headings share the title
    const std::int64_t id = session->focused()->revealRequest()->id;
    session->show(second);
    EXPECT_EQ(session->focused()->revealRequest()->offset, 8);
    EXPECT_EQ(session->focused()->revealRequest()->id, id + 1);
    EXPECT_EQ(session->focused()->history().size(), 1u);

    type(notes, u"new line\n"); // lines above: found again by its place among the headings
    session->show(second);
    EXPECT_EQ(session->focused()->revealRequest()->offset, 17);
    HeadingLocation moved = second;
    moved.ordinal = 0;
    session->show(moved); // the place holds another title: the first heading of that title
    EXPECT_EQ(session->focused()->revealRequest()->offset, 13);
    const auto before = session->focused()->revealRequest();
    HeadingLocation renamed = second;
    renamed.title = u"C";
    session->show(renamed);
    EXPECT_EQ(session->focused()->revealRequest(), before);
    session->show(HeadingLocation::file(utf16ToUtf8(notes), "old"));
    EXPECT_EQ(session->focused()->revealRequest()->offset, 0);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST_F(Session, SetupFilesAreReadOnOpeningAndAgainOnRequest) {
    write("setup.org", "#+TODO: NEXT | FIN\n");
    const std::u16string a = write("a.org", "#+SETUPFILE: setup.org\n* NEXT task\n");
    std::vector<std::u16string> changed;
    session->textChanged = [&](const std::u16string& path) { changed.push_back(path); };
    session->open(a);
    EXPECT_NE(session->document()->defaults().setupKeywords.find(u"NEXT | FIN"), std::u16string::npos);
    const std::int64_t version = session->focused()->editVersion();
    const std::int64_t revision = session->document()->revision();
    session->refreshSetup(); // nothing changed on disk: nothing happens to the state
    EXPECT_EQ(session->document()->revision(), revision);
    write("setup.org", "#+TODO: LATER | GONE\n");
    session->refreshSetup();
    EXPECT_NE(session->document()->defaults().setupKeywords.find(u"LATER | GONE"), std::u16string::npos);
    EXPECT_EQ(session->document()->revision(), revision + 1);
    EXPECT_EQ(session->focused()->editVersion(), version + 4);
    type(a, u"x");
    EXPECT_EQ(changed, std::vector<std::u16string>{a});
}

} // namespace
} // namespace quivane
