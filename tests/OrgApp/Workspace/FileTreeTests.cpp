/*
 * Pins the fuzzy score used to match file paths, the ranking built on it, the folder tree of one
 * root, and the names a file entry gives. Scores are compared as exact numbers, so changing a
 * weight means working out the table again. Ranking takes entries from several roots together,
 * while a tree leaves out whatever lies outside its own root.
 */
#include <gtest/gtest.h>

#include "OrgApp/Workspace/FileTree.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

TEST(FuzzyMatch, ScoresWordStartsRunsAndLength) {
    struct Case {
        const char16_t* query;
        const char16_t* candidate;
        std::optional<std::int64_t> score;
    };
    // The scores add up as 900 for a match at a word start, 600 for one right after the previous
    // match and 100 for another, less the candidate's length. So "abc" in "xabc" gives 100 + 600 +
    // 600 - 4 = 1296, and "nt" in "notes.org" gives 900 + 100 - 9 = 991. Length counts composed
    // characters, case and blanks in the query don't matter, and a blank query scores a flat 0,
    // unlike the nullopt of no match.
    const Case cases[] = {
        {u"abc", u"abc", 2097},
        {u"abc", u"a/b/c", 2695},
        {u"abc", u"xabc", 1296},
        {u"ws", u"work/status.org", 1785},
        {u"no", u"notes.org", 1491},
        {u"nt", u"notes.org", 991},
        {u"Ab C", u"abc", 2097},
        {u"", u"", 0},
        {u" \t", u"abc", 0},
        {u"a", u"", std::nullopt},
        {u"ab", u"a_xab", 995},
        {u"abd", u"abc", std::nullopt},
        {u"\u00e9", u"e\u0301t\u00e9", 897}, // a composed query matches a decomposed candidate
        {u"\u00c9T", u"\u00e9t\u00e9", 1497},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FuzzyMatch::score(c.query, c.candidate), c.score)
            << utf16ToUtf8(c.query) << " / " << utf16ToUtf8(c.candidate);
    }
}

TEST(FuzzyMatch, RanksBestFirstThenByRelativePath) {
    const std::vector<FileEntry> files{{"/w/file10.org", "/w", FileKind::org},
                                       {"/w/file2.org", "/w", FileKind::org},
                                       {"/w/notes/f/2.org", "/w", FileKind::org},
                                       {"/v/file2.org", "/v", FileKind::org},
                                       {"/w/other.org", "/w", FileKind::org}};
    // The folders count too: "notes/f/2.org" scores 900 + 900 - 13 = 1787 against 991 for
    // "file2.org". Files without a match are dropped, so three of the five remain.
    const auto ranked = FuzzyMatch::rank(u"f2", files, 50);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].path, "/w/notes/f/2.org"); // two word starts
    EXPECT_EQ(ranked[1].path, "/w/file2.org");     // same score and path as the next: input order
    EXPECT_EQ(ranked[2].path, "/v/file2.org");
    EXPECT_TRUE(FuzzyMatch::rank(u"f2", files, 0).empty());
    const auto all = FuzzyMatch::rank(u"", files, 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].relativePath(), "file10.org");
}

TEST(FileTree, FoldersFirstInBrowserOrderWithDownloadsAmongTheFiles) {
    const std::string root = "/w";
    const std::vector<FileEntry> files{
        {"/w/file10.org", root, FileKind::org}, {"/w/C.org", root, FileKind::org},
        {"/w/file2.org", root, FileKind::org},  {"/w/a//b.org", root, FileKind::org},
        {"/w/x/y/z.org", root, FileKind::org},  {"/w/same.org", root, FileKind::org},
        {"/v/other.org", "/v", FileKind::org}};
    // The entry below /v and the download below /elsewhere belong to other roots and must not show
    // up among the children.
    const auto tree = FileTreeNode::build(root, files, {"/w/same.org", "/w/b.org", "/elsewhere/q.org"});
    EXPECT_EQ(tree.name, "w");
    ASSERT_TRUE(tree.children);
    std::vector<std::string> names;
    for (const auto& child : *tree.children)
        names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x", "b.org", "C.org", "file2.org", "file10.org",
                                               "same.org", "same.org"}));
    const auto& children = *tree.children;
    EXPECT_TRUE(children[6].file && !children[6].isDownloading); // the file before its download
    EXPECT_TRUE(children[7].isDownloading && !children[7].file);
    EXPECT_EQ(children[2].path, "/w/b.org");
    EXPECT_TRUE(children[2].isDownloading);
    EXPECT_EQ((*children[0].children)[0].path, "/w/a//b.org");
    EXPECT_EQ(children[1].path, "/w/x");
    EXPECT_EQ((*children[1].children)[0].path, "/w/x/y");
    // A file has no child list at all, while a folder without entries, as on the next line, has an
    // empty one.
    EXPECT_FALSE((*(*children[1].children)[0].children)[0].children);
    EXPECT_EQ(FileTreeNode::build("/empty", files, {}).children, std::vector<FileTreeNode>{});
}

// The root is cut off at a whole component, so "/ab/c.org" isn't below "/a" and keeps its full
// path.
TEST(FileEntry, NamesAndRelativePaths) {
    EXPECT_EQ((FileEntry{"/a/b/c.org", "/a", FileKind::org}).relativePath(), "b/c.org");
    EXPECT_EQ((FileEntry{"/ab/c.org", "/a", FileKind::org}).relativePath(), "/ab/c.org");
    EXPECT_EQ((FileEntry{"/a/b/", "/a", FileKind::org}).name(), "b");
}

} // namespace
} // namespace quivane
