#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Inserts its text at the caret; with a key, asks for the text first.
struct Insert final : OrgCommand {
    std::u16string text;
    std::optional<std::u16string> key;
    std::u16string id() const override { return u"test.insert"; }
    std::u16string title() const override { return u"Insert"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override {
        std::u16string inserted = text;
        if (key) {
            const auto answer = context.answer(*key);
            if (!answer) return CommandStep::prompt(Prompt{*key, u"Text: "});
            inserted = *answer;
        }
        const std::int64_t at = context.caret();
        return CommandStep::commit(
            EditResult{context.revision(), {TextEdit{{at, at}, inserted}}, std::nullopt, {}});
    }
};

class EditsAtPath : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-edits-" + newUUID());
        fs::create_directories(root);
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        session->setExecutor(std::make_shared<InlineExecutor>());
        session->textChanged = [this](const std::u16string& p) { changed.push_back(p); };
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(root);
    }
    std::u16string write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return utf8ToUtf16((root / name).string());
    }
    std::string read(const std::u16string& path) {
        std::ifstream in(utf16ToUtf8(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    CommandStep perform(const OrgCommand& command, const std::u16string& path, std::int64_t at,
                        std::optional<DocumentSession::Expectation> expect = std::nullopt,
                        std::map<std::u16string, std::u16string> answers = {}) {
        return session->perform(command, path, at, expect, answers, Instant{});
    }
    static std::u16string failure(const CommandStep& step) {
        return step.failureMessage() ? *step.failureMessage() : u"(no failure)";
    }

    fs::path root;
    std::unique_ptr<DocumentSession> session;
    std::vector<std::u16string> changed;
};

const std::string twoHeadings = "* One\n* Two\nbody\n";

TEST_F(EditsAtPath, AnExpectationThatNoLongerHoldsChangesNothingOpenOrClosed) {
    Insert insert;
    insert.text = u"x";
    const struct {
        DocumentSession::Expectation expect;
        bool holds;
    } cases[] = {
        {{6, u"* Two"}, true},  {{6, u"* Tw"}, true},    // only the characters at the start are compared
        {{0, u"* Two"}, false}, {{16, u"* Two"}, false}, // runs past the end of the text
        {{99, u""}, false},
    };
    for (const bool open : {false, true}) {
        for (const auto& c : cases) {
            const std::u16string path = write("a.org", twoHeadings);
            session->kill(path);
            if (open) session->open(path);
            const CommandStep step = perform(insert, path, 6, c.expect);
            SCOPED_TRACE(utf16ToUtf8(c.expect.line) + (open ? " open" : " closed"));
            if (c.holds) {
                EXPECT_TRUE(step.isCommit());
                EXPECT_EQ(session->text(path), u"* One\nx* Two\nbody\n");
            } else {
                EXPECT_EQ(failure(step), u"The entry changed; the agenda has been refreshed.");
                EXPECT_EQ(session->text(path), u16(twoHeadings));
            }
        }
    }
}

TEST_F(EditsAtPath, AClosedFileIsSavedAtOnceAndAnOpenOneIsLeftToAutosave) {
    Insert insert;
    insert.text = u"** Sub\n";
    const std::u16string closed = write("closed.org", twoHeadings);
    ASSERT_TRUE(perform(insert, closed, 12).isCommit());
    EXPECT_EQ(read(closed), "* One\n* Two\n** Sub\nbody\n");
    EXPECT_FALSE(session->isOpen(closed));

    const std::u16string open = write("open.org", twoHeadings);
    session->open(open);
    ASSERT_TRUE(perform(insert, open, 12).isCommit());
    EXPECT_EQ(read(open), twoHeadings);
    EXPECT_EQ(session->text(open), u"* One\n* Two\n** Sub\nbody\n");
    EXPECT_TRUE(session->dirtyPaths().contains(open));
    EXPECT_TRUE(session->document(open)->canUndo());
    EXPECT_EQ(changed, (std::vector<std::u16string>{closed, open}));
}

TEST_F(EditsAtPath, APromptWritesNothingUntilItsAnswerComesBack) {
    Insert ask;
    ask.key = u"what";
    const std::u16string path = write("a.org", twoHeadings);
    const CommandStep first = perform(ask, path, 0);
    ASSERT_TRUE(first.isPrompt());
    EXPECT_EQ(first.promptValue()->key, u"what");
    EXPECT_EQ(read(path), twoHeadings);
    EXPECT_TRUE(changed.empty());
    ASSERT_TRUE(perform(ask, path, 0, std::nullopt, {{u"what", u"# note\n"}}).isCommit());
    EXPECT_EQ(read(path), "# note\n" + twoHeadings);
}

TEST_F(EditsAtPath, ACommitThatChangesNothingWritesNothingButIsStillAnnounced) {
    Insert nothing;
    const std::u16string path = write("a.org", twoHeadings);
    const auto before = fs::last_write_time(utf16ToUtf8(path));
    ASSERT_TRUE(perform(nothing, path, 0).isCommit());
    EXPECT_EQ(fs::last_write_time(utf16ToUtf8(path)), before);
    EXPECT_EQ(changed, std::vector<std::u16string>{path});
}

TEST_F(EditsAtPath, FilesThatCannotBeChangedSaySoAndStayAsTheyWere) {
    Insert insert;
    insert.text = u"x";
    const std::string latin1 = "* Caf\xe9\n";
    const std::u16string bad = write("x.org", latin1);
    // Refused before the expectation is looked at.
    EXPECT_EQ(failure(perform(insert, bad, 0, DocumentSession::Expectation{50, u"* Gone"})),
              u"x.org isn't UTF-8, so it can't be changed.");
    EXPECT_EQ(read(bad), latin1);
    EXPECT_EQ(session->text(bad), std::nullopt);
    EXPECT_EQ(failure(perform(insert, utf8ToUtf16((root / "gone.org").string()), 0)),
              u"gone.org no longer exists.");

    session->open(bad);
    EXPECT_EQ(failure(perform(insert, bad, 0)), u"readOnly");
    EXPECT_TRUE(changed.empty());
}

TEST_F(EditsAtPath, LocateHeadingFindsTheNearestWholeLineOccurrence) {
    const std::string text = "* A\n* Task\n* B\n** * Task\n* Task\n* Tasks\n";
    const std::u16string path = write("a.org", text);
    const struct {
        std::int64_t near;
        std::optional<std::int64_t> found;
    } cases[] = {
        {4, 4},   // still there
        {0, 4},   // moved: the nearest
        {13, 4},  // 4 and 25 lie 9 and 12 away
        {30, 25}, // inside "** * Task" and "* Tasks" it does not count
        {-5, 4},  {1000, 25},
    };
    for (const bool open : {false, true}) {
        if (open) session->open(path);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.near);
            EXPECT_EQ(session->locateHeading(path, u"* Task", c.near), c.found);
        }
    }
    EXPECT_EQ(session->locateHeading(path, u"* Missing", 0), std::nullopt);
    EXPECT_EQ(session->locateHeading(path, u"Task", 6), std::nullopt);
}

TEST_F(EditsAtPath, LocateHeadingTiesGoEarlierAndEquivalentCharactersMatch) {
    const std::u16string tie = write("tie.org", "* X\n* Y\n* X\n");
    EXPECT_EQ(session->locateHeading(tie, u"* X", 4), 0);
    // A composed é in the file, a decomposed one in the line looked for; the
    // offset is the original text's.
    const std::u16string nfc = write("nfc.org", "* \xc3\xa9t\xc3\xa9\r\n* Caf\xc3\xa9\r\n");
    EXPECT_EQ(session->locateHeading(nfc, u"* Cafe\u0301", 0), 7);
    EXPECT_EQ(session->locateHeading(nfc, u"* Caf\u00e9", 0), 7);
    // A file that is not UTF-8 is still searched.
    const std::u16string latin1 = write("x.org", "* Caf\xe9\n* Plain\n");
    EXPECT_EQ(session->locateHeading(latin1, u"* Plain", 0), 7);
}

TEST_F(EditsAtPath, AttachingByPathMovesFilesAndTagsTheClosedFile) {
    const std::u16string path = write("doc.org", "* H\r\nbody\r\n");
    fs::create_directories(root / "in");
    const std::u16string file = write("in/a.txt", "a");
    EXPECT_EQ(session->attach({}, path, 2), u"Nothing to attach");
    EXPECT_EQ(read(path), "* H\r\nbody\r\n");
    EXPECT_EQ(session->attach({file}, path, 2), u"File \"a.txt\" is now an attachment");
    EXPECT_FALSE(fs::exists(root / "in" / "a.txt"));
    const std::string saved = read(path);
    EXPECT_NE(saved.find(":ATTACH:"), std::string::npos);
    EXPECT_NE(saved.find(":ID:"), std::string::npos);
    // The new drawer's lines end as the file's do.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), std::count(saved.begin(), saved.end(), '\r'))
        << saved;
    EXPECT_EQ(session->attach({file}, utf8ToUtf16((root / "gone.org").string()), 0), u"Can't read gone.org");
}

// Edits in a row on a closed file reuse what the last one wrote, but only
// while the file still holds exactly those bytes and its setup file reads
// the same.
TEST_F(EditsAtPath, EditsInARowOnAClosedFileSeeEveryChangeMadeBetweenThem) {
    Insert insert;
    insert.text = u"x";
    const std::u16string path = write("a.org", "#+SETUPFILE: s.org\n* One\n");
    write("s.org", "#+TODO: A | B\n");
    ASSERT_TRUE(perform(insert, path, 19).isCommit());
    ASSERT_TRUE(perform(insert, path, 19).isCommit());
    EXPECT_EQ(read(path), "#+SETUPFILE: s.org\nxx* One\n");
    // Another program rewrites it to the same length.
    write("a.org", "#+SETUPFILE: s.org\n* Two\nyy");
    EXPECT_EQ(session->locateHeading(path, u"* Two", 0), 19);
    ASSERT_TRUE(perform(insert, path, 19).isCommit());
    EXPECT_EQ(read(path), "#+SETUPFILE: s.org\nx* Two\nyy");
    write("s.org", "#+TODO: C | D\n");
    const std::optional<DocumentState> copy = session->copy(path);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->defaults().setupKeywords.find(u"#+TODO: C | D"), std::u16string::npos);
    EXPECT_EQ(copy->defaults().setupKeywords.find(u"#+TODO: A | B"), std::u16string::npos);
    EXPECT_FALSE(copy->canUndo());
}

} // namespace
} // namespace quivane
