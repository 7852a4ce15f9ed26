/*
 * Runs the note listing, sorting and link-line code against real files in a temporary folder. Each
 * test fills the folder through the fixture, then passes full paths to DenoteBlocks, whose results
 * depend on file names, modification times and front matter. The fixture removes the folder before
 * and after each test, so no test sees the files of another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/DenoteBlocks.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::u16string>;

// The folder name joins the process id and the test name, so test processes running side by side
// don't share files.
class NoteFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-notes-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and its files would
        // show up in the listings.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& text = "") const {
        // Opening a stream doesn't create folders, so those in names such as "sub/deeper/x.md"
        // must exist first.
        fs::create_directories((root / relative).parent_path());
        // The notes are written in the line ends of the run.
        std::ofstream(root / relative) << utf16ToUtf8(testing::fixtureText(utf8ToUtf16(text)));
    }
    std::u16string path(const std::string& relative = "") const {
        return utf8ToUtf16(relative.empty() ? root.string() : (root / relative).string());
    }
    fs::path root;
};

TEST_F(NoteFolder, WalkOrderAndWhatIsSkipped) {
    write("20240102T000000--b.org");
    write("20240101T000000--a.org");
    write("sub/20240301T000000--s.org");
    write("sub/deeper/20240401T000000--d.md");
    write("zz/20240501T000000--z.org");
    write(".hidden/20240601T000000--h.org");
    write(".20240602T000000--dot.org");
    write("20240603T000000--backup.org~");
    write("plain.org");
    write("\xC3\xA9t\xC3\xA9/20240604T000000--e.org");
    // Following this link would make the walk visit the same notes again and again.
    fs::create_directory_symlink(root, root / "sub" / "loop");  // a cycle back to the top
    fs::create_symlink(root / "missing", root / "20240605T000000--broken.org");
    // The byte 0xFF can't occur in UTF-8, so this name has no UTF-16 form; it is the one counted
    // in skippedNames.
    std::ofstream(root / std::string("bad\xFFname")) << "";
    // A FIFO has a valid note name but isn't a regular file, and opening one to read can block
    // until a writer appears.
    ASSERT_EQ(::mkfifo((root / "20240606T000000--fifo.org").c_str(), 0600), 0);

    const auto listing = DenoteBlocks::walk({path()});
    std::vector<std::pair<std::u16string, std::u16string>> got;
    for (const auto& entry : listing.entries) {
        EXPECT_EQ(entry.path, path() + u"/" + entry.relative);
        got.emplace_back(entry.relative, entry.path);
    }
    Strings relative;
    for (const auto& [r, p] : got)
        relative.push_back(r);
    // Subfolders come before the files beside them, at each level, and names are in code order,
    // which puts the accented folder after "zz". Hidden entries, the backup, the name without an
    // identifier, the broken link and the FIFO are absent.
    EXPECT_EQ(relative, (Strings{u"sub/deeper/20240401T000000--d.md", u"sub/20240301T000000--s.org",
                                 u"zz/20240501T000000--z.org", u"\u00E9t\u00E9/20240604T000000--e.org",
                                 u"20240101T000000--a.org", u"20240102T000000--b.org"}));
    EXPECT_EQ(listing.skippedNames, 1);
    EXPECT_EQ(Denote::files({path()}).size(), 6u);
    // Folders are walked in turn; an unreadable one adds nothing.
    EXPECT_EQ(DenoteBlocks::files({path("zz"), path("nowhere"), path("sub/deeper")}).size(), 2u);
}

TEST_F(NoteFolder, SortingByComponentDateAndChance) {
    // The paths are deliberately out of date order, and each lacks at least one component, so the
    // sorts have to place missing values too.
    const Strings paths{path("20240103T000000--c__x.org"), path("20240101T000000.org"),
                        path("20240102T000000==2--a__b_a.org"), path("20240104T000000==1--b.org")};
    for (const auto& p : paths)
        std::ofstream(utf16ToUtf8(p)) << "";
    const auto names = [](const Strings& sorted) {
        Strings out;
        // The 15 units after the last slash are the identifier, enough to tell the notes apart.
        for (const auto& p : sorted)
            out.push_back(p.substr(p.rfind(u'/') + 1, 15));
        return out;
    };
    // The titles a, b and c come first and the note without a title last; the reversed sort below
    // turns the whole list round, so that note then leads.
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, u"title", false)),
              (Strings{u"20240102T000000", u"20240104T000000", u"20240103T000000", u"20240101T000000"}));
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, u"title", true)),
              (Strings{u"20240101T000000", u"20240103T000000", u"20240104T000000", u"20240102T000000"}));
    // Two notes have no keywords. They stay in their input order, 0101 before 0104, so the sort
    // has to be stable.
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, u"keywords", false)),
              (Strings{u"20240102T000000", u"20240103T000000", u"20240101T000000", u"20240104T000000"}));
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, u"signature", false)),
              (Strings{u"20240104T000000", u"20240102T000000", u"20240103T000000", u"20240101T000000"}));
    // Without a component the input order stands, and reversing still applies to it. An unknown
    // component, as below, leaves the list as given.
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, std::nullopt, true)),
              (Strings{u"20240104T000000", u"20240102T000000", u"20240101T000000", u"20240103T000000"}));
    EXPECT_EQ(DenoteBlocks::sorted(paths, u"bogus", false), paths);

    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(5);
    fs::last_write_time(utf16ToUtf8(paths[0]), older);
    fs::last_write_time(utf16ToUtf8(paths[1]), older - std::chrono::hours(1));
    fs::last_write_time(utf16ToUtf8(paths[2]), older + std::chrono::hours(1));
    fs::last_write_time(utf16ToUtf8(paths[3]), older);
    // The newest note comes first. The first and last paths share one time and keep their input
    // order between the other two.
    EXPECT_EQ(names(DenoteBlocks::sorted(paths, u"last-modified", false)),
              (Strings{u"20240102T000000", u"20240103T000000", u"20240104T000000", u"20240101T000000"}));

    // The shuffle draws from the given source only.
    std::uint64_t draws = 0;
    const auto shuffled = DenoteBlocks::sorted(paths, u"random", false, [&] { return draws++; });
    // Four paths take three draws, one fewer than the notes. Both calls see the numbers 0, 1, 2,
    // so they must give the same order.
    EXPECT_EQ(draws, 3u);
    EXPECT_EQ(shuffled, DenoteBlocks::sorted(paths, u"random", false, [n = std::uint64_t{0}]() mutable { return n++; }));
}

TEST_F(NoteFolder, LinkLinesAndDescriptions) {
    write("20240301T101500==1a--file-title.org", "#+title: Front Title\n");
    write("20240302T101500--md-note.md", "#+title: Ignored\n");
    write("20240303T101500.org", "no front matter\n");
    write("20240304T101500==2b.txt", "");
    const Strings paths{path("20240301T101500==1a--file-title.org"), path("20240302T101500--md-note.md"),
                        path("20240303T101500.org"), path("20240304T101500==2b.txt")};
    // The front matter title wins over the one in the org file's name, and two spaces part it from
    // the signature. The "#+title:" line in the Markdown note isn't used, so its file name
    // supplies the title. With neither title nor signature the link has no description.
    EXPECT_EQ(DenoteBlocks::links(paths, false, false),
              u"- [[denote:20240301T101500][1a  Front Title]]\n- [[denote:20240302T101500][md-note]]\n"
              u"- [[denote:20240303T101500]]\n- [[denote:20240304T101500][2b]]\n");
    EXPECT_EQ(DenoteBlocks::links({paths[0]}, true, false), u"- [[denote:20240301T101500]]\n");
    // With the date asked for, the signature 1a is left out of the description and the day from
    // the identifier follows the title.
    EXPECT_EQ(DenoteBlocks::links({paths[0]}, false, true), u"- [[denote:20240301T101500][Front Title (2024-03-01)]]\n");
}

} // namespace
} // namespace quivane
