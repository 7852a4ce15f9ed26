/*
 * Drives Org text through Tangle::run, TangleFiles::review and TangleFiles::write against real
 * temporary folders, then reads contents, modes and links back from disk. Review comes first and
 * yields a listing plus an optional question; write takes that review and a confirmed flag, and
 * returns how many files it wrote. The tests change the disk between the two calls to pin down
 * that a confirmation covers what the review saw and nothing newer. They also check that a refused
 * or failed write leaves the other targets untouched.
 */
#include "OrgDocument/FileStorage.h"
#include "OrgDocument/TangleFiles.h"

#include "OrgCore/Support/Utf.h"
#include "tests/OrgDocument/DocumentTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace quivane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Follows symbolic links, since it uses stat and not lstat. If stat fails, the expectation is
// recorded and the zeroed struct makes the result 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type bits, so a regular file with st_mode 0100755 compares equal to 0755.
    return st.st_mode & 07777;
}

// The review of tangling `text` as the Org file `org`.
TangleFiles::Review reviewed(std::u16string_view text, const fs::path& org) {
    auto result = Tangle::run(text, utf8ToUtf16(org.string()), Tangle::Scope::all());
    // ADD_FAILURE doesn't stop the test, so the caller goes on with an empty review after a
    // tangling failure is recorded.
    if (auto failure = std::get_if<Babel::Failure>(&result)) {
        ADD_FAILURE() << failure->what();
        return {};
    }
    return TangleFiles::review(std::get<Tangle::Output>(result), org);
}

// Returns the refusal's message, or a marker when the write went through. A FileError isn't caught
// here, so it escapes and fails the test instead of passing for a refusal.
std::string refusal(const TangleFiles::Review& review, bool confirmed) {
    try {
        TangleFiles::write(review, confirmed);
    } catch (const TangleFiles::Refused& refused) {
        return refused.what();
    }
    return "(written)";
}

// Members are initialized in the order they are declared: folder needs root, and org needs folder.
// The constructor creates the folder but not notes.org, so a test that wants the Org file on disk
// writes it itself.
struct Project {
    TempFolder root;
    fs::path folder = root / "project";
    fs::path org = folder / "notes.org";
    Project() { fs::create_directories(folder); }
};

TEST(TangleFiles, WritesEveryFileAndItsMode) {
    Project p;
    const std::u16string text =
        u"* Scripts\n"
        u"#+begin_src sh :tangle run.sh :shebang #!/bin/sh\necho run\n#+end_src\n"
        u"#+begin_src python :tangle lib/deep/helper.py :mkdirp yes :tangle-mode o640\nx = 1\n"
        u"#+end_src\n";
    writeFile(p.org, utf16ToUtf8(text));
    // An existing target with the narrow mode 0600 shows that replacing a file also sets its mode:
    // 0755 is expected afterwards, although the block has a shebang and no :tangle-mode.
    writeFile(p.folder / "run.sh", "old\n");
    ::chmod((p.folder / "run.sh").c_str(), 0600);
    const auto review = reviewed(text, p.org);
    EXPECT_EQ(review.question, std::nullopt);
    EXPECT_EQ(utf16ToUtf8(review.listing), (p.folder / "run.sh").string() + " (replaced, mode 755)\n" +
                                               (p.folder / "lib/deep/helper.py").string() +
                                               " (new, its folder is created, mode 640)");
    // With no question in the review, passing false for confirmed is enough to write.
    EXPECT_EQ(TangleFiles::write(review, false), 2u);
    EXPECT_EQ(readFile(p.folder / "run.sh"), "#!/bin/sh\necho run\n");
    EXPECT_EQ(modeOf(p.folder / "run.sh"), 0755u);
    EXPECT_EQ(readFile(p.folder / "lib/deep/helper.py"), "x = 1\n");
    EXPECT_EQ(modeOf(p.folder / "lib/deep/helper.py"), 0640u);
    // Without :mkdirp a missing folder is an error, and nothing is created.
    const auto plain = reviewed(u"#+begin_src sh :tangle none/x.sh\nx\n#+end_src\n", p.org);
    // The review of a target in a missing folder succeeds; the error comes from write.
    EXPECT_THROW(TangleFiles::write(plain, false), FileError);
    EXPECT_FALSE(fs::exists(p.folder / "none"));
    // Checked before anything is written.
    const auto both = reviewed(u"#+begin_src sh :tangle first.sh\nx\n#+end_src\n"
                               u"#+begin_src sh :tangle none/x.sh\nx\n#+end_src\n",
                               p.org);
    // first.sh is a valid target and comes first, so it would be left on disk if write checked
    // each file just before writing it.
    EXPECT_THROW(TangleFiles::write(both, false), FileError);
    EXPECT_FALSE(fs::exists(p.folder / "first.sh"));
}

TEST(TangleFiles, TheProjectFixtureLandsWithItsModes) {
    Project p;
    std::ifstream in(QUIVANE_FIXTURES "/tangle/project.org");
    std::stringstream text;
    text << in.rdbuf();
    writeFile(p.org, text.str());
    // Calls Tangle::run directly because the output's contents are compared with the files on disk
    // further down.
    auto result = Tangle::run(utf8ToUtf16(text.str()), utf8ToUtf16(p.org.string()), Tangle::Scope::all());
    // An assertion, because std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<Tangle::Output>(result));
    const auto& output = std::get<Tangle::Output>(result);
    const auto review = TangleFiles::review(output, p.org);
    EXPECT_EQ(review.question, std::nullopt);
    EXPECT_EQ(TangleFiles::write(review, false), 2u);
    EXPECT_EQ(readFile(p.folder / "bin/hello.sh"), utf16ToUtf8(output.files.at(0).contents));
    EXPECT_EQ(modeOf(p.folder / "bin/hello.sh"), 0755u);
    EXPECT_EQ(readFile(p.folder / "lib.py"), utf16ToUtf8(output.files.at(1).contents));
    EXPECT_EQ(modeOf(p.folder / "lib.py"), 0640u);
    // Nothing but the two files is left in the folders.
    EXPECT_EQ(p.root.names(), std::vector<std::string>{"project"});
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(p.folder))
        names.push_back(e.path().lexically_relative(p.folder).string());
    // Directory iteration has no specified order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bin", "bin/hello.sh", "lib.py", "notes.org"}));
}

TEST(TangleFiles, TargetsOutsideTheFolderAreWrittenOnlyWhenConfirmed) {
    Project p;
    const std::u16string text = u"#+begin_src sh :tangle ../outside.sh\necho out\n#+end_src\n"
                                u"#+begin_src sh :tangle inside.sh\necho in\n#+end_src\n";
    // One target lies outside and one inside; the question names just the outside one, but
    // refusing it must hold back both.
    const auto review = reviewed(text, p.org);
    ASSERT_TRUE(review.question);
    EXPECT_EQ(utf16ToUtf8(*review.question), "Tangling writes outside the folder of notes.org: " +
                                                 (p.root / "outside.sh").string() + ". Write these files?");
    EXPECT_EQ(refusal(review, false), "The tangle wasn't confirmed; nothing was tangled.");
    EXPECT_FALSE(fs::exists(p.root / "outside.sh"));
    EXPECT_FALSE(fs::exists(p.folder / "inside.sh"));
    // The review that was refused without confirmation is still usable, because the refusal
    // changed nothing on disk.
    EXPECT_EQ(TangleFiles::write(review, true), 2u);
    EXPECT_EQ(readFile(p.root / "outside.sh"), "echo out\n");

    // A link inside the folder that leads out of it counts as outside, and
    // names where it leads; a link the user confirmed is written through.
    writeFile(p.root / "elsewhere.sh", "before\n");
    fs::create_symlink(p.root / "elsewhere.sh", p.folder / "linked.sh");
    const auto linked = reviewed(u"#+begin_src sh :tangle linked.sh\necho linked\n#+end_src\n", p.org);
    ASSERT_TRUE(linked.question);
    EXPECT_NE(utf16ToUtf8(*linked.question)
                  .find("linked.sh (through a symbolic link to " + (p.root / "elsewhere.sh").string() + ")"),
              std::string::npos);
    // Writing through the link changes elsewhere.sh and leaves linked.sh a link; replacing the
    // link with a regular file would fail the is_symlink check below.
    EXPECT_EQ(TangleFiles::write(linked, true), 1u);
    EXPECT_EQ(readFile(p.root / "elsewhere.sh"), "echo linked\n");
    EXPECT_TRUE(fs::is_symlink(p.folder / "linked.sh"));

    // Org files ask too, and the Org file itself is never replaced.
    const auto org = reviewed(u"#+begin_src org :tangle other.org\n,* x\n#+end_src\n", p.org);
    ASSERT_TRUE(org.question);
    EXPECT_EQ(utf16ToUtf8(*org.question),
              "Tangling writes Org files: " + (p.folder / "other.org").string() + ". Write these files?");
    auto result = Tangle::run(u"#+begin_src org :tangle notes.org\n,* x\n#+end_src\n",
                              utf8ToUtf16(p.org.string()), Tangle::Scope::all());
    // Here review itself throws, so there is no question a user could confirm. The refusal helper
    // doesn't fit, as it needs a finished review.
    try {
        TangleFiles::review(std::get<Tangle::Output>(result), p.org);
        ADD_FAILURE() << "reviewed";
    } catch (const TangleFiles::Refused& refused) {
        EXPECT_STREQ(refused.what(), "Tangling would replace notes.org itself; nothing was tangled.");
    }
}

TEST(TangleFiles, ALinkSwappedInAfterConfirmationIsRefused) {
    Project p;
    writeFile(p.root / "victim.txt", "precious\n");
    const std::u16string text = u"#+begin_src sh :tangle run.sh\necho run\n#+end_src\n";
    writeFile(p.folder / "run.sh", "old\n");
    // Taken while run.sh is still a regular file inside the folder, hence no question. The swap
    // below happens after this point.
    auto review = reviewed(text, p.org);
    EXPECT_EQ(review.question, std::nullopt);
    fs::remove(p.folder / "run.sh");
    fs::create_symlink(p.root / "victim.txt", p.folder / "run.sh");
    // Confirmed is true, yet the write is refused: consent given for a regular file doesn't extend
    // to a link put in its place.
    EXPECT_EQ(refusal(review, true),
              "Tangling didn't write " + (p.folder / "run.sh").string() +
                  ": a symbolic link stands there that wasn't there when the tangle was "
                  "confirmed.");
    EXPECT_EQ(readFile(p.root / "victim.txt"), "precious\n");

    // A folder swapped for a link to another folder is refused the same way.
    fs::create_directories(p.folder / "sub");
    fs::create_directories(p.root / "other");
    review = reviewed(u"#+begin_src sh :tangle sub/x.sh\necho x\n#+end_src\n", p.org);
    // Moving the real folder away frees the name sub for the link. The path still leads to an
    // existing directory, so checking that the folder exists wouldn't notice the swap.
    fs::rename(p.folder / "sub", p.root / "moved");
    fs::create_symlink(p.root / "other", p.folder / "sub");
    EXPECT_EQ(refusal(review, true), "Tangling didn't write " + (p.folder / "sub/x.sh").string() +
                                         ": its folder changed after the tangle was confirmed.");
    EXPECT_FALSE(fs::exists(p.root / "other/x.sh"));

    // Every target is checked before the first one is written.
    review = reviewed(
        u"#+begin_src sh :tangle a.sh\na\n#+end_src\n#+begin_src sh :tangle b.sh\nb\n#+end_src\n", p.org);
    // The link sits on the second target, so a missing a.sh proves that b.sh was checked before
    // the first write.
    fs::create_symlink(p.root / "victim.txt", p.folder / "b.sh");
    EXPECT_NE(refusal(review, true), "(written)");
    EXPECT_FALSE(fs::exists(p.folder / "a.sh"));
    EXPECT_EQ(readFile(p.root / "victim.txt"), "precious\n");
}

} // namespace
} // namespace quivane
