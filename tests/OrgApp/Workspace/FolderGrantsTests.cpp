#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/FolderGrants.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using Data = BookmarkService::Data;

Data data(const std::string& text) {
    return Data(text.begin(), text.end());
}

// Bookmarks as a sandboxed system hands them out: some go stale (the folder
// moved) and some lead nowhere; fresh data is "new:" and the path.
class FakeBookmarks : public BookmarkService {
  public:
    std::map<Data, Resolved> known;
    std::string refused; // a path no bookmark can be made for

    std::optional<Data> make(const std::string& path, bool) override {
        if (path == refused) return std::nullopt;
        return data("new:" + path);
    }
    std::optional<Resolved> resolve(const Data& bookmark, bool) override {
        const auto it = known.find(bookmark);
        if (it == known.end()) return std::nullopt;
        return it->second;
    }
};

class Grants : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quivane-grants-" + newUUID());
        fs::create_directories(folder);
        store = std::make_unique<SettingsStore>(folder / "settings.json");
        service = std::make_shared<FakeBookmarks>();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::u16string> stored() const {
        return store->stringArray("folderGrants").value_or(std::vector<std::u16string>{u"(missing)"});
    }

    fs::path folder;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<FakeBookmarks> service;
};

TEST_F(Grants, AStaleBookmarkIsRenewedInPlaceAndOneLeadingNowhereIsKept) {
    // "a", "old-b", "gone" and "old-c" in Base64.
    store->set("folderGrants", std::vector<std::u16string>{u"YQ==", u"b2xkLWI=", u"Z29uZQ==", u"b2xkLWM="});
    service->known[data("a")] = {"/a", false};
    service->known[data("old-b")] = {"/moved/b", true};
    service->known[data("old-c")] = {"/moved/c", true};
    service->refused = "/moved/c"; // stale, and no fresh bookmark can be made
    const FolderGrants grants(*store, true, service);
    EXPECT_EQ(grants.folders(), (std::vector<std::string>{"/a", "/moved/b", "/moved/c"}));
    // "new:/moved/b" in Base64 takes the place of the stale one.
    EXPECT_EQ(stored(),
              (std::vector<std::u16string>{u"YQ==", u"bmV3Oi9tb3ZlZC9i", u"Z29uZQ==", u"b2xkLWM="}));
}

TEST_F(Grants, AListHoldingSomethingElseIsNoGrants) {
    store->set("folderGrants", std::vector<std::u16string>{u"YQ==", u"not base64!"});
    service->known[data("a")] = {"/a", false};
    EXPECT_TRUE(FolderGrants(*store, true, service).folders().empty());
    store->set("folderGrants", std::u16string(u"YQ=="));
    EXPECT_TRUE(FolderGrants(*store, true, service).folders().empty());
}

TEST_F(Grants, AddingStoresANewFolderOnce) {
    FolderGrants grants(*store, true, service);
    EXPECT_TRUE(grants.add("/w"));
    EXPECT_TRUE(grants.add("/w/"));                                  // the same folder: nothing more stored
    EXPECT_TRUE(grants.add("/x/../w"));                              // standardised, still the same
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"bmV3Oi93"})); // "new:/w"
    service->refused = "/r";
    EXPECT_FALSE(grants.add("/r"));
    EXPECT_EQ(grants.folders(), (std::vector<std::string>{"/w", "/r"})); // usable for this run
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Grants, PathBookmarksAreThePathsBytesAndNeedTheFolder) {
    {
        FolderGrants grants(*store, false);
        EXPECT_TRUE(grants.add("/tmp/w"));
        EXPECT_FALSE(grants.add("relative")); // no bookmark for a relative path
    }
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"L3RtcC93"}));
    const std::string real = (folder / "real").string();
    fs::create_directories(real);
    store->set("folderGrants",
               std::vector<std::u16string>{utf8ToUtf16(base64Encode(data(real))),
                                           utf8ToUtf16(base64Encode(data(real + "-missing")))});
    const std::vector<std::u16string> before = stored();
    EXPECT_EQ(FolderGrants(*store, false).folders(), (std::vector<std::string>{real}));
    EXPECT_EQ(stored(), before);
}

TEST_F(Grants, CoversWholeComponentsWithLinksResolved) {
    struct Case {
        std::string folder, other;
        bool covered;
    } cases[] = {{"/", "/anything/at/all", true}, {"/", "/", true},
                 {"/a/b", "/a/b", true},          {"/a/b", "/a/b/c", true},
                 {"/a/b", "/a/bc", false},        {"/a/b/", "/a/b/c", true},
                 {"/a/b", "/a", false},           {"/a/b", "/a/b/../bc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FolderGrants::covers(c.folder, c.other), c.covered) << c.folder << " " << c.other;

    // A link inside the folder that points elsewhere is judged by its target,
    // and a link to the folder leads inside.
    const fs::path inside = folder / "granted";
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(inside);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, inside / "away");
    fs::create_directory_symlink(inside, folder / "toward");
    EXPECT_FALSE(FolderGrants::covers(inside.string(), (inside / "away" / "x.org").string()));
    EXPECT_TRUE(FolderGrants::covers(inside.string(), (folder / "toward" / "x.org").string()));
}

} // namespace
} // namespace quivane
