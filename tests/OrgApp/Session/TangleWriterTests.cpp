/*
 * Tangles small Org documents into a temporary folder and compares the files on disk and the
 * returned messages with what is expected. In the fixture's tests open() writes doc.org and opens
 * it in the session, tangle() runs over the whole document, and read() and look() then inspect
 * contents, mode, inode and time. A document has to be open before tangling, and a test that opens
 * a second text under the same path kills the first one before doing so. The last test calls
 * TangleWriter directly, without a session.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/TangleWriter.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// A folder T holding doc.org, open in a session.
class Tangling : public ::testing::Test {
  protected:
    void SetUp() override {
        // canonical() needs an existing path, so it resolves the temporary directory before the
        // new name is added. The resolved form matters because a test looks for a path built from
        // root inside the session's question, and a temporary directory reached through a link
        // would be spelled differently there.
        root = fs::canonical(fs::temp_directory_path()) / ("quivane-tangle-" + newUUID());
        t = root / "T";
        fs::create_directories(t);
        fs::create_directories(root / "data");
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(root / "data" / "R", 20),
                                              std::make_shared<VirtualScheduler>());
    }
    void TearDown() override {
        // The session goes before the folder its documents and recovery files live in.
        session.reset();
        std::error_code error;
        // Gives the owner full rights on T again so that its entries can be deleted; the error
        // code keeps a failure here from throwing.
        fs::permissions(t, fs::perms::owner_all, error);
        fs::remove_all(root);
    }
    void open(const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the session reads the file.
        std::ofstream(t / "doc.org", std::ios::binary) << text;
        session->open(utf8ToUtf16((t / "doc.org").string()));
    }
    // Keeps the message alone. A test that needs the question calls session->tangle itself.
    std::u16string tangle(bool confirmed = false) {
        return session->tangle(Tangle::Scope::all(), confirmed).message;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static struct stat look(const fs::path& p) {
        // The word struct is needed because a function has the same name. If the call fails, the
        // expectation records the path and a zeroed result is returned, so the test goes on.
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    }
    // Puts the file's modification time far in the past, so a rewrite shows.
    static void age(const fs::path& p) {
        // 24 * 365 hours is one year, so a rewrite shows even when times are compared in whole
        // seconds.
        fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(24 * 365));
    }

    fs::path root, t;
    std::unique_ptr<DocumentSession> session;
};

// The first two blocks share out.sh and end up in it with an empty line between them; the third
// needs its folder made and asks for mode 0755.
const std::string threeBlocks =
    "#+begin_src sh :tangle out.sh\necho a\n#+end_src\n"
    "#+begin_src sh :tangle out.sh\necho b\n#+end_src\n"
    "#+begin_src sh :tangle sub/b.sh :mkdirp yes :tangle-mode o755\necho c\n#+end_src\n";

TEST_F(Tangling, WritesTheFilesThenLeavesThemAloneWhenNothingChanged) {
    EXPECT_EQ(tangle(), u"No file is open");
    open(threeBlocks);
    EXPECT_EQ(tangle(), u"Tangled 3 code blocks from doc.org");
    EXPECT_EQ(read(t / "out.sh"), "echo a\n\necho b\n");
    EXPECT_EQ(read(t / "sub" / "b.sh"), "echo c\n");
    // The mask drops the file type bits and leaves the permission bits.
    EXPECT_EQ(look(t / "sub" / "b.sh").st_mode & 07777, 0755u);

    age(t / "out.sh");
    age(t / "sub" / "b.sh");
    fs::permissions(t / "sub" / "b.sh", fs::perms(0700)); // an equal file keeps even a changed mode
    // Taken after the ageing and the mode change, so these are the values an untouched file must
    // still have.
    const struct stat out = look(t / "out.sh"), b = look(t / "sub" / "b.sh");
    EXPECT_EQ(tangle(), u"Tangled 3 code blocks from doc.org");
    // A new inode would show a file swapped for another, a newer time one written in place. The
    // message still says 3 blocks, since it counts blocks and not files written.
    for (const auto& [path, before] : {std::pair{t / "out.sh", out}, std::pair{t / "sub" / "b.sh", b}}) {
        const struct stat after = look(path);
        EXPECT_EQ(after.st_ino, before.st_ino) << path;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << path;
        EXPECT_EQ(after.st_mode, before.st_mode) << path;
    }
}

TEST_F(Tangling, StopsAtTheFirstFileThatCantBeWrittenWithTheFilesBeforeItWritten) {
    struct Case {
        std::string blocks;
        std::string message; // the start of it
    };
    // In each case first.sh comes before the target that fails. The second case spells doc.org
    // through a folder sub that this test never creates, so the match can't depend on that folder
    // existing. The third has no :mkdirp, so its missing folder is an error.
    const std::vector<Case> cases{
        {"#+begin_src sh :tangle first.sh\nfirst\n#+end_src\n#+begin_src org :tangle "
         "./doc.org\nx\n#+end_src\n",
         "Not allowed to tangle into the same file as self"},
        {"#+begin_src sh :tangle first.sh\nfirst\n#+end_src\n#+begin_src org :tangle "
         "sub/../doc.org\nx\n#+end_src\n",
         "Not allowed to tangle into the same file as self"},
        {"#+begin_src sh :tangle first.sh\nfirst\n#+end_src\n#+begin_src sh :tangle "
         "nodir/x.sh\nx\n#+end_src\n",
         "Can't write " + (t / "nodir" / "x.sh").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        // Without this, first.sh from the round before would satisfy the check below. In the first
        // round there is nothing to remove, which is not an error.
        fs::remove(t / "first.sh");
        open(c.blocks);
        EXPECT_EQ(utf16ToUtf8(tangle()), c.message);
        EXPECT_EQ(read(t / "first.sh"), "first\n");
        EXPECT_EQ(read(t / "doc.org"), c.blocks);
        session->kill(utf8ToUtf16((t / "doc.org").string()));
    }
    // A link to the document is the document, whatever its name.
    fs::create_symlink(t / "doc.org", t / "alias.sh");
    open("#+begin_src sh :tangle alias.sh\nx\n#+end_src\n");
    EXPECT_EQ(tangle(), u"Not allowed to tangle into the same file as self");
    // The unchanged text shows that nothing was written through the link.
    EXPECT_EQ(read(t / "doc.org"), "#+begin_src sh :tangle alias.sh\nx\n#+end_src\n");
}

TEST_F(Tangling, OneBlockReadOnlyTargetsAndFilesOutsideTheFolder) {
    open("#+begin_src sh :tangle one.sh :tangle-mode o750\nx\n#+end_src\n");
    // The old text differs from the block's, so the file has to be rewritten although its mode is
    // read-only; the new mode 0750 comes from the header argument.
    std::ofstream(t / "one.sh") << "old\n";
    fs::permissions(t / "one.sh", fs::perms(0444));
    EXPECT_EQ(tangle(), u"Tangled 1 code block from doc.org");
    EXPECT_EQ(read(t / "one.sh"), "x\n");
    EXPECT_EQ(look(t / "one.sh").st_mode & 07777, 0750u);
    session->kill(utf8ToUtf16((t / "doc.org").string()));

    // Outside the folder: asked first, nothing written until confirmed.
    open("#+begin_src sh :tangle ../elsewhere/x.sh :mkdirp yes\nx\n#+end_src\n");
    const DocumentSession::Tangled asked = session->tangle(Tangle::Scope::all());
    ASSERT_TRUE(asked.question);
    EXPECT_NE(asked.question->find(utf8ToUtf16((root / "elsewhere" / "x.sh").string())),
              std::u16string::npos);
    // Even the folder that :mkdirp asks for waits for the confirmation.
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
    EXPECT_EQ(tangle(true), u"Tangled 1 code block from doc.org");
    EXPECT_EQ(read(root / "elsewhere" / "x.sh"), "x\n");
    // Once it is up to date there is nothing to ask.
    EXPECT_FALSE(session->tangle(Tangle::Scope::all()).question);
    session->kill(utf8ToUtf16((t / "doc.org").string()));

    // This target is in the real home folder, so the test stops at the question and never
    // confirms.
    open("#+begin_src sh :tangle ~/.bashrc\nx\n#+end_src\n");
    const DocumentSession::Tangled home = session->tangle(Tangle::Scope::all());
    ASSERT_TRUE(home.question);
    EXPECT_NE(home.question->find(u".bashrc"), std::u16string::npos);
}

TEST(TangleWriter, ReturnsEveryPathInOutputOrderAndNothingForAnEmptyOutput) {
    const fs::path folder = fs::canonical(fs::temp_directory_path()) / ("quivane-modes-" + newUUID());
    fs::create_directories(folder);
    const auto at = [&](const char* name) { return utf8ToUtf16((folder / name).string()); };
    // An empty output writes nothing.
    EXPECT_TRUE(TangleWriter::write(Tangle::Output{}, at("doc.org")).empty());
    // The closing 2 is the number of blocks that message() prints. It is given apart from the list
    // of files, which also holds two entries here.
    const Tangle::Output output{
        {{at("a.sh"), u"a\n", 0755, false}, {at("b.sh"), u"b\n", std::nullopt, false}}, 2};
    EXPECT_EQ(TangleWriter::write(output, at("doc.org")),
              (std::vector<std::u16string>{at("a.sh"), at("b.sh")}));
    EXPECT_EQ(TangleWriter::message(output, at("doc.org")), u"Tangled 2 code blocks from doc.org");
    EXPECT_EQ(TangleWriter::Failure(u"x"), TangleWriter::Failure(u"x"));
    fs::remove_all(folder);
}

} // namespace
} // namespace quivane
