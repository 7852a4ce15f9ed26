/*
 * Checks the way from [[publish]] tables in the config text to the list of files a project
 * publishes. Publish::projects parses tables and gathers problems, expand replaces composites by
 * their components, and baseFiles walks a project's base directory, filtering by extension and
 * exclude pattern before adding the sitemap and the included files. Small builders make the
 * projects, and the file tests run in a temporary folder whose prefix is cut from the results.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "OrgApp/Publish/Publish.h"
#include "OrgCore/Support/Paths.h"
#include "PublishTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

const char16_t* const fourTables = u"[[publish]]\n"
                                   u"base-directory = \"a\"\n"
                                   u"publishing-directory = \"b\"\n"
                                   u"\n"
                                   u"[[publish]]\n"
                                   u"name = \"site\"\n"
                                   u"base-directory = \"notes\"\n"
                                   u"\n"
                                   u"[[publish]]\n"
                                   u"name = \"docs\"\n"
                                   u"base-directory = \"/srv/docs\"\n"
                                   u"publishing-directory = \"~/out\"\n"
                                   u"publishing-function = \"org-md-publish-to-md org-foo-publish\"\n"
                                   u"recursive = \"true\"\n"
                                   u"\n"
                                   u"[[publish]]\n"
                                   u"name = \"all\"\n"
                                   u"components = \"docs site\"\n";

TEST(PublishProjects, ReadsTablesWithTheirProblemLines) {
    const Publish::Projects read = Publish::projects(fourTables, u"/root");
    EXPECT_EQ(read.problems,
              (Strings{u"config.toml line 1: a [[publish]] project needs a name",
                       u"config.toml line 5: project site needs base-directory and publishing-directory",
                       u"config.toml line 9: unknown publishing-function org-foo-publish"}));
    // The tables without a name or an output directory are dropped, but an unknown function costs
    // "docs" only that function. "all" is kept although it names the dropped "site"; that shows
    // only when it is expanded.
    ASSERT_EQ(read.projects.size(), 2u);
    PublishProject docs(u"docs");
    docs.baseDirectory = u"/srv/docs";
    docs.publishingDirectory = OrgPaths::home() + u"/out";
    docs.publishingFunctions = {u"org-md-publish-to-md"};
    EXPECT_EQ(read.projects[0], docs); // the string "true" leaves it non-recursive
    PublishProject all(u"all");
    all.components = {u"docs", u"site"};
    EXPECT_EQ(read.projects[1], all);

    // The inner catch checks the message and must throw again, because EXPECT_THROW sees only what
    // leaves the block.
    EXPECT_THROW(
        {
            try {
                Publish::expand({read.projects[1]}, read.projects);
            } catch (const Publish::Failure& failure) {
                EXPECT_EQ(failure.description(), u"Unknown component \"site\" in project \"all\"");
                throw;
            }
        },
        Publish::Failure);
}

TEST(PublishProjects, ReadsEveryKeyAndIgnoresWrongKinds) {
    // A single [publish] table is read like an entry of the array form, and [other] is passed
    // over. The number given for sitemap-sort-files is of the wrong kind, so that key keeps its
    // default and no problem is told.
    const Publish::Projects read =
        Publish::projects(u"[publish]\nname = \"n\"\nbase-directory = \"\"\n"
                          u"publishing-directory = \"/p\"\nbase-extension = \"txt\"\n"
                          u"exclude = \"^x\"\ninclude = \"a.org  /b.org\"\n"
                          u"auto-sitemap = true\nsitemap-filename = \"map.org\"\n"
                          u"sitemap-title = \"T\"\nsitemap-style = \"list\"\n"
                          u"sitemap-sort-files = 3\nbody-only = true\n"
                          u"publishing-function = \"nope\"\n"
                          u"[other]\nname = \"x\"\n",
                          u"/root");
    ASSERT_EQ(read.projects.size(), 1u);
    const PublishProject& p = read.projects[0];
    // An empty base-directory is present, not missing, and resolves to the root itself.
    EXPECT_EQ(p.baseDirectory, u"/root");
    EXPECT_EQ(p.baseExtension, u"txt");
    EXPECT_EQ(p.exclude, std::optional<std::u16string>(u"^x"));
    EXPECT_EQ(p.include, (Strings{u"a.org", u"/b.org"}));
    EXPECT_TRUE(p.autoSitemap);
    EXPECT_EQ(p.sitemapFilename, u"map.org");
    EXPECT_EQ(p.sitemapTitle, std::optional<std::u16string>(u"T"));
    EXPECT_EQ(p.sitemapStyle, u"list");
    EXPECT_EQ(p.sitemapSortFiles, u"alphabetically");
    EXPECT_TRUE(p.bodyOnly);
    EXPECT_TRUE(p.publishingFunctions.empty());
    EXPECT_EQ(read.problems, Strings{u"config.toml line 1: unknown publishing-function nope"});

    // A header with a bracket missing yields no project, and an empty name in the line below is a
    // problem just like an absent one.
    EXPECT_TRUE(Publish::projects(u"[[publish]\n", std::nullopt).projects.empty());
    EXPECT_EQ(Publish::projects(u"[[publish]]\nname = \"\"\n", std::nullopt).problems.size(), 1u);
}

TEST(PublishProjects, ResolvesDirectories) {
    EXPECT_EQ(Publish::resolve(u"notes/site", u"/Users/me/Org"), u"/Users/me/Org/notes/site");
    EXPECT_EQ(Publish::resolve(u"/srv/x", u"/Users/me/Org"), u"/srv/x");
    EXPECT_EQ(Publish::resolve(u"~/x", u"/Users/me/Org"), OrgPaths::home() + u"/x");
    // Without a root, relative paths start at the home folder. If that is "/", plain joining would
    // expect "//x", hence the separate case.
    EXPECT_EQ(Publish::resolve(u"x", std::nullopt),
              OrgPaths::home() == u"/" ? std::u16string(u"/x") : OrgPaths::home() + u"/x");
}

PublishProject leaf(const std::u16string& name) {
    PublishProject p(name);
    p.baseDirectory = u"/b/" + name;
    p.publishingDirectory = u"/p/" + name;
    return p;
}

PublishProject composite(const std::u16string& name, Strings components) {
    PublishProject p(name);
    p.components = std::move(components);
    return p;
}

Strings names(const std::vector<PublishProject>& projects) {
    Strings out;
    for (const auto& p : projects)
        out.push_back(p.name);
    return out;
}

TEST(PublishProjects, ExpandsComponentsDepthFirstOnceEach) {
    const std::vector<PublishProject> all = {composite(u"top", {u"web", u"c", u"web"}),
                                             composite(u"web", {u"a", u"b"}), leaf(u"a"), leaf(u"b"),
                                             leaf(u"c")};
    // "top" gives a and b through "web", then c. The second "web" and the separately requested a
    // add nothing, since each leaf is taken once, at its first place.
    EXPECT_EQ(names(Publish::expand({all[0], all[2]}, all)), (Strings{u"a", u"b", u"c"}));

    const std::vector<PublishProject> cycle = {composite(u"A", {u"B"}), composite(u"B", {u"A"})};
    try {
        Publish::expand({cycle[0]}, cycle);
        // Reached only when expand returns normally; without it a cycle that went unnoticed would
        // let the test pass.
        FAIL() << "no failure";
    } catch (const Publish::Failure& failure) {
        EXPECT_EQ(failure.description(), u"Components of project \"A\" form a cycle");
    }
    // A project that names itself is the shortest cycle and must fail as well.
    const std::vector<PublishProject> self = {composite(u"S", {u"S"})};
    EXPECT_THROW(Publish::expand(self, self), Publish::Failure);
}

PublishProject in(const TempFolder& folder, const std::string& sub = "") {
    PublishProject p(u"p");
    p.baseDirectory = folder.at(sub);
    p.publishingDirectory = folder.at("out");
    return p;
}

// Cuts off the temporary folder, whose name differs between runs. Paths outside it stay whole,
// which the absolute include below relies on.
Strings relative(const TempFolder& folder, const Strings& files) {
    Strings out;
    const std::u16string base = folder.at() + u"/";
    for (const auto& f : files)
        out.push_back(f.starts_with(base) ? f.substr(base.size()) : f);
    return out;
}

TEST(PublishProjects, ChoosesFilesByExtension) {
    TempFolder folder;
    for (const char* name : {"a.org", ".hidden.org", "b.org.txt", "c.ORG"})
        folder.write(name, "x");
    folder.write("sub/d.org", "x");
    PublishProject p = in(folder);
    // The extension must end the name and match in case, so b.org.txt and c.ORG are left out, as
    // is the hidden file. sub/d.org is missing because the project is not recursive yet.
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)), Strings{u"a.org"});
    // The extension is an Emacs regexp, in which a backslash and a bar separate alternatives.
    p.baseExtension = u"org\\|txt";
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)), (Strings{u"a.org", u"b.org.txt"}));
    // "any" lifts the filter altogether, and hidden files are then listed too.
    p.baseExtension = u"any";
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)),
              (Strings{u".hidden.org", u"a.org", u"b.org.txt", u"c.ORG"}));
    p.recursive = true;
    p.baseExtension = u"org";
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)), (Strings{u"a.org", u"sub/d.org"}));
}

TEST(PublishProjects, SortsNamesByComposedCodePoints) {
    TempFolder folder;
    // "e" with a combining acute sorts as the composed é (U+00E9), after "z";
    // a name above U+FFFF sorts after U+FF5E, as code points order them.
    for (const char* name : {"z.org", "e\xCC\x81.org", "\xEF\xBD\x9E.org", "\xF0\x9F\x98\x80.org", "a.org"})
        folder.write(name, "x");
    // Comparing UTF-16 units would put U+1F600 before U+FF5E, because its first surrogate, D83D,
    // is smaller than FF5E. Composition serves only for sorting: the returned name keeps its
    // combining accent.
    EXPECT_EQ(relative(folder, Publish::baseFiles(in(folder))),
              (Strings{u"a.org", u"z.org", u"e\u0301.org", u"\uFF5E.org", u"\U0001F600.org"}));
}

TEST(PublishProjects, ExcludesIncludesAndTheSitemap) {
    TempFolder folder;
    folder.write("drafts/x.org", "x");
    folder.write("old-drafts/y.org", "x");
    folder.write("a.org", "x");
    PublishProject p = in(folder);
    p.recursive = true;
    // The pattern is matched against the path relative to the base directory. The anchor therefore
    // takes out drafts/ but leaves old-drafts/.
    p.exclude = u"^drafts/";
    p.autoSitemap = true;
    p.include = {u"a.org", u"extra.txt", u"/abs/file.org"};
    // The sitemap is listed though no such file was written. Includes follow in their given order
    // without being checked on disk, and a.org is not repeated.
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)),
              (Strings{u"a.org", u"old-drafts/y.org", u"sitemap.org", u"extra.txt", u"/abs/file.org"}));
}

TEST(PublishProjects, InvalidPatternsTakeNothingAndAreToldOnce) {
    TempFolder folder;
    folder.write("a.org", "x");
    Strings told;
    // The sink is shared by later calls and refers to the local vector, so it has to be reset
    // before the test ends or a later report would write to a dead object.
    Publish::setProblemSink([&](const std::u16string& s) { told.push_back(s); });
    PublishProject p = in(folder);
    // The group is opened and never closed. An invalid extension pattern selects no files, whereas
    // the invalid exclude pattern further down excludes none.
    p.baseExtension = u"\\(org";
    EXPECT_TRUE(Publish::baseFiles(p).empty());
    EXPECT_TRUE(Publish::baseFiles(p).empty());
    p.baseExtension = u"org";
    p.exclude = u"[a";
    EXPECT_EQ(relative(folder, Publish::baseFiles(p)), Strings{u"a.org"});
    Publish::setProblemSink({});
    // Three walks leave two messages, one for each bad pattern, so the repeated walk with the same
    // extension stayed silent.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], u"Invalid regexp \\(org in the base-extension of project p");
}

TEST(PublishProjects, LinksBackToTheWalkEndQuickly) {
    TempFolder folder;
    folder.write("a.org", "x");
    folder.write("sub/b.org", "x");
    // Two links to their own folder would double the paths at each level if they were followed
    // blindly, and "up" leads back from below. The time limit catches such growth, and the list
    // shows that each file appears once, under its plain path.
    std::filesystem::create_directory_symlink(".", folder.path / "l1");
    std::filesystem::create_directory_symlink(".", folder.path / "l2");
    std::filesystem::create_directory_symlink("..", folder.path / "sub" / "up");
    PublishProject p = in(folder);
    p.recursive = true;
    const auto start = std::chrono::steady_clock::now();
    const Strings files = relative(folder, Publish::baseFiles(p));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(files, (Strings{u"a.org", u"sub/b.org"}));
}

TEST(PublishProjects, ProjectsContainingAFileMatchItsExactPath) {
    TempFolder folder;
    folder.write("a.org", "x");
    const PublishProject p = in(folder);
    const std::vector<PublishProject> list = {composite(u"all", {u"p"}), p};
    // The composite "all" reaches the file through p, but only the project that holds it directly
    // is returned.
    EXPECT_EQ(names(Publish::projectsContaining(folder.at("a.org"), list)), Strings{u"p"});
    // The path is compared as text, without normalising, so callers must pass it in the form that
    // baseFiles produces.
    EXPECT_TRUE(Publish::projectsContaining(folder.at("./a.org"), list).empty());
}

} // namespace
} // namespace quivane
