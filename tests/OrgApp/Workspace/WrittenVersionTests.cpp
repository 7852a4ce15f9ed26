#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Reconciler.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the index holds of a root, as text: file fingerprints, every heading
// with its body and outline path, links, IDs and tags.
std::string dump(IndexStore& index, const std::string& root) {
    std::ostringstream out;
    std::map<std::string, FileState> states;
    for (const auto& [path, state] : index.fileStates(root))
        states.emplace(path, state);
    for (const auto& [path, state] : states)
        out << path << " size " << state.size << " hash " << state.hash << " settings "
            << state.settingsVersion << "\n";
    for (const IndexedHeading& heading : index.outline(99)) {
        out << heading.location.path << " @" << heading.location.start << " L" << heading.level << " ";
        for (const auto& title : heading.outlinePath)
            out << utf16ToUtf8(title) << "/";
        out << " body[" << utf16ToUtf8(index.text(heading.location, {}).value_or(u"-")) << "]\n";
    }
    for (const IndexStore::Link& link : index.links({}))
        out << "link " << link.source.path << " #" << link.source.ordinal << " " << utf16ToUtf8(link.target)
            << "\n";
    for (const IndexStore::Node& node : index.nodes({}))
        out << "node " << utf16ToUtf8(node.id) << " " << utf16ToUtf8(node.title) << "\n";
    for (const auto& tag : index.tags())
        out << "tag " << utf16ToUtf8(tag) << "\n";
    return out.str();
}

// Runs a job's work and its continuation apart, as a worker and the main
// thread do: a write can be on disk before the session takes it in.
class SplitExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        jobs_.push_back({std::move(work), std::move(then)});
    }
    std::size_t pending() const { return jobs_.size(); }
    // The oldest job's work, once.
    void work() {
        if (!std::exchange(worked_, true)) jobs_.front().first();
    }
    // Its continuation (after its work), and the job is done.
    void then() {
        work();
        auto job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
        worked_ = false;
        job.second();
    }

  private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
    bool worked_ = false;
};

class WrittenVersion : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-written-" + newUUID());
        notes = (root / "notes").string();
        fs::create_directories(notes);
        fs::create_directories(root / "data");
        clock = std::make_shared<VirtualScheduler>();
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "data" / "Recovery", 20), clock);
        session->setDefaults(settings.org);
        session->setExecutor(writes);
        workspace = std::make_unique<WorkspaceModel>(root / "data" / "index", settings, passes);
        session->onWritten = [this](DocumentSession::WrittenVersion version) {
            std::optional<std::pair<std::int64_t, double>> found;
            if (version.read) found.emplace(version.read->size, version.read->mtime);
            workspace->written(version.path, std::move(version.tree), std::move(version.model),
                               version.hasBOM, std::move(version.parsedWith), found);
        };
        session->onWriting = [this](DocumentSession::WrittenVersion version) {
            return workspace->writing(version.path, std::move(version.tree), version.hasBOM,
                                      std::move(version.parsedWith));
        };
    }
    void TearDown() override {
        session.reset();
        workspace.reset();
        fs::remove_all(root);
    }

    std::u16string write(const std::string& relative, const std::string& text) {
        const fs::path p = fs::path(notes) / relative;
        std::ofstream(p, std::ios::binary) << text;
        return utf8ToUtf16(p.string());
    }
    void type(const std::u16string& path, std::u16string_view after, const std::u16string& text) {
        auto& buffer = editors[path];
        if (!buffer) {
            buffer = std::make_shared<StateBuffer>(*session->document(path));
            session->attach(buffer, path);
        }
        buffer->update([&](DocumentState& s) {
            const auto at = static_cast<std::int64_t>(s.text().find(after) + after.size());
            s.apply({TextEdit{{at, at}, text}}, s.revision());
        });
        session->bufferChanged(path);
    }
    // The index a fresh reconcile of the files on disk makes.
    std::string fromDisk() {
        auto fresh = std::make_shared<IndexStore>();
        Reconciler{fresh, settings, workspace->scanRules()}.reconcile(notes);
        return dump(*fresh, notes);
    }
    std::string indexed() { return dump(workspace->index(), notes); }

    IndexSettings settings = IndexSettings::with(OrgSettings::defaults());
    fs::path root;
    std::string notes;
    std::shared_ptr<VirtualScheduler> clock;
    std::shared_ptr<ManualExecutor> writes = std::make_shared<ManualExecutor>();
    std::shared_ptr<InlineExecutor> passes = std::make_shared<InlineExecutor>();
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<WorkspaceModel> workspace;
    std::map<std::u16string, std::shared_ptr<StateBuffer>> editors;
};

const std::string crlfNote = "\xEF\xBB\xBF#+title: Garden\r\n"
                             ":PROPERTIES:\r\n:ID: garden\r\n:END:\r\n"
                             "See [[id:shed]].\r\n"
                             "* TODO Beans :veg:\r\n"
                             ":PROPERTIES:\r\n:ID: beans\r\n:END:\r\n"
                             "Sow in May, see [[file:shed.org][the shed]].\r\n"
                             "** Runner \xF0\x9F\x8C\xB1\r\n"
                             "Climb.\r\n"
                             "* Tools\r\n";

// The index takes an open document's written text from the document: no
// file is read, and what it holds equals what reading the files gives.
TEST_F(WrittenVersion, AnAutosaveIsIndexedFromTheDocumentWithoutReadingTheFile) {
    const std::u16string garden = write("garden.org", crlfNote);
    write("shed.org", "* Shed\n:PROPERTIES:\n:ID: shed\n:END:\n");
    workspace->addRoot(notes);
    session->open(garden);
    while (writes->runNext()) {
    }

    // Typed, saved automatically, and the edit reaches the index.
    type(garden, u"Sow in May", u" and June");
    clock->advance(1s);
    std::int64_t readBefore = filesReadByPasses();
    ASSERT_EQ(writes->pending(), 1u);
    writes->runNext();
    EXPECT_FALSE(session->dirtyPaths().contains(garden));
    EXPECT_EQ(filesReadByPasses(), readBefore);
    EXPECT_EQ(indexed(), fromDisk());
    EXPECT_NE(indexed().find("and June"), std::string::npos);

    // Keys typed while the write runs stay out of what is indexed: the
    // record is of the text written, from the tree taken when it began.
    type(garden, u"Climb.", u" High.");
    clock->advance(1s);
    readBefore = filesReadByPasses();
    ASSERT_EQ(writes->pending(), 1u);
    type(garden, u"Climb. High.", u" Higher.");
    writes->runNext();
    EXPECT_TRUE(session->dirtyPaths().contains(garden));
    EXPECT_EQ(filesReadByPasses(), readBefore);
    EXPECT_EQ(indexed(), fromDisk());
    EXPECT_NE(indexed().find("High."), std::string::npos);
    EXPECT_EQ(indexed().find("Higher."), std::string::npos);
}

// A file opened while the first pass is still to run is indexed from the
// document's parse, read in the window or on a worker: the pass reads only
// the other files, and holds what reading them all gives.
TEST_F(WrittenVersion, AFileOpenedBeforeThePassIsIndexedFromTheDocument) {
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "read on a worker" : "read in the window");
        TearDown();
        SetUp();
        const std::u16string garden = write("garden.org", crlfNote);
        write("shed.org", "* Shed\n:PROPERTIES:\n:ID: shed\n:END:\n");
        auto held = std::make_shared<ManualExecutor>();
        workspace->setExecutor(held);
        workspace->addRoot(notes);
        if (inBackground) session->setBackgroundOpenSize(0);
        session->open(garden);
        bool loaded = false;
        session->whenLoaded([&] { loaded = true; });
        EXPECT_EQ(loaded, !inBackground);
        while (writes->runNext()) {
        }
        EXPECT_TRUE(loaded);
        ASSERT_TRUE(session->isOpen(garden));
        const std::int64_t readBefore = filesReadByPasses();
        while (held->runNext()) {
        }
        EXPECT_EQ(filesReadByPasses(), readBefore + 1); // the shed
        EXPECT_EQ(indexed(), fromDisk());
        EXPECT_NE(indexed().find("Sow in May"), std::string::npos);
    }
}

// The watcher can report the program's own write before the session has
// taken the write in. The pass that report starts makes the record from the
// tree being written instead of reading and parsing the file whole, and
// the pass the write starts once taken in finds nothing left to do.
TEST_F(WrittenVersion, AWriteReportedBeforeItIsTakenInIsIndexedFromTheTreeBeingWritten) {
    const std::u16string garden = write("garden.org", crlfNote);
    workspace->addRoot(notes);
    session->open(garden);
    while (writes->runNext()) {
    }
    auto split = std::make_shared<SplitExecutor>();
    session->setExecutor(split);
    type(garden, u"Sow in May", u" and June");
    clock->advance(1s);
    ASSERT_EQ(split->pending(), 1u);
    split->work();

    std::int64_t readBefore = filesReadByPasses();
    workspace->reconcileChanges({utf16ToUtf8(garden)}, {});
    EXPECT_EQ(filesReadByPasses(), readBefore);
    EXPECT_EQ(indexed(), fromDisk());
    EXPECT_NE(indexed().find("and June"), std::string::npos);

    readBefore = filesReadByPasses();
    split->then();
    EXPECT_FALSE(session->dirtyPaths().contains(garden));
    EXPECT_EQ(filesReadByPasses(), readBefore);
    EXPECT_EQ(indexed(), fromDisk());
}

// A file that changed again before the pass met it is read as usual.
TEST_F(WrittenVersion, AFileChangedAfterTheWriteIsReadAgain) {
    const std::u16string garden = write("garden.org", "* Beans\n");
    workspace->addRoot(notes);
    session->open(garden);
    while (writes->runNext()) {
    }
    auto held = std::make_shared<ManualExecutor>();
    workspace->setExecutor(held);
    type(garden, u"Beans", u" and peas");
    clock->advance(1s);
    writes->runNext();
    ASSERT_EQ(held->pending(), 1u);
    write("garden.org", "* Another program's heading\n");
    const std::int64_t readBefore = filesReadByPasses();
    while (held->runNext()) {
    }
    EXPECT_EQ(filesReadByPasses(), readBefore + 1);
    EXPECT_EQ(indexed(), fromDisk());
    EXPECT_NE(indexed().find("Another program"), std::string::npos);
}

} // namespace
} // namespace quivane
