#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Emacs as the table recalculation sees it: answers with `table`, or stops
// when asked to.
struct FakeEmacs : ProgramRunning {
    std::u16string table;
    std::vector<std::u16string> sent;
    BabelOutput runBabel(const BabelJob&, const std::u16string&, std::stop_token) override { return {}; }
    std::u16string recalculateTable(const std::u16string& text, const std::u16string&, TextRange range,
                                    std::int64_t, const std::u16string& form, std::stop_token stop) override {
        if (stop.stop_requested()) throw Cancelled();
        sent.push_back(text.substr(static_cast<std::size_t>(range.start),
                                   static_cast<std::size_t>(range.end - range.start)) +
                       u" " + form);
        return table;
    }
};

const std::u16string fileText = u"* T\n| 1 | 2 |\n| 3 |   |\n#+TBLFM: $2=$1*2\n";
const TextRange tableRange{4, 24};

class EmacsTables : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-tables-" + newUUID());
        fs::create_directories(root);
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        executor = std::make_shared<ManualExecutor>();
        session->setExecutor(executor);
        emacs = std::make_shared<FakeEmacs>();
        emacs->table = u"| 1 | 2 |\n| 3 | 6 |\n";
        path = utf8ToUtf16((root / "t.org").string());
        std::ofstream(root / "t.org", std::ios::binary) << utf16ToUtf8(fileText);
        session->open(path);
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(root);
    }
    std::u16string text() { return session->text(path).value_or(u""); }
    std::u16string recalculate(ProgramContext context = {}, const std::function<void()>& meanwhile = {}) {
        std::u16string message = u"(not done)";
        session->recalculateInEmacs(
            tableRange, 8, u"(org-table-recalculate)", [&](const std::u16string& m) { message = m; },
            std::move(context));
        if (meanwhile) meanwhile();
        executor->runNext();
        return message;
    }

    fs::path root;
    std::unique_ptr<DocumentSession> session;
    std::shared_ptr<ManualExecutor> executor;
    std::shared_ptr<FakeEmacs> emacs;
    std::u16string path;
};

TEST_F(EmacsTables, TheNewTableReplacesTheOldAsOneUndoableEdit) {
    session->setPrograms(emacs);
    EXPECT_EQ(recalculate(), u"Recalculated in Emacs");
    EXPECT_EQ(emacs->sent, std::vector<std::u16string>{u"| 1 | 2 |\n| 3 |   |\n (org-table-recalculate)"});
    EXPECT_EQ(text(), u"* T\n| 1 | 2 |\n| 3 | 6 |\n#+TBLFM: $2=$1*2\n");
    DocumentState state = *session->document(path);
    state.undo();
    EXPECT_EQ(state.text(), fileText);

    // Unchanged: nothing to undo afterwards.
    const std::int64_t revision = session->document(path)->revision();
    EXPECT_EQ(recalculate(), u"Recalculated in Emacs");
    EXPECT_EQ(session->document(path)->revision(), revision);
}

TEST_F(EmacsTables, EveryWayItCanStopLeavesTheTextAlone) {
    EXPECT_EQ(recalculate(), u"Tables that need Emacs aren't recalculated in this version of quivane.");
    session->setPrograms(emacs);
    EXPECT_EQ(recalculate({},
                          [&] {
                              session->perform(
                                  ReplaceText(fileText, u"* T\n| 1 | 2 |\n| 4 |   |\n#+TBLFM: $2=$1*2\n"),
                                  path, 0, std::nullopt, {}, Instant{});
                          }),
              u"The table changed while Emacs recalculated it; nothing was changed.");
    EXPECT_EQ(text(), u"* T\n| 1 | 2 |\n| 4 |   |\n#+TBLFM: $2=$1*2\n");

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(recalculate({nullptr, stop.get_token()}), u"Recalculation canceled");
    EXPECT_EQ(recalculate({}, [&] { session->kill(path); }), u"The file was closed before Emacs finished.");
    EXPECT_EQ(recalculate(), u"No file is open.");
}

TEST_F(EmacsTables, AScopedRunnerWinsOverTheSharedOne) {
    auto shared = std::make_shared<FakeEmacs>();
    session->setPrograms(shared);
    EXPECT_EQ(recalculate({emacs, {}}), u"Recalculated in Emacs");
    EXPECT_TRUE(shared->sent.empty());
    EXPECT_EQ(emacs->sent.size(), 1u);
}

TEST_F(EmacsTables, ATableRangePastTheTextMovedAway) {
    session->setPrograms(emacs);
    std::u16string message;
    session->recalculateInEmacs({4, 400}, 8, u"(f)", [&](const std::u16string& m) { message = m; });
    EXPECT_EQ(message, u"The table moved; try again.");
    EXPECT_EQ(executor->pending(), 0u);
}

} // namespace
} // namespace quivane
