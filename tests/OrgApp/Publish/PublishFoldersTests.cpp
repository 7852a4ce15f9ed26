/*
 * Checks which publishing projects still need the user to grant an output folder, and how granted
 * folders are kept. A project needs none if its folder lies inside a given root or if a grant is
 * held under its name. Grants go through the settings store, so a new PublishFolders on the same
 * store finds them again, and applied then puts the granted folder in place of the configured one.
 */
#include <gtest/gtest.h>

#include "OrgApp/Publish/PublishFolders.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "PublishTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

PublishProject project(const std::u16string& name, const std::u16string& out) {
    PublishProject p(name);
    p.baseDirectory = u"/b";
    p.publishingDirectory = out;
    return p;
}

Strings names(const std::vector<PublishProject>& projects) {
    Strings out;
    for (const auto& p : projects)
        out.push_back(p.name);
    return out;
}

TEST(PublishFolders, ProjectsInsideARootNeedNoGrant) {
    TempFolder folder;
    for (const char* sub : {"a", "ab", "a/deep", "elsewhere"})
        std::filesystem::create_directories(folder.path / sub);
    // The link lies outside "a" but leads into it, so the project "linked" counts as inside only
    // if links are resolved.
    std::filesystem::create_directory_symlink(folder.path / "a/deep", folder.path / "link");
    SettingsStore store;
    const PublishFolders grants(store, false);
    const std::vector<PublishProject> all = {
        project(u"root", folder.at("a")),        project(u"below", folder.at("a/deep/new")),
        project(u"ab", folder.at("ab")),         project(u"linked", folder.at("link")),
        project(u"dots", folder.at("ab/../a/")), project(u"away", folder.at("elsewhere"))};
    // Containment goes by path parts, not by leading text: "ab" starts with "a" yet is outside.
    // "a/deep/new" does not exist and still counts as inside, and "ab/../a/" comes down to "a".
    EXPECT_EQ(names(grants.needed(all, all, {folder.at("a/")})), (Strings{u"ab", u"away"}));
    EXPECT_EQ(names(grants.needed(all, all, {})), names(all));
    EXPECT_TRUE(grants.needed(all, all, {u"/"}).empty());

    PublishProject both(u"both");
    // A composite has no folder of its own, so its components are looked up in the second
    // argument. Of "ab" and "root", only "ab" lies outside the root.
    both.components = {u"ab", u"root"};
    std::vector<PublishProject> withComposite = all;
    withComposite.push_back(both);
    EXPECT_EQ(names(grants.needed({both}, withComposite, {folder.at("a")})), Strings{u"ab"});
}

TEST(PublishFolders, GrantsSurviveARestartByName) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "out");
    std::filesystem::create_directories(folder.path / "gone");
    SettingsStore store;
    {
        // This object ends with the block, so the one made later can know the grants only from the
        // store.
        PublishFolders grants(store, false);
        EXPECT_TRUE(grants.set(folder.at("out"), u"site"));
        EXPECT_TRUE(grants.set(folder.at("gone"), u"old"));
        EXPECT_FALSE(grants.set(u"relative/path", u"bad"));
        EXPECT_EQ(grants.folder(u"bad"), std::optional<std::u16string>(u"relative/path")); // usable this run
    }
    // Removing the folder after the grant was stored makes that grant impossible to resolve on the
    // next start.
    std::filesystem::remove(folder.path / "gone");
    const auto stored = store.string(PublishFolders::key);
    const PublishFolders restarted(store, false);
    EXPECT_EQ(restarted.folder(u"site"), std::optional<std::u16string>(folder.at("out")));
    EXPECT_EQ(restarted.folder(u"old"), std::nullopt);
    EXPECT_EQ(store.string(PublishFolders::key), stored); // the unresolved grant stays stored

    const std::vector<PublishProject> all = {project(u"site", u"/nowhere/x"),
                                             project(u"other", u"/nowhere/y")};
    EXPECT_EQ(names(restarted.needed(all, all, {})), Strings{u"other"});
    // Grants are held by project name: "renamed" has the same output folder as "site" but still
    // needs its own.
    EXPECT_EQ(names(restarted.needed({project(u"renamed", u"/nowhere/x")}, all, {})), Strings{u"renamed"});
    const std::vector<PublishProject> applied = restarted.applied(all);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].publishingDirectory, folder.at("out"));
    // A project without a grant must come back unchanged, with its configured folder.
    EXPECT_EQ(applied[1], all[1]);
}

TEST(PublishFolders, StoredValuesOfAnotherShapeAreNoGrants) {
    TempFolder folder;
    const std::u16string path = folder.at();
    // Covers an array, a number where text belongs, text that is not base64, and no JSON at all.
    // Each must read as no grant and must not throw.
    for (const std::u16string& text :
         {std::u16string(u"[1]"), std::u16string(u"{\"a\": 1}"), std::u16string(u"{\"a\": \"not base64!\"}"),
          std::u16string(u"nonsense")}) {
        SettingsStore store;
        store.set(PublishFolders::key, text);
        EXPECT_EQ(PublishFolders(store, false).folder(u"a"), std::nullopt) << utf16ToUtf8(text);
    }
    SettingsStore store;
    // A value of another kind under the key must not block later grants: set replaces it, and a
    // second object reads the new one.
    store.set(PublishFolders::key, true);
    PublishFolders grants(store, false);
    EXPECT_TRUE(grants.set(path, u"a"));
    EXPECT_EQ(PublishFolders(store, false).folder(u"a"), std::optional<std::u16string>(path));
}

} // namespace
} // namespace quivane
