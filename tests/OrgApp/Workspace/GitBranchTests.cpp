/*
 * Builds small repositories out of plain files, without running git, and checks which branch a
 * file's path leads to. The lookup climbs from the file's folder to the nearest .git that can
 * answer, be it a folder with HEAD or a file pointing to such a folder. The asked file need not
 * exist. Whatever a test puts at `top` is also found from the folders below that have no usable
 * .git of their own.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "OrgApp/Workspace/GitBranch.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Branch : public ::testing::Test {
  protected:
    void SetUp() override {
        top = fs::temp_directory_path() / ("quivane-git-" + newUUID());
        fs::create_directories(top);
    }
    void TearDown() override { fs::remove_all(top); }

    // Binary mode keeps the CR LF endings that some cases rely on. The stream is a temporary, so
    // the text is flushed and closed before the lookup reads it.
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A repository at `folder` whose HEAD holds the text; the file's path below it.
    std::string repository(const fs::path& folder, const std::string& head) const {
        write(folder / ".git" / "HEAD", head);
        write(folder / "notes" / "deep" / "a.org", "* A\n");
        return (folder / "notes" / "deep" / "a.org").string();
    }

    fs::path top;
};

TEST_F(Branch, NamesTheBranchInHead) {
    // Blanks and line ends around the text are dropped. A ref loses "refs/heads/" but otherwise
    // stays whole, and text that is no ref is cut to seven characters. The row of accented letters
    // shows that these are characters, not bytes: seven of eight remain, each two bytes long in
    // UTF-8.
    struct Case {
        std::string head;
        std::optional<std::string> branch;
    } cases[] = {
        {"ref: refs/heads/main\n", "main"},
        {"ref: refs/heads/feature/x\r\n", "feature/x"},
        {"  ref: refs/heads/spaced  \n", "spaced"},
        {"ref: refs/remotes/origin/main\n", "refs/remotes/origin/main"},
        {"0123456789abcdef0123456789abcdef01234567\n", "0123456"},
        {"abc", "abc"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
        {" \n\t\n", std::nullopt}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = repository(top / std::to_string(n++), c.head);
        EXPECT_EQ(GitBranch::current(file), c.branch) << c.head;
    }
}

TEST_F(Branch, TheInnermostRepositoryAnswersEvenWithABlankHead) {
    const std::string outerFile = repository(top, "ref: refs/heads/outer\n");
    const std::string innerFile = repository(top / "sub", "ref: refs/heads/inner\n");
    const std::string blankFile = repository(top / "blank", "\n");
    EXPECT_EQ(GitBranch::current(outerFile), "outer");
    EXPECT_EQ(GitBranch::current(innerFile), "inner");
    EXPECT_EQ(GitBranch::current(blankFile), std::nullopt); // the search stops there
    EXPECT_EQ(GitBranch::current((top / "loose.org").string()), "outer");
}

TEST_F(Branch, FollowsAGitdirFile) {
    repository(top / "main", "ref: refs/heads/main\n");
    write(top / "main" / ".git" / "worktrees" / "side" / "HEAD", "ref: refs/heads/side\n");
    // A relative gitdir counts from the folder holding the .git file, so this one leads from
    // top/side to top/main/.git/worktrees/side.
    write(top / "side" / ".git", "gitdir: ../main/.git/worktrees/side\r\n");
    EXPECT_EQ(GitBranch::current((top / "side" / "a" / "b.org").string()), "side");
    write(top / "absolute" / ".git",
          "\ngitdir: " + (top / "main" / ".git" / "worktrees" / "side").string() + "\n");
    EXPECT_EQ(GitBranch::current((top / "absolute" / "b.org").string()), "side");
    // A file that names no git folder, or names one without HEAD, lets the search go on up.
    repository(top / "outer", "ref: refs/heads/outer\n");
    write(top / "outer" / "odd" / ".git", "something else\n");
    write(top / "outer" / "gone" / ".git", "gitdir: nowhere\n");
    EXPECT_EQ(GitBranch::current((top / "outer" / "odd" / "x.org").string()), "outer");
    EXPECT_EQ(GitBranch::current((top / "outer" / "gone" / "x.org").string()), "outer");
}

TEST_F(Branch, OutsideAnyRepositoryThereIsNone) {
    // This holds as long as neither the temporary directory nor a folder above it is a repository.
    EXPECT_EQ(GitBranch::current((top / "x.org").string()), std::nullopt);
    EXPECT_EQ(GitBranch::current("/"), std::nullopt);
}

TEST_F(Branch, PipesAndDevicesAreNoRepositoryAndNeverBlock) {
    const auto start = std::chrono::steady_clock::now();
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. This pipe
    // stays in place, so the later cases also pass it on their way up.
    ASSERT_EQ(::mkfifo((top / ".git").c_str(), 0600), 0);
    EXPECT_EQ(GitBranch::current((top / "x.org").string()), std::nullopt);
    fs::create_directories(top / "head-pipe" / ".git");
    ASSERT_EQ(::mkfifo((top / "head-pipe" / ".git" / "HEAD").c_str(), 0600), 0);
    EXPECT_EQ(GitBranch::current((top / "head-pipe" / "x.org").string()), std::nullopt);
    fs::create_directories(top / "zero");
    // Reading this device to its end would never finish.
    fs::create_symlink("/dev/zero", top / "zero" / ".git");
    EXPECT_EQ(GitBranch::current((top / "zero" / "x.org").string()), std::nullopt);
    // HEAD is an ordinary file here, but with 16 + 71680 bytes it is too long to be accepted,
    // although its text starts like a valid ref.
    write(top / "huge" / ".git" / "HEAD", "ref: refs/heads/" + std::string(70 * 1024, 'x'));
    EXPECT_EQ(GitBranch::current((top / "huge" / "x.org").string()), std::nullopt);
    // A read that blocked for good would hang before this line; the limit catches one that is
    // merely slow.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace
} // namespace quivane
