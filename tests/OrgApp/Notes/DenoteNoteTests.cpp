#include <sys/stat.h>

#include "NotesTesting.h"
#include "OrgApp/Notes/DenoteNote.h"
#include "OrgCore/Support/Paths.h"

namespace quivane::testing {
namespace {

using DenoteNoteTest = NotesTest;

TEST_F(DenoteNoteTest, FolderListsAreTrimmedExpandedAndKeepTheirOrder) {
    const std::u16string& home = OrgPaths::home();
    EXPECT_EQ(DenoteNote::paths(u"  notes : ~/Zettel :  : ", {u"/w"}),
              (std::vector<std::u16string>{u"/w/notes", home + u"/Zettel"}));
    EXPECT_EQ(DenoteNote::directories({u"/a", u"/b"}, settings), std::vector<std::u16string>{u"/a"});
    EXPECT_TRUE(DenoteNote::directories({}, settings).empty());
    settings.set("denoteDirectory", std::u16string(u"n1:n2"));
    EXPECT_EQ(DenoteNote::silos({u"/a"}, settings), (std::vector<std::u16string>{u"/a/n1", u"/a/n2"}));
    EXPECT_EQ(DenoteNote::abbreviated(home), u"~");
    EXPECT_EQ(DenoteNote::abbreviated(home + u"/notes"), u"~/notes");
    EXPECT_EQ(DenoteNote::abbreviated(home + u"x/notes"), home + u"x/notes");
}

// A note's reader opened a named pipe with a blocking fopen, waiting for a
// writer forever, and read a sparse file of gigabytes whole.
TEST_F(DenoteNoteTest, TheNoteReaderRefusesPipesAndFilesPastTheBound) {
    write(u"a.org", "* A\n");
    write(u"huge.org", "* Huge\n");
    std::filesystem::resize_file(utf16ToUtf8(path(u"huge.org")), std::uintmax_t{8} << 30);
    ASSERT_EQ(::mkfifo(utf16ToUtf8(path(u"pipe.org")).c_str(), 0600), 0);
    EXPECT_EQ(NoteFiles::readText(path(u"a.org")), u"* A\n");
    EXPECT_EQ(NoteFiles::readText(path(u"huge.org")), std::nullopt);
    EXPECT_EQ(NoteFiles::readText(path(u"pipe.org")), std::nullopt);
}

TEST_F(DenoteNoteTest, FolderChoicesOfOneFolderAreRelative) {
    std::filesystem::create_directories(utf16ToUtf8(path(u"b")));
    std::filesystem::create_directories(utf16ToUtf8(path(u"a/c")));
    std::filesystem::create_directories(utf16ToUtf8(path(u".hidden/d")));
    EXPECT_EQ(DenoteNote::folderChoices({root}),
              (std::vector<DenoteNote::FolderChoice>{
                  {u".", root}, {u"a", path(u"a")}, {u"a/c", path(u"a/c")}, {u"b", path(u"b")}}));
    const std::vector<DenoteNote::FolderChoice> two = DenoteNote::folderChoices({path(u"a"), path(u"b")});
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1], (DenoteNote::FolderChoice{path(u"a/c"), path(u"a/c")}));
}

TEST_F(DenoteNoteTest, TheFreeIdentifierStepsPastThoseInUse) {
    write(u"N/20250305T120000--a.org");
    write(u"N/.hidden/20250305T120001--b.org");
    EXPECT_EQ(DenoteNote::unusedIdentifier(at(2025, 3, 5, 12), {path(u"N")}, CalendarContext::utc()),
              u"20250305T120002");
    EXPECT_EQ(DenoteNote::unusedIdentifier(at(2025, 3, 5, 11), {path(u"N")}, CalendarContext::utc()),
              u"20250305T110000");
}

TEST_F(DenoteNoteTest, CreateWritesFrontMatterAndNeverReplaces) {
    const DenoteNote::Created created =
        DenoteNote::create(u"My Note", {u"Emacs", u"org", u"notes", u"idea", u"org"}, path(u"N"), {},
                           at(2025, 3, 5, 12), u"", u"Body\n", CalendarContext::utc());
    EXPECT_EQ(created, (DenoteNote::Created{path(u"N/20250305T120000--my-note__emacs_idea_notes_org.org"),
                                            u"20250305T120000"}));
    const std::string text = read(u"N/20250305T120000--my-note__emacs_idea_notes_org.org");
    EXPECT_TRUE(text.starts_with("#+title:      My Note\n")) << text;
    EXPECT_TRUE(text.ends_with("\n\nBody\n")) << text;
    EXPECT_NE(text.find("#+identifier: 20250305T120000\n"), std::string::npos);
}

TEST_F(DenoteNoteTest, RenamingKeepsTheNamesIdentifierAndOnlyRewritesOrgText) {
    write(u"20250305T120000--old.md", "# old\n");
    const DenoteNote::Renaming md =
        DenoteNote::renaming(path(u"20250305T120000--old.md"), u"# old\n", u"New", {}, u"", std::nullopt,
                             {root}, now, CalendarContext::utc());
    EXPECT_EQ(md, (DenoteNote::Renaming{path(u"20250305T120000--new.md"), u"# old\n"}));

    const DenoteNote::Renaming org = DenoteNote::renaming(
        path(u"20250305T120000--old.org"), u"#+title:      old\n#+identifier: 20990101T000000\n", u"New",
        {u"X"}, u"", std::nullopt, {root}, now, CalendarContext::utc());
    EXPECT_EQ(org.path, path(u"20250305T120000--new__x.org"));
    EXPECT_NE(org.text.find(u"#+identifier: 20250305T120000"), std::u16string::npos);

    // Without an extension: an Org note with front matter.
    write(u"plain");
    const DenoteNote::Renaming bare = DenoteNote::renaming(
        path(u"plain"), u"", u"T", {}, u"", at(2025, 1, 2, 3, 4, 5), {root}, now, CalendarContext::utc());
    EXPECT_EQ(bare.path, path(u"20250102T030405--t.org"));
    EXPECT_TRUE(bare.text.starts_with(u"#+title:      T\n"));
}

TEST_F(DenoteNoteTest, AFrontMatterIdentifierThatNamesAnotherFolderIsRefused) {
    const DenoteNote::Renaming out =
        DenoteNote::renaming(path(u"note.org"), u"#+title: x\n#+identifier: ../../x\n", u"x", {}, u"",
                             at(2025, 1, 2), {root}, now, CalendarContext::utc());
    EXPECT_EQ(NoteFiles::parentFolder(out.path), root);
    EXPECT_EQ(NoteFiles::lastComponent(out.path), u"20250102T000000--x.org");
}

} // namespace
} // namespace quivane::testing
