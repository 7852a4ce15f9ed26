/*
 * Checks the text that Publish::sitemap builds for a project, along with the title, comparison and
 * stable sort functions. Nothing is exported here: sources are written to a TempFolder, or served
 * from a map, and the whole returned string is compared. Style, folder position and sort order are
 * varied by changing fields of one project between calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "OrgApp/Publish/Publish.h"
#include "OrgCore/Parser/SetupFile.h"
#include "PublishTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

// The unnamed namespace keeps this function local to the file, so another test file can define the
// same name without a clash when linking.
Publish::Reader fromDisk() {
    return [](const std::u16string& path) { return SetupFile::readFile(path); };
}

// The common starting point; tests change its fields as they need. The publishing directory has to
// be set but nothing is written to it here.
PublishProject site(const TempFolder& folder) {
    PublishProject p(u"site");
    p.baseDirectory = folder.at("site");
    p.publishingDirectory = folder.at("out");
    p.recursive = true;
    p.autoSitemap = true;
    return p;
}

TEST(PublishSitemap, TreeOfTitlesNeverLinkingItself) {
    TempFolder folder;
    folder.write("site/index.org", "#+TITLE: Home\n");
    folder.write("site/notes/a.org", "#+title: A\n");
    // A sitemap left by an earlier run lies among the sources and must not be listed, or the map
    // would link to itself.
    folder.write("site/sitemap.org", "#+TITLE: old\n");
    const PublishProject p = site(folder);
    EXPECT_EQ(Publish::sitemap(p, fromDisk()),
              u"#+TITLE: Sitemap for project site\n\n- [[file:index.org][Home]]\n- notes\n  - "
              u"[[file:notes/a.org][A]]");
}

TEST(PublishSitemap, StylesAndFolderOrders) {
    TempFolder folder;
    // One file at each of three depths, so that folder entries and nesting both show in the
    // output.
    folder.write("site/z.org", "#+TITLE: Z\n");
    folder.write("site/d/x.org", "#+TITLE: X\n");
    folder.write("site/d/e/y.org", "#+TITLE: Y\n");
    PublishProject p = site(folder);
    p.sitemapTitle = u"Map";
    // Each case holds the lines expected below the title. In the list style, "ignore" drops the
    // folder entries; in a nested style the folders stay, since they carry the nesting.
    struct Case {
        std::u16string style, folders;
        std::u16string lines;
    } cases[] = {
        // Keys are folder plus title: ".../Z" sorts before ".../d/X".
        {u"list", u"ignore", u"- [[file:z.org][Z]]\n- [[file:d/x.org][X]]\n- [[file:d/e/y.org][Y]]"},
        {u"list", u"first",
         u"- d/\n- d/e/\n- [[file:z.org][Z]]\n- [[file:d/x.org][X]]\n- [[file:d/e/y.org][Y]]"},
        {u"list", u"last",
         u"- [[file:z.org][Z]]\n- [[file:d/x.org][X]]\n- [[file:d/e/y.org][Y]]\n- d/\n- d/e/"},
        {u"tree", u"ignore",
         u"- [[file:z.org][Z]]\n- d\n  - [[file:d/x.org][X]]\n  - e\n    - [[file:d/e/y.org][Y]]"},
        // Any other nested style labels folders by their relative paths.
        {u"nested", u"first",
         u"- [[file:z.org][Z]]\n- d/\n  - [[file:d/x.org][X]]\n  - d/e/\n    - [[file:d/e/y.org][Y]]"},
    };
    for (const Case& c : cases) {
        // The project is reused across cases, so both fields are set anew each time.
        p.sitemapStyle = c.style;
        p.sitemapSortFolders = c.folders;
        EXPECT_EQ(Publish::sitemap(p, fromDisk()), u"#+TITLE: Map\n\n" + c.lines)
            << utf16ToUtf8(c.style + c.folders);
    }
}

TEST(PublishSitemap, AlphabeticalOrderUsesTitlesForOrgFiles) {
    TempFolder folder;
    // The titles run against the file names, so sorting by name instead of by title would give a
    // different order.
    folder.write("site/a.org", "#+TITLE: Zebra\n");
    folder.write("site/b.org", "#+TITLE: Apple\n");
    folder.write("site/c.org", "#+TITLE: banana\n");
    folder.write("site/a.txt", "x");
    PublishProject p = site(folder);
    p.autoSitemap = false;
    // An Emacs-style pattern in which \| separates alternatives, so both .org and .txt files are
    // listed.
    p.baseExtension = u"org\\|txt";
    p.sitemapStyle = u"list";
    // With case respected, capitals come before small letters: Apple, Zebra, a, banana. a.txt has
    // no title to read and goes by its name without the extension.
    EXPECT_EQ(Publish::sitemap(p, fromDisk()), u"#+TITLE: Sitemap for project site\n\n"
                                               u"- [[file:b.org][Apple]]\n- [[file:a.org][Zebra]]\n"
                                               u"- [[file:a.txt][a]]\n- [[file:c.org][banana]]");
    // With case ignored the same four become a, Apple, banana, Zebra.
    p.sitemapIgnoreCase = true;
    EXPECT_EQ(Publish::sitemap(p, fromDisk()), u"#+TITLE: Sitemap for project site\n\n"
                                               u"- [[file:a.txt][a]]\n- [[file:b.org][Apple]]\n"
                                               u"- [[file:c.org][banana]]\n- [[file:a.org][Zebra]]");
    // Switches sorting by title off: the files come in the order of their names, though the links
    // still show titles.
    p.sitemapSortFiles = u"nil";
    EXPECT_EQ(Publish::sitemap(p, fromDisk()), u"#+TITLE: Sitemap for project site\n\n"
                                               u"- [[file:a.org][Zebra]]\n- [[file:a.txt][a]]\n"
                                               u"- [[file:b.org][Apple]]\n- [[file:c.org][banana]]");
}

TEST(PublishSitemap, ChronologicalOrderReadsDateLinesThenTimes) {
    TempFolder folder;
    folder.write("site/new.org", "#+DATE: <2024-01-01 Mon 10:00>\n");
    // Written with a small-letter keyword, square brackets and no time of day, all of which must
    // be understood like the other form.
    folder.write("site/old.org", "#+date: [2023-05-01 Mon]\n");
    folder.write("site/plain.org", "no date\n");
    // The file without a DATE line is dated by its modification time.
    std::filesystem::last_write_time(folder.path / "site/plain.org",
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(24 * 365 * 10));
    PublishProject p = site(folder);
    p.autoSitemap = false;
    p.sitemapStyle = u"list";
    p.sitemapSortFiles = u"chronologically";
    EXPECT_EQ(Publish::sitemap(p, fromDisk()),
              u"#+TITLE: Sitemap for project site\n\n- [[file:plain.org][plain]]\n"
              u"- [[file:old.org][old]]\n- [[file:new.org][new]]");
    p.sitemapSortFiles = u"anti-chronologically";
    // Both directions are checked, because a comparison that answered true each way would not give
    // a usable order.
    EXPECT_TRUE(Publish::before(folder.at("site/new.org"), folder.at("site/old.org"), p, fromDisk()));
    EXPECT_FALSE(Publish::before(folder.at("site/old.org"), folder.at("site/new.org"), p, fromDisk()));
}

TEST(PublishSitemap, TitlesAndEmptyProjects) {
    // Two title lines are joined by one space, with the indent, the extra blanks and the carriage
    // return dropped, giving "A B".
    const std::map<std::u16string, std::u16string> files = {
        {u"/x/two.org", u"#+TITLE: A\n  #+title:   B  \r\nbody\n"}, {u"/x/none.org", u"* heading\n"}};
    const Publish::Reader read = [&](const std::u16string& path) -> std::optional<std::u16string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(Publish::title(u"/x/two.org", read), u"A B");
    EXPECT_EQ(Publish::title(u"/x/none.org", read), u"none");
    // A file that can't be read falls back to its name, like one without a title. Just the last
    // extension is removed, so missing.tar.gz becomes missing.tar.
    EXPECT_EQ(Publish::title(u"/x/missing.tar.gz", read), u"missing.tar");

    TempFolder folder;
    PublishProject p = site(folder);
    p.autoSitemap = true;
    // The site folder was never created, yet the result is still the title line and a blank line,
    // not an error.
    EXPECT_EQ(Publish::sitemap(p, read), u"#+TITLE: Sitemap for project site\n\n");
}

TEST(PublishSitemap, StableSortKeepsEqualElementsInOrder) {
    // The letters tell apart pairs with equal numbers: b must stay before d, and a before c,
    // though the comparison looks at the numbers alone.
    const std::vector<std::pair<int, char>> list = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    const auto sorted =
        Publish::stableSorted(list, [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_EQ(sorted, (std::vector<std::pair<int, char>>{{1, 'b'}, {1, 'd'}, {2, 'a'}, {2, 'c'}}));
}

} // namespace
} // namespace quivane
